// The game runtime's scene services over the running animations, the
// running actions and the runtime characters, as scenes call them.
#include "runtime/scene_runtime_services.h"

#include "runtime/actions/action_interpreter.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/animation.h"
#include "runtime/characters/character_test_fixture.h"
#include "scene/entities/entity_components.h"
#include "scene/scenes/scene.h"
#include "scene/support/recording_manager.h"
#include "scene/support/scene_fakes.h"
#include "support/log_capture.h"

namespace chartest {
namespace {

// The fixture runs each test against the installed runtime services, on top of the character
// fixture's database and a room built for the scene. Tests reach the services through `runtime()`,
// the same global access that scenes use, and then compare the result with the running animations,
// running actions and character objects themselves.
class SceneRuntimeServicesTest : public CharacterTest {
 public:
  void SetUp() override {
    CharacterTest::SetUp();
    InstallRuntimeSceneServices();
    BuildRoom(false);
  }
  // Running actions go first, while the objects they were made from still exist. The services are
  // uninstalled last, so the base teardown still runs with them in place.
  void TearDown() override {
    DeleteAllActions();
    CharacterTest::TearDown();
    UninstallRuntimeSceneServices();
  }
  TSceneRuntimeServices& runtime() { return GetSceneRuntimeServices(); }
  // Builds an action under the game object with a single pause part. Once started, it stops at
  // part 0 and stays in the running list, which gives the tests a stable state to look at.
  TKesObjRef MakeAction(const char16_t* name) {
    TKesObjRef action = db().Make(table::Actions, name, db().GetGameObject(), GameActions);
    TKesObjRef pause = db().Make(table::ActionParts, u"pause", action, ActionActionParts);
    pause.SetInt(ActionPartCommand, 30, kSetSilent);
    pause.SetInt(ActionPartInt, 1000, kSetSilent);
    return action;
  }
};

TEST_F(SceneRuntimeServicesTest, InstallAndUninstall) {
  // The address is kept so the last check can show that installing without an argument brings back
  // the same object, not a new one.
  TSceneRuntimeServices* installed = &runtime();
  EXPECT_NE(dynamic_cast<TRuntimeSceneServices*>(installed), nullptr);
  // Overrides one call and records it, so the flag proves that a call through the global access
  // reaches the object passed in. It lives on the stack, so it has to be uninstalled before the
  // test returns.
  struct WithTexts : TRuntimeSceneServices {
    void SuspendTexts() override { suspended = true; }
    bool suspended = false;
  } withTexts;
  InstallRuntimeSceneServices(&withTexts);
  runtime().SuspendTexts();
  EXPECT_TRUE(withTexts.suspended);
  UninstallRuntimeSceneServices();
  // After uninstalling, the access still returns a usable reference, but the object behind it is
  // no longer of the runtime type.
  EXPECT_EQ(dynamic_cast<TRuntimeSceneServices*>(&runtime()), nullptr);
  InstallRuntimeSceneServices();
  EXPECT_EQ(&runtime(), installed);
}

TEST_F(SceneRuntimeServicesTest, AnimationsOfAnEntity) {
  TKesObjRef door = db().Make(table::Objects, u"door", f.scene, SceneObjects);
  TKesObjRef swing = MakeAnimation(u"swing", ObjectAnimations, -1, 3, 100, door);
  const TEntity e = GetEntityWorld().CreateEntity();
  TDrawableAnimation* a = runtime().AddAnimation(swing, e, false, 50, -1);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(IsAnimationRunning(swing));
  EXPECT_EQ(runtime().GetAnimationObject(a), swing.Get());
  // The 50 passed to `AddAnimation` ends up as the size of the running animation.
  EXPECT_FLOAT_EQ(FindRunningAnimation(swing)->GetFloat(AnimationSize), 50.0f);
  // Frames that are not loaded are an empty picture: the whole frame hits.
  EXPECT_TRUE(runtime().IsAnimationOpaqueAt(a, TPoint(1, 1)));

  runtime().UpdateAnimations(100);
  EXPECT_EQ(FindRunningAnimation(swing)->GetCurrentFrameIndex(), 1);
  // While suspended, a step of 100 leaves the frame index at 1. After resuming, the same step
  // moves it to 2 and not 3, so the time spent in the menu is not made up.
  runtime().SuspendAnimationsForMenu();
  runtime().UpdateAnimations(100);
  EXPECT_EQ(FindRunningAnimation(swing)->GetCurrentFrameIndex(), 1);
  runtime().ResumeAnimationsAfterMenu();
  runtime().UpdateAnimations(100);
  EXPECT_EQ(FindRunningAnimation(swing)->GetCurrentFrameIndex(), 2);

  // The entity given here is the one the animation was added for. Releasing it ends the animation,
  // and the entity itself is left for the test to destroy.
  runtime().ReleaseAnimationOwner(a, e);
  EXPECT_FALSE(IsAnimationRunning(swing));
  GetEntityWorld().DestroyEntity(e);
}

// A pointer that is no running animation is not read.
TEST_F(SceneRuntimeServicesTest, ForeignAnimationPointersAreRefused) {
  // A complete, valid drawable that was never added as a running animation. It even reports a
  // current picture, so being unknown to the runtime is what sets it apart.
  struct NotRunning : TDrawableAnimation {
    void Draw(const TMatrix3&, float, int32_t, int32_t, TShader*) override {}
    void SetPosition(const TPoint&) override {}
    bool GetCurrentPicture(TPoint&, TPoint&) const override { return true; }
    int32_t GetSizePercent() const override { return 100; }
    bool GetModelScreenRect(const TRect&, TRect&) const override { return false; }
    bool GetSkeletonBounds(TRect&) const override { return false; }
  } foreign;
  EXPECT_EQ(runtime().GetAnimationObject(&foreign), nullptr);
  EXPECT_EQ(runtime().GetAnimationObject(nullptr), nullptr);
  EXPECT_FALSE(runtime().IsAnimationOpaqueAt(&foreign, TPoint(0, 0)));
}

TEST_F(SceneRuntimeServicesTest, StartActionRunsTheFirstPartsAtOnce) {
  TKesObjRef started = MakeAction(u"started");
  TKesObjRef added = MakeAction(u"added");
  runtime().StartAction(started);
  runtime().AddAction(added);
  TGAction* s = FindRunningAction(started);
  TGAction* a = FindRunningAction(added);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(a, nullptr);
  // The started action waits in its pause; the added one has run no part.
  EXPECT_EQ(GetPartIndex(*s), 0);
  // A negative part index means that no part has begun, while 0 is the first part.
  EXPECT_LT(GetPartIndex(*a), 0);
  runtime().SuspendActionsForMenu();
  EXPECT_TRUE(s->IsSuspended());
  runtime().ContinueActionsAfterMenu();
  EXPECT_FALSE(s->IsSuspended());
  // An empty reference starts nothing: the count stays at the two actions made above.
  runtime().StartAction(TKesObjRef());
  EXPECT_EQ(GetRunningActions().size(), 2u);
}

TEST_F(SceneRuntimeServicesTest, CharactersAreTheRuntimeCharacters) {
  THCharacter& h = Place({100, 150}, 0);
  THCharacter& o = Other(u"Smith", f.scene, {200, 150});
  // The list starts with a null entry to show that `GetCharacters` replaces old content instead of
  // appending to it.
  std::vector<TGCharacter*> all{nullptr};
  runtime().GetCharacters(all);
  EXPECT_EQ(all, (std::vector<TGCharacter*>{&h, &o}));
  EXPECT_EQ(runtime().GetCharacterObject(&o), o.Get());
  EXPECT_EQ(runtime().GetCharacterEntity(&h), h.entity);
  EXPECT_EQ(runtime().FindCharacter(character), &h);
  EXPECT_EQ(runtime().FindCharacter(TKesObjRef()), nullptr);
  EXPECT_EQ(runtime().GetCharacterDirection(h.entity), 0);
  EXPECT_EQ(runtime().GetCharacterDirection(kNoEntity), 0);

  // A pointer that is no runtime character is not used.
  int notACharacter = 0;
  // The pointer leads to a plain int, so reading it as a character would be undefined behaviour.
  // The services have to compare the address with the known characters before using it.
  auto* stranger = reinterpret_cast<TGCharacter*>(&notACharacter);
  EXPECT_EQ(runtime().GetCharacterObject(stranger), nullptr);
  EXPECT_EQ(runtime().GetCharacterEntity(stranger), kNoEntity);
  // These calls return nothing to compare; the test passes if they come back without using the
  // pointer.
  runtime().EnterScene(stranger);
  runtime().LeaveScene(stranger);
  runtime().StopWalking(stranger);
  runtime().SwitchWaySystem(stranger);
  runtime().PlaceCharacter(stranger, f.scene, {1, 1}, 0);
}

TEST_F(SceneRuntimeServicesTest, PlaceLeaveAndStop) {
  TKesObjRef cellar = db().Make(table::Scenes, u"cellar", db().GetGameObject(), GameSceneLinks);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  MakeAnimation(u"walk", OutfitWalkAnimations, 0);
  THCharacter& h = Place({100, 150}, 0);
  TEntityWorld& world = GetEntityWorld();
  // Added by hand so that `LeaveScene` has a component to remove.
  world.GetOrEmplace<ERenderable>(h.entity);

  // Setting the destination with `kSetNotify` is what starts the walk; no walk call is made.
  character.SetPoint(CharacterDestination, TPoint(300, 150), kSetNotify);
  ASSERT_EQ(h.GetWalkState(), kWalkWalking);
  runtime().StopWalking(&h);
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);

