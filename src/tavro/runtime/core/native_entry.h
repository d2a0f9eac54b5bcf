#pragma once
// Word entries of typed natives. A native is written as an ordinary C++
// function; NativeEntry<F> (a plain function), MemberEntry<F> (the first
// parameter is the receiver) and ResultFirstEntry<F> (a plain function that
// stores its wide result itself) make the entry that compiled code calls:
// one word per slot, in the order receiver, wide-result address, arguments.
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

// R* F(R* result, A...): F stores its wide result at result itself and
// returns that address, which is what the entry returns, so the entry is a
// jump to F and there is no result to copy.
template <auto F, class Sig>
struct Into;

template <auto F, class R, class... A>
struct Into<F, R* (*)(R*, A...)> {
  static_assert(kWideResult<R>, "a result stored by the native itself is a wide one");
  static TavroWord Call(TavroWord result, Word<A>... words) {
    return reinterpret_cast<TavroWord>(F(reinterpret_cast<R*>(result), FromWord<A>(words)...));
  }
  // The signature it stands for, whose words and shapes it takes.
  using Value = R (*)(A...);
  static constexpr int32_t kWords = static_cast<int32_t>(sizeof...(A)) + 1;
  static_assert(kWords <= 8, "a native takes at most 8 words");
};

}  // namespace native_entry

// How one C++ parameter or result travels, for checking a record's types
// against its native. kWord is a raw word: any kind but float may use it.
enum class WordShape : uint8_t { kNone, kWord, kBool, kInt32, kFloat, kPointer, kAddress };

namespace native_entry {

template <class T>
constexpr WordShape ShapeOf() {
  using U = std::remove_cv_t<std::remove_reference_t<T>>;
  if constexpr (std::is_void_v<T>) {
    return WordShape::kNone;
  } else if constexpr (std::is_reference_v<T>) {
    return WordShape::kAddress;
  } else if constexpr (std::is_same_v<U, TavroWord>) {
    return WordShape::kWord;
  } else if constexpr (std::is_same_v<U, bool>) {
    return WordShape::kBool;
  } else if constexpr (std::is_same_v<U, float>) {
    return WordShape::kFloat;
  } else if constexpr (std::is_pointer_v<U>) {
    return WordShape::kPointer;
  } else if constexpr (std::is_enum_v<U> || (std::is_integral_v<U> && sizeof(U) <= 4)) {
    return WordShape::kInt32;
  } else {
    // A wide result, constructed in the result storage.
    return WordShape::kAddress;
  }
}

template <class Sig>
struct Shapes;
template <class R, class... A>
struct Shapes<R (*)(A...)> {
  static constexpr WordShape kParams[sizeof...(A) + 1] = {ShapeOf<A>()..., WordShape::kNone};
  static constexpr WordShape kResult = ShapeOf<R>();
  static constexpr int32_t kCount = static_cast<int32_t>(sizeof...(A));
};

}  // namespace native_entry

// The slot layout of an entry, for checking a record against its native:
// the words it takes, whether its result is wide, and the shape of each
// declared parameter (receiver first) and of the result.
struct NativeEntryInfo {
  TavroWord entry = 0;
  int32_t words = 0;
  bool wideResult = false;
  const WordShape* params = nullptr;
  int32_t paramCount = 0;
  WordShape result = WordShape::kWord;
};

template <auto F>
NativeEntryInfo NativeEntry() {
  using P = native_entry::Plain<F, decltype(F)>;
  using S = native_entry::Shapes<decltype(F)>;
  return {P::Entry(), P::kWords, P::kWide, S::kParams, S::kCount, S::kResult};
}

// The entry of a plain native written as R* F(R* result, A...): the same
// words and shapes as R F(A...) would have.
template <auto F>
NativeEntryInfo ResultFirstEntry() {
  using I = native_entry::Into<F, decltype(F)>;
  using S = native_entry::Shapes<typename I::Value>;
  return {reinterpret_cast<TavroWord>(&I::Call), I::kWords, true, S::kParams, S::kCount, S::kResult};
}

template <auto F>
NativeEntryInfo MemberEntry() {
  using M = native_entry::Member<F, decltype(F)>;
  using S = native_entry::Shapes<decltype(F)>;
  return {M::Entry(), M::kWords, M::kWide, S::kParams, S::kCount, S::kResult};
}

// A raw word native of `words` words that describes no types.
inline NativeEntryInfo RawEntry(TavroWord entry, int32_t words) { return {entry, words, false, nullptr, words, WordShape::kWord}; }
