/*
 * Implements an editable text box over one UTF-8 string in which the caret, selection ends, rows
 * and lines are all byte offsets. Relayout cuts that string into text lines and, in multi-line
 * mode, wrapped rows; mouse hits, caret movement, scrolling and painting then read those tables.
 * Input enters through HandleEvent, which pulls the first cursor back into the text before keys,
 * characters or the mouse act on it. Edits follow a fixed order: erase the selection, insert, lay
 * out again, then run the change handlers and scroll to the caret. The tables are stale between a
 * change to the string and the next Relayout.
 */
#include "gui/text_box.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/platform/clipboard.h"
#include "foundation/text/tstring.h"
#include "gui/base_container.h"
#include "gui/gui_skin.h"
#include "gui/scroll_pane.h"
#include "gui/text_lines.h"
#include "pictures/fonts/freetype_font.h"
#include "render/graphics_manager.h"

namespace {

// GUI key codes the box reacts to.
constexpr int32_t kKeyA = 0, kKeyC = 2, kKeyV = 21, kKeyX = 23;
constexpr int32_t kKeyBackspace = 59, kKeyTab = 60, kKeyEnd = 63, kKeyHome = 64, kKeyDelete = 66;
constexpr int32_t kKeyLeft = 71, kKeyRight = 72, kKeyUp = 73, kKeyDown = 74;
constexpr int32_t kCharEscape = 27;
constexpr int32_t kMaxPositionBuckets = 0x400000;
constexpr int32_t kOccurrenceColour = 0x0000FF00;

// The line break counts as a delimiter, so a word never runs across two lines. Only ASCII bytes
// are listed, so bytes of longer UTF-8 characters belong to words.
bool IsDelimiter(char c) {
  switch (c) {
    case '\t':
    case '\n':
    case ' ':
    case '(':
    case ')':
    case ',':
    case '.':
    case '[':
    case ']': return true;
    default: return false;
  }
}

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The length a lead byte announces (RFC 3629); 1 for every other byte.
int32_t CharLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and nothing above F4 begins a valid character, so
  // these bytes count as single ones.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Bytes of the character at pos; a sequence that its lead announces but the
// text does not complete counts as one byte, so no edit swallows the next
// character along with a broken lead.
int32_t NextLength(const std::string& text, int32_t pos) {
  // Gives 0 only at or past the end of the text. Elsewhere the result is at least 1, so a loop
  // that steps by it advances until the text ends.
  const int32_t size = int32_t(text.size());
  if (pos >= size) return 0;
  const int32_t length = CharLength(uint8_t(text[size_t(pos)]));
  if (length > size - pos) return 1;
  for (int32_t k = 1; k < length; ++k)
    if (!IsContinuation(uint8_t(text[size_t(pos + k)]))) return 1;
  return length;
}

// Bytes of the character that ends at pos.
int32_t PreviousLength(const std::string& text, int32_t pos) {
  if (pos <= 0) return 0;
  // Walks back to the nearest byte that is no continuation and accepts the distance only if the
  // sequence there has exactly that length. After C3 A9 the lead is found at k = 2 and announces
  // 2, so the result is 2. After "ab" the byte at k = 2 is 'a', which announces 1, so the result
  // falls back to 1.
  for (int32_t k = 2; k <= 4 && pos - k >= 0; ++k) {
    const uint8_t b = uint8_t(text[size_t(pos - k)]);
    if (!IsContinuation(b)) return CharLength(b) == k && NextLength(text, pos - k) == k ? k : 1;
  }
  return 1;
}

// The start of the whole character that pos falls inside; pos itself when
// it stands between characters.
int32_t CharacterStart(const std::string& text, int32_t pos) {
  // With the bytes C3 A9, position 1 finds the lead at k = 1; its length 2 is greater than 1, so
  // the result is 0. Position 2 finds the same lead at k = 2, which is not less than its length,
  // so 2 stands.
  for (int32_t k = 1; k <= 3 && pos - k >= 0; ++k) {
    if (IsContinuation(uint8_t(text[size_t(pos - k)]))) continue;
    return NextLength(text, pos - k) > k ? pos - k : pos;
  }
  return pos;
}

// Finds where the word before pos begins. In "foo bar", position 7 gives 4, and position 4 gives 0
// with skipSpaces because the blank is passed first. A delimiter directly before pos is a word of
// its own: in "a," position 2 gives 1.
int32_t WordStart(const std::string& text, int32_t pos, bool skipSpaces) {
  int32_t i = pos - 1;
  bool passed = false;
  if (skipSpaces)
    while (i >= 0 && text[size_t(i)] == ' ') --i, passed = true;
  for (; i >= 0; --i) {
    if (!IsDelimiter(text[size_t(i)])) continue;
    return i == pos - 1 && !passed ? i : i + 1;
  }
  return 0;
}

// Finds the end of the word at pos and takes the blanks behind it along, so position 0 in "foo
// bar" gives 4, the start of the next word. A delimiter at pos counts as a one-byte word. Only
// spaces are skipped, not tabs or line breaks.
int32_t WordEnd(const std::string& text, int32_t pos, bool skipSpaces) {
  const int32_t size = int32_t(text.size());
  int32_t i = pos;
  if (skipSpaces)
    while (i < size && text[size_t(i)] == ' ') ++i;
  if (i < size && IsDelimiter(text[size_t(i)])) {
    ++i;
  } else {
    while (i < size && !IsDelimiter(text[size_t(i)])) ++i;
  }
  if (i < size && text[size_t(i)] == ' ')
    while (i < size && text[size_t(i)] == ' ') ++i;
  return i;
}

// One UTF-16 unit as UTF-8; a lone surrogate half gives nothing.
std::string UnitToUtf8(int32_t unit) {
  std::string out;
  const uint32_t c = uint32_t(unit) & 0xFFFF;
  if (c >= 0xD800 && c <= 0xDFFF) return out;
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    // For example, 0xE9 becomes C3 A9: the upper bits 3 go into the lead byte and the lower six
    // bits 0x29 into the continuation.
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
  return out;
}

}  // namespace

