// The remote debugger driven by a scripted editor over the real link.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devtools/console/debug_console.h"
#include "devtools/devtools_services.h"
#include "devtools/link/lua_debugger.h"
#include "devtools/link/lua_error_list.h"
#include "devtools/link/lua_profiler.h"
#include "devtools/null_services.h"
#include "foundation/link/editor_link.h"
#include "foundation/link/link_peer.h"
#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "lua/host/lua_host.h"
#include "lua/host/script_guard.h"
#include "lua/support/lua_session.h"
#include "objectmodel/object_path.h"
#include "schema/game_ids.h"
#include "support/log_capture.h"

namespace lua_debugger_test {

namespace {

using luatest::TLuaSession;
using luatest::TSessionData;
using Messages = std::vector<std::pair<std::string, std::string>>;

// Reads the string fields and numbers of a stop report.
struct TReportReader {
  // Held by reference, so the payload has to outlive the reader; ParseStop and the tests read from
  // strings that do.
  const std::string& text;
  size_t pos = 0;
  // Goes false on the first malformed field and is not set back, so a caller can read several
  // fields in a row and check once at the end.
  bool ok = true;
  // Reads up to the next semicolon and steps past it. With no semicolon left it returns 0 and
  // leaves pos where it was. A minus sign is accepted, which the line -1 of a C level needs.
  int Number() {
    const size_t end = text.find(';', pos);
    if (end == std::string::npos) {
      ok = false;
      return 0;
    }
    const int value = std::stoi(text.substr(pos, end - pos));
    pos = end + 1;
    return value;
  }
  // A field is its length, a semicolon, that many characters and a closing semicolon. In "3;big;"
  // Number gives 3 and leaves pos at 2, the text is "big", and pos ends at 6. Because the length
  // is counted, the text may hold semicolons of its own, as the upvalue and local lists do.
  std::string Field() {
    const int length = Number();
    // The range test comes before compare, which throws when its start lies past the end of the
    // string. A start exactly at the end is let through, compares unequal to the semicolon and
    // fails in the normal way.
    if (!ok || pos + size_t(length) >= text.size() + 1 || text.compare(pos + size_t(length), 1, ";") != 0) {
      ok = false;
      return {};
    }
    std::string out = text.substr(pos, size_t(length));
    pos += size_t(length) + 1;
    return out;
  }
};

// One stack level of a stop report, with its members in the order they arrive on the wire. Level 0
// is the innermost one.
struct TLevel {
  std::string source;
  std::string name;
  // -1 for a level that is a C function.
  int line = 0;
  // Upvalues and locals stay as the raw nested text; a test that cares about one variable searches
  // for its encoded form.
  std::string upvalues;
  std::string locals;
};

struct TStop {
  std::string message;
  std::vector<TLevel> levels;  // the context record last, when there is one
};

// Splits a stop report into its message and the levels that follow until the payload ends. A
// malformed report fails the test, but the levels read before the fault are still returned.
TStop ParseStop(const std::string& payload) {
  TStop stop;
  TReportReader r{payload};
  stop.message = r.Field();
  // The check of ok is what ends the loop on bad input: a failed read need not move pos, so the
  // position alone might not reach the end.
  while (r.ok && r.pos < payload.size()) {
    TLevel level;
    level.source = r.Field();
    level.name = r.Field();
    level.line = r.Number();
    level.upvalues = r.Field();
    level.locals = r.Field();
    // A level cut off part way is dropped rather than stored with empty fields.
    if (r.ok) stop.levels.push_back(level);
  }
  EXPECT_TRUE(r.ok) << payload;
  return stop;
}

// Runs scripts in this process against an editor that answers from its own thread. A script that
// stops sends LBRK and waits; the handler replies with the next entry of script_, and the test
// afterwards reads what the player sent from the editor's record of requests.
class LuaDebuggerLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(editor_.listening()) << ListenFailure(editor_.port());
    ASSERT_TRUE(GetEditorLink().Connect("127.0.0.1", editor_.port()));
    // A TCP connect can succeed before the listening side has accepted, so the test waits until
    // the editor really has its client.
    ASSERT_TRUE(editor_.WaitForClient());
    // Breakpoints live in process-wide state, so those of an earlier test are dropped before the
    // hooks go in.
    ResetLuaDebugger();
    InstallLuaDebuggerHooks();
    SetScriptDebugging(true);
    InstallDebuggerHook();
    // Replies go out through Send rather than the return value, since one stop may need several
    // messages.
    editor_.SetHandler([this](const ScriptedEditor::Request& r) -> std::optional<std::string> {
      if (r.id == "LBRK") {
        // Filled under the lock and sent after it is released, so the mutex is not held during
        // socket work.
        Messages next;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // Runs with mutex_ held, so the callback must not call Script, which takes the same
          // non-recursive mutex.
          if (atStop_) atStop_();
          if (script_.empty()) {
            next = {{"LCON", ""}};  // never leave the player stopped
          } else {
            next = script_.front();
            script_.pop_front();
          }
        }
        // Sent in list order, which matters because a message such as LCON ends the stop and
        // belongs last.
        for (const auto& [id, payload] : next) editor_.Send(id, payload);
      }
      return std::nullopt;
    });
  }
  void TearDown() override {
    RemoveLuaHook();
    RemoveLuaDebuggerHooks();
    SetLuaProfilingOn(false);
    ResetLuaDebugger();
    GetEditorLink().Disconnect();
  }
  // What the editor sends at each stop, in order.
  void Script(std::deque<Messages> stops) {
    // Each outer element answers one stop and its inner list is sent as a whole. Stops beyond the
    // end of the list are answered with LCON.
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(stops);
  }
  // Parses the recorded LSTA payloads afresh on each call, so ClearRequests is what starts a new
  // count between two runs in one test.
  std::vector<TStop> Stops() {
    std::vector<TStop> out;
    for (const auto& r : editor_.Requests())
      if (r.id == "LSTA") out.push_back(ParseStop(r.payload));
    return out;
  }
  std::vector<std::string> Replies(const char* id) {
    std::vector<std::string> out;
    for (const auto& r : editor_.Requests())
      if (r.id == id) out.push_back(r.payload);
    return out;
  }
  // Lines of level 0 of every stop.
  std::vector<int> StopLines() {
    std::vector<int> lines;
    // -99 marks a report without levels and cannot be mistaken for the -1 of a C function.
    for (const TStop& stop : Stops()) lines.push_back(stop.levels.empty() ? -99 : stop.levels[0].line);
    return lines;
  }
  // Waits for the LBRK of the last stop to have come in, so that what the
  // editor saw is complete.
  void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

  ScriptedEditor editor_{FreeLoopbackPort()};
  TLuaSession session_{TSessionData::kFixture};
  // Guards script_ and atStop_, which the test thread sets and the editor's thread reads.
  std::mutex mutex_;
  std::deque<Messages> script_;
  // Called on the editor's thread at each LBRK, before the reply is sent; empty in tests that do
  // not need it.
  std::function<void()> atStop_;
};

