// The Lua entry of a command (results, errors, the result after a nested
// command, a command without syntax) and the undo history.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"
#include "probe_command.h"
#include "support/log_capture.h"

namespace commandtest {
namespace {

class CommandEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProbe(session.L(), [](TArgSyntax& s) { s.AddArgument(kArgVariant, false); });
  }
  void TearDown() override {
    ClearCommandRegistry();
    CommandResult().Clear();
  }
  luatest::TLuaSession session;
};

TEST_F(CommandEntry, ResultsAreWhatExecutePushed) {
  Probe::execute = [] { return true; };
  EXPECT_EQ(session.Eval("return select('#', probe())"), "0");
  Probe::execute = [] {
    CommandResult().SetInt(7);
    CommandResult().PushToLua();
    return true;
  };
  EXPECT_EQ(session.Eval("return select('#', probe())"), "1");
  EXPECT_EQ(session.Expr("probe()"), "7");
}

TEST_F(CommandEntry, FailuresRaiseAndLeaveNoResult) {
  Probe::execute = [] {
    CommandResult().SetInt(7);
    CommandResult().PushToLua();
    return true;
  };
  ASSERT_EQ(session.Expr("probe()"), "7");
  // Parsing fails: the result was cleared before.
  EXPECT_EQ(session.Expr("probe(1, 2)"), "error: test:1: Invalid syntax for command probe");
  EXPECT_EQ(CommandResult().GetKind(), kArgNone);
  Probe::execute = [] { return false; };
  EXPECT_EQ(session.Expr("probe()"), "error: test:1: Failed to execute command probe");
  EXPECT_EQ(session.Eval("local ok, e = pcall(probe, 1, 2) return e"), "Invalid syntax for command probe");
}

// A command that runs Lua again, whose inner command overwrites the result:
// the outer call still returns what it pushed itself.
TEST_F(CommandEntry, NestedCommandDoesNotChangeTheOuterResults) {
  int depth = 0;
  Probe::execute = [&] {
    if (depth++ == 0) {
      CommandResult().SetString(u"outer");
      CommandResult().PushToLua();
      // RunLuaString leaves the chunk's results: none here.
      return RunLuaString("probe()");
    }
    return true;  // the inner one pushes nothing and clears the result
  };
  EXPECT_EQ(session.Eval("return select('#', probe()), (probe())"), "1");
  depth = 0;
  EXPECT_EQ(session.Expr("probe()"), "outer");
}

// A coroutine has a stack of its own: a command called inside one returns
// its result there, and the main thread's stack is left as it was, however
// often it is called.
TEST_F(CommandEntry, ResultsInsideACoroutineGoOntoItsOwnStack) {
  struct Case {
    const char* kind;
    std::function<void()> set;
    const char* expected;
  } cases[] = {
      {"int", [] { CommandResult().SetInt(7); }, "7"},
      {"string", [] { CommandResult().SetString(u"seven"); }, "seven"},
      {"rect", [] { CommandResult().SetRect(TRect(1, 2, 3, 4)); }, "3"},
      {"int list",
       [] {
         CommandResult().SetIntList(TIntList{5, 6, 7});
       },
       "3"},
      {"point", [] { CommandResult().SetPoint(TPoint(8, 9)); }, "9"},
  };
  const std::string tail[] = {"r", "r", "r.width", "#r", "r.y"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    Probe::execute = [&] {
      cases[i].set();
      CommandResult().PushToLua();
      return true;
    };
    const int mainTop = lua_gettop(session.L());
    EXPECT_EQ(session.Eval("local co = coroutine.create(function() local r = probe() coroutine.yield(" + tail[i] +
                           ") return select('#', probe()) end) "
                           "local _, first = coroutine.resume(co) local _, count = coroutine.resume(co) "
                           "return tostring(first) .. ' ' .. count"),
              std::string(cases[i].expected) + " 1")
        << cases[i].kind;
    EXPECT_EQ(lua_gettop(session.L()), mainTop) << cases[i].kind;
  }
  Probe::execute = [] {
    CommandResult().SetInt(1);
    CommandResult().PushToLua();
    return true;
  };
  // Results a statement call leaves unused once piled up on the main
  // thread's stack, past its end (Lua's own pushes check no bounds).
  int calls = 0, firstMainTop = -1, lastMainTop = -1;
  Probe::execute = [&] {
    lastMainTop = lua_gettop(GetLuaState());
    if (calls++ == 0) firstMainTop = lastMainTop;
    CommandResult().SetInt(1);
    CommandResult().PushToLua();
    return true;
  };
  EXPECT_EQ(session.Eval("coroutine.wrap(function() for i = 1, 5000 do probe() end end)() return 'done'"), "done");
  EXPECT_EQ(calls, 5000);
  EXPECT_EQ(lastMainTop, firstMainTop);
  EXPECT_EQ(session.Eval("local n = 0 local co = coroutine.wrap(function() for i = 1, 5000 do n = n + probe() end end) "
                         "co() return n"),
            "5000");
  // And the main thread's own calls after the coroutine still get theirs.
  EXPECT_EQ(session.Expr("probe() + probe()"), "2");
}

