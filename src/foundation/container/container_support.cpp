/*
 * Converts text between wide and byte form, hashes bytes and cuts extensions for the container
 * code; the functions share no state.
 */
#include "foundation/container/container_support.h"

#include <cstdlib>

#include "foundation/text/digest.h"
#include "foundation/text/tstring.h"

namespace container_support {

std::string ToUtf8(const TString& text) { return Utf8FromWide(text); }

TString FromUtf8(std::string_view s) { return WideFromUtf8(std::string(s).c_str()); }

std::string Md5Hex(std::string_view bytes) {
  char* hex = ComputeMd5Hex(bytes.data(), int32_t(bytes.size()));
  std::string out = hex ? hex : "";
  std::free(hex);
  return out;
}

}  // namespace container_support

namespace container_support {

TString FromAscii(std::string_view text) {
  TString out;
  out.reserve(text.size());
  // Going through uint8_t stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (char c : text) out += char16_t(uint8_t(c));
  return out;
}

TString ExtOf(const TString& path) {
  size_t dot = path.rfind(u'.');
  // A dot in a folder name counts too: "a.b/c" gives "b/c".
  return dot == TString::npos ? path : TString(path.substr(dot + 1));
}

}  // namespace container_support
