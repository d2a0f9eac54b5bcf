#pragma once
// Regex: a PCRE2 matcher with a cursor. Successive Match calls on the same
// string value (by address) walk through its matches; the group, before
// and after queries read the latest match from a copy of the subject, so
// they stay sound when the matched string is gone.
#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tavro/compiler/tavro_word.h"
#include "tavro/containers/script_array.h"
#include "tavro/containers/struct_header.h"

namespace regex_natives {

// Matching errors past this depth count as no match.
constexpr uint32_t kDepthLimit = 3500;

struct TvRegex : ScriptObject<TvRegex> {
  Struct header{Vtable(), 1, 0};
  const std::string* subject = nullptr;  // identity only; never read
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  std::vector<int32_t> captures;  // (start, end) per group, -1 when unset
  int32_t groups = 0;
  int32_t position = 0;
  int32_t length = 0;
  bool matched = false;
  enum class Utf : uint8_t { kUnknown, kValid, kInvalid } utf = Utf::kUnknown;
  std::string text;  // the subject's bytes as last matched

  ~TvRegex();
};

// The constructor: null for an option letter other than g, i, m, s and u;
// a compile error fails the script call.
TvRegex* RegexInit(const std::string& pattern, const std::string& options);

bool RegexMatch(TvRegex* r, const std::string& text);
ScriptRange RegexGroup(TvRegex* r, int32_t index);
std::string RegexGroupText(TvRegex* r, int32_t index);
ScriptRange RegexBeforeMatch(TvRegex* r);
std::string RegexBeforeMatchText(TvRegex* r);
ScriptRange RegexAfterMatch(TvRegex* r);
std::string RegexAfterMatchText(TvRegex* r);
// The callbacks are script function values that receive the Regex.
void RegexMatchAll(TvRegex* r, const std::string& text, TavroWord callback);
std::string RegexReplace(TvRegex* r, const std::string& text, const std::string& replace);
std::string RegexMap(TvRegex* r, const std::string& text, TavroWord replace);
// The pieces between matches; the native wraps them in a string[].
std::vector<std::string> RegexSplitPieces(TvRegex* r, const std::string& text);
TavroWord RegexSplit(TvRegex* r, const std::string& text);

}  // namespace regex_natives
