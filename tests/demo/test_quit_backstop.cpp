// Places where the scripts' interrupt cannot reach the frame's thread: a
// Lua loop in a coroutine, a finalizer or a message handler, a pattern match
// inside C, a child process waited for, a Tavro destructor and a Lua
// finalizer at the shutdown, and a picture that is slow to draw. Each game is ended by SIGTERM, SIGINT
// and the window's close: the player shuts down within 5 s, with exit code
// 0 and one line naming what held it (the backstop's, or the interrupt's
// where the interrupt does reach it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/temp_tree.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/support/tree_builder.h"
#include "tiny_game.h"

namespace quit_backstop {

// A behaviour that does nothing until it goes: its destructor counts for ever.
std::string EndlessDestructorCode() {
  namespace tt = tavro_test;
  ClassDef* keeper = tt::Class("Keeper", {"GameBehaviour"});
  keeper->destructor = new FunctionDef(keeper, kDestructor);
  keeper->destructor->body = tt::Block(
      {tt::Define("spins", new bpType(TypeKind::Int), tt::Int(0)),
       tt::While(tt::Bool(true), tt::Block({tt::Assign(tt::Var("spins"), tt::Call(tt::Member(tt::Var("spins"), "Add"),
                                                                                  {tt::Int(1)}))}))});
  const std::string code = tt::CodeText({keeper});
  delete keeper;
  return code;
}

}  // namespace quit_backstop

// After the tree builder's use above: Xlib defines Bool and other macros.
#include "player_process.h"

