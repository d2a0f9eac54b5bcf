#pragma once
// Keyframe curves of floats and the process's one xorshift64* generator,
// shared by the particle effects and the sound engine.
#include <atomic>
#include <cstdint>
#include <vector>

// Keys are (times[i], values[i]) in the order they were read; nothing sorts
// them. The number of keys is the number of values.
struct FloatCurve {
  std::vector<float> values;
  std::vector<float> times;

  // Linear between keys; before the first key along the first segment, after
  // the last (or at NaN) the last value; no keys 0, one key its value.
  float Evaluate(float t) const;
};

class XorShiftRandom {
 public:
  XorShiftRandom();
  // The state is the mixed seed, never 0.
  void Seed(uint64_t seed);
  uint64_t Next();

 private:
  // The sound engine draws on the audio thread while effects draw on the
  // main thread, so the state advances atomically.
  std::atomic<uint64_t> state_;
};

// The shared generator, seeded at start-up with kParticleRandomSeed.
XorShiftRandom& GetSharedRandom();
// The shared generator's next value scaled to [0, max].
float RandomFloat(float max);
