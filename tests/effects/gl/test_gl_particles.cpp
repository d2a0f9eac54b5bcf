// Particles on a live OpenGL device (llvmpipe under Xvfb): a white 8 x 8
// picture drawn as turned and scaled particles, added to a grey frame and
// blended over it, lands on the expected pixels; two devices made one after
// the other both draw, each with its own particle shader and buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "effects/particles/particle_binding.h"
#include "effects/particles/particle_description.h"
#include "effects/particles/particle_system.h"
#include "lua/host/lua_host.h"
#include "pictures/picture_io.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/gl/support/gl_context.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "render/texture_pages.h"
#include "support/temp_tree.h"

namespace {

constexpr int32_t kWidth = 96, kHeight = 48;
// Channel difference allowed: the 8-bit rounding of blending and of the
// colour bytes the shader divides by 255.
constexpr int kTolerance = 3;

// One particle of the white picture at (x, y): 8 high, scaled by 2 and
// turned by pi / 4, so it covers a diamond of half-diagonal 8 sqrt 2.
std::unique_ptr<ParticleSystem> WhiteParticle(float x, float y, bool additive) {
  auto system = std::make_unique<ParticleSystem>();
  std::vector<uint8_t> white(8 * 8 * 4, 255);
  EXPECT_TRUE(system->picture->CreateTextureFromPixels(white.data(), 8, 8, 4));
  TTextureEntry* entry = system->picture->GetTextureEntry();
  EXPECT_TRUE(entry && !entry->tiles.empty());
  if (!entry || entry->tiles.empty()) return system;
  const TTextureTile& tile = entry->tiles.front();
  const TTexturePage& page = *GetTexturePages()[static_cast<size_t>(tile.pageIndex)];
  ImageFrame frame;
  frame.u = (tile.pageX - static_cast<float>(tile.srcX0)) / page.textureWidth;
  frame.v = (tile.pageY - static_cast<float>(tile.srcY0)) / page.textureHeight;
  frame.du = 8 / page.textureWidth;
  frame.dv = 8 / page.textureHeight;
  system->imageFrames.push_back(frame);
  system->additive = additive;
  Particle& p = system->particles.emplace_back();
  p.x = x, p.y = y;
  p.size = 8;
  p.sizeFactor = 2;
  p.rotation = std::numbers::pi_v<float> / 4;
  p.alpha = 0.5f;  // colour bytes 127, alpha 128
  p.life = 1;
  p.red = p.green = p.blue = 255;
  return system;
}

class GLParticles : public ::testing::Test {
 public:
  void SetUp() override { InstallPictureHooks(); }

  // Opens a device, draws one added and one blended particle over grey and
  // reads the frame back; `pixels` holds it afterwards.
  void DrawOnce() {
    TGLManagerSetup gl;
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    TGraphicsManager* manager = gl.manager.get();
    manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0.5f, 0.5f, 0.5f, 1);
    GraphicsDevice->Clear(false);
    grey = ReadFramebufferTopDown(kWidth, kHeight)[0][0];
    {
      auto added = WhiteParticle(24, 24, true);
      auto blended = WhiteParticle(72, 24, false);
      added->Draw(TMatrix3(), 1);
      blended->Draw(TMatrix3(), 1);
      pixels = ReadFramebufferTopDown(kWidth, kHeight);
    }
    gl.Close();
  }
  void Expect(int x, int y, int want, const std::string& what) const {
    const TPixelRgba& got = pixels[static_cast<size_t>(y * kWidth + x)];
    for (int k = 0; k < 3; ++k)
      EXPECT_LE(std::abs(got[k] - want), kTolerance)
          << what << " at " << x << "," << y << ": " << got[0] << " " << got[1] << " " << got[2] << ", want " << want;
  }
  void ExpectBoth() const {
    // Added: 127 + grey; blended: 127 + grey * (1 - 128 / 255).
    const int added = std::min(255, 127 + grey);
    const int blended = 127 + static_cast<int>(std::lround(grey * (1 - 128.0 / 255.0)));
    const struct {
      int dx, dy;
      bool inside;
      const char* what;
    } probes[] = {
        {0, 0, true, "the centre"},
        {9, 0, true, "a corner of the turned quad reaches right"},
        {0, -9, true, "and up"},
        {-9, 0, true, "and left"},
        {0, 9, true, "and down"},
        {6, 6, false, "a corner of the unturned quad stays empty"},
        {-7, -7, false, "the opposite one too"},
        {13, 0, false, "beyond twice the picture's size"},
    };
    for (const auto& p : probes) {
      Expect(24 + p.dx, 24 + p.dy, p.inside ? added : grey, std::string("added: ") + p.what);
      Expect(72 + p.dx, 24 + p.dy, p.inside ? blended : grey, std::string("blended: ") + p.what);
    }
  }

