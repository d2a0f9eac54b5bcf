#include "foundation/values/value_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define KES_VALUE_MEMORY_ASAN 1
#endif

namespace {

constexpr size_t kBlockBytes = size_t(1) << 20;
// Address space only: a block is committed when it is first carved.
constexpr size_t kReserveBytes = size_t(1) << 34;
constexpr size_t kHeadBytes = 64;
constexpr size_t kLargestPiece = 16384;
constexpr size_t kPieceAlign = 16;
// Free blocks kept resident for the next load; past these the pages go
// back to the system and the address range stays in the pool.
constexpr size_t kResidentFreeBlocks = 256;
// A block being carved holds this many pieces' worth of count, so that
// frees of pieces already carved cannot bring it to zero; the pieces
// carved are added when carving moves on.
constexpr int64_t kCarvingHold = int64_t(1) << 40;

struct TBlockHead {
  std::atomic<int64_t> live;
};

// Start of the reserved range; 0 until it is reserved or when it cannot be.
std::atomic<uintptr_t> areaBase{0};

struct TArea {
  size_t slots = 0;
  std::mutex lock;
  size_t slotsTaken = 0;
  std::vector<char*> free;
  size_t residentFree = 0;
  std::vector<bool> resident;  // per slot: pages present while free
};

// Never destroyed: pieces may be freed during static destruction.
TArea& Area() {
  static TArea* area = new TArea;
  return *area;
}

void Reserve() {
  TArea& area = Area();
  void* at = mmap(nullptr, kReserveBytes + kBlockBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) return;  // the heap serves every allocation
  const uintptr_t start = reinterpret_cast<uintptr_t>(at);
  const uintptr_t aligned = (start + kBlockBytes - 1) & ~uintptr_t(kBlockBytes - 1);
  area.slots = kReserveBytes / kBlockBytes;
  area.resident.assign(area.slots, false);
#if defined(KES_VALUE_MEMORY_ASAN)
  // Pointers held only by carved values keep heap memory reachable.
  __lsan_register_root_region(reinterpret_cast<void*>(aligned), kReserveBytes);
#endif
  areaBase.store(aligned, std::memory_order_release);
}

uintptr_t Base() { return areaBase.load(std::memory_order_acquire); }

size_t SlotOf(const char* block) { return size_t(reinterpret_cast<uintptr_t>(block) - Base()) / kBlockBytes; }

char* TakeBlock() {
  static std::once_flag reserved;
  std::call_once(reserved, Reserve);
  TArea& area = Area();
  const uintptr_t base = Base();
  if (!base) return nullptr;
  char* block = nullptr;
  {
    std::lock_guard<std::mutex> hold(area.lock);
    if (!area.free.empty()) {
      block = area.free.back();
      area.free.pop_back();
      const size_t slot = SlotOf(block);
      if (area.resident[slot]) --area.residentFree;
      area.resident[slot] = false;
    } else if (area.slotsTaken < area.slots) {
      block = reinterpret_cast<char*>(base + area.slotsTaken * kBlockBytes);
      if (mprotect(block, kBlockBytes, PROT_READ | PROT_WRITE) != 0) return nullptr;
      ++area.slotsTaken;
    }
  }
  if (!block) return nullptr;
#if defined(KES_VALUE_MEMORY_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(block, kHeadBytes);
#endif
  new (block) TBlockHead{};
  reinterpret_cast<TBlockHead*>(block)->live.store(kCarvingHold, std::memory_order_relaxed);
  return block;
}

void ReturnBlock(char* block) {
#if defined(KES_VALUE_MEMORY_ASAN)
  ASAN_POISON_MEMORY_REGION(block + kHeadBytes, kBlockBytes - kHeadBytes);
#endif
  TArea& area = Area();
  std::lock_guard<std::mutex> hold(area.lock);
  const size_t slot = SlotOf(block);
  if (area.residentFree < kResidentFreeBlocks) {
    ++area.residentFree;
    area.resident[slot] = true;
  } else {
    madvise(block, kBlockBytes, MADV_DONTNEED);
  }
  area.free.push_back(block);
}

void Unhold(char* block, int64_t pieces) {
  auto* head = reinterpret_cast<TBlockHead*>(block);
  const int64_t change = pieces - kCarvingHold;
  if (head->live.fetch_add(change, std::memory_order_acq_rel) + change == 0) ReturnBlock(block);
}

struct TCarving {
  int32_t depth = 0;
  char* block = nullptr;
  char* cursor = nullptr;
  char* end = nullptr;
  int64_t pieces = 0;