TEST_F(LuaDebuggerLink, EqualBreakpointsStopTwiceAndOneRemovalTakesOne) {
  AddBreakpoints("main.lua;2;main.lua;2;");
  EXPECT_TRUE(RunLuaScript("x = 0\nx = x + 1\ny = 2\n", "main.lua"));
  Settle();
  EXPECT_EQ(StopLines(), (std::vector<int>{2, 2}));
  EXPECT_EQ(Stops()[0].levels[0].source, "main.lua");
  editor_.ClearRequests();
  RemoveBreakpoints("main.lua;2;");
  ASSERT_EQ(GetBreakpoints().size(), 1u);
  EXPECT_TRUE(RunLuaScript("x = 0\nx = x + 1\ny = 2\n", "main.lua"));
  Settle();
  EXPECT_EQ(StopLines(), (std::vector<int>{2}));
  // Another source on the same line does not stop.
  editor_.ClearRequests();
  EXPECT_TRUE(RunLuaScript("x = 0\nx = x + 1\n", "other.lua"));
  Settle();
  EXPECT_TRUE(Stops().empty());
}

TEST_F(LuaDebuggerLink, StepIntoStopsFirstInACLevel) {
  AddBreakpoints("main.lua;2;");
  Script({{{"LSTP", ""}}});
  EXPECT_TRUE(RunLuaScript("local s = 'a'\nlocal n = string.len(s)\n", "main.lua"));
  Settle();
  const std::vector<TStop> stops = Stops();
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[1].levels[0].source, "=[C]");
  EXPECT_EQ(stops[1].levels[0].line, -1);
  EXPECT_EQ(stops[1].levels[1].source, "main.lua");
}

