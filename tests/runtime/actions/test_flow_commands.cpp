// The value, condition, flow, sound, savegame and script commands in normal
// and skip mode.
#include <climits>

#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "runtime/actions/action_fixture.h"
#include "schema/texts.h"
#include "schema/typed_handles.h"
#include "support/log_capture.h"

namespace actiontest {
namespace {

// Each test builds an action from command parts, runs it, and reads from Marks() how far it got,
// since the handler installed for kMark records the Int of every mark part it passes. A mark
// missing after a run means that the part before it waits, ended the action or skipped it. Holds
// wraps this pattern for conditions, RunOne and RunThenWait for other commands. Effects outside
// the action are read from game.calls and sound.calls or from the changed objects. The handler
// must be installed before an action runs, and DeleteAllActions between cases keeps old actions
// out of the next one.
class Commands : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // The handler is registered outside the fixture, so the one found here is kept and put back in
    // TearDown; otherwise later tests would inherit MarkHandler.
    previous_ = SetActionCommandHandler(kMark, MarkHandler);
    Marks().clear();
  }
  void TearDown() override {
    SetActionCommandHandler(kMark, previous_);
    ActionTest::TearDown();
  }
  // Runs [condition, mark 1, end-if, mark 9] once; true when mark 1 ran.
  bool Holds(const P& condition) {
    // Clearing first makes front() the first mark of this condition and not one left by an earlier
    // call.
    Marks().clear();
    // Command 6 closes the block that the condition opens. A condition that holds gives the marks
    // {1, 9}; one that fails skips to the end-if and gives {9}, so the first mark alone tells the
    // two apart.
    TGAction* a = AddAction(MakeAction(u"Condition", {condition, {.command = kMark, .i = 1}, {.command = 6},
                                                      {.command = kMark, .i = 9}}));
    Run(a);
    // Mark 9 has to arrive in both cases: a failed condition may skip its block but must not end
    // the action.
    EXPECT_EQ(Marks().back(), 9);
    DeleteAllActions();
    return Marks().front() == 1;
  }
  // A one-part action run once, then the marks after it.
  TGAction* RunOne(const P& part, bool skip = false, int32_t ms = 0) {
    // With one mark behind the part, Marks().size() is 1 when the part completed in this call and
    // 0 when it waits or ends the action.
    TGAction* a = AddAction(MakeAction(u"One", {part, {.command = kMark, .i = 1}}));
    Run(a, ms, skip);
    // The action stays in the running list so that the caller can inspect it; callers that loop
    // delete it themselves.
    return a;
  }
  // The part, a mark and a pause that keeps the action from its end.
  TGAction* RunThenWait(const P& part) {
    // Without the pause the action would finish by itself in the same call, and IsFinished() could
    // not show what a save part did to it.
    TGAction* a = AddAction(MakeAction(u"One", {part, {.command = kMark, .i = 1}, {.command = 30, .i = 1000}}));
    Run(a);
    return a;
  }
  // Makes a condition whose state is the stored ConditionValue, so tests can flip it directly or
  // through command 139.
  TKesObjRef MakeCondition(const char16_t* name, bool value) {
    TKesObjRef c = Make(tb::Conditions, name);
    c.SetBool(id::ConditionIsVariable, true, kSetSilent);
    c.SetBool(id::ConditionValue, value, kSetSilent);
    return c;
  }
  // The handler kMark had before the test, held only from SetUp to TearDown.
  TActionCommandHandler previous_ = nullptr;
};

TEST_F(Commands, IfValueComparesByCode) {
  TKesObjRef v = MakeValue(u"v", 5);
  TKesObjRef four = MakeValue(u"four", 4);
  // With v = 5 the codes read as v op operand: 0 is ==, 1 is !=, 2 is <=, 3 is <, 4 is >= and 5 is
  // >. Code 2 therefore holds for operand 5 and fails for 4. Codes outside 0 to 5 always hold, as
  // 6, -1 and 100 show.
  struct Case {
    int32_t code;
    int32_t operand;
    bool holds;
  } cases[] = {{0, 5, true}, {0, 4, false}, {1, 4, true},  {1, 5, false}, {2, 5, true},  {2, 4, false},
               {3, 6, true}, {3, 5, false}, {4, 5, true},  {4, 6, false}, {5, 4, true},  {5, 5, false},
               {6, 99, true}, {-1, 99, true}, {100, 0, true}};
  for (const Case& c : cases)
    EXPECT_EQ(Holds({.command = 69, .i = c.code, .alt = c.operand, .link = v}), c.holds) << c.code << " " << c.operand;
  // The operand from AltLink wins over AltInt.
  EXPECT_TRUE(Holds({.command = 69, .i = 5, .alt = 99, .link = v, .altLink = four}));
}

TEST_F(Commands, SetValueComputesWithWrapAround) {
  TKesObjRef three = MakeValue(u"three", 3);
  // Op 0 stores the operand, 1 adds, 2 subtracts, 3 multiplies and 4 divides; other ops leave the
  // value alone. Division truncates toward zero, so -7 / 2 gives -3. Results outside int32 wrap:
  // INT_MAX * 2 becomes -2, and INT_MIN / -1 stays INT_MIN. Division by 0 keeps the old value.
  struct Case {
    int32_t start;
    int32_t op;
    int32_t operand;
    int32_t result;
  } cases[] = {
      {10, 0, 3, 3},          {10, 1, 3, 13},          {10, 2, 3, 7},           {10, 3, 3, 30},
      {10, 4, 3, 3},          {-7, 4, 2, -3},          {10, 5, 3, 10},          {10, 99, 3, 10},
      {INT_MAX, 1, 1, INT_MIN}, {INT_MIN, 2, 1, INT_MAX}, {INT_MAX, 3, 2, -2},   {INT_MIN, 4, -1, INT_MIN},
      {10, 4, 0, 10},
  };
  for (const Case& c : cases) {
    TKesObjRef v = MakeValue(u"v", c.start);
    // A new capture for each case, so the division warning of one case cannot be mistaken for that
    // of another.
    TLogCapture log(kLogWarning);
    RunOne({.command = 70, .i = c.op, .alt = c.operand, .link = v});
    EXPECT_EQ(v.GetInt(id::ValueInt), c.result) << c.start << " op " << c.op << " " << c.operand;
    // The warning must appear for op 4 with operand 0 and for no other row, including the other
    // division rows.
    EXPECT_EQ(log.Has("would be divided by 0"), c.op == 4 && c.operand == 0);
    DeleteAllActions();
  }
  TKesObjRef v = MakeValue(u"v", 4);
  // The linked 3 replaces the 100 in AltInt, so the result is 4 * 3 = 12 and not 400.
  RunOne({.command = 70, .i = 3, .alt = 100, .link = v, .altLink = three});
  EXPECT_EQ(v.GetInt(id::ValueInt), 12);
  // The command keeps the float field in step with the integer one.
  EXPECT_EQ(v.GetFloat(id::ValueFloat), 12.0f);
}

