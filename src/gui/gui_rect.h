#pragma once
// Rectangles of the GUI: floats in the coordinates of the component that
// holds them, edges counted as inside.
#include <algorithm>
#include <cstddef>
#include <cstdint>

struct GuiRect {
  float x = 0, y = 0, width = 0, height = 0;

  bool Contains(float px, float py) const { return px >= x && px <= x + width && py >= y && py <= y + height; }
  bool operator==(const GuiRect&) const = default;
};

// a becomes the intersection of a and b; an empty one is 0 x 0.
inline void IntersectRect(GuiRect& a, const GuiRect& b) {
  const float left = std::max(a.x, b.x);
  const float top = std::max(a.y, b.y);
  const float right = std::min(a.x + a.width, b.x + b.width);
  const float bottom = std::min(a.y + a.height, b.y + b.height);
  a.x = left;
  a.y = top;
  a.width = right - left;
  a.height = bottom - top;
  if (a.width <= 0 || a.height <= 0) a.width = a.height = 0;
}

// The index of the first rectangle holding the point; the list's length when
// none does.
template <typename List>
size_t FirstContaining(const List& rects, int32_t px, int32_t py) {
  size_t i = 0;
  for (const GuiRect& r : rects) {
    if (r.Contains(float(px), float(py))) return i;
    ++i;
  }
  return i;
}

inline GuiRect GrowRect(GuiRect r, float n) { return {r.x - n, r.y - n, r.width + 2 * n, r.height + 2 * n}; }
inline GuiRect ShrinkRect(GuiRect r, float n) { return GrowRect(r, -n); }

// Widens the rectangle just enough to hold the point.
inline void TakeInPoint(GuiRect& r, float px, float py) {
  if (px < r.x) r.x = px;
  if (py < r.y) r.y = py;
  if (px > r.x + r.width) r.width = px - r.x;
  if (py > r.y + r.height) r.height = py - r.y;
}

struct GuiPoint {
  float x = 0, y = 0;
  GuiPoint operator+(const GuiPoint& o) const { return {x + o.x, y + o.y}; }
  GuiPoint operator-(const GuiPoint& o) const { return {x - o.x, y - o.y}; }
};

// Integer points (text positions: column, row), ordered row-major by x first.
struct GuiIntPoint {
  int32_t x = 0, y = 0;
  bool operator==(const GuiIntPoint&) const = default;
};
inline bool NotAfter(const GuiIntPoint& a, const GuiIntPoint& b) { return a.x < b.x || (a.x == b.x && a.y <= b.y); }
