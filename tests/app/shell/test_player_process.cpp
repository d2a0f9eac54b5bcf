// The player as a process: the single-instance guard between two runs of
// one executable and a copy elsewhere, the log file option, a start without
// a game file and an editor host that never answers. The child is Main with
// recorded error boxes; running games are ended by the test at its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/support/fake_x_server.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/memory_buffer.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

// Last: Xlib's macros (None, Bool, Status) would meet the engine's names;
// its KeyCode type takes another name beside the engine's KeyCode().
#define KeyCode XlibKeyCode
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "support/player_window.h"
#undef KeyCode

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Fixture() { return TempTree::ReadFile(std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml"); }

// Sends a window manager's close to every top-level window of DISPLAY with
// that title.
void CloseTopLevelWindowsNamed(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XErrorHandler previous = XSetErrorHandler(player_window::IgnoreXError);
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      // The name's bytes, whatever its encoding (SDL's is UTF-8).
      XTextProperty name{};
      if (XGetWMName(display, children[i], &name) == 0 || name.value == nullptr) continue;
      const bool named = title == std::string(reinterpret_cast<const char*>(name.value), name.nitems);
      XFree(name.value);
      if (!named) continue;
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = children[i];
      event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, children[i], False, NoEventMask, &event);
    }
    if (children != nullptr) XFree(children);
  }
  XSync(display, False);
  XCloseDisplay(display);
  XSetErrorHandler(previous);
}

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

  // The fixture whose start action saves into bookmark 3, as game/saving.xod.
  void WriteSavingGame() {
    std::string game = Fixture();
    auto replace = [&](const std::string& from, const std::string& to) {
      const size_t at = game.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      game.replace(at, from.size(), to);
    };
    replace("GameIntro=\"videos/intro.ogv\"", "GameIntro=\"\"");
    replace("<ActionActionParts>\r\n\t\t\t\t<Link parentLink=\"T\" id=\"4\" tableId=\"8\" LinkAny=\"F\"/>",
            "<ActionActionParts>\r\n\t\t\t\t<Link parentLink=\"T\" id=\"5\" tableId=\"8\" LinkAny=\"F\"/>\r\n"
            "\t\t\t\t<Link parentLink=\"T\" id=\"4\" tableId=\"8\" LinkAny=\"F\"/>");
    replace("<ActionParts newId=\"5\"", "<ActionParts newId=\"6\"");
    replace("\t</ActionParts>",
            "\t\t<ActionPart name=\"Save\" id=\"5\" order=\"0\" lastModified=\"-1\" ActionPartCommand=\"145\" "
            "ActionPartInt=\"1\" ActionPartAltInt=\"3\" ActionPartAltInt2=\"0\"/>\r\n\t</ActionParts>");
    tree.WriteFile("game/saving.xod", game);
  }

  // A folder nobody may write into. Root writes anywhere a mode forbids: the
  // folder is made immutable then, and `locked` holds its descriptor (else -1).
  void LockFolder(const std::string& folder, int& locked) {
    locked = -1;
    if (geteuid() != 0) {
      ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
      return;
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
      if (fd >= 0) close(fd);
      GTEST_SKIP() << "no file attributes here";
    }
    flags |= FS_IMMUTABLE_FL;
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
      close(fd);
      GTEST_SKIP() << "the folder cannot be made immutable";
    }
    locked = fd;
  }
  void UnlockFolder(const std::string& folder, int locked) {
    if (locked >= 0) {
      int flags = 0;
      ioctl(locked, FS_IOC_GETFLAGS, &flags);
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(locked, FS_IOC_SETFLAGS, &flags);
      close(locked);
    }
    chmod(folder.c_str(), 0755);
  }

  // `closed` names the standard streams the child starts without.
  pid_t Start(const std::vector<std::string>& arguments, const std::string& name,
              const std::string& executable = KES_PLAYER_CHILD, const std::vector<std::string>& extraEnv = {},
              const std::vector<int>& closed = {}) {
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
    bool ownDrivers = false;
    for (const std::string& extra : extraEnv) ownDrivers = ownDrivers || extra.rfind("ALSOFT_DRIVERS=", 0) == 0;
    if (!ownDrivers) env.push_back("ALSOFT_DRIVERS=null");
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, tree.At("work").c_str());
    for (const int fd : {0, 1, 2}) {
      if (std::find(closed.begin(), closed.end(), fd) != closed.end()) {
        posix_spawn_file_actions_addclose(&actions, fd);
      } else if (fd > 0) {
        posix_spawn_file_actions_addopen(&actions, fd, tree.At(name + (fd == 1 ? ".out" : ".err")).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
      }
    }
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

// The first line of standard error that starts with "kesplayer: ", without
// the log's lines (which carry their time) and the sanitizers' reports.
std::string PlayerLine(const std::string& err) {
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("kesplayer: ", 0) == 0) return line;
  }
  return std::string();
}

// The text of the box with that title as it was shown, its lines joined
// again (a break after a '/' inside a path, else a blank); every line fits
// a box narrower than the screen. Empty when no such box was shown.
std::string BoxText(const std::string& shown, const std::string& title) {
  const std::string head = "box [" + title + "] [";
  const size_t at = shown.find(head);
  if (at == std::string::npos) return std::string();
  const size_t end = shown.find("]\n", at);
  const std::string text = shown.substr(at + head.size(), end - at - head.size());
  std::string joined;
  size_t from = 0;
  for (;;) {
    const size_t cut = text.find("\\n", from);
    const std::string line = text.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
    EXPECT_LE(line.size(), 64u) << "a line wider than the box should be: " << line;
    if (!joined.empty() && !line.empty() && joined.back() != '/') joined += ' ';
    joined += line;
    if (cut == std::string::npos) return joined;
    from = cut + 2;
  }
}

std::string WithoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// Where the player child looks for a relative game path that is not in the
// current folder: its own folder.
std::string PlayerFolder() { return fs::path(KES_PLAYER_CHILD).parent_path().string() + "/"; }

// The early log, before a game is known.
const char* const kEarlyLog = "home/.local/share/KestraluneStudio/messages.log";

}  // namespace

