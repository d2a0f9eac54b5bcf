// TrueType text drawing on the recording device: quads, shadows, colour
// ranges, line breaks, scale, caches and the script font shader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pictures/support/font_config.h"
#include "pictures/support/text_fixture.h"
#include "render/script_render_state.h"

namespace text_drawing_test {

namespace {

using TextDrawing = TextTest;

// Edges are relative to the draw's origin on the baseline, with y growing downwards, so what rises
// above the baseline has a negative top.
struct TQuad {
  float left, top, right, bottom;
};

// The quads of interleaved vertices (x, y, u, v, and an id when stride 5).
std::vector<TQuad> Quads(const std::vector<float>& v, size_t stride = 4) {
  std::vector<TQuad> out;
  // A quad is four vertices in a row. The first gives left and top, the second the right edge and
  // the third the bottom, so the fourth is not read. A trailing part of a quad is skipped.
  for (size_t i = 0; i + 4 * stride <= v.size(); i += 4 * stride)
    out.push_back({v[i], v[i + 1], v[i + stride + 0], v[i + 2 * stride + 1]});
  return out;
}

TEST_F(TextDrawing, GlyphsSitAtTheirBearings) {
  TFreetypeFont& font = NewFont(kDejaVuSans, 20);
  font.letterSpacing = 1;
  font.DrawText(10, 20, "Ag", 1, 0, 0, nullptr, false);
  ASSERT_EQ(device->draws.size(), 1u);
  EXPECT_EQ(device->draws[0].first, 0);
  // Two glyphs of six indices each.
  EXPECT_EQ(device->draws[0].count, 12);
  const TGlyphRecord a = font.GetGlyph('A'), g = font.GetGlyph('g');
  std::vector<TQuad> quads = Quads(device->draws[0].vertices);
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_FLOAT_EQ(quads[0].left, a.bearingX);
  EXPECT_FLOAT_EQ(quads[0].top, -a.bearingY);
  EXPECT_FLOAT_EQ(quads[0].right, a.bearingX + a.x1 - a.x0);
  EXPECT_FLOAT_EQ(quads[0].bottom, -a.bearingY + a.y1 - a.y0);
  // The pen moves by the advance and the letter spacing of 1, and each glyph then adds its own
  // bearing to it.
  EXPECT_FLOAT_EQ(quads[1].left, a.advance + 1 + g.bearingX);
  EXPECT_GT(quads[1].bottom, 0) << "g reaches below the baseline";
  // The atlas stores the bottom row first: the top corners take the larger v.
  const std::vector<float>& v = device->draws[0].vertices;
  // With four floats to a vertex, indices 2 and 3 are the first corner's u and v, and 11 is the v
  // of the third, a bottom corner. The pixel positions are divided by the atlas size of 1024.
  EXPECT_FLOAT_EQ(v[2], a.x0 / 1024.0f);
  EXPECT_FLOAT_EQ(v[3], a.y1 / 1024.0f);
  EXPECT_FLOAT_EQ(v[11], a.y0 / 1024.0f);
  // Premultiplied blending, and the projection back at the origin.
  EXPECT_EQ(device->Count("SetBlendFunc 2 6"), 2);
}

TEST_F(TextDrawing, TheOriginShiftsTheProjectionForTheDrawOnly) {
  TFreetypeFont& font = NewFont(kDejaVuSans, 20);
  // The ascent grows with the glyphs rendered: "A" is in it after one draw.
  font.DrawText(0, 0, "A", 1, 0, 0, nullptr, false);
  device->draws.clear();
  manager->SetProjection(0, 0);
  const TMatrix4 origin = manager->mvp;
  // The matrix is copied into a vector because the device records matrices and uniforms as lists
  // of floats.
  const std::vector<float> originValues(origin.m, origin.m + 16);
  auto* textured = static_cast<TRecordingShader*>(manager->texturedShader);
  auto* colour = static_cast<TRecordingShader*>(manager->colourShader);
  font.DrawText(10, 20, "A", 1, 0, 0, nullptr, false);
  ASSERT_EQ(device->draws.size(), 1u);
  // The y passed to DrawText is the top of the line, so the projection moves down by the ascent to
  // put the origin on the baseline. The vertices themselves do not contain the position.
  const TMatrix4 shifted = manager->ProjectionAt(10, 20 + float(font.ascent));
  EXPECT_EQ(device->draws[0].mvp, std::vector<float>(shifted.m, shifted.m + 16));
  EXPECT_EQ(manager->mvp, origin);
  EXPECT_EQ(textured->uniforms["mvp_mat"], originValues);
  // A scrolled projection ends at the origin, on every shader, as it always has.
  manager->SetProjection(5, 7);
  font.DrawText(10, 20, "A", 1, 0, 0, nullptr, false);
  EXPECT_EQ(manager->mvp, origin);
  EXPECT_EQ(textured->uniforms["mvp_mat"], originValues);
  EXPECT_EQ(colour->uniforms["mvp_mat"], originValues);
}

TEST_F(TextDrawing, ShadowsAreOffsetAndACacheKeepsItsOwn) {
  TFreetypeFont& font = NewFont(kDejaVuSans, 20);
  font.shadow = true;
  font.shadowOffset = TPoint(3, 4);
  font.alpha = 0.5f;
  TTextVertexCache cache;
  font.DrawText(0, 0, "xy", 2, 0, 0, &cache, false);
  ASSERT_EQ(device->draws.size(), 2u);
  // The shadow is drawn first so that the text lies over it.
  const auto shadow = Quads(device->draws[0].vertices), text = Quads(device->draws[1].vertices);
  ASSERT_EQ(shadow.size(), 2u);
  ASSERT_EQ(text.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // The offset (3, 4) grows with the scale of 2 to (6, 8).
    EXPECT_FLOAT_EQ(shadow[i].left, text[i].left + 6) << "offset times the scale";
    EXPECT_FLOAT_EQ(shadow[i].top, text[i].top + 8);
  }
  // The shadow is black at the font's alpha, while the white text has its components multiplied by
  // it.
  EXPECT_EQ(device->draws[0].colour, (std::vector<float>{0, 0, 0, 0.5f}));
  EXPECT_EQ(device->draws[1].colour, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
  // Another text is built; the cached one still draws its own shadow.
  font.DrawText(0, 0, "WWW", 1, 0, 0, nullptr, false);
  device->draws.clear();
  font.DrawText(0, 0, "xy", 2, 0, 0, &cache, false);
  ASSERT_EQ(device->draws.size(), 2u);
  // Two quads show that the cache's shadow was drawn, since the text built in between has three
  // glyphs.
  EXPECT_EQ(Quads(device->draws[0].vertices).size(), 2u);
  EXPECT_FLOAT_EQ(Quads(device->draws[0].vertices)[0].left, shadow[0].left);
}

TEST_F(TextDrawing, AColourRangeDrawsItsCodePointsInItsColour) {
  TFreetypeFont& font = NewFont(kDejaVuSans, 20);
  // A range holds its first code point, the one after its last, and a colour with red in the
  // lowest byte. 2 to 4 therefore covers c and d, and the text splits into three draws of two
  // glyphs, 12 indices each.
  const std::vector<TTextColourRange> ranges = {{2, 4, 255}};
  const std::string text = "abcdef";
  const auto* b = reinterpret_cast<const uint8_t*>(text.data());
  font.DrawTextRange(0, 0, b, b + text.size(), 1, &ranges, 0, nullptr, false);
  ASSERT_EQ(device->draws.size(), 3u);
  const std::vector<float> white = {1, 1, 1, 1}, red = {1, 0, 0, 1};
  EXPECT_EQ(device->draws[0].first, 0);
  EXPECT_EQ(device->draws[0].count, 12);
  EXPECT_EQ(device->draws[0].colour, white);
  EXPECT_EQ(device->draws[1].first, 12);
  EXPECT_EQ(device->draws[1].count, 12);
  EXPECT_EQ(device->draws[1].colour, red) << "c and d";
  EXPECT_EQ(device->draws[2].first, 24);
  EXPECT_EQ(device->draws[2].count, 12);
  EXPECT_EQ(device->draws[2].colour, white);

  // A range base moves the ranges; one that ends before it does nothing.
  device->draws.clear();
  // With a base of 10 the letters count as 10 to 15, so 12 to 13 is c alone and the draws hold 2,
  // 1 and 3 glyphs. Were the base ignored, the first range would colour a to c.
  const std::vector<TTextColourRange> early = {{0, 3, 255}, {12, 13, 0xFF00}};
  font.DrawTextRange(0, 0, b, b + text.size(), 1, &early, 10, nullptr, false);
  ASSERT_EQ(device->draws.size(), 3u);
  EXPECT_EQ(device->draws[0].count, 12);
  EXPECT_EQ(device->draws[1].count, 6);
  EXPECT_EQ(device->draws[1].colour, (std::vector<float>{0, 1, 0, 1})) << "c alone";
  EXPECT_EQ(device->draws[2].count, 18);
}

TEST_F(TextDrawing, LineBreaksAndScale) {
  TFreetypeFont& font = NewFont(kDejaVuSans, 20);
  font.DrawText(0, 0, "a\r\nb", 1, 0, 0, nullptr, false);
  const TGlyphRecord a = font.GetGlyph('a'), b = font.GetGlyph('b');
  auto broken = Quads(device->draws.back().vertices);
  ASSERT_EQ(broken.size(), 2u);
  EXPECT_FLOAT_EQ(broken[1].left, b.bearingX);
  EXPECT_FLOAT_EQ(broken[1].top, 2.0f * font.lineHeight - b.bearingY) << "CR LF moves down two lines";
  // The last argument turns line breaks off. CR and LF then take no width either, so b follows
  // directly after a's advance.
  font.DrawText(0, 0, "a\r\nb", 1, 0, 0, nullptr, true);
  auto joined = Quads(device->draws.back().vertices);
  EXPECT_FLOAT_EQ(joined[1].left, a.advance + b.bearingX);
  EXPECT_FLOAT_EQ(joined[1].top, -b.bearingY);

  font.letterSpacing = 3;
  font.DrawText(0, 0, "ab c", 1, 0, 0, nullptr, false);
  auto single = Quads(device->draws.back().vertices);
  font.DrawText(0, 0, "ab c", 2, 0, 0, nullptr, false);
  auto twice = Quads(device->draws.back().vertices);
  // The space gives no quad but still moves the pen, so c shows that the space's advance and the
  // letter spacing of 3 are scaled along with the glyphs.
  ASSERT_EQ(single.size(), 3u);
  ASSERT_EQ(twice.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(twice[i].left, 2 * single[i].left) << i;
    EXPECT_FLOAT_EQ(twice[i].top, 2 * single[i].top) << i;
    EXPECT_FLOAT_EQ(twice[i].right, 2 * single[i].right) << i;
    EXPECT_FLOAT_EQ(twice[i].bottom, 2 * single[i].bottom) << i;
  }
}

TEST_F(TextDrawing, PixelSnappingRoundsGlyphPositionsDown) {
  TFreetypeFont& font = NewFont(kDejaVuSans, 20);
  font.DrawText(0, 0, "abc xyz", 1.37f, 0, 0, nullptr, false);
  auto loose = Quads(device->draws.back().vertices);
  // Only this flag differs between the two draws, so the loose positions serve as the reference.
  font.pixelSnap = true;
  font.DrawText(0, 0, "abc xyz", 1.37f, 0, 0, nullptr, false);
  auto snapped = Quads(device->draws.back().vertices);
  ASSERT_EQ(loose.size(), 6u);
  ASSERT_EQ(snapped.size(), 6u);
  bool anyFraction = false;
  for (size_t i = 0; i < loose.size(); ++i) {
    anyFraction = anyFraction || loose[i].left != std::floor(loose[i].left);
    EXPECT_FLOAT_EQ(snapped[i].left, std::floor(loose[i].left)) << i;
    // Down means towards minus infinity, also above the baseline: a top of -20.55 goes to -21, not
    // -20.
    EXPECT_FLOAT_EQ(snapped[i].top, std::floor(loose[i].top)) << i;
    // The glyph keeps its size.
    EXPECT_NEAR(snapped[i].right - snapped[i].left, loose[i].right - loose[i].left, 1e-3) << i;
  }
  EXPECT_TRUE(anyFraction) << "the scale should leave fractions to round";
}

TEST_F(TextDrawing, ACacheUploadsOnce) {
  TFreetypeFont& font = NewFont(kDejaVuSans, 20);
  TTextVertexCache cache;
  font.DrawText(0, 0, "cached", 1, 0, 0, &cache, false);
  ASSERT_NE(cache.buffer, nullptr);
  EXPECT_EQ(cache.vertexFloats, 48);
  // The trailing space closes the id, so that the uploads of buffer 1 are not counted together
  // with those of buffer 12.
  const std::string upload = "UploadBuffer " + std::to_string(static_cast<TRecordingBuffer*>(cache.buffer)->id) + " ";
  font.DrawText(0, 0, "cached", 1, 0, 0, &cache, false);
  EXPECT_EQ(device->Count(upload), 1);
  ASSERT_EQ(device->draws.size(), 2u);
  // The second draw uses the vertices already in the cache's buffer, so they match although
  // nothing was uploaded again.
  EXPECT_EQ(device->draws[1].vertices, device->draws[0].vertices);
  EXPECT_EQ(device->draws[1].count, 36);
}

TEST_F(TextDrawing, SpacesAloneDrawNothing) {
  TFreetypeFont& font = NewFont(kDejaVuSans, 20);
  // Calls made while the font was set up are dropped, so the counts below belong to this draw
  // alone.
  device->calls.clear();
  font.DrawText(0, 0, " \t  \t", 1, 0, 0, nullptr, false);
  EXPECT_TRUE(device->draws.empty());
  // A draw with glyphs sets the blending twice. Here it is set before the text turns out to hold
  // nothing to draw, and the second call is not reached.
  EXPECT_EQ(device->Count("SetBlendFunc 2 6"), 1) << "blending stays set";
  EXPECT_EQ(device->Count("UseShader"), 0);
  // A font that never loaded a file accepts text and draws nothing.
  TFreetypeFont unloaded;
  unloaded.DrawText(0, 0, "abc", 1, 0, 0, nullptr, false);
  EXPECT_TRUE(device->draws.empty());
}

TEST_F(TextDrawing, TheScriptFontShader) {
  TFreetypeFont& font = NewFont(kDejaVuSans, 20);
  TShader* script = device->CreateShader();
  scriptShaders.push_back(script);
  struct Case {
    int32_t index;
    TShader* expected;
  };
  // The index counts from 1, and the list holds one shader. 0, 2 and -1 therefore fall back to the
  // textured shader, and only 1 picks the script's.
  for (const Case& c : {Case{0, manager->texturedShader}, Case{2, manager->texturedShader},
                        Case{-1, manager->texturedShader}, Case{1, script}}) {
    fontShader = c.index;
    fontShaderIndizes = {7, 9};
    device->draws.clear();
    font.DrawText(0, 0, "abc", 1, 0, 0, nullptr, false);
    ASSERT_EQ(device->draws.size(), 1u) << c.index;
    EXPECT_EQ(device->draws[0].shader, c.expected) << c.index;
    if (c.expected == script) {
      const std::vector<float>& v = device->draws[0].vertices;
      // The script shader gets a fifth float in each vertex, the glyph's number. A glyph then
      // takes 20 floats, so the numbers of the three glyphs start at 4, 24 and 44.
      ASSERT_EQ(v.size(), 3u * 4 * 5);
      EXPECT_EQ(v[4], 7);
      EXPECT_EQ(v[20 + 4], 9);
      EXPECT_EQ(v[40 + 4], 9) << "the last number for later glyphs";
    } else {
      EXPECT_EQ(device->draws[0].vertices.size(), 3u * 4 * 4);
    }
  }
  fontShader = 1;
  fontShaderIndizes.clear();
  font.DrawText(0, 0, "a", 1, 0, 0, nullptr, false);
  EXPECT_EQ(device->draws.back().vertices[4], 0) << "an empty list gives 0";
  fontShader = 0;
  // The list is emptied before the shader is deleted, so that it never holds a dangling pointer.
  scriptShaders.clear();
  delete script;
}

TEST_F(TextDrawing, ManyGlyphsDrawInOneCall) {
  TFreetypeFont& font = NewFont(kDejaVuSans, 12);
  std::string text;
  // 20000 glyphs need 80000 vertices, more than a 16-bit index can reach, and 120000 indices.
  // Shadow and text must each still go out as one draw.
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + i % 26);
  font.shadow = true;
  font.DrawText(0, 0, text, 1, 0, 0, nullptr, false);
  ASSERT_EQ(device->draws.size(), 2u);
  for (const auto& draw : device->draws) {
    EXPECT_EQ(draw.count, 120000);
    EXPECT_EQ(draw.vertices.size(), 20000u * 16);
  }
  // The index list is shared by all draws and has to grow to the longest text, but it may be
  // larger.
  EXPECT_GE(manager->quadIndices.size(), 120000u);
}

TEST_F(TextDrawing, TheLastFontFileFreesTheSharedBuffers) {
  TFreetypeFont& font = NewFont(kDejaVuSans, 20);
  font.DrawText(0, 0, "x", 1, 0, 0, nullptr, false);
  EXPECT_TRUE(SharedTextBuffersExist());
  {
    // A second font on the same file, at another size, goes away at the end of the block. The
    // shared buffers must outlive it, because the first font still uses the file.
    TFreetypeFont other;
    ASSERT_TRUE(other.Load(TString::ConstructFromUtf8(kDejaVuSans), 10, 0, false, 0, 0, false, TPoint()));
  }
  EXPECT_TRUE(SharedTextBuffersExist()) << "one font still holds the file";
  // This drops the last font on the file, so the reference font must not be used from here on.
  fonts.clear();
  EXPECT_FALSE(SharedTextBuffersExist());
  EXPECT_EQ(device->Count("DeleteBuffer"), 10);
}

}  // namespace

}  // namespace text_drawing_test
