// Packaged models drawn by the OpenGL device into their 1024-pixel image:
// transparent where the model is not, lit where it is, and a skinned pose
// that moves pixels between two times.
#include <GL/glew.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/models/model.h"
#include "pictures/picture_io.h"
#include "render/gl/support/gl_manager.h"

namespace {

struct TImage {
  std::vector<uint8_t> rgba;  // rows bottom-up, as OpenGL reads them
  const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * 1024 + size_t(x)) * 4]; }
  int Covered() const {
    int n = 0;
    for (size_t i = 3; i < rgba.size(); i += 4) n += rgba[i] > 0;
    return n;
  }
};

TImage ReadMainTarget(TModel& model) {
  TImage image;
  image.rgba.resize(1024 * 1024 * 4);
  TFramebuffer* previous = GraphicsDevice->GetCurrentTarget();
  model.GetMainTarget()->BindAsTarget();
  glReadPixels(0, 0, 1024, 1024, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  if (previous)
    previous->BindAsTarget();
  else
    GraphicsDevice->BindBackBuffer();
  return image;
}

class GLModelDrawTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(setup.Open(64, 64)) << setup.error;
    InstallPictureHooks();
  }
  void TearDown() override { setup.Close(); }
  TGLManagerSetup setup;
};

TEST_F(GLModelDrawTest, BoxIsLitInsideAndTransparentOutside) {
  TModel model;
  // Without an outfit: white light, no shadow, outline or occlusion.
  ASSERT_TRUE(model.Import(u"/usr/share/assimp/models/OBJ/box.obj", TKesObjRef()));
  ASSERT_TRUE(model.Read());
  model.Draw(0, 0, nullptr);
  const TImage image = ReadMainTarget(model);
  for (auto [x, y] : {std::pair{0, 0}, {1023, 0}, {0, 1023}, {1023, 1023}}) EXPECT_EQ(image.At(x, y)[3], 0) << x;
  // The middle of the projected bounds is covered and lit.
  const float* b = model.GetScreenBounds();
  const int x = int((b[0] + b[2]) * 0.5f * 1024), y = int((b[1] + b[3]) * 0.5f * 1024);
  const uint8_t* centre = image.At(x, y);
  EXPECT_EQ(centre[3], 255) << x << "," << y;
  EXPECT_GT(centre[0] + centre[1] + centre[2], 90);
  // Everything drawn lies inside the projected bounds (a pixel of slack).
  for (int py = 0; py < 1024; py += 7)
    for (int px = 0; px < 1024; px += 7) {
      if (image.At(px, py)[3] == 0) continue;
      EXPECT_GE(px + 2, int(b[0] * 1024));
      EXPECT_LE(px - 2, int(b[2] * 1024));
      EXPECT_GE(py + 2, int(b[3] * 1024));
      EXPECT_LE(py - 2, int(b[1] * 1024));
    }
  EXPECT_GT(image.Covered(), 1000);
}

TEST_F(GLModelDrawTest, ASkinnedPoseMovesPixelsAndAViewAngleTurnsTheModel) {
  TModel model;
  ASSERT_TRUE(model.Import(u"/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf", TKesObjRef()));
  ASSERT_TRUE(model.Read());
  const double rate = model.GetScene()->mAnimations[0]->mTicksPerSecond;
  // The skin is a flat strip: at -90 degrees it faces the camera; at 0 it is
  // seen edge on.
  model.Update(-90);
  model.Draw(0, rate, nullptr);
  const TImage rest = ReadMainTarget(model);
  model.Draw(1000, rate, nullptr);  // a quarter turn of the upper joint
  const TImage bent = ReadMainTarget(model);
  EXPECT_GT(rest.Covered(), 100);
  EXPECT_GT(bent.Covered(), 100);
  EXPECT_NE(rest.rgba, bent.rgba);
  model.Update(-45);
  model.Draw(0, rate, nullptr);
  const TImage turned = ReadMainTarget(model);
  EXPECT_GT(turned.Covered(), 100);
  EXPECT_LT(turned.Covered(), rest.Covered());  // narrower at an angle
  model.Update(0);
  model.Draw(0, rate, nullptr);
  EXPECT_EQ(ReadMainTarget(model).Covered(), 0);
}

}  // namespace
