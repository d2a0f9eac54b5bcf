/*
 * Checks the table of easing functions through its index and name lookups. Indices run in groups
 * of three, so family f holds In at 3f, Out at 3f + 1 and InOut at 3f + 2. One test derives Out
 * and InOut from In, another pins single values, and the rest cover the step family and indices
 * outside the table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effects/tweens/easing.h"

namespace {

// Family 6 covers indices 18 to 20; it is a step, so the mirror and midpoint rules do not hold for
// it.
constexpr int32_t kNoneFamily = 6;

TEST(Easing, OutMirrorsInAndInOutMeetsAtHalf) {
  for (int32_t family = 0; family < 11; ++family) {
    if (family == kNoneFamily) continue;
    const TEasingFunction in = EasingFunction(3 * family), out = EasingFunction(3 * family + 1),
                          in_out = EasingFunction(3 * family + 2);
    // The bound lies a little above 1 because adding 0.05 twenty times may not land exactly on 1.
    for (double x = 0; x <= 1.0001; x += 0.05) EXPECT_NEAR(out(x), 1 - in(1 - x), 1e-12) << family << " " << x;
    EXPECT_NEAR(in_out(0.5), 0.5, 1e-12) << family;
    EXPECT_NEAR(in_out(0.25), in(0.5) / 2, 1e-12) << family;
    EXPECT_NEAR(in_out(0.75), out(0.5) / 2 + 0.5, 1e-12) << family;
  }
}

// Rows are found by name, so a wrong order of names or functions shows up too. BounceOut at 0.2 is
// still on its first parabola, 7.5625 * x * x, and ElasticIn starts at -1/2048, not at 0.
TEST(Easing, PinnedValues) {
  struct {
    const char* name;
    double x, expected;
  } rows[] = {
      {"BackIn", 0.5, -0.0876975},
      {"BackOut", 0.5, 1.0876975},
      {"BounceOut", 0.5, 0.765625},
      {"BounceIn", 0.5, 0.234375},
      {"BounceOut", 0.2, 7.5625 * 0.04},
      {"BounceOut", 1, 1},
      {"CircIn", 0.6, 0.2},
      {"CubicIn", 0.5, 0.125},
      {"ElasticIn", 0, -1.0 / 2048},
      {"ElasticOut", 1, 1 + 1.0 / 2048},
      {"ElasticIn", 1, 1},
      {"LinearInOut", 0.3, 0.3},
      {"LinearIn", 0.7, 0.7},
      {"QuadInOut", 0.25, 0.125},
      {"QuadInOut", 0.75, 0.875},
      {"QuartIn", 0.5, 0.0625},
      {"QuintIn", 0.5, 0.03125},
      {"SineIn", 1, 1},
      {"SineOut", 0.5, std::sqrt(0.5)},
      {"CubicInOut", 0.25, 0.0625},
  };
  for (const auto& r : rows) {
    int32_t index = -1;
    for (int32_t i = 0; i < kEasingCount; ++i) {
      if (r.name == std::string(EasingName(i))) index = i;
    }
    // An unknown name leaves -1, which must stop the test before it is used as an index.
    ASSERT_GE(index, 0) << r.name;
    EXPECT_NEAR(EasingFunction(index)(r.x), r.expected, 1e-7) << r.name << "(" << r.x << ")";
  }
}

TEST(Easing, NoneIsAStepInEveryVariant) {
  for (int32_t index : {18, 19, 20}) {
    const TEasingFunction f = EasingFunction(index);
    EXPECT_EQ(f(0), 0) << index;
    EXPECT_EQ(f(0.5), 0) << index;
    EXPECT_EQ(f(0.999999), 0) << index;
    EXPECT_EQ(f(1), 1) << index;
  }
}

TEST(Easing, IndicesAndNames) {
  EXPECT_STREQ(EasingName(0), "BackIn");
  EXPECT_STREQ(EasingName(17), "LinearInOut");
  EXPECT_STREQ(EasingName(23), "QuadInOut");
  EXPECT_STREQ(EasingName(32), "SineInOut");
  EXPECT_EQ(EasingName(33), nullptr);
  for (int32_t bad : {-1, 33, 40, INT32_MIN}) {
    EXPECT_FALSE(IsEasingIndex(bad));
    // The same function pointer is expected, not just equal values.
    EXPECT_EQ(EasingFunction(bad), EasingFunction(kEaseLinearInOut)) << bad;
  }
  for (int32_t i = 0; i < kEasingCount; ++i) EXPECT_TRUE(IsEasingIndex(i));
  EXPECT_NE(EasingFunction(17), EasingFunction(15));
  EXPECT_NEAR(EasingFunction(17)(0.25), 0.25, 1e-12);
}

}  // namespace
