// The text box: rows and lines, the maps, editing keys with their edit
// records, Up and Down with the remembered column, indenting, clipboard
// pastes, pointer selection, the scroll clamps and the mends for broken
// characters, empty rows and fonts without a line height.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/clipboard.h"
#include "gui/base_container.h"
#include "gui/scroll_pane.h"
#include "gui/skin_model.h"
#include "gui/text_box.h"
#include "pictures/fonts/freetype_font.h"

namespace text_box_test {

namespace {

using Rows = std::vector<TextRow>;

constexpr int32_t kBackspace = 59, kTab = 60, kEnd = 63, kHome = 64, kDelete = 66;
constexpr int32_t kLeft = 71, kRight = 72, kUp = 73, kDown = 74;
constexpr int32_t kA = 0, kC = 2, kV = 21, kX = 23;

Event Key(int32_t key, bool control = false, bool shift = false) {
  Event e(EventType::KeyDown);
  e.key = key;
  e.control = control;
  e.shift = shift;
  return e;
}

Event Typed(int32_t unit, bool shift = false) {
  Event e(EventType::Char);
  e.key = unit;
  e.shift = shift;
  return e;
}

Event Pointer(int32_t type, int32_t x, int32_t y, bool left = false, bool shift = false) {
  Event e(type);
  e.x = x;
  e.y = y;
  e.leftButton = left;
  e.shift = shift;
  return e;
}

// Counts the caret-changed calls; the other operations must never come
// from the text box.
class CountingService : public LangInterface {
 public:
  std::string GetHoverText(uint32_t) override {
    ++others;
    return {};
  }
  void Reset() override { ++others; }
  void Analyse() override { ++others; }
  void GoToDefinition() override { ++others; }
  void OnUpdateUI() override { ++others; }
  void OnChar(int32_t) override { ++others; }
  void SetCodeObject(TKestraluneObject*) override { ++others; }
  void OnCaretMoved() override { ++caretMoves; }
  int32_t caretMoves = 0;
  int32_t others = 0;
};

class TextBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(font.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 14, 0xFFFFFF, false, 0, 0, false,
                          TPoint(0, 0)));
    previous = GetGuiDefaultFont();
    SetGuiDefaultFont(&font);
    advance = font.GetTextWidth("a");
    ASSERT_GT(advance, 3);
    ASSERT_EQ(font.GetTextWidth("abc"), 3 * advance) << "a monospaced font";
    box = std::make_unique<TextBox>();
    box->AddEditListener([this](TextEdit e) { edits.push_back(e); });
    box->AddChangeHandler([this](int32_t) { ++changes; });
    box->SetLangInterface(&service);
  }
  void TearDown() override {
    box.reset();
    SetGuiDefaultFont(previous);
  }
  void Send(Event e) { box->HandleEvent(&e); }
  void Put(const std::string& text, int32_t caret) {
    box->SetText(text);
    TextCursor& c = box->GetCaret();
    c = TextCursor{caret, 0, 0, 0};
    edits.clear();
    changes = 0;
  }
  const std::string& Text() const { return box->GetWidgetText(); }
  int32_t Caret() { return box->GetCaret().caret; }

  TFreetypeFont font;
  TFreetypeFont* previous = nullptr;
  int32_t advance = 0;
  std::unique_ptr<TextBox> box;
  std::vector<TextEdit> edits;
  int32_t changes = 0;
  CountingService service;
};

TEST_F(TextBoxTest, AnEmptyBoxHasOneEmptyRowAndLineAndEditsNothing) {
  EXPECT_EQ(box->GetRows(), (Rows{{0, 0, 0}}));
  EXPECT_EQ(box->GetLines().size(), 1u);
  EXPECT_EQ(box->GetCursors().size(), 1u);
  EXPECT_EQ(box->RowOfPosition(0), 0);
  EXPECT_EQ(box->LineOfPosition(7), 0);
  EXPECT_EQ(box->RowOfLine(3), 0);
  for (int32_t key : {kBackspace, kDelete, kLeft, kRight, kUp, kDown, kHome, kEnd}) Send(Key(key));
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(Caret(), 0);
  EXPECT_TRUE(edits.empty());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(box->PositionFromPoint(100, 100), 0);
  EXPECT_EQ(service.others, 0);
}

