// Script calls under the failure guard, the failure report with its trace,
// the trace lines themselves, and Debug's natives.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "foundation/platform/process_globals.h"
#include "support/log_capture.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/tavro_runtime_fixture.h"

namespace script_calls_test {

namespace {

using namespace tavro_runtime_test;

TEST(TraceLines, PositionsGiveTheirFunctionOffsetLineAndDelta) {
  const std::vector<LineRecord> walkLines = {{0, 10}, {24, 12}, {40, 13}};
  std::vector<TraceRange> ranges(2);
  ranges[0].lines = &walkLines;
  ranges[0].className = "Hero";
  ranges[0].functionName = "Walk";
  ranges[0].code = 0x1000;
  ranges[0].codeSize = 0x40;
  ranges[1].className = "Hero";
  ranges[1].functionName = "Call";
  ranges[1].anonymous = true;
  ranges[1].code = 0x2000;
  ranges[1].codeSize = 0x20;
  const struct {
    TavroWord position;
    const char* line;
  } cases[] = {
      {0x101c, "Hero::Walk+0x1c line 12+4\n"},
      {0x1001, "Hero::Walk+0x1 line 10+1\n"},
      {0x1028, "Hero::Walk+0x28 line 13+0\n"},
      {0x2004, "Hero::<anonymous>+0x4 line -1+0\n"},  // no line table
      {0x1000, ""},                                   // the start is no return position
      {0x1040, ""},                                   // nor the end
      {0x1800, ""},                                   // between two functions
      {0x0500, ""},
      {0x3000, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTraceLine(ranges, c.position), c.line) << std::hex << c.position;
  EXPECT_EQ(FormatTraceLine({}, 0x101c), "");
}

TEST(TraceLines, NoScriptRunningGivesAnEmptyTrace) { EXPECT_EQ(FormatScriptStackTrace(), ""); }

std::string gCapturedTrace;
int32_t gNestedResult = 0;

TavroWord FailNative() { ScriptFail("boom"); }
TavroWord CaptureTrace() {
  gCapturedTrace = FormatScriptStackTrace();
  return 0;
}
TavroWord NestOk() {
  FunctionDef* f = Function("P", "Eleven");
  gNestedResult = static_cast<int32_t>(CallScriptFunction(f->code, {}));
  return static_cast<uint32_t>(gNestedResult);
}
TavroWord NestFailing() {
  FunctionDef* f = Function("P", "Inner");
  return CallScriptFunction(f->code, {});
}

TavroWord AskToQuit() {
  RequestScriptInterrupt();
  return 0;
}
// Three ticks of the watchdog, the run's time passing the slow-run time
// twice; what each answered.
std::vector<bool> gTickAnswers;
TavroWord WatchdogTicks() {
  const int64_t start = 1'000'000'000;
  for (int k = 0; k < 3; ++k) gTickAnswers.push_back(CheckSlowTavroRun(start + k * (kSlowTavroRunNs + 1)));
  return 0;
}
// A native that calls back into a script: the one way runs nest on the machine stack.
TavroWord Again(TavroWord n) { return CallScriptFunction(Function("P", "ViaHost")->code, {n}); }

TavroWord W(TavroWord (*f)()) { return reinterpret_cast<TavroWord>(f); }

constexpr const char* kInterrupted = "fail: script interrupted: the player was asked to quit";

// N of the runaway recursion's line, or -1 when `line` is another.
int32_t DepthInLine(const std::string& line) {
  static const std::regex form("fail: stack overflow: more than ([0-9]+) nested script calls");
  std::smatch m;
  return std::regex_match(line, m, form) ? std::stoi(m[1]) : -1;
}

// x => Host.Fail() + x + k, with k captured.
FunctionNode* CapturingLambda() {
  FunctionNode* f =
      Lambda({Param("x", kInt)}, Block({Return(Op(Op(Static("Host", "Fail"), "Add", Var("x")), "Add", Var("k")))}));
  f->captures = {new bpCapture("k", false, 0)};
  return f;
}

class ScriptCalls : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gCapturedTrace.clear();
    gNestedResult = 0;
    gTickAnswers.clear();
    AddNative("Fail", W(FailNative), kInt, {});
    AddNative("Capture", W(CaptureTrace), kInt, {});
    AddNative("NestOk", W(NestOk), kInt, {});
    AddNative("NestFailing", W(NestFailing), kInt, {});
    AddNative("Print", reinterpret_cast<TavroWord>(&DebugPrint), kVoid, {kString});
    AddNative("Stack", reinterpret_cast<TavroWord>(&DebugStack), kString, {});
    AddNative("Ask", W(AskToQuit), kInt, {});
    AddNative("Ticks", W(WatchdogTicks), kInt, {});
    AddNative("Again", reinterpret_cast<TavroWord>(&Again), kInt, {kInt});
    ClassDef* hero = Class("Hero");
    hero->functions = {Method("Steps", "Hero", kInt, {}, Block({Return(Int(1))}))};
    // A virtual method whose override recurses through the base's vtable slot.
    FunctionDef* down = Method("Down", "Walker", kInt, {Param("n", kInt)}, Block({Return(Int(-1))}));
    down->isVirtual = 1;
    ClassDef* walker = Class("Walker");
    walker->functions = {down};
    FunctionDef* deeper = Method(
        "Down", "Runner", kInt, {Param("n", kInt)},
        Block({If(Op(Var("n"), "Eq", Int(0)), Block({Return(Int(0))})), Let("w", ClassType("Walker"), Var("this")),
               Return(Op(Call(Member(Var("w"), "Down"), {Op(Var("n"), "Sub", Int(1))}), "Add", Int(1)))}));
    deeper->isOverride = 1;
    ClassDef* runner = Class("Runner", {"Walker"});
    runner->functions = {deeper};
    ClassDef* p = Class("P");
    static const bpType funcType = FuncT(TypeKind::Func, {kInt, kInt});
    // The closure lives in a static, so the failure's skipped releases leak nothing.
    p->fields = {Field("after", &kInt, Int(0), true), Field("held", &funcType, nullptr, true)};
    auto param = [](const char* n) { return Param(n, kInt); };
    p->functions = {
        StaticFunction("Zero", kInt, {}, Block({Return(Int(7))})),
        StaticFunction("One", kInt, {param("a")}, Block({Return(Var("a"))})),
        StaticFunction("Two", kInt, {param("a"), param("b")}, Block({Return(Op(Var("a"), "Sub", Var("b")))})),
        StaticFunction("Three", kInt, {param("a"), param("b"), param("c")},
                       Block({Return(Op(Op(Var("a"), "Sub", Var("b")), "Mul", Var("c")))})),
        StaticFunction("Four", kInt, {param("a"), param("b"), param("c"), param("d")},
                       Block({Return(Op(Op(Op(Var("a"), "Sub", Var("b")), "Mul", Var("c")), "Add", Var("d")))})),
        StaticFunction("Five", kInt, {param("a"), param("b"), param("c"), param("d"), param("e")},
                       Block({Return(Op(Op(Op(Op(Var("a"), "Sub", Var("b")), "Mul", Var("c")), "Add", Var("d")), "Sub",
                                        Var("e")))})),
        StaticFunction("Eleven", kInt, {}, Block({Return(Int(11))})),
        StaticFunction("InLambda", kInt, {},
                       Block({Let("k", kInt, Int(2)), Assign(Var("held"), CapturingLambda()),
                              Return(Call(Var("held"), {Int(1)}))})),
        StaticFunction("NullCall", kInt, {},
                       Block({Let("h", ClassType("Hero"), Null()), Return(Call(Member(Var("h"), "Steps"), {}))})),
        StaticFunction("Inner", kInt, {}, Block({Return(Static("Host", "Fail"))})),
        StaticFunction("Outer", kInt, {},
                       Block({Let("x", kInt, Static("P", "Inner")), Assign(Var("after"), Int(1)), Return(Int(5))})),
        StaticFunction(
            "NestThenFail", kInt, {},
            Block({Let("x", kInt, Static("Host", "NestOk")), Assign(Var("after"), Var("x")),
                   Let("y", kInt, Static("Host", "Fail")), Assign(Var("after"), Int(99)), Return(Var("x"))})),
        StaticFunction("NestedFailureReturns", kInt, {},
                       Block({Let("x", kInt, Static("Host", "NestFailing")), Return(Op(Var("x"), "Add", Int(9)))})),
        StaticFunction("Deep", kInt, {}, Block({Return(Static("Host", "Capture"))})),
        StaticFunction("Top", kInt, {}, Block({Return(Static("P", "Deep"))})),
        StaticFunction("Say", kInt, {}, Block({Static("Host", "Print", {Str("said by a script")}), Return(Int(1))})),
        StaticFunction("StackLength", kInt, {}, Block({Return(Call(Member(Static("Host", "Stack"), "Len"), {}))})),
        // Recurses without end; `after` counts the levels entered.
        StaticFunction("Forever", kInt, {param("n")},
                       Block({Assign(Var("after"), Var("n")),
                              Return(Static("P", "Forever", {Op(Var("n"), "Add", Int(1))}))})),
        // Fails n levels below its first call.
        StaticFunction("Down", kInt, {param("n")},
                       Block({If(Op(Var("n"), "Eq", Int(0)), Block({Return(Static("Host", "Fail"))})),
                              Return(Static("P", "Down", {Op(Var("n"), "Sub", Int(1))}))})),
        // Two lines: n levels deep, each adding one on the way back.
        StaticFunction("Depth", kInt, {param("n")},
                       Block({If(Op(Var("n"), "Eq", Int(0)), Block({Return(Int(0))})),
                              Return(Op(Static("P", "Depth", {Op(Var("n"), "Sub", Int(1))}), "Add", Int(1)))})),
        // Recurses through a native that calls back, counting the levels in `after`.
        StaticFunction("ViaHost", kInt, {param("n")},
                       Block({Assign(Var("after"), Var("n")),
                              Return(Static("Host", "Again", {Op(Var("n"), "Add", Int(1))}))})),
        // Loops, then asks to quit in its 50th round.
        StaticFunction(
            "SpinThenAsk", kInt, {},
            Block({While(Bool(true), Block({Assign(Var("after"), Op(Var("after"), "Add", Int(1))),
                                            If(Op(Var("after"), "Eq", Int(50)), Block({Static("Host", "Ask")}))})),
                   Return(Int(0))})),
        // Loops 200 rounds; the watchdog's ticks come in the 50th.
        StaticFunction("SlowLoop", kInt, {},
                       Block({While(Op(Var("after"), "Le", Int(200)),
                                    Block({Assign(Var("after"), Op(Var("after"), "Add", Int(1))),
                                           If(Op(Var("after"), "Eq", Int(50)), Block({Static("Host", "Ticks")}))})),
                              Return(Var("after"))})),
        StaticFunction("SlowHandler", kInt, {}, Block({Return(Op(Static("P", "SlowLoop"), "Add", Int(1)))})),
        // The ticks come, and the run ends before a check point takes the request.
        StaticFunction("TicksThenReturn", kInt, {}, Block({Return(Static("Host", "Ticks"))})),
        // Recurses, asking to quit on its 30th level.
        StaticFunction("RecurseThenAsk", kInt, {},
                       Block({Assign(Var("after"), Op(Var("after"), "Add", Int(1))),
                              If(Op(Var("after"), "Eq", Int(30)), Block({Static("Host", "Ask")})),
                              Return(Static("P", "RecurseThenAsk"))})),
        StaticFunction("WalkDown", kInt, {param("n")},
                       Block({Let("w", ClassType("Walker"), New(ClassType("Runner"))),
                              Return(Call(Member(Var("w"), "Down"), {Var("n")}))})),
        // Loops n rounds.
        StaticFunction("Count", kInt, {param("n")},
                       Block({While(Op(Var("after"), "Le", Var("n")),
                                    Block({Assign(Var("after"), Op(Var("after"), "Add", Int(1)))})),
                              Return(Var("after"))})),
        // Loops without end, counting its rounds in `after`.
        StaticFunction(
            "Spin", kInt, {},
            Block({While(Bool(true), Block({Assign(Var("after"), Op(Var("after"), "Add", Int(1)))})), Return(Int(0))})),
    };
    Load({hero, walker, runner, p});
  }
  static int32_t Static32(TavroWord w) { return static_cast<int32_t>(w); }
  int32_t After() {
    ClassDef* p = ScriptClassTable().Lookup("P");
    return static_cast<int32_t>(p->staticData[0]);
  }
  void SetStatic32(int32_t value) {
    ClassDef* p = ScriptClassTable().Lookup("P");
    p->staticData[0] = static_cast<uint32_t>(value);
  }
};

TEST_F(ScriptCalls, ZeroToFiveWordsAreCalledInOrder) {
  const struct {
    const char* name;
    std::vector<TavroWord> args;
    int32_t result;
  } cases[] = {
      {"Zero", {}, 7},          {"One", {41}, 41},          {"Two", {50, 8}, 42},
      {"Three", {9, 2, 6}, 42}, {"Four", {9, 2, 6, 1}, 43}, {"Five", {9, 2, 6, 1, 3}, 40},
  };
  for (const auto& c : cases) EXPECT_EQ(Static32(CallScriptFunction(Code("P", c.name), c.args)), c.result) << c.name;
}

TEST_F(ScriptCalls, MoreThanFiveWordsCallNothingAndNameTheFunction) {
  TLogCapture log(kLogWarning);
  EXPECT_EQ(CallScriptFunction(Code("P", "Five"), {1, 2, 3, 4, 5, 6}), 0u);
  ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
  EXPECT_NE(log.lines[0].find("P::Five"), std::string::npos) << log.lines[0];
}

TEST_F(ScriptCalls, AFailureLogsItsLineThenOneTraceLinePerFunctionOutermostFirst) {
  TLogCapture log(kLogWarning);
  EXPECT_EQ(CallScriptFunction(Code("P", "Outer"), {}), 0u);
  EXPECT_EQ(After(), 0);  // nothing after the failure ran
  ASSERT_EQ(log.lines.size(), 3u) << log.Joined();
  EXPECT_EQ(log.lines[0], "fail: boom");
  EXPECT_EQ(log.lines[1].rfind("P::Outer+0x", 0), 0u) << log.lines[1];
  EXPECT_EQ(log.lines[2].rfind("P::Inner+0x", 0), 0u) << log.lines[2];
  EXPECT_NE(log.lines[2].find(" line "), std::string::npos);
}

TEST_F(ScriptCalls, ANullReceiverFailsTheNullCheck) {
  TLogCapture log(kLogWarning);
  EXPECT_EQ(CallScriptFunction(Code("P", "NullCall"), {}), 0u);
  ASSERT_EQ(log.lines.size(), 2u) << log.Joined();
  EXPECT_EQ(log.lines[0], "nullcheck fail");
  EXPECT_EQ(log.lines[1].rfind("P::NullCall+0x", 0), 0u) << log.lines[1];
}

TEST_F(ScriptCalls, AFailureInsideAClosureNamesItsCall) {
  TLogCapture log(kLogWarning);
  EXPECT_EQ(CallScriptFunction(Code("P", "InLambda"), {}), 0u);
  ASSERT_EQ(log.lines.size(), 3u) << log.Joined();
  EXPECT_EQ(log.lines[0], "fail: boom");
  EXPECT_EQ(log.lines[1].rfind("P::InLambda+0x", 0), 0u) << log.Joined();
  // A closure whose captures are plain words runs the lambda's body as its
  // Call: one level, named by the closure's class.
  EXPECT_EQ(log.lines[2].rfind("ScopeNode", 0), 0u) << log.Joined();
  EXPECT_NE(log.lines[2].find("::Call+0x"), std::string::npos) << log.Joined();
}

TEST_F(ScriptCalls, BelowLevelZeroAFailureLogsNothingAndStillUnwinds) {
  SetLogLevel(-1);
  TLogCapture log;
  EXPECT_EQ(CallScriptFunction(Code("P", "Outer"), {}), 0u);
  EXPECT_EQ(After(), 0);
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

TEST_F(ScriptCalls, AnOuterFailureAfterANestedEntryReturnedLandsInTheOuterGuard) {
  TLogCapture log(kLogWarning);
  EXPECT_EQ(CallScriptFunction(Code("P", "NestThenFail"), {}), 0u);
  EXPECT_EQ(gNestedResult, 11);
  EXPECT_EQ(After(), 11);  // ran up to the failure, not past it
  EXPECT_EQ(log.Count("fail: boom"), 1);
  // A nested failure returns 0 to its own entry; the outer script goes on.
  EXPECT_EQ(Static32(CallScriptFunction(Code("P", "NestedFailureReturns"), {})), 9);
}

TEST_F(ScriptCalls, TheTraceOfTheActiveRunsNamesEachOutermostFirst) {
  EXPECT_EQ(Static32(CallScriptFunction(Code("P", "Top"), {})), 0);
  const size_t top = gCapturedTrace.find("P::Top+0x");
  const size_t deep = gCapturedTrace.find("P::Deep+0x");
  ASSERT_NE(top, std::string::npos) << gCapturedTrace;
  ASSERT_NE(deep, std::string::npos) << gCapturedTrace;
  EXPECT_LT(top, deep);
  EXPECT_EQ(std::count(gCapturedTrace.begin(), gCapturedTrace.end(), '\n'), 2) << gCapturedTrace;
  EXPECT_GT(Static32(CallScriptFunction(Code("P", "StackLength"), {})), 0);
}

TEST_F(ScriptCalls, DebugPrintWritesOnlyWhenInfoIsAdmitted) {
  for (int32_t level : {kLogError, kLogWarning, kLogInfo}) {
    SetLogLevel(level);
    TLogCapture log;
    EXPECT_EQ(Static32(CallScriptFunction(Code("P", "Say"), {})), 1);
    EXPECT_EQ(log.Count("said by a script"), level >= kLogInfo ? 1 : 0) << level;
  }
}

TEST_F(ScriptCalls, DeepRecursionRunsFarPastAThousandLevels) {
  for (TavroWord levels : {1000, 100000, 250000}) {
    TLogCapture log(kLogWarning);
    EXPECT_EQ(Static32(CallScriptFunction(Code("P", "Depth"), {levels})), static_cast<int32_t>(levels));
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    EXPECT_EQ(InnermostTavroRun(), nullptr);
  }
}

TEST_F(ScriptCalls, RunAwayRecursionFailsAtTheScriptStacksEndAndTheNextCallRuns) {
  TLogCapture log(kLogWarning);
  EXPECT_EQ(CallScriptFunction(Code("P", "Forever"), {1}), 0u);
  ASSERT_FALSE(log.lines.empty());
  // The line counts the levels that ran; the one past them did not start.
  const int32_t depth = DepthInLine(log.lines[0]);
  EXPECT_EQ(depth, After()) << log.lines[0];
  EXPECT_GE(depth, 250000);
  EXPECT_EQ(log.Count(log.lines[0]), 1);
  // The outermost and the innermost levels, with the count of the others
  // between them.
  const size_t shown = size_t(kTraceOuterLevels + kTraceInnerLevels);
  ASSERT_EQ(log.lines.size(), 1 + shown + 1) << log.lines.back();
  for (size_t k = 1; k < log.lines.size(); ++k) {
    if (k == 1 + size_t(kTraceOuterLevels)) {
      EXPECT_EQ(log.lines[k], "... " + std::to_string(depth - int32_t(shown)) + " levels not shown ...");
      continue;
    }
    ASSERT_EQ(log.lines[k].rfind("P::Forever+0x", 0), 0u) << k << " " << log.lines[k];
  }
  EXPECT_EQ(InnermostTavroRun(), nullptr);
  // The game goes on: the next call runs in full, also the same recursion,
  // which ends at the same depth.
  EXPECT_EQ(Static32(CallScriptFunction(Code("P", "Zero"), {})), 7);
  EXPECT_EQ(CallScriptFunction(Code("P", "Forever"), {1}), 0u);
  EXPECT_EQ(log.Count(log.lines[0]), 2);
  EXPECT_EQ(After(), depth);
}

TEST_F(ScriptCalls, AQuitRequestInterruptsALoopAndARecursionWhereTheyGoOn) {
  struct Cleared {
    ~Cleared() { ClearScriptInterrupt(); }
  } cleared;
  const struct {
    const char* function;
    int32_t rounds;  // the rounds that ran: the one that asked, and no further
  } cases[] = {{"SpinThenAsk", 50}, {"RecurseThenAsk", 30}};
  for (const auto& c : cases) {
    ClearScriptInterrupt();
    SetStatic32(0);
    TLogCapture log(kLogWarning);
    EXPECT_EQ(CallScriptFunction(Code("P", c.function), {}), 0u) << c.function;
    EXPECT_EQ(After(), c.rounds) << c.function;
    ASSERT_FALSE(log.lines.empty()) << c.function;
    EXPECT_EQ(log.lines[0], kInterrupted);
    EXPECT_EQ(log.Count(kInterrupted), 1) << c.function;
    EXPECT_EQ(InnermostTavroRun(), nullptr);
  }
  // While the flag stays set, no script gets past its first call or round,
  // and the interrupt, logged once, is not logged again.
  {
    TLogCapture log(kLogWarning);
    for (int32_t run = 0; run < 3; ++run) {
      SetStatic32(0);
      EXPECT_EQ(CallScriptFunction(Code("P", "Count"), {10}), 0u);
      EXPECT_EQ(After(), 0);
    }
    EXPECT_EQ(log.Count(kInterrupted), 0) << log.Joined();
  }
  // Cleared, loops and recursion run in full.
  ClearScriptInterrupt();
  TLogCapture log(kLogWarning);
  EXPECT_EQ(Static32(CallScriptFunction(Code("P", "Count"), {100000})), 100000);
  EXPECT_EQ(Static32(CallScriptFunction(Code("P", "Depth"), {5000})), 5000);
  EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST_F(ScriptCalls, ARunPastTheSlowTimeLogsOneWarningWithItsHandlerAndTraceAndGoesOn) {
  struct Cleared {
    ~Cleared() { ScriptRequests.store(0); }
  } cleared;
  const struct {
    const char* handler;
    int32_t result;
    std::vector<const char*> trace;  // outermost first
  } cases[] = {{"SlowLoop", 200, {"P::SlowLoop+0x"}}, {"SlowHandler", 201, {"P::SlowHandler+0x", "P::SlowLoop+0x"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    SetStatic32(0);
    gTickAnswers.clear();
    TLogCapture log(kLogWarning);
    EXPECT_EQ(Static32(CallScriptFunction(Code("P", c.handler), {})), c.result);
    // The first tick only sees the run; the second finds it past its time;
    // the third finds it reported.
    EXPECT_EQ(gTickAnswers, (std::vector<bool>{false, true, false}));
    ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
    const std::string head =
        std::string("The Tavro script P::") + c.handler + " has run for more than 5 s on the frame's thread, at\n";
    ASSERT_EQ(log.lines[0].rfind(head, 0), 0u) << log.lines[0];
    std::vector<std::string> trace;
    for (size_t at = head.size(); at < log.lines[0].size();) {
      size_t end = log.lines[0].find('\n', at);
      if (end == std::string::npos) end = log.lines[0].size();
      trace.push_back(log.lines[0].substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(trace.size(), c.trace.size()) << log.lines[0];
    for (size_t k = 0; k < trace.size(); ++k) {
      EXPECT_EQ(trace[k].rfind(c.trace[k], 0), 0u) << trace[k];
      EXPECT_NE(trace[k].find(" line "), std::string::npos) << trace[k];
    }
    EXPECT_FALSE(ScriptRequestsPending());
  }
  // A request that outlives its run is no report of the next one, which
  // runs in full.
  gTickAnswers.clear();
  TLogCapture log(kLogWarning);
  EXPECT_EQ(CallScriptFunction(Code("P", "TicksThenReturn"), {}), 0u);
  EXPECT_EQ(gTickAnswers, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(ScriptRequestsPending());
  SetStatic32(0);
  EXPECT_EQ(Static32(CallScriptFunction(Code("P", "Count"), {1000})), 1000);
  EXPECT_FALSE(ScriptRequestsPending());
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  // Between runs the watchdog finds nothing to report.
  EXPECT_FALSE(CheckSlowTavroRun(0));
  EXPECT_FALSE(CheckSlowTavroRun(3 * kSlowTavroRunNs));
}

TEST_F(ScriptCalls, ATraceIsWholeUpToItsBoundAndThenKeepsBothEnds) {
  const size_t shown = size_t(kTraceOuterLevels + kTraceInnerLevels);
  // Down(n) runs n + 1 levels; the innermost one called Host.Fail.
  for (size_t levels : {shown - 1, shown, shown + 1, shown + 40}) {
    TLogCapture log(kLogWarning);
    EXPECT_EQ(CallScriptFunction(Code("P", "Down"), {TavroWord(levels - 1)}), 0u);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "fail: boom");
    const std::vector<std::string> trace(log.lines.begin() + 1, log.lines.end());
    const size_t hidden = levels > shown ? levels - shown : 0;
    ASSERT_EQ(trace.size(), hidden > 0 ? shown + 1 : levels) << levels << "\n" << log.Joined();
    for (size_t k = 0; k < trace.size(); ++k) {
      if (hidden > 0 && k == size_t(kTraceOuterLevels)) {
        EXPECT_EQ(trace[k], "... " + std::to_string(hidden) + " levels not shown ...") << levels;
      } else {
        EXPECT_EQ(trace[k].rfind("P::Down+0x", 0), 0u) << levels << " " << k << " " << trace[k];
      }
    }
    // The innermost line is the level that failed: its call is the one that
    // returns no further, at a later offset than the recursive call above it.
    EXPECT_NE(trace.back(), trace[trace.size() - 2]) << levels;
  }
}

TEST_F(ScriptCalls, AStepLimitEndsLoopsAndRecursionUntilItIsLifted) {
  TLogCapture log(kLogWarning);
  for (const char* name : {"Spin", "Forever"}) {
    SetTavroStepLimit(100);
    EXPECT_EQ(CallScriptFunction(Code("P", name), {1}), 0u) << name;
    EXPECT_GT(After(), 1) << name;
    EXPECT_LE(After(), 100) << name;
    // Spent: the next run fails at once.
    EXPECT_EQ(CallScriptFunction(Code("P", "Zero"), {}), 0u);
    SetTavroStepLimit(0);
    EXPECT_EQ(Static32(CallScriptFunction(Code("P", "Zero"), {})), 7);
  }
  EXPECT_EQ(log.Count("fail: step limit"), 4);
}

struct SmallStackRun {
  TavroWord code = 0;
  TavroWord result = 1;
  int32_t level = 0;
};

// The bytes of a thread's stack that its first frame does not have: the
// thread's static TLS lives at the top of its stack, and the thread
// sanitizer's own takes about 770 KB there. (A stack asked for smaller than
// that is made larger, so the probe asks for plenty.)
size_t StackTakenBeforeTheFirstFrame() {
  const size_t stackSize = 8 * 1024 * 1024;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, stackSize) != 0) return 0;
  pthread_t thread;
  size_t left = 0;
  const auto probe = [](void* out) -> void* {
    pthread_attr_t own;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &own) == 0) {
      pthread_attr_getstack(&own, &low, &size);
      pthread_attr_destroy(&own);
    }
    *static_cast<size_t*>(out) = size_t(static_cast<char*>(__builtin_frame_address(0)) - static_cast<char*>(low));
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, probe, &left) == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return left < stackSize ? stackSize - left : 0;
}

// On a thread with a small machine stack, script calls still reach the
// script stack's depth (they take no machine stack), also through a virtual
// method; only natives that call back into scripts nest on it, and those
// fail before it is used up.
TEST_F(ScriptCalls, OnASmallMachineStackOnlyRunsNestedByNativesMeetItsEnd) {
  SmallStackRun scriptCalls, virtualCalls, nativeCalls;
  scriptCalls.code = Code("P", "Depth");
  scriptCalls.level = 100000;
  virtualCalls.code = Code("P", "WalkDown");
  // Each level holds a reference to the walker: below the 65,535 a count holds.
  virtualCalls.level = 60000;
  nativeCalls.code = Code("P", "ViaHost");
  nativeCalls.level = 1;
  for (SmallStackRun* run : {&scriptCalls, &virtualCalls, &nativeCalls}) {
    TLogCapture log(kLogWarning);
    SetStatic32(0);
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kTavroStackReserve + 192 * 1024 + StackTakenBeforeTheFirstFrame()),
              0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* data) -> void* {
                    auto* r = static_cast<SmallStackRun*>(data);
                    r->result = CallScriptFunction(r->code, {static_cast<TavroWord>(r->level)});
                    return nullptr;
                  },
                  run),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    if (run != &nativeCalls) {
      EXPECT_EQ(run->result, static_cast<TavroWord>(run->level));
      EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    } else {
      // Each nested guard returns 0 to the native below it; the innermost failed.
      EXPECT_EQ(run->result, 0u);
      EXPECT_GT(After(), 1);
      EXPECT_LT(After(), 100000);
      EXPECT_EQ(log.Count("fail: stack overflow: the script used up the machine stack"), 1)
          << (log.lines.empty() ? "" : log.lines.front());
    }
  }
}

}  // namespace

}  // namespace script_calls_test
