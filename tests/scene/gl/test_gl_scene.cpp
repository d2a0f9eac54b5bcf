// A scene on a live OpenGL device: a background, two overlapping scene
// objects and a light-mapped entity, read back; a click on the overlap hits
// the object drawn in front.
#include <gtest/gtest.h>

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
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_object.h"
#include "scene/support/scene_fakes.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace gl_scene_test {

using namespace schema::id;

namespace {

// The framebuffer, the game resolution and the background picture share this size, and the probes
// use scene coordinates directly as screen coordinates.
constexpr int32_t kWidth = 160, kHeight = 120;

// Schema objects are built in db, a THScene is made from them, and the frame it draws is compared
// pixel by pixel. The fixture owns the scene, the extra entity and its picture, so that TearDown
// can release them in order even when a test stops early at an ASSERT.
class GLScene : public ::testing::Test {
 public:
  void SetUp() override {
    InstallPictureHooks();
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    manager = gl.manager.get();
    SetupEntityWorld();
    fakes.game.game = db.GetGameObject();
    fakes.game.resolution = TPoint(kWidth, kHeight);
  }
  // The extra entity goes first, since it is a child of the scene's entity and its RSprite points
  // to lamp. It is still kNoEntity when the test stopped before creating it. Scene and lamp are
  // released before the device closes.
  void TearDown() override {
    if (lit != kNoEntity) GetEntityWorld().DestroyEntity(lit);
    scene.reset();
    lamp.reset();
    GetEntityWorld().SetCurrentParent(kNoEntity);
    manager = nullptr;
    gl.Close();
  }
  TSprite Solid(const std::string& name, TPoint position, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    TRgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) image.Set(x, y, r, g, b);
    WritePictureFile(tree.At(name), image, false);
    TSprite sprite;
    sprite.SetPath(TCompactString(tree.Wide(name)));
    sprite.SetPosition(position);
    return sprite;
  }
  // Needs sceneObject to be set already, because its id becomes the parent. The picture decides
  // what is drawn and the area becomes the polygon for clicks, so callers pass the same rectangle
  // for both. Visibility, scale and rotation are set to neutral values, which lets the probes
  // expect the picture's plain colours at its own position.
  TKesObjRef Object(const char16_t* name, const TSprite& picture, int32_t depth, const TRect& area) {
    TKesObjRef object = db.Make(schema::table::Objects, name);
    object.SetParentId(sceneObject.GetId());
    TKesObjRef sprite = db.Make(schema::table::Sprites, name);
    sprite.SetSprite(SpriteSprite, picture, kSetSilent);
    object.SetLinkValue(ObjectSprite, sprite.GetId(), false);
    // The depth is stored in ObjectCenter; the larger value is drawn in front.
    object.SetInt(ObjectCenter, depth, kSetSilent);
    object.SetInt(ObjectScrollFactorX, 100, kSetSilent);
    object.SetInt(ObjectScrollFactorY, 100, kSetSilent);
    object.SetInt(ObjectVisibility, 100, kSetSilent);
    object.SetInt(ObjectDestVisibility, 100, kSetSilent);
    object.SetFloat(ObjectScaleX, 1, kSetSilent);
    object.SetFloat(ObjectScaleY, 1, kSetSilent);
    object.SetFloat(ObjectRotation, 0, kSetSilent);
    // The corners run round the rectangle: TRect(30, 20, 40, 40) gives (30, 20), (70, 20), (70,
    // 60), (30, 60).
    object.SetPoints(ObjectPolygon,
                     TPointList{TPoint(area.x, area.y), TPoint(area.x + area.width, area.y),
                                TPoint(area.x + area.width, area.y + area.height), TPoint(area.x, area.y + area.height)},
                     kSetSilent);
    return object;
  }
  std::string At(int x, int y) const {
    const TPixelRgba& p = pixels[static_cast<size_t>(y * kWidth + x)];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
  }

  TGLManagerSetup gl;
  TempTree tree;
  TGraphicsManager* manager = nullptr;
  gametest::TGameDb db;
  std::vector<std::string> log;
  scenetest::TInstalledFakes fakes{&log};
  TKesObjRef sceneObject;
  std::unique_ptr<THScene> scene;
  std::unique_ptr<TPictureIO> lamp;
  TEntity lit = kNoEntity;
  std::vector<TPixelRgba> pixels;
};