TEST_F(Commands, SetValueOnAnEmptyValueWarns) {
  TLogCapture log(kLogWarning);
  // No link is given, so there is no value to write to; the warning then shows an empty name
  // between the quotes.
  TGAction* a = RunOne({.command = 70, .i = 0, .alt = 3});
  EXPECT_TRUE(log.Has("Value '' in 'Set value' action part of action 'One' (data id: " +
                      std::to_string(a->Action().GetId().GetObjectId()) + ") cannot be set because it is empty"))
      << log.Joined();
  // The failed assignment does not stop the action: the mark behind it still runs.
  EXPECT_EQ(Marks(), (std::vector<int32_t>{1}));
}

TEST_F(Commands, SetRandomValueStaysInItsRange) {
  // A fixed seed makes the 50 draws the same in every run.
  SeedRandom15(11);
  // The start value -1 lies outside 3 to 6, so a command that stores nothing fails the first
  // check.
  TKesObjRef v = MakeValue(u"v", -1);
  for (int i = 0; i < 50; ++i) {
    RunOne({.command = 83, .i = 3, .alt = 6, .link = v});
    // Both ends belong to the range: Int is the lowest and AltInt the highest value that may be
    // stored.
    EXPECT_GE(v.GetInt(id::ValueInt), 3);
    EXPECT_LE(v.GetInt(id::ValueInt), 6);
    DeleteAllActions();
  }
  // An empty range stores its low end, never divides by zero.
  RunOne({.command = 83, .i = 8, .alt = 7, .link = v});
  EXPECT_EQ(v.GetInt(id::ValueInt), 8);
}

TEST_F(Commands, ConditionsOnConditionsAndSetCondition) {
  TKesObjRef yes = MakeCondition(u"yes", true);
  // Int 0 asks whether the condition is true, Int 1 whether it is false.
  EXPECT_TRUE(Holds({.command = 140, .i = 0, .link = yes}));
  EXPECT_FALSE(Holds({.command = 140, .i = 1, .link = yes}));
  // Mode 0 sets the condition to true, 1 sets it to false and 2 inverts it, which is why 2 appears
  // with both start values. An unknown mode such as 7 leaves it unchanged.
  const struct {
    int32_t mode;
    bool before;
    bool after;
  } cases[] = {{0, false, true}, {1, true, false}, {2, true, false}, {2, false, true}, {7, true, false}};
  for (const auto& c : cases) {
    TKesObjRef condition = MakeCondition(u"c", c.before);
    RunOne({.command = 139, .i = c.mode, .link = condition});
    EXPECT_EQ(condition.GetBool(id::ConditionValue), c.after) << c.mode;
    DeleteAllActions();
  }
}

TEST_F(Commands, ConditionsOnTheGame) {
  TKesObjRef hero = Make(tb::Characters, u"Hero");
  TKesObjRef other = Make(tb::Characters, u"Other");
  TKesObjRef hall = Make(tb::Scenes, u"Hall");
  TKesObjRef yard = Make(tb::Scenes, u"Yard");
  TKesObjRef key = Make(tb::Objects, u"Key");
  TKesObjRef look = Make(tb::Buttons, u"Look");
  game.currentCharacter = hero;
  game.shownScene = hall;
  // Only the hero is entered as a runtime character. Command 84 needs that entry, so it fails for
  // the other character even when no scene is named.
  game.runtimeCharacters.PushBack(hero, false);
  hero.SetLink(id::CharacterScene, hall, false);
  // Command 79 compares its link with the current character.
  EXPECT_TRUE(Holds({.command = 79, .link = hero}));
  EXPECT_FALSE(Holds({.command = 79, .link = other}));
  EXPECT_TRUE(Holds({.command = 84, .link = hero}));
  // AltLink names the scene to test: the hero stands in the hall, so the hall holds and the yard
  // does not.
  EXPECT_TRUE(Holds({.command = 84, .link = hero, .altLink = hall}));
  EXPECT_FALSE(Holds({.command = 84, .link = hero, .altLink = yard}));
  EXPECT_TRUE(Holds({.command = 84}));               // the current character
  EXPECT_FALSE(Holds({.command = 84, .link = other}));  // no runtime character
  // Checked before and after the key is added, so the later success must come from the item and
  // not from a default.
  EXPECT_FALSE(Holds({.command = 161, .link = hero, .altLink = key}));
  TCharacterRef(hero).AddItem(key, false);
  EXPECT_TRUE(Holds({.command = 161, .link = hero, .altLink = key}));
  EXPECT_FALSE(Holds({.command = 161, .link = other, .altLink = key}));
  // The active command is read from a link of the game object, and command 95 holds just for the
  // object stored there.
  GameObject().SetLink(id::GameActiveCommand, look, false);
  EXPECT_TRUE(Holds({.command = 95, .link = look}));
  EXPECT_FALSE(Holds({.command = 95, .link = hero}));
  TKesObjRef english = Make(tb::Languages, u"English");
  TKesObjRef german = Make(tb::Languages, u"German");
  // German is made current although English was created first, so creation order cannot decide the
  // result.
  SetCurrentLanguage(german);
  EXPECT_TRUE(Holds({.command = 92, .link = german}));
  EXPECT_FALSE(Holds({.command = 92, .link = english}));
}

TEST_F(Commands, IfObjectUnderCursorByKind) {
  TKesObjRef door = Make(tb::Objects, u"Door");
  TKesObjRef item = Make(tb::Objects, u"Coin");
  item.SetBool(id::ObjectIsItem, true, kSetSilent);
  TKesObjRef hero = Make(tb::Characters, u"Hero");
  // Each row is one object under the cursor, each column one Int. 0 holds for any object, 1 for
  // none, 2 for an object that is not an item, 3 for an item and 4 for a character. The unknown
  // value 9 always holds, even with nothing under the cursor.
  const struct {
    TKesObjRef object;
    bool holds[6];  // Int 0..4, then 9
  } cases[] = {
      {TKesObjRef(), {false, true, false, false, false, true}},
      {door, {true, false, true, false, false, true}},
      {item, {true, false, false, true, false, true}},
      {hero, {true, false, false, false, true, true}},
  };
  for (const auto& c : cases) {
    // The fake game is told directly what lies under the cursor, so no mouse position or scene is
    // involved.
    game.interactionObject = c.object;
    const int32_t modes[] = {0, 1, 2, 3, 4, 9};
    for (int m = 0; m < 6; ++m)
      EXPECT_EQ(Holds({.command = 103, .i = modes[m]}), c.holds[m]) << FakeGame::Name(c.object) << " " << modes[m];
  }
}

TEST_F(Commands, IfSavegameExistsBySlotKind) {
  // Int 0 and 2 ask for slots that are not among these two. Int 3 takes its slot from AltInt, so
  // 12 holds and 13 does not.
  game.existingSlots = {-2, 12};
  EXPECT_FALSE(Holds({.command = 123, .i = 0}));
  EXPECT_TRUE(Holds({.command = 123, .i = 1}));
  EXPECT_FALSE(Holds({.command = 123, .i = 2}));
  EXPECT_TRUE(Holds({.command = 123, .i = 3, .alt = 12}));
  EXPECT_FALSE(Holds({.command = 123, .i = 3, .alt = 13}));
  // Calls made by the earlier cases are dropped, so the last check shows that an unknown kind
  // holds without asking the game at all.
  game.calls.clear();
  EXPECT_TRUE(Holds({.command = 123, .i = 4}));
  EXPECT_TRUE(game.calls.empty());
}

