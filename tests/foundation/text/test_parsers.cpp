/*
 * Checks the small readers that turn bytes and UTF-16 text into integers, colours, sizes and
 * floats. The colour and size parsers are strict: they report failure and leave the target alone.
 * The number readers have no failure result and give what they could read, or 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/text/parsers.h"

namespace parsers_test {

// The three offsets differ in alignment, and the read at 5 ends exactly on the last byte of the
// array.
TEST(ReadUInt32BE, FirstByteMostSignificantAnyAlignment) {
  const uint8_t bytes[] = {0x00, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xFE, 0xFD, 0xFC};
  EXPECT_EQ(ReadUInt32BE(bytes + 1), 0x12345678u);
  EXPECT_EQ(ReadUInt32BE(bytes + 5), 0xFFFEFDFCu);
  EXPECT_EQ(ReadUInt32BE(bytes + 2), 0x345678FFu);
}

TEST(ParseColorHex, SixHexDigitsOnly) {
  struct {
    const char16_t* text;
    bool ok;
    TColor color;
  } cases[] = {
      {u"FF8000", true, {255, 128, 0, 0}},
      {u"ff8000", true, {255, 128, 0, 0}},
      {u"0a0B0c", true, {10, 11, 12, 0}},
      {u"000000", true, {0, 0, 0, 0}},
      {u"#FF8000", false, {}},
      {u"FF800", false, {}},
      {u"FF80GG", false, {}},
      {u"FF80001", false, {}},
      {u" F8000", false, {}},
      {u"0x8000", false, {}},
      {u"", false, {}},
      {u"\uFF26F8000", false, {}},  // a full-width F is not a hex digit
  };
  for (const auto& c : cases) {
    // Starts with a nonzero fourth component: success must set it to 0, and failure must leave all
    // four as they were.
    TColor color(1, 2, 3, 4);
    EXPECT_EQ(ParseColorHex(c.text, color), c.ok);
    EXPECT_EQ(color, c.ok ? c.color : TColor(1, 2, 3, 4));
  }
}

TEST(ParseSize, DigitsLowerXDigits) {
  struct {
    const char16_t* text;
    bool ok;
    int32_t width, height;
  } cases[] = {
      {u"1280x720", true, 1280, 720},
      {u"0x0", true, 0, 0},
      {u"007x08", true, 7, 8},
      {u"99999999999x720", true, 2147483647, 720},  // saturates like ToLong
      {u"1280X720", false, 0, 0},
      {u"1280x", false, 0, 0},
      {u"x720", false, 0, 0},
      {u" 1280x720", false, 0, 0},
      {u"1280x720p", false, 0, 0},
      {u"1280x720x5", false, 0, 0},
      {u"-1280x720", false, 0, 0},
      {u"1280 x720", false, 0, 0},
      {u"", false, 0, 0},
      {u"x", false, 0, 0},
  };
  for (const auto& c : cases) {
    // Negative values cannot come from a parsed text, since a minus sign is refused, so finding
    // them again proves that nothing was written.
    TPoint size(-5, -6);
    EXPECT_EQ(ParseSize(c.text, size), c.ok) << static_cast<int>(c.text[0]);
    if (c.ok) {
      EXPECT_EQ(size, TPoint(c.width, c.height));
    } else {
      EXPECT_EQ(size, TPoint(-5, -6));
    }
  }
}

// Both readers skip leading blanks and stop at the first character that does not fit, so "1e3" is
// 1 as an integer but 1000 as a float. Integers out of range stop at the int32 limits.
TEST(StringToNumbers, CLibraryConversions) {
  struct {
    const char16_t* text;
    int32_t integer;
    float real;
  } cases[] = {
      {u"42abc", 42, 42.0f},
      {u"abc", 0, 0.0f},
      {u"2.5", 2, 2.5f},
      {u"  -17", -17, -17.0f},
      {u"+8", 8, 8.0f},
      {u"1e3", 1, 1000.0f},
      {u"", 0, 0.0f},
      {u"99999999999", 2147483647, 99999999999.0f},
      {u"-99999999999", -2147483647 - 1, -99999999999.0f},
      {u"\u00E9", 0, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringToIntBase10(c.text), c.integer);
    EXPECT_EQ(StringToFloat(c.text), c.real);
  }
  // 1e300 fits a double but not a float, so the result becomes infinity with the sign kept.
  EXPECT_EQ(StringToFloat(u"1e300"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(StringToFloat(u"-1e300"), -std::numeric_limits<float>::infinity());
}

// Narrower than StringToFloat: a leading blank or plus gives 0, and an exponent is not read, so
// "1.5e3" is 1.5. A second dot ends the number, which makes "1.2.3" 1.2.
TEST(ParseDecimalFloat, OwnReader) {
  struct {
    const char16_t* text;
    float value;
  } cases[] = {
      {u"-3.25", -3.25f},
      {u"7", 7.0f},
      {u"1.5e3", 1.5f},
      {u"+2", 0.0f},
      {u"", 0.0f},
      {u" 2", 0.0f},
      {u".5", 0.5f},
      {u"12.", 12.0f},
      {u"0.1", 0.1f},
      {u"3.14159", 3.14159f},
      {u"1.2.3", 1.2f},
      {u"--1", 0.0f},
      {u"0.12345678901234567890123456789", 0.12345678901234567f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDecimalFloat(c.text), c.value) << static_cast<int>(c.text[0]);
  }
  EXPECT_EQ(ParseDecimalFloat(nullptr), 0.0f);
  // 400 digits exceed even the range of a double, so overflow must end in infinity whichever type
  // holds the running value.
  std::u16string huge(400, u'9');
  EXPECT_EQ(ParseDecimalFloat(huge.c_str()), std::numeric_limits<float>::infinity());
}

}  // namespace parsers_test
