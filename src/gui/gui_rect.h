#pragma once
// Rectangles of the GUI: floats in the coordinates of the component that
// holds them, edges counted as inside.
#include <algorithm>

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
