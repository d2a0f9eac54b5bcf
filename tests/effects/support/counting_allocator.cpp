/*
 * Every replaced form of operator new goes through Allocate, which adds to one program-wide total
 * while the flag is up, so only one counter should live at a time.
 */
#include "effects/support/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<int64_t> allocations{0};

void* Allocate(size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which the callers would take for a failed allocation, so a zero
  // size asks for one byte.
  return std::malloc(size ? size : 1);
}
}  // namespace

TAllocationCount::TAllocationCount() {
  // The total is cleared before the flag goes up, so no count from an earlier counter remains.
  allocations = 0;
  counting = true;
}
TAllocationCount::~TAllocationCount() { counting = false; }
int64_t TAllocationCount::Count() const { return allocations.load(); }

void* operator new(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
