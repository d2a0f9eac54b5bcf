#pragma once
// The rectangle cuts of the picture module beside ClipRect (geometry.h): float
// rectangles with inclusive far edges, and rectangles given by their edges.
#include <cstdint>

#include "foundation/values/geometry.h"

struct TRectF {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// A rectangle given by its edges, all four inclusive.
struct TRectEdges {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The cut of ClipRect for float rectangles, with inclusive far edges
// (x + width - 1); true when the cut has area.
bool IntersectRectF(TRectF& out, const TRectF& a, const TRectF& b);
// (larger left, larger top, smaller right, smaller bottom); true when both
// spans are positive, otherwise `out` is (0, 0, -1, -1).
bool IntersectEdges(TRectEdges& out, const TRectEdges& a, const TRectEdges& b);
// False when `a` lies within `b` in both directions, and when it lies within
// `b` in neither; otherwise `out` is (larger left, larger top, smaller right,
// larger bottom) and true.
bool IntersectEdgesInclusive(TRectEdges& out, const TRectEdges& a, const TRectEdges& b);
// IntersectEdgesInclusive over the rectangles' inclusive edges; `out` is
// given back as x, y, width, height.
bool IntersectRect(TRect& out, const TRect& a, const TRect& b);
