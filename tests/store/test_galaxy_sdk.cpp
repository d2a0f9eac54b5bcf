// The GOG Galaxy client over the stand-in library: loading, the one-time
// init, the listeners answering during the pump, errors, the overlay and
// the teardown.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/game_client_sdk.h"
#include "store/support/standin_loader.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace galaxy_sdk_test {

namespace {

using Lines = std::vector<std::string>;

std::string StandInPath(const std::string& file) { return std::string(KES_BINARY_DIR) + "/tests/store/" + file; }
const std::string kGalaxy = StandInPath("libGalaxy.so");

const Lines kInitCalls = {"Init(id-1,s3cret,false)", "GetUser", "GetStats", "GetUtils", "GetRegistrar",
                          "Register(12)", "Register(7)", "Register(41)", "SignedIn", "SignIn(false)"};

// The constructor alone loads the library and asks the factory for the instance, so each case is
// decided before the client exists. A missing factory leaves the call list empty, while a null
// instance still shows the one factory call.
TEST(GalaxySDK, ConstructionLogsEachStep) {
  struct Case {
    const char* what;
    std::string file;
    std::function<void(TGalaxyStandIn&)> setUp;
    bool available;
    Lines log;
    Lines calls;
  };
  const std::vector<Case> cases = {
      {"everything there", "libGalaxy.so", [](TGalaxyStandIn&) {}, true, {"Loaded galaxy library."},
       {"CreateInstance"}},
      {"no instance", "libGalaxy.so", [](TGalaxyStandIn& g) { g.instanceNull = true; }, false,
       {"Loaded galaxy library.", "Galaxy client not active."}, {"CreateInstance"}},
      {"no factory", "galaxy_without_factory.so", [](TGalaxyStandIn&) {}, false,
       {"Loaded galaxy library.", "GalaxyClient not found in: " + StandInPath("galaxy_without_factory.so")}, {}},
  };
  for (const Case& c : cases) {
    // Fetching the control also resets it, so no switch or recorded call from the case before is
    // carried over.
    TGalaxyStandIn* standIn = GalaxyStandIn(StandInPath(c.file));
    ASSERT_NE(standIn, nullptr);
    c.setUp(*standIn);
    // The capture has to exist before the client, since the expected lines are written while the
    // client is constructed.
    TLogCapture log;
    TGalaxySDK galaxy(W(StandInPath(c.file)));
    EXPECT_EQ(galaxy.IsAvailable(), c.available) << c.what;
    EXPECT_EQ(galaxy.IsReady(false), c.available) << c.what;
    EXPECT_EQ(log.lines, c.log) << c.what;
    // Compared while the client is still alive; with an instance, its teardown would add a
    // Shutdown to the list.
    EXPECT_EQ(standIn->calls, c.calls) << c.what;
  }
}

// The version is judged before the factory is called: the library loads, one line explains the
// refusal, and from then on the client behaves as if there were no library. The client lives in an
// inner block so that the empty call list at the end covers its teardown too.
TEST(GalaxySDK, ALibraryWithoutThisLayersVersionIsNeverCalled) {
  const std::string path = StandInPath("galaxy_unversioned.so");
  TGalaxyStandIn* standIn = GalaxyStandIn(path);
  ASSERT_NE(standIn, nullptr);
  TLogCapture log;
  {
    TGalaxySDK galaxy(W(path));
    EXPECT_FALSE(galaxy.IsAvailable());
    EXPECT_FALSE(galaxy.Init(u"id", u"secret"));
    galaxy.ProcessData();
  }
  // Fatal, because the next check reads the first line and must not index an empty list.
  ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
  // Finding the text at position 0 with rfind is a starts-with test, so whatever follows the layer
  // number in the message is left open.
  EXPECT_EQ(log.lines[0].rfind("Galaxy library " + path + " does not offer store layer 1", 0), 0u) << log.lines[0];
  EXPECT_TRUE(standIn->calls.empty());
}

// A missing file is an ordinary situation and not an error: the client stays silent, its requests
// answer false, -1 or null, and the pump can still be called.
TEST(GalaxySDK, WithoutALibraryFileNothingIsLoggedAndNothingIsAvailable) {
  TempTree tree;
  TLogCapture log;
  TGalaxySDK galaxy(tree.Wide("libGalaxy.so"));
  EXPECT_FALSE(galaxy.IsAvailable());
  EXPECT_FALSE(galaxy.IsReady(false));
  EXPECT_FALSE(galaxy.IsReady(true));
  EXPECT_FALSE(galaxy.Init(u"id", u"secret"));
  EXPECT_EQ(galaxy.GetStat(u"score"), -1);
  EXPECT_FALSE(galaxy.OpenOverlayWebPage(u"https://example.org"));
  galaxy.ProcessData();
  EXPECT_EQ(galaxy.GetInstance(), nullptr);
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

// The check comes after the block that holds the client. It therefore shows that Init, the pump
// and the destructor all leave the library alone when the factory gave null, so there is not even
// a Shutdown.
TEST(GalaxySDK, WithoutAnInstanceNothingIsCalledAfterTheFactory) {
  TGalaxyStandIn* standIn = GalaxyStandIn(kGalaxy);
  ASSERT_NE(standIn, nullptr);
  standIn->instanceNull = true;
  {
    TLogCapture quiet;
    TGalaxySDK galaxy(W(kGalaxy));
    EXPECT_FALSE(galaxy.Init(u"id", u"secret"));
    galaxy.ProcessData();
    EXPECT_FALSE(galaxy.CheckError());
  }
  EXPECT_EQ(standIn->calls, Lines{"CreateInstance"});
}

// Gives each test a client that has its instance but has not run Init. Tests that need statistics
// call MakeUsable first. The recorded calls are emptied after construction, so expectations start
// with what the test itself does.
class Galaxy : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last reported error name is kept for the class and not for one client. Left over from an
    // earlier test, it would suppress a log line that this test expects.
    TGalaxySDK::ForgetReportedError();
    // Comes before the client is built, because the reset would otherwise wipe state the
    // constructor had already used.
    standIn = GalaxyStandIn(kGalaxy);
    ASSERT_NE(standIn, nullptr);
    TLogCapture quiet;
    galaxy = std::make_unique<TGalaxySDK>(W(kGalaxy));
    ASSERT_TRUE(galaxy->IsAvailable());
    standIn->calls.clear();
  }
  // Init, sign-in and retrieval, as the pumps deliver them.
  void MakeUsable() {
    // Two pumps are needed. SignIn queued the authentication event; the first pump delivers it and
    // the client answers by requesting the statistics, which queues the retrieval event for the
    // second pump. After one pump IsReady(true) is still false.
    TLogCapture quiet;
    ASSERT_TRUE(galaxy->Init(u"id-1", u"s3cret"));
    galaxy->ProcessData();
    galaxy->ProcessData();
    ASSERT_TRUE(galaxy->IsReady(true));
    standIn->calls.clear();
  }
  // Not owned here. The loader never closes its handle, so the control stays readable after the
  // client is destroyed, which the teardown tests rely on.
  TGalaxyStandIn* standIn = nullptr;
  // Held by pointer so that a test can destroy the client in mid-test with reset() and then look
  // at the calls this made.
  std::unique_ptr<TGalaxySDK> galaxy;
};

