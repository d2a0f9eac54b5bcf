// The font manager: registration, the current font, the forwards, wrapping
// and the text signals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/text_convert.h"
#include "objectmodel/field_value.h"
#include "pictures/support/game_font_fixture.h"
#include "schema/game_ids.h"

namespace font_manager_test {

namespace fid = schema::id;

namespace {

// UTF-8 copies let the expected lists be plain string literals and come out readable when a
// comparison fails.
std::vector<std::string> Narrow(const std::vector<TString>& lines) {
  std::vector<std::string> out;
  for (const TString& l : lines) out.push_back(WideToUtf8(l));
  return out;
}

// Each letter's ink fills its whole 10 x 10 cell, so cropping to the ink takes nothing away and
// the quad corners in the tests are plain sums of tens.
class FontManager : public GameFontTest {
 public:
  void SetUp() override {
    // The base set-up goes first, since the picture is written with what the base fixture
    // provides.
    GameFontTest::SetUp();
    sprite = WriteLetterPicture("ab.png", 20, 10,
                                {{{0, 0, 10, 10}, {0, 0, 10, 10}, 0xFFFFFF},
                                 {{10, 0, 10, 10}, {0, 0, 10, 10}, 0xFFFFFF}});
  }
  // Letters a, b and the space, every one 10 wide; letter height 10.
  TKesObjRef Font(const char16_t* name) { return MakeBitmapFont(name, u"ab", {{0, 0, 10, 10}, {10, 0, 10, 10}}, sprite); }
  // CreateFonts takes its objects as a reference list, and the order given here becomes the index
  // order that GetFont answers to.
  TKesObjRefList List(const std::vector<TKesObjRef>& objects) {
    TKesObjRefList list;
    for (const TKesObjRef& o : objects) list.PushBack(o, false);
    return list;
  }
  TSprite sprite;
};

// One font is registered but none is current. Measuring must then write zeros, while breaking,
// wrapping and drawing must leave their targets as they were.
TEST_F(FontManager, WithoutACurrentFontNothingHappens) {
  fonts->CreateFonts(List({Font(u"A")}));
  ASSERT_EQ(fonts->GetFontCount(), 1);
  // A null object with no request to create clears the selection.
  fonts->SetCurrentFont(TKesObjRef(), false);
  ASSERT_EQ(fonts->GetCurrentFont(), nullptr);
  // Starting from 5 shows that the zeros are written by the call and not left over.
  int32_t w = 5, h = 5;
  fonts->MeasureText(u"ab", w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  w = h = 5;
  fonts->MeasureLines({u"ab"}, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(fonts->GetLineHeight(), 0);
  // The list is not even cleared: "x" put in beforehand is still there afterwards.
  std::vector<TString> lines{u"x"};
  fonts->BreakLines(u"ab ab", lines);
  EXPECT_EQ(Narrow(lines), (std::vector<std::string>{"x"}));
  // At width 10 a current font would split "aa bb", which is 50 wide, so the unchanged list shows
  // that wrapping was skipped.
  lines = {u"aa bb", u"ab"};
  fonts->WrapLines(lines, 10);
  EXPECT_EQ(Narrow(lines), (std::vector<std::string>{"aa bb", "ab"}));
  device->draws.clear();
  fonts->DrawText(TMatrix3(), u"ab", 0, TPoint(), 1);
  fonts->DrawLines(TMatrix3(), {u"ab"}, {20}, 0, TPoint(), 1);
  EXPECT_TRUE(device->draws.empty());
}

// An index outside the list is folded into it, and the folded value is both returned and written
// back through the reference.
TEST_F(FontManager, SelectFontByIndexWrapsIntoTheList) {
  // With an empty list there is nothing to fold by: the answer is 0, the caller's index stays 7
  // and no font becomes current.
  int32_t index = 7;
  EXPECT_EQ(fonts->SelectFontByIndex(index), 0);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(fonts->GetCurrentFont(), nullptr);

  fonts->CreateFonts(List({Font(u"A"), Font(u"B"), Font(u"C")}));
  struct Case {
    int32_t in, out;
  };
  // With three fonts, -7 leaves the remainder -1, which plus 3 gives 2; 301 is 100 rounds of 3 and
  // 1 over. A bare remainder would give negative indexes for the first two cases.
  for (const Case& c : {Case{-1, 2}, Case{-7, 2}, Case{5, 2}, Case{3, 0}, Case{1, 1}, Case{0, 0}, Case{301, 1}}) {
    index = c.in;
    EXPECT_EQ(fonts->SelectFontByIndex(index), c.out) << c.in;
    EXPECT_EQ(index, c.out) << c.in;
    EXPECT_EQ(fonts->GetCurrentFont(), fonts->GetFont(c.out)) << c.in;
  }
}

// The second argument decides what happens to an object that has no font yet: false clears the
// current font, true creates one and selects it.
TEST_F(FontManager, SetCurrentFontCreatesOnlyWhenAsked) {
  TKesObjRef a = Font(u"A"), b = Font(u"B");
  fonts->CreateFonts(List({a}));
  fonts->SetCurrentFont(a, false);
  EXPECT_EQ(fonts->GetCurrentFont(), fonts->FindFont(a));
  // b is unregistered here, so a does not stay current. A caller that passes false must expect to
  // end up without a font.
  fonts->SetCurrentFont(b, false);
  EXPECT_EQ(fonts->GetCurrentFont(), nullptr);
  EXPECT_EQ(fonts->GetFontCount(), 1);
  fonts->SetCurrentFont(b, true);
  EXPECT_EQ(fonts->GetFontCount(), 2);
  ASSERT_NE(fonts->GetCurrentFont(), nullptr);
  EXPECT_EQ(fonts->GetCurrentFont(), fonts->FindFont(b));
  EXPECT_TRUE(fonts->GetCurrentFont()->fontObject.Equals(b));
}

// CreateFonts appends and does not look for existing entries, so one object can have two fonts.
// The lookup by object then gives the later one, while the index still reaches the earlier.
TEST_F(FontManager, CreatingTwiceDoublesTheListAndFindsTheNewerFonts) {
  TKesObjRef a = Font(u"A"), b = Font(u"B");
  fonts->CreateFonts(List({a, b}));
  TCFont* firstA = fonts->FindFont(a);
  fonts->CreateFonts(List({a, b}));
  EXPECT_EQ(fonts->GetFontCount(), 4);
  // The first call filled indexes 0 and 1, the second 2 and 3.
  EXPECT_EQ(fonts->FindFont(a), fonts->GetFont(2));
  EXPECT_EQ(fonts->FindFont(b), fonts->GetFont(3));
  EXPECT_NE(fonts->FindFont(a), firstA);
  EXPECT_EQ(fonts->GetFont(0), firstA);
  EXPECT_EQ(fonts->FindFont(TKesObjRef()), nullptr);
}

TEST_F(FontManager, KeysLandInBucketsByTheirUnsignedValue) {
  // More keys than buckets: chains in every bucket, each key found again.
  std::vector<TKesObjRef> objects;
  // The 300 fonts share one name and the same cells, so just the object tells them apart in the
  // lookup.
  for (int32_t i = 0; i < 300; ++i) objects.push_back(Font(u"F"));
  fonts->CreateFonts(List(objects));
  for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(fonts->FindFont(objects[i]), fonts->GetFont(int32_t(i)));
}

// A linked font takes its letters from the base font, but whether and where to break lines comes
// from the font that is current.
TEST_F(FontManager, BreakLinesUsesTheCurrentFontsOwnSettings) {
  TKesObjRef base = Font(u"Base");
  TKesObjRef linked = Font(u"Linked");
  linked.SetLink(fid::FontFont, base, false);
  fonts->CreateFonts(List({base, linked}));
  struct Case {
    bool autoBreak;
    int32_t width;
    std::vector<std::string> lines;
  };
  // "aa bb" is five characters of 10, so 50 wide. It breaks at 30, stays whole at 1000, and stays
  // whole at 30 when breaking is off.
  for (const Case& c : {Case{false, 30, {"aa bb"}}, Case{true, 30, {"aa", "bb"}}, Case{true, 1000, {"aa bb"}}}) {
    // These are set silently after CreateFonts, so the values must be read later than the font's
    // construction for the cases to differ.
    linked.SetBool(fid::FontAutoLineBreak, c.autoBreak, kSetSilent);
    linked.SetInt(fid::FontLineWidth, c.width, kSetSilent);
    // The base font's own settings do not count.
    base.SetBool(fid::FontAutoLineBreak, !c.autoBreak, kSetSilent);
    // Width 5 with the opposite flag would give other lines in each case if the base font were
    // asked.
    base.SetInt(fid::FontLineWidth, 5, kSetSilent);
    fonts->SetCurrentFont(linked, false);
    std::vector<TString> lines;
    fonts->BreakLines(u"aa bb", lines);
    EXPECT_EQ(Narrow(lines), c.lines) << c.autoBreak << " " << c.width;
  }
}

// Pieces take the place of their line, so the lines after it move down and the list grows while it
// is being worked through.
TEST_F(FontManager, WrapLinesReplacesLinesByTheirPieces) {
  fonts->CreateFonts(List({Font(u"A")}));
  int32_t index = 0;
  fonts->SelectFontByIndex(index);
  // "ab" is 20 wide and fits into 30; "aa bb" is 50 wide and becomes two lines.
  std::vector<TString> lines{u"ab", u"aa bb"};
  fonts->WrapLines(lines, 30);
  EXPECT_EQ(Narrow(lines), (std::vector<std::string>{"ab", "aa", "bb"}));
  // Two words with their space already take 50, so "ab ab ab" falls into three lines, and the
  // short "a" between the split lines keeps its place.
  lines = {u"aa bb", u"a", u"ab ab ab"};
  fonts->WrapLines(lines, 30);
  EXPECT_EQ(Narrow(lines), (std::vector<std::string>{"aa", "bb", "a", "ab", "ab", "ab"}));
  lines.clear();
  fonts->WrapLines(lines, 30);
  EXPECT_TRUE(lines.empty());
}

TEST_F(FontManager, ForwardsReachTheCurrentFont) {
  TKesObjRef a = Font(u"A");
  a.SetInt(fid::VerticalLetterSpacing, 2, kSetSilent);
  fonts->CreateFonts(List({a}));
  fonts->SetCurrentFont(a, false);
  // Letter height 10 plus vertical spacing 2.
  EXPECT_EQ(fonts->GetLineHeight(), 12);
  int32_t w = 0, h = 0;
  // The wider line gives the width, 20. The height is 22, one full line of 12 and a last one of
  // 10, because the spacing below the last line is not counted.
  fonts->MeasureText(u"ab\nb", w, h);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 22);
  fonts->MeasureLines({u"a", u"abb"}, w, h);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 22);
  device->draws.clear();
  fonts->DrawText(TMatrix3(), u"", 0, TPoint(), 1);
  EXPECT_TRUE(device->draws.empty()) << "an empty text draws nothing";
  // With alignment 1 the x of the point is the right edge: 50 less the text's 20 puts the first
  // letter at 30.
  fonts->DrawText(TMatrix3(), u"ab", 1, TPoint(50, 5), 1);
  ASSERT_EQ(device->draws.size(), 1u);
  EXPECT_EQ(QuadCorners(device->draws[0]), (std::vector<TPoint>{{30, 5}, {40, 5}}));
  device->draws.clear();
  // The line widths are handed in, and each line is placed by its own: 50 - 10 = 40 and 50 - 20 =
  // 30. The second line starts 12 lower, at 17, and both lines go out in one draw.
  fonts->DrawLines(TMatrix3(), {u"a", u"ab"}, {10, 20}, 1, TPoint(50, 5), 1);
  ASSERT_EQ(device->draws.size(), 1u);
  EXPECT_EQ(QuadCorners(device->draws[0]), (std::vector<TPoint>{{40, 5}, {30, 17}, {40, 17}}));
}

// ---------------------------------------------------------------- signals

TEST_F(FontManager, TheLinesSignalSelectsTheKeysFontAndCentresEachLine) {
  TKesObjRef a = Font(u"A"), b = Font(u"B");
  fonts->CreateFonts(List({a, b}));
  TSignalRecord record;
  record.code = kSignalDrawTextLines;
  record.text = u"a\nbb";
  // In this signal a and b carry the point and c carries the font's key.
  record.a = 100;
  record.b = 40;
  record.c = TCFont::KeyOf(b);
  int32_t result = -1;
  device->draws.clear();
  fonts->HandleSignal(record, result);
  EXPECT_EQ(result, 8196);
  EXPECT_EQ(fonts->GetCurrentFont(), fonts->FindFont(b));
  ASSERT_EQ(device->draws.size(), 1u);
  // a (10 wide) centred on 100, bb (20 wide) too, one line lower.
  EXPECT_EQ(QuadCorners(device->draws[0]), (std::vector<TPoint>{{95, 40}, {90, 50}, {100, 50}}));

  // An unregistered key draws nothing and leaves no font current.
  record.c = TCFont::KeyOf(b) + 1000;
  device->draws.clear();
  TSignalAnswer answer;
  fonts->Receive(record, answer);
  // The answer code is the same as for a drawn text, so a sender cannot tell from it whether
  // anything was drawn.
  EXPECT_EQ(answer.code, 8196u);
  EXPECT_EQ(fonts->GetCurrentFont(), nullptr);
  EXPECT_TRUE(device->draws.empty());
}

// Unlike the lines signal, this one names no font and draws with whatever font is current.
TEST_F(FontManager, TheTextSignalDrawsCentredInTheCurrentFont) {
  TKesObjRef a = Font(u"A");
  fonts->CreateFonts(List({a}));
  TSignalRecord record;
  record.code = kSignalDrawText;
  record.text = u"ab";
  record.a = 60;
  record.b = 7;
  int32_t result = -1;
  device->draws.clear();
  fonts->HandleSignal(record, result);
  // The signal counts as handled even though there was no font to draw with.
  EXPECT_EQ(result, 8195);
  EXPECT_TRUE(device->draws.empty()) << "no font is current yet";
  fonts->SetCurrentFont(a, false);
  fonts->HandleSignal(record, result);
  ASSERT_EQ(device->draws.size(), 1u);
  // Text 20 wide centred on 60 starts at 50.
  EXPECT_EQ(QuadCorners(device->draws[0]), (std::vector<TPoint>{{50, 7}, {60, 7}}));
  // Other signals are not the manager's.
  for (uint32_t code : {0u, 256u, 4097u, 8194u, 8197u}) {
    // 8194 and 8197 lie directly beside the two handled codes, so a range check that is off by one
    // shows up here.
    record.code = code;
    result = -1;
    fonts->HandleSignal(record, result);
    EXPECT_EQ(result, 0) << code;
    TSignalAnswer answer;
    // A code of 99 beforehand shows that Receive writes the zero itself.
    answer.code = 99;
    fonts->Receive(record, answer);
    EXPECT_EQ(answer.code, 0u) << code;
  }
}

// The manager has to pass over the bitmap font, which has no TrueType part, and still reach the
// font behind it.
TEST_F(FontManager, CheckGlyphAtlasesReachesEveryTrueTypeFont) {
  TKesObjRef tt = MakeTrueTypeFont(u"TT", 16);
  fonts->CreateFonts(List({Font(u"A"), tt}));
  TCFont* font = fonts->FindFont(tt);
  ASSERT_TRUE(font->trueType && font->trueType->loaded);
  // Rendering a glyph takes up atlas space, so there is something for the reset to free.
  font->trueType->GetGlyph('A');
  const int32_t used = font->trueType->atlas.usedArea;
  ASSERT_GT(used, 0);
  // Set by hand here in place of filling the atlas; CheckGlyphAtlases acts on this request.
  font->trueType->resetRequested = true;
  fonts->CheckGlyphAtlases();
  EXPECT_LT(font->trueType->atlas.usedArea, used);
}

}  // namespace

}  // namespace font_manager_test
