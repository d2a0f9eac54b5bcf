/*
 * Crashes a separate child program on purpose and checks what its crash handler leaves behind: the
 * report file, the log lines and, where one is set up, a started updater. Each test works in its
 * own temporary tree, runs the child with that tree's root as current folder, and first confirms
 * that the expected signal ended it. The files are read only after the child has been reaped, so
 * its own output needs no polling. The updater outlives that wait and is polled for separately.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/crash_handler.h"
#include "foundation/io/paths.h"
#include "support/temp_tree.h"

extern char** environ;

namespace {

// Runs the crashing child in `cwd` and returns its wait status.
int RunChild(const std::string& cwd, const std::vector<std::string>& arguments) {
  std::vector<std::string> all{KES_CRASH_CHILD};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> vector;
  // These pointers lead into the strings of `all`, which must not change or grow until the spawn
  // is done. The null pointer added next ends the argument list, as posix_spawn requires.
  for (std::string& argument : all) vector.push_back(argument.data());
  vector.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the folder in the child only; the test process keeps its own. The test without a log
  // folder relies on this to find the report in the tree's root.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns int.
  EXPECT_EQ(posix_spawn(&pid, vector[0], &actions, nullptr, vector.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// The stand-in updater writes its arguments into a file; the test waits for
// it, since the crashed player does not.
void WriteUpdater(const TempTree& tree, const std::string& relative) {
  // Writes one argument per line to a temporary name and then renames it. WaitFor checks only that
  // the file exists, so without the rename a test could read it half written.
  tree.WriteFile(relative, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/updater.out.tmp\"\n"
                           "mv \"$(dirname \"$0\")/updater.out.tmp\" \"$(dirname \"$0\")/updater.out\"\n");
  chmod(tree.At(relative).c_str(), 0755);
}

// Polls up to 500 times with 10 ms pauses, so it gives up after roughly 5 seconds.
bool WaitFor(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    if (TempTree::Exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(CrashHandler, WritesTheReportLogsBothLinesAndStartsTheUpdater) {
  TempTree tree;
  tree.MakeDir("bin");
  tree.MakeDir("logs");
  WriteUpdater(tree, "bin/updater.exe");
  // The updater has to be in `bin` by now: the next test makes the same call without one and gets
  // an empty command.
  const TString command = BuildCrashCommand(tree.Wide("bin\\"), tree.Wide("logs\\"));
  ASSERT_FALSE(command.empty());
  const int status = RunChild(tree.Root(), {"segv", U(tree.Wide("logs\\")), tree.At("messages.log"),
                                            U(command)});
  // The child must die from the signal itself; a handler that ended the process with a normal exit
  // would fail here.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const std::string report = TempTree::ReadFile(tree.At("logs/ksplayer.dmp"));
  EXPECT_NE(report.find("Signal: 11 (SIGSEGV)"), std::string::npos) << report;
  EXPECT_NE(report.find("Backtrace:\n"), std::string::npos);
  // At least the handler's own frame and main's.
  EXPECT_NE(report.find("app_crash_child"), std::string::npos) << report;

  const std::string log = TempTree::ReadFile(tree.At("messages.log"));
  EXPECT_NE(log.find(": before the crash\n"), std::string::npos) << log;
  // The search starts at the colon, so whatever precedes it on the line is left unchecked.
  EXPECT_NE(log.find(": Abnormal program termination. Saved dump file to '" +
                     U(tree.Wide("logs\\ksplayer.dmp")) + "'\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(": Executable: Kestralune 5.1.0 (Build date: May  4 2020, Build 1206)\n"),
            std::string::npos)
      << log;

  ASSERT_TRUE(WaitFor(tree.At("bin/updater.out")));
  // With one argument per line, this equality also proves that the updater got exactly one
  // argument, the report's path.
  EXPECT_EQ(TempTree::ReadFile(tree.At("bin/updater.out")), tree.At("logs/ksplayer.dmp") + "\n");
}

TEST(CrashHandler, BeforeStartUpTheReportGoesToTheCurrentFolderAndNothingStarts) {
  TempTree tree;
  tree.MakeDir("bin");
  EXPECT_TRUE(BuildCrashCommand(tree.Wide("bin\\"), tree.Wide("logs\\")).empty());
  // "-" is passed in place of the log folder and the command, so the report's name has no folder
  // and lands in the child's current folder, the tree's root.
  const int status = RunChild(tree.Root(), {"abort", "-", tree.At("messages.log"), "-"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const std::string report = TempTree::ReadFile(tree.At("ksplayer.dmp"));
  EXPECT_NE(report.find("(SIGABRT)"), std::string::npos) << report;
  EXPECT_NE(TempTree::ReadFile(tree.At("messages.log")).find("Saved dump file to 'ksplayer.dmp'"),
            std::string::npos);
}

TEST(CrashHandler, AnUnwritableFolderIsReportedInTheLog) {
  TempTree tree;
  const int status =
      RunChild(tree.Root(), {"fpe", U(tree.Wide("missing\\")), tree.At("messages.log"), "-"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGFPE);
  const std::string log = TempTree::ReadFile(tree.At("messages.log"));
  EXPECT_NE(log.find("Abnormal program termination. Failed to create dump file '" +
                     U(tree.Wide("missing\\ksplayer.dmp")) + "' (error 2)"),
            std::string::npos)
      << log;
  // The line naming the executable must appear even when no report could be written.
  EXPECT_NE(log.find("Executable: Kestralune 5.1.0"), std::string::npos);
}
