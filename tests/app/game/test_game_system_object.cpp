// The system object over the real game control: controllers counted and
// named through a replug (SDL's virtual joysticks), the pause and resume
// methods against a running action and a running animation, and a script's
// pauseEngineUpdate holding the game control's update of animations.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/shell/game_controller.h"
#include "app/support/game_control_fixture.h"
#include "foundation/platform/process_globals.h"
#include "lua/commands/command_registration.h"
#include "lua/commands/command_registry.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/running_animations.h"

namespace game_system_object_test {

using namespace apptest;

namespace {

// Fixture for the Lua system object over a real game control. A test drives it with Eval and Step
// as scripts and frames would, and adds what it needs: AttachPad makes a virtual controller, Waves
// starts a looping animation, and Frames records how that animation moves on. SDL's joystick part
// is started on the first AttachPad, so the other tests do without it.
class GameSystemObject : public GameControlTest {
 public:
  void SetUp() override {
    GameControlTest::SetUp();
    CloseLuaState();
    RegisterScriptCommands(control->GetGame(), u"/tmp/app", u"/tmp/res", u"/tmp/log");
    lua_register(GetLuaState(), "mark", LuaMark);
    InstallGameControlServices(*control);
    // The settings are global and scripts write to them, so they are reset here and again in
    // TearDown; a pauseEngineUpdate left on would freeze the next test.
    EngineSettings = TEngineSettings();
    Step(0);
  }
  // Controllers are closed before their virtual joysticks are detached, and SDL's subsystems end
  // after both. The services and the script system stay up until running actions and animations
  // are gone.
  void TearDown() override {
    DeleteAllActions();
    DeleteAllAnimations();
    TGameController::RemoveAllControllers();
    for (int index : attached_) SDL_JoystickDetachVirtual(index);
    if (joysticks_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    UninstallGameControlServices();
    StopScriptSystem();
    EngineSettings = TEngineSettings();
    GameControlTest::TearDown();
  }
  std::vector<std::string> Step(uint32_t ms) {
    now += ms;
    Reset();
    control->Update();
    return Marks();
  }
  // Returns the first result as text, or "error: " and the message if the chunk does not compile
  // or run. The stack is put back to its old height either way.
  std::string Eval(const std::string& code) {
    lua_State* L = GetLuaState();
    const int top = lua_gettop(L);
    std::string out;
    if (luaL_loadbufferx(L, code.data(), code.size(), "=test", "t") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
      out = std::string("error: ") + lua_tostring(L, -1);
    else
      out = luaL_tolstring(L, -1, nullptr);
    lua_settop(L, top);
    return out;
  }
  // A virtual joystick that SDL treats as a game controller; its device index.
  int AttachPad() {
    if (!joysticks_) {
      EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
      joysticks_ = true;
    }
    SDL_VirtualJoystickDesc desc{};
    // SDL refuses a description whose version field does not match, so a zeroed structure is not
    // enough.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Test Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    // Newest first, because detaching a device moves the indices behind it down: with pads 0 and
    // 1, removing 0 first would turn 1 into 0 and leave a stale index for the loop in TearDown.
    attached_.insert(attached_.begin(), index);
    return index;
  }
  // A running animation of two frames, 100 ms each, looping.
  TGAnimation* Waves() {
    TKesObjRef room = Make(table::Scenes, Game(), GameSceneLinks, u"Room");
    TKesObjRef door = Make(table::Objects, room, SceneObjects, u"Door");
    TKesObjRef waves = Make(table::Animations, door, ObjectAnimations, u"Waves");
    TSpriteList frames(2);
    frames[0].SetPath(TCompactString("f0.png"));
    frames[1].SetPath(TCompactString("f1.png"));
    waves.SetSprites(AnimationSprites, frames, kSetSilent);
    // The same 100 ms as one step in Frames, so each update moves the animation on by exactly one
    // frame.
    waves.SetInt(AnimationPause, 100, kSetSilent);
    waves.SetInt(AnimationNumberOfLoops, 0, kSetSilent);
    EXPECT_EQ(Eval("return startAnimation(getObject('Animations[Waves]')) ~= emptyObject"), "true");
    return FindRunningAnimation(waves);
  }
  // Frames shown over `steps` updates of 100 ms, in order.
  std::vector<int32_t> Frames(TGAnimation* animation, int steps) {
    std::vector<int32_t> shown;
    for (int i = 0; i < steps; ++i) {
      Step(100);
      // Read after the update, so the list starts with the frame that follows the first step, not
      // the one the animation started on.
      shown.push_back(animation->GetCurrentSpriteIndex());
    }
    return shown;
  }

  std::vector<int> attached_;
  bool joysticks_ = false;
};

TEST_F(GameSystemObject, ControllersThroughAReplug) {
  EXPECT_EQ(Eval("return system.controllerCount()"), "0");
  int index = AttachPad();
  const int32_t first = TGameController::AddController(index);
  ASSERT_GE(first, 0);
  const std::string a = std::to_string(first);
  // The count is the highest instance id plus one, not the number of pads, so a script looping up
  // to it reaches the id. After the replug below it grows although one pad is connected.
  EXPECT_EQ(Eval("return system.controllerCount()"), std::to_string(first + 1));
  EXPECT_EQ(Eval("return (system.controllerName(" + a + "))"), "Test Pad");
  EXPECT_EQ(Eval("local g = system.controllerGuid(" + a + ") return #g == 32 and g:match('^%x+$') ~= nil"), "true");
  // Unplugged and plugged in again: a new instance id, the old one unknown.
  TGameController::RemoveController(first);
  SDL_JoystickDetachVirtual(index);
  // The index is already detached; left in the list, it would be detached a second time in
  // TearDown.
  attached_.clear();
  index = AttachPad();
  const int32_t second = TGameController::AddController(index);
  ASSERT_GT(second, first);
  EXPECT_EQ(Eval("return system.controllerCount()"), std::to_string(second + 1));
  // select('#') counts the results, so an unknown id must return no value at all, which differs
  // from returning nil. The two counts are joined into "00".
  EXPECT_EQ(Eval("return select('#', system.controllerName(" + a + ")) .. select('#', system.controllerGuid(" + a +
                 "))"),
            "00");
  EXPECT_EQ(Eval("return (system.controllerName(" + std::to_string(second) + "))"), "Test Pad");
  TGameController::RemoveController(second);
  EXPECT_EQ(Eval("return select('#', system.controllerName(" + std::to_string(second) + "))"), "0");
}

TEST_F(GameSystemObject, PauseAndResumeARunningAnimationAndAction) {
  TGAnimation* waves = Waves();
  ASSERT_NE(waves, nullptr);
  // The animation starts on frame 0, goes to 1 after the first 100 ms and wraps to 0 after the
  // second.
  EXPECT_EQ(Frames(waves, 2), (std::vector<int32_t>{1, 0}));
  Eval("system.pauseCurrentAnimations()");
  EXPECT_TRUE(waves->IsPaused());
  EXPECT_EQ(Frames(waves, 3), (std::vector<int32_t>{0, 0, 0}));
  Eval("system.resumeAllAnimations()");
  // The animation goes on where it stopped. Were the 300 paused milliseconds made up, the first
  // step would advance four frames and show 0 instead of 1.
  EXPECT_EQ(Frames(waves, 2), (std::vector<int32_t>{1, 0}));

  // An action that waits 250 ms, then marks.
  TKesObjRef action = Make(table::Actions, Game(), GameActions, u"Later");
  TKesObjRef wait = Make(table::ActionParts, action, ActionActionParts, u"wait");
  wait.SetInt(ActionPartCommand, 30, kSetSilent);
  wait.SetInt(ActionPartInt, 250, kSetSilent);
  wait.SetInt(ActionPartAltInt, 0, kSetSilent);
  TKesObjRef done = Make(table::ActionParts, action, ActionActionParts, u"done");
  done.SetInt(ActionPartCommand, 138, kSetSilent);
  done.SetStr(ActionPartString, TString(u"mark('done')"), kSetSilent);
  Eval("startAction(getObject('Actions[Later]'))");
  ASSERT_NE(FindRunningAction(action), nullptr);
  // Uses 100 of the 250 ms, leaving 150. The five paused steps below add up to 500 ms, so a wait
  // that kept counting would end among them and be noticed.
  Step(100);
  Eval("system.pauseCurrentActions()");
  EXPECT_TRUE(FindRunningAction(action)->IsPaused());
  for (int i = 0; i < 5; ++i) {
    const std::vector<std::string> marks = Step(100);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "done"), 0) << "paused, step " << i;
  }
  ASSERT_NE(FindRunningAction(action), nullptr);
  Eval("system.resumeAllActions()");
  int doneAt = -1;
  // Five steps give the remaining 150 ms plenty of room; the loop ends once the mark has been
  // seen.
  for (int i = 0; i < 5 && doneAt < 0; ++i)
    for (const std::string& mark : Step(100))
      if (mark == "done") doneAt = i;
  EXPECT_GE(doneAt, 0) << "the wait ends after the resume";
}

TEST_F(GameSystemObject, PauseEngineUpdateHoldsTheGameControlsUpdate) {
  TGAnimation* waves = Waves();
  ASSERT_NE(waves, nullptr);
  Eval("system.pauseEngineUpdate = true");
  EXPECT_TRUE(EngineSettings.pauseEngineUpdate);
  // Step still calls the control's Update three times, yet the animation stays on frame 0 because
  // the setting holds the update back.
  EXPECT_EQ(Frames(waves, 3), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_FALSE(waves->IsPaused()) << "the update is held, not the animation";
  Eval("system.pauseEngineUpdate = false");
  // Here too the held time is not made up: the next step shows frame 1, as if the 300 ms had not
  // passed.
  EXPECT_EQ(Frames(waves, 2), (std::vector<int32_t>{1, 0}));
}

}  // namespace

}  // namespace game_system_object_test
