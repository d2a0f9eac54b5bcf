// Stack reports, the call tracer, the Lua error list and the Lua function
// profiler, on the player's Lua state without an editor.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "devtools/link/lua_debugger.h"
#include "devtools/link/lua_error_list.h"
#include "devtools/link/lua_profiler.h"
#include "devtools/link/stack_report.h"
#include "foundation/log.h"
#include "lua/host/lua_host.h"
#include "lua/host/script_guard.h"
#include "lua/support/lua_session.h"
#include "support/log_capture.h"

namespace lua_reports_test {

namespace {

using luatest::TLuaSession;
using luatest::TSessionData;

// ReportHere writes these two and the tests read them once RunLuaScript has returned. They hold
// the latest report alone, so a script that calls report twice leaves the second one here.
std::string lastReport;
int32_t lastLevels = 0;

// Registered with Lua as "report", so the report is built from inside a running script, while its
// call levels and locals still exist. Once the script has returned there would be nothing left to
// walk.
int ReportHere(lua_State* L) {
  lua_Debug ar;
  const int top = lua_gettop(L);
  TStackReport report = BuildStackReport(L, &ar, lua_tostring(L, 1));
  // Building a report pushes names and values while it reads them. Anything left behind would
  // shift the stack of the function being inspected.
  EXPECT_EQ(lua_gettop(L), top);
  lastReport = report.payload;
  lastLevels = report.levels;
  return 0;
}

class LuaStackReport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Debugging is switched on before a script runs, and the context is cleared here and again in
    // TearDown because it outlives the session and would add a record to another test's report.
    SetScriptDebugging(true);
    lua_register(session_.L(), "report", ReportHere);
    SetCurrentScriptContext("");
  }
  void TearDown() override { SetCurrentScriptContext(""); }
  TLuaSession session_{TSessionData::kEmptyGame};
};

TEST_F(LuaStackReport, LevelsVariablesAndTheContextRecord) {
  SetCurrentScriptContext("MainLoop");
  const char* code =
      "local s = 'x;y'\n"
      "local bad = '\\255\\254'\n"
      "report('one;two')\n";
  ASSERT_TRUE(RunLuaScript(code, "rep.lua"));
  // Two levels are report and the chunk. The context record checked further down is part of the
  // payload but is not counted here.
  EXPECT_EQ(lastLevels, 2);
  // The message, then report itself: a C function without a line.
  const std::string expected = "7;one;two;4;=[C];6;report;-1;";
  // Texts travel as length;bytes; and so need no escaping: 7 covers "one;two" with its semicolon,
  // 4 covers "=[C]" and 6 covers "report". The line number has no length in front.
  ASSERT_EQ(lastReport.compare(0, expected.size(), expected), 0) << lastReport;
  // The chunk has no name; a ';' inside a value is counted, not cut.
  EXPECT_NE(lastReport.find("7;rep.lua;0;;3;"), std::string::npos) << lastReport;
  // A variable is its name with a length, a type number and its value with a length. For s that is
  // 1;s; then 4, which equals LUA_TSTRING, then 3;x;y; for the three bytes of "x;y".
  EXPECT_NE(lastReport.find("1;s;4;3;x;y;"), std::string::npos) << lastReport;
  // The value of bad is whatever bytes the text holds; its length field
  // counts exactly those, so the record after it still reads.
  const size_t bad = lastReport.find("3;bad;4;");
  ASSERT_NE(bad, std::string::npos);
  // The text searched for, "3;bad;4;", is eight characters long, so this lands on the first digit
  // of the value's length.
  size_t at = bad + 8;
  const size_t semicolon = lastReport.find(';', at);
  const size_t length = std::stoul(lastReport.substr(at, semicolon - at));
  // Skipping the digits, their semicolon and then length bytes must end on the semicolon that
  // closes the value. A count that was off by one would make a reader lose its place for the rest
  // of the payload.
  EXPECT_EQ(lastReport[semicolon + 1 + length], ';');
  const std::string context = "9;#MainLoop;0;;-1;0;;0;;";
  // The context takes the same five fields as a level: "#MainLoop" is nine bytes, the name is
  // empty, the line is -1 and both variable lists are empty. It stands at the very end of the
  // payload.
  EXPECT_EQ(lastReport.substr(lastReport.size() - context.size()), context);
  // Without a context there is no pseudo level; no message gives "0;;".
  SetCurrentScriptContext("");
  lua_State* L = session_.L();
  lua_Debug ar;
  // No Lua function is running at this point, so there are no levels to walk, unlike in the calls
  // made through ReportHere.
  const TStackReport outside = BuildStackReport(L, &ar, nullptr);
  EXPECT_EQ(outside.payload, "0;;");
  EXPECT_EQ(outside.levels, 0);
}

