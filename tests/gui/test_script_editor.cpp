// The script editor: the command queue and its order, the typed-character
// commands, the worker's edits and relayouts, script errors, destruction
// while styling, the editor object's methods and properties, the function
// list, annotations, indicators, zoom, the gutter and the completions.
#include "gui/script_editor.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "gui/editor_hooks.h"
#include "gui/editor_object.h"
#include "gui/gui_skin.h"
#include "lua/host/lua_api.h"
#include "support/temp_tree.h"

namespace script_editor_test {

namespace {

// The test's own analysis script: it records every call and styles the
// whole text through the editor object.
constexpr const char* kAnalysisScript = R"lua(
calls = {}
typed = ""
styled = false
M = {}
function cleanUp() calls[#calls + 1] = "cleanUp"; styled = false end
function M.OnStyle(ed)
  calls[#calls + 1] = "OnStyle"
  ed:StartStyling(0, ed.Length)
  while ed:More() do
    local c = ed:Current()
    if c == "-" then ed:SetState(4) else ed:SetState(0) end
    ed:Forward()
  end
  ed:EndStyling()
  styled = true
end
function M.list_warnings() calls[#calls + 1] = "list_warnings" end
function M.OnUpdateUI()
  calls[#calls + 1] = "OnUpdateUI"
  editor:AutoCShow(0, {"alpha", "beta"})
  editor:CallTipShow(0, "f(a,\nb)")
  editor.IndicatorCurrent = 6
  editor.IndicatorText = "unused"
  editor:IndicatorFillRange(0, 2)
end
function M.OnChar(c) typed = typed .. c end
function M.goto_definition() calls[#calls + 1] = "goto" end
function getvariableatpos(p) return "var@" .. p end
)lua";

// The value goes into the event as a full code unit, not a byte, so the tests can send 0x20AC as
// well as plain ASCII.
Event Typed(int32_t unit) {
  Event e(EventType::Char);
  e.key = unit;
  return e;
}

Event Wheel(bool forward, bool control) {
  Event e(forward ? EventType::WheelForward : EventType::WheelBackward);
  e.control = control;
  return e;
}

// Fixture for editors whose commands run on a worker thread. Each test builds its editor as a
// local, so it is destroyed before TearDown removes the hooks and before the skin and the file
// tree go.
class ScriptEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    skin_ = std::make_unique<GuiSkin>();
    const char* names[] = {"foreground", "comment", "string", "error", "scope", "warning", "keyword"};
    // Colours count up from 0x100 in the order of the names, and the expectations rely on that
    // order: foreground is 0x100, comment 0x101, warning 0x105. Inserting a name in the middle
    // shifts the later values.
    for (int32_t i = 0; i < int32_t(std::size(names)); ++i) skin_->SetScriptColor(names[i], 0x100 + i);
    tree_.MakeDir("lua");
    // The script has to exist before a test constructs its editor. A test that wants another
    // script overwrites this file first.
    tree_.WriteFile("lua/luainspect.lua", kAnalysisScript);
    const std::string root = tree_.Root() + "/";
    // The root is captured by value because the hook is called after this function has returned.
    SetEditorResourcePathHook([root](const std::string& relative) { return root + relative; });
    // This hook holds a pointer to the fixture, so TearDown must clear it before the fixture dies.
    // Errors are counted and the text of the line is ignored.
    SetLogHook([this](int32_t level, const std::string& line) {
      if (level == kLogError) errors_.fetch_add(1);
      (void)line;
    });
  }
  void TearDown() override {
    SetLogHook(nullptr);
    SetEditorResourcePathHook(nullptr);
  }

  // Waits (bounded) until the worker has finished at least n commands.
  static bool WaitForCommands(ScriptEditor& editor, int64_t n) {
    // Gives up after 2000 waits of 5 ms, about ten seconds, so a stuck worker fails the test
    // instead of hanging it. The return value compares again, because the loop may have ended on
    // the bound.
    for (int i = 0; i < 2000 && editor.CommandsRun() < n; ++i) SDL_Delay(5);
    return editor.CommandsRun() >= n;
  }
  // Waits until every queued command has run.
  static bool Drain(ScriptEditor& editor) {
    for (int i = 0; i < 2000; ++i) {
      if (editor.PendingCommands().empty()) {
        // An empty queue is not enough, since a command leaves the queue before it has finished.
        // The count is therefore taken, and the queue must still be empty and the count unchanged
        // 20 ms later.
        const int64_t before = editor.CommandsRun();
        SDL_Delay(20);
        if (editor.PendingCommands().empty() && editor.CommandsRun() == before) return true;
      }
      SDL_Delay(5);
    }
    return false;
  }

  std::unique_ptr<GuiSkin> skin_;
  TempTree tree_;
  // Atomic because script errors are logged from the worker while the test thread reads the count.
  std::atomic<int> errors_{0};
};

// The restyle queued with SetSource runs after its "cleanUp()", so the
// analysis it makes survives.
TEST_F(ScriptEditorTest, CommandsRunInQueueOrder) {
  ScriptEditor editor(true, nullptr);
  ASSERT_TRUE(WaitForCommands(editor, 1));
  editor.SetSource("a - b");
  ASSERT_TRUE(Drain(editor));
  EXPECT_EQ(editor.EvalString("return table.concat(calls, ',')"), "cleanUp,cleanUp,OnStyle,list_warnings");
  // OnStyle sets the flag and cleanUp resets it, so true here means that no cleanUp ran after the
  // styling.
  EXPECT_EQ(editor.EvalString("return tostring(styled)"), "true");
  TMutex& lock = EditorStylingLock();
  // The worker writes the colour runs while styling, so they are copied out under the styling lock
  // and compared after it is released.
  lock.Lock();
  const std::vector<ColourRun> runs = editor.GetColourRuns();
  lock.Unlock();
  // "a " foreground, "-" comment, " b" foreground (the last byte is never styled: More stops before it).
  const std::vector<ColourRun> expected = {{0, 2, 0x100}, {2, 3, 0x101}, {3, 4, 0x100}};
  EXPECT_EQ(runs, expected);
}

TEST_F(ScriptEditorTest, TypedCharactersReachTheScriptUnchanged) {
  ScriptEditor editor(true, nullptr);
  ASSERT_TRUE(WaitForCommands(editor, 1));
  // The quote and the backslash would break a Lua string literal if pasted in raw, and the other
  // two need two and three UTF-8 bytes. The zero error count below shows that the commands built
  // from them compiled.
  for (int32_t unit : {0xE9, int32_t('\''), int32_t('\\'), 0x20AC}) {
    Event e = Typed(unit);
    editor.HandleEvent(&e);
  }
  ASSERT_TRUE(Drain(editor));
  EXPECT_EQ(editor.EvalString("return typed"), "\xC3\xA9'\\\xE2\x82\xAC");
  EXPECT_EQ(errors_.load(), 0);
}

// Characters are written as the decimal values of their UTF-8 bytes: 0xE9 becomes 195 and 169. A
// carriage return is sent as a line feed, 10. A lone surrogate such as 0xD800 has no UTF-8 form
// and gives an empty string. The last unit is 0x1F600 cut to 16 bits, 0xF600, whose bytes are 239,
// 152 and 128.
TEST(ScriptEditorCommands, CharacterCommandsUseDecimalEscapes) {
  struct Case {
    int32_t unit;
    const char* command;
  } cases[] = {
      {'a', "M.OnChar('\\97')"},          {'\'', "M.OnChar('\\39')"},
      {'\\', "M.OnChar('\\92')"},         {'\n', "M.OnChar('\\10')"},
      {'\r', "M.OnChar('\\10')"},         {0xE9, "M.OnChar('\\195\\169')"},
      {0xD800, "M.OnChar('')"},           {0x1F600 & 0xFFFF, "M.OnChar('\\239\\152\\128')"},
  };
  for (const Case& c : cases) EXPECT_EQ(EditorCharCommand(c.unit), c.command) << c.unit;
}

// The worker's InsertText only marks the relayout; the main thread runs it
// before its next event.
TEST_F(ScriptEditorTest, WorkerEditsRelayoutOnTheMainThread) {
  ScriptEditor editor(true, nullptr);
  editor.SetSource("one\n");
  ASSERT_TRUE(Drain(editor));
  editor.QueueCommand("editor:InsertText(0, 'zero\\n')");
  ASSERT_TRUE(Drain(editor));
  TMutex& lock = EditorStylingLock();
  lock.Lock();
  // No event has been handled since the edit, so the text is already new while the line table is
  // still the old one. That makes the line count taken below a valid "before" value.
  EXPECT_TRUE(editor.IsRelayoutPending());
  EXPECT_EQ(editor.GetWidgetText(), "zero\none\n");
  const size_t linesBefore = editor.GetLines().size();
  lock.Unlock();
  Event move(EventType::MouseMove);
  editor.HandleEvent(&move);
  lock.Lock();
  EXPECT_FALSE(editor.IsRelayoutPending());
  EXPECT_EQ(editor.GetLines().size(), linesBefore + 1);
  lock.Unlock();
}

// Insertions by the script race the main thread's events; every one shows
// up after the main thread's next relayout. Run under ThreadSanitizer too.
TEST_F(ScriptEditorTest, ScriptInsertionsMeetMainThreadEvents) {
  ScriptEditor editor(true, nullptr);
  editor.SetSource("end\n");
  for (int i = 0; i < 50; ++i) editor.QueueCommand("editor:InsertText(0, 'x\\n')");
  Event move(EventType::MouseMove);
  // Handles events while the worker is still inserting, so relayouts and edits overlap. The loop
  // ends when the queue is empty or after 200 rounds; Drain then waits for whatever is left.
  for (int i = 0; i < 200 && !editor.PendingCommands().empty(); ++i) {
    editor.HandleEvent(&move);
    editor.GetIndicatorTextAt(1, 1);
    SDL_Delay(1);
  }
  ASSERT_TRUE(Drain(editor));
  // The last insertions may have marked a relayout after the loop's final event, so one more event
  // is needed before the lines can be compared with the text.
  editor.HandleEvent(&move);
  TMutex& lock = EditorStylingLock();
  lock.Lock();
  // "end\n" is 4 bytes and each of the 50 insertions adds the 2 bytes of "x\n", 104 in total. A
  // lost or doubled insertion changes the sum.
  EXPECT_EQ(editor.GetWidgetText().size(), 4u + 50u * 2u);
  // The last line must end exactly where the text ends, which shows that the line table was built
  // from the final text.
  EXPECT_EQ(editor.GetLines().back().start + editor.GetLines().back().length, int32_t(editor.GetWidgetText().size()));
  EXPECT_FALSE(editor.IsRelayoutPending());
  lock.Unlock();
}

// A failing command logs and the worker goes on with the next one.
TEST_F(ScriptEditorTest, ScriptErrorsAreLoggedAndTheEditorGoesOn) {
  ScriptEditor editor(true, nullptr);
  // Startup commands must be finished before the two baselines are read, or they would be counted
  // among the three commands below.
  ASSERT_TRUE(Drain(editor));
  const int before = errors_.load();
  const int64_t ran = editor.CommandsRun();
  editor.QueueCommand("error('boom')");
  editor.QueueCommand("this is not lua");
  editor.QueueCommand("calls[#calls + 1] = 'after'");
  // Counted, not drained: a command still running looks like an empty queue.
  ASSERT_TRUE(WaitForCommands(editor, ran + 3));
  // Two lines for the failing call (traceback, failure and its string) and two for the syntax error.
  EXPECT_GE(errors_.load() - before, 4);
  EXPECT_EQ(editor.EvalString("return calls[#calls]"), "after");
}

TEST_F(ScriptEditorTest, AMissingAnalysisScriptLeavesAWorkingEditor) {
  // Replaces the script from SetUp before the editor is constructed. Neither M nor cleanUp is then
  // defined, yet setting the text and evaluating plain Lua must still work.
  tree_.WriteFile("lua/luainspect.lua", "this does not compile");
  ScriptEditor editor(true, nullptr);
  ASSERT_TRUE(Drain(editor));
  editor.SetSource("x = 1\n");
  ASSERT_TRUE(Drain(editor));
  EXPECT_EQ(editor.GetWidgetText(), "x = 1\n");
  EXPECT_EQ(editor.EvalString("return 40 + 2"), "42");
}

// The analysis script answers a click with a completion list, a call tip
// and an indicator; the tooltip asks the script.
TEST_F(ScriptEditorTest, AClickDrivesCompletionCallTipAndIndicator) {
  ScriptEditor editor(true, nullptr);
  editor.SetSource("abc\n");
  ASSERT_TRUE(Drain(editor));
  // Releasing the left button is enough to make the editor queue the script's OnUpdateUI, which
  // fills the three things checked below.
  Event up(EventType::LeftUp);
  editor.HandleEvent(&up);
  ASSERT_TRUE(Drain(editor));
  TMutex& lock = EditorStylingLock();
  lock.Lock();
  EXPECT_EQ(editor.GetCompletionList(), (std::vector<std::string>{"alpha", "beta"}));
  // The script passed "f(a,\nb)"; the line break is dropped from the call tip.
  EXPECT_EQ(editor.GetCallTip(), "f(a,b)");
  ASSERT_EQ(editor.GetIndicators().size(), 1u);
  // Filling from 0 with length 2 gives the range 0 to 2. Indicator number 6 takes the "warning"
  // colour, 0x105, and the text set just before the fill is attached to it.
  EXPECT_EQ(editor.GetIndicators()[0], (Indicator{0, 2, 0x105, 1, "unused"}));
  lock.Unlock();
  // The script's getvariableatpos receives 1 for the point (0, 0) and echoes it back.
  EXPECT_EQ(editor.GetTooltipText(0, 0), "var@1");
}

TEST_F(ScriptEditorTest, DestroyingTheEditorWhileItStylesEndsCleanly) {
  std::string text;
  // The script styles one character at a time, so 200 lines of 16 bytes, 3200 in all, make it
  // likely that an editor is destroyed in the middle of its loop.
  for (int i = 0; i < 200; ++i) text += "local x = a - b\n";
  for (int i = 0; i < 100; ++i) {
    auto editor = std::make_unique<ScriptEditor>(true, nullptr);
    editor->SetSource(text);
    // Even rounds destroy the editor at once and odd ones after a millisecond, so destruction
    // meets the worker at different stages.
    if (i % 2) SDL_Delay(1);
    editor.reset();
  }
  // No styling is left open behind the editors.
  std::atomic<bool> taken{false};
  // The lock is tried from another thread so that one left held by this thread would show as taken
  // too.
  std::thread other([&] {
    taken = EditorStylingLock().TryLock();
    if (taken) EditorStylingLock().Unlock();
  });
  other.join();
  EXPECT_TRUE(taken.load());
}

// ---- The editor object, on a state of the test's own ------------------------

class EditorObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    skin_ = std::make_unique<GuiSkin>();
    skin_->SetScriptColor("foreground", 0x10);
    skin_->SetScriptColor("string", 0x20);
    skin_->SetScriptColor("comment", 0x30);
    skin_->SetScriptColor("error", 0x40);
    skin_->SetScriptColor("warning", 0x50);
    L = luaL_newstate();
    luaL_openlibs(L);
    RegisterEditorMetatable(L);
    // Lua gets a pointer to a fixture member, so the state must be closed while the editor still
    // exists. TearDown does that, since members are destroyed later.
    PushEditorObject(L, &editor_);
    lua_setglobal(L, "editor");
    editor_.SetSource("0123456789");
  }
  void TearDown() override { lua_close(L); }

  // Runs a chunk; its result as a string, or "error: message".
  std::string Run(const std::string& code) {
    // A compile error and a runtime error both leave one message on the stack, so a single branch
    // handles them. One result is requested, so a chunk that returns nothing yields "nil".
    if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      std::string message = std::string("error: ") + lua_tostring(L, -1);
      lua_pop(L, 1);
      return message;
    }
    const char* text = luaL_tolstring(L, -1, nullptr);
    std::string out = text ? text : "";
    // luaL_tolstring pushes its string on top of the chunk's result, so two values are popped, and
    // only after the text has been copied.
    lua_pop(L, 2);
    return out;
  }
  // Asks from a second thread because a chunk that leaves styling open holds the lock on the test
  // thread itself.
  static bool LockIsFree() {
    std::atomic<bool> taken{false};
    std::thread other([&] {
      taken = EditorStylingLock().TryLock();
      if (taken) EditorStylingLock().Unlock();
    });
    other.join();
    return taken.load();
  }

