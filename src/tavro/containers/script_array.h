#pragma once
// Script arrays: reference-counted objects that own a growable sequence of
// one element type. SimpleArray<T, Ref, Vector> keeps its elements in a
// std::vector for bytes, 32-bit words, pointers, strings and objects, and in
// a structVector for value blocks. The natives below are what the array
// classes bind; each is one template over the array class, called in the
// word form (member natives take the array first, a wide result's storage
// address comes right after it).
//
// Natives never let a standard exception out: a lack of memory or an
// impossible size fails the running script with "fail: <text>", and an
// index outside the array with "rangecheck fail"; the array is left as it
// was. Elements leave an array before they are released, so a destructor
// that runs script code finds the array consistent.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/type_record.h"
#include "tavro/containers/element_representation.h"
#include "tavro/containers/script_memory.h"
#include "tavro/containers/struct_header.h"

// The storage of value-block arrays: one C-heap block of elements of a size
// fixed at creation, handled only through the element type's routines. A
// type without a destroy routine is moved as raw bytes (realloc, memmove);
// any other is moved by copy-construct and destroy, since its values may
// point into themselves (libstdc++'s strings do). Without a copy or assign
// routine a value is plain bytes.
struct structVector {
  int32_t elementSize = 0;
  ValueRoutine1 destroy = nullptr;
  ValueRoutine2 assign = nullptr;
  ValueRoutine2 copy = nullptr;
  uint8_t* begin = nullptr;
  uint8_t* end = nullptr;
  uint8_t* capacityEnd = nullptr;

  structVector(int32_t size, ValueRoutine1 destroyRoutine, ValueRoutine2 assignRoutine, ValueRoutine2 copyRoutine);
  ~structVector();
  structVector(const structVector&) = delete;
  structVector& operator=(const structVector&) = delete;

  uint32_t Count() const;
  uint32_t Capacity() const;
  uint8_t* At(uint32_t index) const { return begin + static_cast<size_t>(index) * static_cast<size_t>(elementSize); }

  // Appends a copy of the value at `source`, which may be an element of this
  // vector. On failure nothing changes but the capacity.
  void Append(TavroWord source);
  void Assign(uint32_t index, TavroWord source);
  // Constructs a copy of element `index` at `place`; what the routine returns.
  TavroWord CopyOut(uint32_t index, TavroWord place) const;
  void RemoveAt(uint32_t index);
  // Destroys every element; the capacity stays.
  void Clear();

 private:
  void CopyValue(uint8_t* place, const uint8_t* source) const;
  void AssignValue(uint8_t* place, const uint8_t* source) const;
  void DestroyValue(uint8_t* place) const;
  void Grow();
};

// The growth rule of value-block storage, before one element is appended
// to `count` elements in `capacity`: `grow` false when there is room (the
// count after the addition stays below the capacity). Otherwise the new
// capacity (at least 8 for new storage, else half as much again, or just
// enough near the 32-bit limit) and its size in bytes. False when the
// count would pass the largest length scripts can hold or the size cannot
// be addressed.
struct StructVectorGrowth {
  bool grow = false;
  uint32_t capacity = 0;
  size_t bytes = 0;
};
bool ComputeStructVectorGrowth(uint32_t count, uint32_t capacity, bool hasStorage, int32_t elementSize,
                               StructVectorGrowth& out);

// A range value: four int32 words. A bound left out is kRangeOpenBound.
struct ScriptRange {
  int32_t first = 0;
  int32_t last = 0;
  int32_t step = 1;
  int32_t kind = 0;  // 0 "...", 1 "..<", 2 "..>"
};
constexpr int32_t kRangeOpenBound = INT32_MIN;

// The elements [start, end) that `range` selects from an array of `length`,
// both clamped to 0..length (a bound beyond the array selects up to its
// edge); empty when start >= end.
void SelectRange(const ScriptRange& range, int32_t length, int32_t& start, int32_t& end);