TEST_F(Galaxy, InitRegistersTheListenersSignsInAndHappensOnce) {
  TLogCapture log;
  EXPECT_TRUE(galaxy->Init(u"id-1", u"s3cret"));
  EXPECT_EQ(standIn->calls, kInitCalls);
  // One entry for each of the three Register calls in the list above.
  EXPECT_EQ(standIn->listeners.size(), 3u);
  // Not usable before the listeners answered; the pump does not need a frame to be ready.
  EXPECT_TRUE(galaxy->IsReady(false));
  EXPECT_FALSE(galaxy->IsReady(true));
  standIn->calls.clear();
  // Different credentials do not start a second initialisation: the repeat answers false and
  // reaches the library with no call at all.
  EXPECT_FALSE(galaxy->Init(u"id-2", u"other"));
  EXPECT_TRUE(standIn->calls.empty());
  // The secret is never logged.
  EXPECT_FALSE(log.Joined().find("s3cret") != std::string::npos) << log.Joined();
}

TEST_F(Galaxy, InitSkipsTheSignInWhenSignedInAndFailsOnAnErrorOrAMissingInterface) {
  {
    // Uses up the fixture's client, as Init works once per client; the table below therefore
    // builds a fresh one for each case.
    standIn->signedIn = true;
    EXPECT_TRUE(galaxy->Init(u"id-1", u"s3cret"));
    EXPECT_EQ(standIn->calls, Lines(kInitCalls.begin(), kInitCalls.end() - 1));
  }
  struct Case {
    const char* what;
    std::function<void(TGalaxyStandIn&)> setUp;
    Lines calls;
    Lines log;
  };
  // User, Stats and Utils are all fetched before any of them is tested, so a null in any of the
  // three gives the same calls. The registrar is requested only when those three are there, and
  // without it no listener is registered. Only the init error leaves a log line.
  const std::vector<Case> cases = {
      {"init error", [](TGalaxyStandIn& g) { g.errors["Init"] = {"InvalidArgument", "bad id"}; },
       {"Init(id-1,s3cret,false)"}, {"Galaxy client: (InvalidArgument) bad id"}},
      {"no user", [](TGalaxyStandIn& g) { g.nullInterface = "User"; },
       {"Init(id-1,s3cret,false)", "GetUser", "GetStats", "GetUtils"}, {}},
      {"no stats", [](TGalaxyStandIn& g) { g.nullInterface = "Stats"; },
       {"Init(id-1,s3cret,false)", "GetUser", "GetStats", "GetUtils"}, {}},
      {"no utils", [](TGalaxyStandIn& g) { g.nullInterface = "Utils"; },
       {"Init(id-1,s3cret,false)", "GetUser", "GetStats", "GetUtils"}, {}},
      {"no registrar", [](TGalaxyStandIn& g) { g.nullInterface = "Registrar"; },
       {"Init(id-1,s3cret,false)", "GetUser", "GetStats", "GetUtils", "GetRegistrar"}, {}},
  };
  for (const Case& c : cases) {
    // The name remembered from another case must not hide the error line this one expects.
    TGalaxySDK::ForgetReportedError();
    standIn = GalaxyStandIn(kGalaxy);
    c.setUp(*standIn);
    TLogCapture quiet;
    TGalaxySDK fresh(W(kGalaxy));
    // Drops the constructor's factory call; the second capture starts here for the same reason,
    // after the line about loading.
    standIn->calls.clear();
    TLogCapture log;
    EXPECT_FALSE(fresh.Init(u"id-1", u"s3cret")) << c.what;
    EXPECT_EQ(standIn->calls, c.calls) << c.what;
    EXPECT_EQ(log.lines, c.log) << c.what;
  }
}

