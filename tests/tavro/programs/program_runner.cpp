// One Tavro program of this folder, taken from source to run three ways
// that must agree with each other and with the output written beside it
// (NAME.out): compiled in process from the built trees, stored by
// `kestool tavro` as a script block's code text and loaded by the player's
// loader, and through the language service's compile-and-run. The output is
// what the run logged (Debug.Print lines, failure lines), or the compile
// errors as "LINE:COLUMN: error: message".
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "program_ways.h"
#include "tools/kestool_run.h"

namespace {

std::string g_program;  // the .tav file, from the command line

// The one run of P.Main, or the compile errors.
std::string Printed(const ProgramOutcome& outcome) {
  if (!outcome.errors.empty()) return JoinedLines(outcome.errors);
  return outcome.runs.empty() ? std::string() : outcome.runs.front();
}

TEST(TavroProgram, RunsAlikeThreeWays) {
  ASSERT_FALSE(g_program.empty()) << "usage: program_runner FILE.tav";
  const std::string source = ReadWholeFile(g_program);
  ASSERT_FALSE(source.empty()) << g_program;
  const std::string expectedPath = g_program.substr(0, g_program.size() - 4) + ".out";
  std::ifstream check(expectedPath);
  ASSERT_TRUE(check.good()) << expectedPath;
  const std::string expected = ReadWholeFile(expectedPath);
  EXPECT_EQ(Printed(RunInProcess(source, {"Main"})), expected) << "compiled in process";
  // A stored text carries no tokens, so the loaded code has no lines:
  // its stack records say "line -1" where code from source names its line.
  static const std::regex line(" line [0-9]+\\+");
  EXPECT_EQ(Printed(RunStored(source, {"Main"})), std::regex_replace(expected, line, " line -1+"))
      << "stored by kestool and loaded";
  EXPECT_EQ(Printed(RunThroughService(source, {"Main"})), expected) << "the language service's compile and run";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_program = argv[1];
  return RUN_ALL_TESTS();
}
