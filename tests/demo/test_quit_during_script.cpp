// A script that never returns holds the frame's thread: the player still
// ends within two seconds of SIGTERM, SIGINT and the window's close, with exit
// code 0 and one line that names the interrupted script. The games loop in
// a Lua mainLoop handler and in a Tavro behaviour's Update (both past 5 s,
// which is reported once with the stack), and in the Lua start-up script.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/temp_tree.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/support/tree_builder.h"
#include "tiny_game.h"

namespace {

// The behaviour whose Update counts for ever.
std::string LooperCode() {
  namespace tt = tavro_test;
  const bpType intType(TypeKind::Int);
  ClassDef* looper = tt::Class("Looper", {"GameBehaviour"});
  FunctionDef* update = tt::Method(
      "Update", "Looper", bpType(TypeKind::Void), {tt::Param("delta", intType)},
      tt::Block({tt::Define("spins", new bpType(TypeKind::Int), tt::Int(0)),
                 tt::While(tt::Bool(true),
                           tt::Block({tt::Assign(tt::Var("spins"),
                                                 tt::Call(tt::Member(tt::Var("spins"), "Add"), {tt::Int(1)}))}))}));
  update->isOverride = 1;
  looper->functions = {update};
  const std::string code = tt::CodeText({looper});
  delete looper;
  return code;
}

}  // namespace

// After the tree builder's use above: Xlib defines Bool and other macros.
#include "player_process.h"

namespace {

using namespace tiny_game;
using namespace player_process;

enum class TQuit { kSigterm, kSigint, kWindowClose };

struct TLoopingGame {
  const char* what;
  const char16_t* lua;  // null: the Tavro behaviour
  // In the log once the script loops.
  const char* looping;
  // The interrupted script's line names it so.
  const char* line;
  // The slow call's report, when the loop runs past its time before the quit.
  const char* slowReport;
  // In the log when the report holds a stack of its own.
  const char* slowStack;
};

const TLoopingGame kLuaGames[] = {
    {"a Lua mainLoop handler",
     u"system.pauseOnFocusLost = false\n"
     u"function onMainLoop()\n  print('looping now')\n  while true do end\nend\n"
     u"registerEventHandler('mainLoop', 'onMainLoop')\n",
     "looping now", "The Lua hook function 'onMainLoop' was interrupted at ",
     "The Lua hook function 'onMainLoop' has run for more than 5 s on the frame's thread, at ", "stack traceback:"},
    {"the Lua start-up script", u"print('looping now')\nlocal n = 0\nwhile true do n = n + 1 end\n", "looping now",
     "' was interrupted at [string ", nullptr, nullptr},
};
// The interpreter's failure and its report of the slow run each name the
// behaviour's function in their trace, the report also in its line.
const TLoopingGame kTavroGame = {
    "a Tavro behaviour's Update",
    nullptr,
    "Time needed for loading game",
    "fail: script interrupted: the player was asked to quit",
    "The Tavro script Looper::Update has run for more than 5 s on the frame's thread, at\nLooper::Update+0x",
    nullptr};

void WriteLoopingGame(const std::string& folder, const TLoopingGame& game) {
  if (game.lua != nullptr) {
    WriteGame(folder, game.lua);
    return;
  }
  const std::string code = LooperCode();
  ASSERT_FALSE(code.empty());
  WriteGame(folder, nullptr, [&](TKestraluneGame& db) {
    TKesObjRef object = db.GetGameObject();
    TKesObjRef block = Make(db, tb::BlockContainers, u"Behaviours", object, GameBlockContainers);
    block.SetStr(BlockContainerCode, TString::ConstructFromUtf8(code), kSetSilent);
    TKesObjRef component = Make(db, tb::Components, u"LooperBehaviour", object, GameBehaviours);
    component.SetInt(ComponentType, 8, kSetSilent);  // a script behaviour
    component.SetStr(ComponentData, u"{'sh':'Looper'}", kSetSilent);
  });
}

// Each way to quit while the game's script loops.
void QuitWhileLooping(const TLoopingGame& game) {
  for (const TQuit quit : {TQuit::kSigterm, TQuit::kSigint, TQuit::kWindowClose}) {
    const std::string how = quit == TQuit::kSigterm  ? "SIGTERM"
                            : quit == TQuit::kSigint ? "SIGINT"
                                                     : "the window's close";
    SCOPED_TRACE(std::string(game.what) + ", " + how);
    TempTree tree;
    const std::string folder = tree.At("beach");
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    WriteLoopingGame(folder, game);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
    const TPlayer player = StartPlayer(folder, folder + "/beach.kes");
    ASSERT_NE(player.pid, 0);
    TPlayerWindow window(player.pid);
    const bool looping = window.WaitForIt(120) && WaitForText(player.log, game.looping, 120);
    if (!looping) WaitFor(player.pid, std::chrono::milliseconds(0));
    ASSERT_TRUE(looping) << ReadWholeFile(player.log);
    // Well inside the loop, and past the frame a healthy game takes; past
    // the slow call's time where its report is looked for.
    const int waitMs = game.slowReport != nullptr ? 6000 : game.lua != nullptr ? 300 : 1500;
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    if (quit != TQuit::kWindowClose) {
      kill(player.pid, quit == TQuit::kSigterm ? SIGTERM : SIGINT);
    } else {
      window.Close();
    }
    const std::chrono::milliseconds took = TimeUntilGone(window, std::chrono::seconds(10));
    const int status = WaitFor(player.pid, std::chrono::seconds(30));
    const std::string log = ReadWholeFile(player.log), err = ReadWholeFile(folder + "/player.err");
    EXPECT_EQ(status, 0) << log << err;
    EXPECT_LE(took.count(), 2000) << log;
    EXPECT_EQ(CountOf(log, game.line), 1) << log;
    if (game.slowReport != nullptr) {
      EXPECT_EQ(CountOf(log, game.slowReport), 1) << log;
      if (game.slowStack != nullptr) {
        EXPECT_TRUE(Has(log, game.slowStack)) << log;
      }
    }
    if (game.lua == nullptr) {
      EXPECT_EQ(CountOf(log, "Looper::Update+0x"), 2) << log;
    }
    EXPECT_FALSE(Has(log, "Abnormal program termination")) << log;
    EXPECT_FALSE(HasSanitizerReport(err)) << err;
  }
}

TEST(QuitDuringScript, ALuaScriptThatNeverReturnsEndsWithinTwoSecondsOfTheQuit) {
  for (const TLoopingGame& game : kLuaGames) QuitWhileLooping(game);
}

TEST(QuitDuringScript, ATavroUpdateThatNeverReturnsEndsWithinTwoSecondsOfTheQuit) { QuitWhileLooping(kTavroGame); }

}  // namespace
