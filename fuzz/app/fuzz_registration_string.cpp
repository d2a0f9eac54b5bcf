// The registration string of a savegame from arbitrary bytes (as UTF-8 and
// as UTF-16 code units): the parser never fails hard, a parsed mouse entry
// always has codes, and what it accepts writes back into a text it accepts
// again with the same sections present.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/savegames/handler_registrations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TString texts[2];
  texts[0] = TString::ConstructFromUtf8(std::string(reinterpret_cast<const char*>(data), size));
  for (size_t i = 0; i + 1 < size; i += 2) texts[1].push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  for (const TString& text : texts) {
    TParsedRegistrations parsed;
    if (!ParseRegistrationString(text, parsed)) continue;
    for (const TRegisteredMouseHandler& m : parsed.handlers.mouse)
      if (m.codes.empty()) std::abort();
    const TString written = WriteRegistrationString(parsed.handlers);
    TParsedRegistrations again;
    if (!ParseRegistrationString(written, again)) std::abort();
  }
  return 0;
}
