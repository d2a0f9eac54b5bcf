/*
 * Checks how widely round strokes space their vertices and where an arc's vertices land. An arc
 * goes into a fresh triangle strip as pairs, one vertex per radius, and Angles turns the first
 * vertex of each pair back into an angle so that tests can compare sequences. Later cases bound
 * the number of pairs for unusable steps, and give the arc by two vectors instead of two angles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "render/stroke_arcs.h"
#include "render/stroke_options.h"

namespace stroke_arcs_test {

namespace {

constexpr double kPi = std::numbers::pi;
const TStrokeColour kRed{1, 0, 0, 1}, kClear{1, 0, 0, 0};

// The angle of each pair's first vertex around the centre, in EmitArc's
// sense (counter-clockwise with y down).
std::vector<double> Angles(const TStrokeVertexArray& a, const TStrokePoint& centre) {
  // The loop takes the even vertices because both vertices of a pair share one angle. atan2
  // answers between -pi and pi, so expected angles must be given in that range: 6.0 is listed as
  // 6.0 - 2 pi, about -0.283.
  std::vector<double> out;
  for (int32_t i = 0; i < a.GetCount(); i += 2) {
    const TStrokePoint p = a.GetPoint(i);
    out.push_back(std::atan2(-(p.y - centre.y), p.x - centre.x));
  }
  return out;
}

TEST(StrokeArcs, RoundStep) {
  struct Case {
    double width;
    float step;
  } const cases[] = {
      {1, 0.6f / 0.818f},  // t 0.05, R 0.768
      {5, 2.8f / 2.98f},   // t 1.9, R 1.08
      {2.5, 0.6f / 1.75f},
      {10, 4.2f / 5.58f},
  };
  for (const Case& c : cases) {
    double t, r;
    CoreAndFringeForWidth(c.width, t, r);
    EXPECT_NEAR(RoundStep(static_cast<float>(t), static_cast<float>(r)), c.step, 1e-6) << c.width;
  }
  // The numerator follows the sum t + R rather than t: a t of 2 with R 0.52 sums to 2.52 and takes
  // 0.6, while width 5 has the smaller t 1.9 but sums to 2.98 and takes 2.8.
  EXPECT_FLOAT_EQ(RoundStep(2, 0.52f), 0.6f / 2.52f);
  EXPECT_FLOAT_EQ(RoundStep(4, 0.33f), 2.8f / 4.33f);
}

TEST(StrokeArcs, AnglesFromStartToEnd) {
  const TStrokePoint centre{100, 50};
  // A quarter turn at step 0.5 ends with a cut step of about 0.07 from 1.5 to pi/2. From 0.1 to
  // 6.0 the direct way is 5.9, more than pi, so the arc runs down to -0.283 instead; that is
  // 0.383, less than one step, and leaves just the two ends.
  struct Case {
    const char* name;
    float start, end, step;
    bool skipEnds;
    std::vector<double> angles;
  } const cases[] = {
      {"quarter, last step cut", 0, float(kPi / 2), 0.5f, false, {0, 0.5, 1.0, 1.5, kPi / 2}},
      {"quarter without its ends", 0, float(kPi / 2), 0.5f, true, {0.5, 1.0, 1.5}},
      {"backwards", float(kPi / 2), 0, 0.5f, false, {kPi / 2, kPi / 2 - 0.5, kPi / 2 - 1.0, kPi / 2 - 1.5, 0}},
      {"the short way below zero", 0.1f, 6.0f, 0.5f, false, {0.1, 6.0 - 2 * kPi}},
      {"the short way from above", 6.0f, 0.1f, 0.5f, false, {6.0 - 2 * kPi, 0.1}},
      {"start on end", 1, 1, 0.5f, false, {1}},
      {"start on end without ends", 1, 1, 0.5f, true, {}},
  };
  for (const Case& c : cases) {
    TStrokeVertexArray a(TStrokeVertexArray::kTriangleStrip);
    EmitArc(a, centre, kRed, kClear, c.step, c.start, c.end, 10, 20, c.skipEnds, nullptr);
    const std::vector<double> got = Angles(a, centre);
    ASSERT_EQ(got.size(), c.angles.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.angles[i], 1e-5) << c.name << " " << i;
  }
}

TEST(StrokeArcs, PairsRingsAndFans) {
  const TStrokePoint centre{100, 50};
  TStrokeVertexArray ring(TStrokeVertexArray::kTriangleStrip);
  EmitArc(ring, centre, kRed, kClear, 0.4f, 0, float(kPi), 10, 20, false, nullptr);
  ASSERT_GT(ring.GetCount(), 4);
  EXPECT_EQ(ring.GetCount() % 2, 0);
  for (int32_t i = 0; i < ring.GetCount(); i += 2) {
    const TStrokePoint inner = ring.GetPoint(i), outer = ring.GetPoint(i + 1);
    EXPECT_NEAR(std::hypot(inner.x - 100, inner.y - 50), 10, 1e-4) << i;
    EXPECT_NEAR(std::hypot(outer.x - 100, outer.y - 50), 20, 1e-4) << i;
    EXPECT_EQ(ring.GetColour(i), kRed);
    EXPECT_EQ(ring.GetColour(i + 1), kClear);
  }
  // Angle pi/2 points up the screen.
  TStrokeVertexArray up(TStrokeVertexArray::kTriangleStrip);
  // Equal start and end give a single pair, so vertex 0 is the point at radius 10, and with y down
  // it sits at 50 - 10 = 40.
  EmitArc(up, centre, kRed, kRed, 1, float(kPi / 2), float(kPi / 2), 10, 20, false, nullptr);
  EXPECT_NEAR(up.GetPoint(0).x, 100, 1e-4);
  EXPECT_NEAR(up.GetPoint(0).y, 40, 1e-4);

  const TStrokePoint fixed{7, 8};
  TStrokeVertexArray fan(TStrokeVertexArray::kTriangleStrip);
  // The fixed point takes the place of the second vertex in each pair, which turns the strip into
  // a fan; hence the loop looks at odd indices.
  EmitArc(fan, centre, kRed, kClear, 0.4f, 0, 1, 10, 20, false, &fixed);
  for (int32_t i = 1; i < fan.GetCount(); i += 2) EXPECT_EQ(fan.GetPoint(i), (TStrokePoint{7, 8})) << i;
}

TEST(StrokeArcs, NeverMoreThan102Angles) {
  // A step of 0.001 would need about 1571 angles for a quarter turn, and the other three would not
  // bring the angle to its end at all. 204 vertices are 102 pairs.
  const float steps[] = {0.001f, 0, -1, std::numeric_limits<float>::quiet_NaN()};
  for (float step : steps) {
    for (bool skip : {false, true}) {
      TStrokeVertexArray a(TStrokeVertexArray::kTriangleStrip);
      EmitArc(a, {0, 0}, kRed, kRed, step, 0, float(kPi / 2), 10, 20, skip, nullptr);
      EXPECT_LE(a.GetCount(), 204) << step << " " << skip;
      for (int32_t i = 0; i < a.GetCount(); ++i) {
        EXPECT_TRUE(std::isfinite(a.GetPoint(i).x) && std::isfinite(a.GetPoint(i).y)) << step;
      }
    }
  }
  TStrokeVertexArray a(TStrokeVertexArray::kTriangleStrip);
  EmitArc(a, {0, 0}, kRed, kRed, 0.001f, 0, float(kPi / 2), 10, 20, false, nullptr);
  EXPECT_EQ(a.GetCount(), 204);
}

TEST(StrokeArcs, BetweenTwoVectors) {
  const TStrokePoint centre{0, 0};
  // With y down, {0, -10} points up and counts as pi/2, while {0, 10} counts as -pi/2.
  struct Case {
    const char* name;
    TStrokePoint v1, v2;
    double first, last;
  } const cases[] = {
      {"right to up", {10, 0}, {0, -10}, 0, kPi / 2},
      {"right to down, the short way", {10, 0}, {0, 10}, 0, -kPi / 2},
      {"up to left", {0, -10}, {-10, 0}, kPi / 2, kPi},
      {"down to right", {0, 10}, {10, 0}, -kPi / 2, 0},
  };
  for (const Case& c : cases) {
    TStrokeVertexArray a(TStrokeVertexArray::kTriangleStrip);
    EmitArcBetween(a, centre, kRed, kRed, c.v1, c.v2, 0.3f, 10, 20, false, nullptr);
    const std::vector<double> got = Angles(a, centre);
    ASSERT_GE(got.size(), 2u) << c.name;
    EXPECT_NEAR(got.front(), c.first, 1e-4) << c.name;
    EXPECT_NEAR(got.back(), c.last, 1e-4) << c.name;
    for (size_t i = 1; i < got.size(); ++i) {
      EXPECT_LE(std::fabs(got[i] - got[i - 1]), 0.3 + 1e-5) << c.name << " " << i;
    }
  }
}

}  // namespace

}  // namespace stroke_arcs_test