TEST_F(LuaDebuggerLink, StepOverPassesALoopingLineAndDeeperCalls) {
  // g's own line has a breakpoint: a step over does not look at it.
  AddBreakpoints("main.lua;5;main.lua;2;");
  Script({{{"LSTO", ""}}});
  const char* code =
      "local function g()\n"
      "  return 1\n"
      "end\n"
      "local n = 0\n"
      "for i = 1, 3 do n = n + g() end\n"
      "done = n\n";
  EXPECT_TRUE(RunLuaScript(code, "main.lua"));
  Settle();
  EXPECT_EQ(StopLines(), (std::vector<int>{5, 6}));
}

TEST_F(LuaDebuggerLink, StepOutAndStepOutAtASingleLevel) {
  AddBreakpoints("main.lua;2;");
  Script({{{"LRET", ""}}});
  const char* code =
      "local function h()\n"
      "  local a = 1\n"
      "  return a\n"
      "end\n"
      "local r = h()\n"
      "done = r\n";
  EXPECT_TRUE(RunLuaScript(code, "main.lua"));
  Settle();
  EXPECT_EQ(StopLines(), (std::vector<int>{2, 6}));

  // With one level there is nothing to step out to: it continues, and the
  // later breakpoint still stops.
  editor_.ClearRequests();
  // Clears the breakpoint on main.lua, so the second half depends only on those of top.lua.
  ResetLuaDebugger();
  AddBreakpoints("top.lua;1;top.lua;3;");
  Script({{{"LRET", ""}}});
  EXPECT_TRUE(RunLuaScript("a = 1\nb = 2\nc = 3\n", "top.lua"));
  Settle();
  EXPECT_EQ(StopLines(), (std::vector<int>{1, 3}));
  EXPECT_EQ(Stops()[0].levels.size(), 1u);
}

TEST_F(LuaDebuggerLink, TheCallersBreakpointStopsAfterACalleeOfAnotherSourceReturns) {
  EXPECT_TRUE(RunLuaScript("function libf()\n  return 1\nend\n", "lib.lua"));
  AddBreakpoints("main.lua;2;");
  EXPECT_TRUE(RunLuaScript("local v = libf()\nw = v\n", "main.lua"));
  Settle();
  ASSERT_EQ(StopLines(), (std::vector<int>{2}));
  EXPECT_EQ(Stops()[0].levels[0].source, "main.lua");
}