template <class T, class Ref, class Vector>
class SimpleArray;

// Arrays live in the C heap like every container object.
template <class Self>
using ArrayObject = ScriptObject<Self>;

template <class T, class Ref>
class SimpleArray<T, Ref, std::vector<T>> : public ArrayObject<SimpleArray<T, Ref, std::vector<T>>> {
  using C = Crossing<T>;

 public:
  static constexpr bool kValueBlocks = false;
  static constexpr bool kWideElement = C::kByAddress;

  Struct header;
  std::vector<T> storage;

  SimpleArray() { header.vtable = this->Vtable(); }
  ~SimpleArray() {
    std::vector<T> taken;
    taken.swap(storage);
    GiveBackScriptMemory(heldBytes_ + textBytes_);
    for (T& item : taken) C::Release(item);
  }
  SimpleArray(const SimpleArray&) = delete;
  SimpleArray& operator=(const SimpleArray&) = delete;

  // A slice is of the source's class.
  SimpleArray* CreateLike() const {
    SimpleArray* made = SimpleArray::Create();
    made->header.vtable = header.vtable;
    return made;
  }
  uint32_t Count() const { return static_cast<uint32_t>(storage.size()); }
  TavroWord Address(uint32_t index) { return reinterpret_cast<TavroWord>(&storage[index]); }

  void Append(TavroWord element) { AppendItem(C::Argument(element)); }
  void AppendCopyOf(const SimpleArray& source, uint32_t index) { AppendItem(source.storage[index]); }
  void Store(uint32_t index, TavroWord element) {
    if constexpr (kHoldsText) {
      std::string& slot = storage[index];
      const std::string& value = C::Argument(element);
      const size_t before = StringHeapBytes(slot);
      const size_t estimate = StringCopyHeapBytes(value);
      TakeScriptMemory(estimate);
      try {
        C::Overwrite(slot, value);
      } catch (...) {
        GiveBackScriptMemory(estimate);
        throw;
      }
      TrueUpText(estimate, before, StringHeapBytes(slot));
    } else {
      C::Overwrite(storage[index], C::Argument(element));
    }
  }
  TavroWord Give(uint32_t index) const { return C::Result(storage[index]); }
  TavroWord GiveInto(uint32_t index, TavroWord place) const { return C::Result(storage[index], place); }
  void Resize(uint32_t length) {
    if (length > storage.capacity()) Reserve(length);
    if constexpr (kHoldsText) {
      for (size_t i = length; i < storage.size(); ++i) GiveBackText(StringHeapBytes(storage[i]));
    }
    storage.resize(length);
  }

  void RemoveAt(uint32_t index) {
    T item = std::move(storage[index]);
    storage.erase(storage.begin() + index);
    if constexpr (kHoldsText) GiveBackText(StringHeapBytes(item));
    C::Release(item);
  }

  void Clear() {
    // The block is kept for the refill; without memory for a second one the
    // capacity is given up rather than the clearing.
    std::vector<T> taken;
    try {
      taken.reserve(storage.capacity());
    } catch (const std::exception&) {
    }
    taken.swap(storage);
    if (storage.capacity() == 0) {
      GiveBackScriptMemory(heldBytes_);
      heldBytes_ = 0;
    }
    if constexpr (kHoldsText) GiveBackText(textBytes_);
    for (T& item : taken) C::Release(item);
  }

 private:
  // The growth is taken from the scripts' memory before the block is.
  void Reserve(size_t capacity) {
    const size_t more = (capacity - storage.capacity()) * sizeof(T);
    TakeScriptMemory(more);
    try {
      storage.reserve(capacity);
    } catch (...) {
      GiveBackScriptMemory(more);
      throw;
    }
    heldBytes_ += more;
  }

  void AppendItem(const T& item) {
    if (storage.size() == storage.capacity()) {
      // The item may be an element of this array, which the growth moves.
      const T held = item;
      const size_t size = storage.size();
      Reserve(size == 0 ? 1 : size > storage.max_size() / 2 ? storage.max_size() : size * 2);
      Push(held);
      return;
    }
    Push(item);
  }

