// TrueType faces, glyphs, the atlas and the widths, on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "foundation/platform/process_globals.h"
#include "pictures/fonts/freetype_font.h"
#include "pictures/support/font_config.h"
#include "pictures/support/font_fixture.h"
#include "render/recording/recording_device.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace freetype_font_test {

namespace {

using Fonts = ManagerTest;

// The fractional size is cut, not rounded, so 20.7 gives 20. The line height starts at the pixel
// size and grows as taller glyphs are fetched.
TEST_F(Fonts, SizeAndLineHeight) {
  Make();
  TFreetypeFont font;
  ASSERT_TRUE(LoadPlain(font, kDejaVuSans, 20.7f));
  EXPECT_TRUE(font.loaded);
  EXPECT_EQ(font.pixelSize, 20);
  EXPECT_EQ(font.lineHeight, 20);
  // A bar reaches from above the capitals to below the descenders.
  TReferenceGlyph bar = RenderReference(kDejaVuSans, 20.7f, '|', false);
  // Unless the bar is taller than the starting height, the growth checked next would prove
  // nothing.
  ASSERT_GT(bar.rows + 1, 20);
  font.GetGlyph('|');
  // Fetching the glyph is what updates the metrics, so line height and ascent depend on which
  // glyphs were used so far.
  EXPECT_EQ(font.lineHeight, bar.rows + 1);
  EXPECT_EQ(font.ascent, bar.bearingY);

  TFreetypeFont fixed;
  ASSERT_TRUE(LoadPlain(fixed, kDejaVuSans, 20.0f));
  // With the flag set before the first glyph, the same tall bar leaves both the line height and
  // the ascent alone.
  fixed.fixedLineHeight = true;
  fixed.GetGlyph('|');
  EXPECT_EQ(fixed.lineHeight, 20);
  EXPECT_EQ(fixed.ascent, 0);
}

TEST_F(Fonts, SpacesAndTabs) {
  Make();
  TReferenceGlyph space = RenderReference(kDejaVuSans, 20, ' ', false);
  // A bordered space is 4 wide at this size, so a wider face advance makes it clear which of the
  // two a font used.
  ASSERT_GT(space.advance, 4);
  TFreetypeFont plain;
  ASSERT_TRUE(LoadPlain(plain, kDejaVuSans, 20.0f));
  EXPECT_EQ(plain.GetGlyph(' ').advance, space.advance) << "the face's own advance is kept";
  EXPECT_EQ(plain.GetGlyph('\t').advance, 2 * space.advance);

  // A bordered space has no outline, hence no advance of its own.
  struct Case {
    int32_t letterSpacing, space, tab;
  };
  // The space is 4 plus the letter spacing. The tab is two such spaces plus one more spacing: with
  // spacing 3 that is 2 * 7 + 3 = 17, and with 0 it is 8.
  for (const Case& c : {Case{0, 4, 8}, Case{3, 7, 17}}) {
    TFreetypeFont bordered;
    ASSERT_TRUE(LoadPlain(bordered, kDejaVuSans, 20.0f, true));
    bordered.letterSpacing = c.letterSpacing;
    EXPECT_EQ(bordered.GetGlyph(' ').advance, c.space) << c.letterSpacing;
    EXPECT_EQ(bordered.GetGlyph('\t').advance, c.tab) << c.letterSpacing;
  }
}

// The width of a text is that of its widest line, and every character adds the letter spacing,
// here 2.
TEST_F(Fonts, TextWidths) {
  Make();
  TFreetypeFont font;
  ASSERT_TRUE(LoadPlain(font, kLiberationSans, 24.0f));
  font.letterSpacing = 2;
  auto advance = [](uint32_t c) { return RenderReference(kLiberationSans, 24, c, false).advance; };
  // Two letters with a spacing of 2 each add 4 to the advances.
  const int32_t first = advance('a') + advance('b') + 4;
  // A line after a line feed starts 2 wider, since the line feed brings its own letter spacing
  // into the new line.
  const int32_t second = 2 + advance('W') + advance('W') + 4;
  ASSERT_NE(first, second);
  // Both orders of the lines are tried, so neither the first nor the last line can pass for the
  // widest by its place.
  EXPECT_EQ(font.GetTextWidth("ab\nWW"), std::max(first, second));
  EXPECT_EQ(font.GetTextWidth("WW\nab"), std::max(advance('W') * 2 + 4, 2 + advance('a') + advance('b') + 4));
  EXPECT_EQ(font.GetTextWidth(""), 0);
  const std::string text = "abc";
  const auto* b = reinterpret_cast<const uint8_t*>(text.data());
  // A reversed range must give 0 and must not run on past the end of the text.
  EXPECT_EQ(font.GetRangeWidth(b + 2, b + 1), 0) << "an end before the begin";

  // Caret positions and fitting count advances without letter spacing.
  EXPECT_EQ(font.GetSubstringWidth("abWa", 1, 3, 2), advance('b') + advance('W'));
  EXPECT_EQ(font.GetSubstringWidth("abWa", 1, 3, 0), 0);
  EXPECT_EQ(font.FitBytes("abWa", 0, 4, 0), 0);
  // A width that is met exactly still fits, so both letters count.
  EXPECT_EQ(font.FitBytes("abWa", 0, 4, advance('a') + advance('b')), 2);
  EXPECT_EQ(font.FitBytes("abWa", 0, 4, 10000), 4);
  // The answer is 2 and not 3, so the caret stays in front of the line break.
  EXPECT_EQ(font.FitBytes("ab\n", 0, 3, 10000), 2) << "a line feed that ends the range";

  // A font that was never loaded still answers: widths are 0 and the glyph record has code -1.
  TFreetypeFont unloaded;
  EXPECT_EQ(unloaded.GetTextWidth("abc"), 0);
  EXPECT_EQ(unloaded.GetGlyph('a').code, -1);
}

// The arguments are the row's byte offset, its byte length and x; the answer is a byte offset into
// the whole text, not into the row.
TEST_F(Fonts, PositionAtXIsTheCharacterUnderThePoint) {
  Make();
  TFreetypeFont font;
  ASSERT_TRUE(LoadPlain(font, kLiberationSans, 24.0f));
  auto advance = [](uint32_t c) { return RenderReference(kLiberationSans, 24, c, false).advance; };
  // Row "\xC3\xA9bW\n" at offset 2 of the text: e-acute (2 bytes), b, W, line break.
  const std::string text = "xx\xC3\xA9" "bW\nzz";
  // The literal above is in two parts because a hex escape takes in every hex digit after it, and
  // b is one.
  const int32_t e = advance(0xE9), b = advance('b'), w = advance('W');
  // A wide e keeps the case "inside e" apart from the one for the first pixel.
  ASSERT_GT(e, 2);
  struct Case {
    int32_t x, position;
    const char* what;
  };
  // Byte offsets are 2 for the accented e, 4 for b, 5 for W and 6 for the line break. An x exactly
  // on a boundary belongs to the character on its right, and no answer goes beyond 6.
  for (const Case& c : {Case{-5, 2, "left of the row"}, Case{0, 2, "the first pixel"}, Case{e - 1, 2, "inside e"},
                        Case{e, 4, "the boundary of e and b"}, Case{e + b / 2, 4, "inside b"},
                        Case{e + b, 5, "between b and W"}, Case{e + b + w - 1, 5, "the last pixel of W"},
                        Case{e + b + w, 6, "past the characters: before the line break"},
                        Case{10000, 6, "far past them"}}) {
    EXPECT_EQ(font.GetPositionAtX(text, 2, 5, c.x), c.position) << c.what;
    // The caret drawn at the answer's start sits at or left of x.
    if (c.x >= 0) {
      // Converting the answer back into a width must not pass x. A negative x is left out, because
      // the smallest width is 0.
      EXPECT_LE(font.GetSubstringWidth(text, 2, 5, c.position - 2), c.x) << c.what;
    }
  }
  // The last row has no line break to stop in front of, so its end, 7 + 2 = 9, is the answer.
  EXPECT_EQ(font.GetPositionAtX(text, 7, 2, 10000), 9) << "a row without a line break ends at its end";
  EXPECT_EQ(font.GetPositionAtX(text, 7, 50, 10000), 9) << "a row past the text is clamped";
  EXPECT_EQ(font.GetPositionAtX(text, 9, 0, 3), 9) << "an empty row";
  // A row cut inside a sequence never steps past its end.
  EXPECT_EQ(font.GetPositionAtX(text, 2, 1, 10000), 3);
  TFreetypeFont unloaded;
  // Without a face the start of the row is returned.
  EXPECT_EQ(unloaded.GetPositionAtX(text, 2, 5, 50), 2);
}

// The decoder moves the caller's cursor past what it read and must stay within the end pointer.
TEST(NextUtf8CodePoint, DecodesOneCodePoint) {
  struct Case {
    std::string bytes;
    uint32_t code;
    size_t used;
  };
  // The "!" after the two-byte sequence shows that no byte beyond the sequence is taken. The last
  // entry is cut after two of three bytes and must give the error value.
  const Case cases[] = {{"a", 'a', 1},
                        {"\xc3\xa9!", 0xE9, 2},
                        {"\xe2\x98\x80", 0x2600, 3},
                        {"\xf0\x9f\x98\x80", 0x1F600, 4},
                        {"\xe2\x98", 0xFFFFFFFF, 3}};
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const uint8_t* cursor = p;
    EXPECT_EQ(NextUtf8CodePoint(cursor, p + c.bytes.size()), c.code) << c.bytes;
    // This holds for the cut sequence too, where the cursor may not go beyond the two bytes there
    // are.
    EXPECT_LE(static_cast<size_t>(cursor - p), c.bytes.size());
    if (c.code != 0xFFFFFFFF) {
      EXPECT_EQ(static_cast<size_t>(cursor - p), c.used) << c.bytes;
    }
  }
}

