#pragma once
// The editable text widget: one UTF-8 string laid out into logical lines and
// visual rows (optionally wrapped at the box width), a caret and selection,
// key, character, pointer and clipboard input, and painting of rows, caret
// and selection. Positions are byte offsets into the text, counted from 0.
// Single-line entry fields, list editors and spinners use it as well as the
// multi-line text pages and the script editor.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/system_time.h"
#include "gui/component.h"
#include "gui/skin_model.h"
#include "gui/text_cache.h"
#include "gui/tooltip.h"
#include "gui/widgets.h"

class TFreetypeFont;
class TKestraluneObject;

// The first entry of a box's cursor list is its caret. A selection is empty
// when its two ends are equal; they may be in either order.
struct TextCursor {
  int32_t caret = 0;
  int32_t selectionStart = 0;
  int32_t selectionEnd = 0;
  // Characters from the row start that Up and Down aim for; 0 = none.
  int32_t column = 0;
  bool operator==(const TextCursor&) const = default;
};

// A logical line: its length includes its terminating line break.
struct TextLine {
  int32_t start = 0;
  int32_t length = 0;
  int32_t colour = 0;
  int32_t highlighted = 0;
  bool operator==(const TextLine&) const = default;
};

// A visual row: a row that ends a line includes the line break.
struct TextRow {
  int32_t start = 0;
  int32_t length = 0;
  int32_t line = 0;
  bool operator==(const TextRow&) const = default;
};

// A tinted range [start, end).
struct MarkedRange {
  int32_t start = 0;
  int32_t end = 0;
  int32_t colour = 0;
  bool operator==(const MarkedRange&) const = default;
};

// One insertion or removal, told to the edit listeners. The text is the
// inserted bytes, or the bytes about to be removed, clipped to the text end.
struct TextEdit {
  bool removed = false;
  int32_t position = 0;
  int32_t length = 0;  // > 0 inserted, < 0 removed
  std::string text;
  bool operator==(const TextEdit&) const = default;
};

// A language service that an editor may be given; not owned by the editor.
// The operations keep this order. The text box itself calls only
// OnCaretMoved; the script editor calls the others.
class LangInterface {
 public:
  virtual ~LangInterface() = default;
  // The hover text for a text position; empty when there is none.
  virtual std::string GetHoverText(uint32_t position) = 0;
  // The whole source is about to be replaced.
  virtual void Reset() = 0;
  // Before the editor restyles its text.
  virtual void Analyse() = 0;
  // The go-to-definition key was released.
  virtual void GoToDefinition() = 0;
  // The left button was released over the editor.
  virtual void OnUpdateUI() = 0;
  // A character was typed and inserted.
  virtual void OnChar(int32_t character) = 0;
  // The editor's owner names the object whose code is edited.
  virtual void SetCodeObject(TKestraluneObject* object) = 0;
  // The caret or the selection changed.
  virtual void OnCaretMoved() = 0;
  // Once a frame, before the editor handles an event or paints: a service
  // that works off the frame applies what it finished. Never waits.
  virtual void ApplyFinishedWork() {}
};

class TextBox : public CssSkinnedObject, public Container, public TooltipHolder {
 public:
  using EditListener = std::function<void(TextEdit)>;
  using ChangeHandler = std::function<void(int32_t)>;

  // Layout gives up after this many rows.
  static constexpr int32_t kMaxRows = 100000;
  // Rows are drawn only up to this many bytes.
  static constexpr int32_t kMaxDrawnRowBytes = 200;

  TextBox();
  ~TextBox() override;

  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Layout() override;
  void Measure() override;

  // Builds the edit record from the current text and tells every edit
  // listener: after an insertion, before a removal.
  virtual void OnTextChanged(int32_t position, int32_t length);
  // Rebuilds lines, rows and the two maps.
  virtual void Relayout();

  // Replaces the text and relays out; cursors are clamped by the next event.
  void SetText(const std::string& text);
  const std::string& GetWidgetText() const { return text_; }
  // The text becomes "" without a relayout.
  void Clear() { text_.clear(); }
  bool IsEmpty() const { return text_.empty(); }
  void SetPlaceholder(const std::string& text) { placeholder_ = text; }
  const std::string& GetPlaceholder() const { return placeholder_; }
  // Multiplied by the UI scale.
  void SetPreferredWidth(int32_t width);
  int32_t GetPreferredWidthField() const { return preferredWidthField_; }
  // Typed line breaks are rejected.
  void SetSingleLine() { singleLine_ = true; }
  bool IsSingleLine() const { return singleLine_; }
  // Rows wrap at the box width; relays out.
  void SetMultiLine();
  bool IsMultiLine() const { return multiLine_; }
  void AddEditListener(EditListener listener) { editListeners_.push_back(std::move(listener)); }
  void AddChangeHandler(ChangeHandler handler) { changeHandlers_.push_back(std::move(handler)); }
  // Each painting makes the condition's answer the enabled state.
  void SetEnabledCondition(std::function<bool()> condition);

