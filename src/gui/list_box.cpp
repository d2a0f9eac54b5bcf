/*
 * Shows the rows of a data provider, keeps a sorted multiple selection over them and turns keys
 * and pointer events into selection, row moves and in-place edits. HandleEvent is the entry: while
 * a row is edited everything goes to HandleEditingEvent, otherwise the list's handlers run first,
 * the provider may consume pointer presses and moves, and the list acts last. A press, the moves
 * after it and the release share pressAnchor_, pressRow_, hoveredRow_ and dragging_. List and
 * provider point at each other, and Bind keeps both ends in step. CheckListBox feeds its own rows
 * through an inner provider.
 */
#include "gui/list_box.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "gui/base_container.h"
#include "gui/scroll_pane.h"
#include "pictures/fonts/freetype_font.h"

namespace {

// Compared with event->key in key events only; in a Char event the same field is taken as a
// character.
constexpr int32_t kKeySpace = 57;
constexpr int32_t kKeyReturn = 58;
constexpr int32_t kKeyUp = 73;
constexpr int32_t kKeyDown = 74;
constexpr int32_t kKeyF2 = 86;
constexpr int32_t kKeyEscape = 36;
constexpr int32_t kKeyPadEnter = 103;
// Row texts are drawn only up to this many bytes.
constexpr int32_t kMaxDrawnBytes = 200;
// Releases left of this on a check list's row toggle its check box.
constexpr int32_t kCheckZone = 35;

// The first character of UTF-8 text as a code point; 0 for none.
uint32_t FirstCodePoint(const std::string& text) {
  if (text.empty()) return 0;
  const auto* b = reinterpret_cast<const uint8_t*>(text.data());
  // Cut to the bytes present, so a sequence broken off at the end of the text is not read past it.
  const int32_t length = std::min<int32_t>(Utf8SequenceLength(b[0]), int32_t(text.size()));
  if (length == 1) return b[0];
  // The mask keeps the payload bits of the lead byte. For C3 A9 the length is 2 and the mask 0x1F,
  // which leaves 3; the loop then gives (3 << 6) | 0x29 = 0xE9.
  uint32_t cp = b[0] & (0xFF >> (length + 1));
  for (int32_t i = 1; i < length; ++i) cp = (cp << 6) | (b[i] & 0x3F);
  return cp;
}

// towlower follows the C locale of the process, so which letters beyond ASCII are folded depends
// on it.
uint32_t Lower(uint32_t c) { return uint32_t(std::towlower(wint_t(c))); }

template <class List>
void CallAll(const List& callbacks, int32_t value) {
  // A copy: a callback may add more or change the list.
  const List list = callbacks;
  // A callback added during this loop is first called the next time.
  for (const auto& callback : list) callback(value);
}

}  // namespace

// ---- DataProvider

DataProvider::~DataProvider() {
  // The second test matters when the list has since been given another provider: that one must
  // stay bound.
  if (owner_ && owner_->GetProvider() == this) owner_->SetProvider(static_cast<DataProvider*>(nullptr));
}

// ---- StringVecDataProvider

std::string StringVecDataProvider::GetText(int32_t row) {
  return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)] : std::string();
}

// With rows A B C D, Move(0, 3) takes A out, puts it at place 2 and gives B C A D. A `to` equal to
// the count means behind the last row; anything further out is ignored.
void StringVecDataProvider::Move(int32_t from, int32_t to) {
  const int32_t count = int32_t(rows_.size());
  if (from < 0 || from >= count || to < 0 || to > count) return;
  std::string moved = std::move(rows_[size_t(from)]);
  rows_.erase(rows_.begin() + from);
  // In front of the row that stood at `to`, which moved up by one when the
  // row came from above it.
  const int32_t place = from < to ? to - 1 : to;
  rows_.insert(rows_.begin() + place, std::move(moved));
}

// Leaves the list's text cache alone; StoreEdit resets the row's cache after calling this.
void StringVecDataProvider::SetText(int32_t row, const std::string& text) {
  if (row >= 0 && size_t(row) < rows_.size()) rows_[size_t(row)] = text;
}

