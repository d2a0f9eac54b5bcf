#pragma once
// The scene runtime's small geometry toolkit: polygon lists in their stored
// form (one point list, polygons separated by (-10000, -10000)), inside and
// crossing tests, point and segment helpers and the direction of a vector in
// whole degrees (0 right, 90 up, 180 left, 270 down; y grows downwards).
//
// Integer side products are computed in 128 bits, so that damaged
// coordinates anywhere in the int32 range cannot overflow them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/values/geometry.h"
#include "foundation/values/polygon.h"
#include "objectmodel/field_value.h"

// The separator of the stored form.
constexpr int32_t kPolygonSeparator = -10000;
inline bool IsPolygonSeparator(const TPoint& p) { return p.x == kPolygonSeparator && p.y == kPolygonSeparator; }

struct TFloatPoint {
  float x = 0;
  float y = 0;
  TFloatPoint() = default;
  TFloatPoint(float px, float py) : x(px), y(py) {}
  TFloatPoint operator+(const TFloatPoint& o) const { return {x + o.x, y + o.y}; }
  TFloatPoint operator-(const TFloatPoint& o) const { return {x - o.x, y - o.y}; }
  TFloatPoint operator*(float f) const { return {x * f, y * f}; }
  TFloatPoint operator/(float f) const { return {x / f, y / f}; }
  bool operator==(const TFloatPoint& o) const { return x == o.x && y == o.y; }
};

struct TDoublePoint {
  double x = 0;
  double y = 0;
  TDoublePoint() = default;
  TDoublePoint(double px, double py) : x(px), y(py) {}
  TDoublePoint operator+(const TDoublePoint& o) const { return {x + o.x, y + o.y}; }
  TDoublePoint operator-(const TDoublePoint& o) const { return {x - o.x, y - o.y}; }
  TDoublePoint operator*(double f) const { return {x * f, y * f}; }
  TDoublePoint operator/(double f) const { return {x / f, y / f}; }
  bool operator==(const TDoublePoint& o) const { return x == o.x && y == o.y; }
};

// ---- vector helpers -------------------------------------------------------
float Length(const TFloatPoint& v);
double Length(const TDoublePoint& v);
float Distance(const TFloatPoint& a, const TFloatPoint& b);
double Distance(const TDoublePoint& a, const TDoublePoint& b);
float Dot(const TFloatPoint& a, const TFloatPoint& b);
double Dot(const TDoublePoint& a, const TDoublePoint& b);
TFloatPoint ToFloatPoint(const TPoint& p);
TFloatPoint ToFloatPoint(const TDoublePoint& p);
TDoublePoint ToDoublePoint(const TPoint& p);
TDoublePoint ToDoublePoint(const TFloatPoint& p);
// Truncates toward zero; NaN becomes 0 and values beyond the int32 range its
// nearest end.
int32_t TruncateToInt(double v);
TPoint ToPoint(const TFloatPoint& p);
TPoint ToPoint(const TDoublePoint& p);

// (b - a) t + a.
float Lerp(float t, float a, float b);

// ---- stored polygon lists ---------------------------------------------------
// Splits at the separators; separators at either end or in a row make no
// empty polygons. False when some polygon has only 1 or 2 vertices (it is
// kept in the list all the same).
bool SplitPolygons(std::span<const TPoint> stored, TPolygonList& out);
// Every non-empty polygon, a separator before each but the first.
void JoinPolygons(const TPolygonList& polygons, TPointList& out);
// Index in the stored list at which polygon `n` starts, added to `base`.
int32_t GetJoinedIndex(const TPolygonList& polygons, size_t n, int32_t base);

// (min x, min y, max x - min x + 1, max y - min y + 1); (0, 0, 0, 0) for no
// points. Sizes beyond the int32 range are held at its end.
TRect GetPolygonListBounds(const TPolygonList& polygons);
TRect GetPolygonBounds(std::span<const TPoint> points);

// ---- inside and crossing tests ------------------------------------------------
// Scanline test: points on the left or right edge are outside; a turning
// vertex counts twice. Fewer than 3 vertices: outside.
bool IsPointInPolygon(const TPoint& p, const TPolygon& polygon);
// Odd count of the polygons (of at least 3 vertices) that hold the point, so
// holes are outside.
bool IsPointInPolygonList(const TPoint& p, const TPolygonList& polygons);
// Even-odd count of the edges that straddle p.y and cross the segment from p
// to (-10000, p.y); the area test of the way system.
bool IsPointInPolygonEvenOdd(const TPoint& p, const TPolygon& polygon);
// Whether the edge a-b flips the even-odd state of p: only edges whose y
// range (lower end open) holds p.y can.
bool EvenOddToggles(const TPoint& a, const TPoint& b, const TPoint& p);

