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

// Names the system gives (arguments, paths) are bytes and need not be UTF-8.
// Each byte that is not part of a valid UTF-8 sequence becomes the lone
// surrogate U+DC00 + byte, and turns back into that byte, so such a name
// still opens the file it names.
TString FromSystemBytes(std::string_view bytes);
std::string ToSystemBytes(const TString& text);

}  // namespace sysbridge