TEST_F(Commands, IfCharacterDirectionWithTolerance) {
  TKesObjRef hero = Make(tb::Characters, u"Hero");
  hero.SetInt(id::CharacterDirection, 90, kSetSilent);
  // The part has no link in the table below, so the character comes from this link of the game
  // object.
  GameObject().SetLink(id::GameCurrentCharacter, hero, false);
  // The direction is 90. Mode 0 accepts a difference up to the tolerance on either side: target 80
  // with 10 holds, 79 is 11 away and fails. Mode 1 also needs the direction not to be below the
  // target, so 80 holds and 100 fails. The INT_MIN row has a difference of 2147483738, more than
  // INT_MAX; a difference wrapped to 32 bits would turn negative and pass.
  const struct {
    int32_t target, mode, tolerance;
    bool holds;
  } cases[] = {{90, 0, 0, true},  {80, 0, 10, true},  {79, 0, 10, false}, {100, 0, 10, true},
               {80, 1, 10, true}, {100, 1, 10, false}, {85, 1, 4, false},  {0, 2, 0, true},
               {INT_MIN, 0, INT_MAX, false}, {INT_MAX, 0, INT_MAX, true}, {INT_MAX, 1, INT_MAX, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(Holds({.command = 160, .i = c.target, .alt = c.mode, .alt2 = c.tolerance}), c.holds)
        << c.target << " " << c.mode << " " << c.tolerance;
  }
  // A linked character is used in place of the current one; the direction 90 matches exactly.
  EXPECT_TRUE(Holds({.command = 160, .i = 90, .alt = 0, .alt2 = 1, .link = hero}));
}

// Adds a Lua state to the command fixture. The state receives a pointer to db, so it is created
// after the base set-up and closed before the base teardown.
class ScriptCommands : public Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    InitLuaState(&db, TString(u"/tmp/app"), TString(u"/tmp/res"));
  }
  void TearDown() override {
    CloseLuaState();
    Commands::TearDown();
  }
  // Reads a Lua global as text. Nil and booleans have no string form in lua_tostring and come back
  // as "(nil)", so scripts must pass booleans through tostring first.
  std::string GlobalText(const char* name) {
    lua_getglobal(GetLuaState(), name);
    const char* text = lua_tostring(GetLuaState(), -1);
    // The text belongs to the Lua value and is only sure to live while that value is on the stack,
    // so it is copied before the pop.
    std::string out = text ? text : "(nil)";
    lua_pop(GetLuaState(), 1);
    return out;
  }
};

TEST_F(ScriptCommands, IfScriptNeedsABoolean) {
  // The stack height is remembered because every path through the condition, errors included, has
  // to leave it as it was.
  const int top = lua_gettop(GetLuaState());
  EXPECT_TRUE(Holds({.command = 163, .text = "return true"}));
  EXPECT_FALSE(Holds({.command = 163, .text = "return false"}));
  // The <br/> stands for a line break in script text; without that translation this code would not
  // compile and the condition would hold with an error.
  EXPECT_FALSE(Holds({.command = 163, .text = "local x = 1<br/>return x == 2"}));
  // A number, no result, a raised error and a string are all not booleans. The condition then
  // holds and logs an error; the string 'yes' is not accepted for being truthy in Lua.
  const char* holdingWithError[] = {"return 1", "return", "error('no')", "return 'yes'"};
  for (const char* code : holdingWithError) {
    TLogCapture log(kLogError);
    EXPECT_TRUE(Holds({.command = 163, .text = code})) << code;
    EXPECT_TRUE(log.Has(std::string("Action part '") + code + "' must return a boolean")) << code;
  }
  EXPECT_EQ(lua_gettop(GetLuaState()), top);
  // currentAction is the active object while the code runs, then empty.
  EXPECT_TRUE(Holds({.command = 163, .text = "seen = currentAction:getName() return true"}));
  // The name is the one that Holds gives its action.
  EXPECT_EQ(GlobalText("seen"), "Condition");
  // After the run currentAction still exists as an object that answers isEmpty(), so a script that
  // uses it outside an action does not index nil.
  ASSERT_EQ(luaL_dostring(GetLuaState(), "empty = tostring(currentAction:isEmpty())"), LUA_OK);
  EXPECT_EQ(GlobalText("empty"), "true");
}

TEST_F(ScriptCommands, RunScriptAndRunScriptText) {
  TKesObjRef script = Make(tb::Scripts, u"Setup");
  // The code lives in the Script object here, while command 138 carries it in the part. Both bind
  // currentAction in the same way, and <br/> works in both stores.
  script.SetStr(id::ScriptScript, TString(u"ran = 'script'<br/>who = currentAction:getName()"), kSetSilent);
  RunOne({.command = 137, .link = script});
  EXPECT_EQ(GlobalText("ran"), "script");
  EXPECT_EQ(GlobalText("who"), "One");
  DeleteAllActions();
  RunOne({.command = 138, .text = "ran = 'text'"});
  EXPECT_EQ(GlobalText("ran"), "text");
  DeleteAllActions();
  // A failing script is done all the same; an empty Script link runs nothing.
  Marks().clear();
  RunOne({.command = 138, .text = "error('broken')"});
  // The error ends only the script: the part counts as completed and the mark behind it runs.
  EXPECT_EQ(Marks(), (std::vector<int32_t>{1}));
  DeleteAllActions();
  RunOne({.command = 137});
  // The global still holds what the last successful script stored, which shows that the empty link
  // ran no code.
  EXPECT_EQ(GlobalText("ran"), "text");
  // Neither the failed script nor the empty link may leave a value or an error message on the
  // stack.
  EXPECT_EQ(lua_gettop(GetLuaState()), 0);
}

TEST_F(Commands, PauseWaitsLongerThanItsDuration) {
  // Unit 1 is seconds, 2 is minutes and everything else milliseconds. The pause ends when the
  // elapsed time is greater than the duration, not equal to it: for 2 s the frames add up to 2000
  // without completing, and the extra 1 ms ends it.
  const struct {
    int32_t duration, unit;
    std::vector<int32_t> frames;  // the call that completes is the last
  } cases[] = {
      {2, 1, {0, 1000, 1000, 1}},   // 2 s: more than 2000 ms after the first run
      {0, 0, {0, 0, 0, 1}},         // 0 ms: until a frame with time
      {1, 2, {0, 30000, 30001}},    // one minute
      {50, 7, {0, 50, 1}},          // any other unit is milliseconds
  };
  for (const auto& c : cases) {
    TGAction* a = AddAction(MakeAction(u"Pause", {{.command = 30, .i = c.duration, .alt = c.unit}, {.command = kMark}}));
    Marks().clear();
    for (size_t f = 0; f < c.frames.size(); ++f) {
      Run(a, c.frames[f]);
      // The mark must appear on exactly the last listed frame, so a pause that ends too early
      // fails just like one that ends too late.
      EXPECT_EQ(Marks().size(), f + 1 == c.frames.size() ? 1u : 0u) << c.duration << " frame " << f;
    }
    // A timer flag left set would make the next timed part of the action believe that it had
    // already started.
    EXPECT_FALSE(a->GetActiveObject().GetBool(id::ActionTimerStarted));
    DeleteAllActions();
  }
  // The duration from a Value.
  TKesObjRef v = MakeValue(u"ms", 100);
  // The linked 100 replaces the 5 in Int. After 60 + 40 = 100 ms the pause still waits, and one
  // more millisecond completes it.
  TGAction* a = AddAction(MakeAction(u"Pause", {{.command = 30, .i = 5, .link = v}, {.command = kMark}}));
  Marks().clear();
  Run(a, 0);
  Run(a, 60);
  Run(a, 40);
  EXPECT_TRUE(Marks().empty());
  Run(a, 1);
  EXPECT_EQ(Marks().size(), 1u);
}

