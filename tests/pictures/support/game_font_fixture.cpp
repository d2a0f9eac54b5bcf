/*
 * Sets up a font manager over a recording device and builds the font objects that tests draw with.
 * Bitmap fonts start from a letter picture written to the temporary tree, whose sprite is then
 * stored in a database object; TrueType fonts only need a path. After drawing, positions are
 * recovered either from the recorded projection or from the recorded vertices.
 */
#include "pictures/support/game_font_fixture.h"

#include <cmath>

#include "objectmodel/field_value.h"
#include "pictures/picture_io.h"
#include "pictures/support/font_config.h"
#include "pictures/support/picture_io_fixture.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace fid = schema::id;

// An entry is added even when no shader or no matrix is found, so that an index into projections
// keeps matching the indexed draw; DrawOrigin recognises the empty entry.
void TGameFontDevice::DrawIndexedTriangles(int32_t firstIndex, int32_t indexCount) {
  TTextDevice::DrawIndexedTriangles(firstIndex, indexCount);
  std::vector<float> mvp;
  if (auto* shader = static_cast<TRecordingShader*>(currentShader)) {
    auto found = shader->uniforms.find("mvp_mat");
    if (found != shader->uniforms.end()) mvp = found->second;
  }
  projections.push_back(mvp);
}

// A missing draw or matrix gives (-99999, -99999), which makes a comparison fail instead of
// reading out of range.
TPoint GameFontTest::DrawOrigin(size_t index) const {
  if (index >= device->projections.size() || device->projections[index].size() < 16) return TPoint(-99999, -99999);
  // An orthographic projection of the 640 x 480 render size, y down.
  const std::vector<float>& m = device->projections[index];
  // Elements 12 and 13 are the translation in clip space, from -1 to 1. An x of -0.5 gives 160 and
  // a y of 0.5 gives 120; rounding absorbs float error.
  return TPoint(static_cast<int32_t>(std::lround((m[12] + 1) * 320)),
                static_cast<int32_t>(std::lround((1 - m[13]) * 240)));
}

void GameFontTest::SetUp() {
  InstallPictureHooks();
  device = new TGameFontDevice();
  device->maxTextureSize = 2048;
  // The globals are set step by step: the device before the manager is built, and the manager
  // before Init and the font manager.
  GraphicsDevice = device;
  graphics = std::make_unique<TGraphicsManager>(false, false, 4096, 1, 1024, false, false, false, 640, 480);
  GraphicsManager = graphics.get();
  TPoint render(640, 480);
  TRect viewport;
  ASSERT_TRUE(graphics->Init(TPoint(640, 480), render, viewport));
  fonts = std::make_unique<TFontManager>();
}

void GameFontTest::TearDown() {
  // Fonts hold textures and buffers of the device.
  fonts.reset();
  // The cache is emptied while the manager and both globals are still in place; the globals are
  // cleared last.
  graphics->ClearTextureCache();
  graphics.reset();
  GraphicsManager = nullptr;
  GraphicsDevice = nullptr;
}

TSprite GameFontTest::WriteLetterPicture(const std::string& file, int32_t width, int32_t height,
                                         const std::vector<TTestLetter>& letters) {
  TRgbaImage image(width, height);
  // Ink is relative to its cell, and the colour is split by shifts: 0xFF8000 gives 255, 128, 0.
  // Where boxes overlap, the later letter wins.
  for (const TTestLetter& l : letters)
    for (int32_t y = 0; y < l.ink.height; ++y)
      for (int32_t x = 0; x < l.ink.width; ++x)
        image.Set(l.cell.x + l.ink.x + x, l.cell.y + l.ink.y + y, static_cast<uint8_t>(l.rgb >> 16),
                  static_cast<uint8_t>(l.rgb >> 8), static_cast<uint8_t>(l.rgb), 255);
  WritePictureFile(tree.At(file), image, false);
  TSprite sprite;
  sprite.SetPath(TCompactString(tree.Wide(file)));
  sprite.SetTransparency(eTransparencyAlpha, 0);
  return sprite;
}

// Cells and alphabet are stored as given, without comparing their lengths.
TKesObjRef GameFontTest::MakeBitmapFont(const char16_t* name, const TString& alphabet, const std::vector<TRect>& cells,
                                        const TSprite& sprite, int32_t spaceWidth, int32_t spacing,
                                        int32_t verticalSpacing) {
  TKesObjRef font = db.Make(schema::table::Fonts, name);
  TRectList rects(cells.begin(), cells.end());
  font.SetRects(fid::FontLetters, rects, kSetSilent);
  font.SetStr(fid::FontAlphabet, alphabet, kSetSilent);
  font.SetSprite(fid::FontSprite, sprite, kSetSilent);
  font.SetInt(fid::FontSpaceWidth, spaceWidth, kSetSilent);
  font.SetInt(fid::FontLetterSpacing, spacing, kSetSilent);
  font.SetInt(fid::VerticalLetterSpacing, verticalSpacing, kSetSilent);
  return font;
}

TKesObjRef GameFontTest::MakeTrueTypeFont(const char16_t* name, float size, int32_t colour, const char* file) {
  TKesObjRef font = db.Make(schema::table::Fonts, name);
  font.SetBool(fid::FontTrueTypeFont, true, kSetSilent);
  font.SetPath(fid::FontTrueTypeFontPath, TString::ConstructFromUtf8(file ? file : kDejaVuSans), kSetSilent);
  font.SetFloat(fid::FontSize, size, kSetSilent);
  font.SetInt(fid::FontColor, colour, kSetSilent);
  // Both spacings are written as 0, so tests don't depend on the field defaults.
  font.SetInt(fid::FontLetterSpacing, 0, kSetSilent);
  font.SetInt(fid::VerticalLetterSpacing, 0, kSetSilent);
  return font;
}

std::vector<TPoint> GameFontTest::QuadCorners(const TTextDevice::TDraw& draw) {
  std::vector<TPoint> corners;
  // Sixteen floats make one quad, and its first two are the corner. An incomplete group at the end
  // is skipped: 40 floats give two corners.
  for (size_t q = 0; q + 16 <= draw.vertices.size(); q += 16)
    corners.emplace_back(static_cast<int32_t>(std::lround(draw.vertices[q])),
                         static_cast<int32_t>(std::lround(draw.vertices[q + 1])));
  return corners;
}
