/*
 * Does the arithmetic of points and rectangles: offsets, cuts, containment and unions. Integer
 * sums go through Add and Sub, and scaled coordinates through Trunc, so extreme values have a
 * defined result. Two notions of a far edge are in use: x + width, one past the last pixel, in the
 * overlap, adjacency and union code, and x + width - 1, the last pixel itself, in GetRight,
 * IntersectRectF and IntersectRect. Keep them apart when combining results.
 */
#include "foundation/values/geometry.h"

#include <algorithm>

namespace {
// Arithmetic wraps as 32-bit signed integers, as stored data expects.
inline int32_t Add(int32_t a, int32_t b) {
  // Unsigned sums wrap by definition where signed overflow would be undefined: INT32_MAX + 1 gives
  // INT32_MIN.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Trunc(float f) {
  // Out-of-range floats would be undefined; clamp them to the int range.
  if (!(f == f)) return 0;
  // The limit is 2^31, since INT32_MAX has no exact float; anything below it fits.
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}
}  // namespace

TPoint TPoint::operator+(const TPoint& o) const { return TPoint(Add(x, o.x), Add(y, o.y)); }
TPoint TPoint::operator-(const TPoint& o) const { return TPoint(Sub(x, o.x), Sub(y, o.y)); }
// Negating INT32_MIN wraps back to INT32_MIN.
TPoint TPoint::operator-() const { return TPoint(Sub(0, x), Sub(0, y)); }
TPoint& TPoint::operator+=(const TPoint& o) { return *this = *this + o; }
TPoint& TPoint::operator-=(const TPoint& o) { return *this = *this - o; }
TPoint TPoint::operator*(float f) const {
  // Single precision holds whole numbers exactly only up to 2^24, so 16777217 times 1 gives
  // 16777216.
  return TPoint(Trunc(static_cast<float>(x) * f), Trunc(static_cast<float>(y) * f));
}
TPoint TPoint::operator/(float f) const {
  // A zero divisor is caught by Trunc: (5, 0) / 0 gives (INT32_MAX, 0), from an infinity and a
  // NaN.
  return TPoint(Trunc(static_cast<float>(x) / f), Trunc(static_cast<float>(y) / f));
}

int32_t TRect::GetRight() const { return Sub(Add(x, width), 1); }
int32_t TRect::GetBottom() const { return Sub(Add(y, height), 1); }
// Moves the edge by changing the width while x stays: with x = 10, a right edge of 14 means width
// 5.
void TRect::SetRight(int32_t r) { width = Add(Sub(r, x), 1); }
void TRect::SetBottom(int32_t b) { height = Add(Sub(b, y), 1); }
void TRect::Offset(int32_t dx, int32_t dy) {
  x = Add(x, dx);
  y = Add(y, dy);
}

bool TRect::Contains(const TPoint& p) const {
  return x <= p.x && p.x <= Add(x, width) && y <= p.y && p.y <= Add(y, height);
}

bool TRect::Intersects(const TRect& o) const {
  return x < Add(o.x, o.width) && o.x < Add(x, width) && y < Add(o.y, o.height) && o.y < Add(y, height);
}

bool ClipRect(TRect& out, const TRect& a, const TRect& clip) {
  // out must be a different object from a and clip, because it is written before both are read
  // again below.
  out = a;
  out.Intersect(clip);
  return a.Intersects(clip);
}

bool IntersectRectF(TRectF& out, const TRectF& a, const TRectF& b) {
  const float left = std::max(a.x, b.x);
  const float top = std::max(a.y, b.y);
  // The 1 taken off here is added back to the size: spans 0 to 9 and 5 to 14 give left 5, right 9
  // and width 5.
  const float right = std::min(a.x + a.width - 1, b.x + b.width - 1);
  const float bottom = std::min(a.y + a.height - 1, b.y + b.height - 1);
  out.x = left;
  out.y = top;
  out.width = right - left + 1;
  out.height = bottom - top + 1;
  // NaN fails both tests and counts as no area.
  if (!(out.width > 0) || !(out.height > 0)) {
    // Only the sizes are cleared; x and y keep the larger left and top.
    out.width = 0;
    out.height = 0;
    return false;
  }
  return true;
}

