// Arbitrary bytes as a console line (the remote console is outside input)
// through the parser, the refusals and the value readers. A parse leaves the
// line as typed and reads it the same way twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devtools/console/command_language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  console::TCommand first;
  first.commandText = TString::ConstructFromUtf8(bytes);
  const TString typed = first.commandText;
  console::ParseCommandLine(first);
  if (first.commandText != typed) std::abort();
  console::TCommand second;
  second.commandText = typed;
  console::ParseCommandLine(second);
  if (second.verb != first.verb || second.target != first.target || second.valueText != first.valueText ||
      second.tooManyArguments != first.tooManyArguments)
    std::abort();
  for (int i = 0; i < 3; ++i)
    if (second.arguments[i] != first.arguments[i]) std::abort();
  (void)console::CommandRefusal(first);
  int32_t colour = 0;
  (void)console::ParseColour(first.valueText, colour);
  int64_t number = 0;
  (void)console::ReadNumber(first.valueText, 10, number);
  (void)console::ReadNumber(first.valueText, 16, number);
  return 0;
}
