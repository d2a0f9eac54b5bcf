// Script movies drawn through the renderer on a live OpenGL device and read
// back: the clip's colours where the script drew it and nowhere else, the
// colour field's tint and the additive blend of `blend = 1.9`.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/movie/support/movie_fixtures.h"
#include "lua/modules/script_modules.h"
#include "lua/support/lua_session.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "support/temp_tree.h"

namespace gl_graphics_movie_test {

constexpr int32_t kWidth = 48, kHeight = 32;

bool Near(const TPixelRgba& got, const TPixelRgba& want, int tolerance) {
  for (size_t k = 0; k < 4; ++k)
    if (std::abs(got[k] - want[k]) > tolerance) return false;
  return true;
}

std::string Text(const TPixelRgba& p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

class GLGraphicsMovie : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempTree;
    movietest::ChooseOpenALDriver(tree_->Root());
    // Red, green, blue and white for a second each, no sound.
    ASSERT_TRUE(movietest::MakeMovie(tree_->At("clip.webm"), "-c:v libvpx", "", "", 4.0));
  }
  static void TearDownTestSuite() { delete tree_; }
  void SetUp() override {
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    ScriptModuleHooks() = TScriptModuleHooks();
    session = std::make_unique<luatest::TLuaSession>(luatest::TSessionData::kEmptyGame);
    OpenScriptModules(session->L());
    // Looped, so that a slow machine cannot reach the end first.
    ASSERT_EQ(session->Eval("m = graphics.movieOpen('" + tree_->At("clip.webm") + "') m.loop = true return 1"), "1");
  }
  void TearDown() override {
    session.reset();
    gl.Close();
  }
  // Frames of `code` drawn over a cleared frame (`background` filled first
  // when its alpha is not 0) until the pixel (20, 14) is `want`; the last
  // frame's pixels.
  std::vector<TPixelRgba> DrawUntil(const std::string& code, const TPixelRgba& want, int tolerance,
                                    int32_t background = 0, float backgroundAlpha = 0) {
    std::vector<TPixelRgba> pixels;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      gl.manager->GetCurrentFramebuffer()->BindAsTarget();
      GraphicsDevice->SetClearColor(0, 0, 0, 0);
      GraphicsDevice->Clear(false);
      gl.manager->BeginFrame(false, 0);
      if (backgroundAlpha > 0) {
        const TRect all(0, 0, kWidth, kHeight);
        gl.manager->FillRect(&all, background, backgroundAlpha);
      }
      EXPECT_EQ(session->Eval(code + " return 1"), "1");
      pixels = ReadFramebufferTopDown(kWidth, kHeight);
      if (Near(pixels[14 * kWidth + 20], want, tolerance)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pixels;
  }

  static TempTree* tree_;
  TGLManagerSetup gl;
  std::unique_ptr<luatest::TLuaSession> session;
};

TempTree* GLGraphicsMovie::tree_ = nullptr;

TEST_F(GLGraphicsMovie, TheClipsColoursWhereTheScriptDrewIt) {
  const char* draw = "m:draw(8, 4, 32, 24)";
  for (const TPixelRgba& colour : {TPixelRgba{255, 0, 0, 255}, TPixelRgba{0, 255, 0, 255},
                                   TPixelRgba{0, 0, 255, 255}, TPixelRgba{255, 255, 255, 255}}) {
    const std::vector<TPixelRgba> p = DrawUntil(draw, colour, 24);
    ASSERT_TRUE(Near(p[14 * kWidth + 20], colour, 24)) << Text(p[14 * kWidth + 20]) << " against " << Text(colour);
    // The whole rectangle and nothing outside it.
    int inside = 0, outside = 0;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool in = x >= 8 && x < 40 && y >= 4 && y < 28;
        const TPixelRgba& t = p[static_cast<size_t>(y) * kWidth + x];
        if (in)
          inside += Near(t, colour, 24);
        else
          outside += t[3] != 0;
      }
    EXPECT_EQ(inside, 32 * 24) << Text(colour);
    EXPECT_EQ(outside, 0) << Text(colour);
  }
}

TEST_F(GLGraphicsMovie, ColourTintsAndBlendAdds) {
  // White through {255, 0, 0, 128}: red at about half.
  session->Eval("m.color = {255, 0, 0, 128}");
  std::vector<TPixelRgba> p = DrawUntil("m:draw(8, 4, 32, 24)", {128, 0, 0, 128}, 24);
  const TPixelRgba tinted = p[14 * kWidth + 20];
  EXPECT_TRUE(Near(tinted, {128, 0, 0, 128}, 24)) << Text(tinted);
  // Additive over a blue frame: the movie's red joins the blue.
  session->Eval("m.color = {255, 255, 255, 255} m.blend = 1.9");
  p = DrawUntil("m:draw(8, 4, 32, 24)", {255, 0, 255, 255}, 24, 0xFF0000, 1.0f);
  EXPECT_TRUE(Near(p[14 * kWidth + 20], {255, 0, 255, 255}, 24)) << Text(p[14 * kWidth + 20]);
  EXPECT_TRUE(Near(p[2 * kWidth + 2], {0, 0, 255, 255}, 2)) << "the blue around it";
}

}  // namespace gl_graphics_movie_test
