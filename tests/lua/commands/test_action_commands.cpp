// startAction, stopAction, startAnimation and stopAnimation over the running
// actions and animations of the game runtime.
#include <gtest/gtest.h>

#include "command_session.h"
#include "lua/bindings/object_binding.h"
#include "runtime/actions/action_fixture.h"
#include "runtime/animations/running_animations.h"
#include "support/log_capture.h"

namespace actiontest {
namespace {

// Runs Lua snippets through a command session and compares what they return with the runtime's own
// lists of running actions and animations. Test objects are made in C++, published as Lua globals
// and then handed to the commands by name. The hook test goes the other way: actions are added and
// run from C++, and a Lua function decides which parts still reach the C++ handler. The session is
// built on the base fixture's database, so it is created after the base SetUp and released before
// the base TearDown.
class ActionCommands : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    session = std::make_unique<commandtest::TCommandSession>(&db);
  }
  void TearDown() override {
    session.reset();
    DeleteAllAnimations();
    ActionTest::TearDown();
  }
  // lua_setglobal pops the pushed reference again, so the stack height stays the same. It needs
  // the session, and so its Lua state, to exist.
  void SetGlobal(const char* name, const TKesObjRef& handle) {
    PushObjectRef(GetLuaState(), handle);
    lua_setglobal(GetLuaState(), name);
  }
  TKesObjRef MakeAnimation(const char16_t* name) {
    TKesObjRef door = Make(tb::Objects, u"Door");
    TKesObjRef a = db.CreateObject(tb::Animations, door, id::ObjectAnimations, true);
    a.SetName(TString(name));
    TSpriteList sprites(1);
    sprites[0].SetPath(TCompactString("f0.png"));
    a.SetSprites(id::AnimationSprites, sprites, kSetSilent);
    a.SetInt(id::AnimationPause, 100, kSetSilent);
    return a;
  }
  std::string Eval(const std::string& code) { return session->Eval(code); }

  std::unique_ptr<commandtest::TCommandSession> session;
};

TEST_F(ActionCommands, StartAndStopAnAction) {
  TKesObjRef action = MakeAction(u"Wait", {});
  SetGlobal("action", action);
  // active is assigned without local, so it stays a global that the later Eval calls can read.
  ASSERT_EQ(Eval("active = startAction(action) return active ~= emptyObject and active ~= action"), "true");
  ASSERT_EQ(GetRunningActions().size(), 1u);
  EXPECT_EQ(Eval("return startAction(action) == active"), "true");  // the one that runs
  // The data object is not the running action's object: nothing stops.
  {
    SetConsoleTraceFlags(kTraceActions);
    TLogCapture log;
    // select('#', ...) counts the returned values: "0" means no value at all, where a returned nil
    // would count as "1".
    EXPECT_EQ(Eval("return select('#', stopAction(action))"), "0");
    EXPECT_TRUE(log.Has("Action was not stopped because it is not running")) << log.Joined();
    EXPECT_FALSE(GetRunningActions()[0]->IsFinished());
  }
  EXPECT_EQ(Eval("return select('#', stopAction(active))"), "0");
  // A stopped action may already have left the list or may still be in it marked as finished. The
  // empty check comes first so that index 0 is read only when there is an entry.
  EXPECT_TRUE(GetRunningActions().empty() || GetRunningActions()[0]->IsFinished());
  EXPECT_EQ(Eval("return startAction('') == emptyObject"), "true");
  EXPECT_EQ(Eval("return startAction(5)"), "error: test:1: Invalid syntax for command startAction");
}

TEST_F(ActionCommands, StartAnimationReturnsTheRunningInstance) {
  TKesObjRef wave = MakeAnimation(u"Wave");
  SetGlobal("wave", wave);
  ASSERT_EQ(Eval("first = startAnimation(wave) return first ~= emptyObject and first ~= wave"), "true");
  EXPECT_TRUE(IsAnimationRunning(wave));
  // Already running: the same active object, not the empty one.
  EXPECT_EQ(Eval("return startAnimation(wave, true) == first"), "true");
  EXPECT_EQ(GetRunningAnimationCount(), 1);
  // stopAnimation takes the data object itself, unlike stopAction above, which needs the active
  // one.
  EXPECT_EQ(Eval("return select('#', stopAnimation(wave))"), "0");
  EXPECT_FALSE(IsAnimationRunning(wave));
  // Not running: no value, no error.
  EXPECT_EQ(Eval("return select('#', stopAnimation(wave))"), "0");
  EXPECT_EQ(Eval("return startAnimation(emptyObject) == emptyObject"), "true");
}

// A part whose command has a script hook is the hook's when it answers true;
// otherwise the part runs as usual.
TEST_F(ActionCommands, APartDoneByItsScriptHook) {
  // The previous handler is kept so that the last line can put it back.
  const TActionCommandHandler previous = SetActionCommandHandler(kMark, MarkHandler);
  Marks().clear();
  // The hook answers true only on its second call. With parts 1, 2 and 3, seen ends at 3 and
  // MarkHandler gets 1 and 3.
  ASSERT_EQ(Eval("seen = 0 function onPart(part) seen = seen + 1 return seen == 2 end"
                 " system.registerActionPartHook(" + std::to_string(kMark) + ", 'onPart') return seen"),
            "0");
  TGAction* a = AddAction(MakeAction(u"Hooked", {{.command = kMark, .i = 1}, {.command = kMark, .i = 2},
                                                 {.command = kMark, .i = 3}}));
  Run(a);
  EXPECT_EQ(Eval("return seen"), "3");
  EXPECT_EQ(Marks(), (std::vector<int32_t>{1, 3})) << "the second part was the hook's";
  // Removed: every part runs again.
  Eval("system.registerActionPartHook(" + std::to_string(kMark) + ", '')");
  Marks().clear();
  TGAction* b = AddAction(MakeAction(u"Plain", {{.command = kMark, .i = 4}}));
  Run(b);
  // seen still being 3 shows that the removed hook was not called for part 4.
  EXPECT_EQ(Eval("return seen"), "3");
  EXPECT_EQ(Marks(), (std::vector<int32_t>{4}));
  SetActionCommandHandler(kMark, previous);
}

}  // namespace
}  // namespace actiontest