void StringVecDataProvider::OnSelectionChanged(const std::vector<int32_t>& selection) {
  if (selection.size() == 1) CallAll(selections_, selection.front());
}

void StringVecDataProvider::SetItems(const std::vector<std::string>& items) {
  // The caches belong to row numbers, not to texts, so all of them must go when the rows are
  // replaced. An unbound provider has none to reset.
  if (ListBox* list = GetOwner()) list->InvalidateRow(-1);
  rows_ = items;
}

// ---- ListBox

ListBox::ListBox(DataProvider* provider) : Container("listbox"), editor_(std::make_unique<TextBox>()) {
  focusable_ = true;
  editor_->SetSingleLine();
  rowStyle_.SetParent(this);
  SetProvider(provider);
}

// Starts with no provider, then takes ownership through the same path as a later replacement.
ListBox::ListBox(std::unique_ptr<DataProvider> provider) : ListBox(static_cast<DataProvider*>(nullptr)) {
  SetProvider(std::move(provider));
}

ListBox::~ListBox() {
  // Unbinds by hand before the owned provider is deleted: its destructor then finds no owner and
  // does not call back into a list that is half gone. A provider since bound to another list keeps
  // that owner.
  if (provider_ && provider_->owner_ == this) provider_->owner_ = nullptr;
  provider_ = nullptr;
  ownedProvider_.reset();
  // These may point at the editor, which is deleted below.
  focused_ = hovered_ = captured_ = nullptr;
  // The editor is a part, not a child: it must not report back.
  editor_->SetParent(nullptr);
  editor_.reset();
  rowStyle_.SetParent(nullptr);
}

// Clears the old provider's link only if it still names this list, then links the new one. Null is
// allowed and leaves the list without rows. The selection is not touched, so it can still name
// rows of the old provider.
void ListBox::Bind(DataProvider* provider) {
  if (provider_ && provider_ != provider && provider_->owner_ == this) provider_->owner_ = nullptr;
  provider_ = provider;
  if (provider_) provider_->owner_ = this;
  InvalidateRow(-1);
}

void ListBox::SetProvider(DataProvider* provider) {
  // A handed-over provider being replaced goes now, after it is unbound.
  std::unique_ptr<DataProvider> previous;
  // Setting the provider that is already owned again keeps it; otherwise `previous` deletes the
  // old one when this method returns.
  if (ownedProvider_.get() != provider) previous = std::move(ownedProvider_);
  Bind(provider);
}

void ListBox::SetProvider(std::unique_ptr<DataProvider> provider) {
  DataProvider* raw = provider.get();
  // Binding comes first because it also moves the old owned provider out; only then is
  // ownedProvider_ free to take the new one.
  SetProvider(raw);
  ownedProvider_ = std::move(provider);
}

// Line height plus the row style's top and bottom padding: 16 with 2 and 2 gives 20. Hit tests,
// row places and scrolling all rest on it.
float ListBox::RowHeight() const {
  TFreetypeFont* font = rowStyle_.GetFont();
  const float h = float(font ? font->lineHeight : 0) + rowStyle_.padding[1] + rowStyle_.padding[3];
  // A font that did not load must not make row lookups divide by zero.
  return h > 0 ? h : 1;
}

// Replaces the whole selection by one row and reports nothing; a row out of range leaves the old
// selection as it was.
void ListBox::SetSelection(int32_t row) {
  if (!provider_ || row < 0 || row >= provider_->GetCount()) return;
  selection_.assign(1, row);
}

// The provider hears first. The list's own handlers are reached by sending the list a
// SelectionChanged event, which HandleEvent passes to RunHandlers.
void ListBox::Notify() {
  if (provider_) provider_->OnSelectionChanged(selection_);
  Event changed(EventType::SelectionChanged);
  HandleEvent(&changed);
}

