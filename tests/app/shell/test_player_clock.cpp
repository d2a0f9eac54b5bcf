// The player's one clock: once start-up has shared it, an interface's fade
// and a particle system run on a stepped clock, not on the wall clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/player_clock.h"
#include "effects/particles/particle_system.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "runtime/texts/dialog_panel.h"
#include "scene/interfaces/interface.h"
#include "scene/support/recording_manager.h"
#include "scene/support/scene_fakes.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"

namespace player_clock_test {

using namespace schema::id;
namespace table = schema::table;

namespace {

TEST(PlayerClock, SharedClockDrivesInterfaceFades) {
  TRecordingDevice* device = new TRecordingDevice();
  std::unique_ptr<TGraphicsManager> manager;
  ASSERT_TRUE(scenetest::StartRecordingManager(device, manager));
  gametest::TGameDb db;
  std::vector<std::string> log;
  scenetest::TInstalledFakes fakes{&log};
  fakes.game.game = db.GetGameObject();
  TKesObjRef panel = db.Make(table::Interfaces, u"Panel", db.GetGameObject(), GameInterfaces);
  panel.SetBool(InterfaceVisible, true, kSetSilent);

  // Far from any wall-clock reading, so a fade timed by the wall clock
  // would be over at once or not begun.
  uint32_t now = 500000000;
  SetPlayerTickSource([&now] { return now; });
  ShareThePlayerClock();
  {
    THInterface interface(panel);
    interface.SetVisibility(0, 1000);
    const struct {
      uint32_t elapsed;
      float alpha;
    } steps[] = {{0, 1.0f}, {20, 0.98f}, {500, 0.5f}, {1000, 0.0f}};
    const uint32_t start = now;
    for (const auto& s : steps) {
      SCOPED_TRACE(s.elapsed);
      now = start + s.elapsed;
      interface.UpdateFade();
      EXPECT_NEAR(interface.GetAlpha(), s.alpha, 1e-4);
    }
  }
  SetInterfaceTickSource(nullptr);
  SetSceneTickSource(nullptr);
  TDialogPanel::SetTickSource(nullptr);
  SetPlayerTickSource(nullptr);
  scenetest::StopRecordingManager(manager);
}

TEST(PlayerClock, SharedClockStepsParticleSystems) {
  uint32_t now = 700000000;
  SetPlayerTickSource([&now] { return now; });
  ShareThePlayerClock();
  {
    ParticleSystem system;
    system.emitter = std::make_unique<Emitter>();
    system.emitter->duration = 100;
    EXPECT_EQ(system.lastTick, now);
    now += 30;
    const float origin[2] = {0, 0};
    system.Update(false, origin, 0, true);  // a script's update: the step from the clock
    EXPECT_FLOAT_EQ(system.emitter->elapsed, 0.03f);
  }
  SetInterfaceTickSource(nullptr);
  SetSceneTickSource(nullptr);
  TDialogPanel::SetTickSource(nullptr);
  SetParticleTickSource(nullptr);
  SetPlayerTickSource(nullptr);
}

}  // namespace

}  // namespace player_clock_test
