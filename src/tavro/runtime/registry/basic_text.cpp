/*
 * Turns script values into text and back and does the string, number and range work that needs
 * more than a plain C++ operator. Formatted output of ints, longs and floating values runs through
 * one template, ApplyFormat, which lets snprintf see a single vetted conversion at a time. Number
 * formatting and parsing are pinned to the C locale, while wide case mapping uses a UTF-8 locale.
 * Indexes, counts and offsets are mostly cast to unsigned, so one comparison also covers negative
 * input. Apart from the two locale handles, created on first use and then kept, the functions
 * share no state of their own.
 */
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "foundation/text/base64.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/registry/basic_natives.h"
#include "tavro/runtime/registry/text_algorithms.h"

using namespace basic_text;

namespace {

// ---- locales ---------------------------------------------------------------
// A script's os.setlocale changes the process locale; numbers keep the
// C form regardless.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// The simple case mapping of UTF-16 units; the C locale's maps ASCII only.
locale_t UnicodeLocale() {
  static const locale_t u = [] {
    // Where the system has no C.UTF-8 locale this falls back to the C locale, so case mapping
    // still works but changes ASCII letters only.
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l != static_cast<locale_t>(nullptr) ? l : CLocale();
  }();
  return u;
}

// Switches the calling thread to the C locale for one scope. uselocale acts on this thread alone
// and takes precedence over the process locale, and the destructor puts back whatever was active
// before. Copying is disabled because a copy would restore a second time.
class InCLocale {
 public:
  InCLocale() : previous_(uselocale(CLocale())) {}
  ~InCLocale() { uselocale(previous_); }
  InCLocale(const InCLocale&) = delete;
  InCLocale& operator=(const InCLocale&) = delete;

 private:
  locale_t previous_;
};


// ---- the format of the formatted ToString -----------------------------------

enum class FormatClass { kInt, kLong, kFloat };

// Applies `format` to the one value: flags, width, precision and exactly one
// conversion of the value's class. `%%` is "%"; anything else (other
// conversions, `*`, `%n`, a second conversion) is copied as text, so no
// further argument is ever read. The result is cut at `limit`.
template <class V>
std::string ApplyFormat(const std::string& format, FormatClass cls, V value, size_t limit) {
  std::string out;
  bool used = false;
  size_t i = 0;
  while (i < format.size() && out.size() < limit) {
    const char ch = format[i];
    if (ch != '%') {
      out += ch;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // Parse one specification; any surprise copies it as text.
    size_t j = i + 1;
    std::string spec = "%";
    while (j < format.size() && std::strchr("-+ #0", format[j]) != nullptr && format[j] != '\0') spec += format[j++];
    size_t digits = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
      spec += format[j++];
      ++digits;
    }
    // Five or more digits of width or precision turn the specification into text: "%12345d" comes
    // out unchanged. The limit also keeps the length snprintf reports well within an int.
    bool sane = digits <= 4;
    if (j < format.size() && format[j] == '.') {
      spec += format[j++];
      digits = 0;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
        spec += format[j++];
        ++digits;
      }
      sane = sane && digits <= 4;
    }
    // Length modifiers are the native's own.
    while (j < format.size() && std::strchr("hlLqjzt", format[j]) != nullptr && format[j] != '\0') ++j;
    const char conversion = j < format.size() ? format[j] : '\0';
    const char* allowed = cls == FormatClass::kFloat ? "eEfFgGaA" : "diouxXc";
    const bool fits = conversion != '\0' && std::strchr(allowed, conversion) != nullptr;
    // Only the percent sign is emitted here; the main loop then copies the rest as ordinary
    // characters. With the value 5, "%d %d" gives "5 %d".
    if (used || !sane || !fits) {
      out += '%';
      ++i;
      continue;
    }
    used = true;
    // A character is an int whatever the class; the other integer
    // conversions of a long take its 64 bits.
    const bool character = conversion == 'c';
    if (cls == FormatClass::kLong && !character) spec += "ll";
    spec += conversion;
    char buffer[64];
    int written;
    {
      InCLocale c;
      // The argument's type must match the conversion exactly, since snprintf reads it unchecked:
      // %c takes an int, and the "ll" conversions take the full long long.
      if constexpr (std::is_integral_v<V>) {
        written = character ? std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<int>(value))
                            : std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
      } else {
        written = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
      }
    }
    // snprintf returns the length it wanted, not what it stored. "%100d" reports 100, but the
    // buffer holds 63 characters and the terminator, so 63 are appended and the limit cuts them
    // further.
    if (written > 0) out.append(buffer, std::min<size_t>(size_t(written), sizeof buffer - 1));
    i = j + 1;
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}


}  // namespace

