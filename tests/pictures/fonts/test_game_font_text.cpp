// Game fonts: measuring, line breaking, alignment and drawing of bitmap and
// TrueType fonts, and of fonts that draw through a base font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/text_convert.h"
#include "objectmodel/field_value.h"
#include "pictures/support/font_config.h"
#include "pictures/support/game_font_fixture.h"
#include "schema/game_ids.h"
#include "support/log_capture.h"

namespace game_font_text_test {

namespace fid = schema::id;

namespace {

std::string Narrow(const TString& s) { return WideToUtf8(s); }

std::vector<std::string> Narrow(const std::vector<TString>& lines) {
  std::vector<std::string> out;
  for (const TString& l : lines) out.push_back(Narrow(l));
  return out;
}

TString Wide(const std::string& s) { return TString::ConstructFromUtf8(s); }

// Letters a, b, c of advances 5, 6, 4, each cell wholly ink; letter height
// 10 and vertical spacing 3.
class BitmapText : public GameFontTest {
 public:
  void SetUp() override {
    GameFontTest::SetUp();
    const TSprite sprite = WriteLetterPicture("abc.png", 15, 10,
                                              {{{0, 0, 5, 10}, {0, 0, 5, 10}, 0xFF0000},
                                               {{5, 0, 6, 10}, {0, 0, 6, 10}, 0x00FF00},
                                               {{11, 0, 4, 10}, {0, 0, 4, 10}, 0x0000FF}});
    // The trailing numbers are the letter height 10, letter spacing 0 and vertical spacing 3, so
    // each further line starts 13 lower. A space is 10 wide in this font.
    object = MakeBitmapFont(u"Abc", u"abc", {{0, 0, 5, 10}, {5, 0, 6, 10}, {11, 0, 4, 10}}, sprite, 10, 0, 3);
    font = std::make_unique<TCFont>(object, fonts.get());
  }
  void TearDown() override {
    // The font holds a plain pointer taken from fonts, so it goes before the base fixture tears
    // down.
    font.reset();
    GameFontTest::TearDown();
  }
  // The quads of the one draw the text makes.
  std::vector<TPoint> Draw(const TString& text, int32_t alignment, TPoint at) {
    // Earlier draws are dropped so that index 0 belongs to this text. The size is checked with
    // EXPECT because ASSERT cannot be used in a function that returns a value, and the empty check
    // then guards the index.
    device->draws.clear();
    font->DrawText(TMatrix3(), text, alignment, at, 1, -1);
    EXPECT_EQ(device->draws.size(), 1u);
    return device->draws.empty() ? std::vector<TPoint>() : QuadCorners(device->draws[0]);
  }
  TKesObjRef object;
  std::unique_ptr<TCFont> font;
};

TEST_F(BitmapText, Measuring) {
  struct Case {
    const char* text;
    int32_t spacing;
    int32_t width, height;
  };
  // The width is that of the widest line, with the letter spacing counted only between letters:
  // "ab" at -1 is 5 - 1 + 6 = 10, and "a b" at 2 is 5 + 2 + 10 + 2 + 6 = 25. The height is 10 for
  // each line plus 3 between lines, so three lines give 36, and an empty text still counts as one
  // line.
  const Case cases[] = {
      {"ab\r\ncd", 0, 14, 23},   // c is 4, d falls back to the space (10)
      {"ab\r\rcd", 0, 14, 36},   // CR CR is two breaks
      {"ab\n\rc", 0, 11, 23},    // LF CR is one
      {"ab\n\nc", 0, 11, 36},
      {"ab", -1, 10, 10},
      {"a", -1, 5, 10},
      {"", 0, 0, 10},
      {"\n", 0, 0, 23},
      {"a b", 2, 25, 10},
      {"abc\nab", 0, 15, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // One font serves all the cases, so a spacing written to the object has to count at the next
    // measuring without building the font again.
    object.SetInt(fid::FontLetterSpacing, c.spacing, kSetSilent);
    int32_t w = -1, h = -1;
    font->MeasureText(Wide(c.text), w, h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
}

TEST_F(BitmapText, MeasuringLines) {
  int32_t w = -1, h = -1;
  // An empty list is 0 high, unlike an empty text, which MeasureText counts as one line of 10.
  font->MeasureLines({}, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  font->MeasureLines({u"ab", u"abc", u"a"}, w, h);
  EXPECT_EQ(w, 15);
  EXPECT_EQ(h, 10 + 3 + 10 + 3 + 10);
}

TEST_F(BitmapText, BreakingLines) {
  // Every letter and the space 10 wide.
  TKesObjRef even = MakeBitmapFont(u"Even", u"ab", {{0, 0, 10, 10}, {10, 0, 10, 10}}, TSprite(), 10);
  TCFont tens(even, fonts.get());
  struct Case {
    const char* text;
    int32_t maximum;
    std::vector<std::string> lines;
  };
  // A break at a space drops that space, and a word is not split even when it is wider than the
  // maximum, as with the four letters (40) at 30. "aa bb" would be exactly 50 wide and is still
  // broken at 50, so reaching the maximum is already too much there. With -1 only the breaks in
  // the text count.
  const Case cases[] = {
      {"aaaa bbbb", 60, {"aaaa", "bbbb"}},
      {"aaaa bbbb", 30, {"aaaa", "bbbb"}},
      {"aaaa bbbb", 100, {"aaaa bbbb"}},
      {"aa bb aa", 50, {"aa", "bb", "aa"}},
      {"a\nb\r\nab", -1, {"a", "b", "ab"}},
      {"a\n\nb", -1, {"a", "", "b"}},
      {"a\r\rb", -1, {"a", "", "b"}},
      {"a\n", -1, {"a", ""}},
      {"", -1, {""}},
      {"", 30, {""}},
      {"aaaaaaaa", 20, {"aaaaaaaa"}},
      {"ab ab\nab ab", 40, {"ab", "ab", "ab", "ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.maximum));
    // The entry already in the list shows that BreakLines appends and does not clear what the
    // caller passes.
    std::vector<TString> lines{u"kept"};
    tens.BreakLines(Wide(c.text), lines, c.maximum);
    std::vector<std::string> want{"kept"};
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(Narrow(lines), want);
  }
}

TEST_F(BitmapText, AlignX) {
  struct Case {
    int32_t alignment, x, line, block, want;
  };
  // 0 keeps x, 1 subtracts the line and 2 half the line. 3 subtracts half the block, 4 ends the
  // line at x plus half the block (100 + 25 - 30 = 95), and 5 adds half of what the line lacks to
  // the block ((50 - 31) / 2 = 9). Halves round down even below zero: -31 becomes -16, hence 116
  // and not 115. Other alignments give 0 whatever x is.
  const Case cases[] = {
      {2, 100, 31, 0, 85},  {5, 100, 30, 50, 110}, {9, 100, 30, 50, 0},  {-1, 100, 30, 50, 0},
      {0, 100, 30, 50, 100}, {1, 100, 30, 50, 70},  {3, 100, 31, 51, 75}, {4, 100, 30, 51, 95},
      {2, 100, -31, 0, 116}, {5, 100, 31, 50, 109},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TCFont::AlignX(c.alignment, c.x, c.line, c.block), c.want)
        << c.alignment << " " << c.x << " " << c.line << " " << c.block;
}

TEST_F(BitmapText, ATextIsOneDrawCallWithALetterQuadEach) {
  const std::vector<TPoint> quads = Draw(u"abca", 0, TPoint(20, 30));
  EXPECT_EQ(quads, (std::vector<TPoint>{{20, 30}, {25, 30}, {31, 30}, {35, 30}}));
  ASSERT_EQ(device->draws.size(), 1u);
  // Each letter quad takes six indices, two triangles, though it has four corners.
  EXPECT_EQ(device->draws[0].count, 4 * 6);
}

TEST_F(BitmapText, SpacesAndKerningMoveThePen) {
  object.SetInt(fid::FontLetterSpacing, 1, kSetSilent);
  // The space has no quad but moves the pen, and the spacing applies on both sides of it: 5 + 1 +
  // 10 + 1 = 17.
  EXPECT_EQ(Draw(u"a b", 0, TPoint(0, 0)), (std::vector<TPoint>{{0, 0}, {17, 0}}));
  TKesObjRef kerned = MakeBitmapFont(u"Kerned", u"abc", {{0, 0, 5, 10}, {5, 0, 6, 10}, {11, 0, 4, 10}},
                                     object.GetSprite(fid::FontSprite), 10, 1, 3);
  // A kerning value is subtracted and takes the place of the letter spacing for that pair: b
  // starts at 5 - 3 = 2, and the second a at 2 + 6 + 1 = 9.
  kerned.SetStr(fid::FontKerning, u"ab=3", kSetSilent);
  font = std::make_unique<TCFont>(kerned, fonts.get());
  // a to b: -3 instead of 1; b to a: 1.
  EXPECT_EQ(Draw(u"aba", 0, TPoint(0, 0)), (std::vector<TPoint>{{0, 0}, {2, 0}, {9, 0}}));
}

TEST_F(BitmapText, AlignmentOneEndsEveryLineAtX) {
  // The lines are 11 and 6 wide, so they start at 89 and 94, and the second one stands 10 + 3
  // lower.
  EXPECT_EQ(Draw(u"ab\r\nb", 1, TPoint(100, 40)), (std::vector<TPoint>{{89, 40}, {94, 40}, {94, 53}}));
  EXPECT_EQ(Draw(u"ab\nc\nabc", 1, TPoint(100, 0)),
            (std::vector<TPoint>{{89, 0}, {94, 0}, {96, 13}, {85, 26}, {90, 26}, {96, 26}}));
}

TEST_F(BitmapText, BlockAlignmentsUseTheWidestLine) {
  // Lines abc (15) and a (5): block 15.
  struct Case {
    int32_t alignment;
    std::vector<TPoint> quads;
  };
  // Half of 15 rounds down to 7 and half of 5 to 2. So 2 starts the lines at 43 and 48, 3 starts
  // both at 43, 4 ends both at 57, and 5 moves the short line in by (15 - 5) / 2 = 5. 7 is not a
  // known alignment, so its lines start at 0 and the given 50 is lost.
  const Case cases[] = {
      {0, {{50, 0}, {55, 0}, {61, 0}, {50, 13}}},
      {2, {{43, 0}, {48, 0}, {54, 0}, {48, 13}}},
      {3, {{43, 0}, {48, 0}, {54, 0}, {43, 13}}},
      {4, {{42, 0}, {47, 0}, {53, 0}, {52, 13}}},
      {5, {{50, 0}, {55, 0}, {61, 0}, {55, 13}}},
      {7, {{0, 0}, {5, 0}, {11, 0}, {0, 13}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Draw(u"abc\na", c.alignment, TPoint(50, 0)), c.quads) << c.alignment;
}

TEST_F(BitmapText, OnlyTheStartPointIsTransformed) {
  TMatrix3 shift;
  // Elements 6 and 7 are the translation. The start (1, 1) becomes (8, 10), and b follows at a's
  // plain advance of 5.
  shift[6] = 7;
  shift[7] = 9;
  device->draws.clear();
  font->DrawText(shift, u"ab", 0, TPoint(1, 1), 1, -1);
  ASSERT_EQ(device->draws.size(), 1u);
  EXPECT_EQ(QuadCorners(device->draws[0]), (std::vector<TPoint>{{8, 10}, {13, 10}}));
}

TEST_F(BitmapText, DrawingLines) {
  device->draws.clear();
  // The widths passed in place the lines: 30 - 11 = 19 and 30 - 4 = 26. All the lines share one
  // draw call.
  font->DrawLines(TMatrix3(), {u"ab", u"c"}, {11, 4}, 1, TPoint(30, 5), 1, -1);
  ASSERT_EQ(device->draws.size(), 1u);
  EXPECT_EQ(QuadCorners(device->draws[0]), (std::vector<TPoint>{{19, 5}, {24, 5}, {26, 18}}));
  // Missing widths are measured, not read past the list.
  device->draws.clear();
  font->DrawLines(TMatrix3(), {u"ab", u"c", u"abc"}, {11}, 1, TPoint(30, 0), 1, -1);
  ASSERT_EQ(device->draws.size(), 1u);
  EXPECT_EQ(QuadCorners(device->draws[0]),
            (std::vector<TPoint>{{19, 0}, {24, 0}, {26, 13}, {15, 26}, {20, 26}, {26, 26}}));
  // A line feed inside a line is drawn as the letter it maps to (the space).
  device->draws.clear();
  // The line feed takes the space's width of 10 and starts no new line, so b stands at 5 + 10 = 15
  // on the same height.
  font->DrawLines(TMatrix3(), {u"a\nb"}, {21}, 0, TPoint(0, 0), 1, -1);
  ASSERT_EQ(device->draws.size(), 1u);
  EXPECT_EQ(QuadCorners(device->draws[0]), (std::vector<TPoint>{{0, 0}, {15, 0}}));
}

TEST_F(BitmapText, TheColourTintsTheLetters) {
  device->draws.clear();
  // The lowest byte of a colour is red, and the components are multiplied by the alpha, so full
  // red at 0.5 arrives as 0.5 in both red and alpha.
  font->DrawText(TMatrix3(), u"a", 0, TPoint(0, 0), 0.5f, 0x0000FF);
  ASSERT_EQ(device->draws.size(), 1u);
  EXPECT_EQ(device->draws[0].colour, (std::vector<float>{0.5f, 0, 0, 0.5f}));
}

// ---------------------------------------------------------------- TrueType

class TrueTypeText : public GameFontTest {
 public:
  void SetUp() override {
    GameFontTest::SetUp();
    object = MakeTrueTypeFont(u"Sans", 20, 0xFFFFFF);
    object.SetInt(fid::VerticalLetterSpacing, 4, kSetSilent);
    font = std::make_unique<TCFont>(object, fonts.get());
    // The tests below use trueType without checking it. A fatal failure in SetUp keeps the test
    // body from running, so they never reach a null pointer.
    ASSERT_TRUE(font->trueType && font->trueType->loaded);
  }
  void TearDown() override {
    font.reset();
    GameFontTest::TearDown();
  }
  // Where the last draw puts its origin.
  TPoint LastOrigin() const { return device->draws.empty() ? TPoint(-1, -1) : DrawOrigin(device->draws.size() - 1); }
  TKesObjRef object;
  std::unique_ptr<TCFont> font;
};

TEST_F(TrueTypeText, MeasuresOneLineWhateverTheTextHolds) {
  int32_t w = -1, h = -1;
  // Unlike a bitmap font, a TrueType font gives the height of a single line here despite the
  // break. The 4 is the vertical spacing set in SetUp.
  font->MeasureText(u"a\nbb", w, h);
  EXPECT_EQ(w, font->trueType->GetTextWidth("bb"));
  EXPECT_GT(w, 0);
  EXPECT_EQ(h, font->trueType->lineHeight + 4);
  EXPECT_EQ(font->GetLineHeight(), font->trueType->lineHeight + 4);
}

TEST_F(TrueTypeText, BreakingLines) {
  struct Case {
    const char* text;
    int32_t maximum;
    std::vector<std::string> lines;
  };
  // CR LF makes two breaks here, where a bitmap font makes one. A maximum of 1 is narrower than
  // any of the words, so every space becomes a break while the words stay whole, multibyte ones
  // included.
  const Case cases[] = {
      {"a\n\nb", -1, {"a", "", "b"}},
      {"a\r\nb", -1, {"a", "", "b"}},
      {"", -1, {""}},
      {"a\n", -1, {"a", ""}},
      {"aa bb cc", 1, {"aa", "bb", "cc"}},
      {"aa bb cc", 100000, {"aa bb cc"}},
      {"\xC3\xA4\xC3\xA4 \xE2\x82\xAC", 1, {"\xC3\xA4\xC3\xA4", "\xE2\x82\xAC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<TString> lines;
    font->BreakLines(Wide(c.text), lines, c.maximum);
    EXPECT_EQ(Narrow(lines), c.lines);
  }
}

TEST_F(TrueTypeText, AlignmentMovesOnlyForOneAndTwo) {
  // A text of odd width, so that halving shows its rounding.
  TString text;
  int32_t width = 0;
  // Widths depend on the font's rendering, so an odd one is searched for and not assumed. If none
  // turns up, text stays empty and the assertion below stops the test.
  for (const char* candidate : {"Hello", "Hi", "Hix", "Hxy", "Wave", "Mm", "Tq"}) {
    width = font->trueType->GetTextWidth(candidate);
    if (width % 2 == 1) {
      text = Wide(candidate);
      break;
    }
  }
  ASSERT_FALSE(text.empty()) << "no text of odd width";
  font->DrawText(TMatrix3(), text, 0, TPoint(200, 50), 1, -1);
  EXPECT_EQ(LastOrigin().x, 200);
  struct Case {
    int32_t alignment;
    int32_t shift;
  };
  // Half the width rounds down, so a width of 41 would move the text by 20. 3, 5 and 9 leave x
  // alone, although bitmap fonts shift for 3 and 5 and fall to 0 for 9.
  for (const Case& c : {Case{1, width}, Case{2, width / 2}, Case{3, 0}, Case{5, 0}, Case{9, 0}}) {
    font->DrawText(TMatrix3(), text, c.alignment, TPoint(200, 50), 1, -1);
    EXPECT_EQ(LastOrigin().x, 200 - c.shift) << c.alignment;
  }
}

TEST_F(TrueTypeText, DrawsInFontColorOrInTheGivenColourForOneDraw) {
  object.SetInt(fid::FontColor, 0x00FF00, kSetSilent);
  font->trueType->colour = 0x00FF00;
  device->draws.clear();
  font->DrawText(TMatrix3(), u"A", 0, TPoint(10, 10), 1, -1);
  ASSERT_FALSE(device->draws.empty());
  EXPECT_EQ(device->draws.back().colour, (std::vector<float>{0, 1, 0, 1}));
  device->draws.clear();
  // The colour given here replaces the font's own for this draw. The -1 in the draws before and
  // after it means no colour given, and the last one shows that green is back.
  font->DrawText(TMatrix3(), u"A", 0, TPoint(10, 10), 1, 0x0000FF);
  ASSERT_FALSE(device->draws.empty());
  EXPECT_EQ(device->draws.back().colour, (std::vector<float>{1, 0, 0, 1}));
  device->draws.clear();
  font->DrawText(TMatrix3(), u"A", 0, TPoint(10, 10), 1, -1);
  ASSERT_FALSE(device->draws.empty());
  EXPECT_EQ(device->draws.back().colour, (std::vector<float>{0, 1, 0, 1}));
  EXPECT_EQ(font->trueType->colour, 0x00FF00);
}

TEST_F(TrueTypeText, DrawingLinesStepsByTheLineHeight) {
  const int32_t wb = font->trueType->GetTextWidth("b");
  const int32_t wbb = font->trueType->GetTextWidth("bb");
  // Draws are counted from here, since the list is not cleared first. A TrueType font makes one
  // draw for each line, where a bitmap font makes one for all.
  const size_t first = device->draws.size();
  font->DrawLines(TMatrix3(), {u"b", u"bb"}, {wb, wbb}, 1, TPoint(100, 20), 1, -1);
  ASSERT_EQ(device->draws.size(), first + 2);
  const TPoint one = DrawOrigin(first), two = DrawOrigin(first + 1);
  EXPECT_EQ(one.x, 100 - wb);
  EXPECT_EQ(two.x, 100 - wbb);
  EXPECT_EQ(two.y - one.y, font->trueType->lineHeight + 4);
  // Without a colour the font keeps its own.
  EXPECT_EQ(font->trueType->colour, 0xFFFFFF);
}

// ---------------------------------------------------------------- base fonts

TEST_F(GameFontTest, ABaseFontDrawsInTheLinkingFontsColour) {
  TKesObjRef base = MakeTrueTypeFont(u"Base", 20, 0xFFFFFF);
  TKesObjRef linked = MakeTrueTypeFont(u"Linked", 20, 0x0000FF);
  linked.SetLink(fid::FontFont, base, false);
  TKesObjRefList list;
  list.PushBack(base, false);
  list.PushBack(linked, false);
  // Both fonts must be registered, because the linked one has no TrueType font of its own and
  // draws through its base.
  fonts->CreateFonts(list);
  TCFont* font = fonts->FindFont(linked);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->trueType, nullptr);
  device->draws.clear();
  // The green passed in is ignored: the linking font's own colour, red, wins over both it and the
  // base font's white.
  font->DrawText(TMatrix3(), u"A", 0, TPoint(10, 10), 1, 0x00FF00);
  ASSERT_FALSE(device->draws.empty());
  EXPECT_EQ(device->draws.back().colour, (std::vector<float>{1, 0, 0, 1}));
  device->draws.clear();
  font->DrawLines(TMatrix3(), {u"A"}, {10}, 0, TPoint(10, 10), 1, 0x00FF00);
  ASSERT_FALSE(device->draws.empty());
  EXPECT_EQ(device->draws.back().colour, (std::vector<float>{1, 0, 0, 1}));
  // The base font's own draws are white again.
  device->draws.clear();
  fonts->FindFont(base)->DrawText(TMatrix3(), u"A", 0, TPoint(10, 10), 1, -1);
  EXPECT_EQ(device->draws.back().colour, (std::vector<float>{1, 1, 1, 1}));
  // Measuring and breaking are the base font's.
  int32_t w = 0, h = 0, bw = 0, bh = 0;
  font->MeasureText(u"Ab", w, h);
  fonts->FindFont(base)->MeasureText(u"Ab", bw, bh);
  EXPECT_EQ(w, bw);
  EXPECT_EQ(h, bh);
}

TEST_F(GameFontTest, AnUnregisteredBaseFontDoesNothing) {
  TKesObjRef base = MakeTrueTypeFont(u"Base", 20);
  TKesObjRef linked = MakeTrueTypeFont(u"Linked", 20);
  linked.SetLink(fid::FontFont, base, false);
  // CreateFonts is not called, so the manager does not know the base font and the link leads
  // nowhere.
  TCFont font(linked, fonts.get());
  // These values must survive, as MeasureText leaves its outputs untouched when there is no base
  // font. Callers have to set them beforehand.
  int32_t w = 77, h = 88;
  font.MeasureText(u"abc", w, h);
  EXPECT_EQ(w, 77);
  EXPECT_EQ(h, 88);
  // The list stays empty, without even the single empty line that breaking an empty text would
  // give.
  std::vector<TString> lines;
  font.BreakLines(u"abc", lines, -1);
  EXPECT_TRUE(lines.empty());
  device->draws.clear();
  font.DrawText(TMatrix3(), u"abc", 0, TPoint(1, 1), 1, -1);
  EXPECT_TRUE(device->draws.empty());
}

}  // namespace

}  // namespace game_font_text_test
