// The game client commands: the values without a client, and with stand-in
// clients in the store hooks, which client's answer wins.
#include <gtest/gtest.h>

#include "foundation/text/text_convert.h"
#include "player_commands_fixture.h"

namespace commandtest {
namespace {

// What the stand-in clients were asked, and what they answer.
struct TStandIns {
  // Requests in the order they were made, so a test can check who was asked first as well as what.
  std::vector<std::string> calls;
  // Both clients start out unusable; a test switches on the ones it needs.
  bool steam = false;
  bool galaxy = false;
  // The two clients answer differently, here and in the stats below, so the result alone tells
  // whose answer was returned.
  bool steamAnswer = true;
  bool galaxyAnswer = false;
  int32_t steamStat = 11;
  int32_t galaxyStat = 22;
};
// One shared instance, because the hooks capture nothing and have to reach their state through a
// function.
TStandIns& Clients() {
  static TStandIns clients;
  return clients;
}
// Records the request before answering; the flag picks whose yes or no is returned and does not
// affect the recorded text.
bool Ask(const std::string& call, bool galaxy) {
  Clients().calls.push_back(call);
  return galaxy ? Clients().galaxyAnswer : Clients().steamAnswer;
}
std::string U(const TString& s) { return WideToUtf8(s); }

TStoreClientHooks StandInHooks() {
  TStoreClientHooks h;
  // Readiness is looked up on every call, so a test may switch a client on or off after the hooks
  // are installed.
  h.steamReady = [] { return Clients().steam; };
  h.galaxyAvailable = [] { return Clients().galaxy; };
  h.steamGetAchievement = [](const TString& n) { return Ask("steam get " + U(n), false); };
  h.steamSetAchievement = [](const TString& n) { return Ask("steam set " + U(n), false); };
  h.steamClearAchievement = [](const TString& n) { return Ask("steam clear " + U(n), false); };
  // A stat is a number, so Ask serves only to record the request and its answer is dropped.
  h.steamGetStat = [](const TString& n) {
    Ask("steam stat " + U(n), false);
    return Clients().steamStat;
  };
  h.steamSetStat = [](const TString& n, int32_t v) { return Ask("steam stat " + U(n) + "=" + std::to_string(v), false); };
  h.steamResetStats = [](bool all) { return Ask(std::string("steam reset ") + (all ? "all" : "stats"), false); };
  h.galaxyGetAchievement = [](const TString& n) { return Ask("galaxy get " + U(n), true); };
  h.galaxySetAchievement = [](const TString& n) { return Ask("galaxy set " + U(n), true); };
  h.galaxyClearAchievement = [](const TString& n) { return Ask("galaxy clear " + U(n), true); };
  h.galaxyGetStat = [](const TString& n) {
    Ask("galaxy stat " + U(n), true);
    return Clients().galaxyStat;
  };
  h.galaxySetStat = [](const TString& n, int32_t v) { return Ask("galaxy stat " + U(n) + "=" + std::to_string(v), true); };
  h.galaxyResetStats = [] { return Ask("galaxy reset", true); };
  // Only the length of the secret is recorded: 'top-secret-value' appears as 16.
  h.galaxyInit = [](const TString& id, const TString& secret) {
    return Ask("galaxy init " + U(id) + " " + std::to_string(secret.size()), true);
  };
  return h;
}

class StoreCommands : public PlayerCommands {
 protected:
  // The static state outlives a test, so it goes back to its defaults before each one. The hooks
  // are not reset here; each test installs its own.
  StoreCommands() { Clients() = TStandIns(); }
};

TEST_F(StoreCommands, WithoutAClientTheNoClientValues) {
  SetStoreClientHooks(StandInHooks());  // present, but neither client usable
  TLogCapture log(kLogWarning);
  const std::pair<const char*, const char*> cases[] = {
      {"getGameClientStat('s')", "0"},
      {"getGameClientAchievement('a')", "false"},
      {"setGameClientAchievement('a')", "false"},
      {"setGameClientStat('s', 3)", "false"},
      {"resetGameClientStats(true)", "false"},
      {"initGameClient('id', 'secret')", "false"},
  };
  for (const auto& [code, value] : cases) EXPECT_EQ(Eval(std::string("return ") + code), value) << code;
  SetStoreClientHooks(TStoreClientHooks());  // and with no hooks at all
  for (const auto& [code, value] : cases) EXPECT_EQ(Eval(std::string("return ") + code), value) << code;
  // Holds for both rounds: with the hooks present but neither client ready, no request may get
  // past the readiness check.
  EXPECT_TRUE(Clients().calls.empty());
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

TEST_F(StoreCommands, BothClientsAreAskedAndGalaxyWins) {
  SetStoreClientHooks(StandInHooks());
  Clients().steam = true;
  Clients().galaxy = true;
  struct Case {
    const char* code;
    const char* value;
    std::vector<std::string> calls;
  };
  // Steam answers true and Galaxy false, so a false shows that Galaxy's answer replaced Steam's;
  // for the stat it is 22 over 11. Steam is asked first in each row. The flag clr=true turns the
  // set into a clear, while clear=false leaves it a set.
  const Case cases[] = {
      {"getGameClientAchievement('a')", "false", {"steam get a", "galaxy get a"}},
      {"setGameClientAchievement('a')", "false", {"steam set a", "galaxy set a"}},
      {"setGameClientAchievement('a', {flags=1, clr=true})", "false", {"steam clear a", "galaxy clear a"}},
      {"setGameClientAchievement('a', {flags=1, clear=false})", "false", {"steam set a", "galaxy set a"}},
      {"getGameClientStat('s')", "22", {"steam stat s", "galaxy stat s"}},
      {"setGameClientStat('s', -4)", "false", {"steam stat s=-4", "galaxy stat s=-4"}},
      // Without the argument Steam resets only the stats; Galaxy always all.
      {"resetGameClientStats()", "false", {"steam reset stats", "galaxy reset"}},
      {"resetGameClientStats(true)", "false", {"steam reset all", "galaxy reset"}},
  };
  for (const Case& c : cases) {
    // Emptied for each row, since the whole list is compared below.
    Clients().calls.clear();
    EXPECT_EQ(Eval(std::string("return ") + c.code), c.value) << c.code;
    EXPECT_EQ(Clients().calls, c.calls) << c.code;
  }
  // Steam alone gives its own answer.
  Clients().galaxy = false;
  // Only the first value, 11, is compared here, so the achievement gets its own check afterwards.
  EXPECT_EQ(Eval("return getGameClientStat('s'), getGameClientAchievement('a')"), "11");
  EXPECT_EQ(Eval("return getGameClientAchievement('a')"), "true");
}

TEST_F(StoreCommands, InitGameClientGoesToGalaxyOnlyAndLogsNoSecret) {
  SetStoreClientHooks(StandInHooks());
  Clients().steam = true;
  // Steam is ready and would answer true, so false with an empty call list means it was not asked.
  EXPECT_EQ(Eval("return initGameClient('client-id', 'top-secret-value')"), "false");
  EXPECT_TRUE(Clients().calls.empty());
  Clients().galaxy = true;
  // Success must differ from the false above, which came without any client being asked.
  Clients().galaxyAnswer = true;
  // Captured at kLogMax, not kLogWarning as in the first test, so that the secret would be noticed
  // in less serious lines too.
  TLogCapture log(kLogMax);
  EXPECT_EQ(Eval("return initGameClient('client-id', 'top-secret-value')"), "true");
  EXPECT_EQ(Clients().calls, std::vector<std::string>{"galaxy init client-id 16"});
  EXPECT_FALSE(log.Has("top-secret-value")) << log.Joined();
}

}  // namespace
}  // namespace commandtest
