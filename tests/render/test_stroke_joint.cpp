#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/stroke_joint.h"

namespace stroke_joint_test {

namespace {

using P = TStrokePoint;
const TStrokeColour kGrey{0.7f, 0.7f, 0.7f, 1};

TStrokeAnchor Joint(P a, P b, P c, double w) {
  TStrokeAnchor anchor;
  anchor.points[0] = a;
  anchor.points[1] = b;
  anchor.points[2] = c;
  for (int i = 0; i < 3; ++i) {
    anchor.colours[i] = kGrey;
    anchor.widths[i] = w;
  }
  return anchor;
}

// P1 at the origin, P0 to the left, P2 turned so that the interior angle at
// P1 is `degrees`.
TStrokeAnchor Angle(double degrees, double w, double second = 50) {
  const double a = degrees * std::numbers::pi / 180;
  return Joint({-50, 0}, {0, 0}, {-second * std::cos(a), -second * std::sin(a)}, w);
}

double MinX(const TStrokeVertexArray& v) {
  double m = 1e300;
  for (int32_t i = 0; i < v.GetCount(); ++i) m = std::min(m, v.GetPoint(i).x);
  return m;
}
double MaxX(const TStrokeVertexArray& v) {
  double m = -1e300;
  for (int32_t i = 0; i < v.GetCount(); ++i) m = std::max(m, v.GetPoint(i).x);
  return m;
}

void ExpectWellFormed(const TStrokeVertexArray& v, const char* name) {
  EXPECT_EQ(v.GetMode(), TStrokeVertexArray::kTriangleList) << name;
  EXPECT_EQ(v.GetCount() % 3, 0) << name;
  for (int32_t i = 0; i < v.GetCount(); ++i) {
    const P p = v.GetPoint(i);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << name << " vertex " << i;
  }
}

TEST(StrokeJoint, NarrowMiterBecomesBevel) {
  struct Case {
    double degrees;
    int8_t joint;
    int8_t expected;
  } const cases[] = {
      {10, eStrokeJointMiter, eStrokeJointBevel}, {11, eStrokeJointMiter, eStrokeJointBevel},
      {12, eStrokeJointMiter, eStrokeJointMiter}, {90, eStrokeJointMiter, eStrokeJointMiter},
      {10, eStrokeJointRound, eStrokeJointRound}, {90, eStrokeJointBevel, eStrokeJointBevel},
  };
  for (const Case& c : cases) {
    TStrokeOptions o;
    o.joint = c.joint;
    TStrokeAnchor anchor = Angle(c.degrees, 6);
    StrokeJoint(anchor, &o, false, false);
    EXPECT_EQ(anchor.ends[1].style, c.expected) << c.degrees << " degrees, joint " << int(c.joint);
    ExpectWellFormed(anchor.triangles, "angle");
  }
}

TEST(StrokeJoint, CollinearPointsTakeTheStraightFallback) {
  for (int8_t joint : {eStrokeJointMiter, eStrokeJointBevel, eStrokeJointRound}) {
    TStrokeOptions o;
    o.joint = joint;
    TStrokeAnchor anchor = Joint({0, 0}, {50, 0}, {100, 0}, 6);
    StrokeJoint(anchor, &o, false, false);
    const TStrokeEnd& e1 = anchor.ends[1];
    EXPECT_EQ(e1.style, eStrokeJointMiter) << int(joint);
    EXPECT_EQ(e1.miter, e1.core);
    EXPECT_EQ(e1.miterFringe, e1.fringe);
    // The second segment's normal, of length t.
    EXPECT_NEAR(std::fabs(e1.core.y), e1.t, 1e-9);
    EXPECT_NEAR(e1.core.x, 0, 1e-9);
    ExpectWellFormed(anchor.triangles, "straight");
    // Nothing leaves the band of the straight line.
    for (int32_t i = 0; i < anchor.triangles.GetCount(); ++i) {
      EXPECT_LE(std::fabs(anchor.triangles.GetPoint(i).y), e1.t + e1.r + 1e-6);
    }
  }
}

TEST(StrokeJoint, ThinMiddleWidthStrokesTwoSegments) {
  struct Case {
    double width;
    double feathering;  // 0: no feathering
    bool twoSegments;
  } const cases[] = {
      {1.5, 0, true}, {1.59, 0, true}, {1.61, 0, false}, {1.39, 0.2, true}, {1.41, 0.2, false},
  };
  for (const Case& c : cases) {
    TStrokeOptions o;
    o.feather = c.feathering != 0;
    o.feathering = c.feathering;
    TStrokeAnchor anchor = Angle(90, c.width);
    StrokeJoint(anchor, &o, false, false);
    // Two capless segments are six triangles each and leave the joint's
    // records untouched.
    const bool segments =
        anchor.triangles.GetCount() == 36 && anchor.ends[1].miter == P() && anchor.ends[2].core == P();
    EXPECT_EQ(segments, c.twoSegments) << c.width << " feathering " << c.feathering;
    ExpectWellFormed(anchor.triangles, "thin");
  }
}

TEST(StrokeJoint, FoldBackStrokesOneSegment) {
  // The return ends within the first segment: the first segment alone.
  TStrokeAnchor within = Joint({0, 0}, {100, 0}, {50, 0}, 6);
  StrokeJoint(within, nullptr, false, false);
  ExpectWellFormed(within.triangles, "within");
  EXPECT_NEAR(MinX(within.triangles), 0, 1e-9);
  EXPECT_NEAR(MaxX(within.triangles), 100, 1e-9);
  // The return goes beyond the first point: the second segment alone.
  TStrokeAnchor beyond = Joint({0, 0}, {100, 0}, {-50, 0}, 6);
  StrokeJoint(beyond, nullptr, false, false);
  ExpectWellFormed(beyond.triangles, "beyond");
  EXPECT_NEAR(MinX(beyond.triangles), -50, 1e-9);
  // The butt cap at the turning point keeps the stroke inside it.
  EXPECT_NEAR(MaxX(beyond.triangles), 100, 1e-9);
  // A round joint gives the turning point a round cap, which reaches past it.
  TStrokeOptions round;
  round.joint = eStrokeJointRound;
  TStrokeAnchor rounded = Joint({0, 0}, {100, 0}, {-50, 0}, 6);
  StrokeJoint(rounded, &round, false, false);
  EXPECT_GT(MaxX(rounded.triangles), 102);
}

TEST(StrokeJoint, ShortSecondSegmentIsFringeDegenerateWithACutCap) {
  // A long first segment and a second one shorter than the width: the first
  // segment's inner fringe edge crosses the second one's end.
  TStrokeAnchor anchor = Angle(45, 12, 8);
  StrokeJoint(anchor, nullptr, false, true);
  const TStrokeEnd& e1 = anchor.ends[1];
  EXPECT_TRUE(e1.fringeDegenerate);
  EXPECT_TRUE(e1.longFirst);
  EXPECT_TRUE(e1.cutCap);
  EXPECT_GT(e1.ratio, 0);
  EXPECT_LE(e1.ratio, 1);
  ExpectWellFormed(anchor.triangles, "short");
  // The same turn with two long segments is not degenerate.
  TStrokeAnchor plain = Angle(45, 12, 50);
  StrokeJoint(plain, nullptr, false, true);
  EXPECT_FALSE(plain.ends[1].fringeDegenerate);
  EXPECT_FALSE(plain.ends[1].coreDegenerate);
}

TEST(StrokeJoint, EveryStyleStaysFiniteWithFadedFringes) {
  const int8_t caps[] = {eStrokeCapButt, eStrokeCapRound, eStrokeCapSquare, eStrokeCapOuterButt};
  const int8_t joints[] = {eStrokeJointMiter, eStrokeJointBevel, eStrokeJointRound};
  const double angles[] = {1, 30, 90, 150, 179.99};
  const double feathering[] = {1, 0, 2};  // 0: a zero fringe
  for (int8_t cap : caps) {
    for (int8_t joint : joints) {
      for (double a : angles) {
        for (double f : feathering) {
          TStrokeOptions o;
          o.cap = cap;
          o.joint = joint;
          o.feather = true;
          o.feathering = f;
          TStrokeAnchor anchor = Angle(a, 7, a > 100 ? 3 : 50);
          StrokeJoint(anchor, &o, true, true);
          ExpectWellFormed(anchor.triangles, "styles");
          EXPECT_GT(anchor.triangles.GetCount(), 0);
          // Every vertex lies near P1's piece: within the miter reach.
          for (int32_t i = 0; i < anchor.triangles.GetCount(); ++i) {
            const P p = anchor.triangles.GetPoint(i);
            EXPECT_LT(std::hypot(p.x, p.y), 60 + (4.5 + 2.2) / std::sin(a * std::numbers::pi / 360))
                << int(cap) << " " << int(joint) << " " << a << " " << f;
          }
        }
      }
    }
  }
}

TEST(StrokeJoint, CoincidentPointsDoNotCrash) {
  TStrokeAnchor anchor = Joint({5, 5}, {5, 5}, {5, 5}, 4);
  StrokeJoint(anchor, nullptr, true, true);
  ExpectWellFormed(anchor.triangles, "coincident");
  TStrokeAnchor nan = Joint({0, 0}, {NAN, 1}, {3, 3}, 4);
  StrokeJoint(nan, nullptr, true, true);
  EXPECT_EQ(nan.triangles.GetCount() % 3, 0);
}

TEST(StrokeJoint, OrientLikeReference) {
  // The test point lies to the right of the base.
  struct Case {
    P v;
    P expected;
  } const cases[] = {{{0, 1}, {0, 1}}, {{0, -1}, {0, 1}}, {{1, 1}, {1, 1}}, {{-1, -1}, {1, 1}}};
  for (const Case& c : cases) {
    P v = c.v;
    OrientLikeReference(v, {1, 1}, {0, 0}, {5, 0});
    EXPECT_EQ(v, c.expected) << c.v.x << "," << c.v.y;
  }
}

}  // namespace

}  // namespace stroke_joint_test
