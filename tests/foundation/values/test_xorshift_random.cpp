#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "foundation/platform/process_globals.h"
#include "foundation/values/xorshift_random.h"

namespace xorshift_random_test {

namespace {

// Expected values worked out apart from this code (hash64shift mix, then
// xorshift64*), by a short script over 64-bit integers.
TEST(XorShiftRandom, FirstValuesOfTheStartUpSeedAndOfSeed1) {
  XorShiftRandom start;
  EXPECT_EQ(start.GetSeed(), kParticleRandomSeed);
  EXPECT_EQ(start.Next(), 0xb096fc78ce69f1f2ull);
  EXPECT_EQ(start.Next(), 0x84297cf9a6252893ull);
  EXPECT_EQ(start.Next(), 0x9d8437bbd863de59ull);
  XorShiftRandom one;
  one.Seed(1);
  EXPECT_EQ(one.GetSeed(), 1u);
  EXPECT_EQ(one.Next(), 0x107ae22413063053ull);
  EXPECT_EQ(one.Next(), 0x343eb31beaa9d6a3ull);
  EXPECT_EQ(one.Next(), 0x73eb4ec068890f6eull);
}

TEST(RandomFloat, SharedSequenceAndRange) {
  SharedRandom().Seed(kParticleRandomSeed);
  EXPECT_FLOAT_EQ(RandomFloat(1), 0.6898038387298584f);
  EXPECT_FLOAT_EQ(RandomFloat(1), 0.5162580609321594f);
  EXPECT_EQ(RandomFloat(0), 0.0f);
  for (int i = 0; i < 10000; ++i) {
    const float v = RandomFloat(6.28f);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 6.28f);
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
  SharedRandom().Seed(7);
  EXPECT_EQ(RandomFloat(0), 0.0f);
  for (int i = 0; i < 1000; ++i) {
    const float r = RandomFloat(6.28f);
    EXPECT_GE(r, 0.0f);
    EXPECT_LE(r, 6.28f);
  }
  // The draw is the 64-bit value over 2^64, times max.
  SharedRandom().Seed(99);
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

}  // namespace

}  // namespace xorshift_random_test
