/*
 * Strokes short polylines into vertex arrays and compares them, word for word, with runs stroked
 * directly, which pins where the driver splits a line and whether it picks smooth or sharp runs.
 * Each case collects its triangles through a TCollect, whose options lead through the output to
 * its own target. Other tests read that target for cap extents, whole triangles and finite
 * positions, and one checks how point, colour and width are interpolated along a segment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "render/stroke_polyline.h"

namespace stroke_polyline_test {

namespace {

using P = TStrokePoint;
const TStrokeColour kGrey{0.7f, 0.7f, 0.7f, 1};

// The pointers set in the constructor aim at members of the same object, so a copy would still
// write into the first object's target. Build it in place and keep it alive while its options are
// in use.
struct TCollect {
  TStrokeVertexArray target;
  TStrokeOutput output;
  TStrokeOptions options;
  TCollect() {
    output.keep = true;
    output.target = &target;
    options.output = &output;
  }
};

// A polyline whose heading turns by `degrees` at every interior point.
std::vector<P> Turning(int32_t n, double degrees, double length) {
  // The heading is raised after each push, so the first segment runs along x, and n points give n
  // - 1 segments with n - 2 turns.
  std::vector<P> points{{100, 100}};
  double heading = 0;
  for (int32_t i = 1; i < n; ++i) {
    points.push_back({points.back().x + length * std::cos(heading), points.back().y + length * std::sin(heading)});
    heading += degrees * std::numbers::pi / 180;
  }
  return points;
}

// The words hold positions and packed colours, so equality means the same vertices in the same
// order, bit for bit. A count mismatch ends this helper but not the test that called it.
void ExpectSameVertices(const TStrokeVertexArray& a, const TStrokeVertexArray& b, const char* name) {
  ASSERT_EQ(a.GetCount(), b.GetCount()) << name;
  EXPECT_EQ(a.GetWords(), b.GetWords()) << name;
}

// Width 6 gives t = 2.5 and r = 1.08, so a cap reaches 3.58 beyond its end and the 3.6 bounds
// leave a little room. Codes 11, 21 and 31 keep the cap at the start, at the end and at neither.
TEST(StrokePolyline, CapCodes) {
  struct Case {
    int8_t cap;
    bool beforeStart, pastEnd;
  } const cases[] = {
      {11, true, false}, {21, false, true}, {31, false, false}, {1, true, true}, {3, true, true}, {0, false, false},
  };
  for (const Case& c : cases) {
    TCollect out;
    out.options.cap = c.cap;
    StrokeLineOneColourOneWidth({0, 0}, {100, 0}, kGrey, 6, &out.options);
    double minX = 1e300, maxX = -1e300;
    for (int32_t i = 0; i < out.target.GetCount(); ++i) {
      minX = std::min(minX, out.target.GetPoint(i).x);
      maxX = std::max(maxX, out.target.GetPoint(i).x);
    }
    EXPECT_EQ(minX < -0.5, c.beforeStart) << int(c.cap) << " min " << minX;
    EXPECT_EQ(maxX > 100.5, c.pastEnd) << int(c.cap) << " max " << maxX;
    EXPECT_GE(minX, -3.6 - 1e-6);
    EXPECT_LE(maxX, 103.6 + 1e-6);
  }
}

// Which runs the driver makes: its output against runs stroked by hand.
TEST(StrokePolyline, RunsByTurnAndWidth) {
  // The segments of a case are equally long, so the given length is also the mean: at the same 12
  // degrees, width 8 over length 4 stays smooth while width 8 under length 40 turns sharp.
  struct Case {
    const char* name;
    double width;
    double length;
    bool smooth;
  } const cases[] = {
      {"width 5, 12 degrees", 5, 40, true},
      {"width 8 above the mean length", 8, 4, true},
      {"width 8 below the mean length", 8, 40, false},
  };
  for (const Case& c : cases) {
    const std::vector<P> points = Turning(6, 12, c.length);
    const std::vector<TStrokeColour> colours(points.size(), kGrey);
    const std::vector<double> widths(points.size(), c.width);
    const int32_t n = static_cast<int32_t>(points.size());
    TCollect driver, byHand;
    StrokePolyline(points.data(), colours.data(), widths.data(), n, &driver.options);
    (c.smooth ? StrokeSmoothRun : StrokeSharpRun)(points.data(), colours.data(), widths.data(), n, &byHand.options,
                                                  nullptr);
    ExpectSameVertices(driver.target, byHand.target, c.name);
  }
}

TEST(StrokePolyline, OneThinWidthIsOneSharpRun) {
  const std::vector<P> points = Turning(6, 3, 40);
  const std::vector<TStrokeColour> colours(points.size(), kGrey);
  const int32_t n = static_cast<int32_t>(points.size());
  TCollect driver, byHand;
  StrokePolylineOneWidth(points.data(), colours.data(), 1.0, n, &driver.options);
  TStrokeRunFlags flags;
  // Lets a single double stand for the whole width array. Without the flag the run would take
  // &width as an array of n elements and read past it.
  flags.constWidth = true;
  const double width = 1.0;
  StrokeSharpRun(points.data(), colours.data(), &width, n, &byHand.options, &flags);
  ExpectSameVertices(driver.target, byHand.target, "thin");
  // The same gentle turns at a width of 3 are one smooth run instead.
  TCollect wide, smooth;
  StrokePolylineOneWidth(points.data(), colours.data(), 3.0, n, &wide.options);
  const double three = 3.0;
  StrokeSmoothRun(points.data(), colours.data(), &three, n, &smooth.options, &flags);
  ExpectSameVertices(wide.target, smooth.target, "wide");
}

TEST(StrokePolyline, OneSharpPointSplitsIntoThreeRuns) {
  // P2 turns by 90 degrees, the others by 2.
  const std::vector<P> points{{0, 0}, {50, 0}, {100, 1.7}, {101.7, 51.7}, {103.4, 101.7}};
  const std::vector<TStrokeColour> colours(points.size(), kGrey);
  const std::vector<double> widths(points.size(), 6);
  TCollect driver, byHand;
  driver.options.cap = byHand.options.cap = eStrokeCapRound;
  StrokePolyline(points.data(), colours.data(), widths.data(), 5, &driver.options);
  TStrokeRunFlags first, middle, last;
  // Neighbouring runs overlap by one segment, covering points 0 to 2, 1 to 3 and 2 to 4. Ends that
  // meet another run are marked as joined and uncapped, which leaves the round caps to points 0
  // and 4.
  first.joinLast = first.noCapLast = true;
  middle.joinFirst = middle.joinLast = middle.noCapFirst = middle.noCapLast = true;
  last.joinFirst = last.noCapFirst = true;
  // The three runs append to one target and the comparison follows vertex order, so they must be
  // stroked from first to last.
  StrokeSmoothRun(points.data(), colours.data(), widths.data(), 3, &byHand.options, &first);
  StrokeSharpRun(points.data() + 1, colours.data() + 1, widths.data() + 1, 3, &byHand.options, &middle);
  StrokeSmoothRun(points.data() + 2, colours.data() + 2, widths.data() + 2, 3, &byHand.options, &last);
  ExpectSameVertices(driver.target, byHand.target, "three runs");
}

TEST(StrokePolyline, InterpolateStrokePoint) {
  const P points[2] = {{0, 0}, {10, 20}};
  const TStrokeColour colours[2] = {{1, 0, 0, 1}, {0, 0, 1, 0}};
  const double widths[2] = {2, 6};
  TStrokeRunFlags flags;
  // Halfway, each value is the plain mean, alpha included: widths 2 and 6 give 4. These numbers
  // are exact in binary, which permits EXPECT_EQ.
  struct Case {
    double parameter;
    P point;
    TStrokeColour colour;
    double width;
  } const cases[] = {
      {0, {0, 0}, {1, 0, 0, 1}, 2}, {0.5, {5, 10}, {0.5f, 0, 0.5f, 0.5f}, 4}, {1, {10, 20}, {0, 0, 1, 0}, 6}};
  for (const Case& c : cases) {
    P p;
    TStrokeColour colour;
    double width;
    InterpolateStrokePoint(points, colours, widths, flags, 0, c.parameter, p, colour, width);
    EXPECT_EQ(p, c.point) << c.parameter;
    EXPECT_EQ(colour, c.colour) << c.parameter;
    EXPECT_EQ(width, c.width) << c.parameter;
  }
  // With one colour and one width every parameter reads element 0.
  flags.constColour = flags.constWidth = true;
  P p;
  TStrokeColour colour;
  double width;
  InterpolateStrokePoint(points, colours, widths, flags, 0, 0.5, p, colour, width);
  EXPECT_EQ(colour, colours[0]);
  EXPECT_EQ(width, 2);
}

TEST(StrokePolyline, DegenerateInputIsAbsorbed) {
  const P same[4] = {{5, 5}, {5, 5}, {5, 5}, {5, 5}};
  const P nan[3] = {{0, 0}, {NAN, 3}, {4, 4}};
  for (int32_t n : {0, 1}) {
    TCollect out;
    StrokePolylineOneColourOneWidth(same, kGrey, 4, n, &out.options);
    EXPECT_EQ(out.target.GetCount(), 0) << n;
  }
  // Four equal points leave each segment without a direction, tried here with zero, thin, medium,
  // wide and negative widths.
  for (double w : {0.0, 0.3, 4.0, 12.0, -2.0}) {
    TCollect out;
    StrokePolylineOneColourOneWidth(same, kGrey, w, 4, &out.options);
    EXPECT_EQ(out.target.GetCount() % 3, 0);
    for (int32_t i = 0; i < out.target.GetCount(); ++i) {
      EXPECT_TRUE(std::isfinite(out.target.GetPoint(i).x) && std::isfinite(out.target.GetPoint(i).y)) << w;
    }
    // With a NaN point the test still demands whole triangles, but not finite positions.
    TCollect withNan;
    StrokePolylineOneColourOneWidth(nan, kGrey, w, 3, &withNan.options);
    EXPECT_EQ(withNan.target.GetCount() % 3, 0);
  }
}

}  // namespace

}  // namespace stroke_polyline_test