TEST_F(LuaDebuggerLink, WhileStoppedPauseAndConsoleAreDroppedAndNewBreakpointsCount) {
  AddBreakpoints("main.lua;1;");
  Script({{{"LPAU", ""}, {"CONS", "Console;1;"}, {"LSET", "main.lua;3;"}, {"LCON", ""}}});
  EXPECT_TRUE(RunLuaScript("a = 1\nb = 2\nc = 3\n", "main.lua"));
  Settle();
  EXPECT_EQ(StopLines(), (std::vector<int>{1, 3}));
  EXPECT_FALSE(IsRemoteConsoleOn());
  // A stop that removes the line's other breakpoint ends the line's check.
  editor_.ClearRequests();
  ResetLuaDebugger();
  AddBreakpoints("main.lua;2;main.lua;2;");
  Script({{{"LDEL", "main.lua;2;"}, {"LCON", ""}}});
  EXPECT_TRUE(RunLuaScript("a = 1\nb = 2\n", "main.lua"));
  Settle();
  EXPECT_EQ(StopLines(), (std::vector<int>{2}));
  EXPECT_EQ(GetBreakpoints().size(), 1u);
}

TEST_F(LuaDebuggerLink, ExpressionsAndSourcesWhileStopped) {
  TKesObjRef part;
  ASSERT_TRUE(ResolveObjectReference(session_.Db(), u"(8,0)", part, false));
  // The source is stored with "<br/>" as its line break, and the LSRC reply is expected to carry a
  // newline in place of each.
  part.SetStr(schema::id::ActionPartString, u"a = 1<br/>b = 2<br/>", kSetSilent);
  AddBreakpoints("main.lua;1;");
  Script({{{"LVAL", "1+1"},
           {"LVAL", "{10, 20}"},
           {"LVAL", "1 +"},
           {"LSRC", "(8,0)"},
           {"LSRC", "(8,999)"},
           {"LVAL", "'last'"},
           {"LCON", ""}}});
  EXPECT_TRUE(RunLuaScript("a = 1\n", "main.lua"));
  Settle();
  const std::vector<std::string> values = Replies("LVAL");
  // The expression that does not compile is answered too, so four LVAL requests give four replies.
  ASSERT_EQ(values.size(), 4u);
  // A reply is two counted fields, the expression and its result: "1+1" has 3 characters and
  // "2.000000" has 8. The echoed expression tells the editor which request is being answered.
  EXPECT_EQ(values[0], "3;1+1;8;2.000000;");
  EXPECT_EQ(values[1], "8;{10, 20};25;{1=10.000000,2=20.000000};");
  // Read field by field because the second field is an error message, whose exact text and length
  // the test does not fix.
  TReportReader error{values[2]};
  EXPECT_EQ(error.Field(), "1 +");
  EXPECT_NE(error.Field().find("unexpected symbol"), std::string::npos) << values[2];
  EXPECT_EQ(values[3], "6;'last';4;last;");
  // The unknown object gets no reply.
  EXPECT_EQ(Replies("LSRC"), (std::vector<std::string>{"a = 1\nb = 2\n"}));
}