int32_t FloatToInt32(double value) {
  // Both bounds are exclusive because the fraction is dropped: -2147483648.5 still truncates to a
  // valid int. NaN fails every comparison, so the negated test catches it before the cast, which
  // would be undefined.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int64_t FloatToInt64(double value) {
  // Here the lower bound is inclusive: doubles of this size have no fraction, and the next one
  // below -2^63 is already out of range.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(value);
}


namespace basic_natives {

// ---- text forms --------------------------------------------------------------

std::string IntToString(int32_t value) {
  // Negating in unsigned arithmetic keeps the most negative value correct: its magnitude,
  // 2147483648, does not fit in an int32_t.
  const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  std::string digits = std::to_string(magnitude);
  return value < 0 ? "-" + digits : digits;
}
std::string LongToString(const int64_t& value) {
  const uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  return value < 0 ? "-" + digits : digits;
}
std::string IntFormat(int32_t value, const std::string& format) {
  return ApplyFormat(format, FormatClass::kInt, value, 20);
}
std::string LongFormat(const int64_t& value, const std::string& format) {
  return ApplyFormat(format, FormatClass::kLong, static_cast<long long>(value), 49);
}
std::string FloatToString(float value) { return ApplyFormat("%g", FormatClass::kFloat, double(value), 29); }
std::string FloatFormat(float value, const std::string& format) {
  return ApplyFormat(format, FormatClass::kFloat, double(value), 29);
}
std::string DoubleToString(const double& value) { return ApplyFormat("%g", FormatClass::kFloat, value, 39); }
std::string CharToString(int32_t unit) { return UnitToUtf8(unit); }

int32_t IntParse(const std::string& text) {
  // Base 0 lets the prefix choose: "0x1F" is 31 and "010" is 8. Parsing stops at the first
  // character that does not fit, text without a number gives 0, and the clamp turns "99999999999"
  // into 2147483647.
  const long v = strtol_l(text.c_str(), nullptr, 0, CLocale());
  return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}
int64_t LongParse(const std::string& text) { return strtoll_l(text.c_str(), nullptr, 0, CLocale()); }
float FloatParse(const std::string& text) { return static_cast<float>(strtod_l(text.c_str(), nullptr, CLocale())); }

// ---- number operators ----------------------------------------------------------

int32_t IntDiv(int32_t a, int32_t b) {
  if (b == 0) DivisionByZero();
  // The true quotient, 2147483648, does not fit and the division would be undefined, so the result
  // wraps back to a.
  if (a == INT32_MIN && b == -1) return a;
  return a / b;
}
int32_t IntMod(int32_t a, int32_t b) {
  if (b == 0) DivisionByZero();
  // The remainder by -1 is 0 for every a; returning early avoids INT32_MIN % -1, which is
  // undefined in C++.
  if (b == -1) return 0;
  return a % b;
}
// Only the low five bits of the count matter, so shifting by 33 shifts by 1. The unsigned cast
// lets bits pass through the sign position.
int32_t IntShl(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)); }
int32_t IntShr(int32_t a, int32_t b) { return a >> (b & 31); }
int64_t LongDiv(const int64_t& a, const int64_t& b) {
  if (b == 0) DivisionByZero();
  if (a == INT64_MIN && b == -1) return a;
  return a / b;
}
int64_t LongMod(const int64_t& a, const int64_t& b) {
  if (b == 0) DivisionByZero();
  if (b == -1) return 0;
  return a % b;
}
int64_t LongShl(const int64_t& a, const int64_t& b) {
  // Unlike the int shifts, the count keeps eight bits: 64 to 255 push every bit out and give 0,
  // while 256 shifts by nothing.
  const int32_t n = static_cast<int32_t>(b & 255);
  return n < 64 ? static_cast<int64_t>(static_cast<uint64_t>(a) << n) : 0;
}
int64_t LongShr(const int64_t& a, const int64_t& b) {
  const int32_t n = static_cast<int32_t>(b & 255);
  // Counts from 64 up fill with the sign, giving -1 for negative values and 0 for others.
  return n < 64 ? a >> n : (a < 0 ? -1 : 0);
}
// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
float MathRound(float f) { return std::roundf(f); }

