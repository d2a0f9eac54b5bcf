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

TEST(InterruptLines, AQuitThatInterruptsAGetterAMatchCallbackOrAStaticConstructorLogsItOnce) {
  const TLoop loops[] = {{"getter.tav", true}, {"match_all.tav", true}, {"static_constructor.tav", false}};
  for (const TLoop& loop : loops) {
    SCOPED_TRACE(loop.source);
    TempTree tree;
    const std::string folder = tree.At("beach");
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    WriteLoopGame(folder, loop);
    if (HasFatalFailure()) return;
    ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
    const TPlayer player = StartPlayer(folder, folder + "/beach.kes");
    ASSERT_NE(player.pid, 0);
    const bool looping = WaitForText(player.log, "looping now", 120);
    if (!looping) WaitFor(player.pid, std::chrono::milliseconds(0));
    ASSERT_TRUE(looping) << ReadWholeFile(player.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(player.pid, SIGTERM);
    const int status = WaitFor(player.pid, std::chrono::seconds(30));
    const std::string log = ReadWholeFile(player.log), err = ReadWholeFile(folder + "/player.err");
    EXPECT_EQ(status, 0) << log << err;
    EXPECT_EQ(CountOf(log, kInterruptLine), 1) << log;
    EXPECT_FALSE(HasSanitizerReport(err)) << err;
  }
}

}  // namespace