// The level records of a report, read as the editor reads them.
struct TLevelRecord {
  // The members stand in payload order. The upvalues and locals stay in their encoded form, so
  // tests search them for fragments such as "1;n;3;".
  std::string source, name;
  int32_t line = 0;
  std::string upvalues, locals;
};

// Both lambdas share the cursor `at` and move it past what they read. A field is taken by its
// length, never by searching for the next semicolon, since values may contain semicolons
// themselves.
std::vector<TLevelRecord> LevelRecords(const std::string& payload) {
  size_t at = 0;
  auto number = [&] {
    const size_t end = payload.find(';', at);
    EXPECT_NE(end, std::string::npos) << at;
    const int32_t value = std::stoi(payload.substr(at, end - at));
    // If no semicolon was found, end is npos and this wraps to 0. The reader would then start over
    // at the front, which is why the loop below also stops at the first failure.
    at = end + 1;
    return value;
  };
  auto field = [&] {
    const size_t length = size_t(number());
    std::string text = payload.substr(at, length);
    EXPECT_EQ(payload[at + length], ';');
    at += length + 1;
    return text;
  };
  field();  // the message
  std::vector<TLevelRecord> records;
  while (at < payload.size() && !::testing::Test::HasFailure()) {
    TLevelRecord& r = records.emplace_back();
    // These five reads must keep this order, because the payload carries no field names.
    r.source = field();
    r.name = field();
    r.line = number();
    r.upvalues = field();
    r.locals = field();
  }
  return records;
}

TEST_F(LuaStackReport, ADeepStackKeepsTheTopAndTheBottomWithTheCountBetween) {
  const int32_t shown = kStackReportTopLevels + kStackReportBottomLevels;
  // f(n) calls itself n times, then report: n + 1 levels of f, report
  // itself and the chunk.
  for (int32_t calls : {shown - 3, shown - 2, shown - 1, 5000}) {
    // The parentheses around f(n - 1) keep it from being a tail call. A plain return f(n - 1)
    // would replace the caller's level, and the stack would not grow.
    const std::string code = "local function f(n)\n"
                             "  if n == 0 then report('deep') return 0 end\n"
                             "  return (f(n - 1))\n"
                             "end\n"
                             "f(" + std::to_string(calls) + ")\n";
    ASSERT_TRUE(RunLuaScript(code.c_str(), "deep.lua"));
    const int32_t levels = calls + 3;
    EXPECT_EQ(lastLevels, levels) << calls;
    const std::vector<TLevelRecord> records = LevelRecords(lastReport);
    if (levels <= shown) {
      ASSERT_EQ(records.size(), size_t(levels)) << calls;
    } else {
      // One record more than the limit: the levels shown plus the entry that stands for the hidden
      // ones, directly after the top levels.
      ASSERT_EQ(records.size(), size_t(shown + 1)) << calls;
      const TLevelRecord& between = records[size_t(kStackReportTopLevels)];
      EXPECT_EQ(between.source, "... " + std::to_string(levels - shown) + " levels not shown ...");
      EXPECT_EQ(between.name, "");
      EXPECT_EQ(between.line, -1);
      EXPECT_EQ(between.upvalues + between.locals, "");
    }
    EXPECT_EQ(records[0].source, "=[C]");  // report
    EXPECT_EQ(records[1].line, 2);         // f(0)
    EXPECT_NE(records[1].locals.find("1;n;3;"), std::string::npos) << records[1].locals;
    // The bottom: the first call of f, with its own n, then the chunk.
    const TLevelRecord& first = records[records.size() - 2];
    EXPECT_EQ(first.line, 3);
    // The semicolon in front belongs to the value's length, so the whole number has to match. For
    // 5000 calls the record ends in 11;5000.000000; and a value such as 15000 would not pass.
    EXPECT_NE(first.locals.find(";" + std::to_string(calls) + ".000000;"), std::string::npos) << first.locals;
    EXPECT_EQ(records.back().source, "deep.lua");
    EXPECT_EQ(records.back().line, 5);
  }
}

