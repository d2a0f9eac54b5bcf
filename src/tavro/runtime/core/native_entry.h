#pragma once
// Word entries of typed natives. A native is written as an ordinary C++
// function; NativeEntry<F> (a plain function) and MemberEntry<F> (the first
// parameter is the receiver) make the entry that compiled code calls: one
// word per slot, in the order receiver, wide-result address, arguments.
//
// How a type travels in its word:
// - bool: bit 0; as a result 0 or 1.
// - int32_t, uint32_t, char16_t and enums: the low 32 bits.
// - float: its bit pattern in the low 32 bits.
// - pointers (counted objects, native pointers, `ref` parameters): the word.
// - the wide kinds (double, int64_t, std::string, value classes) as
//   `const T&`: the address of the caller's value. As a result (by value)
//   they are constructed in the result storage, whose address is returned.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "tavro/compiler/tavro_word.h"

namespace native_entry {

template <class>
using Word = TavroWord;

template <class T>
T FromWord(TavroWord w) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_reference_v<T>) {
    return *reinterpret_cast<std::remove_reference_t<T>*>(w);
  } else if constexpr (std::is_same_v<U, bool>) {
    return (w & 1) != 0;
  } else if constexpr (std::is_same_v<U, float>) {
    const uint32_t bits = static_cast<uint32_t>(w);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  } else if constexpr (std::is_pointer_v<U>) {
    return reinterpret_cast<U>(w);
  } else if constexpr (std::is_enum_v<U>) {
    return static_cast<U>(static_cast<int32_t>(static_cast<uint32_t>(w)));
  } else if constexpr (std::is_same_v<U, TavroWord>) {
    return w;
  } else {
    static_assert(std::is_integral_v<U> && sizeof(U) <= 4, "a by-value parameter must fit in 32 bits");
    return static_cast<U>(static_cast<uint32_t>(w));
  }
}

// True for a result that travels through the result storage.
template <class R>
constexpr bool IsWideResult() {
  if constexpr (std::is_void_v<R> || std::is_pointer_v<R> || std::is_same_v<R, TavroWord> || std::is_enum_v<R>) {
    return false;
  } else {
    return !(std::is_arithmetic_v<R> && sizeof(R) <= 4);
  }
}
template <class R>
constexpr bool kWideResult = IsWideResult<R>();

template <class R>
TavroWord ToWord(R value) {
  if constexpr (std::is_same_v<R, bool>) {
    return value ? 1 : 0;
  } else if constexpr (std::is_same_v<R, float>) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
  } else if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<TavroWord>(value);
  } else if constexpr (std::is_same_v<R, TavroWord>) {
    return value;
  } else if constexpr (std::is_enum_v<R>) {
    return static_cast<uint32_t>(static_cast<int32_t>(value));
  } else {
    return static_cast<uint32_t>(value);
  }
}

template <auto F, class Sig>
struct Plain;

template <auto F, class R, class... A>
struct Plain<F, R (*)(A...)> {
  static TavroWord Call(Word<A>... words) {
    if constexpr (std::is_void_v<R>) {
      F(FromWord<A>(words)...);
      return 0;
    } else {
      return ToWord<R>(F(FromWord<A>(words)...));
    }
  }
  static TavroWord CallWide(TavroWord result, Word<A>... words) {
    new (reinterpret_cast<void*>(result)) R(F(FromWord<A>(words)...));
    return result;
  }
  static TavroWord Entry() {
    if constexpr (kWideResult<R>) {
      return reinterpret_cast<TavroWord>(&CallWide);
    } else {
      return reinterpret_cast<TavroWord>(&Call);
    }
  }
  static constexpr int32_t kWords = static_cast<int32_t>(sizeof...(A)) + (kWideResult<R> ? 1 : 0);
  static_assert(kWords <= 8, "a native takes at most 8 words");
  static constexpr bool kWide = kWideResult<R>;
};

template <auto F, class Sig>
struct Member;

template <auto F, class R, class Self, class... A>
struct Member<F, R (*)(Self, A...)> {
  static TavroWord CallWide(TavroWord self, TavroWord result, Word<A>... words) {
    new (reinterpret_cast<void*>(result)) R(F(FromWord<Self>(self), FromWord<A>(words)...));
    return result;
  }
  static TavroWord Entry() {
    if constexpr (kWideResult<R>) {
      return reinterpret_cast<TavroWord>(&CallWide);
    } else {
      return Plain<F, R (*)(Self, A...)>::Entry();
    }
  }
  static constexpr int32_t kWords = static_cast<int32_t>(sizeof...(A)) + 1 + (kWideResult<R> ? 1 : 0);
  static constexpr bool kWide = kWideResult<R>;
};

}  // namespace native_entry

// The slot layout of an entry, for checking a record against its native.
struct NativeEntryInfo {
  TavroWord entry = 0;
  int32_t words = 0;
  bool wideResult = false;
};

template <auto F>
NativeEntryInfo NativeEntry() {
  using P = native_entry::Plain<F, decltype(F)>;
  return {P::Entry(), P::kWords, P::kWide};
}

template <auto F>
NativeEntryInfo MemberEntry() {
  using M = native_entry::Member<F, decltype(F)>;
  return {M::Entry(), M::kWords, M::kWide};
}
