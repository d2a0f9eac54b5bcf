#pragma once
// What the hash tables and their node pool share: the storage policy, the
// byte size of a node array, the bucket-count rule and the texts of the
// exceptions by which the tables report their limits.
#include <cstddef>
#include <cstdint>
#include <new>

#include "foundation/platform/process_globals.h"
#include "tavro/containers/script_memory.h"

extern const char kTableCapacityNotSupported[];  // std::out_of_range
extern const char kTableSizeTooBig[];            // std::overflow_error
extern const char kTableCapacityAtLeastOne[];    // std::invalid_argument

// Raw storage from the global non-throwing allocation: null on failure, which
// the tables turn into std::bad_alloc. The bytes count against the scripts'
// memory: each block starts with its size, which goes back when it is freed.
struct DefaultMemoryAllocator {
  static constexpr size_t kHead = alignof(std::max_align_t);
  static void* Allocate(size_t bytes) noexcept {
    if (bytes > SIZE_MAX - kHead) return nullptr;
    try {
      TakeScriptMemory(bytes);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    void* head = ::operator new(bytes + kHead, std::nothrow);
    if (head == nullptr) {
      GiveBackScriptMemory(bytes);
      return nullptr;
    }
    *static_cast<size_t*>(head) = bytes;
    return static_cast<unsigned char*>(head) + kHead;
  }
  static void Free(void* block) noexcept {
    if (block == nullptr) return;
    void* head = static_cast<unsigned char*>(block) - kHead;
    GiveBackScriptMemory(*static_cast<size_t*>(head));
    ::operator delete(head);
  }
};

// count x node_size in bytes; false when the product does not fit a size_t.
bool NodeArrayBytes(uint32_t count, size_t node_size, size_t& bytes);

// Storage for count nodes; std::bad_alloc when the size overflows or the
// allocator yields null.
template <class Allocator>
void* AllocateNodeArray(uint32_t count, size_t node_size) {
  size_t bytes;
  if (!NodeArrayBytes(count, node_size, bytes)) throw std::bad_alloc();
  // Said as the scripts' memory ceiling, not as a bare lack of memory.
  const size_t ceiling = ScriptMemoryCeiling.load(std::memory_order_relaxed);
  if (bytes > ceiling || ScriptMemoryHeld() > ceiling - bytes) throw ScriptMemoryRefused(bytes);
  void* block = Allocator::Allocate(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// 31 for n up to 31; otherwise the first odd m >= n that none of the primes 3
// to 31 divides (not a primality test: 1369 = 37 x 37 is a result). Unsigned
// 32-bit: the search may wrap around to a small number.
uint32_t NextCapacity(uint32_t n);

// The bucket count a table grows to from bucket_count: NextCapacity of twice
// it. Throws std::out_of_range when that comes out smaller (the doubling or
// the search wrapped around).
uint32_t GrownCapacity(uint32_t bucket_count);
