/*
 * Turns pointer, wheel, key and text input into whole-number positions, values and widths, and
 * paints them. The scroll bar converts between pixels along its length and units of its owner's
 * total, then tells its listeners. The spinner holds an integer counted in units of its last
 * decimal: typed text arrives through ParseText, which leaves the text alone, while steps and
 * drags go through NewValue, which rewrites it. The resizer only records a displacement while
 * dragged and applies it to its target on release. Press, move and release are tied together by
 * each widget's dragging flag.
 */
#include "gui/value_controls.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "gui/base_container.h"

namespace {

constexpr int32_t kKeyUp = 73, kKeyDown = 74;
constexpr int32_t kCursorText = 2, kCursorHorizontalResize = 8, kCursorHand = 12;
// The upper half of the step area steps up.
constexpr int32_t kStepUpBottom = 15;
// 10^9 is the largest power of ten an int holds.
constexpr int32_t kMaxDecimals = 9;

// Zero or negative decimals skip the loop and give 1; 12 gives the same 1000000000 as 9.
int64_t PowerOfTen(int32_t decimals) {
  int64_t p = 1;
  for (int32_t i = 0; i < std::min(decimals, kMaxDecimals); ++i) p *= 10;
  return p;
}

// A cast from a double outside the int range is undefined in C++, so both ends are tested first.
// NaN would pass both tests, so callers must keep it out.
int32_t HoldToInt(double value) {
  if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(value);
}

}  // namespace

// ---- ScrollBar

ScrollBar::ScrollBar(int32_t horizontal) : Component("scrollbar"), horizontal_(horizontal) {
  const float thickness = 10 * GetUiScale();
  if (horizontal_ == kHorizontal) {
    minHeight_ = preferredHeight_ = thickness;
  } else {
    minWidth_ = preferredWidth_ = thickness;
  }
}

float ScrollBar::Length() const { return horizontal_ == kHorizontal ? width_ : height_; }

// The order matters when a page is larger than the total: total 5 and page 8 give -3 first, which
// the second step lifts to 0.
void ScrollBar::ClampPosition() {
  position = std::min(position, total - page);
  position = std::max(position, 0);
}

void ScrollBar::ThumbGeometry(int32_t& start, int32_t& length) const {
  const float l = Length();
  // The owner keeps total above 0; a bar without one shows a full thumb.
  if (total <= 0) {
    start = 0;
    length = int32_t(l);
    return;
  }
  // With total 200, page 50 and a bar of 100 pixels the thumb is 25 long; position 150 puts it at
  // 75, flush with the end. A page above the total makes l - thumb negative, hence the hold at 0
  // below.
  const float thumb = float(int32_t(float(page) / float(total) * l));
  float from = std::min(l - thumb, float(position) / float(total) * l);
  if (from < 0) from = 0;
  start = int32_t(from);
  length = int32_t(thumb);
}

// Listeners get 0, not the position, and read position themselves. The walk uses a copy, so a
// listener may add another.
void ScrollBar::TellChanged() {
  const std::vector<ChangeCallback> changes = changes_;
  for (const ChangeCallback& change : changes) change(0);
}

bool ScrollBar::HandleEvent(Event* event) {
  const bool mouse = horizontal_ == kVertical || horizontal_ == kHorizontal;
  switch (event->type) {
    case EventType::MouseEnter:
    case EventType::MouseLeave:
      hovered_ = event->type == EventType::MouseEnter;
      Invalidate();
      break;
    case EventType::LeftDown: {
      if (!mouse) break;
      const int32_t p = horizontal_ == kHorizontal ? event->x : event->y;
      int32_t start = 0, length = 0;
      ThumbGeometry(start, length);
      if (p < start) {
        // A press beside the thumb moves by one page; ClampPosition below corrects any overshoot
        // before the listeners hear of it.
        position -= page;
      } else if (p > start + length) {
        position += page;
      } else {
        CapturePointer();
        // Remembers where in the thumb the press fell, so that the thumb does not jump to the
        // pointer on the first move. The position is unchanged here, so nothing is reported.
        grabOffset_ = p - start;
        dragging_ = true;
        break;
      }
      ClampPosition();
      TellChanged();
      break;
    }
    case EventType::LeftUp:
      if (!mouse) break;
      ReleasePointer();
      dragging_ = false;
      break;
    case EventType::MouseMove: {
      if (!mouse || !dragging_) break;
      Invalidate();
      const float l = Length();
      // The length is a divisor below, so a bar not yet given a size stops here.
      if (l <= 0) break;
      const int32_t p = horizontal_ == kHorizontal ? event->x : event->y;
      const float along = std::max(0.0f, float(p - grabOffset_) / l * float(total));
      // With length 100, total 200, page 50 and a grab offset of 10, pointer 60 gives 50 / 100 *
      // 200 = 100, under the limit of 150. The outer max covers a page larger than the total.
      position = std::max(HoldToInt(std::min(along, float(total - page))), 0);
      TellChanged();
      break;
    }
    default: break;
  }
  return true;
}