TEST_F(GLScene, BackgroundObjectsAndLightMap) {
  sceneObject = db.Make(schema::table::Scenes, u"Cellar");
  sceneObject.SetInt(SceneBrightness, 100, kSetSilent);
  sceneObject.SetSprite(SceneSprite, Solid("back.png", TPoint(0, 0), kWidth, kHeight, 64, 64, 64), kSetSilent);
  // The light map: cyan on the left half, magenta on the right, at half size.
  TRgbaImage map(kWidth / 2, kHeight / 2);
  // The map is 80 x 60 and stands for the 160 x 120 scene, so one map pixel covers 2 x 2 scene
  // pixels. The colours change at map x 40, which is scene x 80.
  for (int32_t y = 0; y < kHeight / 2; ++y)
    for (int32_t x = 0; x < kWidth / 2; ++x) x < kWidth / 4 ? map.Set(x, y, 0, 255, 255) : map.Set(x, y, 255, 0, 255);
  WritePictureFile(tree.At("light.png"), map, false);
  sceneObject.SetPath(SceneLightMap, tree.Wide("light.png"), kSetSilent);
  TKesObjRef red = Object(u"Red", Solid("red.png", TPoint(30, 20), 40, 40, 255, 0, 0), 1, TRect(30, 20, 40, 40));
  TKesObjRef blue = Object(u"Blue", Solid("blue.png", TPoint(50, 30), 40, 40, 0, 0, 255), 2, TRect(50, 30, 40, 40));
  // Depths rise from the last entry to the first: red (1), then blue (2).
  TKesObjRefList objects;
  objects.PushBack(blue, false);
  objects.PushBack(red, false);
  sceneObject.SetLinks(SceneObjects, objects, false);
  scene = std::make_unique<THScene>(sceneObject);
  scene->Attach(sceneObject);
  scene->Start();
  // Without a light map the tint checks below would mean nothing, so the test stops here.
  ASSERT_NE(scene->GetLightMap(), nullptr);

  // A white entity on the scene that takes its tint from the light map at
  // its walk position, once on each half.
  TEntityWorld& world = GetEntityWorld();
  lamp = std::make_unique<TPictureIO>(Solid("white.png", TPoint(120, 80), 10, 10, 255, 255, 255), false);
  // The parent is current only while the entity is created, which makes it a child of the scene
  // and so part of RenderEntities(scene->entity). Entities created later are not attached by
  // accident.
  world.SetCurrentParent(scene->entity);
  lit = world.CreateEntity();
  world.SetCurrentParent(kNoEntity);
  // Greater than the depths of red (1) and blue (2), so the entity is in front of both.
  world.Get<EParent>(lit).Depth = 5;
  world.Emplace<ERenderable>(lit);
  world.Emplace<EActive>(lit);
  world.Emplace<RTransform>(lit);
  world.Emplace<RColor>(lit);
  // Holds a plain pointer; lamp stays the owner and has to live longer than this entity.
  world.Emplace<RSprite>(lit, RSprite{lamp.get()});
  world.Emplace<RLightmapAffected>(lit);
  // Scene x 120 is map x 60, on the magenta half. The picture is white, so the tint shows
  // unchanged as 255,0,255.
  world.Emplace<EWalkPosition>(lit, EWalkPosition{120, 80});
  world.Emplace<TKestraluneObject*>(lit, red.Get());

  RunEntitySystems(0, TPoint(0, 0));
  manager->BeginFrame(false, 0);
  RenderEntities(scene->entity);
  glFinish();
  pixels = ReadFramebufferTopDown(kWidth, kHeight);
  struct Probe {
    int x, y;
    const char* rgba;
  };
  const Probe probes[] = {
      {5, 5, "64,64,64,255"},       // background
      {35, 25, "255,0,0,255"},      // red alone
      {60, 45, "0,0,255,255"},      // the overlap: blue is in front
      {85, 65, "0,0,255,255"},      // blue alone
      {125, 85, "255,0,255,255"},   // the white entity tinted magenta
  };
  for (const Probe& p : probes) EXPECT_EQ(At(p.x, p.y), p.rgba) << p.x << "," << p.y;

  // Moved to the left half: cyan.
  world.Get<EWalkPosition>(lit) = EWalkPosition{10, 10};
  manager->BeginFrame(false, 0);
  // Wipes the first frame, so the pixel read back comes from this pass alone.
  GraphicsDevice->Clear(false);
  RenderEntities(scene->entity);
  glFinish();
  pixels = ReadFramebufferTopDown(kWidth, kHeight);
  EXPECT_EQ(At(125, 85), "0,255,255,255");

  // A click on the overlap hits the front object.
  EXPECT_EQ(scene->GetEntityAt(TPoint(60, 45), THitTestOptions()), scene->FindEntity(blue));
  EXPECT_EQ(scene->GetEntityAt(TPoint(35, 25), THitTestOptions()), scene->FindEntity(red));
  // Only the background is drawn here, and it does not count as a hit.
  EXPECT_EQ(scene->GetEntityAt(TPoint(5, 100), THitTestOptions()), kNoEntity);
  scene->End();
}

}  // namespace

}  // namespace gl_scene_test