TEST_F(Galaxy, TheListenersAnswerDuringThePumpAndTheStatisticsBecomeUsable) {
  ASSERT_TRUE(galaxy->Init(u"id-1", u"s3cret"));
  standIn->stats["score"] = 12;
  standIn->calls.clear();
  // Nothing reaches the library before the statistics were retrieved.
  EXPECT_EQ(galaxy->GetStat(u"score"), -1);
  EXPECT_FALSE(galaxy->SetStat(u"score", 1));
  EXPECT_FALSE(galaxy->SetAchievement(u"a"));
  EXPECT_FALSE(galaxy->ClearAchievement(u"a"));
  EXPECT_FALSE(galaxy->GetAchievement(u"a"));
  EXPECT_FALSE(galaxy->ResetStats());
  EXPECT_TRUE(standIn->calls.empty());

  TLogCapture log;
  // The first pump brings only the authentication. The client requests the statistics from within
  // that event, which is why the request is recorded after ProcessData.
  galaxy->ProcessData();
  EXPECT_EQ(log.lines, Lines{"Galaxy client: Auth successfully"});
  EXPECT_EQ(standIn->calls, (Lines{"ProcessData", "RequestUserStatsAndAchievements(0)"}));
  EXPECT_FALSE(galaxy->IsReady(true));
  galaxy->ProcessData();
  EXPECT_EQ(log.lines.back(), "Galaxy client: Achievements and Stats retrieved");
  EXPECT_TRUE(galaxy->IsReady(true));
  EXPECT_EQ(galaxy->GetStat(u"score"), 12);

  // A failed retrieval makes them unusable again.
  standIn->pending.push_back("retrieveFailed");
  galaxy->ProcessData();
  EXPECT_EQ(log.lines.back(), "Galaxy client: Achievements and Stats not retrieved");
  EXPECT_FALSE(galaxy->IsReady(true));
  EXPECT_EQ(galaxy->GetStat(u"score"), -1);
}