  void Push(const T& item) {
    size_t text = 0;
    if constexpr (kHoldsText) {
      text = StringCopyHeapBytes(item);
      TakeScriptMemory(text);
    }
    C::Retain(item);
    try {
      storage.push_back(item);
    } catch (...) {
      C::Release(item);
      GiveBackScriptMemory(text);
      throw;
    }
    textBytes_ += text;
  }

  // The strings' own blocks are counted by the array that holds them. What
  // an element holds after a change differs from the estimate taken before
  // it only by the string's growth policy; what goes back is never more
  // than the array took, so a string changed in place through its address
  // cannot move the account.
  static constexpr bool kHoldsText = std::is_same_v<T, std::string>;
  void TrueUpText(size_t estimate, size_t before, size_t after) noexcept {
    if (after > estimate) TakeScriptMemoryAnyway(after - estimate);
    if (after < estimate) GiveBackScriptMemory(estimate - after);
    textBytes_ += after;
    GiveBackText(before);
  }
  void GiveBackText(size_t bytes) noexcept {
    if (bytes > textBytes_) bytes = textBytes_;
    GiveBackScriptMemory(bytes);
    textBytes_ -= bytes;
  }

  // What the storage took from the scripts' memory; last, after the members
  // that compiled code reaches by offset.
  size_t heldBytes_ = 0;
  // What the strings held took.
  size_t textBytes_ = 0;
};

template <class Ref>
class SimpleArray<void*, Ref, structVector> : public ArrayObject<SimpleArray<void*, Ref, structVector>> {
 public:
  static constexpr bool kValueBlocks = true;
  static constexpr bool kWideElement = true;

  Struct header;
  structVector storage;

  SimpleArray(int32_t size, ValueRoutine1 destroy, ValueRoutine2 assign, ValueRoutine2 copy)
      : storage(size, destroy, assign, copy) {
    header.vtable = this->Vtable();
  }
  SimpleArray(const SimpleArray&) = delete;
  SimpleArray& operator=(const SimpleArray&) = delete;

  SimpleArray* CreateLike() const {
    SimpleArray* made = SimpleArray::Create(storage.elementSize, storage.destroy, storage.assign, storage.copy);
    made->header.vtable = header.vtable;
    return made;
  }
  uint32_t Count() const { return storage.Count(); }
  TavroWord Address(uint32_t index) { return reinterpret_cast<TavroWord>(storage.At(index)); }

  void Append(TavroWord element) { storage.Append(element); }
  void AppendCopyOf(const SimpleArray& source, uint32_t index) {
    storage.Append(reinterpret_cast<TavroWord>(source.storage.At(index)));
  }
  void Store(uint32_t index, TavroWord element) { storage.Assign(index, element); }
  TavroWord GiveInto(uint32_t index, TavroWord place) const { return storage.CopyOut(index, place); }
  void RemoveAt(uint32_t index) { storage.RemoveAt(index); }
  void Clear() { storage.Clear(); }
};

// The six instantiations of script arrays.
using ByteArray = SimpleArray<unsigned char, unsigned char, std::vector<unsigned char>>;
using IntArray = SimpleArray<int32_t, int32_t, std::vector<int32_t>>;
using PointerArray = SimpleArray<void*, void*, std::vector<void*>>;
using StringArray = SimpleArray<std::string, std::string&, std::vector<std::string>>;
using ObjectArray = SimpleArray<Struct*, Struct*, std::vector<Struct*>>;
using ValueBlockArray = SimpleArray<void*, void*, structVector>;

// --- The natives ---------------------------------------------------------

namespace array_natives {

// Standard exceptions become a script failure here; the run time's own
// unwinding passes through.
template <class Body>
TavroWord Boundary(Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    ScriptFail(e.what());
  }
}

