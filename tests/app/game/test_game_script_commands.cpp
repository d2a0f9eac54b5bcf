// The script commands over the real game control with the stepped player
// clock: event handlers and hooks reaching the engine, registrations in
// savegames, the tweens the game control steps, and replaceGame's switch
// at the next frame.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "effects/tweens/lua_object_tween.h"
#include "lua/commands/command_registration.h"
#include "lua/commands/command_registry.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "app/shell/player_state.h"
#include "app/support/game_control_fixture.h"
#include "foundation/text/text_convert.h"
#include "runtime/interaction/interaction_state.h"
#include "runtime/texts/text_presentation.h"
#include "schema/texts.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace game_script_commands_test {

using namespace apptest;

namespace {

// Fixture for running Lua text against a real game control. Time stands still except in Step,
// which moves the shared clock and runs one frame, so a test decides how many milliseconds pass.
// Scripts report through mark(), engine and script marks land in one list, and tests filter that
// list when other marks may be in it.
class ScriptCommandsTest : public GameControlTest {
 public:
  void SetUp() override {
    GameControlTest::SetUp();
    // The player's script system in place of the bare Lua state.
    CloseLuaState();
    RegisterScriptCommands(control->GetGame(), u"/tmp/app", u"/tmp/res", u"/tmp/log");
    // The script system brings a new Lua state, and a function registered on the closed one would
    // be gone with it, so mark is registered here, after RegisterScriptCommands.
    lua_register(GetLuaState(), "mark", LuaMark);
    SetUpEffectsGlobals();
    InstallGameControlServices(*control);
    control->realTexts = true;
    Step(0);  // the time reference
  }
  // Undoes SetUp from the inside out: running actions go while the services and the script system
  // still exist, and the services, which were installed with a reference to control, go before the
  // base fixture is torn down.
  void TearDown() override {
    DeleteAllActions();
    UninstallGameControlServices();
    StopScriptSystem();
    GameControlTest::TearDown();
  }
  // The marks are cleared before the update, so the result holds what this one frame produced.
  // Marks made earlier are lost; a test that needs them has to read Marks() first. Step(0) runs a
  // frame in which no time has passed.
  std::vector<std::string> Step(uint32_t ms) {
    now += ms;
    Reset();
    control->Update();
    return Marks();
  }
  // Runs a chunk in the shared global state, so functions and variables set by one call are there
  // for the next. The first result comes back as text, with nil as "nil" and a boolean as "true"
  // or "false". A compile or run error does not fail the test by itself; it comes back as a string
  // starting with "error: ".
  std::string Eval(const std::string& code) {
    lua_State* L = GetLuaState();
    const int top = lua_gettop(L);
    std::string out;
    // The leading = makes Lua use the chunk name as it stands, so error positions read "test:1:",
    // which the tests compare. Mode "t" accepts source text and refuses precompiled chunks.
    if (luaL_loadbufferx(L, code.data(), code.size(), "=test", "t") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      out = std::string("error: ") + lua_tostring(L, -1);
    } else {
      out = luaL_tolstring(L, -1, nullptr);
    }
    // Drops the result or the error message, and also the extra string that luaL_tolstring pushes.
    // By now the text has been copied into out.
    lua_settop(L, top);
    return out;
  }
  // Reads the value as a double instead of through Eval's text, so comparisons down to 1e-9 are
  // not disturbed by number formatting. lua_tonumber gives 0 for a value that is not a number, so
  // an unset variable reads as 0 too.
  double Number(const char* expression) {
    lua_State* L = GetLuaState();
    const std::string code = std::string("return ") + expression;
    EXPECT_EQ(luaL_dostring(L, code.c_str()), LUA_OK) << expression;
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
  }
};

// ---- event handlers --------------------------------------------------------

TEST_F(ScriptCommandsTest, AMainLoopHandlerRunsOnceAFrameAndRemovesItself) {
  Eval("n = 0 function tick() n = n + 1 mark('tick ' .. n) "
       "if n == 3 then unregisterEventHandler('mainLoop', 'tick') end end");
  // Registering the same name twice keeps a single entry; two entries would give two ticks in a
  // frame.
  Eval("registerEventHandler('mainLoop', 'tick') registerEventHandler('mainLoop', 'tick')");
  ASSERT_EQ(control->GetMainLoopHandlers().size(), 1u);
  for (int frame = 1; frame <= 5; ++frame) {
    const auto marks = Step(16);
    // rfind with position 0 can match at the start alone, which makes it a prefix test; it accepts
    // "tick 1" and passes over other marks of the frame.
    const int ticks = int(std::count_if(marks.begin(), marks.end(), [](const std::string& m) {
      return m.rfind("tick", 0) == 0;
    }));
    // The third call unregisters the handler from inside itself, so frames 1 to 3 tick once each
    // and frames 4 and 5 not at all.
    EXPECT_EQ(ticks, frame <= 3 ? 1 : 0) << frame;
  }
  EXPECT_TRUE(control->GetMainLoopHandlers().empty());
}

TEST_F(ScriptCommandsTest, HandlersAddedWhileTheListRunsCountFromTheNextFrame) {
  // The first handler changes the list while it is being walked: it adds late and removes second,
  // which is still waiting for its turn in that frame.
  Eval("function late() mark('late') end "
       "function first() mark('first') registerEventHandler('mainLoop', 'late') "
       "unregisterEventHandler('mainLoop', 'second') end "
       "function second() mark('second') end");
  Eval("registerEventHandler('mainLoop', 'first') registerEventHandler('mainLoop', 'second')");
  auto marks = Step(16);
  // The walk is over the list as the frame found it.
  EXPECT_NE(std::find(marks.begin(), marks.end(), "second"), marks.end());
  EXPECT_EQ(std::find(marks.begin(), marks.end(), "late"), marks.end());
  // The second frame walks the changed list. Here first asks for late once more, which adds
  // nothing because the name is already registered.
  marks = Step(16);
  EXPECT_NE(std::find(marks.begin(), marks.end(), "late"), marks.end());
  EXPECT_EQ(std::find(marks.begin(), marks.end(), "second"), marks.end());
}

TEST_F(ScriptCommandsTest, MouseHandlersGetOnlyTheirCodes) {
  Eval("function m(code) mark('m ' .. code) end");
  // The second call names a handler that is already in the list, so it does not widen the codes: m
  // keeps {3}, and code 4 below is not delivered.
  Eval("registerEventHandler('mouseEvent', 'm', {3}) registerEventHandler('mouseEvent', 'm', {4})");
  control->markMouse = false;
  Reset();
  for (int32_t code : {1, 3, 4, 9}) control->MouseMoveHandler(code, TPoint(5, 6));
  EXPECT_EQ(Marks(), std::vector<std::string>{"m 3"});
  // Handlers are removed by name alone, without repeating the codes.
  Eval("unregisterEventHandler('mouseEvent', 'm')");
  EXPECT_TRUE(control->GetMouseEventHandlers().empty());
}

TEST_F(ScriptCommandsTest, AKeyHandlerReturningTrueStopsTheKeyBinding) {
  TKesObjRef onA = Make(table::Actions, Game(), GameActions, u"OnA");
  // The key an action is bound to is its execution type, here 'a', which is 97. BuildKeyBindings
  // collects the bindings, so it has to run after this value is set.
  onA.SetInt(ActionExecutionType, 'a', kSetSilent);
  control->BuildKeyBindings();
  Eval("function keys(kind, name, code) return code == 97 end");
  Eval("registerEventHandler('keyEvent', 'keys')");
  EXPECT_TRUE(control->KeyEventHandler(1, TString(), 'a', 0, false));
  EXPECT_EQ(FindRunningAction(onA), nullptr);
  Eval("unregisterEventHandler('keyEvent', 'keys')");
  // The return value says whether a script handler took the key, not whether something happened:
  // here it is false although the key binding starts the action.
  EXPECT_FALSE(control->KeyEventHandler(1, TString(), 'a', 0, false));
  EXPECT_NE(FindRunningAction(onA), nullptr);
}

TEST_F(ScriptCommandsTest, TheActionTextHookReachesTheInteraction) {
  // The hook is kept as a name. No function actionText is defined in this test, and registering
  // does not need one.
  Eval("registerHookFunction('getActionText', 'actionText')");
  EXPECT_EQ(control->GetInteraction().GetActionTextHook(), u"actionText");
}

TEST_F(ScriptCommandsTest, AnimationAndTextEventsGetTheirObjects) {
  Eval("function started(a) mark('started ' .. a.name) end registerEventHandler('animationStarted', 'started')");
  TKesObjRef room = Make(table::Scenes, Game(), GameSceneLinks, u"Room");
  TKesObjRef door = Make(table::Objects, room, SceneObjects, u"Door");
  TKesObjRef waves = Make(table::Animations, door, ObjectAnimations, u"Waves");
  TSpriteList frames(1);
  frames[0].SetPath(TCompactString("f0.png"));
  waves.SetSprites(AnimationSprites, frames, kSetSilent);
  Reset();
  ASSERT_EQ(Eval("return startAnimation(getObject('Animations[Waves]')) ~= emptyObject"), "true");
  // No frame was stepped since Reset, so the handler was called inside startAnimation itself, with
  // the animation object as its argument.
  EXPECT_EQ(Marks(), std::vector<std::string>{"started Waves"});
  Eval("registerEventHandler('animationStarted', '')");
  // This fixture's TearDown deletes running actions but not animations, so the test removes its
  // own.
  DeleteAllAnimations();

  Eval("function shown(t) mark('shown ' .. t.name) end function gone(t) mark('gone ' .. t.name) end "
       "registerEventHandler('textStarted', 'shown') registerEventHandler('textStopped', 'gone')");
  TKesObjRef language = Make(table::Languages, Game(), GameLanguages, u"en");
  // The current language must be set before the text entry is built, because the entry takes its
  // language from GetCurrentLanguage().
  SetCurrentLanguage(language);
  Game().SetInt(GameTextSpeed, 100, kSetSilent);
  TKesObjRef text = Make(table::Texts, Game(), -1, u"line");
  TLanguageText e;
  e.text = TCompactString("Hello there");
  e.language = GetCurrentLanguage();
  text.Get()->SetTexts(TextTextLanguages, TTextList{e}, kSetSilent);
  Reset();
  control->ShowText(text, nullptr, TPoint(10, 10), 0, TKesObjRef());
  // Taken before the Reset below, which would wipe the marks from showing the text. The marks from
  // deleting it are appended afterwards, so the order of the two events can be compared in one
  // list.
  std::vector<std::string> all = Marks();
  Reset();
  control->DeleteCurrentText();
  const auto marks = Marks();
  all.insert(all.end(), marks.begin(), marks.end());
  std::vector<std::string> events;
  for (const std::string& m : all)
    if (m.rfind("shown", 0) == 0 || m.rfind("gone", 0) == 0) events.push_back(m);
  EXPECT_EQ(events, (std::vector<std::string>{"shown line", "gone line"}));
  // These events hold one name each instead of a list, and the names are read through free
  // functions such as GetTextStoppedHandler, not through the control. The test empties them so
  // that a later test does not inherit them.
  Eval("registerEventHandler('textStarted', '') registerEventHandler('textStopped', '')");
}

TEST_F(ScriptCommandsTest, TheTextPositionHookIsAskedWhenAShownTextIsPlaced) {
  TKesObjRef language = Make(table::Languages, Game(), GameLanguages, u"en");
  SetCurrentLanguage(language);
  TKesObjRef text = Make(table::Texts, Game(), -1, u"line");
  TLanguageText e;
  e.text = TCompactString("Hello");
  e.language = GetCurrentLanguage();
  text.Get()->SetTexts(TextTextLanguages, TTextList{e}, kSetSilent);
  // Counts calls for the text named line alone, so another text on the screen could not change the
  // number.
  Eval("placed = 0 function place(t) if t.name == 'line' then placed = placed + 1 end return true end");
  control->ShowText(text, nullptr, TPoint(10, 10), 0, TKesObjRef());
  // Without a shown text the hook would have nothing to place, and the zero expected below would
  // prove nothing.
  ASSERT_NE(control->GetCurrentText(), nullptr);
  control->DrawTexts();
  EXPECT_EQ(Eval("return placed"), "0");
  Eval("registerHookFunction('setTextPosition', 'place')");
  control->DrawTexts();
  EXPECT_EQ(Eval("return placed"), "1");
  // An empty name switches the hook off.
  Eval("registerHookFunction('setTextPosition', '')");
  control->DrawTexts();
  EXPECT_EQ(Eval("return placed"), "1");
  control->DeleteCurrentText();
}

TEST_F(ScriptCommandsTest, EventRegistrationsSurviveASaveAndLoadHooksDoNot) {
  Eval("registerEventHandler('mainLoop', 'loop') registerEventHandler('mouseEvent', 'mouse', {3, 4}) "
       "registerEventHandler('keyEvent', 'key') registerEventHandler('engineEvent', 'engine') "
       "registerEventHandler('actionArea', 'area') registerEventHandler('textStopped', 'stopped') "
       "registerHookFunction('getActionText', 'hook')");
  // Writes the registrations into a string field of the game object, which is how they travel with
  // a savegame.
  control->SaveEventHandlers();
  const std::string saved = WideToUtf8(Game().GetStr(GameRegisteredEventHandlers));
  for (const char* name : {"loop", "mouse", "key", "engine", "area", "stopped"})
    EXPECT_NE(saved.find(name), std::string::npos) << name << " in " << saved;
  EXPECT_EQ(saved.find("hook"), std::string::npos) << saved;
  // Clears four of the registrations so that their return can only come from the restore. The
  // engine and area handlers stay registered; for them the test checks the saved string alone.
  Eval("unregisterEventHandler('mainLoop', 'loop') unregisterEventHandler('mouseEvent', 'mouse') "
       "unregisterEventHandler('keyEvent', 'key') registerEventHandler('textStopped', '')");
  control->RestoreEventHandlers();
  EXPECT_EQ(control->GetMainLoopHandlers(), std::vector<std::string>{"loop"});
  // The mouse handler comes back with its code filter {3, 4}, not just its name.
  ASSERT_EQ(control->GetMouseEventHandlers().size(), 1u);
  EXPECT_EQ(control->GetMouseEventHandlers()[0].codes, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(control->GetKeyEventHandlers().size(), 1u);
  EXPECT_EQ(GetTextStoppedHandler(), u"stopped");
  Eval("registerEventHandler('textStopped', '')");
}

TEST_F(ScriptCommandsTest, ControllerMotionWithThresholdEqualToAccelerationDoesNotMoveTheCursor) {
  EXPECT_EQ(Eval("return createEvent('eEvtControllerAxisMouseMove', {x=3000, y=-3000}, 20, 8)"), "true");
  // The velocity matches 3000 / (20 - 8) = 250 on each axis, with the sign kept. With 9 and 9 the
  // difference is 0, and the event must give a velocity of zero instead of dividing by it.
  EXPECT_EQ(PlayerState.StickCursorVelocity, TPoint(250, -250));
  EXPECT_EQ(Eval("return createEvent('eEvtControllerAxisMouseMove', {x=3000, y=-3000}, 9, 9)"), "true");
  EXPECT_EQ(PlayerState.StickCursorVelocity, TPoint(0, 0));
  EXPECT_EQ(Eval("return createEvent('eEvtControllerAxisCharacterMove', {x=40, y=10}, 25)"), "true");
  // The limit of 25 is applied to each axis by itself: x = 40 passes unchanged, y = 10 lies below
  // it and becomes 0.
  EXPECT_EQ(PlayerState.StickWalkVector, TPoint(40, 0));
  // PlayerState is global and outlives the test, so the walk vector is set back to zero. The
  // cursor velocity is already zero from the call with equal values.
  Eval("createEvent('eEvtControllerAxisCharacterMove', {x=0, y=0}, 25)");
}

TEST_F(ScriptCommandsTest, WithoutAControllerTheHapticCommandsAnswerNoDevice) {
  TLogCapture log(kLogWarning);
  const std::pair<const char*, const char*> cases[] = {
      {"createHapticEffectLeftRight('leftright', 100, 1, 1)", "-1"},
      {"createHapticEffectConstant('constant', 1, 1, 1, 1, 1, 1, 1, 'none')", "-1"},
      {"startHapticEffect(1)", "false"},
      {"stopHapticEffect(1)", "false"},
      {"stopHapticEffect(-1)", "false"},
      {"startHapticRumble(50, 50, 5000)", "false"},
      {"stopHapticRumble()", "false"},
  };
  // Each command must answer with a plain value; a raised Lua error would show up here as a string
  // starting with "error: ".
  for (const auto& [code, value] : cases) EXPECT_EQ(Eval(std::string("return ") + code), value) << code;
  // Nothing about devices when there is none.
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

// ---- tweens ----------------------------------------------------------------

TEST_F(ScriptCommandsTest, AVariableRisesToItsTargetAndStays) {
  Eval("startTween('q', 0, 10, 1000, easeLinearIn) startTween('h', 0, 10, 1000, easeNoneIn)");
  // Frames of 100 ms (longer ones count as 50).
  for (int i = 0; i < 5; ++i) Step(100);
  // Five frames of 100 ms are half of the 1000 ms, so the linear tween stands at 10 * 0.5 = 5.
  EXPECT_NEAR(Number("q"), 5.0, 1e-9);
  EXPECT_EQ(Number("h"), 0.0);  // none jumps at the end
  for (int i = 0; i < 4; ++i) Step(100);
  EXPECT_EQ(Number("h"), 0.0);
  // The tenth frame completes the 1000 ms: q arrives at 10, and h, still 0 after 900 ms, takes its
  // end value in one jump.
  Step(100);
  EXPECT_EQ(Number("q"), 10.0);
  EXPECT_EQ(Number("h"), 10.0);
  Step(100);
  EXPECT_EQ(Number("q"), 10.0);
  EXPECT_TRUE(control->GetVariableTweens().empty());
}

TEST_F(ScriptCommandsTest, RepeatsReplacementsAndDottedNames) {
  Eval("startTween('p', 0, 1, 100, easeLinearIn, true, true)");
  Step(100);
  EXPECT_EQ(Number("p"), 1.0);
  Step(50);
  EXPECT_NEAR(Number("p"), 0.5, 1e-9);  // on its way back
  // The long frame counts as 50 ms, which uses up the rest of the way back; the tween stays in the
  // list and starts over.
  Step(1000);
  EXPECT_EQ(control->GetVariableTweens().size(), 1u);  // never finishes

  Eval("startTween('q', 0, 10, 1000, easeLinearIn)");
  Step(100);
  Eval("startTween('q', 100, 200, 100, easeLinearIn)");
  // The second tween on q replaces the first. After its 100 ms it stands at 200, while the first
  // one would have written about 2.
  Step(100);
  EXPECT_EQ(Number("q"), 200.0);

  // Written by name through the Lua API: no decimals are lost.
  Eval("t = {} startTween('t.a', 0, 1e-7, 10, easeLinearIn)");
  Step(10);
  // Compared inside Lua, since Eval returns text and the number's formatting would then decide the
  // result.
  EXPECT_EQ(Eval("return t.a == 1e-7"), "true");

  TLogCapture log(kLogWarning);
  // The script gets a general error naming the command; the reason, with the rejected name, goes
  // to the log.
  EXPECT_EQ(Eval("return startTween('a[1]', 0, 1, 10, easeLinearIn)"),
            "error: test:1: Failed to execute command startTween");
  EXPECT_TRUE(log.Has("A tween needs a Lua variable name, not \"a[1]\"")) << log.Joined();
}

TEST_F(ScriptCommandsTest, FieldTweens) {
  // Lua passes the field as its numeric id, so the constants are pasted into the script as digits.
  const std::string speed = std::to_string(GameTextSpeed);
  const std::string scroll = std::to_string(GameScrollToPoint);
  // An int field from 0 to 9.9 ends at 9; duration 0 is one frame.
  Eval("startObjectTween(game, " + speed + ", 0.0, 9.9, 100, easeLinearIn)");
  Eval("startObjectTween(game, " + scroll + ", {x=0, y=0}, {x=40, y=-20}, 0, easeLinearIn)");
  Step(50);
  // Half of 9.9 is 4.95, and the int field drops the fraction: 4. At the end 9.9 becomes 9 the
  // same way, not 10.
  EXPECT_EQ(Game().GetInt(GameTextSpeed), 4);
  EXPECT_EQ(Game().GetPoint(GameScrollToPoint), TPoint(40, -20));
  Step(50);
  EXPECT_EQ(Game().GetInt(GameTextSpeed), 9);
  Step(16);
  EXPECT_TRUE(control->GetFieldTweens().empty());

  // obj:to and startObjectTween share one list: the later one on a field wins.
  Eval("game:to(1000, {[\"K\" .. 'GameTextSpeed'] = 500})");
  // The key built in that script is "KGameTextSpeed", the field's constant name with a K in front,
  // the same key that is written out directly further down.
  ASSERT_EQ(control->GetFieldTweens().size(), 1u);
  Eval("startObjectTween(game, " + speed + ", 0, 20, 100, easeLinearIn)");
  ASSERT_EQ(control->GetFieldTweens().size(), 1u);
  Step(100);
  EXPECT_EQ(Game().GetInt(GameTextSpeed), 20);
  // The same clash in the other order: game:to comes second now, so its 50 wins over 20.
  Eval("startObjectTween(game, " + speed + ", 0, 20, 100, easeLinearIn) game:to(100, {KGameTextSpeed = 50})");
  Step(100);
  EXPECT_EQ(Game().GetInt(GameTextSpeed), 50);
}

// ---- replacing the game ----------------------------------------------------

class ReplaceGameTest : public ScriptCommandsTest {
 public:
  // The data file must exist and the working folder must be the temporary tree before the game is
  // loaded, because LoadGameData gets the bare name game.xod. The old folder is remembered first.
  void SetUp() override {
    before_ = std::filesystem::current_path();
    fixture_ = TempTree::ReadFile(std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml");
    tree.WriteFile("game.xod", fixture_);
    std::filesystem::current_path(tree.Root());
    ScriptCommandsTest::SetUp();
    // The tests watch this path to tell the games apart: it names game.xod until a switch has
    // really run.
    control->m_gamePath = TFileName(tree.Wide("game.xod"));
    ASSERT_TRUE(control->LoadGameData(TString(u"game.xod"), TString(), TString(), false));
  }
  // The process leaves the temporary folder here, before the tree member is destroyed along with
  // the fixture.
  void TearDown() override {
    ScriptCommandsTest::TearDown();
    std::filesystem::current_path(before_);
  }
  TempTree tree;
  std::string fixture_;
  std::filesystem::path before_;
};

TEST_F(ReplaceGameTest, AMissingFileFailsTheCallAndLogsItsPath) {
  TLogCapture log(kLogError);
  EXPECT_EQ(Eval("return replaceGame('kespath:missing.xod')"), "error: test:1: Failed to execute command replaceGame");
  EXPECT_TRUE(log.Has("game file does not exists")) << log.Joined();
  EXPECT_TRUE(log.Has("missing.xod")) << log.Joined();
  // A failed call must leave nothing behind that would switch the game at the next frame.
  EXPECT_FALSE(control->IsGameSwitchPending());
  // A name that leaves the folder is no file beside the game.
  EXPECT_EQ(Eval("return replaceGame('kespath:../game.xod')"), "error: test:1: Failed to execute command replaceGame");
}

TEST_F(ReplaceGameTest, FromAMainLoopHandlerTheSwitchRunsAtTheNextFrame) {
  // Both files have the same content, so only the path can show which game is loaded.
  tree.WriteFile("second.xod", fixture_);
  // The handler unregisters itself first so that it asks once. The mark after replaceGame shows
  // that the call returned and the running script was not cut off by the switch.
  Eval("function switch() unregisterEventHandler('mainLoop', 'switch') replaceGame('kespath:second.xod') "
       "mark('asked') end");
  Eval("registerEventHandler('mainLoop', 'switch')");
  const auto marks = Step(16);
  EXPECT_NE(std::find(marks.begin(), marks.end(), "asked"), marks.end());
  EXPECT_TRUE(control->IsGameSwitchPending());
  EXPECT_NE(WideToUtf8(control->m_gamePath).find("game.xod"), std::string::npos);
  Step(16);
  EXPECT_FALSE(control->IsGameSwitchPending());
  EXPECT_NE(WideToUtf8(control->m_gamePath).find("second.xod"), std::string::npos);
  EXPECT_FALSE(Game().IsEmpty());
  // The new game runs its frames.
  Step(16);
  Step(16);
}

}  // namespace

namespace {

TEST_F(ReplaceGameTest, FromAnActionPartsLuaChunkTheSwitchRunsAtTheNextFrame) {
  tree.WriteFile("second.xod", fixture_);
  TKesObjRef action = Make(table::Actions, Game(), GameActions, u"Switch");
  TKesObjRef part = Make(table::ActionParts, action, ActionActionParts, u"chunk");
  part.SetInt(ActionPartCommand, 138, kSetSilent);
  part.SetStr(ActionPartString, TString(u"replaceGame('kespath:second.xod')"), kSetSilent);
  ASSERT_NE(AddAction(action), nullptr);
  // Stops at the first frame that leaves a switch pending, since one more frame would carry it out
  // and clear the flag. The limit of five keeps a failure from looping forever.
  for (int i = 0; i < 5 && !control->IsGameSwitchPending(); ++i) Step(16);
  ASSERT_TRUE(control->IsGameSwitchPending());
  EXPECT_NE(WideToUtf8(control->m_gamePath).find("game.xod"), std::string::npos);
  Step(16);
  EXPECT_FALSE(control->IsGameSwitchPending());
  EXPECT_NE(WideToUtf8(control->m_gamePath).find("second.xod"), std::string::npos);
  Step(16);
}

}  // namespace

namespace {

TEST_F(ScriptCommandsTest, TheAnimationIndexHookChoosesTheWalkAnimation) {
  TKesObjRef room = Make(table::Scenes, Game(), GameSceneLinks, u"Room");
  TKesObjRef door = Make(table::Objects, room, SceneObjects, u"Door");
  TKesObjRef hero = Make(table::Characters, Game(), GameCharacterLinks, u"Hero");
  hero.SetLink(CharacterStartObject, door, false);
  TKesObjRef coat = Make(table::Outfits, hero, CharacterOutfits, u"Coat");
  // Four walk animations in this order give the indices 0 to 3, so the 3 returned by the hook is a
  // valid index, that of direction 270.
  for (int32_t d : {0, 90, 180, 270}) {
    TKesObjRef walk = Make(table::Animations, coat, OutfitWalkAnimations, u"walk");
    TSpriteList sprites(1);
    sprites[0].SetPath(TCompactString("f0.png"));
    walk.SetSprites(AnimationSprites, sprites, kSetSilent);
    walk.SetInt(AnimationDirection, d, kSetSilent);
  }
  Game().SetLink(GameFirstCharacter, hero, false);
  ASSERT_TRUE(control->CreateCharacters());
  TGCharacter* h = control->FindCharacterOrNull(hero);
  ASSERT_NE(h, nullptr);
  h->SetOutfit(coat);
  // The engine's own choice is taken before the hook exists. It must differ from 3, or the hook's
  // answer could not be told apart from it.
  const int32_t engine = h->DirectionIndex(80, kAnimWalk);
  Eval("function pick(c, kind, d) asked = c.name .. ' ' .. kind .. ' ' .. d return 3 end "
       "registerHookFunction('getCharacterAnimationIndex', 'pick')");
  EXPECT_EQ(h->DirectionIndex(80, kAnimWalk), 3);
  EXPECT_NE(engine, 3);
  // The hook gets the character object, the kind as a number (1 for walking) and the direction as
  // it was asked, 80, not rounded to one of the four.
  EXPECT_EQ(Eval("return asked"), "Hero 1 80");
  Eval("registerHookFunction('getCharacterAnimationIndex', '')");
  EXPECT_EQ(h->DirectionIndex(80, kAnimWalk), engine);
}

}  // namespace

}  // namespace game_script_commands_test