// Keeps selection_ sorted and free of duplicates, which Paint's binary search and the front and
// back lookups rely on. To select a row alone, callers clear the selection first, or a selected
// row would be toggled off.
void ListBox::Select(int32_t row, bool notify) {
  if (!provider_ || row < 0 || row >= provider_->GetCount()) return;
  bool appended = false;
  // Points just behind an equal entry if there is one. With {2, 5}, row 5 is found and erased, row
  // 3 goes in before 5, and row 8 is appended.
  auto larger = std::upper_bound(selection_.begin(), selection_.end(), row);
  if (larger != selection_.begin() && *(larger - 1) == row) {
    selection_.erase(larger - 1);  // selecting a selected row toggles it off
  } else if (larger != selection_.end()) {
    selection_.insert(larger, row);
  } else {
    selection_.push_back(row);
    appended = true;
  }
  if (notify) Notify();
  // Only a row that became the last of the selection is scrolled to, which includes a row selected
  // right after clearing. A list with no height yet is not scrolled.
  if (appended && height_ != 0 && scroller_) EnsureVisible(row);
}

// -1 resets the caches of all rows and is needed whenever rows change places; other numbers
// without a cache are ignored.
void ListBox::InvalidateRow(int32_t row) {
  if (row == -1) {
    for (auto& cache : rowCaches_) cache->Reset();
  } else if (row >= 0 && size_t(row) < rowCaches_.size()) {
    rowCaches_[size_t(row)]->Reset();
  }
}

// With row height 20, row padding 2, no list padding and a content offset of -40, y = 10 gives v =
// 48 and so row 2. Below the last row the answer is -1.
int32_t ListBox::RowAt(int32_t y) {
  if (!provider_) return -1;
  const int32_t v = std::max(-1, y - int32_t(padding[1]) - contentOffsetY_ - int32_t(rowStyle_.padding[1]));
  // Truncated toward zero: just above the first row still counts as row 0.
  const int32_t n = int32_t(float(v) / RowHeight());
  const int32_t count = provider_->GetCount();
  int32_t row = n;
  if (provider_->filtered) {
    // In a filtered list n counts shown rows only: if rows 0, 2 and 5 are shown, n = 2 is row 5.
    // Starting from count makes a place below the last shown row come out as -1.
    row = count;
    int32_t shown = 0;
    for (int32_t i = 0; i < count; ++i) {
      provider_->PrepareRow(i);
      if (!provider_->IsRowShown(i)) continue;
      if (shown == n) {
        row = i;
        break;
      }
      ++shown;
    }
  }
  return row < count ? row : -1;
}

// The row's top in list coordinates, scrolling included: row 3 at height 20 with a content offset
// of -40 and row padding 2 lies at 22. Hidden rows before it take no room.
int32_t ListBox::RowTop(int32_t row) {
  int32_t n = row;
  if (provider_ && provider_->filtered) {
    n = 0;
    for (int32_t i = 0; i < row && i < provider_->GetCount(); ++i) {
      provider_->PrepareRow(i);
      if (provider_->IsRowShown(i)) ++n;
    }
  }
  return int32_t(RowHeight() * float(n) + float(contentOffsetY_) + rowStyle_.padding[1] + padding[1]);
}

// Leaves y alone when it returns false. A row too far down is brought up with one row's height to
// spare: row 10 at height 20 in a list 100 high, without padding, gives y = 200 - 100 + 40 = 140.
bool ListBox::ScrollTarget(int32_t row, int32_t& y) {
  const float h = RowHeight();
  const float top = float(RowTop(row));
  if (top > height_ - h) {
    y = int32_t(h * float(row) + padding[1] - height_ + 2 * h);
    return true;
  }
  if (top < 0) {
    y = int32_t(h * float(row) + padding[1]);
    return true;
  }
  return false;
}

void ListBox::EnsureVisible(int32_t row) {
  int32_t y = 0;
  if (scroller_ && ScrollTarget(row, y)) scroller_->ScrollTo(-1, y);
}

