// The action-part interpreter: positions, if/else blocks, hooks and plugin
// parts, the part limit, skip mode and its preparation.
#include <algorithm>
#include <set>

#include "lua/host/lua_api.h"
#include "lua/bindings/plugins.h"
#include "lua/host/lua_host.h"
#include "runtime/actions/action_fixture.h"
#include "support/log_capture.h"

namespace actiontest {
namespace {

// Fixture for the interpreter tests. While a test runs, command kMark is bound to MarkHandler, so
// the numbers found in Marks() show which parts ran and in what order.
class Interpreter : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // The setter hands back the handler it replaces. Keeping it lets TearDown put the handler
    // table back, which is shared beyond this one fixture object.
    previous_ = SetActionCommandHandler(kMark, MarkHandler);
    Marks().clear();
  }
  void TearDown() override {
    // This also undoes the kMark handlers that some tests install themselves, so those tests need
    // not restore it.
    SetActionCommandHandler(kMark, previous_);
    ActionTest::TearDown();
  }
  TActionCommandHandler previous_ = nullptr;
};

// IfCondition over the empty condition: Int 0 holds, Int 1 does not.
P If(bool holds) { return {.command = 140, .i = holds ? 0 : 1}; }
// Differs from If only in alt2 = 1, which makes command 140 continue the open block instead of
// nesting a new one.
P ElseIf(bool holds) { return {.command = 140, .i = holds ? 0 : 1, .alt2 = 1}; }
P Else() { return {.command = 5}; }
P EndIf() { return {.command = 6}; }
P Mark(int32_t n) { return {.command = kMark, .i = n}; }

TEST_F(Interpreter, AnActionWithoutPartsFinishesAtItsFirstCall) {
  TGAction* a = AddAction(MakeAction(u"Empty", {}));
  Run(a);
  EXPECT_TRUE(a->IsFinished());
  // The index is negative until an action first runs (see PausedAndSuspendedActionsRunNothing), so
  // 0 shows that the call did begin it.
  EXPECT_EQ(Index(a), 0);
}

TEST_F(Interpreter, AnIndexBeyondThePartsFinishes) {
  TGAction* a = AddAction(MakeAction(u"Shrunk", {Mark(1), Mark(2)}));
  // Index 7 with only two parts stands for a stored position that the part list no longer reaches.
  // The action must end without reading past the list.
  SetIndex(a, 7);
  Run(a);
  EXPECT_TRUE(a->IsFinished());
  EXPECT_TRUE(Marks().empty());
  // Equal to the count: the end as well.
  TGAction* b = AddAction(MakeAction(u"AtEnd", {Mark(1)}));
  SetIndex(b, 1);
  Run(b);
  EXPECT_TRUE(b->IsFinished());
  EXPECT_TRUE(Marks().empty());
}

// One block layout and the marks expected from it, in running order. Where a case ends in Mark(9),
// the 9 proves that execution went on after the block closed.
struct BlockCase {
  const char* name;
  std::vector<P> parts;
  std::vector<int32_t> marks;
};

TEST_F(Interpreter, IfElseBlocks) {
  // In the nested cases the inner EndIf must not end the outer skip. In "nested if in a skipped
  // branch" the skip passes the inner If, its EndIf and Mark(3), stops at the outer Else, and so
  // gives 4, then 9. In the command 160 case the first EndIf closes the 160, so Mark(3) is still
  // skipped and only 9 is left.
  const BlockCase cases[] = {
      {"if true, else", {If(true), Mark(1), Else(), Mark(2), EndIf(), Mark(9)}, {1, 9}},
      {"if false, else", {If(false), Mark(1), Else(), Mark(2), EndIf(), Mark(9)}, {2, 9}},
      {"if false without else", {If(false), Mark(1), EndIf(), Mark(9)}, {9}},
      {"nested if in a skipped branch",
       {If(false), Mark(1), If(true), Mark(2), EndIf(), Mark(3), Else(), Mark(4), EndIf(), Mark(9)},
       {4, 9}},
      {"nested else in a skipped branch",
       {If(false), If(true), Mark(1), Else(), Mark(2), EndIf(), Else(), Mark(3), EndIf()},
       {3}},
      {"else-if after a false if", {If(false), Mark(1), ElseIf(true), Mark(2), Else(), Mark(3), EndIf()}, {2}},
      {"else-if after a true if", {If(true), Mark(1), ElseIf(true), Mark(2), Else(), Mark(3), EndIf()}, {1}},
      {"two false else-ifs", {If(false), Mark(1), ElseIf(false), Mark(2), ElseIf(false), Mark(3), Else(), Mark(4),
                              EndIf()},
       {4}},
      {"command 160 with AltInt2 1 is an if",
       {If(false), Mark(1), {.command = 160, .i = 0, .alt = 5, .alt2 = 1}, Mark(2), EndIf(), Mark(3), EndIf(),
        Mark(9)},
       {9}},
      {"if false at the end", {If(false), Mark(1)}, {}},
  };
  for (const BlockCase& c : cases) {
    Marks().clear();
    TGAction* a = AddAction(MakeAction(u"Blocks", c.parts));
    Run(a);
    EXPECT_EQ(Marks(), c.marks) << c.name;
    EXPECT_TRUE(a->IsFinished()) << c.name;
    // Removes this case's action, so that the next case starts with none left over.
    DeleteAllActions();
  }
}