// Glyph images are compared pixel by pixel with a separate FreeType rendering of the same
// character, in grey and in LCD mode.
TEST_F(Fonts, PlainAndLcdImagesAreFreetypesBitmapsFlipped) {
  Make();
  for (bool lcd : {false, true}) {
    TFreetypeFont font;
    // The mode is chosen before loading, ahead of any glyph being rendered.
    font.lcd = lcd;
    ASSERT_TRUE(LoadPlain(font, kDejaVuSans, 18.0f));
    for (uint32_t c : {uint32_t('g'), uint32_t('Q'), 0xE9u}) {
      TReferenceGlyph reference = RenderReference(kDejaVuSans, 18, c, lcd);
      const TGlyphRecord glyph = font.GetGlyph(static_cast<int32_t>(c));
      // Sizes have to agree before the pixels are read, because the loops below index the atlas
      // copy by the reference's size.
      ASSERT_EQ(glyph.x1 - glyph.x0, reference.pixelWidth) << c << " lcd " << lcd;
      ASSERT_EQ(glyph.y1 - glyph.y0, reference.rows);
      EXPECT_EQ(glyph.bearingX, reference.bearingX);
      EXPECT_EQ(glyph.bearingY, reference.bearingY);
      EXPECT_EQ(glyph.advance, reference.advance);
      std::vector<uint8_t> pixels = AtlasPixels(font, glyph);
      int mismatches = 0;
      for (int32_t r = 0; r < reference.rows; ++r)
        for (int32_t i = 0; i < reference.pixelWidth; ++i) {
          // The atlas image is stored bottom row first, so row r of the bitmap is found at rows -
          // 1 - r.
          const uint8_t* p = &pixels[(static_cast<size_t>(reference.rows - 1 - r) * reference.pixelWidth + i) * 4];
          // Rows are reference.width bytes apart, which is not the pixel width in LCD mode, where
          // a pixel takes three bytes.
          const uint8_t* row = &reference.bytes[static_cast<size_t>(r) * reference.width];
          if (lcd) {
            // LCD coverage differs per colour channel, and alpha is their mean cut to an integer:
            // 10, 20 and 31 give 61 / 3 = 20.
            const int sum = row[3 * i] + row[3 * i + 1] + row[3 * i + 2];
            if (p[0] != row[3 * i] || p[1] != row[3 * i + 1] || p[2] != row[3 * i + 2] || p[3] != sum / 3) ++mismatches;
          } else if (p[0] != row[i] || p[1] != row[i] || p[2] != row[i] || p[3] != row[i]) {
            ++mismatches;
          }
        }
      EXPECT_EQ(mismatches, 0) << c << " lcd " << lcd;
    }
  }
}

