// Arbitrary bytes as a console line (the remote console is outside input)
// through the parser, the refusals, the value readers and the completion
// (the argument under the caret, the narrowing and the acceptance). A parse leaves the
// line as typed and reads it the same way twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devtools/console/command_language.h"
#include "devtools/console/debug_console.h"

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

  const int32_t n = int32_t(typed.size());
  const int32_t cursor = size == 0 ? 0 : int32_t(data[0]) % (n + 1);
  const TArgumentLocation at = LocateArgument(typed, cursor);
  if (at.wordStart < 0 || at.wordStart > at.wordEnd || at.wordEnd > n || at.index < 0) std::abort();
  if (int32_t(at.word.size()) > n) std::abort();
  static TDebugConsole* consoleObject = [] {
    auto* c = new TDebugConsole;
    c->SetVisible(true);
    return c;
  }();
  consoleObject->SetVisible(true);
  consoleObject->SetCommandText(typed, cursor);
  consoleObject->FilterCandidates(at.word);
  const int32_t firstShown = consoleObject->GetFirstCandidate(), count = consoleObject->GetCandidateCount();
  if (firstShown < 0 || count < 0 || firstShown + count > int32_t(consoleObject->GetCandidates().size())) std::abort();
  if (count > 0) {
    consoleObject->AcceptCandidate();
    const int32_t after = int32_t(consoleObject->GetCommandText().size());
    if (consoleObject->GetCursor() < 0 || consoleObject->GetCursor() > after) std::abort();
  }
  return 0;
}
