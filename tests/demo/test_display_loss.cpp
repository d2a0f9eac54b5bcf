// The X server ends under a running game (a crash of the server, a logout,
// a closed remote session): the player ends at once, with exit code 1 and
// one line that names the display. Xlib's own answer would call exit()
// inside the frame, whose exit handlers then wait on the dead connection for
// good. The server is the test's own, so that no other test's windows go.
#include <gtest/gtest.h>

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

// A packed game that says when it has drawn fifty frames.
void PackFramesGame(const std::string& folder) {
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteGame(folder,
            u"system.pauseOnFocusLost = false\n"
            u"frames = 0\n"
            u"function onMainLoop()\n"
            u"  frames = frames + 1\n"
            u"  if frames == 50 then print('fifty frames') end\n"
            u"end\n"
            u"registerEventHandler('mainLoop', 'onMainLoop')\n");
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
}

TEST(DisplayLoss, TheXServerEndingUnderARunningGameEndsThePlayerWithALine) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  PackFramesGame(folder);
  if (HasFatalFailure()) return;
  TOwnXServer server;
  ASSERT_FALSE(server.Display().empty()) << "no X server of the test's own started";
  const TPlayer player = StartPlayer(folder, folder + "/beach.kes", {}, {"DISPLAY=" + server.Display()});
  ASSERT_NE(player.pid, 0);
  const bool playing = WaitForText(player.log, "fifty frames", 120);
  server.End();
  // Within a bound far past the player's own end: a player that waits on the
  // dead connection never ends.
  const int status = WaitFor(player.pid, std::chrono::seconds(20));
  const std::string log = ReadWholeFile(player.log), err = ReadWholeFile(folder + "/player.err");
  ASSERT_TRUE(playing) << log;
  EXPECT_EQ(status, 1) << (status == -1000 ? "the player did not end\n" : "") << log << err;
  EXPECT_EQ(CountOf(log, "The connection to the X display " + server.Display() +
                             " was lost (its server ended or the session was closed); the player ends."),
            1)
      << log;
  EXPECT_FALSE(HasSanitizerReport(err)) << err;
}

// Another program destroys the player's window (`xdotool windowclose`): the
// player's next request on it is refused by the server. Xlib's own answer to
// that error is the same exit() from inside the frame as above.
TEST(DisplayLoss, AWindowDestroyedByAnotherProgramEndsThePlayerWithALine) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  PackFramesGame(folder);
  if (HasFatalFailure()) return;
  TOwnXServer server;
  ASSERT_FALSE(server.Display().empty()) << "no X server of the test's own started";
  const TPlayer player = StartPlayer(folder, folder + "/beach.kes", {}, {"DISPLAY=" + server.Display()});
  ASSERT_NE(player.pid, 0);
  const bool playing = WaitForText(player.log, "fifty frames", 120);
  {
    player_window::TPlayerWindow window(player.pid, server.Display().c_str());
    ASSERT_TRUE(window.WaitForIt(20)) << (playing ? "" : "the game never drew fifty frames\n")
                                      << ReadWholeFile(player.log) << ReadWholeFile(folder + "/player.err");
    XDestroyWindow(window.GetDisplay(), window.GetWindow());
    XSync(window.GetDisplay(), False);
  }
  const int status = WaitFor(player.pid, std::chrono::seconds(20));
  const std::string log = ReadWholeFile(player.log), err = ReadWholeFile(folder + "/player.err");
  ASSERT_TRUE(playing) << log;
  EXPECT_EQ(status, 1) << (status == -1000 ? "the player did not end\n" : "") << log << err;
  EXPECT_EQ(CountOf(log, "The X display " + server.Display() + " refused a request of the player"), 1) << log;
  EXPECT_FALSE(HasSanitizerReport(err)) << err;
}

}  // namespace
