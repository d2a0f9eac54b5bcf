/*
 * Converts between the UTF-16 units of a TString and UTF-8 bytes, and prints log lines to standard
 * output. Both converters drop malformed input instead of putting a replacement character in its
 * place. A wide log line is converted first and then takes the same path as a narrow one.
 */
#include "foundation/sys_bridge.h"

#include <cstdio>

namespace sysbridge {

std::string ToUtf8(const TString& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high surrogate counts only with a low one right behind it: 0xD83D 0xDE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      continue;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TString FromUtf8(std::string_view s) {
  TString out;
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    uint32_t c;
    size_t n;
    if (b < 0x80) { c = b; n = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
    else { ++i; continue; }
    // A sequence cut off by the end of the input is dropped.
    if (i + n > s.size()) break;
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      uint8_t t = uint8_t(s[i + k]);
      if ((t & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (t & 0x3F);
    }
    // Skips the lead byte alone, so the byte that broke the sequence is read again as a possible
    // start.
    if (!ok) { ++i; continue; }
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

TString FromAscii(std::string_view text) {
  TString out;
  out.reserve(text.size());
  // Without the uint8_t step a signed char of 0xE9 would widen to 0xFFE9.
  for (char c : text) out += char16_t(uint8_t(c));
  return out;
}

void LogLine(Level level, const TString& text) { LogLine(level, ToUtf8(text)); }

void LogLine(Level, std::string_view utf8) {
  std::fprintf(stdout, "%.*s\n", int(utf8.size()), utf8.data());
}

}  // namespace sysbridge
