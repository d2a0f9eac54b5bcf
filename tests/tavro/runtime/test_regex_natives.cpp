// Regex through its word entries: the cursor over one string value, group
// and surrounding queries, the whole-text walks, compile failures and the
// subjects PCRE2 must never see unchecked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/native_entry.h"
#include "tavro/runtime/library/regex_natives.h"
#include "native_calls.h"

namespace regex_natives_test {

namespace {

using namespace regex_natives;
using native_calls::A;
using native_calls::CallEntry;
using native_calls::I;

// The word entries compiled code calls.
TvRegex* New(const std::string& pattern, const std::string& options = "") {
  return reinterpret_cast<TvRegex*>(CallEntry(NativeEntry<&RegexInit>().entry, {A(pattern), A(options)}));
}
// Only the low bit of the returned word is read, as a bool result need not define the bits above
// it. The text goes in by reference, because the regex tells subjects apart by address: a test
// that walks several matches must pass the same named string each time.
bool Match(TvRegex* r, const std::string& text) {
  return (CallEntry(MemberEntry<&RegexMatch>().entry, {TavroWord(r), A(text)}) & 1) != 0;
}
// A range is returned through memory: the word after the receiver is the address of the result
// buffer, and the entry hands back the address where the range lies.
ScriptRange Group(TvRegex* r, int32_t index) {
  alignas(ScriptRange) unsigned char out[sizeof(ScriptRange)];
  const TavroWord at = CallEntry(MemberEntry<&RegexGroup>().entry, {TavroWord(r), TavroWord(out), I(index)});
  return *reinterpret_cast<ScriptRange*>(at);
}
// Calls an entry that returns a string. The buffer's address is inserted at index 1, so `words`
// must already hold the receiver at index 0. The callee constructs the string in raw storage, so
// it is copied out and then destroyed here by hand, once.
std::string Text(TavroWord entry, std::vector<TavroWord> words) {
  alignas(std::string) unsigned char out[sizeof(std::string)];
  words.insert(words.begin() + 1, TavroWord(out));
  std::string* s = reinterpret_cast<std::string*>(CallEntry(entry, words));
  std::string copy = *s;
  s->~basic_string();
  return copy;
}
std::string GroupText(TvRegex* r, int32_t index) {
  return Text(MemberEntry<&RegexGroupText>().entry, {TavroWord(r), I(index)});
}
std::string Replace(TvRegex* r, const std::string& text, const std::string& with) {
  return Text(MemberEntry<&RegexReplace>().entry, {TavroWord(r), A(text), A(with)});
}

// Gives up the test's reference through StructDeref instead of deleting the object. unique_ptr
// skips its deleter on null, so a Held made from a failed New is harmless.
struct Release {
  void operator()(TvRegex* r) const { StructDeref(reinterpret_cast<TavroWord>(r)); }
};
using Held = std::unique_ptr<TvRegex, Release>;

bool Same(const ScriptRange& a, const ScriptRange& b) {
  return a.first == b.first && a.last == b.last && a.step == b.step && a.kind == b.kind;
}
// The answer for a group or surrounding that does not exist. Real ranges include both ends, so a
// single character at index 1 is {1, 1, 1, 0}.
constexpr ScriptRange kNone{-1, -1, 1, 0};

// A native function value of the kind a script closure is: its call entry
// is vtable entry 1, and it receives itself ahead of the words.
struct Callback {
  // The header has to stay first: the natives get the Callback's address as a plain Struct and
  // find the call entry through it.
  Struct header;
  std::vector<std::string>* seen;
  TvRegex* r;
};
TavroWord NoDestructor(TavroWord, TavroWord) { return 0; }
// Runs while the regex stands on the current match, so group 0 is that match; it records text and
// start, as in "cd@6".
TavroWord RecordMatch(TavroWord self, TavroWord regex) {
  auto* c = reinterpret_cast<Callback*>(self);
  EXPECT_EQ(reinterpret_cast<TvRegex*>(regex), c->r);
  c->seen->push_back(RegexGroupText(c->r, 0) + "@" + std::to_string(RegexGroup(c->r, 0).first));
  return 0;
}
// The result buffer comes between the function value and the regex. It is raw storage, so the
// string is built with placement new and not assigned.
TavroWord Bracket(TavroWord self, TavroWord result, TavroWord regex) {
  auto* r = reinterpret_cast<TvRegex*>(regex);
  reinterpret_cast<Callback*>(self)->seen->push_back(RegexGroupText(r, 0));
  new (reinterpret_cast<void*>(result)) std::string("<" + RegexGroupText(r, 0) + ">");
  return result;
}
// The header points at element 1, which makes NoDestructor entry 0 and the call entry 1. The
// destructor does nothing because the Callback objects live on the test's stack.
const TavroWord kRecordTable[3] = {0, TavroWord(&NoDestructor), TavroWord(&RecordMatch)};
const TavroWord kBracketTable[3] = {0, TavroWord(&NoDestructor), TavroWord(&Bracket)};

class RegexNatives : public ::testing::Test {
 protected:
  // Regexes held by a test body are released when the body ends, so before TearDown removes the
  // runtime.
  void SetUp() override { InstallTavroRuntime(); }
  void TearDown() override { UninstallTavroRuntime(); }
  template <class Body>
  std::string Failure(Body body) {
    // Gives an empty string when the body ran through, "(unlogged)" when it failed without a line,
    // and otherwise the first line logged.
    TLogCapture log(kLogError);
    if (RunGuardedScript(body)) return "";
    return log.lines.empty() ? "(unlogged)" : log.lines.front();
  }
};

TEST_F(RegexNatives, ACompileErrorFailsWithItsOffsetAndBadOptionsGiveNull) {
  // The group is never closed, which shows only at the pattern's end, hence offset 4 for four
  // characters. The message after the prefix is checked only for being there.
  const std::string line = Failure([] { New("ab(c"); });
  EXPECT_EQ(line.rfind("fail: regex compile fail at 4: ", 0), 0u) << line;
  EXPECT_GT(line.size(), std::string("fail: regex compile fail at 4: ").size());

  for (const char* ok : {"", "gi", "gimsu", "i"}) {
    Held r(New("a", ok));
    EXPECT_NE(r.get(), nullptr) << ok;
  }
  // Unknown letters, capitals and blanks give null without a script failure, unlike a bad pattern.
  for (const char* bad : {"x", "gx", "I", " "}) EXPECT_EQ(New("a", bad), nullptr) << bad;
}

TEST_F(RegexNatives, OptionsSetCaseDotAndLineModes) {
  Held plain(New("ABC")), caseless(New("ABC", "i"));
  EXPECT_FALSE(Match(plain.get(), std::string("xabc")));
  EXPECT_TRUE(Match(caseless.get(), std::string("xabc")));
  Held dot(New("a.b")), dotAll(New("a.b", "s"));
  EXPECT_FALSE(Match(dot.get(), std::string("a\nb")));
  EXPECT_TRUE(Match(dotAll.get(), std::string("a\nb")));
  Held line(New("^b")), multi(New("^b", "m"));
  EXPECT_FALSE(Match(line.get(), std::string("a\nb")));
  EXPECT_TRUE(Match(multi.get(), std::string("a\nb")));
}

TEST_F(RegexNatives, MatchWalksOneStringValueAndRestartsOnAnother) {
  Held r(New("[0-9]+"));
  // The first match covers 1 to 2 and the next search goes on from 3, finding 345 at 4 to 6; the
  // third finds nothing.
  const std::string text = "a12b345";
  EXPECT_TRUE(Match(r.get(), text));
  EXPECT_EQ(GroupText(r.get(), 0), "12");
  EXPECT_TRUE(Match(r.get(), text));
  EXPECT_EQ(GroupText(r.get(), 0), "345");
  EXPECT_TRUE(Same(Group(r.get(), 0), {4, 6, 1, 0}));
  EXPECT_FALSE(Match(r.get(), text));
  // A failed match leaves no match to query.
  EXPECT_TRUE(Same(Group(r.get(), 0), kNone));
  EXPECT_EQ(GroupText(r.get(), 0), "");
  EXPECT_TRUE(Same(RegexBeforeMatch(r.get()), kNone));
  EXPECT_EQ(RegexAfterMatchText(r.get()), "");

  // Equal contents at another address are another subject.
  const std::string other = text;
  EXPECT_TRUE(Match(r.get(), other));
  EXPECT_EQ(GroupText(r.get(), 0), "12");
  // An empty subject never matches, not even an empty pattern.
  Held empty(New(""));
  EXPECT_FALSE(Match(empty.get(), std::string()));
}

TEST_F(RegexNatives, GroupsBeforeAndAfter) {
  Held r(New("(x)?(b)"));
  // The match is the "b" at index 1, so "a" lies before it and "c" after it. Group 1 exists but is
  // unused, while 3, 5 and -1 lie outside the pattern; all of them answer alike.
  const std::string text = "abc";
  ASSERT_TRUE(Match(r.get(), text));
  EXPECT_TRUE(Same(Group(r.get(), 1), kNone));  // took no part
  EXPECT_TRUE(Same(Group(r.get(), 2), {1, 1, 1, 0}));
  EXPECT_TRUE(Same(Group(r.get(), 3), kNone));
  EXPECT_TRUE(Same(Group(r.get(), -1), kNone));
  EXPECT_EQ(GroupText(r.get(), 5), "");
  EXPECT_EQ(GroupText(r.get(), 2), "b");
  EXPECT_TRUE(Same(RegexBeforeMatch(r.get()), {0, 0, 1, 0}));
  EXPECT_EQ(RegexBeforeMatchText(r.get()), "a");
  EXPECT_TRUE(Same(RegexAfterMatch(r.get()), {2, 2, 1, 0}));
  EXPECT_EQ(RegexAfterMatchText(r.get()), "c");

  Held none(New("q"));
  EXPECT_TRUE(Same(Group(none.get(), 0), kNone));  // no subject yet
}

TEST_F(RegexNatives, ReplaceLiteralAndTemplate) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* with;
    const char* want;
  };
  // A `$` without a digit after it stays literal. In the last row "x*" matches emptily at 0, takes
  // "xx" at 1 and matches emptily again at 3 before "b"; the end is not tried, which gives
  // "-a--b".
  const Case cases[] = {
      {"b", "abc", "$0$0", "abbc"},
      {"b", "abcb", "$x", "a$xc$x"},
      {"b", "abc", "$", "a$c"},
      {"(b)(x)?", "abc", "[$1|$2]", "a[b|]c"},
      {"(b)", "abc", "$9", "abc"},  // a group beyond the pattern's is group 0
      {"b", "abc", "", "ac"},
      {"z", "abc", "-", "abc"},
      {"", "abc", "-", "-a-b-c"},  // an empty match steps one character on
      {"", "\xC3\xA9\xC3\xA9", "-", "-\xC3\xA9-\xC3\xA9"},  // a whole UTF-8 character
      {"x*", "axxb", "-", "-a--b"},  // never at the very end
  };
  for (const Case& c : cases) {
    Held r(New(c.pattern));
    EXPECT_EQ(Replace(r.get(), c.text, c.with), c.want) << c.pattern << " in " << c.text << " by " << c.with;
  }
}

