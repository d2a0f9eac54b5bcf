/*
 * Checks the way from Bezier control points to a stroke. Curves are flattened into a TStrokePath,
 * which holds points, colours and widths along with segment lengths; gradients turn such lengths
 * into positions and overwrite colours or widths; the last test sends a whole curve through the
 * stroker into a kept vertex array.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/stroke_curves.h"

namespace stroke_curves_test {

namespace {

using P = TStrokePoint;

// The context must point to a std::vector<P>, as the cast is unchecked. Points stay in the order
// they are reported, so front and back can be compared with the curve's ends.
void Collect(const P& p, void* context) { static_cast<std::vector<P>*>(context)->push_back(p); }

TEST(StrokeCurves, AddPointDefaultsAndRepeats) {
  TStrokePath path;
  const TStrokeColour red{1, 0, 0, 1};
  path.AddPoint({0, 0}, nullptr, 0);
  path.AddPoint({3, 4}, &red, 2.5);
  path.AddPoint({3, 4}, nullptr, 7);  // the same point again: nothing
  path.AddPoint({3, 10}, nullptr, 0);
  ASSERT_EQ(path.count, 3);
  // A null colour or a width of 0 means that the value is not given: the first point then gets
  // opaque black and width 1, a later one repeats its predecessor. The last point's 2.5 also shows
  // that the repeated point's width 7 left no trace.
  EXPECT_EQ(path.colours[0], (TStrokeColour{0, 0, 0, 1}));
  EXPECT_EQ(path.colours[2], red);
  EXPECT_EQ(path.widths[0], 1.0);
  EXPECT_EQ(path.widths[2], 2.5);
  ASSERT_EQ(path.segmentLengths.size(), 2u) << "a fresh path has no element for its first point";
  EXPECT_EQ(path.segmentLengths[0], 5);
  EXPECT_EQ(path.segmentLengths[1], 6);
  EXPECT_EQ(path.totalLength, 11);
}

TEST(StrokeCurves, CurvesShareTheirEndPointsOnce) {
  const P control[7] = {{0, 0}, {30, 60}, {70, 60}, {100, 0}, {130, -60}, {170, -60}, {200, 0}};
  TStrokePath path;
  BuildBezierPath(control, nullptr, 7, nullptr, path);
  ASSERT_GT(path.count, 4);
  EXPECT_EQ(std::count(path.points.begin(), path.points.end(), control[3]), 1);
  EXPECT_EQ(path.points.front(), control[0]);
  EXPECT_EQ(path.points.back(), control[6]);
  EXPECT_EQ(static_cast<int32_t>(path.segmentLengths.size()), path.count);
  // The flattened points lie close to the curves: none farther than the
  // control polygon's reach.
  for (const P& p : path.points) EXPECT_TRUE(p.y >= -60 && p.y <= 60 && p.x >= 0 && p.x <= 200);
  // Eight points are one curve plus two unused control points.
  TStrokePath eight;
  const P more[8] = {control[0], control[1], control[2], control[3], control[4], control[5], control[6], {300, 0}};
  BuildBezierPath(more, nullptr, 8, nullptr, eight);
  // The eighth point would begin a third curve but lacks the three points to complete it, so the
  // result equals the seven-point path.
  EXPECT_EQ(eight.points, path.points);
}

TEST(StrokeCurves, TooFewControlPointsGiveAnEmptyPath) {
  const P control[3] = {{0, 0}, {10, 10}, {20, 0}};
  for (int32_t m : {0, 1, 3}) {
    TStrokePath path;
    BuildBezierPath(control, nullptr, m, nullptr, path);
    EXPECT_EQ(path.count, 0) << m;
  }
  // A start path's points stay alone.
  TStrokePath start;
  // AddPoint records no length for the first point of a fresh path, so this 0 is put in by hand.
  // Lengths and points then match in number, as they do in the paths BuildBezierPath makes.
  start.segmentLengths.push_back(0);
  start.AddPoint({5, 5}, nullptr, 3);
  start.AddPoint({9, 8}, nullptr, 3);
  TStrokePath path;
  BuildBezierPath(control, nullptr, 3, &start, path);
  EXPECT_EQ(path.points, start.points);
  EXPECT_EQ(start.count, 2) << "the start is copied, not changed";
}

TEST(StrokeCurves, StraightCurveKeepsItsEnds) {
  const P control[4] = {{0, 0}, {25, 25}, {60, 60}, {100, 100}};
  TStrokePath path;
  BuildBezierPath(control, nullptr, 4, nullptr, path);
  EXPECT_EQ(path.points, (std::vector<P>{{0, 0}, {100, 100}}));
  // Inner points beyond the ends make a curve that overshoots: it is
  // subdivided.
  const P backwards[4] = {{0, 0}, {-30, -30}, {130, 130}, {100, 100}};
  std::vector<P> reported;
  // The four points lie on one line, but -30 and 130 fall outside 0 to 100, so replacing the curve
  // by its chord would lose the overshoot at both ends.
  SubdivideBezier(backwards[0], backwards[1], backwards[2], backwards[3], 0, 0.26, 5, 1, Collect, &reported);
  EXPECT_FALSE(reported.empty());
}

TEST(StrokeCurves, FlattenReportsTheEndsAndFollowsTheScale) {
  const P c[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  std::vector<P> coarse, fine;
  FlattenBezier(c[0], c[1], c[2], c[3], 1, 0, 0, Collect, &coarse);
  FlattenBezier(c[0], c[1], c[2], c[3], 10, 0, 0, Collect, &fine);
  ASSERT_GE(coarse.size(), 3u);
  EXPECT_EQ(coarse.front(), c[0]);
  EXPECT_EQ(coarse.back(), c[3]);
  EXPECT_GT(fine.size(), coarse.size());
  // Every point lies near the curve's hull; the middle passes (50, 75).
  bool nearMiddle = false;
  // At parameter 0.5 the curve is at x = (3 * 100 + 100) / 8 = 50 and y = (3 * 100 + 3 * 100) / 8
  // = 75. One point within 3 of it is enough.
  for (const P& p : coarse) nearMiddle = nearMiddle || std::hypot(p.x - 50, p.y - 75) < 3;
  EXPECT_TRUE(nearMiddle);
}

TEST(StrokeCurves, RedToBlueFollowsArcLength) {
  TStrokeGradientStop stops[2];
  stops[0] = {0, eStrokeGradientColourAndAlpha, {{1, 0, 0, 1}}};
  stops[1] = {1, eStrokeGradientColourAndAlpha, {{0, 0, 1, 0.5f}}};
  TStrokeGradient gradient{stops, 2, 0};
  // Unequal segments: 10, 30, 60.
  TStrokeColour colours[4];
  double widths[4] = {3, 3, 3, 3};
  // Element k is the length of the segment that ends at point k, so the running sums 0, 10, 40 and
  // 100 over the total of 100 give positions 0, 0.1, 0.4 and 1. Spacing by index would put the
  // second point at a third.
  const double lengths[4] = {0, 10, 30, 60};
  ApplyStrokeGradient(&gradient, colours, widths, lengths, 4, 100);
  const double at[4] = {0, 0.1, 0.4, 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(colours[k].r, 1 - at[k], 1e-6) << k;
    EXPECT_NEAR(colours[k].b, at[k], 1e-6) << k;
    EXPECT_NEAR(colours[k].a, 1 - 0.5 * at[k], 1e-6) << k;
    EXPECT_EQ(widths[k], 3) << "no width stop: the path's widths stay";
  }
}

TEST(StrokeCurves, GradientUnitsAndWidthStops) {
  TStrokeGradientStop stops[2];
  stops[0].t = 0;
  stops[0].kind = eStrokeGradientWidth;
  stops[0].value.width = 2;
  stops[1].t = 20;
  stops[1].kind = eStrokeGradientWidth;
  stops[1].value.width = 6;
  const double lengths[3] = {0, 10, 30};
  // In pixels the positions are 0, 10 and 40: 10 is halfway between the stops and gives 4, while
  // 40 is past the last one and holds 6. As fractions, position 0.25 on the same 0 to 20 range
  // gives 2 + 4 * 0.25 / 20 = 2.05.
  struct Case {
    int8_t unit;
    double total;
    double expected[3];
  } const cases[] = {
      {1, 40, {2, 4, 6}},       // pixels: 0, 10 and past the last stop
      {0, 40, {2, 2.05, 2.2}},  // fractions 0, 0.25 and 1 of a 0..20 range
      {7, 40, {2, 2.05, 2.2}},  // an unknown unit counts as 0
      {0, 0, {2, 2, 2}},        // no length: every point at position 0
  };
  for (const Case& c : cases) {
    TStrokeGradient gradient{stops, 2, c.unit};
    TStrokeColour colours[3] = {{0.2f, 0.3f, 0.4f, 1}, {0.2f, 0.3f, 0.4f, 1}, {0.2f, 0.3f, 0.4f, 1}};
    double widths[3] = {9, 9, 9};
    ApplyStrokeGradient(&gradient, colours, widths, lengths, 3, c.total);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(widths[k], c.expected[k], 1e-9) << int(c.unit) << " " << c.total << " point " << k;
      EXPECT_EQ(colours[k], (TStrokeColour{0.2f, 0.3f, 0.4f, 1})) << "no colour stop";
    }
  }
}

TEST(StrokeCurves, OneColourOneWidthStrokesEveryPointAlike) {
  const P control[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  TStrokeVertexArray target;
  TStrokeOutput output;
  output.keep = true;
  output.target = &target;
  TStrokeOptions options;
  options.output = &output;
  options.joint = eStrokeJointBevel;
  TStrokeCurveOptions curve{&options};
  StrokeBezierOneColourOneWidth(control, 1, 0, 0, 1, 4, 4, &curve);
  ASSERT_GT(target.GetCount(), 0);
  EXPECT_EQ(target.GetCount() % 3, 0);
  for (int32_t i = 0; i < target.GetCount(); ++i) {
    const TStrokeColour c = target.GetColour(i);
    EXPECT_EQ(c.r, 1);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 0);
    const P p = target.GetPoint(i);
    // Width 4: t + R = 2.52 around a curve inside the control polygon.
    EXPECT_TRUE(p.x > -3 && p.x < 103 && p.y > -3 && p.y < 78) << p.x << "," << p.y;
  }
  // With the stroke skipped nothing is drawn or kept.
  TStrokePathStart skip{true, nullptr};
  // Clearing first makes a count of 0 speak for the skipped call alone.
  target.Clear();
  StrokeBezierPath(control, nullptr, 4, &curve, &skip);
  EXPECT_EQ(target.GetCount(), 0);
}

}  // namespace

}  // namespace stroke_curves_test
