// The draw pass with real picture objects on the recording device: what
// reaches the device per quad (its colour, its first corner) tells the draw
// order, the tint under the root's brightness and the light-map override.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pictures/picture_io.h"
#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/support/entity_fakes.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/temp_tree.h"
#include "scene/support/recording_manager.h"

namespace entity_draw_recording_test {

namespace {

// Colour channels as the shader got them, from 0 to 1, and the position of the quad's first
// vertex.
struct TQuad {
  float r, g, b, a;
  float x, y;
};

// Keeps the colour and first corner of every textured quad.
class TQuadCapturingDevice : public TRecordingDevice {
 public:
  // The base class records the call first; the quad is then read from the state bound at that
  // moment. Draws without a shader, a vertex buffer or a "color" uniform add nothing to `quads`.
  void DrawIndexedTriangles(int32_t firstIndex, int32_t indexCount) override {
    TRecordingDevice::DrawIndexedTriangles(firstIndex, indexCount);
    auto* shader = static_cast<TRecordingShader*>(currentShader);
    auto* buffer = static_cast<TRecordingBuffer*>(vertexBuffer);
    if (!shader || !buffer || buffer->bytes.size() < 8 || !shader->uniforms.count("color")) return;
    const std::vector<float>& c = shader->uniforms["color"];
    float corner[2];
    // The first 8 bytes of the vertex buffer are the x and y floats of the first vertex, hence the
    // size check above.
    std::memcpy(corner, buffer->bytes.data(), sizeof corner);
    quads.push_back({c[0], c[1], c[2], c[3], corner[0], corner[1]});
  }
  std::vector<TQuad> quads;
};

class EntityDrawRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    device = new TQuadCapturingDevice();
    ASSERT_TRUE(scenetest::StartRecordingManager(device, manager));
  }
  void TearDown() override {
    // Entities go before the pictures, because RSprite holds a plain pointer into `pictures`.
    // Reverse order takes children before their parents, as a parent has to exist before it can be
    // made current.
    for (auto it = entities.rbegin(); it != entities.rend(); ++it) GetEntityWorld().DestroyEntity(*it);
    GetEntityWorld().SetCurrentParent(kNoEntity);
    pictures.clear();
    scenetest::StopRecordingManager(manager);
  }
  // The image is plain white, so the colour that reaches the device comes from the tint alone. The
  // fixture owns the picture; the returned pointer is good until TearDown.
  TPictureIO* Picture(const std::string& name, TPoint position) {
    TRgbaImage image(8, 8);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) image.Set(x, y, 255, 255, 255);
    WritePictureFile(tree.At(name), image, false);
    TSprite sprite;
    sprite.SetPath(TCompactString(tree.Wide(name)));
    sprite.SetPosition(position);
    pictures.push_back(std::make_unique<TPictureIO>(sprite, false));
    return pictures.back().get();
  }
  // The new entity becomes a child of whatever parent is current, so callers set that before the
  // call.
  TEntity Drawn(TPictureIO* picture, float depth, RColor colour = RColor()) {
    TEntityWorld& world = GetEntityWorld();
    const TEntity e = world.CreateEntity();
    entities.push_back(e);
    world.Get<EParent>(e).Depth = depth;
    world.Emplace<ERenderable>(e);
    world.Emplace<EActive>(e);
    world.Emplace<RTransform>(e);
    world.Emplace<RColor>(e, colour);
    world.Emplace<RSprite>(e, RSprite{picture});
    return e;
  }

  TempTree tree;
  TQuadCapturingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  std::vector<std::unique_ptr<TPictureIO>> pictures;
  std::vector<TEntity> entities;
};

TEST_F(EntityDrawRecording, OrderTintBrightnessAndLightMap) {
  TEntityWorld& world = GetEntityWorld();
  gametest::TGameDb db;
  TKesObjRef lampObject = db.Make(schema::table::Objects, u"Lamp");
  std::vector<std::string> log;
  entitytest::FakeScene scene(&log);
  scene.light = 0x204080;  // red 0x80, green 0x40, blue 0x20

  const TEntity root = Drawn(Picture("bg.png", TPoint(0, 0)), 0);
  world.Emplace<RBrightness>(root, RBrightness{0.5f});
  world.Emplace<TSceneDrawing*>(root, &scene);
  world.SetCurrentParent(root);
  // Made before the lamp but with the greater depth, so the expected order can only come from
  // sorting by depth.
  Drawn(Picture("front.png", TPoint(30, 30)), 20, RColor{1.0f, 0.5f, 0.0f, 1.0f});
  const TEntity lamp = Drawn(Picture("lamp.png", TPoint(20, 20)), 10, RColor{0.0f, 0.0f, 1.0f, 0.5f});
  world.Emplace<RLightmapAffected>(lamp);
  world.Emplace<TKestraluneObject*>(lamp, lampObject.Get());
  world.Emplace<EWalkPosition>(lamp, EWalkPosition{3, 4});
  const TEntity hidden = Drawn(Picture("hidden.png", TPoint(90, 90)), 5);
  world.Remove<EActive>(hidden);
  world.SetCurrentParent(lamp);
  Drawn(Picture("grandchild.png", TPoint(70, 70)), 0);
  world.SetCurrentParent(kNoEntity);
  Drawn(Picture("stranger.png", TPoint(80, 80)), 0);

  // Sorts the entities by depth and works out their matrices; the quads are cleared afterwards so
  // that just the render pass is counted.
  RunEntitySystems(0, TPoint(0, 0));
  device->quads.clear();
  RenderEntities(root);
  // Root, lamp and front are drawn. The hidden one is inactive, the grandchild belongs to the
  // lamp, and the stranger is outside the root.
  ASSERT_EQ(device->quads.size(), 3u);
  struct Expect {
    float x, y, r, g, b, a;
  };
  // Tints pass through whole bytes: 255 * 0.5 = 127.5 is cut to 127, and front's green, 255 * 0.5
  // * 0.5 = 63.75, to 63. The lamp's own blue is replaced by the light map's colour, halved to 64,
  // 32 and 16, while its alpha of 0.5 stays.
  const float half = 127.0f / 255.0f;
  const Expect expect[3] = {
      {0, 0, half, half, half, 1.0f},                                    // the root, white at half brightness
      {20, 20, 0x80 / 255.0f * 0.5f, 0x40 / 255.0f * 0.5f, 0x20 / 255.0f * 0.5f, 0.5f},  // the light map's colour
      {30, 30, half, 63.0f / 255.0f, 0, 1.0f},
  };
  for (size_t i = 0; i < 3; ++i) {
    const TQuad& q = device->quads[i];
    EXPECT_FLOAT_EQ(q.x, expect[i].x) << i;
    EXPECT_FLOAT_EQ(q.y, expect[i].y) << i;
    EXPECT_NEAR(q.r, expect[i].r, 1e-5) << i;
    EXPECT_NEAR(q.g, expect[i].g, 1e-5) << i;
    EXPECT_NEAR(q.b, expect[i].b, 1e-5) << i;
    EXPECT_NEAR(q.a, expect[i].a, 1e-5) << i;
  }
  // The light map is asked once, for the lamp at its walk position; the other entities lack
  // RLightmapAffected.
  EXPECT_EQ(log, (std::vector<std::string>{"screenshots", "light 3,4", "names"}));
}

}  // namespace

}  // namespace entity_draw_recording_test