TEST_F(TextBoxTest, RowsLinesAndMapsWithoutWrapping) {
  struct Case {
    std::string text;
    Rows rows;
    std::vector<int32_t> lineStarts;
  };
  const Case cases[] = {
      {"ab\ncd", {{0, 3, 0}, {3, 2, 1}}, {0, 3}},
      {"a\n", {{0, 2, 0}, {2, 0, 1}}, {0, 2}},  // the closing empty row and line
      {"\n\n", {{0, 1, 0}, {1, 1, 1}, {2, 0, 2}}, {0, 1, 2}},
      {"one long line without breaks", {{0, 28, 0}}, {0}},
  };
  for (const Case& c : cases) {
    box->SetText(c.text);
    EXPECT_EQ(box->GetRows(), c.rows) << c.text;
    ASSERT_EQ(box->GetLines().size(), c.lineStarts.size()) << c.text;
    for (size_t i = 0; i < c.lineStarts.size(); ++i) {
      EXPECT_EQ(box->GetLines()[i].start, c.lineStarts[i]) << c.text;
      EXPECT_EQ(box->RowOfLine(int32_t(i)), int32_t(i)) << c.text;
    }
    // Every byte maps to the row that holds it; the text end to the last row.
    for (const TextRow& row : c.rows)
      for (int32_t p = row.start; p < row.start + row.length; ++p) EXPECT_EQ(box->RowOfPosition(p), row.line);
    EXPECT_EQ(box->RowOfPosition(int32_t(c.text.size())), int32_t(c.rows.size()) - 1) << c.text;
    EXPECT_EQ(box->LineOfPosition(int32_t(c.text.size()) + 5), int32_t(c.lineStarts.size()) - 1);
  }
}

TEST_F(TextBoxTest, WrappingBreaksAfterTheLastBlankThatFitsOrCutsTheWord) {
  box->SetRect(0, 0, float(advance) * 3.5f, 100);  // three and a half characters
  box->SetMultiLine();
  struct Case {
    std::string text;
    Rows rows;
  };
  const Case cases[] = {
      {"a bcdef", {{0, 2, 0}, {2, 3, 0}, {5, 2, 0}}},  // after the space, then the word is cut
      {"a\tbcd", {{0, 2, 0}, {2, 3, 0}}},              // a tab breaks as a space does
      // A space that does not fit moves on, and breaks that row after it.
      {"aaa bbb", {{0, 3, 0}, {3, 1, 0}, {4, 3, 0}}},
      {"abcdefgh", {{0, 3, 0}, {3, 3, 0}, {6, 2, 0}}},
      {"ab\ncdefg", {{0, 3, 0}, {3, 3, 1}, {6, 2, 1}}},  // wrapped rows keep their line
  };
  for (const Case& c : cases) {
    box->SetText(c.text);
    EXPECT_EQ(box->GetRows(), c.rows) << c.text;
  }
  // Exactly as wide as the row: the last character stays.
  box->SetRect(0, 0, float(advance) * 3, 100);
  box->SetText("abcdef");
  EXPECT_EQ(box->GetRows(), (Rows{{0, 3, 0}, {3, 3, 0}}));
  // A width smaller than one character still makes progress.
  box->SetRect(0, 0, 1, 100);
  box->SetText("\xC3\xA9x");
  EXPECT_EQ(box->GetRows(), (Rows{{0, 2, 0}, {2, 1, 0}}));
}

TEST_F(TextBoxTest, LayoutStopsAtTheRowLimit) {
  std::string text;
  for (int32_t i = 0; i < TextBox::kMaxRows + 50; ++i) text += "x\n";
  box->SetText(text);
  EXPECT_EQ(int32_t(box->GetRows().size()), TextBox::kMaxRows);
  EXPECT_EQ(int32_t(box->GetLines().size()), TextBox::kMaxRows);
  EXPECT_EQ(box->GetRows().back().start, 2 * (TextBox::kMaxRows - 1));
  EXPECT_EQ(box->RowOfPosition(int32_t(text.size()) - 1), TextBox::kMaxRows - 1) << "unmapped: the last row";
  // The position map's buckets double with the text, to their limit.
  EXPECT_EQ(box->GetPositionMapBuckets(), 262144);
  box->SetText(std::string(5000000, 'y'));
  EXPECT_EQ(box->GetPositionMapBuckets(), 0x400000);
}