TEST_F(RegexNatives, SplitPieces) {
  struct Case {
    const char* pattern;
    const char* text;
    std::vector<std::string> want;
  };
  // Each match closes one piece and the rest of the text is the last one, so there is one piece
  // more than matches. The empty pattern matches "abc" at 0, 1 and 2, which closes "", "a" and "b"
  // and leaves "c".
  const Case cases[] = {
      {",", "a,,b", {"a", "", "b"}},
      {",", "abc", {"abc"}},
      {",", "", {""}},
      {",", ",a,", {"", "a", ""}},
      {"", "abc", {"", "a", "b", "c"}},
  };
  for (const Case& c : cases) {
    Held r(New(c.pattern));
    EXPECT_EQ(RegexSplitPieces(r.get(), c.text), c.want) << c.pattern << " in " << c.text;
  }
}

TEST_F(RegexNatives, MatchAllAndMapCallTheFunctionValueOncePerMatch) {
  Held r(New("[a-z]+"));
  std::vector<std::string> seen;
  Callback record{{kRecordTable + 1, 1, 0}, &seen, r.get()};
  const std::string text = "ab 12 cd";
  RegexMatchAll(r.get(), text, TavroWord(&record));
  EXPECT_EQ(seen, (std::vector<std::string>{"ab@0", "cd@6"}));

  seen.clear();
  Callback bracket{{kBracketTable + 1, 1, 0}, &seen, r.get()};
  EXPECT_EQ(RegexMap(r.get(), text, TavroWord(&bracket)), "<ab> 12 <cd>");
  EXPECT_EQ(seen, (std::vector<std::string>{"ab", "cd"}));

  // The cursor is left on the caller's string, after its last match.
  EXPECT_FALSE(Match(r.get(), text));
  const std::string fresh = "zz";
  EXPECT_TRUE(Match(r.get(), fresh));

  // An empty pattern ends too: one call per character.
  Held empty(New(""));
  seen.clear();
  // RecordMatch compares the regex it is given with this field, so it must follow the change of
  // regex.
  record.r = empty.get();
  RegexMatchAll(empty.get(), std::string("xyz"), TavroWord(&record));
  EXPECT_EQ(seen, (std::vector<std::string>{"@0", "@1", "@2"}));
}