// Red holds the fill's coverage, green the border's and blue stays zero, so one image carries both
// layers.
TEST_F(Fonts, BorderedImagesLayTheFillOverTheBorder) {
  Make();
  TFreetypeFont font;
  ASSERT_TRUE(LoadPlain(font, kDejaVuSans, 32.0f, true));
  const TGlyphRecord glyph = font.GetGlyph('l');
  TReferenceGlyph plain = RenderReference(kDejaVuSans, 32, 'l', false);
  ASSERT_GT(glyph.x1 - glyph.x0, plain.pixelWidth) << "the border widens the glyph";
  ASSERT_GT(glyph.y1 - glyph.y0, plain.rows);
  // Four bytes per pixel, in the order red, green, blue, alpha.
  std::vector<uint8_t> pixels = AtlasPixels(font, glyph);
  int borderOnly = 0, solid = 0, wrong = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const uint8_t r = pixels[i], g = pixels[i + 1], b = pixels[i + 2], a = pixels[i + 3];
    if (b != 0) ++wrong;
    if (r == 0 && g != a) ++wrong;  // border coverage alone: (0, c, 0, c)
    if (r == 0 && g > 0) ++borderOnly;
    // Under a full fill the border's green is gone, which shows the fill laid over it and not
    // added to it.
    if (r == 255 && g == 0 && a == 255) ++solid;  // fully covered by the fill
  }
  EXPECT_EQ(wrong, 0);
  // Both kinds of pixel must occur, or the rules counted in "wrong" would hold for an empty image
  // too.
  EXPECT_GT(borderOnly, 0);
  EXPECT_GT(solid, 0);
}