TEST_F(LuaStackReport, TheCallTracerCapsItsIndentationAt29) {
  lua_State* L = session_.L();
  TLogCapture log;
  InstallCallTraceHook();
  ASSERT_EQ(GetLuaToolHook(), &CallTraceHook);
  // The result is kept instead of asserted at once, so that the hook is removed before a failed
  // assertion can leave the test.
  const bool ran = RunLuaScript(
      "local function f(n)\n"
      "  if n > 0 then local r = f(n - 1) return r end\n"
      "  return 0\n"
      "end\n"
      "f(40)\n",
      "trace.lua");
  lua_sethook(L, nullptr, 0, 0);
  ASSERT_TRUE(ran);
  const std::string deepest(29, ' ');
  int atCap = 0;
  for (const std::string& line : log.lines) {
    // A closing brace sits one column right of the indentation.
    EXPECT_LE(line.find_first_not_of(' '), 30u) << line;
    // The prefix has to be exactly 29 blanks followed by "call ", so a line indented further would
    // have a blank where the "c" is expected and would not be counted.
    if (line.rfind(deepest + "call ", 0) == 0) ++atCap;
  }
  // Calls at depths 29 to 41 all sit at the cap.
  EXPECT_GE(atCap, 10);
  EXPECT_TRUE(log.Has("call  trace.lua Lua"));
}

TEST_F(LuaStackReport, TheScriptHookTracksTheSourceOfCalls) {
  lua_State* L = session_.L();
  lua_register(L, "scripthook", ScriptDebugHook);
  // The source is kept outside the session. Clearing it first keeps an old value from passing the
  // test, and clearing it afterwards keeps this one out of other tests.
  SetDebuggerCurrentSource("");
  ASSERT_TRUE(RunLuaScript("debug.sethook(scripthook, 'c')\nlocal function g() end\ng()\ndebug.sethook()\n",
                           "script.lua"));
  // The last call the hook sees is debug.sethook itself, a C function, and yet the source must
  // still be that of the script.
  EXPECT_EQ(GetDebuggerCurrentSource(), "script.lua");
  SetDebuggerCurrentSource("");
}

class LuaErrorList : public ::testing::Test {
 protected:
  // The record list is shared by the whole process and outlives each session, so it is emptied on
  // both sides of a test.
  void SetUp() override { LuaErrorRecords().clear(); }
  void TearDown() override { LuaErrorRecords().clear(); }
  TLuaSession session_{TSessionData::kEmptyGame};
};

TEST_F(LuaErrorList, RecordsKeepTheNewest1001) {
  lua_State* L = session_.L();
  for (int i = 1; i <= 1002; ++i) {
    lua_pushstring(L, ("error " + std::to_string(i)).c_str());
    // The message is read from the top of the stack and stays there, so the loop pops it itself.
    RecordLuaError(L);
    lua_pop(L, 1);
  }
  // Of 1002 records the first is dropped, leaving "error 2" to "error 1002".
  ASSERT_EQ(LuaErrorRecords().size(), 1001u);
  EXPECT_EQ(LuaErrorRecords().front().message, "error 2");
  EXPECT_EQ(LuaErrorRecords().back().message, "error 1002");
  // The messages were pushed from C++ with no Lua function running, so there was no stack to keep.
  EXPECT_TRUE(LuaErrorRecords().back().frames.empty());
}

