#pragma once
// TPaintControl: the geometry every full-screen layer of the player shares
// (the master and game control, the loading screen): where it sits, how
// large its content is, and a scroll offset held within a range.
#include <cstdint>

#include "foundation/values/geometry.h"

class TPaintControl {
 public:
  TPaintControl() = default;
  virtual ~TPaintControl() = default;

  // Kept for the layers' shared shape; nothing overrides or calls it.
  virtual void Reserved() {}
  virtual void Paint() {}

  // Everything back to a control of the given size, scrolled to the origin.
  void Init(int32_t width, int32_t height);
  // The content size and the scroll range; view and scroll stay.
  void SetSize(int32_t width, int32_t height);
  void SetViewSize(int32_t width, int32_t height) { viewSize_ = {width, height}; }
  void SetPosition(int32_t x, int32_t y) { position_ = {x, y}; }

  // Neither form clamps: an offset outside the range stays until the next
  // SetScrollX, SetScrollY or SetScrollRange.
  void SetScrollPosition(const TPoint& position);
  void SetScrollPosition(float x, float y);
  // Clamped to the scroll range; a range narrower than the view gives its
  // left (top) edge.
  void SetScrollX(float x);
  void SetScrollY(float y);
  // Sets the size, then the range with edges outside (0, 0)-(width, height)
  // replaced, then clamps the current offset again.
  void SetScrollRange(const TRect& rect, int32_t width, int32_t height);

  TPoint ScreenToControl(const TPoint& point) const;

  bool IsVisible() const { return visible_; }
  void SetVisible(bool on) { visible_ = on; }
  bool GetSecondFlag() const { return secondFlag_; }
  void SetSecondFlag(bool on) { secondFlag_ = on; }

  float GetScrollX() const { return scrollX_; }
  float GetScrollY() const { return scrollY_; }
  TPoint GetScrollPosition() const { return scroll_; }
  TPoint GetPosition() const { return position_; }
  TPoint GetViewSize() const { return viewSize_; }
  TRect GetScrollRange() const { return scrollRange_; }
  int32_t GetWidth() const { return size_.x; }
  int32_t GetHeight() const { return size_.y; }

 private:
  bool visible_ = true;
  bool secondFlag_ = false;
  float scrollX_ = 0;
  float scrollY_ = 0;
  TPoint scroll_{0, 0};
  TPoint position_{0, 0};
  TPoint size_{0, 0};
  TRect scrollRange_{0, 0, 0, 0};
  TPoint viewSize_{0, 0};
};
