// List boxes: selection by pointer and keys, type-ahead, providers that
// consume pointer events or filter rows, drag reordering, geometry,
// in-place editing and who owns the provider.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/base_container.h"
#include "gui/list_box.h"
#include "gui/scroll_pane.h"
#include "gui/style_sheet.h"
#include "pictures/fonts/freetype_font.h"
#include "support/gui_probe.h"

namespace list_box_test {

namespace {

using Rows = std::vector<int32_t>;

// Drives a ListBox by handing events straight to it and comparing the rows, reports and pixel
// positions that result. gtest builds a new fixture for each test, but the default font and the
// style sheet are process-wide, so SetUp installs known ones and TearDown puts them back. The
// tests go from MakeList to Pointer, Key or Type and then read the list. Row heights come from the
// loaded font, so expectations are written in terms of RowHeight and not as fixed pixels.
class ListTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(
        font.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14, 0xFFFFFF, false, 0, 0, false, TPoint(0, 0)));
    // Kept for TearDown: the default font is a global pointer, and it must not go on pointing at
    // this fixture's font after the fixture is gone.
    previous = GetGuiDefaultFont();
    SetGuiDefaultFont(&font);
    GetStyleSheet().Clear();
    // Three different paddings, so that a sum shows which one went in: 6 belongs to the list, 2
    // and 3 to each row. A row is therefore the font's line height plus 5.
    GetStyleSheet().Parse("listbox { padding_top: 6px; } listboxitem { padding_top: 2px; padding_bottom: 3px; }");
    root.SetSize(400, 600);
  }
  void TearDown() override {
    GetStyleSheet().Clear();
    SetGuiDefaultFont(previous);
  }
  // A list of the rows under the root, styled.
  ListBox* MakeList(DataProvider* provider) {
    // The list keeps the plain pointer, so the provider stays the caller's. Tests that build lists
    // in a loop take the list off the root and delete it themselves before the next round.
    auto* list = new ListBox(provider);
    root.AddChild(list);
    list->SetRect(0, 0, 200, 500);
    list->Layout();
    return list;
  }
  static void Fill(StringVecDataProvider& p, int32_t n) {
    for (int32_t i = 0; i < n; ++i) p.Add("row" + std::to_string(i));
  }
  // The middle of a row, in the list's coordinates.
  static int32_t YOf(ListBox* list, int32_t row) { return list->RowTop(row) + int32_t(list->RowHeight() / 2); }
  // Sends the event directly to the list, not through the root, at a fixed x of 20. The left
  // argument is the button state carried in the event, separate from its type: a LeftDown has it
  // false unless the test asks for it, and the drag tests do. Returns whether the list took the
  // event.
  static bool Pointer(ListBox* list, int32_t type, int32_t y, bool left = false, bool shift = false,
                      bool control = false) {
    Event e = At(type, 20, y);
    e.leftButton = left;
    e.shift = shift;
    e.control = control;
    return list->HandleEvent(&e);
  }
  static void Key(ListBox* list, int32_t key, int32_t type = EventType::KeyDown) {
    Event e = MakeKeyEvent(type, key, false, false, false, false);
    list->HandleEvent(&e);
  }
  // A typed character is a Char event of its own, apart from KeyDown. It drives type-ahead in a
  // list and goes into the text while a row is being edited.
  static void Type(ListBox* list, char c) {
    Event e(EventType::Char);
    e.key = c;
    list->HandleEvent(&e);
  }
  // Counts the list's selection-changed events.
  static void CountReports(ListBox* list, int32_t& reports) {
    // Returning false leaves the event untaken, so counting does not change what happens to it
    // afterwards.
    list->AddHandler(EventType::SelectionChanged, [&reports](Event*) {
      ++reports;
      return false;
    });
  }
  TFreetypeFont font;
  TFreetypeFont* previous = nullptr;
  // Declared after the font and so destroyed before it, since members go in reverse order.
  BaseContainer root;
};

