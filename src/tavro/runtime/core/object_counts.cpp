#include "tavro/runtime/core/object_counts.h"

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/log.h"
#include "tavro/compiler/class_records.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_memory.h"
#include "tavro/containers/struct_header.h"

namespace {

void ReportBadRelease(const char* which) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  if (LogLevel >= kLogError) KES_LOG(kLogError, "a %s reference count released below 0 was ignored", which);
}

// The destructor entry gets (object, 0). A script class's entry is a
// trampoline; an unlinked one may still hold its bytecode.
void RunDestructor(TavroWord complete) {
  const TavroWord* vtable = reinterpret_cast<const Struct*>(complete)->vtable;
  if (vtable == nullptr) return;
  const TavroWord entry = vtable[0];
  if (entry == 0) return;
  const auto run = [&] {
    if (IsBytecodeEntry(entry)) {
      Interpret(entry, {complete, 0});
    } else {
      reinterpret_cast<StructDestructor>(entry)(complete, 0);
    }
  };
  // Inside a script run a failure unwinds that run. A release from engine
  // code (a game object's teardown) has no run to unwind: the failure line
  // is logged there and the release goes on, as a failure never leaves the
  // script engine.
  if (InnermostTavroRun() != nullptr) {
    run();
  } else {
    RunGuardedScript(run);
  }
}

// The complete object, read here rather than through CompleteObjectOf: the
// counts are the hottest calls of compiled code. An offset of 100 or more
// leaves the pointer as it is.
inline TavroWord Complete(TavroWord object) {
  const TavroWord* vtable = reinterpret_cast<const Struct*>(object)->vtable;
  const auto* locator = vtable != nullptr ? reinterpret_cast<const TavroObjectLocator*>(vtable[-1]) : nullptr;
  if (locator != nullptr && locator->offset < 100) object -= static_cast<TavroWord>(locator->offset);
  return object;
}

}  // namespace

uint32_t& ReferenceWordOf(TavroWord object) { return reinterpret_cast<Struct*>(Complete(object))->refWord; }

TavroWord IncrefObject(TavroWord object) {
  if (object == 0) return 0;
  uint32_t& word = ReferenceWordOf(object);
  if ((word & kStrongMask) != kFullCount) word += 1;
  return 0;
}

TavroWord IncrefWeakObject(TavroWord object) {
  if (object == 0) return 0;
  uint32_t& word = ReferenceWordOf(object);
  if ((word >> 16) != kFullCount) word += kWeakOne;
  return 0;
}

namespace {

// The rarer releases, kept out of line so the common one needs no stack
// frame (an increment and release through an interface pointer: 2.75 ns
// before, 2.45 ns after, in the run time's counts benchmark): a count at 0
// (ignored), a full count (kept) and the last strong reference (the
// destructor runs).
// The destructor sees a strong count of 1, so a reference it takes and
// drops again never brings the count to 0 a second time.
// A destructor that fails still ends its object: the count drops and the
// memory goes when no weak reference is left. Its run's locals are
// released like any abandoned run's; the fields it had not reached stay,
// since nothing tells which of them it had released already.
void EndObject(TavroWord complete) {
  struct Finish {
    TavroWord complete;
    ~Finish() {
      uint32_t& w = reinterpret_cast<Struct*>(complete)->refWord;
      w -= 1;
      if (w == 0) FreeObjectMemory(reinterpret_cast<void*>(complete));
    }
  } finish{complete};
  RunDestructor(complete);
}

// A last release inside a destructor nests one destructor in the other: a
// list of a million nodes would need a million nested runs, far past the
// machine stack. Past a few levels the object waits, its count still 1,
// until the outermost release has ended its own; that one ends the waiting
// ones in turn, so the depth stays bounded and the list goes in full.
constexpr int32_t kNestedEnds = 32;
thread_local int32_t gEndDepth = 0;
// Plain words read on every end; the list itself only once one waits.
thread_local bool gEndsWait = false;
thread_local std::vector<TavroWord> gWaitingEnds;

__attribute__((noinline)) TavroWord DerefRare(TavroWord complete) {
  uint32_t& word = reinterpret_cast<Struct*>(complete)->refWord;
  const uint32_t strong = word & kStrongMask;
  if (strong == 0) {
    ReportBadRelease("strong");
    return 0;
  }
  if (strong == kFullCount) return 0;
  if (gEndDepth >= kNestedEnds) {
    try {
      gWaitingEnds.push_back(complete);
      gEndsWait = true;
      return 0;
    } catch (const std::bad_alloc&) {
      // Without memory for the wait the object ends here, nested.
    }
  }
  struct Depth {
    Depth() { ++gEndDepth; }
    ~Depth() { --gEndDepth; }
  };
  {
    const Depth nested;
    EndObject(complete);
  }
  if (gEndDepth != 0 || !gEndsWait) return 0;
  while (!gWaitingEnds.empty()) {
    const TavroWord next = gWaitingEnds.back();
    gWaitingEnds.pop_back();
    const Depth nested;
    EndObject(next);
  }
  gEndsWait = false;
  return 0;
}

}  // namespace

