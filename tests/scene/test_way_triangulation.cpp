/*
 * Checks how an outline with holes is cut into triangles: the area a triangle records, which
 * polygons end up as outlines and which input is refused. The cases build polygons, call
 * TriangulateOutline and judge the result by summed area, outline count and error text. Two tests
 * reuse one result object across calls, so they also pin that a call replaces what the object held
 * before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene/support/way_fixture.h"
#include "scene/way_triangulation.h"

namespace way_triangulation_test {

namespace {

using scenetest::Box;

// The sign of an area follows the winding of the triangle, so absolute values are summed to keep
// opposite windings from cancelling out.
double TotalArea(const TWayTriangulation& t) {
  double sum = 0;
  for (const TWayTriangle& tri : t.triangles) sum += std::fabs(tri.area);
  return sum;
}

TEST(WayTriangulation, TriangleAreaIsHalfTheTruncatedDoubledArea) {
  struct Case {
    TDoublePoint a, b, c;
    double area;
  } const cases[] = {
      {{0, 0}, {10, 0}, {0, 10}, 50},  {{0, 0}, {0, 10}, {10, 0}, -50}, {{0, 0}, {3, 0}, {0, 3}, 4.5},
      {{0, 0}, {1.5, 0}, {0, 1.5}, 1}, {{0, 0}, {5, 5}, {10, 10}, 0},
  };
  // Legs of 1.5 give a doubled area of 2.25, cut to 2 and halved to 1, while legs of 3 give 9 and
  // keep the half: 4.5.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(MakeWayTriangle(c.a, c.b, c.c).area, c.area);
}

TEST(WayTriangulation, OutlinesWithHolesAndIslands) {
  const TPolygon outline = Box(0, 0, 100, 100);
  const TPolygon hole = Box(20, 20, 80, 80);
  const TPolygon island = Box(40, 40, 60, 60);
  const TPolygon line{{5, 5}, {10, 5}};
  struct Case {
    const char* name;
    std::vector<const TPolygon*> holes;
    double area;
    size_t outlines;
  } const cases[] = {
      {"plain square", {}, 10000, 1},
      {"with a hole", {&hole}, 10000 - 3600, 2},
      {"a hole with an island", {&hole, &island}, 10000 - 3600 + 400, 3},
      {"a two-point hole is left out", {&line}, 10000, 1},
  };
  for (const Case& c : cases) {
    TWayTriangulation t;
    std::string error;
    ASSERT_TRUE(TriangulateOutline(outline, c.holes, t, error)) << c.name << ": " << error;
    EXPECT_DOUBLE_EQ(TotalArea(t), c.area) << c.name;
    EXPECT_EQ(t.outlines.size(), c.outlines) << c.name;
    // Only the outer square has a corner at (100, 100), so this also pins that it is stored first,
    // ahead of the holes.
    EXPECT_EQ(t.outlines[0][2], TDoublePoint(100, 100)) << c.name;
  }
}

TEST(WayTriangulation, RefusesCrossingConstraints) {
  const TPolygon outline = Box(0, 0, 100, 100);
  const TPolygon crossing = Box(50, 50, 150, 150);
  TWayTriangulation t;
  // A leftover triangle, so that the empty check below proves a refusal clears old results.
  t.triangles.push_back(MakeWayTriangle({0, 0}, {1, 0}, {0, 1}));
  std::string error;
  EXPECT_FALSE(TriangulateOutline(outline, {&crossing}, t, error));
  EXPECT_EQ(error, "Unauthorized intersections of constraints");
  EXPECT_TRUE(t.triangles.empty());
  EXPECT_TRUE(t.outlines.empty());
  error.clear();
  // The outline crosses itself: its first and third edges meet at (50, 50), with no hole involved.
  EXPECT_FALSE(TriangulateOutline({{0, 0}, {100, 100}, {100, 0}, {0, 100}}, {}, t, error));
  EXPECT_FALSE(error.empty());
}

TEST(WayTriangulation, RepeatedVerticesAndCollinearOutlines) {
  TWayTriangulation t;
  std::string error;
  EXPECT_TRUE(TriangulateOutline({{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}}, {}, t, error)) << error;
  EXPECT_DOUBLE_EQ(TotalArea(t), 100);
  EXPECT_TRUE(TriangulateOutline({{5, 5}, {5, 5}, {5, 5}}, {}, t, error)) << error;
  EXPECT_TRUE(t.triangles.empty());
  // Three points on a line retrace their own edge: refused, not crashed.
  EXPECT_FALSE(TriangulateOutline({{0, 0}, {10, 0}, {20, 0}}, {}, t, error));
  EXPECT_TRUE(t.triangles.empty());
}

}  // namespace

}  // namespace way_triangulation_test