TEST_F(ListTest, GeometryFollowsTheRowStyleAndPaddings) {
  StringVecDataProvider rows;
  Fill(rows, 5);
  ListBox* list = MakeList(&rows);
  const float h = float(font.lineHeight) + 2 + 3;
  EXPECT_EQ(list->RowHeight(), h);
  // Two full rows, then the row's own top padding of 2 and the list's of 6: RowTop is where the
  // text of the row starts, not where its box does.
  EXPECT_EQ(list->RowTop(2), int32_t(2 * h + 2 + 6));
  list->Measure();
  float w, ph;
  list->GetPreferredSize(w, ph);
  // Five rows plus the row style's 2 and 3 once more. The list's padding of 6 has no part in this
  // height.
  EXPECT_EQ(ph, 5 * h + 5);
  // A press in the list's top padding, above the first row, is row 0.
  EXPECT_EQ(list->RowAt(1), 0);
  EXPECT_EQ(list->RowAt(YOf(list, 4)), 4);
  // One row height below the middle of row 4 would be row 5, which does not exist, so the lookup
  // gives -1.
  EXPECT_EQ(list->RowAt(YOf(list, 4) + int32_t(h)), -1);
  Pointer(list, EventType::LeftDown, 1);
  EXPECT_EQ(list->GetSelectedRows(), Rows{0});
  // A list with no rows measures to the row style's two paddings; one
  // without a provider is free.
  StringVecDataProvider none;
  ListBox* empty = MakeList(&none);
  empty->Measure();
  empty->GetPreferredSize(w, ph);
  EXPECT_EQ(ph, 5);
  empty->SetProvider(static_cast<DataProvider*>(nullptr));
  // Without a provider there is nothing to measure, which is reported as kFreeSize and not as zero
  // or the bare paddings. A press is then left untaken.
  empty->Measure();
  empty->GetPreferredSize(w, ph);
  EXPECT_EQ(ph, kFreeSize);
  EXPECT_FALSE(Pointer(empty, EventType::LeftDown, 1));
}

TEST_F(ListTest, PressesAndKeysChangeTheSelection) {
  struct Case {
    const char* what;
    Rows before;
    std::function<void(ListTest*, ListBox*)> act;
    Rows after;
    // Counts SelectionChanged events on the list. The provider's callback is a separate channel
    // that hears a row number, and the cases show it called just when one row is left selected: a
    // ctrl-click from {2} to {2, 7} gives one event and no callback.
    int32_t reports;
    std::vector<int32_t> single;  // what the provider's callbacks heard
    bool confirm = false;
  };
  // Type 5 is LeftDown, and 73, 74 and 58 are the keys the cases call Up, Down and Return. A
  // shift-click toggles the rows between the clicked one and a selected end that itself stays put:
  // from {2, 4, 6} a click on 3 turns 3 on, 4 off and 5 on and leaves 6, giving {2, 3, 5, 6}.
  // Shift-clicks raise no event here.
  const Case cases[] = {
      {"plain press", {4}, [](ListTest*, ListBox* l) { Pointer(l, 5, YOf(l, 2)); }, {2}, 1, {2}},
      {"ctrl-click deselects a selected row",
       {2, 5},
       [](ListTest*, ListBox* l) { Pointer(l, 5, YOf(l, 5), false, false, true); },
       {2},
       1,
       {2}},
      {"ctrl-click adds a row: two selected, no single report",
       {2},
       [](ListTest*, ListBox* l) { Pointer(l, 5, YOf(l, 7), false, false, true); },
       {2, 7},
       1,
       {}},
      {"shift-click below row 3 on row 6",
       {3},
       [](ListTest*, ListBox* l) { Pointer(l, 5, YOf(l, 6), false, true); },
       {3, 4, 5, 6},
       0,
       {}},
      {"shift-click toggles rows already selected in the range",
       {2, 4, 6},
       [](ListTest*, ListBox* l) { Pointer(l, 5, YOf(l, 3), false, true); },
       {2, 3, 5, 6},
       0,
       {}},
      {"a press below the rows reports the empty selection",
       {1},
       [](ListTest*, ListBox* l) { Pointer(l, 5, YOf(l, 9) + 100); },
       {},
       1,
       {}},
      {"Up on row 0 stays and reports it again", {0}, [](ListTest*, ListBox* l) { Key(l, 73); }, {0}, 1, {0}},
      {"Up on row 0 with confirm-with-Return is silent",
       {0},
       [](ListTest*, ListBox* l) { Key(l, 73); },
       {0},
       0,
       {},
       true},
      {"Down on the last row stays", {9}, [](ListTest*, ListBox* l) { Key(l, 74); }, {9}, 1, {9}},
      {"Down goes from the first selected row", {3, 7}, [](ListTest*, ListBox* l) { Key(l, 74, 3); }, {4}, 1, {4}},
      {"Return with confirm-with-Return reports the first row",
       {3, 7},
       [](ListTest*, ListBox* l) { Key(l, 58); },
       {3},
       1,
       {3},
       true},
  };
  for (const Case& c : cases) {
    StringVecDataProvider rows;
    Fill(rows, 10);
    std::vector<int32_t> single;
    // Attached before the starting rows are selected, so the check on single also proves that
    // Select with false does not call back. The event counter is attached after them and sees the
    // action alone.
    rows.AddSelectionHandler([&single](int32_t r) { single.push_back(r); });
    ListBox* list = MakeList(&rows);
    list->SetConfirmWithReturn(c.confirm);
    for (int32_t r : c.before) list->Select(r, false);
    int32_t reports = 0;
    CountReports(list, reports);
    c.act(this, list);
    EXPECT_EQ(list->GetSelectedRows(), c.after) << c.what;
    EXPECT_EQ(reports, c.reports) << c.what;
    EXPECT_EQ(single, c.single) << c.what;
    // Taking the list off the root does not free it, so the delete has to follow. Both happen
    // while the provider of this round still exists.
    root.RemoveChild(list);
    delete list;
  }
}

