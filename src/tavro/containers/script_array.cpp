/*
 * Implements a growable array of fixed-size value blocks and the conversion of script ranges to
 * index bounds. Live elements fill the bytes from begin to end, and capacityEnd closes the
 * allocation, whose size is also what the vector has taken from the script memory account.
 * Elements are handled through the destroy, assign and copy routines, with plain byte operations
 * where a routine is null. Those routines may run script code that comes back to the same vector,
 * so removal, clearing and destruction detach values before releasing them.
 */
#include "tavro/containers/script_array.h"

#include <cstddef>
#include <limits>

namespace {

// Frees a block of values already destroyed or moved out, also when a
// destroy routine unwinds a script failure half-way.
struct BlockOwner {
  uint8_t* block;
  ~BlockOwner() { std::free(block); }
};

}  // namespace

// Plans room for one more element; false means the array cannot get that long. Growth starts as
// soon as the new element would take the last slot: at capacity 8, a count of 6 gives n = 7 and no
// growth, while a count of 7 gives n = 8 and a capacity of 8 + 4 = 12. The first allocation has 8
// slots, and where adding half would pass the int32_t maximum, exactly n is used.
bool ComputeStructVectorGrowth(uint32_t count, uint32_t capacity, bool hasStorage, int32_t elementSize,
                               StructVectorGrowth& out) {
  out = StructVectorGrowth();
  const uint64_t n = static_cast<uint64_t>(count) + 1;
  if (n < capacity) return true;
  if (n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) || elementSize <= 0) return false;
  uint64_t grown;
  if (!hasStorage) {
    grown = std::max<uint64_t>(n, 8);
  } else if (capacity > 2147483647u - capacity / 2) {
    grown = n;
  } else {
    grown = std::max<uint64_t>(n, static_cast<uint64_t>(capacity) + capacity / 2);
  }
  size_t bytes;
  // The byte size must also fit ptrdiff_t, since counts and offsets are computed by subtracting
  // pointers into the block.
  if (__builtin_mul_overflow(static_cast<size_t>(grown), static_cast<size_t>(elementSize), &bytes) ||
      bytes > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max()))
    return false;
  out.grow = true;
  out.capacity = static_cast<uint32_t>(grown);
  out.bytes = bytes;
  return true;
}

structVector::structVector(int32_t size, ValueRoutine1 destroyRoutine, ValueRoutine2 assignRoutine,
                           ValueRoutine2 copyRoutine)
    : elementSize(size), destroy(destroyRoutine), assign(assignRoutine), copy(copyRoutine) {}

// Elements leave the vector before they are destroyed.
structVector::~structVector() {
  const uint32_t n = Count();
  GiveBackScriptMemory(static_cast<size_t>(capacityEnd - begin));
  BlockOwner owner{begin};
  uint8_t* first = begin;
  begin = end = capacityEnd = nullptr;
  if (destroy == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) destroy(reinterpret_cast<TavroWord>(first + static_cast<size_t>(i) * elementSize));
}

uint32_t structVector::Count() const {
  // The null test also guards the division: Grow makes storage only for a positive elementSize.
  return begin == nullptr ? 0 : static_cast<uint32_t>(static_cast<size_t>(end - begin) / elementSize);
}

uint32_t structVector::Capacity() const {
  return begin == nullptr ? 0 : static_cast<uint32_t>(static_cast<size_t>(capacityEnd - begin) / elementSize);
}

void structVector::CopyValue(uint8_t* place, const uint8_t* source) const {
  if (copy != nullptr) {
    copy(reinterpret_cast<TavroWord>(place), reinterpret_cast<TavroWord>(source));
  } else {
    std::memcpy(place, source, static_cast<size_t>(elementSize));
  }
}

void structVector::AssignValue(uint8_t* place, const uint8_t* source) const {
  if (assign != nullptr) {
    assign(reinterpret_cast<TavroWord>(place), reinterpret_cast<TavroWord>(source));
  } else {
    // Source and place may be the same element, which memmove permits and memcpy does not.
    std::memmove(place, source, static_cast<size_t>(elementSize));
  }
}

void structVector::DestroyValue(uint8_t* place) const {
  if (destroy != nullptr) destroy(reinterpret_cast<TavroWord>(place));
}

void structVector::Grow() {
  StructVectorGrowth growth;
  if (!ComputeStructVectorGrowth(Count(), Capacity(), begin != nullptr, elementSize, growth))
    throw std::length_error("array too long");
  if (!growth.grow) return;
  const size_t used = static_cast<size_t>(end - begin);
  // Taken from the scripts' memory before the block is, given back when no
  // block comes of it.
  const size_t more = growth.bytes - static_cast<size_t>(capacityEnd - begin);
  TakeScriptMemory(more);
  uint8_t* block;
  if (destroy == nullptr) {
    block = static_cast<uint8_t*>(std::realloc(begin, growth.bytes));
    if (block == nullptr) {
      GiveBackScriptMemory(more);
      throw std::bad_alloc();  // the old block is untouched
    }
  } else {
    block = static_cast<uint8_t*>(std::malloc(growth.bytes));
    if (block == nullptr) {
      GiveBackScriptMemory(more);
      throw std::bad_alloc();
    }
    const size_t size = static_cast<size_t>(elementSize);
    size_t done = 0;
    try {
      for (; done < used; done += size) CopyValue(block + done, begin + done);
    } catch (...) {
      for (size_t k = 0; k < done; k += size) DestroyValue(block + k);
      std::free(block);
      GiveBackScriptMemory(more);
      throw;
    }
    // The copies hold what the old values held, so destroying these runs no
    // script code.
    for (size_t k = 0; k < used; k += size) DestroyValue(begin + k);
    std::free(begin);
  }
  // The members change only after every step that can fail, so an exception leaves the vector with
  // its old block and elements.
  begin = block;
  end = block + used;
  capacityEnd = block + growth.bytes;
}

