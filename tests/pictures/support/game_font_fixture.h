#pragma once
// Game fonts over a test database with the game schema and a graphics manager
// on the recording device: bitmap fonts from a letter picture the test draws,
// TrueType fonts from DejaVu Sans.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pictures/fonts/font_manager.h"
#include "pictures/support/text_fixture.h"
#include "schema/support/game_db.h"
#include "support/temp_tree.h"

// One letter of a test font picture: its cell and the opaque box inside it
// (relative to the cell) in one colour; an empty box leaves the cell clear.
struct TTestLetter {
  TRect cell;
  TRect ink;
  uint32_t rgb = 0xFFFFFF;  // 0xRRGGBB
};

// Also keeps the "mvp_mat" of every indexed draw: TrueType text is placed by
// its projection, not by its vertices.
class TGameFontDevice : public TTextDevice {
 public:
  void DrawIndexedTriangles(int32_t firstIndex, int32_t indexCount) override;
  std::vector<std::vector<float>> projections;
};

class GameFontTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // A picture of `width` x `height` with the letters' boxes opaque, the rest
  // transparent, saved as PNG under `file`; its sprite value.
  TSprite WriteLetterPicture(const std::string& file, int32_t width, int32_t height,
                             const std::vector<TTestLetter>& letters);
  // A bitmap font object over the sprite with these cells and settings.
  TKesObjRef MakeBitmapFont(const char16_t* name, const TString& alphabet, const std::vector<TRect>& cells,
                            const TSprite& sprite = TSprite(), int32_t spaceWidth = 10, int32_t spacing = 0,
                            int32_t verticalSpacing = 0);
  // A TrueType font object over `file` (DejaVu Sans by default).
  TKesObjRef MakeTrueTypeFont(const char16_t* name, float size, int32_t colour = 0xFFFFFF, const char* file = nullptr);

  // The top-left corners of the quads of one recorded draw.
  static std::vector<TPoint> QuadCorners(const TTextDevice::TDraw& draw);

  gametest::TGameDb db;
  TempTree tree;
  // The x and y in pixels at which the projection of draw `index` puts the
  // origin of its vertices.
  TPoint DrawOrigin(size_t index) const;

  TGameFontDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> graphics;
  std::unique_ptr<TFontManager> fonts;
};
