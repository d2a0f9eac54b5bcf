/*
 * Turns the text of number, escape and character literals into the values they denote. The two
 * integer parsers share one template that works in unsigned arithmetic, where wrapping is defined,
 * and cast its result to the signed type. DecodeEscape handles one escape per call and appends to
 * a string the caller owns, with the help of a hex reader and a UTF-8 encoder private to the file.
 * Nothing reports an error: large integers wrap, and an unusable code point or UTF-8 sequence
 * appends nothing or gives zero.
 */
#include "tavro/frontend/literals.h"

#include <charconv>
#include <cstdlib>

namespace {

// U is unsigned, so a value that is too large keeps its low bits: with uint32_t, 4294967297 ends
// as 1. Empty text gives 0.
template <class U>
U ParseUnsigned(std::string_view text) {
  U value = 0;
  if (text.size() >= 2 && (text[1] == 'x' || text[1] == 'X')) {
    for (char c : text.substr(2)) {
      const auto u = static_cast<unsigned char>(c);
      // Tested from the top of the ASCII order down: 'a' is 97 and 97 - 87 = 10, '7' is 55 and 55
      // - 48 = 7, 'A' is 65 and 65 - 55 = 10.
      const U digit = u >= 'a' ? u - 87 : (u < 'A' ? u - 48 : u - 55);
      value = value * 16 + digit;
    }
    return value;
  }
  for (char c : text) value = value * 10 + static_cast<U>(static_cast<unsigned char>(c) - 48);
  return value;
}

// The caller rules out surrogates and values above U+10FFFF. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Hex digits from the start of `text`; stops at the first other character.
// Saturates instead of overflowing, so a long run of digits reads as a
// value above U+10FFFF.
uint64_t HexPrefix(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    // Up to 0xFFFFFFFF, one more digit still fits in 64 bits; past that the value stays as it is.
    value = value > 0xFFFFFFFFull ? value : value * 16 + static_cast<uint64_t>(d);
  }
  return value;
}

}  // namespace

int32_t ParseIntLiteral(std::string_view text) { return static_cast<int32_t>(ParseUnsigned<uint32_t>(text)); }

int64_t ParseInt64Literal(std::string_view text) { return static_cast<int64_t>(ParseUnsigned<uint64_t>(text)); }

void DecodeEscape(std::string& out, std::string_view escape) {
  if (escape.size() < 2) return;
  const char c = escape[1];
  switch (c) {
    case 'n':
    case '\n':
    case '\r':
      out += '\n';
      return;
    case 'a':
      out += '\a';
      return;
    case 'b':
      out += '\b';
      return;
    case 't':
      out += '\t';
      return;
    case 'v':
      out += '\v';
      return;
    case 'f':
      out += '\f';
      return;
    case 'r':
      out += '\r';
      return;
    case '"':
    case '\'':
    case '\\':
    case 'z':
      out += c;
      return;
    case 'x':
      out += static_cast<char>(HexPrefix(escape.substr(2)) & 0xFF);
      return;
    case 'u': {
      // The whole code point: cutting it to 16 bits would turn U+1F600
      // into U+F600.
      const uint64_t cp = escape.size() > 3 ? HexPrefix(escape.substr(3)) : 0;
      // The digits start at index 3, behind the brace, and HexPrefix stops at the closing one.
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return;
      AppendUtf8(out, static_cast<uint32_t>(cp));
      return;
    }
    default:
      break;
  }
  if (c >= '0' && c <= '9') {
    uint32_t value = 0;
    // \300 reads as 300, and 300 & 0xFF = 44 appends a comma.
    for (char d : escape.substr(1)) value = value * 10 + static_cast<uint32_t>(static_cast<unsigned char>(d) - 48);
    out += static_cast<char>(value & 0xFF);
  }
}

int32_t FirstUtf16Unit(std::string_view utf8) {
  if (utf8.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(utf8[0]);
  if (b0 < 0x80) return b0;
  size_t length;
  uint32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (utf8.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Indexed by sequence length, the smallest code point that needs it. C0 80 decodes to 0, which
  // is below 0x80, so the overlong form is refused.
  static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  // U+1F600: 0x1F600 - 0x10000 = 0xF600, shifted right by 10 is 0x3D, so the unit is 0xD83D.
  if (cp >= 0x10000) return static_cast<int32_t>(0xD800 + ((cp - 0x10000) >> 10));
  return static_cast<int32_t>(cp);
}

double ParseFloatLiteral(std::string_view text) {
  std::string_view digits = text;
  bool hex = false;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    // from_chars takes hexadecimal digits without the prefix; with it, reading would end after the
    // "0".
    digits.remove_prefix(2);
    hex = true;
  }
  double value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                      hex ? std::chars_format::hex : std::chars_format::general);
  // No number at the start, or one outside the range of double, gives 0.0.
  return result.ec == std::errc() ? value : 0.0;
}
