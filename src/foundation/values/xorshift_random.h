#pragma once
// The process-wide xorshift64* generator of the effects and the sound
// engine, and RandomFloat over it. Main thread only: it has no lock.
#include <cstdint>

class XorShiftRandom {
 public:
  // Seeded with kParticleRandomSeed.
  XorShiftRandom();
  // The state becomes MixRandomSeed(s), never 0.
  void Seed(uint64_t s);
  uint64_t Next();
  uint64_t GetSeed() const { return seed_; }

 private:
  uint64_t seed_ = 0;
  uint64_t state_ = 0;
};

// The shared instance, seeded on first use.
XorShiftRandom& SharedRandom();

// The next value of the shared generator scaled to [0, max] (max itself only
// when the 64-bit value rounds up to 2^64).
float RandomFloat(float max);
