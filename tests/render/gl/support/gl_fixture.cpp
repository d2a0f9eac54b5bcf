/*
 * Gives each GoogleTest case its own 64 by 64 hidden window, GL context and device, and draws into
 * and reads back an offscreen target. A test that checks pixels calls MakeTarget, loads a shader,
 * sets its uniforms, draws with DrawQuad and compares ReadTarget's floats through ExpectNear.
 * Projection and SetStandardUniforms use the size that MakeTarget recorded, so they must follow
 * it.
 */
#include "render/gl/support/gl_fixture.h"

#include <cmath>
#include <string>

void GLDeviceTest::SetUp() {
  ASSERT_TRUE(context.Open(64, 64)) << context.error;
  MainWindow = context.window;
  device = std::make_unique<TGraphicsSubSystemGL>();
  TLogCapture log(kLogError);
  ASSERT_TRUE(device->Init()) << log.Joined();
  device->width = 64;
  device->height = 64;
  // One and zero make a draw replace what the target holds; the zero alpha factors make alpha
  // follow the colour factors.
  device->SetBlendFunc(BlendOne, BlendZero, static_cast<TBlendFactor>(0), static_cast<TBlendFactor>(0));
  quadBuffer.reset(device->CreateBuffer(false, false, 0));
}

void GLDeviceTest::TearDown() {
  // Buffer and target go before the device that created them; the context is a member and outlives
  // all three, as GL objects need one to be deleted.
  quadBuffer.reset();
  target.reset();
  device.reset();
  MainWindow = nullptr;
}

void GLDeviceTest::MakeTarget(int width, int height) {
  target.reset(device->CreateFramebuffer());
  target->Create(true, false, false, width, height);
  ASSERT_TRUE(target->IsValid());
  target->BindAsTarget();
  device->SetClearColor(0, 0, 0, 0);
  device->Clear(false);
  targetWidth = width;
  targetHeight = height;
}

TMatrix4 GLDeviceTest::Projection() const {
  return MakeOrthoMatrix(0, static_cast<float>(targetWidth), 0, static_cast<float>(targetHeight));
}

std::vector<TRgba> GLDeviceTest::ReadTarget(int width, int height) {
  std::vector<uint8_t> raw(static_cast<size_t>(width * height * 4));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  std::vector<TRgba> out(static_cast<size_t>(width * height));
  for (size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < 4; ++c) out[i][static_cast<size_t>(c)] = raw[i * 4 + static_cast<size_t>(c)] / 255.0f;
  return out;
}

std::unique_ptr<TShader> GLDeviceTest::LoadShader(const char* pack) {
  TLogCapture log(kLogError);
  std::unique_ptr<TShader> s(device->CreateShader());
  bool ok = s->Load(pack);
  EXPECT_TRUE(ok) << pack << "\n" << log.Joined();
  EXPECT_TRUE(s->IsValid()) << pack;
  // A pack that compiles but logs an error fails the test too, hence the separate check of the
  // captured lines.
  EXPECT_TRUE(log.lines.empty()) << pack << "\n" << log.Joined();
  return s;
}

std::unique_ptr<TTexture> GLDeviceTest::MakeTexture(int w, int h, const std::vector<uint8_t>& rgba, bool nearest) {
  std::unique_ptr<TTexture> t(device->CreateTexture());
  t->Create(nearest, nearest, false, false, 4, w, h);
  EXPECT_TRUE(t->IsValid());
  EXPECT_EQ(rgba.size(), static_cast<size_t>(w * h * 4));
  t->Upload(rgba.data());
  return t;
}

void GLDeviceTest::SetStandardUniforms(TShader& shader) {
  shader.SetMat4("mvp_mat", Projection());
  shader.SetFloat("depth", 0);
}

void GLDeviceTest::DrawQuad(TShader& shader, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                            float v1, const char* pairName) {
  // Both triangles run counter-clockwise for x0 < x1 and y0 < y1, and share the diagonal from (x0,
  // y0) to (x1, y1).
  const TQuadVertex v[6] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x1, y1, u1, v1},
                            {x0, y0, u0, v0}, {x1, y1, u1, v1}, {x0, y1, u0, v1}};
  quadBuffer->Upload(static_cast<int32_t>(sizeof v), reinterpret_cast<const float*>(v));
  shader.Use();
  int32_t pos = shader.GetAttribLocation("position");
  int32_t pair = pairName ? shader.GetAttribLocation(pairName) : -1;
  device->SetVertexAttribute(pos, 2, sizeof(TQuadVertex), 0, 4);
  // The second pair starts 8 bytes into the vertex, after two 4-byte floats.
  if (pair >= 0) device->SetVertexAttribute(pair, 2, sizeof(TQuadVertex), 8, 4);
  device->DrawTriangles(0, 6);
}

void ExpectNear(const TRgba& got, const TRgba& want, float tolerance, const char* what, int x, int y) {
  for (size_t c = 0; c < 4; ++c) {
    // An 8-bit target holds just 0..1, so a formula's result of 1.3 must compare as 1.
    float w = std::fmin(1.0f, std::fmax(0.0f, want[c]));
    EXPECT_NEAR(got[c], w, tolerance) << what << " at (" << x << ", " << y << ") channel " << c << ": got " << got[0]
                                      << " " << got[1] << " " << got[2] << " " << got[3] << ", want " << want[0] << " "
                                      << want[1] << " " << want[2] << " " << want[3];
  }
}
