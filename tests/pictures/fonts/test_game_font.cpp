// Game fonts: letters from alphabet and cells, kerning texts, the letter
// texture, base-font chains and the reload of TrueType fonts on field changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objectmodel/field_value.h"
#include "pictures/support/game_font_fixture.h"
#include "render/texture_pages.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"

namespace game_font_test {

namespace fid = schema::id;

namespace {

using GameFont = GameFontTest;

// Letters are paired with cells up to the shorter of the two lists: three characters and two cells
// give two letters. The space is there in every case, even for an empty alphabet.
TEST_F(GameFont, LettersComeFromTheCommonPrefixOfAlphabetAndCells) {
  struct Case {
    const char16_t* alphabet;
    std::vector<TRect> cells;
    std::u16string letters;  // the code units that have a letter, space included
    int32_t letterHeight;
    const char* info;  // part of the Info line, or null for none
  };
  // When a cell is left over, neither a letter nor a height comes from it: the letters end at b
  // and the height stays 9.
  const Case cases[] = {
      {u"abc", {{0, 0, 5, 9}, {5, 0, 6, 8}}, u" ab", 9, "Alphabet has 3 characters, but there are 2 characters"},
      {u"ab", {{0, 0, 5, 9}, {5, 0, 6, 8}, {11, 0, 4, 4}}, u" ab", 9,
       "Alphabet has 2 characters, but there are 3 characters"},
      {u"", {}, u" ", 0, "does not have a single character."},
      {u"ab", {{0, 0, 5, 7}, {5, 0, 6, 7}}, u" ab", 7, nullptr},
      // A letter that occurs twice keeps its later cell.
      {u"aa", {{0, 0, 5, 7}, {5, 0, 6, 7}}, u" a", 7, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.alphabet, c.alphabet + std::char_traits<char16_t>::length(c.alphabet)));
    // The capture has to be in place before the font is built, since the messages come from its
    // constructor.
    TLogCapture log(kLogInfo);
    TCFont font(MakeBitmapFont(u"F", c.alphabet, c.cells, TSprite(), 13), fonts.get());
    std::u16string have;
    // The comparison below relies on the letters being walked in ascending code units, which is
    // why the space comes first in each expected string.
    for (const auto& [code, letter] : font.letters) have.push_back(static_cast<char16_t>(code));
    EXPECT_EQ(have, c.letters);
    EXPECT_EQ(font.letterHeight, c.letterHeight);
    if (c.info) {
      EXPECT_EQ(log.Count(c.info), 1) << log.Joined();
    } else {
      EXPECT_EQ(log.Count("Font"), 0) << log.Joined();
    }
    // The space has an advance but nothing to draw: its rectangle is empty and 13, unlike any
    // cell's width, is the font's space width.
    const TFontLetter space = font.GetLetter(u' ');
    EXPECT_EQ(space.advance, 13);
    EXPECT_EQ(space.rect, TRect(0, 0, 0, 0));
  }
  // The later of the two cells starts at x = 5, so the rectangle tells which one was kept.
  TCFont twice(MakeBitmapFont(u"F", u"aa", {{0, 0, 5, 7}, {5, 0, 6, 7}}), fonts.get());
  EXPECT_EQ(twice.GetLetter(u'a').rect, TRect(5, 0, 6, 7));
}

// The name and the object id let a reader of the log find the font, so the line is checked as a
// whole.
TEST_F(GameFont, MessagesNameTheFontAndItsId) {
  TLogCapture log(kLogInfo);
  TKesObjRef object = MakeBitmapFont(u"Title", u"abc", {{0, 0, 5, 9}, {5, 0, 6, 8}});
  TCFont font(object, fonts.get());
  // The id is put together at run time because object ids are handed out when the object is made.
  const std::string id = std::to_string(object.GetId().GetObjectId());
  EXPECT_EQ(log.Count("Font \"Title\" (Id: " + id + "): Number of font characters does not match with alphabet. "
                      "Alphabet has 3 characters, but there are 2 characters in the font picture."),
            1)
      << log.Joined();
}

// The space still uses up its cell, which is why b gets the third cell, 6 wide, and not the
// second, 30 wide.
TEST_F(GameFont, AnAlphabetSpaceGetsTheSpaceWidthNotItsCell) {
  TCFont font(MakeBitmapFont(u"F", u"a b", {{0, 0, 5, 9}, {5, 0, 30, 9}, {35, 0, 6, 9}}, TSprite(), 7), fonts.get());
  EXPECT_EQ(font.GetLetter(u' ').advance, 7);
  EXPECT_EQ(font.GetLetter(u' ').rect, TRect(0, 0, 0, 0));
  EXPECT_EQ(font.GetLetter(u'b').advance, 6);
}

// A lookup never comes back empty-handed: an unknown character is shown as the first letter in
// code unit order, not in alphabet order.
TEST_F(GameFont, AMissingLetterIsTheOneWithTheSmallestCodeUnit) {
  TCFont font(MakeBitmapFont(u"F", u"zb", {{0, 0, 5, 9}, {5, 0, 6, 9}}, TSprite(), 8), fonts.get());
  // Of the space (0x20), b and z the space is the smallest, so q becomes a gap of 8.
  EXPECT_EQ(font.GetLetter(u'q').character, u' ');
  EXPECT_EQ(font.GetLetterWidth(u'q'), 8);
  // Below the space, a control character is the smallest.
  TCFont control(MakeBitmapFont(u"F", u"\x01z", {{0, 0, 3, 9}, {5, 0, 6, 9}}), fonts.get());
  // The alphabet holds U+0001, which lies below the space, so q now takes that letter with its
  // width of 3.
  EXPECT_EQ(control.GetLetter(u'q').character, 1);
  EXPECT_EQ(control.GetLetterWidth(u'q'), 3);
}

TEST_F(GameFont, WideCellsAdvanceByTheirWidth) {
  // The widths lie on both sides of 127 and 255. Held in a signed byte 130 would turn into -126,
  // and held in an unsigned byte 300 would turn into 44.
  for (int32_t width : {127, 128, 130, 200, 300}) {
    TCFont font(MakeBitmapFont(u"F", u"a", {{0, 0, width, 9}}, TSprite(), 250), fonts.get());
    EXPECT_EQ(font.GetLetterWidth(u'a'), width);
    EXPECT_EQ(font.GetLetterWidth(u' '), 250);
  }
}

// A kerning text is a list of tokens separated by "|", each one or two characters, "=" and a
// number. The number is taken off, so 2 gives -2, and it replaces the letter spacing instead of
// adding to it.
TEST_F(GameFont, KerningTexts) {
  // A key of one character applies to whatever follows it: "T=1" gives -1 for T before x and
  // before V. The direction counts, so AV says nothing about V before A.
  struct Pair {
    char16_t previous, current;
    int32_t want;
  };
  struct Case {
    const char16_t* text;
    size_t entries;
    // The two warnings differ in what is lost. A token without two parts discards the whole
    // kerning, including tokens before and after it; a bad key or number costs just its own token.
    int32_t invalidFont, invalidValue;  // warnings
    std::vector<Pair> pairs;
  };
  // A pair without an entry gives this spacing. Being neither zero nor one of the kerning values,
  // it shows clearly that no entry was found.
  constexpr int32_t kSpacing = 3;
  // In the case with 99999999999 the number is too large for 32 bits and "4x" has a character left
  // over. Both are skipped with a warning, and B=1 between them survives.
  const Case cases[] = {
      {u"AV=2|T=1", 2, 0, 0, {{u'A', u'V', -2}, {u'T', u'x', -1}, {u'T', u'V', -1}, {u'V', u'A', kSpacing},
                              {u'A', u'x', kSpacing}}},
      {u"AV=2|oops|To=1", 0, 1, 0, {{u'A', u'V', kSpacing}, {u'T', u'o', kSpacing}}},
      {u"ABC=1|x=y", 0, 0, 2, {{u'A', u'B', kSpacing}, {u'x', u'a', kSpacing}}},
      // A later token of the same key wins; numbers may be negative.
      {u"AV=2|AV=-5", 1, 0, 0, {{u'A', u'V', 5}}},
      // "T=" is one part only: everything read so far goes.
      {u"AV=2|T=", 0, 1, 0, {{u'A', u'V', kSpacing}}},
      {u"A=99999999999|B=1|C=4x", 1, 0, 2, {{u'B', u'z', -1}, {u'A', u'z', kSpacing}, {u'C', u'z', kSpacing}}},
      {u"", 0, 0, 0, {{u'A', u'V', kSpacing}}},
      // Second units from 0x8000 on make keys with the sign bit set.
      {u"A\u8A9E=4|\uFFFF\uFFFF=6", 2, 0, 0,
       {{u'A', u'\u8A9E', -4}, {u'\u8A9E', u'A', kSpacing}, {u'\uFFFF', u'\uFFFF', -6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    // Kerning needs no letter pictures, so the cells are left empty.
    TKesObjRef object = MakeBitmapFont(u"K", u"AVTxo", {}, TSprite(), 10, kSpacing);
    // Set before the font is built, because the constructor is what reads the text.
    object.SetStr(fid::FontKerning, c.text, kSetSilent);
    TLogCapture log(kLogWarning);
    TCFont font(object, fonts.get());
    // Counts the entries kept, so a token that was dropped or replaced by a later one shows here.
    EXPECT_EQ(font.kerning.size(), c.entries);
    EXPECT_EQ(log.Count("Invalid kerning for font 'K' (id: "), c.invalidFont) << log.Joined();
    EXPECT_EQ(log.Count("Invalid kerning value in font 'K'"), c.invalidValue) << log.Joined();
    // GetKerning takes the current character first and the one before it second, the reverse of
    // the order in the kerning text.
    for (const Pair& p : c.pairs)
      EXPECT_EQ(font.GetKerning(p.current, p.previous), p.want) << char(p.previous) << char(p.current);
  }
}

// The key ABC is one character too long. The warning shows the token as written, so it can be
// searched for in the field.
TEST_F(GameFont, AnInvalidValueWarningQuotesTheWholeToken) {
  TKesObjRef object = MakeBitmapFont(u"K", u"a", {});
  object.SetStr(fid::FontKerning, u"ABC=1", kSetSilent);
  TLogCapture log(kLogWarning);
  TCFont font(object, fonts.get());
  EXPECT_TRUE(log.Has("for 'ABC=1'.")) << log.Joined();
}

// ---------------------------------------------------------------- letter texture

class LetterTexture : public GameFontTest {
 public:
  // Three cells of 12 x 12 in a row; each letter's ink is a box inside it.
  void SetUp() override {
    // The picture is written after the base set-up, as in the other fixtures built on it.
    GameFontTest::SetUp();
    // The inks cover three situations: a has margins on every side, b fills its cell and c lies
    // low in its cell. A different colour for each keeps them apart.
    sprite = WriteLetterPicture("font.png", 36, 12,
                                {{{0, 0, 12, 12}, {3, 2, 5, 7}, 0xFF0000},
                                 {{12, 0, 12, 12}, {0, 0, 12, 12}, 0x00FF00},
                                 {{24, 0, 12, 12}, {6, 9, 2, 3}, 0x0000FF}});
  }
  TSprite sprite;
};

// Cropping saves texture space, so each letter has to remember where its ink began in the cell, or
// it would be drawn shifted.
TEST_F(LetterTexture, CellsAreCroppedToTheirInkAndPackedTouching) {
  TCFont font(MakeBitmapFont(u"F", u"abc", {{0, 0, 12, 12}, {12, 0, 12, 12}, {24, 0, 12, 12}}, sprite), fonts.get());
  font.BuildLetterTexture();
  ASSERT_NE(font.picture.GetTextureEntry(), nullptr);
  struct Want {
    char16_t code;
    int32_t offsetX, offsetY, width, height;
  };
  // The offsets are the ink's corner relative to the cell, not to the picture: c's ink starts at x
  // = 30 in the picture, which is 6 into its cell.
  for (const Want& w : {Want{u'a', 3, 2, 5, 7}, Want{u'b', 0, 0, 12, 12}, Want{u'c', 6, 9, 2, 3}}) {
    const TFontLetter letter = font.GetLetter(w.code);
    EXPECT_EQ(letter.offsetX, w.offsetX) << char(w.code);
    EXPECT_EQ(letter.offsetY, w.offsetY) << char(w.code);
    EXPECT_EQ(letter.rect.width, w.width) << char(w.code);
    EXPECT_EQ(letter.rect.height, w.height) << char(w.code);
    // Cropping must not change the layout, so the advance is still the width of the cell.
    EXPECT_EQ(letter.advance, 12) << char(w.code);
  }
  // The places do not overlap and lie in the used height.
  ASSERT_EQ(font.placed.size(), 3u);
  for (size_t i = 0; i < font.placed.size(); ++i) {
    const TRect& a = font.placed[i];
    EXPECT_LE(a.y + a.height, font.textureHeight);
    // Starting at i + 1 compares each pair once and no rectangle with itself.
    for (size_t j = i + 1; j < font.placed.size(); ++j) {
      const TRect& b = font.placed[j];
      // Two rectangles are apart when one ends at or before the other's start in either direction.
      // Sharing an edge is allowed, since the letters are packed without gaps.
      const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                         b.y + b.height <= a.y;
      EXPECT_TRUE(apart) << i << " and " << j;
    }
  }
  // The width is fixed and just the height follows the content. Here b is the tallest with 12, and
  // a and c fit beside it.
  EXPECT_EQ(font.picture.GetTextureEntry()->width, TCFont::kLetterTextureWidth);
  EXPECT_EQ(font.picture.GetTextureEntry()->height, font.textureHeight);
  EXPECT_EQ(font.textureHeight, 12);
}

// A texture can be lost and built again during a font's life, and text drawn afterwards must land
// in the same places.
TEST_F(LetterTexture, ARebuildAfterALostTextureKeepsTheOffsets) {
  TCFont font(MakeBitmapFont(u"F", u"abc", {{0, 0, 12, 12}, {12, 0, 12, 12}, {24, 0, 12, 12}}, sprite), fonts.get());
  font.BuildLetterTexture();
  const std::vector<TRect> first = font.placed;
  // Stands in for the lost texture; the font itself stays as it was.
  font.picture.ReleaseTexture();
  ASSERT_EQ(font.picture.GetTextureEntry(), nullptr);
  font.BuildLetterTexture();
  ASSERT_NE(font.picture.GetTextureEntry(), nullptr);
  // Still 3 and not 6, so a rebuild sets the offsets afresh and does not add to them.
  EXPECT_EQ(font.GetLetter(u'a').offsetX, 3);
  EXPECT_EQ(font.GetLetter(u'a').offsetY, 2);
  EXPECT_EQ(font.GetLetter(u'c').offsetX, 6);
  // The same cells in the same order are packed into the same places.
  EXPECT_EQ(font.placed, first);
}

// A cell may reach outside the picture. Only the part inside is searched for ink, but the offsets
// still count from the cell's own corner, even when that is negative.
TEST_F(LetterTexture, CellsOutsideThePictureAreClipped) {
  // a reaches past the left and top edges, b past the right and bottom, c
  // lies wholly outside.
  TCFont font(MakeBitmapFont(u"F", u"abc", {{-5, -4, 12, 12}, {30, 6, 40, 40}, {100, 100, 8, 8}}, sprite),
              fonts.get());
  font.BuildLetterTexture();
  ASSERT_NE(font.picture.GetTextureEntry(), nullptr);
  // a's ink at (3, 2) in the picture: 8 and 6 into its cell.
  EXPECT_EQ(font.GetLetter(u'a').offsetX, 8);
  // The offset is 2 - (-4) = 6.
  EXPECT_EQ(font.GetLetter(u'a').offsetY, 6);
  // The cell ends before column 7 and row 8, so of the ink's columns 3 to 7 four remain, and of
  // its rows 2 to 8 six remain.
  EXPECT_EQ(font.GetLetter(u'a').rect.width, 4);
  EXPECT_EQ(font.GetLetter(u'a').rect.height, 6);
  // b sees the lower part of c's ink (columns 30, 31 rows 9..11).
  EXPECT_EQ(font.GetLetter(u'b').offsetX, 0);
  // The ink starts in row 9 and the cell in row 6, which makes 3.
  EXPECT_EQ(font.GetLetter(u'b').offsetY, 3);
  EXPECT_EQ(font.GetLetter(u'b').rect.width, 2);
  EXPECT_EQ(font.GetLetter(u'b').rect.height, 3);
  // With no part inside the picture there is no ink, and the letter gets the empty rectangle.
  EXPECT_EQ(font.GetLetter(u'c').rect, TRect(0, 0, 0, 0));
}

// One letter too wide for the texture must not stop the others from being placed.
TEST_F(LetterTexture, ALetterThatDoesNotFitGetsTheZeroRectangle) {
  const TSprite wide = WriteLetterPicture("wide.png", 620, 20,
                                          {{{0, 0, 10, 10}, {0, 0, 10, 10}, 0xFFFFFF},
                                           {{10, 0, 600, 20}, {0, 0, 600, 20}, 0xFFFFFF}});
  TCFont font(MakeBitmapFont(u"F", u"ab", {{0, 0, 10, 10}, {10, 0, 600, 20}}, wide), fonts.get());
  font.BuildLetterTexture();
  EXPECT_EQ(font.GetLetter(u'b').rect, TRect(0, 0, 0, 0));
  // The letter cannot be drawn, but its advance keeps its room in the line.
  EXPECT_EQ(font.GetLetter(u'b').advance, 600);
  // The height of 10 comes from a alone; the 20 rows of b are not counted.
  EXPECT_EQ(font.textureHeight, 10);
  EXPECT_EQ(font.GetLetter(u'a').rect, TRect(0, 0, 10, 10));
}

// A sprite and the letter textures start from the same file but hold different pixels. Sharing one
// cache entry would show packed letters in place of the picture, or the picture in place of the
// letters.
TEST_F(LetterTexture, TheFontPictureAndTheLetterTextureKeepApartInTheCache) {
  // The font picture drawn as an ordinary sprite first.
  TPictureIO plain(sprite, false);
  ASSERT_TRUE(plain.Load(sprite.GetFilePath(), 0));
  ASSERT_NE(plain.GetTextureEntry(), nullptr);
  // The whole picture is 36 wide, which tells it from a letter texture by its width.
  EXPECT_EQ(plain.GetTextureEntry()->width, 36);

  TCFont font(MakeBitmapFont(u"F", u"abc", {{0, 0, 12, 12}, {12, 0, 12, 12}, {24, 0, 12, 12}}, sprite), fonts.get());
  font.BuildLetterTexture();
  ASSERT_NE(font.picture.GetTextureEntry(), nullptr);
  EXPECT_NE(font.picture.GetTextureEntry(), plain.GetTextureEntry());
  EXPECT_EQ(font.picture.GetTextureEntry()->width, TCFont::kLetterTextureWidth);

  // A sprite of the same file loaded afterwards still shows the whole picture.
  TPictureIO later(sprite, false);
  ASSERT_TRUE(later.Load(sprite.GetFilePath(), 0));
  EXPECT_EQ(later.GetTextureEntry()->width, 36);
  // So does a second font over the same file with other cells.
  TCFont other(MakeBitmapFont(u"G", u"x", {{12, 0, 12, 12}}, sprite), fonts.get());
  // Letter rectangles are valid just for the font's own packing, so two fonts over one file need
  // separate textures.
  other.BuildLetterTexture();
  ASSERT_NE(other.picture.GetTextureEntry(), nullptr);
  EXPECT_NE(other.picture.GetTextureEntry(), font.picture.GetTextureEntry());
  EXPECT_EQ(other.GetLetter(u'x').rect.width, 12);
}

// A picture that cannot be read leaves the font without a texture and with a used height of 0, and
// building does not fail in any other way.
TEST_F(LetterTexture, AMissingFontPictureBuildsNothing) {
  TSprite missing;
  missing.SetPath(TCompactString(tree.Wide("missing.png")));
  TCFont font(MakeBitmapFont(u"F", u"a", {{0, 0, 12, 12}}, missing), fonts.get());
  font.BuildLetterTexture();
  EXPECT_EQ(font.picture.GetTextureEntry(), nullptr);
  EXPECT_EQ(font.textureHeight, 0);
}

// ---------------------------------------------------------------- base fonts

TEST_F(GameFont, LineHeightFollowsTheBaseFontChain) {
  // The height of 13 is 9 for the letter and 4 for the vertical spacing, the last argument.
  TKesObjRef base = MakeBitmapFont(u"Base", u"a", {{0, 0, 5, 9}}, TSprite(), 10, 0, 4);
  // The cells of 30 and 40 would show at once if a linked font used its own letters.
  TKesObjRef middle = MakeBitmapFont(u"Middle", u"a", {{0, 0, 5, 30}});
  TKesObjRef top = MakeBitmapFont(u"Top", u"a", {{0, 0, 5, 40}});
  middle.SetLink(fid::FontFont, base, false);
  top.SetLink(fid::FontFont, middle, false);
  // Here the link leads to an object that is left out of the list below, so the manager has no
  // font for it.
  TKesObjRef loose = MakeBitmapFont(u"Loose", u"a", {{0, 0, 5, 9}});
  TKesObjRef unregistered = MakeBitmapFont(u"Unregistered", u"a", {{0, 0, 5, 9}});
  loose.SetLink(fid::FontFont, unregistered, false);
  TKesObjRefList list;
  for (const TKesObjRef* o : {&base, &middle, &top, &loose}) list.PushBack(*o, false);
  fonts->CreateFonts(list);
  EXPECT_EQ(fonts->FindFont(base)->GetLineHeight(), 13);
  EXPECT_EQ(fonts->FindFont(middle)->GetLineHeight(), 13);
  EXPECT_EQ(fonts->FindFont(top)->GetLineHeight(), 13);
  // A link that cannot be followed gives 0. The font does not fall back on its own letter of
  // height 9.
  EXPECT_EQ(fonts->FindFont(loose)->GetLineHeight(), 0);
  // The linked fonts keep no letters of their own.
  EXPECT_TRUE(fonts->FindFont(top)->letters.empty());
}

// Following the base fonts has to end even when the links form a ring, and the warning must not
// repeat with every call.
TEST_F(GameFont, ABaseFontCycleMeasuresNothingAndWarnsOnce) {
  // Length 1 is a font linked to itself; 2 and 3 close the ring over other fonts.
  for (int32_t length : {1, 2, 3}) {
    SCOPED_TRACE(length);
    // A manager of its own for each length keeps the fonts of one ring away from the next.
    TFontManager manager;
    std::vector<TKesObjRef> objects;
    for (int32_t i = 0; i < length; ++i) objects.push_back(MakeBitmapFont(u"Cycle", u"a", {{0, 0, 5, 9}}));
    // The remainder links the last object back to the first: for length 3 the links run 0, 1, 2
    // and back to 0. They are set before CreateFonts, so the fonts are built with them.
    for (int32_t i = 0; i < length; ++i) objects[size_t(i)].SetLink(fid::FontFont, objects[size_t((i + 1) % length)], false);
    TKesObjRefList list;
    for (const TKesObjRef& o : objects) list.PushBack(o, false);
    TLogCapture log(kLogWarning);
    manager.CreateFonts(list);
    TCFont* font = manager.FindFont(objects[0]);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetLineHeight(), 0);
    // Set to 7 so that the zeros must have been written by MeasureText.
    int32_t w = 7, h = 7;
    font->MeasureText(u"aa", w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    std::vector<TString> lines;
    font->BreakLines(u"aa", lines, -1);
    EXPECT_TRUE(lines.empty());
    device->draws.clear();
    font->DrawText(TMatrix3(), u"aa", 0, TPoint(1, 1), 1, -1);
    font->DrawLines(TMatrix3(), {u"aa"}, {10}, 0, TPoint(1, 1), 1, -1);
    EXPECT_TRUE(device->draws.empty());
    // Five calls went through the ring by now, and there is one line in the log.
    EXPECT_EQ(log.Count("base fonts link back"), 1) << log.Joined();
  }
}

// ---------------------------------------------------------------- field changes

TEST_F(GameFont, AFieldChangeReloadsATrueTypeFont) {
  // A change sent with notification reaches the font that was built from the object, which loads
  // its TrueType part anew.
  TKesObjRef object = MakeTrueTypeFont(u"TT", 12);
  TCFont font(object, fonts.get());
  ASSERT_NE(font.trueType, nullptr);
  ASSERT_TRUE(font.trueType->loaded);
  // Kept to compare with after the change of size.
  const int32_t small = font.trueType->lineHeight;
  object.SetFloat(fid::FontSize, 36, kSetNotify);
  // Going from 12 to 36 is three times the size, so more than double leaves room for how the
  // face's heights round.
  EXPECT_GT(font.trueType->lineHeight, small * 2);
  object.SetInt(fid::FontLetterSpacing, 4, kSetNotify);
  // The earlier change of size must not keep later changes from arriving.
  EXPECT_EQ(font.trueType->letterSpacing, 4);

  // A bad path leaves an unloaded font with an Error line.
  TLogCapture log(kLogError);
  object.SetPath(fid::FontTrueTypeFontPath, tree.Wide("none.ttf"), kSetNotify);
  // The old face is not kept when the new path fails, so the font measures and draws nothing until
  // a good path is set.
  EXPECT_FALSE(font.trueType->loaded);
  EXPECT_TRUE(log.Has("Failed to create Freetype font 'TT' (id: ")) << log.Joined();
  EXPECT_TRUE(log.Has("with font file '")) << log.Joined();

  // A base font set by a field change takes over.
  TKesObjRef other = MakeTrueTypeFont(u"Other", 20);
  // The link is set with notification, so the font that already exists picks up its base.
  object.SetLink(fid::FontFont, other, true);
  EXPECT_FALSE(font.baseFont.IsNull());
}

// A font listens to its object from construction to destruction, and the object may live longer
// than the font.
TEST_F(GameFont, ADestroyedFontGetsNoFieldChange) {
  TKesObjRef object = MakeTrueTypeFont(u"TT", 12);
  {
    // The inner scope ends the font while the object lives on.
    TCFont font(object, fonts.get());
    ASSERT_TRUE(font.trueType->loaded);
  }
  // Without the listener's removal this reaches the freed font (ASan).
  object.SetFloat(fid::FontSize, 20, kSetNotify);
  // A new font on the same object must receive changes as the first one did.
  TCFont again(object, fonts.get());
  object.SetFloat(fid::FontSize, 24, kSetNotify);
  EXPECT_TRUE(again.trueType->loaded);
}

// The error line gives the file and why FreeType did not take it.
TEST_F(GameFont, AFailedTrueTypeFontSaysWhy) {
  // A real font file is needed for the case that is cut short; the other cases make up their
  // content.
  const std::string real = TempTree::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_GT(real.size(), 1000u);
  struct Case {
    const char* file;
    std::string bytes;  // none: the file is missing
    const char* reason;
  } cases[] = {
      {"missing.ttf", "", "the file cannot be read"},
      {"empty.ttf", "", "the file is empty"},
      {"text.ttf", std::string(4096, 'x'), "it is not a font format FreeType reads"},
      {"cut.ttf", real.substr(0, 40), "the font file is damaged or cut short"},
  };
  // The reasons follow the stage that failed: opening the file, its size, recognising the format
  // and reading its tables. The 40 bytes of the real font are enough to recognise it but not to
  // read it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The file is left out by name and not by empty bytes, because "empty.ttf" has to exist with
    // no content.
    if (std::string(c.file) != "missing.ttf") tree.WriteFile(c.file, c.bytes);
    TLogCapture log(kLogError);
    const std::string path = tree.At(c.file);
    TKesObjRef object = MakeTrueTypeFont(u"Failing", 12, 0xFFFFFF, path.c_str());
    TCFont font(object, fonts.get());
    EXPECT_FALSE(font.trueType->loaded);
    // Exactly one line, so a failed load is neither silent nor reported again by another step.
    EXPECT_EQ(log.Count("Failed to create Freetype font 'Failing' (id: "), 1) << log.Joined();
    // The reason follows directly after the quoted path.
    EXPECT_TRUE(log.Has(std::string(c.file) + "': " + c.reason)) << log.Joined();
  }
}

// The game holds the font's path in its own backslash form, as projects
// are read; the line names it in the system's form.
TEST_F(GameFont, TheFailedFontsLineShowsThePathInTheSystemsForm) {
  TLogCapture log(kLogError);
  // The doubled backslash is one character in the path. The file does not exist, which brings out
  // the line to be checked.
  TKesObjRef object = MakeTrueTypeFont(u"Sans", 12, 0xFFFFFF, "fonts\\NoSuchSans.ttf");
  TCFont font(object, fonts.get());
  EXPECT_FALSE(font.trueType->loaded);
  EXPECT_TRUE(log.Has("with font file 'fonts/NoSuchSans.ttf': the file cannot be read")) << log.Joined();
  // No backslash may be left anywhere in the captured lines, so the path is converted wherever it
  // is shown.
  EXPECT_FALSE(log.Has("\\")) << log.Joined();
}

// A font whose file is missing is still a usable object: it has a TrueType part that is not
// loaded, and measuring with it gives a width of 0.
TEST_F(GameFont, ATrueTypeFontThatFailsToLoadLogsAndStaysUnloaded) {
  TLogCapture log(kLogError);
  TKesObjRef object = MakeTrueTypeFont(u"Broken", 12, 0xFFFFFF, "/nonexistent/font.ttf");
  TCFont font(object, fonts.get());
  ASSERT_NE(font.trueType, nullptr);
  EXPECT_FALSE(font.trueType->loaded);
  EXPECT_EQ(log.Count("Failed to create Freetype font 'Broken'"), 1) << log.Joined();
  // The starting value of -1 shows that the width is written even without a face.
  int32_t w = -1, h = -1;
  font.MeasureText(u"abc", w, h);
  EXPECT_EQ(w, 0);
}

}  // namespace

}  // namespace game_font_test
