#pragma once
// Small helpers shared by the file, container and game-file code: text at the
// byte level and the extension rule that qualified names rely on. Log lines
// go through foundation/log.h.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text/tstring.h"

namespace container_support {

std::string ToUtf8(const TString& text);
TString FromUtf8(std::string_view utf8);
TString FromAscii(std::string_view text);

// MD5 of the bytes as 32 lower-case hexadecimal characters.
std::string Md5Hex(std::string_view bytes);

// The text after the last '.' of the whole path; the whole path without one.
TString ExtOf(const TString& path);

}  // namespace container_support
