// Invariants of whole strokes over seeded random polylines: coincident
// points, zero and sub-pixel widths, hairpins, every joint and cap style.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "render/stroke_polyline.h"

namespace stroke_invariants_test {

namespace {

using P = TStrokePoint;

// Projects p onto the line through a and b and clamps the fraction s to the segment. With a (0,
// 0), b (10, 0) and p (13, 4), s is 1.3, becomes 1, and the distance is hypot(3, 4) = 5.
// Coincident ends make k 0, where s = 0 avoids the division and measures to a.
double DistanceToSegment(const P& p, const P& a, const P& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, k = dx * dx + dy * dy;
  double s = k > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / k : 0;
  s = std::clamp(s, 0.0, 1.0);
  return std::hypot(p.x - (a.x + s * dx), p.y - (a.y + s * dy));
}

double DistanceToPolyline(const P& p, const std::vector<P>& line) {
  // Starting from the first point covers a line of one point; the line must not be empty.
  double d = std::hypot(p.x - line[0].x, p.y - line[0].y);
  for (size_t i = 1; i < line.size(); ++i) d = std::min(d, DistanceToSegment(p, line[i - 1], line[i]));
  return d;
}

// The smallest interior angle at an interior point with two segments of some
// length. Narrow miters become bevels, but the inner corner of a joint still
// reaches half the width over the sine of half this angle.
double SmallestMiterAngle(const std::vector<P>& line) {
  // Pi stands for no bend, so a two-point line gives a half sine of 1 and the bounds built on it
  // are not widened.
  double smallest = std::numbers::pi;
  for (size_t i = 1; i + 1 < line.size(); ++i) {
    const P a{line[i - 1].x - line[i].x, line[i - 1].y - line[i].y};
    const P b{line[i + 1].x - line[i].x, line[i + 1].y - line[i].y};
    const double la = std::hypot(a.x, a.y), lb = std::hypot(b.x, b.y);
    if (la < 1e-9 || lb < 1e-9) continue;
    // Rounding can push the quotient just past 1 for points on one line, and acos would then
    // return NaN.
    const double c = std::clamp((a.x * b.x + a.y * b.y) / (la * lb), -1.0, 1.0);
    smallest = std::min(smallest, std::acos(c));
  }
  return smallest;
}

// Three parallel arrays: index i describes one point, and the strokes take them as separate
// pointers with a single count, so their lengths must agree.
struct TRandomLine {
  std::vector<P> points;
  std::vector<TStrokeColour> colours;
  std::vector<double> widths;
};

// The engine comes by reference and moves on with each draw, so a seed fixes the whole run of
// lines; adding or dropping a draw here changes those that follow.
TRandomLine MakeLine(std::mt19937& random, int32_t n) {
  const double widths[] = {0, 0.3, 0.9, 1, 1.5, 2.5, 5, 8, 12};
  std::uniform_real_distribution<double> coordinate(0, 400), unit(0, 1);
  // The bounds are inclusive and must match the nine widths above.
  std::uniform_int_distribution<int> pick(0, 8);
  TRandomLine line;
  for (int32_t i = 0; i < n; ++i) {
    const double roll = unit(random);
    if (i > 0 && roll < 0.1) {
      line.points.push_back(line.points.back());  // coincident
    } else if (i > 1 && roll < 0.2) {
      // A hairpin: back along the last segment.
      const P& a = line.points[i - 2];
      const P& b = line.points[i - 1];
      // A factor of 0.5 turns back halfway, 1 lands on the point before, and values up to 1.5
      // overshoot it by as much as half the segment.
      const double f = unit(random) * 1.5;
      line.points.push_back({b.x + (a.x - b.x) * f, b.y + (a.y - b.y) * f});
    } else {
      line.points.push_back({std::round(coordinate(random) * 4) / 4, std::round(coordinate(random) * 4) / 4});
    }
    line.colours.push_back({float(unit(random)), float(unit(random)), float(unit(random)), float(unit(random))});
    line.widths.push_back(widths[pick(random)]);
  }
  return line;
}

// A failed ASSERT leaves just this helper, so the calling test carries on after it.
void ExpectFiniteWholeTriangles(const TStrokeVertexArray& v) {
  ASSERT_EQ(v.GetMode(), TStrokeVertexArray::kTriangleList);
  ASSERT_EQ(v.GetCount() % 3, 0);
  for (int32_t i = 0; i < v.GetCount(); ++i) {
    const P p = v.GetPoint(i);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << "vertex " << i;
  }
}

TEST(StrokeInvariants, RandomPolylinesInEveryStyle) {
  const int8_t caps[] = {eStrokeCapButt, eStrokeCapRound, eStrokeCapSquare, eStrokeCapOuterButt, 11, 21, 31};
  const int8_t joints[] = {eStrokeJointMiter, eStrokeJointBevel, eStrokeJointRound};
  std::mt19937 random(20261215);
  for (int round = 0; round < 12; ++round) {
    const TRandomLine line = MakeLine(random, 2 + round * 3);
    const int32_t n = static_cast<int32_t>(line.points.size());
    const double tMax = 0.5 + *std::max_element(line.widths.begin(), line.widths.end()) / 2;
    const double halfSine = std::sin(SmallestMiterAngle(line.points) / 2);
    for (int8_t cap : caps) {
      for (int8_t joint : joints) {
        for (double feathering : {0.0, 1.0, 2.0}) {
          TStrokeVertexArray target;
          TStrokeOutput output;
          output.keep = true;
          output.target = &target;
          TStrokeOptions o;
          o.output = &output;
          o.cap = cap;
          o.joint = joint;
          o.feather = feathering != 1;
          o.feathering = feathering;
          StrokePolyline(line.points.data(), line.colours.data(), line.widths.data(), n, &o);
          SCOPED_TRACE(testing::Message() << "round " << round << " cap " << int(cap) << " joint " << int(joint)
                                          << " feathering " << feathering);
          ExpectFiniteWholeTriangles(target);
          // Feathering 0 and 1 both count as 1.08 here, and 2 as 2.16.
          const double fringe = 1.08 * std::max(feathering, 1.0);
          // Caps reach t + R (or the cap's fringe) past the end; nudges
          // move fringe corners by at most 1.
          const double reach = (tMax + fringe) / halfSine + tMax + fringe + 1 + 1e-6;
          for (int32_t i = 0; i < target.GetCount(); ++i) {
            const double d = DistanceToPolyline(target.GetPoint(i), line.points);
            ASSERT_LE(d, reach) << "vertex " << i;
          }
        }
      }
    }
  }
}

TEST(StrokeInvariants, OpaqueVerticesStayInTheCore) {
  // Butt caps and miter joints: the outer corners of every fringe fade, so
  // a vertex with alpha lies within the core's sharpest miter.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    TRandomLine line = MakeLine(random, 3 + round);
    // The random alphas are replaced by 1 so that a vertex alpha of 0 marks a faded fringe corner
    // and not a nearly clear point of the line.
    for (TStrokeColour& c : line.colours) c.a = 1;
    const int32_t n = static_cast<int32_t>(line.points.size());
    const double tMax = std::max(0.5, *std::max_element(line.widths.begin(), line.widths.end()) / 2);
    const double halfSine = std::sin(SmallestMiterAngle(line.points) / 2);
    TStrokeVertexArray target;
    TStrokeOutput output;
    output.keep = true;
    output.target = &target;
    TStrokeOptions o;
    o.output = &output;
    o.cap = eStrokeCapNone;
    StrokePolyline(line.points.data(), line.colours.data(), line.widths.data(), n, &o);
    ExpectFiniteWholeTriangles(target);
    int32_t faded = 0;
    for (int32_t i = 0; i < target.GetCount(); ++i) {
      if (target.GetColour(i).a == 0) {
        ++faded;
        continue;
      }
      EXPECT_LE(DistanceToPolyline(target.GetPoint(i), line.points), tMax / halfSine + 1e-6)
          << "round " << round << " vertex " << i;
    }
    // Without this check a stroke that emitted no fringe at all would still pass the loop above.
    EXPECT_GT(faded, 0) << "round " << round;
  }
}

TEST(StrokeInvariants, TenThousandPoints) {
  std::mt19937 random(10000);
  const TRandomLine line = MakeLine(random, 10000);
  for (int8_t joint : {eStrokeJointMiter, eStrokeJointRound}) {
    TStrokeVertexArray target;
    TStrokeOutput output;
    output.keep = true;
    output.target = &target;
    TStrokeOptions o;
    o.output = &output;
    o.joint = joint;
    o.cap = eStrokeCapRound;
    StrokePolyline(line.points.data(), line.colours.data(), line.widths.data(), 10000, &o);
    ExpectFiniteWholeTriangles(target);
    // 30000 vertices are 10000 triangles, one for each point, although about a tenth of the points
    // repeat their predecessor.
    EXPECT_GT(target.GetCount(), 10000 * 3);
  }
}

}  // namespace

}  // namespace stroke_invariants_test