TEST_F(ListTest, TypeAheadWrapsAroundAndIgnoresCase) {
  StringVecDataProvider rows;
  rows.SetItems({"alpha", "Beta", "bravo"});
  ListBox* list = MakeList(&rows);
  Type(list, 'b');
  EXPECT_EQ(list->GetSelection(), -1);  // nothing selected: nothing to start from
  list->SetSelection(1);
  // The search starts after the selected row: from Beta at 1 it finds bravo at 2. The next b runs
  // off the end, passes alpha at 0 and comes back to Beta.
  Type(list, 'b');
  EXPECT_EQ(list->GetSelectedRows(), Rows{2});
  Type(list, 'b');
  EXPECT_EQ(list->GetSelectedRows(), Rows{1});
  Type(list, 'A');
  EXPECT_EQ(list->GetSelectedRows(), Rows{0});
  // No row starts with z, so the selection stays where it was.
  Type(list, 'z');
  EXPECT_EQ(list->GetSelectedRows(), Rows{0});
  // Rows gone under a selection: typing and keys stay inside the rows.
  list->SetSelection(2);
  // The provider is emptied while row 2 is still selected. Neither the search nor Up may use that
  // old number to reach into the rows, and the selection ends up empty.
  rows.Clear();
  Type(list, 'a');
  Key(list, 73);
  EXPECT_TRUE(list->GetSelectedRows().empty());
  rows.SetItems({"one", "two"});
  list->Select(1, false);
  // Row 1 is selected but just row 0 is left. Up steps from the old 1 to 0, which exists.
  rows.SetItems({"only"});
  Key(list, 73);
  EXPECT_EQ(list->GetSelectedRows(), Rows{0});
}

// Takes every pointer event, as a custom list does.
class ConsumingProvider : public StringVecDataProvider {
 public:
  bool HandleEvent(Event* event) override {
    // Records whatever reaches the provider, not just pointer events, so the test compares
    // seenRows before it sends a key.
    seenRows.push_back(event->wheel);
    // Returning true for pointer events is what turns off the list's own handling. Other events
    // are refused and so stay with the list.
    return event->IsMouse();
  }
  std::vector<int32_t> seenRows;
};