TEST_F(LuaDebuggerLink, ErrorsStopUnlessTheRemoteConsoleIsOpenOrAProfilerRuns) {
  // The error records outlive a single test, and the counts below need to start from zero.
  LuaErrorRecords().clear();
  TLogCapture log;
  EXPECT_FALSE(RunLuaScript("local big = 5\nerror('boom')\n", "main.lua"));
  Settle();
  std::vector<TStop> stops = Stops();
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_NE(stops[0].message.find("boom"), std::string::npos);
  // Guards the indexing up to level 3. The failing line sits that deep because the handler runs on
  // top of the call to error, which itself was called from main.lua.
  ASSERT_GE(stops[0].levels.size(), 4u);
  // The handler's own levels come first: debugerror (C), then debugfunc.
  EXPECT_EQ(stops[0].levels[0].source, "=[C]");
  EXPECT_EQ(stops[0].levels[0].name, "debugerror");
  EXPECT_NE(stops[0].levels[1].source.find("debugfunc"), std::string::npos);
  EXPECT_EQ(stops[0].levels[3].source, "main.lua");
  EXPECT_EQ(stops[0].levels[3].line, 2);
  // The locals are counted fields as well: the name "big" with its length 3, and the value
  // "5.000000" with its length 8.
  EXPECT_NE(stops[0].levels[3].locals.find("3;big;3;8;5.000000;"), std::string::npos);
  EXPECT_EQ(LuaErrorRecords().size(), 1u);
  EXPECT_TRUE(log.Has("Failed to run string in Lua: [string \"main.lua\"]:2: boom"));

  editor_.ClearRequests();
  editor_.Send("CONS", "Console;1;");
  // The message arrives on the link at its own pace and is handled only when this thread polls, so
  // the loop tries up to 100 times, 10 ms apart, and leaves as soon as the state changes.
  for (int i = 0; i < 100 && !IsRemoteConsoleOn(); ++i) {
    PollEditorLink();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(IsRemoteConsoleOn());
  EXPECT_FALSE(RunLuaScript("error('quiet')", "main.lua"));
  editor_.Send("CONS", "Console;2;");
  for (int i = 0; i < 100 && IsRemoteConsoleOn(); ++i) {
    PollEditorLink();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(IsRemoteConsoleOn());
  SetLuaProfilingOn(true);
  EXPECT_FALSE(RunLuaScript("error('profiled')", "main.lua"));
  SetLuaProfilingOn(false);
  ResetLuaProfile();
  Settle();
  EXPECT_TRUE(Stops().empty());
  // An error that does not stop is still recorded: "boom", "quiet" and "profiled" make three.
  EXPECT_EQ(LuaErrorRecords().size(), 3u);
  EXPECT_TRUE(log.Has("quiet"));
}

TEST_F(LuaDebuggerLink, AnotherThreadLogsWhileTheGameIsStopped) {
  AddBreakpoints("main.lua;1;");
  // Atomic because the editor's thread writes it and the test thread reads it.
  std::atomic<bool> logged{false};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The editor's thread logs before it lets the player go on: a stop that
    // held the log's lock would never end.
    atStop_ = [&logged] {
      KES_LOG(kLogInfo, "a line from another thread during the stop");
      logged = true;
    };
  }
  TLogCapture log;
  EXPECT_TRUE(RunLuaScript("a = 1\n", "main.lua"));
  // Needs no Settle: the callback sets the flag before LCON is sent, and the script cannot finish
  // without that reply.
  EXPECT_TRUE(logged.load());
  EXPECT_TRUE(log.Has("a line from another thread during the stop"));
}

TEST_F(LuaDebuggerLink, ThePollTakesBreakpointsAndPauses) {
  // Two breakpoints go in and the next message takes poll.lua's out again, so the single one left
  // shows that both kinds were handled, and in order.
  editor_.Send("LSET", "main.lua;2;poll.lua;7;");
  editor_.Send("LDEL", "poll.lua;7;");
  editor_.Send("LPAU", "");
  editor_.Send("STRT", "");
  for (int i = 0; i < 30; ++i) {
    PollEditorLink();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(GetBreakpoints().size(), 1u);
  EXPECT_EQ(GetBreakpoints()[0].source, "main.lua");
  // The pause stops at the very next event: the call of the chunk.
  EXPECT_TRUE(RunLuaScript("a = 1\n", "pause.lua"));
  Settle();
  // The pause is used up by this one stop; the chunk's line that follows runs through.
  ASSERT_EQ(Stops().size(), 1u);
  EXPECT_EQ(Stops()[0].levels[0].source, "pause.lua");
}

// The game side as the console sees it: only the console itself.
class TConsoleOnlyServices : public TNullDevToolsServices {
 public:
  // Hands out the console below, so the test can read the state that the remote words changed.
  TDebugConsole* GetDevToolsConsole() override { return &console; }
  TDebugConsole console;
};

TEST_F(LuaDebuggerLink, RemoteConsoleWordsReachTheConsole) {
  TConsoleOnlyServices services;
  // The services object is local to the test, so the global pointer is set back to null before it
  // goes out of scope.
  SetDevToolsServices(&services);
  const auto poll = [] {
    for (int i = 0; i < 20; ++i) {
      PollEditorLink();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  editor_.Send("CONS", "Console;1;");
  editor_.Send("CONS", "Diag;1;");
  // Only the first token after Char is typed, and the next message shows that a missing final
  // semicolon does no harm; together they give "hi".
  editor_.Send("CONS", "Char;h;ignored;");
  editor_.Send("CONS", "Char;i");
  editor_.Send("CONS", "Unknown;1;");
  poll();
  EXPECT_TRUE(services.console.IsVisible());
  EXPECT_TRUE(IsRemoteConsoleOn());
  EXPECT_TRUE(services.console.IsPerformanceOverlayVisible());
  EXPECT_EQ(services.console.GetCommandText().ToStdString(), "hi");
  // Anything but 1 switches off.
  editor_.Send("CONS", "Diag;2;");
  editor_.Send("CONS", "Console;;");
  poll();
  EXPECT_FALSE(services.console.IsVisible());
  EXPECT_FALSE(IsRemoteConsoleOn());
  EXPECT_FALSE(services.console.IsPerformanceOverlayVisible());
  SetDevToolsServices(nullptr);
}

TEST_F(LuaDebuggerLink, TheLuaProfileGoesToTheEditorAtShutdown) {
  ResetLuaProfile();
  SetLuaProfilingOn(true);
  EXPECT_TRUE(RunLuaScript("local function f() end\nf()\n", "prof.lua"));
  SetLuaProfilingOn(false);
  // The editor is in this process: the test waits for it, not the player.
  SendLuaProfile(0);
  ASSERT_TRUE(editor_.WaitForRequests(1));
  Settle();
  const std::vector<std::string> sent = Replies("PFLU");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("1;", 0), 0u) << sent[0];
  EXPECT_NE(sent[0].find("10;prof.lua:0;1;"), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("12;prof.lua:2:f;0;"), std::string::npos) << sent[0];
  ResetLuaProfile();
}

// Connects the link but installs no debugger hooks, so a hook found after the handshake was put
// there by the handshake itself.
class EditorHandshake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(editor_.listening()) << ListenFailure(editor_.port());
    ASSERT_TRUE(GetEditorLink().Connect("127.0.0.1", editor_.port()));
    ASSERT_TRUE(editor_.WaitForClient());
    ResetLuaDebugger();
  }
  void TearDown() override {
    RemoveLuaHook();
    ResetLuaDebugger();
    GetEditorLink().Disconnect();
  }
  ScriptedEditor editor_{FreeLoopbackPort()};
  TLuaSession session_{TSessionData::kEmptyGame};
};

TEST_F(EditorHandshake, AppliesBreakpointsDropsOtherMessagesAndEndsOnStart) {
  editor_.SetHandler([this](const ScriptedEditor::Request& r) -> std::optional<std::string> {
    if (r.id == "INIT") {
      editor_.Send("LSET", "main.lua;12;main.lua;40;");
      editor_.Send("LPAU", "");
      editor_.Send("LDEL", "main.lua;12;");
      editor_.Send("STRT", "");
    }
    return std::nullopt;
  });
  ASSERT_TRUE(StartEditorHandshake(GetEditorLink()));
  const std::vector<TBreakpoint>& set = GetBreakpoints();
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0].source, "main.lua");
  EXPECT_EQ(set[0].line, 12);
  EXPECT_EQ(set[1].line, 40);
  EXPECT_EQ(BreakpointPositionsOfLine(40), (std::vector<int32_t>{1}));
  EXPECT_EQ(GetLuaToolHook(), &DebuggerHook);
  // The dropped pause does not stop the next script.
  EXPECT_TRUE(RunLuaScript("a = 1\n", "main.lua"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const auto& r : editor_.Requests()) EXPECT_NE(r.id, "LSTA");
}

