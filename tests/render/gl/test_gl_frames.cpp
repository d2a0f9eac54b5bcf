// Frames on a live OpenGL device, read back: the default pass's composition
// at the render size and scaled, the cross-fade (4) and a script transition
// shader (11) between two pass targets, and frames drawn straight into the
// back buffer against the same frames composed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "support/log_capture.h"

namespace gl_frames_test {

namespace {

constexpr int32_t kWidth = 32, kHeight = 16;

const char* kMixVertex =
    "uniform mat4 mvp_mat;\n"
    "attribute vec2 position;\n"
    "attribute vec2 uv;\n"
    "varying vec2 v_uv;\n"
    "void main() { v_uv = uv; gl_Position = mvp_mat * vec4(position, 0.0, 1.0); }\n";
const char* kMixPixel =
    "uniform sampler2D composite;\n"
    "uniform sampler2D tex2;\n"
    "uniform float progress;\n"
    "varying vec2 v_uv;\n"
    "void main() { gl_FragColor = mix(texture2D(composite, v_uv), texture2D(tex2, v_uv), progress); }\n";

class GLFrames : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(context.Open(kWidth, kHeight)) << context.error;
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, false, 1024, 1, 1024, false, false, false, kWidth, kHeight);
    TPoint render{kWidth, kHeight};
    TRect viewport;
    TLogCapture log(kLogError);
    ASSERT_TRUE(manager->Init({kWidth, kHeight}, render, viewport)) << log.Joined();
    capture.reset(GraphicsDevice->CreateFramebuffer());
    capture->Create(true, false, false, kWidth, kHeight);
  }
  void TearDown() override {
    for (TShader* shader : scriptShaders) delete shader;
    scriptShaders.clear();
    transitionShader = -1;
    renderPassLists.clear();
    SetPassTargetsInUse(0);
    capture.reset();
    manager.reset();
    MainWindow = nullptr;
  }
  // Red into pass target 1, blue into pass target 2, then the capture target
  // bound for the effect to draw into.
  void DrawTwoScenes() {
    const TRect all(0, 0, kWidth, kHeight);
    manager->BeginFrame(false, 1);
    manager->FillRect(&all, 0x0000FF, 1.0f);
    manager->BeginFrame(false, 2);
    manager->FillRect(&all, 0xFF0000, 1.0f);
    capture->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
  }
  std::array<int, 4> Centre() {
    capture->BindAsTarget();
    uint8_t p[4] = {};
    glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }

  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
  std::unique_ptr<TFramebuffer> capture;
};

void ExpectNear(const std::array<int, 4>& got, const std::array<int, 4>& want, const char* what) {
  for (size_t k = 0; k < 4; ++k) EXPECT_LE(std::abs(got[k] - want[k]), 2) << what << " channel " << k << ": " << got[k];
}