TEST_F(TextBoxTest, BackspaceAndDeleteAtTheEndsAndOverMultiByteCharacters) {
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  struct Case {
    std::string text;
    int32_t caret;
    int32_t key;
    std::string want;
    int32_t wantCaret;
    std::vector<TextEdit> wantEdits;
  };
  const Case cases[] = {
      {"ab", 0, kBackspace, "ab", 0, {}},
      {"ab", 2, kDelete, "ab", 2, {}},
      {"a" + e, 3, kBackspace, "a", 1, {{true, 1, -2, e}}},
      {"a" + euro + "b", 4, kBackspace, "ab", 1, {{true, 1, -3, euro}}},
      {smile + "b", 4, kBackspace, "b", 0, {{true, 0, -4, smile}}},
      {"a" + smile, 1, kDelete, "a", 1, {{true, 1, -4, smile}}},
      {e + "x", 0, kDelete, "x", 0, {{true, 0, -2, e}}},
      // A lead byte that its text does not complete goes alone.
      {"\xC3x", 2, kBackspace, "\xC3", 1, {{true, 1, -1, "x"}}},
      {"\xC3x", 0, kDelete, "x", 0, {{true, 0, -1, "\xC3"}}},
      {"ab", 9, kBackspace, "a", 1, {{true, 1, -1, "b"}}},  // a caret past the end is clamped first
  };
  for (const Case& c : cases) {
    Put(c.text, c.caret);
    Send(Key(c.key));
    EXPECT_EQ(Text(), c.want) << c.text << " " << c.key;
    EXPECT_EQ(Caret(), c.wantCaret) << c.text << " " << c.key;
    EXPECT_EQ(edits, c.wantEdits) << c.text << " " << c.key;
    EXPECT_EQ(changes, c.wantEdits.empty() ? 0 : 1) << c.text;
  }
  // A selection goes whole, whichever way round its ends are.
  Put("hello world", 11);
  box->GetCaret().selectionStart = 8;
  box->GetCaret().selectionEnd = 2;
  Send(Key(kDelete));
  EXPECT_EQ(Text(), "herld");
  EXPECT_EQ(Caret(), 2);
  EXPECT_EQ(edits, (std::vector<TextEdit>{{true, 2, -6, "llo wo"}}));
}

TEST_F(TextBoxTest, HomeEndAndCharacterMoves) {
  Put("ab\ncd", 0);
  Send(Key(kEnd));
  EXPECT_EQ(Caret(), 2) << "before the line break, not on the next line";
  Send(Key(kRight));
  EXPECT_EQ(Caret(), 3);
  Send(Key(kEnd));
  EXPECT_EQ(Caret(), 5) << "the last line ends at the text end";
  Send(Key(kHome));
  EXPECT_EQ(Caret(), 3);
  Put("x\xC3\xA9y", 1);
  Send(Key(kRight));
  EXPECT_EQ(Caret(), 3);
  Send(Key(kLeft));
  EXPECT_EQ(Caret(), 1);
  Put("ab", 2);
  Send(Key(kRight));
  EXPECT_EQ(Caret(), 2) << "not past the end";
  Put("ab", 0);
  Send(Key(kLeft));
  EXPECT_EQ(Caret(), 0);
  // Word moves skip the spaces first.
  Put("foo  bar(baz)", 0);
  Send(Key(kRight, true));
  EXPECT_EQ(Caret(), 5);
  Send(Key(kRight, true));
  EXPECT_EQ(Caret(), 8);
  Put("foo  bar(baz)", 13);
  Send(Key(kLeft, true));
  EXPECT_EQ(Caret(), 12) << "a delimiter just before the caret";
  Put("foo  bar", 5);
  Send(Key(kLeft, true));
  EXPECT_EQ(Caret(), 0);
  EXPECT_TRUE(edits.empty());
}

