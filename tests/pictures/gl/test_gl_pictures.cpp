// Picture objects drawn on a live OpenGL device and read back: a PNG and an
// SVG through Draw, DrawInRect and DrawPart land where their rectangles say.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pictures/picture_io.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

// The projection, the read-back and the row arithmetic in ExpectArea share these two values, so
// every rectangle a test checks has to stay inside 200 x 120.
constexpr int32_t kWidth = 200, kHeight = 120;
// Allowed difference for each channel: against an expected 255, a value of 251 passes and 250
// fails.
constexpr int kTolerance = 4;
constexpr TBlendFactor kNoFactor = static_cast<TBlendFactor>(0);

using TPixel = TPixelRgba;
const TPixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kNone{0, 0, 0, 0};

// Each test draws its pictures, calls Read once and then checks rectangles. ExpectArea looks at
// the copy in pixels and not at the framebuffer, so anything drawn after Read would go unnoticed.
class GLPictures : public ::testing::Test {
 public:
  void SetUp() override {
    InstallPictureHooks();
    ASSERT_TRUE(gl.Open(kWidth, kHeight, TGLManagerOptions{false, 1, 1024})) << gl.error;
    manager = gl.manager.get();
    // With the height passed before the 0, y grows downwards and one unit is one pixel, so picture
    // positions can be compared directly with the top-down rows that Read stores.
    manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    Clear();

    // 20 x 12: red on the left half, blue on the right.
    TRgbaImage image(20, 12);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        if (x < 10)
          image.Set(x, y, 255, 0, 0);
        else
          image.Set(x, y, 0, 0, 255);
      }
    WritePictureFile(tree.At("halves.png"), image, false);
    tree.WriteFile("half.svg", SvgText(20, 10));
  }
  void TearDown() override {
    // The pointer is borrowed from gl, so it is dropped before Close.
    manager = nullptr;
    gl.Close();
  }
  void Clear() {
    // The target is bound first, so that the clear acts on the framebuffer the pictures are drawn
    // into.
    manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    // The source is added unscaled and the target is weighted by one minus the source alpha. Over
    // the zero clear colour an opaque red stays 255, 0, 0, 255, and a fully transparent texel
    // leaves kNone.
    GraphicsDevice->SetBlendFunc(BlendOne, BlendInvSrcAlpha, kNoFactor, kNoFactor);
  }
  std::unique_ptr<TPictureIO> Picture(const std::string& name, TPoint position) {
    TSprite sprite;
    sprite.SetPath(TCompactString(tree.Wide(name)));
    sprite.SetPosition(position);
    return std::make_unique<TPictureIO>(sprite, false);
  }
  void Read() {
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  // Every pixel of the rectangle (inclusive, render coordinates) has the colour.
  void ExpectArea(int x0, int y0, int x1, int y1, const TPixel& want, const std::string& what) {
    int wrong = 0;
    std::string first;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        // There is no bounds check here: Read must have filled pixels first.
        const TPixel& got = pixels[static_cast<size_t>(y * kWidth + x)];
        for (int k = 0; k < 4; ++k)
          if (std::abs(got[k] - want[k]) > kTolerance) {
            if (!wrong++)
              first = std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(got[0]) + " " +
                      std::to_string(got[1]) + " " + std::to_string(got[2]) + " " + std::to_string(got[3]);
            // Leaves the channel loop only, so a pixel with several wrong channels counts once.
            break;
          }
      }
    EXPECT_EQ(wrong, 0) << what << ": first wrong pixel " << first;
  }

  TempTree tree;
  TGLManagerSetup gl;
  TGraphicsManager* manager = nullptr;
  std::vector<TPixel> pixels;
};

