#pragma once
// The widgets that show or change a number: the scroll bar of the scroll
// panes, the numeric entry field with stepping (a text box), the progress
// bar, the handle that drags a neighbour's preferred width, and an inert
// slider. Arithmetic is in pixels of the component's own coordinates.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/component.h"
#include "gui/skin_model.h"
#include "gui/text_box.h"

class ScrollBar : public CssSkinnedObject, public Component {
 public:
  using ChangeCallback = std::function<void(int32_t)>;
  enum Orientation : int32_t { kVertical = 0, kHorizontal = 1 };

  // 0 vertical, 1 horizontal; any other value ignores the mouse.
  explicit ScrollBar(int32_t horizontal);

  bool HandleEvent(Event* event) override;
  void Paint() override;

  // position = min(position, total - page), then at least 0.
  void ClampPosition();
  void AddChangeHandler(ChangeCallback callback) { changes_.push_back(std::move(callback)); }
  int32_t GetOrientation() const { return horizontal_; }
  // The thumb's start and length along the bar, in whole pixels.
  void ThumbGeometry(int32_t& start, int32_t& length) const;
  bool IsDragging() const { return dragging_; }

  // The owner writes these and then calls ClampPosition. The owner keeps
  // total above 0.
  int32_t total = 1;
  int32_t position = 0;
  int32_t page = 1;

 private:
  float Length() const;
  void TellChanged();

  std::vector<ChangeCallback> changes_;
  int32_t horizontal_;
  int32_t grabOffset_ = 0;
  bool hovered_ = false;
  bool dragging_ = false;
};

class Spinner : public TextBox {
 public:
  using ValueCallback = std::function<void(int32_t)>;
  // Right of this x the spinner steps instead of editing.
  static constexpr int32_t kStepAreaX = 60;

  // The range is the two bounds in either order; the value is taken as it is.
  Spinner(int32_t a, int32_t b, int32_t value);
  // 0 to 100 at 0.
  Spinner();

  bool HandleEvent(Event* event) override;
  void Paint() override;
  Component* HitTest(float, float) override { return this; }

  void SetRange(int32_t minimum, int32_t maximum);
  // Shows it; no clamping, no callbacks.
  void SetValue(int32_t value);
  // Shows the value again.
  void SetDecimals(int32_t decimals);
  int32_t GetValue() const { return value_; }
  int32_t GetMinimum() const { return minimum_; }
  int32_t GetMaximum() const { return maximum_; }
  int32_t GetDecimals() const { return decimals_; }
  void AddValueHandler(ValueCallback callback) { valueCallbacks_.push_back(std::move(callback)); }
  // A change handler of the text: a text that reads as a number becomes the
  // value; while it ends in "." the user is still typing.
  void ParseText(int32_t);
  // The value as the spinner shows it.
  std::string FormatValue() const;
  // The text read as a value in units; false when it is no finite number.
  bool ReadText(int32_t& units) const;

 private:
  void ShowValue();
  // Clamped into the range, shown and reported.
  void NewValue(int64_t value);

  std::vector<ValueCallback> valueCallbacks_;
  int32_t decimals_ = 0;
  int32_t maximum_ = 100, minimum_ = 0;
  int32_t value_ = 0;
  float lastY_ = 0;
  bool dragging_ = false;
  bool moved_ = false;
};

class ProgressBar : public Component, public CssSkinnedObject {
 public:
  ProgressBar();
  void Paint() override;
  void SetMaximum(int32_t maximum) { maximum_ = maximum; }
  void SetValue(int32_t value) { value_ = value; }
  int32_t GetMaximum() const { return maximum_; }
  int32_t GetValue() const { return value_; }
  // value / maximum held to [0, 1]; 0 when that is not a number.
  float Fraction() const;

 private:
  int32_t maximum_ = 0;
  int32_t value_ = 0;
};

class ResizerHandle : public Component, public CssSkinnedObject {
 public:
  // Thin in height: 3 pixels high, else 3 wide; reversed drags the other way.
  ResizerHandle(Component* target, bool thinInHeight, bool reversed);
  bool HandleEvent(Event* event) override;
  void Paint() override;
  int32_t GetDirection() const { return direction_; }
  int32_t GetDisplacement() const { return displacement_; }
  bool IsDragging() const { return dragging_; }

 private:
  int32_t thinInHeight_;
  int32_t displacement_ = 0;
  int32_t direction_;
  bool dragging_ = false;
  Component* target_;  // not owned
};

// Holds a value and a range; handles no event and draws nothing.
class Slider : public Component {
 public:
  Slider(int32_t value, int32_t minimum, int32_t maximum);
  bool HandleEvent(Event*) override { return false; }
  void SetRange(int32_t minimum, int32_t maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
  }
  void SetValue(int32_t value) { value_ = value; }
  int32_t GetValue() const { return value_; }
  int32_t GetMinimum() const { return minimum_; }
  int32_t GetMaximum() const { return maximum_; }

 private:
  int32_t value_;
  int32_t minimum_;
  int32_t maximum_;
};
