// The scene control inside the game control: the services other libraries
// call reach it, a finished change drops the pending mouse code, a restart
// re-enters the shown scene, and Tick draws the transition.
#include <gtest/gtest.h>

#include <memory>

#include "app/game/game_control.h"
#include "app/shell/player_clock.h"
#include "audio/support/recording_sound.h"
#include "runtime/actions/game_services.h"
#include "runtime/characters/character_services.h"
#include "scene/entities/entity_components.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_game_services.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"

namespace game_scene_control_test {

using namespace schema::id;

namespace {

uint32_t clockNow = 1000;

class GameSceneControl : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPlayerTickSource([] { return clockNow; });
    auto owned = std::make_unique<soundtest::RecordingSound>();
    sound = owned.get();
    control = std::make_unique<THGameControl>(std::move(owned));
    InstallGameControlServices(*control);
    game = control->GetGameObject();
    hall = Scene(u"Hall");
    garden = Scene(u"Garden");
    game.SetLink(GameFirstScene, hall, false);
  }
  void TearDown() override {
    UninstallGameControlServices();
    control.reset();
    SetPlayerTickSource(nullptr);
  }
  TKesObjRef Scene(const char16_t* name) {
    TKesObjRef scene = control->GetGame()->CreateObject(schema::table::Scenes, game, -1, false);
    scene.SetName(TString(name));
    return scene;
  }
  TKesObjRef Shown() { return control->GetScene()->GetScene(); }

  soundtest::RecordingSound* sound = nullptr;
  std::unique_ptr<THGameControl> control;
  TKesObjRef game, hall, garden;
};

TEST_F(GameSceneControl, TheServicesReachTheSceneControl) {
  TLogCapture quiet;
  control->GetSceneControl().SetSceneObject(hall);
  EXPECT_EQ(GetSceneGameServices().GetSceneViewState(), &control->GetSceneControl().GetViewState());
  // A skipped cutscene jumps to the point and ends the scroll toward it.
  RSceneScroll* scroll = control->GetScene()->GetSceneScroll();
  ASSERT_NE(scroll, nullptr);
  scroll->area = TRect(0, 0, 100, 50);
  game.SetBool(GameScrollTo, true, kSetSilent);
  game.SetBool(GameScrollCenterCharacter, false, kSetSilent);
  GetActionGameServices().ScrollToPoint(TPoint(70, 90));
  EXPECT_EQ(scroll->scrollX, 70.0f);
  EXPECT_EQ(scroll->scrollY, 50.0f);
  EXPECT_FALSE(game.GetBool(GameScrollTo));
  // The game object's fields the scrolling reacts to.
  control->Attach();
  scroll->scrollOnEdges = 1;
  game.SetPoint(GameScrollToPoint, TPoint(40, 20), kSetNotify);
  EXPECT_TRUE(game.GetBool(GameScrollTo));
  EXPECT_EQ(scroll->scrollOnEdges, 0) << "edge scrolling waits for the scroll toward the point";
  game.SetInt(GameScrollSpeed, 250, kSetNotify);
  EXPECT_FLOAT_EQ(control->GetEdgeScrollSpeed(), 0.25f);
  GetActionGameServices().SetRestoreScroll(TPoint(12, 34));
  EXPECT_EQ(control->GetSceneControl().GetViewState().restoreScroll, TPoint(12, 34));

  game.SetInt(GameFadeEffect, 3, kSetSilent);
  game.SetInt(GameFadeDelay, 600, kSetSilent);
  control->ChangeScene(garden, 1, 0);
  EXPECT_TRUE(GetActionGameServices().IsTransitionRunning());
  EXPECT_FALSE(control->TakeDropPendingMouseCode());
  control->StopVideo();
  // Tick draws the transition; without a renderer the clock still runs it.
  control->Tick(true);
  clockNow += 300;
  control->Tick(true);
  EXPECT_TRUE(Shown().Equals(garden));
  EXPECT_TRUE(game.GetLink(GameCurrentScene).Equals(garden));
  control->Tick(true);
  clockNow += 300;
  control->Tick(true);
  EXPECT_FALSE(GetActionGameServices().IsTransitionRunning());
  EXPECT_TRUE(control->TakeDropPendingMouseCode()) << "once, after the change";
  EXPECT_FALSE(control->TakeDropPendingMouseCode());
}

TEST_F(GameSceneControl, RestartAndTheCharactersChange) {
  TLogCapture quiet;
  game.SetInt(GameFadeEffect, 3, kSetSilent);
  game.SetInt(GameFadeDelay, 600, kSetSilent);
  control->GetSceneControl().SetSceneObject(hall);
  game.SetLink(GameCurrentScene, hall, false);
  control->RestartScene();
  // Kind 0: at once, whatever the effect.
  EXPECT_EQ(sound->calls.front(), "stop all");
  EXPECT_EQ(sound->Count("fade all 20 "), 1);
  EXPECT_FALSE(control->GetSceneControl().IsTransitionRunning());
  EXPECT_TRUE(Shown().Equals(hall));

  // The current character's scene change goes through the queue with a fade.
  GetCharacterServices().ChangeSceneWithCharacter(garden, TPoint(3, 4), 90);
  ASSERT_EQ(control->GetSceneControl().GetQueue().size(), 1u);
  const TSceneChangeRecord& record = control->GetSceneControl().GetQueue().front();
  EXPECT_EQ(record.kind, 1);
  EXPECT_TRUE(record.scene.Equals(garden));
  EXPECT_EQ(record.position, TPoint(3, 4));
  EXPECT_EQ(record.direction, 90);
}

}  // namespace

}  // namespace game_scene_control_test