TEST_F(TextBoxTest, UpAndDownKeepTheRememberedColumn) {
  // Rows: "abcdef\n" at 0, "ab\n" at 7, "abcdef" at 10.
  Put("abcdef\nab\nabcdef", 5);
  Send(Key(kDown));
  EXPECT_EQ(Caret(), 9) << "before the shorter row's line break";
  EXPECT_EQ(box->GetCaret().column, 5);
  Send(Key(kDown));
  EXPECT_EQ(Caret(), 15) << "back at the remembered column";
  Send(Key(kUp));
  Send(Key(kUp));
  EXPECT_EQ(Caret(), 5);
  Send(Key(kUp));
  EXPECT_EQ(Caret(), 5) << "no row above";
  // Home, End and typing keep the column; Left, Right and clicks clear it.
  Send(Key(kDown));
  Send(Key(kHome));
  Send(Key(kEnd));
  Send(Typed('z'));
  EXPECT_EQ(box->GetCaret().column, 5);
  Send(Key(kLeft));
  EXPECT_EQ(box->GetCaret().column, 0);
  Send(Key(kDown));
  EXPECT_NE(box->GetCaret().column, 0);
  Send(Pointer(EventType::LeftDown, 0, 0));
  EXPECT_EQ(box->GetCaret().column, 0);
  // Columns count characters, not bytes.
  Put("\xC3\xA9\xC3\xA9x\nabc", 4);
  Send(Key(kDown));
  EXPECT_EQ(Caret(), 8);
}

TEST_F(TextBoxTest, DownIntoTheEmptyLastRowStaysOnIt) {
  Put("ab\n", 1);
  Send(Key(kDown));
  EXPECT_EQ(Caret(), 3) << "not one byte before the row, on the line above";
  EXPECT_EQ(box->RowOfPosition(Caret()), 1);
  // A wrapped row that does not end its line may take the caret to its end.
  box->SetRect(0, 0, float(advance) * 3, 100);
  box->SetMultiLine();
  Put("abcdefgh", 5);
  Send(Key(kDown));
  EXPECT_EQ(Caret(), 8);
}

TEST_F(TextBoxTest, ShiftExtendsTheSelectionFromTheOldCaret) {
  Put("hello world", 2);
  Send(Key(kRight, false, true));
  Send(Key(kRight, false, true));
  const TextCursor& c = box->GetCaret();
  EXPECT_EQ(std::min(c.selectionStart, c.selectionEnd), 2);
  EXPECT_EQ(std::max(c.selectionStart, c.selectionEnd), 4);
  Send(Key(kLeft, false, true));
  EXPECT_EQ(std::max(c.selectionStart, c.selectionEnd), 3);
  Send(Key(kEnd, false, true));
  EXPECT_EQ(std::min(c.selectionStart, c.selectionEnd), 2);
  EXPECT_EQ(std::max(c.selectionStart, c.selectionEnd), 11);
  Send(Key(kLeft));
  EXPECT_EQ(c.selectionStart, c.selectionEnd) << "a move without shift empties it";
  Send(Key(kA, true));
  EXPECT_EQ(c.selectionStart, 0);
  EXPECT_EQ(c.selectionEnd, 11);
  EXPECT_EQ(c.caret, 11);
  Send(Typed('!'));
  EXPECT_EQ(Text(), "!");
  EXPECT_EQ(edits, (std::vector<TextEdit>{{true, 0, -11, "hello world"}, {false, 0, 1, "!"}}));
}

TEST_F(TextBoxTest, TabIndentsAndShiftTabUnindentsEverySelectedLine) {
  Put("aa\nbb\ncc", 8);
  box->GetCaret().selectionStart = 0;
  box->GetCaret().selectionEnd = 8;
  Send(Key(kTab));
  EXPECT_EQ(Text(), "  aa\n  bb\n  cc");
  EXPECT_EQ(box->GetCaret().selectionEnd, 14) << "extended by 6";
  EXPECT_EQ(edits, (std::vector<TextEdit>{{false, 6, 2, "  "}, {false, 3, 2, "  "}, {false, 0, 2, "  "}}));
  EXPECT_EQ(changes, 1);
  edits.clear();
  Send(Typed('\t', true));
  EXPECT_EQ(Text(), "aa\nbb\ncc");
  EXPECT_EQ(box->GetCaret().selectionEnd, 8);
  EXPECT_EQ(edits.size(), 3u);
  // A leading tab goes; a line with neither stays.
  Put("\tx\n y\n  z", 0);
  box->GetCaret().selectionEnd = 9;
  Send(Typed('\t', true));
  EXPECT_EQ(Text(), "x\n y\nz");
  EXPECT_EQ(box->GetCaret().selectionEnd, 6);
  EXPECT_EQ(edits, (std::vector<TextEdit>{{true, 6, -2, "  "}, {true, 0, -1, "\t"}}));
  // Without a selection over lines, Tab types two spaces.
  Put("ab", 1);
  Send(Key(kTab));
  EXPECT_EQ(Text(), "a  b");
  EXPECT_EQ(Caret(), 3);
}