// The handshake has no time limit of its own; an "EXIT" before the start
// ends it and asks the player to end (a person's editor closing the game).
TEST_F(EditorHandshake, AnExitBeforeTheStartEndsItAndAsksThePlayerToEnd) {
  // The exit request is process-wide, so it is cleared before the test and again after it, or
  // later tests would see it.
  ClearPlayerExitRequest();
  editor_.SetHandler([this](const ScriptedEditor::Request& r) -> std::optional<std::string> {
    if (r.id != "INIT") return std::nullopt;
    editor_.Send("LSET", "main.lua;3;");
    editor_.Send("EXIT", "");
    return std::nullopt;
  });
  TLogCapture log;
  EXPECT_FALSE(StartEditorHandshake(GetEditorLink()));
  EXPECT_TRUE(IsPlayerExitRequested());
  EXPECT_EQ(PlayerExitStatus(), 0);
  EXPECT_FALSE(GetEditorLink().IsConnected());
  // Neither the debugger's own record nor the Lua state itself may keep a hook once the handshake
  // has ended without a start.
  EXPECT_EQ(GetLuaToolHook(), nullptr);
  EXPECT_EQ(lua_gethook(session_.L()), nullptr);
  ASSERT_FALSE(editor_.Requests().empty());
  EXPECT_EQ(editor_.Requests()[0].id, "INIT");
  EXPECT_FALSE(log.Has("before the debugger started")) << log.Joined();
  ClearPlayerExitRequest();
}

