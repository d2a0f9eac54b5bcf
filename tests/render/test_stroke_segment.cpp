/*
 * Strokes single segments held in a TStrokeAnchor and examines what comes back. StrokeSegment
 * reads the anchor's points, colours and widths, may move both points to snap a thin line to the
 * pixels, records t, r and offsets for each end, and leaves the triangles in the anchor's own
 * array. The tests measure those triangles with ExtentOf, count them and read their alpha, for
 * snapping, caps, unequal widths and zero length. SegmentVectors is then called directly to check
 * the same snapping and the vectors on their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/stroke_arcs.h"
#include "render/stroke_segment.h"

namespace stroke_segment_test {

namespace {

using P = TStrokePoint;
const TStrokeColour kGrey{0.7f, 0.7f, 0.7f, 1};

// A w1 of -100 is a marker for "same as w0", compared exactly. Other negative widths, such as the
// -2 used below, pass through unchanged.
TStrokeAnchor Segment(P a, P b, double w0, double w1 = -100) {
  TStrokeAnchor anchor;
  anchor.points[0] = a;
  anchor.points[1] = b;
  anchor.colours[0] = anchor.colours[1] = kGrey;
  anchor.widths[0] = w0;
  anchor.widths[1] = w1 == -100 ? w0 : w1;
  return anchor;
}

// Starts inside out, so the first vertex sets all four bounds; an empty array leaves each minimum
// above its maximum.
struct TExtent {
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
};

TExtent ExtentOf(const TStrokeVertexArray& a) {
  TExtent e;
  for (int32_t i = 0; i < a.GetCount(); ++i) {
    const P p = a.GetPoint(i);
    e.minX = std::min(e.minX, p.x);
    e.maxX = std::max(e.maxX, p.x);
    e.minY = std::min(e.minY, p.y);
    e.maxY = std::max(e.maxY, p.y);
  }
  return e;
}

// A vertical line at x = 10 with width 1 moves to 10.5 and gets t = 0.5 and r = 0, which fills the
// pixel column from 10 to 11 with no fringe. Lines off the whole pixel, slanted, of width 0 or 2,
// or with a doubled fringe stay where they are.
TEST(StrokeSegment, PixelSnapping) {
  TStrokeOptions feather1, feather2, notAtCore;
  feather1.feather = feather2.feather = notAtCore.feather = true;
  feather1.feathering = 1;
  feather2.feathering = notAtCore.feathering = 2;
  notAtCore.noFeatherAtCore = true;
  struct Case {
    const char* name;
    P a, b;
    double w;
    const TStrokeOptions* options;
    P movedA;
    double t, r;
  } const cases[] = {
      {"vertical, width 1", {10, 10}, {10, 50}, 1, nullptr, {10.5, 10}, 0.5, 0},
      {"off the pixel edge", {10.3, 10}, {10.3, 50}, 1, nullptr, {10.3, 10}, 0.05, 0.768},
      {"horizontal, width 0.8", {10, 20}, {60, 20}, 0.8, nullptr, {10, 20.5}, 0.5, 0},
      {"vertical, width 2", {10, 10}, {10, 50}, 2, nullptr, {10, 10}, 0.38, 1.08},
      {"width 0", {10, 10}, {10, 50}, 0, nullptr, {10, 10}, 0.05, 0.768},
      {"slanted", {10, 10}, {20, 50}, 1, nullptr, {10, 10}, 0.05, 0.768},
      {"feathering 1 still snaps", {10, 10}, {10, 50}, 1, &feather1, {10.5, 10}, 0.5, 0},
      {"feathering 2 widens instead", {10, 10}, {10, 50}, 1, &feather2, {10, 10}, 0.05, 1.536},
      {"not at the core: snaps", {10, 10}, {10, 50}, 1, &notAtCore, {10.5, 10}, 0.5, 0},
  };
  for (const Case& c : cases) {
    TStrokeAnchor anchor = Segment(c.a, c.b, c.w);
    StrokeSegment(anchor, c.options, false, false, -1);
    EXPECT_EQ(anchor.points[0], c.movedA) << c.name;
    EXPECT_EQ(anchor.points[1].x - anchor.points[0].x, c.b.x - c.a.x) << c.name << ": both points move";
    EXPECT_NEAR(anchor.ends[0].t, c.t, 1e-6) << c.name;
    EXPECT_NEAR(anchor.ends[0].r, c.r, 1e-6) << c.name;
    // Three quads of two triangles each: the core and one fringe on either side. The count holds
    // even when snapping makes r zero.
    EXPECT_EQ(anchor.triangles.GetCount(), 18) << c.name;
    // Everything within t + r of the centre line.
    const TExtent e = ExtentOf(anchor.triangles);
    // On a vertical line x runs straight across the stroke, so its extent is the centre plus or
    // minus t + r. On the others it would mix in the segment's length.
    if (c.a.x == c.b.x) {
      EXPECT_NEAR(e.minX, c.movedA.x - c.t - c.r, 1e-5) << c.name;
      EXPECT_NEAR(e.maxX, c.movedA.x + c.t + c.r, 1e-5) << c.name;
    }
  }
}

TEST(StrokeSegment, CapExtents) {
  // Width 4: t = 1.44, r = 1.08, never snapped.
  const double reach = 1.44 + 1.08;
  TStrokeOptions feathered;
  feathered.feather = true;
  feathered.feathering = 2;
  // Holds r at 1.08 along the sides, so every case shares the sideways reach of 2.52 and the
  // feathering shows in the cap alone.
  feathered.noFeatherAtCore = true;
  TStrokeOptions notAtCap = feathered;
  notAtCap.noFeatherAtCap = true;
  // The square cap ends at 10 - 2.52 = 7.48 and at 52.52. An outer butt goes 1 beyond the end, 2
  // when feathering doubles it, and 1 again with noFeatherAtCap. Two caps of 12 vertices each on
  // top of the body's 18 make 42.
  struct Case {
    const char* name;
    int8_t cap;
    const TStrokeOptions* base;
    double top, bottom;
    int32_t vertices;
  } const cases[] = {
      {"butt keeps inside the ends", eStrokeCapButt, nullptr, 10, 50, 42},
      {"square lengthens by t + r", eStrokeCapSquare, nullptr, 10 - reach, 50 + reach, 42},
      {"outer butt puts the fringe beyond", eStrokeCapOuterButt, nullptr, 9, 51, 42},
      {"outer butt, cap feathered", eStrokeCapOuterButt, &feathered, 8, 52, 42},
      {"outer butt, cap not feathered", eStrokeCapOuterButt, &notAtCap, 9, 51, 42},
  };
  for (const Case& c : cases) {
    TStrokeOptions o = c.base ? *c.base : TStrokeOptions();
    o.cap = c.cap;
    TStrokeAnchor anchor = Segment({10, 10}, {10, 50}, 4);
    StrokeSegment(anchor, &o, true, true, -1);
    const TExtent e = ExtentOf(anchor.triangles);
    EXPECT_NEAR(e.minY, c.top, 1e-5) << c.name;
    EXPECT_NEAR(e.maxY, c.bottom, 1e-5) << c.name;
    EXPECT_NEAR(e.minX, 10 - reach, 1e-5) << c.name;
    EXPECT_NEAR(e.maxX, 10 + reach, 1e-5) << c.name;
    EXPECT_EQ(anchor.triangles.GetCount(), c.vertices) << c.name;
  }
  // A cap only where asked, and the end style given apart from the options.
  TStrokeOptions square;
  square.cap = eStrokeCapSquare;
  TStrokeAnchor anchor = Segment({10, 10}, {10, 50}, 4);
  // The last argument wins over the options' cap: the end reaches 51, not the square's 52.52.
  // Passing -1, as the calls above do, leaves the choice to the options.
  StrokeSegment(anchor, &square, false, true, eStrokeCapOuterButt);
  const TExtent e = ExtentOf(anchor.triangles);
  EXPECT_NEAR(e.minY, 10, 1e-5);
  EXPECT_NEAR(e.maxY, 51, 1e-5);
  EXPECT_EQ(anchor.capStart, P());
  EXPECT_EQ(anchor.capEnd, (P{0, 1}));
  EXPECT_EQ(anchor.ends[1].style, eStrokeCapOuterButt);
}

TEST(StrokeSegment, RoundCaps) {
  TStrokeOptions round;
  round.cap = eStrokeCapRound;
  TStrokeAnchor anchor = Segment({100, 100}, {200, 100}, 5);  // t 1.9, r 1.08
  StrokeSegment(anchor, &round, true, true, -1);
  const TStrokeVertexArray& a = anchor.triangles;
  EXPECT_EQ(a.GetCount() % 3, 0);
  EXPECT_GT(a.GetCount(), 42);
  const double reach = 1.9 + 1.08;
  // Arc vertices lie one step apart and need not hit the outermost point, so the extent may fall
  // short of the reach, though by no more than the factor cos(step) allows.
  const float step = RoundStep(1.9f, 1.08f);
  const TExtent e = ExtentOf(a);
  // The caps are half discs reaching t + r beyond the ends.
  EXPECT_LE(e.minX, 100 - reach * std::cos(step) + 1e-4);
  EXPECT_GE(e.minX, 100 - reach - 1e-4);
  EXPECT_LE(e.maxX, 200 + reach + 1e-4);
  EXPECT_GE(e.maxX, 200 + reach * std::cos(step) - 1e-4);
  for (int32_t i = 0; i < a.GetCount(); ++i) {
    const P p = a.GetPoint(i);
    // Clamping x finds the closest point of the centre line, so this is the distance to the line
    // along the body and to the end point within a cap.
    const double nearest = std::hypot(p.x - std::clamp(p.x, 100.0, 200.0), p.y - 100);
    EXPECT_LE(nearest, reach + 1e-4) << i;
    // Opaque only within the core.
    if (nearest > 1.9 + 1e-4) {
      EXPECT_EQ(a.GetColour(i).a, 0) << i;
    }
  }
}

TEST(StrokeSegment, FringeFadesAndThinLinesFadeTheirColour) {
  TStrokeAnchor anchor = Segment({10, 10}, {10, 50}, 4);
  StrokeSegment(anchor, nullptr, false, false, -1);
  const TStrokeVertexArray& a = anchor.triangles;
  ASSERT_EQ(a.GetCount(), 18);
  int faded = 0;
  for (int32_t i = 0; i < a.GetCount(); ++i) {
    const double across = std::fabs(a.GetPoint(i).x - 10);
    if (across > 1.44 + 1e-5) {
      EXPECT_EQ(a.GetColour(i).a, 0) << i;
      ++faded;
    } else {
      EXPECT_EQ(a.GetColour(i).a, 1) << i;
    }
  }
  // A fringe quad stores six vertices for four corners. Its outer edge accounts for three of them,
  // as one of its two corners belongs to both triangles; two fringes make six.
  EXPECT_EQ(faded, 6);

  // At x = 10.3 the line cannot snap. Its alpha becomes 0.5 x 255 = 127.5, cut to 127, in the top
  // byte of the first vertex's third word.
  TStrokeAnchor thin = Segment({10.3, 10}, {10.3, 50}, 0.5);
  StrokeSegment(thin, nullptr, false, false, -1);
  EXPECT_EQ(thin.triangles.GetWords()[2] >> 24, 127u) << "alpha 1 x width 0.5";
  EXPECT_EQ(thin.colours[0].a, 1) << "the anchor's colours stay";
}

TEST(StrokeSegment, WidthsAtBothEnds) {
  TStrokeAnchor anchor = Segment({10, 10}, {10, 50}, 4, 8);
  StrokeSegment(anchor, nullptr, false, false, -1);
  EXPECT_NEAR(anchor.ends[0].t, 1.44, 1e-6);
  EXPECT_NEAR(anchor.ends[1].t, 3.5, 1e-6);
  // The offset is the unit direction (0, 1) turned to (-1, 0) and scaled by this end's t.
  EXPECT_EQ(anchor.ends[1].core, (P{-3.5, 0}));
  // A thin end of a vertical segment on a whole pixel snaps both points.
  TStrokeAnchor snapped = Segment({10, 10}, {10, 50}, 4, 1);
  StrokeSegment(snapped, nullptr, false, false, -1);
  EXPECT_EQ(snapped.points[0].x, 10.5);
  EXPECT_EQ(snapped.points[1].x, 10.5);
  EXPECT_EQ(snapped.ends[1].t, 0.5f);
  // The wide end moves along with the thin one but keeps the t of its own width.
  EXPECT_NEAR(snapped.ends[0].t, 1.44, 1e-6);
}

// With equal end points there is no direction to normalise. A division by the zero length would
// put NaN or infinity into the vertices, which the isfinite checks would catch.
TEST(StrokeSegment, DegenerateSegmentsStayFinite) {
  for (int8_t cap : {eStrokeCapButt, eStrokeCapRound, eStrokeCapSquare, eStrokeCapOuterButt}) {
    for (double w : {0.0, 0.3, 1.0, 7.0, -2.0}) {
      TStrokeOptions o;
      o.cap = cap;
      TStrokeAnchor anchor = Segment({5, 5}, {5, 5}, w);
      StrokeSegment(anchor, &o, true, true, -1);
      EXPECT_EQ(anchor.triangles.GetCount() % 3, 0);
      for (int32_t i = 0; i < anchor.triangles.GetCount(); ++i) {
        const P p = anchor.triangles.GetPoint(i);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << int(cap) << " " << w;
      }
    }
  }
}

TEST(StrokeSegment, SegmentVectors) {
  P a{10, 10}, b{10, 50};
  double t = 0, r = 0, length = 0;
  P unit, core, fringe;
  SegmentVectors(a, b, 1, nullptr, true, &t, &r, &unit, &length, &core, &fringe);
  EXPECT_EQ(a, (P{10.5, 10}));
  EXPECT_EQ(b, (P{10.5, 50}));
  EXPECT_EQ(t, 0.5);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(unit, (P{0, 1}));
  EXPECT_EQ(length, 40);
  EXPECT_EQ(core, (P{-0.5, 0}));
  EXPECT_EQ(fringe, (P{0, 0}));
  P c{10, 10}, d{10, 50};
  // With the fifth argument false the points stay put and r is that of an unsnapped thin line.
  // Outputs that are not wanted are passed as null. Since c and d remain on the whole pixel, the
  // next call shows that feathering 2 alone prevents the move.
  SegmentVectors(c, d, 1, nullptr, false, &t, &r, nullptr, nullptr, nullptr, &fringe);
  EXPECT_EQ(c, (P{10, 10}));
  EXPECT_NEAR(r, 0.768, 1e-12);
  EXPECT_NEAR(fringe.x, -0.768, 1e-12);
  TStrokeOptions feathered;
  feathered.feather = true;
  feathered.feathering = 2;
  SegmentVectors(c, d, 1, &feathered, true, nullptr, &r, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(c, (P{10, 10}));
  EXPECT_NEAR(r, 1.536, 1e-12);
  P e{3, 3}, f{3, 3};
  SegmentVectors(e, f, 5, nullptr, true, nullptr, nullptr, &unit, &length, nullptr, nullptr);
  EXPECT_EQ(unit, (P{0, 0}));
  EXPECT_EQ(length, 0);
}

}  // namespace

}  // namespace stroke_segment_test
