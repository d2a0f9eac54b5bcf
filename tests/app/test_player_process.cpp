// The player as a process: the single-instance guard between two runs of
// one executable and a copy elsewhere, the log file option, a start without
// a game file and an editor host that never answers. The child is Main with
// recorded error boxes; running games are ended by the test at its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_tree.h"
#include "support/test_paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Fixture() { return TempTree::ReadFile(std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml"); }

// A home, a runtime folder for the instance lock and a game of its own, so
// that nothing of the machine's user or of other tests is touched.
class PlayerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.MakeDir("home");
    tree.MakeDir("runtime");
    tree.MakeDir("work");
    tree.MakeDir("game");
    tree.WriteFile("game/game.xod", Fixture());
    chmod(tree.At("runtime").c_str(), 0700);
  }
  void TearDown() override {
    for (pid_t pid : std::vector<pid_t>(running)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  pid_t Start(const std::vector<std::string>& arguments, const std::string& name,
              const std::string& executable = KES_PLAYER_CHILD, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> all{executable};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::string key = text.substr(0, text.find('='));
      if (key == "HOME" || key.rfind("XDG_", 0) == 0 || key == "username" || key == "ALSOFT_DRIVERS") continue;
      // An extra entry replaces the inherited one.
      bool replaced = false;
      for (const std::string& extra : extraEnv) replaced = replaced || extra.rfind(key + "=", 0) == 0;
      if (replaced) continue;
      env.push_back(text);
    }
    env.push_back("HOME=" + tree.At("home"));
    env.push_back("XDG_RUNTIME_DIR=" + tree.At("runtime"));
    env.push_back("username=tester");
    env.push_back("ALSOFT_DRIVERS=null");
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, tree.At("work").c_str());
    posix_spawn_file_actions_addopen(&actions, 1, tree.At(name + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, tree.At(name + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    running.push_back(pid);
    return pid;
  }

  // The exit code, or -1000 when the child did not end within the time.
  int Wait(pid_t pid, int seconds = 60) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running, pid);
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return -2000 - (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1000;
  }

  // Waits until the file holds `part`.
  bool WaitForText(const std::string& path, const std::string& part, int seconds = 60) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (TempTree::Exists(path) && TempTree::ReadFile(path).find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string Out(const std::string& name) const { return TempTree::ReadFile(tree.At(name + ".out")); }
  std::string Err(const std::string& name) const { return TempTree::ReadFile(tree.At(name + ".err")); }
  // What the child showed: its error boxes and viewer calls, without the log
  // lines that also go to standard output.
  std::string Shown(const std::string& name) const {
    std::istringstream in(Out(name));
    std::string line, shown;
    while (std::getline(in, line)) {
      if (line.rfind("box [", 0) == 0 || line.rfind("viewer [", 0) == 0) shown += line + "\n";
    }
    return shown;
  }

  // Every file under the home folder with that name.
  std::vector<std::string> FilesNamed(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(tree.At("home"))) {
      if (entry.is_regular_file() && entry.path().filename() == name) found.push_back(entry.path().string());
    }
    return found;
  }

  std::string UserFolder() const { return tree.At("home/.local/share/Kestrel Works/Lighthouse/"); }

  TempTree tree;
  std::vector<pid_t> running;
};

// The processes below `root`, read from /proc.
std::vector<pid_t> Descendants(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const std::string stat = TempTree::ReadFile(entry.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent) children.emplace(parent, pid_t(std::atoi(name.c_str())));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> open{root};
  while (!open.empty()) {
    const pid_t at = open.back();
    open.pop_back();
    for (auto [it, end] = children.equal_range(at); it != end; ++it) {
      found.push_back(it->second);
      open.push_back(it->second);
    }
  }
  return found;
}

// Gone, or a zombie that only waits to be reaped.
bool Ended(pid_t pid) {
  const std::string stat = TempTree::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

bool AllEnd(const std::vector<pid_t>& pids, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    bool all = true;
    for (pid_t pid : pids) all = all && Ended(pid);
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The exit code of Main's -1.
constexpr int kFailed = 255;

const char* const kInitFailedBox =
    "box [Init failed] [Init failed, could not load game.\\nThere is no game file or the game file is corrupted.\\n"
    "For more info view messages.log.]\n";

}  // namespace

TEST_F(PlayerProcess, WithoutAGameFileStartUpEndsWithTheInitFailedBoxAndWritesNothing) {
  const pid_t pid = Start({}, "alone");
  ASSERT_EQ(Wait(pid), kFailed) << Out("alone");
  const std::vector<std::string> logs = FilesNamed("messages.log");
  ASSERT_EQ(logs.size(), 1u);
  // The box, then the viewer with the log that tells why.
  const std::string shown = Shown("alone");
  ASSERT_EQ(shown.rfind(kInitFailedBox, 0), 0u) << shown;
  const std::string viewer = shown.substr(std::string(kInitFailedBox).size());
  ASSERT_EQ(viewer.rfind("viewer [", 0), 0u) << shown;
  ASSERT_GE(viewer.size(), 10u);
  const std::string viewed = viewer.substr(8, viewer.size() - 10);
  EXPECT_TRUE(fs::exists(viewed) && fs::equivalent(viewed, logs[0])) << viewed << " " << logs[0];
  const std::string log = TempTree::ReadFile(logs[0]);
  EXPECT_NE(log.find("Loading game from file '' failed!"), std::string::npos) << log;
  EXPECT_NE(log.find("Init failed, could not load game\n"), std::string::npos) << log;
  EXPECT_TRUE(FilesNamed("config.ini").empty()) << "no volumes are written after a failed start";
  // One line on the terminal with the reason and where the log is (the
  // sanitizers may add their report after it).
  const std::string err = Err("alone");
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "kesplayer: Init failed, could not load game. See the log: " + viewed + "\n");
}

// Without a display SDL cannot show the box either: that is logged, and the
// terminal still gets the reason.
TEST_F(PlayerProcess, WhenNoErrorBoxCanBeShownTheLogAndTheTerminalSaySo) {
  const pid_t pid = Start({"-w", tree.At("game/game.xod")}, "nobox", KES_PLAYER_CHILD,
                          {"KES_TEST_REAL_BOXES=1", "DISPLAY=:97", "WAYLAND_DISPLAY=none", "SDL_VIDEODRIVER=x11"});
  ASSERT_EQ(Wait(pid), kFailed) << Out("nobox");
  const std::vector<std::string> logs = FilesNamed("messages.log");
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = TempTree::ReadFile(logs[0]);
  EXPECT_NE(log.find("Unable to open SDL"), std::string::npos) << log;
  EXPECT_NE(log.find("The error box could not be shown: "), std::string::npos) << log;
  EXPECT_EQ(Err("nobox").rfind("kesplayer: Unable to open SDL. See the log: ", 0), 0u) << Err("nobox");
}

// A log file that cannot be written falls back to the default log, and the
// terminal says where it went.
TEST_F(PlayerProcess, AnUnusableLogFileFallsBackToTheDefaultLog) {
  tree.WriteFile("plain", "a file, so nothing can be made under it");
  const std::string unusable = tree.At("plain/sub/chosen.log");
  Start({"-w", "-lf", unusable, tree.At("game/game.xod")}, "badlf");
  const std::string fallback = UserFolder() + "messages.log";
  ASSERT_TRUE(WaitForText(fallback, "Time needed for loading game")) << Out("badlf") << Err("badlf");
  EXPECT_NE(Err("badlf").find("kesplayer: the log file " + unusable + " cannot be written; the log goes to "),
            std::string::npos)
      << Err("badlf");
  EXPECT_FALSE(TempTree::Exists(unusable));
}

TEST_F(PlayerProcess, TheLogFileOptionGetsEveryLine) {
  const std::string logFile = tree.At("chosen.log");
  Start({"-w", "-lf", logFile, tree.At("game/game.xod")}, "lf");
  ASSERT_TRUE(WaitForText(logFile, "Time needed for loading game")) << TempTree::ReadFile(logFile);
  const std::string log = TempTree::ReadFile(logFile);
  for (const char* line : {"Engine Version: 5.1.0 (Build 1206 from Build date: May  4 2020)",
                           "Time needed for preloading game: ", "Using GL Subsystem as fallback"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // Nothing went to a log in the user folders.
  for (const std::string& other : FilesNamed("messages.log")) {
    EXPECT_EQ(fs::file_size(other), 0u) << other;
  }
  EXPECT_TRUE(TempTree::Exists(UserFolder()));
  EXPECT_FALSE(TempTree::Exists(UserFolder() + "messages.log"));
  EXPECT_EQ(Shown("lf"), "");
}

TEST_F(PlayerProcess, ASecondInstanceIsRefusedWhileACopyElsewhereRuns) {
  tree.MakeDir("a");
  tree.MakeDir("b");
  // Links where the file system allows, else copies: either is a player of its own path.
  for (const char* folder : {"a", "b"}) {
    const std::string target = tree.At(std::string(folder) + "/kesplayer");
    if (link(KES_PLAYER_CHILD, target.c_str()) != 0) fs::copy_file(KES_PLAYER_CHILD, target);
  }
  const std::string game = tree.At("game/game.xod");
  const pid_t first = Start({"-w", "-lf", tree.At("first.log"), game}, "first", tree.At("a/kesplayer"));
  ASSERT_TRUE(WaitForText(tree.At("first.log"), "Time needed for loading game")) << Out("first");
  const pid_t copy = Start({"-w", "-lf", tree.At("copy.log"), game}, "copy", tree.At("b/kesplayer"));
  ASSERT_TRUE(WaitForText(tree.At("copy.log"), "Time needed for loading game")) << Out("copy");

  const pid_t second = Start({"-w", "-lf", tree.At("second.log"), game}, "second", tree.At("a/kesplayer"));
  EXPECT_EQ(Wait(second), kFailed);
  EXPECT_EQ(Shown("second"), "box [] [The application is already running.]\n");
  const std::string log = TempTree::ReadFile(tree.At("second.log"));
  EXPECT_NE(log.find("Application is already running!\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Engine Version"), std::string::npos) << log;
  // Both still run.
  EXPECT_EQ(Wait(first, 1), -1000);
  EXPECT_EQ(Wait(copy, 1), -1000);
  EXPECT_EQ(Shown("first"), "");
  EXPECT_EQ(Shown("copy"), "");
}

TEST_F(PlayerProcess, AnEditorHostThatNeverAnswersIsGivenUpAfterTheSetTime) {
  // A documentation address: nothing answers there. Without a limit start-up
  // would wait for good; with the default it would outlast the wait below.
  const pid_t pid = Start({"-deb", "192.0.2.1:40001"}, "editor", KES_PLAYER_CHILD, {"KES_TEST_EDITOR_LIMIT_MS=1500"});
  ASSERT_EQ(Wait(pid, 20), kFailed) << Out("editor");
  const std::vector<std::string> logs = FilesNamed("messages.log");
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = TempTree::ReadFile(logs[0]);
  EXPECT_NE(log.find("No editor answered at 192.0.2.1 within 1 s; the game starts without the editor link."),
            std::string::npos)
      << log;
  // Start-up went on after it: here to the missing game.
  EXPECT_EQ(Shown("editor").rfind(kInitFailedBox, 0), 0u) << Out("editor");
}

TEST_F(PlayerProcess, TheStoreClientsLoadOnlyFromTheLibrariesBesideThePlayer) {
  const std::string game = tree.At("game/game.xod");
  // Without libraries the player says nothing about either store.
  Start({"-w", "-lf", tree.At("plain.log"), game}, "plain");
  ASSERT_TRUE(WaitForText(tree.At("plain.log"), "Time needed for loading game")) << Out("plain");
  std::string plain = TempTree::ReadFile(tree.At("plain.log"));
  for (char& c : plain) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(plain.find("steam"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("galaxy"), std::string::npos) << plain;

  // A player whose folder holds both libraries loads and starts them.
  tree.MakeDir("stores");
  const std::string player = tree.At("stores/kesplayer");
  if (link(KES_PLAYER_CHILD, player.c_str()) != 0) fs::copy_file(KES_PLAYER_CHILD, player);
  fs::copy_file(KES_STEAM_STANDIN, tree.At("stores/libsteam_api.so"));
  fs::copy_file(KES_GALAXY_STANDIN, tree.At("stores/libGalaxy.so"));
  Start({"-w", "-lf", tree.At("stores.log"), game}, "stores", player);
  ASSERT_TRUE(WaitForText(tree.At("stores.log"), "Time needed for loading game")) << Out("stores");
  const std::string log = TempTree::ReadFile(tree.At("stores.log"));
  EXPECT_NE(log.find("Loaded steam library."), std::string::npos) << log;
  EXPECT_NE(log.find("Loaded galaxy library."), std::string::npos) << log;
  EXPECT_EQ(log.find("Steam: RequestCurrentStats failed"), std::string::npos) << log;
}

// A refused start with SDL's own box. Where SDL cannot draw a box itself it
// starts the desktop's dialog program, zenity: here a stand-in on the PATH
// that waits, as a box waits for its click. The processes that show the box
// are below the player.
class ErrorBoxProcess : public PlayerProcess {
 protected:
  std::vector<pid_t> StartWithRealBox(pid_t& pid) {
    tree.MakeDir("bin");
    tree.WriteFile("bin/zenity", "#!/bin/sh\nexec sleep 120\n");
    chmod(tree.At("bin/zenity").c_str(), 0755);
    const char* path = std::getenv("PATH");
    pid = Start({}, "box", KES_PLAYER_CHILD,
                {"KES_TEST_REAL_BOXES=1", "DISPLAY=:97", "WAYLAND_DISPLAY=none",
                 "PATH=" + tree.At("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
    EXPECT_TRUE(WaitForText(tree.At("box.err"), "Init failed")) << Out("box");
    std::vector<pid_t> box;
    for (int i = 0; i < 400 && box.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      box = Descendants(pid);
    }
    // Whatever the box starts in turn is there by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return Descendants(pid);
  }
};

TEST_F(ErrorBoxProcess, ASigtermEndsThePlayerAndTheBoxItShows) {
  pid_t pid = 0;
  const std::vector<pid_t> box = StartWithRealBox(pid);
  ASSERT_FALSE(box.empty()) << Out("box") << Err("box");
  EXPECT_EQ(Wait(pid, 1), -1000) << "the box waits for a click";
  kill(pid, SIGTERM);
  ASSERT_EQ(Wait(pid, 20), kFailed) << Out("box");
  EXPECT_TRUE(AllEnd(box, 10));
  // Asked to end: the log is not opened in a viewer.
  EXPECT_EQ(Shown("box"), "");
  const std::vector<std::string> logs = FilesNamed("messages.log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(TempTree::ReadFile(logs[0]).find("The error box was closed: the player was asked to end."),
            std::string::npos);
}

TEST_F(ErrorBoxProcess, TheBoxEndsWithAKilledPlayer) {
  pid_t pid = 0;
  const std::vector<pid_t> box = StartWithRealBox(pid);
  ASSERT_FALSE(box.empty()) << Out("box") << Err("box");
  kill(pid, SIGKILL);
  EXPECT_EQ(Wait(pid, 20), -2000 - SIGKILL);
  EXPECT_TRUE(AllEnd(box, 10));
}