TEST_F(PlayerProcess, WithoutAGameFileStartUpEndsWithTheInitFailedBoxAndWritesNothing) {
  const pid_t pid = Start({}, "alone");
  ASSERT_EQ(Wait(pid), kFailed) << Out("alone");
  const std::vector<std::string> logs = FilesNamed("messages.log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], tree.At(kEarlyLog)) << "no game is known: the early log stays";
  // The box, then the viewer with the log that tells why.
  const std::string shown = Shown("alone");
  ASSERT_EQ(shown.rfind("box [Init failed] [", 0), 0u) << shown;
  EXPECT_EQ(BoxText(shown, "Init failed"), "No game file was given. The log tells more: " + logs[0]);
  const std::string viewer = shown.substr(shown.find('\n') + 1);
  ASSERT_EQ(viewer.rfind("viewer [", 0), 0u) << shown;
  ASSERT_GE(viewer.size(), 10u);
  const std::string viewed = viewer.substr(8, viewer.size() - 10);
  EXPECT_TRUE(fs::exists(viewed) && fs::equivalent(viewed, logs[0])) << viewed << " " << logs[0];
  const std::string log = TempTree::ReadFile(logs[0]);
  EXPECT_NE(log.find("Loading game from file '' failed!"), std::string::npos) << log;
  EXPECT_NE(log.find("Init failed, could not load game: No game file was given\n"), std::string::npos) << log;
  EXPECT_TRUE(FilesNamed("config.ini").empty()) << "no volumes are written after a failed start";
  // One line on the terminal with the reason and where the log is.
  EXPECT_EQ(PlayerLine(Err("alone")),
            "kesplayer: Init failed, could not load game: No game file was given. See the log: " + viewed);
}

// Each way a game file can be unplayable is named with the file, on the
// terminal and in the box, which is wrapped to fit the screen and gives the
// container's own reason.
TEST_F(PlayerProcess, AFailedStartNamesTheFileAndWhy) {
  tree.WriteFile("work/notes.txt", "Things to remember.\n");
  tree.WriteFile("notes.kes", "Things to remember.\n");
  tree.WriteFile("broken.kes", std::string("KES3") + std::string(40, '\x7f'));
  {
    // A packed game cut in half: its index is whole, its one entry is not.
    std::string project = "<?xml version=\"1.0\"?>\n<KestraluneAdventure version=\"198\">";
    for (int i = 0; project.size() < 4000; ++i) project += "<!-- " + std::to_string(i * 7919 % 10007) + " -->";
    TMemoryBuffer data;
    data.AddData(project.data(), uint32_t(project.size()));
    TComposedFile builder;
    builder.BeginBuild(-1, kContainerGame, true);
    TString qualified;
    ASSERT_TRUE(builder.AddBuffer(&data, W("game.xml"), 0, qualified));
    ASSERT_TRUE(builder.Write(W(tree.At("whole.kes")), GetGameDataPassword()));
    const std::string whole = TempTree::ReadFile(tree.At("whole.kes"));
    tree.WriteFile("cut.kes", whole.substr(0, whole.size() / 2));
  }
  tree.WriteFile("broken.xod", "<?xml version=\"1.0\"?>\n<KestraluneAdventure version=\"198\"><Game");
  {
    // A packed game that opens, whose project entry is cut short inside.
    const std::string project = "<?xml version=\"1.0\"?>\n<KestraluneAdventure version=\"198\"><Game";
    TMemoryBuffer data;
    data.AddData(project.data(), uint32_t(project.size()));
    TComposedFile builder;
    builder.BeginBuild(-1, kContainerGame, true);
    TString qualified;
    ASSERT_TRUE(builder.AddBuffer(&data, W("game.xml"), 0, qualified));
    ASSERT_TRUE(builder.Write(W(tree.At("damaged.kes")), GetGameDataPassword()));
  }
  const struct {
    std::string argument;
    std::string reason;
  } cases[] = {
      {tree.At("none.kes"), "The game file " + tree.At("none.kes") + " was not found"},
      // Relative: as typed, with the folders it was looked for in.
      {"nosuchgame.kes", "The game file nosuchgame.kes was not found; it was looked for in " + tree.At("work") +
                             "/ (the current folder) and " + PlayerFolder() + " (the player's folder)"},
      {tree.At("game"), tree.At("game") + " is a folder, not a game file"},
      // Relative, from the folder the player was started in.
      {"notes.txt", tree.At("work/notes.txt") + " is not a game file (neither a packed game nor a project file)"},
      {tree.At("broken.kes"), tree.At("broken.kes") +
                                  " cannot be opened as a packed game: it announces 2139062143 entries, more than a "
                                  "container holds"},
      {tree.At("notes.kes"), tree.At("notes.kes") + " cannot be opened as a packed game: it is not a composed file"},
      {tree.At("cut.kes"),
       tree.At("cut.kes") + " cannot be opened as a packed game: entry 0 reaches past the end of the file"},
      {tree.At("broken.xod"), "The game in " + tree.At("broken.xod") + " cannot be read ("},
      {tree.At("damaged.kes"), "The game in " + tree.At("damaged.kes") + " cannot be read ("},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const std::string name = "case" + std::to_string(run++);
    ASSERT_EQ(Wait(Start({"-w", c.argument}, name)), kFailed) << Out(name);
    const std::string log = tree.At(kEarlyLog);
    const std::string line = PlayerLine(Err(name));
    EXPECT_EQ(line.rfind("kesplayer: Init failed, could not load game: " + c.reason, 0), 0u) << Err(name);
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), log.size() + 15)), ". See the log: " + log) << line;
    const std::string shown = Shown(name);
    ASSERT_EQ(shown.rfind("box [Init failed] [", 0), 0u) << shown;
    // Blanks aside (a break after a '/' joins without one), the box says the
    // reason, then where the log is.
    const std::string box = WithoutBlanks(BoxText(shown, "Init failed"));
    EXPECT_EQ(box.rfind(WithoutBlanks(c.reason), 0), 0u) << shown;
    EXPECT_NE(box.find(WithoutBlanks(".The log tells more: " + log)), std::string::npos) << shown;
    EXPECT_NE(TempTree::ReadFile(log).find("Init failed, could not load game: " + c.reason), std::string::npos);
  }
}