template <class A>
A* Self(TavroWord self) {
  return reinterpret_cast<A*>(self);
}

// An index, taken as unsigned 32-bit, below the count; otherwise the script
// fails before anything changes.
template <class A>
uint32_t CheckedIndex(const A* array, TavroWord index) {
  const uint32_t i = static_cast<uint32_t>(index);
  if (i >= array->Count()) RangeCheckFail();
  return i;
}

}  // namespace array_natives

template <class A>
requires(!A::kValueBlocks) TavroWord ArrayNew() {
  return array_natives::Boundary([] { return reinterpret_cast<TavroWord>(A::Create()); });
}

// Value blocks: the element size and the destroy, assign and copy routines
// come first, as hidden words.
template <class A>
requires(A::kValueBlocks) TavroWord ArrayNew(TavroWord size, TavroWord destroy, TavroWord assign, TavroWord copy) {
  return array_natives::Boundary([&] {
    const int32_t elementSize = static_cast<int32_t>(static_cast<uint32_t>(size));
    if (elementSize <= 0) throw std::invalid_argument("array element size must be positive");
    return reinterpret_cast<TavroWord>(A::Create(elementSize, reinterpret_cast<ValueRoutine1>(destroy),
                                                 reinterpret_cast<ValueRoutine2>(assign),
                                                 reinterpret_cast<ValueRoutine2>(copy)));
  });
}

// `length` elements holding the zero of their kind; a negative length fails
// the script as an index would.
template <class A>
requires(!A::kValueBlocks) TavroWord ArrayNewSized(TavroWord length) {
  const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(length));
  if (n < 0) RangeCheckFail();
  return array_natives::Boundary([n] {
    A* array = A::Create();
    try {
      array->Resize(static_cast<uint32_t>(n));
    } catch (...) {
      A::Discard(array);
      throw;
    }
    return reinterpret_cast<TavroWord>(array);
  });
}

// The creators the array classes bind: the class's vtable comes first, as
// a hidden word, then what the shared creators above take.
template <class A>
requires(!A::kValueBlocks) TavroWord ClassArrayNew(TavroWord vtable) {
  return StampClassVtable(ArrayNew<A>(), vtable);
}
template <class A>
requires(A::kValueBlocks) TavroWord ClassArrayNew(TavroWord vtable, TavroWord size, TavroWord destroy,
                                                  TavroWord assign, TavroWord copy) {
  return StampClassVtable(ArrayNew<A>(size, destroy, assign, copy), vtable);
}
template <class A>
requires(!A::kValueBlocks) TavroWord ClassArrayNewSized(TavroWord vtable, TavroWord length) {
  return StampClassVtable(ArrayNewSized<A>(length), vtable);
}

template <class A>
TavroWord ArrayAdd(TavroWord self, TavroWord element) {
  return array_natives::Boundary([&] {
    array_natives::Self<A>(self)->Append(element);
    return TavroWord{0};
  });
}

template <class A>
TavroWord ArrayLen(TavroWord self) {
  return array_natives::Self<A>(self)->Count();
}

template <class A>
TavroWord ArrayClear(TavroWord self) {
  array_natives::Self<A>(self)->Clear();
  return 0;
}

template <class A>
TavroWord ArrayRemove(TavroWord self, TavroWord index) {
  A* array = array_natives::Self<A>(self);
  array->RemoveAt(array_natives::CheckedIndex(array, index));
  return 0;
}

template <class A>
requires(!A::kWideElement) TavroWord ArrayIndexInt(TavroWord self, TavroWord index) {
  A* array = array_natives::Self<A>(self);
  return array->Give(array_natives::CheckedIndex(array, index));
}

// Wide elements are copy-constructed into the caller's storage.
template <class A>
requires(A::kWideElement) TavroWord ArrayIndexInt(TavroWord self, TavroWord place, TavroWord index) {
  A* array = array_natives::Self<A>(self);
  const uint32_t i = array_natives::CheckedIndex(array, index);
  return array_natives::Boundary([&] { return array->GiveInto(i, place); });
}