TEST_F(CommandEntry, CommandWithoutSyntaxReturnsNothing) {
  ClearCommandRegistry();
  TLogCapture log(kLogWarning);
  EXPECT_EQ(session.Eval("return select('#', probe(1, 2, 3))"), "0");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "No syntax defined for command probe");
}

TEST_F(CommandEntry, RegisteringANameTwiceKeepsTheFirst) {
  const TArgSyntax* first = nullptr;
  ASSERT_TRUE(FindCommandSyntax("probe", &first));
  TLogCapture log(kLogWarning);
  EXPECT_FALSE(RegisterCommand(u"probe", std::make_unique<TArgSyntax>()));
  EXPECT_FALSE(RegisterCommand(u"other", nullptr));
  const TArgSyntax* now = nullptr;
  ASSERT_TRUE(FindCommandSyntax("probe", &now));
  EXPECT_EQ(now, first);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Command \"probe\" already defined.");
}

// ---- history ---------------------------------------------------------------

struct Step final : TCommand {
  Step(std::vector<std::string>& trace, std::string name) : trace_(trace), name_(std::move(name)) {}
  bool ReadArguments() override { return Execute(); }
  bool Execute() override {
    trace_.push_back("do " + name_);
    return true;
  }
  bool Undo() override {
    trace_.push_back("undo " + name_);
    return true;
  }
  void OnDiscard() override { trace_.push_back("discard " + name_); }
  std::vector<std::string>& trace_;
  std::string name_;
};

class History : public ::testing::Test {
 protected:
  void Add(const std::string& name, int32_t mark = TCommand::kNoGroup) {
    auto step = std::make_unique<Step>(trace, name);
    step->groupMark = mark;
    history.Add(std::move(step));
  }
  std::vector<std::string> trace;
  TCommandHistory history;
};

TEST_F(History, AddAfterUndosDropsTheUndoneEntries) {
  Add("a");
  Add("b");
  Add("c");
  EXPECT_TRUE(history.Undo());
  EXPECT_TRUE(history.Undo());
  trace.clear();
  Add("d");
  EXPECT_EQ(trace, (std::vector<std::string>{"discard c", "discard b"}));
  EXPECT_EQ(history.Size(), 2u);
  EXPECT_EQ(history.Current(), 1);
}

TEST_F(History, GroupsUndoAndRedoTogether) {
  Add("a");
  Add("b", TCommand::kGroupStart);
  Add("c");
  Add("d", TCommand::kGroupEnd);
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(trace, (std::vector<std::string>{"undo d", "undo c", "undo b"}));
  EXPECT_EQ(history.Current(), 0);
  trace.clear();
  EXPECT_TRUE(history.Redo());
  EXPECT_EQ(trace, (std::vector<std::string>{"do b", "do c", "do d"}));
  EXPECT_EQ(history.Current(), 3);
}

