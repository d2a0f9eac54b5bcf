/*
 * Checks how a stroke width becomes a core half-width t and a fringe width r, first for the bare
 * width and then with feathering options, which may scale r but must leave t as the bare width
 * gives it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/stroke_options.h"

namespace stroke_options_test {

namespace {

// Up to width 1 the pair is held at (0.05, 0.768); from there it runs linearly to (0.38, 1.08) at
// width 2, so 1.5 gives the means 0.215 and 0.924. Beyond 2 the fringe stays at 1.08 and t grows.
// Negative widths and NaN fall back to (1, 0).
TEST(StrokeWidth, CoreAndFringe) {
  struct Case {
    double w, t, r;
  } const cases[] = {
      {0, 0.05, 0.768}, {0.5, 0.05, 0.768}, {1, 0.05, 0.768}, {1.5, 0.215, 0.924}, {1.999, 0.37967, 1.07969},
      {2, 0.38, 1.08},  {2.5, 0.67, 1.08},  {3.5, 1.2, 1.08}, {4.5, 1.67, 1.08},   {5.5, 2.2, 1.08},
      {6, 2.5, 1.08},   {10, 4.5, 1.08},    {-0.5, 1, 0},     {-3, 1, 0},
  };
  for (const Case& c : cases) {
    // No case expects -1, so an output left unwritten fails the check.
    double t = -1, r = -1;
    CoreAndFringeForWidth(c.w, t, r);
    EXPECT_NEAR(t, c.t, 1e-5) << c.w;
    EXPECT_NEAR(r, c.r, 1e-5) << c.w;
  }
  double t = -1, r = -1;
  CoreAndFringeForWidth(std::numeric_limits<double>::quiet_NaN(), t, r);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(r, 0);
}

TEST(StrokeWidth, Feathering) {
  TStrokeOptions feathered;
  feathered.feather = true;
  feathered.feathering = 2;
  TStrokeOptions atCore = feathered;
  atCore.noFeatherAtCore = true;
  TStrokeOptions off = feathered;
  off.feather = false;
  TStrokeOptions one = feathered;
  one.feathering = 1;
  // Feathering 2 doubles r: 1.08 becomes 2.16, and a thin line's 0.768 becomes 1.536.
  struct Case {
    const char* name;
    const TStrokeOptions* options;
    double w, r;
  } const cases[] = {
      {"doubled", &feathered, 2, 2.16},         {"doubled wide", &feathered, 10, 2.16},
      {"doubled thin", &feathered, 0.5, 1.536}, {"not at the core", &atCore, 10, 1.08},
      {"feather off", &off, 10, 1.08},          {"feathering 1", &one, 10, 1.08},
      {"no options", nullptr, 10, 1.08},
  };
  for (const Case& c : cases) {
    double t = -1, r = -1;
    CoreAndFringeForWidth(c.w, c.options, t, r);
    EXPECT_NEAR(r, c.r, 1e-9) << c.name;
    double plainT, plainR;
    CoreAndFringeForWidth(c.w, plainT, plainR);
    EXPECT_EQ(t, plainT) << c.name << ": the core never changes";
  }
  // The defaults are all zero.
  const TStrokeOptions defaults;
  EXPECT_EQ(defaults.output, nullptr);
  EXPECT_EQ(defaults.joint, eStrokeJointMiter);
  EXPECT_EQ(defaults.cap, eStrokeCapButt);
  EXPECT_FALSE(defaults.feather);
  EXPECT_EQ(defaults.feathering, 0);
}

}  // namespace

}  // namespace stroke_options_test