// A character the font lacks is fetched through a fallback font that draws into this font's atlas.
TEST_F(Fonts, FallbackDrawsWhatTheFontLacks) {
  Make();
  TTestFontConfig config({kDejaVuSans});
  const int32_t sun = 0x2600;  // in DejaVu Sans, not in Liberation Sans
  {
    TFreetypeFont font;
    ASSERT_TRUE(LoadPlain(font, kLiberationSans, 20.0f));
    const TGlyphRecord glyph = font.GetGlyph(sun);
    ASSERT_NE(font.fallback, nullptr);
    EXPECT_TRUE(font.fallback->loaded);
    EXPECT_EQ(glyph.code, sun);
    EXPECT_GT(glyph.x1, glyph.x0) << "drawn into this font's atlas";
    // The record is kept by the fallback and not by this font, even though the image takes space
    // in this font's atlas.
    EXPECT_FALSE(font.glyphs.FindNode(sun) != font.glyphs.end());
    EXPECT_TRUE(font.fallback->glyphs.FindNode(sun) != font.fallback->glyphs.end());
    // A reset of the atlas drops the fallback's glyphs in it too.
    font.resetRequested = true;
    // Records that outlived the reset would point at atlas space that other images may take over.
    font.CheckAtlas();
    EXPECT_EQ(font.fallback->glyphs.Count(), 0);
    // The glyph can be rendered again after the reset.
    EXPECT_EQ(font.GetGlyph(sun).code, sun);
  }
  // With this global set no fallback is created, and a lacking character gives the empty record
  // with code -1 and no advance.
  ScriptDebugging = true;
  {
    TFreetypeFont font;
    ASSERT_TRUE(LoadPlain(font, kLiberationSans, 20.0f));
    const TGlyphRecord glyph = font.GetGlyph(sun);
    EXPECT_EQ(glyph.code, -1);
    EXPECT_EQ(glyph.advance, 0);
    EXPECT_EQ(font.fallback, nullptr) << "no system font is searched";
  }
  // The flag is shared by the whole process, so it is put back for the tests that follow.
  ScriptDebugging = false;
}

