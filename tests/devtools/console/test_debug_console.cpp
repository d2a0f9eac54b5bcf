// The console driven through HandleInput without a game: completion,
// history, editing and the commands that need no game data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "devtools/console/debug_console.h"
#include "devtools/console/recording_canvas.h"
#include "foundation/log.h"

namespace debug_console_test {

namespace {

constexpr int32_t kKeyUp = 0x40000052, kKeyDown = 0x40000051, kKeyLeft = 0x40000050;
constexpr int32_t kPad9 = 0x40000061, kLeftAlt = 0x0100;

TString W(const std::string& s) { return TString::ConstructFromUtf8(s); }

void Key(TDebugConsole& c, int32_t key, int32_t modifiers = 0) {
  ConsoleInputEvent e;
  e.kind = 1;
  e.key = key;
  e.modifiers = modifiers;
  c.HandleInput(e);
}
void Type(TDebugConsole& c, const std::string& text) {
  for (char ch : text) {
    ConsoleInputEvent e;
    e.kind = 3;
    e.text = W(std::string(1, ch));
    c.HandleInput(e);
  }
}
void Enter(TDebugConsole& c, const std::string& line) {
  c.SetCommandText(W(line), int32_t(line.size()));
  Key(c, 27);  // drop any list so Return executes
  c.SetCommandText(W(line), int32_t(line.size()));
  Key(c, 13);
}
std::vector<std::string> Lines(const TDebugConsole& c) {
  std::vector<std::string> out;
  for (const TString& l : c.GetOutputLines()) out.push_back(l.ToStdString());
  return out;
}

TEST(DebugConsole, TypicalCompletionRun) {
  TDebugConsole c;
  c.SetVisible(true);
  EXPECT_EQ(c.ShownCandidates().size(), 11u);
  Type(c, "s");
  EXPECT_EQ(c.ShownCandidates(), (std::vector<std::string>{"SET", "SHOW", "SAVE"}));
  Type(c, "e");
  EXPECT_EQ(c.ShownCandidates(), (std::vector<std::string>{"SET"}));
  Key(c, 9);
  EXPECT_EQ(c.GetCommandText().ToStdString(), "SET");
  EXPECT_TRUE(c.IsVisible());
  Type(c, " ");
  EXPECT_EQ(c.ShownCandidates().size(), 14u);
  Type(c, "consolebga");
  EXPECT_EQ(c.ShownCandidates(), (std::vector<std::string>{"CONSOLEBGALPHA"}));
  Key(c, 13);
  EXPECT_EQ(c.GetCommandText().ToStdString(), "SET CONSOLEBGALPHA");
  Type(c, " ");
  EXPECT_EQ(c.ShownCandidates(), (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));
  Type(c, "4");
  Key(c, 13);  // accepts "40"
  Key(c, 13);  // executes
  EXPECT_FLOAT_EQ(c.GetBackgroundAlpha(), 0.4f);
  EXPECT_TRUE(Lines(c).empty());
}

TEST(DebugConsole, LocateArgumentCases) {
  struct Case {
    const char* text;
    int32_t cursor, index, start, end;
    const char* word;
  } cases[] = {
      {"SET CONS", 8, 1, 4, 8, "CONS"},
      {"SET ", 4, 1, 4, 4, ""},
      {"   SE", 5, 0, 3, 5, "SE"},
      {"SET \"A B\" x", 7, 1, 4, 10, "A B"},
      {"SET \"A B\" x", 11, 2, 10, 11, "x"},
      {"SET VALUE abc", 11, 2, 10, 13, "abc"},
      {"", 0, 0, 0, 0, ""},
  };
  for (const Case& k : cases) {
    const TArgumentLocation at = LocateArgument(W(k.text), k.cursor);
    EXPECT_EQ(at.index, k.index) << k.text << " @" << k.cursor;
    EXPECT_EQ(at.wordStart, k.start) << k.text << " @" << k.cursor;
    EXPECT_EQ(at.wordEnd, k.end) << k.text << " @" << k.cursor;
    EXPECT_EQ(at.word.ToStdString(), k.word) << k.text << " @" << k.cursor;
  }
}

TEST(DebugConsole, FilterShowsOneRunAndHidesCompleteWord) {
  TDebugConsole c;
  c.SetVisible(true);
  c.FilterCandidates(W("zz"));
  EXPECT_EQ(c.GetCandidateCount(), 0);
  EXPECT_EQ(c.GetFirstCandidate(), 11);
  c.FilterCandidates(W("set"));
  EXPECT_EQ(c.GetCandidateCount(), 0);  // complete word hides the list
  c.FilterCandidates(W("C"));
  EXPECT_EQ(c.ShownCandidates(), (std::vector<std::string>{"CHANGE", "CLEAR"}));
  c.FilterCandidates(W(""));
  EXPECT_EQ(c.GetCandidateCount(), 11);
}

TEST(DebugConsole, ViewModeOffersOnlyShow) {
  TDebugConsole c;
  c.SetVisible(true);
  Enter(c, "SHOW ANIMATIONDETAILS ON");
  EXPECT_EQ(c.GetViewMode(), 2);
  EXPECT_EQ(c.ShownCandidates(), (std::vector<std::string>{"SHOW"}));
  Type(c, "SHOW ");
  EXPECT_EQ(c.ShownCandidates(), (std::vector<std::string>{"ANIMATIONDETAILS", "TEXTURES"}));
}

TEST(DebugConsole, HistoryWithLeftAlt) {
  TDebugConsole c;
  c.SetVisible(true);
  Enter(c, "A");
  Enter(c, "B");
  Key(c, kKeyDown, kLeftAlt);
  EXPECT_EQ(c.GetCommandText().ToStdString(), "B");  // the entry after the oldest
  Enter(c, "HELP");
  // History now A, B, HELP; the position is the oldest again.
  Key(c, kKeyUp, kLeftAlt);
  EXPECT_EQ(c.GetCommandText().ToStdString(), "HELP");
  Key(c, kKeyUp, kLeftAlt);
  EXPECT_EQ(c.GetCommandText().ToStdString(), "B");
  Key(c, kKeyDown, kLeftAlt);
  EXPECT_EQ(c.GetCommandText().ToStdString(), "HELP");
  Key(c, kKeyDown, kLeftAlt);
  EXPECT_EQ(c.GetCommandText().ToStdString(), "A");  // wraps to the oldest
  // The right Alt alone moves the candidate selection, not the history.
  for (int i = 0; i < 30; ++i) Enter(c, "");
  EXPECT_EQ(c.GetHistory().size(), 25u);
  EXPECT_EQ(Lines(c), (std::vector<std::string>{"Invalid Command"}));
}

TEST(DebugConsole, TabEscapeAndClosedConsole) {
  TDebugConsole c;
  ConsoleInputEvent text;
  text.kind = 3;
  text.text = W("x");
  EXPECT_FALSE(c.HandleInput(text));  // closed: passes to the game
  c.SetVisible(true);
  ConsoleInputEvent pad;
  pad.kind = 4;
  EXPECT_FALSE(c.HandleInput(pad));
  ConsoleInputEvent up;
  up.kind = 2;
  EXPECT_TRUE(c.HandleInput(up));
  Type(c, "qq");
  EXPECT_EQ(c.GetCandidateCount(), 0);
  Key(c, 27);  // no list: clears the line only
  EXPECT_TRUE(c.GetCommandText().empty());
  EXPECT_TRUE(c.IsVisible());
  Key(c, 9);  // no list: Tab closes
  EXPECT_FALSE(c.IsVisible());
  c.SetVisible(true);
  Key(c, 9);  // with the verb list shown Tab accepts
  EXPECT_EQ(c.GetCommandText().ToStdString(), "ADD");
  EXPECT_TRUE(c.IsVisible());
}

TEST(DebugConsole, ScaleStopsAtOneTenth) {
  TDebugConsole c;
  c.SetVisible(true);
  for (int i = 0; i < 40; ++i) Key(c, kPad9);
  EXPECT_NEAR(c.GetViewScale(), 0.1f, 1e-5);
  EXPECT_GT(c.GetViewScale(), 0.0f);
}

TEST(DebugConsole, CaretMovesByCodePoints) {
  TDebugConsole c;
  c.SetVisible(true);
  ConsoleInputEvent e;
  e.kind = 3;
  e.text = W("a\xF0\x9F\x98\x80" "b");  // a, one pair, b
  c.HandleInput(e);
  EXPECT_EQ(c.GetCursor(), 4);
  Key(c, kKeyLeft);
  Key(c, kKeyLeft);
  EXPECT_EQ(c.GetCursor(), 1);
  Key(c, 127);
  EXPECT_EQ(c.GetCommandText().ToStdString(), "ab");
  c.SetCommandText(W("\xF0\x9F\x98\x80"), 2);
  Key(c, 8);
  EXPECT_TRUE(c.GetCommandText().empty());
}

TEST(DebugConsole, SettingsAndRefusals) {
  TDebugConsole c;
  c.SetVisible(true);
  struct Case {
    const char* line;
    const char* output;  // "" for none
  } cases[] = {
      {"SET CONSOLEALPHA 9", "Invalid Command Value"},
      {"SET CONSOLEALPHA 10", ""},
      {"SET CONSOLEALPHA 101", "Invalid Command Value"},
      {"SET CONSOLEBGALPHA 0", ""},
      {"SET CONSOLEBGCOLOR nope", "Invalid Command Value"},
      {"SET CONSOLETEXTWRAP MAYBE", "Invalid Command Argument"},
      {"SET TRACE ALL MAYBE", "Invalid Command Argument"},
      {"SET TRACE ANIMATION ON", "Trace Added"},
      {"CLEAR TRACE ANIMATION", "Trace Cleared"},
      {"SHOW TEXTURES", "Invalid Command Value"},
      {"ADD NOTHING x", "Too Many Arguments"},
      {"ADD NOTHING", "Invalid Command Argument"},
      {"SET VALUE v 99999999999", "Invalid Command Value"},
      {"SET CONSOLEFONT 1", "Invalid Command Value"},  // no fonts here
      {"LOAD B01", ""},
      {"SAVE S", ""},
  };
  for (const Case& k : cases) {
    Enter(c, k.line);
    const std::vector<std::string> lines = Lines(c);
    if (*k.output == 0)
      EXPECT_TRUE(lines.empty()) << k.line;
    else
      EXPECT_EQ(lines, (std::vector<std::string>{k.output})) << k.line;
  }
  EXPECT_FLOAT_EQ(c.GetConsoleAlpha(), 0.1f);
  Enter(c, "SET CONSOLEBGCOLOR red");
  const int32_t byName = c.GetBackgroundColor();
  Enter(c, "SET CONSOLEBGCOLOR 0000FF");
  EXPECT_NE(c.GetBackgroundColor(), byName);
  Enter(c, "SET CONSOLEBGCOLOR FF0000");
  EXPECT_EQ(c.GetBackgroundColor(), byName);
  EXPECT_EQ(byName, 0x0000FF);
}

// Records the slot operations the console asks for.
class TSlotServices : public TFakeDevToolsServices {
 public:
  void LoadBookmarkSlot(int32_t slot) override { calls.push_back("load B" + std::to_string(slot)); }
  void LoadSavegameSlot(int32_t slot) override { calls.push_back("load S" + std::to_string(slot)); }
  void SaveBookmarkSlot(int32_t slot) override { calls.push_back("save B" + std::to_string(slot)); }
  std::vector<std::string> calls;
};

TEST(DebugConsole, LoadAndSaveSlots) {
  TSlotServices services;
  SetDevToolsServices(&services);
  TDebugConsole c;
  c.SetVisible(true);
  struct Case {
    const char* line;
    const char* call;  // "" for none
  } cases[] = {
      {"LOAD B01", "load B1"}, {"LOAD b1", ""},        {"LOAD B1x", "load B1"},  {"LOAD Bxx", "load B0"},
      {"LOAD B-1", "load B-1"}, {"LOAD S07", "load S7"}, {"SAVE B03", "save B3"}, {"SAVE S03", ""},
      {"SAVE S", ""},           {"LOAD X01", ""},        {"LOAD  B02", "load B2"},
  };
  for (const Case& k : cases) {
    services.calls.clear();
    Enter(c, k.line);
    EXPECT_TRUE(Lines(c).empty()) << k.line;
    if (*k.call == 0)
      EXPECT_TRUE(services.calls.empty()) << k.line;
    else
      EXPECT_EQ(services.calls, (std::vector<std::string>{k.call})) << k.line;
  }
  SetDevToolsServices(nullptr);
}

TEST(DebugConsole, AnimationMemoryTotalForms) {
  const std::string prefix = "Total size of all active animations in graphics memory: ";
  EXPECT_EQ(FormatAnimationMemoryTotal(0), prefix + "0 Bytes");
  EXPECT_EQ(FormatAnimationMemoryTotal(9999), prefix + "9999 Bytes");
  EXPECT_EQ(FormatAnimationMemoryTotal(10000), prefix + "9 KB");
  EXPECT_EQ(FormatAnimationMemoryTotal(9999999), prefix + "9765 KB");
  EXPECT_EQ(FormatAnimationMemoryTotal(10000000), prefix + "9 MB");
  EXPECT_EQ(FormatAnimationMemoryTotal(int64_t(5) << 32), prefix + "20480 MB");
}

TEST(DebugConsole, EmptyingTheLogWhileAnotherThreadLogs) {
  char path[] = "/tmp/kes_console_logXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* file = fdopen(fd, "w+");
  ASSERT_NE(file, nullptr);
  SetLogFile(&file);
  std::thread writer([] {
    for (int i = 0; i < 400; ++i) LogChecked(kLogError, "writer line %d", i);
  });
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(EmptyLogFile());
  writer.join();
  LogChecked(kLogError, "the last line");
  SetLogFile(nullptr);
  std::fclose(file);
  FILE* in = std::fopen(path, "rb");
  ASSERT_NE(in, nullptr);
  std::string content;
  for (int ch; (ch = std::fgetc(in)) != EOF;) content.push_back(char(ch));
  std::fclose(in);
  std::remove(path);
  EXPECT_EQ(content.find('\0'), std::string::npos);
  EXPECT_NE(content.find("the last line"), std::string::npos);
  EXPECT_FALSE(EmptyLogFile());  // no file sink
}

TEST(DebugConsole, DrawsBarOutputPagesAndTheCandidateList) {
  TDebugConsole c;
  TRecordingCanvas canvas;
  c.Draw(nullptr, canvas, 640, 480);
  EXPECT_TRUE(canvas.calls.empty());  // closed
  c.SetVisible(true);
  canvas.calls.clear();
  c.Draw(nullptr, canvas, 640, 480);
  // The bar under the top margin, then the prompt and the caret at alpha 1.
  EXPECT_EQ(canvas.With("fill")[0], "fill 0,10 640x16 #A00000 0.7");
  EXPECT_EQ(canvas.With("text")[0], "text 10,10 '>' 1");
  EXPECT_EQ(canvas.With("text")[2], "text 26,10 '_' 1");
  // One row fits before the others: the border holds it and the "..." row,
  // the selected row is red, no page indicator without output.
  EXPECT_EQ(canvas.With("rect"), (std::vector<std::string>{"rect 25,27 26x34 #A0A0A0 1"}));
  const std::vector<std::string> fills = canvas.With("fill");
  EXPECT_NE(std::find(fills.begin(), fills.end(), "fill 26,44 24x16 #A0A0A0 0.7"), fills.end());
  EXPECT_NE(std::find(fills.begin(), fills.end(), "fill 26,28 24x16 #0000D0 0.9"), fills.end());
  const std::vector<std::string> texts = canvas.With("text");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "text 26,44 '...' 1"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "text 26,28 'ADD' 1"), texts.end());
  for (const std::string& t : texts) EXPECT_EQ(t.find("Page"), std::string::npos);
  Key(c, kKeyDown);  // stops at the last shown row
  EXPECT_EQ(c.GetSelectedCandidate(), 0);

