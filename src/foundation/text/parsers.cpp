/*
 * Turns raw bytes and text into numbers, colours and sizes. The colour and size readers check the
 * whole text before converting any digits, so a rejected text leaves the caller's value alone.
 * Both float readers compute in double and narrow through one helper that turns out-of-range
 * values into infinities, whereas integers saturate at their limits.
 */
#include "foundation/text/parsers.h"

#include <locale.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Double to float without leaving the float range (the plain conversion of
// an out-of-range value is undefined).
float ToFloat(double d) {
  if (d > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (d < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  // NaN fails both comparisons above and stays NaN through the cast.
  return static_cast<float>(d);
}

// The "C" locale, so a process locale with a decimal comma changes nothing.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

uint32_t ReadUInt32BE(const void* bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // Each byte is widened before its shift, since a promoted int could overflow at 24 bits; 00 00
  // 01 02 gives 258.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool ParseColorHex(const TString& text, TColor& color) {
  if (text.size() != 6) return false;
  for (char16_t c : text) {
    if (!IsHexDigit(c)) return false;
  }
  int32_t parts[3];
  // The digits are known to be hex by now, so the results of ToLong are not checked: "1A2B3C"
  // gives 26, 43 and 60.
  for (int i = 0; i < 3; ++i) TString(text.substr(2 * static_cast<size_t>(i), 2)).ToLong(parts[i], 16);
  color = TColor(static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]), static_cast<uint8_t>(parts[2]), 0);
  return true;
}

bool ParseSize(const TString& text, TPoint& size) {
  size_t x = text.find(u'x');
  // Both sides need a digit, so "x480" and "640x" fail here; a second 'x' fails in the loop below,
  // which exempts only the first.
  if (x == TString::npos || x == 0 || x + 1 >= text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != x && !IsDigit(text[i])) return false;
  }
  int32_t width = 0, height = 0;
  TString(text.substr(0, x)).ToLong(width, 10);
  TString(text.substr(x + 1)).ToLong(height, 10);
  size = TPoint(width, height);
  return true;
}

float StringToFloat(const TString& text) {
  std::string utf8 = Utf8FromWide(text);
  locale_t c = CLocale();
  double d =
      c != static_cast<locale_t>(nullptr) ? strtod_l(utf8.c_str(), nullptr, c) : std::strtod(utf8.c_str(), nullptr);
  return ToFloat(d);
}

int32_t StringToIntBase10(const TString& text) {
  std::string utf8 = Utf8FromWide(text);
  long long v = std::strtoll(utf8.c_str(), nullptr, 10);
  // strtoll saturates at 64 bits, so even longer digit strings still end up clamped here.
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

float ParseDecimalFloat(const char16_t* text) {
  if (text == nullptr) return 0.0f;
  const char16_t* p = text;
  bool negative = false;
  if (*p == u'-') {
    negative = true;
    ++p;
  }
  double whole = 0.0;
  for (; IsDigit(*p); ++p) whole = whole * 10.0 + (*p - u'0');
  double fraction = 0.0;
  if (*p == u'.') {
    ++p;
    // Eighteen digits are past double precision; later ones are read over.
    uint64_t digits = 0;
    int count = 0;
    for (; IsDigit(*p); ++p) {
      if (count < 18) {
        digits = digits * 10 + static_cast<uint64_t>(*p - u'0');
        ++count;
      }
    }
    // count covers only the digits kept, so the divisor matches them: ".25" gives 25 / 100.
    if (count > 0) fraction = static_cast<double>(digits) / std::pow(10.0, count);
  }
  double v = whole + fraction;
  return ToFloat(negative ? -v : v);
}
