// The draw pass on a live OpenGL device: two overlapping sprites and a
// parallax child of a scrolled scene, read back at their pixels.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pictures/picture_io.h"
#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace gl_entity_drawing_test {

namespace {

// The framebuffer is opened and read back at this size, and the width is also the row stride in
// At, so a probe has to lie inside 160 x 120.
constexpr int32_t kWidth = 160, kHeight = 120;
using TPixel = TPixelRgba;

// Each test gets its own device and temp directory. Solid makes pictures, Drawn hangs entities
// using them under the world's current parent, and Read copies the finished frame into pixels for
// At to look up.
class GLEntityDrawing : public ::testing::Test {
 public:
  void SetUp() override {
    InstallPictureHooks();
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    manager = gl.manager.get();
    SetupEntityWorld();
  }
  // The order matters: entities go first, newest to oldest, so children go before the scene and no
  // RSprite outlives the picture it points to. The pictures are then freed while the device is
  // still open.
  void TearDown() override {
    for (auto it = entities.rbegin(); it != entities.rend(); ++it) GetEntityWorld().DestroyEntity(*it);
    GetEntityWorld().SetCurrentParent(kNoEntity);
    pictures.clear();
    manager = nullptr;
    gl.Close();
  }
  // The fixture keeps ownership, and the returned pointer stays valid until TearDown, even when
  // the vector grows, because it stores unique_ptrs. The position travels in the sprite, so Drawn
  // sets no translation.
  TPictureIO* Solid(const std::string& name, TPoint position, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    TRgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) image.Set(x, y, r, g, b);
    WritePictureFile(tree.At(name), image, false);
    TSprite sprite;
    sprite.SetPath(TCompactString(tree.Wide(name)));
    sprite.SetPosition(position);
    pictures.push_back(std::make_unique<TPictureIO>(sprite, false));
    return pictures.back().get();
  }
  // A null picture gives an entity without RSprite, which the test uses as the scene root that
  // only carries the scroll.
  TEntity Drawn(TPictureIO* picture, float depth) {
    TEntityWorld& world = GetEntityWorld();
    const TEntity e = world.CreateEntity();
    entities.push_back(e);
    world.Get<EParent>(e).Depth = depth;
    world.Emplace<ERenderable>(e);
    world.Emplace<EActive>(e);
    world.Emplace<RTransform>(e);
    world.Emplace<RColor>(e);
    if (picture) world.Emplace<RSprite>(e, RSprite{picture});
    return e;
  }
  void Read() {
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  std::string At(int x, int y) const {
    // Rows run from the top down, so (12, 22) is entry 22 * 160 + 12 = 3532. Read must have filled
    // pixels first.
    const TPixel& p = pixels[static_cast<size_t>(y * kWidth + x)];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
  }

  TGLManagerSetup gl;
  TempTree tree;
  TGraphicsManager* manager = nullptr;
  std::vector<std::unique_ptr<TPictureIO>> pictures;
  std::vector<TEntity> entities;
  std::vector<TPixel> pixels;
};

TEST_F(GLEntityDrawing, OverlappingSpritesAndAParallaxChild) {
  TEntityWorld& world = GetEntityWorld();
  // The scene scrolled by 20 pixels.
  const TEntity scene = Drawn(nullptr, 0);
  RSceneScroll* scroll = world.Emplace<RSceneScroll>(scene);
  scroll->scrollX = 20;
  scroll->pictureWidth = 400;
  scroll->screenWidth = kWidth;
  scroll->pictureHeight = kHeight;
  scroll->screenHeight = kHeight;
  world.SetCurrentParent(scene);
  // Blue lies deeper, so it is drawn over red where they overlap.
  Drawn(Solid("blue.png", TPoint(50, 30), 40, 40, 0, 0, 255), 2);
  // Red is created after blue but has the smaller depth, so an order by creation instead of depth
  // would put red on top and fail the overlap probe.
  Drawn(Solid("red.png", TPoint(30, 20), 40, 40, 255, 0, 0), 1);
  const TEntity far = Drawn(Solid("green.png", TPoint(100, 60), 10, 10, 0, 255, 0), 3);
  // Half of the scroll of 20 is 10, so green covers x 90 to 99 on screen instead of 80 to 89.
  world.Emplace<RScrollFactor>(far, RScrollFactor{0.5f, 1.0f});
  world.SetCurrentParent(kNoEntity);

  RunEntitySystems(0, TPoint(0, 0));
  manager->BeginFrame(false, 0);
  RenderEntities(scene);
  // Waits until the queued drawing is complete before the pixels are read.
  glFinish();
  Read();
  struct Probe {
    int x, y;
    const char* rgba;
  };
  const Probe probes[] = {
      {12, 22, "255,0,0,255"},   // red alone: 30 - 20
      {45, 45, "0,0,255,255"},   // the overlap: blue on top
      {68, 62, "0,0,255,255"},   // blue alone
      {9, 22, "0,0,0,0"},        // left of red
      {91, 61, "0,255,0,255"},   // green moved by half the scroll: 100 - 10
      {81, 61, "0,0,0,0"},       // where full scrolling would have put it
  };
  for (const Probe& p : probes) EXPECT_EQ(At(p.x, p.y), p.rgba) << p.x << "," << p.y;
}

}  // namespace

}  // namespace gl_entity_drawing_test
