// A program that a game's script starts (os.execute, io.popen, the desktop's
// opener for a web address) holds none of
// the player's files: the player opens its log, its lock and everything else
// it holds close-on-exec, and files and sockets the script holds itself stay
// behind too. Each child lists its own open descriptors; the player got none
// but its standard ones from the test, so every other one the child has came
// from the player.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

// The descriptors above the standard three in `ls -l /proc/self/fd` output,
// as "N -> target", without the one ls reads the folder through.
std::vector<std::string> InheritedOnes(const std::string& listing) {
  std::vector<std::string> found;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const size_t name = line.rfind(' ', arrow - 1) + 1;
    const int fd = std::atoi(line.c_str() + name);
    const std::string target = line.substr(arrow + 4);
    if (fd <= 2 || target.rfind("/proc/", 0) == 0) continue;
    found.push_back(line.substr(name));
  }
  return found;
}

TEST(ChildFiles, AProgramAScriptStartsHoldsNoneOfThePlayersFiles) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  // Once the game runs (its log, lock, window and sound are open by then),
  // with files, a socket and a pipe of the script's own open.
  WriteGame(folder,
            u"system.pauseOnFocusLost = false\n"
            u"listed = false\n"
            u"function onMainLoop()\n"
            u"  if listed then return end\n"
            u"  listed = true\n"
            u"  held = {io.open('held.txt', 'w'), io.tmpfile(), io.lines('game.xml'),\n"
            u"          require('socket').bind('127.0.0.1', 0), io.popen('cat > /dev/null', 'w')}\n"
            u"  os.execute('ls -l /proc/self/fd > execute.txt')\n"
            u"  local child = io.popen('ls -l /proc/self/fd')\n"
            u"  local text = child:read('a')\n"
            u"  child:close()\n"
            u"  local out = io.open('popen.txt', 'w')\n"
            u"  out:write(text)\n"
            u"  out:close()\n"
            u"  startDefaultBrowser('https://www.example.com')\n"
            u"  print('listed')\n"
            u"end\n"
            u"registerEventHandler('mainLoop', 'onMainLoop')\n");
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
  // The desktop's opener, which the player starts for a web address, lists
  // its descriptors instead.
  const std::string bin = folder + "/bin";
  ASSERT_EQ(std::system(("mkdir -p '" + bin + "'").c_str()), 0);
  {
    std::ofstream opener(bin + "/xdg-open");
    // Renamed once whole; the shell of -c holds no script file open.
    opener << "#!/bin/sh\nexec /bin/sh -c \"ls -l /proc/self/fd > '" << folder << "/opener.part' && mv '" << folder
           << "/opener.part' '" << folder << "/opener.txt'\"\n";
  }
  ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  const TPlayer player =
      StartPlayer(folder, folder + "/beach.kes", {}, {"PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  ASSERT_NE(player.pid, 0);
  const bool listed = WaitForText(player.log, "listed", 120);
  // The opener runs on its own.
  bool opened = false;
  for (int i = 0; i < 1000 && !(opened = access((folder + "/opener.txt").c_str(), F_OK) == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(player.pid, SIGTERM);
  const int status = WaitFor(player.pid, std::chrono::seconds(30));
  const std::string log = ReadWholeFile(player.log);
  ASSERT_TRUE(listed) << log;
  EXPECT_EQ(status, 0) << log;
  EXPECT_TRUE(opened) << "the opener never listed its descriptors\n" << log;
  for (const char* name : {"execute.txt", "popen.txt", "opener.txt"}) {
    SCOPED_TRACE(name);
    const std::string listing = ReadWholeFile(folder + "/" + name);
    // ls's standard ones at least: the listing is real.
    ASSERT_TRUE(Has(listing, " 0 -> ") && Has(listing, " 1 -> ")) << listing;
    EXPECT_EQ(InheritedOnes(listing), std::vector<std::string>{}) << listing;
  }
}

}  // namespace