// Opaque texels that differ from every neighbour, in the framebuffer's
// texture; GL rows, bottom first.
std::vector<uint8_t> FillFramebuffer(TFramebuffer* framebuffer, int32_t w, int32_t h) {
  std::vector<uint8_t> texels(static_cast<size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* t = &texels[(static_cast<size_t>(y) * w + x) * 4];
      t[0] = static_cast<uint8_t>((x % 2) * 255);
      t[1] = static_cast<uint8_t>(x * 7 + y * 13);
      t[2] = static_cast<uint8_t>((y % 2) * 255);
      t[3] = 255;
    }
  framebuffer->BindColour(0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  return texels;
}

std::vector<uint8_t> ReadWindow() {
  GraphicsDevice->BindBackBuffer();
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

TEST_F(GLFrames, DefaultPassAtRenderSizeCopiesEachTexelAndFiltersWhenScaled) {
  // At the render size every pixel is its own texel.
  TFramebuffer* framebuffer = manager->GetCurrentFramebuffer();
  ASSERT_TRUE(framebuffer && framebuffer->IsValid());
  const std::vector<uint8_t> texels = FillFramebuffer(framebuffer, kWidth, kHeight);
  manager->EndFrame(false, false);
  const std::vector<uint8_t> window = ReadWindow();
  int32_t differing = 0;
  for (size_t i = 0; i < window.size(); ++i) differing += window[i] != texels[i];
  EXPECT_EQ(differing, 0);
  // Sampled again by anything else, the texture filters as it was made to.
  framebuffer->BindColour(0);
  GLint minFilter = 0, magFilter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
  EXPECT_EQ(minFilter, GL_LINEAR);
  EXPECT_EQ(magFilter, GL_LINEAR);

  // Half the size, drawn twice as large: alternating columns blend.
  TPoint render{kWidth / 2, kHeight / 2};
  TRect viewport;
  manager->SetRenderSize({kWidth, kHeight}, render, viewport);
  ASSERT_EQ(viewport.width, kWidth);
  framebuffer = manager->GetCurrentFramebuffer();
  FillFramebuffer(framebuffer, render.x, render.y);
  manager->EndFrame(false, false);
  int32_t between = 0;
  const std::vector<uint8_t> scaled = ReadWindow();
  for (size_t i = 0; i < scaled.size(); i += 4) between += scaled[i] > 20 && scaled[i] < 235;
  EXPECT_GT(between, kWidth * kHeight / 4);
}

TEST_F(GLFrames, CrossFade) {
  DrawTwoScenes();
  manager->DrawTransition(4, 0.25f);
  // Red drawn opaque, then blue at a quarter with straight alpha: colour
  // 0.75 red + 0.25 blue; alpha "over", so two opaque scenes stay opaque
  // and the composition onto the window does not dim them.
  ExpectNear(Centre(), {191, 0, 64, 255}, "cross-fade");
}

TEST_F(GLFrames, ScriptTransitionShader) {
  TShader* mix = GraphicsDevice->CreateShader();
  TLogCapture log(kLogError);
  ASSERT_TRUE(mix->CompileSource(kMixPixel, kMixVertex, nullptr, nullptr)) << log.Joined();
  scriptShaders.push_back(mix);
  DrawTwoScenes();
  transitionShader = 1;
  manager->DrawTransition(11, 0.25f);
  ExpectNear(Centre(), {191, 0, 64, 255}, "transition shader");
  // No such shader: the effect draws nothing.
  DrawTwoScenes();
  transitionShader = 2;
  manager->DrawTransition(11, 0.25f);
  ExpectNear(Centre(), {0, 0, 0, 0}, "missing shader");
}

// A scene of every kind of drawing a frame holds: fills, a gradient and a
// picture with soft alpha, each partly translucent; with an opaque
// background first or straight over the cleared frame.
class GLBackBufferFrames : public GLFrames {
 public:
  void SetUp() override {
    GLFrames::SetUp();
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (int32_t i = 0; i < 64; ++i) {
      uint8_t* t = &pixels[static_cast<size_t>(i) * 4];
      const uint8_t a = static_cast<uint8_t>(i * 4);
      t[0] = a;
      t[1] = static_cast<uint8_t>(a / 3);
      t[2] = static_cast<uint8_t>(a / 2);
      t[3] = a;
    }
    ASSERT_TRUE(manager->CreateTextureEntry(sprite, pixels.data(), 8, 8, 4, 32, true));
    ASSERT_TRUE(GraphicsDevice->BackBufferActsAsFramebuffer()) << "the test window has no 8-bit alpha";
    manager->framesToBackBuffer = true;
  }
  void TearDown() override {
    manager->FreeTextureEntry(sprite);
    GLFrames::TearDown();
  }
  void DrawScene(bool opaqueBackground) {
    const TRect all(0, 0, kWidth, kHeight), left(2, 1, 12, 10), band(6, 4, 22, 9);
    if (opaqueBackground) manager->FillRect(&all, 0x306090, 1.0f);
    manager->FillRect(&left, 0x20C040, 0.6f);
    manager->DrawGradientRect(&band, 0x0000FF, 0xFF8000, 0.9f, 0.2f);
    const TRect source(0, 0, 8, 8);
    const float destination[4] = {17.25f, 3.5f, 13, 11};
    manager->DrawTextureEntry(sprite, nullptr, &source, destination, 0.8f, false, nullptr, nullptr, false);
  }
  // The window after a frame; `straight` draws it into the back buffer.
  std::vector<uint8_t> Frame(bool straight, bool opaqueBackground, bool compose) {
    // What the window showed before is not part of the frame.
    GraphicsDevice->BindBackBuffer();
    GraphicsDevice->SetClearColor(0.9f, 0.1f, 0.5f, 0.7f);
    GraphicsDevice->Clear(false);
    manager->framesToBackBuffer = straight;
    manager->BeginFrame(true, 0);
    EXPECT_EQ(manager->drawingToBackBuffer, straight);
    DrawScene(opaqueBackground);
    manager->EndFrame(false, compose);
    EXPECT_FALSE(manager->drawingToBackBuffer);
    std::vector<uint8_t> window = ReadWindow();
    manager->Present();
    return window;
  }

  TTextureEntry* sprite = nullptr;
};

// The largest difference of a colour channel (alpha with `withAlpha`).
// llvmpipe rounds some blends into the window's BGRA format one step away
// from the same blends into a framebuffer's RGBA format, so frames drawn
// into the back buffer are checked to within 1 of 255.
int32_t LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool withAlpha) {
  if (a.size() != b.size()) return 256;
  int32_t largest = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (withAlpha || i % 4 != 3) {
      const int32_t d = std::abs(int32_t(a[i]) - int32_t(b[i]));
      if (d > 1 && d > largest) {
        const size_t p = i / 4;
        ADD_FAILURE() << "pixel (" << p % kWidth << ", " << p / kWidth << ") channel " << i % 4 << ": "
                      << int(a[i]) << " against " << int(b[i]);
      }
      largest = std::max(largest, d);
    }
  return largest;
}

TEST_F(GLBackBufferFrames, GiveTheComposedPixels) {
  struct TCase {
    const char* what;
    int32_t background;
    bool opaque, compose;
  };
  // Without composition the back buffer's old pixels show through what is
  // translucent, and they are undefined after a present: those frames
  // are compared opaque. A composition clears to the background first, so
  // a translucent frame has one answer.
  const TCase cases[] = {
      {"opaque, default pass", 0x000000, true, false},
      {"opaque, composed", 0x000000, true, true},
      {"translucent, composed over black", 0x000000, false, true},
      {"translucent, composed over a background", 0x2080F0, false, true},
  };
  for (const TCase& c : cases) {
    manager->SetClearColour(c.background);
    const std::vector<uint8_t> composed = Frame(false, c.opaque, c.compose);
    const std::vector<uint8_t> straight = Frame(true, c.opaque, c.compose);
    EXPECT_LE(LargestDifference(composed, straight, false), 1) << c.what;
    // The scene is there: not the window's old clear colour.
    EXPECT_NE(straight[0], 229) << c.what;
    EXPECT_EQ(manager->passesComposed, false) << c.what;
  }
}

TEST_F(GLBackBufferFrames, OnlyAFrameThatCoversTheBackBufferOneToOneIsDrawnIntoIt) {
  manager->BeginFrame(true, 0);
  EXPECT_TRUE(manager->drawingToBackBuffer);
  // A second begin in the same frame (a pass target) moves the frame into
  // the framebuffer, where the composition finds it.
  manager->BeginFrame(false, 1);
  EXPECT_FALSE(manager->drawingToBackBuffer);
  manager->EndFrame(false, true);
  manager->Present();
  // Scaled to the window: through the framebuffer.
  TPoint render{kWidth / 2, kHeight / 2};
  TRect viewport;
  manager->SetRenderSize({kWidth, kHeight}, render, viewport);
  manager->BeginFrame(true, 0);
  EXPECT_FALSE(manager->drawingToBackBuffer);
  manager->EndFrame(false, false);
  manager->Present();
}

TEST_F(GLBackBufferFrames, ScriptPassesCapturesAndPassTargetsSeeTheSameFrame) {
  // The frame through pass target 1 onto the window: the passes read the
  // framebuffer, alpha included.
  SetPassTargetsInUse(1);
  TRenderPass toTarget;
  toTarget.target = 1;
  toTarget.comp_src = BlendOne;
  toTarget.comp_dst = BlendZero;
  TRenderPass toWindow;
  toWindow.source = 1;
  renderPassLists = {{toTarget, toWindow}};
  for (bool opaque : {false, true}) {
    const std::vector<uint8_t> composed = Frame(false, opaque, true);
    const std::vector<uint8_t> straight = Frame(true, opaque, true);
    EXPECT_LE(LargestDifference(composed, straight, false), 1) << "opaque " << opaque;
  }
  renderPassLists.clear();

  // A capture in the middle of the frame, and the frame carried on into a
  // pass target before it is composed.
  std::vector<uint8_t> captured[2], window[2];
  for (bool straight : {false, true}) {
    manager->framesToBackBuffer = straight;
    manager->BeginFrame(true, 0);
    DrawScene(false);
    int32_t w = 0, h = 0;
    const uint8_t* pixels = manager->ReadViewportPixels(w, h, false);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(w, kWidth);
    captured[straight].assign(pixels, pixels + static_cast<size_t>(w) * h * 3);
    manager->BeginFrame(false, 1);
    const TRect corner(0, 0, 9, 7);
    manager->FillRect(&corner, 0x00FFFF, 0.5f);
    manager->EndFrame(false, true);
    window[straight] = ReadWindow();
    manager->Present();
  }
  EXPECT_LE(LargestDifference(captured[0], captured[1], true), 1);
  EXPECT_LE(LargestDifference(window[0], window[1], false), 1);
}

}  // namespace

}  // namespace gl_frames_test
