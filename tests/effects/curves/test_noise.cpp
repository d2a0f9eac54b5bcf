/*
 * Tests gradient noise in one to four dimensions, with and without periods, and simplex noise in
 * one and two. A few results are compared with worked numbers; the rest is checked by property:
 * zero at whole coordinates, repetition after a period, and finite, bounded results for huge
 * input. Infinite and NaN input has to give 0. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <set>

#include "effects/curves/noise.h"

namespace {

// The first 256 entries must all differ, since a repeated value would leave another one out. The
// second half copies the first, so the sum of two byte-sized numbers can index the table without
// wrapping.
TEST(Noise, PermutationTable) {
  std::set<int> values(NoisePermutation, NoisePermutation + 256);
  EXPECT_EQ(values.size(), 256u);
  const uint8_t start[] = {151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(NoisePermutation[i], start[i]);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(NoisePermutation[i], NoisePermutation[i + 256]);
}

// At a whole coordinate the distance to the cell corner is 0, and so is the gradient's
// contribution, whatever the table holds. The ranges include negative cells, and the periods do
// not change this.
TEST(Noise, ZeroAtLatticePoints) {
  for (int a = -3; a <= 3; ++a) {
    for (int b = -2; b <= 2; ++b) {
      const float x = static_cast<float>(a), y = static_cast<float>(b);
      EXPECT_EQ(PerlinNoise1D(x), 0.0f);
      EXPECT_EQ(PerlinNoise2D(x, y), 0.0f);
      EXPECT_EQ(PerlinNoise3D(x, y, x + y), 0.0f);
      EXPECT_EQ(PerlinNoise4D(x, y, -x, 7), 0.0f);
      EXPECT_EQ(PeriodicPerlinNoise2D(x, y, 3, 4), 0.0f);
      EXPECT_EQ(PeriodicPerlinNoise4D(x, y, 1, 2, 5, 5, 5, 5), 0.0f);
    }
  }
  EXPECT_EQ(SimplexNoise1D(0), 0.0f);
}

// Expected values worked out apart from this code, in double precision,
// from the formulas and the permutation table.
TEST(Noise, WorkedValues) {
  struct {
    const char* what;
    float value, expected;
  } rows[] = {
      {"Perlin 1D (0.5)", PerlinNoise1D(0.5f), 0.188f * 1.75f},
      {"Perlin 2D (1.25, -0.75)", PerlinNoise2D(1.25f, -0.75f), -0.22356571769714356f},
      {"Perlin 3D (0.25, 0.5, 0.75)", PerlinNoise3D(0.25f, 0.5f, 0.75f), 0.1387152328491211f},
      {"simplex 1D (0.5)", SimplexNoise1D(0.5f), 0.437431640625f},
      {"simplex 1D (-1.3)", SimplexNoise1D(-1.3f), -0.49983554774999994f},
      {"simplex 2D (0.3, 0.7)", SimplexNoise2D(0.3f, 0.7f), -0.15998784746996722f},
      {"simplex 2D (-2.1, 5.4)", SimplexNoise2D(-2.1f, 5.4f), 0.34028132986068566f},
  };
  // The tolerance leaves room for float rounding against expected values computed in double.
  for (const auto& r : rows) EXPECT_NEAR(r.value, r.expected, 2e-5) << r.what;
  // 151 and 160 are the first two table entries. Their gradients at distance 0.5 and -0.5 are 4
  // and -0.5, and the midpoint of these is the 1.75 in the Perlin 1D (0.5) row.
  EXPECT_FLOAT_EQ(Grad1(151, 0.5f), 4);
  EXPECT_FLOAT_EQ(Grad1(160, -0.5f), -0.5f);
  EXPECT_FLOAT_EQ(Grad2(6, 1, 3), 3 - 2);  // h 6: u = y, v = x, v doubled and negated
  EXPECT_FLOAT_EQ(Grad2(1, 1, 3), -1 + 6);
  // The third coordinate takes no part for this hash, just as the first takes none in the Grad4
  // case below.
  EXPECT_FLOAT_EQ(Grad3(12, 1, 2, 3), 2 + 1);
  EXPECT_FLOAT_EQ(Grad4(31, 1, 2, 3, 4), -2 - 3 - 4);
}

TEST(Noise, PeriodsHoldAcrossZero) {
  for (float x = -9.0f; x < 9.0f; x += 0.37f) {
    // Starting at -9, the pairs x and x + 4 lie below, across and above zero. The sum is rounded
    // in float, so the values are compared with a tolerance.
    EXPECT_NEAR(PeriodicPerlinNoise1D(x + 4, 4), PeriodicPerlinNoise1D(x, 4), 1e-5) << x;
    // A negative period acts like its absolute value.
    EXPECT_NEAR(PeriodicPerlinNoise1D(x + 4, -4), PeriodicPerlinNoise1D(x, 4), 1e-5) << x;
    for (float y = -5.0f; y < 5.0f; y += 1.3f) {
      const float v = PeriodicPerlinNoise2D(x, y, 3, 5);
      // Each comparison shifts a single axis by its own period, so a mix-up of the periods 3 and 5
      // would show.
      EXPECT_NEAR(PeriodicPerlinNoise2D(x + 3, y, 3, 5), v, 1e-5) << x << "," << y;
      EXPECT_NEAR(PeriodicPerlinNoise2D(x, y - 5, 3, 5), v, 1e-5) << x << "," << y;
      EXPECT_NEAR(PeriodicPerlinNoise3D(x + 2, y, 0.3f, 2, 1, 1), PeriodicPerlinNoise3D(x, y, 0.3f, 2, 1, 1), 1e-5);
      EXPECT_NEAR(PeriodicPerlinNoise4D(x, y, 0.3f, 0.6f + 6, 9, 9, 9, 6),
                  PeriodicPerlinNoise4D(x, y, 0.3f, 0.6f, 9, 9, 9, 6), 1e-5);
    }
    // A period of 0 means none; 256 is the table's own period.
    EXPECT_EQ(PeriodicPerlinNoise1D(x, 0), PerlinNoise1D(x));
    EXPECT_EQ(PeriodicPerlinNoise2D(x, 0.5f, 0, 256), PerlinNoise2D(x, 0.5f));
  }
}

// Whole coordinates past 2^24, where the float c - 1 of a cell index rounds:
// the fraction must stay in [0, 1] and the noise in range.
TEST(Noise, WholeCoordinatesPastFloatPrecision) {
  // From 2^24 on, neighbouring floats are at least 2 apart, so all of these are whole numbers and
  // c - 1 cannot be represented.
  for (float c : {-16777218.0f, -26711958.0f, -33554438.0f, 16777218.0f, 26711958.0f}) {
    EXPECT_EQ(PerlinNoise1D(c), 0.0f) << c;
    EXPECT_EQ(SimplexNoise1D(c), 0.0f) << c;
    for (float other : {0.25f, 0.5f, 0.75f}) {
      // The second coordinate is fractional, so the result need not be 0. A wrong fraction would
      // be magnified by the fade polynomial and push it out of this bound.
      EXPECT_LE(std::fabs(PerlinNoise2D(c, other)), 1.0f) << c;
      EXPECT_LE(std::fabs(PerlinNoise4D(other, c, other, c)), 1.0f) << c;
      EXPECT_LE(std::fabs(PeriodicPerlinNoise3D(c, other, other, 5, 6, 7)), 1.0f) << c;
      EXPECT_LE(std::fabs(SimplexNoise2D(c, other)), 1.0f) << c;
    }
  }
}

TEST(Noise, ExtremeInputs) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // One bad coordinate is enough to make the whole result 0, even next to ordinary ones, so NaN
  // does not spread to the caller.
  for (float bad : {inf, -inf, nan}) {
    EXPECT_EQ(PerlinNoise1D(bad), 0.0f);
    EXPECT_EQ(PerlinNoise2D(0.5f, bad), 0.0f);
    EXPECT_EQ(PerlinNoise3D(bad, 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(PerlinNoise4D(0.5f, 0.5f, 0.5f, bad), 0.0f);
    EXPECT_EQ(PeriodicPerlinNoise1D(bad, 3), 0.0f);
    EXPECT_EQ(SimplexNoise1D(bad), 0.0f);
    EXPECT_EQ(SimplexNoise2D(bad, 1), 0.0f);
  }
  // Past 2^31 the cell index no longer fits an int; the table repeats every
  // 256 cells, so these whole coordinates give the noise of cell 0.
  for (float big : {3e9f, 1099511627776.0f, 1e30f, FLT_MAX, -3e9f, -1e30f, -FLT_MAX, -16777472.0f, 33554432.0f}) {
    EXPECT_EQ(PerlinNoise1D(big), 0.0f) << big;
    EXPECT_FLOAT_EQ(PerlinNoise2D(big, 0.5f), PerlinNoise2D(0, 0.5f)) << big;
    EXPECT_FLOAT_EQ(PerlinNoise3D(0.5f, big, 0.25f), PerlinNoise3D(0.5f, 0, 0.25f)) << big;
    // 256 is not a multiple of 7, so the cell has to come from the true remainder, which fmod
    // gives exactly in double. For 3e9 it is 4; for -3e9 it is -4, moved up to 3.
    double cell = std::fmod(static_cast<double>(big), 7.0);
    if (cell < 0) cell += 7;
    EXPECT_FLOAT_EQ(PeriodicPerlinNoise2D(big, 0.5f, 7, 7), PeriodicPerlinNoise2D(static_cast<float>(cell), 0.5f, 7, 7))
        << big;
    // Simplex noise skews its coordinates, so a huge x need not give the value of cell 0. Only
    // finiteness and a loose bound are required here.
    const float s = SimplexNoise2D(big, 0.5f);
    EXPECT_TRUE(std::isfinite(s)) << big;
    EXPECT_LE(std::fabs(s), 1.5f) << big;
    EXPECT_TRUE(std::isfinite(SimplexNoise1D(big))) << big;
  }
}

}  // namespace
