/*
 * Drives TTween step by step with Update and compares its value, elapsed time and ends after each
 * stage. One easing is used wherever exact numbers matter, and others cover values that stay at
 * the start or end beyond the target.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/tweens/tween.h"

namespace {

const TEasingFunction kLinearIn = EasingFunction(15);

TEST(TTween, DurationsBelowOrNotANumberBecomeOne) {
  for (double d : {0.0, -5.0, std::nan("")}) EXPECT_EQ(TTween(0, 1, d, kLinearIn, false, false).Duration(), 1) << d;
  EXPECT_EQ(TTween(0, 1, 0.5, kLinearIn, false, false).Duration(), 0.5);
}

TEST(TTween, StepsLandOnTheEnd) {
  TTween t(10, 20, 1000, kLinearIn, false, false);
  EXPECT_EQ(t.Value(), 10);  // before the first update
  const double elapsed[] = {400, 800, 1000, 1000};
  const double values[] = {14, 18, 20, 20};
  for (int i = 0; i < 4; ++i) {
    // The third step would reach 1200 but is held at 1000, and a fourth changes nothing.
    t.Update(400);
    EXPECT_EQ(t.Elapsed(), elapsed[i]) << i;
    EXPECT_NEAR(t.Value(), values[i], 1e-12) << i;
    EXPECT_EQ(t.IsFinished(), i >= 2) << i;
  }
}

TEST(TTween, LoopAndPingPong) {
  TTween ping(0, 1, 100, kLinearIn, true, true);
  ping.Update(60);
  // 60 + 60 passes 100; the surplus 20 is dropped, so the next pass starts at 0.
  ping.Update(60);
  EXPECT_EQ(ping.Value(), 1);  // the end value of the pass
  EXPECT_EQ(ping.Elapsed(), 0);
  EXPECT_FALSE(ping.IsFinished());
  EXPECT_EQ(ping.From(), 1);
  EXPECT_EQ(ping.To(), 0);
  ping.Update(25);
  EXPECT_NEAR(ping.Value(), 0.75, 1e-12);
  TTween loop(0, 1, 100, kLinearIn, true, false);
  loop.Update(100);
  loop.Update(25);
  EXPECT_NEAR(loop.Value(), 0.25, 1e-12);
  EXPECT_EQ(loop.From(), 0);
}

TEST(TTween, NoneKeepsFromUntilTheEnd) {
  for (int32_t index : {18, 19, 20}) {
    TTween t(3, 7, 100, EasingFunction(index), false, false);
    // Nine steps give 99 of 100, one unit short.
    for (int i = 0; i < 9; ++i) {
      t.Update(11);
      EXPECT_EQ(t.Value(), 3) << index;
    }
    t.Update(11);
    EXPECT_EQ(t.Value(), 7) << index;
  }
}

TEST(TTween, ElasticOutEndsPastItsEnd) {
  TTween t(0, 1000, 10, EasingFunction(13), false, false);
  t.Update(10);
  EXPECT_NEAR(t.Value(), 1000 * (1 + 1.0 / 2048), 1e-9);
}

}  // namespace