TEST(LuaDebuggerPayloads, PairsReadSaturatingAndMissingTokensAsZero) {
  ResetLuaDebugger();
  // Lines too large or too small are clamped to the 32-bit range, "12x" gives its leading digits,
  // and the final "d" has no line token and gets 0.
  AddBreakpoints("a;99999999999;b;-99999999999;c;12x;d");
  const std::vector<TBreakpoint>& set = GetBreakpoints();
  ASSERT_EQ(set.size(), 4u);
  EXPECT_EQ(set[0].line, INT32_MAX);
  EXPECT_EQ(set[1].line, INT32_MIN);
  EXPECT_EQ(set[2].line, 12);
  EXPECT_EQ(set[3].source, "d");
  EXPECT_EQ(set[3].line, 0);
  AddBreakpoints("");
  EXPECT_EQ(GetBreakpoints().size(), 4u);
  // The line in a removal is clamped in the same way, so it matches the stored INT32_MAX. The
  // second pair matches nothing and is skipped.
  RemoveBreakpoints("a;99999999999;nothing;1;");
  EXPECT_EQ(GetBreakpoints().size(), 3u);
  EXPECT_EQ(BreakpointPositionsOfLine(12), (std::vector<int32_t>{1}));
  ResetLuaDebugger();
}

// One message removes many entries as that many one-pair messages would:
// the first entry left with that source and line, in table order.
TEST(LuaDebuggerPayloads, ARemovalOfManyTakesEachPairsFirstEntryInOrder) {
  // In the first case the two removals take positions 0 and 2, leaving "b:1" and "a:2". In the
  // fourth, one removal takes the first "x;5", so "y:5" now comes before the remaining "x:5";
  // taking the last one would give the opposite order.
  const struct {
    const char* set;
    const char* remove;
    std::vector<std::string> left;  // "source:line"
  } cases[] = {
      {"a;1;b;1;a;1;a;2;", "a;1;a;1;", {"b:1", "a:2"}},
      {"a;1;b;1;a;1;", "a;1;a;1;a;1;b;1;", {}},
      {"a;1;b;2;", "b;1;c;2;a;2;", {"a:1", "b:2"}},
      {"x;5;y;5;x;5;", "x;5;", {"y:5", "x:5"}},
      {"x;5;", "", {"x:5"}},
  };
  for (const auto& c : cases) {
    ResetLuaDebugger();
    AddBreakpoints(c.set);
    RemoveBreakpoints(c.remove);
    std::vector<std::string> left;
    for (const TBreakpoint& b : GetBreakpoints()) left.push_back(b.source + ":" + std::to_string(b.line));
    EXPECT_EQ(left, c.left) << c.set << " less " << c.remove;
    // The line index names the positions of what is left.
    for (size_t p = 0; p < GetBreakpoints().size(); ++p) {
      const std::vector<int32_t> on = BreakpointPositionsOfLine(GetBreakpoints()[p].line);
      EXPECT_NE(std::find(on.begin(), on.end(), int32_t(p)), on.end()) << c.set << " " << p;
    }
  }
  // Five thousand at once, every other one: the odd lines stay, in order.
  ResetLuaDebugger();
  std::string all, even;
  for (int line = 0; line < 5000; ++line) {
    all += "big.lua;" + std::to_string(line) + ";";
    if (line % 2 == 0) even += "big.lua;" + std::to_string(line) + ";";
  }
  AddBreakpoints(all);
  RemoveBreakpoints(even);
  ASSERT_EQ(GetBreakpoints().size(), 2500u);
  for (size_t p = 0; p < 2500; ++p) ASSERT_EQ(GetBreakpoints()[p].line, int32_t(2 * p + 1)) << p;
  EXPECT_EQ(BreakpointPositionsOfLine(4999), (std::vector<int32_t>{2499}));
  EXPECT_TRUE(BreakpointPositionsOfLine(4998).empty());
  // Half of these pairs are already gone; they match nothing and do not disturb the removal of the
  // rest.
  RemoveBreakpoints(all);
  EXPECT_TRUE(GetBreakpoints().empty());
  ResetLuaDebugger();
}