TEST_F(Interpreter, SkipToMatchingBranchStopsOnTheEndIfOrTheEnd) {
  // Positions: 0 If, 1 inner If, 2 inner Else, 3 inner EndIf, 4 outer Else, 5 Mark, 6 outer EndIf.
  // The expected numbers below refer to these.
  TKesObjRef action = MakeAction(u"Branches", {If(false), If(true), Else(), EndIf(), Else(), Mark(1), EndIf()});
  TGAction* a = AddAction(action);
  TKesObjRefList parts;
  action.GetLinksSorted(id::ActionActionParts, parts);
  SetIndex(a, 0);
  TActionSkipContext context;
  size_t position = 0;
  // The run refers to the local position instead of copying it, so each skip's move can be read
  // from the local afterwards.
  TActionPartRun run{*a, parts, position, parts[0], 0, false, context};
  SkipToMatchingBranch(run, false);
  // The inner If at 1 raises the nesting, so the Else at 2 belongs to it and the EndIf at 3 closes
  // it. The first match at the outer level is 4.
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(Index(a), 4);
  EXPECT_TRUE(run.elseFound);
  EXPECT_TRUE(run.indexSet);
  // Cleared by hand, so that the check after the next skip shows whether that skip set it again.
  run.elseFound = false;
  SkipToMatchingBranch(run, true);
  EXPECT_EQ(position, 6u);
  EXPECT_FALSE(run.elseFound);
  // The search begins after the current part. Starting on the EndIf at 6 it finds nothing more and
  // ends at 7, the part count, which the interpreter treats as finished.
  SkipToMatchingBranch(run, true);
  EXPECT_EQ(position, parts.size());
  EXPECT_EQ(Index(a), 7);
}

