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
#include <vector>

#include "foundation/platform/process_globals.h"
#include "foundation/platform/thread_activity.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/hook_calls.h"
#include "lua/host/lua_host.h"
#include "lua/host/script_guard.h"
#include "lua/support/lua_session.h"
#include "schema/game_database.h"
#include "schema/schema_data.h"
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

// What a quit's watchdog sees of the running call (the activity record of
// the thread the test watches), then its interrupt.
class TDescribedInterrupt {
 public:
  explicit TDescribedInterrupt(std::chrono::milliseconds delay)
      : thread_([this, delay] {
          std::this_thread::sleep_for(delay);
          described_ = DescribeWatchedThread();
          if (described_.empty()) described_ = "(nothing)";
          RequestScriptInterrupt();
          ArmLuaScriptGuard();
        }) {}
  // Joins the thread first.
  const std::string& Described() {
    if (thread_.joinable()) thread_.join();
    return described_;
  }
  ~TDescribedInterrupt() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::string described_;
  std::thread thread_;
};

// Loops the guard reaches only through a coroutine's own hook, or only
// without a message handler: each ends with the hook's one line.
TEST_F(ScriptGuard, AQuitInterruptsLoopsInCoroutinesAndMessageHandlers) {
  WatchThisThreadsActivity();
  session_.Eval(
      "function inCoroutine() coroutine.resume(coroutine.create(function() while true do end end)) end "
      "function nested() coroutine.wrap(function() coroutine.wrap(function() while true do end end)() end)() end "
      "function madeEarly() local co = coroutine.create(function() coroutine.yield() while true do end end) "
      "  coroutine.resume(co) coroutine.resume(co) end "
      "function loopingHandler() xpcall(function() error('x') end, function(e) while true do end end) end "
      "function bothLoop() xpcall(function() while true do end end, function(e) while true do end end) end "
      "function manyCoroutines() while true do coroutine.wrap(function() local n = 0 end)() end end "
      // A script's own hook on the coroutine gives way to the interrupt's.
      "function ownHook() local co = coroutine.create(function() while true do end end) "
      "  debug.sethook(co, function() end, '', 1000) coroutine.resume(co) end");
  for (const char* name :
       {"inCoroutine", "nested", "madeEarly", "loopingHandler", "bothLoop", "manyCoroutines", "ownHook"}) {
    SCOPED_TRACE(name);
    ClearScriptInterrupt();
    TLogCapture log;
    TDescribedInterrupt interrupt(std::chrono::milliseconds(100));
    CallHookFunction(name, {}, {});
    EXPECT_EQ(interrupt.Described(), std::string("the Lua hook function '") + name + "'");
    EXPECT_EQ(log.Count("interrupted"), 1) << log.Joined();
    EXPECT_TRUE(log.Has(std::string("The Lua hook function '") + name + "' was interrupted at test:1")) << log.Joined();
    EXPECT_FALSE(log.Has("Failed to")) << log.Joined();
  }
  {
    // Through a runner without a message handler: the wrapped coroutine's
    // unwind reaches it as the interrupt, not as a failure of the script.
    ClearScriptInterrupt();
    TLogCapture log;
    TDescribedInterrupt interrupt(std::chrono::milliseconds(100));
    EXPECT_FALSE(
        RunLuaScript("coroutine.wrap(function() coroutine.wrap(function() while true do end end)() end)()", "wrapped"));
    EXPECT_EQ(interrupt.Described(), "the Lua script 'wrapped'");
    EXPECT_EQ(log.Count("interrupted"), 1) << log.Joined();
    EXPECT_FALSE(log.Has("Failed to")) << log.Joined();
  }
  ClearScriptInterrupt();
  EXPECT_EQ(DescribeWatchedThread(), "");
}