TEST_F(Galaxy, AuthFailuresAndOverlayChangesAreLogged) {
  ASSERT_TRUE(galaxy->Init(u"id-1", u"s3cret"));
  // Init queued an authentication event through SignIn; left in place, it would be delivered
  // together with an event put there by this test.
  standIn->pending.clear();
  struct Case {
    std::string event;
    Lines log;
  };
  // Codes 4 and 6 are delivered like the others but are expected to log nothing, so their empty
  // lists are deliberate expectations.
  const std::vector<Case> cases = {
      {"authFailure 0", {"Galaxy Client: Auth (Undefined error)"}},
      {"authFailure 1", {"Galaxy Client: Auth (Galaxy Service is not installed properly or fails to start)"}},
      {"authFailure 2", {"Galaxy Client: Auth (Galaxy Service is not signed in properly)"}},
      {"authFailure 3", {"Galaxy Client: Auth (Unable to communicate with backend services)"}},
      {"authFailure 4", {}},
      {"authFailure 5", {"Galaxy Client: Auth (Username or password is invalid)"}},
      {"authFailure 6", {}},
      {"authLost", {"Galaxy Client: Auth (Lost)"}},
      {"overlay 4", {"GalaxyOverlay state: 4"}},
  };
  for (const Case& c : cases) {
    standIn->pending = {c.event};
    TLogCapture log;
    galaxy->ProcessData();
    EXPECT_EQ(log.lines, c.log) << c.event;
  }
  // The failures are warnings.
  standIn->pending = {"authLost"};
  // Captures at warning level, so the line is counted only if it was logged as at least a warning.
  TLogCapture warnings(kLogWarning);
  galaxy->ProcessData();
  EXPECT_EQ(warnings.lines.size(), 1u);
}

TEST_F(Galaxy, EachOperationCallsTheStatsAndStoresChanges) {
  MakeUsable();
  standIn->stats["score"] = 7;
  standIn->unlocked.insert("found");
  struct Case {
    const char* what;
    std::function<bool(TGalaxySDK&)> run;
    Lines calls;
  };
  const std::vector<Case> cases = {
      {"set", [](TGalaxySDK& g) { return g.SetAchievement(u"won"); },
       {"SetAchievement(won)", "StoreStatsAndAchievements"}},
      {"clear", [](TGalaxySDK& g) { return g.ClearAchievement(u"won"); },
       {"ClearAchievement(won)", "StoreStatsAndAchievements"}},
      {"get", [](TGalaxySDK& g) { return g.GetAchievement(u"found"); }, {"GetAchievement(found,0)"}},
      {"get unset", [](TGalaxySDK& g) { return !g.GetAchievement(u"won"); }, {"GetAchievement(won,0)"}},
      {"stat", [](TGalaxySDK& g) { return g.GetStat(u"score") == 7; }, {"GetStatInt(score,0)"}},
      {"set stat", [](TGalaxySDK& g) { return g.SetStat(u"score", -3); },
       {"SetStatInt(score,-3)", "StoreStatsAndAchievements"}},
      {"reset", [](TGalaxySDK& g) { return g.ResetStats(); },
       {"ResetStatsAndAchievements", "StoreStatsAndAchievements"}},
  };
  for (const Case& c : cases) {
    standIn->calls.clear();
    EXPECT_TRUE(c.run(*galaxy)) << c.what;
    EXPECT_EQ(standIn->calls, c.calls) << c.what;
  }
}