// The clamp lets callers pass any position; WordStart itself reads the byte before pos without
// checking the upper bound.
int32_t TextWordStart(const std::string& text, int32_t pos, bool skipSpaces) {
  return WordStart(text, std::clamp(pos, 0, int32_t(text.size())), skipSpaces);
}

TextBox::TextBox()
    : Container("textbox"), TooltipHolder(this), selectionStyle_(std::make_unique<ItemStyle>("selection")) {
  minWidth_ = 200;
  cursor_ = 2;
  // The editing code uses cursors_.front() without a check, so this list must keep at least one
  // entry.
  cursors_.emplace_back();
  lines_.emplace_back();
  rows_.emplace_back();
  Relayout();
}

TextBox::~TextBox() {
  // The style is no child: it must not report back to a box being destroyed.
  selectionStyle_->SetParent(nullptr);
}

void TextBox::SetTextFont(TFreetypeFont* font) {
  textFont_ = font;
  for (auto& cache : rowCaches_) cache->Reset();
}

// The result is tested for null by the code that measures or draws with it, and a box without a
// font still keeps valid rows.
TFreetypeFont* TextBox::GetTextFont() const {
  if (textFont_) return textFont_;
  return GetGuiDefaultFont();
}

// Never less than 1, because the row calculations divide by it.
int32_t TextBox::GetLineHeight() const {
  const TFreetypeFont* font = GetTextFont();
  const int32_t height = font ? font->lineHeight : 0;
  return height > 0 ? height : 1;
}

// The cursors keep their old offsets here, and ClampCursor fits them to the new text at the next
// event. Neither edit listeners nor change handlers are run.
void TextBox::SetText(const std::string& text) {
  text_ = text;
  Relayout();
}

void TextBox::SetPreferredWidth(int32_t width) {
  const float scale = GetGuiSkin() ? GetGuiSkin()->GetScale() : GetUiScale();
  preferredWidthField_ = int32_t(float(width) * scale);
}

void TextBox::SetMultiLine() {
  multiLine_ = true;
  Relayout();
}

// An empty function switches the condition off. A set one is asked at each Paint, which stores its
// answer in enabled_.
void TextBox::SetEnabledCondition(std::function<bool()> condition) {
  enabledCondition_ = std::move(condition);
  useEnabledCondition_ = bool(enabledCondition_);
}

// A negative length reports a removal and must be sent while the bytes are still in text_; an
// insertion is reported after the bytes are in. Either way the substring below finds the affected
// text. Removing 3 bytes at 5 arrives as position 5 and length -3, and edit.text holds those 3
// bytes.
void TextBox::OnTextChanged(int32_t position, int32_t length) {
  TextEdit edit;
  edit.removed = length < 0;
  edit.position = position;
  edit.length = length;
  const int64_t size = int64_t(text_.size());
  if (position >= 0 && position < size) {
    const int64_t count = std::min<int64_t>(std::llabs(int64_t(length)), size - position);
    edit.text = text_.substr(size_t(position), size_t(count));
  }
  // The loop runs over a copy, so a listener may add or remove listeners without invalidating the
  // iteration.
  const std::vector<EditListener> listeners = editListeners_;
  for (const EditListener& listener : listeners) listener(edit);
}