// A selection that starts inside its first line: that line's indent lies
// before the start, so both ends must follow the text, or the start lands
// inside a character and the next key cuts it.
TEST_F(TextBoxTest, IndentingMovesBothEndsOfASelectionThatStartsInsideALine) {
  const std::string kChar = "\xE0\xAB\xBF";  // U+0AFF, three bytes
  struct Case {
    std::string text;
    int32_t start, end;
    bool unindent;
    std::string indented;
    int32_t newStart, newEnd;
  } cases[] = {
      {"  " + kChar + "\n  y", 2, 9, true, kChar + "\ny", 0, 5},
      {"  " + kChar + "\n  y", 1, 9, true, kChar + "\ny", 0, 5},
      {"\t" + kChar + "\n\ty", 1, 7, true, kChar + "\ny", 0, 5},
      {"ab" + kChar + "\ncd", 2, 8, false, "  ab" + kChar + "\n  cd", 4, 12},
      {"ab\n  cd", 1, 4, true, "ab\ncd", 1, 3},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.text);
    Put(t.text, t.end);
    box->GetCaret().selectionStart = t.start;
    box->GetCaret().selectionEnd = t.end;
    Send(t.unindent ? Typed('\t', true) : Key(kTab));
    ASSERT_EQ(Text(), t.indented);
    EXPECT_EQ(box->GetCaret().selectionStart, t.newStart);
    EXPECT_EQ(box->GetCaret().selectionEnd, t.newEnd);
    EXPECT_EQ(Caret(), t.newEnd) << "a caret at the end stays there";
    // Typing replaces exactly the selected text.
    Send(Typed('z'));
    EXPECT_EQ(Text(), t.indented.substr(0, size_t(t.newStart)) + "z" + t.indented.substr(size_t(t.newEnd)));
  }
}

// A new text keeps the old caret and selection; where they fall inside one
// of its characters, the next edit starts at that character.
TEST_F(TextBoxTest, PositionsInsideACharacterOfANewTextMoveToItsStart) {
  const std::string kText = "  \xE0\xAB\xBF\xF0\x9F\x98\x80";  // U+0AFF, U+1F600
  struct Case {
    int32_t caret, start, end;
    std::string typed;  // the text after 'z'
  } cases[] = {
      {3, 0, 0, "  z\xE0\xAB\xBF\xF0\x9F\x98\x80"},
      {4, 0, 0, "  z\xE0\xAB\xBF\xF0\x9F\x98\x80"},
      {8, 0, 0, "  \xE0\xAB\xBFz\xF0\x9F\x98\x80"},
      {9, 3, 9, "  z"},
      {6, 6, 4, "  z\xF0\x9F\x98\x80"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.caret);
    Put("0123456789", 0);
    box->GetCaret() = TextCursor{t.caret, t.start, t.end, 0};
    box->SetText(kText);
    Send(Typed('z'));
    EXPECT_EQ(Text(), t.typed);
  }
}

TEST_F(TextBoxTest, TypingLineBreaksAndTheSingleLineBox) {
  Put("ab", 1);
  Send(Typed('\r'));
  EXPECT_EQ(Text(), "a\nb") << "a carriage return inserts a line break";
  Send(Typed(27));
  EXPECT_EQ(Text(), "a\nb") << "escape is ignored";
  box->SetSingleLine();
  for (int32_t unit : {'\r', '\n'}) Send(Typed(unit));
  EXPECT_EQ(Text(), "a\nb");
  Send(Typed(0x20AC));
  EXPECT_EQ(Text(), "a\n\xE2\x82\xAC" "b");
  EXPECT_EQ(Caret(), 5);
  // Control without alt is a shortcut, not a character; AltGr passes.
  Event shortcut = Typed('q');
  shortcut.control = true;
  Send(shortcut);
  shortcut.alt = true;
  Send(shortcut);
  EXPECT_EQ(Text(), "a\n\xE2\x82\xAC" "qb");
  // A disabled box takes no edits.
  box->Disable();
  Send(Typed('z'));
  Send(Key(kBackspace));
  EXPECT_EQ(Text(), "a\n\xE2\x82\xAC" "qb");
}

