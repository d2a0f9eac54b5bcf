// The player started by a program that never reads its standard error (a
// pipe nobody empties): the warnings that fill the pipe are left off it, and
// the frames go on. The game's script fails with a line of its own in each of
// its first 3000 frames (far more than the pipe holds), then holds the
// frame's thread; a quit then ends the player with its line in the log:
// the interrupt's where the script can be interrupted, the backstop's where
// it waits in C.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_tree.h"
#include "tiny_game.h"

// After the engine's headers: Xlib defines Bool and other macros.
#include "player_process.h"

namespace {

using namespace tiny_game;
using namespace player_process;

struct THold {
  const char* name;
  const char16_t* body;  // after the 3000 failing frames
  const char* line;      // the quit's line in the log
};

const THold kHolds[] = {
    {"loop", u"while true do end", "The Lua hook function 'onMainLoop' was interrupted at "},
    {"child_process", u"os.execute('exec sleep 600')",
     "The player did not end within 3 s of interrupting its scripts for the quit; the frame's thread is held in "
     "the Lua hook function 'onMainLoop'."},
};

// The cases' names in CTest's list.
void PrintTo(const THold& hold, std::ostream* out) { *out << hold.name; }

class UnreadStandardError : public ::testing::TestWithParam<THold> {};

TEST_P(UnreadStandardError, LosesLinesNeverTheFramesAndAQuitStillEndsThePlayerWithItsLine) {
  const THold& hold = GetParam();
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  const std::u16string script = std::u16string(
                                    u"system.pauseOnFocusLost = false\n"
                                    u"frames = 0\n"
                                    u"function onMainLoop()\n"
                                    u"  frames = frames + 1\n"
                                    u"  if frames <= 3000 then error('complaint number ' .. frames) end\n"
                                    u"  print('holding now')\n") +
                                hold.body + u"\nend\nregisterEventHandler('mainLoop', 'onMainLoop')\n";
  WriteGame(folder, script.c_str());
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
  int unread[2];
  ASSERT_EQ(pipe2(unread, O_CLOEXEC), 0);
  const TPlayer player = StartPlayer(folder, folder + "/beach.kes", {}, {}, unread[1]);
  close(unread[1]);
  ASSERT_NE(player.pid, 0);
  const bool holding = WaitForText(player.log, "holding now", 120);
  if (holding) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<pid_t> children = ChildrenOf(player.pid);
  kill(player.pid, SIGTERM);
  const int status = WaitFor(player.pid, std::chrono::seconds(30));
  // What the player waited for outlives it: the sleeping child.
  for (pid_t child : children) kill(child, SIGKILL);
  const std::string log = ReadWholeFile(player.log);
  close(unread[0]);
  ASSERT_TRUE(holding) << "the frames stopped\n" << log.substr(log.size() - std::min<size_t>(log.size(), 4000));
  EXPECT_EQ(status, 0) << log;
  EXPECT_EQ(CountOf(log, "Failed to execute hook function 'onMainLoop'"), 3000);
  EXPECT_EQ(CountOf(log, "Standard error has no room (nobody reads it)"), 1) << log;
  EXPECT_EQ(CountOf(log, hold.line), 1) << log;
}

// A reader that has gone away (the launcher ended): a write would raise
// SIGPIPE, which must not end the player; the lines go to the file only.
TEST(GoneStandardError, EndsNoFrameAndTheQuitEndsThePlayerAsAlways) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteGame(folder,
            u"system.pauseOnFocusLost = false\n"
            u"frames = 0\n"
            u"function onMainLoop()\n"
            u"  frames = frames + 1\n"
            u"  if frames <= 50 then error('complaint number ' .. frames) end\n"
            u"  if frames == 51 then print('all said') end\n"
            u"end\nregisterEventHandler('mainLoop', 'onMainLoop')\n");
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
  int gone[2];
  ASSERT_EQ(pipe2(gone, O_CLOEXEC), 0);
  close(gone[0]);
  // The sanitizer build's exit report lists the suppressed driver leaks on
  // standard error; that write is the sanitizer's, not the player's.
  const TPlayer player = StartPlayer(folder, folder + "/beach.kes", {}, {"LSAN_OPTIONS=print_suppressions=0"}, gone[1]);
  close(gone[1]);
  ASSERT_NE(player.pid, 0);
  const bool said = WaitForText(player.log, "all said", 120);
  kill(player.pid, SIGTERM);
  const int status = WaitFor(player.pid, std::chrono::seconds(30));
  const std::string log = ReadWholeFile(player.log);
  ASSERT_TRUE(said) << log.substr(log.size() - std::min<size_t>(log.size(), 4000));
  EXPECT_EQ(status, 0) << log;
  EXPECT_EQ(CountOf(log, "Failed to execute hook function 'onMainLoop'"), 50);
  EXPECT_EQ(CountOf(log, "Standard error has no room (nobody reads it)"), 1) << log;
}

INSTANTIATE_TEST_SUITE_P(Holds, UnreadStandardError, ::testing::ValuesIn(kHolds),
                         [](const ::testing::TestParamInfo<THold>& info) { return std::string(info.param.name); });

}  // namespace