// With no sound device the start logs an error and goes on; when a later
// step fails, the box and the terminal give that step's own error.
TEST_F(PlayerProcess, AFailedStartGivesTheFailingStepsErrorNotAnEarlierOne) {
  std::string noFirst = Fixture();
  const std::string first = "<GameFirstCharacter parentLink=\"F\" id=\"0\" tableId=\"0\" LinkAny=\"F\"/>";
  ASSERT_NE(noFirst.find(first), std::string::npos);
  noFirst.replace(noFirst.find(first), first.size(), "");
  tree.WriteFile("game/nofirst.xod", noFirst);
  tree.WriteFile("broken.xod", "<?xml version=\"1.0\"?>\n<KestraluneAdventure version=\"198\"><Game");
  const struct {
    std::string game, reason;
  } cases[] = {
      {tree.At("game/nofirst.xod"), "The game data in " + tree.At("game/nofirst.xod") +
                                        " cannot be loaded (The game must have one character activated as first "
                                        "character in the game settings)"},
      {tree.At("broken.xod"), "The game in " + tree.At("broken.xod") + " cannot be read ("},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game);
    const std::string name = "step" + std::to_string(run++);
    ASSERT_EQ(Wait(Start({"-w", c.game}, name, KES_PLAYER_CHILD, {"ALSOFT_DRIVERS=none-such"})), kFailed) << Out(name);
    const std::string line = PlayerLine(Err(name));
    EXPECT_EQ(line.rfind("kesplayer: Init failed, could not load game: " + c.reason, 0), 0u) << line;
    EXPECT_EQ(line.find("audio device"), std::string::npos) << line;
    const std::string shown = Shown(name);
    EXPECT_EQ(WithoutBlanks(BoxText(shown, "Init failed")).rfind(WithoutBlanks(c.reason), 0), 0u) << shown;
    EXPECT_EQ(shown.find("audio device"), std::string::npos) << shown;
  }
  // The earlier error is not lost: the log has it.
  std::string logs;
  for (const std::string& log : FilesNamed("messages.log")) logs += TempTree::ReadFile(log);
  EXPECT_NE(logs.find("Failed to create the audio device"), std::string::npos) << "no sound device was refused";
}