// Rebuilds rows_, lines_ and both lookup tables from text_. It must follow every change to the
// string, and also a change of width in multi-line mode. The new lines start without colours, so
// colours set by SetLineColour are lost here.
void TextBox::Relayout() {
  for (auto& cache : rowCaches_) cache->Reset();
  const int32_t size = int32_t(text_.size());
  while (positionBuckets_ < size && positionBuckets_ < kMaxPositionBuckets) positionBuckets_ *= 2;
  rows_.clear();
  lines_.clear();
  // The extra entry stands for the caret position at the text end. It stays -1, as do positions
  // beyond the row limit, and RowOfPosition turns that into the last row.
  positionToRow_.assign(size_t(size) + 1, -1);
  lineToRow_.clear();
  layoutWidth_ = width_;

  TFreetypeFont* font = GetTextFont();
  const float available = width_ - padding[0] - float(textLeftOffset_) - padding[2];
  const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
  int32_t pos = 0, lineStart = 0, line = 0;
  while (pos < size && int32_t(rows_.size()) < kMaxRows) {
    const int32_t start = pos;
    int32_t end = start;
    if (bytes[start] == '\n') {
      end = start + 1;
    } else {
      // lastBlank is the most recent place to wrap after, and lastChar is the start of the
      // character just taken, the fallback when no blank is usable.
      int32_t lastBlank = -1, lastChar = start;
      float sum = 0;
      int32_t i = start;
      while (i < size) {
        const uint8_t c = bytes[i];
        const int32_t length = NextLength(text_, i);
        lastChar = i;
        if (c == ' ' || c == '\t') lastBlank = i;
        i += length;
        if (c == '\n') break;
        if (multiLine_) {
          sum += font ? float(font->GetRangeWidth(bytes + lastChar, bytes + i)) : 0;
          // The scan stops at equality, but the row is cut only when the sum is greater. With 100
          // available and characters 10 wide, ten characters make exactly 100 and all stay.
          if (sum >= available) break;
        }
      }
      end = i;
      if (multiLine_ && sum > available && bytes[end - 1] != '\n') {
        // The blank stays at the end of the row it closes. If the overflowing character is itself
        // the blank, the test fails and the row ends before it.
        if (lastBlank >= start && lastBlank + 1 < end) {
          end = lastBlank + 1;
        } else {
          end = lastChar;
        }
      }
      // A first character wider than the whole row would leave the row empty and the outer loop
      // stuck, so it is taken anyway.
      if (end <= start) end = start + NextLength(text_, start);
    }
    const int32_t index = int32_t(rows_.size());
    rows_.push_back({start, end - start, line});
    std::fill(positionToRow_.begin() + start, positionToRow_.begin() + end, index);
    // A text line closes only at a line break or at the text end, so wrapped rows share one line
    // number. lineToRow_ receives the row that closes the line: a line wrapped over rows 0 to 2
    // maps to 2.
    if (bytes[end - 1] == '\n' || end >= size) {
      lines_.push_back({lineStart, end - lineStart, 0, 0});
      lineToRow_.push_back(index);
      ++line;
      lineStart = end;
    }
    pos = end;
  }
  if (size == 0) {
    // Even an empty text has one row and one line, which gives the caret a place to stand.
    rows_.push_back({0, 0, 0});
    lines_.push_back({0, 0, 0, 0});
    lineToRow_.push_back(0);
  } else if (pos >= size && bytes[size - 1] == '\n') {
    // A final line break opens an empty line for the caret. "a\n" gives a row of 2 bytes at 0 and
    // an empty one at 2. The test on pos skips this when the row limit stopped the loop early.
    rows_.push_back({size, 0, line});
    lines_.push_back({size, 0, 0, 0});
    lineToRow_.push_back(int32_t(rows_.size()) - 1);
  }
}

int32_t TextBox::LineOfPosition(int32_t position) const {
  if (lines_.empty()) return 0;
  // Lines are in text order: the last one starting at or before the position.
  auto it = std::upper_bound(lines_.begin(), lines_.end(), position,
                             [](int32_t p, const TextLine& l) { return p < l.start; });
  if (it != lines_.begin()) {
    const TextLine& l = *(it - 1);
    if (position >= l.start && position < l.start + l.length) return int32_t(it - lines_.begin()) - 1;
  }
  return int32_t(lines_.size()) - 1;
}

int32_t TextBox::RowOfPosition(int32_t position) const {
  if (rows_.empty()) return 0;
  if (position >= 0 && size_t(position) < positionToRow_.size() && positionToRow_[size_t(position)] >= 0)
    return positionToRow_[size_t(position)];
  return int32_t(rows_.size()) - 1;
}

// Gives the last row of a wrapped line, and 0 for a line that does not exist.
int32_t TextBox::RowOfLine(int32_t line) const {
  if (line < 0 || size_t(line) >= lineToRow_.size()) return 0;
  return lineToRow_[size_t(line)];
}

int32_t TextBox::RowPrefixWidth(const TextRow& row, int32_t bytes) {
  TFreetypeFont* font = GetTextFont();
  return font ? font->GetSubstringWidth(text_, row.start, row.length, bytes) : 0;
}