  // The character must be showing an animation here, otherwise the null after `LeaveScene` would
  // prove nothing.
  ASSERT_NE(h.GetCurrentAnimation(), nullptr);
  runtime().LeaveScene(&h);
  EXPECT_EQ(h.GetCurrentAnimation(), nullptr);
  EXPECT_FALSE(world.Has<RAnimation>(h.entity));
  EXPECT_FALSE(world.Has<ERenderable>(h.entity));

  // Placement is read back from the character's database object, so scene, position and direction
  // must all be written there.
  runtime().PlaceCharacter(&h, cellar, {40, 60}, 180);
  EXPECT_TRUE(character.GetLink(CharacterScene).Equals(cellar));
  EXPECT_EQ(character.GetPoint(CharacterPosition), TPoint(40, 60));
  EXPECT_EQ(character.GetInt(CharacterDirection), 180);
}

// Entering the shown scene builds the scale table and keeps a walk going;
// a new way system of the scene stops it.
TEST_F(SceneRuntimeServicesTest, EnterSceneAndSwitchWaySystem) {
  f.AddPoint({50, 100}, 50);
  f.AddPoint({50, 300}, 100);
  MakeAnimation(u"walk", OutfitWalkAnimations, 0);
  THCharacter& h = Place({100, 150}, 0);
  EXPECT_FLOAT_EQ(h.GetWaySystem().GetScaleAt({0, 100}), 100.0f);  // no table yet
  character.SetPoint(CharacterDestination, TPoint(300, 150), kSetNotify);
  ASSERT_EQ(h.GetWalkState(), kWalkWalking);

  runtime().EnterScene(&h);
  EXPECT_FLOAT_EQ(h.GetWaySystem().GetScaleAt({0, 100}), 50.0f);
  // Height 200 lies halfway between the points at 100 and 300, so the scale is halfway between 50
  // and 100: 50 + 50 * 100 / 200 = 75.
  EXPECT_FLOAT_EQ(h.GetWaySystem().GetScaleAt({0, 200}), 75.0f);
  EXPECT_EQ(h.GetWalkState(), kWalkWalking);

  runtime().SwitchWaySystem(&h);
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
  EXPECT_FLOAT_EQ(h.GetWaySystem().GetScaleAt({0, 300}), 100.0f);

  // A scene whose way system changed: entering rebuilds it.
  h.SetWaySystem(TKesObjRef(), false);
  // With an empty way system the borders are gone, so finding them again below can only come from
  // entering the scene.
  EXPECT_TRUE(h.GetWaySystem().GetBorders().Empty());
  runtime().EnterScene(&h);
  EXPECT_FALSE(h.GetWaySystem().GetBorders().Empty());
}

// A shown scene over these services and real characters: who is drawn on it,
// who enters and leaves, and the scene's way-system change.
class ShownSceneTest : public SceneRuntimeServicesTest {
 public:
  // The graphics manager is started before the base setup, and the fake game is filled in after it
  // because the game object comes from the database created there.
  void SetUp() override {
    device = new TRecordingDevice();
    ASSERT_TRUE(scenetest::StartRecordingManager(device, manager));
    SceneRuntimeServicesTest::SetUp();
    game.game = db().GetGameObject();
    SetSceneGameServices(&game);
  }
  // Undoes the setup in reverse. The scene is destroyed first, while the game services, characters
  // and graphics manager it may use are still there.
  void TearDown() override {
    shown.reset();
    SetSceneGameServices(nullptr);
    SceneRuntimeServicesTest::TearDown();
    scenetest::StopRecordingManager(manager);
  }
  // Builds the scene view in the order attach, view, objects. The returned reference is valid
  // until the next `Show` or the teardown, since the fixture owns the scene.
  THScene& Show() {
    shown = std::make_unique<THScene>(f.scene);
    shown->Attach(f.scene);
    shown->InitView();
    shown->BuildObjects();
    return *shown;
  }

  TRecordingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  std::vector<std::string> gameLog;
  // Takes the address of `gameLog`, which is declared before it and therefore outlives it.
  scenetest::FakeGame game{&gameLog};
  std::unique_ptr<THScene> shown;
};

TEST_F(ShownSceneTest, CharactersComeAndGo) {
  f.AddPoint({50, 100}, 50);
  f.AddPoint({50, 300}, 100);
  TKesObjRef cellar = db().Make(table::Scenes, u"cellar", db().GetGameObject(), GameSceneLinks);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  THCharacter& h = Place({100, 150}, 0);
  // Starts in the cellar, so showing the room must leave this character out.
  THCharacter& o = Other(u"Smith", cellar, {10, 20});
  TEntityWorld& world = GetEntityWorld();

  THScene& s = Show();
  EXPECT_EQ(s.GetCharactersOnScene(), std::vector<TGCharacter*>{&h});
  EXPECT_TRUE(world.Has<ECharacterOnScene>(h.entity));
  EXPECT_FALSE(world.Has<ECharacterOnScene>(o.entity));
  // Entering built the scale table the size pass reads.
  EXPECT_FLOAT_EQ(h.GetWaySystem().GetScaleAt({0, 100}), 50.0f);

  // The other character comes in at the given point.
  s.SetCharacterToScene(&o, f.scene, TPoint(200, 120), 180);
  EXPECT_TRUE(o.GetLink(CharacterScene).Equals(f.scene));
  EXPECT_EQ(o.GetPosition(), TPoint(200, 120));
  EXPECT_EQ(o.GetInt(CharacterDirection), 180);
  EXPECT_EQ(s.GetCharactersOnScene(), (std::vector<TGCharacter*>{&h, &o}));

  // The hero walks on this scene, then is sent to the cellar: it stops
  // showing anything here.
  character.SetPoint(CharacterDestination, TPoint(300, 150), kSetNotify);
  ASSERT_EQ(h.GetWalkState(), kWalkWalking);
  ASSERT_NE(h.GetCurrentAnimation(), nullptr);
  // The target is not the shown scene, so the character drops out of this scene's list and its
  // walk, animation and drawing components end with it.
  s.SetCharacterToScene(&h, cellar, TPoint(60, 70), -1);
  EXPECT_EQ(s.GetCharactersOnScene(), std::vector<TGCharacter*>{&o});
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
  EXPECT_EQ(h.GetCurrentAnimation(), nullptr);
  EXPECT_FALSE(world.Has<RAnimation>(h.entity));
  EXPECT_FALSE(world.Has<ERenderable>(h.entity));
  // The entity itself survives and keeps its parent component, but is detached from any parent.
  EXPECT_EQ(world.Get<EParent>(h.entity).Parent, -1);

  // A new way system for the scene: the characters on it take it.
  ASSERT_FALSE(o.GetWaySystem().GetBorders().Empty());
  // The new way system is given no borders, so empty borders on the character show that it has
  // taken it over.
  TKesObjRef jetty = db().Make(table::WaySystems, u"jetty", f.scene, SceneWaySystems);
  // Changing the scene's link is enough: the test calls no service, and the shown scene passes the
  // change on to its characters.
  f.scene.SetLink(SceneCurrentWaySystem, jetty, true);
  EXPECT_TRUE(o.GetWaySystem().GetBorders().Empty());
}

}  // namespace
}  // namespace chartest