TEST_F(ListTest, AConsumingProviderTurnsOffSelectionByPointer) {
  ConsumingProvider rows;
  Fill(rows, 4);
  ListBox* list = MakeList(&rows);
  Pointer(list, EventType::MouseMove, YOf(list, 2));
  Pointer(list, EventType::LeftDown, YOf(list, 2));
  Pointer(list, EventType::DoubleClick, YOf(list, 3));
  // The three events would otherwise have hovered row 2, selected it and opened an editor on row
  // 3. Each of the next checks covers one of those effects.
  EXPECT_TRUE(list->GetSelectedRows().empty());
  EXPECT_EQ(list->GetHoveredRow(), -1);
  EXPECT_FALSE(list->IsEditing());
  // The provider saw the row under the pointer in the wheel field.
  EXPECT_EQ(rows.seenRows, (std::vector<int32_t>{2, 2, 3}));
  // Keys still select.
  Key(list, 74);
  EXPECT_EQ(list->GetSelectedRows(), Rows{0});
}

// Shows only the odd rows.
class OddRows : public StringVecDataProvider {
 public:
  // The flag goes together with IsRowShown: it marks the provider as one whose rows may be hidden.
  OddRows() { filtered = true; }
  bool IsRowShown(int32_t row) override { return row % 2 == 1; }
};

TEST_F(ListTest, AFilteredProviderHidesRowsFromLookupAndKeys) {
  OddRows rows;
  Fill(rows, 8);
  ListBox* list = MakeList(&rows);
  // The middle of the n-th shown row.
  auto shownY = [list](int32_t n) { return 6 + 2 + int32_t(list->RowHeight() * float(n) + list->RowHeight() / 2); };
  // Of rows 0 to 7 the shown ones are 1, 3, 5 and 7, so the third position holds row 5 and a fifth
  // position does not exist. The y values are built from the paddings and a count of shown rows,
  // not from RowTop, so that the lookup is checked independently. RowAt returns the provider's row
  // number, not the position on screen.
  EXPECT_EQ(list->RowAt(shownY(0)), 1);
  EXPECT_EQ(list->RowAt(shownY(2)), 5);
  EXPECT_EQ(list->RowAt(shownY(4)), -1);
  EXPECT_EQ(list->RowTop(5), int32_t(2 * list->RowHeight() + 2 + 6));  // row 5 is the third shown
  list->SetSelection(3);
  // From 3 the next shown row is 5, as 4 is hidden. Two steps up then pass 3 and end on 1.
  Key(list, 74);
  EXPECT_EQ(list->GetSelectedRows(), Rows{5});
  Key(list, 73);
  Key(list, 73);
  EXPECT_EQ(list->GetSelectedRows(), Rows{1});
}