TEST_F(LuaErrorList, TheHandlerRecordsATableErrorWithItsStack) {
  lua_State* L = session_.L();
  SetCurrentScriptContext("KeyEventHandler");
  TLogCapture log;
  // The handler goes below the chunk, which makes it index -2 when lua_pcall looks for it.
  lua_pushcfunction(L, EngineLuaErrorHandler);
  // `here` is assigned before error is called, so it is a live local of f at that moment, while
  // `up` reaches f as an upvalue.
  const char* code = "local up = 3\nlocal function f() local here = up error({}) end\nf()\n";
  ASSERT_EQ(luaL_loadbuffer(L, code, std::strlen(code), "err.lua"), LUA_OK);
  EXPECT_EQ(lua_pcall(L, 0, 0, -2), LUA_ERRRUN);
  // The handler's result is the error value itself.
  EXPECT_TRUE(lua_istable(L, -1));
  lua_settop(L, 0);
  SetCurrentScriptContext("");
  ASSERT_EQ(LuaErrorRecords().size(), 1u);
  const TLuaErrorRecord& record = LuaErrorRecords().front();
  // The error value is an empty table without a text form, so the record is still made but with an
  // empty message.
  EXPECT_EQ(record.message, "");
  EXPECT_EQ(record.context, "KeyEventHandler");
  // The handler (C), error (C), f, the chunk.
  ASSERT_EQ(record.frames.size(), 4u);
  EXPECT_EQ(record.frames[0].source, "=[C]");
  EXPECT_EQ(record.frames[2].source, "err.lua");
  EXPECT_EQ(record.frames[2].line, 2);
  EXPECT_EQ(record.frames[2].name, "f");
  ASSERT_FALSE(record.frames[2].upvalues.empty());
  // f also uses the global error, which in Lua versions with _ENV adds another upvalue, so the
  // test looks at the first one and not at the whole list.
  EXPECT_EQ(record.frames[2].upvalues[0], "up 3.000000");
  EXPECT_EQ(record.frames[2].locals, (std::vector<std::string>{"here 3.000000"}));
  EXPECT_TRUE(log.Has("stack traceback"));
}

// Runs `code` under the engine's handler and returns its one record.
const TLuaErrorRecord& RecordOf(lua_State* L, const char* code) {
  lua_pushcfunction(L, EngineLuaErrorHandler);
  EXPECT_EQ(luaL_loadbuffer(L, code, std::strlen(code), "deep.lua"), LUA_OK);
  EXPECT_EQ(lua_pcall(L, 0, 0, -2), LUA_ERRRUN);
  lua_settop(L, 0);
  EXPECT_EQ(LuaErrorRecords().size(), 1u);
  return LuaErrorRecords().back();
}

TEST_F(LuaErrorList, AStackOverflowKeepsTheTopAndTheBottomWithTheCountBetween) {
  lua_State* L = session_.L();
  TLogCapture log;
  // The addition after the call rules out a tail call, so each call of f keeps its level until the
  // stack is exhausted.
  const TLuaErrorRecord& record = RecordOf(L, "local function f(n)\n  return 1 + f(n + 1)\nend\nf(1)\n");
  EXPECT_NE(record.message.find("stack overflow"), std::string::npos) << record.message;
  ASSERT_EQ(record.frames.size(), size_t(kLuaErrorTopLevels + 1 + kLuaErrorBottomLevels));
  // Lua gives up near a million stack slots: many thousands of levels.
  EXPECT_GT(record.hiddenLevels, 10000);
  const TLuaStackFrame& between = record.frames[size_t(kLuaErrorTopLevels)];
  EXPECT_EQ(between.source, "... " + std::to_string(record.hiddenLevels) + " levels not shown ...");
  EXPECT_EQ(between.line, -1);
  EXPECT_TRUE(between.locals.empty());
  EXPECT_EQ(record.frames[0].source, "=[C]");  // the handler
  EXPECT_EQ(record.frames[3].source, "deep.lua");
  EXPECT_EQ(record.frames[3].line, 2);
  // The bottom: the first call of f with its local, then the chunk.
  const TLuaStackFrame& first = record.frames[record.frames.size() - 2];
  EXPECT_EQ(first.line, 2);
  EXPECT_EQ(first.locals, (std::vector<std::string>{"n 1.000000"}));
  EXPECT_EQ(record.frames.back().source, "deep.lua");
  EXPECT_EQ(record.frames.back().line, 4);
  EXPECT_TRUE(log.Has("stack traceback"));
}