// A waiting part keeps its place and its started flag in the active object,
// so it resumes from there when the running actions are rebuilt from it.
TEST_F(Interpreter, AWaitingPartSurvivesASaveAndLoad) {
  TKesObjRef value = MakeValue(u"Door", 0);
  // Command 164 holds the action until the linked value changes, which keeps it at part 1 across
  // the save.
  TKesObjRef action = MakeAction(u"Waiter", {Mark(1), {.command = 164, .i = 0, .link = value}, Mark(2)});
  TGAction* a = AddAction(action);
  Frame(0);
  EXPECT_EQ(Index(a), 1);
  EXPECT_TRUE(a->GetActiveObject().GetBool(id::ActionActionPartStarted));
  PrepareActionsForSave();
  // Held here because the action drops its own reference next, and the rebuilt action must prove
  // to use this same object.
  TKesObjRef active = a->GetActiveObject();
  a->SetActiveObject(TKesObjRef());  // the load replaces the runtime objects
  LoadRunningActions(db);
  RemoveFinishedActions();
  ASSERT_EQ(GetRunningActions().size(), 1u);
  TGAction* restored = GetRunningActions()[0];
  EXPECT_TRUE(restored->GetActiveObject().Equals(active));
  Frame(0);
  EXPECT_EQ(Index(restored), 1);  // still waiting for the change
  value.SetInt(id::ValueInt, 5, kSetSilent);
  Frame(0);
  // Mark(1) appears once. Had the rebuilt action begun again from the first part, the list would
  // be 1, 1, 2.
  EXPECT_EQ(Marks(), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(GetRunningActions().empty());
}

// Lua for hooks and plugin parts.
class ScriptedInterpreter : public Interpreter {
 protected:
  // The Lua state is given the fixture's db, so it opens after the base set-up and closes before
  // the base teardown.
  void SetUp() override {
    Interpreter::SetUp();
    InitLuaState(&db, TString(u"/tmp/app"), TString(u"/tmp/res"));
  }
  void TearDown() override {
    CloseLuaState();
    Interpreter::TearDown();
  }
  // A failed assertion here leaves only this helper. The test carries on, and its later checks
  // then run without the script.
  void Lua(const char* code) { ASSERT_EQ(luaL_dostring(GetLuaState(), code), LUA_OK); }
  // Reads a global as an integer. A missing or non-numeric global reads as 0, and the pop leaves
  // the Lua stack as it was.
  int Global(const char* name) {
    lua_getglobal(GetLuaState(), name);
    const int v = static_cast<int>(lua_tointeger(GetLuaState(), -1));
    lua_pop(GetLuaState(), 1);
    return v;
  }
};

TEST_F(ScriptedInterpreter, AHookReturningTrueTakesTheCommandOver) {
  // The two hooks share one counter with steps of 1 and 100, so a single number tells which ran
  // and how often: two takeovers and one refusal make 102.
  Lua("calls = 0 function takeOver(part) calls = calls + 1 return true end "
      "function declines(part) calls = calls + 100 return false end");
  SetActionPartHook(kMark, "takeOver");
  // The closing pause keeps the action unfinished, so that its index can still be checked after
  // the run.
  TGAction* a = AddAction(MakeAction(u"Hooked", {Mark(1), Mark(2), {.command = 30, .i = 1000}}));
  Run(a);
  EXPECT_EQ(Global("calls"), 2);
  EXPECT_TRUE(Marks().empty());
  EXPECT_EQ(Index(a), 2);  // past both hooked parts, waiting in the pause
  // A hook returning false leaves the part to its command.
  SetActionPartHook(kMark, "declines");
  TGAction* b = AddAction(MakeAction(u"Declined", {Mark(3)}));
  Run(b);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{3}));
  EXPECT_EQ(Global("calls"), 102);
  // An empty name removes the hook.
  SetActionPartHook(kMark, "");
  TGAction* c = AddAction(MakeAction(u"Unhooked", {Mark(4)}));
  Run(c);
  EXPECT_EQ(Global("calls"), 102);
}

TEST_F(ScriptedInterpreter, PluginPartsWaitWhileTheyReturnTrue) {
  Lua("runs = 0 function plugin(active, part) runs = runs + 1 return runs < 3 end");
  lua_getglobal(GetLuaState(), "plugin");
  // luaL_ref pops the function from the stack and returns an integer key to it in the registry,
  // which is what the plugin table stores.
  const int reference = luaL_ref(GetLuaState(), LUA_REGISTRYINDEX);
  PluginActionParts().Set(1001, reference);
  TGAction* a = AddAction(MakeAction(u"Plugin", {{.command = 1001}, Mark(1)}));
  Frame(0);
  Frame(0);
  EXPECT_TRUE(Marks().empty());
  // On the third call runs is 3, so 3 < 3 is false and the part is done. Mark(1) then follows
  // within the same frame.
  Frame(0);
  EXPECT_EQ(Global("runs"), 3);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{1}));
  (void)a;
  // The reference means something only in this Lua state, which TearDown closes, so the entry must
  // not outlive the test.
  PluginActionParts().Remove(1001);
}

TEST_F(Interpreter, APartWithoutPluginIsDoneWithAnError) {
  TLogCapture log;
  // 200 lies above the built-in ids, while 122 and 3 fall in gaps between them. Each logs its
  // error and counts as done, so Mark(1) is still reached.
  TGAction* a = AddAction(MakeAction(u"NoPlugin", {{.command = 200}, {.command = 122}, {.command = 3}, Mark(1)}));
  Run(a);
  EXPECT_TRUE(log.Has("no plugin registered action part 200"));
  EXPECT_TRUE(log.Has("no plugin registered action part 122"));
  EXPECT_TRUE(log.Has("no plugin registered action part 3"));
  EXPECT_EQ(Marks(), (std::vector<int32_t>{1}));
}