TEST_F(RegexNatives, SubjectsThatAreNotUtf8NeverMatch) {
  Held r(New("b"));
  // The "b" stands ahead of the invalid bytes, so a match here would mean that the subject was
  // searched without being checked whole. The second call shows that the refusal holds for a
  // string already seen.
  const std::string bad = "ab\xFF\xFE";
  EXPECT_FALSE(Match(r.get(), bad));
  EXPECT_FALSE(Match(r.get(), bad));
  EXPECT_EQ(Replace(r.get(), bad, "x"), bad);
  EXPECT_EQ(RegexSplitPieces(r.get(), bad), (std::vector<std::string>{bad}));
  // Valid bytes written into the same string are checked again.
  std::string changing = "ab\xC0";
  EXPECT_FALSE(Match(r.get(), changing));
  changing = "abc";
  EXPECT_TRUE(Match(r.get(), changing));
}

TEST_F(RegexNatives, QueriesOutliveTheMatchedString) {
  Held r(New("b+"));
  // At 44 characters the text is too long for the usual small-string buffer, so the reset frees
  // its heap memory and the queries have to answer from what the regex kept itself.
  auto text = std::make_unique<std::string>("abbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbc");
  ASSERT_TRUE(Match(r.get(), *text));
  text.reset();
  EXPECT_EQ(GroupText(r.get(), 0), std::string(42, 'b'));
  EXPECT_EQ(RegexBeforeMatchText(r.get()), "a");
  EXPECT_EQ(RegexAfterMatchText(r.get()), "c");
}

}  // namespace

}  // namespace regex_natives_test