TEST_F(LuaErrorList, AStackOfUpToTwentyOneLevelsIsKeptWhole) {
  lua_State* L = session_.L();
  TLogCapture log;
  // Levels: the handler, error, the calls of f, the chunk.
  const struct {
    int calls;
    size_t frames;
    int32_t hidden;
  } cases[] = {{1, 4, 0}, {18, 21, 0}, {19, 22, 1}, {40, 22, 22}};
  for (const auto& c : cases) {
    // RecordOf expects to find exactly one record, so the one from the previous case has to go
    // first.
    LuaErrorRecords().clear();
    const std::string code = "local function f(n) if n == " + std::to_string(c.calls) +
                             " then error('deep') end return 1 + f(n + 1) end\nf(1)\n";
    const TLuaErrorRecord& record = RecordOf(L, code.c_str());
    ASSERT_EQ(record.frames.size(), c.frames) << c.calls;
    EXPECT_EQ(record.hiddenLevels, c.hidden) << c.calls;
    EXPECT_EQ(record.frames.back().line, 2) << c.calls;
    EXPECT_EQ(record.frames[record.frames.size() - 2].locals, (std::vector<std::string>{"n 1.000000"})) << c.calls;
    // Frames 0 and 1 are the handler and error, so frame 2 is the deepest f, whose n equals the
    // number of calls. With one call this is the same frame as the one checked above.
    EXPECT_EQ(record.frames[2].locals, (std::vector<std::string>{"n " + std::to_string(c.calls) + ".000000"}))
        << c.calls;
  }
}

TEST_F(LuaErrorList, AnotherThreadsStateIsOnlyLogged) {
  TLogCapture log;
  // This state is created, used and closed on the worker. Joining before the checks makes sure
  // that its message has been logged by then.
  std::thread worker([] {
    lua_State* W = luaL_newstate();
    luaL_openlibs(W);
    lua_pushcfunction(W, EngineLuaErrorHandler);
    luaL_loadstring(W, "error('from the worker')");
    // The state is new and the handler was pushed first, so it sits at absolute index 1.
    lua_pcall(W, 0, 0, 1);
    lua_close(W);
  });
  worker.join();
  // A state of its own on the main thread is not the game's either.
  lua_State* other = luaL_newstate();
  luaL_openlibs(other);
  lua_pushcfunction(other, EngineLuaErrorHandler);
  luaL_loadstring(other, "error('other state')");
  lua_pcall(other, 0, 0, 1);
  lua_close(other);
  EXPECT_TRUE(LuaErrorRecords().empty());
  EXPECT_TRUE(log.Has("from the worker"));
  EXPECT_TRUE(log.Has("other state"));
}

// The profiler on a counter that moves one tick per reading.
uint64_t fakeTicks = 0;
// Time passes only by being read, so the measured times depend on how often the profiler asks and
// not on the machine. The counter is not reset between tests, so what counts is the difference
// between readings.
uint64_t FakeNow() { return ++fakeTicks; }

class LuaProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    SetScriptDebugging(true);
    ResetLuaProfile();
    SetLuaProfileClock(FakeNow, 1.0);
    SetLuaProfilingOn(true);
  }
  void TearDown() override {
    // The hook goes first, so nothing is still measuring while the profile is switched off, its
    // clock replaced and its nodes dropped.
    lua_sethook(session_.L(), nullptr, 0, 0);
    SetLuaProfilingOn(false);
    SetLuaProfileClock(nullptr, 0);
    ResetLuaProfile();
  }
  void Run(const char* code, const char* chunk) {
    // The hook is set for this one script and removed again below. EXPECT_TRUE does not leave the
    // function, so the removal also happens when the script fails.
    lua_sethook(session_.L(), DebuggerHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE, 0);
    EXPECT_TRUE(RunLuaScript(code, chunk));
    lua_sethook(session_.L(), nullptr, 0, 0);
  }
  // Children are indices into the node list, and a node's name is in turn an index into the name
  // list. The result points into the node list, so tests look their nodes up after the Run that
  // made them.
  const TLuaProfileNode* Child(const TLuaProfileNode& parent, const std::string& key) {
    for (uint32_t c : parent.children)
      if (GetProfileNames()[GetProfileNodes()[c].nameIndex] == key) return &GetProfileNodes()[c];
    return nullptr;
  }
  const TLuaProfileNode* Root(const std::string& key) {
    for (uint32_t r : GetProfileRoots())
      if (GetProfileNames()[GetProfileNodes()[r].nameIndex] == key) return &GetProfileNodes()[r];
    return nullptr;
  }
  TLuaSession session_{TSessionData::kFixture};
};

