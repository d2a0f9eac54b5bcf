#pragma once
// The clickable and passive widgets of the developer GUI: buttons, check
// boxes, option buttons and their group, labels, boxes, spacers, the bar,
// the style holder and the custom-drawn area.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/component.h"
#include "gui/sizer.h"
#include "gui/skin_model.h"
#include "gui/text_cache.h"
#include "gui/text_lines.h"
#include "gui/tooltip.h"

class Button : public CssSkinnedObject, public Component, public TooltipHolder {
 public:
  using ClickCallback = std::function<void(Button*)>;
  explicit Button(const std::string& caption);
  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Measure() override;
  void SetText(const std::string& caption);
  const std::string& GetText() const { return text_; }
  void AddClickHandler(ClickCallback callback) { clicks_.push_back(std::move(callback)); }

 private:
  std::vector<ClickCallback> clicks_;
  std::string text_;
  TextCache cache_;
};

class CheckBox : public CssSkinnedObject, public Component, public TooltipHolder {
 public:
  using ChangeCallback = std::function<void(bool)>;
  explicit CheckBox(const std::string& caption);
  // Without a caption: the check boxes drawn in list rows.
  CheckBox();
  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Measure() override;
  void SetText(const std::string& caption) {
    text_ = caption;
    textWidth_.Reset();
  }
  const std::string& GetText() const { return text_; }
  void SetChecked(bool checked) { checked_ = checked; }
  bool IsChecked() const { return checked_; }
  void AddChangeHandler(ChangeCallback callback) { changes_.push_back(std::move(callback)); }

 private:
  std::vector<ChangeCallback> changes_;
  bool checked_ = false;
  std::string text_;
  TextCache textWidth_;  // the caption's width only; it is drawn without a cache
};

class RadioButton : public Component, public CssSkinnedObject, public TooltipHolder {
 public:
  using ChangeCallback = std::function<void(bool)>;
  explicit RadioButton(const std::string& caption);
  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Measure() override;
  void SetText(const std::string& caption);
  const std::string& GetText() const { return text_; }
  void SetChecked(bool checked) { checked_ = checked; }
  bool IsChecked() const { return checked_; }
  void AddChangeHandler(ChangeCallback callback) { changes_.push_back(std::move(callback)); }

 private:
  std::vector<ChangeCallback> changes_;
  bool checked_ = false;
  std::string text_;
  TextCache cache_;
};

class Label : public CssSkinnedObject, public Component, public TooltipHolder {
 public:
  using ClickCallback = std::function<void(int32_t)>;
  explicit Label(const std::string& text, const std::string& typeName = "label");
  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Measure() override;
  void Layout() override;
  void SetText(const std::string& text);
  const std::string& GetText() const { return text_; }
  void SetFixedWidth(int32_t width) { fixedWidth_ = int32_t(float(width) * GetUiScale()); }
  void SetWordWrap() { wrap_ = true; }
  void AddClickHandler(ClickCallback callback) { clicks_.push_back(std::move(callback)); }
  // Breaks the text again at the current width; nothing while the width is 0.
  void SplitLines();
  const std::vector<TextLineRange>& GetLines() const { return lines_; }
  // Hovered as painted: only a label with click callbacks shows it.
  bool ShowsHover() const { return !clicks_.empty() && IsHovered(); }
  // The label's rectangle in its parent's coordinates, cut to the extent of
  // each container above it up to the root: where its text may be drawn.
  GuiRect VisibleRectInParent() const;

 private:
  std::vector<ClickCallback> clicks_;
  std::vector<TextLineRange> lines_;
  std::vector<std::unique_ptr<TextCache>> lineCaches_;
  TextCache textWidth_;  // the whole text's width
  std::string text_;
  int32_t fixedWidth_ = -1;
  bool wrap_ = false;
};

class RadioButtonCollector : public Container, public CssSkinnedObject {
 public:
  using SelectionCallback = std::function<void(int32_t)>;
  explicit RadioButtonCollector(int32_t columns);
  void SetOptions(const std::string& title, const std::vector<std::string>& texts);
  void Select(int32_t index);
  void SetSelection(int32_t index);
  int32_t GetSelection() const { return selection_; }
  int32_t GetCount() const { return int32_t(options_.size()); }
  RadioButton* GetOption(int32_t index) const { return options_[size_t(index)]; }
  Label* GetTitle() const { return title_; }
  void AddSelectionHandler(SelectionCallback callback) { selections_.push_back(std::move(callback)); }

 private:
  std::vector<SelectionCallback> selections_;
  int32_t columns_;
  int32_t selection_ = -1;
  Label* title_;  // a child, so deleted with the container
  std::vector<RadioButton*> options_;
  GridSizer* grid_;
};

class StaticBox : public Container, public CssSkinnedObject {
 public:
  explicit StaticBox(const std::string& title);
  void Measure() override;
  void Paint() override;

 private:
  std::string title_;
};

class StaticLine : public Component {
 public:
  StaticLine();
  bool HandleEvent(Event*) override { return false; }
};

// A fixed gap; pointer events over it are meant for the game.
class EmptySpace : public Component {
 public:
  EmptySpace(int32_t width, int32_t height);
};

class CssContainer : public Container, public CssSkinnedObject {
 public:
  explicit CssContainer(const std::string& typeName);
  void Measure() override;
  void Paint() override;
  void SetFixedWidth(int32_t width) { fixedWidth_ = int32_t(float(width) * GetUiScale()); }

 private:
  int32_t fixedWidth_ = -1;
};

class Bar : public Container {
 public:
  explicit Bar(bool vertical);
};

// Never placed or drawn: list and text boxes read the skin of their rows
// through it.
class ItemStyle : public CssSkinnedObject, public Component {
 public:
  explicit ItemStyle(const std::string& typeName) : Component(typeName) {}
};

class Viewport : public Component, public CssSkinnedObject {
 public:
  using PaintFunction = void (*)(Viewport*);
  Viewport() : Component("paintbox") {}
  void Paint() override;
  void SetPaintFunction(PaintFunction paint) { paint_ = paint; }

 private:
  PaintFunction paint_ = nullptr;
};

// A caption of three or more bytes loses a leading "&".
std::string StripAccelerator(const std::string& caption);
