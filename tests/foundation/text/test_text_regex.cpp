#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/text/text_regex.h"
#include "foundation/text/tstring.h"

namespace text_regex_test {

TEST(Regex, FullMatch) {
  struct Case {
    std::string text, pattern;
    bool match;
  } cases[] = {
      {"abc", "a.c", true},      {"abcd", "a.c", false},  // must end at the end
      {"xabc", "a.c", false},                             // must start at 0
      {"ab", "a|ab", true},                               // some match covers the whole text
      {"", ".*", false},                                  // an empty text never matches
      {"abc", "(", false},                                // does not compile
      {"\xC3\xA9", "^.$", true},                          // UTF-8 mode: one character
      {"\xC3\x28", ".*", false},                          // invalid UTF-8 subject does not match as a whole
  };
  for (const Case& c : cases) EXPECT_EQ(RegexFullMatch(c.text, c.pattern), c.match) << c.pattern;
}

TEST(Regex, FindAll) {
  using Spans = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    std::string text, pattern;
    Spans spans;
  } cases[] = {
      {"a1b22c333", "[0-9]+", {{1, 2}, {3, 5}, {6, 9}}},
      {"aaa", "aa", {{0, 2}}},
      {"ab", "x*", {{0, 0}, {1, 1}, {2, 2}}},         // empty matches advance
      {"\xC3\xA9z", "x*", {{0, 0}, {2, 2}, {3, 3}}},  // by whole characters
      {"abc", "(", {}},
  };
  for (const Case& c : cases) {
    Spans out{{-7, -7}};
    EXPECT_FALSE(RegexFindAll(c.text, c.pattern, out));
    Spans expect{{-7, -7}};  // appended, not replaced
    expect.insert(expect.end(), c.spans.begin(), c.spans.end());
    EXPECT_EQ(out, expect) << c.pattern;
  }
}

TEST(Regex, ReplaceAll) {
  struct Case {
    std::string text, pattern, with, result;
  } cases[] = {
      {"a1b22c", "[0-9]+", "#", "a#b#c"}, {"aaaa", "aa", "a", "aa"},
      {"abc", "x*", "-", "-a-b-c-"},      {"abc", "b", "$1\\0", "a$1\\0c"},  // no group references
      {"abc", "(", "x", "abc"},           {"", "x*", "!", "!"},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    RegexReplaceAll(out, c.text, c.pattern, c.with);
    EXPECT_EQ(out, c.result) << c.pattern;
  }
}

}  // namespace text_regex_test
