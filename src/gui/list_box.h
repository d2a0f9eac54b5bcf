#pragma once
// Lists of text rows over a row model: a sorted multiple selection, keyboard
// navigation, type-ahead, dragging selected rows to another place, and
// painting cut to the list. Providers give the rows and may filter, decorate
// or draw them and see pointer events first.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/component.h"
#include "gui/skin_model.h"
#include "gui/text_box.h"
#include "gui/text_cache.h"
#include "gui/widgets.h"

class ListBox;

class DataProvider {
 public:
  DataProvider() = default;
  DataProvider(const DataProvider&) = delete;
  DataProvider& operator=(const DataProvider&) = delete;
  // A bound list forgets it, so it is never asked after it has gone.
  virtual ~DataProvider();

  virtual int32_t GetCount() = 0;
  virtual std::string GetText(int32_t row) = 0;
  // Moves a row so that it ends up in front of the row that stood at `to`
  // (a row moved down lands at to - 1): the list's drag bookkeeping counts
  // on it.
  virtual void Move(int32_t from, int32_t to) = 0;
  virtual void SetText(int32_t row, const std::string& text) = 0;
  virtual void DrawDecoration(const GuiRect& /*rect*/, int32_t /*row*/, ItemStyle& /*style*/, bool /*selected*/,
                              bool /*hovered*/) {}
  virtual void OnSelectionChanged(const std::vector<int32_t>& selection) = 0;
  virtual void PrepareRow(int32_t /*row*/) {}
  virtual void DrawRow(int32_t /*row*/, const GuiRect& /*rect*/, ItemStyle& /*style*/, bool /*hovered*/,
                       bool /*selected*/, int32_t /*textX*/, int32_t /*textY*/, TextCache& /*cache*/) {}
  virtual bool IsRowShown(int32_t /*row*/) { return true; }
  virtual bool HasCustomDraw() { return false; }
  // Sees pointer events first; true consumes them.
  virtual bool HandleEvent(Event* /*event*/) { return false; }

  bool editable = true;
  bool filtered = false;
  ListBox* GetOwner() const { return owner_; }

 private:
  friend class ListBox;
  ListBox* owner_ = nullptr;
};

class StringVecDataProvider : public DataProvider {
 public:
  using SelectionCallback = std::function<void(int32_t)>;

  int32_t GetCount() override { return int32_t(rows_.size()); }
  std::string GetText(int32_t row) override;
  void Move(int32_t from, int32_t to) override;
  void SetText(int32_t row, const std::string& text) override;
  // Reports only a selection of exactly one row.
  void OnSelectionChanged(const std::vector<int32_t>& selection) override;

  void Add(const std::string& text) { rows_.push_back(text); }
  void Clear() { rows_.clear(); }
  void SetItems(const std::vector<std::string>& items);
  void AddSelectionHandler(SelectionCallback callback) { selections_.push_back(std::move(callback)); }
  const std::vector<std::string>& GetItems() const { return rows_; }

 private:
  std::vector<SelectionCallback> selections_;
  std::vector<std::string> rows_;
};

class ListBox : public CssSkinnedObject, public Container {
 public:
  using EditCallback = std::function<void(int32_t)>;

  // Borrowed: the provider belongs to the caller.
  explicit ListBox(DataProvider* provider);
  // Handed over: the provider goes with the list.
  explicit ListBox(std::unique_ptr<DataProvider> provider);
  ~ListBox() override;

  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Layout() override;
  void Measure() override;
  Component* HitTest(float, float) override { return this; }

  void SetProvider(DataProvider* provider);
  void SetProvider(std::unique_ptr<DataProvider> provider);
  DataProvider* GetProvider() const { return provider_; }

  int32_t GetSelection() const { return selection_.empty() ? -1 : selection_.front(); }
  const std::vector<int32_t>& GetSelectedRows() const { return selection_; }
  void ClearSelection() { selection_.clear(); }
  void SetSelection(int32_t row);
  // Toggles the row in the sorted selection.
  void Select(int32_t row, bool notify);
  void InvalidateRow(int32_t row);