TEST_F(ListTest, DraggedRowsLandWhereTheyAreDroppedAndStaySelected) {
  struct Case {
    const char* what;
    Rows selected;
    int32_t press, target;
    std::vector<std::string> rows;
    Rows after;
  };
  // The selected rows go in front of the target row, in their old order. The first one ends at the
  // target's number less the selected rows that stood above it: {1, 3} dropped on 5 starts at 5 -
  // 2 = 3, and {0, 4} dropped on 2 starts at 2 - 1 = 1. Moving up, nothing is subtracted.
  const Case cases[] = {
      {"one row down", {1}, 1, 4, {"a", "c", "d", "b", "e", "f"}, {3}},
      {"one row up", {4}, 4, 1, {"a", "e", "b", "c", "d", "f"}, {1}},
      {"two rows down", {1, 3}, 1, 5, {"a", "c", "e", "b", "d", "f"}, {3, 4}},
      {"two rows up", {3, 5}, 3, 1, {"a", "d", "f", "b", "c", "e"}, {1, 2}},
      {"rows around the target", {0, 4}, 0, 2, {"b", "a", "e", "c", "d", "f"}, {1, 2}},
  };
  for (const Case& c : cases) {
    StringVecDataProvider rows;
    rows.SetItems({"a", "b", "c", "d", "e", "f"});
    ListBox* list = MakeList(&rows);
    for (int32_t r : c.selected) list->Select(r, false);
    Pointer(list, EventType::MouseMove, YOf(list, c.press));
    // The press lands on a row that is already selected and must leave the other selected rows
    // alone, or a drag could not carry more than one. The button is flagged as held here and in
    // the move, but not in the release.
    Pointer(list, EventType::LeftDown, YOf(list, c.press), true);
    Pointer(list, EventType::MouseMove, YOf(list, c.target), true);
    EXPECT_TRUE(list->IsDragging()) << c.what;
    Pointer(list, EventType::LeftUp, YOf(list, c.target));
    EXPECT_FALSE(list->IsDragging()) << c.what;
    EXPECT_EQ(rows.GetItems(), c.rows) << c.what;
    EXPECT_EQ(list->GetSelectedRows(), c.after) << c.what;
    root.RemoveChild(list);
    delete list;
  }
  // Released back on the pressed row, or outside the rows.
  StringVecDataProvider rows;
  rows.SetItems({"a", "b", "c"});
  ListBox* list = MakeList(&rows);
  list->Select(0, false);
  list->Select(2, false);
  Pointer(list, EventType::MouseMove, YOf(list, 2));
  Pointer(list, EventType::LeftDown, YOf(list, 2), true);
  Pointer(list, EventType::LeftUp, YOf(list, 2));
  // A press and release on the same row without a move is a plain click after all, so the
  // selection of 0 and 2 shrinks to the clicked row at the release.
  EXPECT_EQ(list->GetSelectedRows(), Rows{2});
  list->Select(0, false);
  Pointer(list, EventType::LeftDown, YOf(list, 2), true);
  Pointer(list, EventType::MouseMove, YOf(list, 2) + 200, true);
  Pointer(list, EventType::LeftUp, YOf(list, 2) + 200);
  // Dropped below the last row there is no target: the order stays and, unlike after a plain
  // click, both rows remain selected.
  EXPECT_EQ(list->GetSelectedRows(), (Rows{0, 2}));
  EXPECT_EQ(rows.GetItems(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ListTest, ScrollTargetsBringARowIntoView) {
  StringVecDataProvider rows;
  Fill(rows, 50);
  ListBox* list = MakeList(&rows);
  list->SetRect(0, 0, 200, 100);
  const float h = list->RowHeight();
  int32_t y = 0;
  // Row 1 is already in view, so there is nothing to scroll to and the call returns false.
  EXPECT_FALSE(list->ScrollTarget(1, y));
  ASSERT_TRUE(list->ScrollTarget(20, y));
  // For a row below the view, the target puts the view's bottom edge two row heights under the top
  // of row 20, so the row after it shows as well. The 100 is the height of the list.
  EXPECT_EQ(y, int32_t(h * 20 + 6 - 100 + 2 * h));
  // Content offsets are negative when scrolled down, while ScrollTarget gives a positive distance.
  // From here row 2 lies above the view and is brought to its top edge.
  list->SetContentOffset(0, -int32_t(h * 30));
  ASSERT_TRUE(list->ScrollTarget(2, y));
  EXPECT_EQ(y, int32_t(h * 2 + 6));
}

TEST_F(ListTest, EditingStartsFromKeysAndClicksOnTheSelectedRow) {
  struct Case {
    const char* what;
    std::function<void(ListBox*)> act;
    bool editing;
  };
  // Row 2 is selected before each case runs. A click opens the editor just when its row was
  // already selected beforehand, so the same three events on row 4 select it without editing.
  const Case cases[] = {
      {"F2", [](ListBox* l) { Key(l, 86); }, true},
      {"Return", [](ListBox* l) { Key(l, 58); }, true},
      {"a double click", [](ListBox* l) { Pointer(l, EventType::DoubleClick, YOf(l, 2)); }, true},
      {"a second click on the selected row",
       [](ListBox* l) {
         Pointer(l, EventType::MouseMove, YOf(l, 2));
         Pointer(l, EventType::LeftDown, YOf(l, 2));
         Pointer(l, EventType::LeftUp, YOf(l, 2));
       },
       true},
      {"a first click on another row",
       [](ListBox* l) {
         Pointer(l, EventType::MouseMove, YOf(l, 4));
         Pointer(l, EventType::LeftDown, YOf(l, 4));
         Pointer(l, EventType::LeftUp, YOf(l, 4));
       },
       false},
  };
  // With editable off the same actions must open nothing, which is why the expectation combines
  // both flags.
  for (const bool editable : {true, false}) {
    for (const Case& c : cases) {
      StringVecDataProvider rows;
      Fill(rows, 6);
      rows.editable = editable;
      ListBox* list = MakeList(&rows);
      list->SetSelection(2);
      c.act(list);
      EXPECT_EQ(list->IsEditing(), c.editing && editable) << c.what << " " << editable;
      if (list->IsEditing()) {
        TextBox& editor = list->GetEditor();
        EXPECT_EQ(editor.GetWidgetText(), "row2") << c.what;
        // The whole text is selected, 0 to 4 for the four letters of row2, so that typing replaces
        // it.
        EXPECT_EQ(editor.GetCaret().selectionStart, 0);
        EXPECT_EQ(editor.GetCaret().selectionEnd, 4);
        // Equal here because the list is not scrolled. The editor's own y leaves out the content
        // offset, as the scroll pane test shows.
        EXPECT_EQ(editor.GetY(), float(list->RowTop(2)));
        EXPECT_EQ(editor.GetWidth(), list->GetWidth());
        EXPECT_EQ(list->GetFocusedChild(), &editor);
      }
      root.RemoveChild(list);
      delete list;
    }
  }
}

TEST_F(ListTest, EditsAreStoredOrCancelledAsTheyEnd) {
  struct Case {
    const char* what;
    std::function<void(ListTest*, ListBox*)> end;
    bool stored;
    bool listFocused;  // the list keeps or takes the focus in its parent
  };
  // Escape is the one ending that drops the text; losing the focus or releasing the pointer on
  // another row stores it. Losing the focus to another child is also the one case where the list
  // must not take the focus back.
  const Case cases[] = {
      {"Return", [](ListTest*, ListBox* l) { Key(l, 58); }, true, true},
      {"keypad Enter", [](ListTest*, ListBox* l) { Key(l, 103); }, true, true},
      {"Escape", [](ListTest*, ListBox* l) { Key(l, 36); }, false, true},
      {"focus lost",
       [](ListTest* t, ListBox*) {
         // Another child of the root takes the focus.
         auto* other = new Button("other");
         t->root.AddChild(other);
         other->SetFocus();
       },
       true, false},
      {"a release below the editor",
       [](ListTest*, ListBox* l) {
         Pointer(l, EventType::LeftDown, YOf(l, 5));
         Pointer(l, EventType::LeftUp, YOf(l, 5));
       },
       true, true},
      {"a release above the editor", [](ListTest*, ListBox* l) { Pointer(l, EventType::LeftUp, YOf(l, 0)); }, true,
       true},
  };
  for (const Case& c : cases) {
    StringVecDataProvider rows;
    Fill(rows, 6);
    ListBox* list = MakeList(&rows);
    // Gives the list the focus in the root first, so that the later check can tell keeping it from
    // losing it.
    list->SetFocus();
    std::vector<std::string> calls;
    list->AddEditFinishedHandler([&calls](int32_t v) { calls.push_back("finished" + std::to_string(v)); });
    list->AddEditCancelledHandler([&calls](int32_t v) { calls.push_back("cancelled" + std::to_string(v)); });
    list->SetSelection(2);
    Key(list, 86);
    ASSERT_TRUE(list->IsEditing()) << c.what;
    // Typing replaces the selected text.
    for (char ch : std::string("new")) Type(list, ch);
    EXPECT_EQ(list->GetEditor().GetWidgetText(), "new") << c.what;
    // A click inside the editor keeps editing; its capture runs through the list.
    const int32_t inside = YOf(list, 2);
    Pointer(list, EventType::LeftDown, inside);
    EXPECT_EQ(root.GetCapturedChild(), list) << c.what;
    Pointer(list, EventType::LeftUp, inside);
    EXPECT_EQ(root.GetCapturedChild(), nullptr) << c.what;
    EXPECT_TRUE(list->IsEditing()) << c.what;
    EXPECT_EQ(list->GetEditor().GetWidgetText(), "new") << c.what;
    c.end(this, list);
    EXPECT_FALSE(list->IsEditing()) << c.what;
    EXPECT_EQ(rows.GetText(2), c.stored ? "new" : "row2") << c.what;
    // Exactly one of the two handlers runs, and it runs once. It is given 0 although the edited
    // row is 2, so the value is no row number.
    EXPECT_EQ(calls, std::vector<std::string>{c.stored ? "finished0" : "cancelled0"}) << c.what;
    EXPECT_EQ(root.GetFocusedChild() == list, c.listFocused) << c.what;
    EXPECT_NE(list->GetFocusedChild(), &list->GetEditor()) << c.what;
    // Walks a copy because RemoveChild changes the vector being walked. It clears the whole root
    // since one case adds a button next to the list.
    for (Component* child : std::vector<Component*>(root.GetChildren())) {
      root.RemoveChild(child);
      delete child;
    }
  }
}

TEST_F(ListTest, ARowSelectedAtTheEndIsScrolledIntoItsPane) {
  StringVecDataProvider rows;
  Fill(rows, 50);
  auto* list = new ListBox(&rows);
  auto* pane = new ScrollPane(list);
  root.AddChild(pane);
  pane->SetRect(0, 0, 200, 100);
  pane->Layout();
  const float h = list->RowHeight();
  EXPECT_EQ(pane->GetWheelStep(), int32_t(3 * h));
  // The pane makes the list as tall as itself and not as tall as its 50 rows, so scrolling is done
  // by the list's content offset.
  ASSERT_EQ(list->GetHeight(), 100);
  list->Select(20, true);
  EXPECT_EQ(list->GetContentOffsetY(), -int32_t(h * 20 + 6 - 100 + 2 * h));
  // Above the view: scrolled up to the row.
  list->ClearSelection();
  list->Select(1, true);
  EXPECT_EQ(list->GetContentOffsetY(), -int32_t(h * 1 + 6));
  // Inserted before a larger selected row: no scrolling.
  list->Select(40, false);
  list->Select(30, false);
  EXPECT_EQ(list->GetContentOffsetY(), -int32_t(h * 40 + 6 - 100 + 2 * h));
  list->EnsureVisible(3);
  EXPECT_EQ(list->GetContentOffsetY(), -int32_t(h * 3 + 6));
  // The editor of a scrolled list sits on its row as painted and hit.
  list->ClearSelection();
  list->Select(4, false);
  list->StartEdit();
  ASSERT_TRUE(list->IsEditing());
  // RowTop already includes the scrolling and the editor's y does not, so the offset has to be
  // added to compare them.
  EXPECT_EQ(list->GetEditor().GetY() + float(list->GetContentOffsetY()), float(list->RowTop(4)));
  // Two pixels below the top of row 4 is inside the editor. If the hit test ignored the offset,
  // this would count as a release outside it and end the edit.
  Pointer(list, EventType::LeftUp, list->RowTop(4) + 2);
  EXPECT_TRUE(list->IsEditing());
}

// Counts its destruction.
class CountedProvider : public StringVecDataProvider {
 public:
  // Counts through a reference, as the number has to be read after the provider is gone.
  explicit CountedProvider(int32_t& destroyed) : destroyed_(destroyed) {}
  ~CountedProvider() override { ++destroyed_; }

 private:
  int32_t& destroyed_;
};

TEST(ListOwnership, AHandedOverProviderGoesWithItsListAndAKeptOneOutlivesIt) {
  int32_t destroyed = 0;
  {
    auto handed = std::make_unique<CountedProvider>(destroyed);
    handed->Add("x");
    DataProvider* raw = handed.get();
    // Moving the unique_ptr in makes the list the owner, so the end of the block frees the
    // provider. Given a plain pointer, as below, the list uses the provider without ever deleting
    // it.
    ListBox list(std::move(handed));
    EXPECT_EQ(list.GetProvider(), raw);
    EXPECT_EQ(raw->GetOwner(), &list);
  }
  EXPECT_EQ(destroyed, 1);

  CountedProvider kept(destroyed);
  {
    ListBox list(&kept);
    EXPECT_EQ(kept.GetOwner(), &list);
    // Replacing a handed-over provider frees it; the kept one stays bound.
    ListBox other(std::make_unique<CountedProvider>(destroyed));
    other.SetProvider(&kept);
    EXPECT_EQ(destroyed, 2);
    // Binding the provider to a second list moves its owner over. When the block ends, other is
    // destroyed before list, and the provider must be left with no owner.
    EXPECT_EQ(kept.GetOwner(), &other);
  }
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(kept.GetOwner(), nullptr);
  // Changing the rows must not reach for either of the two lists that are gone.
  kept.SetItems({"still", "here"});
  EXPECT_EQ(kept.GetCount(), 2);

  // A provider that goes first unbinds itself.
  ListBox list(static_cast<DataProvider*>(nullptr));
  {
    StringVecDataProvider brief;
    list.SetProvider(&brief);
  }
  EXPECT_EQ(list.GetProvider(), nullptr);
  Event press = At(EventType::LeftDown, 5, 5);
  EXPECT_FALSE(list.HandleEvent(&press));
  // The list is painted outside a root here, so the test sets the global origin itself. Painting
  // has to cope with the missing provider.
  PaintOrigin = {0, 0};
  list.Paint();
}

TEST_F(ListTest, CheckListRowsToggleLeftOfTheirText) {
  auto* checks = new CheckListBox();
  root.AddChild(checks);
  checks->SetRect(0, 0, 200, 300);
  checks->Add("sound");
  checks->Add("music");
  checks->AddQuiet("speech");
  checks->Layout();
  std::vector<int32_t> changed;
  int32_t selections = 0;
  checks->AddCheckHandler([&changed](int32_t row) { changed.push_back(row); });
  checks->AddSelectionHandler([&selections](int32_t) { ++selections; });
  ASSERT_NE(checks->GetProvider(), nullptr);
  EXPECT_FALSE(checks->GetProvider()->editable);
  EXPECT_FALSE(checks->GetProvider()->filtered);

  // The toggle comes from the release and depends on x: 10 is left of the text, 100 is on it.
  Event release = At(EventType::LeftUp, 10, YOf(checks, 1));
  checks->HandleEvent(&release);
  EXPECT_TRUE(checks->IsChecked(1));
  EXPECT_EQ(changed, std::vector<int32_t>{1});
  release.x = 100;  // on the text: no toggle
  checks->HandleEvent(&release);
  EXPECT_TRUE(checks->IsChecked(1));
  // There is no row 7; asking for it answers false.
  EXPECT_FALSE(checks->IsChecked(7));
  // A press without a release, so it selects row 2 and does not toggle it.
  Pointer(checks, EventType::LeftDown, YOf(checks, 2));
  EXPECT_EQ(selections, 1);
  // Removing a row keeps the selection on the same rows.
  checks->Remove(0);
  EXPECT_EQ(checks->GetSelectedRows(), Rows{1});
  EXPECT_EQ(checks->GetText(1), "speech");
  EXPECT_TRUE(checks->IsChecked(0));
  // The flags move up with their rows: {false, true, false} loses its first entry and becomes
  // {true, false}. The selection goes from 2 to 1 in the same way.
  EXPECT_EQ(checks->GetCheckedFlags(), (std::vector<bool>{true, false}));
  // Not editable: a double click starts nothing.
  Pointer(checks, EventType::DoubleClick, YOf(checks, 1));
  EXPECT_FALSE(checks->IsEditing());
  checks->Clear();
  EXPECT_TRUE(checks->IsEmpty());
}

}  // namespace

}  // namespace list_box_test