TEST_F(Galaxy, EveryReportedErrorFailsItsCallButIsLoggedOncePerName) {
  MakeUsable();
  struct Case {
    const char* what;
    const char* failingCall;
    std::function<bool(TGalaxySDK&)> run;  // true when the call reported success
    Lines calls;
  };
  // When the change itself reports an error, the store call is not made. When only the store
  // fails, both calls appear, yet the result is still a failure.
  const std::vector<Case> cases = {
      {"set", "SetAchievement", [](TGalaxySDK& g) { return g.SetAchievement(u"a"); }, {"SetAchievement(a)"}},
      {"set, store", "StoreStatsAndAchievements", [](TGalaxySDK& g) { return g.SetAchievement(u"a"); },
       {"SetAchievement(a)", "StoreStatsAndAchievements"}},
      {"clear", "ClearAchievement", [](TGalaxySDK& g) { return g.ClearAchievement(u"a"); }, {"ClearAchievement(a)"}},
      {"get", "GetAchievement", [](TGalaxySDK& g) { return g.GetAchievement(u"a"); }, {"GetAchievement(a,0)"}},
      {"stat", "GetStatInt", [](TGalaxySDK& g) { return g.GetStat(u"a") != -1; }, {"GetStatInt(a,0)"}},
      {"set stat", "SetStatInt", [](TGalaxySDK& g) { return g.SetStat(u"a", 1); }, {"SetStatInt(a,1)"}},
      {"reset, store", "StoreStatsAndAchievements", [](TGalaxySDK& g) { return g.ResetStats(); },
       {"ResetStatsAndAchievements", "StoreStatsAndAchievements"}},
  };
  for (const Case& c : cases) {
    // Unlocked again for each case, so that a false answer from the get case comes from the error
    // and not from a locked achievement.
    standIn->unlocked.insert("a");
    standIn->errors = {{c.failingCall, {"Unauthorized", "not signed in"}}};
    TGalaxySDK::ForgetReportedError();
    // The same failing call runs twice. Round 0 logs the error and round 1 stays silent, but both
    // rounds return failure and make the same calls: only the log line is held back.
    for (int time = 0; time < 2; ++time) {
      standIn->calls.clear();
      TLogCapture log;
      EXPECT_FALSE(c.run(*galaxy)) << c.what << " " << time;
      EXPECT_EQ(standIn->calls, c.calls) << c.what << " " << time;
      EXPECT_EQ(log.lines, time == 0 ? Lines{"Galaxy client: (Unauthorized) not signed in"} : Lines{})
          << c.what << " " << time;
    }
  }
  // Another name is logged again, and the first one after it too.
  standIn->calls.clear();
  // Only the latest name is remembered. It is Unauthorized when the loop ends, so Timeout is new
  // and logged; that replaces the memory, so Unauthorized counts as new again.
  TLogCapture log;
  standIn->errors = {{"GetStatInt", {"Timeout", "late"}}};
  EXPECT_EQ(galaxy->GetStat(u"a"), -1);
  standIn->errors = {{"GetStatInt", {"Unauthorized", "not signed in"}}};
  EXPECT_EQ(galaxy->GetStat(u"a"), -1);
  EXPECT_EQ(log.lines, (Lines{"Galaxy client: (Timeout) late", "Galaxy client: (Unauthorized) not signed in"}));
  // Without an error the calls succeed again.
  standIn->errors.clear();
  EXPECT_TRUE(galaxy->SetAchievement(u"a"));
}

TEST_F(Galaxy, ThePumpChecksTheLastErrorFirst) {
  MakeUsable();
  standIn->errors = {{"GetStatInt", {"Unauthorized", "not signed in"}}};
  {
    TLogCapture quiet;
    galaxy->GetStat(u"a");
  }
  // Without this the name would still be remembered from the GetStat above and the pump would log
  // nothing, whether or not it checked.
  TGalaxySDK::ForgetReportedError();
  standIn->calls.clear();
  TLogCapture log;
  galaxy->ProcessData();
  EXPECT_EQ(log.lines, Lines{"Galaxy client: (Unauthorized) not signed in"});
  // The error is reported but does not hold back the pump: ProcessData still reaches the library.
  EXPECT_EQ(standIn->calls, Lines{"ProcessData"});
}

TEST_F(Galaxy, TheOverlayOpensOnlyInStateFour) {
  {
    // Before Init there are no utilities.
    standIn->overlayState = 4;
    // The state is already 4 here, so the refusal comes from the missing Init alone.
    EXPECT_FALSE(galaxy->OpenOverlayWebPage(u"https://example.org"));
  }
  MakeUsable();
  // The neighbours 3 and 5 show that the test is for equality and not for a minimum. The state is
  // read anew on each attempt, and the page is passed on only for 4.
  for (int32_t state : {0, 1, 3, 4, 5, 41}) {
    standIn->overlayState = state;
    standIn->calls.clear();
    EXPECT_EQ(galaxy->OpenOverlayWebPage(u"https://example.org/a"), state == 4) << state;
    const Lines expected = state == 4 ? Lines{"GetOverlayState", "ShowOverlayWithWebPage(https://example.org/a)"}
                                      : Lines{"GetOverlayState"};
    EXPECT_EQ(standIn->calls, expected) << state;
  }
}

TEST_F(Galaxy, TeardownUnregistersTheListenersThenShutsDown) {
  MakeUsable();
  galaxy.reset();
  EXPECT_EQ(standIn->calls, (Lines{"Unregister(12)", "Unregister(7)", "Unregister(41)", "Shutdown"}));
  EXPECT_TRUE(standIn->listeners.empty());
}

// Shutdown depends on having an instance, not on Init having run. No listener was registered, so
// there is none to remove.
TEST_F(Galaxy, TeardownWithoutInitOnlyShutsDown) {
  galaxy.reset();
  EXPECT_EQ(standIn->calls, Lines{"Shutdown"});
}

}  // namespace

}  // namespace galaxy_sdk_test
