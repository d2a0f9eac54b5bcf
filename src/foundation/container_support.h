#pragma once
// Small helpers shared by the file, container and game-file code: text at the
// byte level, log lines, and the few path rules the container names depend on.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/tstring.h"

namespace container_support {

std::string ToUtf8(const TString& text);
TString FromUtf8(std::string_view utf8);
TString FromAscii(std::string_view text);
TString Number(int64_t value);

// Log levels: 0 error, 1 warning, 2 info, 3 detail. A line is written only
// when the global level allows it.
bool LogEnabled(int level);
void LogLine(int level, const TString& text);

// MD5 of the bytes as 32 lower-case hexadecimal characters.
std::string Md5Hex(std::string_view bytes);

// The text after the last '.' of the whole path; the whole path without one.
TString ExtOf(const TString& path);
// The file name (after the last backslash, else '/') without its extension.
TString NameOf(const TString& path);
// '/' becomes '\\'; doubled backslashes collapse (a leading pair stays).
TString Normalized(const TString& path);
// Replaces the extension of the file name, or appends one when it has none.
TString WithExt(const TString& path, const TString& ext);

}  // namespace container_support
