/*
 * Does geometry on polygons of integer points: converting to and from separator-joined lists, hit
 * tests, bounds, intersections, projections and angles. Segment tests rest on Side, whose 128-bit
 * products keep signs exact, while projections work in doubles and are cut back to integers by
 * ToPoint. Polygons are closed implicitly, the last vertex joining the first. Searches over a list
 * run the single-polygon search in order, stop at the first hit and leave their output arguments
 * alone when they fail.
 */
#include "scene/polygon_tools.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Wide = __int128;

// Sign of (c - a) x (b - a) as the stored data's tests define it.
int Side(const TPoint& a, const TPoint& b, const TPoint& c) {
  // Differences reach 2^32 in size, so their products can pass int64_t. For a (0,0), b (10,0), c
  // (0,5) this is 0 - 50, so -1.
  const Wide v = Wide(int64_t(c.x) - a.x) * (int64_t(b.y) - a.y) - Wide(int64_t(c.y) - a.y) * (int64_t(b.x) - a.x);
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int32_t ClampToInt(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The last point is included: x from 10 to 19 gives width 10, and a single point gives 1 x 1.
template <class Points>
TRect BoundsOf(const Points& lists) {
  bool any = false;
  int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (const auto& points : lists) {
    for (const TPoint& p : points) {
      if (!any) {
        minX = maxX = p.x;
        minY = maxY = p.y;
        any = true;
      }
      minX = std::min<int64_t>(minX, p.x);
      maxX = std::max<int64_t>(maxX, p.x);
      minY = std::min<int64_t>(minY, p.y);
      maxY = std::max<int64_t>(maxY, p.y);
    }
  }
  if (!any) return TRect();
  return TRect(static_cast<int32_t>(minX), static_cast<int32_t>(minY), ClampToInt(maxX - minX + 1),
               ClampToInt(maxY - minY + 1));
}

// An edge straddles y when one end lies above it and the other at or below.
bool Straddles(const TPoint& a, const TPoint& b, int32_t y) { return (a.y < y && b.y >= y) || (b.y < y && a.y >= y); }

}  // namespace

float Length(const TFloatPoint& v) { return std::sqrt(v.x * v.x + v.y * v.y); }
double Length(const TDoublePoint& v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float Distance(const TFloatPoint& a, const TFloatPoint& b) { return Length(b - a); }
double Distance(const TDoublePoint& a, const TDoublePoint& b) { return Length(b - a); }
float Dot(const TFloatPoint& a, const TFloatPoint& b) { return a.x * b.x + a.y * b.y; }
double Dot(const TDoublePoint& a, const TDoublePoint& b) { return a.x * b.x + a.y * b.y; }
TFloatPoint ToFloatPoint(const TPoint& p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
TFloatPoint ToFloatPoint(const TDoublePoint& p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
TDoublePoint ToDoublePoint(const TPoint& p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }
TDoublePoint ToDoublePoint(const TFloatPoint& p) { return {p.x, p.y}; }

int32_t TruncateToInt(double v) {
  // NaN fails both limit tests, so it is caught before a cast that would be undefined.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

TPoint ToPoint(const TFloatPoint& p) { return TPoint(TruncateToInt(p.x), TruncateToInt(p.y)); }
TPoint ToPoint(const TDoublePoint& p) { return TPoint(TruncateToInt(p.x), TruncateToInt(p.y)); }

float Lerp(float t, float a, float b) { return (b - a) * t + a; }

// Returns false when a polygon has fewer than three points, but still stores it: A B C, a
// separator, D E give polygons of 3 and 2 points and false.
bool SplitPolygons(std::span<const TPoint> stored, TPolygonList& out) {
  out.Clear();
  bool legal = true;
  TPolygon* open = nullptr;
  auto close = [&] {
    if (open && open->size() < 3) legal = false;
    open = nullptr;
  };
  for (const TPoint& p : stored) {
    if (IsPolygonSeparator(p)) {
      close();
      continue;
    }
    if (!open) {
      out.Push(new TPolygon());
      open = &out[out.Size() - 1];
    }
    open->push_back(p);
  }
  close();
  return legal;
}

void JoinPolygons(const TPolygonList& polygons, TPointList& out) {
  out.clear();
  out.reserve(20);
  bool first = true;
  for (size_t i = 0; i < polygons.Size(); ++i) {
    const TPolygon& polygon = polygons[i];
    if (polygon.empty()) continue;
    if (!first) out.push_back(TPoint(kPolygonSeparator, kPolygonSeparator));
    first = false;
    out.insert(out.end(), polygon.begin(), polygon.end());
  }
}

// Each polygon before n takes its points plus one separator: sizes 4 and 3 with n 2 and base 1
// give 1 + 5 + 4 = 10. This agrees with JoinPolygons as long as none of them is empty, since an
// empty one is not written there.
int32_t GetJoinedIndex(const TPolygonList& polygons, size_t n, int32_t base) {
  int64_t index = base;
  for (size_t i = 0; i < n && i < polygons.Size(); ++i) index += static_cast<int64_t>(polygons[i].size()) + 1;
  return ClampToInt(index);
}

TRect GetPolygonListBounds(const TPolygonList& polygons) {
  std::vector<std::span<const TPoint>> lists;
  lists.reserve(polygons.Size());
  for (size_t i = 0; i < polygons.Size(); ++i) lists.emplace_back(polygons[i]);
  return BoundsOf(lists);
}

TRect GetPolygonBounds(std::span<const TPoint> points) {
  const std::span<const TPoint> one[] = {points};
  return BoundsOf(one);
}

// Collects where the horizontal line through the point crosses the polygon, sorts the x values and
// walks them from the left, switching between outside and inside. In the square (0,0) to (10,10),
// y 5 gives 0 and 10: x 5 is inside, x 0 and x 10 are not.
bool IsPointInPolygon(const TPoint& point, const TPolygon& polygon) {
  const size_t n = polygon.size();
  if (n < 3) return false;
  const double px = point.x, py = point.y;
  std::vector<double> xs;
  for (size_t i = 0; i < n; ++i) {
    const TPoint& a = polygon[i];
    const TPoint& b = polygon[(i + 1) % n];
    const TPoint& next = polygon[(i + 2) % n];
    // A level edge has no single crossing and would divide by zero below; at the point's height it
    // adds its start x.
    if (a.y == b.y) {
      if (py == a.y) xs.push_back(a.x);
      continue;
    }
    const double t = (py - a.y) / (double(b.y) - a.y);
    // An edge owns its end but not its start, so a vertex on the line is not counted by both its
    // edges.
    if (t > 0 && t <= 1) {
      const double x = a.x + (double(b.x) - a.x) * t;
      xs.push_back(x);
      // At a tip both neighbours lie on one side and the line only touches it; adding x twice
      // leaves inside and outside as they were.
      const bool turning = (a.y < py && next.y < py) || (a.y > py && next.y > py);
      if (t == 1 && turning) xs.push_back(x);
    }
  }
  std::sort(xs.begin(), xs.end());
  bool inside = false;
  for (double x : xs) {
    if (!inside && px <= x) return false;
    if (inside && px < x) return true;
    inside = !inside;
  }
  return false;
}

bool IsPointInPolygonList(const TPoint& p, const TPolygonList& polygons) {
  int count = 0;
  for (size_t i = 0; i < polygons.Size(); ++i) {
    if (polygons[i].size() >= 3 && IsPointInPolygon(p, polygons[i])) ++count;
  }
  // Odd depth is inside: a point in an outer polygon and its hole counts 2 and is outside, an
  // island in the hole makes 3.
  return (count & 1) != 0;
}

// Tells whether edge a-b crosses the level ray from p to x kPolygonSeparator. Straddles includes y
// at one end only, so an outline passing through a vertex at p's height is counted once there.
// Edges wholly right of p do not count.
bool EvenOddToggles(const TPoint& a, const TPoint& b, const TPoint& p) {
  if (!Straddles(a, b, p.y)) return false;
  if (p.x < a.x && p.x < b.x) return false;
  return SegmentsIntersect(a, b, p, TPoint(kPolygonSeparator, p.y));
}

bool IsPointInPolygonEvenOdd(const TPoint& p, const TPolygon& polygon) {
  bool inside = false;
  const size_t n = polygon.size();
  for (size_t i = 0; i < n; ++i) {
    if (EvenOddToggles(polygon[i], polygon[(i + 1) % n], p)) inside = !inside;
  }
  return inside;
}

bool SegmentsIntersect(const TPoint& p1, const TPoint& p2, const TPoint& q1, const TPoint& q2) {
  // Side 0 differs from 1 and -1, so touching counts: (0,0)-(10,0) and (5,0)-(5,5) intersect.
  // Collinear segments give 0 throughout and do not, even when they overlap.
  return Side(p1, p2, q1) != Side(p1, p2, q2) && Side(q1, q2, p1) != Side(q1, q2, p2);
}

bool SegmentCrossesPolygon(const TPoint& p, const TPoint& q, const TPolygon& polygon) {
  const size_t n = polygon.size();
  if (n == 0) return false;
  if (SegmentsIntersect(p, q, polygon[n - 1], polygon[0])) return true;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (SegmentsIntersect(p, q, polygon[i], polygon[i + 1])) return true;
  }
  return false;
}

bool SegmentCrossesPolygonList(const TPoint& p, const TPoint& q, const TPolygonList& polygons) {
  for (size_t i = 0; i < polygons.Size(); ++i) {
    if (SegmentCrossesPolygon(p, q, polygons[i])) return true;
  }
  return false;
}

int32_t CountPolygonCrossings(const TPoint& p, const TPoint& q, const TPolygon& polygon) {
  const size_t n = polygon.size();
  if (n < 3) return 0;
  int32_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    if (SegmentsIntersect(p, q, polygon[i], polygon[(i + 1) % n])) ++count;
  }
  return count;
}

// The product from Side with the sign reversed: a (0,0), b (10,0), c (10,10) gives -100 and so 1.
int32_t Orientation(const TPoint& a, const TPoint& b, const TPoint& c) {
  const Wide v = Wide(int64_t(b.y) - a.y) * (int64_t(c.x) - a.x) - Wide(int64_t(c.y) - a.y) * (int64_t(b.x) - a.x);
  return v < 0 ? 1 : (v > 0 ? -1 : 0);
}

// The square begins r before the vertex on both axes and is `size` wide, so the two belong
// together: 3 and 7 put the vertex in the middle. The first match wins.
int32_t FindPolygonVertexAt(const TPolygon& polygon, const TPoint& p, int32_t r, int32_t size) {
  for (size_t i = 0; i < polygon.size(); ++i) {
    const TPoint& v = polygon[i];
    // Wraps like TRect's own arithmetic rather than overflowing.
    const TRect square(static_cast<int32_t>(int64_t(v.x) - r), static_cast<int32_t>(int64_t(v.y) - r), size, size);
    if (square.Contains(p)) return static_cast<int32_t>(i);
  }
  return -1;
}

bool FindPolygonListVertexAt(const TPolygonList& polygons, const TPoint& p, int32_t r, int32_t size,
                             int32_t& polygonIndex, int32_t& vertexIndex) {
  for (size_t i = 0; i < polygons.Size(); ++i) {
    const int32_t v = FindPolygonVertexAt(polygons[i], p, r, size);
    if (v >= 0) {
      polygonIndex = static_cast<int32_t>(i);
      vertexIndex = v;
      return true;
    }
  }
  return false;
}

bool FindPolygonEdgeAt(const TPolygon& polygon, const TPoint& p, int32_t& insertIndex, TPoint& projected) {
  const size_t n = polygon.size();
  if (n < 2) return false;
  for (size_t i = 0; i < n; ++i) {
    const TDoublePoint a = ToDoublePoint(polygon[i]);
    const TDoublePoint b = ToDoublePoint(polygon[(i + 1) % n]);
    const TDoublePoint q = ToDoublePoint(p);
    const TDoublePoint d = b - a;
    const double lengthSquared = Dot(d, d);
    if (lengthSquared == 0) continue;
    double distance;
    // Distance is measured along the axis the edge runs less along, so the divisor is the larger
    // component and is not 0.
    if (std::fabs(d.x) > std::fabs(d.y)) {
      distance = std::fabs(q.y - (a.y + (q.x - a.x) * d.y / d.x));
    } else {
      distance = std::fabs(q.x - (a.x + (q.y - a.y) * d.x / d.y));
    }
    // The distance is truncated first, so anything under 2 passes: 1.9 becomes 1, 2.0 stays 2.
    if (!(static_cast<double>(TruncateToInt(distance)) < 1.5)) continue;
    const double t = Dot(q - a, d) / lengthSquared;
    if (t < 0 || t >= 1) continue;
    // The place to insert a new vertex; on the closing edge it is the polygon's size, an append.
    // For the edge (0,0)-(10,0) at index 0, p (4,1) gives 1 and projects to (4,0).
    insertIndex = static_cast<int32_t>(i + 1);
    projected = ToPoint(a + d * t);
    return true;
  }
  return false;
}

bool FindPolygonListEdgeAt(const TPolygonList& polygons, const TPoint& p, int32_t& polygonIndex, int32_t& insertIndex,
                           TPoint& projected) {
  for (size_t i = 0; i < polygons.Size(); ++i) {
    if (FindPolygonEdgeAt(polygons[i], p, insertIndex, projected)) {
      polygonIndex = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

TPoint GetPolygonListVertex(const TPolygonList& polygons, int32_t i, int32_t j) {
  if (i < 0 || static_cast<size_t>(i) >= polygons.Size()) return TPoint(-1, -1);
  const TPolygon& polygon = polygons[static_cast<size_t>(i)];
  if (j < 0 || static_cast<size_t>(j) >= polygon.size()) return TPoint(-1, -1);
  return polygon[static_cast<size_t>(j)];
}

int32_t FindRectAt(std::span<const TRect> rects, const TPoint& p) {
  for (size_t i = 0; i < rects.size(); ++i) {
    if (rects[i].Contains(p)) return static_cast<int32_t>(i);
  }
  return -1;
}

TPoint ProjectPointOnLine(const TPoint& a, const TPoint& b, const TPoint& p) {
  const TDoublePoint da = ToDoublePoint(a);
  const TDoublePoint d = ToDoublePoint(b) - da;
  const double lengthSquared = Dot(d, d);
  if (lengthSquared == 0) return a;
  // t is not limited to the segment: (15,5) on (0,0)-(10,0) gives t 1.5 and (15,0).
  const double t = Dot(ToDoublePoint(p) - da, d) / lengthSquared;
  return ToPoint(da + d * t);
}

bool IsPointInSegmentBox(const TPoint& p, const TPoint& a, const TPoint& b) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

double DistancePointToSegment(const TDoublePoint& p, const TDoublePoint& a, const TDoublePoint& b) {
  const TDoublePoint d = b - a;
  const double lengthSquared = Dot(d, d);
  if (lengthSquared == 0) return Distance(p, a);
  // Clamping t makes the nearest end count beyond the segment: from (13,4) to (0,0)-(10,0), t 1.3
  // becomes 1 and the distance is 5.
  const double t = std::clamp(Dot(p - a, d) / lengthSquared, 0.0, 1.0);
  return Distance(p, a + d * t);
}

// Moves the nearest point of the segment 3 units farther from p, to the other side: p (5,10) and
// (0,0)-(10,0) give (5,-3). Beyond the segment's ends the nearer end comes back unchanged.
TPoint InsetPointOnSegment(const TPoint& p, const TPoint& a, const TPoint& b) {
  const TDoublePoint dp = ToDoublePoint(p), da = ToDoublePoint(a);
  const TDoublePoint d = ToDoublePoint(b) - da;
  const double lengthSquared = Dot(d, d);
  if (lengthSquared == 0) return a;
  const double t = Dot(dp - da, d) / lengthSquared;
  if (t > 0 && t < 1) {
    const TDoublePoint q = da + d * t;
    const TDoublePoint away = q - dp;
    const double length = Length(away);
    if (length == 0) return ToPoint(q);
    return ToPoint(q + away * (3.0 / length));
  }
  return Distance(dp, da) <= Distance(dp, ToDoublePoint(b)) ? a : b;
}

int32_t AngleDifference(int32_t a, int32_t b) {
  const int64_t f = int64_t(a) - b;
  // 350 and 10 give 340, 700 and 20, and 20 is taken. Only one turn is added or removed, which
  // suffices for angles within 0 to 359.
  const int64_t best = std::min({std::llabs(f), std::llabs(f + 360), std::llabs(f - 360)});
  return ClampToInt(best);
}

// Whole degrees from 0 at +x, with 90 for negative dy. atan covers only -90 to 90, so the signs
// choose what is added: (-1,-1) gives -45 and becomes 135. A level delta to the right reaches 360,
// which the last line turns to 0.
int32_t DirectionFromDelta(float dx, float dy) {
  if (dx == 0) return dy < 0 ? 90 : 270;
  int32_t a = TruncateToInt(std::atan(-dy / dx) * 57.29577950560105);
  if (dy < 0 && dx < 0) a += 180;
  if (dy >= 0 && dx > 0) a += 360;
  if (dy >= 0 && dx <= 0) a += 180;
  // A non-finite delta leaves `a` anywhere; keep the result in range.
  return ((a % 360) + 360) % 360;
}

// Solves the circle's equation for t in a + (b - a) * t. For (-10,0)-(10,0) and radius 5 around
// (0,0) the roots are 0.75 and 0.25, so first is (5,0) and second (-5,0). A single root on the
// segment fills both outputs; a segment wholly inside has none and returns false.
bool IntersectSegmentCircle(const TDoublePoint& a, const TDoublePoint& b, const TDoublePoint& c, double r,
                            TDoublePoint& first, TDoublePoint& second) {
  const TDoublePoint d = a - c;
  const TDoublePoint v = b - a;
  const double vv = Dot(v, v);
  if (!(vv > 0)) return false;
  const double k = Dot(d, v);
  const double disc = k * k - (Dot(d, d) - r * r) * vv;
  if (!(disc >= 0)) return false;
  const double root = std::sqrt(disc);
  const double t1 = (root - k) / vv;
  const double t2 = (-k - root) / vv;
  const bool in1 = t1 >= 0 && t1 <= 1;
  const bool in2 = t2 >= 0 && t2 <= 1;
  if (!in1 && !in2) return false;
  const TDoublePoint p1 = a + v * t1;
  const TDoublePoint p2 = a + v * t2;
  first = in1 ? p1 : p2;
  second = in2 ? p2 : p1;
  return true;
}

// Writes the triangle as base + e0 * s + e1 * t and finds the s and t nearest p. A point inside
// comes back itself: base (0,0), b (10,0), c (0,10) and p (2,3) give s 0.2 and t 0.3.
TFloatPoint ClosestPointOnTriangle(const TDoublePoint& p, const TDoublePoint& base, const TDoublePoint& b,
                                   const TDoublePoint& c) {
  const TDoublePoint e0 = b - base, e1 = c - base, w = base - p;
  const double a00 = Dot(e0, e0), a01 = Dot(e0, e1), a11 = Dot(e1, e1);
  const double d = Dot(e0, w), e = Dot(e1, w);
  const double det = a00 * a11 - a01 * a01;
  if (!(det > 0)) {
    // No area: the nearest point of the three edges.
    const TDoublePoint corners[3] = {base, b, c};
    TDoublePoint best = base;
    double bestDistance = Distance(p, base);
    for (int i = 0; i < 3; ++i) {
      const TDoublePoint s = corners[i], t = corners[(i + 1) % 3];
      const TDoublePoint v = t - s;
      const double vv = Dot(v, v);
      const double u = vv > 0 ? std::clamp(Dot(p - s, v) / vv, 0.0, 1.0) : 0.0;
      const TDoublePoint q = s + v * u;
      const double dq = Distance(p, q);
      if (dq < bestDistance) {
        bestDistance = dq;
        best = q;
      }
    }
    return ToFloatPoint(best);
  }
  // The parameters (s, t) of the nearest point of the plane, then the region
  // of the (s, t) plane they fall in decides which edge or corner is nearest.
  double s = a01 * e - a11 * d;
  // Both are still multiplied by det, so the region tests compare with det and 0, and only the
  // inner case divides.
  double t = a01 * d - a00 * e;
  auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
  const double edgeSquared = a00 - 2 * a01 + a11;  // |c - b|^2
  if (s + t <= det) {
    if (s < 0) {
      if (t < 0) {
        // Beyond the base corner.
        if (d < 0) {
          t = 0;
          s = clamp01(-d / a00);
        } else {
          s = 0;
          t = e >= 0 ? 0 : clamp01(-e / a11);
        }
      } else {
        s = 0;
        t = e >= 0 ? 0 : clamp01(-e / a11);
      }
    } else if (t < 0) {
      t = 0;
      s = d >= 0 ? 0 : clamp01(-d / a00);
    } else {
      s /= det;
      t /= det;
    }
  } else if (s < 0) {
    // Beyond corner c.
    const double near = a01 + d, far = a11 + e;
    // Past c either of two edges can be nearest: b-c when far exceeds near, otherwise base-c.
    if (far > near) {
      s = clamp01((far - near) / edgeSquared);
      t = 1 - s;
    } else {
      s = 0;
      t = far <= 0 ? 1 : (e >= 0 ? 0 : clamp01(-e / a11));
    }
  } else if (t < 0) {
    // Beyond corner b.
    const double near = a01 + e, far = a00 + d;
    if (far > near) {
      t = clamp01((far - near) / edgeSquared);
      s = 1 - t;
    } else {
      t = 0;
      s = far <= 0 ? 1 : (d >= 0 ? 0 : clamp01(-d / a00));
    }
  } else {
    // Beyond the edge b-c.
    const double numer = a11 + e - a01 - d;
    // s runs from 0 at c to 1 at b. With base (0,0), b (10,0) and c (0,10), p (10,10) gives 100 /
    // 200 = 0.5 and the point (5,5).
    if (numer <= 0) {
      s = 0;
    } else {
      s = clamp01(numer / edgeSquared);
    }
    t = 1 - s;
  }
  return ToFloatPoint(base + e0 * s + e1 * t);
}