  int grey = 0;
  std::vector<TPixelRgba> pixels;
};

TEST_F(GLParticles, TurnedScaledAddedAndBlended) {
  DrawOnce();
  if (HasFatalFailure()) return;
  EXPECT_NEAR(grey, 128, 1);
  ExpectBoth();
}

TEST_F(GLParticles, TwoDevicesOneAfterTheOther) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    DrawOnce();
    if (HasFatalFailure()) return;
    ExpectBoth();
  }
}

TEST_F(GLParticles, TwoImagesOfAnAtlasShowAtTheirParticles) {
  TempTree tree;
  TRgbaImage red(8, 8), blue(6, 10);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      if (y < 8) red.Set(x, y, 255, 0, 0);
      if (x < 6) blue.Set(x, y, 0, 0, 255);
    }
  WritePictureFile(tree.At("red.png"), red, false);
  WritePictureFile(tree.At("blue.png"), blue, false);
  TGLManagerSetup gl;
  ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
  gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  {
    // The description runs in the game's Lua state.
    InitLuaState(nullptr, TString(), TString());
    RegisterParticleBindings(GetLuaState());
    auto system = ReadParticleDescription("{transferMode='blend', images={'kespath:" + tree.At("red.png") +
                                          "','kespath:" + tree.At("blue.png") + "'}}");
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(system->atlasTexture);
    ASSERT_EQ(system->imageFrames.size(), 2u);
    for (int32_t frame = 0; frame < 2; ++frame) {
      Particle& p = system->particles.emplace_back();
      p.x = 24.0f + 48 * frame, p.y = 24;
      p.size = 16, p.sizeFactor = 1, p.alpha = 1, p.life = 1;
      p.red = p.green = p.blue = 255;
      p.frame = frame;
    }
    gl.manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0, 1);
    GraphicsDevice->Clear(false);
    system->Draw(TMatrix3(), 1);
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
    CloseLuaState();
  }
  gl.Close();
  // The red one is 16 x 16, the blue one 16 high and 9.6 wide (its aspect).
  const struct {
    int x, y;
    TPixelRgba want;
    const char* what;
  } probes[] = {{24, 24, {255, 0, 0, 255}, "red at the first"},
                {18, 30, {255, 0, 0, 255}, "red near its corner"},
                {72, 24, {0, 0, 255, 255}, "blue at the second"},
                {72, 17, {0, 0, 255, 255}, "blue near its top"},
                {79, 24, {0, 0, 0, 255}, "nothing beyond the blue one's width"},
                {24, 34, {0, 0, 0, 255}, "nor below"}};
  for (const auto& p : probes) {
    const TPixelRgba& got = pixels[static_cast<size_t>(p.y * kWidth + p.x)];
    for (int k = 0; k < 3; ++k)
      EXPECT_LE(std::abs(got[k] - p.want[k]), kTolerance)
          << p.what << " at " << p.x << "," << p.y << ": " << got[0] << " " << got[1] << " " << got[2];
  }
}

}  // namespace