// Needs a provider; HandleEvent checks that before calling. Space, Return and F2 act on the first
// press only, while the arrow keys also act on repeats.
bool ListBox::HandleKey(Event* event) {
  const int32_t count = provider_->GetCount();
  if (event->type == EventType::KeyDown && !event->alt && !event->control) {
    if (event->key == kKeySpace) {
      Invalidate();
      return true;
    }
    if (event->key == kKeyReturn && !selection_.empty()) {
      // In this mode the arrows move the selection silently, and Return reports it: clearing first
      // makes Select add the row again instead of toggling it off.
      if (confirmWithReturn_) {
        const int32_t first = selection_.front();
        ClearSelection();
        Select(first, true);
        Invalidate();
        return true;
      }
      StartEdit();
    } else if (event->key == kKeyF2 && !selection_.empty()) {
      StartEdit();
    }
  }
  if (event->alt || event->control) {
    Invalidate();
    return true;
  }
  if (event->key == kKeyUp || event->key == kKeyDown) {
    // A selection left behind by rows that went starts from the last row.
    int32_t row = std::min(GetSelection(), count - 1);
    if (event->key == kKeyUp) {
      while (row > 0) {
        provider_->PrepareRow(--row);
        if (!provider_->filtered || provider_->IsRowShown(row)) break;
      }
    } else {
      while (row < count - 1) {
        provider_->PrepareRow(++row);
        if (!provider_->filtered || provider_->IsRowShown(row)) break;
      }
    }
    ClearSelection();
    Select(row, !confirmWithReturn_);
  }
  Invalidate();
  return true;
}

// Moves the rows one at a time and renumbers the others after each move, as the provider has
// shifted them. Rows {1, 2} dropped on 5: the first lands at 4 and the second becomes 1; that one
// then lands at 4 and pushes the first to 3, giving {3, 4}. This holds only if the provider's Move
// lands rows as its contract says.
void ListBox::MoveSelectedRowsTo(int32_t target) {
  std::vector<int32_t> rows = selection_;
  for (size_t k = 0; k < rows.size(); ++k) {
    const int32_t from = rows[k];
    const bool down = from < target;
    const int32_t place = down ? target - 1 : target;
    provider_->Move(from, target);
    for (size_t j = 0; j < rows.size(); ++j) {
      if (j == k) continue;
      int32_t& r = rows[j];
      // Taking the row out closes the gap above; putting it back at `place` opens one. The order
      // of the two tests matters, since `place` is counted after the removal.
      if (r > from) --r;
      if (r >= place) ++r;
    }
    rows[k] = place;
    // The next row goes behind the one just moved up.
    if (!down) ++target;
  }
  // Rows gathered from both sides of the target may come out unsorted, and the selection must be
  // sorted.
  std::sort(rows.begin(), rows.end());
  selection_ = rows;
  // Cached texts are still tied to the old row numbers.
  InvalidateRow(-1);
}

void ListBox::StartEdit() {
  if (!provider_ || !provider_->editable || selection_.empty() || editing_) return;
  const int32_t row = selection_.front();
  // Set before the editor is given its parent, so events reaching the list from here on take the
  // editing path.
  editing_ = true;
  editor_->SetParent(this);
  editor_->Measure();
  float w, h;
  editor_->GetPreferredSize(w, h);
  // The row's top counts the content offset, which painting and hit tests
  // add again: the editor's own place leaves it out.
  editor_->SetRect(0, float(RowTop(row) - contentOffsetY_), width_, h);
  editor_->Layout();
  const std::string text = provider_->GetText(row);
  editor_->SetText(text);
  TextCursor& caret = editor_->GetCaret();
  // The whole text is selected with the caret at its end; the positions are byte counts.
  caret.selectionStart = 0;
  caret.selectionEnd = caret.caret = int32_t(text.size());
  focused_ = editor_.get();
  Event gained(EventType::FocusGained);
  gained.component = editor_.get();
  editor_->HandleEvent(&gained);
  Invalidate();
}

// Also drops a capture the editor still holds, which was taken in the list's name. Calls no
// handlers, so StoreEdit and Escape call theirs themselves.
void ListBox::StopEditing() {
  editing_ = false;
  if (focused_ == editor_.get()) focused_ = nullptr;
  if (captured_ == editor_.get()) {
    captured_ = nullptr;
    ReleasePointer();
  }
}