// The guard's coroutine.resume and coroutine.wrap answer as Lua's own do.
TEST_F(ScriptGuard, GuardedCoroutinesKeepTheirMeaning) {
  const struct {
    const char* code;
    const char* expected;
  } cases[] = {
      {"local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b) return c * 2, 'end' end) "
       "local r1 = {coroutine.resume(co, 1, 2)} local r2 = {coroutine.resume(co, 10)} "
       "local r3 = {coroutine.resume(co)} "
       "return table.concat({tostring(r1[1]), r1[2], tostring(r2[1]), r2[2], r2[3], tostring(r3[1]), r3[2]}, ' ')",
       "true 3 true 20 end false cannot resume dead coroutine"},
      {"local ok, e = coroutine.resume(coroutine.create(function() error('boom') end)) return tostring(ok) .. ' ' .. e",
       "false test:1: boom"},
      {"local ok, e = coroutine.resume(coroutine.create(function() error({}) end)) return type(e)", "table"},
      {"local f = coroutine.wrap(function(x) while true do x = coroutine.yield(x * 3) end end) "
       "return f(1) + f(2) + f(3)",
       "18"},
      {"local f = coroutine.wrap(function() error('inner') end) return select(2, pcall(f))", "test:1: inner"},
      {"local f = coroutine.wrap(function() end) f() return select(2, pcall(f))", "cannot resume dead coroutine"},
      {"local co co = coroutine.create(function() return coroutine.resume(co) end) "
       "return select(3, coroutine.resume(co))",
       "cannot resume non-suspended coroutine"},
      {"return select(2, pcall(coroutine.resume, 5))", "bad argument #1 to 'coroutine.resume' (coroutine expected)"},
      {"return select(2, pcall(coroutine.wrap, 5))",
       "bad argument #1 to 'coroutine.wrap' (function expected, got number)"},
      {"local co = coroutine.create(function() return coroutine.isyieldable(), coroutine.running() end) "
       "local _, y, _, main = coroutine.resume(co) return tostring(y) .. ' ' .. tostring(main) .. ' ' .. "
       "coroutine.status(co)",
       "true false dead"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_.Eval(c.code), c.expected) << c.code;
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

// The engine's releases come after a script filled the ceiling: the objects'
// references (the database going away at shutdown, its link-list tables
// with it), registry references such as delays and tweens hold, and the
// state's close. None of them may need the room the script took: a refusal
// outside every protected call is Lua's panic, which ends the process.
TEST_F(ScriptMemory, ReleasesAfterTheScriptsFilledTheCeilingNeedNoRoom) {
  ScriptMemoryCeiling.store(size_t(16) << 20);
  auto db = std::make_unique<TKestraluneGame>();
  InitLuaState(db.get(), TString(u"/tmp/app"), TString(u"/tmp/res"));
  lua_State* L = GetLuaState();
  ASSERT_NE(L, nullptr);
  // Objects with references; the game's link-list tables are cached.
  lua_newtable(L);
  for (int i = 1; i <= 300; ++i) {
    TKesObjRef value = db->CreateObject(schema::table::Values, db->GetGameObject(), -1, false);
    value.SetName(TString::ConstructFromUtf8("v" + std::to_string(i)));
    PushLuaObject(L, value.Get());
    lua_rawseti(L, -2, i);
  }
  lua_setglobal(L, "held");
  // Functions the engine keeps by reference, as a delay or a tween does.
  std::vector<int> references;
  for (int i = 0; i < 30000; ++i) {
    ASSERT_EQ(luaL_loadstring(L, "return 1"), LUA_OK);
    references.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
  }
  TLogCapture log;
  EXPECT_FALSE(
      RunLuaScript("links = {game.GameSceneLinks, game.GameCharacterLinks, held[1]:getName()} "
                   "function greet(text) local t = {text} for i = 2, 1e7 do t[i] = i end end "
                   "fill = {} pcall(function() while true do fill[#fill + 1] = {} end end) "
                   // The array's last doubling was refused: small ones fill the rest.
                   "while true do chain = {next = chain} end",
                   "filler"));
  EXPECT_EQ(log.Count("not enough memory"), 1) << log.Joined();
  // What the unwound script let go is room again: the ceiling closes on what
  // is held, as full as a script can leave it.
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_GT(lua_gc(L, LUA_GCCOUNT, 0), 15 * 1024);
  ScriptMemoryCeiling.store(size_t(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + size_t(lua_gc(L, LUA_GCCOUNTB, 0)));
  // The engine calls a hook with a text the state has not held yet: the push
  // outside every call gets its room, the hook's own growth is refused.
  TScriptValue text;
  text.SetString(u"a text the state has not held before the ceiling was reached");
  EXPECT_FALSE(CallHookFunction("greet", {&text}, {}));
  EXPECT_EQ(log.Count("not enough memory"), 2) << log.Joined();
  for (int reference : references) luaL_unref(L, LUA_REGISTRYINDEX, reference);
  db.reset();
  CloseLuaState();
  EXPECT_EQ(GetLuaState(), nullptr);
  EXPECT_FALSE(log.Has("Lua panic")) << log.Joined();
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