TEST_F(Commands, PauseOfHugeDurationsIsHeldAtTheInt32Maximum) {
  // INT_MAX minutes do not fit in 32 bits as milliseconds, so the duration is capped at INT_MAX.
  TGAction* a = AddAction(MakeAction(u"Long", {{.command = 30, .i = INT_MAX, .alt = 2}, {.command = kMark}}));
  Run(a, 0);
  // The elapsed time saturates as well. It can equal the capped duration but never exceed it, so
  // this pause does not end; a wrapping counter would go negative instead.
  for (int i = 0; i < 3; ++i) Run(a, INT_MAX);
  EXPECT_TRUE(Marks().empty());
  EXPECT_EQ(a->GetPauseElapsed(), INT_MAX);
  // A negative duration in minutes ends at the next call.
  TGAction* b = AddAction(MakeAction(u"Negative", {{.command = 30, .i = INT_MIN, .alt = 2}, {.command = kMark}}));
  // The first call only starts the timer, even for a negative duration. In the second, 0 ms
  // elapsed is already more than the duration.
  Run(b, 0);
  Run(b, 0);
  EXPECT_EQ(Marks().size(), 1u);
}

TEST_F(Commands, WaitingCommandsCompleteAtOnceInSkipMode) {
  TKesObjRef v = MakeValue(u"v", 0);
  TKesObjRef c = MakeCondition(u"c", false);
  // The file is marked as playing so that command 125 would have something to wait for in normal
  // mode.
  sound.playing = {{"loop.ogg", 3}};
  // Each part would wait in normal mode: the value and the condition do not change, v is not 5
  // where mode 1 asks for equality, c is false where mode 1 asks for true, and the sound and the
  // video are told to be waited for or wait by themselves.
  const P parts[] = {{.command = 30, .i = 1000},
                     {.command = 164, .i = 0, .link = v},
                     {.command = 164, .i = 1, .alt = 5, .link = v},
                     {.command = 165, .i = 0, .link = c},
                     {.command = 165, .i = 1, .link = c},
                     {.command = 125, .path = u"loop.ogg"},
                     {.command = 24, .alt2 = 1, .path = u"x.ogg"},
                     {.command = 66, .path = u"movie.ogv"}};
  for (const P& p : parts) {
    TGAction* a = RunOne(p, true);
    EXPECT_EQ(Marks().size(), 1u) << p.command;
    // Skipping must leave no started flag behind, or the following part would resume a wait that
    // never began.
    EXPECT_FALSE(a->GetActiveObject().GetBool(id::ActionActionPartStarted)) << p.command;
    EXPECT_FALSE(a->GetActiveObject().GetBool(id::ActionTimerStarted)) << p.command;
    Marks().clear();
    DeleteAllActions();
  }
  // Command 24 and the video are passed over without being played, not played and then left
  // running.
  EXPECT_TRUE(sound.calls.empty());
  EXPECT_TRUE(game.calls.empty());
}

TEST_F(Commands, WaitForValue) {
  TKesObjRef v = MakeValue(u"v", 3);
  TGAction* change = AddAction(MakeAction(u"Change", {{.command = 164, .i = 0, .link = v}, {.command = kMark}}));
  // The first run stores the current value as the reference, the second compares with it. Both see
  // 3, so the part goes on waiting.
  Run(change);
  Run(change);
  EXPECT_TRUE(Marks().empty());
  EXPECT_EQ(change->GetActiveObject().GetInt(id::ActionSavedValue), 3);
  v.SetInt(id::ValueInt, 4, kSetSilent);
  Run(change);
  EXPECT_EQ(Marks().size(), 1u);
  EXPECT_FALSE(change->GetActiveObject().GetBool(id::ActionActionPartStarted));
  // Int 1..6 compare with code Int - 1; Int 6 waits until v > operand.
  Marks().clear();
  // Int 6 maps to code 5, the greater-than of the value condition: 4 > 10 fails and 11 > 10
  // completes.
  TGAction* above = AddAction(MakeAction(u"Above", {{.command = 164, .i = 6, .alt = 10, .link = v}, {.command = kMark}}));
  Run(above);
  EXPECT_TRUE(Marks().empty());
  v.SetInt(id::ValueInt, 11, kSetSilent);
  Run(above);
  EXPECT_EQ(Marks().size(), 1u);
  // Other modes are done.
  Marks().clear();
  // An unknown mode must complete, since no change of the value could ever release it.
  RunOne({.command = 164, .i = 9, .link = v});
  EXPECT_EQ(Marks().size(), 1u);
}

TEST_F(Commands, WaitForCondition) {
  TKesObjRef c = MakeCondition(u"c", true);
  // Int 0 waits for a change, Int 1 until the condition is true and Int 2 until it is false. The
  // change variant needs its first run to remember the state, so it is run before the condition
  // flips.
  TGAction* change = AddAction(MakeAction(u"Change", {{.command = 165, .i = 0, .link = c}, {.command = kMark}}));
  TGAction* holds = AddAction(MakeAction(u"Holds", {{.command = 165, .i = 1, .link = c}, {.command = kMark, .i = 2}}));
  TGAction* whileHolds = AddAction(MakeAction(u"While", {{.command = 165, .i = 2, .link = c}, {.command = kMark, .i = 3}}));
  Run(change);
  Run(holds);
  Run(whileHolds);
  // The condition is true from the start, so only the second action gets past its wait.
  EXPECT_EQ(Marks(), (std::vector<int32_t>{2}));
  c.SetBool(id::ConditionValue, false, kSetSilent);
  Run(change);
  Run(whileHolds);
  // The 0 comes from the mark of the first action, which has no Int of its own.
  EXPECT_EQ(Marks(), (std::vector<int32_t>{2, 0, 3}));
}

