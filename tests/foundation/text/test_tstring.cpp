/*
 * Checks the engine's UTF-16 string and the text and file helpers around it, mostly by running a
 * table of inputs through a call and comparing the return value, the string it leaves behind, or
 * both. Where a function has several forms, as with comparing and splitting, one table drives them
 * together, so they must agree. Output variables are often filled with a stale value first, which
 * shows whether a call replaces, clears or leaves them. The last tests write temporary files and
 * seek in one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/io/file_name.h"
#include "foundation/io/read_file.h"
#include "foundation/text/tstring.h"
#include "support/temp_tree.h"

namespace tstring_test {

TEST(TString, ValueSemanticsAndCodeUnits) {
  TString a(u"x\xD800y");  // unpaired surrogate carried as it is
  TString b = a;
  b.Append(u'z');
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(b, TString(u"x\xD800yz"));
  static_assert(sizeof(TString::value_type) == 2);
  b.Append(u"!!");
  // The cast picks the pointer overload, as Append also takes a single unit. A null text adds
  // nothing.
  b.Append(static_cast<const char16_t*>(nullptr));
  b.Prepend(u"<");
  EXPECT_EQ(b, u"<x\xD800yz!!");
  b.Clear();
  EXPECT_TRUE(b.empty());
}

TEST(TString, Concatenation) {
  const TString l(u"ab"), r(u"cd");
  EXPECT_EQ(ConcatWideStrings(l, r), u"abcd");
  EXPECT_EQ(PrependWideLiteral(u"<<", l), u"<<ab");
  EXPECT_EQ(AppendWideLiteral(l, u">>"), u"ab>>");
  EXPECT_EQ(AppendWideChar(l, u'!'), u"ab!");
  EXPECT_EQ(PrependWideChar(u'!', l), u"!ab");
  EXPECT_EQ(l, u"ab");
  EXPECT_EQ(r, u"cd");
}

TEST(TString, Trim) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"  \t\r\n ", u""}, {u"x", u"x"},   {u"  x y \n", u"x y"}, {u"\fx\v", u"\fx\v"},
      {u"", u""},          {u"\tx", u"x"}, {u"x\r", u"x"},
  };
  // Only space, tab, CR and LF are trimmed, and only at the ends; form feed and vertical tab stay.
  for (const Case& c : cases) {
    TString s(c.in);
    s.Trim();
    EXPECT_EQ(s, c.out);
  }
}

TEST(TString, Replace) {
  struct Case {
    const char16_t* text;
    const char16_t* find;
    const char16_t* with;
    bool all;
    const char16_t* result;
    int count;
  } cases[] = {
      {u"aaaa", u"aa", u"a", true, u"aa", 2},       {u"aaaa", u"aa", u"a", false, u"aaa", 1},
      {u"abc", u"x", u"y", true, u"abc", 0},        {u"abc", u"", u"y", true, u"abc", 0},
      {u"a.b.c", u".", u"..", true, u"a..b..c", 2},  // inserted text is not searched again
      {u"xyxy", u"xy", u"", true, u"", 2},          {u"ab", u"abc", u"z", true, u"ab", 0},
  };
  // An empty search text matches nothing and returns 0. In "aaaa" the matches lie at 0 and 2, so
  // two replacements leave "aa", which is not searched again.
  for (const Case& c : cases) {
    TString s(c.text);
    EXPECT_EQ(s.Replace(c.find, c.with, c.all), c.count) << std::string(s.begin(), s.end());
    EXPECT_EQ(s, c.result);
  }

  TString t(u"a-a-a");
  // The search starts at index 1, so the a at 0 stays and those at 2 and 4 change.
  EXPECT_EQ(ReplaceAllFrom(t, u"a", u"b", 1), 2);
  EXPECT_EQ(t, u"a-b-b");
  EXPECT_EQ(ReplaceAllFrom(t, u"b", u"c", 99), 0);
  const TString u(u"x-x-x");
  EXPECT_EQ(u.ReplaceAllCopy(u"x", u"yy", 2), u"x-yy-yy");
  EXPECT_EQ(u.ReplaceAllCopy(u"", u"yy", 0), u"x-x-x");
  EXPECT_EQ(u, u"x-x-x");
}

TEST(TString, Compare) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int cmp;
    int noCase;
  } cases[] = {
      {u"abc", u"abc", 0, 0},  {u"abc", u"abd", -1, -1},  {u"ab", u"abc", -1, -1},        {u"abc", u"ab", 1, 1},
      {u"ABC", u"abc", -1, 0}, {u"a", u"\uFFFF", -1, -1}, {u"\u00C4", u"\u00E4", -1, -1},  // only ASCII letters fold
      {u"[", u"a", -1, -1},  // '[' sorts below 'a' but above 'A'
      {u"[", u"A", 1, -1},     {u"", u"", 0, 0},
  };
  // Results are exactly -1, 0 or 1. Without case, letters fold down: '[' is 0x5B, above 'A' at
  // 0x41 but below 'a' at 0x61, so "[" against "A" turns from 1 to -1.
  for (const Case& c : cases) {
    EXPECT_EQ(TString(c.a).Cmp(c.b), c.cmp);
    EXPECT_EQ(TString(c.a).CmpNoCase(c.b), c.noCase);
    EXPECT_EQ(CompareWideStrings(c.a, c.b), c.cmp);
    EXPECT_EQ(CompareWideStringsNoCase(c.a, c.b), c.noCase);
  }
  // Null is accepted and sorts below an empty text, and two nulls are equal.
  EXPECT_EQ(CompareWideStrings(nullptr, nullptr), 0);
  EXPECT_EQ(CompareWideStrings(nullptr, u""), -1);
  EXPECT_EQ(CompareWideStrings(u"", nullptr), 1);
  EXPECT_EQ(CompareWideStringsNoCase(nullptr, u"a"), -1);

  // Sorted containers order keys by unsigned code units.
  std::map<TString, int> m{{u"\uFFFF", 1}, {u"b", 2}, {u"B", 3}, {u"\xD800", 4}};
  std::vector<TString> keys;
  for (const auto& kv : m) keys.push_back(kv.first);
  EXPECT_EQ(keys, (std::vector<TString>{u"B", u"b", u"\xD800", u"\uFFFF"}));

  TString lower(u"MiXeD \u00C4Z");
  lower.MakeLower();
  EXPECT_EQ(lower, u"mixed \u00C4z");
}

TEST(TString, SearchAndAccess) {
  struct Case {
    const char16_t* s;
    const char16_t* sub;
    int find;
    bool starts, ends;
  } cases[] = {
      {u"a.svg.svg", u".svg", 1, false, false},  // first occurrence decides
      {u"x.svg", u".svg", 1, false, true},      {u"abc", u"", 0, true, false},       {u"", u"", 0, true, true},
      {u"abc", u"abc", 0, true, true},          {u"abc", u"abcd", -1, false, false}, {u"", u"a", -1, false, false},
  };
  // In these rows EndsWith holds when the first occurrence reaches the end: in "x.svg" 1 + 4 is
  // the length 5, in "a.svg.svg" the same 5 falls short of 9.
  for (const Case& c : cases) {
    const TString s(c.s);
    EXPECT_EQ(s.Find(c.sub), c.find);
    EXPECT_EQ(s.Contains(c.sub), c.find != -1);
    EXPECT_EQ(s.StartsWith(c.sub), c.starts);
    EXPECT_EQ(s.EndsWith(c.sub), c.ends);
  }

  const TString s(u"ab");
  EXPECT_EQ(s.GetChar(1), u'b');
  EXPECT_EQ(s.GetChar(2), 0);
  EXPECT_EQ(s.GetChar(0xFFFFFFFFu), 0);

  const TString kv(u"key=value=x"), none(u"novalue");
  EXPECT_EQ(kv.AfterFirst('='), u"value=x");
  EXPECT_EQ(kv.BeforeFirst('='), u"key");
  EXPECT_EQ(none.AfterFirst('='), u"");
  EXPECT_EQ(none.BeforeFirst('='), u"novalue");
  // A byte above 0x7F is taken as signed: 0xE9 searches for U+FFE9, not U+00E9.
  const TString high(u"a\u00E9b\uFFE9c");
  EXPECT_EQ(high.AfterFirst('\xE9'), u"c");
}

TEST(TString, Split) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,", {"a"}},
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {",", {""}},
      {",,", {"", ""}},
      {"a,b,c", {"a", "b", "c"}},
  };
  // A separator ends a piece, so a final one adds no empty piece: "a," gives one and ",," gives
  // two. Empty pieces elsewhere are kept.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<TString> expectWide;
    for (const std::string& p : c.pieces) expectWide.push_back(WideFromUtf8(p.c_str()));
    const TString wide = WideFromUtf8(c.text);

    EXPECT_EQ(wide.Split(u','), expectWide);
    // The stale entry must be gone afterwards: the split functions replace the list and do not
    // append.
    std::vector<TString> out{u"stale"};
    SplitWideText(out, wide.c_str(), u',');
    EXPECT_EQ(out, expectWide);
    out = {u"stale"};
    SplitUtf8ToWide(out, c.text, ',');
    EXPECT_EQ(out, expectWide);
    std::vector<std::string> narrow{"stale"};
    SplitUtf8Narrow(narrow, c.text, ',');
    EXPECT_EQ(narrow, c.pieces);
  }
  std::vector<TString> out;
  SplitUtf8ToWide(out, "\xC3\xA9;x", ';');
  EXPECT_EQ(out, (std::vector<TString>{u"\u00E9", u"x"}));
  SplitWideText(out, nullptr, u',');
  EXPECT_TRUE(out.empty());
}

TEST(TString, Numbers) {
  struct Case {
    const char16_t* text;
    int base;
    int32_t value;
  } cases[] = {
      {u"42", 10, 42},
      {u"  -17xyz", 10, -17},
      {u"+8", 10, 8},
      {u"abc", 10, 0},
      {u"", 10, 0},
      {u"0x1F", 16, 31},
      {u"1F", 16, 31},
      {u"0x10", 0, 16},
      {u"010", 0, 8},
      {u"99999999999", 10, INT32_MAX},  // saturates like a 32-bit long
      {u"-99999999999", 10, INT32_MIN},
      {u"2147483647", 10, INT32_MAX},
      {u"-2147483648", 10, INT32_MIN},
      {u"0xFFFFFFFF", 16, INT32_MAX},
      {u"\u0661", 10, 0},  // only ASCII digits count
  };
  // ToLong returns true even when no digit is found and stores 0; the preset 12345 proves that it
  // wrote. Base 0 reads the prefix, so 0x10 is 16 and 010 is 8, and 0xFFFFFFFF clamps to INT32_MAX
  // instead of wrapping to -1.
  for (const Case& c : cases) {
    int32_t v = 12345;
    EXPECT_TRUE(TString(c.text).ToLong(v, c.base));
    EXPECT_EQ(v, c.value) << std::string(c.text, c.text + 1);
  }
  struct DCase {
    const char16_t* text;
    double value;
  } dcases[] = {{u"1.5", 1.5}, {u"  -0.25e2x", -25.0}, {u"1,5", 1.0}, {u"x", 0.0}, {u"", 0.0}};
  // Parsing stops at the first character that does not fit: the comma in "1,5" leaves 1, and
  // "-0.25e2x" gives -0.25 * 100 = -25.
  for (const DCase& c : dcases) {
    double d = 99;
    EXPECT_TRUE(TString(c.text).ToDouble(d));
    EXPECT_DOUBLE_EQ(d, c.value);
  }
}

TEST(TString, WildcardMatch) {
  struct Case {
    const char16_t* text;
    const char16_t* pattern;
    bool match;
  } cases[] = {
      {u"abc", u"a*c", true},    {u"abc", u"a*", true},      {u"abc", u"ab", false},
      {u"ab", u"ab*x", true},    {u"a.png", u"*.png", true}, {u"a.b.png", u"*.png", false},
      {u"ab", u"ab*", true},     {u"abc", u"ab*", true},     {u"abc", u"abc", true},
      {u"abc", u"abd", false},   {u"", u"", true},           {u"", u"*", true},
      {u"", u"a", false},        {u"a", u"", false},         {u"ABC", u"abc", false},
      {u"anything", u"*", true},
  };
  // The star is not that of a shell: "a.b.png" fails "*.png", so the later dot is not tried, and
  // "ab" matches "ab*x" although it has no x. Case matters.
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " ~ "
        << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
  }
}

TEST(TString, ReadIntField) {
  const std::string reply = "12;-3;";
  uint32_t pos = 0;
  int32_t v = 0;
  // Each call reads up to the next ';' and leaves pos just behind it: 0, then 3, then 6. A failed
  // call changes neither v nor pos.
  ASSERT_TRUE(ReadIntField(v, reply, pos));
  EXPECT_EQ(v, 12);
  EXPECT_EQ(pos, 3u);
  ASSERT_TRUE(ReadIntField(v, reply, pos));
  EXPECT_EQ(v, -3);
  EXPECT_FALSE(ReadIntField(v, reply, pos));
  EXPECT_EQ(v, -3);
  EXPECT_EQ(pos, 6u);

  struct Case {
    std::string text;
    uint32_t pos;
    bool ok;
    int32_t value;
    uint32_t newPos;
  } cases[] = {
      {"7", 0, false, 0, 0},                       // no ';'
      {"7;", 5, false, 0, 5},                      // past the end
      {";", 0, true, 0, 1},                        // empty field reads 0
      {"x9;", 0, true, 0, 3},                      // atol stops at once
      {"99999999999;", 0, true, INT32_MAX, 12},    // saturates
      {std::string("1\0002;", 4), 0, true, 1, 4},  // a NUL ends the number
  };
  // The last row is '1', a NUL, '2' and ';', since an octal escape takes at most three digits. The
  // number ends at the NUL, yet the field ends at ';', so the position becomes 4.
  for (const Case& c : cases) {
    uint32_t p = c.pos;
    int32_t out = 0;
    EXPECT_EQ(ReadIntField(out, c.text, p), c.ok);
    EXPECT_EQ(out, c.value);
    EXPECT_EQ(p, c.newPos);
  }
}

TEST(TFileName, Normalize) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"c:/a//b", u"c:\\a\\b"},
      {u"\\\\server/x", u"\\\\server\\x"},
      {u"a\\\\\\b", u"a\\\\b"},  // three become two
      {u"a\\\\\\\\b", u"a\\\\b"},
      {u"//server//x", u"\\\\server\\x"},
      {u"\\\\\\x", u"\\\\x"},  // the scan starts at index 1: the pair at 1 and 2 collapses
      {u"", u""},
      {u"plain", u"plain"},
  };
  // Slashes become backslashes and pairs collapse in one pass from index 1, which keeps the
  // leading pair of a server path. A collapsed pair is not joined with what follows, so four
  // become two, and three become one plus the one left over.
  for (const Case& c : cases) {
    TFileName f{TString(c.in)};
    EXPECT_EQ(static_cast<const TString&>(f), TString(c.out));
  }
}

TEST(ReadFileToString, WholeFileWithZeroBytes) {
  TempTree tree;
  const std::string path = tree.At("read_file_test.bin");
  // The length 6 is given because the text would otherwise end at the NUL. The CR and LF must come
  // back unchanged as well.
  std::string content("a\0b\r\nc", 6);
  content.append(200000, 'z');  // more than one read chunk
  {
    std::ofstream f(path, std::ios::binary);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  EXPECT_EQ(ReadFileToString(path.c_str()), content);
  const std::string empty = tree.At("read_file_empty.bin");
  { std::ofstream f(empty, std::ios::binary); }
  EXPECT_EQ(ReadFileToString(empty.c_str()), "");
  // A missing file gives the same empty string as an empty one, so the result alone does not tell
  // them apart.
  EXPECT_EQ(ReadFileToString((path + ".missing").c_str()), "");
  EXPECT_EQ(ReadFileToString(nullptr), "");
  EXPECT_EQ(ReadFileToString(tree.Root().c_str()), "");  // a folder
  // Engine paths are in backslash form.
  std::string backslashed = path;
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(ReadFileToString(backslashed.c_str()), content);
  std::remove(path.c_str());
  std::remove(empty.c_str());
}

TEST(SeekFile64, NullAndLargeOffsets) {
  EXPECT_EQ(SeekFile64(nullptr, 0, SEEK_SET), -1);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // 5 << 32 has 32 zero low bits, so an offset cut to 32 bits would seek to 0 and still report
  // success; ftello reveals the difference. Seeking past the end writes no data.
  EXPECT_EQ(SeekFile64(f, int64_t{5} << 32, SEEK_SET), 0);
  EXPECT_EQ(ftello(f), int64_t{5} << 32);
  std::fclose(f);
}

}  // namespace tstring_test
