#pragma once
// A GoogleTest fixture with a live OpenGL device, a small render target and
// helpers to draw quads and read pixels back.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "support/log_capture.h"

using TRgba = std::array<float, 4>;

// One quad corner: position, then a second pair (texture coordinate or
// another two-float input).
struct TQuadVertex {
  float x, y, u, v;
};

class GLDeviceTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // A fresh RGBA8 target of that size, bound, cleared to transparent black;
  // the projection maps positions 1:1 to its pixels, y up (row 0 first).
  void MakeTarget(int width, int height);
  // Pixels of the bound target, rows bottom-up, 0..1 floats.
  std::vector<TRgba> ReadTarget(int width, int height);
  TRgba Pixel(const std::vector<TRgba>& pixels, int width, int x, int y) {
    return pixels[static_cast<size_t>(y * width + x)];
  }
  // The ortho projection of the target.
  TMatrix4 Projection() const;

  // Loads a built-in pack and checks it compiled; fails the test otherwise.
  std::unique_ptr<TShader> LoadShader(const char* pack);
  // An RGBA texture of w x h pixels, given rows top-down, nearest filtering.
  std::unique_ptr<TTexture> MakeTexture(int w, int h, const std::vector<uint8_t>& rgba, bool nearest = true);
  // Draws two triangles over (x0, y0)-(x1, y1) with second pair (u0, v0)-(u1, v1),
  // the pair bound to `pairName` (when the shader has it).
  void DrawQuad(TShader& shader, float x0, float y0, float x1, float y1, float u0 = 0, float v0 = 0, float u1 = 1,
                float v1 = 1, const char* pairName = "uv");
  // Sets mvp_mat to the target projection and depth to 0.
  void SetStandardUniforms(TShader& shader);

  TGLTestContext context;
  std::unique_ptr<TGraphicsSubSystemGL> device;
  std::unique_ptr<TFramebuffer> target;
  std::unique_ptr<TBuffer> quadBuffer;
  int targetWidth = 0, targetHeight = 0;
};

// Expects two colours to agree within `tolerance` per channel.
void ExpectNear(const TRgba& got, const TRgba& want, float tolerance, const char* what, int x, int y);
