// The Log, Lua Execute, Lua Handlers and Lua Errors pages: the log tail's
// periods, its restart after the log was cleared, typed Lua run in the game's
// state, the handler groups in order, and the rows, selection and source of
// recorded Lua errors.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devtools/devtools_services.h"
#include "devtools/link/lua_error_list.h"
#include "devtools/null_services.h"
#include "devtools/toolwindow/data_providers.h"
#include "devtools/toolwindow/developer_tool.h"
#include "devtools/toolwindow/lua_pages.h"
#include "foundation/gui_event.h"
#include "foundation/log.h"
#include "gui/list_box.h"
#include "gui/widgets.h"
#include "lua/support/lua_session.h"
#include "objectmodel/object_path.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace lua_pages_test {

namespace {

namespace id = schema::id;

// Null services with two answers the tests can set through public fields. The log pages read
// logPath and the handlers page reads names. A test installs the object with SetDevToolsServices
// and takes it out again before the object leaves scope.
class PageServices : public TNullDevToolsServices {
 public:
  TString GetLogFilePath() override { return logPath; }
  void GetScriptHandlerNames(TScriptHandlerNames& out) override { out = names; }
  TString logPath;
  TScriptHandlerNames names;
};

// The run holds no newline, so text appended to a file made from it continues its single line.
std::string Bytes(size_t count, char fill) { return std::string(count, fill); }

// The stream closes on return, so the bytes are in the file before the next tail step reads it.
void Append(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// The frames (counted from 1) on which the tail read something.
std::vector<int32_t> ReadFrames(LogTailState& state, LogTailRule rule, const std::string& path, ToolTextView& view,
                                int32_t frames, const std::function<void(int32_t)>& beforeFrame) {
  std::vector<int32_t> read;
  for (int32_t frame = 1; frame <= frames; ++frame) {
    // The callback runs before the step, so a line written in a frame can already be picked up by
    // that frame's read.
    beforeFrame(frame);
    if (StepLogTail(state, rule, path, view)) read.push_back(frame);
  }
  return read;
}

Event KeyUp(int32_t key) { return MakeKeyEvent(EventType::KeyUp, key, false, false, false, false); }

// ---- the log tail

TEST(LogTail, ReadsOnThePeriodOfEachPage) {
  struct Case {
    const char* name;
    LogTailRule rule;
    size_t initialBytes;
    int32_t frames;
    std::vector<int32_t> readFrames;
  };
  // readFrames follows from the period: 1, 1 + 31 = 32 and 32 + 31 = 63, with the next at 94, past
  // the 70 frames run. For the long file it is 1 and 1 + 301 = 302, within 320.
  const Case cases[] = {
      // The whole file on the first frame, then every 31 frames.
      {"log page", LogTailRule::kLogPage, 10000, 70, {1, 32, 63}},
      {"lua execute below 100,000 bytes", LogTailRule::kLuaExecute, 10000, 70, {1, 32, 63}},
      // Past 100,000 bytes the Lua Execute page reads every 301 frames.
      {"lua execute past 100,000 bytes", LogTailRule::kLuaExecute, 150000, 320, {1, 302}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::string path = tree.At("messages.log");
    tree.WriteFile("messages.log", Bytes(c.initialBytes, 'a'));
    LogTailState state;
    ToolTextView view;
    std::string expected = Bytes(c.initialBytes, 'a');
    // A new line every frame: what is read is everything written so far.
    const auto read = ReadFrames(state, LogTailRule(c.rule), path, view, c.frames, [&](int32_t frame) {
      // Nothing is added before the first read, which therefore sees just the initial bytes.
      if (frame > 1) {
        const std::string line = "line " + std::to_string(frame) + "\n";
        Append(path, line);
        expected += line;
      }
    });
    EXPECT_EQ(read, c.readFrames);
    // After the last read the view holds the file up to that frame's line.
    std::string upTo = Bytes(c.initialBytes, 'a');
    for (int32_t frame = 2; frame <= c.readFrames.back(); ++frame) upTo += "line " + std::to_string(frame) + "\n";
    EXPECT_EQ(view.GetWidgetText(), upTo);
    // The offset counts the bytes consumed so far, so it equals the length of the shown text as
    // long as the file has not been cleared.
    EXPECT_EQ(state.offset, int64_t(upTo.size()));
  }
}

TEST(LogTail, TheFirstFrameShowsTheWholeFileAndFrame32TheNewBytes) {
  TempTree tree;
  const std::string path = tree.At("messages.log");
  tree.WriteFile("messages.log", Bytes(10000, 'x'));
  LogTailState state;
  ToolTextView view;
  ASSERT_TRUE(StepLogTail(state, LogTailRule::kLogPage, path, view));
  EXPECT_EQ(view.GetWidgetText().size(), 10000u);
  Append(path, "new text\n");
  // Frames 2 to 31 are the 30 idle calls between two reads. The new bytes are in the file already,
  // yet the view must not change until the 31st call after the first read.
  for (int32_t frame = 2; frame <= 31; ++frame) {
    EXPECT_FALSE(StepLogTail(state, LogTailRule::kLogPage, path, view)) << frame;
    EXPECT_EQ(view.GetWidgetText().size(), 10000u);
  }
  ASSERT_TRUE(StepLogTail(state, LogTailRule::kLogPage, path, view));
  EXPECT_EQ(view.GetWidgetText(), Bytes(10000, 'x') + "new text\n");
  // The added text continues the long first line, and its newline opens an empty second one.
  EXPECT_EQ(view.GetLines().size(), 2u);
}

TEST(LogTail, AClearedLogEmptiesTheViewAndIsReadFromItsStart) {
  TempTree tree;
  const std::string path = tree.At("messages.log");
  tree.WriteFile("messages.log", Bytes(5000, 'o'));
  LogTailState state;
  ToolTextView view;
  ASSERT_TRUE(StepLogTail(state, LogTailRule::kLogPage, path, view));
  // Cleared, then a short line written: the file is shorter than the offset.
  tree.WriteFile("messages.log", "after clear\n");
  // Puts the counter where 30 idle calls would have left it, so the next step is due to read.
  // Without this the call would return false and the view would keep the old 5000 bytes.
  state.frameCounter = 30;
  ASSERT_TRUE(StepLogTail(state, LogTailRule::kLogPage, path, view));
  EXPECT_EQ(view.GetWidgetText(), "after clear\n");
  // "after clear" and its newline are 12 bytes. The old offset of 5000 lies beyond them, which is
  // what makes the tail start again from 0.
  EXPECT_EQ(state.offset, 12);
  // A missing file reads nothing and keeps what is shown.
  state.frameCounter = 30;
  // The step is due here too, so the false comes from the file that cannot be read and not from
  // the period.
  EXPECT_FALSE(StepLogTail(state, LogTailRule::kLogPage, tree.At("missing.log"), view));
  EXPECT_EQ(view.GetWidgetText(), "after clear\n");
}

// The tail reads the log under the log's format mutex; an analysis command
// that fails between StartStyling and EndStyling logs while it holds the
// styling lock, which the view takes to show the text. Side by side, many
// rounds, neither may wait on the other for good, and every failure shows.
TEST(LogTail, RunsBesideAnAnalysisThatFailsWhileStyling) {
  TempTree tree;
  const std::string path = tree.At("messages.log");
  FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  // SetLogFile is given the address of this pointer, so both cell and the open file have to stay
  // in place until the log is detached at the end of the test.
  FILE* cell = file;
  SetLogFile(&cell);
  std::atomic<bool> done{false};
  std::thread watchdog([&done] {
    // 1200 waits of 50 ms give the test about 60 seconds. After that _Exit ends the process
    // without running destructors, which could themselves wait on the stuck threads.
    for (int i = 0; i < 1200 && !done.load(); ++i) SDL_Delay(50);
    if (!done.load()) {
      std::fprintf(stderr, "deadlock: the log tail and the analysis wait on each other\n");
      std::_Exit(1);
    }
  });
  constexpr int64_t kRounds = 150;
  {
    // Lives in an inner block so that it is destroyed before done is set. The watchdog then covers
    // a hang in its shutdown as well as one in the rounds.
    ScriptEditor analysis(true, nullptr);
    LogTailState state;
    ToolTextView view;
    // The worker's own first command ("cleanUp()") has run.
    while (analysis.CommandsRun() < 1) SDL_Delay(1);
    for (int64_t round = 0; round < kRounds; ++round) {
      // Taken before the command is queued. Read afterwards, the count could already include a
      // quick command, and the loop below would wait for a change that never comes.
      const int64_t before = analysis.CommandsRun();
      // Fails while the styling lock is held, so the error is logged from inside it. The dot after
      // the number keeps the later search exact: "round 1." does not match "round 10.".
      analysis.QueueCommand("editor:StartStyling(0, 0) error('round " + std::to_string(round) + ".')");
      while (analysis.CommandsRun() == before) {
        // Makes a read due in each pass, so the tail takes the log mutex as often as possible
        // while the command runs.
        state.frameCounter = 30;
        StepLogTail(state, LogTailRule::kLogPage, path, view);
      }
    }
    // One more due read, since the last failure may have been logged after the loop's final step.
    state.frameCounter = 30;
    StepLogTail(state, LogTailRule::kLogPage, path, view);
    const std::string shown = view.GetWidgetText();
    // The checks here must not return early: leaving the test with the watchdog still joinable
    // would terminate the program.
    for (int64_t round = 0; round < kRounds; ++round)
      EXPECT_NE(shown.find("round " + std::to_string(round) + "."), std::string::npos) << round;
  }
  // Has to come before the join, or the join would last until the watchdog gives up and ends the
  // process.
  done = true;
  watchdog.join();
  // Detached before the file is closed, so that no later message is written to a closed file.
  SetLogFile(nullptr);
  std::fclose(file);
}

TEST(LogTail, ThePagesFollowTheGameControlsLogFromTheirBuild) {
  TempTree tree;
  PageServices services;
  tree.WriteFile("messages.log", "first\n");
  SetDevToolsServices(&services);
  // The game control holds the log's path in the engine's backslash form,
  // as the player sets it; a path in the system's form is read as well.
  for (const TString& path : {tree.Wide("messages.log"), W(tree.At("messages.log"))}) {
    SCOPED_TRACE(U(path));
    services.logPath = path;
    // A new tool for each form of the path, built after logPath is set, so neither round can pass
    // on text the other has read.
    TDeveloperTool tool;
    tool.Build(1000, 800);
    for (int32_t tab : {1, 11}) {
      SCOPED_TRACE(tab);
      tool.OpenTab(tab);
      ASSERT_TRUE(tool.pageRefreshActive);
      // Calls the page's refresh directly in place of a frame. A newly opened page reads on its
      // first refresh, so one call is enough to show the file.
      tool.pageRefresh();
      ToolTextView* view = tab == 1 ? dynamic_cast<LogPage*>(tool.GetPage())->view
                                    : dynamic_cast<LuaExecutePage*>(tool.GetPage())->output;
      EXPECT_EQ(view->GetWidgetText(), "first\n");
      EXPECT_FALSE(view->IsEnabled());
      EXPECT_FALSE(view->IsMultiLine());
    }
  }
  // The services are a local object, so the global pointer is cleared before they go. The tools
  // that used them are already destroyed.
  SetDevToolsServices(nullptr);
}

// ---- Lua Execute

TEST(LuaExecute, ReturnAndKeypadEnterRunTheTextOtherKeysDoNothing) {
  luatest::TLuaSession session;
  lua_State* L = session.L();
  struct Case {
    const char* text;
    int32_t key;
    bool runs;
  };
  // The text counts its runs in ran, so "1" also rules out a second run. The row that returns
  // three values checks that results are dropped however many there are.
  const Case cases[] = {
      {"ran = (ran or 0) + 1 return 1", 58, true},
      {"ran = (ran or 0) + 1 return 1, 2, 3", 103, true},
      {"ran = (ran or 0) + 1 return 1", 59, false},
      {"ran = (ran or 0) + 1 return 1", 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    session.Eval("ran = nil");
    ScriptEditor input(false, nullptr);
    input.SetSource(c.text);
    // A marker below whatever the run pushes. The same top and a 7 still in place show that the
    // run neither left values behind nor popped one too many.
    lua_pushinteger(L, 7);  // something already on the stack
    const int top = lua_gettop(L);
    Event event = KeyUp(c.key);
    // The result is true for keys that run nothing as well, so whether the text ran is judged by
    // ran and by the input being emptied.
    EXPECT_TRUE(RunLuaInput(input, &event));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    lua_pop(L, 1);
    EXPECT_EQ(session.Expr("ran"), c.runs ? "1" : "nil");
    EXPECT_EQ(input.GetWidgetText(), c.runs ? "" : c.text);
  }
  // A key press is not a release.
  ScriptEditor input(false, nullptr);
  input.SetSource("ran = 5");
  // Uses the key that would run the text on release, so the event type alone makes the difference.
  Event press = MakeKeyEvent(EventType::KeyDown, 58, false, false, false, false);
  EXPECT_TRUE(RunLuaInput(input, &press));
  EXPECT_EQ(session.Expr("ran"), "nil");
}

TEST(LuaExecute, FailuresAreLoggedAndKeepTheText) {
  luatest::TLuaSession session;
  lua_State* L = session.L();
  // A precompiled chunk that would set ran if it were loaded, so the nil check at the end of the
  // loop shows that it was refused before running.
  const std::string binary = session.Eval("return string.dump(function() ran = 1 end)");
  ASSERT_FALSE(binary.empty());
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // Level 0 in error() adds no position, so "boom" directly follows the prefix. The syntax error
  // names its chunk after the typed text.
  const Case cases[] = {
      {"syntax error", "return (", "Script Execution Failed:[string \"return (\"]:1: unexpected symbol"},
      {"runtime error", "error('boom', 0)", "Script Execution Failed:boom"},
      {"binary chunk", binary, "attempt to load a binary chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.Eval("ran = nil");
    ScriptEditor input(false, nullptr);
    input.SetSource(c.text);
    const int top = lua_gettop(L);
    // Starts after the reset of ran, so the one line expected below can come only from running the
    // input.
    TLogCapture log(kLogError);
    Event event = KeyUp(58);
    EXPECT_TRUE(RunLuaInput(input, &event));
    EXPECT_EQ(lua_gettop(L), top);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("Script Execution Failed:")) << log.lines[0];
    EXPECT_NE(log.lines[0].find(c.message), std::string::npos) << log.lines[0];
    EXPECT_EQ(input.GetWidgetText(), c.text);
    EXPECT_EQ(session.Expr("ran"), "nil");
  }
}

TEST(LuaExecute, ThePageRunsTheInputOnTheReleaseOfReturn) {
  luatest::TLuaSession session;
  TDeveloperTool tool;
  tool.Build(1000, 800);
  tool.OpenTab(11);
  auto* page = dynamic_cast<LuaExecutePage*>(tool.GetPage());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->input->HasFocus());
  page->input->SetSource("ran = 'page'");
  Event release = KeyUp(58);
  // Goes through the widget and not through RunLuaInput, which checks that the page has connected
  // the two.
  page->input->HandleEvent(&release);
  EXPECT_EQ(session.Expr("ran"), "page");
  EXPECT_EQ(page->input->GetWidgetText(), "");
}

// ---- Lua Handlers

TEST(LuaHandlers, TheSevenGroupsInOrder) {
  PageServices services;
  services.names.mainLoop = {"tick", "draw"};
  services.names.mouseEvents = {"onMouse"};
  services.names.keyEvents = {"onKey"};
  services.names.engineEvents = {"onEngine"};
  services.names.variableTweens = {"fade.alpha"};
  services.names.objectTweens = {"Door"};
  services.names.callbackTweens = {"pulse"};
  SetDevToolsServices(&services);
  {
    TDeveloperTool tool;
    tool.Build(1000, 800);
    tool.OpenTab(12);
    auto* page = dynamic_cast<LuaHandlersPage*>(tool.GetPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(tool.pageRefreshActive);
    tool.pageRefresh();
    // Eight rows for seven groups: the main loop gives two and the others one each. Names keep
    // their order within a group.
    const std::vector<std::string> expected = {"tick", "draw", "onMouse", "onKey", "onEngine",
                                               "fade.alpha", "Door", "pulse"};
    EXPECT_EQ(page->rows->GetItems(), expected);
    // Rebuilt every frame.
    services.names.mainLoop = {};
    tool.pageRefresh();
    // With the main loop emptied its two rows vanish and the rest move up, which also shows that a
    // refresh replaces the rows and does not add to them.
    EXPECT_EQ(page->rows->GetItems(), std::vector<std::string>(expected.begin() + 2, expected.end()));
  }
  SetDevToolsServices(nullptr);
  EXPECT_TRUE(LuaHandlerRows(nullptr).empty());
}

// ---- Lua Errors

TLuaStackFrame Frame(const std::string& source, int32_t line, const std::string& name = "",
                     std::vector<std::string> upvalues = {}, std::vector<std::string> locals = {}) {
  // source is passed on unchanged, including a leading mark such as "@" for a file or "=" for a
  // literal name, because the code under test chooses by that mark.
  TLuaStackFrame frame;
  frame.source = source;
  frame.line = line;
  frame.name = name;
  frame.upvalues = std::move(upvalues);
  frame.locals = std::move(locals);
  return frame;
}

// Fixture with a Lua session, a tool and two real objects whose references serve as frame sources.
// The error records are global, so they are cleared on both sides of a test. A test adds its
// records first and then calls Open.
class LuaErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LuaErrorRecords().clear();
    actionPart = First(schema::table::ActionParts);
    ASSERT_FALSE(actionPart.IsNull());
    // The expected rows name the action part by its parent, so a part without one would be of no
    // use here.
    ASSERT_FALSE(actionPart.GetParent().IsNull());
    actionPartSource = U(ObjectRefToText(actionPart));
    scene = First(schema::table::Scenes);
    ASSERT_FALSE(scene.IsNull());
    sceneSource = U(ObjectRefToText(scene));
  }
  void TearDown() override { LuaErrorRecords().clear(); }
  // Gives a null reference for an empty table, which SetUp turns into a failure before the test
  // body runs.
  TKesObjRef First(int32_t table) {
    TKesObjRefList objects;
    session.Db().GetTableObjects(table, objects, true);
    return objects.size() > 0 ? objects.At(0) : TKesObjRef();
  }
  // Builds the tool on the first call and only reopens the tab on later ones, which is how a test
  // shows records changed in between. The result is null if the tab holds another page, so callers
  // assert it.
  LuaErrorsPage* Open() {
    if (!tool.IsBuilt()) tool.Build(1000, 800);
    tool.OpenTab(13);
    return dynamic_cast<LuaErrorsPage*>(tool.GetPage());
  }

  // Declared before the tool and therefore destroyed after it, so the game's state outlasts the
  // pages that use it.
  luatest::TLuaSession session;
  TDeveloperTool tool;
  TKesObjRef actionPart;
  std::string actionPartSource;
  TKesObjRef scene;
  std::string sceneSource;
};

TEST_F(LuaErrorsTest, StackRowsByTheirSource) {
  struct Case {
    TLuaStackFrame frame;
    std::string row;
  };
  const std::string partParent = actionPart.GetParent().GetName().c_str();
  const Case cases[] = {
      {Frame("#Intro script", 3, "start"), "Intro script:start:3"},
      {Frame("=[C]", -1, "pcall"), "[C]:pcall"},
      {Frame("@/games/demo/main.lua", 12), "/games/demo/main.lua:12"},
      {Frame(actionPartSource, 2), partParent + ":2"},
      {Frame(sceneSource, 0, "f"), std::string(scene.GetName().c_str()) + ":f:0"},
      {Frame("(99,4000)", 1), "(99,4000):1"},
      {Frame("return 1 + x", 1), "return 1 + x:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(StackRowText(c.frame, &session.Db()), c.row) << c.frame.source;
}

TEST_F(LuaErrorsTest, TheStackSelectsTheFirstLuaFrameBelowTheCall) {
  struct Case {
    std::vector<std::string> rows;
    int32_t selected;
  };
  // The choice starts at row 2, so fewer than three rows select nothing. If row 2 is a C function
  // and another row follows, the choice moves on to 3. With nothing after it, the C row itself is
  // selected.
  const Case cases[] = {
      {{"a:1", "b:2"}, -1},
      {{"a:1", "b:2", "[C]:pcall"}, 2},
      {{"a:1", "b:2", "[C]:pcall", "main:4"}, 3},
      {{"a:1", "b:2", "c:3", "main:4"}, 2},
      {{}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(StackRowToSelect(c.rows), c.selected) << c.rows.size();
}

TEST_F(LuaErrorsTest, ThePageShowsTheFirstErrorsSelectedFrame) {
  // The stored script separates its lines with <br/>, which the source view must show as newlines
  // for the frame's line number to fit.
  actionPart.SetStr(id::ActionPartString, u"local a = 1<br/>local b = nil + a<br/>return b", kSetSilent);
  TLuaErrorRecord record;
  record.message = "attempt to perform arithmetic on a nil value";
  record.frames = {Frame("=[C]", -1, "error"), Frame("#helper", 5, "inner"), Frame("=[C]", -1, "pcall"),
                   Frame(actionPartSource, 2, "", {" up 1"}, {"a 1", "b nil"})};
  LuaErrorRecords().push_back(record);
  LuaErrorsPage* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->errorList->GetSelection(), 0);
  const std::vector<std::string> rows = {"[C]:error", "helper:inner:5", "[C]:pcall",
                                         std::string(actionPart.GetParent().GetName().c_str()) + ":2"};
  EXPECT_EQ(page->stack->GetItems(), rows);
  EXPECT_EQ(page->stackList->GetSelection(), 3);
  EXPECT_EQ(page->message->GetText(), record.message);
  EXPECT_EQ(page->source->GetWidgetText(), "local a = 1\nlocal b = nil + a\nreturn b");
  ASSERT_EQ(page->source->GetLines().size(), 3u);
  EXPECT_EQ(page->source->GetLines()[0].colour, 0);
  EXPECT_EQ(page->source->GetLines()[1].colour, kMarkedLineColour);
  EXPECT_EQ(page->source->GetLines()[2].colour, 0);
  EXPECT_EQ(page->variables->GetItems(), (std::vector<std::string>{" up 1", "a 1", "b nil"}));
  EXPECT_FALSE(page->source->IsEnabled());

  // Another frame: a C frame empties the view and marks nothing.
  page->ShowStackFrame(0);
  EXPECT_EQ(page->source->GetWidgetText(), "");
  // A row the record does not hold, or a record that has gone, is no
  // selection.
  page->ShowStackFrame(9);
  EXPECT_EQ(page->source->GetWidgetText(), "");
  // Only record 0 exists, so the stack rows of the error shown before must stay.
  page->ShowErrorStack(5);
  EXPECT_EQ(page->stack->GetItems(), rows);
}

TEST_F(LuaErrorsTest, FileFramesShowRegularFilesOnly) {
  TempTree tree;
  tree.WriteFile("main.lua", "-- one\n-- two\nerror('x')\n");
  // Opening a pipe for reading normally waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo(tree.At("pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {tree.At("main.lua"), "-- one\n-- two\nerror('x')\n"},
      {tree.At("pipe"), ""},
      {tree.At("missing.lua"), ""},
      {tree.Root(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    const FrameSource shown = SourceOfFrame(Frame("@" + c.path, 3), &session.Db());
    // A FIFO without a writer would block an ordinary open.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // A file frame counts as found even when its file cannot be shown. The text is then empty, so
    // the view is cleared and does not keep an earlier source.
    EXPECT_TRUE(shown.found);
    EXPECT_TRUE(shown.markLine);
    EXPECT_EQ(shown.text, c.text);
  }
  // Larger than 16 MiB: not shown.
  tree.WriteFile("huge.lua", std::string(size_t(kMaxSourceFileBytes) + 1, '-'));
  EXPECT_EQ(ReadSourceFile(tree.At("huge.lua")), "");
  tree.WriteFile("limit.lua", std::string(size_t(kMaxSourceFileBytes), '-'));
  // The limit is inclusive: a file of exactly that size is still read whole.
  EXPECT_EQ(ReadSourceFile(tree.At("limit.lua")).size(), size_t(kMaxSourceFileBytes));

  // On the page: the line is marked and a line below 1 marks nothing.
  TLuaErrorRecord record;
  record.message = "x";
  // The same file twice, so the two frames differ only in their line: 3 marks the third row, 0
  // marks none.
  record.frames = {Frame("@" + tree.At("main.lua"), 3), Frame("@" + tree.At("main.lua"), 0)};
  LuaErrorRecords().push_back(record);
  LuaErrorsPage* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->stackList->GetSelection(), -1);  // two frames select nothing
  page->ShowStackFrame(0);
  ASSERT_GE(page->source->GetLines().size(), 3u);
  EXPECT_EQ(page->source->GetLines()[2].colour, kMarkedLineColour);
  // A new width lays the rows out again; the mark stays.
  page->source->SetRect(0, 0, 123, 300);
  page->source->Relayout();
  ASSERT_GE(page->source->GetLines().size(), 3u);
  EXPECT_EQ(page->source->GetLines()[2].colour, kMarkedLineColour);
  EXPECT_EQ(page->source->GetLines()[1].colour, 0);
  page->ShowStackFrame(1);
  // The text is the same as before, so this also checks that the mark on the third row has been
  // taken away.
  for (const TextLine& line : page->source->GetLines()) EXPECT_EQ(line.colour, 0);
}

TEST_F(LuaErrorsTest, AnUnknownObjectLeavesTheViewAndNoErrorsShowNothing) {
  TLuaErrorRecord record;
  record.message = "m";
  // The first source has no mark and is shown as its own text. The second has the form of an
  // object reference but resolves to nothing.
  record.frames = {Frame("plain chunk", 1), Frame("(99,4000)", 1), Frame("=[C]", -1)};
  LuaErrorRecords().push_back(record);
  {
    LuaErrorsPage* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->stackList->GetSelection(), 2);
    page->ShowStackFrame(0);
    EXPECT_EQ(page->source->GetWidgetText(), "plain chunk");
    // Comes after the plain chunk so that there is text to keep: an unresolved object must leave
    // it, unlike a C frame, which empties the view.
    page->ShowStackFrame(1);
    EXPECT_EQ(page->source->GetWidgetText(), "plain chunk");
  }
  LuaErrorRecords().clear();
  LuaErrorsPage* page = Open();
  ASSERT_NE(page, nullptr);
  // With no records the tab opens without a refresh for each frame.
  EXPECT_FALSE(tool.pageRefreshActive);
  EXPECT_EQ(page->errors->GetCount(), 0);
  EXPECT_EQ(page->errorList->GetSelection(), -1);
  EXPECT_TRUE(page->stack->GetItems().empty());
  EXPECT_TRUE(page->variables->GetItems().empty());
  EXPECT_EQ(page->message->GetText(), "");
  EXPECT_EQ(page->source->GetWidgetText(), "");
}

// ---- the source view's analysis script

// The data folder as the player hands it to the tool window: the engine's
// backslash form.
class AnalysisScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { tree.MakeDir("lua"); }
  void TearDown() override { SetToolDataDir(saved); }
  TempTree tree;
  // Read when the fixture is constructed, before a test changes the folder. The folder is shared
  // by the whole process, so TearDown puts this value back.
  const TString saved = W(ToolDataPath(""));
};

TEST_F(AnalysisScriptTest, AShippedScriptIsFoundBelowTheDataFolderAndRun) {
  // Keeps the folder it was given in found for the check below. The empty functions let the
  // worker's calls, such as its first cleanUp(), succeed without logging.
  tree.WriteFile("lua/luainspect.lua",
                 "found = resourcesDir\nM = {}\nfunction cleanUp() end\nfunction M.OnStyle() end\n"
                 "function M.list_warnings() end\n");
  // While it lives the tool supplies the hook that turns a script name into a path below the data
  // folder. It is created before the view and, as a local, destroyed after it.
  TDeveloperTool tool;
  SetToolDataDir(tree.Wide());
  EXPECT_EQ(ToolDataPath(kToolAnalysisScript), tree.At("lua/luainspect.lua"));
  // Set up before the view so that messages from the worker's start are caught too.
  TLogCapture capture(kLogWarning);
  ToolSourceView view;
  // Waits at most 1000 times 5 ms, about 5 seconds, for the worker's first command. The assertion
  // after it reports a worker that never got there.
  for (int i = 0; i < 1000 && view.CommandsRun() < 1; ++i) SDL_Delay(5);
  ASSERT_GE(view.CommandsRun(), 1);
  // The script gets the folder in the system's form with a closing slash, though it was set with
  // backslashes.
  EXPECT_EQ(view.EvalString("return found"), tree.Root() + "/");
  EXPECT_TRUE(capture.lines.empty()) << capture.Joined();
}

TEST_F(AnalysisScriptTest, AMissingScriptIsOneWarningAndNoErrorsHoweverOftenThePageIsShown) {
  TDeveloperTool tool;
  SetToolDataDir(tree.Wide());
  TLogCapture capture(kLogWarning);
  tool.Build(1000, 800);
  // Each round opens the errors page, gives it a source to analyse and leaves again, so a warning
  // tied to the visit would appear three times.
  for (int visit = 0; visit < 3; ++visit) {
    tool.OpenTab(13);
    auto* page = dynamic_cast<LuaErrorsPage*>(tool.GetPage());
    ASSERT_NE(page, nullptr);
    page->source->Show("local a = 1\nreturn a\n");
    // Gives the background worker time to log a late warning or error before the page is left.
    SDL_Delay(50);
    tool.OpenTab(0);
  }
  // Exactly one: none would hide the missing script, and more would mean that visits or failed
  // commands add their own.
  ASSERT_EQ(capture.lines.size(), 1u) << capture.Joined();
  EXPECT_NE(capture.lines[0].find(tree.At("lua/luainspect.lua")), std::string::npos) << capture.lines[0];
  EXPECT_NE(capture.lines[0].find("not installed"), std::string::npos) << capture.lines[0];
}

}  // namespace

}  // namespace lua_pages_test
