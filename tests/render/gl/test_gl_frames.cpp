// Transition effects on a live OpenGL device: the cross-fade (4) and a
// script transition shader (11) between two pass targets, read back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "support/log_capture.h"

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

TEST_F(GLFrames, CrossFade) {
  DrawTwoScenes();
  manager->DrawTransition(4, 0.25f);
  // Red drawn opaque, then blue at a quarter with straight alpha:
  // colour 0.75 red + 0.25 blue, alpha 0.25 x 0.25 + 0.75.
  ExpectNear(Centre(), {191, 0, 64, 207}, "cross-fade");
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

}  // namespace