  int32_t LineOfPosition(int32_t position) const;
  int32_t RowOfPosition(int32_t position) const;
  // The last row of the line; 0 when the line has none.
  int32_t RowOfLine(int32_t line) const;
  // The text position under a point of the box.
  int32_t PositionFromPoint(int32_t x, int32_t y);
  void EnsureCaretVisible();
  void ScrollRowIntoView(int32_t row);
  // Centres the row.
  void ScrollToRow(int32_t row);
  void SetLineColour(int32_t line, int32_t colour);
  void ClearLineColours();
  // Marks every occurrence of the string, overlapping ones too.
  void HighlightOccurrences(const std::string& what);

  std::vector<TextCursor>& GetCursors() { return cursors_; }
  const std::vector<TextCursor>& GetCursors() const { return cursors_; }
  TextCursor& GetCaret() { return cursors_.front(); }
  const std::vector<TextLine>& GetLines() const { return lines_; }
  const std::vector<TextRow>& GetRows() const { return rows_; }
  std::vector<MarkedRange>& GetMarkedRanges() { return markedRanges_; }
  const std::vector<MarkedRange>& GetMarkedRanges() const { return markedRanges_; }
  // Pixels between the left padding and the text (an editor's gutter).
  void SetTextLeftOffset(int32_t offset) { textLeftOffset_ = offset; }
  int32_t GetTextLeftOffset() const { return textLeftOffset_; }
  // Caret, selection and hit testing ignore the skin paddings.
  void SetNoPadding(bool noPadding) { noPadding_ = noPadding; }
  bool HasNoPadding() const { return noPadding_; }
  // The font the text is measured and drawn with; the default GUI font
  // until set.
  void SetTextFont(TFreetypeFont* font);
  TFreetypeFont* GetTextFont() const;
  // The font's line height; at least 1, so a font that did not load still
  // gives rows a height.
  int32_t GetLineHeight() const;
  void SetLangInterface(LangInterface* service) { service_ = service; }
  LangInterface* GetLangInterface() const { return service_; }
  ItemStyle& GetSelectionStyle() { return *selectionStyle_; }
  // The blink phase restarts; the caret shows for the next 500 ms.
  void RestartBlink() { blink_.Restart(); }
  TStopWatch& GetBlinkTimer() { return blink_; }
  size_t GetRowCacheCount() const { return rowCaches_.size(); }
  // Buckets of the position-to-row map: grows by doubling with the text.
  int32_t GetPositionMapBuckets() const { return positionBuckets_; }

 protected:
  // The script editor draws its caret in the skin's "caret" script colour.
  virtual bool UsesScriptCaretColour() const { return false; }
  // Left and top paddings as caret, selection and hit tests use them.
  float PadLeft() const { return noPadding_ ? 0 : padding[0]; }
  float PadTop() const { return noPadding_ ? 0 : padding[1]; }
  // The font width of a row's first bytes.
  int32_t RowPrefixWidth(const TextRow& row, int32_t bytes);
  void TellCaretMoved();

  std::vector<EditListener> editListeners_;
  std::vector<ChangeHandler> changeHandlers_;
  std::function<bool()> enabledCondition_;
  bool useEnabledCondition_ = false;
  int32_t preferredWidthField_ = 10000;
  std::string text_;
  std::string placeholder_;
  int32_t textLeftOffset_ = 0;
  std::unique_ptr<ItemStyle> selectionStyle_;
  std::vector<TextCursor> cursors_;
  std::vector<TextLine> lines_;
  std::vector<TextRow> rows_;
  // Byte position -> row index; -1 where no row was laid out.
  std::vector<int32_t> positionToRow_;
  int32_t positionBuckets_ = 4096;
  // Line index -> index of its last row.
  std::vector<int32_t> lineToRow_;
  std::vector<MarkedRange> markedRanges_;
  // One per row, made while painting; handles may not move.
  std::vector<std::unique_ptr<TextCache>> rowCaches_;
  bool multiLine_ = false;
  bool noPadding_ = false;
  TFreetypeFont* textFont_ = nullptr;
  bool singleLine_ = false;
  TStopWatch blink_;
  LangInterface* service_ = nullptr;
  // The width the rows were wrapped at.
  float layoutWidth_ = 0;

 private:
  void ClampCursor();
  void HandleKey(Event* event, bool enabled);
  void HandleChar(Event* event, bool enabled);
  // Takes out the caret's selection, announced first; nothing when empty.
  void EraseSelection();
  // EraseSelection, then relayout, change handlers, listener, caret visible.
  void RemoveSelection();
  // Inserts at the caret and announces it; the caret moves behind it.
  void InsertAtCaret(const std::string& bytes);
  void AfterEdit();
  // Indents or unindents every line of a selection over two or more lines;
  // false when the selection is not one.
  bool IndentLines(bool unindent);
  void CopySelection();
  void Paste();
  void ApplyVerticalOffset(int32_t offset);

 protected:
  void PaintCaretAndSelection();
};

// The start of the word before a position, as the word keys find it.
int32_t TextWordStart(const std::string& text, int32_t pos, bool skipSpaces);
