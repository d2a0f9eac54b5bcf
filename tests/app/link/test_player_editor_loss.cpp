// The player started against a stand-in editor on the link's port, and the
// editor going away: after the start handshake while the game runs, and
// while the handshake still waits. The player ends as after a normal quit:
// exit code 0, no crash report, the same files. The handshake waits for the
// editor's start however long it takes, and the editor's exit before it ends
// the player. The child is Main with recorded error boxes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/link/editor_link.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kInit = MakeMessageId("INIT");
constexpr uint32_t kStrt = MakeMessageId("STRT");
constexpr uint32_t kExit = MakeMessageId("EXIT");

// One run of the player in a home of its own on the fixture game.
class PlayerRun {
 public:
  explicit PlayerRun(const std::string& name) : name_(name) {
    tree_.MakeDir("home");
    tree_.MakeDir("runtime");
    tree_.MakeDir("game");
    chmod(tree_.At("runtime").c_str(), 0700);
    tree_.WriteFile("game/game.xod", TempTree::ReadFile(std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml"));
  }
  ~PlayerRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void Start(const std::vector<std::string>& options) {
    std::vector<std::string> args{KES_PLAYER_CHILD, "-w", "-lf", Log()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(tree_.At("game/game.xod"));
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::string key = text.substr(0, text.find('='));
      if (key == "HOME" || key.rfind("XDG_", 0) == 0 || key == "username" || key == "ALSOFT_DRIVERS") continue;
      env.push_back(text);
    }
    env.push_back("HOME=" + tree_.At("home"));
    env.push_back("XDG_RUNTIME_DIR=" + tree_.At("runtime"));
    env.push_back("username=tester");
    env.push_back("ALSOFT_DRIVERS=null");
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, tree_.Root().c_str());
    posix_spawn_file_actions_addopen(&actions, 1, tree_.At("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, tree_.At("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // The exit code; -1000 when it did not end in time, -2000 - the signal.
  int Wait(int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return -2000 - (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1000;
  }

  bool WaitForLog(const std::string& part, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (TempTree::ReadFile(Log()).find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void Signal(int signal) const { kill(pid_, signal); }

  // The files the run left in its home, by path below it, with their
  // contents (the settings and savegames a quit writes).
  std::map<std::string, std::string> HomeFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree_.At("home"))) {
      if (!entry.is_regular_file()) continue;
      const std::string path = fs::relative(entry.path(), tree_.At("home")).string();
      // The log's lines carry times; its name is compared all the same.
      files[path] = entry.path().filename() == "messages.log" ? "" : TempTree::ReadFile(entry.path().string());
    }
    return files;
  }

  // Replaces a text of the fixture game, before Start.
  bool ChangeGame(const std::string& from, const std::string& to) {
    std::string game = TempTree::ReadFile(tree_.At("game/game.xod"));
    const size_t at = game.find(from);
    if (at == std::string::npos) return false;
    game.replace(at, from.size(), to);
    tree_.WriteFile("game/game.xod", game);
    return true;
  }

  std::string Log() const { return tree_.At(name_ + ".log"); }
  std::string LogText() const { return TempTree::ReadFile(Log()); }
  std::string Err() const { return TempTree::ReadFile(tree_.At("err.txt")); }

 private:
  TempTree tree_;
  std::string name_;
  pid_t pid_ = 0;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads from the player until `id` came; false after the time.
bool ReceiveFromPlayer(TEditorLinkServer& editor, uint32_t id, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    std::string payload;
    for (int32_t got = editor.Receive(payload); got != -1; got = editor.Receive(payload)) {
      if (uint32_t(got) == id) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// What a normal quit leaves: the window system's quit (SIGTERM reaches the
// player as SDL's quit event) after the game has started.
std::map<std::string, std::string> FilesAfterANormalQuit() {
  PlayerRun run("normal");
  run.Start({});
  EXPECT_TRUE(run.WaitForLog("Time needed for loading game", 120)) << run.LogText();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(30), 0) << run.LogText() << run.Err();
  return run.HomeFiles();
}

void ExpectAnOrdinaryEnd(PlayerRun& run, const std::map<std::string, std::string>& normal) {
  EXPECT_EQ(run.Wait(30), 0) << run.LogText() << run.Err();
  const std::string log = run.LogText(), err = run.Err();
  EXPECT_FALSE(Has(log, "Abnormal program termination")) << log;
  EXPECT_FALSE(Has(err, "AddressSanitizer") || Has(err, "LeakSanitizer") || Has(err, "runtime error:")) << err;
  const std::map<std::string, std::string> files = run.HomeFiles();
  EXPECT_EQ(files, normal);
  EXPECT_NE(files.size(), 0u);
}

TEST(PlayerEditorLoss, TheEditorClosingWhileTheGameRunsEndsThePlayerAsAQuitDoes) {
  const std::map<std::string, std::string> normal = FilesAfterANormalQuit();
  auto editor = std::make_unique<TEditorLinkServer>();
  ASSERT_TRUE(editor->Listen("127.0.0.1", kEditorLinkPort));
  PlayerRun run("editor");
  run.Start({"-deb", "127.0.0.1:" + std::to_string(kEditorLinkPort)});
  ASSERT_TRUE(ReceiveFromPlayer(*editor, kInit, 120)) << run.LogText();
  editor->SendId(kStrt);
  ASSERT_TRUE(run.WaitForLog("Time needed for loading game", 120)) << run.LogText();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Gone for good: the player's one reconnect finds nobody listening.
  editor.reset();
  ExpectAnOrdinaryEnd(run, normal);
}

TEST(PlayerEditorLoss, TheEditorClosingDuringTheHandshakeEndsThePlayerAsAQuitDoes) {
  const std::map<std::string, std::string> normal = FilesAfterANormalQuit();
  auto editor = std::make_unique<TEditorLinkServer>();
  ASSERT_TRUE(editor->Listen("127.0.0.1", kEditorLinkPort));
  PlayerRun run("handshake");
  run.Start({"-deb", "127.0.0.1:" + std::to_string(kEditorLinkPort)});
  // The handshake waits for the start message, which never comes.
  ASSERT_TRUE(ReceiveFromPlayer(*editor, kInit, 120)) << run.LogText();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  editor.reset();
  ExpectAnOrdinaryEnd(run, normal);
  // Not a time-out: the editor went away.
  EXPECT_FALSE(Has(run.LogText(), "did not start the debugger")) << run.LogText();
}

// A person at the editor may take longer than any limit would allow: the
// game starts when the editor says so, with the link still up.
TEST(PlayerEditorLoss, AnEditorThatStartsTheGameLateIsWaitedFor) {
  TEditorLinkServer editor;
  ASSERT_TRUE(editor.Listen("127.0.0.1", kEditorLinkPort));
  PlayerRun run("late");
  run.Start({"-deb", "127.0.0.1:" + std::to_string(kEditorLinkPort)});
  ASSERT_TRUE(ReceiveFromPlayer(editor, kInit, 120)) << run.LogText();
  std::this_thread::sleep_for(std::chrono::seconds(40));
  EXPECT_FALSE(Has(run.LogText(), "Time needed for loading game")) << run.LogText();
  ASSERT_TRUE(editor.IsClientConnected());
  editor.SendId(kStrt);
  ASSERT_TRUE(run.WaitForLog("Time needed for loading game", 120)) << run.LogText();
  EXPECT_TRUE(editor.IsClientConnected());
  EXPECT_FALSE(Has(run.LogText(), "did not start the debugger")) << run.LogText();
  EXPECT_FALSE(Has(run.LogText(), "before the debugger started")) << run.LogText();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(30), 0) << run.LogText() << run.Err();
}

// The editor's exit before its start: the player ends, as asked.
TEST(PlayerEditorLoss, TheEditorsExitDuringTheHandshakeEndsThePlayer) {
  TEditorLinkServer editor;
  ASSERT_TRUE(editor.Listen("127.0.0.1", kEditorLinkPort));
  PlayerRun run("exit");
  run.Start({"-deb", "127.0.0.1:" + std::to_string(kEditorLinkPort)});
  ASSERT_TRUE(ReceiveFromPlayer(editor, kInit, 120)) << run.LogText();
  editor.SendId(kExit);
  EXPECT_EQ(run.Wait(60), 0) << run.LogText() << run.Err();
  const std::string log = run.LogText(), err = run.Err();
  EXPECT_FALSE(Has(log, "Abnormal program termination")) << log;
  EXPECT_FALSE(Has(err, "AddressSanitizer") || Has(err, "LeakSanitizer") || Has(err, "runtime error:")) << err;
}

// With the Lua profiler on, the shutdown sends the profile and then waits
// 5 s for the editor to take it. That wait is no hold: the quit's backstop
// does not count it, and the player ends by itself after it, having run its
// whole shutdown (the settings written).
TEST(PlayerLuaProfiler, AQuitWaitsForTheEditorToTakeTheProfileThenShutsDownWhole) {
  TEditorLinkServer editor;
  ASSERT_TRUE(editor.Listen("127.0.0.1", kEditorLinkPort));
  PlayerRun run("profiled");
  // Lua that runs in every frame, so that the profile has calls to send.
  ASSERT_TRUE(run.ChangeGame("ScriptScript=\"function greet()",
                             "ScriptScript=\"function onMainLoop() greet() end\n"
                             "registerEventHandler('mainLoop', 'onMainLoop')\n"
                             "function greet()"));
  run.Start({"-deb", "127.0.0.1:" + std::to_string(kEditorLinkPort), "-prof", "lua"});
  ASSERT_TRUE(ReceiveFromPlayer(editor, kInit, 120)) << run.LogText();
  editor.SendId(kStrt);
  ASSERT_TRUE(run.WaitForLog("Time needed for loading game", 120)) << run.LogText();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  run.Signal(SIGTERM);
  const auto asked = std::chrono::steady_clock::now();
  // The editor reads on (the log's lines come over the link too) until the
  // player has ended.
  bool profiled = false;
  int status = -1000;
  for (int i = 0; i < 60 && status == -1000; ++i) {
    std::string payload;
    for (int32_t got = editor.Receive(payload); got != -1; got = editor.Receive(payload)) {
      profiled = profiled || uint32_t(got) == MakeMessageId("PFLU");
    }
    status = run.Wait(1);
  }
  const auto took = std::chrono::steady_clock::now() - asked;
  const std::string log = run.LogText();
  EXPECT_TRUE(profiled) << "no profile reached the editor\n" << log;
  EXPECT_EQ(status, 0) << log << run.Err();
  EXPECT_FALSE(Has(log, "The player did not end within")) << log;
  // The wait was kept, not cut short.
  EXPECT_GE(took, std::chrono::seconds(5)) << log;
  bool settings = false;
  for (const auto& [path, text] : run.HomeFiles()) {
    settings = settings || (fs::path(path).filename() == "config.ini" && Has(text, "MusicVolume = "));
  }
  EXPECT_TRUE(settings) << "the settings were not written\n" << log;
}

}  // namespace

namespace quit_during_remote_file {

constexpr uint32_t kOpen = MakeMessageId("OPEN");

// A quit while the start waits for a remote file from an editor that never
// answers: the wait gives up on it and the player ends at once, with exit
// code 0 and no box (the person asked to end; nothing failed).
class QuitDuringRemoteFile : public ::testing::TestWithParam<int> {};

TEST_P(QuitDuringRemoteFile, EndsTheStartWithoutItsBox) {
  auto editor = std::make_unique<TEditorLinkServer>();
  ASSERT_TRUE(editor->Listen("127.0.0.1", kEditorLinkPort));
  PlayerRun run("remote");
  run.Start({"-deb", "127.0.0.1:" + std::to_string(kEditorLinkPort), "-net"});
  ASSERT_TRUE(ReceiveFromPlayer(*editor, kOpen, 120)) << run.LogText();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto asked = std::chrono::steady_clock::now();
  run.Signal(GetParam());
  const int status = run.Wait(30);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  const std::string log = run.LogText();
  EXPECT_EQ(status, 0) << log << run.Err();
  // The process's end, the leak check at its exit included.
  EXPECT_LE(took.count(), 5000) << log;
  EXPECT_TRUE(Has(log, "remote file: OPEN ")) << log;
  EXPECT_TRUE(Has(log, " not waited for: the player was asked to end")) << log;
  EXPECT_TRUE(Has(log, "The start was given up: the player was asked to end.")) << log;
  EXPECT_FALSE(Has(log, "Init failed")) << log;
  EXPECT_FALSE(Has(run.Err(), "AddressSanitizer") || Has(run.Err(), "LeakSanitizer")) << run.Err();
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitDuringRemoteFile, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "sigterm" : "sigint");
                         });

}  // namespace quit_during_remote_file
