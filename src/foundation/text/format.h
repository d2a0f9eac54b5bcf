#pragma once
// The engine's own printf-style formatter over UTF-16 text.
//
// It is not the C library's wide printf (wchar_t is 32 bits on Linux and its
// rules differ). The grammar, shared by both engines:
//   %[flags -+#0][width][.precision][h|l|ll|I64 ...]conversion
// - "l" still means 32 bits; "ll" and "I64" mean 64 bits; "h" is ignored.
// - %s takes a `const char16_t*` (null prints "NULL"), whatever the length letters.
// - %c prints the low 8 bits of its int argument as a signed byte.
// - %u %o %x %X %p are always zero-padded to the width; '-' is ignored
//   (output is right-justified); precision, '+' and '#' do nothing for
//   integers and strings.
// - %f and %g print fixed-point with truncated (never rounded) decimals.
// - Any other conversion character prints nothing and takes no argument.
//
// Two engines: the growing one appends to a TString (`FormatWide`,
// `FormatWideAppend`); the fixed-buffer one (`FormatWideFixed`) writes into
// a caller's buffer and differs in two points: %f without a precision prints
// six decimals (the growing one prints as few as needed, at least one), and
// it knows %P (upper-case pointer).
#include <cstdarg>
#include <cstdint>
#include <string>
#include <type_traits>

#include "foundation/text/tstring.h"

TString FormatWide(const char16_t* format, ...);

// Appends to `out`; returns out's new size.
int32_t FormatWideAppend(TString& out, const char16_t* format, va_list args);

// Stores at most capacity - 1 units and a terminating 0 (when capacity > 0).
// Returns the number of units stored before the terminator; a cut text
// therefore returns capacity - 1, so the result is always a safe offset.
int32_t FormatWideFixed(char16_t* buffer, uint32_t capacity, const char16_t* format, ...);
int32_t FormatWideFixedV(char16_t* buffer, uint32_t capacity, const char16_t* format, va_list args);

// Reads values from `text` by scanf rules: white space in the format skips
// any white space, %d %i %u %o %x store through int32_t* (int64_t* after
// "ll" or "I64"), "%*d" reads without storing, %% and other characters must
// match. Reading stops at the first mismatch or the end of the text; values
// not reached are left untouched. Numbers too large for their target
// saturate.
void ScanWideFormat(const char16_t* text, const char16_t* format, ...);

// Skips the length modifiers of one conversion at f (h, l, ll, I64; an "I"
// without "64" is skipped alone) and returns the argument size they ask
// for: 0 or 1 for 32 bits (one "l" is still 32 bits), 2 for 64. Shared by
// the formatter and the log's compile-time format check, so both read a
// format alike.
template <class Char>
constexpr int SkipLengthModifiers(const Char*& f) {
  int size = 0;
  for (;;) {
    if (*f == u'h') {
      ++f;
    } else if (*f == u'l') {
      if (size < 2) ++size;
      ++f;
    } else if (*f == u'I') {
      ++f;
      if (f[0] == u'6' && f[1] == u'4') {
        size = 2;
        f += 2;
      }
    } else {
      return size;
    }
  }
}

// Argument conversion for the TString-format forms (used by the log too):
// a TString or std::u16string passes its text, UTF-8 text (std::string,
// const char*) is converted to a TString first, anything else passes as it
// is. Hold() makes the converted values live for the whole call, Pass()
// turns the held value into what the C-style engine reads.
namespace wide_format {

// UTF-8 to TString for arguments; a null pointer gives "".
TString FromUtf8(const char* utf8);

template <class T>
decltype(auto) Hold(const T& arg) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, TString> || std::is_same_v<D, std::u16string>) {
    return (arg);
  } else if constexpr (std::is_same_v<D, std::string>) {
    return FromUtf8(arg.c_str());
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return FromUtf8(arg);
  } else {
    return D(arg);
  }
}

template <class T>
decltype(auto) Pass(const T& held) {
  if constexpr (std::is_same_v<T, TString> || std::is_same_v<T, std::u16string>) {
    return held.c_str();
  } else {
    return held;
  }
}

template <class... Held>
TString FormatHeld(const char16_t* format, const Held&... held) {
  return FormatWide(format, Pass(held)...);
}

}  // namespace wide_format

// FormatWide with the format as a TString and converted arguments.
template <class F, class... Args>
requires std::is_same_v<std::remove_cvref_t<F>, TString> TString FormatWide(const F& format, const Args&... args) {
  return wide_format::FormatHeld(format.c_str(), wide_format::Hold(args)...);
}