  // HELP: 49 lines, 28 to a page of 480 - 26 pixels; Ctrl+End shows the last.
  Enter(c, "HELP");
  Key(c, 0x4000004D, 0x0040);
  canvas.calls.clear();
  c.Draw(nullptr, canvas, 640, 480);
  EXPECT_EQ(c.GetOutputPage(), 1);
  const std::vector<std::string> after = canvas.With("text");
  EXPECT_NE(std::find(after.begin(), after.end(), "text 566,10 'Page 2/2' 1"), after.end());
  EXPECT_EQ(canvas.With("fill")[1], "fill 0,26 640x336 #FF0000 0.6");
}

// After a command that answers and then offers the verbs again (SET, EXEC,
// CHANGE SCENE or an unknown word), the list opens below the answer instead
// of over it.
TEST(DebugConsole, TheAnswerStaysAboveTheVerbList) {
  TDebugConsole c;
  c.SetVisible(true);
  Enter(c, "jump");
  ASSERT_EQ(Lines(c), (std::vector<std::string>{"Unknown Command \"jump\""}));
  ASSERT_GT(c.GetCandidateCount(), 0);
  TRecordingCanvas canvas;
  c.Draw(nullptr, canvas, 640, 480);
  const std::vector<std::string> texts = canvas.With("text");
  // The answer on the row under the bar, the list's border and first row on the next.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "text 10,26 'Unknown Command \"jump\"' 1"), texts.end());
  EXPECT_EQ(canvas.With("rect"), (std::vector<std::string>{"rect 25,43 26x34 #A0A0A0 1"}));
  EXPECT_NE(std::find(texts.begin(), texts.end(), "text 26,44 'ADD' 1"), texts.end());
}

// The texture view's figures go beside and below the page as laid out, but
// stay inside the window.
TEST(DebugConsole, TextureInfoStaysInsideTheWindow) {
  struct Case {
    TPoint at;
    int32_t textWidth;
    TPoint placed;
  } cases[] = {
      {{310, 300}, 200, {310, 300}},   // fits where it is
      {{310, 1050}, 200, {310, 464}},  // a page taller than the window: up to the last row
      {{310, 300}, 400, {230, 300}},   // too wide from there: moved left
      {{310, 300}, 700, {10, 300}},    // wider than the window: from the margin (the canvas cuts the rest)
      {{-5, -9}, 100, {0, 0}},
  };
  for (const Case& c : cases) {
    const TPoint placed = TextureInfoPosition(c.at, c.textWidth, 16, 640, 480, 10);
    EXPECT_EQ(placed.x, c.placed.x) << c.at.x << "," << c.at.y << " width " << c.textWidth;
    EXPECT_EQ(placed.y, c.placed.y) << c.at.x << "," << c.at.y << " width " << c.textWidth;
  }
}

}  // namespace

}  // namespace debug_console_test
