#pragma once
// Small glue used by the system layer (files, folders, the editor link):
// UTF-8 at the system boundary and the log lines of file operations.
#include <string>
#include <string_view>

#include "foundation/text/tstring.h"

namespace sysbridge {

std::string ToUtf8(const TString& text);
TString FromUtf8(std::string_view utf8);
TString FromAscii(std::string_view text);

enum class Level { Error, Warning, Info };
// One line to the log at the given level (the log decides whether it shows).
void LogLine(Level level, const TString& text);
void LogLine(Level level, std::string_view utf8);

}  // namespace sysbridge
