// A packed game with mistakes in it, played by the runner: the lines about
// its project and its files name each entry by its own name, the game's
// container and the entry's number, never by the player's own form of the
// name ("beach.png#k#-01#00000#").
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_tree.h"
#include "tiny_game.h"
#include "tools/kestool_run.h"

namespace {

using namespace tiny_game;

TEST(PackedGameMessages, NameEachEntryByItsNameItsContainerAndItsNumber) {
  TempTree tree;
  const std::string folder = tree.At("beach");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteGame(folder);
  if (HasFatalFailure()) return;
  // A misspelt field in the project, and a scene picture that is no picture.
  std::string project = ReadWholeFile(folder + "/game.xml");
  const size_t scene = project.find("<Scene ");
  ASSERT_NE(scene, std::string::npos) << project.substr(0, 2000);
  project.insert(scene + 7, "SceneBogus=\"1\" ");
  std::ofstream(folder + "/game.xml", std::ios::trunc) << project;
  std::ofstream(folder + "/beach.png", std::ios::trunc) << "not a picture at all";
  ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
  std::ofstream(folder + "/play.txt") << "wait-until scene Beach within 50\nwait 5\n";
  const TRunnerRun run =
      RunRunner(folder, {"--game", folder + "/beach.kes", "--script", folder + "/play.txt", "--out", folder + "/out"});
  EXPECT_TRUE(Has(run.out, "2 steps, 0 failed")) << run.out << run.err;
  const std::string log = ReadWholeFile(folder + "/out/messages.log");
  const std::string game = folder + "/beach.kes";
  EXPECT_TRUE(Has(log, "SceneBogus=\"1\" is no field of the table Scenes; it is ignored (the project in " + game +
                           ", entry 1, line "))
      << log;
  EXPECT_TRUE(Has(log, "Error reading header from image beach.png in " + game + ", entry 0")) << log;
  EXPECT_FALSE(Has(log, "#k#")) << log;
}

}  // namespace
