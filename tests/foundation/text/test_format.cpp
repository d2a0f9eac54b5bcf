/*
 * Checks printf-style formatting of UTF-16 text and the scanner that reads numbers back out of
 * such text. FormatWide and FormatWideAppend build a growing string, while FormatWideFixed writes
 * into a caller's array of limited capacity, and the two routes treat some conversions
 * differently. Most formatting tests hand Check a table of label, wanted text and produced text;
 * the scanner tests look at the variables left behind by the call. Several expected texts differ
 * from what the C library prints, so take them from these tables and not from the printf manual.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "foundation/text/format.h"

namespace format_test {

namespace {

// Readable form of UTF-16 text for failure messages.
std::string Show(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// The produced text is computed while the table is being built, so a crash in one row's call loses
// the results of the whole table.
struct Case {
  const char* what;
  std::u16string expected;
  std::u16string actual;
};

// Uses EXPECT so that one wrong row does not hide the rows after it; the label in the message
// tells which row failed.
void Check(const std::initializer_list<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.what << ": got \"" << Show(c.actual) << "\", want \"" << Show(c.expected)
                                    << "\"";
  }
}

// Gives the fixed-buffer engine the same call shape as FormatWide, so both fit into Case rows.
// Results must stay below 256 units, terminator included, or they come back cut.
std::u16string Fixed(const char16_t* format, ...) {
  char16_t buf[256];
  va_list args;
  va_start(args, format);
  int32_t n = FormatWideFixedV(buf, 256, format, args);
  va_end(args);
  // The returned count must leave out the terminator and agree with the text really stored. An
  // ASSERT would not compile here, since the function returns a value.
  EXPECT_EQ(static_cast<size_t>(n), std::char_traits<char16_t>::length(buf));
  return buf;
}

// A caller of the va_list form, as the log is.
int32_t AppendV(TString& out, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = FormatWideAppend(out, format, args);
  va_end(args);
  return n;
}

}  // namespace

// Here l means 32 bits and h does not narrow: 70000 cut to 16 bits would print 4464. The 64-bit
// rows use values such as 1 << 40 that a 32-bit read would lose. A second conversion in a row
// checks that reading goes on at the right argument.
TEST(FormatWide, SizeClasses) {
  Check({
      {"%ld reads 32 bits", u"-5 7", FormatWide(u"%ld %d", int32_t{-5}, 7)},
      {"%lu reads 32 bits", u"4294967295 1", FormatWide(u"%lu %d", 0xFFFFFFFFu, 1)},
      {"%lx reads 32 bits", u"ffffffff 2", FormatWide(u"%lx %d", 0xFFFFFFFFu, 2)},
      {"%hd reads 32 bits", u"70000", FormatWide(u"%hd", 70000)},
      {"%lld", u"1099511627776", FormatWide(u"%lld", int64_t{1} << 40)},
      {"%llu", u"18446744073709551615", FormatWide(u"%llu", UINT64_MAX)},
      {"%I64d", u"-9223372036854775808 3", FormatWide(u"%I64d %d", INT64_MIN, 3)},
      {"%I64x", u"123456789abcdef0", FormatWide(u"%I64x", uint64_t{0x123456789ABCDEF0})},
      {"%llld caps at 64 bits", u"-1", FormatWide(u"%llld", int64_t{-1})},
      {"%I without 64 is skipped", u"12", FormatWide(u"%Id", 12)},
      {"int32 min", u"-2147483648", FormatWide(u"%d", INT32_MIN)},
      {"%i", u"-17", FormatWide(u"%i", -17)},
  });
}

// Padding goes in front of the finished text, sign included: -42 is three units, so width 5 puts
// two zeros before the minus. The unsigned, hex, octal and pointer rows fill with zeros even
// without a 0 flag, while %d needs the flag to do so.
TEST(FormatWide, IntegersWidthAndPadding) {
  Check({
      {"%5u forces zeros", u"00042", FormatWide(u"%5u", 42u)},
      {"%5d pads with blanks", u"   42", FormatWide(u"%5d", 42)},
      {"'-' is ignored", u"   42", FormatWide(u"%-5d", 42)},
      {"zeros go before the sign", u"00-42", FormatWide(u"%05d", -42)},
      {"text longer than width", u"123456", FormatWide(u"%3d", 123456)},
      {"'+' ignored for integers", u"42", FormatWide(u"%+d", 42)},
      {"precision ignored for integers", u"42", FormatWide(u"%.5d", 42)},
      {"%x and %X", u"ff FF", FormatWide(u"%x %X", 255u, 255u)},
      {"'#' prints no 0x", u"ff", FormatWide(u"%#x", 255u)},
      {"%4x pads with zeros", u"00ab", FormatWide(u"%4x", 0xABu)},
      {"%o", u"10 0777", FormatWide(u"%o %4o", 8u, 0777u)},
      {"%p lower case", u"00001234abc", FormatWide(u"%8p%s", reinterpret_cast<void*>(uintptr_t{0x1234}), u"abc")},
      {"zero", u"0 0 0", FormatWide(u"%d %u %x", 0, 0u, 0u)},
  });
}

// For %c only the low byte counts, and it is sign-extended: 0x1E9 leaves 0xE9, which is -23 as a
// signed byte and 0xFFE9 as a UTF-16 unit.
TEST(FormatWide, CharactersStringsAndPercent) {
  Check({
      {"%c", u"A", FormatWide(u"%c", 65)},
      {"%c takes the low byte as signed", u"\xFFE9", FormatWide(u"%c", 0x1E9)},
      {"%%", u"%", FormatWide(u"%%")},
      {"%% ignores flags and width", u"%", FormatWide(u"%-05%")},
      {"%s", u"abc", FormatWide(u"%s", u"abc")},
      {"%s of null", u"NULL", FormatWide(u"%s", static_cast<const char16_t*>(nullptr))},
      {"%hs and %ls are wide", u"ab|cd", FormatWide(u"%hs|%ls", u"ab", u"cd")},
      {"%.3s prints all", u"abcdef", FormatWide(u"%.3s", u"abcdef")},
      {"%6s pads", u"   abc", FormatWide(u"%6s", u"abc")},
      {"non-BMP text passes", u"x\U0001F600y", FormatWide(u"x%sy", u"\U0001F600")},
  });
}

// An unknown conversion prints nothing and leaves the arguments alone, so the %d after it still
// gets the first one. If %S took the 5, the %d would read an argument that was never passed. A
// spec cut off by the end of the format is dropped, and the text before it stays.
TEST(FormatWide, UnknownConversionsTakeNoArgument) {
  Check({
      {"%S", u"5", FormatWide(u"%S%d", 5)},
      {"%e and %n", u"|7|", FormatWide(u"%e|%d|%n", 7)},
      {"%P unknown to the growing engine", u"9", FormatWide(u"%P%d", 9)},
      {"'*' is a conversion", u"x3", FormatWide(u"x%*%d", 3)},
      {"format ends after %", u"ab", FormatWide(u"ab%")},
      {"format ends inside a spec", u"ab", FormatWide(u"ab%-08.3ll")},
      {"null format", u"", FormatWide(static_cast<const char16_t*>(nullptr))},
  });
}

// Decimals are cut, not rounded: 1.999 with two decimals gives 1.99. The cut can land one below
// the exact value, as with 0.25 giving 0.24. Without a precision, trailing zeros go but one
// decimal stays, so 2.0 prints as 2.0. Zero is a case of its own: it loses its sign and ignores
// the precision.
TEST(FormatWide, FixedPoint) {
  Check({
      {"1.5", u"1.5", FormatWide(u"%f", 1.5)},
      {"2.0", u"2.0", FormatWide(u"%f", 2.0)},
      {"0.25 truncates", u"0.24", FormatWide(u"%f", 0.25)},
      {"1.999", u"1.99", FormatWide(u"%.2f", 1.999)},
      {"12.34", u"12.33", FormatWide(u"%.2f", 12.34)},
      {"zero ignores precision", u"0", FormatWide(u"%.2f", 0.0)},
      {"negative zero", u"0", FormatWide(u"%f", -0.0)},
      {"zero with #", u"0.", FormatWide(u"%#.2f", 0.0)},
      {"force sign keeps earlier text", u"abc+3.0", FormatWide(u"abc%+f", 3.0)},
      {"negative", u"-1.50", FormatWide(u"%.2f", -1.5)},
      {"width before the sign", u"   -1.50", FormatWide(u"%8.2f", -1.5)},
      {"zero fill before the sign", u"000-1.50", FormatWide(u"%08.2f", -1.5)},
      {"precision 0", u"2", FormatWide(u"%.0f", 2.7)},
      {"precision 0 with #", u"2.", FormatWide(u"%#.0f", 2.7)},
      {"%g is %f, truncating too", u"0.124", FormatWide(u"%g", 0.125)},
      {"float argument", u"0.5", FormatWide(u"%f", 0.5f)},
      {"six decimals at most", u"0.333333", FormatWide(u"%f", 1.0 / 3.0)},
      {"tiny fraction", u"7.0", FormatWide(u"%f", 7.0000001)},
      {"largest 32-bit integer part", u"4294967295.5", FormatWide(u"%f", 4294967295.5)},
      {"beyond 32 bits", u"10000000000.0", FormatWide(u"%f", 1e10)},
      {"beyond 64 bits", u"100000000000000000000.0", FormatWide(u"%f", 1e20)},
      {"precision above 9", u"0.500000000000", FormatWide(u"%.12f", 0.5)},
      {"not a number", u"nan", FormatWide(u"%f", std::nan(""))},
      {"infinities", u"inf -inf +inf", FormatWide(u"%f %f %+f", HUGE_VAL, -HUGE_VAL, HUGE_VAL)},
  });
}

TEST(FormatWide, HugeWidthIsBounded) {
  // The width does not fit 32 bits. The result stops at 65536 units, which is 65535 blanks and the
  // digit.
  EXPECT_EQ(FormatWide(u"%99999999999d", 1).size(), 65536u);
  EXPECT_EQ(FormatWide(u"%.99999999999f", 0.5).size(), 24u);  // "0." and 22 decimals
}

TEST(FormatWide, LongOutputCrossesTheEngineBuffer) {
  std::u16string longText(300, u'a');
  // A running alphabet instead of one repeated letter, so that a block lost, doubled or moved at a
  // buffer boundary changes the text.
  for (size_t i = 0; i < longText.size(); ++i) longText[i] = static_cast<char16_t>(u'a' + i % 26);
  std::u16string expected = u"<" + longText + u"|" + std::u16string(299, u' ') + u"5|" + longText;
  for (int i = 0; i < 40; ++i) expected += u"0123456789";
  std::u16string format = u"<%s|%300d|%s";
  // Plain format text has to be long too, not just the arguments; the whole result is 1303 units.
  for (int i = 0; i < 40; ++i) format += u"0123456789";
  EXPECT_EQ(FormatWide(format.c_str(), longText.c_str(), 5, longText.c_str()), expected);
}

TEST(FormatWide, AppendKeepsTextAndReturnsSize) {
  TString out = u"x=";
  // The result is the size of the whole string, not the part added: two units were there and six
  // are new.
  EXPECT_EQ(AppendV(out, u"%d, %s", 12, u"ab"), 8);
  EXPECT_EQ(out, u"x=12, ab");
}

TEST(FormatWide, TStringFormatPassesTStringArguments) {
  TString format = u"%s:%d:%s";
  TString a = u"left";
  std::u16string b = u"right";
  EXPECT_EQ(FormatWide(format, a, 5, b), u"left:5:right");
  EXPECT_EQ(FormatWide(TString(u"%f"), 0.25), u"0.24");
}

// Narrow arguments are taken as UTF-8: C3 A9 is U+00E9 and E2 82 AC is U+20AC. Numbers around the
// strings check that converting one argument does not disturb its neighbours.
TEST(FormatWide, TStringFormatConvertsUtf8Arguments) {
  std::string name = "caf\xC3\xA9";
  const char* file = "\xE2\x82\xAC.txt";
  EXPECT_EQ(FormatWide(TString(u"%d %s %d"), 1, file, 2), u"1 \u20AC.txt 2");
  EXPECT_EQ(FormatWide(TString(u"%d:%s:%d:%s"), 404, name, 7, std::string()), u"404:caf\u00E9:7:");
  EXPECT_EQ(FormatWide(TString(u"[%s]"), "literal"), u"[literal]");
  // A null narrow string gives empty text, unlike a null wide string, which prints NULL.
  EXPECT_EQ(FormatWide(TString(u"%s"), static_cast<const char*>(nullptr)), u"");
  EXPECT_EQ(FormatWide(TString(u"Error %d: %s"), 3, TString(u"x")), u"Error 3: x");
}

// Without a precision this engine keeps all six decimals, zeros included, and it knows %P, which
// the growing engine skips. With an explicit precision both print 0.24 for 0.25.
TEST(FormatWideFixed, DiffersFromTheGrowingEngine) {
  Check({
      {"six decimals", u"1.500000", Fixed(u"%f", 1.5)},
      {"0.25 truncates", u"0.249999", Fixed(u"%f", 0.25)},
      {"%P upper case", u"ABCD", Fixed(u"%P", reinterpret_cast<void*>(uintptr_t{0xABCD}))},
      {"%p lower case", u"abcd", Fixed(u"%p", reinterpret_cast<void*>(uintptr_t{0xABCD}))},
      {"log prefix", u"9:05:03.042: hello", Fixed(u"%d:%02d:%02d.%03d: %s", 9, 5, 3, 42, u"hello")},
      {"explicit precision", u"0.24", Fixed(u"%.2f", 0.25)},
  });
}

// The capacity includes the terminator, so 5 leaves room for four units. The result counts the
// units stored, not the length the full text would have had, as snprintf would: "ab%2u" with 7
// wants ab07, and capacity 4 keeps ab0 and returns 3.
TEST(FormatWideFixed, CutsAtCapacity) {
  struct {
    uint32_t capacity;
    const char16_t* format;
    int arg;
    std::u16string stored;
    int32_t result;
  } cases[] = {
      {5, u"abcdefg", 0, u"abcd", 4}, {5, u"abcd", 0, u"abcd", 4}, {5, u"abc", 0, u"abc", 3},
      {4, u"%d", 123456, u"123", 3},  {4, u"a%5d", 1, u"a  ", 3},  {4, u"ab%2u", 7, u"ab0", 3},
      {1, u"abc", 0, u"", 0},
  };
  for (const auto& c : cases) {
    char16_t buf[16];
    // Marks the whole array so that a write beyond the capacity shows. The array must stay larger
    // than the largest capacity in the table, because buf[c.capacity] is read below.
    for (char16_t& u : buf) u = u'#';
    int32_t n = FormatWideFixed(buf, c.capacity, c.format, c.arg);
    EXPECT_EQ(std::u16string(buf), c.stored) << Show(c.format) << " capacity " << c.capacity;
    EXPECT_EQ(n, c.result) << Show(c.format) << " capacity " << c.capacity;
    EXPECT_EQ(buf[c.capacity], u'#') << "wrote past the capacity";
  }
  // With capacity 0 there is no room even for a terminator, so the unit must stay as it was.
  char16_t untouched = u'#';
  EXPECT_EQ(FormatWideFixed(&untouched, 0, u"abc"), 0);
  EXPECT_EQ(untouched, u'#');
}

// Scanning ends at the first mismatch, and targets not reached keep their -99. Blanks before a
// number are skipped, and numbers too large stop at the int32 limits. A starred conversion reads a
// number without using up a target, so "1 2" with "%*d %d" puts 2 into the first variable.
TEST(ScanWideFormat, ReadsNumbersAndStopsAtMismatch) {
  struct {
    const char16_t* text;
    const char16_t* format;
    int32_t a, b;  // after the call; both start at -99
  } cases[] = {
      {u"(12,-34)", u"(%d,%d)", 12, -34},
      {u"( 5,\t6)", u"(%d,%d)", 5, 6},
      {u"(1;2)", u"(%d,%d)", 1, -99},
      {u"(,2)", u"(%d,%d)", -99, -99},
      {u"[1,2]", u"(%d,%d)", -99, -99},
      {u"(7", u"(%d,%d)", 7, -99},
      {u"42abc", u"%d", 42, -99},
      {u"  +8", u"%d", 8, -99},
      {u"abc", u"%d", -99, -99},
      {u"-", u"%d", -99, -99},
      {u"", u"%d", -99, -99},
      {u"99999999999", u"%d", INT32_MAX, -99},
      {u"-99999999999999999999999", u"%d", INT32_MIN, -99},
      {u"12345", u"%2d%d", 12, 345},
      {u"1 2", u"%*d %d", 2, -99},
      {u"ff 0x1F", u"%x %x", 255, 31},
      {u"0x1F 010", u"%i %i", 31, 8},
      {u"10%5", u"%d%%%d", 10, 5},
  };
  for (const auto& c : cases) {
    int32_t a = -99, b = -99;
    // Both addresses are passed even when the format has one conversion; the spare one is left
    // untouched.
    ScanWideFormat(c.text, c.format, &a, &b);
    EXPECT_EQ(a, c.a) << Show(c.text) << " with " << Show(c.format);
    EXPECT_EQ(b, c.b) << Show(c.text) << " with " << Show(c.format);
  }
}

TEST(ScanWideFormat, SixtyFourBitTargets) {
  // The 64-bit size prefixes need a 64-bit target, since the scanner writes through the pointer at
  // the width the format names.
  int64_t v = 0;
  ScanWideFormat(u"-9223372036854775808", u"%lld", &v);
  EXPECT_EQ(v, INT64_MIN);
  ScanWideFormat(u"1099511627776", u"%I64d", &v);
  EXPECT_EQ(v, int64_t{1} << 40);
  int32_t w = 0;
  // With %u the full unsigned range fits and is not held at INT32_MAX, so the bits are compared as
  // unsigned.
  ScanWideFormat(u"4294967295", u"%u", &w);
  EXPECT_EQ(static_cast<uint32_t>(w), 0xFFFFFFFFu);
  ScanWideFormat(nullptr, u"%d", &w);  // no text: nothing happens
}

}  // namespace format_test
