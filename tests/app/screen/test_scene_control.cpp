// The scene control over a recording device: the change queue, the fades and
// transitions of each effect, the timing of odd and empty delays, changes
// queued while one is processed, the arriving character's direction, the
// scene music and buses, and the capture before a menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/screen/scene_control.h"
#include "app/support/scene_control_fixture.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "scene/entities/entity_systems.h"
#include "scene/support/recording_manager.h"
#include "support/log_capture.h"

namespace scene_control_test {

using namespace schema::id;

namespace {

class SceneControl : public ::testing::Test {
 protected:
  void SetUp() override {
    device = new TRecordingDevice();
    ASSERT_TRUE(scenetest::StartRecordingManager(device, manager));
    world = std::make_unique<apptest::TSceneControlWorld>();
    hall = world->Scene(u"Hall");
    garden = world->Scene(u"Garden");
    cellar = world->Scene(u"Cellar");
    hero = world->Character(u"Hero", hall);
    world->control->SetSceneObject(hall);
    world->game.SetLink(GameCurrentCharacter, hero, false);
    world->game.SetLink(GameScrollCharacter, hero, false);
  }
  void TearDown() override {
    world.reset();
    GetEntityWorld().SetCurrentParent(kNoEntity);
    scenetest::StopRecordingManager(manager);
  }
  TSceneControl& Control() { return *world->control; }
  void SetEffect(int32_t effect, int32_t delay) {
    world->game.SetInt(GameFadeEffect, effect, kSetSilent);
    world->game.SetInt(GameFadeDelay, delay, kSetSilent);
  }
  // One frame as the master control draws it, at time `t`; the renderer's
  // transition ends the frame when it can, else the frame ends plainly.
  void Frame(uint32_t t) {
    world->services.now = t;
    manager->BeginFrame(true, 0);
    Control().Draw();
    const bool ended = Control().IsTransitionRunning() && Control().DrawTransition();
    if (!ended) manager->EndFrame(false, true);
    manager->Present();
  }
  TKesObjRef Shown() { return Control().GetScene()->GetScene(); }
  TKesObjRef Current() { return world->game.GetLink(GameCurrentScene); }
  TKesObjRef Action(const char16_t* name, int32_t when, TKesObjRef scene) {
    TKesObjRef action = world->db.Make(schema::table::Actions, name);
    action.SetInt(ActionExecutionType, when, kSetSilent);
    TKesObjRefList actions;
    scene.GetLinks(SceneActions, actions, false);
    actions.PushBack(action, false);
    scene.SetLinks(SceneActions, actions, false);
    return action;
  }

  TRecordingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  std::unique_ptr<apptest::TSceneControlWorld> world;
  TKesObjRef hall, garden, cellar, hero;
};

// What one effect does with an odd delay of 601 ms: the sound fade at the
// start, then per frame the renderer mode, the progress and the scene shown
// after the frame.
TEST_F(SceneControl, EffectsWithAnOddDelay) {
  struct Step {
    uint32_t t;
    int32_t mode;
    float progress;
    bool switched;
    bool running;
  };
  struct Row {
    int32_t effect;
    uint8_t kind;
    const char* fade;
    bool switchesAtOnce;
    bool twoScenes;
    std::vector<Step> steps;
  };
  const std::vector<Row> rows = {
      {0, 1, "fade all 20 0", true, false, {}},
      {3, 0, "fade all 20 0", true, false, {}},
      {2, 1, "fade all 601 0", false, false,
       {{0, 2, 0.0f, false, true}, {300, 2, 300.0f / 601, false, true}, {601, 2, 1.0f, true, false}}},
      // 601 / 2 = 300 each way: the odd millisecond is lost.
      {3, 1, "fade all 300 0", false, false,
       {{0, 2, 0.0f, false, true},
        {150, 2, 0.5f, false, true},
        {300, 2, 1.0f, true, true},
        {310, 1, 0.0f, true, true},
        {460, 1, 0.5f, true, true},
        {610, 1, 1.0f, true, false}}},
      {7, 1, "fade all 300 0", false, false,
       {{0, 8, 0.0f, false, true}, {300, 8, 1.0f, true, true}, {300, 9, 0.0f, true, true}, {600, 9, 1.0f, true, false}}},
      {1, 1, "", true, false, {{5, 1, 0.0f, true, true}, {606, 1, 1.0f, true, false}}},
      {4, 1, "", true, true, {{0, 4, 0.0f, true, true}, {300, 4, 300.0f / 601, true, true}, {601, 4, 1.0f, true, false}}},
      // The renderer cannot blend effect 8: a plain switch for its duration.
      {8, 1, "", true, false, {{0, 0, 0.0f, true, true}, {601, 0, 1.0f, true, false}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("effect " + std::to_string(row.effect) + " kind " + std::to_string(row.kind));
    SetEffect(row.effect, 601);
    world->sound.calls.clear();
    world->log.clear();
    world->services.now = 0;
    const TKesObjRef from = Shown(), to = from.Equals(garden) ? hall : garden;
    Control().ChangeScene(to, row.kind, 0);
    EXPECT_EQ(world->sound.Count("fade all"), row.fade[0] ? 1 : 0);
    if (row.fade[0]) {
      EXPECT_EQ(world->sound.calls.front(), row.fade);
    }
    EXPECT_TRUE(world->Logged("cursor hidden"));
    EXPECT_EQ(Shown().Equals(to), row.switchesAtOnce);
    EXPECT_EQ(Current().Equals(to), row.switchesAtOnce);
    EXPECT_EQ(Control().IsTwoSceneTransition(), row.twoScenes);
    EXPECT_EQ(Control().GetOldScene() != nullptr, row.twoScenes);
    EXPECT_EQ(Control().IsTransitionRunning(), !row.steps.empty());
    for (const Step& step : row.steps) {
      SCOPED_TRACE("at " + std::to_string(step.t));
      Frame(step.t);
      EXPECT_EQ(Control().GetLastTransitionMode(), step.mode);
      EXPECT_FLOAT_EQ(Control().GetLastProgress(), step.progress);
      EXPECT_EQ(Shown().Equals(to), step.switched);
      EXPECT_EQ(Control().IsTransitionRunning(), step.running);
      if (row.twoScenes && step.running) {
        EXPECT_EQ(manager->effectKind, 4);
        EXPECT_FLOAT_EQ(manager->effectValue, step.progress);
      }
    }
    EXPECT_FALSE(Control().IsTransitionRunning());
    EXPECT_TRUE(Control().GetQueue().empty());
    EXPECT_EQ(Control().GetOldScene(), nullptr);
    EXPECT_TRUE(world->services.cursorShown);
    EXPECT_EQ(world->log.back(), "follow Hero") << "the follow state is set last";
  }
}

// A delay of 0, or 1 halved to 0, ends the change instead of dividing 0 by 0.
TEST_F(SceneControl, DelaysOfZeroAndOneEnd) {
  for (int32_t effect : {1, 2, 3, 4, 7}) {
    for (int32_t delay : {0, 1, -5}) {
      SCOPED_TRACE("effect " + std::to_string(effect) + " delay " + std::to_string(delay));
      SetEffect(effect, delay);
      const TKesObjRef to = Shown().Equals(garden) ? hall : garden;
      Control().ChangeScene(to, 1, 0);
      // A delay of 1 needs its millisecond; 0 or less none.
      int frames = 0;
      for (uint32_t t = 1000; frames < 4 && Control().IsTransitionRunning(); ++t, ++frames) {
        Frame(t);
        EXPECT_FALSE(std::isnan(Control().GetLastProgress()));
      }
      EXPECT_FALSE(Control().IsTransitionRunning());
      EXPECT_LE(frames, delay > 0 && effect != 3 && effect != 7 ? 2 : (effect == 2 || effect == 4 || effect == 1 ? 1 : 2));
      EXPECT_TRUE(Shown().Equals(to));
      EXPECT_TRUE(world->services.cursorShown);
    }
  }
}

TEST_F(SceneControl, TwoChangesInOneFrameRunOneAfterTheOther) {
  SetEffect(3, 600);
  Control().ChangeScene(garden, 1, 0);
  Control().ChangeScene(cellar, 1, 0);
  ASSERT_EQ(Control().GetQueue().size(), 2u);
  EXPECT_EQ(world->sound.Count("fade all"), 1) << "the second waits";
  Frame(0);
  Frame(300);
  EXPECT_TRUE(Shown().Equals(garden));
  Frame(300);
  Frame(600);
  // The first has finished; the second starts at once and fades out again.
  EXPECT_TRUE(Shown().Equals(garden));
  ASSERT_EQ(Control().GetQueue().size(), 1u);
  EXPECT_TRUE(Control().GetQueue().front().scene.Equals(cellar));
  EXPECT_TRUE(Control().IsTransitionRunning());
  EXPECT_EQ(Control().GetPhase(), 0);
  EXPECT_EQ(world->sound.Count("fade all"), 2);
  Frame(600);
  Frame(900);
  Frame(900);
  Frame(1200);
  EXPECT_TRUE(Shown().Equals(cellar));
  EXPECT_FALSE(Control().IsTransitionRunning());

  // Without fades both run within the frame, in order.
  SetEffect(0, 600);
  world->log.clear();
  Control().ChangeScene(hall, 1, 0);
  Control().ChangeScene(garden, 1, 0);
  EXPECT_TRUE(Shown().Equals(garden));
  EXPECT_EQ(std::count(world->log.begin(), world->log.end(), "drop mouse code"), 2);
}

// A scene whose start action asks for the next change: the record in use
// stays whole (it still places the character) and the new one waits.
TEST_F(SceneControl, AChangeQueuedFromAStartActionWaitsItsTurn) {
  Action(u"GoOn", 31, garden);
  Action(u"Leave", 32, garden);
  world->runtime.onAction = [&](const TKesObjRef& action) {
    if (action.GetName().ToWide() != u"GoOn") return;
    // Enough requests to move the queue's storage.
    for (int i = 0; i < 8; ++i) Control().ChangeScene(cellar, 1, 0);
  };
  for (int32_t effect : {0, 3}) {
    SCOPED_TRACE(effect);
    SetEffect(effect, 200);
    world->log.clear();
    world->control->SetSceneObject(hall);
    Control().ChangeSceneWithCharacter(TKesObjRef(), garden, 1, TPoint(5, 6), 90);
    if (effect == 3) {
      Frame(0);
      Frame(100);
      EXPECT_TRUE(Shown().Equals(garden));
      EXPECT_EQ(Control().GetQueue().size(), 9u);
      EXPECT_EQ(Control().GetQueue().front().position.x, 5) << "the record in use is intact";
      for (uint32_t t = 100; Control().IsTransitionRunning() && t < 20000; t += 100) Frame(t);
    }
    EXPECT_TRUE(world->Logged("place Hero on Garden at 5,6 dir 90"));
    EXPECT_TRUE(world->Logged("start action Leave")) << "the garden ended";
    EXPECT_TRUE(Shown().Equals(cellar));
    EXPECT_TRUE(Control().GetQueue().empty());
    EXPECT_FALSE(Control().IsTransitionRunning());
  }
}

TEST_F(SceneControl, DirectionOfAChangeToAnObject) {
  SetEffect(3, 600);
  TKesObjRef door = world->db.Make(schema::table::Objects, u"Door");
  door.SetParentId(garden.GetId());
  door.SetPoint(ObjectPosition, TPoint(30, 40), kSetSilent);
  struct Row {
    int32_t objectDirection, given, expected;
  };
  for (const Row& row : {Row{-1, -1, -1}, Row{0, -1, 180}, Row{90, -1, 270}, Row{179, -1, 359}, Row{180, -1, 0},
                         Row{270, -1, 90}, Row{359, -1, 179}, Row{90, 45, 45}, Row{-1, 0, 0}}) {
    SCOPED_TRACE(std::to_string(row.objectDirection) + " given " + std::to_string(row.given));
    door.SetInt(ObjectDirection, row.objectDirection, kSetSilent);
    EXPECT_TRUE(Control().ChangeSceneToObject(TKesObjRef(), door, 1, row.given));
    ASSERT_EQ(Control().GetQueue().size(), 1u);
    const TSceneChangeRecord& record = Control().GetQueue().front();
    EXPECT_EQ(record.direction, row.expected);
    EXPECT_TRUE(record.scene.Equals(garden));
    EXPECT_TRUE(record.character.Equals(hero)) << "the current character";
    EXPECT_EQ(record.position.x, 30);
    EXPECT_EQ(record.position.y, 40);
    EXPECT_EQ(record.flag, 0);
    Control().StopTransition();
    EXPECT_FALSE(Control().IsTransitionRunning());
    EXPECT_TRUE(Shown().Equals(garden));
    world->control->SetSceneObject(hall);
  }
  // No parent scene, an empty scene, an object that is no scene: nothing is
  // queued.
  TKesObjRef loose = world->db.Make(schema::table::Objects, u"Loose");
  EXPECT_FALSE(Control().ChangeSceneToObject(hero, loose, 1, 10));
  EXPECT_FALSE(Control().ChangeScene(TKesObjRef(), 1, 0));
  EXPECT_FALSE(Control().ChangeScene(hero, 1, 0));
  EXPECT_FALSE(Control().ChangeSceneWithCharacter(hero, TKesObjRef(), 1, TPoint(1, 1), 0));
  EXPECT_TRUE(Control().GetQueue().empty());
  EXPECT_FALSE(Control().IsTransitionRunning());
}

TEST_F(SceneControl, SceneMusicAndBuses) {
  SetEffect(3, 600);
  TKesObjRef bus1 = world->db.Make(schema::table::AudioBusses, u"Wind");
  TKesObjRef bus2 = world->db.Make(schema::table::AudioBusses, u"Birds");
  TKesObjRefList buses;
  buses.PushBack(bus1, false);
  buses.PushBack(bus2, false);
  garden.SetLinks(SceneAudioBusses, buses, false);
  garden.SetPath(SceneBackgroundMusic, u"music\\garden.ogg", kSetSilent);
  garden.SetInt(SceneMusicVolume, -6, kSetSilent);
  garden.SetInt(SceneMusicBalance, 20, kSetSilent);
  hall.SetPath(SceneBackgroundMusic, u"music\\hall.ogg", kSetSilent);
  cellar.SetPath(SceneBackgroundMusic, u"music\\cellar.ogg", kSetSilent);
  auto run = [&](const TKesObjRef& to, uint8_t flag) {
    world->sound.calls.clear();
    Control().ChangeScene(to, 1, flag);
    Control().StopTransition();
    ASSERT_TRUE(Shown().Equals(to));
  };

  // Its own music, faded in over half the delay, and its buses in order.
  run(garden, 0);
  EXPECT_EQ(world->sound.calls, (std::vector<std::string>{"fade all 300 0", "scene buses Wind Birds",
                                                          "play music\\garden.ogg -6 20 1 0 300"}));
  // No music: the current one fades out over 1000 ms (at once with effect 2).
  run(hall, 0);
  hall.SetPath(SceneBackgroundMusic, TString(), kSetSilent);
  run(garden, 0);
  run(hall, 0);
  EXPECT_EQ(world->sound.calls.back(), "fade " + std::to_string(world->sound.nextId - 1) + " 1000 -100 0");
  run(garden, 0);
  SetEffect(2, 600);
  run(hall, 0);
  EXPECT_EQ(world->sound.calls.back(), "stop music\\garden.ogg");

  // Continued music: the garden's music is taken over, so nothing new plays.
  SetEffect(3, 600);
  run(garden, 0);
  cellar.SetBool(SceneContinueMusic, true, kSetSilent);
  run(cellar, 0);
  EXPECT_EQ(cellar.GetPath(SceneBackgroundMusic), u"music\\garden.ogg");
  EXPECT_EQ(world->sound.Count("play"), 0);
  // A restore (flag 1) keeps the target's own music.
  cellar.SetPath(SceneBackgroundMusic, u"music\\cellar.ogg", kSetSilent);
  run(garden, 0);
  run(cellar, 1);
  EXPECT_EQ(world->sound.Count("play music\\cellar.ogg"), 1);
  EXPECT_EQ(cellar.GetPath(SceneBackgroundMusic), u"music\\cellar.ogg");
}

TEST_F(SceneControl, TheScreenIsCapturedBeforeAMenu) {
  SetEffect(0, 0);
  TKesObjRef menu = world->Scene(u"Menu", true);
  TKesObjRef options = world->Scene(u"Options", true);
  struct Row {
    TKesObjRef to;
    bool captures;
  };
  for (const Row& row : {Row{garden, false}, Row{menu, true}, Row{options, false}, Row{hall, false}, Row{menu, true}}) {
    SCOPED_TRACE(scenetest::N(row.to));
    const int before = device->Count("ReadPixels");
    Control().ChangeScene(row.to, 1, 0);
    EXPECT_EQ(device->Count("ReadPixels") > before, row.captures);
  }
}

// InitView's memory: the scroll of the scene left behind a menu comes back.
TEST_F(SceneControl, ScrollBehindAMenu) {
  SetEffect(0, 0);
  TKesObjRef menu = world->Scene(u"Menu", true);
  Control().ChangeScene(garden, 1, 0);
  RSceneScroll* scroll = Control().GetScene()->GetSceneScroll();
  ASSERT_NE(scroll, nullptr);
  scroll->area = TRect(0, 0, 500, 500);
  scroll->scrollX = 120.7f;
  scroll->scrollY = 33.2f;
  TKesObjRef handle;
  TPoint point;
  Control().GetSceneScroll(handle, point);
  EXPECT_TRUE(handle.Equals(garden));
  EXPECT_EQ(point, TPoint(120, 33));
  Control().ChangeScene(menu, 1, 0);
  EXPECT_EQ(Control().GetViewState().savedScroll, TPoint(120, 33));
  Control().GetSceneScroll(handle, point);
  EXPECT_TRUE(handle.Equals(garden)) << "the last scene that is no menu";
  EXPECT_EQ(point, TPoint(120, 33)) << "the menu return scroll";
  EXPECT_TRUE(Control().IsTransitionRunning() == false);
  Control().ChangeScene(garden, 1, 0);
  EXPECT_TRUE(Control().WasOldSceneMenu());
  EXPECT_EQ(Control().GetViewState().restoreScroll, TPoint(-1, -1)) << "taken by the menu's view";
  Control().GetSceneScroll(handle, point);
  EXPECT_TRUE(handle.Equals(garden));
  EXPECT_EQ(point, TPoint(0, 0)) << "the new garden's own scroll";
}

TEST_F(SceneControl, TwoScenesDrawIntoTheirTargets) {
  SetEffect(4, 400);
  Action(u"Leave", 32, hall);
  // The hall shown by a change, so it has started and will end.
  Control().ChangeScene(hall, 0, 0);
  Control().ChangeScene(garden, 1, 0);
  ASSERT_TRUE(Control().IsTwoSceneTransition());
  ASSERT_NE(Control().GetOldScene(), nullptr);
  EXPECT_TRUE(Control().GetOldScene()->GetScene().Equals(hall));
  world->log.clear();
  device->calls.clear();
  Frame(200);
  const int twoSceneBinds = device->Count("BindAsTarget");
  // The old scene ends only when the change finishes.
  EXPECT_FALSE(world->Logged("start action Leave"));
  EXPECT_EQ(manager->effectKind, 4);
  Frame(600);
  EXPECT_TRUE(world->Logged("start action Leave"));
  EXPECT_EQ(Control().GetOldScene(), nullptr);
  EXPECT_FALSE(Control().IsTwoSceneTransition());
  EXPECT_FALSE(Control().WasOldSceneMenu());
  device->calls.clear();
  Frame(700);
  EXPECT_EQ(twoSceneBinds, device->Count("BindAsTarget") + 3) << "render targets 1 and 2, then the frame again";
}

// The scene given at start-up is a placeholder the first change replaces:
// never started, it does not run its end actions.
TEST_F(SceneControl, TheStartUpSceneIsNotEnded) {
  SetEffect(0, 0);
  Action(u"HallEnds", 32, hall);
  Action(u"GardenEnds", 32, garden);
  Control().ChangeScene(garden, 1, 0);
  EXPECT_FALSE(world->Logged("start action HallEnds"));
  Control().ChangeScene(hall, 1, 0);
  EXPECT_TRUE(world->Logged("start action GardenEnds"));
  Control().ChangeScene(garden, 1, 0);
  EXPECT_TRUE(world->Logged("start action HallEnds")) << "started by a change, it ends";
}

TEST_F(SceneControl, StopTransitionSwitchesAndFinishes) {
  SetEffect(3, 600);
  Control().StopTransition();
  EXPECT_FALSE(Control().IsTransitionRunning()) << "nothing runs";
  world->game.SetBool(GameHideCursor, true, kSetSilent);
  Control().ChangeScene(garden, 1, 0);
  Control().StopTransition();
  EXPECT_TRUE(Shown().Equals(garden));
  EXPECT_FALSE(Control().IsTransitionRunning());
  EXPECT_FALSE(world->services.cursorShown) << "GameHideCursor keeps it hidden";
  world->game.SetBool(GameHideCursor, false, kSetSilent);

  Control().ChangeScene(cellar, 1, 0);
  Control().ChangeScene(hall, 1, 0);
  Control().StopTransition();
  EXPECT_TRUE(Shown().Equals(cellar));
  // The next change started and is fading out.
  EXPECT_TRUE(Control().IsTransitionRunning());
  EXPECT_EQ(Control().GetPhase(), 0);
  EXPECT_FALSE(world->services.cursorShown);
  Frame(0);
  Frame(300);
  EXPECT_EQ(Control().GetPhase(), 1);
  Control().StopTransition();
  EXPECT_TRUE(Shown().Equals(hall));
  EXPECT_FALSE(Control().IsTransitionRunning());
  EXPECT_TRUE(world->services.cursorShown);

  // Stopped in its fade-out with effect 2, the switch ends the change itself
  // and the waiting change is not thrown away.
  SetEffect(2, 600);
  Control().ChangeScene(garden, 1, 0);
  Control().ChangeScene(cellar, 1, 0);
  Control().StopTransition();
  EXPECT_TRUE(Shown().Equals(garden));
  ASSERT_EQ(Control().GetQueue().size(), 1u);
  EXPECT_TRUE(Control().GetQueue().front().scene.Equals(cellar));
  EXPECT_TRUE(Control().IsTransitionRunning());
}

}  // namespace

}  // namespace scene_control_test