  void Leave() {
    if (block) Unhold(block, pieces);
    block = cursor = end = nullptr;
    pieces = 0;
  }
  // Null when no block can be had.
  void* Carve(size_t bytes) {
    const size_t size = (bytes + kPieceAlign - 1) & ~(kPieceAlign - 1);
    if (size > size_t(end - cursor)) {
      Leave();
      block = TakeBlock();
      if (!block) return nullptr;
      cursor = block + kHeadBytes;
      end = block + kBlockBytes;
    }
    char* piece = cursor;
    cursor += size;
    ++pieces;
#if defined(KES_VALUE_MEMORY_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(piece, bytes);
#endif
    return piece;
  }
};

thread_local TCarving carving;

// Frees of one block in a row are counted here and handed to the block in
// one step when the thread frees into another block (or leaves carving):
// a drop of a whole database frees its pieces block after block. A block
// cannot go back to the pool while a count is held here for it.
struct TPendingFrees {
  char* block = nullptr;
  int64_t pieces = 0;

  void Flush() {
    if (!block) return;
    auto* head = reinterpret_cast<TBlockHead*>(block);
    char* done = block;
    const int64_t n = pieces;
    block = nullptr;
    pieces = 0;
    if (head->live.fetch_sub(n, std::memory_order_acq_rel) == n) ReturnBlock(done);
  }
};

// Trivially destructible, so frees during the static destruction that
// follows the thread's end still have somewhere to count.
thread_local TPendingFrees pendingFrees;

// A thread that ends hands over what it still holds.
struct TPendingFlusher {
  bool armed = false;
  ~TPendingFlusher() { pendingFrees.Flush(); }
};
thread_local TPendingFlusher pendingFlusher;

// Null when no scope is open on this thread, the piece is too large or no
// block can be had.
void* CarveIfOpen(size_t bytes) {
  if (carving.depth > 0 && bytes - 1 < kLargestPiece) return carving.Carve(bytes);
  return nullptr;
}

// The block the memory was carved from; null for heap memory.
char* BlockOf(const void* memory) {
  const uintptr_t base = Base();
  const uintptr_t at = reinterpret_cast<uintptr_t>(memory);
  if (!base || at - base >= kReserveBytes) return nullptr;
  return reinterpret_cast<char*>(base + (at - base) / kBlockBytes * kBlockBytes);
}

}  // namespace

namespace valuememory {

void* TryAllocate(size_t bytes) noexcept {
  if (void* piece = CarveIfOpen(bytes)) return piece;
  return ::operator new(bytes, std::nothrow);
}

void* Allocate(size_t bytes) {
  if (void* piece = CarveIfOpen(bytes)) return piece;
  return ::operator new(bytes);
}

bool InBlocks(const void* memory) noexcept { return BlockOf(memory) != nullptr; }

void Free(void* memory) noexcept {
  if (char* block = BlockOf(memory)) {
    TPendingFrees& pending = pendingFrees;
    if (pending.block != block) {
      pendingFlusher.armed = true;  // its end is registered with the thread's first use
      pending.Flush();
      pending.block = block;
    }
    ++pending.pieces;
    return;
  }
  ::operator delete(memory);
}

size_t BlocksInUse() noexcept {
  pendingFrees.Flush();
  TArea& area = Area();
  std::lock_guard<std::mutex> hold(area.lock);
  return area.slotsTaken - area.free.size();
}

}  // namespace valuememory

TValueMemoryScope::TValueMemoryScope() { ++carving.depth; }

TValueMemoryScope::~TValueMemoryScope() {
  if (--carving.depth == 0) {
    carving.Leave();
    pendingFrees.Flush();
  }
}