void ScrollBar::Paint() {
  const GuiRect whole{PaintOrigin.x, PaintOrigin.y, width_, height_};
  DrawFace(whole, true, false, false);
  int32_t start = 0, length = 0;
  ThumbGeometry(start, length);
  const float thickness = 10 * GetUiScale();
  const GuiRect thumb = horizontal_ == kHorizontal
                            ? GuiRect{whole.x + float(start), whole.y, float(length), thickness}
                            : GuiRect{whole.x, whole.y + float(start), thickness, float(length)};
  DrawGlyph(thumb, hovered_);
}

// ---- Spinner

Spinner::Spinner(int32_t a, int32_t b, int32_t value)
    : maximum_(std::max(a, b)), minimum_(std::min(a, b)), value_(value) {
  minWidth_ = preferredWidth_ = 100;
  SetPreferredWidth(80);
  AddChangeHandler([this](int32_t unused) { ParseText(unused); });
  ShowValue();
}

Spinner::Spinner() {
  minWidth_ = preferredWidth_ = 100;
  AddChangeHandler([this](int32_t unused) { ParseText(unused); });
  ShowValue();
}

// Takes the bounds as given, without sorting them as the three-argument constructor does, and
// leaves value_ alone until the next step or parsed text clamps it.
void Spinner::SetRange(int32_t minimum, int32_t maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}

void Spinner::SetValue(int32_t value) {
  value_ = value;
  ShowValue();
}

// Only the display scale changes, not value_: 125 shows as 125 with no decimals, 12.5 with one and
// 1.25 with two.
void Spinner::SetDecimals(int32_t decimals) {
  decimals_ = decimals;
  ShowValue();
}

std::string Spinner::FormatValue() const {
  char buffer[64];
  if (decimals_ <= 0) {
    std::snprintf(buffer, sizeof buffer, "%d", value_);
  } else {
    // %g drops trailing zeros, so 150 units at two decimals show as 1.5.
    std::snprintf(buffer, sizeof buffer, "%g", double(value_) / double(PowerOfTen(decimals_)));
  }
  return buffer;
}

void Spinner::ShowValue() { SetText(FormatValue()); }

bool Spinner::ReadText(int32_t& units) const {
  const char* begin = text_.c_str();
  char* end = nullptr;
  errno = 0;
  if (decimals_ <= 0) {
    const long long read = std::strtoll(begin, &end, 10);
    // An end still at the beginning means no digits were read, as for an empty text. Characters
    // after the number are ignored, so "12px" reads as 12.
    if (end == begin) return false;
    // Out of range the reader gives its limits; the value keeps to an int.
    units = HoldToInt(double(read));
    return true;
  }
  const double read = std::strtod(begin, &end);
  // strtod also accepts "inf" and "nan"; neither may reach the conversion to units.
  if (end == begin || !std::isfinite(read)) return false;
  // Digits beyond the set decimals are cut, not rounded: "1.257" at two decimals gives 125.
  units = HoldToInt(std::trunc(read * double(PowerOfTen(decimals_))));
  return true;
}

void Spinner::NewValue(int64_t value) {
  // The 64-bit argument lets a step past the largest int be clamped instead of overflowing.
  // std::clamp needs ordered bounds, so a reversed range such as 10 to 5 collapses to its minimum,
  // 10.
  value_ = int32_t(std::clamp<int64_t>(value, minimum_, std::max(minimum_, maximum_)));
  ShowValue();
  const std::vector<ValueCallback> callbacks = valueCallbacks_;
  for (const ValueCallback& callback : callbacks) callback(value_);
}

void Spinner::ParseText(int32_t) {
  if (decimals_ > 0 && !text_.empty() && text_.back() == '.') return;
  int32_t units = 0;
  if (!ReadText(units)) return;
  // The text is not rewritten, so typing goes on undisturbed: with a minimum of 10, typing "5"
  // makes the value 10 while "5" stays visible until focus is lost.
  value_ = std::clamp(units, minimum_, std::max(minimum_, maximum_));
  const std::vector<ValueCallback> callbacks = valueCallbacks_;
  for (const ValueCallback& callback : callbacks) callback(value_);
}

