#pragma once
// kesplayer as a process on a tiny game, with a home of its own, and its
// window on the X server, closed as a window manager closes it. Include it
// after the engine's headers: Xlib defines macros (None, Bool, Status) that
// they use as names.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/player_window.h"

extern char** environ;

namespace player_process {

using tiny_game::Has;

struct TPlayer {
  pid_t pid = 0;
  std::string log;
};

// Writes the tiny game's config.ini into the home StartPlayer gives it.
inline bool WriteSettings(const std::string& folder, const std::string& text) {
  const std::string dir = folder + "/home/.local/share/Beach";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  std::ofstream file(dir + "/config.ini");
  file << text;
  return !error && bool(file.flush());
}

// kesplayer in a window on the game, with a home of its own in `folder`;
// `options` go before the game, `environment` ("KEY=VALUE") replaces this
// process's. It gets no descriptor of this process but its standard ones:
// player.out and player.err in the folder, or `errorPipe` (a pipe's write
// end) for its standard error.
inline TPlayer StartPlayer(const std::string& folder, const std::string& game,
                           const std::vector<std::string>& options = {},
                           const std::vector<std::string>& environment = {}, int errorPipe = -1) {
  TPlayer player;
  player.log = folder + "/player.log";
  std::vector<std::string> args = {KES_PLAYER, "-w", "-lf", player.log};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(game);
  std::vector<std::string> env(environment);
  auto given = [&](const std::string& key) {
    for (const std::string& e : environment) {
      if (e.compare(0, key.size() + 1, key + "=") == 0) return true;
    }
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string key = text.substr(0, text.find('='));
    if (key == "HOME" || key.rfind("XDG_", 0) == 0 || given(key)) continue;
    env.push_back(text);
  }
  env.push_back("HOME=" + folder + "/home");
  env.push_back("XDG_RUNTIME_DIR=" + folder + "/runtime");
  std::system(
      ("mkdir -p '" + folder + "/home' '" + folder + "/runtime' && chmod 700 '" + folder + "/runtime'").c_str());
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, (folder + "/player.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errorPipe >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errorPipe, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, (folder + "/player.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (posix_spawn(&player.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) player.pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return player;
}

// The exit code; -1000 when the player did not end within the time (it is
// then killed), -2000 - the signal when one ended it.
inline int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return -2000 - (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// An X server of the test's own, on a display that was free: for a test
// that ends the server under the player, or moves the pointer over the
// player's window, where other tests' windows on the shared server could lie.
class TOwnXServer {
 public:
  TOwnXServer() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    const std::string fd = std::to_string(ready[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server writes its display's number into the pipe once it listens.
    posix_spawn_file_actions_adddup2(&actions, ready[1], ready[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    std::string number;
    char c = 0;
    while (pid_ != 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~TOwnXServer() { End(); }
  TOwnXServer(const TOwnXServer&) = delete;
  TOwnXServer& operator=(const TOwnXServer&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& Display() const { return display_; }
  // Ends the server, as a crash or a logout ends it.
  void End() {
    if (pid_ == 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// The processes whose parent is `root`, from /proc.
inline std::vector<pid_t> ChildrenOf(pid_t root) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    const std::string stat = ReadWholeFile(entry.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    if (std::atoi(stat.c_str() + close + 4) == root) found.push_back(pid_t(std::atoi(name.c_str())));
  }
  return found;
}

using player_window::IgnoreXError;
using player_window::TPlayerWindow;
using player_window::WindowOf;

// Until the file holds `part`, at most `seconds`.
inline bool WaitForText(const std::string& path, const std::string& part, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (ReadWholeFile(path).find(part) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A sanitizer's report in the player's standard error.
inline bool HasSanitizerReport(const std::string& err) {
  return Has(err, "ERROR: AddressSanitizer") || Has(err, "ERROR: LeakSanitizer") || Has(err, "runtime error:");
}

// The time from now until the player's window is gone, at most `limit`: the
// player has shut down then; the sanitizers' leak check at the process's
// exit comes after that and is not the player's.
inline std::chrono::milliseconds TimeUntilGone(TPlayerWindow& window, std::chrono::milliseconds limit) {
  const auto from = std::chrono::steady_clock::now();
  while (!window.Gone() && std::chrono::steady_clock::now() - from < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
}

}  // namespace player_process
