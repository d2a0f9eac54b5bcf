// Scene transitions on a live OpenGL device, read back from the window: the
// fade through black (effect 3) from a white scene to a red one, and the
// cross-fade of two scenes (effect 4) at half time.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/support/scene_control_fixture.h"
#include "pictures/picture_io.h"
#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "scene/entities/entity_systems.h"
#include "support/temp_tree.h"

namespace gl_scene_transitions_test {

using namespace schema::id;

namespace {

// Drives scene changes with a hand-set clock and checks the centre pixel of each drawn frame.
// SetUp opens the window, builds the entity world and shows a white scene; a test then picks
// effect and delay, calls ChangeScene and asks Frame for chosen times. Frame sets the time, draws
// and returns the colour that ExpectNear compares. Each solid picture fills the whole window, so
// that one pixel stands for the scene.
constexpr int32_t kWidth = 160, kHeight = 120;

class GLSceneTransitions : public ::testing::Test {
 public:
  void SetUp() override {
    InstallPictureHooks();
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    manager = gl.manager.get();
    SetupEntityWorld();
    world = std::make_unique<apptest::TSceneControlWorld>();
    world->sceneGame.resolution = TPoint(kWidth, kHeight);
    white = SolidScene(u"White", "white.png", 255, 255, 255);
    red = SolidScene(u"Red", "red.png", 255, 0, 0);
    world->control->SetSceneObject(white);
    // The first scene is started as start-up shows it.
    world->control->GetScene()->Start();
  }
  void TearDown() override {
    // The world goes first, while the window is still open, and the raw manager pointer is cleared
    // before gl closes what it points into.
    world.reset();
    GetEntityWorld().SetCurrentParent(kNoEntity);
    manager = nullptr;
    gl.Close();
  }
  TKesObjRef SolidScene(const char16_t* name, const std::string& file, uint8_t r, uint8_t g, uint8_t b) {
    TRgbaImage image(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) image.Set(x, y, r, g, b);
    WritePictureFile(tree.At(file), image, false);
    TSprite sprite;
    sprite.SetPath(TCompactString(tree.Wide(file)));
    TKesObjRef scene = world->Scene(name);
    scene.SetSprite(SceneSprite, sprite, kSetSilent);
    return scene;
  }
  // One frame at `t` as the master control draws it; the window's centre
  // read back before the present.
  std::array<int, 3> Frame(uint32_t t) {
    world->services.now = t;
    RunEntitySystems(0, TPoint(0, 0));
    manager->BeginFrame(true, 0);
    world->control->Draw();
    // DrawTransition is asked only while a transition runs. When it returns true, EndFrame is left
    // out for that frame.
    const bool ended = world->control->IsTransitionRunning() && world->control->DrawTransition();
    if (!ended) manager->EndFrame(false, true);
    GraphicsDevice->BindBackBuffer();
    // The pixel is read after drawing has finished and before Present, since a back buffer's
    // content is undefined once it has been swapped.
    glFinish();
    uint8_t p[4] = {};
    glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    manager->Present();
    return {p[0], p[1], p[2]};
  }

  TempTree tree;
  TGLManagerSetup gl;
  TGraphicsManager* manager = nullptr;
  std::unique_ptr<apptest::TSceneControlWorld> world;
  TKesObjRef white, red;
};

// Allows 3 steps of 255 per channel, as half of 255 is 127.5 and may round either way.
void ExpectNear(const std::array<int, 3>& got, const std::array<int, 3>& want, const char* what) {
  for (size_t k = 0; k < 3; ++k)
    EXPECT_LE(std::abs(got[k] - want[k]), 3) << what << " channel " << k << ": " << got[k];
}

TEST_F(GLSceneTransitions, FadeThroughBlack) {
  world->game.SetInt(GameFadeEffect, 3, kSetSilent);
  world->game.SetInt(GameFadeDelay, 600, kSetSilent);
  ExpectNear(Frame(0), {255, 255, 255}, "before");
  world->control->ChangeScene(red, 1, 0);
  ExpectNear(Frame(0), {255, 255, 255}, "start");
  // Each half of the 600 ms takes 300 ms. At 150 the fade-out is half done, 255 * 0.5 = 128; at
  // 450 the fade-in is, so red alone reads 128.
  ExpectNear(Frame(150), {128, 128, 128}, "a quarter: grey");
  ExpectNear(Frame(300), {0, 0, 0}, "half: black, and the switch");
  EXPECT_TRUE(world->control->GetScene()->GetScene().Equals(red));
  ExpectNear(Frame(300), {0, 0, 0}, "the fade-in begins black");
  ExpectNear(Frame(450), {128, 0, 0}, "three quarters: dark red");
  Frame(600);
  EXPECT_FALSE(world->control->IsTransitionRunning());
  ExpectNear(Frame(650), {255, 0, 0}, "after");
}

TEST_F(GLSceneTransitions, CrossFadeOfTwoScenes) {
  world->game.SetInt(GameFadeEffect, 4, kSetSilent);
  world->game.SetInt(GameFadeDelay, 400, kSetSilent);
  world->control->ChangeScene(red, 1, 0);
  ASSERT_TRUE(world->control->IsTwoSceneTransition());
  ExpectNear(Frame(0), {255, 255, 255}, "start: the old scene");
  // At 200 of 400 ms both scenes weigh one half: red is 127.5 + 127.5 = 255, green and blue are
  // 127.5 + 0, about 128.
  ExpectNear(Frame(200), {255, 128, 128}, "half time: both at half");
  Frame(400);
  EXPECT_FALSE(world->control->IsTransitionRunning());
  ExpectNear(Frame(450), {255, 0, 0}, "after: the new scene alone");
}

}  // namespace

}  // namespace gl_scene_transitions_test