namespace quit_backstop {

namespace fs = std::filesystem;
using namespace tiny_game;
using namespace player_process;

enum class TQuit { kSigterm, kSigint, kWindowClose };

struct THold {
  const char* name;
  // The body of the game's mainLoop handler, after it has said "looping
  // now"; null for the games below that hold the thread otherwise.
  const char16_t* handler;
  // In the log once the thread is held, or about to be.
  const char* held;
  // What the backstop's line names, and the log names where the interrupt
  // ends the hold.
  const char* holder;
  // The line of an interrupt that reaches the place; null where none can.
  const char* interrupted;
};

constexpr char kBackstop[] =
    "The player did not end within 3 s of interrupting its scripts for the quit; the frame's "
    "thread is held in ";
// In the backstop's line ("held in the Lua hook function ...") and in the
// interrupt's ("The Lua hook function ... was interrupted").
constexpr char kHandler[] = "Lua hook function 'onMainLoop'";

const THold kHolds[] = {
    // A coroutine made before the interrupt has hook fields of its own.
    {"coroutine", u"coroutine.resume(coroutine.create(function() while true do end end))", "looping now", kHandler,
     "The Lua hook function 'onMainLoop' was interrupted at "},
    // Lua runs finalizers with its hooks off.
    {"finalizer", u"setmetatable({}, {__gc = function() while true do end end})\ncollectgarbage()", "looping now",
     kHandler, nullptr},
    // The script's error goes to the handler, which loops; the interrupt
    // unwinds past it as a memory error, which calls no handler.
    {"message_handler", u"xpcall(function() error('no way on') end, function() while true do end end)", "looping now",
     kHandler, "The Lua hook function 'onMainLoop' was interrupted at "},
    // Backtracking inside C: no Lua instruction runs.
    {"pattern_match", u"string.find(('a'):rep(40), ('a*'):rep(40) .. 'b')", "looping now", kHandler, nullptr},
    {"child_process", u"os.execute('sleep 600')", "looping now", kHandler, nullptr},
    // The quit is taken at once; the shutdown's release of the behaviour
    // loops, and the shutdown's grace interrupts it.
    {"tavro_destructor", nullptr, "Time needed for loading game", "Keeper::", "script interrupted"},
    // A finalizer kept until the Lua state closes: the shutdown's own hold,
    // after the quit was taken.
    {"shutdown_finalizer", nullptr, "ready to end", "the player's shutdown", nullptr},
    // The scene's picture: librsvg fills its path far longer than the test
    // waits.
    {"slow_svg", nullptr, "Time needed for loading game", "the decoding of the picture '", nullptr},
};

// One path of many long crossing edges: a picture under every limit of the
// picture layer (elements, size, filters, path data, styles, text) whose
// filling alone takes librsvg far longer than the test waits (about 30 s
// for rsvg-convert on one thread).
void WriteSlowSvg(const std::string& path) {
  std::ofstream out(path);
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"240\"><path d=\"M0 0";
  uint32_t seed = 1;
  auto next = [&seed] {
    seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return (seed >> 8) % 320;
  };
  for (int i = 0; i < 6000; ++i) {
    const uint32_t top = next();
    out << " L" << top << " 0 L" << next() << " 240";
  }
  out << "Z\"/></svg>\n";
}

void WriteHoldingGame(const std::string& folder, const THold& hold, std::vector<std::string>& files) {
  // The project last: the pack takes the last file for it.
  files = {"beach.png", "game.xml"};
  if (hold.handler != nullptr) {
    const std::u16string script = std::u16string(
                                      u"system.pauseOnFocusLost = false\n"
                                      u"function onMainLoop()\n  print('looping now')\n") +
                                  hold.handler + u"\nend\nregisterEventHandler('mainLoop', 'onMainLoop')\n";
    WriteGame(folder, script.c_str());
    return;
  }
  if (std::string(hold.name) == "shutdown_finalizer") {
    WriteGame(folder, u"kept = setmetatable({}, {__gc = function() while true do end end})\nprint('ready to end')\n");
    return;
  }
  if (std::string(hold.name) == "slow_svg") {
    WriteSlowSvg(folder + "/beach.svg");
    files.insert(files.begin(), "beach.svg");
    WriteGame(folder, nullptr, [](TKestraluneGame& db) {
      TKesObjRefList scenes;
      db.GetTableObjects(tb::Scenes, scenes, true);
      ASSERT_EQ(scenes.size(), 1u);
      TSprite sprite;
      sprite.SetPath(TCompactString(u"beach.svg"));
      TKesObjRef scene = scenes[0];
      scene.SetSprite(SceneSprite, sprite, kSetSilent);
    });
    return;
  }
  const std::string code = EndlessDestructorCode();
  ASSERT_FALSE(code.empty());
  WriteGame(folder, nullptr, [&](TKestraluneGame& db) {
    TKesObjRef object = db.GetGameObject();
    TKesObjRef block = Make(db, tb::BlockContainers, u"Behaviours", object, GameBlockContainers);
    block.SetStr(BlockContainerCode, TString::ConstructFromUtf8(code), kSetSilent);
    TKesObjRef component = Make(db, tb::Components, u"KeeperBehaviour", object, GameBehaviours);
    component.SetInt(ComponentType, 8, kSetSilent);  // a script behaviour
    component.SetStr(ComponentData, u"{'sh':'Keeper'}", kSetSilent);
  });
}

// The player has shut down once it holds its log no more (closing the log
// is its last step) or is gone; the sanitizers' leak check after that is not
// the player's. The time from now until then, at most `limit`.
std::chrono::milliseconds TimeUntilShutDown(pid_t pid, const std::string& log, std::chrono::milliseconds limit) {
  const auto from = std::chrono::steady_clock::now();
  const fs::path logPath = fs::weakly_canonical(log);
  auto holdsLog = [&] {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      std::error_code readError;
      if (fs::read_symlink(fd.path(), readError) == logPath) return true;
    }
    return false;
  };
  while (holdsLog() && std::chrono::steady_clock::now() - from < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
}

// The cases' names in CTest's list.
void PrintTo(const THold& hold, std::ostream* out) { *out << hold.name; }
void PrintTo(TQuit quit, std::ostream* out) {
  *out << (quit == TQuit::kSigterm ? "SIGTERM" : quit == TQuit::kSigint ? "SIGINT" : "the window's close");
}

class QuitBackstop : public ::testing::TestWithParam<std::tuple<THold, TQuit>> {};

TEST_P(QuitBackstop, EndsThePlayerWithinFiveSecondsOfTheQuit) {
  const auto& [hold, quit] = GetParam();
  TempTree tree;
  const std::string folder = tree.At("beach");
  fs::create_directories(folder);
  std::vector<std::string> files;
  WriteHoldingGame(folder, hold, files);
  if (HasFatalFailure()) return;
  std::vector<std::string> pack{"pack", "beach.kes"};
  pack.insert(pack.end(), files.begin(), files.end());
  ASSERT_EQ(RunKestool(folder, pack).status, 0);
  std::vector<std::string> environment;
  // librsvg may work on every core: one is enough to hold the thread.
  if (std::string(hold.name) == "slow_svg") environment.push_back("RAYON_NUM_THREADS=1");
  if (std::string(hold.name) == "tavro_destructor") {
    // A destructor that fails keeps the fields it had not reached (nothing
    // tells which it had released), which the leak check at the exit
    // reports; the player's end is what is looked at here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");
  }
  const TPlayer player = StartPlayer(folder, folder + "/beach.kes", {}, environment);
  ASSERT_NE(player.pid, 0);
  TPlayerWindow window(player.pid);
  const bool held = window.WaitForIt(120) && WaitForText(player.log, hold.held, 120);
  if (!held) WaitFor(player.pid, std::chrono::milliseconds(0));
  ASSERT_TRUE(held) << ReadWholeFile(player.log);
  // Inside the hold, well past a healthy frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<pid_t> children = ChildrenOf(player.pid);
  if (quit == TQuit::kWindowClose) {
    window.Close();
  } else {
    kill(player.pid, quit == TQuit::kSigterm ? SIGTERM : SIGINT);
  }
  const std::chrono::milliseconds took = TimeUntilShutDown(player.pid, player.log, std::chrono::seconds(10));
  const int status = WaitFor(player.pid, std::chrono::seconds(30));
  // What the player waited for outlives it: the sleeping child.
  for (pid_t child : children) kill(child, SIGKILL);
  const std::string log = ReadWholeFile(player.log), err = ReadWholeFile(folder + "/player.err");
  EXPECT_EQ(status, 0) << log << err;
  EXPECT_LE(took.count(), 5000) << log;
  const int backstops = CountOf(log, kBackstop);
  EXPECT_LE(backstops, 1) << log;
  if (backstops == 1) {
    const size_t at = log.find(kBackstop) + sizeof kBackstop - 1;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_TRUE(Has(line, hold.holder)) << line;
    if (std::string(hold.name) == "slow_svg") {
      EXPECT_TRUE(Has(line, "beach.svg'")) << line;
    }
  } else {
    // Only where the interrupt reaches the place may it end the hold itself.
    ASSERT_NE(hold.interrupted, nullptr) << "no line names what held the thread\n" << log;
    EXPECT_EQ(CountOf(log, hold.interrupted), 1) << log;
    EXPECT_TRUE(Has(log, hold.holder)) << log;
  }
  EXPECT_FALSE(Has(log, "Abnormal program termination")) << log;
  EXPECT_FALSE(HasSanitizerReport(err)) << err;
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<THold, TQuit>>& info) {
  const TQuit quit = std::get<1>(info.param);
  return std::string(std::get<0>(info.param).name) + "_" +
         (quit == TQuit::kSigterm  ? "sigterm"
          : quit == TQuit::kSigint ? "sigint"
                                   : "window_close");
}

INSTANTIATE_TEST_SUITE_P(Holds, QuitBackstop,
                         ::testing::Combine(::testing::ValuesIn(kHolds),
                                            ::testing::Values(TQuit::kSigterm, TQuit::kSigint, TQuit::kWindowClose)),
                         CaseName);

}  // namespace quit_backstop
