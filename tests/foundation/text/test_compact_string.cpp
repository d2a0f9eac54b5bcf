/*
 * Checks a string class that keeps short UTF-8 texts inside the object and longer ones on the
 * heap, together with the byte-range helpers, integer formatters, attribute values, value lists
 * and polygon lists that accompany it. The broad string tests generate texts with Text(), put them
 * through construction, assignment, moves and in-place changes, and hand the result to
 * ExpectHolds(), which compares every view of the string with a std::string. Lengths run from 0 to
 * 40 so that each operation meets both kinds of storage and the changes between them. The
 * remaining tests go through small tables or single cases for null, empty, reversed and
 * out-of-range input. Each test builds its own objects, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/compact_string.h"
#include "foundation/values/attribute_value.h"
#include "foundation/values/polygon.h"
#include "foundation/values/value_lists.h"

namespace compact_string_test {

namespace {

// Size() counts the terminator, but an empty text has size 0, not 1. A null pointer and "" both
// lead to that state, whether they come through the constructor or replace an earlier text.
TEST(CompactString, EmptyAndSet) {
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    TCompactString s(text);
    EXPECT_EQ(s.Size(), 0);
    EXPECT_FALSE(s.IsSet());
    EXPECT_STREQ(s.c_str(), "");
    s = "x";
    s.Set(text);
    EXPECT_EQ(s.Size(), 0);
  }
  TCompactString abc("abc");
  EXPECT_EQ(abc.Size(), 4);
  EXPECT_EQ(abc.Length(), 3);
  EXPECT_STREQ(abc.c_str(), "abc");

  EXPECT_EQ(TCompactString(TString(u"")).Size(), 0);
  TCompactString wide(TString(u"\u00e9t\u00e9"));  // two 2-byte characters and one ASCII letter
  // Size counts UTF-8 bytes, not characters: 2 + 1 + 2 and the terminator make 6.
  EXPECT_EQ(wide.Size(), 6);
  EXPECT_EQ(wide.ToWide(), TString(u"\u00e9t\u00e9"));
  EXPECT_EQ(TCompactString(u"abc").Size(), 4);
  EXPECT_EQ(TCompactString(static_cast<const char16_t*>(nullptr)).Size(), 0);
}

TEST(CompactString, CopyMoveAndSelfAssignment) {
  TCompactString a("hello");
  TCompactString b(a);
  EXPECT_EQ(b, a);
  EXPECT_NE(static_cast<const void*>(b.c_str()), static_cast<const void*>(a.c_str()));
  TCompactString& same = a;
  a = same;
  EXPECT_STREQ(a.c_str(), "hello");
  TCompactString c(std::move(a));
  EXPECT_STREQ(c.c_str(), "hello");
  // Reading the source after the move is intended: a moved-from string is promised to be empty,
  // not merely valid.
  EXPECT_FALSE(a.IsSet());
  b = std::move(c);
  EXPECT_STREQ(b.c_str(), "hello");
  EXPECT_FALSE(c.IsSet());

  // A source whose first byte is 0 copies as empty.
  TCompactString zero;
  const char bytes[] = {0, 'a', 0};
  // Allocate sets the size without any text, so a block that starts with 0 can be written by hand.
  // It reports 3 bytes until it is copied; the copy has size 0.
  zero.Allocate(3);
  std::memcpy(zero.Data(), bytes, 3);
  EXPECT_EQ(zero.Size(), 3);
  EXPECT_EQ(TCompactString(zero).Size(), 0);
}

// Texts of every length from empty to well past what fits inside the object,
// so each case runs on both sides of the inline/heap boundary.
constexpr int kMaxLength = 40;
// Lengths of the other string in assignments: empty, inline, both edges, heap.
constexpr int kOtherLengths[] = {0, 1, 13, 14, 15, 16, 40};

// The salt shifts the starting letter, so Text(3) is "abc" and Text(3, 7) is "hij". With the same
// salt a shorter text is a prefix of a longer one, which the comparison test relies on. After 36
// characters the sequence starts again.
std::string Text(int length, int salt = 0) {
  std::string text;
  for (int i = 0; i < length; ++i) text.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[(i + salt) % 36]);
  return text;
}

// Holds exactly `text`: size with terminator, bytes, and the empty state.
void ExpectHolds(const TCompactString& s, const std::string& text, const char* what) {
  // This helper is called from deep inside loops, so the trace names the operation and the text
  // when a check fails.
  SCOPED_TRACE(std::string(what) + " \"" + text + "\"");
  ASSERT_EQ(s.Size(), text.empty() ? 0 : static_cast<int32_t>(text.size() + 1));
  EXPECT_EQ(s.IsSet(), !text.empty());
  EXPECT_EQ(s.Length(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(std::string(s.c_str()), text);
  // The std::string includes the terminator as a character of its own: "abc" gives four
  // characters, an empty text none.
  EXPECT_EQ(s.ToStdString(), text.empty() ? std::string() : text + '\0');
  // Against a char pointer an empty string does not equal "", so the result expected here is false
  // for an empty text. Two empty string objects are equal, as the next check shows.
  EXPECT_EQ(s == text.c_str(), !text.empty());
  EXPECT_EQ(s == TCompactString(text.c_str()), true);
  // Data() is null for an empty string, whereas c_str() still gives a readable "". The cast is
  // there because the string arrives as const.
  EXPECT_EQ(const_cast<TCompactString&>(s).Data() == nullptr, text.empty());
}

TEST(CompactString, EveryLengthSetCopyAndMove) {
  for (int n = 0; n <= kMaxLength; ++n) {
    const std::string text = Text(n);
    TCompactString s(text.c_str());
    ExpectHolds(s, text, "set");

    TCompactString copy(s);
    ExpectHolds(copy, text, "copy");
    // An empty string has a null Data(), so there is no byte to change and no storage of its own
    // to compare.
    if (n > 0) {
      EXPECT_NE(static_cast<const void*>(copy.c_str()), static_cast<const void*>(s.c_str()));
      copy.Data()[0] = '#';  // a copy shares no bytes with its source
      EXPECT_EQ(std::string(s.c_str()), text);
    }

    TCompactString moved(std::move(s));
    ExpectHolds(moved, text, "moved to");
    ExpectHolds(s, "", "moved from");
    s = text.c_str();  // a moved-from string is usable again
    ExpectHolds(s, text, "set after move");

    TCompactString& alias = s;
    s = alias;
    ExpectHolds(s, text, "self copy-assigned");
    // A move that took the bytes and then cleared its source would wipe the string here, since
    // source and target are the same object.
    s = std::move(alias);
    ExpectHolds(s, text, "self move-assigned");
  }
}

TEST(CompactString, AssignmentAcrossLengths) {
  for (int n = 0; n <= kMaxLength; ++n) {
    for (int m : kOtherLengths) {
      // The salt of 7 makes the two texts differ even when n equals m, so bytes left over from the
      // old text can't pass for the new one.
      const std::string text = Text(n), other = Text(m, 7);
      SCOPED_TRACE(std::to_string(m) + " <- " + std::to_string(n));
      TCompactString source(text.c_str());
      TCompactString target(other.c_str());
      target = source;
      ExpectHolds(target, text, "copy-assigned");
      ExpectHolds(source, text, "copy source");
      if (n > 0) {
        // Changing the target's last character must not show in the source, whichever storage the
        // two use.
        target.Data()[n - 1] = '#';
        EXPECT_EQ(std::string(source.c_str()), text);
      }

      // The target goes back to the m-length text first, so that the move, like the copy above,
      // overwrites a string of known length.
      target = other.c_str();
      target = std::move(source);
      ExpectHolds(target, text, "move-assigned");
      ExpectHolds(source, "", "move source");

      TCompactString a(text.c_str()), b(other.c_str());
      // With n = 3 and m = 40, for instance, a string held inside the object changes places with
      // one on the heap.
      std::swap(a, b);
      ExpectHolds(a, other, "swapped a");
      ExpectHolds(b, text, "swapped b");

      // Growing and shrinking one string in place across the boundary.
      TCompactString s(other.c_str());
      s.Set(text.c_str());
      ExpectHolds(s, text, "reset");
      // Each char is widened on its own, which is a valid conversion because Text() yields ASCII
      // only.
      s.Assign(TString(other.begin(), other.end()));
      ExpectHolds(s, other, "assigned wide");
    }
  }
}

TEST(CompactString, EveryLengthRangesBytesAndAllocate) {
  for (int n = 0; n <= kMaxLength; ++n) {
    const std::string text = Text(n);
    SCOPED_TRACE(n);
    for (int m : kOtherLengths) {
      const std::string before = Text(m, 3);
      TCompactString s(before.c_str());
      // The range ends before the terminator, so one has to be added and the size becomes n + 1.
      s.SetRange(text.data(), text.data() + n);
      ExpectHolds(s, text, "range without 0");

      // With the range's own terminator: kept, not doubled.
      s = before.c_str();
      // One byte more takes in the terminator of the std::string. For n = 0 that leaves a block of
      // size 1 holding just a 0, a state that ExpectHolds would reject, hence the separate checks.
      s.SetRange(text.data(), text.data() + n + 1);
      EXPECT_EQ(s.Size(), n + 1);
      EXPECT_EQ(std::string(s.c_str()), text);

      s = before.c_str();
      // Nothing is appended, so Size() and Length() are both n. Length() can't simply be Size() -
      // 1; it has to look for a 0 within the block.
      s.SetBytes(text.data(), n);  // no terminator of its own
      EXPECT_EQ(s.Size(), n);
      EXPECT_EQ(s.Length(), n);
      EXPECT_EQ(s.ToWide(), TString(text.begin(), text.end()));

      // Allocate must not leave the previous text's bytes behind.
      s = before.c_str();
      s.Allocate(n);
      ASSERT_EQ(s.Size(), n);
      EXPECT_EQ(s.IsSet(), n > 0);
      // The allocated bytes are all 0, so the length is 0 although the size is n.
      EXPECT_EQ(s.Length(), 0);
      if (n > 0) {
        EXPECT_TRUE(std::all_of(s.Data(), s.Data() + n, [](char c) { return c == 0; }));
        // Only n - 1 bytes are filled, and the last 0 of the block then serves as terminator. With
        // n = 4 the result is "abc".
        std::memcpy(s.Data(), text.data(), static_cast<size_t>(n - 1));  // the caller's own terminator stays
        EXPECT_EQ(std::string(s.c_str()), text.substr(0, static_cast<size_t>(n - 1)));
      }

      s = before.c_str();
      s.Clear();
      ExpectHolds(s, "", "cleared");
    }
  }
}

// The new text lies inside the string's own storage, so it must be read before that storage is
// released or overwritten.
TEST(CompactString, SetFromItsOwnBytes) {
  // Two characters are dropped in turn, so the shortest usable text has two: "ab" becomes "b" and
  // then empty.
  for (int n = 2; n <= kMaxLength; ++n) {
    const std::string text = Text(n);
    SCOPED_TRACE(n);
    TCompactString s(text.c_str());
    s.SetRange(s.c_str() + 1, s.c_str() + n);  // drops the first character
    ExpectHolds(s, text.substr(1), "own range");
    s.Set(s.c_str() + 1);
    ExpectHolds(s, text.substr(2), "own tail");
    TCompactString t(text.c_str());
    // Size() includes the terminator, so handing the block back to SetBytes gives an ordinary
    // terminated text again.
    t.SetBytes(t.c_str(), t.Size());
    ExpectHolds(t, text, "own bytes");
  }
}

TEST(CompactString, CompareEveryLength) {
  // Prefixes of one text: the shorter sorts first, empty first of all.
  for (int n = 0; n <= kMaxLength; ++n) {
    for (int m = 0; m <= kMaxLength; ++m) {
      SCOPED_TRACE(std::to_string(n) + " vs " + std::to_string(m));
      const TCompactString a(Text(n).c_str()), b(Text(m).c_str());
      const int expected = n < m ? -1 : n > m ? 1 : 0;
      EXPECT_EQ(a.Compare(b), expected);
      EXPECT_EQ(a.CmpNoCase(b), expected);
      EXPECT_EQ(a == b, n == m);
    }
  }
  // Same length, differing only in the last byte; and case-only differences.
  for (int n = 1; n <= kMaxLength; ++n) {
    SCOPED_TRACE(n);
    std::string text = Text(n), later = text, upper = text;
    // '~' has a higher code than all letters and digits that Text() uses, so `later` sorts after
    // `text`. The difference sits in the last byte, so the comparison has to reach the end.
    later.back() = '~';
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
    const TCompactString a(text.c_str()), b(later.c_str()), u(upper.c_str());
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(b.Compare(a), 1);
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.CmpNoCase(u), 0);
    // Capitals have the smaller codes, 65 for 'A' against 97 for 'a', so the lower-case text sorts
    // after its upper-case twin.
    EXPECT_EQ(a.Compare(u), text == upper ? 0 : 1);
    EXPECT_EQ(a == u, text == upper);
  }
}

TEST(CompactString, VectorGrowthKeepsEveryText) {
  std::vector<TCompactString> list;
  std::vector<std::string> expected;
  for (int i = 0; i < 500; ++i) {
    // The lengths cycle through 0 to 40 as i rises, so neighbouring items use different storage
    // while the vector moves them about.
    expected.push_back(Text(i % (kMaxLength + 1), i));
    list.emplace_back(expected.back().c_str());  // no reserve: the items move as the vector grows
  }
  list.insert(list.begin(), TCompactString("front"));
  expected.insert(expected.begin(), "front");
  // Fifty items go, more than one full cycle of 41 lengths, so items of every length are moved
  // down over others.
  list.erase(list.begin() + 10, list.begin() + 60);
  expected.erase(expected.begin() + 10, expected.begin() + 60);
  std::vector<TCompactString> copy = list;
  // The copies must own their texts: the originals are destroyed before anything is compared.
  list.clear();
  ASSERT_EQ(copy.size(), expected.size());
  for (size_t i = 0; i < copy.size(); ++i) ExpectHolds(copy[i], expected[i], "item");
  std::sort(copy.begin(), copy.end(),
            [](const TCompactString& a, const TCompactString& b) { return a.Compare(b) < 0; });
  // std::string orders bytes as unsigned, while Compare puts non-ASCII bytes first. The two orders
  // agree here because the texts are plain ASCII.
  std::sort(expected.begin(), expected.end());
  for (size_t i = 0; i < copy.size(); ++i) ExpectHolds(copy[i], expected[i], "sorted item");
}

TEST(CompactString, RangesAndBytes) {
  const char ab[] = "ab";
  struct Case {
    const char* begin;
    const char* end;
    int32_t size;
    const char* text;
  } cases[] = {
      {ab, ab + 2, 3, "ab"}, {ab, ab + 3, 3, "ab"},  // the range's own terminator is kept
      {ab, ab, 0, ""},       {ab + 2, ab, 0, ""},   {nullptr, ab, 0, ""},
  };
  // The sizes count the terminator. A range that is empty, runs backwards or begins with null
  // gives the empty state, in the constructor and in SetRange alike.
  for (const auto& c : cases) {
    TCompactString s(c.begin, c.end);
    EXPECT_EQ(s.Size(), c.size);
    EXPECT_STREQ(s.c_str(), c.text);
    s.SetRange(c.begin, c.end);
    EXPECT_EQ(s.Size(), c.size);
  }

  TCompactString b;
  b.SetBytes("xyz", 2);  // exactly the bytes given
  EXPECT_EQ(b.Size(), 2);
  EXPECT_EQ(b.Length(), 2);
  EXPECT_EQ(b.ToWide(), TString(u"xy"));  // never reads past the block
  b.SetBytes("", 5);
  EXPECT_EQ(b.Size(), 0);
  // A null block with a length and a real block with length 0 both leave the string empty.
  b.SetBytes(nullptr, 5);
  EXPECT_EQ(b.Size(), 0);
  b.SetBytes("q", 0);
  EXPECT_EQ(b.Size(), 0);
  b.Allocate(0);
  EXPECT_FALSE(b.IsSet());
  // The count is the whole block, including any terminator the caller wants, so the size is 4 and
  // not 5.
  b.Allocate(4);
  EXPECT_EQ(b.Size(), 4);
  b.Clear();
  EXPECT_EQ(b.Size(), 0);
}

TEST(CompactString, Compare) {
  struct Case {
    const char* a;
    const char* b;
    int cmp;
    int cmpNoCase;
  } cases[] = {
      {nullptr, nullptr, 0, 0},  {nullptr, "a", -1, -1},
      {"a", nullptr, 1, 1},      {"abc", "abc", 0, 0},
      {"ab", "abc", -1, -1},                                              // a prefix sorts first
      {"abc", "ab", 1, 1},       {"\xc3\xa9t\xc3\xa9", "zebra", -1, -1},  // non-ASCII bytes are negative
      {"Apple", "apple", -1, 0}, {"b", "A", 1, 1},
  };
  // Results are exactly -1, 0 or 1. "Apple" sorts before "apple" because 'A' is 65 and 'a' is 97,
  // and the two are equal once case is ignored.
  for (const auto& c : cases) {
    EXPECT_EQ(TCompactString(c.a).Compare(TCompactString(c.b)), c.cmp)
        << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
    EXPECT_EQ(TCompactString(c.a).CmpNoCase(TCompactString(c.b)), c.cmpNoCase);
  }
}

TEST(CompactString, Equality) {
  const TCompactString empty;
  const TCompactString door("Door");
  EXPECT_TRUE(empty == TCompactString());
  EXPECT_FALSE(empty == door);
  EXPECT_TRUE(door == TCompactString("Door"));
  EXPECT_FALSE(door == TCompactString("door"));
  EXPECT_FALSE(door == TCompactString("Doors"));

  // A null pointer stands for the empty string in this comparison, but a pointer to an empty text
  // does not.
  EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
  EXPECT_FALSE(empty == "");
  EXPECT_FALSE(door == static_cast<const char*>(nullptr));
  EXPECT_TRUE(door == "Door");
  EXPECT_FALSE(door == "Doo");

  // Against wide text the empty string is never equal, not even to an empty TString.
  EXPECT_FALSE(empty == TString());
  EXPECT_FALSE(empty == u"");
  EXPECT_TRUE(door == TString(u"Door"));
  EXPECT_TRUE(door == u"Door");
  EXPECT_FALSE(door == TString(u"Door!"));
  // The character is stored as two UTF-8 bytes but is one wide unit, so equality has to hold
  // across the encodings.
  EXPECT_TRUE(TCompactString(TString(u"\u00e9")) == TString(u"\u00e9"));
}

TEST(CompactString, Conversions) {
  TCompactString p("a\\b\\C.PNG");
  // The argument decides whether backslashes turn into slashes: 1 converts them, 0 leaves the path
  // as stored.
  EXPECT_EQ(p.ToWidePath(1), TString(u"a/b/C.PNG"));
  EXPECT_EQ(p.ToWidePath(0), TString(u"a\\b\\C.PNG"));
  EXPECT_EQ(p.ToLowerWide(), TString(u"a\\b\\c.png"));
  // File names go the other way, slashes becoming backslashes, and a doubled separator shrinks to
  // one.
  EXPECT_EQ(TCompactString("x/y//z").ToFileName(), TString(u"x\\y\\z"));
  EXPECT_EQ(TCompactString().ToWide(), TString());

  const std::string s = TCompactString("abc").ToStdString();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[3], '\0');
  EXPECT_EQ(TCompactString().ToStdString(), std::string());

  double d = 7;
  // A failed conversion leaves the output as it was, so the 7 set above must survive.
  EXPECT_FALSE(TCompactString().ToDouble(d));
  EXPECT_EQ(d, 7);
  EXPECT_TRUE(TCompactString("-2.5").ToDouble(d));
  EXPECT_EQ(d, -2.5);
}

TEST(ByteRanges, Helpers) {
  const char t[] = "T", tl[] = "t", tr[] = "True", n[] = "12.5xyz", big[] = "99999999999";
  // Only the single letter, in either case, counts as true. The whole word and the empty range do
  // not.
  EXPECT_TRUE(IsTrueRange(t, t + 1));
  EXPECT_TRUE(IsTrueRange(tl, tl + 1));
  EXPECT_FALSE(IsTrueRange(tr, tr + 4));
  EXPECT_FALSE(IsTrueRange(t, t));
  // Only the range is read: "12.5" and "12", not what follows in memory.
  EXPECT_EQ(RangeToDouble(n, n + 4), 12.5);
  EXPECT_EQ(RangeToDouble(n, n + 2), 12.0);
  EXPECT_EQ(RangeToInt(n, n + 1), 1);
  EXPECT_EQ(RangeToInt(big, big + 11), INT32_MAX);  // saturates instead of overflowing
  EXPECT_EQ(RangeToWide(n, n + 4), TString(u"12.5"));
  const char path[] = "a/b//c";
  EXPECT_EQ(RangeToFileName(path, path + 6), TString(u"a\\b\\c"));
}

TEST(IntegerTexts, Formats) {
  // INT32_MIN is written as a subtraction because 2147483648 does not fit an int, and the minus
  // sign is applied only after the literal has its type.
  EXPECT_EQ(IntToWide(-2147483647 - 1), TString(u"-2147483648"));
  EXPECT_EQ(UIntToWide(4294967295u), TString(u"4294967295"));
  EXPECT_EQ(LongToWide(-5), TString(u"-5"));
  EXPECT_EQ(ULongToWide(5), TString(u"5"));
  EXPECT_EQ(Int64ToWide(-9223372036854775807LL - 1), TString(u"-9223372036854775808"));
}

// A getter that does not match the stored kind returns a neutral value instead of converting: a
// true bool reads as integer 0, and an integer has an empty text.
TEST(AttributeValue, Kinds) {
  EXPECT_EQ(TAttributeValue().GetKind(), TAttributeValue::kNone);
  TAttributeValue i(int32_t(-4));
  EXPECT_EQ(i.GetKind(), TAttributeValue::kInteger);
  EXPECT_EQ(i.GetInteger(), -4);
  EXPECT_TRUE(i.GetText().empty());
  TAttributeValue b(true);
  EXPECT_EQ(b.GetKind(), TAttributeValue::kBool);
  EXPECT_TRUE(b.GetBool());
  EXPECT_EQ(b.GetInteger(), 0);
  TAttributeValue f(1.5f);
  EXPECT_EQ(f.GetKind(), TAttributeValue::kFloat);
  EXPECT_EQ(f.GetFloat(), 1.5f);
  TAttributeValue t = TAttributeValue::Text(u"hi");
  EXPECT_EQ(t.GetKind(), TAttributeValue::kText);
  EXPECT_EQ(t.GetText(), TString(u"hi"));
  EXPECT_TRUE(t.GetPath().empty());
  TAttributeValue p = TAttributeValue::Path(u"a\\b");
  EXPECT_EQ(p.GetKind(), TAttributeValue::kPath);
  EXPECT_EQ(p.GetPath(), TString(u"a\\b"));
  EXPECT_TRUE(TAttributeValue::Path(u"").GetPath().empty());

  struct Case {
    const char16_t* path;
    const char16_t* base;
    const char16_t* stored;
  } cases[] = {
      {u"game\\pics\\a.png", u"game\\project.kes", u"pics\\a.png"},
      {u"game\\pics\\a.png", u"game/project.kes", u"pics\\a.png"},  // the base is normalised first
      {u"other\\a.png", u"game\\project.kes", u"other\\a.png"},
      {u"game\\a.png", u"", u"game\\a.png"},  // an empty base keeps the path
      {u"", u"game\\project.kes", u""},
  };
  for (const auto& c : cases) {
    // A path below the base file's folder is stored relative to it: with "game\project.kes" as
    // base, "game\pics\a.png" loses "game\". A path outside that folder is kept whole.
    TAttributeValue v = TAttributeValue::Path(c.path, c.base);
    EXPECT_EQ(v.GetKind(), TAttributeValue::kPath);
    EXPECT_EQ(v.GetPath(), TString(c.stored));
  }
}

TEST(ValueLists, Equality) {
  EXPECT_TRUE(ValueListsEqual(std::vector<int32_t>{}, std::vector<int32_t>{}));
  EXPECT_TRUE(ValueListsEqual(std::vector<int32_t>{1, 2}, std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(ValueListsEqual(std::vector<int32_t>{1, 2}, std::vector<int32_t>{2, 1}));
  EXPECT_FALSE(ValueListsEqual(std::vector<int32_t>{1}, std::vector<int32_t>{1, 1}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Floats are compared by value: NaN differs from itself, and 0.0 equals -0.0. Comparing the raw
  // bytes would reverse both results.
  EXPECT_FALSE(ValueListsEqual(std::vector<float>{nan}, std::vector<float>{nan}));
  EXPECT_TRUE(ValueListsEqual(std::vector<float>{0.0f}, std::vector<float>{-0.0f}));
  EXPECT_TRUE(ValueListsEqual(std::vector<TCompactString>{"Door", {}}, std::vector<TCompactString>{"Door", {}}));
  EXPECT_FALSE(ValueListsEqual(std::vector<TCompactString>{"Door"}, std::vector<TCompactString>{"door"}));
  EXPECT_TRUE(ValueListsEqual(std::vector<TCompactString>{{}}, std::vector<TCompactString>{""}));  // "" is empty too
  EXPECT_TRUE(ValueListsEqual(std::vector<TPoint>{{1, 2}}, std::vector<TPoint>{{1, 2}}));
  EXPECT_FALSE(ValueListsEqual(std::vector<TRect>{{1, 2, 3, 4}}, std::vector<TRect>{{1, 2, 3, 5}}));
  EXPECT_TRUE(ValueListsEqual(std::vector<TString>{u"a"}, std::vector<TString>{u"a"}));
  EXPECT_FALSE(ValueListsEqual(std::vector<TString>{u"a"}, std::vector<TString>{u"a "}));
  TSprite s1, s2;
  s2.SetMirrored(true);
  EXPECT_FALSE(ValueListsEqual(std::vector<TSprite>{s1}, std::vector<TSprite>{s2}));
  s2.SetMirrored(false);
  // The mirrored flag takes part in sprite equality, the alpha flag does not.
  s2.SetHasAlpha(true);
  EXPECT_TRUE(ValueListsEqual(std::vector<TSprite>{s1}, std::vector<TSprite>{s2}));
}

TEST(PolygonList, Ownership) {
  TPolygonList list;
  // The list takes over the heap polygon, so nothing is deleted here. The null pushed next adds no
  // entry, which leaves a size of 2 after three calls.
  list.Push(new TPolygon{{0, 0}, {1, 0}, {1, 1}});
  list.Push(nullptr);
  list.Add(TPolygon{{5, 5}});
  ASSERT_EQ(list.Size(), 2u);
  TPolygonList copy;
  // The target already holds a polygon, so the assignment must replace it; appending would give a
  // size of 3.
  copy.Add(TPolygon{{9, 9}});
  copy = list;
  ASSERT_EQ(copy.Size(), 2u);
  EXPECT_EQ(copy[0].size(), 3u);
  copy[0][0] = TPoint(7, 7);
  EXPECT_EQ(list[0][0], TPoint(0, 0));  // deep copy
  copy.Erase(0);
  ASSERT_EQ(copy.Size(), 1u);
  EXPECT_EQ(copy[0][0], TPoint(5, 5));
  // Index 5 is past the end, and erasing there changes nothing.
  copy.Erase(5);
  EXPECT_EQ(copy.Size(), 1u);
  copy.Clear();
  EXPECT_TRUE(copy.Empty());
}

}  // namespace

}  // namespace compact_string_test