// ---- strings -------------------------------------------------------------------

int32_t StringIndexInt(const std::string& a, int32_t i) {
  if (static_cast<uint32_t>(i) >= a.size()) RangeCheckFail();
  // Bytes read as signed, so 0xE9 yields -23 rather than 233.
  return static_cast<int32_t>(static_cast<signed char>(a[size_t(i)]));
}
std::string StringIndexRange(const std::string& a, const ScriptRange& r) { return IndexRangeOf(a, r); }
void StringNewindexRange(std::string* a, const ScriptRange& r, const std::string& replacement) {
  if (a == nullptr) NullCheckFail();
  // The edit is made on a copy and swapped in at the end, so replacement stays intact even if it
  // refers to the same string.
  std::string changed = *a;
  NewindexRangeOf(changed, r, replacement);
  a->swap(changed);
}
std::string StringSubstring(const std::string& a, int32_t from, int32_t count) {
  CheckPosition(a, from);
  // A negative count becomes a huge unsigned one, so -1 takes everything up to the end.
  return a.substr(size_t(from), size_t(static_cast<uint32_t>(count)));
}
int32_t StringIndexOfFrom(const std::string& a, const std::string& v, int32_t offset) {
  if (static_cast<uint32_t>(offset) > a.size()) return -1;
  return Found(a, a.find(v, size_t(offset)));
}
int32_t StringLastIndexOf(const std::string& a, const std::string& v) { return Found(a, a.rfind(v)); }
int32_t StringLastIndexOfFrom(const std::string& a, const std::string& v, int32_t offset) {
  // A negative offset becomes a huge one, which makes rfind search from the end of the string.
  return Found(a, a.rfind(v, size_t(static_cast<uint32_t>(offset))));
}
void StringInsert(std::string& a, int32_t pos, const std::string& b) {
  CheckPosition(a, pos);
  a.insert(size_t(pos), b);
}
void StringRemove(std::string& a, int32_t pos, int32_t count) {
  CheckPosition(a, pos);
  a.erase(size_t(pos), size_t(static_cast<uint32_t>(count)));
}
std::string StringReplace(const std::string& s, const std::string& search, const std::string& replacement) {
  return ReplaceAll(s, search, replacement);
}

// The byte form searches as the C string functions do: an embedded NUL
// ends the text searched and the separator.
std::vector<std::string> SplitPieces(const std::string& s, const std::string& separator) {
  std::vector<std::string> pieces;
  if (s.empty()) return pieces;
  const char* base = s.c_str();
  const char* sep = separator.c_str();
  size_t start = 0;
  while (true) {
    const char* hit = std::strstr(base + start, sep);
    if (hit == nullptr) {
      // The last piece is cut from the string by length, so bytes after an embedded NUL are kept.
      pieces.push_back(s.substr(start));
      break;
    }
    const size_t p = size_t(hit - base);
    pieces.push_back(s.substr(start, p - start));
    start = p + 1;
    // A separator at the very end adds no empty piece: "a," gives just "a", while "a,,b" gives
    // "a", "" and "b".
    if (start >= s.size()) break;
  }
  return pieces;
}