TEST_F(Commands, PlaySoundWaitsForItsEndWhenAsked) {
  TKesObjRef owner = Make(tb::Objects, u"Radio");
  // AltInt2 asks for waiting; Int and AltInt are passed on as the first two numbers of the play
  // call.
  TGAction* a = AddAction(MakeAction(u"Sound", {{.command = 24, .i = 80, .alt = -30, .alt2 = 1, .link = owner,
                                                 .path = u"song.ogg"},
                                                {.command = kMark}}));
  Run(a);
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"play song.ogg 80 -30 0 1 0"}));
  EXPECT_TRUE(a->GetActiveObject().GetBool(id::ActionActionPartStarted));
  // The id of the started sound is kept in the action, so that later calls ask about this sound
  // and do not start it again.
  EXPECT_EQ(a->GetActiveObject().GetInt(id::ActionSavedValue), 7);
  Run(a);
  EXPECT_TRUE(Marks().empty());
  // Emptying the list is how the test ends the sound; the next run notices it and completes the
  // part.
  sound.playing.clear();
  Run(a);
  EXPECT_EQ(Marks().size(), 1u);
  // Three runs have made one play call, so waiting never restarts the sound.
  EXPECT_EQ(sound.calls.size(), 1u);
  // Without waiting it is done at once; an unplayable file (-1) never waits.
  Marks().clear();
  RunOne({.command = 24, .path = u"tick.ogg"});
  EXPECT_EQ(Marks().size(), 1u);
  Marks().clear();
  sound.nextId = -1;
  TGAction* b = RunOne({.command = 24, .alt2 = 1, .path = u"broken.ogg"});
  EXPECT_EQ(Marks().size(), 1u);
  // With an id of -1 nothing will ever end, so the part must not be left in its started state.
  EXPECT_FALSE(b->GetActiveObject().GetBool(id::ActionActionPartStarted));
}

TEST_F(Commands, SoundWithoutSoundInterfaceNeverWaits) {
  SetRuntimeSoundInterface(nullptr);
  TLogCapture log(kLogError);
  RunOne({.command = 24, .alt2 = 1, .path = u"song.ogg"});
  // Even a part that asks for waiting completes when no interface can report the end of the sound.
  EXPECT_EQ(Marks().size(), 1u);
  Marks().clear();
  RunOne({.command = 125, .path = u"song.ogg"});
  EXPECT_EQ(Marks().size(), 1u);
  EXPECT_EQ(log.Count("Sound: no sound interface installed"), 2);  // play and the others, once each
}

TEST_F(Commands, SoundControl) {
  TKesObjRef hall = Make(tb::Scenes, u"Hall");
  // theme.ogg becomes the music of the shown scene. Commands that change a playing sound treat
  // that file differently from other sounds, which shows as 0 against 1 in the fourth number of
  // the configure calls.
  hall.SetPath(id::SceneBackgroundMusic, TString(u"theme.ogg"), kSetSilent);
  game.shownScene = hall;
  TKesObjRef bus = Make(tb::AudioBusses, u"Voices");
  sound.playing = {{"theme.ogg", 3}, {"rain.ogg", 4}};
  // Skip mode does not start sounds with 72, but 73 and 169 act as usual because they change a
  // state that must be right afterwards. A fade goes straight to its final volume through
  // configure. A file that is not playing, or an empty bus link, causes no call.
  const struct {
    P part;
    bool skip;
    std::vector<std::string> calls;
  } cases[] = {
      {{.command = 72, .i = 40, .alt = 10, .path = u"rain.ogg"}, false, {"play rain.ogg 40 10 1 1 0"}},
      {{.command = 72, .i = 40, .alt = 10, .path = u"rain.ogg"}, true, {}},
      {{.command = 73, .path = u"rain.ogg"}, false, {"stop rain.ogg"}},
      {{.command = 73, .path = u"rain.ogg"}, true, {"stop rain.ogg"}},
      {{.command = 77, .i = 60, .alt = 5, .path = u"theme.ogg"}, false, {"configure 3 60 5 0 0 0"}},
      {{.command = 77, .i = 60, .alt = 5, .path = u"rain.ogg"}, false, {"configure 4 60 5 1 0 0"}},
      {{.command = 166, .i = -6, .alt = 500, .path = u"theme.ogg"}, false, {"fade 3 500 -6 1"}},
      {{.command = 166, .i = -6, .alt = 500, .path = u"theme.ogg"}, true, {"configure 3 -6 -20 0 0 0"}},
      {{.command = 166, .i = -6, .alt = 500, .path = u"quiet.ogg"}, false, {}},
      {{.command = 169, .i = 0, .alt = 3, .alt2 = 4, .link = bus}, false, {"bus start Voices 3 4"}},
      {{.command = 169, .i = 1, .alt = 3, .alt2 = 4, .link = bus}, true, {"bus stop Voices 3 4"}},
      {{.command = 169, .i = 0}, false, {}},
  };
  for (const auto& c : cases) {
    sound.calls.clear();
    // Stopping and fading may change the list, so each case starts again with both sounds playing.
    sound.playing = {{"theme.ogg", 3}, {"rain.ogg", 4}};
    RunOne(c.part, c.skip);
    EXPECT_EQ(sound.calls, c.calls) << c.part.command << " skip " << c.skip;
    DeleteAllActions();
  }
}

TEST_F(Commands, SetVolumeByKind) {
  // Kind picks one of five volumes, and -1 leaves the others alone; kind 0 changes the second
  // number and kind 1 the first. From 50, mode 0 sets, 1 adds and 2 subtracts, limited to 0 to
  // 100: 50 + 80 gives 100 and 50 - 80 gives 0. The INT_MAX and INT_MIN rows need the limit
  // applied without 32-bit overflow. Unknown modes write 50 back, and unknown kinds make no call.
  const struct {
    int32_t kind, mode, amount;
    std::string call;
  } cases[] = {
      {0, 0, 30, "volumes -1 30 -1 -1 -1"}, {1, 1, 30, "volumes 80 -1 -1 -1 -1"},
      {2, 2, 30, "volumes -1 -1 20 -1 -1"}, {3, 1, 80, "volumes -1 -1 -1 100 -1"},
      {4, 2, 80, "volumes -1 -1 -1 -1 0"},  {4, 7, 80, "volumes -1 -1 -1 -1 50"},
      {1, 1, INT_MAX, "volumes 100 -1 -1 -1 -1"}, {2, 2, INT_MIN, "volumes -1 -1 100 -1 -1"},
      {5, 0, 30, ""},                        {-1, 0, 30, ""},
  };
  for (const auto& c : cases) {
    sound.SetVolumes(50, 50, 50, 50, 50);
    // Cleared after the start volumes are set, so that only the call made by the command is
    // compared.
    sound.calls.clear();
    RunOne({.command = 147, .i = c.kind, .alt = c.mode, .alt2 = c.amount});
    EXPECT_EQ(sound.calls.empty() ? "" : sound.calls[0], c.call) << c.kind << " " << c.mode;
    DeleteAllActions();
  }
}

