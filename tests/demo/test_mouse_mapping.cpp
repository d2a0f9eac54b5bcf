// A window of the game's own size maps every pixel to itself: the pointer
// is moved along the window's diagonal and then along its last row, through
// every row and every column, and the game's script says where the game sees
// it each time it moves. The server is the test's own, so that no other
// test's window lies over the player's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "support/temp_tree.h"
#include "tiny_game.h"

// After the engine's headers: Xlib defines Bool and other macros.
#include "player_process.h"

namespace {

using namespace tiny_game;
using namespace player_process;

TEST(MouseMapping, EveryPixelOfAWindowOfTheGamesOwnSizeMapsToItself) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteGame(folder,
            u"system.pauseOnFocusLost = false\n"
            u"last = ''\n"
            u"function onMainLoop()\n"
            u"  local p = getCursorPos()\n"
            u"  local at = p.x .. ',' .. p.y\n"
            u"  if at ~= last then last = at print('pointer at ' .. at) end\n"
            u"end\n"
            u"registerEventHandler('mainLoop', 'onMainLoop')\n");
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
  TOwnXServer server;
  ASSERT_FALSE(server.Display().empty()) << "no X server of the test's own started";
  const TPlayer player = StartPlayer(folder, folder + "/beach.kes", {}, {"DISPLAY=" + server.Display()});
  ASSERT_NE(player.pid, 0);
  TPlayerWindow window(player.pid, server.Display().c_str());
  const bool shown = window.WaitForIt(120) && WaitForText(player.log, "Time needed for loading game", 120);
  if (!shown) WaitFor(player.pid, std::chrono::milliseconds(0));
  ASSERT_TRUE(shown) << ReadWholeFile(player.log);
  Display* display = window.GetDisplay();
  // Where the game saw the pointer last: the log is read on from there.
  size_t readTo = 0;
  auto seenAt = [&](int32_t x, int32_t y, std::string& saw) {
    const std::string wanted = "pointer at " + std::to_string(x) + ",";
    for (int i = 0; i < 200; ++i) {
      const std::string log = ReadWholeFile(player.log);
      for (size_t at = log.find(wanted, readTo); at != std::string::npos; at = log.find(wanted, at + 1)) {
        const size_t end = log.find('\n', at);
        if (end == std::string::npos) break;
        saw = log.substr(at + 11, end - at - 11);
        readTo = end;
        return saw == std::to_string(x) + "," + std::to_string(y);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    saw = "nothing";
    return false;
  };
  int32_t wrong = 0;
  std::string first;
  for (int32_t at = 0; at < std::max(kWidth, kHeight); ++at) {
    const int32_t x = std::min(at, kWidth - 1), y = std::min(at, kHeight - 1);
    XWarpPointer(display, 0, window.GetWindow(), 0, 0, 0, 0, x, y);
    XFlush(display);
    std::string saw;
    if (!seenAt(x, y, saw)) {
      if (wrong++ == 0) first = "window " + std::to_string(x) + "," + std::to_string(y) + " arrived as " + saw;
      if (saw == "nothing") break;
    }
  }
  kill(player.pid, SIGTERM);
  const int status = WaitFor(player.pid, std::chrono::seconds(30));
  EXPECT_EQ(wrong, 0) << first;
  EXPECT_EQ(status, 0) << ReadWholeFile(player.log);
}

}  // namespace
