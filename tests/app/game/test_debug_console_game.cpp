// The debug console as the game control's member, on a game made in place:
// the commands that change the game, the listings and the console's layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/player_state.h"
#include "app/support/game_control_fixture.h"
#include "devtools/console/debug_console.h"
#include "foundation/io/paths.h"
#include "foundation/io/standard_paths.h"
#include "runtime/trace_flags.h"
#include "support/temp_tree.h"

namespace apptest {
namespace debug_console_game_test {
namespace {

// Drives the console that belongs to the fixture's game control, so commands act on the same game
// the tests fill and inspect.
class DebugConsoleGameTest : public GameControlTest {
 public:
  TDebugConsole& Console() { return control->GetDebugConsole(); }
  // Sends one line through the console's own parse and execute steps and returns all the output
  // lines it then holds. The tests compare that list as a whole, so they also prove that nothing
  // of an earlier command remains in it.
  std::vector<std::string> Run(const std::string& line) {
    TDebugConsole& c = Console();
    c.SetVisible(true);
    c.SetCommandText(TString::ConstructFromUtf8(line), 0);
    c.ParseCommandLine();
    c.ExecuteCommand();
    std::vector<std::string> out;
    for (const TString& l : c.GetOutputLines()) out.push_back(l.ToStdString());
    return out;
  }
  using Lines = std::vector<std::string>;
};

TEST_F(DebugConsoleGameTest, ConditionAndValueCommands) {
  TKesObjRef door = Make(table::Conditions, Game(), -1, u"Door Open");
  // A condition must be marked as variable before a command may change it; "Fixed" below is the
  // counterpart that has to refuse.
  door.SetBool(ConditionIsVariable, true, kSetSilent);
  TKesObjRef fixed = Make(table::Conditions, Game(), -1, u"Fixed");
  fixed.SetBool(ConditionIsVariable, false, kSetSilent);
  TKesObjRef coins = Make(table::Values, Game(), -1, u"Coins");
  struct Case {
    const char* line;
    Lines out;
  } cases[] = {
      {"SET CONDITION \"Door Open\" TRUE", {"Condition Changed"}},
      {"SET CONDITION \"Door Open\" TRUE", {"Condition Not Changed"}},
      {"set condition \"Door Open\" false", {"Condition Changed"}},
      {"SET CONDITION Fixed TRUE", {"Condition Not Changed"}},
      {"SET CONDITION door TRUE", {"Object door Not Found"}},
      {"SET CONDITION Nobody MAYBE", {"Invalid Command Argument"}},
      {"SET VALUE Coins 12", {"Value Changed"}},
      {"SET   VALUE   Coins   12", {"Value Not Changed"}},
      {"SET VALUE Coins 3000000000", {"Invalid Command Value"}},
      {"SET VALUE Coins x", {"Invalid Command Value"}},
      {"SET VALUE Nothing 1", {"Object Nothing Not Found"}},
      {"SET VALUE Coins 1 2", {"Too Many Arguments"}},
      {"SET VALUE  1", {"Invalid Command Value"}},
  };
  // The cases share one game and depend on their order: the second TRUE reports no change only
  // because the first one took effect, and the second 12 likewise. "Nobody MAYBE" shows that the
  // argument is checked before the name is looked up, and 3000000000 lies above the 32-bit limit
  // of 2147483647.
  for (const Case& k : cases) EXPECT_EQ(Run(k.line), k.out) << k.line;
  EXPECT_FALSE(door.GetBool(ConditionValue));
  // Still 12: the rejected values and the line with too many arguments wrote nothing.
  EXPECT_EQ(coins.GetInt(ValueInt), 12);
  EXPECT_FALSE(fixed.GetBool(ConditionValue));
}

TEST_F(DebugConsoleGameTest, ShownSceneCommandsWithoutAScene) {
  Make(table::Characters, Game(), -1, u"Keeper");
  Make(table::Objects, Game(), -1, u"Rock");
  EXPECT_EQ(Run("SET CHARACTERTOOBJECT Keeper Rock"), Lines{"No Scene Is Shown"});
  // The names are resolved before the shown scene is checked, so a missing object is reported even
  // though no scene is shown either.
  EXPECT_EQ(Run("SET CHARACTERTOOBJECT Keeper Stone"), Lines{"Object Stone Not Found"});
  EXPECT_EQ(Run("SHOW OBJECTANIMATION Rock Spin"), Lines{"No Scene Is Shown"});
  EXPECT_EQ(Run("CHANGE SCENE Harbour"), Lines{"Object Harbour Not Found"});
  TKesObjRef harbour = Make(table::Scenes, Game(), -1, u"Harbour");
  // An existing scene without objects is refused too, with a message of its own.
  EXPECT_EQ(Run("CHANGE SCENE Harbour"), Lines{"The Scene Harbour Has No Objects"});
  harbour.SetBool(SceneIsMenu, true, kSetSilent);
  EXPECT_EQ(Run("SET CHARACTERTOSCENE Keeper Harbour"), Lines{"Scene Is Not A Playable Scene"});
  Reset();
  // SHOW SCENE accepts the same scene although it still has no objects. It prints nothing; its
  // only effect is the scene change that the fixture records as a mark.
  EXPECT_TRUE(Run("SHOW SCENE Harbour").empty());
  EXPECT_EQ(Marks(), Lines{"change Harbour 0 0"});
}

TEST_F(DebugConsoleGameTest, TraceBitsAndListings) {
  // Starts with a bit set that the later steps must carry along: 8 becomes 15 with ALL ON, 11
  // without PICTURE (4), and 9 without ACTION (2). CLEAR TRACE ALL then removes the 8 as well.
  SetConsoleTraceFlags(8);
  EXPECT_EQ(Run("SET TRACE ALL ON"), Lines{"Trace Added"});
  EXPECT_EQ(GetConsoleTraceFlags(), 15);
  EXPECT_EQ(Run("CLEAR TRACE PICTURE"), Lines{"Trace Cleared"});
  EXPECT_EQ(GetConsoleTraceFlags(), 11);
  EXPECT_EQ(Run("SET TRACE ACTION OFF"), Lines{"Trace Cleared"});
  EXPECT_EQ(GetConsoleTraceFlags(), 9);
  EXPECT_EQ(Run("CLEAR TRACE ALL"), Lines{"Trace Cleared"});
  EXPECT_EQ(GetConsoleTraceFlags(), 0);
  EXPECT_EQ(Run("PRINT CONDITIONS"), Lines{"This Game Has No Conditions"});
  EXPECT_EQ(Run("PRINT ANIMATIONS"),
            (Lines{"No Animations Running", "", "Total size of all active animations in graphics memory: 0 Bytes"}));
}

TEST_F(DebugConsoleGameTest, PrintLogOfAnEmptyAndAMissingFile) {
  // The log path is process-wide state, so it is put back at the end for the tests that follow.
  const TString saved = PlayerState.LogPath;
  char path[] = "/tmp/kes_console_printlogXXXXXX";
  // mkstemp creates the file empty, which is the first case; the descriptor stays open to add the
  // text for the second.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  PlayerState.LogPath = TString::ConstructFromUtf8(path);
  EXPECT_EQ(Run("PRINT LOG"), (Lines{"Log Output:", "End Of Log"}));
  ASSERT_EQ(write(fd, "one\ntwo\n", 8), 8);
  close(fd);
  // The empty line before the end mark is what follows the last newline: "one\ntwo\n" splits into
  // three parts.
  EXPECT_EQ(Run("PRINT LOG"), (Lines{"Log Output:", "one", "two", "", "End Of Log"}));
  std::remove(path);
  EXPECT_EQ(Run("PRINT LOG"), Lines{"Failed To Open Log"});
  PlayerState.LogPath = saved;
}

// The log where the player keeps it when no option names one: the path in
// the engine's backslash form, under the user's data folder.
TEST_F(DebugConsoleGameTest, PrintLogReadsTheLogWhereThePlayerKeepsIt) {
  const TString saved = PlayerState.LogPath;
  const char* oldData = std::getenv("XDG_DATA_HOME");
  // Copied, because setenv may invalidate the text getenv points to. Afterwards the pointer only
  // tells whether the variable was set at all, so that an unset one is removed again and not left
  // empty.
  const std::string oldValue = oldData ? oldData : "";
  TempTree tree;
  // Must come before the log folder is asked for below, so that the path leads into the temporary
  // tree and not into the user's own data.
  setenv("XDG_DATA_HOME", tree.Root().c_str(), 1);
  PlayerState.LogPath = TStandardPaths().GetUserLogDir() + u"messages.log";
  // Without a backslash in the path the test would pass without any conversion taking place.
  ASSERT_NE(PlayerState.LogPath.find(u'\\'), TString::npos) << U(PlayerState.LogPath);
  FILE* log = std::fopen(PosixPath(PlayerState.LogPath).c_str(), "w");
  ASSERT_NE(log, nullptr) << PosixPath(PlayerState.LogPath);
  std::fputs("Engine Version: 1\nthe last line\n", log);
  std::fclose(log);
  EXPECT_EQ(Run("PRINT LOG"), (Lines{"Log Output:", "Engine Version: 1", "the last line", "", "End Of Log"}));
  PlayerState.LogPath = saved;
  if (oldData) {
    setenv("XDG_DATA_HOME", oldValue.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

TEST_F(DebugConsoleGameTest, ExecKeepsTheStackAndReportsErrors) {
  lua_State* L = GetLuaState();
  const int top = lua_gettop(L);
  // Each run returns three values. Were they left on the Lua stack, it would be 300 higher after
  // the loop, which the comparison with `top` would show.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Run("EXEC return 1, 2, 3"), Lines{"Success Executing Script"});
  EXPECT_EQ(lua_gettop(L), top);
  const Lines failed = Run("EXEC error('boom')");
  ASSERT_EQ(failed.size(), 1u);
  // Only the start of the message and the script's own text are checked, since Lua adds the
  // position of the error between them.
  EXPECT_EQ(failed[0].rfind("Script Execution Failed:", 0), 0u);
  EXPECT_NE(failed[0].find("boom"), std::string::npos);
  EXPECT_EQ(lua_gettop(L), top);
  // Text only: a precompiled chunk is refused.
  const Lines binary = Run(std::string("EXEC ") + "\x1bLua");
  ASSERT_EQ(binary.size(), 1u);
  EXPECT_EQ(binary[0].rfind("Script Execution Failed:", 0), 0u);
  EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(DebugConsoleGameTest, MarginsFollowTheWindowWidth) {
  // The widths rise because the cases share one console. 1023 and 1024 are the two sides of a
  // step: the first still gives 20, the second 30.
  struct Case {
    int32_t width, margin;
  } cases[] = {{640, 10}, {800, 20}, {1023, 20}, {1024, 30}};  // margins never shrink
  for (const Case& k : cases) {
    Game().SetPoint(GameWindowResolution, TPoint(k.width, 480), kSetSilent);
    Console().UpdateMargins();
    EXPECT_EQ(Console().GetMarginX(), k.margin) << k.width;
    EXPECT_EQ(Console().GetMarginY(), k.margin) << k.width;
  }
}

TEST_F(DebugConsoleGameTest, HomeTogglesTheOverlayOfAnUncomposedGame) {
  // Through the game control's own key path (the fixture's stand-in is skipped).
  TDebugConsole& c = Console();
  ConsoleInputEvent home;
  home.kind = 1;
  home.key = 0x4000004A;
  // The result tells whether the console used up the key, not whether the key had an effect: the
  // overlay toggles here although the answer is false.
  EXPECT_FALSE(c.HandleInput(home));  // closed: the game still gets the key
  EXPECT_TRUE(c.IsPerformanceOverlayVisible());
  c.SetVisible(true);
  EXPECT_TRUE(c.HandleInput(home));
  EXPECT_FALSE(c.IsPerformanceOverlayVisible());
  // The third toggle, so the overlay is visible again; the open console takes the key on this path
  // too.
  EXPECT_TRUE(control->RealConsoleKeyEvent(1, TString(), 0x4000004A, 0));
  EXPECT_TRUE(c.IsPerformanceOverlayVisible());
}

// Sends one text event per byte, as typing would, so the text must be ASCII: a longer UTF-8
// sequence would be split into invalid pieces.
void Feed(TDebugConsole& c, const std::string& text) {
  for (char ch : text) {
    ConsoleInputEvent e;
    e.kind = 3;
    e.text = TString::ConstructFromUtf8(std::string(1, ch));
    c.HandleInput(e);
  }
}
void Press(TDebugConsole& c, int32_t key) {
  ConsoleInputEvent e;
  e.kind = 1;
  e.key = key;
  c.HandleInput(e);
}

TEST_F(DebugConsoleGameTest, NamesCompleteInOneRunAndQuotedWhenSpaced) {
  for (const char16_t* name : {u"Zed", u"keeper3", u"Keeper Two", u"Ann", u"Kite"})
    Make(table::Characters, Game(), -1, name);
  TDebugConsole& c = Console();
  c.SetVisible(true);
  Feed(c, "  change character ");
  // The order ignores case: "keeper3" stands between "Keeper Two" and "Kite".
  EXPECT_EQ(c.ShownCandidates(), (std::vector<std::string>{"Ann", "Keeper Two", "keeper3", "Kite", "Zed"}));
  // By bytes "Kite" would stand between "Keeper Two" and "keeper3" and hide
  // the second.
  Feed(c, "Ke");
  EXPECT_EQ(c.ShownCandidates(), (std::vector<std::string>{"Keeper Two", "keeper3"}));
  // Key 9 takes the first candidate. It replaces the typed "Ke", is quoted because of its space,
  // and leaves the cursor at the end of the line.
  Press(c, 9);
  EXPECT_EQ(c.GetCommandText().ToStdString(), "  change character \"Keeper Two\"");
  EXPECT_EQ(c.GetCursor(), int32_t(c.GetCommandText().size()));
  Press(c, 13);
  // The history keeps the line as it was entered, leading spaces included.
  EXPECT_EQ(c.GetHistory().back().ToStdString(), "  change character \"Keeper Two\"");
  // A scene that does not exist offers no objects.
  Feed(c, "CHANGE SCENE Nowhere ");
  EXPECT_EQ(c.GetCandidateCount(), 0);
}

}  // namespace
}  // namespace debug_console_game_test
}  // namespace apptest
