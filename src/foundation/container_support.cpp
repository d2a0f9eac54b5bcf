/*
 * Converts text between TString and bytes, writes level-filtered log lines, formats digests and
 * takes path strings apart or rewrites them. The functions keep no state of their own; the log
 * check reads a global level. The path helpers work on the text alone, so a path need not exist on
 * disk.
 */
#include "foundation/container_support.h"

#include "foundation/digest.h"
#include "foundation/log.h"
#include "foundation/tstring.h"

#include <cstdlib>

namespace container_support {

std::string ToUtf8(const TString& text) { return Utf8FromWide(text); }

// The copy supplies the terminating zero that a string_view need not have; text after an embedded
// zero is lost.
TString FromUtf8(std::string_view s) { return WideFromUtf8(std::string(s).c_str()); }

bool LogEnabled(int level) { return LogLevel >= level; }

// The text goes in as an argument, so a '%' in a path stays as it is.
void LogLine(int level, const TString& text) { Log(level, u"%s", text.c_str()); }

std::string Md5Hex(std::string_view bytes) {
  char* hex = ComputeMd5Hex(bytes.data(), int32_t(bytes.size()));
  // A null result becomes an empty string.
  std::string out = hex ? hex : "";
  std::free(hex);
  return out;
}

}  // namespace container_support

namespace container_support {

TString FromAscii(std::string_view text) {
  TString out;
  out.reserve(text.size());
  // The cast keeps a byte above 127 from sign-extending: 0xE9 becomes U+00E9, not U+FFE9.
  for (char c : text) out += char16_t(uint8_t(c));
  return out;
}

TString Number(int64_t value) { return FromAscii(std::to_string(value)); }

TString ExtOf(const TString& path) {
  size_t dot = path.rfind(u'.');
  return dot == TString::npos ? path : TString(path.substr(dot + 1));
}

TString NameOf(const TString& path) {
  size_t sep = path.rfind(u'\\');
  if (sep == TString::npos) sep = path.rfind(u'/');
  TString full = sep == TString::npos ? path : TString(path.substr(sep + 1));
  size_t dot = full.rfind(u'.');
  return dot == TString::npos ? full : TString(full.substr(0, dot));
}

TString Normalized(const TString& path) {
  TString slashes = path;
  for (char16_t& c : slashes)
    if (c == u'/') c = u'\\';
  // Pairs collapse from the second character on, left to right, the search
  // continuing after each replacement; a leading pair (network path) stays.
  TString out;
  out.reserve(slashes.size());
  size_t i = 0;
  if (!slashes.empty()) out += slashes[i++];
  while (i < slashes.size()) {
    // Each pair is replaced once, so four backslashes inside a path become two, not one.
    if (slashes[i] == u'\\' && i + 1 < slashes.size() && slashes[i + 1] == u'\\') {
      out += u'\\';
      i += 2;
    } else {
      out += slashes[i++];
    }
  }
  return out;
}

TString WithExt(const TString& path, const TString& ext) {
  size_t sep = path.find_last_of(u"\\/");
  size_t dot = path.rfind(u'.');
  // A dot before the last separator belongs to a folder, so a.b/file with txt becomes
  // a.b/file.txt.
  if (dot == TString::npos || (sep != TString::npos && dot < sep)) return path + u"." + ext;
  return TString(path.substr(0, dot + 1)) + ext;
}

}  // namespace container_support