template <class A>
TavroWord ArrayNewindexInt(TavroWord self, TavroWord index, TavroWord element) {
  A* array = array_natives::Self<A>(self);
  const uint32_t i = array_natives::CheckedIndex(array, index);
  return array_natives::Boundary([&] {
    array->Store(i, element);
    return TavroWord{0};
  });
}

// The element's own storage, valid until the array next changes.
template <class A>
TavroWord ArrayRefindexInt(TavroWord self, TavroWord index) {
  A* array = array_natives::Self<A>(self);
  return array->Address(array_natives::CheckedIndex(array, index));
}

// {0, count - 1, 1, 0}, written into the caller's storage.
template <class A>
TavroWord ArrayRange(TavroWord self, TavroWord place) {
  ScriptRange range;
  range.first = 0;
  range.last = static_cast<int32_t>(array_natives::Self<A>(self)->Count()) - 1;
  std::memcpy(reinterpret_cast<void*>(place), &range, sizeof range);
  return place;
}

// A new array of the same instantiation with copies of the selected elements.
template <class A>
TavroWord ArrayIndexRange(TavroWord self, TavroWord rangeAddress) {
  return array_natives::Boundary([&] {
    const A* source = array_natives::Self<A>(self);
    ScriptRange range;
    std::memcpy(&range, reinterpret_cast<const void*>(rangeAddress), sizeof range);
    int32_t start = 0, end = 0;
    SelectRange(range, static_cast<int32_t>(source->Count()), start, end);
    A* result = source->CreateLike();
    try {
      for (int32_t i = start; i < end; ++i) result->AppendCopyOf(*source, static_cast<uint32_t>(i));
    } catch (...) {
      A::Discard(result);
      throw;
    }
    return reinterpret_cast<TavroWord>(result);
  });
}

// The addresses of the natives of one instantiation, for the class builder.
template <class A>
struct ArrayNativeEntries {
  static TavroWord New() {
    if constexpr (A::kValueBlocks) {
      TavroWord (*f)(TavroWord, TavroWord, TavroWord, TavroWord, TavroWord) = &ClassArrayNew<A>;
      return reinterpret_cast<TavroWord>(f);
    } else {
      TavroWord (*f)(TavroWord) = &ClassArrayNew<A>;
      return reinterpret_cast<TavroWord>(f);
    }
  }
  static TavroWord NewSized() {
    if constexpr (A::kValueBlocks) {
      return 0;
    } else {
      return reinterpret_cast<TavroWord>(&ClassArrayNewSized<A>);
    }
  }
  static TavroWord IndexInt() {
    if constexpr (A::kWideElement) {
      TavroWord (*f)(TavroWord, TavroWord, TavroWord) = &ArrayIndexInt<A>;
      return reinterpret_cast<TavroWord>(f);
    } else {
      TavroWord (*f)(TavroWord, TavroWord) = &ArrayIndexInt<A>;
      return reinterpret_cast<TavroWord>(f);
    }
  }
  static TavroWord Add() { return reinterpret_cast<TavroWord>(&ArrayAdd<A>); }
  static TavroWord Len() { return reinterpret_cast<TavroWord>(&ArrayLen<A>); }
  static TavroWord Clear() { return reinterpret_cast<TavroWord>(&ArrayClear<A>); }
  static TavroWord Remove() { return reinterpret_cast<TavroWord>(&ArrayRemove<A>); }
  static TavroWord NewindexInt() { return reinterpret_cast<TavroWord>(&ArrayNewindexInt<A>); }
  static TavroWord RefindexInt() { return reinterpret_cast<TavroWord>(&ArrayRefindexInt<A>); }
  static TavroWord Range() { return reinterpret_cast<TavroWord>(&ArrayRange<A>); }
  static TavroWord IndexRange() { return reinterpret_cast<TavroWord>(&ArrayIndexRange<A>); }
};
