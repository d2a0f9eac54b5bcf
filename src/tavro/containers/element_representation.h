#pragma once
// The storage forms of container items. When an array or map class is
// built, the kind of its element, key or value type picks one of seven
// representations, and the class binds the natives instantiated for it, so
// int[], char[], float[] and every enum array share one set of natives.
//
// Crossing<T> is how one stored item of type T crosses a native's boundary
// in the word model: 4-byte values in the low 32 bits of their word (a
// float as its bit pattern, a bool read from its low byte), pointers and
// objects as the word itself, and wide items (strings, long keys, value
// blocks) by the address of a value the caller owns; a wide result is
// constructed in storage whose address the caller passes.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/type_record.h"
#include "tavro/containers/struct_header.h"

enum class ElementRepresentation : int32_t {
  kNone,        // no container of this type is built
  kByte,        // unsigned char: bool
  kInt,         // int: int, char, float, enum
  kLongLong,    // long long: long keys only
  kPointer,     // void*: function pointers, never followed
  kString,      // std::string, owned
  kObject,      // Struct*, one strong reference held, or null
  kValueBlock,  // double, long, struct values: blocks handled by their class's routines
};

ElementRepresentation ArrayElementRepresentation(const bpType& element);
ElementRepresentation MapValueRepresentation(const bpType& value);

// A map key's representation and the name its index members carry ("Int",
// "Char", "Float", "Long", "String", "Object"); kNone with a null name for a
// kind that cannot be a key.
struct MapKeyChoice {
  ElementRepresentation representation = ElementRepresentation::kNone;
  const char* keyName = nullptr;
};
MapKeyChoice MapKeyRepresentation(const bpType& key);

template <class T>
struct Crossing;

// Items that travel in the word itself.
template <class T>
struct WordCrossing {
  static constexpr bool kByAddress = false;
  static void Retain(T) {}
  static void Release(T) {}
  static void Overwrite(T& slot, T value) { slot = value; }
};

template <>
struct Crossing<unsigned char> : WordCrossing<unsigned char> {
  static unsigned char Argument(TavroWord w) { return static_cast<unsigned char>(w); }
  static TavroWord Result(unsigned char v) { return v; }
};

template <>
struct Crossing<int32_t> : WordCrossing<int32_t> {
  static int32_t Argument(TavroWord w) { return static_cast<int32_t>(static_cast<uint32_t>(w)); }
  static TavroWord Result(int32_t v) { return static_cast<uint32_t>(v); }
};

template <>
struct Crossing<void*> : WordCrossing<void*> {
  static void* Argument(TavroWord w) { return reinterpret_cast<void*>(w); }
  static TavroWord Result(void* v) { return reinterpret_cast<TavroWord>(v); }
};

// Objects are borrowed as arguments; a container holds one strong reference
// to each it stores, and a result carries one for the caller.
template <>
struct Crossing<Struct*> {
  static constexpr bool kByAddress = false;
  static Struct* Argument(TavroWord w) { return reinterpret_cast<Struct*>(w); }
  static TavroWord Result(Struct* v) {
    if (v != nullptr) StructIncref(reinterpret_cast<TavroWord>(v));
    return reinterpret_cast<TavroWord>(v);
  }
  static void Retain(Struct* v) {
    if (v != nullptr) StructIncref(reinterpret_cast<TavroWord>(v));
  }
  static void Release(Struct* v) {
    if (v != nullptr) StructDeref(reinterpret_cast<TavroWord>(v));
  }
  // The new object is stored and retained before the old one is released,
  // so storing the object a slot already holds never destroys it.
  static void Overwrite(Struct*& slot, Struct* value) {
    Struct* old = slot;
    slot = value;
    Retain(value);
    Release(old);
  }
};

template <>
struct Crossing<std::string> {
  static constexpr bool kByAddress = true;
  static const std::string& Argument(TavroWord w) { return *reinterpret_cast<const std::string*>(w); }
  static TavroWord Result(const std::string& v, TavroWord place) {
    new (reinterpret_cast<void*>(place)) std::string(v);
    return place;
  }
  static void Retain(const std::string&) {}
  static void Release(const std::string&) {}
  static void Overwrite(std::string& slot, const std::string& value) {
    if (&slot != &value) slot = value;
  }
};

// Long keys: read from the caller's 8 bytes, written into result storage.
template <>
struct Crossing<long long> {
  static constexpr bool kByAddress = true;
  static long long Argument(TavroWord w) {
    long long v;
    std::memcpy(&v, reinterpret_cast<const void*>(w), sizeof v);
    return v;
  }
  static TavroWord Result(long long v, TavroWord place) {
    std::memcpy(reinterpret_cast<void*>(place), &v, sizeof v);
    return place;
  }
  static void Retain(long long) {}
  static void Release(long long) {}
};
