// The stroker's polyline outline on a live OpenGL device: an opaque grey
// core, a fringe whose alpha falls to 0, and nothing beyond.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "support/log_capture.h"

namespace gl_stroke_test {

namespace {

constexpr int32_t kWidth = 64, kHeight = 32;

class GLStroke : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(context.Open(kWidth, kHeight)) << context.error;
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, false, 1024, 1, 1024, false, false, false, kWidth, kHeight);
    // The stroker draws through the installed manager.
    GraphicsManager = manager.get();
    TPoint render{kWidth, kHeight};
    TRect viewport;
    TLogCapture log(kLogError);
    ASSERT_TRUE(manager->Init({kWidth, kHeight}, render, viewport)) << log.Joined();
    manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
  }
  void TearDown() override {
    if (manager) manager->ClearTextureCache();
    GraphicsManager = nullptr;
    manager.reset();
    MainWindow = nullptr;
  }
  // Render coordinates: (0, 0) is the top left.
  std::array<int, 4> At(int32_t x, int32_t y) {
    uint8_t t[4];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, t);
    return {t[0], t[1], t[2], t[3]};
  }

  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
};

void ExpectOpaqueGrey(const std::array<int, 4>& p, const char* where) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[static_cast<size_t>(k)], 178, 2) << where << " channel " << k;
  EXPECT_EQ(p[3], 255) << where;
}

TEST_F(GLStroke, SquareOutline) {
  manager->DrawPolyline({TPoint(10, 8), TPoint(30, 8), TPoint(30, 24), TPoint(10, 24)});
  // Width 5: the core reaches 1.9 from the line, the fringe 1.08 further.
  ExpectOpaqueGrey(At(20, 8), "top side");
  ExpectOpaqueGrey(At(20, 7), "top side, above the line");
  ExpectOpaqueGrey(At(30, 16), "right side");
  ExpectOpaqueGrey(At(10, 16), "left side");
  const int core = At(20, 9)[3], fringe = At(20, 10)[3], beyond = At(20, 11)[3];
  EXPECT_EQ(core, 255);
  EXPECT_GT(fringe, 0);
  EXPECT_LT(fringe, 255);
  EXPECT_EQ(beyond, 0);
  EXPECT_EQ(At(20, 16)[3], 0) << "inside the square";
  EXPECT_EQ(At(50, 16)[3], 0) << "outside";
  EXPECT_EQ(At(20, 3)[3], 0) << "above";
}

TEST_F(GLStroke, ZigzagOutline) {
  manager->DrawPolyline({TPoint(40, 6), TPoint(46, 26), TPoint(52, 6), TPoint(58, 26)});
  ExpectOpaqueGrey(At(49, 16), "on the middle segment");
  // Leftwards across the first segment, which nothing else comes near:
  // core, fringe, nothing.
  ExpectOpaqueGrey(At(44, 20), "on the first segment");
  const int core = At(43, 20)[3], fringe = At(41, 20)[3], beyond = At(40, 20)[3];
  EXPECT_EQ(core, 255);
  EXPECT_GT(fringe, 0);
  EXPECT_LT(fringe, 255);
  EXPECT_EQ(beyond, 0);
  EXPECT_EQ(At(62, 2)[3], 0);
  EXPECT_EQ(At(20, 16)[3], 0);
}

}  // namespace

}  // namespace gl_stroke_test