  std::unique_ptr<GuiSkin> skin_;
  ScriptEditor editor_{false, nullptr};
  lua_State* L = nullptr;
};

// An end before the start means "to the end of the text", so textrange(5, 2) gives "56789"; other
// out-of-range positions are clipped. CharAt outside the text gives a space. PositionFromLine
// gives 0 for a line past the end but no value at all for a negative one, which select('#') can
// tell from nil. The styling cases keep the character in a local so that EndStyling runs before
// the chunk returns.
TEST_F(EditorObjectTest, QueriesAndTheirEdges) {
  struct Case {
    const char* code;
    const char* result;
  } cases[] = {
      {"return editor:textrange(5, 2)", "56789"},
      {"return editor:textrange(-3, 2)", "01"},
      {"return editor:textrange(12, 20)", ""},
      {"return editor:textrange(8, 100)", "89"},
      {"return editor:CharAt(editor.Length)", " "},
      {"return editor:CharAt(-1)", " "},
      {"return editor:CharAt(3)", "3"},
      {"return editor:WordStartPosition(-5)", "0"},
      {"return editor:WordStartPosition(100)", "0"},
      {"return editor.Length", "10"},
      {"return editor.LineCount", "1"},
      {"return editor:PositionFromLine(7)", "0"},
      {"return select('#', editor:PositionFromLine(-1))", "0"},
      {"return editor:AutoCActive()", "true"},
      {"return editor.NoSuchKey", "nil"},
      {"return editor[1]", "nil"},
      {"return editor:GetText()", "0123456789"},
      {"editor:StartStyling(-1, 5); local c = editor:Current(); editor:EndStyling(); return tostring(c)", "nil"},
      {"editor:StartStyling(10, 12); local c = editor:Current(); editor:EndStyling(); return tostring(c)", "nil"},
      {"return editor.GetText(5)", "error: bad argument #1 to 'GetText' (invalid object)"},
      // A method call counts the editor as argument 0.
      {"return editor:CharAt('x')", "error: bad argument #1 to 'CharAt' (number expected, got string)"},
      {"return editor:MarkerAdd(1.5, 2)", "error: bad argument #1 to 'MarkerAdd' (number has no integer representation)"},
  };
  for (const Case& c : cases) {
    const std::string result = Run(c.code);
    const std::string expected = c.result;
    // For expected errors the seven characters of "error: " are cut off and the rest is searched
    // for anywhere in the result, because Lua puts the chunk name and line in front of the
    // message.
    if (expected.rfind("error: ", 0) == 0) {
      // The message follows the chunk's position.
      EXPECT_NE(result.find(expected.substr(7)), std::string::npos) << c.code << " gave " << result;
    } else {
      EXPECT_EQ(result, expected) << c.code;
    }
    // An argument error is raised before the lock is taken.
    EXPECT_TRUE(LockIsFree()) << c.code;
  }
}

TEST_F(EditorObjectTest, PropertyTablesAreNewOnEachRead) {
  EXPECT_EQ(Run("local t = editor.IndicStyle; t[1] = 5; return tostring(rawequal(t, editor.IndicStyle)) .. "
                "tostring(next(editor.IndicStyle))"),
            "falsenil");
  // Writing an unknown key raises no error and stores nothing, so reading it back gives nil.
  EXPECT_EQ(Run("editor.Whatever = 1; editor.AutoCSeparator = 32; return tostring(editor.Whatever)"), "nil");
  EXPECT_EQ(Run("editor.AutoCTyped = 'ab'; return 1"), "1");
  EXPECT_EQ(editor_.GetTypedPrefix(), "ab");
}

// SetState applies to what follows and closes the run before it with the old state. State 5 covers
// positions 0 to 4 in the "string" colour, state 4 covers 4 to 6 in the "comment" colour, and
// EndStyling closes at 6, so the rest of the requested range gets no run.
TEST_F(EditorObjectTest, StylingRunsCloseOnStateChanges) {
  Run("editor:StartStyling(0, 10); editor:SetState(5)"  // same position: nothing
      "; editor:Forward(); editor:Forward(); editor:Forward(); editor:SetState(5)"  // same state: extends
      "; editor:Forward(); editor:SetState(4); editor:Forward(); editor:Forward(); editor:EndStyling()");
  const std::vector<ColourRun> expected = {{0, 4, 0x20}, {4, 6, 0x30}};
  EXPECT_EQ(editor_.GetColourRuns(), expected);
  EXPECT_TRUE(LockIsFree());
  // A command that leaves styling open still holds the lock.
  Run("editor:StartStyling(0, 10)");
  EXPECT_FALSE(LockIsFree());
  Run("editor:EndStyling()");
  EXPECT_TRUE(LockIsFree());
}

TEST_F(EditorObjectTest, AnnotationSetTextMakesTheErrorIndicatorCurrent) {
  editor_.SetSource("ab\ncd\n");
  Run("editor.IndicatorCurrent = 6; editor:AnnotationSetText(1, 'bad'); editor:AnnotationSetText(9, 'none')"
      "; editor.IndicatorText = 'tip'; editor:IndicatorFillRange(0, 1); editor:IndicatorFillRange(4, 1)");
  const std::vector<Indicator> expected = {{0, 1, 0x40, 1, "tip"}, {3, 6, 0x40, 1, "bad"}, {4, 5, 0x40, 1, ""}};
  EXPECT_EQ(editor_.GetIndicators(), expected);
  // Indicator 0 is the error one. Position 6, the end of "bad", still counts as inside and 7 does
  // not, and indicator 6 has nothing at 0, hence "100".
  EXPECT_EQ(Run("return editor:IndicatorValueAt(0, 6) .. editor:IndicatorValueAt(0, 7) .. "
                "editor:IndicatorValueAt(6, 0)"),
            "100");
  Run("editor.IndicatorCurrent = 0; editor:IndicatorClearRange(3, 3)");
  // Both "error" indicators inside [3, 6] go; the one at 0 stays.
  EXPECT_EQ(editor_.GetIndicators().size(), 1u);
}

TEST_F(EditorObjectTest, EditsClipToTheText) {
  // The end 100 is cut to 10, giving "01234567XY"; the start -4 is raised to 0, so the second call
  // replaces the "0".
  Run("editor:Replace(8, 100, 'XY'); editor:Replace(-4, 1, '<')");
  EXPECT_EQ(editor_.GetWidgetText(), "<1234567XY");
  Run("editor:InsertText(100, '!'); editor:InsertText(-2, '^')");
  EXPECT_EQ(editor_.GetWidgetText(), "^<1234567XY!");
  EXPECT_TRUE(editor_.IsRelayoutPending());
  Run("editor:GotoPos(-3)");
  EXPECT_EQ(editor_.GetCursors().front(), (TextCursor{0, 0, 0, 0}));
  Run("editor:GotoLine(4)");
  EXPECT_EQ(editor_.GetCursors().front(), (TextCursor{0, 0, 0, 0}));
}

// ---- The editor's own state ------------------------------------------------

TEST(ScriptEditorParts, GutterDigitsFollowTheLineCount) {
  // In these cases the number of zeros is one more than the digits of the line count minus one: 10
  // gives 9 and two zeros, 11 gives 10 and three.
  const std::pair<int32_t, const char*> cases[] = {{9, "00"}, {10, "00"}, {11, "000"}, {101, "0000"}, {1001, "00000"}};
  for (const auto& [lines, digits] : cases) EXPECT_EQ(EditorGutterDigits(lines), digits) << lines;
}

TEST(ScriptEditorParts, CompletionsShowAtMostFive) {
  const std::vector<std::string> list = {"print", "pairs", "ipairs", "Prop", "type", "tostring", "xpcall", "pcall"};
  using V = std::vector<std::string>;
  // An empty prefix and a lone "." do not filter; the first five entries come back in list order.
  EXPECT_EQ(EditorShownCompletions(list, ""), (V{"print", "pairs", "ipairs", "Prop", "type"}));
  EXPECT_EQ(EditorShownCompletions(list, "."), (V{"print", "pairs", "ipairs", "Prop", "type"}));
  // Matching ignores case. Names that start with the prefix come first, then names that contain
  // it, each group in list order. Four start with "p", so only "ipairs" of the others fits within
  // five.
  EXPECT_EQ(EditorShownCompletions(list, "p"), (V{"print", "pairs", "Prop", "pcall", "ipairs"}));
  EXPECT_EQ(EditorShownCompletions(list, "CALL"), (V{"xpcall", "pcall"}));
  EXPECT_EQ(EditorShownCompletions(list, "zz"), V{});
}

TEST(ScriptEditorParts, ZoomStopsAtSixAndAtAHundred) {
  ScriptEditor editor(false, nullptr);
  std::vector<int32_t> told;
  editor.SetFontSizeCallback([&](int32_t size) { told.push_back(size); });
  for (int i = 0; i < 120; ++i) {
    Event e = Wheel(true, true);
    editor.HandleEvent(&e);
  }
  EXPECT_EQ(editor.GetFontSize(), 100);
  // Of the 120 turns only 84 reach the callback, so turns at the limit report nothing. In steps of
  // one that means a starting size of 16.
  EXPECT_EQ(told.size(), 84u);
  for (int i = 0; i < 120; ++i) {
    Event e = Wheel(false, true);
    editor.HandleEvent(&e);
  }
  EXPECT_EQ(editor.GetFontSize(), 6);
  // Without the control key the wheel leaves the font size alone.
  Event plain = Wheel(true, false);
  editor.HandleEvent(&plain);
  EXPECT_EQ(editor.GetFontSize(), 6);
}

TEST(ScriptEditorParts, InsertionsMoveIndicatorsAndRuns) {
  ScriptEditor editor(false, nullptr);
  editor.SetSource("0123456789");
  struct Case {
    int32_t position, length;
    Indicator after;
  } cases[] = {
      {1, 3, {7, 9, 0, 1, ""}},  // before it: both ends move
      {5, 3, {4, 9, 0, 1, ""}},  // inside it: only the end
      {4, 3, {4, 9, 0, 1, ""}},  // at its start: the start stays
      {7, 3, {4, 6, 0, 1, ""}},  // after it
      {2, -4, {2, 2, 0, 1, ""}},  // a removal over its start does not pass the removed range
  };
  for (const Case& c : cases) {
    // OnTextChanged moves the ranges in place, so each case starts again from 4 to 6. A negative
    // length is a removal: taking 4 characters at 2 would move the start to 0, but it is held at
    // 2.
    editor.GetIndicators().assign(1, Indicator{4, 6, 0, 1, ""});
    editor.GetColourRuns().assign(1, ColourRun{4, 6, 0});
    editor.OnTextChanged(c.position, c.length);
    EXPECT_EQ(editor.GetIndicators()[0], c.after) << c.position;
    EXPECT_EQ(editor.GetColourRuns()[0], (ColourRun{c.after.start, c.after.end, 0})) << c.position;
  }
}

TEST(ScriptEditorParts, IndicatorTextIsDecidedByTheFirstIndicatorEndingAfterThePosition) {
  ScriptEditor editor(false, nullptr);
  // At 3 the first indicator ending later is "b", which starts only at 5, so the answer is empty.
  // At 6 both "b" and "c" cover the position and the earlier one in the list wins.
  editor.GetIndicators() = {{0, 3, 0, 1, "a"}, {5, 9, 0, 1, "b"}, {6, 7, 0, 1, "c"}};
  const std::pair<int32_t, const char*> cases[] = {{0, "a"}, {2, "a"}, {3, ""}, {4, ""}, {6, "b"}, {9, ""}};
  for (const auto& [position, text] : cases) EXPECT_EQ(editor.IndicatorTextAtPosition(position), text) << position;
}

TEST(ScriptEditorParts, AnnotationsFillFreeSlotsAndAreRemovedByText) {
  ScriptEditor editor(false, nullptr);
  editor.AddAnnotation(3, "x");
  editor.AddAnnotation(1, "y");
  editor.AddAnnotation(3, "z");
  editor.AddAnnotation(3, "w");
  const std::vector<Annotation> all = {{1, "y", ""}, {3, "x", "z"}, {3, "w", ""}};
  EXPECT_EQ(editor.GetAnnotations(), all);
  // Removing "x" empties its slot but keeps the entry for the sake of "z". Removing "y" leaves
  // both slots empty, so that entry disappears.
  editor.RemoveAnnotations("x");
  editor.RemoveAnnotations("y");
  const std::vector<Annotation> left = {{3, "", "z"}, {3, "w", ""}};
  EXPECT_EQ(editor.GetAnnotations(), left);
  // An empty text removes all annotations.
  editor.RemoveAnnotations("");
  EXPECT_TRUE(editor.GetAnnotations().empty());
}

TEST(ScriptEditorParts, TheFunctionListFindsBothDefinitionForms) {
  const std::string text =
      "function a.b:c(x, y) end\n"
      "local f = function (z) end\n"
      "M.g = function() end\n"
      "function h() end\n";
  // Named definitions come first, then functions assigned to a name, so "h()" at 82 precedes
  // "f(z)" at 31. The offset points at the listed name: 13 is the "c" after "a.b:", which is left
  // out, while "M.g" keeps its table.
  const std::vector<FunctionEntry> expected = {
      {"c(x, y)", 13}, {"h()", 82}, {"f(z)", 31}, {"M.g()", 52}};
  EXPECT_EQ(EditorFindFunctions(text), expected);
  // The keyword must end where the word ends, so a longer identifier starting with "function" is
  // no match.
  EXPECT_TRUE(EditorFindFunctions("functional = 1").empty());
}

TEST(ScriptEditorParts, FunctionRowsOutsideTheListAreEmpty) {
  ScriptEditor editor(true, nullptr);
  editor.SetSource("function one() end\nfunction two(a) end\n");
  FunctionDataProvider* provider = editor.GetFunctionProvider();
  // No waiting for the worker is needed here: the list is ready as soon as SetSource has returned.
  ASSERT_EQ(provider->GetCount(), 2);
  EXPECT_EQ(provider->GetText(1), "two(a)");
  EXPECT_EQ(provider->GetText(2), "");
  EXPECT_EQ(provider->GetText(-1), "");
  // The first line takes 19 bytes and "function " another 9, so choosing row 1 puts the caret at
  // 28, on the name "two". Row 7 does not exist and leaves the caret there.
  provider->OnSelectionChanged({1});
  EXPECT_EQ(editor.GetCursors().front(), (TextCursor{28, 28, 28, 0}));
  provider->OnSelectionChanged({7});
  EXPECT_EQ(editor.GetCursors().front().caret, 28);
}

}  // namespace

}  // namespace script_editor_test
