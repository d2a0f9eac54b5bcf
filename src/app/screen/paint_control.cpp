/*
 * Keeps a layer's geometry and its scroll offset in two forms: floats for fine movement and whole
 * numbers for converting points. Each scroll setter writes both, so they stay in step. Range and
 * view size should be set before SetScrollX or SetScrollY, which clamp against them.
 */
#include "app/screen/paint_control.h"

#include <algorithm>
#include <cmath>

namespace {

// Toward zero, held to int32 so that a wild float cannot make the
// conversion undefined; NaN gives 0.
int32_t Truncate(float value) {
  if (!(value == value)) return 0;
  // As a float this constant is 2147483648, so every smaller float that passes the next test fits
  // the cast.
  if (value >= 2147483647.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return int32_t(value);
}

// One axis: the view may not pass the range's far edge, and the near edge
// wins when the range is narrower than the view.
float ClampAxis(float value, int32_t rangeStart, int32_t rangeLength, int32_t view) {
  const float last = float(int64_t(rangeStart) + rangeLength - 1);
  // With range 0 to 999 and a view of 800, a value of 300 would show up to 1100, so it becomes 999
  // - 800 + 1 = 200.
  if (float(view) + value > last) value = last - float(view) + 1;
  return std::max(float(rangeStart), value);
}

}  // namespace

void TPaintControl::Init(int32_t width, int32_t height) {
  SetScrollPosition(0.0f, 0.0f);
  position_ = {0, 0};
  scrollRange_ = TRect(0, 0, width, height);
  size_ = {width, height};
  viewSize_ = {width, height};
}

void TPaintControl::SetSize(int32_t width, int32_t height) {
  size_ = {width, height};
  scrollRange_ = TRect(0, 0, width, height);
}

void TPaintControl::SetScrollPosition(const TPoint& position) {
  scroll_ = position;
  scrollX_ = float(position.x);
  scrollY_ = float(position.y);
}

void TPaintControl::SetScrollPosition(float x, float y) {
  scrollX_ = x;
  scrollY_ = y;
  scroll_ = {Truncate(x), Truncate(y)};
}

void TPaintControl::SetScrollX(float x) {
  scrollX_ = ClampAxis(x, scrollRange_.x, scrollRange_.width, viewSize_.x);
  scroll_.x = Truncate(scrollX_);
}

void TPaintControl::SetScrollY(float y) {
  scrollY_ = ClampAxis(y, scrollRange_.y, scrollRange_.height, viewSize_.y);
  scroll_.y = Truncate(scrollY_);
}

void TPaintControl::SetScrollRange(const TRect& rect, int32_t width, int32_t height) {
  size_ = {width, height};
  TRect r = rect;
  if (r.x < 0 || r.x > width) r.x = 0;
  const int64_t right = int64_t(r.x) + r.width - 1;
  if (right < 0 || right > width) r.width = width;
  if (r.y < 0 || r.y > height) r.y = 0;
  const int64_t bottom = int64_t(r.y) + r.height - 1;
  if (bottom < 0 || bottom > height) r.height = height;
  scrollRange_ = r;
  SetScrollX(scrollX_);
  SetScrollY(scrollY_);
}

// A layer at x 10 scrolled by 200 turns screen x 50 into 50 + 200 - 10 = 240.
TPoint TPaintControl::ScreenToControl(const TPoint& point) const {
  return TPoint(point.x + scroll_.x - position_.x, point.y + scroll_.y - position_.y);
}
