/*
 * Runs THScene over a test database, picture files in a temporary tree, a recording graphics
 * device and fake services that write each call into a log. A test fills the database rows, brings
 * the scene up with Show or Start and reads the outcome from the scene, the entity world or the
 * log. Fields written with kSetNotify reach a scene that is already shown, while those written
 * with kSetSilent are picked up only when it next reads them. The entity world, the tick source
 * and the callback name are global, which is why TearDown puts them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/particles/particle_binding.h"
#include "effects/particles/particle_system.h"
#include "lua/host/lua_host.h"
#include "pictures/picture_io.h"
#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/scenes/action_areas.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_object.h"
#include "scene/support/scene_fakes.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "scene/support/recording_manager.h"

namespace scene_test {

using namespace schema::id;

namespace {

// The scene's clock. The tick source is a plain function, so the time has to live outside the
// fixture, and it keeps its value from one test to the next. A test that depends on time sets it
// first.
uint64_t fakeNow = 0;
uint64_t FakeTicks() { return fakeNow; }

// Holds everything a scene needs. The fakes point to log, so log is declared before them and
// outlives them.
class SceneTest : public ::testing::Test {
 protected:
  // The graphics manager has to run before a scene is shown, since scenes load pictures.
  // Brightness starts at 100 so that light colours are not darkened unless a test asks for it.
  void SetUp() override {
    device = new TRecordingDevice();
    ASSERT_TRUE(scenetest::StartRecordingManager(device, manager));
    SetSceneTickSource(FakeTicks);
    fakes.game.game = db.GetGameObject();
    scene = db.Make(schema::table::Scenes, u"Hall");
    scene.SetInt(SceneBrightness, 100, kSetSilent);
  }
  // The scene goes first, while the manager, the fakes and the database it uses still exist.
  // Entities made by a test itself are not owned by the scene and are removed here.
  void TearDown() override {
    shown.reset();
    for (TEntity e : entities) GetEntityWorld().DestroyEntity(e);
    GetEntityWorld().SetCurrentParent(kNoEntity);
    LightmapCallbackName().clear();
    SetSceneTickSource(nullptr);
    scenetest::StopRecordingManager(manager);
  }
  // A picture file of one colour.
  TString Picture(const std::string& name, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    TRgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) image.Set(x, y, r, g, b);
    WritePictureFile(tree.At(name), image, false);
    return tree.Wide(name);
  }
  void SetBackground(int32_t w, int32_t h) {
    TSprite sprite;
    sprite.SetPath(TCompactString(Picture("back.png", w, h, 10, 20, 30)));
    scene.SetSprite(SceneSprite, sprite, kSetSilent);
  }
  // Appends to listed and writes the whole list back without notice, so objects must be added
  // before Show to be built. The defaults make the object fully visible, unscaled and unrotated,
  // and a center of -1 gives it no depth of its own.
  TKesObjRef AddObject(const char16_t* name, int32_t center = -1) {
    TKesObjRef object = db.Make(schema::table::Objects, name);
    object.SetParentId(scene.GetId());
    object.SetInt(ObjectCenter, center, kSetSilent);
    object.SetInt(ObjectScrollFactorX, 100, kSetSilent);
    object.SetInt(ObjectScrollFactorY, 100, kSetSilent);
    object.SetInt(ObjectVisibility, 100, kSetSilent);
    object.SetInt(ObjectDestVisibility, 100, kSetSilent);
    object.SetFloat(ObjectScaleX, 1, kSetSilent);
    object.SetFloat(ObjectScaleY, 1, kSetSilent);
    object.SetFloat(ObjectRotation, 0, kSetSilent);
    listed.PushBack(object, false);
    scene.SetLinks(SceneObjects, listed, false);
    return object;
  }
  // The calls build on each other: Attach ties the scene to its row, InitView sets up scroll and
  // menu state, and BuildObjects makes the entities. On a second call the new scene is constructed
  // before the old one is destroyed, so both exist for a moment; the three calls come after that.
  THScene& Show() {
    shown = std::make_unique<THScene>(scene);
    shown->Attach(scene);
    shown->InitView();
    shown->BuildObjects();
    return *shown;
  }
  // Compares whole lines. Tests that know only the start of a line search the log themselves.
  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  TempTree tree;
  TRecordingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  gametest::TGameDb db;
  std::vector<std::string> log;
  scenetest::TInstalledFakes fakes{&log};
  TKesObjRef scene;
  TKesObjRefList listed;
  std::unique_ptr<THScene> shown;
  std::vector<TEntity> entities;
};

// Colours have red in the low byte, then green, then blue. Grey is the brightness share of 255
// with the fraction cut off: 0.5 * 255 = 127.5 gives 7F.
TEST_F(SceneTest, LightColour) {
  SetBackground(40, 20);
  THScene& s = Show();
  // No light map: grey from the brightness, top byte 255.
  struct Row {
    int32_t brightness;
    uint32_t colour;
  };
  for (const Row& row : {Row{50, 0xFF7F7F7Fu}, Row{100, 0xFFFFFFFFu}, Row{0, 0xFF000000u}}) {
    scene.SetInt(SceneBrightness, row.brightness, kSetNotify);
    EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(3, 3))), row.colour) << row.brightness;
  }
  // A map of half the background's size: sampled at half the coordinates,
  // darkened by a brightness below 1, top byte 0.
  TRgbaImage map(20, 10);
  // Four plain areas tell the sampled pixel apart. The point (39, 19) is halved to (19, 9), where
  // the map holds 100, 50, 250, which reads as FA3264.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) map.Set(x, y, x < 10 ? 200 : 100, 50, y < 5 ? 10 : 250);
  WritePictureFile(tree.At("light.png"), map, false);
  scene.SetPath(SceneLightMap, tree.Wide("light.png"), kSetNotify);
  ASSERT_NE(s.GetLightMap(), nullptr);
  scene.SetInt(SceneBrightness, 100, kSetNotify);
  EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(0, 0))), 0x000A32C8u);
  EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(39, 19))), 0x00FA3264u);
  // Far outside: held to the edge pixels.
  EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(-100000, 2000000000))), 0x00FA32C8u);
  scene.SetInt(SceneBrightness, 50, kSetNotify);
  // Each channel is halved: 200 to 100 (64), 50 to 25 (19) and 10 to 5.
  EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(0, 0))), 0x00051964u);
  // A map that does not load leaves the scene without one.
  scene.SetPath(SceneLightMap, tree.Wide("missing.png"), kSetNotify);
  EXPECT_EQ(s.GetLightMap(), nullptr);
  // The scene falls back to the grey of the current brightness, still 50, with the top byte at 255
  // again.
  EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(0, 0))), 0xFF7F7F7Fu);
}

// Without a background there is no size to scale from, so the point is used as a map pixel. (2, 1)
// gives 2 * 60 = 120 (78) and 60 (3C), and (900, 900) is held at (3, 3), which gives 180 (B4) in
// both channels.
TEST_F(SceneTest, LightMapWithoutABackgroundIsSampledInItsOwnPixels) {
  TRgbaImage map(4, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) map.Set(x, y, static_cast<uint8_t>(x * 60), static_cast<uint8_t>(y * 60), 7);
  WritePictureFile(tree.At("own.png"), map, false);
  scene.SetPath(SceneLightMap, tree.Wide("own.png"), kSetSilent);
  THScene& s = Show();
  ASSERT_NE(s.GetLightMap(), nullptr);
  EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(2, 1))), 0x00073C78u);
  EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(900, 900))), 0x0007B4B4u);
}

// Follows a fade from red 200 to blue 100 over 1000 ms. Time passes only through the draw call, so
// the colour does not move however often it is asked for in between.
TEST_F(SceneTest, LightMapCrossFade) {
  SetBackground(8, 8);
  scene.SetPath(SceneLightMap, Picture("red.png", 8, 8, 200, 0, 0), kSetSilent);
  THScene& s = Show();
  ASSERT_NE(s.GetLightMap(), nullptr);
  // The time is set before the map changes, because the change is what turns the old map into the
  // previous one.
  s.SetLightMapFadeTime(1000);
  scene.SetPath(SceneLightMap, Picture("blue.png", 8, 8, 0, 0, 100), kSetNotify);
  ASSERT_NE(s.GetPreviousLightMap(), nullptr);
  EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(1, 1))), 0x000000C8u) << "all of the old map";
  // Each draw adds the time since the last one, at most 50 ms.
  fakeNow = 1000;
  // Eleven draws, counting the one after the loop, have ten gaps of 50 ms between them. The first
  // draw has no predecessor and adds nothing, so 500 ms have passed.
  for (int i = 0; i < 10; ++i) {
    s.DrawSavegameScreenshots();
    fakeNow += 50;
  }
  s.DrawSavegameScreenshots();
  EXPECT_EQ(s.GetLightMapFadeElapsed(), 500);
  // Half of red 200 is 100 (64) and half of blue 100 is 50 (32).
  EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(1, 1))), 0x00320064u) << "half of each";
  fakeNow += 5000;
  s.DrawSavegameScreenshots();
  EXPECT_EQ(s.GetLightMapFadeElapsed(), 550) << "a long pause counts 50 ms";
  // Twenty more steps carry the fade well past 1000 ms. At its end the fade time returns to 0 and
  // the old map is released.
  for (int i = 0; i < 20; ++i) {
    fakeNow += 50;
    s.DrawSavegameScreenshots();
  }
  EXPECT_EQ(s.GetLightMapFadeTime(), 0);
  EXPECT_EQ(s.GetPreviousLightMap(), nullptr);
  EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(1, 1))), 0x00640000u);
}

// A global Lua function named by LightmapCallbackName may replace the light colour. It receives
// the channels as shares from 0 to 1 and returns three of them. 0.25 * 255 = 63.75 is cut to 63
// (3F).
TEST_F(SceneTest, LightColourFromTheScriptCallback) {
  InitLuaState(&db, TString(u"."), TString(u"."));
  ASSERT_TRUE(RunLuaString("function tintLight(o, r, g, b)\n"
                           "  local function byte(v) return math.floor(v * 255 + 0.5) end\n"
                           "  seen = string.format('%d %d %d', byte(r), byte(g), byte(b))\n"
                           "  return 1.0, 0.0, 0.25\n"
                           "end\n"
                           "function broken(o, b, g, r) error('no') end"));
  SetBackground(8, 8);
  scene.SetPath(SceneLightMap, Picture("tint.png", 8, 8, 200, 100, 0), kSetSilent);
  THScene& s = Show();
  LightmapCallbackName() = "tintLight";
  // Out: the low byte 1.0, green 0.0, bits 16-23 0.25; top byte 0.
  EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(0, 0))), 0x003F00FFu);
  lua_State* L = GetLuaState();
  lua_getglobal(L, "seen");
  EXPECT_STREQ(lua_tostring(L, -1), "200 100 0") << "handed over from the low byte up";
  lua_pop(L, 1);
  scene.SetPath(SceneLightMap, TString(), kSetNotify);
  scene.SetInt(SceneBrightness, 40, kSetNotify);
  LightmapCallbackName() = "broken";
  {
    // The error raised on purpose is caught here and kept out of the test's output.
    TLogCapture quiet;
    // The callback raises, so the colour stays the grey of brightness 40: 0.4 * 255 = 102 (66).
    EXPECT_EQ(static_cast<uint32_t>(s.GetLightColor(nullptr, TPoint(0, 0))), 0xFF666666u)
        << "a failing callback leaves the colour";
  }
  // The name is cleared and the scene destroyed before the Lua state closes, so nothing can call
  // into a closed state.
  LightmapCallbackName().clear();
  shown.reset();
  CloseLuaState();
}

// Three scene changes build on each other: into a menu, back to a plain scene, and from menu to
// menu. The first hides the running dialog in the game object, and the second starts it again from
// there. What is suspended or resumed depends on both the new scene and oldSceneWasMenu.
TEST_F(SceneTest, MenuSwitchThroughTheServices) {
  SetBackground(64, 48);
  TKesObjRef dialog = db.Make(schema::table::Dialogs, u"Talk");
  fakes.game.dialog = dialog;
  fakes.game.view.savedScroll = TPoint(30, 40);
  scene.SetBool(SceneIsMenu, true, kSetSilent);
  TKesObjRef cursor = db.Make(schema::table::Buttons, u"MenuCursor");
  scene.SetLinkValue(SceneCursor, cursor.GetId(), false);
  Show();
  const std::vector<std::string> menu{"suspend actions", "suspend animations", "suspend texts", "end dialog"};
  for (const std::string& line : menu) EXPECT_TRUE(Logged(line)) << line;
  EXPECT_TRUE(db.GetGameObject().GetLink(GameHiddenDialog).Equals(dialog));
  EXPECT_EQ(fakes.game.view.menuReturnScroll, TPoint(30, 40));
  EXPECT_EQ(fakes.game.view.restoreScroll, TPoint(-1, -1)) << "used for the scroll, then reset";
  EXPECT_TRUE(Logged("cursor MenuCursor"));
  EXPECT_TRUE(fakes.game.view.scene.IsNull()) << "a menu is not the scene to return to";

  // Back from the menu to a plain scene.
  log.clear();
  // Stays set for the third step as well, where it tells the scene that actions, animations and
  // texts are already suspended.
  fakes.game.view.oldSceneWasMenu = true;
  scene.SetBool(SceneIsMenu, false, kSetSilent);
  Show();
  for (const char* line : {"continue actions", "resume animations", "resume texts", "start dialog Talk"})
    EXPECT_TRUE(Logged(line)) << line;
  EXPECT_TRUE(db.GetGameObject().GetLink(GameHiddenDialog).IsNull());
  EXPECT_TRUE(fakes.game.view.scene.Equals(scene));
  EXPECT_FALSE(Logged("suspend actions"));

  // Menu over menu: nothing suspended again.
  log.clear();
  scene.SetBool(SceneIsMenu, true, kSetSilent);
  Show();
  EXPECT_FALSE(Logged("suspend actions"));
  EXPECT_FALSE(Logged("continue actions"));
}

// An area of all zeros becomes the whole picture, and a zero width alone becomes the picture's
// 800. In the second row the height stays 0, which pins the vertical scroll to 50.
TEST_F(SceneTest, ScrollAreaAndRestoredScroll) {
  SetBackground(800, 600);
  struct Row {
    TRect area;
    TPoint restore;
    TRect expectedArea;
    TPoint expectedScroll;
  };
  // The restored scroll is held inside the area: 5000 becomes 800 and -7 becomes 0, while 150 lies
  // between 100 and 300 and stays. The right limit is the area's own edge; the screen width of 640
  // is not subtracted.
  const Row rows[] = {
      {TRect(0, 0, 0, 0), TPoint(5000, -7), TRect(0, 0, 800, 600), TPoint(800, 0)},
      {TRect(100, 50, 200, 0), TPoint(150, 900), TRect(100, 50, 200, 0), TPoint(150, 50)},
      {TRect(0, 30, 0, 100), TPoint(20, 20), TRect(0, 30, 800, 100), TPoint(20, 30)},
  };
  for (const Row& row : rows) {
    scene.SetRect(SceneScrollableArea, row.area, kSetSilent);
    fakes.game.view.restoreScroll = row.restore;
    THScene& s = Show();
    const RSceneScroll* scroll = s.GetSceneScroll();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->area, row.expectedArea);
    EXPECT_EQ(scroll->pictureWidth, 800);
    EXPECT_EQ(scroll->screenWidth, 640);
    EXPECT_FLOAT_EQ(scroll->scrollX, static_cast<float>(row.expectedScroll.x));
    EXPECT_FLOAT_EQ(scroll->scrollY, static_cast<float>(row.expectedScroll.y));
    EXPECT_EQ(fakes.game.view.restoreScroll, TPoint(-1, -1));
  }
  log.clear();
  // The last round has used up the restored scroll and left (-1, -1), so this scene has no
  // position to return to.
  Show();
  EXPECT_TRUE(Logged("scroll to character")) << "(-1, -1) follows the scroll character";
}

// The list runs from front to back, so depths are given out from its end. Each object gets the
// next float above the one behind it, starting just above -1. An object's own depth is used when
// it is higher: B takes 500 and A the next float after that.
TEST_F(SceneTest, DepthsIncreaseFromTheLastEntry) {
  AddObject(u"A");
  AddObject(u"B", 500);
  AddObject(u"C");
  AddObject(u"D");
  THScene& s = Show();
  // Finds the entity through the database object, so the index is the position in the list, not
  // the order of creation.
  auto depth = [&](int i) { return GetEntityWorld().Get<EParent>(s.FindEntity(listed[static_cast<size_t>(i)])).Depth; };
  const float d = depth(3), c = depth(2), b = depth(1), a = depth(0);
  EXPECT_EQ(d, std::nextafter(-1.0f, 10000.0f));
  EXPECT_EQ(c, std::nextafter(d, 10000.0f));
  EXPECT_EQ(b, 500.0f) << "its own depth is above the one before";
  EXPECT_EQ(a, std::nextafter(500.0f, 10000.0f));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(GetEntityWorld().Get<EParent>(s.FindEntity(listed[static_cast<size_t>(i)])).Parent,
              static_cast<int32_t>(s.entity));
  }
  EXPECT_EQ(s.GetRuntimeObjects().size(), 4u);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("attach", 0) == 0; }), 4);
}

// A notified change of the list must touch only what differs. B keeps its entity, A is dropped
// from the map, and C is made with parent, level and depth as if it had been there from the start.
TEST_F(SceneTest, SceneObjectsChangedWhileShown) {
  TKesObjRef a = AddObject(u"A");
  TKesObjRef b = AddObject(u"B");
  THScene& s = Show();
  const TEntity oldB = s.FindEntity(b);
  log.clear();
  // Drop A, add C at the front.
  TKesObjRef c = db.Make(schema::table::Objects, u"C");
  c.SetInt(ObjectCenter, -1, kSetSilent);
  TKesObjRefList now;
  now.PushBack(c, false);
  now.PushBack(b, false);
  // The true makes the shown scene hear of the new list; with false it would keep the old one.
  scene.SetLinks(SceneObjects, now, true);
  EXPECT_EQ(s.FindEntity(a), kNoEntity) << "a dropped object leaves the map";
  EXPECT_EQ(s.FindEntity(b), oldB);
  const TEntity e = s.FindEntity(c);
  ASSERT_NE(e, kNoEntity);
  TEntityWorld& world = GetEntityWorld();
  EXPECT_EQ(world.Get<EParent>(e).Parent, static_cast<int32_t>(s.entity));
  EXPECT_EQ(world.Get<EParent>(e).Level, world.Get<EParent>(s.entity).Level + 1);
  EXPECT_GT(world.Get<EParent>(e).Depth, world.Get<EParent>(oldB).Depth) << "in front of the later entry";
  EXPECT_TRUE(Logged("attach " + std::to_string(e)));
  EXPECT_EQ(s.GetRuntimeObjects().size(), 2u);
  // The current parent is set only while the new object is made. Left in place, it would attach
  // entities created later to this scene.
  EXPECT_EQ(world.GetCurrentParent(), kNoEntity);
}

// Two equal squares lie on top of each other, so only depth can decide, and the front one must win
// whatever the order of the component pools.
TEST_F(SceneTest, HitTestFindsTheFrontObject) {
  const TPointList square{TPoint(0, 0), TPoint(100, 0), TPoint(100, 100), TPoint(0, 100)};
  TKesObjRef front = AddObject(u"Front", 200);
  TKesObjRef back = AddObject(u"Back", 100);
  front.SetPoints(ObjectPolygon, square, kSetSilent);
  back.SetPoints(ObjectPolygon, square, kSetSilent);
  THScene& s = Show();
  TEntityWorld& world = GetEntityWorld();
  // Pool sizes and orders must not matter: grow one pool with unrelated
  // entities and reorder another.
  for (int i = 0; i < 5; ++i) {
    const TEntity extra = world.CreateEntity();
    entities.push_back(extra);
    world.Emplace<EInteractable>(extra);
  }
  // Removing and adding the component moves the front object to another place in its pool, so a
  // search that relied on pool order would pick the wrong one.
  world.Remove<EInteractable>(s.FindEntity(front));
  world.Emplace<EInteractable>(s.FindEntity(front));
  // The hit test works on sorted entities and on transforms that have been passed down, so both
  // are refreshed after the changes.
  SortEntityDrawOrder();
  PropagateEntityTransforms();
  const THitTestOptions options;
  EXPECT_EQ(s.GetEntityAt(TPoint(50, 50), options), s.FindEntity(front));
  EXPECT_EQ(s.GetEntityAt(TPoint(150, 50), options), kNoEntity);
  // With areas switched off the polygons do not count, and these objects have no animation to be
  // hit instead.
  THitTestOptions noAreas;
  noAreas.testAreas = false;
  EXPECT_EQ(s.GetEntityAt(TPoint(50, 50), noAreas), kNoEntity);
  // An inactive front object lets the click through.
  world.Remove<EActive>(s.FindEntity(front));
  EXPECT_EQ(s.GetEntityAt(TPoint(50, 50), options), s.FindEntity(back));
}

// The point is turned into a picture pixel before the opacity question is asked. The frame starts
// at (10, 10) and is drawn at 200 percent, so (30, 50) becomes (20 / 2, 40 / 2) = (10, 20). A
// transparent pixel, a point outside the frame or the ignored entity gives no hit.
TEST_F(SceneTest, HitTestOnAnimationPixels) {
  TKesObjRef object = AddObject(u"Flame", 10);
  THScene& s = Show();
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = s.FindEntity(object);
  world.Emplace<EInteractable>(e);
  world.Emplace<EInteractWithAnimation>(e);
  scenetest::FakeRunningAnimation animation(&log, nullptr);
  animation.hasPicture = true;
  animation.position = TPoint(10, 10);
  animation.size = TPoint(20, 20);
  animation.percent = 200;
  world.Emplace<RAnimation>(e, RAnimation{&animation});
  PropagateEntityTransforms();
  THitTestOptions options;
  log.clear();
  EXPECT_EQ(s.GetEntityAt(TPoint(30, 50), options), e);
  EXPECT_TRUE(Logged("opaque? 10,20")) << "relative to the frame, divided by the size";
  fakes.runtime.opaque = false;
  EXPECT_EQ(s.GetEntityAt(TPoint(30, 50), options), kNoEntity);
  fakes.runtime.opaque = true;
  EXPECT_EQ(s.GetEntityAt(TPoint(5, 5), options), kNoEntity) << "outside the frame";
  options.ignore = e;
  EXPECT_EQ(s.GetEntityAt(TPoint(30, 50), options), kNoEntity);
  // The component points to the local animation, so it has to go before the animation does.
  world.Remove<RAnimation>(e);
}

// Takes the fade through all its states. Only the object with a hint animation takes part, so one
// animation is added although the scene has two objects.
TEST_F(SceneTest, SnoopFades) {
  TKesObjRef snoopy = AddObject(u"Door");
  AddObject(u"Wall");
  TKesObjRef hint = db.Make(schema::table::Animations, u"Hint");
  snoopy.SetLinkValue(ObjectSnoopAnimation, hint.GetId(), false);
  snoopy.SetPoint(ObjectSnoopAnimationPos, TPoint(7, 8), kSetSilent);
  THScene& s = Show();
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = s.FindEntity(snoopy);
  s.ShowSnoopAnimations(true, 1000);
  EXPECT_EQ(s.GetSnoopState(), kSnoopFadingIn);
  ASSERT_TRUE(world.Has<RSnoop>(e));
  EXPECT_EQ(world.Get<RSnoop>(e).x, 7);
  EXPECT_EQ(world.Get<RSnoop>(e).y, 8);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("add animation Hint", 0) == 0; }), 1);
  s.UpdateSnoopAnimations(250);
  EXPECT_FLOAT_EQ(world.Get<RSnoop>(e).alpha, 0.25f);
  // 250 + 800 ms passes the 1000 ms, so the fade ends in the shown state and alpha stops at
  // exactly 1.
  s.UpdateSnoopAnimations(800);
  EXPECT_EQ(s.GetSnoopState(), kSnoopShown);
  EXPECT_FLOAT_EQ(world.Get<RSnoop>(e).alpha, 1.0f);
  s.ShowSnoopAnimations(true, 1000);
  EXPECT_EQ(s.GetSnoopState(), kSnoopShown) << "only from hidden or fading out";
  // Fade out, interrupted at 40 % of 1000 ms by a fade-in of 500 ms.
  s.ShowSnoopAnimations(false, 1000);
  s.UpdateSnoopAnimations(400);
  EXPECT_FLOAT_EQ(s.GetSnoopAlpha(), 0.6f);
  s.ShowSnoopAnimations(true, 500);
  EXPECT_EQ(s.GetSnoopState(), kSnoopFadingIn);
  // Only the missing 0.4 is left to cover, so the new fade takes 0.4 * 500 = 200 ms. Halfway,
  // after 100 ms, alpha is 0.6 + 0.4 / 2 = 0.8.
  EXPECT_EQ(s.GetSnoopDuration(), 200);
  EXPECT_FLOAT_EQ(s.GetSnoopAlpha(), 0.6f) << "no jump";
  s.UpdateSnoopAnimations(100);
  EXPECT_NEAR(s.GetSnoopAlpha(), 0.8f, 1e-6) << "from 0.6 half-way to 1";
  s.UpdateSnoopAnimations(200);
  EXPECT_EQ(s.GetSnoopState(), kSnoopShown);
  // A fade of length 0 must be complete at the next update, without a division by that length.
  s.ShowSnoopAnimations(false, 0);
  s.UpdateSnoopAnimations(16);
  EXPECT_EQ(s.GetSnoopState(), kSnoopHidden);
  EXPECT_FALSE(world.Has<RSnoop>(e)) << "removed once faded out";
}

// A value outside 0 to 100 is corrected in the database row as well as in the scene: 150 is stored
// as 100 and -5 as 0. The float is the stored value over 100.
TEST_F(SceneTest, BrightnessIsHeldAndWrittenBack) {
  THScene& s = Show();
  struct Row {
    int32_t value, stored;
    float brightness;
  };
  for (const Row& row : {Row{150, 100, 1.0f}, Row{-5, 0, 0.0f}, Row{35, 35, 0.35f}}) {
    scene.SetInt(SceneBrightness, row.value, kSetNotify);
    EXPECT_EQ(scene.GetInt(SceneBrightness), row.stored);
    EXPECT_FLOAT_EQ(*s.GetBrightness(), row.brightness);
  }
}

// Three areas show a page of slots, and the page moves by the scroll step of 3. With seven slots
// the pages start at 0, 3 and 6. The number of a slot is not its index: the seventh slot carries
// number 9.
TEST_F(SceneTest, SavegameListOfAMenuScene) {
  scene.SetBool(SceneIsMenu, true, kSetSilent);
  scene.SetRects(SceneSavegameAreas, TRectList{TRect(0, 0, 80, 60), TRect(100, 0, 80, 60), TRect(200, 0, 80, 60)},
                 kSetSilent);
  scene.SetInt(SceneSavegameScrollStep, 3, kSetSilent);
  fakes.game.savegames = {1, 2, 3, 4, 5, 6, 9};
  THScene& s = Show();
  ASSERT_EQ(s.GetSavegameSlots().size(), 7u);
  EXPECT_EQ(s.GetSavegameScroll(), 6) << "opens on the last page";
  // Writes one digit for each slot, 1 for active, so a page shows as a run of ones. The cast holds
  // because the slots come from the fake game.
  auto active = [&] {
    std::string flags;
    for (const auto& slot : s.GetSavegameSlots()) flags += static_cast<scenetest::FakeSlot*>(slot.get())->active ? '1' : '0';
    return flags;
  };
  // The last page holds just one slot, number 6 counted from 0.
  EXPECT_EQ(active(), "0000001");
  s.ScrollSavegames(false);
  EXPECT_EQ(s.GetSavegameScroll(), 6) << "9 is beyond the slots";
  s.ScrollSavegames(true);
  EXPECT_EQ(s.GetSavegameScroll(), 3);
  EXPECT_EQ(active(), "0001110");
  // Two more steps back would give -3; the scroll stops at 0.
  s.ScrollSavegames(true);
  s.ScrollSavegames(true);
  EXPECT_EQ(s.GetSavegameScroll(), 0);
  // Areas pick slots; the second area shows slot 1 (number 2).
  EXPECT_EQ(s.GetSavegameAt(TPoint(110, 10))->GetNumber(), 2);
  EXPECT_EQ(s.GetSavegameAt(TPoint(90, 10)), nullptr);
  s.SelectSavegameAt(TPoint(90, 10));
  EXPECT_EQ(s.GetSelectedSavegame(false), nullptr);
  s.SelectSavegameAt(TPoint(210, 10));
  EXPECT_EQ(s.GetSelectedSavegameIndex(), 2);
  s.DeleteSelectedSavegame();
  EXPECT_EQ(s.GetSavegameSlots().size(), 6u);
  // Past the end: made on request, numbered after the last.
  s.ScrollSavegames(false);
  s.ScrollSavegames(false);
  s.SelectSavegameAt(TPoint(10, 10));
  EXPECT_EQ(s.GetSelectedSavegameIndex(), 6);
  // The selection points at a place without a slot. Asked with false the answer is null, and only
  // true makes the slot, numbered 9 + 1 = 10.
  EXPECT_EQ(s.GetSelectedSavegame(false), nullptr);
  ASSERT_NE(s.GetSelectedSavegame(true), nullptr);
  EXPECT_EQ(s.GetSelectedSavegame(false)->GetNumber(), 10);
  log.clear();
  s.DrawSavegameNames();
  // Only slots on the current page are drawn, and this page holds nothing but the new one.
  EXPECT_EQ(log, (std::vector<std::string>{"name 10"}));
}

// Actions are chosen by their execution type: Start runs the one with 31, End the one with 32, and
// the one with 0 is run by neither. Start also advances the animations by 0 and attaches the texts
// again.
TEST_F(SceneTest, StartAndEndRunTheirActions) {
  TKesObjRefList actions;
  const struct {
    const char16_t* name;
    int32_t type;
  } rows[] = {{u"Enter", 31}, {u"Leave", 32}, {u"Click", 0}};
  for (const auto& row : rows) {
    TKesObjRef action = db.Make(schema::table::Actions, row.name);
    action.SetInt(ActionExecutionType, row.type, kSetSilent);
    actions.PushBack(action, false);
  }
  scene.SetLinks(SceneActions, actions, false);
  auto s = std::make_unique<THScene>(scene);
  s->Start();
  EXPECT_TRUE(Logged("start action Enter"));
  EXPECT_TRUE(Logged("update animations 0"));
  EXPECT_TRUE(Logged("reattach texts"));
  EXPECT_FALSE(Logged("start action Leave"));
  s->End();
  EXPECT_TRUE(Logged("start action Leave"));
  EXPECT_FALSE(Logged("start action Click"));
}

// The description runs in the game's Lua state, expressions and all.
TEST_F(SceneTest, StartRunsTheScenesParticleDescription) {
  InitLuaState(&db, TString(u"."), TString(u"."));
  RegisterParticleBindings(GetLuaState());
  TKesObjRef container = db.Make(schema::table::ParticleContainers, u"Spray");
  container.SetStr(ParticleContainerSettings, TString(u"{maximum = 6 * 2, creationRate = math.floor(3.5)}"),
                   kSetSilent);
  scene.SetLink(SceneParticleSystem, container, false);
  auto s = std::make_unique<THScene>(scene);
  s->Start();
  const RParticles* particles = GetEntityWorld().TryGet<RParticles>(s->entity);
  ASSERT_NE(particles, nullptr);
  ASSERT_NE(particles->system, nullptr);
  EXPECT_EQ(particles->system->maximum, 12);
  s->End();
  s.reset();  // the scene's system goes with it (LeakSanitizer would see it otherwise)

  // A description that raises makes no system.
  TLogCapture errors(kLogError);
  // The scene still links to this container, so the second scene runs the new text. The error is
  // logged once and the entity gets no particle component at all.
  container.SetStr(ParticleContainerSettings, TString(u"{maximum = error('no maximum')}"), kSetSilent);
  auto again = std::make_unique<THScene>(scene);
  again->Start();
  EXPECT_EQ(GetEntityWorld().TryGet<RParticles>(again->entity), nullptr);
  EXPECT_EQ(errors.Count("Failed to run string in Lua: "), 1) << errors.Joined();
  EXPECT_TRUE(errors.Has("]:1: no maximum")) << errors.Joined();
  again->End();
  CloseLuaState();
}

// Characters are matched to the scene through the scene link in their database row. The test
// follows one from its arrival through placement here and elsewhere to its departure, with a
// second one that never belonged to the scene.
TEST_F(SceneTest, CharactersOnTheScene) {
  TKesObjRef other = db.Make(schema::table::Scenes, u"Garden");
  TKesObjRef first = db.Make(schema::table::Objects, u"Gate");
  first.SetPoint(ObjectPosition, TPoint(300, 200), kSetSilent);
  TKesObjRefList gardenObjects;
  gardenObjects.PushBack(first, false);
  other.SetLinks(SceneObjects, gardenObjects, false);
  TKesObjRef own = AddObject(u"Stool");
  own.SetPoint(ObjectPosition, TPoint(11, 12), kSetSilent);
  TKesObjRef hero = db.Make(schema::table::Characters, u"Hero");
  TKesObjRef guest = db.Make(schema::table::Characters, u"Guest");
  hero.SetLinkValue(CharacterScene, scene.GetId(), false);
  guest.SetLinkValue(CharacterScene, other.GetId(), false);
  // These pointers are mere keys into the fake's character map and point to no object, so they
  // must not be dereferenced.
  auto* heroKey = reinterpret_cast<TGCharacter*>(0x1);
  auto* guestKey = reinterpret_cast<TGCharacter*>(0x2);
  for (auto [key, object] : {std::pair{heroKey, hero}, std::pair{guestKey, guest}}) {
    const TEntity e = GetEntityWorld().CreateEntity();
    entities.push_back(e);
    fakes.runtime.characters[key] = {object, e};
  }
  THScene& s = Show();
  TEntityWorld& world = GetEntityWorld();
  const TEntity heroEntity = fakes.runtime.characters[heroKey].entity;
  ASSERT_EQ(s.GetCharactersOnScene(), (std::vector<TGCharacter*>{heroKey}));
  EXPECT_TRUE(world.Has<ERenderable>(heroEntity));
  EXPECT_TRUE(world.Has<ECharacterOnScene>(heroEntity));
  EXPECT_EQ(world.Get<EParent>(heroEntity).Parent, static_cast<int32_t>(s.entity));
  EXPECT_TRUE(Logged("enter Hero"));
  EXPECT_FALSE(Logged("leave Guest")) << "it was not on the scene";

  // Sent to the garden without a position: the garden's first object gives
  // it, not this scene's.
  log.clear();
  // A position of (0, 0) means that none is given. A change of scene also makes the character drop
  // the item it holds.
  s.SetCharacterToScene(heroKey, other, TPoint(0, 0), 90);
  EXPECT_TRUE(Logged("place Hero on Garden at 300,200 dir 90"));
  EXPECT_TRUE(Logged("drop item"));
  // Within the same scene only the position changes.
  log.clear();
  s.SetCharacterToScene(heroKey, scene, TPoint(5, 6), -1);
  EXPECT_EQ(hero.GetPoint(CharacterPosition), TPoint(5, 6));
  EXPECT_FALSE(Logged("drop item"));
  s.SetCharacterToObject(heroKey, own, 180);
  EXPECT_EQ(hero.GetPoint(CharacterPosition), TPoint(11, 12));
  EXPECT_EQ(hero.GetInt(CharacterDirection), 180);
  log.clear();
  // The guest belongs to the garden, so this call goes the way of a scene change and places it on
  // this scene at the stool, instead of just writing a position.
  s.SetCharacterToObject(guestKey, own, -1);
  EXPECT_TRUE(Logged("place Guest on Hall at 11,12 dir -1"));

  // The hero walks off: no longer drawn here.
  hero.SetLinkValue(CharacterScene, other.GetId(), false);
  log.clear();
  s.RefreshCharactersOnScene();
  EXPECT_TRUE(s.GetCharactersOnScene().empty());
  EXPECT_FALSE(world.Has<ERenderable>(heroEntity));
  EXPECT_EQ(world.Get<EParent>(heroEntity).Parent, -1);
  EXPECT_TRUE(Logged("stop Hero"));
  EXPECT_TRUE(Logged("leave Hero"));
}

// Builds the areas of two scenes at once. Two points enclose nothing, so that area gets one
// warning, but it stays in the list so that positions still match the database. A scene without
// areas has no list at all, hence the null for empty.
TEST_F(SceneTest, ActionAreas) {
  TKesObjRef area = db.Make(schema::table::ActionAreas, u"Puddle");
  area.SetPoints(ActionAreaPolygon, TPointList{TPoint(0, 0), TPoint(10, 0), TPoint(10, 10), TPoint(0, 10)}, kSetSilent);
  TKesObjRef broken = db.Make(schema::table::ActionAreas, u"Knot");
  broken.SetPoints(ActionAreaPolygon, TPointList{TPoint(0, 0), TPoint(10, 10)}, kSetSilent);
  TKesObjRef always = db.Make(schema::table::AreaActions, u"Splash");
  always.SetBool(AreaActionExecuteAlways, true, kSetSilent);
  TKesObjRefList actions;
  actions.PushBack(always, false);
  broken.SetLinks(ActionAreaActions, actions, false);
  TKesObjRefList areas;
  areas.PushBack(area, false);
  areas.PushBack(broken, false);
  scene.SetLinks(SceneActionAreas, areas, false);
  TKesObjRef empty = db.Make(schema::table::Scenes, u"Empty");
  {
    TLogCapture capture(kLogWarning);
    BuildActionAreas({scene, empty});
    EXPECT_EQ(capture.Count("Illegal polygon border for action area"), 1);
  }
  const TActionAreaList* list = GetActionAreas(scene);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u) << "the illegal one is kept";
  EXPECT_TRUE((*list)[0]->Contains(TPoint(5, 5)));
  EXPECT_FALSE((*list)[0]->Contains(TPoint(15, 5)));
  // The flag comes from the linked action, not from the area row itself.
  EXPECT_TRUE((*list)[1]->ExecutesAlways());
  EXPECT_FALSE((*list)[0]->ExecutesAlways());
  TKesObjRef hero = db.Make(schema::table::Characters, u"Hero");
  // The character has no scene yet, so the area does not concern it; the link set next changes the
  // answer.
  EXPECT_FALSE((*list)[0]->IsRelevantFor(hero, scene));
  hero.SetLinkValue(CharacterScene, scene.GetId(), false);
  EXPECT_TRUE((*list)[0]->IsRelevantFor(hero, scene));
  EXPECT_EQ(GetActionAreas(empty), nullptr);
  // The lists are kept outside the scene and the fixture, so the test has to drop them itself.
  DestroyActionAreas();
  EXPECT_EQ(GetActionAreas(scene), nullptr);
}

// Volume and balance are written silently and the path with notice, so exactly one call reaches
// the sound interface. It must carry the values stored before it, 80 and -20.
TEST_F(SceneTest, MusicFieldsGoToTheSoundInterface) {
  THScene& s = Show();
  (void)s;
  scene.SetInt(SceneMusicVolume, 80, kSetSilent);
  scene.SetInt(SceneMusicBalance, -20, kSetSilent);
  scene.SetPath(SceneBackgroundMusic, TString(u"music\\theme.ogg"), kSetNotify);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("music ", 0) == 0; }), 1);
  EXPECT_NE(log.back().find("theme.ogg 80 -20 3000"), std::string::npos) << log.back();
}

}  // namespace

}  // namespace scene_test