// The one line of a start without a display, from the real player.
TEST_F(PlayerProcess, WithoutADisplayThePlayerSaysSoAndEnds) {
  const pid_t pid = Start({"-w", tree.At("game/game.xod")}, "nodisplay", KES_PLAYER,
                          {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="});
  EXPECT_EQ(Wait(pid), 1) << Err("nodisplay");
  EXPECT_EQ(PlayerLine(Err("nodisplay")),
            "kesplayer: No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the game has no window to play in");
  EXPECT_EQ(Out("nodisplay"), "");
}

// A display set but unusable: nothing there (SDL would fall back to drawing
// off-screen), or a server that takes the connection and never answers (SDL
// would wait for ever). One line naming it, and the player ends.
TEST_F(PlayerProcess, ADisplayThatCannotBeOpenedOrDoesNotAnswerIsNamedAndThePlayerEnds) {
  fakex::TFakeXServer silent(false);
  ASSERT_TRUE(silent.Listening());
  const struct {
    std::string display, line;
  } cases[] = {
      {":7699", "kesplayer: The X display :7699 (DISPLAY) cannot be opened, so the game has no window to play in"},
      {silent.Display(), "kesplayer: The X display " + silent.Display() +
                             " (DISPLAY) takes the connection but does not answer within 5 s, so the game has no "
                             "window to play in"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    const std::string name = "display" + std::to_string(run++);
    const pid_t pid = Start({"-w", tree.At("game/game.xod")}, name, KES_PLAYER,
                            {"DISPLAY=" + c.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="});
    EXPECT_EQ(Wait(pid, 30), 1) << Err(name);
    EXPECT_EQ(PlayerLine(Err(name)), c.line) << Err(name);
    EXPECT_EQ(Out(name), "");
  }
}

// -h and --help print the usage on standard output and end at once, before
// any log is made.
TEST_F(PlayerProcess, HelpPrintsTheUsageAndEnds) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    const std::string name = std::string("help") + option;
    EXPECT_EQ(Wait(Start({option, "-w", tree.At("game/game.xod")}, name, KES_PLAYER)), 0);
    const std::string out = Out(name);
    EXPECT_EQ(out.rfind("Usage: kesplayer [options] GAME-FILE\n", 0), 0u) << out;
    for (const char* row :
         {"  -w                            in a window instead of full screen\n", "  -lf FILE ",
          "  -s N                          start from the savegame in place 0 (savegame00.dat), whatever the number N "
          "(0 or more)\n",
          "  -h, --help                    this text\n"}) {
      EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
    }
    EXPECT_EQ(PlayerLine(Err(name)), "");
  }
  EXPECT_TRUE(FilesNamed("messages.log").empty());
}

// Unknown options, long forms too: each gets its warning, and the usage
// follows once; the game starts as without them. Info lines stay in the
// log, and the log before the game was known is not left behind.
TEST_F(PlayerProcess, UnknownOptionsAreWarnedAboutWithTheUsageAndTheLogKeepsTheRest) {
  Start({"--window", "-zz", "-w", tree.At("game/game.xod")}, "unknown");
  const std::string log = UserFolder() + "messages.log";
  ASSERT_TRUE(WaitForText(log, "Time needed for loading game")) << Out("unknown") << Err("unknown");
  const std::string err = Err("unknown");
  for (const char* once : {"Unknown command line option '--window' is ignored; the player takes short names only: -w.",
                           "Unknown command line option '-zz' is ignored.", "Usage: kesplayer [options] GAME-FILE"}) {
    const size_t at = err.find(once);
    EXPECT_NE(at, std::string::npos) << once << "\n" << err;
    EXPECT_EQ(err.find(once, at + 1), std::string::npos) << once << "\n" << err;
  }
  EXPECT_LT(err.find("'-zz' is ignored."), err.find("Usage: kesplayer"));
  const std::string text = TempTree::ReadFile(log);
  EXPECT_NE(text.find("Engine Version: "), std::string::npos) << text;
  EXPECT_NE(text.find("Unknown command line option '--window' is ignored;"), std::string::npos) << text;
  EXPECT_EQ(err.find("Engine Version: "), std::string::npos) << "info lines stay off the terminal";
  EXPECT_EQ(Out("unknown").find("Engine Version: "), std::string::npos) << "no log lines on standard output";
  EXPECT_EQ(FilesNamed("messages.log"), std::vector<std::string>{log});
}

// A relative path names the file in the folder the player was started in.
TEST_F(PlayerProcess, ARelativeGamePathIsFoundInTheCurrentFolder) {
  tree.WriteFile("work/here.xod", Fixture());
  Start({"-w", "here.xod"}, "relative");
  ASSERT_TRUE(WaitForText(UserFolder() + "messages.log", "Time needed for loading game"))
      << Out("relative") << Err("relative");
  EXPECT_EQ(Shown("relative"), "");
}

// The start opens the sound device on a thread of its own while SDL starts;
// the game control's sound interface then finds it open: the device's HRTF
// lines come once, and no failure is logged.
TEST_F(PlayerProcess, TheSoundDeviceOpenedBesideSdlServesTheGame) {
  Start({"-w", tree.At("game/game.xod")}, "sound");
  ASSERT_TRUE(WaitForText(UserFolder() + "messages.log", "Time needed for loading game"))
      << Out("sound") << Err("sound");
  const std::string out = Out("sound");
  size_t statuses = 0;
  for (const char* status : {"HRTF not enabled!\n", "HRTF enabled, using "}) {
    for (size_t at = out.find(status); at != std::string::npos; at = out.find(status, at + 1)) ++statuses;
  }
  EXPECT_EQ(statuses, 1u) << out;
  const std::string log = TempTree::ReadFile(UserFolder() + "messages.log");
  EXPECT_EQ(log.find("audio"), std::string::npos) << log;
}

// A save that cannot be written is said in the error box and the log, and
// the savegame that was in the place stays as it was. The game's start
// action saves into bookmark 3; the savegame folder takes no new files.
TEST_F(PlayerProcess, ASaveThatCannotBeWrittenIsShownAndKeepsTheOldSavegame) {
  WriteSavingGame();
  if (HasFatalFailure()) return;
  const std::string folder = UserFolder() + "Savegames";
  fs::create_directories(folder);
  const std::string old = folder + "/bookmark03.dat";
  tree.WriteFile(old.substr(tree.At("").size()), "the savegame of an earlier evening");
  int locked = -1;
  LockFolder(folder, locked);
  if (IsSkipped() || HasFatalFailure()) return;
  Start({"-w", tree.At("game/saving.xod")}, "save");
  const bool shown = WaitForText(tree.At("save.out"), "box [Saving failed]");
  const std::string log = TempTree::ReadFile(UserFolder() + "messages.log");
  UnlockFolder(folder, locked);
  ASSERT_TRUE(shown) << Out("save") << Err("save");
  // The system's reason: root is refused by the immutable folder, anyone
  // else by its mode.
  const std::string line =
      "The game could not be saved to " + old + ": " + std::strerror(locked >= 0 ? EPERM : EACCES) + ".";
  const std::string kept = "The savegame that was there is kept.";
  EXPECT_EQ(BoxText(Shown("save"), "Saving failed"), line + " " + kept) << Shown("save");
  EXPECT_NE(log.find(line + " " + kept), std::string::npos) << log;
  EXPECT_NE(Err("save").find(line), std::string::npos) << "an error reaches the terminal";
  EXPECT_EQ(TempTree::ReadFile(old), "the savegame of an earlier evening");
  EXPECT_FALSE(fs::exists(old + ".part"));
}

// A place that held nothing: the box says why, and claims no savegame kept.
TEST_F(PlayerProcess, ASaveThatCannotBeWrittenWhereNothingWasClaimsNothingKept) {
  WriteSavingGame();
  if (HasFatalFailure()) return;
  const std::string folder = UserFolder() + "Savegames";
  fs::create_directories(folder);
  int locked = -1;
  LockFolder(folder, locked);
  if (IsSkipped() || HasFatalFailure()) return;
  Start({"-w", tree.At("game/saving.xod")}, "save");
  const bool shown = WaitForText(tree.At("save.out"), "box [Saving failed]");
  UnlockFolder(folder, locked);
  ASSERT_TRUE(shown) << Out("save") << Err("save");
  EXPECT_EQ(BoxText(Shown("save"), "Saving failed"), "The game could not be saved to " + folder + "/bookmark03.dat: " +
                                                         std::strerror(locked >= 0 ? EPERM : EACCES) + ".")
      << Shown("save");
  EXPECT_FALSE(fs::exists(folder + "/bookmark03.dat"));
}

// The savegame was renamed over its place, but its folder's sync then failed
// (a failing disk): the new savegame is in place, and the box and the log
// say so and what a power cut may still do, not that the save failed.
TEST_F(PlayerProcess, AFolderSyncThatFailsAfterTheRenameSaysTheNewSavegameIsInPlace) {
  WriteSavingGame();
  if (HasFatalFailure()) return;
  const std::string folder = UserFolder() + "Savegames";
  fs::create_directories(folder);
  const std::string old = folder + "/bookmark03.dat";
  tree.WriteFile(old.substr(tree.At("").size()), "the savegame of an earlier evening");
  const pid_t pid =
      Start({"-w", tree.At("game/saving.xod")}, "unsynced", KES_PLAYER_CHILD, {"KES_TEST_FOLDER_SYNC_FAILS=1"});
  const bool shown = WaitForText(tree.At("unsynced.out"), "box [");
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0) << Err("unsynced");
  ASSERT_TRUE(shown) << Out("unsynced") << Err("unsynced");
  const std::string line =
      "The game was saved to " + old + ", but its folder could not be synced to the disk: " + std::strerror(EIO) + ".";
  const std::string inPlace = "The new savegame is in place; it may not survive a power cut.";
  EXPECT_EQ(BoxText(Shown("unsynced"), "Savegame not synced"), line + " " + inPlace) << Shown("unsynced");
  EXPECT_EQ(Shown("unsynced").find("Saving failed"), std::string::npos) << Shown("unsynced");
  const std::string log = TempTree::ReadFile(UserFolder() + "messages.log");
  EXPECT_NE(log.find(line + " " + inPlace), std::string::npos) << log;
  EXPECT_EQ(log.find("could not be saved"), std::string::npos) << log;
  // The new savegame, whole, where the old one was.
  TComposedFile saved;
  EXPECT_TRUE(saved.Open(W(old), GetSavegamePassword(), -1)) << TempTree::ReadFile(old);
  EXPECT_GT(saved.GetEntryCount(), 0);
  EXPECT_FALSE(fs::exists(old + ".part"));
}

// Under a file-size limit a save fails as on a full disk: the write gets
// its reason and the box says it, where the limit's signal used to end the
// player without a line. The limit is below a savegame's size (about a
// kilobyte here) and above what the terminal's file holds by then; the
// other files past it (the log's later lines) are cut as the system cuts
// them.
TEST_F(PlayerProcess, ASavePastTheFileSizeLimitIsShownAsFailed) {
  WriteSavingGame();
  if (HasFatalFailure()) return;
  const std::string folder = UserFolder() + "Savegames";
  fs::create_directories(folder);
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit limited = before;
  limited.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const pid_t pid = Start({"-w", tree.At("game/saving.xod")}, "limit");
  setrlimit(RLIMIT_FSIZE, &before);
  // Until the box, or the end of a player that the limit's signal killed.
  bool shown = false, ended = false;
  int status = 0;
  for (int i = 0; i < 120 * 20 && !shown && !ended; ++i) {
    shown = TempTree::ReadFile(tree.At("limit.out")).find("box [Saving failed]") != std::string::npos;
    ended = !shown && waitpid(pid, &status, WNOHANG) == pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ended) std::erase(running, pid);
  ASSERT_TRUE(shown) << (ended && WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "")
                     << "\n"
                     << Out("limit") << Err("limit");
  EXPECT_EQ(BoxText(Shown("limit"), "Saving failed"),
            "The game could not be saved to " + folder + "/bookmark03.dat: " + std::strerror(EFBIG) + ".")
      << Shown("limit");
  EXPECT_FALSE(fs::exists(folder + "/bookmark03.dat"));
  EXPECT_FALSE(fs::exists(folder + "/bookmark03.dat.part"));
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
  const std::string line = PlayerLine(Err("nobox"));
  EXPECT_EQ(line.rfind("kesplayer: Unable to open SDL: ", 0), 0u) << Err("nobox");
  EXPECT_NE(line.find(". See the log: " + logs[0]), std::string::npos) << line;
}

// A log file that cannot be written falls back to the default log, and the
// terminal says why and where it went.
TEST_F(PlayerProcess, AnUnusableLogFileFallsBackToTheDefaultLog) {
  tree.WriteFile("plain", "a file, so nothing can be made under it");
  const std::string unusable = tree.At("plain/sub/chosen.log");
  Start({"-w", "-lf", unusable, tree.At("game/game.xod")}, "badlf");
  const std::string fallback = UserFolder() + "messages.log";
  ASSERT_TRUE(WaitForText(fallback, "Time needed for loading game")) << Out("badlf") << Err("badlf");
  EXPECT_EQ(PlayerLine(Err("badlf")), "kesplayer: the log file " + unusable + " cannot be written (" +
                                          std::strerror(ENOTDIR) + "); the log goes to " + tree.At(kEarlyLog) +
                                          " until the game is known, then to messages.log in the game's user folder")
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
  // Refused before any log is opened: the terminal has its line.
  EXPECT_EQ(PlayerLine(Err("second")), "kesplayer: The application is already running.");
  EXPECT_FALSE(TempTree::Exists(tree.At("second.log")));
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
  EXPECT_EQ(BoxText(Shown("editor"), "Init failed"), "No game file was given. The log tells more: " + logs[0])
      << Out("editor");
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

// With -sp the log is in that folder from its first line on: a start that
// fails (here, without a game file) logs there, its box and its terminal line
// point there, and nothing is written under the default folders.
TEST_F(PlayerProcess, WithAUserFolderOfItsOwnAFailedStartLogsThere) {
  tree.MakeDir("mine");
  ASSERT_EQ(Wait(Start({"-sp", tree.At("mine")}, "own")), kFailed) << Out("own");
  const std::string log = tree.At("mine/messages.log");
  EXPECT_NE(TempTree::ReadFile(log).find("Init failed, could not load game: No game file was given\n"),
            std::string::npos)
      << Out("own");
  EXPECT_EQ(BoxText(Shown("own"), "Init failed"), "No game file was given. The log tells more: " + log);
  EXPECT_EQ(PlayerLine(Err("own")),
            "kesplayer: Init failed, could not load game: No game file was given. See the log: " + log);
  EXPECT_TRUE(FilesNamed("messages.log").empty());
}

// A standard stream closed by whoever started the player is opened on
// /dev/null before any file is: the instance lock and the log never take
// its number, and the log gets each warning once.
TEST_F(PlayerProcess, AClosedStandardStreamIsNoneOfThePlayersFiles) {
  const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {1, 2}, {0, 1, 2}};
  int run = 0;
  for (const std::vector<int>& closed : cases) {
    const std::string name = "closed" + std::to_string(run++);
    SCOPED_TRACE(name);
    const std::string log = tree.At(name + ".log");
    const pid_t pid = Start({"-zz", "-w", "-lf", log, tree.At("game/game.xod")}, name, KES_PLAYER, {}, closed);
    ASSERT_TRUE(WaitForText(log, "Time needed for loading game")) << Err(name);
    for (const int fd : closed) {
      std::error_code error;
      EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error), "/dev/null")
          << "descriptor " << fd;
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 0) << Err(name);
    const std::string warning = "Unknown command line option '-zz' is ignored.";
    const std::string text = TempTree::ReadFile(log);
    const size_t at = text.find(warning);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(warning, at + 1), std::string::npos) << "twice in the log:\n" << text;
    for (const auto& entry : fs::recursive_directory_iterator(tree.At("runtime"))) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(TempTree::ReadFile(entry.path().string()).find(warning), std::string::npos) << entry.path();
    }
    if (std::find(closed.begin(), closed.end(), 2) == closed.end()) {
      EXPECT_NE(Err(name).find(warning), std::string::npos) << Err(name);
    }
  }
}

