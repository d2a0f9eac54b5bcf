// Clip rectangles on a live OpenGL device: what a component paints past its
// clip stays off the screen.
#include <gtest/gtest.h>

#include "gui/base_container.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"

namespace gui_clip_gl_test {

namespace {

constexpr int32_t kWidth = 64, kHeight = 32;

// Clips to itself (through its parent), then fills far past its edges.
class Overpainter : public Component {
 public:
  Overpainter() : Component("overpainter") {}
  void Paint() override {
    NotifyParent();
    GraphicsManager->FillRectF(PaintOrigin.x - 20, PaintOrigin.y - 20, width_ + 40, height_ + 40, int32_t(0xFF0000FF),
                               1.0f);
    GetRoot()->PopClipRect();
  }
};

TEST(GuiClipGL, AComponentFillingPastItsClipShowsOnlyInsideIt) {
  TGLManagerSetup gl;
  ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
  gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  {
    BaseContainer root;
    root.SetSize(kWidth, kHeight);
    auto* panel = new Container("panel");
    panel->SetRect(6, 4, 40, 20);
    auto* painter = new Overpainter();
    painter->SetRect(4, 4, 20, 10);  // at (10, 8) in the window
    panel->AddChild(painter);
    root.AddChild(panel);
    root.Paint();
    EXPECT_EQ(root.GetClipDepth(), 0u);
  }
  std::vector<TPixelRgba> pixels = ReadFramebufferTopDown(kWidth, kHeight);
  auto red = [&](int32_t x, int32_t y) { return pixels[size_t(y) * kWidth + size_t(x)][0] > 200; };
  // The outermost clip is grown by one to the left and top, by one in width
  // and two in height: x 9..29, y 7..18.
  int32_t lit = 0;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const bool inside = x >= 9 && x <= 29 && y >= 7 && y <= 18;
      EXPECT_EQ(red(x, y), inside) << x << "," << y;
      lit += red(x, y);
    }
  EXPECT_EQ(lit, 21 * 12);
  // Clipping is off again after the paint.
  GLboolean scissor = GL_TRUE;
  glGetBooleanv(GL_SCISSOR_TEST, &scissor);
  EXPECT_EQ(scissor, GL_FALSE);
}

}  // namespace

}  // namespace gui_clip_gl_test
