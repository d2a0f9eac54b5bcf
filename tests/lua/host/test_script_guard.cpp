// The guard of Lua runs: a quit's interrupt ends a script that never
// returns (through every runner, past the script's own pcall, beside a
// tool's hook) with one line and leaves the state usable; a call that runs
// past the slow-call time is reported once with its stack; the state's
// memory ceiling is Lua's own out-of-memory error; os.exit in a hook is no
// failure of the hook.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "foundation/platform/process_globals.h"
#include "lua/host/hook_calls.h"
#include "lua/host/lua_host.h"
#include "lua/host/script_guard.h"
#include "lua/support/lua_session.h"
#include "support/log_capture.h"

namespace {

using luatest::TLuaSession;

// What the watchdog does once a quit has waited its grace, after `delay`.
class TLateInterrupt {
 public:
  explicit TLateInterrupt(std::chrono::milliseconds delay)
      : thread_([delay] {
          std::this_thread::sleep_for(delay);
          RequestScriptInterrupt();
          ArmLuaScriptGuard();
        }) {}
  ~TLateInterrupt() { thread_.join(); }

 private:
  std::thread thread_;
};

class ScriptGuard : public ::testing::Test {
 protected:
  void TearDown() override { ClearScriptInterrupt(); }
  TLuaSession session_;
};

int lineEvents = 0;
void CountLines(lua_State*, lua_Debug* ar) {
  if (ar->event == LUA_HOOKLINE) ++lineEvents;
}

TEST_F(ScriptGuard, AQuitInterruptsAScriptThatNeverReturnsWithOneLineAndTheStateGoesOn) {
  session_.Eval(
      "function spin() while true do end end "
      "function stubborn() while true do pcall(function() while true do end end) end end");
  const struct {
    const char* what;
    bool toolHook;
    std::function<bool()> run;
    const char* line;
  } cases[] = {
      {"hook function", false, [] { return CallHookFunction("spin", {}, {}); },
       "The Lua hook function 'spin' was interrupted at test:1: the player is quitting."},
      {"its own pcall", false, [] { return CallHookFunction("stubborn", {}, {}); },
       "The Lua hook function 'stubborn' was interrupted at test:1: the player is quitting."},
      {"start-up script", false, [] { return RunLuaScript("local n = 0\nwhile true do n = n + 1 end", "(30,0)"); },
       "The Lua script '(30,0)' was interrupted at [string "},
      {"beside a tool's hook", true, [] { return CallHookFunction("spin", {}, {}); },
       "The Lua hook function 'spin' was interrupted at test:1: the player is quitting."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearScriptInterrupt();
    lineEvents = 0;
    if (c.toolHook) SetLuaToolHook(session_.L(), CountLines, LUA_MASKLINE);
    TLogCapture log;
    bool ran = true;
    {
      TLateInterrupt interrupt(std::chrono::milliseconds(100));
      ran = c.run();
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(log.Count("interrupted"), 1) << log.Joined();
    EXPECT_TRUE(log.Has(c.line)) << log.Joined();
    EXPECT_FALSE(log.Has("Failed to")) << log.Joined();
    // The next run after a new start goes at full speed and to its end.
    ClearScriptInterrupt();
    EXPECT_EQ(session_.Eval("local s = 0 for i = 1, 100000 do s = s + i end return s"), "5000050000");
    if (c.toolHook) {
      EXPECT_GT(lineEvents, 0) << "the tool's hook lost its events";
      SetLuaToolHook(session_.L(), nullptr, 0);
    }
  }
}

TEST_F(ScriptGuard, ACallPastTheSlowTimeIsReportedOnceWithItsHandlerAndStack) {
  session_.Eval("function deep(n) while true do n = n + 1 end end function slow() deep(0) end");
  // No call runs: nothing to report.
  EXPECT_FALSE(CheckSlowLuaCall(LuaGuardClockNs() + 2 * kSlowLuaCallNs));
  TLogCapture log;
  std::atomic<int> reports{0};
  std::thread watchdog([&] {
    // The clock as the watchdog would see it past the slow time.
    const auto late = [] { return LuaGuardClockNs() + kSlowLuaCallNs + 1'000'000'000; };
    for (int i = 0; i < 400 && !CheckSlowLuaCall(late()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ++reports;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Once for each call.
    if (CheckSlowLuaCall(late())) ++reports;
    // A call that has just begun is not slow.
    EXPECT_FALSE(CheckSlowLuaCall(LuaGuardClockNs()));
    RequestScriptInterrupt();
    ArmLuaScriptGuard();
  });
  EXPECT_FALSE(CallHookFunction("slow", {}, {}));
  watchdog.join();
  EXPECT_EQ(reports.load(), 1);
  EXPECT_EQ(log.Count("has run for more than 5 s on the frame's thread"), 1) << log.Joined();
  const std::string all = log.Joined();
  const size_t report = all.find("The Lua hook function 'slow' has run for more than 5 s on the frame's thread, at ");
  ASSERT_NE(report, std::string::npos) << all;
  const std::string rest = all.substr(report);
  EXPECT_NE(rest.find("stack traceback:"), std::string::npos) << rest;
  EXPECT_LT(rest.find("in function 'deep'"), rest.find("in function 'slow'")) << rest;
}

class ScriptMemory : public ::testing::Test {
 protected:
  void SetUp() override { ScriptMemoryCeiling.store(size_t(64) << 20); }
  void TearDown() override { ScriptMemoryCeiling.store(kDefaultScriptMemoryCeiling); }
};

TEST_F(ScriptMemory, GrowthPastTheCeilingIsLuasOutOfMemoryErrorAndTheGameGoesOn) {
  TLuaSession session;
  const struct {
    const char* what;
    const char* script;
  } bombs[] = {
      {"many strings", "t = {} for i = 1, 1e6 do t[#t + 1] = string.rep('x', 1e6) end"},
      {"one string", "s = string.rep('x', 1 << 28)"},
      {"a table", "u = {} for i = 1, 1e9 do u[i] = i end"},
  };
  for (const auto& bomb : bombs) {
    SCOPED_TRACE(bomb.what);
    TLogCapture log;
    EXPECT_FALSE(RunLuaScript(bomb.script, "bomb"));
    // Lua's own words for it, once, in the runner's failure line.
    EXPECT_EQ(log.Count("not enough memory"), 1) << log.Joined();
    EXPECT_EQ(log.Count("Failed to run string in Lua: "), 1) << log.Joined();
    // What the script got is held and within the ceiling; the state goes on.
    EXPECT_LE(std::stod(session.Expr("collectgarbage('count')")), 64.0 * 1024)
        << session.Expr("collectgarbage('count')");
    session.Eval("t, s, u = nil collectgarbage()");
    EXPECT_EQ(session.Eval("local k = {} for i = 1, 1000 do k[i] = ('y'):rep(100) end return #table.concat(k)"),
              "100000");
  }
}

TEST(HookExit, OsExitInAHookEndsTheHookWithoutAFailureLine) {
  TLuaSession session;
  session.Eval("function leave() os.exit(4) marker = 1 end");
  TLogCapture log;
  EXPECT_FALSE(CallHookFunction("leave", {}, {}));
  EXPECT_TRUE(log.Has("A script called os.exit(4); the player ends after this frame.")) << log.Joined();
  EXPECT_FALSE(log.Has("Failed to execute hook function")) << log.Joined();
  EXPECT_EQ(session.Expr("marker"), "nil");
  EXPECT_TRUE(IsPlayerExitRequested());
  EXPECT_EQ(PlayerExitStatus(), 4);
  ClearPlayerExitRequest();
}

}  // namespace