bool IntersectEdges(TRectEdges& out, const TRectEdges& a, const TRectEdges& b) {
  out.left = std::max(a.left, b.left);
  out.top = std::max(a.top, b.top);
  out.right = std::min(a.right, b.right);
  out.bottom = std::min(a.bottom, b.bottom);
  // The spans are taken in 64 bits because the difference of two 32-bit edges can overflow. Equal
  // edges count as an empty span.
  if (int64_t(out.right) - out.left > 0 && int64_t(out.bottom) - out.top > 0) return true;
  out = TRectEdges{0, 0, -1, -1};
  return false;
}

bool IntersectEdgesInclusive(TRectEdges& out, const TRectEdges& a, const TRectEdges& b) {
  const bool withinX = a.left >= b.left && a.right <= b.right;
  const bool withinY = a.top >= b.top && a.bottom <= b.bottom;
  if (withinX == withinY) return false;
  out.left = std::max(a.left, b.left);
  out.top = std::max(a.top, b.top);
  out.right = std::min(a.right, b.right);
  out.bottom = std::max(a.bottom, b.bottom);
  return true;
}

bool IntersectRect(TRect& out, const TRect& a, const TRect& b) {
  TRectEdges cut;
  if (!IntersectEdgesInclusive(cut, TRectEdges{a.x, a.y, a.GetRight(), a.GetBottom()},
                               TRectEdges{b.x, b.y, b.GetRight(), b.GetBottom()}))
    return false;
  // Inclusive edges need the extra 1: 5 to 9 is a width of 5. On failure out is left untouched.
  out = TRect(cut.left, cut.top, Add(Sub(cut.right, cut.left), 1), Add(Sub(cut.bottom, cut.top), 1));
  return true;
}

void TRect::Intersect(const TRect& o) {
  // All four results are worked out before any field is written, since the far edges still need
  // the old x and y.
  const int32_t nx = std::max(x, o.x);
  const int32_t ny = std::max(y, o.y);
  const int32_t nw = Sub(std::min(Add(x, width), Add(o.x, o.width)), nx);
  const int32_t nh = Sub(std::min(Add(y, height), Add(o.y, o.height)), ny);
  x = nx;
  y = ny;
  // With x 0, width 4 against x 10, width 5 the width comes to 4 - 10 = -6, so both sizes become 0
  // while x stays at 10.
  if (nw <= 0 || nh <= 0) {
    width = 0;
    height = 0;
  } else {
    width = nw;
    height = nh;
  }
}

bool TRect::IsAdjacent(const TRect& b, int32_t t) const {
  const TRect& a = *this;
  // Each term is the gap on one side, negative where the two overlap, and all four must be below
  // t. Touching rectangles have a gap of 0, so they pass with t = 1 but not with t = 0.
  return Sub(b.x, Add(a.x, a.width)) < t && Sub(a.x, Add(b.x, b.width)) < t && Sub(b.y, Add(a.y, a.height)) < t &&
         Sub(a.y, Add(b.y, b.height)) < t;
}

void combined(TRect& result, const TRect& a, const TRect& b, int32_t tolerance, bool strict) {
  // This failure comes before result is written.
  if (!a.IsAdjacent(b, tolerance)) {
    throw TCombineError("combined(a,b): a and b don't satisfy adjacency requirements (are the coords normalized?)");
  }
  result.x = std::min(a.x, b.x);
  result.y = std::min(a.y, b.y);
  // Reads a and b after result.x and result.y were set, so result must not be one of the inputs.
  result.width = Sub(std::max(Add(a.x, a.width), Add(b.x, b.width)), result.x);
  result.height = Sub(std::max(Add(a.y, a.height), Add(b.y, b.height)), result.y);
  // Strict allows no growth beyond the larger input in either direction: two 10 by 10 squares side
  // by side make a width of 20 and throw.
  if (strict && (result.height > std::max(a.height, b.height) || result.width > std::max(a.width, b.width))) {
    throw TCombineError("combined(a,b): strict combination not available");
  }
}
