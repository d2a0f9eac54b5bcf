// Float curves and the shared xorshift64* generator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "foundation/platform/process_globals.h"
#include "foundation/values/float_curve.h"

TEST(FloatCurve, Evaluate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> times, values;
    float t, expected;
  };
  const Case cases[] = {
      {{}, {}, 0.5f, 0.0f},
      {{0}, {5}, -1.0f, 5.0f},
      {{0}, {5}, 2.0f, 5.0f},
      {{0, 1}, {0, 10}, -0.5f, -5.0f},  // extrapolated along the first segment
      {{0, 1}, {0, 10}, 0.5f, 5.0f},
      {{0, 1}, {0, 10}, 2.0f, 10.0f},
      {{0, 1}, {0, 10}, nan, 10.0f},
      {{0, 1, 3}, {0, 10, 30}, 2.0f, 20.0f},
      {{0, 1, 3}, {0, 10, 30}, 1.0f, 10.0f},  // t on a key takes the segment ending there
      {{0, 0, 1}, {0, 4, 6}, 0.0f, 0.0f},     // the first key that t reaches
      {{0, 0, 1}, {2, 4, 6}, 0.5f, 5.0f},
      {{1, 1}, {2, 4}, 1.5f, 4.0f},
      {{1, 1}, {2, 4}, 0.5f, 1.0f},     // a spacing of 0 counts as 1
      {{2, 1}, {0, 10}, 1.5f, 5.0f},    // unsorted keys stay as read
      {{0, 1, 2}, {1, 2}, 5.0f, 2.0f},  // one time more than values: counted by the values
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    FloatCurve curve{c.values, c.times};
    EXPECT_FLOAT_EQ(curve.Evaluate(c.t), c.expected);
  }
}

TEST(SharedRandom, XorShiftStarFromTheMixedSeed) {
  XorShiftRandom random;
  for (uint64_t seed : {kParticleRandomSeed, uint64_t(1), uint64_t(0)}) {
    SCOPED_TRACE(seed);
    random.Seed(seed);
    uint64_t x = MixRandomSeed(seed);
    ASSERT_NE(x, 0u);
    for (int i = 0; i < 5; ++i) {
      x ^= x >> 12;
      x ^= x << 25;
      x ^= x >> 27;
      EXPECT_EQ(random.Next(), x * 0x2545F4914F6CDD1Dull);
    }
  }
  // A new generator starts from the particle seed.
  XorShiftRandom fresh;
  random.Seed(kParticleRandomSeed);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fresh.Next(), random.Next());
}

TEST(SharedRandom, RandomFloatRange) {
  GetSharedRandom().Seed(7);
  EXPECT_EQ(RandomFloat(0), 0.0f);
  for (int i = 0; i < 1000; ++i) {
    const float r = RandomFloat(6.28f);
    EXPECT_GE(r, 0.0f);
    EXPECT_LE(r, 6.28f);
  }
  // The draw is the 64-bit value over 2^64, times max.
  GetSharedRandom().Seed(99);
  XorShiftRandom copy;
  copy.Seed(99);
  const uint64_t next = copy.Next();
  EXPECT_EQ(RandomFloat(3.0f), float(double(next) / 18446744073709551616.0 * 3.0));
}

// Drawn from two threads, the values are exactly those of one thread's
// sequence: no draw is lost or repeated.
TEST(SharedRandom, TwoThreadsShareOneSequence) {
  constexpr int kEach = 20000;
  XorShiftRandom reference;
  reference.Seed(123);
  std::set<uint64_t> expected;
  for (int i = 0; i < 2 * kEach; ++i) expected.insert(reference.Next());
  XorShiftRandom shared;
  shared.Seed(123);
  std::vector<uint64_t> a, b;
  std::thread ta([&] {
    for (int i = 0; i < kEach; ++i) a.push_back(shared.Next());
  });
  std::thread tb([&] {
    for (int i = 0; i < kEach; ++i) b.push_back(shared.Next());
  });
  ta.join();
  tb.join();
  std::set<uint64_t> got(a.begin(), a.end());
  got.insert(b.begin(), b.end());
  EXPECT_EQ(got, expected);
}
