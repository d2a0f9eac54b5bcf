// The runner as the editor on the link's fixed port (these tests hold its
// lock): the remote console's records reach the player's console, and a
// script error, which stops the game in the debugger while a link is up,
// is let go on and fails the run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_tree.h"
#include "tiny_game.h"
#include "tools/kestool_run.h"

namespace {

using namespace tiny_game;

// Creates the game's folder inside the test's temporary tree. It uses EXPECT because gtest's
// ASSERT macros need a function that returns void, so a failure here is reported but the caller
// goes on.
std::string Folder(TempTree& tree) {
  const std::string folder = tree.At("beach");
  EXPECT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  return folder;
}

TEST(RemoteConsole, RecordsOpenTheConsoleTypeRunAndSwitchTheOverlay) {
  TempTree tree;
  const std::string folder = Folder(tree);
  WriteGame(folder);
  // A fatal assertion inside a helper returns only from that helper, so the test has to ask and
  // leave by itself.
  if (HasFatalFailure()) return;
  const std::string script = folder + "/console.txt";
  // The stream is a temporary that closes at the end of this statement, so the script is complete
  // on disk before the runner starts. Its last step is meant to fail: it waits for a console that
  // the steps before it have closed.
  std::ofstream(script) << "wait-until scene Beach within 50\n"
                           "remote-console Console 1\n"
                           "wait-until console within 1\n"
                           "remote-console Char \"CHANGE CHARACTER Nobody\"\n"
                           "remote-console Down return\n"
                           "wait-until console-line \"Object Nobody Not Found\" within 1\n"
                           "remote-console Diag 1\n"
                           "wait-until overlay within 1\n"
                           "remote-console Diag 0\n"
                           "remote-console Console 0\n"
                           "wait-until not overlay within 1\n"
                           "wait-until not console within 1\n"
                           "wait-until console within 2\n";
  const TRunnerRun run =
      RunRunner(folder, {"--game", folder + "/game.xml", "--script", script, "--out", folder + "/out", "--editor"});
  // Exit code 1 comes from that one failed step, the last of 13.
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // One record goes out for each character: 6 + 1 + 9 + 1 + 6 = 23, without the quotes.
  EXPECT_TRUE(Has(run.out, "console.txt:4: passed: remote-console Char \"CHANGE CHARACTER Nobody\": 23 records"))
      << run.out;
  EXPECT_TRUE(Has(run.out, "13 steps, 1 failed")) << run.out;
  EXPECT_TRUE(Has(run.out,
                  "console.txt:13: failed: wait-until console within 2: not met within 2 frames; the console is closed"))
      << run.out;
}

TEST(RemoteConsole, ADebuggerStopGoesOnAndFailsTheRun) {
  TempTree tree;
  const std::string folder = Folder(tree);
  // Indexing the nil local raises the script error, but only when a key arrives, so the scene is
  // reached first.
  WriteGame(folder, u"function onKey() local t = nil; return t.field end\nregisterEventHandler('keyEvent', 'onKey')");
  if (HasFatalFailure()) return;
  const std::string script = folder + "/key.txt";
  std::ofstream(script) << "wait-until scene Beach within 50\nkey h\nwait 2\n";
  const TRunnerRun run =
      RunRunner(folder, {"--game", folder + "/game.xml", "--script", script, "--out", folder + "/out", "--editor"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // All three steps pass, including the wait after the key, which shows that the game went on
  // after the stop. The exit code of 1 therefore comes from the debugger's stop alone, and the
  // output must carry both the stop and Lua's own message.
  EXPECT_TRUE(Has(run.out, "3 steps, 0 failed")) << run.out;
  EXPECT_TRUE(Has(run.out, "playthrough: the debugger stopped the game: ")) << run.out;
  EXPECT_TRUE(Has(run.out, "attempt to index")) << run.out;
}

}  // namespace
