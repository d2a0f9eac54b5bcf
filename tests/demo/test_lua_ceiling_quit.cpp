// The player as a process with Lua's memory ceiling at 16 MiB (config.ini):
// a start-up script holds each kind of value the engine keeps for scripts
// (object references, link-list tables, delays' and tweens' functions) until
// the ceiling refuses more, the game plays on, and the quit then ends the
// player normally. The shutdown's releases once needed room the scripts had
// taken: Lua panicked outside every protected call and the player aborted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_tree.h"
#include "tiny_game.h"
#include "tools/kestool_run.h"

// After the engine's headers: Xlib defines Bool and other macros.
#include "player_process.h"

namespace {

using namespace tiny_game;
using namespace player_process;

const char16_t kFillingLua[] =
    u"system.pauseOnFocusLost = false\n"
    u"frames = 0\n"
    u"function onMainLoop()\n"
    u"  frames = frames + 1\n"
    // Joined at run time: the log's copy of the script must not match.
    u"  if frames == 20 then print('the game ' .. 'plays on') end\n"
    u"end\n"
    u"registerEventHandler('mainLoop', 'onMainLoop')\n"
    u"held = {getObject('Scenes[Beach]'), getObject('Characters[Hero]'), "
    u"getObject('Scenes[Beach].SceneObjects[Shell]'),\n"
    u"        game, game.GameSceneLinks, Scenes.Beach.SceneObjects, Scenes.Beach.SceneSprite}\n"
    u"for i = 1, 20 do startCallbackTween(1000000000, function(v) held.tween = v end) end\n"
    // Given back once the ceiling is reached, so that the game can play on.
    u"ballast = {} for i = 1, 4000 do ballast[i] = {} end\n"
    u"local refused = select(2, pcall(function()\n"
    u"  local i = 0\n"
    u"  while true do\n"
    u"    i = i + 1\n"
    u"    setDelay(1000000000, function() return i end)\n"
    u"  end\n"
    u"end))\n"
    u"ballast = nil\n"
    u"collectgarbage()\n"
    u"print('the delays were ' .. tostring(refused))\n";

TEST(LuaCeilingQuit, AQuitAfterTheScriptsFilledTheCeilingEndsThePlayerWithoutAPanic) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_TRUE(WriteSettings(folder, "ScriptMemory = 16\n"));
  WriteGame(folder, kFillingLua);
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
  const TPlayer player = StartPlayer(folder, folder + "/beach.kes");
  ASSERT_NE(player.pid, 0);
  const bool played = WaitForText(player.log, "the game plays on", 180);
  kill(player.pid, SIGTERM);
  const int status = WaitFor(player.pid, std::chrono::seconds(60));
  const std::string log = ReadWholeFile(player.log), err = ReadWholeFile(folder + "/player.err");
  EXPECT_TRUE(played) << log;
  EXPECT_EQ(CountOf(log, "the delays were not enough memory"), 1) << log;
  EXPECT_EQ(status, 0) << log << err;
  EXPECT_FALSE(Has(log, "Lua panic")) << log;
  EXPECT_FALSE(HasSanitizerReport(err)) << err;
}

}  // namespace