TEST_F(Commands, SetSceneMusic) {
  TKesObjRef hall = Make(tb::Scenes, u"Hall");
  TKesObjRef yard = Make(tb::Scenes, u"Yard");
  game.shownScene = hall;
  // Without a link the part changes the shown scene, so the music starts at once; AltInt2 arrives
  // as the last number of the play call.
  RunOne({.command = 59, .i = 70, .alt = -10, .alt2 = 2000, .path = u"hall.ogg"});
  EXPECT_EQ(WideToUtf8(hall.GetPath(id::SceneBackgroundMusic)), "hall.ogg");
  EXPECT_EQ(hall.GetInt(id::SceneMusicVolume), 70);
  EXPECT_EQ(hall.GetInt(id::SceneMusicBalance), -10);
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"play hall.ogg 70 -10 1 0 2000"}));
  DeleteAllActions();
  sound.calls.clear();
  // For another scene only the stored fields change, to be used when that scene is shown.
  RunOne({.command = 59, .i = 30, .link = yard, .path = u"yard.ogg"});
  EXPECT_EQ(WideToUtf8(yard.GetPath(id::SceneBackgroundMusic)), "yard.ogg");
  EXPECT_TRUE(sound.calls.empty());  // not the shown scene
  DeleteAllActions();
  // Skip mode lists each changed scene once and plays nothing.
  TGAction* a = AddAction(MakeAction(u"Skip", {{.command = 59, .link = yard, .path = u"a.ogg"},
                                               {.command = 59, .link = yard, .path = u"b.ogg"},
                                               {.command = 59, .link = yard, .path = u"b.ogg"},
                                               {.command = 59, .path = u"hall.ogg"}}));
  // ExecuteActionParts is called directly because the test has to read the skip context, which
  // collects the scenes whose music was changed.
  TActionSkipContext context;
  ExecuteActionParts(a, 0, true, context);
  // Three parts touch the yard but it is listed once. The last part names the file that the shown
  // hall already has, and the hall is not listed.
  ASSERT_EQ(context.scenes.size(), 1u);
  EXPECT_TRUE(context.scenes[0].Equals(yard));
  EXPECT_EQ(WideToUtf8(yard.GetPath(id::SceneBackgroundMusic)), "b.ogg");
  EXPECT_TRUE(sound.calls.empty());
}

TEST_F(Commands, PlayVideoWaitsForItsEnd) {
  // Command 10 changes the scene. The video part looks ahead at the part after it to choose the
  // last number of the PlayVideo call.
  TGAction* a = AddAction(MakeAction(u"Video", {{.command = 66, .i = 1, .path = u"intro.ogv"}, {.command = 10}}));
  Run(a);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"PlayVideo intro.ogv 1 3"}));  // a scene change follows
  EXPECT_EQ(Index(a), 0);
  // The fake reports a playing video for two more queries, so two runs wait and the third moves
  // on.
  game.videoFrames = 2;
  Run(a);
  Run(a);
  EXPECT_EQ(Index(a), 0);
  Run(a);
  EXPECT_EQ(Index(a), 2);  // done, and the scene change part after it
  EXPECT_TRUE(a->IsFinished());
  DeleteAllActions();
  game.calls.clear();
  // With end mode 0 the part behind the video decides: 10, 12, 46 and 54 give 3, a mark gives 1.
  // Another end mode is passed on unchanged, so 2 stays 2 although a scene change follows.
  const struct {
    int32_t endMode;
    int32_t next;
    std::string call;
  } cases[] = {{0, kMark, "PlayVideo v.ogv 0 1"}, {0, 12, "PlayVideo v.ogv 0 3"}, {0, 46, "PlayVideo v.ogv 0 3"},
               {0, 54, "PlayVideo v.ogv 0 3"},    {2, 10, "PlayVideo v.ogv 0 2"}};
  for (const auto& c : cases) {
    game.calls.clear();
    TGAction* v = AddAction(MakeAction(u"V", {{.command = 66, .alt = c.endMode, .path = u"v.ogv"}, {.command = c.next}}));
    Run(v);
    EXPECT_EQ(game.calls, (std::vector<std::string>{c.call}));
    DeleteAllActions();
  }
  // A video that already plays is waited for before this one starts.
  game.calls.clear();
  game.videoFrames = 1;
  TGAction* later = AddAction(MakeAction(u"Later", {{.command = 66, .path = u"v.ogv"}}));
  Run(later);
  EXPECT_TRUE(game.calls.empty());
  // The part is not yet started, so a later run tries again from the beginning and does not take
  // the end of the other video for its own.
  EXPECT_FALSE(later->GetActiveObject().GetBool(id::ActionActionPartStarted));
}

TEST_F(Commands, StopQuitAndJump) {
  // The message about the stopped action is only asked for with action tracing on.
  SetConsoleTraceFlags(kTraceActions);
  TLogCapture log;
  TGAction* stop = RunOne({.command = 16});
  EXPECT_TRUE(stop->IsFinished());
  EXPECT_TRUE(Marks().empty());
  EXPECT_TRUE(log.Has("Current action stopped: \"One\" (active id: "));
  DeleteAllActions();
  TGAction* quit = RunOne({.command = 55});
  EXPECT_TRUE(game.Called("RequestQuit"));
  EXPECT_TRUE(Marks().empty());
  // Quitting halts the action where it is: it neither finishes nor runs the parts behind it.
  EXPECT_FALSE(quit->IsFinished());
  EXPECT_FALSE(quit->IsExecuting());
  DeleteAllActions();

  // Mode 1 counts parts from 1, so target 4 is the part at index 3. Mode 0 adds the target to the
  // index of the jump: 1 + 2 = 3 reaches the same part. A target outside the list ends the action,
  // and INT_MIN must do so without wrapping round to a valid index.
  const struct {
    int32_t mode, target;
    std::vector<int32_t> marks;
    bool finished;
  } jumps[] = {
      {1, 4, {4}, true},         // absolute: the fourth part
      {1, 0, {}, true},          // absolute 0: the end
      {1, 5, {}, true},          // beyond: the end
      {0, 2, {4}, true},         // relative from the jump at index 1
      {0, -1, {2}, true},        // back to the mark before, which runs once more; then the jump ends it
      {0, INT_MIN, {}, true},    // far before the first part
      {1, INT_MIN, {}, true},
  };
  for (const auto& j : jumps) {
    Marks().clear();
    // Static, so the lambda below can count without a capture; it is reset for every row.
    static int runs;
    runs = 0;
    TGAction* a = AddAction(MakeAction(u"Jump", {{.command = kMark, .i = 2},
                                                 {.command = 78, .i = j.mode, .alt = j.target},
                                                 {.command = kMark, .i = 3},
                                                 {.command = kMark, .i = 4}}));
    // A backward jump runs again in the same call. Left unchanged, mark and jump would repeat
    // without end, so the handler alters the jump while the action runs.
    if (j.mode == 0 && j.target == -1) {
      // The second time round the mark turns the jump into an absolute one past the end.
      SetActionCommandHandler(kMark, [](TActionPartRun& run) {
        MarkHandler(run);
        if (++runs == 2) {
          TKesObjRefList parts;
          run.action.Action().GetLinksSorted(schema::id::ActionActionParts, parts);
          // Index 1 is the jump in the sorted parts. It becomes mode 1 with target 9, beyond the
          // four parts, so its next execution ends the action.
          TKesObjRef jump = parts[1];
          jump.SetInt(schema::id::ActionPartInt, 1, kSetSilent);
          jump.SetInt(schema::id::ActionPartAltInt, 9, kSetSilent);
        }
      });
    }
    Run(a);
    // The plain handler is put back at once, since the next row would otherwise count marks and
    // rewrite its jump.
    SetActionCommandHandler(kMark, MarkHandler);
    // The first mark runs before the jump in every row, so the table lists only what comes after
    // it.
    std::vector<int32_t> expected = {2};
    expected.insert(expected.end(), j.marks.begin(), j.marks.end());
    EXPECT_EQ(Marks(), expected) << j.mode << " " << j.target;
    EXPECT_EQ(a->IsFinished(), j.finished);
    DeleteAllActions();
  }
}

