// Runs PCRE2 patterns over UTF-8 byte strings to test, list or replace matches, with all positions
// in bytes. Each public function compiles its pattern into a local Regex, must see ok() before
// calling Match, and drops the compiled form on return. Match fills the match data that Groups
// reads afterwards. The searching loops share one stepping rule: go on from the end of the last
// match, or from the next character when that match was empty. The width macro has to stand before
// pcre2.h, which uses it to pick the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "foundation/text/text_regex.h"

#include <pcre2.h>

namespace {

// A compiled pattern with its match data, released on every return path.
class Regex {
 public:
  explicit Regex(const std::string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The length is passed along, so a NUL inside the pattern does not end it. A pattern that
    // fails to compile gives null, which ok() reports.
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    // Sized from the pattern, the match data has room for a pair of offsets for each group, which
    // Groups relies on.
    if (code_ != nullptr) data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~Regex() {
    // Both calls accept null, so a failed construction needs no special case.
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  // A copy would free the same code and match data twice.
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool ok() const { return code_ != nullptr && data_ != nullptr; }

  // The groups of the last successful Match.
  RegexGroups Groups() const {
    RegexGroups groups;
    // The count comes from the pattern and not from the match, so the result has the same length
    // for each match. With (a)|(b) on "b" it is {0,1}, {-1,-1}, {0,1}.
    const uint32_t count = pcre2_get_ovector_count(data_);
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    for (uint32_t i = 0; i < count; ++i) {
      if (ov[2 * i] == PCRE2_UNSET || ov[2 * i + 1] == PCRE2_UNSET) {
        groups.emplace_back(-1, -1);
      } else {
        groups.emplace_back(static_cast<int32_t>(ov[2 * i]), static_cast<int32_t>(ov[2 * i + 1]));
      }
    }
    return groups;
  }

  // Finds the next match at or after start; false when there is none.
  bool Match(const std::string& text, size_t start, uint32_t options, size_t& begin, size_t& end) {
    const int rc =
        pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, options, data_, nullptr);
    // Negative codes cover both "no match" and matching errors; callers see them alike.
    if (rc < 0) return false;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    begin = ov[0];
    end = ov[1];
    // \K in a lookahead can report an end before the start; treat it as empty.
    if (end < begin) end = begin;
    return true;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

// After an empty match the next search starts one whole character later.
size_t NextCharStart(const std::string& text, size_t pos) {
  // At the end of the text this gives a position beyond size(), which stops the callers' loops;
  // otherwise an empty match at the end would be found forever.
  if (pos >= text.size()) return pos + 1;
  // Bytes of the form 10xxxxxx continue a character and are stepped over: from the start of a
  // two-byte character at 0 the result is 2.
  ++pos;
  while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

bool RegexFullMatch(const std::string& text, const std::string& pattern) {
  // Empty text is refused before the pattern is even compiled, so a pattern such as "a*" does not
  // match it here.
  if (text.empty()) return false;
  Regex re(pattern);
  if (!re.ok()) return false;
  size_t begin = 0, end = 0;
  // The anchors tie the match to both ends, but \K can still move the reported start, so the
  // offsets are checked as well.
  return re.Match(text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, begin, end) && begin == 0 && end == text.size();
}

bool RegexFindAll(const std::string& text, const std::string& pattern, std::vector<std::pair<int32_t, int32_t>>& out) {
  Regex re(pattern);
  if (!re.ok()) return false;
  size_t pos = 0, begin = 0, end = 0;
  // The test allows pos == size() so that an empty match at the very end counts: "x*" over "ab"
  // gives {0,0}, {1,1} and {2,2}.
  while (pos <= text.size() && re.Match(text, pos, 0, begin, end)) {
    out.emplace_back(static_cast<int32_t>(begin), static_cast<int32_t>(end));
    pos = end > begin ? end : NextCharStart(text, end);
  }
  return false;
}

bool RegexFindAllGroups(const std::string& text, const std::string& pattern, std::vector<RegexGroups>& out) {
  Regex re(pattern);
  if (!re.ok()) return false;
  size_t pos = 0, begin = 0, end = 0;
  while (pos <= text.size() && re.Match(text, pos, 0, begin, end)) {
    // Taken before the next Match, which overwrites the offsets.
    RegexGroups groups = re.Groups();
    // The whole match as Match reports it, an end before the start mended.
    groups[0] = {static_cast<int32_t>(begin), static_cast<int32_t>(end)};
    out.push_back(std::move(groups));
    pos = end > begin ? end : NextCharStart(text, end);
  }
  return true;
}

void RegexReplaceAll(std::string& out, const std::string& text, const std::string& pattern,
                     const std::string& replacement) {
  Regex re(pattern);
  if (!re.ok()) {
    out = text;
    return;
  }
  // Built apart from out because text is read until the end, so out and text may be the same
  // string.
  std::string result;
  size_t copied = 0, pos = 0, begin = 0, end = 0;
  while (pos <= text.size() && re.Match(text, pos, 0, begin, end)) {
    // Copies the stretch between the previous match and this one. After an empty match copied
    // stays behind pos, so the character stepped over is picked up here: "x*" replaced by "-" in
    // "ab" gives "-a-b-".
    result.append(text, copied, begin - copied);
    // The replacement goes in literally; group references in it are not expanded.
    result.append(replacement);
    copied = end;
    pos = end > begin ? end : NextCharStart(text, end);
  }
  result.append(text, copied, std::string::npos);
  out = std::move(result);
}