void structVector::Append(TavroWord source) {
  const uint8_t* from = reinterpret_cast<const uint8_t*>(source);
  // An element of this vector moves with the storage.
  const bool inside = begin != nullptr && from >= begin && from < end;
  const size_t offset = inside ? static_cast<size_t>(from - begin) : 0;
  Grow();
  if (inside) from = begin + offset;
  // Grow has left at least one free slot at end. The count rises only after the copy succeeds, so
  // a copy that throws adds no half-made element.
  CopyValue(end, from);
  end += elementSize;
}

void structVector::Assign(uint32_t index, TavroWord source) {
  AssignValue(At(index), reinterpret_cast<const uint8_t*>(source));
}

TavroWord structVector::CopyOut(uint32_t index, TavroWord place) const {
  if (copy != nullptr) return copy(place, reinterpret_cast<TavroWord>(At(index)));
  std::memcpy(reinterpret_cast<void*>(place), At(index), static_cast<size_t>(elementSize));
  return place;
}

void structVector::RemoveAt(uint32_t index) {
  const size_t size = static_cast<size_t>(elementSize);
  uint8_t* slot = At(index);
  if (destroy == nullptr) {
    std::memmove(slot, slot + size, static_cast<size_t>(end - slot) - size);
    end -= size;
    return;
  }
  // The removed value is first copied out: its release may run script code
  // that uses this array, which by then no longer holds it.
  alignas(std::max_align_t) uint8_t local[64];
  uint8_t* held = size <= sizeof local ? local : static_cast<uint8_t*>(std::malloc(size));
  if (held == nullptr) throw std::bad_alloc();
  BlockOwner heapHeld{held == local ? nullptr : held};
  CopyValue(held, slot);
  try {
    // Removing index 0 of [a, b, c] leaves [b, c, c]; end then drops by one, the spare c is
    // destroyed, and the held a goes last. If an assignment throws, end has not moved, so each
    // slot still holds a live value and the count is unchanged.
    for (uint8_t* p = slot; p + size < end; p += size) AssignValue(p, p + size);
  } catch (...) {
    DestroyValue(held);
    throw;
  }
  end -= size;
  DestroyValue(end);
  DestroyValue(held);
}

void structVector::Clear() {
  if (destroy == nullptr || begin == end) {
    end = begin;
    return;
  }
  // The values leave with their block; a fresh block of the same size keeps
  // the capacity (given up when there is no memory for it).
  const size_t capacityBytes = static_cast<size_t>(capacityEnd - begin);
  const uint32_t n = Count();
  BlockOwner owner{begin};
  uint8_t* first = begin;
  begin = static_cast<uint8_t*>(std::malloc(capacityBytes));
  end = begin;
  capacityEnd = begin == nullptr ? nullptr : begin + capacityBytes;
  // With all three pointers null the vector counts as having no storage, so its next growth starts
  // again at 8 slots.
  if (begin == nullptr) GiveBackScriptMemory(capacityBytes);
  for (uint32_t i = 0; i < n; ++i) destroy(reinterpret_cast<TavroWord>(first + static_cast<size_t>(i) * elementSize));
}

// Turns a range into half-open bounds with 0 <= start <= end <= length. With length 5, last = 3
// gives end 4 for kind 0, which includes index 3, and end 3 for kind 1, which excludes it; last =
// -1 gives 5 and 4. A first of -1 becomes -2, then -2 + 6 = 4, the last element. The 64-bit
// arithmetic keeps the steps by one from overflowing at the int32_t limits.
void SelectRange(const ScriptRange& range, int32_t length, int32_t& start, int32_t& end) {
  const int64_t open = kRangeOpenBound;
  int64_t e = range.last;
  if (range.kind == 0 && range.last >= 0) {
    e = static_cast<int64_t>(range.last) + 1;
  } else if (range.kind == 1 && range.last < 0 && range.last != open) {
    e = static_cast<int64_t>(range.last) - 1;
  }
  int64_t s = range.first;
  if (range.first < 0 && range.first != open) s = static_cast<int64_t>(range.first) - 1;
  if (e < 0 && e != open) e += static_cast<int64_t>(length) + 1;
  if (s == open) {
    s = 0;
  } else if (s < 0) {
    s += static_cast<int64_t>(length) + 1;
  }
  if (e == open) e = length;
  // A bound beyond the array stops at its edge.
  s = std::clamp<int64_t>(s, 0, length);
  e = std::clamp<int64_t>(e, 0, length);
  start = static_cast<int32_t>(s);
  // A range that runs backwards becomes empty at start: bounds 4 and 2 give 4 and 4.
  end = static_cast<int32_t>(std::max(s, e));
}