TEST_F(TextBoxTest, ReplayingTheEditRecordsRebuildsTheText) {
  Put("", 0);
  for (int32_t unit : {int32_t('a'), int32_t('b'), int32_t('\r'), 0x20AC, int32_t('c'), int32_t('\r'), int32_t('d'),
                       int32_t('e')})
    Send(Typed(unit));
  Send(Key(kLeft));
  Send(Key(kBackspace));
  Send(Key(kUp));
  Send(Key(kDelete));
  // Indent every line, unindent them again, then type over a selection.
  Send(Key(kA, true));
  Send(Key(kTab));
  Send(Key(kA, true));
  Send(Typed('\t', true));
  box->GetCaret() = TextCursor{5, 1, 5, 0};
  Send(Typed('Z'));
  std::string shadow;
  for (const TextEdit& e : edits) {
    ASSERT_GE(e.position, 0);
    ASSERT_LE(size_t(e.position), shadow.size());
    if (e.removed) {
      ASSERT_EQ(shadow.substr(size_t(e.position), size_t(-e.length)), e.text) << "the removed bytes, told first";
      shadow.erase(size_t(e.position), size_t(-e.length));
    } else {
      ASSERT_EQ(e.text.size(), size_t(e.length));
      shadow.insert(size_t(e.position), e.text);
    }
  }
  EXPECT_EQ(shadow, Text());
  EXPECT_GE(edits.size(), 16u);
}

TEST_F(TextBoxTest, ALoneSurrogateTypedInsertsNothing) {
  Put("ab", 1);
  for (int32_t unit : {0xD83D, 0xDE00, 0xDFFF, 0xD800}) Send(Typed(unit));
  EXPECT_EQ(Text(), "ab");
  EXPECT_TRUE(edits.empty());
  EXPECT_EQ(changes, 0);
}

TEST_F(TextBoxTest, TheLanguageServiceHearsOnlyOfCaretMoves) {
  Put("abc", 0);
  Send(Key(kRight));
  EXPECT_EQ(service.caretMoves, 1);
  Send(Typed('x'));
  EXPECT_EQ(service.caretMoves, 2);
  Send(Pointer(EventType::LeftDown, 0, 0));
  EXPECT_EQ(service.caretMoves, 3);
  Send(Key(kBackspace));
  Send(Key(kHome));
  EXPECT_EQ(service.caretMoves, 4) << "nothing to delete at 0; Home at the start still tells";
  EXPECT_EQ(service.others, 0);
}

TEST_F(TextBoxTest, PointerPlacesAndDragSelects) {
  BaseContainer root;
  root.SetSize(400, 300);
  root.AddChild(box.release());
  TextBox* b = static_cast<TextBox*>(root.GetChildren().back());
  b->SetRect(10, 20, 300, 200);
  b->SetText("hello\nworld");
  const int32_t lh = b->GetLineHeight();
  Event down = Pointer(EventType::LeftDown, 2 * advance + 1, lh + 2, true);
  b->HandleEvent(&down);
  EXPECT_EQ(b->GetCaret().caret, 8);
  EXPECT_TRUE(b->HasCapture());
  EXPECT_TRUE(b->HasFocus());
  Event move = Pointer(EventType::MouseMove, 4 * advance + 1, lh + 2, true);
  b->HandleEvent(&move);
  EXPECT_EQ(b->GetCaret().caret, 10);
  EXPECT_EQ(b->GetCaret().selectionStart, 8);
  EXPECT_EQ(b->GetCaret().selectionEnd, 10);
  Event up = Pointer(EventType::LeftUp, 0, 0);
  b->HandleEvent(&up);
  EXPECT_FALSE(b->HasCapture());
  // A move without the button changes nothing.
  Event hover = Pointer(EventType::MouseMove, 0, 0);
  b->HandleEvent(&hover);
  EXPECT_EQ(b->GetCaret().caret, 10);
  // Shift and a click after a key move grow the selection from the caret.
  Event home = Key(kHome);
  b->HandleEvent(&home);
  Event shiftClick = Pointer(EventType::LeftDown, 3 * advance + 1, lh + 2, true, true);
  b->HandleEvent(&shiftClick);
  EXPECT_EQ(std::min(b->GetCaret().selectionStart, b->GetCaret().selectionEnd), 6);
  EXPECT_EQ(std::max(b->GetCaret().selectionStart, b->GetCaret().selectionEnd), 9);
  // Past the row's end: before its line break; below the last row: the last row.
  EXPECT_EQ(b->PositionFromPoint(1000, 1), 5);
  EXPECT_EQ(b->PositionFromPoint(1, 5000), 6);
  EXPECT_EQ(b->PositionFromPoint(-50, -50), 0);
  // A double click selects the word and the spaces after it.
  b->SetText("call(foo bar)");
  b->GetCaret() = TextCursor{6, 0, 0, 0};
  Event twice = Pointer(EventType::DoubleClick, 0, 0);
  b->HandleEvent(&twice);
  EXPECT_EQ(b->GetCaret().selectionStart, 5);
  EXPECT_EQ(b->GetCaret().selectionEnd, 9);
  EXPECT_EQ(b->GetCaret().caret, 9);
}