// Undoes the scroll offset and padding, then lets the font find the byte in the row. With rows 20
// high, an offset of -40 and a top padding of 5, y = 30 gives 65 / 20, so row 3. Points above or
// below the rows clamp to the first or last one, which keeps a drag outside the box usable.
int32_t TextBox::PositionFromPoint(int32_t x, int32_t y) {
  if (rows_.empty()) return 0;
  const int32_t lineHeight = GetLineHeight();
  int32_t row = (y - contentOffsetY_ - int32_t(PadTop())) / lineHeight;
  row = std::clamp(row, 0, int32_t(rows_.size()) - 1);
  const TextRow& r = rows_[size_t(row)];
  TFreetypeFont* font = GetTextFont();
  if (!font) return r.start;
  return font->GetPositionAtX(text_, r.start, r.length, x - textLeftOffset_ - int32_t(PadLeft()));
}

// The offset is zero or negative, since both callers cap it at 0; the scroller receives the same
// distance with its sign turned.
void TextBox::ApplyVerticalOffset(int32_t offset) {
  contentOffsetY_ = offset;
  if (scroller_) scroller_->ScrollTo(-1, -offset);
}

void TextBox::ScrollRowIntoView(int32_t row) {
  const int32_t lineHeight = GetLineHeight();
  // With a height of 200, rows of 20 and no scrolling, row 15 gives (10 - 15 - 2) * 20 = -140, so
  // it is drawn at 160 with one row of room below. The minimum keeps an offset that is already
  // further down.
  int32_t offset = std::min((int32_t(height_) / lineHeight - row - 2) * lineHeight, contentOffsetY_);
  // Applied second so that the top of the row wins. In a box one row high, row 0 yields -20 above,
  // and this brings it back to 0.
  offset = std::max(offset, -(row * lineHeight));
  ApplyVerticalOffset(std::min(offset, 0));
}

void TextBox::EnsureCaretVisible() {
  // The caret at the text end lies in no row's bytes; it is on the last row.
  ScrollRowIntoView(RowOfPosition(cursors_.front().caret));
}

// Puts the row near the middle: with a height of 200 and rows of 20, row 15 gives 20 * (-15 + 5) =
// -200 and is drawn at 100. Rows near the start stop at offset 0.
void TextBox::ScrollToRow(int32_t row) {
  const int32_t lineHeight = GetLineHeight();
  const int32_t offset = lineHeight * (-row + int32_t(height_ * 0.5f) / lineHeight);
  ApplyVerticalOffset(std::min(offset, 0));
}

// Lines that do not exist are ignored. The colour lasts until the next Relayout, so it has to be
// set again after an edit.
void TextBox::SetLineColour(int32_t line, int32_t colour) {
  if (line < 0 || size_t(line) >= lines_.size()) return;
  lines_[size_t(line)].colour = colour;
  lines_[size_t(line)].highlighted = 1;
}

void TextBox::ClearLineColours() {
  for (TextLine& line : lines_) line.colour = line.highlighted = 0;
}

void TextBox::HighlightOccurrences(const std::string& what) {
  markedRanges_.clear();
  if (what.empty() || text_.empty()) return;
  const int32_t length = int32_t(what.size());
  // Resuming one byte further also finds overlapping matches: "aa" in "aaa" marks 0 to 2 and 1 to
  // 3. The ranges describe the text as it is at this call.
  for (size_t i = text_.find(what); i != std::string::npos; i = text_.find(what, i + 1))
    markedRanges_.push_back({int32_t(i), int32_t(i) + length, kOccurrenceColour});
}

void TextBox::TellCaretMoved() {
  if (service_) service_->OnCaretMoved();
}

void TextBox::ClampCursor() {
  TextCursor& c = cursors_.front();
  const int32_t size = int32_t(text_.size());
  // A new text keeps the old positions, which may fall inside one of its
  // characters: an edit there would cut it.
  for (int32_t* p : {&c.caret, &c.selectionStart, &c.selectionEnd}) *p = CharacterStart(text_, std::clamp(*p, 0, size));
}

// The layout comes first, because the handlers and EnsureCaretVisible may read rows, which still
// describe the old text until then.
void TextBox::AfterEdit() {
  Relayout();
  const std::vector<ChangeHandler> handlers = changeHandlers_;
  for (const ChangeHandler& handler : handlers) handler(0);
  TellCaretMoved();
  EnsureCaretVisible();
}

// Changes the string only; the caller must lay out again. The selection may run backwards, so its
// ends are ordered first.
void TextBox::EraseSelection() {
  TextCursor& c = cursors_.front();
  const int32_t start = std::min(c.selectionStart, c.selectionEnd);
  const int32_t end = std::max(c.selectionStart, c.selectionEnd);
  if (start == end) return;
  // Reported before the erase, while the doomed bytes can still be copied for the listeners.
  OnTextChanged(start, start - end);
  text_.erase(size_t(start), size_t(end - start));
  c.caret = c.selectionStart = c.selectionEnd = start;
}