// Whether the process holds the file open.
bool HoldsOpen(pid_t pid, const std::string& path) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code gone;
    if (fs::read_symlink(entry.path(), gone) == path) return true;
  }
  return false;
}

// Once a quit has begun, a second quit signal changes nothing, however late
// it comes: during the shutdown, or up to 30 ms after its last step closed
// the log, while the process ends. Every run ends with 0 and its log whole.
TEST_F(PlayerProcess, ASecondQuitSignalChangesNothing) {
  for (int run = 0; run < 6; ++run) {
    const int delayMs = run * 6;
    const bool fromTheClose = run % 2 == 0;
    const int second = run / 2 % 2 == 0 ? SIGTERM : SIGINT;
    const std::string name = "twice" + std::to_string(run);
    SCOPED_TRACE(name);
    const std::string log = tree.At(name + ".log");
    const pid_t pid = Start({"-w", "-lf", log, tree.At("game/game.xod")}, name, KES_PLAYER);
    ASSERT_TRUE(WaitForText(log, "Time needed for loading game")) << Err(name);
    kill(pid, SIGTERM);
    // Every other run from the log's close, the end of the shutdown.
    if (fromTheClose) {
      for (int i = 0; i < 20000 && HoldsOpen(pid, log); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(pid, second);
    EXPECT_EQ(Wait(pid), 0) << Err(name);
    const std::string text = TempTree::ReadFile(log);
    EXPECT_EQ(text.find('\0'), std::string::npos) << text;
    EXPECT_NE(text.find("Engine Version: "), std::string::npos) << text;
  }
}

// A second start beside a running player on the same user folder is refused
// before it opens any file there: the running player's log stays whole and
// goes on, and the refused start says so on the terminal and in its box.
TEST_F(PlayerProcess, ARefusedSecondStartTouchesNoneOfTheRunningPlayersFiles) {
  tree.MakeDir("mine");
  const std::string log = tree.At("mine/messages.log");
  const pid_t first = Start({"-w", "-sp", tree.At("mine"), tree.At("game/game.xod")}, "first");
  ASSERT_TRUE(WaitForText(log, "Time needed for loading game")) << Err("first");
  const std::string before = TempTree::ReadFile(log);
  const auto files = [&] {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(tree.At("mine"))) {
      if (entry.is_regular_file()) found[entry.path().string()] = TempTree::ReadFile(entry.path().string());
    }
    return found;
  };
  const std::map<std::string, std::string> held = files();
  const pid_t second = Start({"-w", "-sp", tree.At("mine"), tree.At("game/game.xod")}, "second");
  EXPECT_EQ(Wait(second), kFailed);
  EXPECT_EQ(Shown("second"), "box [] [The application is already running.]\n");
  EXPECT_EQ(PlayerLine(Err("second")), "kesplayer: The application is already running.");
  // The running player may have written on meanwhile, at the end of its files.
  const std::map<std::string, std::string> now = files();
  ASSERT_EQ(now.size(), held.size()) << "the refused start made files there";
  for (const auto& [path, text] : held) {
    ASSERT_EQ(now.count(path), 1u) << path;
    EXPECT_EQ(now.at(path).rfind(text, 0), 0u) << path << ":\n" << now.at(path);
  }
  EXPECT_TRUE(FilesNamed("messages.log").empty()) << "the refused start made a log of its own";
  kill(first, SIGTERM);
  EXPECT_EQ(Wait(first), 0) << Err("first");
  const std::string after = TempTree::ReadFile(log);
  EXPECT_EQ(after.rfind(before, 0), 0u) << after;
  EXPECT_EQ(after.find('\0'), std::string::npos) << after;
  EXPECT_EQ(after.find("already running"), std::string::npos) << after;
}

// A relative -sp and -lf are taken from the folder the player was started
// in, once, for everything: the log, the settings and the savegames there,
// nothing beside the game (whose folder becomes the current one when it
// opens), and a failed start points at the log where it is.
TEST_F(PlayerProcess, ARelativeUserFolderAndLogFileAreTakenFromTheCurrentFolder) {
  WriteSavingGame();
  if (HasFatalFailure()) return;
  const pid_t pid = Start({"-w", "-sp", "rel", "../game/saving.xod"}, "sp", KES_PLAYER);
  const std::string saved = tree.At("work/rel/Savegames/bookmark03.dat");
  bool there = false;
  for (int i = 0; i < 60 * 20 && !there; ++i) {
    there = TempTree::Exists(saved);
    if (!there) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0) << Err("sp");
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(tree.At(""))) {
    if (entry.is_regular_file()) found.push_back(entry.path().string());
  }
  EXPECT_TRUE(there) << ::testing::PrintToString(found);
  EXPECT_NE(TempTree::ReadFile(tree.At("work/rel/messages.log")).find("Time needed for loading game"),
            std::string::npos);
  EXPECT_TRUE(TempTree::Exists(tree.At("work/rel/config.ini"))) << ::testing::PrintToString(found);
  EXPECT_FALSE(TempTree::Exists(tree.At("game/rel"))) << ::testing::PrintToString(found);

  // A start that fails once the game's folder is the current one.
  std::string noFirst = Fixture();
  const std::string firstCharacter = "<GameFirstCharacter parentLink=\"F\" id=\"0\" tableId=\"0\" LinkAny=\"F\"/>";
  ASSERT_NE(noFirst.find(firstCharacter), std::string::npos);
  noFirst.replace(noFirst.find(firstCharacter), firstCharacter.size(), "");
  tree.WriteFile("game/nofirst.xod", noFirst);
  ASSERT_EQ(Wait(Start({"-w", "-lf", "logs/rel.log", "../game/nofirst.xod"}, "lf")), kFailed) << Err("lf");
  const std::string log = tree.At("work/logs/rel.log");
  EXPECT_NE(TempTree::ReadFile(log).find("Init failed, could not load game: "), std::string::npos);
  const std::string line = PlayerLine(Err("lf"));
  EXPECT_EQ(line.substr(line.size() - std::min(line.size(), log.size() + 15)), ". See the log: " + log) << line;
  EXPECT_NE(WithoutBlanks(BoxText(Shown("lf"), "Init failed")).find(WithoutBlanks("The log tells more: " + log)),
            std::string::npos)
      << Shown("lf");
  EXPECT_NE(Shown("lf").find("viewer [" + log + "]"), std::string::npos) << Shown("lf");
  EXPECT_FALSE(TempTree::Exists(tree.At("game/logs")));
}