GuiRect ListBox::EditorArea() const {
  GuiRect area = editor_->GetRect();
  area.y += float(contentOffsetY_);
  return area;
}

void ListBox::StoreEdit(bool keepFocus) {
  // The row is not remembered by StartEdit; it is again the first selected one.
  const int32_t row = GetSelection();
  if (provider_ && row >= 0) provider_->SetText(row, editor_->GetWidgetText());
  // Editing ends before the focus is moved and the handlers run, so a focus event they cause
  // cannot store the text a second time.
  StopEditing();
  InvalidateRow(row);
  // A focus that moved elsewhere stays there; Return keeps it on the list.
  if (keepFocus) SetFocus();
  // The callbacks get 0, not the row number.
  CallAll(editFinished_, 0);
  Invalidate();
}

bool ListBox::HandleEditingEvent(Event* event) {
  // The editor's own notifications: it is a part of the list, so the list
  // keeps the routing pointers and passes capture up in its own name.
  switch (event->type) {
    case EventType::FocusGained:
      if (event->component == editor_.get()) focused_ = editor_.get();
      if (event->component == editor_.get() || event->component == this) return true;
      break;
    case EventType::CaptureMouse:
      captured_ = editor_.get();
      CapturePointer();
      return true;
    case EventType::ReleaseMouse:
      captured_ = nullptr;
      ReleasePointer();
      return true;
    default:
      break;
  }
  const bool keyDown = event->type == EventType::KeyDown;
  // Tested before the editor sees the key, so Escape drops the text and the provider keeps its
  // own.
  if (keyDown && event->key == kKeyEscape) {
    StopEditing();
    CallAll(editCancelled_, 0);
    Invalidate();
    return true;
  }
  if (event->type == EventType::FocusLost) {
    StoreEdit(false);
    return true;
  }
  if (keyDown && (event->key == kKeyReturn || event->key == kKeyPadEnter)) {
    StoreEdit(true);
    return true;
  }
  const GuiRect area = EditorArea();
  const bool pointer = event->IsMouse();
  const int32_t x = event->x, y = event->y;
  if (pointer) {
    // The editor expects coordinates relative to itself: y = 50 with the area at 42 becomes 8. The
    // event is put back afterwards for the caller and for the test below.
    event->x -= int32_t(area.x);
    event->y -= int32_t(area.y);
  }
  editor_->HandleEvent(event);
  event->x = x;
  event->y = y;
  // A release above or below the editor stores the text; one beside it does not. editing_ is
  // tested again because the editor's handling may have ended the edit.
  if (event->type == EventType::LeftUp && editing_ && (float(y) < area.y || float(y) > area.y + area.height))
    StoreEdit(true);
  return true;
}

void ListBox::PaintEditor() {
  if (!editing_) return;
  const GuiRect area = EditorArea();
  // PaintOrigin is shared by what is painted, so the shift is taken back after the editor has
  // drawn.
  PaintOrigin.x += area.x;
  PaintOrigin.y += area.y;
  editor_->Paint();
  PaintOrigin.x -= area.x;
  PaintOrigin.y -= area.y;
}

