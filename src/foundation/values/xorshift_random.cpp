/*
 * Turns a seed into a repeatable stream of 64-bit values and scales the shared stream to floats.
 */
#include "foundation/values/xorshift_random.h"

#include "foundation/platform/process_globals.h"

XorShiftRandom::XorShiftRandom() { Seed(kParticleRandomSeed); }

void XorShiftRandom::Seed(uint64_t s) {
  seed_ = s;
  state_ = MixRandomSeed(s);
}

uint64_t XorShiftRandom::Next() {
  uint64_t x = state_;
  // These shifts would leave a state of 0 at 0 forever, which is why the mixed seed must be
  // nonzero.
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  state_ = x;
  return x * 0x2545F4914F6CDD1Dull;
}

XorShiftRandom& SharedRandom() {
  static XorShiftRandom random;
  return random;
}

float RandomFloat(float max) {
  const double v = static_cast<double>(SharedRandom().Next());
  // 2^64 - 1 rounds to 2^64 as a double, so this is 2^64 exactly.
  const double range = static_cast<double>(UINT64_MAX) + 1.0;
  return static_cast<float>(v / range * static_cast<double>(max));
}
