#pragma once
// Small glue used by the system layer (files, folders, the editor link):
// UTF-8 at the system boundary. Log lines go through foundation/log.h.
#include <string>
#include <string_view>

#include "foundation/text/tstring.h"

namespace sysbridge {

std::string ToUtf8(const TString& text);
TString FromUtf8(std::string_view utf8);
TString FromAscii(std::string_view text);

}  // namespace sysbridge