TEST_F(TextBoxTest, ALineHeightOfZeroCountsAsOne) {
  TFreetypeFont broken;  // never loaded
  broken.lineHeight = 0;
  box->SetTextFont(&broken);
  box->SetRect(0, 0, 100, 50);
  box->SetText("a\nb\nc");
  EXPECT_EQ(box->GetLineHeight(), 1);
  EXPECT_EQ(box->PositionFromPoint(5, 2), 4);
  box->GetCaret().caret = 4;
  box->EnsureCaretVisible();
  EXPECT_EQ(box->GetContentOffsetY(), 0);
  box->ScrollToRow(2);
  EXPECT_EQ(box->GetContentOffsetY(), 0);
}

TEST_F(TextBoxTest, EnsureCaretVisibleClampsTheOffsetAndDrivesThePane) {
  std::string text;
  for (int32_t i = 0; i < 40; ++i) text += "line\n";
  const int32_t lh = box->GetLineHeight();
  box->SetRect(0, 0, 200, float(10 * lh));
  box->SetText(text);
  // Row 20 with 10 rows visible: offset (10 - 20 - 2) lines.
  box->GetCaret().caret = 20 * 5;
  box->EnsureCaretVisible();
  EXPECT_EQ(box->GetContentOffsetY(), -12 * lh);
  // Back up to row 3: no further than the row at the top.
  box->GetCaret().caret = 3 * 5;
  box->EnsureCaretVisible();
  EXPECT_EQ(box->GetContentOffsetY(), -3 * lh);
  box->ScrollRowIntoView(0);
  EXPECT_EQ(box->GetContentOffsetY(), 0);
  box->ScrollToRow(30);
  EXPECT_EQ(box->GetContentOffsetY(), lh * (-30 + (5 * lh) / lh));
  // The caret at the text end, in no row's bytes, is on the last row.
  box->ScrollRowIntoView(0);
  box->GetCaret().caret = int32_t(text.size());
  box->EnsureCaretVisible();
  EXPECT_EQ(box->GetContentOffsetY(), (10 - 40 - 2) * lh);

  // In a pane the pane follows: its bar position is the negated offset.
  BaseContainer root;
  root.SetSize(400, 400);
  auto* inner = new TextBox();
  inner->SetMultiLine();
  auto* pane = new ScrollPane(inner);
  root.AddChild(pane);
  pane->SetRect(0, 0, 200, float(10 * lh));
  inner->SetText(text);
  pane->Layout();
  inner->GetCaret().caret = 30 * 5;
  inner->EnsureCaretVisible();
  int32_t ox = 0, oy = 0;
  pane->GetContentOffset(ox, oy);
  EXPECT_EQ(oy, inner->GetContentOffsetY());
  EXPECT_LT(oy, 0);
  EXPECT_TRUE(pane->IsVerticalBarShown());
  EXPECT_EQ(pane->GetWheelStep(), lh + inner->lineSpacing);
}