TEST_F(Interpreter, AnEndlessJumpLoopStopsAfter10001Parts) {
  // Static, because the handler lambda captures nothing. Statics keep their values when the test
  // is repeated in one process, hence the explicit resets.
  static int32_t counted;
  static int32_t mostRunBefore;
  counted = 0;
  mostRunBefore = 0;
  SetActionCommandHandler(kMark, [](TActionPartRun& run) {
    ++counted;
    mostRunBefore = std::max(mostRunBefore, run.partsRun);
  });
  TLogCapture log(kLogWarning);
  TGAction* a = AddAction(MakeAction(u"Spinner", {Mark(0), {.command = 78, .i = 1, .alt = 1}}));
  Run(a);
  EXPECT_TRUE(a->IsFinished());
  EXPECT_EQ(counted, 5001);  // 10001 parts: 5001 marks and 5000 jumps
  // partsRun does not yet include the part being run: the first mark sees 0, the second 2 and the
  // 5001st 10000. The limit therefore stops the action after part 10001.
  EXPECT_EQ(mostRunBefore, 10000);
  const std::string expected = "Action \"Spinner\" (active id: " +
                               std::to_string(a->GetActiveObject().GetId().GetObjectId()) + ", data id: " +
                               std::to_string(a->Action().GetId().GetObjectId()) +
                               ") has executed more than 10000 action parts without a pause. Action is probably in "
                               "an endless loop. Execution of action is stopped.";
  EXPECT_TRUE(log.Has(expected)) << log.Joined();
}

// Command 14 ends the dialog; a later 13 in the same call does not start it.
TEST_F(Interpreter, StartDialogAfterEndDialogInOneCallDoesNothing) {
  // These handlers replace the real ones and use only run.dialogEnded, so the test checks that the
  // flag lasts from part to part within one call and is clear in the next.
  auto start = SetActionCommandHandler(13, [](TActionPartRun& run) {
    if (!run.dialogEnded) Marks().push_back(13);
  });
  auto end = SetActionCommandHandler(14, [](TActionPartRun& run) { run.dialogEnded = true; });
  TGAction* a = AddAction(MakeAction(u"Dialog", {{.command = 13}, {.command = 14}, {.command = 13}}));
  Run(a);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{13}));
  // A new call starts it again.
  TGAction* b = AddAction(MakeAction(u"Dialog2", {{.command = 14}, {.command = 30, .i = 10}, {.command = 13}}));
  Run(b);
  Run(b, 20);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{13, 13}));
  // TearDown restores only kMark, so these two must be put back here.
  SetActionCommandHandler(13, start);
  SetActionCommandHandler(14, end);
}

// Every built-in id has its handler; every other id is a plugin part.
TEST_F(Interpreter, BuiltinIdsHaveHandlersAndTheRestArePluginParts) {
  // Commands 5 and 6, the Else and EndIf of the block tests, are not in this set, so the loop
  // expects no handler for them. A null handler alone therefore does not make an id a plugin part.
  const std::set<int32_t> builtin = {
      // scene, camera and character commands
      10, 12, 31, 32, 46, 47, 48, 49, 50, 51, 52, 54, 58, 60, 80, 81, 82, 85, 86, 87, 88, 89, 96, 97, 98, 114, 115,
      116, 119, 124, 126, 127, 132, 133, 150, 153, 154,
      // text, dialog, animation and interface commands
      13, 14, 19, 22, 23, 45, 53, 56, 71, 90, 94, 99, 100, 105, 106, 107, 110, 111, 112, 117, 131, 134, 135, 136,
      141, 142, 143, 149, 152, 155, 156, 157, 158, 159, 162,
      // value, condition, flow, sound and game commands
      16, 24, 30, 55, 59, 66, 69, 70, 72, 73, 77, 78, 79, 83, 84, 92, 95, 103, 121, 123, 125, 137, 138, 139, 140,
      144, 145, 146, 147, 148, 151, 160, 161, 163, 164, 165, 166, 167, 168, 169};
  SetActionCommandHandler(kMark, nullptr);  // the marker this fixture installs
  for (int32_t command = -1; command <= 171; ++command)
    EXPECT_EQ(GetActionCommandHandler(command) != nullptr, builtin.count(command) > 0) << command;
}