std::string StringTrimmed(const std::string& s) { return TrimmedOf(s); }

std::string StringHex(const std::string& s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char b : s) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string StringFromHex(const std::string& input) {
  // Bad input of any sort gives an empty string: an odd length here, and below any character
  // outside 0-9 and A-F, lowercase included.
  if (input.size() % 2 != 0) return std::string();
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(input.size() / 2);
  for (size_t i = 0; i < input.size(); i += 2) {
    // strchr would find the terminator for a NUL byte and yield digit 16, hence the separate test.
    // For "4B" the digits 4 and 11 make 75, the letter K.
    const char* hi = input[i] != '\0' ? std::strchr(kDigits, input[i]) : nullptr;
    const char* lo = input[i + 1] != '\0' ? std::strchr(kDigits, input[i + 1]) : nullptr;
    if (hi == nullptr || lo == nullptr) return std::string();
    out += static_cast<char>((hi - kDigits) * 16 + (lo - kDigits));
  }
  return out;
}

// ---- wide strings ----------------------------------------------------------------

TString WideUppercased(const TString& s) {
  TString out = s;
  // Each unit maps to exactly one unit, so the length never changes and mappings that need several
  // characters are not made.
  for (char16_t& u : out) u = static_cast<char16_t>(towupper_l(static_cast<wint_t>(u), UnicodeLocale()));
  return out;
}
TString WideLowercased(const TString& s) {
  TString out = s;
  for (char16_t& u : out) u = static_cast<char16_t>(towlower_l(static_cast<wint_t>(u), UnicodeLocale()));
  return out;
}

std::vector<TString> WideSplitPieces(const TString& s, const TString& separator) {
  std::vector<TString> pieces;
  if (s.empty()) return pieces;
  size_t start = 0;
  while (true) {
    // Unlike the byte form, this search goes by length, so a zero unit is an ordinary character in
    // both text and separator.
    const size_t p = s.find(separator, start);
    if (p == TString::npos) {
      pieces.push_back(TString(s.substr(start)));
      break;
    }
    pieces.push_back(TString(s.substr(start, p - start)));
    start = p + 1;
    if (start >= s.size()) break;
  }
  return pieces;
}

TString WideTrimmed(const TString& s) { return TrimmedOf<std::u16string>(s); }

// ---- ranges ------------------------------------------------------------------------

std::vector<int32_t> RangeElements(const ScriptRange& r) {
  std::vector<int32_t> out;
  if (r.first == kRangeOpenBound || r.last == kRangeOpenBound) return out;
  if (r.last < r.first || r.step <= 0) return out;
  // The subtraction is done in 64 bits because the distance between two ints can overflow one.
  // From 1 to 10 by 3 the count is 9 / 3 + 1 = 4: 1, 4, 7, 10. The limit is checked before any
  // memory is reserved.
  const int64_t count = (int64_t(r.last) - r.first) / r.step + 1;
  if (count > kMaxRangeElements) RangeCheckFail();
  out.reserve(size_t(count));
  // The counter is 64 bits wide so that the step past a last value near INT32_MAX ends the loop
  // instead of overflowing.
  for (int64_t v = r.first; v <= r.last; v += r.step) out.push_back(static_cast<int32_t>(v));
  return out;
}

int32_t RangeRandom(const ScriptRange& r) {
  const int64_t span = int64_t(r.last) - r.first;
  // Equal bounds must return here, since the modulo below would divide by zero.
  if (span == 0) return r.first;
  return static_cast<int32_t>(int64_t(r.first) + int64_t(std::rand()) % span);
}

// The open end's marker is the most negative value: one below it wraps.
int32_t RangeUpper(const ScriptRange& r) {
  // A nonzero kind lowers the bound by one, so a last of 5 gives 4; subtracting as unsigned makes
  // the wrap well defined.
  return r.kind != 0 ? static_cast<int32_t>(static_cast<uint32_t>(r.last) - 1u) : r.last;
}

}  // namespace basic_natives
