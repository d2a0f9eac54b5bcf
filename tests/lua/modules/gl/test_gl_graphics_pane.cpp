// A free-standing text pane of a script on a live OpenGL device, read back:
// its nine-patch background fills its rectangle and nothing else, drawn the
// way the frame drawer draws the shown panes without a button; once
// destroyed while shown it is gone from the list and draws nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lua/modules/script_modules.h"
#include "lua/support/lua_session.h"
#include "pictures/picture_io.h"
#include "pictures/picture_mem.h"
#include "pictures/picture_png.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "scene/interfaces/text_scroll_pane.h"
#include "support/temp_tree.h"

namespace gl_graphics_pane_test {

constexpr int32_t kWidth = 40, kHeight = 24;

class GLGraphicsPane : public ::testing::Test {
 public:
  void SetUp() override {
    InstallPictureHooks();
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    // Nearest texels, so that the stretched middle's seams read exactly.
    gl.manager->SetTextureFilters(1, 1);
    ScriptModuleHooks() = TScriptModuleHooks();
    session = std::make_unique<luatest::TLuaSession>(luatest::TSessionData::kEmptyGame);
    OpenScriptModules(session->L());
  }
  void TearDown() override {
    session.reset();
    gl.Close();
  }
  // The frame drawer's pass over the shown panes, on a cleared frame.
  std::vector<TPixelRgba> Frame() {
    gl.manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    gl.manager->BeginFrame(false, 0);
    for (TextScrollPane* pane : ShownTextScrollPanes())
      if (pane && pane->button.IsEmpty()) pane->Draw();
    GraphicsDevice->DisableScissor();
    return ReadFramebufferTopDown(kWidth, kHeight);
  }

  TGLManagerSetup gl;
  TempTree tree;
  std::unique_ptr<luatest::TLuaSession> session;
};

TEST_F(GLGraphicsPane, AFreeStandingPaneDrawsItsBackgroundInItsRectangle) {
  // An 8 x 8 background: a red border 2 wide round a blue middle.
  TPictureMEM picture;
  picture.SetSize(8, 8);
  ASSERT_TRUE(picture.Reserve(true));
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool border = x < 2 || x >= 6 || y < 2 || y >= 6;
      picture.WritePixel(picture.GetRow(y) + x * 4, border ? 255 : 0, 0, border ? 0 : 255, 255);
    }
  TPicturePNG png;
  ASSERT_TRUE(png.Save(tree.Wide("bg.png"), picture, 8, 8, 4, true));
  ASSERT_EQ(session->Eval("p = graphics.createTextScrollPane() p.rect = {x = 6, y = 4, width = 20, height = 12}"
                          " p.bg = 'kespath:" + tree.At("bg.png") + "' p.bg9R = {x = 2, y = 2, width = 2, height = 2}"
                          " p:show() return 1"),
            "1");
  std::vector<TPixelRgba> p = Frame();
  int red = 0, blue = 0, outside = 0;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const TPixelRgba& t = p[static_cast<size_t>(y) * kWidth + x];
      const bool in = x >= 6 && x < 26 && y >= 4 && y < 16;
      if (!in) {
        outside += t[3] != 0;
        continue;
      }
      const bool border = x < 8 || x >= 24 || y < 6 || y >= 14;
      if (border && t == TPixelRgba{255, 0, 0, 255}) ++red;
      if (!border && t == TPixelRgba{0, 0, 255, 255}) ++blue;
    }
  EXPECT_EQ(blue, 16 * 8) << "the stretched middle";
  EXPECT_EQ(red, 20 * 12 - 16 * 8) << "the border keeps its width";
  EXPECT_EQ(outside, 0);

  // Destroyed while shown: off the list, nothing drawn, reads nil.
  EXPECT_EQ(session->Eval("p:destroy() return tostring(p.scrollPosition)"), "nil");
  p = Frame();
  int drawn = 0;
  for (const TPixelRgba& t : p) drawn += t[3] != 0;
  EXPECT_EQ(drawn, 0);
  EXPECT_EQ(session->Eval("p.rect = {x = 0, y = 0, width = 4, height = 4} p:show() p = nil collectgarbage() return 1"),
            "1");
  EXPECT_TRUE(ShownTextScrollPanes().empty());
}

}  // namespace gl_graphics_pane_test
