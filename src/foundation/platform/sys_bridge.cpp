/*
 * Converts between the program's UTF-16 strings and the bytes used at the system boundary. The
 * plain UTF-8 pair hands the work to the text converters. The system-bytes pair is built to
 * round-trip: ValidSequence decides which bytes are real text, the others are escaped, and
 * IsEscapedByte recognises those escapes on the way back.
 */
#include "foundation/platform/sys_bridge.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "foundation/text/text_convert.h"

namespace sysbridge {

std::string ToUtf8(const TString& text) { return WideToUtf8(text); }

TString FromUtf8(std::string_view utf8) {
  TString out;
  if (utf8.empty()) return out;
  // The converter takes int lengths, so longer input is cut at INT32_MAX bytes. The first call
  // only measures, the second fills the buffer.
  int srcLen = int(std::min<size_t>(utf8.size(), INT32_MAX));
  int needed = Utf8ToWideBuffer(0, utf8.data(), srcLen, nullptr, 0);
  if (needed <= 0) return out;
  out.resize(size_t(needed));
  int got = Utf8ToWideBuffer(0, utf8.data(), srcLen, out.data(), needed);
  out.resize(got > 0 ? size_t(got) : 0);
  return out;
}

TString FromAscii(std::string_view text) {
  TString out;
  out.reserve(text.size());
  // Going through uint8_t stops sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
  for (char c : text) out += char16_t(uint8_t(c));
  return out;
}

namespace {

// The length of the valid UTF-8 sequence at `at` (no overlong forms, no
// encoded surrogates, nothing above U+10FFFF); 0 when there is none.
size_t ValidSequence(std::string_view bytes, size_t at, char32_t& code) {
  const auto byte = [&](size_t i) { return uint8_t(bytes[at + i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    // C0 and C1 could only start overlong forms, F5 and up would pass U+10FFFF, and 80 to BF are
    // continuation bytes.
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 2, 0x82, 0x20AC.
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsEscapedByte(const TString& text, size_t i) {
  const char16_t unit = text[i];
  if (unit < 0xDC80 || unit > 0xDCFF) return false;
  // The low half of a real pair is no escape.
  return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
}

}  // namespace

TString FromSystemBytes(std::string_view bytes) {
  TString out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    char32_t code = 0;
    const size_t length = ValidSequence(bytes, at, code);
    if (length == 0) {
      out += char16_t(0xDC00 + uint8_t(bytes[at]));
      // Only one byte is skipped, so a valid sequence starting right after it is still found.
      ++at;
      continue;
    }
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
      code -= 0x10000;
      out += char16_t(0xD800 + (code >> 10));
      out += char16_t(0xDC00 + (code & 0x3FF));
    } else {
      out += char16_t(code);
    }
    at += length;
  }
  return out;
}

std::string ToSystemBytes(const TString& text) {
  std::string out;
  // Start of the text not yet converted; whole stretches are converted at once, so surrogate pairs
  // stay together.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsEscapedByte(text, i)) continue;
    if (i > run) out += WideToUtf8(TString(text.substr(run, i - run)));
    out += char(uint8_t(text[i] - 0xDC00));
    run = i + 1;
  }
  if (run < text.size()) out += WideToUtf8(run == 0 ? text : TString(text.substr(run)));
  return out;
}

}  // namespace sysbridge
