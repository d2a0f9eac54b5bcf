#pragma once
// Small value types shared by geometry, drawing, input, object fields and
// script values. Plain values: copied freely, no ownership.
#include <cstdint>
#include <stdexcept>
#include <string>

struct TPoint {
  int32_t x = 0;
  int32_t y = 0;

  TPoint() = default;
  TPoint(int32_t px, int32_t py) : x(px), y(py) {}

  void Set(int32_t px, int32_t py) {
    x = px;
    y = py;
  }
  int32_t GetX() const { return x; }
  int32_t GetY() const { return y; }

  bool operator==(const TPoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const TPoint& o) const { return !(*this == o); }

  TPoint operator+(const TPoint& o) const;
  TPoint operator-(const TPoint& o) const;
  TPoint operator-() const;
  TPoint& operator+=(const TPoint& o);
  TPoint& operator-=(const TPoint& o);
  // Each coordinate goes through single precision and is truncated toward zero.
  TPoint operator*(float f) const;
  TPoint operator/(float f) const;
};

// Inclusive pixel edges: right = x + width - 1, bottom = y + height - 1.
struct TRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  TRect() = default;
  TRect(int32_t px, int32_t py, int32_t w, int32_t h) : x(px), y(py), width(w), height(h) {}

  int32_t GetX() const { return x; }
  int32_t GetY() const { return y; }
  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  void SetX(int32_t v) { x = v; }
  void SetY(int32_t v) { y = v; }
  void SetWidth(int32_t v) { width = v; }
  void SetHeight(int32_t v) { height = v; }

  int32_t GetRight() const;
  int32_t GetBottom() const;
  void SetRight(int32_t r);
  void SetBottom(int32_t b);

  TPoint GetPosition() const { return TPoint(x, y); }
  void SetPosition(const TPoint& p) {
    x = p.x;
    y = p.y;
  }
  TPoint GetSize() const { return TPoint(width, height); }
  void SetSize(const TPoint& s) {
    width = s.x;
    height = s.y;
  }

  void Offset(const TPoint& d) { Offset(d.x, d.y); }
  void Offset(int32_t dx, int32_t dy);

  bool IsNull() const { return x == 0 && y == 0 && width == 0 && height == 0; }
  // Far limits are inclusive and one beyond the right and bottom edges.
  bool Contains(const TPoint& p) const;
  // Far limits exclusive: rectangles that only touch do not intersect.
  bool Intersects(const TRect& o) const;
  void Intersect(const TRect& o);
  bool IsAdjacent(const TRect& o, int32_t tolerance) const;

  bool operator==(const TRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
  bool operator!=(const TRect& o) const { return !(*this == o); }
};

// `out` = `a` cut to `clip`: the larger left and top, sizes up to the nearer
// exclusive far edge, both sizes 0 when either is not positive. True when a
// and clip overlap (TRect::Intersects).
bool ClipRect(TRect& out, const TRect& a, const TRect& clip);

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

struct TColor {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;

  TColor() = default;
  TColor(uint8_t pr, uint8_t pg, uint8_t pb, uint8_t pa) : r(pr), g(pg), b(pb), a(pa) {}
  bool operator==(const TColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const TColor& o) const { return !(*this == o); }
};

// The failure of `combined`; what() is the message text.
class TCombineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Union of two adjacent rectangles. The result is written before the strict
// check, so a strict failure still leaves the plain union in `result`.
void combined(TRect& result, const TRect& a, const TRect& b, int32_t tolerance, bool strict);