TEST_F(Interpreter, PausedAndSuspendedActionsRunNothing) {
  TGAction* a = AddAction(MakeAction(u"Paused", {Mark(1)}));
  a->SetPaused(true);
  Run(a);
  EXPECT_TRUE(Marks().empty());
  // Still negative: the paused action was not even started, so no part was entered.
  EXPECT_LT(Index(a), 0);
  a->SetPaused(false);
  a->SetSuspended(true);
  Run(a);
  EXPECT_TRUE(Marks().empty());
  a->SetSuspended(false);
  Run(a);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{1}));
  // Pausing from a part ends the call after that part.
  SetActionCommandHandler(kMark, [](TActionPartRun& run) {
    MarkHandler(run);
    run.action.SetPaused(true);
  });
  Marks().clear();
  TGAction* b = AddAction(MakeAction(u"SelfPause", {Mark(1), Mark(2)}));
  Run(b);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{1}));
  // The index has already moved past the part that paused the action, so resuming would go on with
  // Mark(2) and not repeat Mark(1).
  EXPECT_EQ(Index(b), 1);
}

// Skip preparation: what the parts before the current one left running is
// undone from the cutscene's start on.
TEST_F(Interpreter, SkipPreparationUndoesFromTheCutsceneStart) {
  TKesObjRef text = Make(tb::Texts, u"Caption");
  TKesObjRef early = Make(tb::Texts, u"Early");
  sound.playing = {{"a.ogg", 3}, {"b.ogg", 4}};
  // Command 144 with i = 0 at position 1 is the cutscene's start. The text shown at position 0
  // comes before it and must stay untouched.
  TGAction* a = AddAction(MakeAction(u"Undo", {{.command = 23, .i = 1, .link = early},
                                               {.command = 144, .i = 0},
                                               {.command = 23, .i = 1, .link = text},
                                               {.command = 23, .i = 0, .link = early},
                                               {.command = 71, .alt2 = 1, .link = text},
                                               {.command = 24, .path = u"a.ogg"},
                                               {.command = 24, .path = u"c.ogg"},
                                               {.command = 30, .i = 1000}}));
  // Parts 0 to 6 count as already run without being executed, so the recorded calls come from the
  // skip preparation alone.
  SetIndex(a, 7);
  Run(a, 0, true);
  // Caption is removed twice, once for the part at 2 and once for the one at 4. The part at 3,
  // with i = 0, causes no removal.
  EXPECT_EQ(game.calls, (std::vector<std::string>{"RemoveText Caption", "RemoveText Caption"}));
  // a.ogg was started by a part and is playing. c.ogg is not playing, and b.ogg plays but no part
  // here started it, so neither is stopped.
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"stop a.ogg"}));
  EXPECT_TRUE(a->IsFinished());  // the pause completes at once
}

// Two actions that call each other at once while a cutscene is skipped: the
// executing guard covers the preparation, so neither prepares the other
// without end.
TEST_F(Interpreter, SkipPreparationOfActionsCallingEachOtherEnds) {
  TKesObjRef first = MakeAction(u"First", {});
  TKesObjRef second = MakeAction(u"Second", {});
  // The parts are added only now because each action links to the other, so both objects have to
  // exist first.
  AddParts(first, {{.command = 148, .i = 0, .link = second}, {.command = 30, .i = 1000}});
  AddParts(second, {{.command = 148, .i = 0, .link = first}, {.command = 30, .i = 1000}});
  TGAction* a = AddAction(first);
  Frame(0);  // a starts b at its turn; b finds a running
  TGAction* b = FindRunningAction(second);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Index(a), 1);
  EXPECT_EQ(Index(b), 1);
  Run(a, 0, true);
  EXPECT_TRUE(a->IsFinished());
  // Only a was run, yet b is finished too: skipping reaches it through a's call.
  EXPECT_TRUE(b->IsFinished());
}

}  // namespace
}  // namespace actiontest
