// Bytes as patterns, options and subjects through Regex construction,
// Match, Replace and Split, and as dates and formats through Parse,
// TryParse and the formatted ToString. A compile error must be the script
// failure; results must keep their promised shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/library/date_file_natives.h"
#include "tavro/runtime/library/regex_natives.h"

namespace {

using namespace regex_natives;
using namespace date_file_natives;

// The input as pieces separated by 0xFF bytes.
std::vector<std::string> Pieces(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  pieces.resize(std::max<size_t>(pieces.size(), 5));
  return pieces;
}

void Regexes(const std::string& pattern, const std::string& options, const std::string& subject,
             const std::string& with) {
  TvRegex* r = nullptr;
  RunGuardedScript([&] { r = RegexInit(pattern, options); });
  if (r == nullptr) return;
  int32_t matches = 0;
  while (RegexMatch(r, subject)) {
    const ScriptRange g = RegexGroup(r, 0);
    if (g.first < 0 || g.last < g.first - 1 || g.last >= int32_t(subject.size())) abort();
    RegexGroupText(r, 1);
    RegexBeforeMatchText(r);
    RegexAfterMatchText(r);
    if (++matches > int32_t(subject.size()) + 1) abort();  // the cursor must move on
  }
  const std::string replaced = RegexReplace(r, subject, with);
  if (matches == 0 && replaced != subject) abort();
  const std::vector<std::string> pieces = RegexSplitPieces(r, subject);
  if (int32_t(pieces.size()) != matches + 1) abort();
  ScriptObject<TvRegex>::Discard(r);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A compile error's failure line would be logged for every input.
  SetLogLevel(-1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> in = Pieces(data, size);
  Regexes(in[0], in[1].substr(0, 3), in[2], in[3]);

  DateTimeParse(in[2]);
  DateTimeValue parsed;
  DateTimeTryParse(in[2], in[4], &parsed);
  const DateTimeValue fields = DateTimeParseFormat(in[2], in[4]);
  if (DateTimeFormat(fields, in[4]).size() >= kFormatBuffer || DateTimeFormat(parsed, in[0]).size() >= kFormatBuffer)
    abort();
  DateTimeToString(parsed);
  return 0;
}