bool ListBox::HandleEvent(Event* event) {
  // During an edit neither the list's handlers nor the provider's HandleEvent see the event.
  if (editing_) return HandleEditingEvent(event);
  RunHandlers(event);
  if (!provider_) return false;
  switch (event->type) {
    case EventType::KeyDown:
    case EventType::KeyRepeat:
      return HandleKey(event);
    case EventType::Char: {
      const int32_t count = provider_->GetCount();
      // Rows may have gone while the selection still names them.
      if (selection_.empty() || count == 0) return true;
      const uint32_t typed = Lower(uint32_t(event->key));
      // Starts behind the first selected row and wraps round, trying that row itself last: with 5
      // rows and row 3 selected the order is 4, 0, 1, 2, 3. Typing a letter again thus steps
      // through the rows that start with it.
      for (int32_t k = 1; k <= count; ++k) {
        const int32_t row = (selection_.front() + k) % count;
        provider_->PrepareRow(row);
        if (Lower(FirstCodePoint(provider_->GetText(row))) != typed) continue;
        ClearSelection();
        Select(row, !confirmWithReturn_);
        break;
      }
      return true;
    }
    case EventType::LeftDown: {
      SetFocus();
      // The wheel field carries the row to the provider and is read back afterwards, so a provider
      // may also change it.
      event->wheel = RowAt(event->y);
      if (provider_->HandleEvent(event)) return true;
      const int32_t pressed = event->wheel;
      // Taken before the selection changes: the release uses it to tell a click on an already
      // selected row from the click that selects it.
      pressAnchor_ = GetSelection();
      if (event->shift && !selection_.empty()) {
        // A press below the rows names no row, so no range either.
        if (pressed >= 0) {
          const int32_t last = selection_.back();
          // Toggles the rows strictly between the highest selected row and the pressed one, then
          // the pressed row itself: {2} with a press on 5 becomes {2, 3, 4, 5}. The provider is
          // told once at the end instead of for every row.
          for (int32_t r = std::min(last, pressed) + 1; r < std::max(last, pressed); ++r) Select(r, false);
          Select(pressed, false);
        }
        provider_->OnSelectionChanged(selection_);
      } else if (event->control) {
        Select(pressed, true);
      } else if (selection_.size() > 1) {
        // The selection is kept for now, as the press may begin a drag of all selected rows. A
        // release on the same row reduces it to that row.
        dragging_ = true;
      } else {
        ClearSelection();
        if (pressed >= 0)
          Select(pressed, true);
        else
          Notify();  // a press below the rows reports the empty selection
      }
      // Takes the row from the last mouse move, the same source the release compares it with.
      pressRow_ = hoveredRow_;
      Invalidate();
      return true;
    }
    case EventType::LeftUp:
      if (dragging_) {
        dragging_ = false;
        if (hoveredRow_ == pressRow_) {
          ClearSelection();
          if (pressRow_ >= 0) Select(pressRow_, true);
        } else if (hoveredRow_ == -1) {
          if (pressRow_ == -1) ClearSelection();
        } else {
          // The selected rows go in front of the hovered one, where the marker is drawn.
          MoveSelectedRowsTo(hoveredRow_);
        }
      } else if (hoveredRow_ == pressAnchor_) {
        event->wheel = RowAt(event->y);
        // A second click on a selected row edits it.
        if (event->wheel >= 0 && event->wheel == GetSelection() && !provider_->HandleEvent(event)) StartEdit();
      }
      Invalidate();
      return true;
    case EventType::DoubleClick:
      event->wheel = RowAt(event->y);
      if (!provider_->HandleEvent(event)) {
        SetFocus();
        StartEdit();
      }
      return true;
    case EventType::MouseMove: {
      event->wheel = RowAt(event->y);
      if (provider_->HandleEvent(event)) return true;
      const int32_t row = event->wheel;
      if (row != hoveredRow_) {
        hoveredRow_ = row;
        Invalidate();
      }
      // Once set, the drag lasts until the release, even if the pointer returns to the pressed
      // row.
      if (event->leftButton && row != pressRow_) dragging_ = true;
      return true;
    }
    case EventType::MouseLeave:
      // With no hovered row, a release moves no rows.
      hoveredRow_ = -1;
      Invalidate();
      return true;
    default:
      return true;
  }
}

// A strip 4 high at the top of the given area, because dropped rows land in front of that row.
void ListBox::DrawDropMarker(const GuiRect& at) { rowStyle_.DrawFace({at.x, at.y, at.width, 4}, true, true, false); }