void TextBox::RemoveSelection() {
  EraseSelection();
  AfterEdit();
}

// Needs a caret inside the text, since std::string::insert throws past the end. It does not
// replace a selection; callers erase that first.
void TextBox::InsertAtCaret(const std::string& bytes) {
  TextCursor& c = cursors_.front();
  text_.insert(size_t(c.caret), bytes);
  OnTextChanged(c.caret, int32_t(bytes.size()));
  c.caret += int32_t(bytes.size());
  c.selectionStart = c.selectionEnd = c.caret;
}

void TextBox::CopySelection() {
  const TextCursor& c = cursors_.front();
  const int32_t start = std::min(c.selectionStart, c.selectionEnd);
  const int32_t end = std::max(c.selectionStart, c.selectionEnd);
  // An empty selection leaves the clipboard's contents as they are.
  if (start == end || !TheClipboard) return;
  TheClipboard->SetData(TString::ConstructFromUtf8(text_.substr(size_t(start), size_t(end - start))));
}

void TextBox::Paste() {
  if (!TheClipboard) return;
  TString wide;
  if (!TheClipboard->GetData(wide)) return;
  std::string bytes = Utf8FromWide(wide);
  // Windows line ends arrive as "\r\n", while the layout breaks only at '\n'.
  std::erase(bytes, '\r');
  // The clipboard is read and checked before anything is erased, so a failed or empty paste keeps
  // the selection.
  if (bytes.empty()) return;
  EraseSelection();
  InsertAtCaret(bytes);
  AfterEdit();
}

// Returns false, with the text unchanged, when the selection lies within one line; HandleChar then
// types spaces instead.
bool TextBox::IndentLines(bool unindent) {
  TextCursor& c = cursors_.front();
  if (c.selectionStart > c.selectionEnd) std::swap(c.selectionStart, c.selectionEnd);
  if (c.selectionStart == c.selectionEnd) return false;
  const int32_t first = LineOfPosition(c.selectionStart), last = LineOfPosition(c.selectionEnd);
  if (first == last) return false;
  const bool caretAtEnd = c.caret == c.selectionEnd;
  // Both ends follow the text they stand in: when the selection starts inside
  // the first line, that line's indent lies before its start, and an end left
  // behind would fall inside a character.
  auto removed = [&](int32_t at, int32_t length) {
    OnTextChanged(at, -length);
    text_.erase(size_t(at), size_t(length));
    // Each end moves back by the removed bytes that lay before it. Removing 2 bytes at 10 moves an
    // end at 20 to 18, one at 11 to 10, and leaves one at 5 alone.
    for (int32_t* end : {&c.selectionStart, &c.selectionEnd}) *end -= std::clamp(*end - at, 0, length);
  };
  // Runs from the last line to the first, because lines_ is not rebuilt until the end and an edit
  // leaves the starts of earlier lines valid.
  for (int32_t line = last; line >= first; --line) {
    const int32_t at = lines_[size_t(line)].start;
    if (!unindent) {
      text_.insert(size_t(at), "  ");
      OnTextChanged(at, 2);
      // A selection that begins exactly at the line start stays there, so it includes the new
      // indent.
      if (c.selectionStart > at) c.selectionStart += 2;
      c.selectionEnd += 2;
    } else if (text_.compare(size_t(at), 2, "  ") == 0) {
      removed(at, 2);
    } else if (size_t(at) < text_.size() && text_[size_t(at)] == '\t') {
      removed(at, 1);
    }
  }
  if (caretAtEnd) c.caret = c.selectionEnd;
  c.caret = std::clamp(c.caret, 0, int32_t(text_.size()));
  Relayout();
  const std::vector<ChangeHandler> handlers = changeHandlers_;
  for (const ChangeHandler& handler : handlers) handler(0);
  EnsureCaretVisible();
  return true;
}