TEST_F(Commands, JumpToTheFirstPartRestartsInTheSameCall) {
  TKesObjRef v = MakeValue(u"n", 0);
  // A loop built from parts: add 1, test n < 3, jump to part 1, end-if. With n = 1 and 2 the jump
  // is taken; with n = 3 the test fails and skips it, so the loop stops at 3.
  TGAction* a = AddAction(MakeAction(u"Counter", {{.command = 70, .i = 1, .alt = 1, .link = v},
                                                  {.command = 69, .i = 3, .alt = 3, .link = v},
                                                  {.command = 78, .i = 1, .alt = 1},
                                                  {.command = 6}}));
  Run(a);
  EXPECT_EQ(v.GetInt(id::ValueInt), 3);
  EXPECT_TRUE(a->IsFinished());
  // The last test failed and searched for its end-if; this flag must be cleared once that is
  // found, or later parts would be skipped.
  EXPECT_FALSE(a->GetActiveObject().GetBool(id::ActionContinueWaitForEndIfElse));
}

TEST_F(Commands, CallActionStartsOrStops) {
  GameObject().SetBool(id::GameExecuteCalledActionImmediately, false, kSetSilent);
  TKesObjRef called = MakeAction(u"Called", {{.command = kMark, .i = 5}, {.command = 30, .i = 1000}});
  // Int 0, flag off: it starts at its turn in the list.
  TGAction* caller = AddAction(MakeAction(u"Caller", {{.command = 148, .link = called}, {.command = kMark, .i = 1}}));
  Run(caller);
  // The called action is in the running list but has not executed a part yet, so only the caller
  // has left a mark.
  EXPECT_EQ(Marks(), (std::vector<int32_t>{1}));
  TGAction* running = FindRunningAction(called);
  ASSERT_NE(running, nullptr);
  Frame(0);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{1, 5}));
  // On an action that runs already: not restarted.
  TGAction* again = AddAction(MakeAction(u"Again", {{.command = 148, .link = called}}));
  Run(again);
  EXPECT_EQ(FindRunningAction(called), running);
  // The index still points to the pause. A restart would have set it back to 0.
  EXPECT_EQ(Index(running), 1);
  // Int 1 stops it.
  RunOne({.command = 148, .i = 1, .link = called});
  EXPECT_TRUE(running->IsFinished());
  // One frame passes after the stop, so that the next call starts the action afresh instead of
  // meeting the stopped one.
  Frame(0);
  // With GameExecuteCalledActionImmediately the called action runs first.
  Marks().clear();
  GameObject().SetBool(id::GameExecuteCalledActionImmediately, true, kSetSilent);
  TGAction* now = AddAction(MakeAction(u"Now", {{.command = 148, .link = called}, {.command = kMark, .i = 1}}));
  Run(now);
  // The called action runs up to its pause inside the call, and only then does the caller
  // continue.
  EXPECT_EQ(Marks(), (std::vector<int32_t>{5, 1}));
}

// An action that stops and restarts itself at once cannot nest without end.
TEST_F(Commands, SelfRestartingActionsAreBounded) {
  TKesObjRef self = MakeAction(u"Self", {});
  // The parts link to the action that owns them, so it is created empty and filled afterwards.
  // Each run stops itself and starts itself again, and the immediate flag set below turns every
  // restart into a nested call.
  AddParts(self, {{.command = 148, .i = 1, .link = self}, {.command = 148, .link = self}, {.command = kMark}});
  GameObject().SetBool(id::GameExecuteCalledActionImmediately, true, kSetSilent);
  TLogCapture log(kLogWarning);
  AddAction(self);
  Frame(0);
  // Two limits are at work: one on how deep calls may nest and one on how many actions start in a
  // frame. The depth limit alone would still let the list grow without bound.
  EXPECT_TRUE(log.Has("actions call each other too deeply")) << log.Joined();
  EXPECT_TRUE(log.Has("More than 1000 actions were started in one frame"));
  EXPECT_LE(GetRunningActions().size(), 2000u);
  DeleteAllActions();
}

TEST_F(Commands, CutscenesBeginAndEnd) {
  // Int 0 begins the cutscene and Int 1 ends it; the pause keeps it open between the two runs.
  TGAction* a = AddAction(MakeAction(u"Scene", {{.command = 144, .i = 0}, {.command = 30, .i = 100}, {.command = 144, .i = 1}}));
  Run(a);
  EXPECT_TRUE(GameObject().GetBool(id::GameHideCursor));
  EXPECT_TRUE(GameObject().GetBool(id::GameHideInterfaces));
  // The game remembers which active action owns the cutscene, so the link can be cleared when that
  // action ends it.
  EXPECT_TRUE(GameObject().GetLink(id::GameCutsceneAction).Equals(a->GetActiveObject()));
  // 101 ms is just over the pause of 100, so the end part runs in this call.
  Run(a, 101);
  EXPECT_FALSE(GameObject().GetBool(id::GameHideCursor));
  EXPECT_FALSE(GameObject().GetBool(id::GameHideInterfaces));
  EXPECT_TRUE(GameObject().GetLink(id::GameCutsceneAction).IsEmpty());
  EXPECT_TRUE(a->IsFinished());
}

TEST_F(Commands, AnUnterminatedCutsceneIsEndedWithTheAction) {
  // The message about the missing end has to appear with and without action tracing.
  for (bool trace : {true, false}) {
    SetConsoleTraceFlags(trace ? kTraceActions : 0);
    TKesObjRef parent = Make(tb::Scenes, u"Hall");
    // Created below a scene, so that the qualified name in the message contains more than the name
    // of the action.
    TKesObjRef action = db.CreateObject(tb::Actions, parent, id::SceneAction, true);
    action.SetName(TString(u"Intro"));
    AddParts(action, {{.command = 144, .i = 0}, {.command = kMark}});
    TLogCapture log;
    TGAction* a = AddAction(action);
    // The action reaches its end in this single run, and that end must restore the cursor and the
    // interfaces, or the player would be left without them.
    Run(a);
    EXPECT_FALSE(GameObject().GetBool(id::GameHideCursor));
    EXPECT_FALSE(GameObject().GetBool(id::GameHideInterfaces));
    EXPECT_TRUE(GameObject().GetLink(id::GameCutsceneAction).IsEmpty());
    const std::string line = "A cutscene was started in action \"" + WideToUtf8(action.GetQualifiedName(3)) +
                             "\" (data id: " + std::to_string(action.GetId().GetObjectId()) +
                             ") but was not terminated";
    EXPECT_TRUE(log.Has(line)) << log.Joined();
    TLogCapture warnings(kLogWarning);
    DeleteAllActions();
    (void)warnings;
  }
}

