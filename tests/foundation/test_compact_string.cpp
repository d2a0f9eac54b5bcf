/*
 * Checks the compact byte string and the value types built around it: byte ranges, number texts,
 * attribute values, value lists and polygon lists. Many tests walk a table of inputs with the
 * expected size or text beside them. The string's size includes its terminator when it was made
 * from text, and several expected numbers below rest on that. Edge cases such as null, empty,
 * reversed ranges and self-assignment stand next to the plain ones, because callers may rely on
 * each giving a defined result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <utility>

#include "foundation/attribute_value.h"
#include "foundation/compact_string.h"
#include "foundation/polygon.h"
#include "foundation/value_lists.h"

namespace {

TEST(CompactString, EmptyAndSet) {
  // Null and "" must both end as the unset string, and c_str still returns readable empty text.
  // The "x" assigned in between makes sure that Set really drops an earlier value.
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
  // Size counts the terminator and Length does not, hence 4 and 3 for "abc".
  EXPECT_EQ(abc.Size(), 4);
  EXPECT_EQ(abc.Length(), 3);
  EXPECT_STREQ(abc.c_str(), "abc");

  EXPECT_EQ(TCompactString(TString(u"")).Size(), 0);
  TCompactString wide(TString(u"\u00e9t\u00e9"));  // two 2-byte characters and one ASCII letter
  // Two bytes for each accented letter, one for the t and one for the terminator make 6.
  EXPECT_EQ(wide.Size(), 6);
  EXPECT_EQ(wide.ToWide(), TString(u"\u00e9t\u00e9"));
  EXPECT_EQ(TCompactString(u"abc").Size(), 4);
  EXPECT_EQ(TCompactString(static_cast<const char16_t*>(nullptr)).Size(), 0);
}

TEST(CompactString, CopyMoveAndSelfAssignment) {
  TCompactString a("hello");
  TCompactString b(a);
  EXPECT_EQ(b, a);
  // The copy must own separate memory, or changing or freeing one string would affect the other.
  EXPECT_NE(static_cast<const void*>(b.c_str()), static_cast<const void*>(a.c_str()));
  TCompactString& same = a;
  // Assigning a string to itself must not free the text before it is copied.
  a = same;
  EXPECT_STREQ(a.c_str(), "hello");
  TCompactString c(std::move(a));
  EXPECT_STREQ(c.c_str(), "hello");
  // The moved-from string is checked to be unset, a firmer promise than the standard library gives
  // for its own strings.
  EXPECT_FALSE(a.IsSet());
  b = std::move(c);
  EXPECT_STREQ(b.c_str(), "hello");
  EXPECT_FALSE(c.IsSet());

  // A source whose first byte is 0 copies as empty.
  TCompactString zero;
  const char bytes[] = {0, 'a', 0};
  zero.Allocate(3);
  std::memcpy(zero.Data(), bytes, 3);
  EXPECT_EQ(zero.Size(), 3);
  EXPECT_EQ(TCompactString(zero).Size(), 0);
}

TEST(CompactString, RangesAndBytes) {
  // A range without a terminator gets one added, so two bytes give size 3. An empty, reversed or
  // null range gives the unset string, and the constructor and SetRange must agree on the size.
  const char ab[] = "ab";
  struct Case {
    const char* begin;
    const char* end;
    int32_t size;
    const char* text;
  } cases[] = {
      {ab, ab + 2, 3, "ab"},
      {ab, ab + 3, 3, "ab"},  // the range's own terminator is kept
      {ab, ab, 0, ""},
      {ab + 2, ab, 0, ""},
      {nullptr, ab, 0, ""},
  };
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
  // The literal has a single byte, so the stated length of 5 must not be read. A first byte of 0
  // already makes the value empty.
  b.SetBytes("", 5);
  EXPECT_EQ(b.Size(), 0);
  b.SetBytes(nullptr, 5);
  EXPECT_EQ(b.Size(), 0);
  b.SetBytes("q", 0);
  EXPECT_EQ(b.Size(), 0);
  b.Allocate(0);
  EXPECT_FALSE(b.IsSet());
  b.Allocate(4);
  EXPECT_EQ(b.Size(), 4);
  b.Clear();
  EXPECT_EQ(b.Size(), 0);
}

TEST(CompactString, Compare) {
  // The results are compared with exactly -1, 0 and 1, not just by sign. "Apple" sorts before
  // "apple" because A is 65 and a is 97; without regard to case the two are equal. An unset string
  // sorts before any text in this table.
  struct Case {
    const char* a;
    const char* b;
    int cmp;
    int cmpNoCase;
  } cases[] = {
      {nullptr, nullptr, 0, 0},
      {nullptr, "a", -1, -1},
      {"a", nullptr, 1, 1},
      {"abc", "abc", 0, 0},
      {"ab", "abc", -1, -1},  // a prefix sorts first
      {"abc", "ab", 1, 1},
      {"\xc3\xa9t\xc3\xa9", "zebra", -1, -1},  // non-ASCII bytes are negative
      {"Apple", "apple", -1, 0},
      {"b", "A", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TCompactString(c.a).Compare(TCompactString(c.b)), c.cmp) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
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

  // An unset string equals a null pointer but neither "" nor an empty wide string. Two compact
  // strings made from null and "" are nevertheless equal, since both have size 0.
  EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
  EXPECT_FALSE(empty == "");
  EXPECT_FALSE(door == static_cast<const char*>(nullptr));
  EXPECT_TRUE(door == "Door");
  EXPECT_FALSE(door == "Doo");

  EXPECT_FALSE(empty == TString());
  EXPECT_FALSE(empty == u"");
  EXPECT_TRUE(door == TString(u"Door"));
  EXPECT_TRUE(door == u"Door");
  EXPECT_FALSE(door == TString(u"Door!"));
  EXPECT_TRUE(TCompactString(TString(u"\u00e9")) == TString(u"\u00e9"));
}

TEST(CompactString, Conversions) {
  // ToWidePath turns backslashes into slashes only when its argument is 1. ToFileName goes the
  // other way and also folds a doubled separator into one.
  TCompactString p("a\\b\\C.PNG");
  EXPECT_EQ(p.ToWidePath(1), TString(u"a/b/C.PNG"));
  EXPECT_EQ(p.ToWidePath(0), TString(u"a\\b\\C.PNG"));
  EXPECT_EQ(p.ToLowerWide(), TString(u"a\\b\\c.png"));
  EXPECT_EQ(TCompactString("x/y//z").ToFileName(), TString(u"x\\y\\z"));
  EXPECT_EQ(TCompactString().ToWide(), TString());

  // The terminator is carried over into the standard string, so "abc" arrives with four
  // characters. Code that appends to the result has to reckon with the zero byte at its end.
  const std::string s = TCompactString("abc").ToStdString();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[3], '\0');
  EXPECT_EQ(TCompactString().ToStdString(), std::string());

  // A failed conversion must leave the caller's number as it was, which the 7 makes visible.
  double d = 7;
  EXPECT_FALSE(TCompactString().ToDouble(d));
  EXPECT_EQ(d, 7);
  EXPECT_TRUE(TCompactString("-2.5").ToDouble(d));
  EXPECT_EQ(d, -2.5);
}

TEST(ByteRanges, Helpers) {
  const char t[] = "T", tl[] = "t", tr[] = "True", n[] = "12.5xyz", big[] = "99999999999";
  // Only a single t or T counts as true; the word "True" and an empty range do not.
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
  // The smallest value is written as a subtraction because 2147483648 alone does not fit an int,
  // and the minus sign would be applied only afterwards. The 64-bit case below does the same.
  EXPECT_EQ(IntToWide(-2147483647 - 1), TString(u"-2147483648"));
  EXPECT_EQ(UIntToWide(4294967295u), TString(u"4294967295"));
  EXPECT_EQ(LongToWide(-5), TString(u"-5"));
  EXPECT_EQ(ULongToWide(5), TString(u"5"));
  EXPECT_EQ(Int64ToWide(-9223372036854775807LL - 1), TString(u"-9223372036854775808"));
}

TEST(AttributeValue, Kinds) {
  EXPECT_EQ(TAttributeValue().GetKind(), TAttributeValue::kNone);
  // The cast picks the integer constructor. Getters for a kind the value does not have return an
  // empty or zero default, as GetText does here and GetInteger does for the bool.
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

  // A path inside the base file's folder is stored relative to that folder: with the base
  // game\project.kes, game\pics\a.png becomes pics\a.png. A path outside it is kept whole.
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
  // Elements are compared by value and not by their bytes: NaN differs even from itself, while 0.0
  // and -0.0 are equal despite different bits.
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
  // Mirroring makes two sprites different, but the alpha flag alone does not.
  s2.SetMirrored(true);
  EXPECT_FALSE(ValueListsEqual(std::vector<TSprite>{s1}, std::vector<TSprite>{s2}));
  s2.SetMirrored(false);
  s2.SetHasAlpha(true);
  EXPECT_TRUE(ValueListsEqual(std::vector<TSprite>{s1}, std::vector<TSprite>{s2}));
}

TEST(PolygonList, Ownership) {
  TPolygonList list;
  // The list receives a heap polygon that the test itself never deletes. The null pushed next adds
  // no entry, so three calls leave a size of 2.
  list.Push(new TPolygon{{0, 0}, {1, 0}, {1, 1}});
  list.Push(nullptr);
  list.Add(TPolygon{{5, 5}});
  ASSERT_EQ(list.Size(), 2u);
  TPolygonList copy;
  // The target already holds a polygon, so the assignment has to replace the old content and not
  // add to it.
  copy.Add(TPolygon{{9, 9}});
  copy = list;
  ASSERT_EQ(copy.Size(), 2u);
  EXPECT_EQ(copy[0].size(), 3u);
  copy[0][0] = TPoint(7, 7);
  EXPECT_EQ(list[0][0], TPoint(0, 0));  // deep copy
  copy.Erase(0);
  ASSERT_EQ(copy.Size(), 1u);
  EXPECT_EQ(copy[0][0], TPoint(5, 5));
  // An index past the end is ignored and the remaining polygon stays.
  copy.Erase(5);
  EXPECT_EQ(copy.Size(), 1u);
  copy.Clear();
  EXPECT_TRUE(copy.Empty());
}

}  // namespace