// A log that cannot be written is said once on the terminal, with the
// system's reason and where the lines go instead: for -lf in a folder that
// takes no files, the user folder it falls back to; for a home that takes
// none, that the game runs without a log, and its folders' failure once.
TEST_F(PlayerProcess, ALogThatCannotBeWrittenIsSaidOnceWithItsReason) {
  tree.MakeDir("locked");
  int locked = -1;
  LockFolder(tree.At("locked"), locked);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string refused = tree.At("locked/chosen.log");
  const pid_t pid = Start({"-w", "-lf", refused, tree.At("game/game.xod")}, "lockedlf", KES_PLAYER);
  const bool started = WaitForText(UserFolder() + "messages.log", "Time needed for loading game");
  UnlockFolder(tree.At("locked"), locked);
  ASSERT_TRUE(started) << Err("lockedlf");
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0) << Err("lockedlf");
  const std::string reason = std::strerror(locked >= 0 ? EPERM : EACCES);
  const std::string err = Err("lockedlf");
  EXPECT_EQ(PlayerLine(err), "kesplayer: the log file " + refused + " cannot be written (" + reason +
                                 "); the log goes to " + tree.At(kEarlyLog) +
                                 " until the game is known, then to messages.log in the game's user folder")
      << err;
  size_t told = 0;
  for (size_t at = err.find("chosen.log"); at != std::string::npos; at = err.find("chosen.log", at + 1)) ++told;
  EXPECT_EQ(told, 1u) << err;
  EXPECT_NE(TempTree::ReadFile(UserFolder() + "messages.log").find("chosen.log cannot be written (" + reason + ")"),
            std::string::npos);

  // A home that takes no files: the user folders cannot be made.
  fs::remove_all(tree.At("home/.local"));
  LockFolder(tree.At("home"), locked);
  if (IsSkipped() || HasFatalFailure()) return;
  const pid_t homeless = Start({"-w", tree.At("game/game.xod")}, "lockedhome", KES_PLAYER);
  const bool running = WaitForText(tree.At("lockedhome.err"), "runs without a log", 60);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(homeless, SIGTERM);
  const int status = Wait(homeless);
  UnlockFolder(tree.At("home"), locked);
  const std::string homeErr = Err("lockedhome");
  ASSERT_TRUE(running) << homeErr;
  EXPECT_EQ(status, 0) << homeErr;
  std::istringstream lines(homeErr);
  std::vector<std::string> said;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(tree.At("home")) != std::string::npos) said.push_back(line);
  }
  // The log's line once, and each user folder that cannot be made once.
  EXPECT_EQ(std::count(said.begin(), said.end(),
                       "kesplayer: the log " + tree.At(kEarlyLog) + " cannot be written (" + reason +
                           "); the game runs without a log"),
            1)
      << homeErr;
  size_t logLines = 0;
  for (const std::string& line : said) logLines += line.find("the log ") != std::string::npos;
  EXPECT_EQ(logLines, 1u) << homeErr;
  for (const std::string& folder : {tree.At("home/.local/share/KestraluneStudio/"), UserFolder()}) {
    const std::string line = "The user folder " + folder + " cannot be made (" + reason + "); nothing is kept there.";
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [&](const std::string& s) { return s.find(line) != std::string::npos; }),
              1)
        << line << "\n"
        << homeErr;
  }
  // And at the end, that the volumes could not be kept.
  const std::string last = said.back().substr(said.back().find(": ") + 2);
  EXPECT_EQ(last, "The volumes cannot be written to " + UserFolder() + "config.ini: its folder cannot be made (" +
                      reason + ").")
      << homeErr;
  EXPECT_EQ(said.size(), 4u) << homeErr;
}