bool Spinner::HandleEvent(Event* event) {
  if (!IsEnabled()) return TextBox::HandleEvent(event);
  switch (event->type) {
    case EventType::MouseMove:
      if (!dragging_) {
        cursor_ = event->x > kStepAreaX ? kCursorHand : kCursorText;
        return TextBox::HandleEvent(event);
      }
      if (HasCapture()) {
        moved_ = true;
        // y grows downwards, so dragging up raises the value: from y 20 to 17, 40 becomes 43.
        // lastY_ then advances, because value_ already contains this movement.
        NewValue(int64_t(lastY_ - float(event->y) + float(value_)));
        lastY_ = float(event->y);
        return true;
      }
      break;
    case EventType::LeftUp:
      if (!dragging_) break;
      [[fallthrough]];
    case EventType::DoubleClick:
      // A press released without a move counts as one step; after a drag, moved_ suppresses it.
      if (!moved_) NewValue(int64_t(value_) + (event->y <= kStepUpBottom ? 1 : -1));
      dragging_ = false;
      moved_ = false;
      ReleasePointer();
      return true;
    case EventType::LeftDown:
      // A press in the editing area falls through to the text box.
      if (event->x <= kStepAreaX) break;
      dragging_ = true;
      moved_ = false;
      lastY_ = float(event->y);
      CapturePointer();
      return true;
    case EventType::WheelForward: NewValue(int64_t(value_) + 1); return true;
    case EventType::WheelBackward: NewValue(int64_t(value_) - 1); return true;
    case EventType::KeyDown:
      if (event->key == kKeyUp) {
        NewValue(int64_t(value_) + 1);
        return true;
      }
      if (event->key == kKeyDown) {
        NewValue(int64_t(value_) - 1);
        return true;
      }
      break;
    case EventType::FocusLost: {
      int32_t units = 0;
      // Rewrites the text in its clamped form. Text that does not read as a number leaves the
      // value as it was, and the text box still receives the event.
      if (ReadText(units)) NewValue(units);
      break;
    }
    default: break;
  }
  return TextBox::HandleEvent(event);
}

void Spinner::Paint() {
  TextBox::Paint();
  DrawGlyph({PaintOrigin.x, PaintOrigin.y, width_, height_}, false);
}

// ---- ProgressBar

ProgressBar::ProgressBar() : Component("progressbar") { SetPreferredSize(kFreeSize, 20); }

float ProgressBar::Fraction() const {
  // (1 / 0) x value is infinite, or not a number at 0: full, or empty.
  if (maximum_ == 0) return value_ > 0 ? 1.0f : 0.0f;
  // 30 of 120 gives 0.25; 150 of 100 is held to 1 and a negative value of a positive maximum to 0.
  const float fraction = (1.0f / float(maximum_)) * float(value_);
  if (std::isnan(fraction)) return 0;
  return std::clamp(fraction, 0.0f, 1.0f);
}

void ProgressBar::Paint() {
  const GuiRect whole{PaintOrigin.x, PaintOrigin.y, width_, height_};
  DrawFace(whole, true, false, false);
  DrawGlyph({whole.x, whole.y, width_ * Fraction(), height_}, false);
}

// ---- ResizerHandle

ResizerHandle::ResizerHandle(Component* target, bool thinInHeight, bool reversed)
    : Component("resizer"), thinInHeight_(thinInHeight ? 1 : 0), direction_(reversed ? -1 : 1), target_(target) {
  if (thinInHeight_) {
    minHeight_ = preferredHeight_ = 3;
  } else {
    minWidth_ = preferredWidth_ = 3;
  }
  cursor_ = kCursorHorizontalResize;
}

bool ResizerHandle::HandleEvent(Event* event) {
  switch (event->type) {
    case EventType::LeftDown:
      CapturePointer();
      dragging_ = true;
      displacement_ = 0;
      break;
    case EventType::MouseMove:
      if (!dragging_) break;
      // Only noted here; the target keeps its width until the release.
      displacement_ = event->x;
      Invalidate();
      break;
    case EventType::LeftUp:
      if (target_) {
        float width = 0, height = 0, minimumWidth = 0, minimumHeight = 0;
        target_->GetPreferredSize(width, height);
        target_->GetMinimumSize(minimumWidth, minimumHeight);
        // A preferred width of 200 and a displacement of 30 give 230, or 170 when reversed; a
        // minimum of 180 would hold the latter at 180.
        target_->ResizePreferredWidth(std::max(width + float(direction_ * displacement_), minimumWidth));
        // The parent arranges its children again so that the new preferred width takes effect.
        if (Container* parent = target_->GetParent()) parent->Layout();
      }
      ReleasePointer();
      dragging_ = false;
      displacement_ = 0;
      break;
    default: break;
  }
  return true;
}

// Passes the hovered state as true whether or not the pointer is over the handle.
void ResizerHandle::Paint() { DrawFace({PaintOrigin.x, PaintOrigin.y, width_, height_}, true, true, false); }

// ---- Slider

Slider::Slider(int32_t value, int32_t minimum, int32_t maximum)
    : Component("slider"), value_(value), minimum_(minimum), maximum_(maximum) {}