TavroWord DerefObject(TavroWord object) {
  if (object == 0) return 0;
  const TavroWord complete = Complete(object);
  uint32_t& word = reinterpret_cast<Struct*>(complete)->refWord;
  // Strong counts 2 to 65,534 only drop by one.
  if (const uint32_t strong = word & kStrongMask; strong - 2 < kFullCount - 2) [[likely]] {
    word -= 1;
    return 0;
  }
  return DerefRare(complete);
}

TavroWord DerefWeakObject(TavroWord object) {
  if (object == 0) return 0;
  const TavroWord complete = Complete(object);
  uint32_t& word = reinterpret_cast<Struct*>(complete)->refWord;
  const uint32_t weak = word >> 16;
  if (weak == 0) {
    ReportBadRelease("weak");
    return 0;
  }
  if (weak == kFullCount) return 0;
  word -= kWeakOne;
  if (word == 0) FreeObjectMemory(reinterpret_cast<void*>(complete));
  return 0;
}

// Each block starts with its size, which goes back to the scripts' memory
// when it is freed (asking the heap for a block's size costs more than the
// whole count).
constexpr size_t kObjectHead = alignof(std::max_align_t);

namespace {

// Small objects made and let go in a loop (closures, cells of lists) reuse
// their blocks: each thread keeps a few freed blocks of each small size. A
// kept block is no longer counted against the scripts' memory; it is
// counted again when it is taken. A kept block's object part is poisoned
// for AddressSanitizer, so a use after the last release is still caught.
constexpr size_t kPoolStep = kObjectHead;
constexpr size_t kPoolSizes = 16;  // blocks up to 16 steps
constexpr int32_t kPoolDepth = 64;
// A kept block holds the next one behind its size word.
constexpr size_t kNextAt = sizeof(size_t);

void* NextKept(const void* block) {
  void* next = nullptr;
  std::memcpy(&next, static_cast<const unsigned char*>(block) + kNextAt, sizeof next);
  return next;
}

struct BlockPool {
  void* first[kPoolSizes] = {};
  int32_t count[kPoolSizes] = {};
  ~BlockPool() {
    for (void*& head : first) {
      while (head != nullptr) {
        void* next = NextKept(head);
        std::free(head);
        head = next;
      }
    }
  }
};

// Null while the thread's objects are destroyed: blocks then go to the heap.
BlockPool* Pool() {
  thread_local bool gone = false;
  struct Owner {
    BlockPool pool;
    bool* gone;
    ~Owner() { *gone = true; }
  };
  if (gone) return nullptr;
  thread_local Owner owner{BlockPool(), &gone};
  return &owner.pool;
}

inline size_t PoolIndex(size_t bytes) { return bytes / kPoolStep - 1; }

}  // namespace

void* AllocateObjectMemory(size_t size) {
  if (size > SIZE_MAX - kObjectHead - kPoolStep) throw std::bad_alloc();
  // Sizes rounded to a step, so blocks of one size class serve each other.
  const size_t bytes = (size + kObjectHead + kPoolStep - 1) / kPoolStep * kPoolStep;
  TakeScriptMemory(bytes);
  unsigned char* block = nullptr;
  BlockPool* pool = bytes <= kPoolSizes * kPoolStep ? Pool() : nullptr;
  if (pool != nullptr && pool->first[PoolIndex(bytes)] != nullptr) {
    void*& head = pool->first[PoolIndex(bytes)];
    block = static_cast<unsigned char*>(head);
    head = NextKept(block);
    --pool->count[PoolIndex(bytes)];
    ASAN_UNPOISON_MEMORY_REGION(block + kObjectHead, bytes - kObjectHead);
  } else {
    block = static_cast<unsigned char*>(std::malloc(bytes));
  }
  if (block == nullptr) {
    GiveBackScriptMemory(bytes);
    return nullptr;
  }
  std::memset(block, 0, bytes);
  std::memcpy(block, &bytes, sizeof bytes);
  return block + kObjectHead;
}

void FreeObjectMemory(void* memory) {
  if (memory == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(memory) - kObjectHead;
  size_t bytes;
  std::memcpy(&bytes, block, sizeof bytes);
  GiveBackScriptMemory(bytes);
  BlockPool* pool = bytes <= kPoolSizes * kPoolStep ? Pool() : nullptr;
  if (pool != nullptr && pool->count[PoolIndex(bytes)] < kPoolDepth) {
    void*& head = pool->first[PoolIndex(bytes)];
    std::memcpy(block + kNextAt, &head, sizeof head);
    head = block;
    ++pool->count[PoolIndex(bytes)];
    ASAN_POISON_MEMORY_REGION(block + kObjectHead, bytes - kObjectHead);
    return;
  }
  std::free(block);
}