// After RemoveAt a group may miss its start or its end: the walks stop at the
// history's ends.
TEST_F(History, GroupsMissingAnEndStopAtTheHistoryEnds) {
  Add("b", TCommand::kGroupStart);
  Add("c");
  Add("d", TCommand::kGroupEnd);
  ASSERT_TRUE(history.RemoveAt(0));
  EXPECT_EQ(history.Current(), 1);
  trace.clear();
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(trace, (std::vector<std::string>{"undo d", "undo c"}));
  EXPECT_EQ(history.Current(), -1);
  TLogCapture log;
  EXPECT_FALSE(history.Undo());
  EXPECT_TRUE(log.Has("No command to undo in queue."));

  std::vector<std::string> t2;
  TCommandHistory second;
  auto start = std::make_unique<Step>(t2, "x");
  start->groupMark = TCommand::kGroupStart;
  second.Add(std::move(start));
  second.Add(std::make_unique<Step>(t2, "y"));
  auto end = std::make_unique<Step>(t2, "z");
  end->groupMark = TCommand::kGroupEnd;
  second.Add(std::move(end));
  ASSERT_TRUE(second.RemoveAt(2));
  second.Undo();  // y alone: its mark is 0
  second.Undo();  // x
  t2.clear();
  EXPECT_TRUE(second.Redo());
  EXPECT_EQ(t2, (std::vector<std::string>{"do x", "do y"}));
  EXPECT_FALSE(second.Redo());
  EXPECT_TRUE(log.Has("No command to redo in queue."));
}

TEST_F(History, TextsGroupsAndRemoval) {
  TLogCapture log(kLogWarning);
  EXPECT_EQ(history.GetCommandText(0), u"NA");
  EXPECT_EQ(history.CloseGroup(), 0);
  Add("a", TCommand::kGroupStart);
  EXPECT_EQ(history.GetOpenGroupStart(), history.At(0));
  EXPECT_EQ(history.CloseGroup(), 1);  // a group of one is no group
  EXPECT_EQ(history.At(0)->groupMark, TCommand::kNoGroup);
  Add("b", TCommand::kGroupStart);
  Add("c");
  EXPECT_EQ(history.CloseGroup(), 1);
  EXPECT_EQ(history.At(2)->groupMark, TCommand::kGroupEnd);
  EXPECT_EQ(history.GetOpenGroupStart(), nullptr);
  EXPECT_EQ(history.GetCommandText(3), u"NA");
  EXPECT_EQ(log.Count("Command-queue index out of bounds"), 2);
  EXPECT_FALSE(history.RemoveAt(3));
  history.Clear();
  EXPECT_EQ(history.Current(), -1);
  EXPECT_EQ(trace, (std::vector<std::string>{"discard c", "discard b", "discard a"}));
}

// An undoable command run from a command string enters the history with the
// text, mark and description; a failing string is logged.
TEST_F(CommandEntry, CommandStringsEnterTheHistory) {
  InitScriptSystem(&session.Db(), u"/tmp/app", u"/tmp/res", u"/tmp/log");
  RegisterProbe(GetLuaState(), [](TArgSyntax& s) { s.AddArgument(kArgInt, false); });
  Probe::undoable = true;
  TCommandHistory* history = GetCommandHistory();
  ASSERT_NE(history, nullptr);
  TScriptValue* result = nullptr;
  EXPECT_TRUE(history->RunCommandString(u"probe(1)", &result, TCommand::kGroupStart, u"first"));
  EXPECT_EQ(result, &CommandResult());
  ASSERT_EQ(history->Size(), 1u);
  EXPECT_EQ(history->GetCommandText(0), u"probe(1)");
  EXPECT_EQ(history->At(0)->description, u"first");
  EXPECT_EQ(history->At(0)->groupMark, TCommand::kGroupStart);
  TLogCapture log(kLogWarning);
  EXPECT_FALSE(history->RunCommandString(u"probe(", nullptr, 0, u""));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1], "Command string: probe(");
  EXPECT_EQ(history->Size(), 1u);
  ShutdownScriptSystem();
  EXPECT_EQ(GetCommandHistory(), nullptr);
  EXPECT_EQ(Probe::discarded, 1);
  EXPECT_EQ(GetLuaState(), nullptr);
}

}  // namespace
}  // namespace commandtest