// Two sizes of one file share a cache entry that counts its users. The entry goes when the last
// user does.
TEST_F(Fonts, FontsOfOnePathShareTheFile) {
  Make();
  auto first = std::make_unique<TFreetypeFont>();
  auto second = std::make_unique<TFreetypeFont>();
  ASSERT_TRUE(LoadPlain(*first, kDejaVuSans, 20.0f));
  ASSERT_TRUE(LoadPlain(*second, kDejaVuSans, 30.0f));
  EXPECT_EQ(first->faceEntry, second->faceEntry);
  EXPECT_EQ(first->faceEntry->references, 2);
  EXPECT_EQ(GetFontFaceCacheSize(), 1u);
  // Measured while both fonts are alive, to compare with after the first is gone.
  const int32_t width = second->GetTextWidth("Hello");
  first.reset();
  EXPECT_EQ(GetFontFaceCacheSize(), 1u);
  // Dropping the glyph records forces new rendering from the shared face, which must have outlived
  // the first font.
  second->glyphs.RemoveAll();
  EXPECT_EQ(second->GetTextWidth("Hello"), width);
  second.reset();
  EXPECT_EQ(GetFontFaceCacheSize(), 0u);
}

// A glyph that finds no room asks for a reset and gets no image; the space is cleared later, in
// CheckAtlas, not in the middle of fetching.
TEST_F(Fonts, AFullAtlasResetsAtTheNextFrame) {
  Make();
  TFreetypeFont font;
  // A small atlas fills after a few glyphs. Its size is set before loading.
  font.atlasWidth = font.atlasHeight = 64;
  ASSERT_TRUE(LoadPlain(font, kDejaVuSans, 16.0f));
  int32_t code = 'A';
  while (!font.resetRequested && code < 'A' + 200) font.GetGlyph(code++);
  // Makes sure the loop ended because the atlas was full and not because it ran out of its 200
  // codes.
  ASSERT_TRUE(font.resetRequested);
  // The loop has already counted on, so the glyph that did not fit is code - 1.
  const TGlyphRecord last = font.GetGlyph(code - 1);
  EXPECT_EQ(last.x1 - last.x0, 0) << "the glyph that did not fit has no image";
  font.CheckAtlas();
  EXPECT_FALSE(font.resetRequested);
  // Records and space are cleared together, since a record without its image would be of no use.
  EXPECT_EQ(font.glyphs.Count(), 0);
  EXPECT_EQ(font.atlas.usedArea, 0);
  const TGlyphRecord again = font.GetGlyph(code - 1);
  EXPECT_GT(again.x1 - again.x0, 0) << "rendered again";
}