// A touching end point intersects; collinear segments never do.
bool SegmentsIntersect(const TPoint& p1, const TPoint& p2, const TPoint& q1, const TPoint& q2);
// Closing edge first, then each vertex to the next.
bool SegmentCrossesPolygon(const TPoint& p, const TPoint& q, const TPolygon& polygon);
bool SegmentCrossesPolygonList(const TPoint& p, const TPoint& q, const TPolygonList& polygons);
// Edges that the segment intersects; 0 for fewer than 3 vertices.
int32_t CountPolygonCrossings(const TPoint& p, const TPoint& q, const TPolygon& polygon);

// 1 when (b.y - a.y)(c.x - a.x) - (c.y - a.y)(b.x - a.x) < 0, -1 when > 0, else 0.
int32_t Orientation(const TPoint& a, const TPoint& b, const TPoint& c);

// ---- picking -------------------------------------------------------------------
// First vertex v whose square (v.x - r, v.y - r, size, size) contains p, or -1.
int32_t FindPolygonVertexAt(const TPolygon& polygon, const TPoint& p, int32_t r, int32_t size);
bool FindPolygonListVertexAt(const TPolygonList& polygons, const TPoint& p, int32_t r, int32_t size,
                             int32_t& polygonIndex, int32_t& vertexIndex);
// First edge within 1.5 pixels of p (measured vertically along edges wider
// than tall, horizontally otherwise) whose projection parameter lies in
// [0, 1); gives the insertion index (the one after the edge's first vertex)
// and the projected point. Edges of length 0 are never found.
bool FindPolygonEdgeAt(const TPolygon& polygon, const TPoint& p, int32_t& insertIndex, TPoint& projected);
bool FindPolygonListEdgeAt(const TPolygonList& polygons, const TPoint& p, int32_t& polygonIndex, int32_t& insertIndex,
                           TPoint& projected);
// Vertex j of polygon i, or (-1, -1) when either is out of range.
TPoint GetPolygonListVertex(const TPolygonList& polygons, int32_t i, int32_t j);
// First rectangle that contains p, or -1.
int32_t FindRectAt(std::span<const TRect> rects, const TPoint& p);

// ---- points and segments ------------------------------------------------------
// The point of the line through a and b nearest to p, truncated; a when the
// two points coincide.
TPoint ProjectPointOnLine(const TPoint& a, const TPoint& b, const TPoint& p);
// p lies in the bounding box of a-b, edges included.
bool IsPointInSegmentBox(const TPoint& p, const TPoint& a, const TPoint& b);
// Projection parameter clamped to the segment's ends.
double DistancePointToSegment(const TDoublePoint& p, const TDoublePoint& a, const TDoublePoint& b);
// Projection strictly inside the segment: the projected point moved 3 pixels
// further away from p (unmoved when p lies on the segment); otherwise the
// nearer end (a for a segment of length 0). Truncated.
TPoint InsetPointOnSegment(const TPoint& p, const TPoint& a, const TPoint& b);
// Smallest of |a - b|, |a - b + 360| and |a - b - 360|.
int32_t AngleDifference(int32_t a, int32_t b);
// Whole degrees 0..359 counter-clockwise from the right; (0, 0) gives 270.
int32_t DirectionFromDelta(float dx, float dy);

// Intersection of the segment a-b with the circle (c, r). False when the line
// misses the circle, when neither crossing lies on the segment or when the
// segment has length 0. When only one crossing lies on it, both results are
// that point.
bool IntersectSegmentCircle(const TDoublePoint& a, const TDoublePoint& b, const TDoublePoint& c, double r,
                            TDoublePoint& first, TDoublePoint& second);
// The point of the triangle (a, b, c) nearest to p. A triangle without area
// gives the nearest point of its edges.
TFloatPoint ClosestPointOnTriangle(const TDoublePoint& p, const TDoublePoint& a, const TDoublePoint& b,
                                   const TDoublePoint& c);
