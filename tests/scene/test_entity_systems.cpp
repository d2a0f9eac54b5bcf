/*
 * Checks the entity systems by building small hierarchies, running a frame and reading the
 * components or a log back. Entities take the current parent when they are made,
 * RunEntitySystems(milliseconds, offset) advances fades and particles, sorts the pools and
 * computes matrices, and RenderEntities then draws a root with its direct children. Fakes write
 * their calls into the shared `log`, which turns draw order and tint into plain strings. Worlds,
 * script transforms, runtime services and media hooks are global, so the fixture or the test has
 * to put them back. The later tests cover the helpers that fill components from database objects
 * and the callbacks that free what components hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "effects/particles/particle_system.h"
#include "foundation/values/polygon.h"
#include "objectmodel/field_value.h"
#include "lua/host/lua_host.h"
#include "pictures/picture_io.h"
#include "scene/entities/entity_hooks.h"
#include "render/script_render_state.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/physics_system.h"
#include "scene/entities/runtime_services.h"
#include "scene/support/entity_fakes.h"
#include "scene/support/recording_manager.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"

namespace entity_systems_test {

using namespace schema::id;
using namespace entitytest;

namespace {

// Tracks the entities a test makes and removes them again, since the entity world outlives the
// single test.
class EntitySystemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupEntityWorld();
    GetPhysicsSystem().Reset();
  }
  void TearDown() override { DestroyAll(); }
  // Before the fakes the components point at go out of scope.
  void DestroyAll() {
    // Children were made after their parents, so the reverse order destroys them first.
    for (auto it = entities.rbegin(); it != entities.rend(); ++it) GetEntityWorld().DestroyEntity(*it);
    // An emptied list makes a second call harmless: a test may call DestroyAll itself and TearDown
    // then finds nothing left to destroy.
    entities.clear();
    GetEntityWorld().SetCurrentParent(kNoEntity);
    ScriptTransforms.clear();
  }
  TEntity Make() {
    const TEntity e = GetEntityWorld().CreateEntity();
    entities.push_back(e);
    return e;
  }
  // A drawn entity: renderable, active, with a matrix and a colour.
  TEntity MakeDrawn(float depth = 0) {
    // Depth lives in EParent, which a new entity already has; the other components are added here.
    // Without ERenderable or EActive the entity would be skipped when drawing.
    TEntityWorld& world = GetEntityWorld();
    const TEntity e = Make();
    world.Get<EParent>(e).Depth = depth;
    world.Emplace<ERenderable>(e);
    world.Emplace<EActive>(e);
    world.Emplace<RTransform>(e);
    world.Emplace<RColor>(e);
    return e;
  }
  std::vector<TEntity> entities;
  std::vector<std::string> log;
};

// A fade from 0 to 100 percent over 1000 ms. The object's int field follows in whole percent:
// after 500 ms the alpha is 0.5 and the field 50.
TEST_F(EntitySystemsTest, AlphaFadeRunsToItsTarget) {
  gametest::TGameDb db;
  TKesObjRef object = db.Make(schema::table::Objects, u"Ghost");
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = Make();
  world.Emplace<RColor>(e, RColor{1, 1, 1, 0});
  world.Emplace<RAlphaField>(e, RAlphaField{ObjectDirection});  // any int field of the object
  world.Emplace<TKestraluneObject*>(e, object.Get());
  SetEntityAlpha(e, 100, 1000);
  RunEntitySystems(500, TPoint(0, 0));
  EXPECT_FLOAT_EQ(world.Get<RColor>(e).alpha, 0.5f);
  EXPECT_EQ(object.GetInt(ObjectDirection), 50);
  // Exactly at the duration it still interpolates, and stays one more frame.
  RunEntitySystems(500, TPoint(0, 0));
  EXPECT_FLOAT_EQ(world.Get<RColor>(e).alpha, 1.0f);
  EXPECT_TRUE(world.Has<RToDestAlpha>(e));
  // The fade component goes only once the elapsed time is past the duration, here at 1001 ms; the
  // alpha and the field keep their final values.
  RunEntitySystems(1, TPoint(0, 0));
  EXPECT_FLOAT_EQ(world.Get<RColor>(e).alpha, 1.0f);
  EXPECT_FALSE(world.Has<RToDestAlpha>(e));
  EXPECT_EQ(object.GetInt(ObjectDirection), 100);
}

// A duration of 0 sets the alpha at once, with the percentage held between 0 and 100.
TEST_F(EntitySystemsTest, SetEntityAlphaClampsAndCancels) {
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = Make();
  world.Emplace<RColor>(e, RColor{1, 1, 1, 0.3f});
  struct Row {
    int32_t percent;
    float alpha;
  };
  for (const Row& row : {Row{150, 1.0f}, Row{-20, 0.0f}, Row{40, 0.4f}}) {
    SetEntityAlpha(e, row.percent, 0);
    EXPECT_FLOAT_EQ(world.Get<RColor>(e).alpha, row.alpha) << row.percent;
  }
  SetEntityAlpha(e, 100, 1000);
  EXPECT_TRUE(world.Has<RToDestAlpha>(e));
  // The immediate change also drops the running fade, which would otherwise go on overwriting the
  // new alpha in later frames.
  SetEntityAlpha(e, 20, 0);
  EXPECT_FALSE(world.Has<RToDestAlpha>(e));
  EXPECT_FLOAT_EQ(world.Get<RColor>(e).alpha, 0.2f);
  // An entity without a colour is left alone.
  const TEntity bare = Make();
  SetEntityAlpha(bare, 50, 100);
  EXPECT_FALSE(world.Has<RToDestAlpha>(bare));
}

// The horizontal scroll can reach at most picture minus screen, 1200 - 1024 = 176, so 500 is cut
// to that. The frame's offset of 4 is added after the clamp, which moves the scene to -180.
TEST_F(EntitySystemsTest, SceneScrollIsClampedAndScalesParallaxChildren) {
  TEntityWorld& world = GetEntityWorld();
  const TEntity scene = Make();
  world.Emplace<RTransform>(scene);
  RSceneScroll* scroll = world.Emplace<RSceneScroll>(scene);
  scroll->scrollX = 500;
  scroll->scrollY = 30;
  scroll->pictureWidth = 1200;
  scroll->screenWidth = 1024;
  scroll->pictureHeight = 600;
  scroll->screenHeight = 768;
  world.SetCurrentParent(scene);
  const TEntity near = Make();
  world.Emplace<RTransform>(near);
  const TEntity far = Make();
  world.Emplace<RTransform>(far);
  // Half the horizontal movement: -180 * 0.5 = -90. The entity without a scroll factor moves with
  // the scene in full.
  world.Emplace<RScrollFactor>(far, RScrollFactor{0.5f, 1.0f});
  world.SetCurrentParent(kNoEntity);
  RunEntitySystems(0, TPoint(4, 0));
  EXPECT_EQ(scroll->scrollX, 176.0f);
  EXPECT_EQ(scroll->scrollY, 0.0f);  // picture lower than the screen
  EXPECT_EQ(Through(world.Get<RTransform>(scene).matrix, 0, 0), "-180,0");
  EXPECT_EQ(Through(world.Get<RTransform>(near).matrix, 0, 0), "-180,0");
  EXPECT_EQ(Through(world.Get<RTransform>(far).matrix, 0, 0), "-90,0");
  EXPECT_EQ(Through(world.Get<RTransform>(far).inverse, -90, 0), "0,0");
  // The script scene matrix applies after the scroll.
  TMatrix3 doubling;
  SetScale(doubling, 2.0f, 2.0f);
  ScriptTransforms = {doubling};
  RunEntitySystems(0, TPoint(0, 0));
  // Without the offset the scroll alone is -176, so x = 10 goes to (10 - 176) * 2 = -332. Doubling
  // first would give 20 - 176 = -156. The inverse has to undo both steps.
  EXPECT_EQ(Through(world.Get<RTransform>(scene).matrix, 10, 0), "-332,0");
  EXPECT_EQ(Through(world.Get<RTransform>(scene).inverse, -332, 0), "10,0");
}

TEST_F(EntitySystemsTest, RotationCentreFromThePicture) {
  TEntityWorld& world = GetEntityWorld();
  const TEntity root = Make();
  world.Emplace<RTransform>(root);
  world.SetCurrentParent(root);
  const TEntity e = Make();
  world.Emplace<RTransform>(e);
  TPictureIO picture;
  picture.SetPath(TCompactString(TString(u"p.png")));
  picture.SetSize(100, 60);
  world.Emplace<RSprite>(e, RSprite{&picture});
  // Offset, scale, angle in radians, then centre. A centre of -1 is taken from the middle of the
  // picture, 100 / 2 = 50, while the given 40 is used as it stands.
  world.Emplace<RTransforms>(e, RTransforms{0, 0, 1, 1, std::numbers::pi_v<float>, -1, 40});
  PropagateEntityTransforms();
  const TMatrix3& m = world.Get<RTransform>(e).matrix;
  // Half a turn around (50, 40).
  const TVector3 centre = TMatrix3::Transform(m, TVector3(50, 40, 1));
  const TVector3 left = TMatrix3::Transform(m, TVector3(0, 40, 1));
  EXPECT_NEAR(centre.x, 50, 1e-4);
  // The left edge at x = 0 lies 50 from the centre and ends up 50 on the other side, at x = 100.
  EXPECT_NEAR(centre.y, 40, 1e-4);
  EXPECT_NEAR(left.x, 100, 1e-4);
  EXPECT_NEAR(left.y, 40, 1e-4);
  // Scale about the centre, then the offset.
  world.Get<RTransforms>(e) = RTransforms{5, 7, 2, 3, 0, 10, 10};
  PropagateEntityTransforms();
  // The centre itself moves by the offset alone: (10 + 5, 10 + 7). The point one step away is
  // stretched to (12, 13) about the centre and then shifted to (17, 20).
  EXPECT_EQ(Through(world.Get<RTransform>(e).matrix, 10, 10), "15,17");
  EXPECT_EQ(Through(world.Get<RTransform>(e).matrix, 11, 11), "17,20");
  EXPECT_EQ(Through(world.Get<RTransform>(e).inverse, 17, 20), "11,11");
}

// Parents are sorted ahead of children, and the pools of the other components take over the order
// of the EParent pool.
TEST_F(EntitySystemsTest, OrderStepSortsTheHierarchyAndThePoolsFollow) {
  TEntityWorld& world = GetEntityWorld();
  // Made in an order unlike the draw order: b before a, children by depth.
  const TEntity b = Make();
  const TEntity a = Make();
  world.SetCurrentParent(a);
  const TEntity a2 = Make();
  const TEntity a1 = Make();
  world.SetCurrentParent(b);
  const TEntity b1 = Make();
  world.SetCurrentParent(kNoEntity);
  world.Get<EParent>(a).Depth = 1;
  world.Get<EParent>(b).Depth = 2;
  world.Get<EParent>(a2).Depth = 20;
  world.Get<EParent>(a1).Depth = 10;
  world.Get<EParent>(b1).Depth = 5;
  // Components are added in a mixed order, so that a pool left unsorted would not match by chance.
  for (TEntity e : {b1, a1, b, a2, a}) {
    world.Emplace<ERenderable>(e);
    world.Emplace<RTransform>(e);
    world.Emplace<EActive>(e);
  }
  world.Emplace<EInteractionArea>(a1);
  world.Emplace<EInteractionArea>(b);
  RunEntitySystems(0, TPoint(0, 0));
  // Level, then parent (b's children before a's, b being the lower value),
  // then depth.
  ASSERT_LT(b, a);
  const std::vector<TEntity> expect = {a, b, b1, a1, a2};
  // Reads a pool from its last slot to its first, the direction in which the sorted order is
  // expected. Entities other than the five made here are passed over.
  auto visit = [&](const TComponentPoolBase& pool) {
    std::vector<TEntity> seen;
    for (size_t i = pool.Size(); i-- > 0;) {
      const TEntity e = pool.At(i);
      if (std::find(expect.begin(), expect.end(), e) != expect.end()) seen.push_back(e);
    }
    return seen;
  };
  EXPECT_EQ(visit(world.Assure<EParent>()), expect);
  // Each following pool visits the shared entities in that order, first.
  for (const TComponentPoolBase* pool :
       {static_cast<const TComponentPoolBase*>(&world.Assure<ERenderable>()),
        static_cast<const TComponentPoolBase*>(&world.Assure<RTransform>()),
        static_cast<const TComponentPoolBase*>(&world.Assure<EActive>())}) {
    EXPECT_EQ(visit(*pool), expect);
  }
  // A pool that holds just some of the entities keeps their relative order: b is on the first
  // level, a1 on the second.
  EXPECT_EQ(visit(world.Assure<EInteractionArea>()), (std::vector<TEntity>{b, a1}));
}

// Each channel is multiplied by the brightness, held between 0 and 1, and scaled to a byte with
// the fraction cut off. Red is the lowest byte.
TEST_F(EntitySystemsTest, TintIsHeldPerChannel) {
  struct Row {
    float r, g, b, brightness;
    int32_t tint;
  };
  // In the fourth row green is 0.2 * 2 * 255 = 102 = 0x66, while red would be 2 and stops at 0xFF.
  // A negative channel and a NaN both give 0.
  const Row rows[] = {
      {1, 1, 1, 1, 0xFFFFFF},       {1, 0, 0, 1, 0x0000FF},   {0, 0, 1, 0.5f, 0x7F0000},
      {1, 0.2f, 0, 2, 0x0066FF},    {0.5f, 1, 0, 3, 0x00FFFF}, {-1, 0, 0, 1, 0},
      {std::nanf(""), 1, 0, 1, 0x00FF00},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ComputeTint(row.r, row.g, row.b, row.brightness), row.tint) << row.r << " " << row.brightness;
  }
}

// The root is drawn first, then its active, renderable children by rising depth. Five entities
// other than the root carry an animation that could be drawn, and just front and back may appear
// in the log.
TEST_F(EntitySystemsTest, RenderEntitiesDrawsTheRootsChildrenInOrder) {
  TEntityWorld& world = GetEntityWorld();
  FakeScene scene(&log);
  const TEntity root = MakeDrawn();
  FakeAnimation background(&log, "background");
  world.Emplace<RAnimation>(root, RAnimation{&background});
  world.Emplace<RBrightness>(root, RBrightness{0.5f});
  world.Emplace<TSceneDrawing*>(root, &scene);
  world.SetCurrentParent(root);
  const TEntity front = MakeDrawn(30);
  const TEntity back = MakeDrawn(10);
  const TEntity inactive = MakeDrawn(20);
  const TEntity hidden = Make();  // not renderable
  world.Emplace<RTransform>(hidden);
  world.Emplace<EActive>(hidden);
  world.SetCurrentParent(front);
  const TEntity grandchild = MakeDrawn(0);  // not a child of the root
  world.SetCurrentParent(kNoEntity);
  const TEntity stranger = MakeDrawn(0);
  FakeAnimation pb(&log, "back"), pi(&log, "inactive"), ph(&log, "hidden"), pg(&log, "grand"),
      ps(&log, "stranger");
  world.Emplace<RAnimation>(back, RAnimation{&pb});
  world.Emplace<RAnimation>(inactive, RAnimation{&pi});
  world.Emplace<RAnimation>(hidden, RAnimation{&ph});
  world.Emplace<RAnimation>(grandchild, RAnimation{&pg});
  world.Emplace<RAnimation>(stranger, RAnimation{&ps});
  world.Remove<EActive>(inactive);
  // Under the root's brightness of 0.5 red becomes 0x7F, green 0x3F and blue 0, logged as 003f7f
  // with red last. The alpha of 0.25 is not dimmed.
  world.Get<RColor>(back) = RColor{1.0f, 0.5f, 0.0f, 0.25f};
  world.Get<RColor>(front) = RColor{2.0f, 1.0f, 1.0f, 1.0f};  // red would spill into green unheld
  FakeAnimation walk(&log, "walk"), extra(&log, "extra");
  // RAnimations points at this vector instead of holding a copy, so it has to outlive the drawing.
  const std::vector<TDrawableAnimation*> more = {&extra};
  world.Emplace<RAnimation>(front, RAnimation{&walk});
  world.Emplace<RAnimations>(front, RAnimations{&more});
  FakeText say(&log, "say");
  world.Emplace<RText>(back, RText{&say});
  RunEntitySystems(0, TPoint(0, 0));
  // Drops whatever the frame update logged, so the comparison covers rendering alone.
  log.clear();
  RenderEntities(root);
  // The scene's own callbacks frame the children: "screenshots" follows the root's background and
  // "names" comes last. An entity's text follows its animation, and extra animations are drawn
  // after the main one with direction -1.
  const std::vector<std::string> expect = {
      "animation background 7f7f7f a1.00 d0 at 0,0",
      "screenshots",
      "animation back 003f7f a0.25 d0 at 0,0",
      "text say at 0,0",
      "animation walk 7f7fff a1.00 d0 at 0,0",
      "animation extra 7f7fff a1.00 d-1 at 0,0",
      "names",
  };
  EXPECT_EQ(log, expect);
  // The fakes are locals of this test and would be gone by the time TearDown runs.
  DestroyAll();
}

// Three children are marked as affected by the light map, and the log shows where each tint comes
// from: lamp and lit get the scene's light colour, hero gets the tint stored on the character.
TEST_F(EntitySystemsTest, LightMapTintAndCharacterTint) {
  gametest::TGameDb db;
  TEntityWorld& world = GetEntityWorld();
  FakeScene scene(&log);
  const TEntity root = MakeDrawn();
  world.Emplace<TSceneDrawing*>(root, &scene);
  world.SetCurrentParent(root);
  const TEntity lamp = MakeDrawn(1);
  const TEntity hero = MakeDrawn(2);
  const TEntity lit = MakeDrawn(3);
  world.SetCurrentParent(kNoEntity);
  TKesObjRef lampObject = db.Make(schema::table::Objects, u"Lamp");
  lampObject.SetInt(ObjectDirection, 90, kSetSilent);
  TKesObjRef heroObject = db.Make(schema::table::Characters, u"Hero");
  TKesObjRef litObject = db.Make(schema::table::Characters, u"Lit");
  // Byte 0 is red: the value is handed on as it is.
  heroObject.SetInt(CharacterTint, 0x00332211, kSetSilent);
  // With the top byte set to 0xFF the stored tint is not used and the light map is asked at the
  // character's walk position. Hero's top byte is 0, and no light lookup is logged for it.
  litObject.SetInt(CharacterTint, static_cast<int32_t>(0xFF000000u), kSetSilent);
  FakeAnimation a(&log, "lamp"), b(&log, "hero"), c(&log, "lit");
  world.Emplace<RAnimation>(lamp, RAnimation{&a});
  world.Emplace<RAnimation>(hero, RAnimation{&b});
  world.Emplace<RAnimation>(lit, RAnimation{&c});
  world.Emplace<TKestraluneObject*>(lamp, lampObject.Get());
  world.Emplace<TKestraluneObject*>(hero, heroObject.Get());
  world.Emplace<TKestraluneObject*>(lit, litObject.Get());
  for (TEntity e : {lamp, hero, lit}) world.Emplace<RLightmapAffected>(e);
  world.Emplace<EWalkPosition>(lamp, EWalkPosition{12, 34});
  world.Emplace<EWalkPosition>(lit, EWalkPosition{56, 78});
  RunEntitySystems(0, TPoint(0, 0));
  log.clear();
  {
    // Two characters are drawn without installed services, yet at most one error may come of it.
    // The scope ends the capture before the log is compared.
    TLogCapture capture(kLogError);
    RenderEntities(root);
    // Characters' directions need the game runtime: one error, direction 0.
    EXPECT_LE(capture.Count("no game runtime"), 1);
  }
  const std::vector<std::string> expect = {
      "screenshots",
      "light 12,34",
      "animation lamp 405060 a1.00 d90 at 0,0",
      "animation hero 332211 a1.00 d0 at 0,0",
      "light 56,78",
      "animation lit 405060 a1.00 d0 at 0,0",
      "names",
  };
  EXPECT_EQ(log, expect);
}

// Snoop animations have a drawing call of their own, which needs no root. It places the animation
// at 7,8 and draws it untinted with the component's alpha of 0.5.
TEST_F(EntitySystemsTest, SnoopAnimationsAndTheirRelease) {
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = MakeDrawn();
  FakeAnimation snoop(&log, "snoop");
  world.Emplace<RSnoop>(e, RSnoop{0.5f, 7, 8, &snoop});
  // A component without an animation has to be passed over, so the log holds a single position and
  // a single draw.
  world.Emplace<RSnoop>(Make(), RSnoop{1.0f, 0, 0, nullptr});
  DrawSnoopAnimations();
  EXPECT_EQ(log, (std::vector<std::string>{"position snoop 7,8", "animation snoop ffffff a0.50 d-1 at 0,0"}));
  // Without the game runtime the release is reported, never done silently.
  TLogCapture capture(kLogError);
  // Removing the component triggers the release callback. No services are installed at this point,
  // so the call ends as a logged error.
  world.Remove<RSnoop>(e);
  EXPECT_EQ(capture.Count("ReleaseAnimationOwner"), 1);
}

// Stands in for the game runtime and keeps the release and placement calls, so that tests can
// compare who was released or placed.
struct RecordingServices : TSceneRuntimeServices {
  void ReleaseAnimationOwner(TDrawableAnimation* a, TEntity e) override { released.push_back({a, e}); }
  int32_t GetCharacterDirection(TEntity) override { return 270; }
  void UpdateAnimationPlacement(TEntity e) override { placed.push_back(e); }
  void AddAction(const TKesObjRef&) override {}
  std::vector<std::pair<TDrawableAnimation*, TEntity>> released;
  std::vector<TEntity> placed;
};

// Destroying an entity runs the callbacks of its components, and with services installed the
// animation's release goes to them instead of to the log.
TEST_F(EntitySystemsTest, DestroyCallbacksAndInstalledServices) {
  RecordingServices services;
  SetSceneRuntimeServices(&services);
  TEntityWorld& world = GetEntityWorld();
  FakeAnimation snoop(&log, "snoop");
  FakeText text(&log, "t");
  const TEntity e = Make();
  world.Emplace<RSnoop>(e, RSnoop{1.0f, 0, 0, &snoop});
  world.Emplace<RText>(e, RText{&text});
  // An index of -1 stands for no Lua reference; this test opens no Lua state, and the entity must
  // still be destroyed cleanly.
  world.Emplace<RParticlesLuaIndex>(e, RParticlesLuaIndex{-1});
  world.Emplace<EInteractionArea>(e, EInteractionArea{new TPolygonList(), TRect()});
  const TEntity empty = Make();
  world.Emplace<RSnoop>(empty, RSnoop{1.0f, 0, 0, nullptr});
  // A snoop component with a null animation has nothing to release, so the services must not be
  // called.
  world.DestroyEntity(empty);
  EXPECT_TRUE(services.released.empty());
  world.DestroyEntity(e);
  ASSERT_EQ(services.released.size(), 1u);
  EXPECT_EQ(services.released[0].first, &snoop);
  EXPECT_EQ(services.released[0].second, e);
  // The text is told which entity it is detached from; the snoop animation itself logs nothing on
  // release.
  EXPECT_EQ(log, (std::vector<std::string>{"detach t " + std::to_string(e)}));
  // The services are a local object, so the global pointer has to be reset before the test
  // returns.
  SetSceneRuntimeServices(nullptr);
}

// Hero stands in the current scene and scales with the way; Away is in another scene with scaling
// off.
TEST_F(EntitySystemsTest, CharacterSizeFromTheWayAndPlacement) {
  RecordingServices services;
  SetSceneRuntimeServices(&services);
  gametest::TGameDb db;
  TKesObjRef scene = db.Make(schema::table::Scenes, u"Hall");
  TKesObjRef elsewhere = db.Make(schema::table::Scenes, u"Yard");
  db.GetGameObject().SetLinkValue(GameCurrentScene, scene.GetId(), false);
  TKesObjRef hero = db.Make(schema::table::Characters, u"Hero");
  hero.SetBool(CharacterScale, true, kSetSilent);
  hero.SetInt(CharacterScaleFactor, 50, kSetSilent);
  hero.SetLinkValue(CharacterScene, scene.GetId(), false);
  TKesObjRef away = db.Make(schema::table::Characters, u"Away");
  away.SetBool(CharacterScale, false, kSetSilent);
  away.SetFloat(CharacterSize, 77.0f, kSetSilent);
  away.SetLinkValue(CharacterScene, elsewhere.GetId(), false);
  TEntityWorld& world = GetEntityWorld();
  const TEntity h = Make();
  const TEntity w = Make();
  world.Emplace<ECharacterOnScene>(h);
  world.Emplace<ECharacterOnScene>(w);
  world.Emplace<TKestraluneObject*>(h, hero.Get());
  world.Emplace<TKestraluneObject*>(w, away.Get());
  world.Emplace<EWalkPosition>(h, EWalkPosition{0, 300});
  RunEntitySystems(0, TPoint(0, 0));
  // No way system: 100, halved by the factor.
  EXPECT_FLOAT_EQ(hero.GetFloat(CharacterSize), 50.0f);
  // Away keeps the size it was given and is missing from the placement calls.
  EXPECT_FLOAT_EQ(away.GetFloat(CharacterSize), 77.0f);
  EXPECT_EQ(services.placed, (std::vector<TEntity>{h}));
  SetSceneRuntimeServices(nullptr);
}

// ---- owners' helpers ---------------------------------------------------------------

TEST_F(EntitySystemsTest, UpdateEntityTransformAndShaderSets) {
  // The helper copies an object's transform fields into RTransforms, but just while they differ
  // from the neutral state of scale 1, rotation 0 and offset (0, 0).
  gametest::TGameDb db;
  TKesObjRef object = db.Make(schema::table::Objects, u"Sign");
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = Make();
  object.SetFloat(ObjectScaleX, 1.0f, kSetSilent);
  object.SetFloat(ObjectScaleY, 1.0f, kSetSilent);
  object.SetFloat(ObjectRotation, 0.0f, kSetSilent);
  object.SetPoint(ObjectOffset, TPoint(0, 0), kSetSilent);
  object.SetInt(ObjectShaderSet, 0, kSetSilent);
  // Runs the helper with the object's current fields; `fallback` is the default shader, or null
  // for none.
  auto update = [&](TShader* fallback) {
    UpdateEntityTransform(object.Get(), e, ObjectRotation, ObjectRotationCenter, ObjectScaleX, ObjectScaleY,
                          ObjectOffset, ObjectShaderSet, fallback);
  };
  update(nullptr);
  EXPECT_FALSE(world.Has<RTransforms>(e));
  EXPECT_FALSE(world.Has<TShader*>(e));
  object.SetPoint(ObjectOffset, TPoint(3, -4), kSetSilent);
  object.SetPoint(ObjectRotationCenter, TPoint(-1, 9), kSetSilent);
  update(nullptr);
  ASSERT_TRUE(world.Has<RTransforms>(e));
  // This reference is valid only until the component is removed by the update further down, so the
  // fields are checked before that.
  const RTransforms& t = world.Get<RTransforms>(e);
  EXPECT_EQ(t.offsetX, 3.0f);
  EXPECT_EQ(t.offsetY, -4.0f);
  EXPECT_EQ(t.centreX, -1);
  EXPECT_EQ(t.centreY, 9);
  object.SetPoint(ObjectOffset, TPoint(0, 0), kSetSilent);
  // The rotation centre is still (-1, 9), yet the component goes: without rotation, scale or
  // offset a centre has no effect.
  update(nullptr);
  EXPECT_FALSE(world.Has<RTransforms>(e));
  // A default shader stands in for set 0; a set beyond the list changes
  // nothing.
  auto* fallback = reinterpret_cast<TShader*>(0x1000);
  update(fallback);
  EXPECT_EQ(world.Get<TShader*>(e), fallback);
  object.SetInt(ObjectShaderSet, 3, kSetSilent);
  update(nullptr);
  EXPECT_EQ(world.Get<TShader*>(e), fallback);
  // Takes the made-up shader pointer out of the world before anything else could use it.
  world.Remove<TShader*>(e);
}

// An empty point list leaves the entity without an area.
TEST_F(EntitySystemsTest, InteractionAreas) {
  gametest::TGameDb db;
  TKesObjRef object = db.Make(schema::table::Objects, u"Door");
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = Make();
  SetInteractionArea(e, object.Get(), {});
  EXPECT_FALSE(world.Has<EInteractionArea>(e));
  // The separator point splits the list into a triangle and a polygon of two points; the second is
  // too short and causes the one warning.
  const std::vector<TPoint> points = {{10, 10}, {30, 10}, {30, 40}, {-10000, -10000}, {50, 50}, {60, 60}};
  TLogCapture capture(kLogWarning);
  SetInteractionArea(e, object.Get(), points);
  EXPECT_TRUE(world.Has<EInteractable>(e));
  ASSERT_TRUE(world.Has<EInteractionArea>(e));
  EXPECT_EQ(capture.Count("Illegal polygon border for object"), 1);
  // Left, top, width and height. The bounds count both end pixels, 60 - 10 + 1 = 51, and the
  // points of the rejected polygon are included.
  EXPECT_EQ(world.Get<EInteractionArea>(e).bounds, TRect(10, 10, 51, 51));
}

// The flags are switched on one after another and stay on, so each step also shows which kind
// takes precedence: a picture over a skeleton, and a model over both. No animation, or one of no
// known kind, gives an empty rectangle.
TEST_F(EntitySystemsTest, AnimationBounds) {
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = Make();
  EXPECT_EQ(GetAnimationBounds(e), TRect(0, 0, 0, 0));
  FakeAnimation animation(&log, "a");
  world.Emplace<RAnimation>(e, RAnimation{&animation});
  EXPECT_EQ(GetAnimationBounds(e), TRect(0, 0, 0, 0));
  animation.skeleton = true;
  EXPECT_EQ(GetAnimationBounds(e), TRect(-5, -6, 7, 8));
  animation.hasPicture = true;
  animation.position = TPoint(4, 5);
  animation.size = TPoint(33, 21);
  animation.percent = 50;
  // The size is scaled by the percentage and cut to whole pixels: 33 * 50 / 100 = 16 and 21 * 50 /
  // 100 = 10. The position is not scaled.
  EXPECT_EQ(GetAnimationBounds(e), TRect(4, 5, 16, 10));
  animation.model = true;
  EXPECT_EQ(GetAnimationBounds(e), TRect(5, 6, 2, 2));
}

TEST_F(EntitySystemsTest, ConditionAndValue) {
  gametest::TGameDb db;
  TKesObjRef object = db.Make(schema::table::Objects, u"Chest");
  TKesObjRef value = db.Make(schema::table::Values, u"Coins");
  TKesObjRef condition = db.Make(schema::table::Conditions, u"Open");
  condition.SetBool(ConditionIsVariable, true, kSetSilent);
  condition.SetBool(ConditionValue, false, kSetSilent);
  object.SetLinkValue(ObjectValue, value.GetId(), false);
  // As the rows below show, operator 2 means at most: with a limit of 10, the values 9 and 10 hold
  // and 11 does not.
  object.SetInt(ObjectValueOperator, 2, kSetSilent);
  object.SetInt(ObjectValueInt, 10, kSetSilent);
  auto active = [&] {
    return EvaluateConditionAndValue(object.Get(), ObjectCondition, ObjectConditionNegate, ObjectValue,
                                     ObjectValueInt, ObjectValueOperator);
  };
  struct Row {
    int32_t coins;
    bool active;
  };
  for (const Row& row : {Row{9, true}, Row{10, true}, Row{11, false}}) {
    value.SetInt(ValueInt, row.coins, kSetSilent);
    EXPECT_EQ(active(), row.active) << row.coins;
  }
  // With a condition too: the condition (negated as set) or the comparison.
  object.SetLinkValue(ObjectCondition, condition.GetId(), false);
  // 11 makes the comparison fail, so from here on the result depends on the condition alone. It is
  // false at first, becomes true when negated, and is true again once the condition itself holds.
  value.SetInt(ValueInt, 11, kSetSilent);
  EXPECT_FALSE(active());
  object.SetBool(ObjectConditionNegate, true, kSetSilent);
  EXPECT_TRUE(active());
  object.SetBool(ObjectConditionNegate, false, kSetSilent);
  condition.SetBool(ConditionValue, true, kSetSilent);
  EXPECT_TRUE(active());
  // Neither link: the empty condition holds.
  object.ClearLink(ObjectCondition, false);
  object.ClearLink(ObjectValue, false);
  EXPECT_TRUE(active());
  // Without a value link the operator is not looked at, so even one outside the tested range
  // changes nothing.
  object.SetInt(ObjectValueOperator, 9, kSetSilent);
  EXPECT_TRUE(active());
}

// Counts notifications without regard to the field or object they come from.
struct CountingHandler : TEventHandlerInterface {
  void OnFieldChanged(int32_t, TKestraluneObject*) override { ++changes; }
  int changes = 0;
};

// A contains B and Leaf, and B contains A again. The walk has to stop at the repeated A, warn once
// and still reach Leaf, which comes after B in the list.
TEST_F(EntitySystemsTest, ListeningWalksConditionsAndReportsCycles) {
  gametest::TGameDb db;
  TKesObjRef object = db.Make(schema::table::Objects, u"Lever");
  TKesObjRef value = db.Make(schema::table::Values, u"Count");
  TKesObjRef a = db.Make(schema::table::Conditions, u"A");
  TKesObjRef b = db.Make(schema::table::Conditions, u"B");
  TKesObjRef leaf = db.Make(schema::table::Conditions, u"Leaf");
  leaf.SetBool(ConditionIsVariable, true, kSetSilent);
  a.SetBool(ConditionIsVariable, false, kSetSilent);
  b.SetBool(ConditionIsVariable, false, kSetSilent);
  TKesObjRefList aMembers, bMembers;
  aMembers.PushBack(b, false);
  aMembers.PushBack(leaf, false);
  bMembers.PushBack(a, false);
  a.SetLinks(ConditionConditions, aMembers, false);
  b.SetLinks(ConditionConditions, bMembers, false);
  object.SetLinkValue(ObjectCondition, a.GetId(), false);
  object.SetLinkValue(ObjectValue, value.GetId(), false);
  CountingHandler handler;
  TKesObjRefList listened;
  TLogCapture capture(kLogWarning);
  ListenToConditionAndValue(object.Get(), &handler, ObjectCondition, ObjectValue, listened);
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_NE(capture.lines[0].find("Condition 'A' (id: " + std::to_string(a.GetId().GetObjectId()) +
                                  ") has a cyclic reference: 'A' (id: "),
            std::string::npos)
      << capture.lines[0];
  // The warning spells out the path in walking order, A then B then A again; the last position is
  // searched from the end to get the closing A and not the first.
  const size_t posA = capture.lines[0].find(": 'A'"), posB = capture.lines[0].find("- 'B'"),
               posA2 = capture.lines[0].rfind("- 'A'");
  EXPECT_TRUE(posA < posB && posB < posA2) << capture.lines[0];
  // The list holds the variable condition; the two group conditions are not in it. The value is
  // listened to as well but kept out of the list, which is why stopping needs the ObjectValue
  // field again.
  ASSERT_EQ(listened.size(), 1u);
  EXPECT_EQ(listened.GetObject(0), leaf.Get());
  leaf.SetBool(ConditionValue, true, kSetNotify);
  value.SetInt(ValueInt, 5, kSetNotify);
  // One notification from the leaf and one from the value.
  EXPECT_EQ(handler.changes, 2);
  // Listening again starts afresh; stopping ends it all.
  ListenToConditionAndValue(object.Get(), &handler, ObjectCondition, ObjectValue, listened);
  // Still one entry, not two: the earlier registrations are dropped before the new walk.
  EXPECT_EQ(listened.size(), 1u);
  StopListeningToConditionAndValue(object.Get(), &handler, ObjectValue, listened);
  EXPECT_EQ(listened.size(), 0u);
  leaf.SetBool(ConditionValue, false, kSetNotify);
  value.SetInt(ValueInt, 6, kSetNotify);
  // Both objects changed once more after listening stopped, and the count has to stay at 2.
  EXPECT_EQ(handler.changes, 2);
  EXPECT_EQ(FormatNameAndId(u"'%s' (id: %d)", u"X", 4), TString(u"'X' (id: 4)"));
}

}  // namespace

namespace {

// Global, because the media hooks below are lambdas without captures and have nowhere else to
// write.
struct MediaCalls {
  std::vector<std::string> lines;
} media;

// A system whose one particle stands at (0, 0), white and fully visible,
// drawn from an atlas texture of the device (freed with the system).
ParticleSystem* StandingParticle() {
  // Needs a started graphics device for the atlas texture. The caller gets a plain pointer and
  // passes it on to an RParticles component, which frees the system when it is removed.
  auto* system = new ParticleSystem();
  system->emitter = std::make_unique<Emitter>();
  // The emitter's duration and the particle's life are far longer than the 0.04 s the test
  // advances, so neither runs out.
  system->emitter->duration = 100;
  system->emitter->visibilityOverLife.Read({0, 1});
  system->emitter->sizeOverLife.Read({0, 1});
  system->imageFrames.push_back(ImageFrame{0, 0, 1, 1, 0.5f, 0.5f, 1});
  system->atlasTexture.reset(GraphicsDevice->CreateTexture());
  system->atlasTexture->Create(true, true, false, false, 4, 4, 4);
  ::Particle& p = system->particles.emplace_back();
  p.size = p.sizeFactor = p.alpha = p.visibility = 1;
  p.life = 100;
  p.red = p.green = p.blue = 255;
  // The count has to match the particle added by hand above, since no emission has taken place to
  // set it.
  system->liveCount = 1;
  return system;
}

// Has to be called while the system is alive; the test keeps the number to recognise the deletion
// afterwards.
int TextureId(const ParticleSystem* system) { return static_cast<TRecordingTexture*>(system->atlasTexture.get())->id; }

// Keeps the vertex buffers it makes, so that their uploads can be read.
class TKeepingDevice : public TRecordingDevice {
 public:
  // Index buffers are left out. The kept pointers are not owned and serve for reading the uploaded
  // bytes.
  TBuffer* CreateBuffer(bool isIndexBuffer, bool allocateNow, int32_t capacityBytes) override {
    TBuffer* b = TRecordingDevice::CreateBuffer(isIndexBuffer, allocateNow, capacityBytes);
    if (!isIndexBuffer) vertexBuffers.push_back(static_cast<TRecordingBuffer*>(b));
    return b;
  }
  std::vector<TRecordingBuffer*> vertexBuffers;
};

// Follows a particle system and a movie through one frame: update, drawing under the entity's
// matrix and opacity, and release with the entity.
TEST_F(EntitySystemsTest, ParticlesAreUpdatedDrawnAndFreedByTheirEntities) {
  auto* device = new TKeepingDevice();
  std::unique_ptr<TGraphicsManager> manager;
  ASSERT_TRUE(scenetest::StartRecordingManager(device, manager));
  TEntityMediaHooks& hooks = EntityMediaHooks();
  // The hooks are global, so the previous set is copied here and put back at the end.
  const TEntityMediaHooks saved = hooks;
  media.lines.clear();
  hooks.closeMovie = [](TMovie*) { media.lines.push_back("close movie"); };
  hooks.drawMovie = [](TMovie*, float x, float y, float w, float h) {
    char text[64];
    std::snprintf(text, sizeof text, "movie %g,%g %gx%g", double(x), double(y), double(w), double(h));
    media.lines.push_back(text);
  };
  hooks.movieWidth = [](TMovie*) { return 64; };
  hooks.movieHeight = [](TMovie*) { return 32; };
  TEntityWorld& world = GetEntityWorld();
  const TEntity root = MakeDrawn();
  world.Get<RColor>(root).alpha = 0.5f;
  TMatrix3 m;
  SetScale(m, 2.0f, 3.0f);
  // Elements 6 and 7 hold the translation, so the matrix maps (x, y) to (2x + 10, 3y + 20).
  m[6] = 10;
  m[7] = 20;
  world.Get<RTransform>(root).matrix = m;
  ParticleSystem* system = StandingParticle();
  // A made-up address; the hooks that receive it do not follow it.
  auto* movie = reinterpret_cast<TMovie*>(0x20);
  world.Emplace<RParticles>(root, RParticles{system});
  // Position (1, 2) at half size. Under the matrix that gives 2 * 1 + 10 = 12 and 3 * 2 + 20 = 26,
  // with a size of 64 * 0.5 * 2 = 64 by 32 * 0.5 * 3 = 48.
  world.Emplace<RMovie>(root, RMovie{movie, 1.0f, 2.0f, 0.5f});
  // An inactive system does not advance.
  const TEntity idle = Make();
  ParticleSystem* idleSystem = StandingParticle();
  world.Emplace<RParticles>(idle, RParticles{idleSystem});
  // The frame time is in milliseconds while particles count in seconds, so 40 becomes 0.04.
  RunEntitySystems(40, TPoint(0, 0));
  EXPECT_FLOAT_EQ(system->emitter->elapsed, 0.04f) << "the frame's step";
  EXPECT_FLOAT_EQ(system->particles[0].age, 0.04f);
  EXPECT_EQ(idleSystem->emitter->elapsed, 0);
  world.Get<RTransform>(root).matrix = m;  // top-level matrices are their owners'
  device->calls.clear();
  RenderEntities(root);
  auto* shader = static_cast<TRecordingShader*>(device->currentShader);
  ASSERT_NE(shader, nullptr);
  // The entity's matrix is combined with the manager's own, in this order.
  const TMatrix4 mvp = Multiply(ToMatrix4(m), manager->mvp);
  EXPECT_EQ(shader->uniforms["mvp_mat"], std::vector<float>(mvp.m, mvp.m + 16)) << "drawn with the entity's matrix";
  EXPECT_EQ(device->Count("DrawIndexedTriangles 0 6"), 1);
  // The entity's opacity 0.5: a white particle's colour bytes 127, alpha 128.
  int uploads = 0;
  for (const TRecordingBuffer* b : device->vertexBuffers)
    if (b->bytes.size() == 144) {
      ++uploads;
      EXPECT_EQ(b->bytes[16], 127);
      EXPECT_EQ(b->bytes[19], 128);
    }
  // Exactly one buffer of the expected size may turn up, otherwise the byte checks could have been
  // skipped unnoticed.
  EXPECT_EQ(uploads, 1);
  // The ids are read now because both systems are gone after the next steps.
  const int rootTexture = TextureId(system), idleTexture = TextureId(idleSystem);
  device->calls.clear();
  // Two ways to the same release: destroying the whole entity, and removing just the component
  // from one that lives on.
  world.DestroyEntity(root);
  world.Remove<RParticles>(idle);
  EXPECT_EQ(device->Count("DeleteTexture " + std::to_string(rootTexture)), 1) << "the entity's system is freed";
  EXPECT_EQ(device->Count("DeleteTexture " + std::to_string(idleTexture)), 1);
  hooks = saved;
  // The movie was drawn once and closed once, the latter when its entity was destroyed.
  EXPECT_EQ(media.lines, (std::vector<std::string>{"movie 12,26 64x48", "close movie"}));
  scenetest::StopRecordingManager(manager);
}

// Lua scripts may hold on to a particle userdata after its entity is gone. Destruction has to null
// the pointer inside it and give up the registry reference.
TEST_F(EntitySystemsTest, ParticleUserdataOfADestroyedEntitySeesNull) {
  gametest::TGameDb db;
  InitLuaState(&db, TString(u"."), TString(u"."));
  lua_State* L = GetLuaState();
  ASSERT_NE(L, nullptr);
  luaL_newmetatable(L, "Kestralune.TParticles");
  // luaL_newmetatable leaves the table on the stack; it stays registered under its name.
  lua_pop(L, 1);
  auto* slot = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
  *slot = reinterpret_cast<void*>(0x1234);
  luaL_setmetatable(L, "Kestralune.TParticles");
  // The copy is used up by lua_setglobal, and the original by luaL_ref. The global keeps the
  // userdata from being collected, so its slot can still be read after the reference is released.
  lua_pushvalue(L, -1);
  lua_setglobal(L, "kept");
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  const int other = luaL_ref(L, LUA_REGISTRYINDEX);
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = Make();
  const TEntity f = Make();
  world.Emplace<RParticlesLuaIndex>(e, RParticlesLuaIndex{reference});
  world.Emplace<RParticlesLuaIndex>(f, RParticlesLuaIndex{other});
  // The destroy callbacks work on the same Lua stack and must leave its height unchanged.
  const int top = lua_gettop(L);
  world.DestroyEntity(e);
  world.DestroyEntity(f);  // not a particle userdata: released, not touched
  EXPECT_EQ(lua_gettop(L), top);
  lua_getglobal(L, "kept");
  EXPECT_EQ(*static_cast<void**>(lua_touserdata(L, -1)), nullptr);
  lua_pop(L, 1);
  // The registry slot was given back, so it no longer holds the userdata.
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  EXPECT_FALSE(lua_isuserdata(L, -1));
  lua_pop(L, 1);
  CloseLuaState();
}

}  // namespace

}  // namespace entity_systems_test
