// The store clients in the game control: the master control's holder, the
// frame pump and the savegame deletion through the store-client hooks, with
// the stand-in libraries of the store tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/savegames/savegame.h"
#include "app/support/game_control_fixture.h"
#include "foundation/io/paths.h"
#include "foundation/platform/store_hooks.h"
#include "store/game_client_sdk.h"
#include "store/support/standin_loader.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

using namespace apptest;
using Lines = std::vector<std::string>;

class StoreClientsTest : public GameControlTest {
 protected:
  void TearDown() override {
    // The control's own holder again, before the stand-ins' holder goes.
    if (control) SetRegisteredGameClientSDK(control->GetGameClientSDK());
    standIns.reset();
    // The base teardown comes last because the lines above still use the control.
    GameControlTest::TearDown();
  }
  // A holder over the stand-ins in place of the control's own.
  void UseStandIns() {
    steam = SteamStandIn(KES_STEAM_STANDIN);
    galaxy = GalaxyStandIn(KES_GALAXY_STANDIN);
    ASSERT_TRUE(steam && galaxy);
    TLogCapture quiet;
    // The holder takes the library paths in its constructor, and both clients are expected to be
    // up as soon as it returns, with no further call.
    standIns = std::make_unique<TGameClientSDK>(W(KES_STEAM_STANDIN), W(KES_GALAXY_STANDIN));
    ASSERT_TRUE(standIns->Steam().IsReady());
    ASSERT_TRUE(standIns->Galaxy().IsAvailable());
    SetRegisteredGameClientSDK(standIns.get());
    // Loading may already have recorded calls. Emptying both lists here lets a test compare them
    // whole with what it triggers itself.
    steam->calls.clear();
    galaxy->calls.clear();
  }
  std::unique_ptr<TGameClientSDK> standIns;
  TSteamStandIn* steam = nullptr;
  TGalaxyStandIn* galaxy = nullptr;
};

TEST_F(StoreClientsTest, TheControlHoldsTheClientsAndWithoutLibrariesNothingIsAvailable) {
  TGameClientSDK* holder = control->GetGameClientSDK();
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(GetRegisteredGameClientSDK(), holder);
  EXPECT_FALSE(holder->Steam().IsReady());
  // Without a ready client a stat reads as -1, so a caller can tell it from a real score of 0.
  EXPECT_EQ(holder->Steam().GetStat(u"score"), -1);
  EXPECT_FALSE(holder->Galaxy().IsAvailable());
  const TStoreClientHooks& hooks = GetStoreClientHooks();
  ASSERT_TRUE(hooks.steamAvailable && hooks.steamReady && hooks.galaxyAvailable && hooks.galaxyReady &&
              hooks.runSteamCallbacks && hooks.processGalaxyData && hooks.deleteCloudFile);
  EXPECT_FALSE(hooks.steamReady());
  EXPECT_FALSE(hooks.galaxyReady(false));
  // A control going away takes its holder out of the hooks.
  control.reset();
  EXPECT_EQ(GetRegisteredGameClientSDK(), nullptr);
  // The hooks become null pointers, not functions that answer false, so a caller has to test a
  // hook before calling it.
  EXPECT_EQ(GetStoreClientHooks().steamAvailable, nullptr);
}

TEST_F(StoreClientsTest, EachFrameRunsTheSteamCallbacksAndTheGalaxyPump) {
  UseStandIns();
  ASSERT_TRUE(standIns->Galaxy().Init(u"id", u"secret"));
  // Init leaves calls of its own behind; dropping them keeps the list below to what one frame
  // does.
  galaxy->calls.clear();
  TLogCapture log;
  control->Update();
  EXPECT_EQ(steam->calls, Lines{"RunFrame"});
  // The listeners answer during the frames.
  EXPECT_EQ(galaxy->calls, (Lines{"ProcessData", "RequestUserStatsAndAchievements(0)"}));
  EXPECT_TRUE(log.Has("Galaxy client: Auth successfully")) << log.Joined();
  // The checks that pass true come only after this second frame, because the first one has just
  // requested the stats.
  control->Update();
  EXPECT_TRUE(standIns->Galaxy().IsReady(true));
  EXPECT_TRUE(GetStoreClientHooks().galaxyReady(true));
  EXPECT_TRUE(GetStoreClientHooks().steamReady());
}

TEST_F(StoreClientsTest, WithoutReadyClientsTheFrameCallsNoLibrary) {
  steam = SteamStandIn(KES_STEAM_STANDIN);
  galaxy = GalaxyStandIn(KES_GALAXY_STANDIN);
  ASSERT_TRUE(steam && galaxy);
  // Both switches have to be set before the holder is built below, since it brings the clients up
  // while it is constructed.
  steam->initResult = false;
  galaxy->instanceNull = true;
  {
    TLogCapture quiet;
    standIns = std::make_unique<TGameClientSDK>(W(KES_STEAM_STANDIN), W(KES_GALAXY_STANDIN));
  }
  SetRegisteredGameClientSDK(standIns.get());
  // The failed start may have recorded calls as well; only those made by Update count here.
  steam->calls.clear();
  galaxy->calls.clear();
  control->Update();
  EXPECT_TRUE(steam->calls.empty());
  EXPECT_TRUE(galaxy->calls.empty());
}

TEST_F(StoreClientsTest, DeletingASavegameRemovesTheCloudCopyFirst) {
  UseStandIns();
  TempTree tree;
  tree.MakeDir("saves");
  SetSavegameDirectory(tree.Wide("saves"));
  TMSavegame bookmark(true, 4, 0, 0, control->GetGame());
  const std::string local = tree.At("saves/bookmark04.dat");
  tree.WriteFile("saves/bookmark04.dat", "x");
  // The expected cloud name is the slot's own file name put through NormalizePath, so the
  // comparison does not depend on how the local path is spelled.
  TString cloudName = bookmark.GetFileName();
  NormalizePath(cloudName);
  EXPECT_TRUE(bookmark.Delete());
  EXPECT_FALSE(TempTree::Exists(local));
  EXPECT_EQ(steam->calls, Lines{"FileDelete(" + U(cloudName) + ")"});
  // A failing cloud deletion is a warning; the local file still goes.
  tree.WriteFile("saves/bookmark04.dat", "x");
  steam->failing.insert("FileDelete");
  TLogCapture log(kLogWarning);
  EXPECT_TRUE(bookmark.Delete());
  EXPECT_FALSE(TempTree::Exists(local));
  // The whole list is compared, so a second warning, for instance about the local file, would fail
  // the test too.
  EXPECT_EQ(log.lines, Lines{"Delete savegame from steam cloud failed"});
}

}  // namespace
