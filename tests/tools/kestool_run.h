#pragma once
// Runs a program of this build (kestool, the play-through runner) in a folder
// and collects what it printed (through files there, so nothing is lost to
// pipe buffers).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "support/test_paths.h"

extern char** environ;

struct ToolRun {
  int status = -1;
  std::string out, err;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `program` with `args` in `folder`, with `environment` before this
// process's own variables; killed after `timeoutSeconds` (0: waits for it),
// so a hang shows as a failure of its own.
inline ToolRun RunInFolder(const std::string& program, const std::string& folder, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment = {}, int timeoutSeconds = 0) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  std::vector<std::string> variables(environment);
  for (char** e = environ; *e != nullptr; ++e) variables.push_back(*e);
  std::vector<char*> env;
  for (std::string& v : variables) env.push_back(v.data());
  env.push_back(nullptr);
  const std::string outPath = folder + "/stdout.txt";
  const std::string errPath = folder + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  ToolRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), env.data()) == 0) {
    int status = 0;
    bool ended = timeoutSeconds <= 0 && waitpid(pid, &status, 0) == pid;
    for (int i = 0; i < timeoutSeconds * 10 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) usleep(100 * 1000);
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << program << " did not end within " << timeoutSeconds << " s";
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadWholeFile(outPath);
  run.err = ReadWholeFile(errPath);
  return run;
}

// The line a pack of a game ends with on standard error: what it leaves to
// validate.
inline constexpr char kPackLeavesScriptsToValidate[] =
    "kestool: pack does not check scripts, behaviours or empty blocks: run kestool validate for scripts and "
    "behaviours\n";

inline ToolRun RunKestool(const std::string& folder, const std::vector<std::string>& args) {
  return RunInFolder(std::string(KES_BINARY_DIR) + "/tools/kestool/kestool", folder, args);
}
