/*
 * Pins down the results of rectangle and point arithmetic for whole-number, float and edge-based
 * rectangles. The larger groups of inputs sit in local tables that hold the operands beside the
 * expected flag and shape, and a loop feeds each row to the function under test. The rows lean on
 * borders, where off-by-one slips show: a TRect's right and bottom name the last covered unit, so
 * x 10 with width 5 ends at 14.
 */
#include <gtest/gtest.h>

#include "foundation/values/geometry.h"
#include "foundation/values/rect_cuts.h"

namespace geometry_test {

TEST(Rect, EdgesAndContains) {
  TRect r(10, 10, 5, 5);
  EXPECT_EQ(r.GetRight(), 14);
  EXPECT_EQ(r.GetBottom(), 14);
  EXPECT_TRUE(r.Contains(TPoint(15, 15)));  // one beyond the edge still counts
  EXPECT_TRUE(r.Contains(TPoint(10, 10)));
  EXPECT_FALSE(r.Contains(TPoint(16, 10)));
  EXPECT_FALSE(r.Contains(TPoint(9, 10)));

  TRect s(10, 0, 0, 0);
  // The setter reaches the edge by changing the size: 14 - 10 + 1 gives width 5, and below 9 - 0 +
  // 1 gives height 10.
  s.SetRight(14);
  EXPECT_EQ(s.width, 5);
  s.SetBottom(9);
  EXPECT_EQ(s.height, 10);
}

TEST(Rect, IntersectsAndIntersect) {
  // If either axis has no overlap, both sizes become 0 and the corner is the larger x and the
  // larger y. The first pair shares y 0 to 4, yet its height is still 0 because the x ranges only
  // touch.
  struct Case {
    TRect a, b;
    bool intersects;
    TRect overlap;
  } cases[] = {
      {{0, 0, 10, 10}, {10, 0, 5, 5}, false, {10, 0, 0, 0}},
      {{0, 0, 10, 10}, {5, 5, 10, 10}, true, {5, 5, 5, 5}},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
      {{0, 0, 10, 10}, {20, 30, 4, 5}, false, {20, 30, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Intersects(c.b), c.intersects);
    EXPECT_EQ(c.b.Intersects(c.a), c.intersects);
    TRect r = c.a;
    r.Intersect(c.b);
    EXPECT_EQ(r, c.overlap) << r.x << "," << r.y << "," << r.width << "," << r.height;
  }
}

TEST(Rect, Combined) {
  const std::string adjacency =
      "combined(a,b): a and b don't satisfy adjacency requirements (are the coords normalized?)";
  const std::string strictMsg = "combined(a,b): strict combination not available";
  // The tolerance is compared with the distance from one rectangle's last column to the other's
  // first. Width 10 from x 0 ends at 9, so a neighbour at 10 is 1 away: tolerance 1 accepts it, 0
  // refuses it. With tolerance 3, x 12 is 3 away and passes, while x 13 is 4 away and fails.
  struct Case {
    TRect a, b;
    int tolerance;
    bool strict;
    TRect result;
    std::string error;
  } cases[] = {
      {{0, 0, 10, 10}, {10, 0, 10, 10}, 1, false, {0, 0, 20, 10}, ""},
      {{0, 0, 10, 10}, {10, 0, 10, 10}, 0, false, {}, adjacency},
      {{0, 0, 10, 10}, {10, 0, 10, 10}, 1, true, {0, 0, 20, 10}, strictMsg},
      {{0, 0, 10, 10}, {2, 2, 5, 5}, 1, true, {0, 0, 10, 10}, ""},
      {{0, 0, 10, 2}, {4, -4, 2, 10}, 1, true, {0, -4, 10, 10}, ""},
      {{0, 0, 10, 10}, {12, 0, 10, 10}, 3, false, {0, 0, 22, 10}, ""},
      {{0, 0, 10, 10}, {13, 0, 10, 10}, 3, false, {}, adjacency},
  };
  for (const auto& c : cases) {
    TRect r;
    try {
      combined(r, c.a, c.b, c.tolerance, c.strict);
      EXPECT_EQ(c.error, "");
    } catch (const TCombineError& e) {
      EXPECT_EQ(c.error, e.what());
    }
    // The union is written before the strict check fails.
    if (c.error != adjacency) {
      EXPECT_EQ(r, c.result);
    }
  }
}

TEST(Point, Arithmetic) {
  // Scaled coordinates are cut toward zero, not rounded or floored: 3.5 becomes 3, -3.5 becomes -3
  // and -1.5 becomes -1.
  EXPECT_EQ(TPoint(7, 9) / 2.0f, TPoint(3, 4));
  EXPECT_EQ(TPoint(-7, 9) * 0.5f, TPoint(-3, 4));
  EXPECT_EQ(TPoint(3, -3) * 0.5f, TPoint(1, -1));
  EXPECT_EQ(TPoint(1, 2) + TPoint(3, 4), TPoint(4, 6));
  EXPECT_EQ(TPoint(1, 2) - TPoint(3, 4), TPoint(-2, -2));
  EXPECT_EQ(-TPoint(1, -2), TPoint(-1, 2));
  TPoint p(INT32_MAX, 0);
  p += TPoint(1, 0);  // wraps, no undefined behaviour
  EXPECT_EQ(p.x, INT32_MIN);
}

TEST(Rect, FloatAndEdgeIntersections) {
  struct FloatCase {
    TRectF a, b;
    bool overlap;
    float x, y, width, height;
  };
  const FloatCase floats[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, true, 5, 5, 5, 5},
      {{0, 0, 10, 10}, {10, 0, 4, 4}, false, 10, 0, 0, 0},  // touching far edges
      {{0, 0, 10, 10}, {9.5f, 2, 4, 4}, true, 9.5f, 2, 0.5f, 4},
      {{0, 0, 0, 0}, {0, 0, 5, 5}, false, 0, 0, 0, 0},
  };
  for (const FloatCase& c : floats) {
    TRectF out;
    EXPECT_EQ(IntersectRectF(out, c.a, c.b), c.overlap);
    EXPECT_FLOAT_EQ(out.x, c.x);
    EXPECT_FLOAT_EQ(out.y, c.y);
    EXPECT_FLOAT_EQ(out.width, c.width);
    EXPECT_FLOAT_EQ(out.height, c.height);
  }

  struct EdgeCase {
    TRectEdges a, b;
    bool overlap;
    TRectEdges out;
  };
  const EdgeCase edges[] = {
      {{0, 0, 10, 10}, {5, 2, 20, 8}, true, {5, 2, 10, 8}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {0, 0, -1, -1}},  // a span of 0 is no overlap
      {{0, 0, 10, 10}, {20, 20, 30, 30}, false, {0, 0, -1, -1}},
  };
  for (const EdgeCase& c : edges) {
    // The 7s prove that a failed call still overwrites its output, with the empty span 0, 0, -1,
    // -1.
    TRectEdges out{7, 7, 7, 7};
    EXPECT_EQ(IntersectEdges(out, c.a, c.b), c.overlap);
    EXPECT_EQ(out.left, c.out.left);
    EXPECT_EQ(out.top, c.out.top);
    EXPECT_EQ(out.right, c.out.right);
    EXPECT_EQ(out.bottom, c.out.bottom);
  }

  // Inside in both directions, or in neither: false. Inside in one: the cut
  // with the larger bottom.
  TRectEdges out{1, 2, 3, 4};
  EXPECT_FALSE(IntersectEdgesInclusive(out, {2, 2, 4, 4}, {0, 0, 10, 10}));
  EXPECT_FALSE(IntersectEdgesInclusive(out, {-5, -5, 20, 20}, {0, 0, 10, 10}));
  EXPECT_EQ(out.left, 1) << "left alone on failure";
  ASSERT_TRUE(IntersectEdgesInclusive(out, {2, -5, 4, 20}, {0, 0, 10, 10}));
  EXPECT_EQ(out.left, 2);
  EXPECT_EQ(out.top, 0);
  EXPECT_EQ(out.right, 4);
  EXPECT_EQ(out.bottom, 20);

  TRect cut(9, 9, 9, 9);
  // Sizes turn into last-unit edges and back: x 2 with width 3 ends at 4, and y -5 with height 26
  // ends at 20. The cut spans 2 to 4 and 0 to 20, so it comes back as width 3 and height 21.
  ASSERT_TRUE(IntersectRect(cut, TRect(2, -5, 3, 26), TRect(0, 0, 11, 11)));
  EXPECT_EQ(cut, TRect(2, 0, 3, 21));
  EXPECT_FALSE(IntersectRect(cut, TRect(2, 2, 3, 3), TRect(0, 0, 11, 11)));
}

}  // namespace geometry_test