  // Edits the first selected row in place when the provider allows it.
  void StartEdit();
  bool IsEditing() const { return editing_; }
  // Ends editing without storing.
  void StopEditing();
  TextBox& GetEditor() { return *editor_; }
  void SetConfirmWithReturn(bool confirm) { confirmWithReturn_ = confirm; }
  void AddEditCancelledHandler(EditCallback callback) { editCancelled_.push_back(std::move(callback)); }
  void AddEditFinishedHandler(EditCallback callback) { editFinished_.push_back(std::move(callback)); }

  int32_t RowAt(int32_t y);
  int32_t RowTop(int32_t row);
  // Where the list's pane scrolls to show the row; false when it need not.
  bool ScrollTarget(int32_t row, int32_t& y);
  void EnsureVisible(int32_t row);

  float RowHeight() const;
  int32_t GetHoveredRow() const { return hoveredRow_; }
  int32_t GetPressRow() const { return pressRow_; }
  bool IsDragging() const { return dragging_; }
  ItemStyle& GetRowStyle() { return rowStyle_; }
  size_t GetRowCacheCount() const { return rowCaches_.size(); }

 protected:
  // Reports the selection to the provider and to the list's handlers.
  void Notify();
  void DrawDropMarker(const GuiRect& at);
  bool HandleKey(Event* event);
  void MoveSelectedRowsTo(int32_t target);
  bool HandleEditingEvent(Event* event);
  // Hands the editor's text to the provider and ends editing.
  void StoreEdit(bool keepFocus);
  void PaintEditor();
  // Where the editor is drawn and hit: its place shifted by the content offset.
  GuiRect EditorArea() const;

  std::vector<EditCallback> editCancelled_;
  std::vector<EditCallback> editFinished_;
  std::unique_ptr<TextBox> editor_;
  ItemStyle rowStyle_{"listboxitem"};
  DataProvider* provider_ = nullptr;
  std::unique_ptr<DataProvider> ownedProvider_;
  std::vector<int32_t> selection_;
  int32_t pressAnchor_ = -1;
  int32_t hoveredRow_ = -1;
  int32_t pressRow_ = -1;
  bool dragging_ = false;
  // Handles may not move, so they are held by pointer.
  std::vector<std::unique_ptr<TextCache>> rowCaches_;
  bool editing_ = false;
  bool confirmWithReturn_ = false;

 private:
  void Bind(DataProvider* provider);
};

// A list that is its own row model, with a check box per row.
class CheckListBox : public ListBox {
 public:
  using Callback = std::function<void(int32_t)>;
  CheckListBox();
  ~CheckListBox() override;

  bool HandleEvent(Event* event) override;
  void Layout() override;

  int32_t GetCount() const { return int32_t(rows_.size()); }
  std::string GetText(int32_t row) const;
  // Resets every row cache.
  void SetText(int32_t row, const std::string& text);
  void Add(const std::string& text);
  void AddQuiet(const std::string& text);
  void Remove(int32_t row);
  void Clear();
  void SetChecked(int32_t row, bool checked);
  bool IsChecked(int32_t row) const;
  std::vector<bool> GetCheckedFlags() const { return checked_; }
  bool IsEmpty() const { return rows_.empty(); }
  void AddCheckHandler(Callback callback) { checkChanges_.push_back(std::move(callback)); }
  void AddSelectionHandler(Callback callback) { selections_.push_back(std::move(callback)); }
  CheckBox& GetCheckStyle() { return checkStyle_; }

 private:
  // The list's own rows as its provider. A part rather than a second base:
  // the provider's HandleEvent would otherwise be the list's own.
  class Rows : public DataProvider {
   public:
    explicit Rows(CheckListBox& list) : list_(list) { editable = false; }
    int32_t GetCount() override { return list_.GetCount(); }
    std::string GetText(int32_t row) override { return list_.GetText(row); }
    void Move(int32_t, int32_t) override {}
    void SetText(int32_t, const std::string&) override {}
    void OnSelectionChanged(const std::vector<int32_t>& selection) override;
    bool HasCustomDraw() override { return true; }
    void DrawRow(int32_t row, const GuiRect& rect, ItemStyle& style, bool hovered, bool selected, int32_t textX,
                 int32_t textY, TextCache& cache) override;

   private:
    CheckListBox& list_;
  };

  Rows model_{*this};
  CheckBox checkStyle_;
  std::vector<Callback> checkChanges_;
  std::vector<Callback> selections_;
  std::vector<std::string> rows_;
  std::vector<bool> checked_;
};
