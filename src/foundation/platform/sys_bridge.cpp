#include "foundation/platform/sys_bridge.h"

#include <algorithm>
#include <climits>

#include "foundation/text/text_convert.h"

namespace sysbridge {

std::string ToUtf8(const TString& text) { return WideToUtf8(text); }

TString FromUtf8(std::string_view utf8) {
  TString out;
  if (utf8.empty()) return out;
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
  for (char c : text) out += char16_t(uint8_t(c));
  return out;
}

}  // namespace sysbridge