void TextBox::HandleKey(Event* event, bool enabled) {
  TextCursor& c = cursors_.front();
  // The position before the move becomes the fixed end of a selection that Shift starts below.
  const int32_t old = c.caret;
  const bool extend = event->shift;
  bool movement = false;
  auto emptySelection = [&] {
    if (!extend) c.selectionStart = c.selectionEnd = 0;
  };
  switch (event->key) {
    case kKeyBackspace:
      if (!enabled) break;
      if (c.selectionStart == c.selectionEnd && c.caret > 0) {
        // Without a selection, the character before the caret is selected and then removed on the
        // same path as a real selection.
        c.selectionStart = c.caret - PreviousLength(text_, c.caret);
        c.selectionEnd = c.caret;
      }
      if (c.selectionStart != c.selectionEnd) RemoveSelection();
      break;
    case kKeyDelete:
      if (!enabled) break;
      if (c.selectionStart == c.selectionEnd) {
        if (c.caret >= int32_t(text_.size())) break;
        c.selectionStart = c.caret;
        c.selectionEnd = c.caret + NextLength(text_, c.caret);
      }
      if (c.selectionStart != c.selectionEnd) RemoveSelection();
      break;
    case kKeyEnd:
    case kKeyHome: {
      movement = true;
      emptySelection();
      // Home and End work on the whole text line, not on the wrapped row.
      const TextLine& line = lines_[size_t(LineOfPosition(c.caret))];
      if (event->key == kKeyHome) {
        c.caret = line.start;
      } else {
        const int32_t end = line.start + line.length;
        // The caret stops before the line break: in "ab\ncd", End from position 1 gives 2, not 3,
        // which would be on the next line.
        c.caret = end > line.start && text_[size_t(end - 1)] == '\n' ? end - 1 : end;
      }
      RestartBlink();
      TellCaretMoved();
      break;
    }
    case kKeyLeft:
    case kKeyRight:
      movement = true;
      emptySelection();
      // Zero makes the next Up or Down count the column afresh from the caret.
      c.column = 0;
      if (event->key == kKeyLeft) {
        c.caret = event->control ? WordStart(text_, c.caret, true) : c.caret - PreviousLength(text_, c.caret);
      } else {
        c.caret = event->control ? WordEnd(text_, c.caret, true) : c.caret + NextLength(text_, c.caret);
      }
      TellCaretMoved();
      EnsureCaretVisible();
      RestartBlink();
      break;
    case kKeyUp:
    case kKeyDown: {
      if (rows_.empty()) break;
      movement = true;
      emptySelection();
      const int32_t row = RowOfPosition(c.caret);
      const int32_t target = event->key == kKeyUp ? row - 1 : row + 1;
      if (target >= 0 && target < int32_t(rows_.size())) {
        // The column is counted in characters and kept over successive moves. From column 8, going
        // down through a row of 3 characters and on to a long one lands at 3 and then at 8 again.
        if (c.column == 0) {
          for (int32_t p = rows_[size_t(row)].start; p < c.caret; p += std::max(1, NextLength(text_, p))) ++c.column;
        }
        const TextRow& r = rows_[size_t(target)];
        const int32_t rowEnd = r.start + r.length;
        // A row that ends its line keeps the caret before the line break.
        const int32_t limit = r.length > 0 && text_[size_t(rowEnd - 1)] == '\n' ? rowEnd - 1 : rowEnd;
        int32_t p = r.start;
        for (int32_t k = 0; k < c.column && p < int32_t(text_.size()); ++k) p += NextLength(text_, p);
        // The walk above may run on into later rows when this one is shorter than the column, so
        // the result is cut to the row.
        c.caret = std::min(p, limit);
        TellCaretMoved();
        EnsureCaretVisible();
      }
      RestartBlink();
      break;
    }
    default: break;
  }
  if (movement && extend && c.caret != old) {
    // The end that stood at the old caret moves and the other stays. From 5, Shift+Right sets both
    // ends to 5 and moves selectionStart to 6; the next press moves it to 7. The start can
    // therefore lie after the end, which is why other code orders the two.
    if (c.selectionStart == c.selectionEnd) c.selectionStart = c.selectionEnd = old;
    if (c.selectionStart == old) {
      c.selectionStart = c.caret;
    } else {
      c.selectionEnd = c.caret;
    }
    TellCaretMoved();
  }
  if (event->control) {
    switch (event->key) {
      case kKeyA:
        c.selectionStart = 0;
        c.selectionEnd = c.caret = int32_t(text_.size());
        TellCaretMoved();
        break;
      case kKeyC: CopySelection(); break;
      case kKeyV:
        if (enabled) Paste();
        break;
      case kKeyX:
        // A disabled box ignores cut altogether, though copying still works.
        if (!enabled) break;
        CopySelection();
        if (c.selectionStart != c.selectionEnd) RemoveSelection();
        break;
      default: break;
    }
  }
  Invalidate();
}

void TextBox::HandleChar(Event* event, bool enabled) {
  // Control alone marks a shortcut, which HandleKey deals with. Control with Alt is let through,
  // because AltGr characters arrive that way on Windows.
  if (!enabled || (event->control && !event->alt)) return;
  const int32_t unit = event->key & 0xFFFF;
  if (singleLine_ && (unit == '\n' || unit == '\r')) return;
  if (unit == kCharEscape) return;
  std::string bytes;
  if (unit == '\t') {
    // Tab indents when the selection spans several lines; otherwise it types two spaces in place
    // of the selection.
    if (IndentLines(event->shift)) return;
    bytes = "  ";
  } else if (unit == '\r') {
    bytes = "\n";
  } else {
    bytes = UnitToUtf8(unit);
  }
  // Tested before the erase, so a lone surrogate half does not delete the selection.
  if (bytes.empty()) return;
  EraseSelection();
  InsertAtCaret(bytes);
  Relayout();
  Invalidate();
  const std::vector<ChangeHandler> handlers = changeHandlers_;
  for (const ChangeHandler& handler : handlers) handler(0);
  TellCaretMoved();
  EnsureCaretVisible();
}

