#include "foundation/values/float_curve.h"

#include <algorithm>

#include "foundation/platform/process_globals.h"

float FloatCurve::Evaluate(float t) const {
  const size_t count = values.size();
  if (count == 0) return 0.0f;
  if (count == 1) return values[0];
  // A time list shorter than the values stops the walk where it ends.
  const size_t keys = std::min(count, times.size());
  for (size_t i = 0; i < keys; ++i) {
    if (!(t <= times[i])) continue;
    const size_t from = i == 0 ? 0 : i - 1;
    if (from + 1 >= keys) break;
    float d = times[from + 1] - times[from];
    if (d == 0.0f) d = 1.0f;
    const float u = (t - times[from]) / d;
    return values[from] + (values[from + 1] - values[from]) * u;
  }
  return values[count - 1];
}

XorShiftRandom::XorShiftRandom() { Seed(kParticleRandomSeed); }

void XorShiftRandom::Seed(uint64_t seed) { state_.store(MixRandomSeed(seed), std::memory_order_relaxed); }

uint64_t XorShiftRandom::Next() {
  uint64_t x = state_.load(std::memory_order_relaxed);
  uint64_t next;
  do {
    next = x;
    next ^= next >> 12;
    next ^= next << 25;
    next ^= next >> 27;
  } while (!state_.compare_exchange_weak(x, next, std::memory_order_relaxed));
  return next * 0x2545F4914F6CDD1Dull;
}

XorShiftRandom& GetSharedRandom() {
  static XorShiftRandom random;
  return random;
}

float RandomFloat(float max) {
  const double v = static_cast<double>(GetSharedRandom().Next()) / (static_cast<double>(UINT64_MAX) + 1.0);
  return static_cast<float>(v * static_cast<double>(max));
}