TEST_F(LuaProfile, CallLinesPathsAndRecursion) {
  Run("local function f() end\nf()\nf()\n", "two.lua");
  const TLuaProfileNode* root = Root("two.lua:0");
  ASSERT_NE(root, nullptr);
  EXPECT_NE(Child(*root, "two.lua:2:f"), nullptr);
  EXPECT_NE(Child(*root, "two.lua:3:f"), nullptr);
  EXPECT_EQ(root->children.size(), 2u);

  Run("local function r(n) if n > 0 then r(n - 1) end end\nr(3)\n", "rec.lua");
  const TLuaProfileNode* node = Root("rec.lua:0");
  ASSERT_NE(node, nullptr);
  node = Child(*node, "rec.lua:2:r");
  int depth = 0;
  while (node != nullptr) {
    ++depth;
    node = Child(*node, "rec.lua:1:r");
  }
  EXPECT_EQ(depth, 4);
}

TEST_F(LuaProfile, TotalsSelfTimesAndObjectNames) {
  // The chunk name of an action part's code.
  Run("local function leaf() end\nleaf()\n", "(8,0)");
  const std::string payload = BuildLuaProfilePayload();
  const TLuaProfileNode* root = Root("If HasKey:0");
  ASSERT_NE(root, nullptr) << payload;
  const TLuaProfileNode* leaf = Child(*root, "If HasKey:2:leaf");
  ASSERT_NE(leaf, nullptr) << payload;
  // leaf calls nothing, so its whole time is its own, and the root's total is its own time plus
  // that of its one child.
  EXPECT_EQ(leaf->self, leaf->time);
  EXPECT_GT(leaf->time, 0);
  EXPECT_DOUBLE_EQ(root->time, root->self + leaf->time);
  // Root count, then total, self and key of each node with its child count.
  EXPECT_EQ(payload.rfind("1;", 0), 0u) << payload;
  // The keys carry their length as well: "If HasKey:0" is 11 bytes and has one child, "If
  // HasKey:2:leaf" is 16 bytes and has none.
  EXPECT_NE(payload.find(";11;If HasKey:0;1;"), std::string::npos) << payload;
  EXPECT_NE(payload.find(";16;If HasKey:2:leaf;0;"), std::string::npos) << payload;
}

TEST_F(LuaProfile, AReturnedCalleeIsNotChargedWithItsCallersTime) {
  // The fake counter is taken out here because the loop has to cost real time.
  SetLuaProfileClock(nullptr, 0);
  Run("local function quick() end\n"
      "local function caller()\n"
      "  quick()\n"
      "  local n = 0\n"
      "  for i = 1, 2000000 do n = n + i end\n"
      "end\n"
      "caller()\n",
      "ret.lua");
  // The returned text is not needed, but the payload is built before the nodes' self times are
  // read, as in the test above.
  BuildLuaProfilePayload();
  const TLuaProfileNode* root = Root("ret.lua:0");
  ASSERT_NE(root, nullptr);
  const TLuaProfileNode* caller = Child(*root, "ret.lua:7:caller");
  ASSERT_NE(caller, nullptr);
  const TLuaProfileNode* quick = Child(*caller, "ret.lua:3:quick");
  ASSERT_NE(quick, nullptr);
  // quick returns before the loop starts. If its return were missed, the loop's time would be
  // added to quick and not to caller, and the comparison would turn round.
  EXPECT_GT(caller->self, 10 * quick->time) << caller->self << " " << quick->time;
}

TEST_F(LuaProfile, NoRootsSendsNothingAndDoesNotWait) {
  EXPECT_TRUE(GetProfileRoots().empty());
  const auto start = std::chrono::steady_clock::now();
  SendLuaProfile(60000);
  // The bound is generous so that a slow machine does not fail it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // The tree log writes one line per node below the one given.
  Run("local function f() end\nf()\n", "log.lua");
  TLogCapture log;
  std::string indentation;
  LogLuaProfileTree(*Root("log.lua:0"), indentation);
  EXPECT_TRUE(log.Has(" log.lua:2:f "));
}

}  // namespace

}  // namespace lua_reports_test
