// The Steam client over the stand-in library: the steps of loading and
// initialising, each operation's result and calls, and the teardown.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/io/paths.h"
#include "foundation/platform/store_hooks.h"
#include "store/game_client_sdk.h"
#include "store/support/standin_loader.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace steam_sdk_test {

namespace {

using Lines = std::vector<std::string>;

// The loader and the client are given the same file, so both reach one loaded library and the test
// can steer and observe what the client calls.
std::string StandInPath(const std::string& file) { return std::string(KES_BINARY_DIR) + "/tests/store/" + file; }
const std::string kSteam = StandInPath("libsteam_api.so");

const Lines kFullInit = {
    "SteamAPI_InitSafe",
    "SteamClient",
    "SteamAPI_GetHSteamPipe",
    "SteamAPI_GetHSteamUser",
    "GetUserStats(7,3,STEAMUSERSTATS_INTERFACE_VERSION011)",
    "GetRemoteStorage(7,3,STEAMREMOTESTORAGE_INTERFACE_VERSION014)",
    "GetFriends(7,3,SteamFriends015)",
    "GetUser(7,3,SteamUser019)",
    "GetController(7,3,SteamController005)",
    "ControllerInit",
    "RunFrame",
    "GetApps(7,3,STEAMAPPS_INTERFACE_VERSION008)",
    "LoggedOn",
    "RequestCurrentStats",
};

// The calls up to and including the n-th; FirstCalls(5), for example, ends with the request for
// the user statistics. n must not exceed the 14 entries, since the end iterator is not checked.
Lines FirstCalls(size_t n) { return Lines(kFullInit.begin(), kFullInit.begin() + n); }

// Construction does the whole initialisation, so a failure shows as a shortened call list. The
// count given to FirstCalls is the position of the last call made before the client gave up.
TEST(SteamSDK, ConstructionLogsEachStepAndStopsWhereTheLibraryFails) {
  struct Case {
    const char* what;
    std::function<void(TSteamStandIn&)> setUp;
    bool ready;
    Lines log;
    Lines calls;
  };
  const std::string loaded = "Loaded steam library.";
  // Pipe and user are both fetched before either is tested, so a bad pipe also gives four calls.
  // Being logged off or having the statistics request refused costs only a log line: the client is
  // still ready. When logged off, the request is not even made, hence 13 calls and not 14.
  const std::vector<Case> cases = {
      {"everything there", [](TSteamStandIn&) {}, true, {loaded}, kFullInit},
      {"init refused", [](TSteamStandIn& s) { s.initResult = false; }, false,
       {loaded, "Failed to initialize Steam API."}, FirstCalls(1)},
      {"no client", [](TSteamStandIn& s) { s.clientNull = true; }, false, {loaded, "Steam client not active."},
       FirstCalls(2)},
      {"no pipe", [](TSteamStandIn& s) { s.pipe = -1; }, false, {loaded, "Steam: No connection possible"},
       FirstCalls(4)},
      {"no user", [](TSteamStandIn& s) { s.user = -1; }, false, {loaded, "Steam: No connection possible"},
       FirstCalls(4)},
      {"no user stats", [](TSteamStandIn& s) { s.nullInterface = "STEAMUSERSTATS_INTERFACE_VERSION011"; }, false,
       {loaded}, FirstCalls(5)},
      {"no remote storage", [](TSteamStandIn& s) { s.nullInterface = "STEAMREMOTESTORAGE_INTERFACE_VERSION014"; },
       false, {loaded}, FirstCalls(6)},
      {"no friends", [](TSteamStandIn& s) { s.nullInterface = "SteamFriends015"; }, false, {loaded}, FirstCalls(7)},
      {"no user interface", [](TSteamStandIn& s) { s.nullInterface = "SteamUser019"; }, false, {loaded},
       FirstCalls(8)},
      {"no controller", [](TSteamStandIn& s) { s.nullInterface = "SteamController005"; }, false, {loaded},
       FirstCalls(9)},
      // The apps interface is not needed to be ready.
      {"no apps", [](TSteamStandIn& s) { s.nullInterface = "STEAMAPPS_INTERFACE_VERSION008"; }, true, {loaded},
       kFullInit},
      {"logged off", [](TSteamStandIn& s) { s.loggedOn = false; }, true, {loaded, "Steam: RequestCurrentStats failed"},
       FirstCalls(13)},
      {"stats request refused", [](TSteamStandIn& s) { s.failing.insert("RequestCurrentStats"); }, true,
       {loaded, "Steam: RequestCurrentStats failed"}, kFullInit},
  };
  for (const Case& c : cases) {
    TSteamStandIn* standIn = SteamStandIn(kSteam);
    ASSERT_NE(standIn, nullptr);
    c.setUp(*standIn);
    TLogCapture log;
    TSteamSDK steam(W(kSteam));
    EXPECT_EQ(steam.IsReady(), c.ready) << c.what;
    EXPECT_EQ(log.lines, c.log) << c.what;
    // Compared before the client goes out of scope, because its teardown calls the library's
    // shutdown as well.
    EXPECT_EQ(standIn->calls, c.calls) << c.what;
    // What was obtained before a failure is not used.
    if (!c.ready) {
      // Empties the construction's calls, so the final check sees only what the operations below
      // add. DeleteCloudFile returns nothing, and the empty list is the one sign that it did
      // nothing.
      standIn->calls.clear();
      EXPECT_FALSE(steam.SetAchievement(u"a")) << c.what;
      EXPECT_FALSE(steam.OpenOverlayWebPage(u"https://example.org")) << c.what;
      steam.DeleteCloudFile(u"slot.dat");
      EXPECT_EQ(steam.GetStat(u"a"), -1) << c.what;
      EXPECT_TRUE(standIn->calls.empty()) << c.what;
    }
  }
}

// A missing export is logged but does not stop the library from counting as loaded. The last two
// exports in the table are optional: without them the client still initialises and is ready.
TEST(SteamSDK, EachMissingExportIsLoggedAndOnlyTheFirstFiveAreNeeded) {
  struct Case {
    const char* exportName;
    // The start of the log line; the path is appended when comparing. The first case looks for
    // SteamAPI_InitSafe, but its message says SteamAPI_Init.
    const char* line;
    bool ready;
  };
  const std::vector<Case> cases = {
      {"SteamAPI_InitSafe", "SteamAPI_Init not found in: ", false},
      {"SteamAPI_Shutdown", "SteamAPI_Shutdown not found in: ", false},
      {"SteamClient", "SteamClient not found in: ", false},
      {"SteamAPI_GetHSteamPipe", "SteamAPI_GetHSteamPipe not found in: ", false},
      {"SteamAPI_GetHSteamUser", "SteamAPI_GetHSteamUser not found in: ", false},
      {"SteamAPI_RunCallbacks", "SteamAPI_RunCallbacks not found in: ", true},
      {"SteamAPI_RegisterCallback", "SteamAPI_RegisterCallback not found in: ", true},
  };
  for (const Case& c : cases) {
    const std::string path = StandInPath(std::string("steam_without_") + c.exportName + ".so");
    TSteamStandIn* standIn = SteamStandIn(path);
    ASSERT_NE(standIn, nullptr);
    TLogCapture log;
    {
      // The inner block ends the client's life before the shutdown is checked. The calls are
      // emptied as its last step, so what is recorded afterwards comes from the destructor.
      TSteamSDK steam(W(path));
      EXPECT_EQ(steam.IsReady(), c.ready) << c.exportName;
      EXPECT_EQ(log.lines, (Lines{"Loaded steam library.", c.line + path})) << c.exportName;
      // Without the five needed exports nothing is initialised.
      EXPECT_EQ(standIn->calls.empty(), !c.ready) << c.exportName;
      standIn->calls.clear();
    }
    // Shutdown is called whenever it was found, initialised or not.
    const bool shutdownFound = std::string(c.exportName) != "SteamAPI_Shutdown";
    EXPECT_EQ(standIn->calls, shutdownFound ? Lines{"SteamAPI_Shutdown"} : Lines{}) << c.exportName;
  }
}

TEST(SteamSDK, ALibraryWithoutThisLayersVersionIsNeverCalled) {
  // One library states no version and the other a different one. Both are refused in the same way,
  // with a single line and no call.
  for (const char* file : {"steam_unversioned.so", "steam_other_version.so"}) {
    const std::string path = StandInPath(file);
    TSteamStandIn* standIn = SteamStandIn(path);
    ASSERT_NE(standIn, nullptr);
    TLogCapture log;
    {
      // Destroyed before the calls are checked, so the empty list also rules out a shutdown call
      // to a refused library.
      TSteamSDK steam(W(path));
      EXPECT_FALSE(steam.IsReady()) << file;
      EXPECT_EQ(steam.GetStat(u"score"), -1) << file;
    }
    ASSERT_EQ(log.lines.size(), 1u) << file << "\n" << log.Joined();
    // Tests only how the message begins; what comes after the layer number is left open.
    EXPECT_EQ(log.lines[0].rfind("Steam library " + path + " does not offer store layer 1", 0), 0u) << log.lines[0];
    EXPECT_TRUE(standIn->calls.empty()) << file;
  }
}

// The absent file is treated as normal, so nothing is logged. Reads answer -1 or false, changes
// answer false, the getters give null, and the calls without a result can still be made.
TEST(SteamSDK, WithoutALibraryFileNothingIsLoggedAndNothingIsAvailable) {
  TempTree tree;
  TLogCapture log;
  TSteamSDK steam(tree.Wide("libsteam_api.so"));
  EXPECT_FALSE(steam.IsReady());
  EXPECT_EQ(steam.GetStat(u"score"), -1);
  EXPECT_FALSE(steam.GetAchievement(u"a"));
  EXPECT_FALSE(steam.SetAchievement(u"a"));
  EXPECT_FALSE(steam.ClearAchievement(u"a"));
  EXPECT_FALSE(steam.SetStat(u"score", 1));
  EXPECT_FALSE(steam.ResetStats(true));
  EXPECT_FALSE(steam.OpenOverlayWebPage(u"https://example.org"));
  steam.DeleteCloudFile(u"slot.dat");
  steam.RunCallbacks();
  EXPECT_EQ(steam.GetController(), nullptr);
  EXPECT_EQ(steam.GetApps(), nullptr);
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

TEST(SteamSDK, TheDefaultPathIsTheLibraryInTheDataFolder) {
  // The test program's folder holds the stand-in under the vendor's name.
  TSteamStandIn* standIn = SteamStandIn(kSteam);
  ASSERT_NE(standIn, nullptr);
  TLogCapture log;
  // Built without a path, so the client has to find the library by itself.
  TSteamSDK steam;
  EXPECT_TRUE(steam.IsReady()) << log.Joined();
  // Compares the files and not the spelling of the paths, so a different way of writing the same
  // location still passes.
  EXPECT_TRUE(std::filesystem::equivalent(U(steam.GetLibraryPath()), kSteam)) << U(steam.GetLibraryPath());
  EXPECT_TRUE(std::filesystem::equivalent(PosixPath(TSteamSDK::DefaultLibraryPath()), kSteam));
}

// Starts each test with a fully initialised client, since the constructor does all of that work.
// The calls it made are emptied, so the expected lists hold only the test's own operations.
class ReadySteam : public ::testing::Test {
 protected:
  void SetUp() override {
    standIn = SteamStandIn(kSteam);
    ASSERT_NE(standIn, nullptr);
    steam = std::make_unique<TSteamSDK>(W(kSteam));
    ASSERT_TRUE(steam->IsReady());
    standIn->calls.clear();
  }
  // Not owned here. The loader keeps the library open, so this can still be read after the client
  // has been destroyed.
  TSteamStandIn* standIn = nullptr;
  // A pointer, so that a test can destroy the client early and check the teardown.
  std::unique_ptr<TSteamSDK> steam;
};

TEST_F(ReadySteam, ChangesAreStoredAndTrueOnlyWhenTheChangeAndTheStoreSucceed) {
  struct Case {
    const char* what;
    const char* failing;  // "" for none
    std::function<bool(TSteamSDK&)> run;
    bool result;
    Lines calls;
  };
  // A failed change is not followed by StoreStats; a failed store turns a successful change into
  // false. The overlay case has no store step, since it changes no statistics. In the first case
  // the wide Ä must arrive as the two UTF-8 bytes C3 84.
  const std::vector<Case> cases = {
      {"set", "", [](TSteamSDK& s) { return s.SetAchievement(u"ACH_Ä"); }, true,
       {"SetAchievement(ACH_\xC3\x84)", "StoreStats"}},
      {"set, store fails", "StoreStats", [](TSteamSDK& s) { return s.SetAchievement(u"A"); }, false,
       {"SetAchievement(A)", "StoreStats"}},
      {"set fails", "SetAchievement", [](TSteamSDK& s) { return s.SetAchievement(u"A"); }, false,
       {"SetAchievement(A)"}},
      {"clear", "", [](TSteamSDK& s) { return s.ClearAchievement(u"A"); }, true, {"ClearAchievement(A)", "StoreStats"}},
      {"clear, store fails", "StoreStats", [](TSteamSDK& s) { return s.ClearAchievement(u"A"); }, false,
       {"ClearAchievement(A)", "StoreStats"}},
      {"stat", "", [](TSteamSDK& s) { return s.SetStat(u"score", -12); }, true, {"SetStat(score,-12)", "StoreStats"}},
      {"stat, store fails", "StoreStats", [](TSteamSDK& s) { return s.SetStat(u"score", 3); }, false,
       {"SetStat(score,3)", "StoreStats"}},
      {"stat fails", "SetStat", [](TSteamSDK& s) { return s.SetStat(u"score", 3); }, false, {"SetStat(score,3)"}},
      {"reset with achievements", "", [](TSteamSDK& s) { return s.ResetStats(true); }, true,
       {"ResetAllStats(true)", "StoreStats"}},
      {"reset without", "", [](TSteamSDK& s) { return s.ResetStats(false); }, true,
       {"ResetAllStats(false)", "StoreStats"}},
      {"reset fails", "ResetAllStats", [](TSteamSDK& s) { return s.ResetStats(false); }, false,
       {"ResetAllStats(false)"}},
      {"overlay", "", [](TSteamSDK& s) { return s.OpenOverlayWebPage(u"https://example.org/?q=1"); }, true,
       {"ActivateGameOverlayToWebPage(https://example.org/?q=1)"}},
  };
  for (const Case& c : cases) {
    standIn->calls.clear();
    // Emptied for each case, or the call that failed in the case before would keep failing.
    standIn->failing = {};
    if (*c.failing) standIn->failing.insert(c.failing);
    EXPECT_EQ(c.run(*steam), c.result) << c.what;
    EXPECT_EQ(standIn->calls, c.calls) << c.what;
  }
}

TEST_F(ReadySteam, ReadsGiveTheValueOrTheNotAvailableAnswer) {
  standIn->stats["score"] = 41;
  standIn->achieved.insert("won");
  EXPECT_EQ(steam->GetStat(u"score"), 41);
  // An unknown name gives -1, the same answer as a failed call, so a caller cannot tell the two
  // apart.
  EXPECT_EQ(steam->GetStat(u"unknown"), -1);
  EXPECT_TRUE(steam->GetAchievement(u"won"));
  EXPECT_FALSE(steam->GetAchievement(u"lost"));
  // The stored 41 and the unlocked achievement stay in place, so the changed answers below come
  // from the failing calls alone.
  standIn->failing = {"GetStat", "GetAchievement"};
  EXPECT_EQ(steam->GetStat(u"score"), -1);
  // A failing call writes nothing: not achieved.
  EXPECT_FALSE(steam->GetAchievement(u"won"));
  // All six reads reached the library, the two failing ones included: a failure does not make the
  // client skip the call.
  EXPECT_EQ(standIn->calls, (Lines{"GetStat(score)", "GetStat(unknown)", "GetAchievement(won)", "GetAchievement(lost)",
                                   "GetStat(score)", "GetAchievement(won)"}));
}

TEST_F(ReadySteam, TheCloudCopyIsDeletedByItsNormalisedPathAndAFailureIsAWarning) {
  {
    TLogCapture log;
    steam->DeleteCloudFile(u"\\home\\u\\Savegames//bookmark03.dat");
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
  standIn->failing.insert("FileDelete");
  TLogCapture log;
  steam->DeleteCloudFile(u"a/b.dat");
  EXPECT_EQ(log.lines, Lines{"Delete savegame from steam cloud failed"});
  // The calls were not emptied in between, so the list holds the successful deletion as well as
  // the failed one.
  EXPECT_EQ(standIn->calls, (Lines{"FileDelete(\\home\\u\\Savegames\\bookmark03.dat)", "FileDelete(a\\b.dat)"}));
  {
    // The warning is the caller's level test.
    const int32_t level = LogLevel;
    SetLogLevel(kLogError);
    TLogCapture quiet;
    steam->DeleteCloudFile(u"a/b.dat");
    SetLogLevel(level);
    EXPECT_TRUE(quiet.lines.empty());
  }
}

TEST_F(ReadySteam, ThePumpRunsTheControllerFrameAndTeardownShutsDownButKeepsTheLibrary) {
  steam->RunCallbacks();
  steam->RunCallbacks();
  // Two pumps, two controller frames: each RunCallbacks runs exactly one.
  EXPECT_EQ(standIn->calls, (Lines{"RunFrame", "RunFrame"}));
  standIn->calls.clear();
  steam.reset();
  EXPECT_EQ(standIn->calls, Lines{"SteamAPI_Shutdown"});
}

// The client is destroyed at the end of the block, and only then is the process asked whether the
// file is still loaded. This library lacks the callbacks export, which the client does not need to
// be ready.
TEST(SteamSDK, TeardownLeavesTheLibraryLoaded) {
  // A file this test does not load itself.
  const std::string path = StandInPath("steam_without_SteamAPI_RunCallbacks.so");
  {
    TLogCapture quiet;
    TSteamSDK steam(W(path));
    ASSERT_TRUE(steam.IsReady());
  }
  EXPECT_TRUE(IsLoaded(path));
}

// The script commands reach the client through the store hooks that the
// holder installs.
TEST_F(ReadySteam, TheCommandHooksReachTheClientOfTheHolder) {
  TGameClientSDK holder(W(kSteam), W("/nonexistent/libGalaxy.so"));
  SetRegisteredGameClientSDK(&holder);
  InstallStoreClientHooks();
  const TStoreClientHooks& hooks = GetStoreClientHooks();
  // Tests that the hook is set before calling it, so an installation that left it out fails the
  // check and does not crash.
  ASSERT_TRUE(hooks.steamReady && hooks.steamReady());
  ASSERT_FALSE(hooks.galaxyAvailable());
  // Drops the calls of the holder's own construction, which ran the whole initialisation again.
  standIn->calls.clear();
  standIn->failing = {};
  standIn->stats["score"] = 7;
  EXPECT_TRUE(hooks.steamSetAchievement(u"A"));
  EXPECT_TRUE(hooks.steamClearAchievement(u"A"));
  EXPECT_TRUE(hooks.steamSetStat(u"score", 8));
  EXPECT_TRUE(hooks.steamResetStats(false));
  // Expects 8 and not the 7 set up above, so the value written through one hook is read back
  // through another.
  EXPECT_EQ(hooks.steamGetStat(u"score"), 8);
  EXPECT_TRUE(hooks.steamOpenOverlayWebPage(u"https://example.org/"));
  const Lines expected = {"SetAchievement(A)", "StoreStats", "ClearAchievement(A)", "StoreStats",
                          "SetStat(score,8)",  "StoreStats", "ResetAllStats(false)", "StoreStats"};
  // Fatal, because the next line takes an iterator that many entries past the beginning. Only this
  // prefix is compared; the calls for the read and the overlay come after it and are left
  // unchecked.
  ASSERT_GE(standIn->calls.size(), expected.size());
  EXPECT_EQ(Lines(standIn->calls.begin(), standIn->calls.begin() + expected.size()), expected);
  // Galaxy is not there: its entries answer their failure values.
  EXPECT_FALSE(hooks.galaxyInit(u"id", u"secret"));
  EXPECT_EQ(hooks.galaxyGetStat(u"score"), -1);
  // The holder is a local object, so the hooks and the registered pointer are withdrawn before it
  // is destroyed. Otherwise the pointer would outlive it and later tests could reach a dead
  // client.
  RemoveStoreClientHooks();
  SetRegisteredGameClientSDK(nullptr);
}

}  // namespace

}  // namespace steam_sdk_test
