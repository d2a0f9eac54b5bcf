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
// process's.
inline TPlayer StartPlayer(const std::string& folder, const std::string& game,
                           const std::vector<std::string>& options = {},
                           const std::vector<std::string>& environment = {}) {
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
  posix_spawn_file_actions_addopen(&actions, 2, (folder + "/player.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