// The white patch is a small opaque area within the atlas itself, handed out again on later calls
// until a reset.
TEST_F(Fonts, TheAtlasWhitePatchIsPlacedOnceUntilAReset) {
  Make();
  TSpritePartTexture atlas;
  atlas.Create(16, 16);
  // The recording texture keeps its pixels in memory, which lets the test read back what was
  // uploaded.
  const auto* texture = dynamic_cast<TRecordingTexture*>(atlas.texture);
  ASSERT_NE(texture, nullptr);
  const TAtlasRect white = atlas.WhitePatch();
  ASSERT_EQ(white.width, 4);
  ASSERT_EQ(white.height, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(texture->pixels[(size_t(white.y + float(y)) * 16 + size_t(white.x + float(x))) * 4 + k], 255)
            << x << "," << y;
  const int32_t used = atlas.usedArea;
  // The patch is 4 x 4 and takes 5 x 5 of space.
  EXPECT_EQ(used, 25) << "with the spare column and row";
  const TAtlasRect again = atlas.WhitePatch();
  EXPECT_EQ(again.x, white.x);
  EXPECT_EQ(again.y, white.y);
  EXPECT_EQ(atlas.usedArea, used) << "placed once";
  // A reset gives its space to the next images, so the patch is placed anew.
  atlas.Reset();
  atlas.WhitePatch();
  // The count is 25 again and not 50, as the reset set it back to zero before the patch was
  // placed.
  EXPECT_EQ(atlas.usedArea, 25);
  // An atlas too small for it has none.
  TSpritePartTexture tiny;
  tiny.Create(4, 4);
  // With its spare column and row the patch needs 5 x 5, so 4 x 4 is too small and the width is 0.
  EXPECT_EQ(tiny.WhitePatch().width, 0);
}

// Emptying the atlas cannot make room for a glyph larger than the atlas itself, so asking for a
// reset would only throw away the other glyphs again and again.
TEST_F(Fonts, AGlyphLargerThanTheAtlasRequestsNoReset) {
  Make();
  TFreetypeFont font;
  font.atlasWidth = font.atlasHeight = 16;
  ASSERT_TRUE(LoadPlain(font, kDejaVuSans, 40.0f));
  const TGlyphRecord glyph = font.GetGlyph('W');
  EXPECT_EQ(glyph.code, 'W');
  EXPECT_EQ(glyph.x1 - glyph.x0, 0);
  EXPECT_EQ(glyph.y1 - glyph.y0, 0);
  // The advance is kept without an image, so the text around the glyph keeps its layout.
  EXPECT_EQ(glyph.advance, RenderReference(kDejaVuSans, 40, 'W', false).advance);
  EXPECT_FALSE(font.resetRequested);
}

TEST_F(Fonts, DamagedFontFilesFailToLoad) {
  Make();
  TempTree tree;
  const std::string good = TempTree::ReadFile(kDejaVuSans);
  ASSERT_GT(good.size(), 4096u);
  std::string scrambled = good;
  // The first 12 bytes, the header of a TrueType file, stay whole. The file still looks like a
  // font at first, but the table directory after them is garbage.
  for (size_t i = 12; i < 2048; ++i) scrambled[i] = static_cast<char>(scrambled[i] * 31 + 7);
  tree.WriteFile("empty.ttf", "");
  tree.WriteFile("text.ttf", "this is not a font at all");
  // Nothing but the header: recognisable as a font, yet without any tables.
  tree.WriteFile("head.ttf", good.substr(0, 12));
  tree.WriteFile("scrambled.ttf", scrambled);
  // "missing.ttf" is never written, which covers the file that does not exist.
  for (const char* name : {"empty.ttf", "text.ttf", "head.ttf", "missing.ttf", "scrambled.ttf"}) {
    TLogCapture log;
    TFreetypeFont font;
    const bool ok = font.Load(tree.Wide(name), 20.0f, 0, false, 0, 0, false, TPoint());
    // A failed load must leave the font as if it had never been loaded: no face entry, zero widths
    // and the empty glyph.
    if (!ok) {
      EXPECT_FALSE(font.loaded) << name;
      EXPECT_EQ(font.faceEntry, nullptr) << name;
      EXPECT_EQ(font.GetTextWidth("abc"), 0) << name;
      EXPECT_EQ(font.GetGlyph('a').code, -1) << name;
    } else {
      font.GetTextWidth("abc");  // loads what FreeType accepts; must not crash
    }
    // Whether the scrambled file loads is up to FreeType; the others have to fail.
    if (std::string(name) != "scrambled.ttf") {
      EXPECT_FALSE(ok) << name;
    }
  }
  // No failed load may leave an entry behind, and the fonts that did load have gone out of scope.
  EXPECT_EQ(GetFontFaceCacheSize(), 0u);
}

// Loading over a loaded font has to give up the old face and the old glyphs, because images of the
// earlier face must not turn up in the new one's text.
TEST_F(Fonts, UnloadFreesTheFaceAndLoadingAgainEmptiesTheAtlas) {
  Make();
  TFreetypeFont font;
  ASSERT_TRUE(LoadPlain(font, kDejaVuSans, 20.0f));
  font.GetGlyph('a');
  ASSERT_GT(font.atlas.usedArea, 0);
  ASSERT_TRUE(LoadPlain(font, kLiberationSans, 20.0f));
  EXPECT_EQ(font.atlas.usedArea, 0);
  EXPECT_EQ(font.glyphs.Count(), 0);
  // A count of 1 shows that the first file's entry was released by the second load.
  EXPECT_EQ(GetFontFaceCacheSize(), 1u);
  font.Unload();
  // Unloading frees the atlas texture as well as the face, and the font then answers like one
  // never loaded.
  EXPECT_EQ(font.atlas.texture, nullptr);
  EXPECT_EQ(GetFontFaceCacheSize(), 0u);
  EXPECT_EQ(font.GetGlyph('a').code, -1);
}

}  // namespace

}  // namespace freetype_font_test
