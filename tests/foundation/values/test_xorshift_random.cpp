#include <gtest/gtest.h>

#include <vector>

#include "foundation/platform/process_globals.h"
#include "foundation/values/xorshift_random.h"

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

}  // namespace