// "EXIT" ends the player through the frame loop: the link goes quiet, the
// exit is asked for with code 0, and whatever waited (the poll, a stopped
// script) returns.
TEST(LuaDebuggerExit, ExitFromThePollAndFromAStop) {
  {
    ClearPlayerExitRequest();
    ScriptedEditor editor;
    GetEditorLink().Connect("127.0.0.1", kEditorLinkPort);
    editor.WaitForClient();
    editor.Send("EXIT", "");
    // Polls for at most about three seconds and ends as soon as the link is down, which is the
    // first visible effect of EXIT.
    for (int i = 0; i < 300 && GetEditorLink().IsConnected(); ++i) {
      PollEditorLink();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(GetEditorLink().IsConnected());
    EXPECT_TRUE(IsPlayerExitRequested());
    EXPECT_EQ(PlayerExitStatus(), 0);
  }
  {
    ClearPlayerExitRequest();
    ScriptedEditor editor;
    TLuaSession session(TSessionData::kEmptyGame);
    GetEditorLink().Connect("127.0.0.1", kEditorLinkPort);
    editor.WaitForClient();
    editor.SetHandler([&editor](const ScriptedEditor::Request& r) -> std::optional<std::string> {
      // EXIT takes the place of LCON here, so nothing but the exit can release the stopped script.
      if (r.id == "LBRK") editor.Send("EXIT", "");
      return std::nullopt;
    });
    SetScriptDebugging(true);
    InstallDebuggerHook();
    AddBreakpoints("main.lua;1;");
    // The stop ends on the message and the script runs to its end.
    EXPECT_TRUE(RunLuaScript("a = 1\nb = 2\n", "main.lua"));
    EXPECT_FALSE(GetEditorLink().IsConnected());
    EXPECT_TRUE(IsPlayerExitRequested());
    EXPECT_EQ(PlayerExitStatus(), 0);
    lua_getglobal(GetLuaState(), "b");
    EXPECT_EQ(lua_tointeger(GetLuaState(), -1), 2);
    // Takes the value pushed by lua_getglobal off again, leaving the shared Lua stack balanced.
    lua_pop(GetLuaState(), 1);
    RemoveLuaHook();
    SetScriptDebugging(false);
    ResetLuaDebugger();
  }
  ClearPlayerExitRequest();
}

}  // namespace

}  // namespace lua_debugger_test