// A user folder that takes no files: the terminal says at once, once, that
// the log cannot be written and that the game runs without one; a save
// then fails with its cause, the savegame folder that could not be made.
TEST_F(PlayerProcess, AUserFolderThatTakesNoFilesIsSaidOnTheTerminalAndInTheSaveBox) {
  WriteSavingGame();
  if (HasFatalFailure()) return;
  tree.MakeDir("locked");
  const std::string folder = tree.At("locked");
  int locked = -1;
  LockFolder(folder, locked);
  if (IsSkipped() || HasFatalFailure()) return;
  Start({"-w", "-sp", folder, tree.At("game/saving.xod")}, "nolog");
  const bool shown = WaitForText(tree.At("nolog.out"), "box [Saving failed]");
  UnlockFolder(folder, locked);
  ASSERT_TRUE(shown) << Out("nolog") << Err("nolog");
  const std::string reason = std::strerror(locked >= 0 ? EPERM : EACCES);
  const std::string told =
      "kesplayer: the log " + folder + "/messages.log cannot be written (" + reason + "); the game runs without a log";
  EXPECT_EQ(PlayerLine(Err("nolog")), told);
  EXPECT_EQ(Err("nolog").find(told, Err("nolog").find(told) + 1), std::string::npos) << "once: " << Err("nolog");
  EXPECT_EQ(BoxText(Shown("nolog"), "Saving failed"), "The game could not be saved to " + folder +
                                                          "/Savegames/bookmark03.dat: the savegame folder " + folder +
                                                          "/Savegames could not be made (" + reason + ").")
      << Shown("nolog");
  EXPECT_FALSE(fs::exists(folder + "/messages.log"));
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
                {"KES_TEST_REAL_BOXES=1", "DISPLAY=:97", "WAYLAND_DISPLAY=none", "SDL_VIDEODRIVER=offscreen",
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

// A start refused once the window is open, with SDL's box: the helper that
// shows it must not speak on the player's own display connection, or the
// player's shutdown waits on that connection for good.
TEST_F(ErrorBoxProcess, AStartRefusedWithItsWindowOpenStillEnds) {
  std::string game = Fixture();
  const std::string first = "<GameFirstCharacter parentLink=\"F\" id=\"0\" tableId=\"0\"";
  const size_t at = game.find(first);
  ASSERT_NE(at, std::string::npos);
  game.replace(at, first.size(), "<GameFirstCharacter parentLink=\"F\" id=\"0\" tableId=\"1\"");
  tree.WriteFile("game/nobody.xod", game);
  // A dialog program that fails at once: the box cannot be shown.
  tree.MakeDir("bin");
  tree.WriteFile("bin/zenity", "#!/bin/sh\nexit 1\n");
  chmod(tree.At("bin/zenity").c_str(), 0755);
  const char* path = std::getenv("PATH");
  const pid_t pid = Start({"-w", tree.At("game/nobody.xod")}, "late", KES_PLAYER_CHILD,
                          {"KES_TEST_REAL_BOXES=1", "WAYLAND_DISPLAY=none",
                           "PATH=" + tree.At("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  // Where the X server has core fonts, SDL's own box stands in for the
  // dialog program and waits for its button: it is closed as a person
  // would close it, and the player must then end all the same.
  int status = -1000;
  for (int round = 0; round < 30 && status == -1000; ++round) {
    status = Wait(pid, 1);
    if (status == -1000) CloseTopLevelWindowsNamed("Init failed");
  }
  ASSERT_EQ(status, kFailed) << Out("late") << Err("late");
  EXPECT_NE(Err("late").find("An active character must be defined for a valid game."), std::string::npos)
      << Err("late");
  EXPECT_EQ(Err("late").find("X connection"), std::string::npos) << Err("late");
}

namespace failed_save_box {

enum class TBoxQuit { kSigterm, kSigint, kWindowClose };

void PrintTo(TBoxQuit quit, std::ostream* out) {
  *out << (quit == TBoxQuit::kSigterm ? "SIGTERM" : quit == TBoxQuit::kSigint ? "SIGINT" : "the window's close");
}

// Sends the player's window what a window manager sends when the user closes
// it; false when the process has no window on the display.
bool CloseWindowOf(pid_t pid) {
  player_window::TPlayerWindow window(pid);
  if (!window.Find()) return false;
  window.Close();
  return true;
}

// The failed-save box as SDL shows it, from its helper, waiting for a click: a
// quit while it waits closes it and ends the player, which goes on playing
// no more.
class FailedSaveBox : public PlayerProcess, public ::testing::WithParamInterface<TBoxQuit> {};

TEST_P(FailedSaveBox, AQuitWhileItShowsEndsThePlayer) {
  WriteSavingGame();
  if (HasFatalFailure()) return;
  const std::string folder = UserFolder() + "Savegames";
  fs::create_directories(folder);
  int locked = -1;
  LockFolder(folder, locked);
  if (IsSkipped() || HasFatalFailure()) return;
  // SDL shows the box through the desktop's dialog program here: a stand-in
  // that waits, as a box waits for its click.
  tree.MakeDir("bin");
  tree.WriteFile("bin/zenity", "#!/bin/sh\nexec sleep 120\n");
  chmod(tree.At("bin/zenity").c_str(), 0755);
  const char* path = std::getenv("PATH");
  const pid_t pid =
      Start({"-w", tree.At("game/saving.xod")}, "savebox", KES_PLAYER_CHILD,
            {"KES_TEST_REAL_BOXES=1", "PATH=" + tree.At("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  const std::string log = UserFolder() + "messages.log";
  const bool failed = WaitForText(log, "The game could not be saved to ");
  // The box's helper below the player, and its window up by now.
  std::vector<pid_t> box;
  for (int i = 0; i < 200 && failed && box.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    box = Descendants(pid);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  UnlockFolder(folder, locked);
  ASSERT_TRUE(failed) << Out("savebox") << Err("savebox");
  ASSERT_FALSE(box.empty()) << "no box was shown\n" << TempTree::ReadFile(log);
  ASSERT_EQ(Wait(pid, 1), -1000) << "the box waits for a click\n" << TempTree::ReadFile(log);
  const auto asked = std::chrono::steady_clock::now();
  switch (GetParam()) {
    case TBoxQuit::kSigterm:
      kill(pid, SIGTERM);
      break;
    case TBoxQuit::kSigint:
      kill(pid, SIGINT);
      break;
    case TBoxQuit::kWindowClose:
      ASSERT_TRUE(CloseWindowOf(pid));
      break;
  }
  const int status = Wait(pid, 30);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  const std::string text = TempTree::ReadFile(log);
  EXPECT_EQ(status, 0) << text << Err("savebox");
  // The process's end, the leak check at its exit included.
  EXPECT_LE(took.count(), 5000) << text;
  EXPECT_NE(text.find("The error box was closed: the player was asked to end."), std::string::npos) << text;
  EXPECT_TRUE(AllEnd(box, 10)) << "the box went with the player";
  EXPECT_FALSE(fs::exists(folder + "/bookmark03.dat"));
}

INSTANTIATE_TEST_SUITE_P(Quits, FailedSaveBox,
                         ::testing::Values(TBoxQuit::kSigterm, TBoxQuit::kSigint, TBoxQuit::kWindowClose),
                         [](const ::testing::TestParamInfo<TBoxQuit>& info) {
                           return std::string(info.param == TBoxQuit::kSigterm  ? "sigterm"
                                              : info.param == TBoxQuit::kSigint ? "sigint"
                                                                                : "window_close");
                         });

}  // namespace failed_save_box