TEST_F(Commands, LoadSaveAutosave) {
  // While a scene transition runs, loading is refused with a warning, and the action goes on to
  // its mark as if the part were done.
  game.transitionRunning = true;
  {
    TLogCapture log(kLogWarning);
    TGAction* a = RunOne({.command = 145, .i = 0, .alt = 3});
    EXPECT_TRUE(log.Has("'Load/Save autosave' action part of action 'One' (data id: " +
                        std::to_string(a->Action().GetId().GetObjectId()) +
                        ") was not executed because scene is currently faded."));
    EXPECT_EQ(Marks().size(), 1u);
    EXPECT_TRUE(game.calls.empty());
    DeleteAllActions();
  }
  game.transitionRunning = false;
  Marks().clear();
  TGAction* load = RunOne({.command = 145, .i = 0, .alt = 3});
  // A load finishes the action before its mark, since the parts behind it belong to the game state
  // that is being replaced.
  EXPECT_TRUE(load->IsFinished());
  EXPECT_TRUE(Marks().empty());
  EXPECT_EQ(game.calls, (std::vector<std::string>{"LoadSavegame 3"}));
  DeleteAllActions();
  // Slot 100: no load, but the call still ends and the action is finished.
  game.calls.clear();
  TGAction* load100 = RunOne({.command = 145, .i = 0, .alt = 100});
  EXPECT_TRUE(load100->IsFinished());
  EXPECT_TRUE(Marks().empty());
  EXPECT_TRUE(game.calls.empty());
  DeleteAllActions();
  // Saving to slot 100 is skipped like loading, but here the action continues.
  RunOne({.command = 145, .i = 1, .alt = 100});
  EXPECT_TRUE(game.calls.empty());
  EXPECT_EQ(Marks().size(), 1u);
  DeleteAllActions();

  // Saving with AltInt2: the index is past this part while the game saves.
  static std::vector<std::string> seen;
  seen.clear();
  // Called in the middle of saving, so it records the index and the finished state that would go
  // into the savegame. The action under test is the last one in the running list.
  game.onSave = [] {
    TGAction* a = GetRunningActions().back();
    seen.push_back(std::to_string(a->GetActiveObject().GetInt(schema::id::ActionActionPartIndex)) + " " +
                   std::to_string(a->IsFinished()));
  };
  Marks().clear();
  TGAction* raised = RunThenWait({.command = 145, .i = 1, .alt = 5, .alt2 = 1});
  // The saved index is already 1 and the action is unfinished, so a loaded game continues behind
  // the save part and does not save again.
  EXPECT_EQ(seen, (std::vector<std::string>{"1 0"}));
  EXPECT_FALSE(raised->IsFinished());
  EXPECT_EQ(Marks().size(), 1u);
  DeleteAllActions();
  TGAction* plain = RunThenWait({.command = 145, .i = 1, .alt = 5, .alt2 = 0});
  EXPECT_EQ(seen.back(), "0 1");  // finished while saving: not in the savegame
  // The finished state was only set for the duration of the save; afterwards the action is still
  // waiting in its pause.
  EXPECT_FALSE(plain->IsFinished());
  DeleteAllActions();
  // The save as the last part: finished for the save, going on afterwards.
  TGAction* last = AddAction(MakeAction(u"Last", {{.command = 145, .i = 1, .alt = 5, .alt2 = 1}}));
  Run(last);
  // With nothing behind the save part, the raised index is the end of the list, so the action is
  // saved as finished.
  EXPECT_EQ(seen.back(), "1 1");
}

TEST_F(Commands, LoadSaveGame) {
  static std::vector<std::string> seen;
  seen.clear();
  game.onSave = [] {
    TGAction* a = GetRunningActions().back();
    seen.push_back(std::to_string(a->GetActiveObject().GetInt(schema::id::ActionActionPartIndex)) + " " +
                   std::to_string(a->IsFinished()));
  };
  TGAction* load = RunOne({.command = 146, .i = 0});
  EXPECT_TRUE(load->IsFinished());
  EXPECT_TRUE(Marks().empty());
  // Here the part has no say in the slot: the game is given -1.
  EXPECT_EQ(game.calls, (std::vector<std::string>{"LoadSavegame -1"}));
  DeleteAllActions();
  // For this command AltInt decides whether the action is saved as going on, not AltInt2 as in the
  // autosave command.
  TGAction* raised = RunThenWait({.command = 146, .i = 1, .alt = 1});
  EXPECT_EQ(seen, (std::vector<std::string>{"1 0"}));
  EXPECT_FALSE(raised->IsFinished());
  DeleteAllActions();
  TGAction* plain = RunThenWait({.command = 146, .i = 1, .alt = 0});
  EXPECT_EQ(seen.back(), "0 1");
  // Unlike the autosave command, which resumes the action, this one leaves it finished once the
  // game is saved.
  EXPECT_TRUE(plain->IsFinished());  // ends after saving
  DeleteAllActions();
  game.transitionRunning = true;
  TLogCapture log(kLogWarning);
  RunOne({.command = 146, .i = 0});
  EXPECT_TRUE(log.Has("'Load/Save game' action part of action 'One'"));
  EXPECT_TRUE(log.Has("was not executed because scene is currently faded."));
}

TEST_F(Commands, SavegameListAndDeletion) {
  // Int 0 deletes slot -1 and ignores AltInt; Int 1 deletes the slot in AltInt.
  RunOne({.command = 121, .i = 0, .alt = 4});
  RunOne({.command = 121, .i = 1, .alt = 4});
  // Int 0 scrolls with 0 and Int 2 with 1, so the part's value is translated and not handed on as
  // it is.
  RunOne({.command = 151, .i = 0});
  RunOne({.command = 151, .i = 2});
  EXPECT_EQ(game.calls, (std::vector<std::string>{"DeleteSavegame -1", "DeleteSavegame 4", "ScrollSavegames 0",
                                                  "ScrollSavegames 1"}));
}

TEST_F(Commands, TweenValueAndAudioBus) {
  TKesObjRef v = MakeValue(u"Fader", 2);
  TKesObjRef target = MakeValue(u"Target", 9);
  RunOne({.command = 167, .i = 40, .alt = 250, .link = v});
  RunOne({.command = 167, .i = 40, .alt = 250, .link = v, .altLink = target});
  RunOne({.command = 167, .i = 40, .alt = 250});
  // The call gets the current value 2 as the start, then the end value and the duration 250. The
  // linked 9 replaces the 40 in Int, and the part without a value to change makes no call. The
  // fake only records, so the second tween also starts at 2.
  EXPECT_EQ(game.calls, (std::vector<std::string>{"AddFieldTween Fader 805 2 40 250", "AddFieldTween Fader 805 2 9 250"}));
  TKesObjRef bus = Make(tb::AudioBusses, u"Voices");
  TKesObjRef hero = Make(tb::Characters, u"Hero");
  TKesObjRef other = Make(tb::Characters, u"Other");
  GameObject().SetLink(id::GameCurrentCharacter, hero, false);
  // Without AltLink the bus goes to the current character; with it, to the character named there.
  RunOne({.command = 168, .link = bus});
  RunOne({.command = 168, .link = bus, .altLink = other});
  EXPECT_TRUE(hero.GetLink(id::CharacterAudioBus).Equals(bus));
  EXPECT_TRUE(other.GetLink(id::CharacterAudioBus).Equals(bus));
}

}  // namespace
}  // namespace actiontest