// Draws the frame, the visible rows and last the editor above them. Without a provider it leaves
// before NotifyParent, so there is no clip to take off.
void ListBox::Paint() {
  const float ox = PaintOrigin.x, oy = PaintOrigin.y;
  DrawFace({ox, oy, width_, height_}, true, false, false);
  if (!provider_) return;
  NotifyParent();
  const int32_t count = provider_->GetCount();
  while (rowCaches_.size() < size_t(count)) rowCaches_.push_back(std::make_unique<TextCache>());
  const bool custom = provider_->HasCustomDraw();
  TFreetypeFont* font = rowStyle_.GetFont();
  const float L = float(font ? font->lineHeight : 0);
  const float top = rowStyle_.padding[1], bottom = rowStyle_.padding[3];
  const float h = std::trunc(L + top + bottom);
  // p is the top of the row's text. With line height 16, paddings 2 and 2 and no offset it starts
  // at -16; adding 20 puts the first text at 4 and its row area at 2.
  float p = float(contentOffsetY_) - L;
  // The font object may serve other widgets, so its colour is put back after the rows.
  const int32_t savedColour = font ? font->colour : 0;
  // The count is asked for anew on each pass because PrepareRow or drawing may add rows.
  for (int32_t i = 0; i < provider_->GetCount(); ++i) {
    provider_->PrepareRow(i);
    // Skipped before p advances, so hidden rows leave no gap.
    if (provider_->filtered && !provider_->IsRowShown(i)) continue;
    p += h;
    // Rows above the list are passed over; the first one below it ends the loop.
    if (p + L < 0) continue;
    if (p - top > height_) break;
    // Rows added by the provider while painting get their cache now.
    while (rowCaches_.size() <= size_t(i)) rowCaches_.push_back(std::make_unique<TextCache>());
    const GuiRect row{ox + padding[0], oy + padding[1] + p - top, width_ - padding[0], L + top + bottom};
    const float textX = ox + padding[0] + rowStyle_.padding[0] + float(contentOffsetX_);
    const float textY = oy + padding[1] + p;
    // Relies on the selection being sorted.
    const bool selected = std::binary_search(selection_.begin(), selection_.end(), i);
    const bool dropTarget = dragging_ && i == hoveredRow_;
    const bool hovered = i == hoveredRow_ && !dropTarget;
    if (font && textBackground_ != -1) font->lcdBackground = textBackground_;
    TextCache& cache = *rowCaches_[size_t(i)];
    if (custom) {
      provider_->DrawRow(i, row, rowStyle_, hovered, selected, int32_t(textX), int32_t(textY), cache);
      if (dropTarget) DrawDropMarker(row);
    } else {
      rowStyle_.DrawFace(row, true, hovered, selected);
      if (font) font->colour = rowStyle_.GetTextColor(true, hovered, selected);
      if (dropTarget) DrawDropMarker(row);
      if (font) {
        const std::string text = provider_->GetText(i);
        cache.DrawRange(*font, textX, textY, text, 0, size_t(Utf8PrefixLength(text, 0, kMaxDrawnBytes)));
      }
    }
    provider_->DrawDecoration(row, i, rowStyle_, selected, hovered);
  }
  if (dragging_ && hoveredRow_ == -1)
    DrawDropMarker({ox + padding[0], oy + padding[1] + p + h - top, width_ - padding[0], 4});
  if (font) font->colour = savedColour;
  PaintEditor();
  // Only the clip pushed above, through the parent, is taken off.
  if (parent_)
    if (BaseContainer* root = GetRoot()) root->PopClipRect();
}

void ListBox::Measure() {
  if (!provider_) {
    preferredHeight_ = kFreeSize;
    return;
  }
  // Ten rows of height 20 with row paddings 2 and 2 ask for 204.
  preferredHeight_ = float(provider_->GetCount()) * RowHeight() + rowStyle_.padding[1] + rowStyle_.padding[3];
}

void ListBox::Layout() {
  Container::Layout();
  rowStyle_.SetParent(this);
  rowStyle_.ApplyStyle();
  // One wheel step is three rows. It is set here, after the style is applied, because font and
  // padding decide the row height.
  if (scroller_) scroller_->SetWheelStep(int32_t(3 * RowHeight()));
}

// ---- CheckListBox

