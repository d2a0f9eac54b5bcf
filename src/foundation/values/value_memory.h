#pragma once
// Memory for the values that one bulk load makes: objects, strings and the
// storage of value lists, hundreds of thousands of small pieces that are
// made together and mostly die together. While a TValueMemoryScope is open
// on a thread, that thread's value allocations are carved one after the
// other from large blocks, and a block goes back to a pool once every piece
// carved from it has been freed. This spares the general allocator its
// per-chunk bookkeeping when a whole database is loaded and when it is
// dropped again. Outside a scope, and for large pieces, the heap serves.
// Free takes memory of either kind, from any thread.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace valuememory {

// Never null: throws std::bad_alloc as operator new does.
void* Allocate(size_t bytes);
// Null when out of memory.
void* TryAllocate(size_t bytes) noexcept;
// Memory from Allocate or TryAllocate; null is ignored.
void Free(void* memory) noexcept;
// Whether the memory was carved from a block.
bool InBlocks(const void* memory) noexcept;
// Blocks that hold pieces or are being carved, over all threads. A thread
// hands its frees to a block in batches; this hands over the calling
// thread's first, other threads' stay counted until they move on.
size_t BlocksInUse() noexcept;

}  // namespace valuememory

// Opens carving on this thread until it is destroyed; scopes nest.
class TValueMemoryScope {
 public:
  TValueMemoryScope();
  ~TValueMemoryScope();
  TValueMemoryScope(const TValueMemoryScope&) = delete;
  TValueMemoryScope& operator=(const TValueMemoryScope&) = delete;
};

template <typename T>
struct TValueAllocator {
  using value_type = T;
  TValueAllocator() noexcept = default;
  template <typename U>
  TValueAllocator(const TValueAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    static_assert(alignof(T) <= 16, "pieces are 16-byte aligned");
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(valuememory::Allocate(n * sizeof(T)));
  }
  void deallocate(T* memory, size_t) noexcept { valuememory::Free(memory); }

  template <typename U>
  bool operator==(const TValueAllocator<U>&) const noexcept {
    return true;
  }
};

// The storage of a value list.
template <typename T>
using TValueVector = std::vector<T, TValueAllocator<T>>;