bool TextBox::HandleEvent(Event* event) {
  TrackPointer(event);
  RunHandlers(event);
  const bool enabled = IsEnabled();
  // Comes after the handlers, which may have replaced the text, and before any code that indexes
  // the text by the caret.
  ClampCursor();
  TextCursor& c = cursors_.front();
  switch (event->type) {
    case EventType::KeyDown:
    case EventType::KeyRepeat:
      HandleKey(event, enabled);
      if (event->key == kKeyTab) {
        // The tab character is put into a copy, so the caller's event keeps its key code.
        Event tab = *event;
        tab.key = '\t';
        HandleChar(&tab, enabled);
      }
      break;
    case EventType::Char: HandleChar(event, enabled); break;
    case EventType::LeftDown: {
      CapturePointer();
      SetFocus();
      const int32_t p = PositionFromPoint(event->x, event->y);
      if (event->shift) {
        // An empty selection grows from the caret, as with the keys.
        if (c.selectionStart == c.selectionEnd) c.selectionStart = c.selectionEnd = c.caret;
        // The end that stands at the caret moves and the other is the anchor. With the caret at 3
        // and nothing selected, a Shift click at 8 selects 3 to 8.
        if (c.selectionEnd == c.caret) {
          c.selectionEnd = p;
        } else {
          c.selectionStart = p;
        }
      } else {
        c.selectionStart = c.selectionEnd = p;
      }
      c.caret = p;
      c.column = 0;
      TellCaretMoved();
      RestartBlink();
      Invalidate();
      break;
    }
    case EventType::LeftUp: ReleasePointer(); break;
    case EventType::WheelForward:
    case EventType::WheelBackward:
      // The box does not scroll itself: the pane it sits in takes the turn.
      return false;
    case EventType::DoubleClick:
      if (event->shift || event->control) break;
      // The start must be found first, since the next statement moves the caret. In "foo bar" with
      // the caret at 1 this selects 0 to 4, the trailing blank included.
      c.selectionStart = WordStart(text_, c.caret, false);
      c.selectionEnd = c.caret = WordEnd(text_, c.caret, false);
      TellCaretMoved();
      break;
    case EventType::MouseMove: {
      if (!event->leftButton) break;
      const int32_t p = PositionFromPoint(event->x, event->y);
      // After a plain press both ends equal the caret, so the end follows the pointer and the
      // start remains as the anchor.
      if (c.caret == c.selectionEnd) {
        c.selectionEnd = p;
      } else {
        c.selectionStart = p;
      }
      c.caret = p;
      TellCaretMoved();
      EnsureCaretVisible();
      Invalidate();
      RestartBlink();
      break;
    }
    default: break;
  }
  return true;
}

void TextBox::Layout() {
  ApplyStyleIfSkinned(this);
  // The style is not among the container's children, so it is attached and laid out by hand.
  selectionStyle_->SetParent(this);
  selectionStyle_->Layout();
  if (multiLine_) Relayout();
}

void TextBox::Measure() {
  ApplyStyleIfSkinned(this);
  const int32_t lineHeight = GetLineHeight();
  if (scroller_) scroller_->SetWheelStep(lineHeight + lineSpacing);
  Container::Measure();
  selectionStyle_->SetParent(this);
  selectionStyle_->Measure();
  if (fixedSize_) return;
  const float field = float(preferredWidthField_);
  if (multiLine_) {
    preferredWidth_ = field;
    // The height follows the row count, so wrapping into more rows makes the box ask for more: 10
    // rows of 20 with no spacing and padding of 4 and 4 ask for 208.
    preferredHeight_ = float(int32_t(rows_.size()) * (lineHeight + lineSpacing)) + padding[1] + padding[3];
  } else {
    // A free width is no minimum: the box keeps the one it has.
    if (field != kFreeSize) minWidth_ = field;
    preferredWidth_ = field;
    minHeight_ = preferredHeight_ =
        std::max(float(minimumHeight), float(lineHeight) + padding[1] + padding[3]);
  }
}

