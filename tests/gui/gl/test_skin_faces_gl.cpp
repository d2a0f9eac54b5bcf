// Faces drawn on a live OpenGL device and read back: a gradient, a
// nine-patch and a tiled picture.
#include <gtest/gtest.h>

#include <memory>

#include "gui/skin_model.h"
#include "gui/style_sheet.h"
#include "pictures/picture_io.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"

namespace skin_faces_gl_test {

namespace {

constexpr int32_t kWidth = 64, kHeight = 32;

class SkinFacesGL : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  }
  std::unique_ptr<CssFace> Face(const std::string& declarations) {
    StyleSheet sheet;
    sheet.Parse("x { " + declarations + " }");
    return CssFace::Build(sheet.Query({{"x", 0}}));
  }
  // A picture of w x h whose pixels `colour` gives, as the face's own.
  void GivePicture(CssFace& face, int32_t w, int32_t h, const std::function<uint32_t(int32_t, int32_t)>& colour) {
    pixels.assign(size_t(w) * size_t(h) * 4, 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t c = colour(x, y);
        uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
        p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = 255;
      }
    face.picturePath = "made in the test";
    face.picture = std::make_unique<TPictureIO>();
    ASSERT_TRUE(face.picture->CreateTextureFromPixels(pixels.data(), w, h, 4));
    face.picture->SetSize(w, h);
  }
  TPixelRgba At(const std::vector<TPixelRgba>& image, int32_t x, int32_t y) {
    return image[size_t(y) * kWidth + size_t(x)];
  }

  TGLManagerSetup gl;
  std::vector<uint8_t> pixels;
};

TEST_F(SkinFacesGL, GradientRunsFromTheTopColourToTheBottomOne) {
  auto face = Face("background_image: linear-gradient(#ff0000, #0000ff);");
  face->Draw(0, 0, kWidth, kHeight);
  const std::vector<TPixelRgba> image = ReadFramebufferTopDown(kWidth, kHeight);
  const TPixelRgba top = At(image, 10, 0), middle = At(image, 10, kHeight / 2), bottom = At(image, 10, kHeight - 1);
  EXPECT_GT(top[0], 240);
  EXPECT_LT(top[2], 15);
  EXPECT_GT(bottom[2], 240);
  EXPECT_LT(bottom[0], 15);
  EXPECT_NEAR(middle[0], 128, 12);
  EXPECT_NEAR(middle[2], 128, 12);
}

TEST_F(SkinFacesGL, NinePatchKeepsCornersAndStretchesTheMiddle) {
  auto face = Face("ninerect: 2;");
  // 6 x 6: a red frame two pixels wide around a green middle.
  GivePicture(*face, 6, 6, [](int32_t x, int32_t y) {
    return (x < 2 || x >= 4 || y < 2 || y >= 4) ? 0x0000ffu : 0x00ff00u;
  });
  face->Draw(8, 4, 40, 20);
  const std::vector<TPixelRgba> image = ReadFramebufferTopDown(kWidth, kHeight);
  auto isRed = [&](int32_t x, int32_t y) { return At(image, x, y)[0] > 200 && At(image, x, y)[1] < 50; };
  auto isGreen = [&](int32_t x, int32_t y) { return At(image, x, y)[1] > 200 && At(image, x, y)[0] < 50; };
  for (auto [x, y] : std::vector<std::pair<int, int>>{{8, 4}, {9, 5}, {47, 23}, {46, 4}, {8, 23}, {20, 4}, {8, 12}, {47, 12}})
    EXPECT_TRUE(isRed(x, y)) << x << "," << y;
  // The middle cell's two texels are stretched over 36 x 16 pixels; away from
  // its edges, where filtering blends in the frame, it is the middle colour.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{28, 10}, {28, 17}, {22, 12}, {34, 14}})
    EXPECT_TRUE(isGreen(x, y)) << x << "," << y;
  EXPECT_EQ(At(image, 7, 12)[3], 0);   // outside stays clear
  EXPECT_EQ(At(image, 48, 12)[3], 0);
}

TEST_F(SkinFacesGL, TiledFaceRepeatsItsPicture) {
  auto face = Face("background_repeat: repeat;");
  // 4 x 4: two red columns, then two green ones.
  GivePicture(*face, 4, 4, [](int32_t x, int32_t) { return x < 2 ? 0x0000ffu : 0x00ff00u; });
  face->Draw(0, 0, 32, 8);
  const std::vector<TPixelRgba> image = ReadFramebufferTopDown(kWidth, kHeight);
  // The source is twice the placed size, so one period of the picture takes
  // two pixels: red, green, red, green ... over the whole width.
  int32_t red = 0, green = 0;
  for (int32_t x = 0; x < 32; ++x) {
    const TPixelRgba p = At(image, x, 4);
    red += p[0] > 200 && p[1] < 50;
    green += p[1] > 200 && p[0] < 50;
  }
  EXPECT_EQ(red, 16);
  EXPECT_EQ(green, 16);
  EXPECT_EQ(At(image, 40, 4)[3], 0);
}

}  // namespace

}  // namespace skin_faces_gl_test
