/*
 * Pins down the polygon geometry helpers and the size-by-height table with fixed inputs and exact
 * answers. Polygons travel in two forms, one flat point list with separator points and a list of
 * separate polygons, and the first tests convert between them and measure bounds. Later tests ask
 * about insideness, crossings, picking, projections and angles, sharing three constant polygons
 * that they only read. Edge cases are part of the contract here: empty or two-point polygons,
 * zero-length segments, NaN, and coordinates at the ends of the int range. One randomised test
 * checks the triangle computation against a slower reference search written beside it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "scene/polygon_tools.h"
#include "scene/scale_table.h"

namespace polygon_tools_test {

namespace {

const TPoint kSep(kPolygonSeparator, kPolygonSeparator);

// Reduces a list to its vertex counts, so one comparison checks both how many polygons there are
// and how long each is. Coordinates are not compared.
std::vector<size_t> Sizes(const TPolygonList& list) {
  std::vector<size_t> out;
  for (size_t i = 0; i < list.Size(); ++i) out.push_back(list[i].size());
  return out;
}

// The returned flag and the output are separate matters: a polygon with fewer than three vertices
// makes the result false but is still put out. For a, b, separator, d, e, f the sizes are {2, 3}
// with false. Runs of separators yield no empty polygons and do not spoil the result.
TEST(PolygonList, SplitAtSeparators) {
  const TPoint a(1, 1), b(5, 1), c(3, 4), d(10, 10), e(20, 10), f(15, 20);
  struct Case {
    const char* name;
    std::vector<TPoint> stored;
    std::vector<size_t> sizes;
    bool legal;
  } const cases[] = {
      {"two triangles", {a, b, c, kSep, d, e, f}, {3, 3}, true},
      {"separators at both ends", {kSep, a, b, c, kSep}, {3}, true},
      {"separators in a row", {a, b, c, kSep, kSep, kSep, d, e, f}, {3, 3}, true},
      {"a polygon of two points", {a, b, kSep, d, e, f}, {2, 3}, false},
      {"one point at the end", {a, b, c, kSep, d}, {3, 1}, false},
      {"nothing", {}, {}, true},
      {"only separators", {kSep, kSep}, {}, true},
      {"a square", {a, b, d, c}, {4}, true},
  };
  // Inside this loop c is the table row and hides the point c declared above. After the loop the
  // name means the point again, as the triangle a, b, c below needs.
  for (const Case& c : cases) {
    TPolygonList list;
    list.Add(TPolygon{TPoint(99, 99)});  // the output is cleared first
    EXPECT_EQ(SplitPolygons(c.stored, list), c.legal) << c.name;
    EXPECT_EQ(Sizes(list), c.sizes) << c.name;
  }
  TPolygonList list;
  SplitPolygons(std::vector<TPoint>{a, b, c, kSep, d, e, f}, list);
  // Sizes alone would miss a shifted split, so the second polygon's coordinates are compared too:
  // it has to start right after the separator.
  EXPECT_EQ(list[1], (TPolygon{d, e, f}));
}

TEST(PolygonList, JoinWritesOneSeparatorBetweenNonEmptyPolygons) {
  TPolygonList list;
  list.Add({TPoint(1, 2), TPoint(3, 4), TPoint(5, 6)});
  // The empty polygon sits between two filled ones, where a join that wrote a separator per
  // polygon would put two in a row.
  list.Add({});
  list.Add({TPoint(7, 8), TPoint(9, 10), TPoint(11, 12), TPoint(13, 14)});
  // The output starts with a leftover point that the expected list lacks, so the join has to
  // replace the old contents and not append to them.
  TPointList out{TPoint(0, 0)};
  JoinPolygons(list, out);
  const TPointList expected{TPoint(1, 2), TPoint(3, 4),  TPoint(5, 6),   kSep,
                            TPoint(7, 8), TPoint(9, 10), TPoint(11, 12), TPoint(13, 14)};
  EXPECT_EQ(out, expected);
  TPolygonList back;
  EXPECT_TRUE(SplitPolygons(out, back));
  // The round trip does not restore the empty polygon: three polygons go in, two come back.
  EXPECT_EQ(Sizes(back), (std::vector<size_t>{3, 4}));

  JoinPolygons(TPolygonList(), out);
  EXPECT_TRUE(out.empty());

  // Each earlier polygon adds its size plus one for a separator, and the empty one adds its one as
  // well. With sizes 3, 0 and 4, polygon 3 vertex 2 gives 4 + 1 + 5 + 2 = 12. Neither a vertex
  // beyond the polygon's size (5 of 3) nor a polygon index one past the end is refused.
  EXPECT_EQ(GetJoinedIndex(list, 0, 5), 5);
  EXPECT_EQ(GetJoinedIndex(list, 1, 0), 4);
  EXPECT_EQ(GetJoinedIndex(list, 2, 0), 5);
  EXPECT_EQ(GetJoinedIndex(list, 3, 2), 12);
}

// Width and height count both end pixels, max - min + 1: x from 2 to 5 is 4 wide and y from -1 to
// 7 is 9 high. A single point is therefore 1 x 1, while no points at all give 0 x 0.
TEST(PolygonList, Bounds) {
  EXPECT_EQ(GetPolygonBounds(std::vector<TPoint>{}), TRect(0, 0, 0, 0));
  EXPECT_EQ(GetPolygonBounds(std::vector<TPoint>{TPoint(4, -2)}), TRect(4, -2, 1, 1));
  EXPECT_EQ(GetPolygonBounds(std::vector<TPoint>{TPoint(2, 3), TPoint(5, -1), TPoint(4, 7)}), TRect(2, -1, 4, 9));
  TPolygonList list;
  EXPECT_EQ(GetPolygonListBounds(list), TRect(0, 0, 0, 0));
  list.Add({TPoint(10, 10), TPoint(20, 10), TPoint(15, 30)});
  // The empty polygon must be skipped, not merged as a rectangle at (0, 0): that would pull the
  // top of the joint bounds from 3 up to 0.
  list.Add({});
  list.Add({TPoint(-5, 12), TPoint(0, 40), TPoint(3, 3)});
  EXPECT_EQ(GetPolygonListBounds(list), TRect(-5, 3, 26, 38));
  // Damaged coordinates spanning the whole int range hold the size at its end.
  const TRect huge = GetPolygonBounds(std::vector<TPoint>{TPoint(INT_MIN, 0), TPoint(INT_MAX, 0)});
  // The true width, INT_MAX - INT_MIN + 1 = 2^32, does not fit an int and is held at INT_MAX. The
  // left edge stays exact.
  EXPECT_EQ(huge, TRect(INT_MIN, 0, INT_MAX, 1));
}

// A square with a notch: its lowest vertex (10, 10) turns, so the line y = 10
// meets the outline twice there.
const TPolygon kNotched{TPoint(0, 0), TPoint(10, 10), TPoint(20, 0), TPoint(20, 20), TPoint(0, 20)};
// The closing edge from the last vertex back to the first is implied, not stored. Vertex order
// matters to the picking tests: (0, 10) is vertex 3, and the top edge ends at vertex 1.
const TPolygon kSquare{TPoint(0, 0), TPoint(10, 0), TPoint(10, 10), TPoint(0, 10)};
const TPolygon kDiamond{TPoint(5, 0), TPoint(10, 5), TPoint(5, 10), TPoint(0, 5)};

// Points on the outline count as outside, on all four sides. The hard rows run through a vertex:
// at y = 10 the notched shape has edges at x = 0 and 20 and the turning vertex at 10. Counted
// twice, that vertex leaves 3 crossings left of (15, 10), odd and so inside; counted once it would
// leave 2.
TEST(PolygonInside, Scanline) {
  struct Case {
    const char* name;
    const TPolygon* polygon;
    TPoint p;
    bool inside;
  } const cases[] = {
      {"centre", &kSquare, {5, 5}, true},
      {"on the left edge", &kSquare, {0, 5}, false},
      {"on the right edge", &kSquare, {10, 5}, false},
      {"just inside the right edge", &kSquare, {9, 5}, true},
      {"on the top edge", &kSquare, {5, 0}, false},
      {"on the bottom edge", &kSquare, {5, 10}, false},
      {"left of it", &kSquare, {-1, 5}, false},
      {"above it", &kSquare, {5, -1}, false},
      {"left of the turning vertex", &kNotched, {5, 10}, true},
      {"right of the turning vertex", &kNotched, {15, 10}, true},
      {"on the turning vertex", &kNotched, {10, 10}, false},
      {"inside the notch", &kNotched, {10, 5}, false},
      {"beside the diamond's lowest vertex", &kDiamond, {3, 10}, false},
      {"beside the diamond's right vertex", &kDiamond, {11, 5}, false},
      {"inside the diamond", &kDiamond, {5, 5}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPointInPolygon(c.p, *c.polygon), c.inside) << c.name;
  EXPECT_FALSE(IsPointInPolygon(TPoint(1, 1), TPolygon{TPoint(0, 0), TPoint(5, 5)}));
  EXPECT_FALSE(IsPointInPolygon(TPoint(0, 0), TPolygon{}));
}

// A point is inside when an odd number of polygons holds it: (50, 50) lies in outline, hole and
// island, so 3, inside; (42, 50) lies in outline and hole, so 2, outside.
TEST(PolygonInside, ListCountsHolesByParity) {
  TPolygonList list;
  list.Add({TPoint(0, 0), TPoint(100, 0), TPoint(100, 100), TPoint(0, 100)});
  list.Add({TPoint(40, 40), TPoint(60, 40), TPoint(60, 60), TPoint(40, 60)});
  list.Add({TPoint(45, 45), TPoint(55, 45), TPoint(55, 55), TPoint(45, 55)});  // an island in the hole
  list.Add({TPoint(0, 0), TPoint(200, 200)});                                  // too small to count
  struct Case {
    TPoint p;
    bool inside;
  } const cases[] = {{{20, 20}, true}, {{42, 50}, false}, {{50, 50}, true}, {{150, 150}, false}, {{-5, 50}, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsPointInPolygonList(c.p, list), c.inside) << c.p.x << "," << c.p.y;
    // The same parity is rebuilt from the single-polygon even-odd test and must agree. The sample
    // points lie off the outlines of the three real polygons, but (20, 20), (50, 50) and (150,
    // 150) lie on the line of the two-point one, which must contribute nothing.
    bool evenOdd = false;
    for (size_t i = 0; i < list.Size(); ++i) evenOdd ^= IsPointInPolygonEvenOdd(c.p, list[i]);
    EXPECT_EQ(evenOdd, c.inside) << c.p.x << "," << c.p.y;
  }
  EXPECT_FALSE(IsPointInPolygonList(TPoint(5, 5), TPolygonList()));
}

// Sharing a single point counts as intersecting, whereas collinear segments do not count even when
// they overlap. In the full-range cases coordinate differences reach 2^32 - 1, whose products
// exceed a signed 64-bit integer, so a wrapped product could flip the answer.
TEST(PolygonCrossing, SegmentsIntersect) {
  struct Case {
    const char* name;
    TPoint p1, p2, q1, q2;
    bool intersect;
  } const cases[] = {
      {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
      {"touching end points", {0, 0}, {10, 0}, {10, 0}, {10, 10}, true},
      {"an end on the other segment", {0, 0}, {10, 0}, {5, 0}, {5, 5}, true},
      {"collinear and overlapping", {0, 0}, {10, 0}, {5, 0}, {15, 0}, false},
      {"collinear and apart", {0, 0}, {10, 0}, {20, 0}, {30, 0}, false},
      {"parallel", {0, 0}, {10, 0}, {0, 1}, {10, 1}, false},
      {"short of each other", {0, 0}, {4, 4}, {0, 10}, {10, 0}, false},
      {"the whole int range", {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, true},
      {"far apart at the range's ends",
       {INT_MIN, INT_MIN},
       {INT_MIN + 1, INT_MIN},
       {INT_MAX, INT_MAX},
       {INT_MAX, INT_MAX - 1},
       false},
  };
  // Asked both ways round, since the answer may not depend on which segment is named first.
  for (const Case& c : cases) {
    EXPECT_EQ(SegmentsIntersect(c.p1, c.p2, c.q1, c.q2), c.intersect) << c.name;
    EXPECT_EQ(SegmentsIntersect(c.q1, c.q2, c.p1, c.p2), c.intersect) << c.name << " swapped";
  }
}

TEST(PolygonCrossing, SegmentAgainstPolygons) {
  EXPECT_TRUE(SegmentCrossesPolygon(TPoint(5, 5), TPoint(20, 5), kSquare));
  // A segment wholly inside meets no edge, so false says nothing about whether its ends are
  // outside.
  EXPECT_FALSE(SegmentCrossesPolygon(TPoint(2, 2), TPoint(8, 8), kSquare));
  // Only the closing edge (0, 10) - (0, 0) is in the way.
  EXPECT_TRUE(SegmentCrossesPolygon(TPoint(-5, 5), TPoint(3, 5), kSquare));
  EXPECT_FALSE(SegmentCrossesPolygon(TPoint(-5, 5), TPoint(3, 5), TPolygon{}));
  // Passing right through meets the edges at x = 0 and x = 10, giving 2. The next walk stops
  // inside at (5, 5) and gives 1. The two-point polygon after it counts 0 although its line lies
  // in the way.
  EXPECT_EQ(CountPolygonCrossings(TPoint(-5, 5), TPoint(20, 5), kSquare), 2);
  EXPECT_EQ(CountPolygonCrossings(TPoint(-5, 5), TPoint(5, 5), kSquare), 1);
  EXPECT_EQ(CountPolygonCrossings(TPoint(-5, 5), TPoint(20, 5), TPolygon{TPoint(0, 0), TPoint(0, 10)}), 0);
  TPolygonList list;
  EXPECT_FALSE(SegmentCrossesPolygonList(TPoint(-5, 5), TPoint(20, 5), list));
  // A distant triangle comes first, so the list test has to go on past a polygon that is not
  // crossed.
  list.Add({TPoint(100, 100), TPoint(110, 100), TPoint(105, 110)});
  EXPECT_FALSE(SegmentCrossesPolygonList(TPoint(-5, 5), TPoint(20, 5), list));
  list.Add(kSquare);
  EXPECT_TRUE(SegmentCrossesPolygonList(TPoint(-5, 5), TPoint(20, 5), list));
}

// Only the sign is reported: a cross product of 100 comes out as 1. With y growing downwards, 1 is
// a clockwise turn on screen. The last case has a product of (2^32 - 1)^2, too large for a signed
// 64-bit integer.
TEST(PolygonTools, Orientation) {
  EXPECT_EQ(Orientation(TPoint(0, 0), TPoint(10, 0), TPoint(0, 10)), 1);
  EXPECT_EQ(Orientation(TPoint(0, 0), TPoint(0, 10), TPoint(10, 0)), -1);
  EXPECT_EQ(Orientation(TPoint(0, 0), TPoint(5, 5), TPoint(10, 10)), 0);
  EXPECT_EQ(Orientation(TPoint(INT_MIN, INT_MIN), TPoint(INT_MAX, INT_MIN), TPoint(INT_MIN, INT_MAX)), 1);
}

TEST(PolygonTools, PickingVerticesEdgesAndRects) {
  const TPolygon line{TPoint(10, 10), TPoint(50, 50)};
  EXPECT_EQ(FindPolygonVertexAt(line, TPoint(12, 8), 3, 7), 0);
  EXPECT_EQ(FindPolygonVertexAt(line, TPoint(52, 48), 3, 7), 1);
  EXPECT_EQ(FindPolygonVertexAt(line, TPoint(30, 30), 3, 7), -1);
  TPolygonList list;
  list.Add(line);
  list.Add(kSquare);
  int32_t polygon = -1, vertex = -1;
  EXPECT_TRUE(FindPolygonListVertexAt(list, TPoint(1, 9), 2, 5, polygon, vertex));
  EXPECT_EQ(polygon, 1);
  EXPECT_EQ(vertex, 3);
  EXPECT_FALSE(FindPolygonListVertexAt(list, TPoint(30, 5), 2, 5, polygon, vertex));

  // An edge is named by the index after its start vertex, so the closing edge of a four-vertex
  // polygon is 4, not 0. A new vertex inserted at that index would fall between the edge's two
  // ends. One pixel away is still found, two pixels are not.
  const TPolygon square{TPoint(0, 0), TPoint(100, 0), TPoint(100, 100), TPoint(0, 100)};
  struct Edge {
    const char* name;
    TPoint p;
    bool found;
    int32_t index;
    TPoint projected;
  } const edges[] = {
      {"above the top edge", {50, 1}, true, 1, {50, 0}},
      {"beside the right edge", {99, 50}, true, 2, {100, 50}},
      {"on a corner: the edge that starts there", {100, 0}, true, 2, {100, 0}},
      {"beside the closing edge", {1, 50}, true, 4, {0, 50}},
      {"two pixels away", {50, 2}, false, 0, {}},
      {"inside", {50, 50}, false, 0, {}},
  };
  for (const Edge& e : edges) {
    int32_t index = -1;
    TPoint projected;
    EXPECT_EQ(FindPolygonEdgeAt(square, e.p, index, projected), e.found) << e.name;
    // After a miss the index and projected point are not checked, so the last two columns of such
    // rows carry no meaning.
    if (!e.found) continue;
    EXPECT_EQ(index, e.index) << e.name;
    EXPECT_EQ(projected, e.projected) << e.name;
  }
  // A repeated vertex is an edge of length 0 and never found.
  int32_t index = -1;
  TPoint projected;
  EXPECT_TRUE(FindPolygonEdgeAt(TPolygon{TPoint(0, 0), TPoint(0, 0), TPoint(10, 0)}, TPoint(0, 1), index, projected));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(projected, TPoint(0, 0));
  int32_t which = -1;
  EXPECT_TRUE(FindPolygonListEdgeAt(list, TPoint(5, 1), which, index, projected));
  EXPECT_EQ(which, 1);
  EXPECT_EQ(index, 1);

  // Indices are checked, not wrapped: vertex 4 of a square, polygon 2 of two and polygon -1 give
  // (-1, -1).
  EXPECT_EQ(GetPolygonListVertex(list, 1, 2), TPoint(10, 10));
  EXPECT_EQ(GetPolygonListVertex(list, 1, 4), TPoint(-1, -1));
  EXPECT_EQ(GetPolygonListVertex(list, 2, 0), TPoint(-1, -1));
  EXPECT_EQ(GetPolygonListVertex(list, -1, 0), TPoint(-1, -1));

  const std::vector<TRect> rects{TRect(0, 0, 10, 10), TRect(5, 5, 10, 10)};
  // (7, 7) lies in both rectangles, and the first in the vector wins.
  EXPECT_EQ(FindRectAt(rects, TPoint(7, 7)), 0);
  EXPECT_EQ(FindRectAt(rects, TPoint(12, 12)), 1);
  EXPECT_EQ(FindRectAt(rects, TPoint(30, 30)), -1);
}

TEST(PolygonTools, PointsAndSegments) {
  // The projection is onto the endless line, not the segment: (-5, 3) lands on (-5, 0), before the
  // first point. Two equal points define no direction, and the result is that point.
  EXPECT_EQ(ProjectPointOnLine(TPoint(0, 0), TPoint(10, 0), TPoint(5, 7)), TPoint(5, 0));
  EXPECT_EQ(ProjectPointOnLine(TPoint(0, 0), TPoint(10, 10), TPoint(10, 0)), TPoint(5, 5));
  EXPECT_EQ(ProjectPointOnLine(TPoint(0, 0), TPoint(10, 0), TPoint(-5, 3)), TPoint(-5, 0));
  EXPECT_EQ(ProjectPointOnLine(TPoint(3, 3), TPoint(3, 3), TPoint(9, 9)), TPoint(3, 3));

  EXPECT_TRUE(IsPointInSegmentBox(TPoint(10, 0), TPoint(10, 10), TPoint(0, 0)));
  EXPECT_TRUE(IsPointInSegmentBox(TPoint(3, 7), TPoint(10, 10), TPoint(0, 0)));
  EXPECT_FALSE(IsPointInSegmentBox(TPoint(11, 5), TPoint(10, 10), TPoint(0, 0)));

  const TDoublePoint a(0, 0), b(10, 0);
  // Unlike the projection above, distances stop at the segment's ends: (-3, 4) is measured to (0,
  // 0), sqrt(9 + 16) = 5. A segment of length 0 is measured as a point.
  EXPECT_DOUBLE_EQ(DistancePointToSegment({5, 5}, a, b), 5);
  EXPECT_DOUBLE_EQ(DistancePointToSegment({15, 0}, a, b), 5);
  EXPECT_DOUBLE_EQ(DistancePointToSegment({-3, 4}, a, b), 5);
  EXPECT_DOUBLE_EQ(DistancePointToSegment({3, 4}, a, a), 5);

  struct Inset {
    const char* name;
    TPoint p, a, b, expected;
  } const insets[] = {
      {"projection inside: 3 pixels beyond", {5, 5}, {0, 0}, {10, 0}, {5, -3}},
      {"from below", {5, -5}, {0, 0}, {10, 0}, {5, 3}},
      {"beyond the second end", {15, 5}, {0, 0}, {10, 0}, {10, 0}},
      {"before the first end", {-4, 5}, {0, 0}, {10, 0}, {0, 0}},
      {"on the segment", {5, 0}, {0, 0}, {10, 0}, {5, 0}},
      {"segment of length 0", {5, 5}, {2, 2}, {2, 2}, {2, 2}},
  };
  // The result lies 3 pixels past the projection, on the far side from p: (5, 5) projects to (5,
  // 0) and goes on to (5, -3). Outside the ends it is the end itself without the extra 3, and a
  // point already on the segment gives no direction to go on in.
  for (const Inset& i : insets) EXPECT_EQ(InsetPointOnSegment(i.p, i.a, i.b), i.expected) << i.name;

  // The shorter way round, from 0 to 180: 350 - 10 = 340 becomes 360 - 340 = 20. Negative angles
  // are accepted.
  EXPECT_EQ(AngleDifference(10, 350), 20);
  EXPECT_EQ(AngleDifference(350, 10), 20);
  EXPECT_EQ(AngleDifference(0, 180), 180);
  EXPECT_EQ(AngleDifference(90, 90), 0);
  EXPECT_EQ(AngleDifference(-170, 170), 20);

  EXPECT_FLOAT_EQ(Lerp(0.25f, 10, 20), 12.5f);
  // The factor is not limited to 0..1: 10 + (-1) * (20 - 10) = 0.
  EXPECT_FLOAT_EQ(Lerp(-1, 10, 20), 0);

  // Fractions are cut towards zero, so -2.7 gives -2 and not -3. Values beyond int are held at its
  // ends and NaN becomes 0; a plain cast of either would be undefined behaviour.
  EXPECT_EQ(ToPoint(TDoublePoint(-2.7, 3.9)), TPoint(-2, 3));
  EXPECT_EQ(ToPoint(TDoublePoint(1e20, -1e20)), TPoint(INT_MAX, INT_MIN));
  EXPECT_EQ(ToPoint(TFloatPoint(std::nanf(""), 2.5f)), TPoint(0, 2));
  EXPECT_FLOAT_EQ(Length(TFloatPoint(3, 4)), 5);
  EXPECT_DOUBLE_EQ(Distance(TDoublePoint(1, 1), TDoublePoint(4, 5)), 5);
  EXPECT_DOUBLE_EQ(Dot(TDoublePoint(1, 2), TDoublePoint(3, 4)), 11);
  EXPECT_EQ(TFloatPoint(3, 4) / 2, TFloatPoint(1.5f, 2));
  EXPECT_EQ(ToDoublePoint(TFloatPoint(1.5f, 2)), TDoublePoint(1.5, 2));
}

// Degrees run counterclockwise from the right, with y growing downwards, so (0, -1) is 90.
// Fractions are dropped: (2, -1) is 26.57 and gives 26. A direction just short of a full turn,
// (100, 0.01), must give 0 rather than 359 or 360, and no movement at all gives 270.
TEST(PolygonTools, DirectionFromDelta) {
  struct Case {
    float dx, dy;
    int32_t degrees;
  } const cases[] = {
      {1, 0, 0},    {0, -1, 90}, {-1, 0, 180}, {0, 1, 270},     {0, 0, 270},     {1, -1, 45},     {-1, -1, 135},
      {-1, 1, 225}, {1, 1, 315}, {2, -1, 26},  {-3, 0.5f, 189}, {100, 0.01f, 0}, {0, -0.0f, 270},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectionFromDelta(c.dx, c.dy), c.degrees) << c.dx << "," << c.dy;
  const float odd[][2] = {{std::nanf(""), 1},
                          {1, std::nanf("")},
                          {std::numeric_limits<float>::infinity(), -1},
                          {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()}};
  // For NaN and infinities no particular angle is promised, only that it stays within 0..359.
  for (const auto& o : odd) {
    const int32_t d = DirectionFromDelta(o[0], o[1]);
    EXPECT_GE(d, 0);
    EXPECT_LT(d, 360);
  }
}

TEST(PolygonTools, SegmentAndCircle) {
  TDoublePoint first, second;
  // With two hits, first is the one farther along the segment: going right, (5, 0) comes before
  // (-5, 0). With a single hit both outputs hold it.
  ASSERT_TRUE(IntersectSegmentCircle({-10, 0}, {10, 0}, {0, 0}, 5, first, second));
  EXPECT_EQ(first, TDoublePoint(5, 0));
  EXPECT_EQ(second, TDoublePoint(-5, 0));
  ASSERT_TRUE(IntersectSegmentCircle({0, 0}, {10, 0}, {0, 0}, 5, first, second));
  EXPECT_EQ(first, TDoublePoint(5, 0));
  EXPECT_EQ(second, TDoublePoint(5, 0));
  ASSERT_TRUE(IntersectSegmentCircle({-10, 0}, {0, 0}, {0, 0}, 5, first, second));
  EXPECT_EQ(first, TDoublePoint(-5, 0));
  EXPECT_EQ(second, TDoublePoint(-5, 0));
  EXPECT_FALSE(IntersectSegmentCircle({-10, 10}, {10, 10}, {0, 0}, 5, first, second));
  // A segment wholly inside the circle does not meet it. The zero-length one below fails too,
  // although its point lies on the circle.
  EXPECT_FALSE(IntersectSegmentCircle({-1, 0}, {1, 0}, {0, 0}, 5, first, second));
  EXPECT_FALSE(IntersectSegmentCircle({5, 0}, {5, 0}, {0, 0}, 5, first, second));
}

// The nearest point found over the triangle's edges, or p itself when p lies
// inside: what the region computation must agree with.
TDoublePoint NearestByEdges(const TDoublePoint& p, const TDoublePoint (&t)[3]) {
  auto cross = [](const TDoublePoint& o, const TDoublePoint& a, const TDoublePoint& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  const double c0 = cross(t[0], t[1], p), c1 = cross(t[1], t[2], p), c2 = cross(t[2], t[0], p);
  // Random corners may turn either way, so all signs non-negative or all non-positive both mean
  // inside. Zero passes too, so a point on an edge is returned unchanged.
  if ((c0 >= 0 && c1 >= 0 && c2 >= 0) || (c0 <= 0 && c1 <= 0 && c2 <= 0)) return p;
  TDoublePoint best;
  double bestDistance = 1e300;
  for (int i = 0; i < 3; ++i) {
    const TDoublePoint a = t[i], v = t[(i + 1) % 3] - a;
    // u is the position along the edge, held to 0..1 so that points beyond an end get the corner.
    // The division needs two distinct corners, so triangles with repeated corners are not given to
    // this reference.
    const double u = std::clamp(Dot(p - a, v) / Dot(v, v), 0.0, 1.0);
    const TDoublePoint q = a + v * u;
    if (Distance(p, q) < bestDistance) {
      bestDistance = Distance(p, q);
      best = q;
    }
  }
  return best;
}

TEST(PolygonTools, ClosestPointOnTriangleAgreesWithTheEdges) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-50, 50);
  for (int round = 0; round < 3000; ++round) {
    const TDoublePoint t[3] = {{coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
    // The point ranges over -75..75 while the corners stay within -50..50, so the regions outside
    // the triangle are visited as well.
    const TDoublePoint p(coord(rng) * 1.5, coord(rng) * 1.5);
    const TFloatPoint got = ClosestPointOnTriangle(p, t[0], t[1], t[2]);
    const TDoublePoint want = NearestByEdges(p, t);
    // The computation returns floats and the reference doubles, hence a tolerance. The round
    // number identifies the failing triangle.
    ASSERT_NEAR(got.x, want.x, 1e-3) << round;
    ASSERT_NEAR(got.y, want.y, 1e-3) << round;
  }
  // Corners, edges and the inside of one fixed triangle.
  const TDoublePoint a(0, 0), b(10, 0), c(0, 10);
  EXPECT_EQ(ClosestPointOnTriangle({-5, -5}, a, b, c), TFloatPoint(0, 0));
  EXPECT_EQ(ClosestPointOnTriangle({20, -3}, a, b, c), TFloatPoint(10, 0));
  EXPECT_EQ(ClosestPointOnTriangle({-2, 20}, a, b, c), TFloatPoint(0, 10));
  EXPECT_EQ(ClosestPointOnTriangle({4, -7}, a, b, c), TFloatPoint(4, 0));
  EXPECT_EQ(ClosestPointOnTriangle({-7, 4}, a, b, c), TFloatPoint(0, 4));
  EXPECT_EQ(ClosestPointOnTriangle({10, 10}, a, b, c), TFloatPoint(5, 5));
  EXPECT_EQ(ClosestPointOnTriangle({2, 3}, a, b, c), TFloatPoint(2, 3));
  // Without area: the nearest point of the segment it collapses to.
  EXPECT_EQ(ClosestPointOnTriangle({5, 5}, a, b, TDoublePoint(5, 0)), TFloatPoint(5, 0));
  EXPECT_EQ(ClosestPointOnTriangle({5, 5}, a, a, a), TFloatPoint(0, 0));
}

TEST(ScaleTable, InterpolatesAndExtrapolates) {
  ScaleTable table;
  // An empty table answers 100. A single entry gives its own size at other heights too, though
  // that size is also 100 here.
  EXPECT_FLOAT_EQ(table.GetScale(TPoint(0, 50)), 100);
  table.Add(300, 100);
  EXPECT_FLOAT_EQ(table.GetScale(TPoint(0, 50)), 100);
  table.Add(100, 50);
  table.Sort();
  ASSERT_EQ(table.GetEntries().size(), 2u);
  EXPECT_EQ(table.GetEntries()[0].y, 100);
  struct Case {
    int32_t y;
    float size;
  } const cases[] = {{200, 75}, {0, 25}, {400, 125}, {100, 50}, {300, 100}, {-100, 0}, {-1000, 0}};
  // Only y matters. The slope is (100 - 50) / (300 - 100) = 0.25 per pixel and continues past both
  // entries: y = 400 gives 125. At y = -1000 the line would reach -225, but the size stops at 0.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(table.GetScale(TPoint(7, c.y)), c.size) << c.y;

  ScaleTable same;
  same.Add(100, 50);
  same.Add(100, 80);
  same.Sort();
  // Two entries at the same y would divide by 0. The results follow a step of one pixel instead:
  // from 50 at y = 100, the difference of 30 gives 80 one below and 20 one above.
  EXPECT_FLOAT_EQ(same.GetScale(TPoint(0, 100)), 50);
  EXPECT_FLOAT_EQ(same.GetScale(TPoint(0, 101)), 80);
  EXPECT_FLOAT_EQ(same.GetScale(TPoint(0, 99)), 20);

  ScaleTable three;
  three.Add(200, 100);
  three.Add(0, 20);
  three.Add(100, 40);
  three.Add(50, 70000);  // held at the int16 range
  three.Sort();
  EXPECT_EQ(three.GetEntries()[1].size, INT16_MAX);
  ScaleTable plain;
  plain.Add(200, 100);
  plain.Add(0, 20);
  plain.Add(100, 40);
  plain.Sort();
  // The pair of entries around y decides, and past the end the last pair is extended: at 300, 100
  // + 0.6 * 100 = 160. A line from the first to the last entry would give 140.
  EXPECT_FLOAT_EQ(plain.GetScale(TPoint(0, 150)), 70);
  EXPECT_FLOAT_EQ(plain.GetScale(TPoint(0, 50)), 30);
  EXPECT_FLOAT_EQ(plain.GetScale(TPoint(0, 300)), 160);
}

}  // namespace

}  // namespace polygon_tools_test
