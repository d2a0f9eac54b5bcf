// A quit that interrupts a Tavro script logs the interrupt once, wherever
// the script loops: in a property's getter, in a text walk's match callback,
// in a static constructor as the scripts load. Each game's script is a
// source in tests/data/quit_loops compiled by kestool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/temp_tree.h"
#include "tiny_game.h"

// After the engine's headers: Xlib defines Bool and other macros.
#include "player_process.h"

namespace {

using namespace tiny_game;
using namespace player_process;

constexpr const char* kInterruptLine = "fail: script interrupted: the player was asked to quit";

struct TLoop {
  const char* source;  // in tests/data/quit_loops
  bool behaviour;      // a component runs its Looper
};

void WriteLoopGame(const std::string& folder, const TLoop& loop) {
  const ToolRun compiled = RunKestool(
      folder, {"tavro", std::string(KES_TEST_DATA_DIR) + "/quit_loops/" + loop.source, folder + "/loop.code"});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  const std::string code = ReadWholeFile(folder + "/loop.code");
  WriteGame(folder, nullptr, [&](TKestraluneGame& db) {
    TKesObjRef object = db.GetGameObject();
    TKesObjRef block = Make(db, tb::BlockContainers, u"Behaviours", object, GameBlockContainers);
    block.SetStr(BlockContainerCode, TString::ConstructFromUtf8(code), kSetSilent);
    if (!loop.behaviour) return;
    TKesObjRef component = Make(db, tb::Components, u"LooperBehaviour", object, GameBehaviours);
    component.SetInt(ComponentType, 8, kSetSilent);  // a script behaviour
    component.SetStr(ComponentData, u"{'sh':'Looper'}", kSetSilent);
  });
}

// Packs the game in folder, starts it, quits it with SIGTERM once its script
// says "looping now", and gives the log and standard error of the run; the
// player must have ended with status 0.
void QuitWhileLooping(const std::string& folder, std::string* log, std::string* err) {
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
  const TPlayer player = StartPlayer(folder, folder + "/beach.kes");
  ASSERT_NE(player.pid, 0);
  const bool looping = WaitForText(player.log, "looping now", 120);
  if (!looping) WaitFor(player.pid, std::chrono::milliseconds(0));
  ASSERT_TRUE(looping) << ReadWholeFile(player.log);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(player.pid, SIGTERM);
  const int status = WaitFor(player.pid, std::chrono::seconds(30));
  *log = ReadWholeFile(player.log);
  *err = ReadWholeFile(folder + "/player.err");
  EXPECT_EQ(status, 0) << *log << *err;
}

TEST(InterruptLines, AQuitThatInterruptsAGetterAMatchCallbackOrAStaticConstructorLogsItOnce) {
  const TLoop loops[] = {{"getter.tav", true}, {"match_all.tav", true}, {"static_constructor.tav", false}};
  for (const TLoop& loop : loops) {
    SCOPED_TRACE(loop.source);
    TempTree tree;
    const std::string folder = tree.At("beach");
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    WriteLoopGame(folder, loop);
    if (HasFatalFailure()) return;
    std::string log, err;
    QuitWhileLooping(folder, &log, &err);
    if (HasFatalFailure()) return;
    EXPECT_EQ(CountOf(log, kInterruptLine), 1) << log;
    EXPECT_FALSE(HasSanitizerReport(err)) << err;
  }
}

// The looping script is a Lua mainLoop handler; the game also draws through
// Lua draw functions and runs a Tavro behaviour in every frame. The frame that
// ends after the quit still starts those, and they fail at once: the log
// has one interrupted line, the handler's, for the one quit.
TEST(InterruptLines, AQuitLogsTheScriptItInterruptedOnceAndNotThoseTheEndingFrameStarts) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  const ToolRun compiled = RunKestool(
      folder, {"tavro", std::string(KES_TEST_DATA_DIR) + "/quit_loops/every_frame.tav", folder + "/loop.code"});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  const std::string code = ReadWholeFile(folder + "/loop.code");
  WriteGame(folder,
            u"system.pauseOnFocusLost = false\n"
            u"frames = 0\n"
            u"function onMainLoop()\n"
            u"  frames = frames + 1\n"
            u"  if frames == 20 then print('looping now') while true do end end\n"
            u"end\n"
            u"registerEventHandler('mainLoop', 'onMainLoop')\n"
            u"drawn = 0\n"
            u"function drawOne() local n = 0 for i = 1, 10 do n = n + i end drawn = drawn + 1 end\n"
            u"function drawTwo() local n = 0 for i = 1, 10 do n = n + i end end\n"
            u"function drawThree() local n = 0 for i = 1, 10 do n = n + i end end\n"
            u"graphics.addDrawFunc('drawOne()', 0)\n"
            u"graphics.addDrawFunc('drawTwo()', 1)\n"
            u"graphics.addDrawFunc('drawThree()', -1)\n",
            [&](TKestraluneGame& db) {
              TKesObjRef object = db.GetGameObject();
              TKesObjRef block = Make(db, tb::BlockContainers, u"Behaviours", object, GameBlockContainers);
              block.SetStr(BlockContainerCode, TString::ConstructFromUtf8(code), kSetSilent);
              TKesObjRef component = Make(db, tb::Components, u"LooperBehaviour", object, GameBehaviours);
              component.SetInt(ComponentType, 8, kSetSilent);  // a script behaviour
              component.SetStr(ComponentData, u"{'sh':'Looper'}", kSetSilent);
            });
  std::string log, err;
  QuitWhileLooping(folder, &log, &err);
  if (HasFatalFailure()) return;
  EXPECT_EQ(CountOf(log, "The Lua hook function 'onMainLoop' was interrupted at "), 1) << log;
  EXPECT_EQ(CountOf(log, "interrupted"), 1) << log;
  EXPECT_FALSE(Has(log, "Failed to")) << log;
  EXPECT_FALSE(HasSanitizerReport(err)) << err;
}

}  // namespace