CheckListBox::CheckListBox() : ListBox(static_cast<DataProvider*>(nullptr)) {
  checkStyle_.SetParent(this);
  // The base is built before model_ exists, so the model can only be bound here.
  SetProvider(&model_);
}

CheckListBox::~CheckListBox() {
  // Unbound while the whole list is still alive: model_ is destroyed before the ListBox part.
  SetProvider(static_cast<DataProvider*>(nullptr));
  checkStyle_.SetParent(nullptr);
}

std::string CheckListBox::GetText(int32_t row) const {
  return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)] : std::string();
}

void CheckListBox::SetText(int32_t row, const std::string& text) {
  if (row < 0 || size_t(row) >= rows_.size()) return;
  rows_[size_t(row)] = text;
  InvalidateRow(-1);
}

// Handlers get 0 whatever is selected; they read the rows from the list.
void CheckListBox::Rows::OnSelectionChanged(const std::vector<int32_t>&) { CallAll(list_.selections_, 0); }

void CheckListBox::Add(const std::string& text) {
  AddQuiet(text);
  InvalidateRow(-1);
}

// Adds the flag together with the text so both share one row number. Existing caches still fit,
// since the new row comes last.
void CheckListBox::AddQuiet(const std::string& text) {
  rows_.push_back(text);
  checked_.push_back(false);
}

void CheckListBox::Remove(int32_t row) {
  if (row < 0 || size_t(row) >= rows_.size()) return;
  rows_.erase(rows_.begin() + row);
  if (size_t(row) < checked_.size()) checked_.erase(checked_.begin() + row);
  // The selection keeps naming the same rows.
  std::vector<int32_t> kept;
  // Removing row 3 from the selection {1, 3, 5} gives {1, 4}. The order stays sorted, and no
  // selection change is reported.
  for (int32_t r : selection_)
    if (r != row) kept.push_back(r > row ? r - 1 : r);
  selection_ = kept;
  InvalidateRow(-1);
}

void CheckListBox::Clear() {
  rows_.clear();
  checked_.clear();
  selection_.clear();
  InvalidateRow(-1);
}

void CheckListBox::SetChecked(int32_t row, bool checked) {
  if (row < 0) return;
  // Grows the flags far enough to hold the row; IsChecked reads a missing flag as unchecked.
  if (size_t(row) >= checked_.size()) checked_.resize(size_t(row) + 1, false);
  checked_[size_t(row)] = checked;
}

bool CheckListBox::IsChecked(int32_t row) const {
  return row >= 0 && size_t(row) < checked_.size() && checked_[size_t(row)];
}

// Draws the row's face, then the text moved right to leave room for the box, then the box, with
// its glyph only when checked.
void CheckListBox::Rows::DrawRow(int32_t row, const GuiRect& rect, ItemStyle& style, bool hovered, bool selected,
                                 int32_t textX, int32_t textY, TextCache& cache) {
  CheckBox& check = list_.checkStyle_;
  style.DrawFace(rect, true, hovered, selected);
  if (TFreetypeFont* font = style.GetFont())
    cache.Draw(*font, float(textX) + check.padding[0] + 5, float(textY), list_.GetText(row));
  const GuiRect box{rect.x + 5, rect.y, rect.width, rect.height};
  check.DrawFace(box, true, hovered, selected);
  if (list_.IsChecked(row)) check.DrawGlyph(box, false);
}

bool CheckListBox::HandleEvent(Event* event) {
  if (event->type == EventType::LeftUp && event->x < kCheckZone && !editing_) {
    const int32_t row = RowAt(event->y);
    if (row >= 0) {
      SetChecked(row, !IsChecked(row));
      CallAll(checkChanges_, row);
    }
  }
  // The release goes on to the list even after a toggle, because it also has to end a drag.
  // editable is false for these rows, so no edit can start.
  return ListBox::HandleEvent(event);
}

void CheckListBox::Layout() {
  // The list's layout runs first; the check box style is a part of its own and has to be applied
  // separately.
  ListBox::Layout();
  checkStyle_.SetParent(this);
  checkStyle_.ApplyStyle();
}
