#pragma once
// Particle systems built in C++ for the particle tests: constant curves and
// ranges, a basic emitter that starts a fixed number of particles an update,
// and a fixture that seeds the shared generator and holds the tick source.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/particles/particle_system.h"
#include "foundation/values/xorshift_random.h"

namespace particletest {

inline uint32_t ticks = 0;
inline uint32_t Ticks() { return ticks; }

inline FloatCurve Constant(float value) {
  FloatCurve c;
  c.Read({0, value});
  return c;
}
inline FloatCurve Curve(const std::vector<float>& list) {
  FloatCurve c;
  c.Read(list);
  return c;
}
inline RangeCurve Range(float low, float high) {
  RangeCurve r;
  r.Read({0, low, -10000, 0, high});
  return r;
}

// Particles of `life` seconds that stand still at full visibility and size
// 10; `perUpdate` start each update.
template <class TEmitter = Emitter>
std::unique_ptr<TEmitter> StillEmitter(float perUpdate, float life) {
  auto e = std::make_unique<TEmitter>();
  e->numberOfEmitted = Constant(perUpdate);
  e->life = Range(life, life);
  e->visibility = Range(1, 1);
  e->size = Range(10, 10);
  e->sizeOverLife = Constant(1);
  e->visibilityOverLife = Constant(1);
  return e;
}

inline void Step(ParticleSystem& system, float seconds) {
  const float origin[2] = {0, 0};
  system.Update(false, origin, seconds, true);
}

inline int32_t Live(const ParticleSystem& system) {
  int32_t n = 0;
  for (const Particle& p : system.particles) n += p.age != -1 && p.age <= p.life;
  return n;
}

class ParticleTest : public ::testing::Test {
 public:
  void SetUp() override {
    ticks = 100000;
    SetParticleTickSource(Ticks);
    SharedRandom().Seed(1);
  }
  void TearDown() override { SetParticleTickSource(nullptr); }
};

}  // namespace particletest
