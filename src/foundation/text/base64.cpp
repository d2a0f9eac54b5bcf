/*
 * Turns bytes into Base64 text three at a time, and text back into bytes through a 256-entry
 * lookup table built at compile time from the same alphabet. Each direction handles its complete
 * groups in a loop and the short last group separately.
 */
#include "foundation/text/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet, '=' among them, stay -1, which is what stops the decoder.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(const void* data, int32_t length) {
  std::string out;
  if (data == nullptr || length <= 0) return out;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t n = static_cast<size_t>(length);
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.resize((n + 2) / 3 * 4);
  char* o = out.data();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (i < n) {
    uint32_t v = uint32_t(p[i]) << 16;
    if (i + 1 < n) v |= uint32_t(p[i + 1]) << 8;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  return out;
}

std::string Base64Decode(const std::string& text) {
  size_t valid = 0;
  while (valid < text.size() && kDecode[static_cast<uint8_t>(text[valid])] >= 0) ++valid;
  std::string out;
  out.reserve(valid / 4 * 3 + 2);
  uint32_t acc = 0;
  int have = 0;
  for (size_t i = 0; i < valid; ++i) {
    acc = acc << 6 | static_cast<uint32_t>(kDecode[static_cast<uint8_t>(text[i])]);
    if (++have == 4) {
      out.push_back(static_cast<char>(acc >> 16));
      out.push_back(static_cast<char>(acc >> 8));
      out.push_back(static_cast<char>(acc));
      acc = 0;
      have = 0;
    }
  }
  // Two characters carry 12 bits, of which the low 4 are filler: "TQ" is 19 and 16, 1232 in all,
  // and 1232 >> 4 is 77, 'M'.
  if (have == 2) {
    out.push_back(static_cast<char>(acc >> 4));
  } else if (have == 3) {
    // Three characters carry 18 bits; the low 2 are filler.
    out.push_back(static_cast<char>(acc >> 10));
    out.push_back(static_cast<char>(acc >> 2));
  }
  return out;
}