TEST_F(TextBoxTest, ColoursAndOccurrences) {
  box->SetText("abab\naba");
  box->SetLineColour(1, 0x123456);
  box->SetLineColour(7, 0x654321);  // no such line
  EXPECT_EQ(box->GetLines()[1].colour, 0x123456);
  EXPECT_EQ(box->GetLines()[1].highlighted, 1);
  box->ClearLineColours();
  EXPECT_EQ(box->GetLines()[1].highlighted, 0);
  box->HighlightOccurrences("aba");
  EXPECT_EQ(box->GetMarkedRanges(),
            (std::vector<MarkedRange>{{0, 3, 0x0000FF00}, {5, 8, 0x0000FF00}}));
  box->HighlightOccurrences("bab");
  EXPECT_EQ(box->GetMarkedRanges(), (std::vector<MarkedRange>{{1, 4, 0x0000FF00}}));
  box->HighlightOccurrences("a");
  EXPECT_EQ(box->GetMarkedRanges().size(), 4u);
  box->HighlightOccurrences("");
  EXPECT_TRUE(box->GetMarkedRanges().empty());
  box->HighlightOccurrences("aa");
  box->SetText("aaa");
  box->HighlightOccurrences("aa");
  EXPECT_EQ(box->GetMarkedRanges(), (std::vector<MarkedRange>{{0, 2, 0x0000FF00}, {1, 3, 0x0000FF00}}));
}

TEST_F(TextBoxTest, MeasuringSingleAndMultiLineBoxes) {
  box->SetText("a\nb\nc");
  box->Measure();
  float w = 0, h = 0;
  box->GetPreferredSize(w, h);
  EXPECT_EQ(w, kFreeSize);
  EXPECT_EQ(h, float(box->GetLineHeight()));
  box->GetMinimumSize(w, h);
  EXPECT_EQ(w, 200) << "a free width is no minimum";
  box->SetPreferredWidth(120);
  box->Measure();
  box->GetMinimumSize(w, h);
  EXPECT_EQ(w, 120);
  box->SetRect(0, 0, 200, 100);
  box->SetMultiLine();
  box->Measure();
  box->GetPreferredSize(w, h);
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, float(3 * box->GetLineHeight()));
}

class TextBoxClipboardTest : public TextBoxTest {
 protected:
  void SetUp() override {
    TextBoxTest::SetUp();
    // The offscreen driver keeps the clipboard inside the process.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
    video = true;
  }
  void TearDown() override {
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    TextBoxTest::TearDown();
  }
  bool video = false;
};

TEST_F(TextBoxClipboardTest, PastingDropsCarriageReturnsAndCutCopies) {
  ASSERT_TRUE(TheClipboard->SetData(u"one\r\ntwo\r\n"));
  Put("[]", 1);
  Send(Key(kV, true));
  EXPECT_EQ(Text(), "[one\ntwo\n]");
  EXPECT_EQ(Caret(), 9);
  EXPECT_EQ(edits, (std::vector<TextEdit>{{false, 1, 8, "one\ntwo\n"}}));
  EXPECT_EQ(box->GetRows().size(), 3u);
  // Cut puts the selected bytes on the clipboard and removes them.
  box->GetCaret() = TextCursor{4, 1, 4, 0};
  Send(Key(kX, true));
  EXPECT_EQ(Text(), "[\ntwo\n]");
  TString got;
  ASSERT_TRUE(TheClipboard->GetData(got));
  EXPECT_EQ(got, u"one");
  // Pasting over a selection replaces it; an empty clipboard pastes nothing.
  box->GetCaret() = TextCursor{5, 2, 5, 0};
  Send(Key(kV, true));
  EXPECT_EQ(Text(), "[\none\n]");
  ASSERT_TRUE(TheClipboard->SetData(u""));
  edits.clear();
  Send(Key(kV, true));
  EXPECT_EQ(Text(), "[\none\n]");
  EXPECT_TRUE(edits.empty());
  // Copy leaves the text alone.
  box->GetCaret() = TextCursor{0, 0, 2, 0};
  Send(Key(kC, true));
  ASSERT_TRUE(TheClipboard->GetData(got));
  EXPECT_EQ(got, u"[\n");
  EXPECT_EQ(Text(), "[\none\n]");
}

}  // namespace

}  // namespace text_box_test