void TextBox::Paint() {
  Tick();
  // Must precede IsEnabled below, so that this frame already shows the new state.
  if (useEnabledCondition_ && enabledCondition_) enabled_ = enabledCondition_();
  // Wrapping depends on the width, which the box's owner may have changed.
  if (multiLine_ && width_ != layoutWidth_) Relayout();
  const bool enabled = IsEnabled(), hovered = IsHovered();
  const GuiRect rect{PaintOrigin.x, PaintOrigin.y, width_, height_};
  DrawFace(rect, enabled, hovered, false);
  NotifyParent();
  TFreetypeFont* font = GetTextFont();
  if (font) {
    // The font object may be shared, so its colour is changed only for this drawing and set again
    // after the last row.
    font->previousColour = font->colour;
    const int32_t colour = GetTextColor(enabled, hovered, false);
    if (colour != -1) font->colour = colour;
    while (rowCaches_.size() < rows_.size()) rowCaches_.push_back(std::make_unique<TextCache>());
    const int32_t lineHeight = GetLineHeight();
    const float x = PaintOrigin.x + padding[0] + float(textLeftOffset_);
    const float top = PaintOrigin.y + padding[1] + float(contentOffsetY_) + 2;
    for (size_t i = 0; i < rows_.size(); ++i) {
      const float y = top + float(int64_t(i) * lineHeight);
      // Rows outside the box are clipped away; they need no drawing.
      if (y + float(lineHeight) < PaintOrigin.y || y > PaintOrigin.y + height_) continue;
      const TextRow& row = rows_[i];
      // Caps what is drawn of a very long row; the row itself keeps its full length for hits and
      // selection.
      const int32_t bytes = Utf8PrefixLength(text_, row.start, std::min(row.length, kMaxDrawnRowBytes));
      if (bytes > 0) rowCaches_[i]->DrawRange(*font, x, y, text_, size_t(row.start), size_t(bytes));
    }
    if (!HasFocus() && text_.empty() && !placeholder_.empty())
      font->DrawText(x, PaintOrigin.y + padding[1], placeholder_, 1.0f, -1, -1, nullptr, false);
    font->colour = GetGuiSkin() ? GetGuiSkin()->GetTextBoxColor() : font->previousColour;
  }
  PaintCaretAndSelection();
  // Without a parent no clip was pushed.
  if (parent_)
    if (BaseContainer* root = GetRoot()) root->PopClipRect();
}

void TextBox::PaintCaretAndSelection() {
  TGraphicsManager* gm = GraphicsManager;
  if (!gm || !HasFocus()) return;
  const int32_t lineHeight = GetLineHeight();
  const int32_t left = int32_t(PaintOrigin.x + PadLeft()) + textLeftOffset_;
  const int32_t top = int32_t(PaintOrigin.y + PadTop()) + contentOffsetY_;
  const int32_t selectionColour = selectionStyle_->textColours[0];
  if (rows_.empty()) {
    TRect caret(left, top, 1, lineHeight);
    gm->DrawRect(&caret, selectionColour, 1.0f);
    return;
  }
  int32_t caretColour = selectionColour;
  if (UsesScriptCaretColour() && GetGuiSkin()) caretColour = GetGuiSkin()->GetScriptColor("caret");
  const bool enabled = IsEnabled();
  for (const TextCursor& c : cursors_) {
    const int32_t r = RowOfPosition(c.caret);
    const TextRow& row = rows_[size_t(r)];
    const int32_t x = RowPrefixWidth(row, c.caret - row.start);
    // The caret shows during the first 500 of each 1000 on the timer and is hidden for the rest. A
    // disabled box shows no caret, but its selection is still filled.
    if (blink_.Time() > 1000) blink_.Restart();
    if (blink_.Time() < 500 && enabled) {
      TRect caret(left + x, top + r * lineHeight, 1, lineHeight);
      gm->DrawRect(&caret, caretColour, 1.0f);
    }
    const int32_t start = std::min(c.selectionStart, c.selectionEnd);
    const int32_t end = std::max(c.selectionStart, c.selectionEnd);
    if (start == end) continue;
    const int32_t first = RowOfPosition(start), last = RowOfPosition(end);
    for (int32_t i = first; i <= last; ++i) {
      const int32_t y = top + i * lineHeight;
      if (y + lineHeight < int32_t(PaintOrigin.y) || y > int32_t(PaintOrigin.y + height_)) continue;
      const TextRow& sr = rows_[size_t(i)];
      // Only the first and last rows are partial. With rows of 10 bytes, a selection from 5 to 25
      // fills row 0 from 5, all of row 1, and row 2 up to 5. An end exactly at a row's start gives
      // that row a width of 0.
      const int32_t x0 = i == first ? RowPrefixWidth(sr, start - sr.start) : 0;
      const int32_t x1 = i == last ? RowPrefixWidth(sr, end - sr.start) : RowPrefixWidth(sr, sr.length);
      TRect fill(left + x0, y, x1 - x0, lineHeight);
      gm->FillRect(&fill, selectionColour, selectionStyle_->opacity);
    }
  }
}