// The 20 x 12 PNG at (30, 20) covers x 30 to 49 and y 20 to 31, with red ending at x 39. At scale
// 2 from (30, 60) it covers x 30 to 69 and y 60 to 83, and the colours meet at x 50.
TEST_F(GLPictures, DrawPlacesThePictureAtItsPositionAndScale) {
  auto png = Picture("halves.png", {30, 20});
  auto svg = Picture("half.svg", {120, 60});
  ASSERT_TRUE(png->Draw(TPictureDrawParams()));
  ASSERT_TRUE(svg->Draw(TPictureDrawParams()));
  TPictureDrawParams twice;
  twice.scale = 2;
  png->SetPosition(TPoint(30, 60));
  ASSERT_TRUE(png->Draw(twice));
  Read();
  // Edges are left out: the texture is sampled linearly there.
  ExpectArea(31, 21, 38, 30, kRed, "PNG left half");
  ExpectArea(41, 21, 48, 30, kBlue, "PNG right half");
  ExpectArea(25, 15, 29, 35, kNone, "left of the PNG");
  ExpectArea(50, 15, 55, 35, kNone, "right of the PNG");
  ExpectArea(30, 33, 55, 55, kNone, "below the PNG");
  ExpectArea(31, 61, 48, 82, kRed, "PNG at scale 2, left");
  ExpectArea(51, 61, 68, 82, kBlue, "PNG at scale 2, right");
  ExpectArea(71, 60, 80, 84, kNone, "beyond the PNG at scale 2");
  ExpectArea(121, 61, 128, 68, kRed, "SVG rectangle");
  ExpectArea(131, 61, 138, 68, kNone, "SVG transparent half");
}

TEST_F(GLPictures, APictureCutIntoTilesIsDrawnWhole) {
  // Pages of 16 texels: the 20-wide picture takes two tiles with a seam.
  SetTexturePageSize(16);
  auto png = Picture("halves.png", {40, 30});
  ASSERT_TRUE(png->WaitForTexture(0));
  // Proves that the picture really was split; with a single tile the checks below would pass
  // without testing a seam.
  ASSERT_GT(png->GetTextureEntry()->tiles.size(), 1u);
  TPictureDrawParams twice;
  twice.scale = 2;
  ASSERT_TRUE(png->Draw(twice));
  Read();
  ExpectArea(41, 31, 58, 52, kRed, "tiled PNG, left");
  ExpectArea(61, 31, 78, 52, kBlue, "tiled PNG, right");
  ExpectArea(81, 28, 90, 56, kNone, "beyond the tiled PNG");
}

// DrawInRect takes its place and size from the rectangle and ignores the picture's position: (60,
// 10, 40, 24) fills x 60 to 99 and y 10 to 33. DrawPart takes a source rectangle and draws it
// unscaled at the position: columns 10 to 19 of the PNG land at x 10 to 19, y 80 to 91, all blue.
TEST_F(GLPictures, DrawInRectStretchesAndDrawPartCutsAtThePicturesPosition) {
  auto png = Picture("halves.png", {10, 80});
  auto svg = Picture("half.svg", {150, 10});
  ASSERT_TRUE(png->DrawInRect(TRect(60, 10, 40, 24), 1.0f, -1));
  ASSERT_TRUE(png->DrawPart(TRect(10, 0, 10, 12), 1.0f, -1));
  ASSERT_TRUE(svg->DrawInRect(TRect(100, 50, 40, 40), 1.0f, -1));
  ASSERT_TRUE(svg->DrawPart(TRect(0, 0, 10, 10), 1.0f, -1));
  Read();
  ExpectArea(61, 11, 78, 32, kRed, "stretched PNG, left");
  ExpectArea(81, 11, 98, 32, kBlue, "stretched PNG, right");
  ExpectArea(101, 5, 106, 40, kNone, "beyond the stretched PNG");
  ExpectArea(11, 81, 18, 90, kBlue, "the PNG's right half at the picture's place");
  ExpectArea(21, 78, 26, 95, kNone, "beyond the part");
  ExpectArea(101, 51, 118, 88, kRed, "stretched SVG rectangle");
  ExpectArea(121, 51, 138, 88, kNone, "stretched SVG transparent half");
  ExpectArea(151, 11, 158, 18, kRed, "SVG part");
  ExpectArea(161, 11, 166, 18, kNone, "beyond the SVG part");
}

}  // namespace
