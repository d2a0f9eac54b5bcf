// Particle systems: the record pool and its update in the engine's call
// forms, emission counts from any float, child emission, and updates that
// allocate nothing once the pool has grown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "effects/particles/particle_system.h"
#include "effects/support/counting_allocator.h"
#include "effects/support/particle_fixture.h"
#include "foundation/values/xorshift_random.h"

namespace {

using namespace particletest;

TEST_F(ParticleTest, UpdateEdgeCases) {
  struct {
    const char* what;
    int32_t creationRate, maximum;
    float perUpdate;
    int updates;
    int32_t live;
    size_t records;
  } rows[] = {
      {"maximum 0 never spawns", 10, 0, 5, 4, 0, 0},
      {"creationRate 0 appends nothing", 0, 10, 5, 4, 0, 0},
      {"a quarter an update: one every fourth", 10, 100, 0.25f, 8, 2, 2},
      {"the creation rate caps the appends of one update", 3, 100, 5, 2, 6, 6},
      {"the maximum caps the live count", 10, 7, 5, 3, 7, 7},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ParticleSystem system;
    system.emitter = StillEmitter(r.perUpdate, 100);
    system.creationRate = r.creationRate;
    system.maximum = r.maximum;
    for (int i = 0; i < r.updates; ++i) Step(system, 0.01f);
    EXPECT_EQ(system.liveCount, r.live);
    EXPECT_EQ(system.particles.size(), r.records);
  }
}

TEST_F(ParticleTest, ExpiredRecordsAreRespawnedOrKilledByTheNextUpdate) {
  ParticleSystem system;
  system.emitter = StillEmitter(1, 0.05f);
  system.creationRate = 1;
  system.maximum = 5;
  FloatCurve& emitted = system.emitter->numberOfEmitted;
  Step(system, 0.01f);  // spawned, age 0
  ASSERT_EQ(system.particles.size(), 1u);
  emitted = Constant(0);
  Step(system, 0.06f);  // aged past its life in this update
  const Particle& p = system.particles[0];
  EXPECT_GT(p.age, p.life) << "not drawn after this update";
  EXPECT_EQ(system.liveCount, 1) << "counted until the next update";
  // Respawned in place: the colour and frame of the last life stay.
  const uint8_t red = p.red, green = p.green, blue = p.blue;
  emitted = Constant(1);
  Step(system, 0.01f);
  EXPECT_EQ(p.age, 0);
  EXPECT_EQ(system.liveCount, 1);
  EXPECT_EQ(system.particles.size(), 1u);
  EXPECT_EQ(p.red, red);
  EXPECT_EQ(p.green, green);
  EXPECT_EQ(p.blue, blue);
  // Nothing to emit: the next expiry kills the record, and a dead record is
  // the first to be reused.
  emitted = Constant(0);
  Step(system, 0.06f);
  Step(system, 0.01f);
  EXPECT_EQ(p.age, -1);
  EXPECT_EQ(system.liveCount, 0);
  emitted = Constant(1);
  Step(system, 0.01f);
  EXPECT_EQ(p.age, 0);
  EXPECT_EQ(system.liveCount, 1);
  EXPECT_EQ(system.particles.size(), 1u);

  // At the maximum an expired record cannot start again: it dies, and the
  // free place goes to a new record after the visit.
  ParticleSystem full;
  full.emitter = StillEmitter(1, 0.05f);
  full.creationRate = full.maximum = 1;
  Step(full, 0.01f);
  Step(full, 0.06f);
  Step(full, 0.01f);
  ASSERT_EQ(full.particles.size(), 2u);
  EXPECT_EQ(full.particles[0].age, -1);
  EXPECT_EQ(full.particles[1].age, 0);
  EXPECT_EQ(full.liveCount, 1);
}

TEST_F(ParticleTest, TheStepComesFromTheTicksWithoutOne) {
  ParticleSystem system;
  system.emitter = StillEmitter(0, 1);
  EXPECT_EQ(system.lastTick, ticks) << "the constructor takes the time";
  ticks += 1000;  // no update for a second
  Step(system, 0);
  EXPECT_FLOAT_EQ(system.emitter->elapsed, 0.05f) << "capped at 0.05 s";
  ticks += 20;
  Step(system, 0);
  EXPECT_FLOAT_EQ(system.emitter->elapsed, 0.07f);
  ticks += 1000;
  Step(system, 0.3f);
  EXPECT_FLOAT_EQ(system.emitter->elapsed, 0.37f) << "a given step is not capped";
  EXPECT_EQ(system.lastTick, ticks);
}

TEST_F(ParticleTest, WithoutAnEmitterOnlyTheTimeMoves) {
  ParticleSystem system;
  system.creationRate = system.maximum = 10;
  system.particles.resize(2);
  system.particles[0].life = 1;
  ticks += 40;
  Step(system, 0.5f);
  EXPECT_EQ(system.lastTick, ticks);
  EXPECT_EQ(system.particles.size(), 2u);
  EXPECT_EQ(system.particles[0].age, 0) << "records are not aged";
  EXPECT_EQ(system.liveCount, 0);
}

TEST_F(ParticleTest, FramesCycleOrArePickedAtRandom) {
  ParticleSystem cycling;
  cycling.emitter = StillEmitter(1, 100);
  cycling.creationRate = cycling.maximum = 1;
  cycling.imageFrames.resize(3);
  std::vector<int32_t> frames;
  for (int i = 0; i < 5; ++i) {
    Step(cycling, 0.01f);
    frames.push_back(cycling.particles[0].frame);
  }
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 1, 2, 0, 1})) << "interval 0: a frame each update that ages";

  ParticleSystem slow;
  slow.emitter = StillEmitter(1, 100);
  slow.creationRate = slow.maximum = 1;
  slow.imageFrames.resize(3);
  slow.imageChangeInterval = 0.025;
  frames.clear();
  for (int i = 0; i < 7; ++i) {
    Step(slow, 0.01f);
    frames.push_back(slow.particles[0].frame);
  }
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 2}));

  ParticleSystem single;
  single.emitter = StillEmitter(20, 100);
  single.creationRate = single.maximum = 20;
  single.randomImage = true;
  single.imageFrames.resize(1);
  Step(single, 0.01f);
  Step(single, 0.01f);
  for (const Particle& p : single.particles) EXPECT_EQ(p.frame, 0);
}

TEST_F(ParticleTest, WithoutAColourCurveEveryParticleHasASaturatedHue) {
  ParticleSystem system;
  system.emitter = StillEmitter(200, 100);
  system.creationRate = system.maximum = 200;
  Step(system, 0.01f);
  Step(system, 0.01f);
  ASSERT_EQ(system.particles.size(), 200u);
  int reds = 0, blues = 0;
  for (const Particle& p : system.particles) {
    const int c[3] = {p.red, p.green, p.blue};
    EXPECT_EQ(*std::max_element(c, c + 3), 255);
    EXPECT_EQ(*std::min_element(c, c + 3), 0);
    reds += p.red == 255;
    blues += p.blue == 255;
  }
  EXPECT_GT(reds, 20);
  EXPECT_GT(blues, 20);

  // With keys, the curve decides at every update.
  system.emitter->colorOverLife.Read({0, float(0x123456)});
  Step(system, 0.01f);
  EXPECT_EQ(system.particles[7].red, 0x56);
  EXPECT_EQ(system.particles[7].green, 0x34);
  EXPECT_EQ(system.particles[7].blue, 0x12);
}

TEST_F(ParticleTest, MotionIsPerUpdate) {
  ParticleSystem system;
  auto e = StillEmitter(1, 100);
  e->velocity = Range(2, 2);
  e->velocityOverLife = Constant(1);
  e->emissionDirection = Range(0, 0);
  e->weight = Range(0.5f, 0.5f);
  e->weightOverLife = Constant(1);
  e->spin = Range(0.1f, 0.1f);
  e->spinOverLife = Constant(1);
  e->rotation = Range(0, 0);
  system.emitter = std::move(e);
  system.creationRate = system.maximum = 1;
  Step(system, 0.01f);
  Step(system, 0.5f);  // a long step moves as far as a short one
  Step(system, 0.001f);
  const Particle& p = system.particles[0];
  EXPECT_FLOAT_EQ(p.x, 4);
  EXPECT_FLOAT_EQ(p.y, 1);
  EXPECT_FLOAT_EQ(p.rotation, 0.2f);
  EXPECT_FLOAT_EQ(p.age, 0.501f);

  // Turned to the direction of motion: down and right on screen.
  system.emitter->directionToRotation = true;
  system.emitter->directionToRotationOffset = 1;
  Step(system, 0.01f);
  EXPECT_NEAR(p.rotation, 1 - FastAtan2(0.5f, 2), 1e-5);
}

// A turning particle moves along its direction as it is at each update, and
// a record reused with another direction moves along the new one.
TEST_F(ParticleTest, TurningAndReusedParticlesMoveAlongTheirOwnDirection) {
  ParticleSystem system;
  auto e = StillEmitter(1, 0.045f);
  e->velocity = Range(2, 2);
  e->velocityOverLife = Constant(1);
  e->emissionDirection = Range(0.5f, 0.5f);
  e->angularVelocity = Range(0.3f, 0.3f);
  e->angularVelocityOverLife = Constant(1);
  system.emitter = std::move(e);
  system.creationRate = system.maximum = 1;
  Step(system, 0.01f);
  ASSERT_EQ(system.particles.size(), 1u);
  // From now on only the one record is used again.
  system.creationRate = 0;
  const Particle& p = system.particles[0];
  float x = p.x, y = p.y, direction = p.direction;
  for (int i = 0; i < 3; ++i) {
    Step(system, 0.01f);
    direction += p.angularVelocity;
    x += static_cast<float>(std::cos(double(direction))) * p.velocity;
    y += static_cast<float>(std::sin(double(direction))) * p.velocity;
    EXPECT_FLOAT_EQ(p.direction, direction) << i;
    EXPECT_FLOAT_EQ(p.x, x) << i;
    EXPECT_FLOAT_EQ(p.y, y) << i;
  }
  for (int i = 0; i < 20 && p.age != -1; ++i) Step(system, 0.01f);
  ASSERT_EQ(p.age, -1);
  system.emitter->emissionDirection = Range(2, 2);
  system.emitter->angularVelocity = Range(0, 0);
  Step(system, 0.01f);  // the record starts again
  ASSERT_EQ(system.particles.size(), 1u);
  ASSERT_EQ(p.age, 0);
  EXPECT_NEAR(p.direction, 2, 1e-6);
  x = p.x, y = p.y;
  for (int i = 0; i < 2; ++i) {
    Step(system, 0.01f);
    x += static_cast<float>(std::cos(double(p.direction))) * p.velocity;
    y += static_cast<float>(std::sin(double(p.direction))) * p.velocity;
    EXPECT_FLOAT_EQ(p.x, x) << i;
    EXPECT_FLOAT_EQ(p.y, y) << i;
  }
}

TEST_F(ParticleTest, EmissionCountsOfAnyFloat) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct {
    float accumulator;
    int32_t count;
  } rows[] = {
      {0, 0},           {2.75f, 2},        {-2.75f, -2}, {1e30f, INT32_MAX},          {-1e30f, INT32_MIN},
      {inf, INT32_MAX}, {-inf, INT32_MIN}, {nan, 0},     {2147483520.0f, 2147483520}, {2147483648.0f, INT32_MAX}};
  for (const auto& r : rows) EXPECT_EQ(EmissionCount(r.accumulator), r.count) << r.accumulator;

  // Through updates, under UndefinedBehaviorSanitizer: a huge count is held
  // by the creation rate and maximum, a NaN one emits nothing and the
  // accumulator starts over.
  ParticleSystem huge;
  huge.emitter = StillEmitter(1e30f, 100);
  huge.creationRate = 5;
  huge.maximum = 8;
  Step(huge, 0.01f);
  Step(huge, 0.01f);
  EXPECT_EQ(huge.liveCount, 8);
  ParticleSystem notANumber;
  notANumber.emitter = StillEmitter(nan, 100);
  notANumber.creationRate = notANumber.maximum = 5;
  Step(notANumber, 0.01f);
  EXPECT_EQ(notANumber.liveCount, 0);
  EXPECT_EQ(notANumber.emitter->emissionAccumulator, 0);
  notANumber.emitter->numberOfEmitted = Constant(2);
  Step(notANumber, 0.01f);
  EXPECT_EQ(notANumber.liveCount, 2);
}

TEST_F(ParticleTest, BasicEmittersStartAtTheOriginOrTheParent) {
  ParticleSystem parent;
  parent.emitter = StillEmitter<PointEmitter>(2, 100);
  parent.emitter->center.x = 30, parent.emitter->center.y = 40;
  parent.creationRate = parent.maximum = 2;
  Step(parent, 0.01f);
  ASSERT_EQ(parent.liveCount, 2);
  for (const Particle& p : parent.particles) {
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 40);
  }

  // A basic child starts at its parent's particles; one particle of the
  // child per parent particle and update.
  ParticleSystem& child = parent.children.emplace_back();
  child.emitter = StillEmitter(1, 100);
  child.creationRate = 1;
  child.maximum = 10;
  parent.particles[1].x = 70;
  Step(parent, 0.01f);
  ASSERT_EQ(child.particles.size(), 2u);
  EXPECT_EQ(child.particles[0].x, 30);
  EXPECT_EQ(child.particles[0].y, 40);
  EXPECT_EQ(child.particles[1].x, 70);

  // A shape child overwrites the parent position with its own.
  ParticleSystem& shaped = parent.children.emplace_back();
  shaped.emitter = StillEmitter<PointEmitter>(1, 100);
  shaped.emitter->center.x = -5;
  shaped.creationRate = 1;
  shaped.maximum = 10;
  Step(parent, 0.01f);
  ASSERT_FALSE(parent.children[1].particles.empty());
  EXPECT_EQ(parent.children[1].particles[0].x, -5);

  // A system of its own with a basic emitter starts at (0, 0).
  ParticleSystem alone;
  alone.emitter = StillEmitter(3, 100);
  alone.creationRate = alone.maximum = 3;
  Step(alone, 0.01f);
  for (const Particle& p : alone.particles) {
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
  }
}

TEST_F(ParticleTest, ChildEmissionRespawnsAtTheParentAndFromDeadRecords) {
  ParticleSystem parent;
  parent.emitter = StillEmitter(1, 100);
  parent.creationRate = parent.maximum = 1;
  Step(parent, 0.01f);
  // Child particles of life 0 expire at once: the child's own pass kills
  // them, the next emission starts them again where the parent is.
  ParticleSystem& child = parent.children.emplace_back();
  child.emitter = StillEmitter(1, 0);
  child.creationRate = child.maximum = 1;
  parent.particles[0].x = 12;
  Step(parent, 0.01f);
  ASSERT_EQ(child.particles.size(), 1u);
  EXPECT_EQ(child.particles[0].x, 12);
  EXPECT_EQ(child.particles[0].age, -1);
  EXPECT_EQ(child.liveCount, 0);
  parent.particles[0].x = 20;
  Step(parent, 0.01f);
  EXPECT_EQ(child.particles.size(), 1u);
  EXPECT_EQ(child.particles[0].x, 20) << "the dead record was reused at the parent";
  // A dead parent record still emits.
  parent.particles[0].age = -1;
  parent.particles[0].x = 33;
  parent.liveCount = 0;
  parent.emitter->numberOfEmitted = Constant(0);
  Step(parent, 0.01f);
  EXPECT_EQ(parent.particles[0].age, -1);
  EXPECT_EQ(child.particles.size(), 1u);
  EXPECT_EQ(child.particles[0].x, 33);
}

// Over-life curves follow each particle's life fraction through the
// updates, also when a script puts other curves in between two updates
// (fewer keys, keys out of order) and when reused records start again.
TEST_F(ParticleTest, OverLifeCurvesFollowTheLifeFractionAndTheirChanges) {
  ParticleSystem system;
  system.emitter = StillEmitter(2, 0.5f);
  system.creationRate = 2;
  system.maximum = 60;
  Emitter& e = *system.emitter;
  e.sizeOverLife = Curve({0, 1, 0.2f, 4, 0.4f, 2, 0.6f, 7, 0.8f, 3, 1, 0});
  e.visibilityOverLife = Curve({0, 1, 0.5f, 0.5f, 1, 0});
  e.colorOverLife.Read({0, float(0xFFFFFF), 0.3f, float(0x00FF00), 0.7f, float(0x0000FF), 1, float(0x3F7FFF)});
  auto check = [&](int update) {
    int checked = 0;
    for (const Particle& p : system.particles) {
      if (p.age == -1 || p.age == 0 || p.age >= p.life) continue;
      const float lf = p.age / p.life;
      const uint32_t c = e.colorOverLife.Evaluate(lf);
      ASSERT_EQ(p.sizeFactor, e.sizeOverLife.Evaluate(lf)) << "update " << update << " at " << lf;
      ASSERT_EQ(p.alpha, e.visibilityOverLife.Evaluate(lf) * p.visibility) << "update " << update << " at " << lf;
      ASSERT_EQ(p.red | p.green << 8 | p.blue << 16, c & 0xFFFFFF) << "update " << update << " at " << lf;
      ++checked;
    }
    if (update > 0) {
      EXPECT_GT(checked, 0) << "update " << update;
    }
  };
  int update = 0;
  for (; update < 40; ++update) {
    Step(system, 1.0f / 60);
    check(update);
  }
  e.sizeOverLife = Curve({0, 9, 1, 3});
  e.visibilityOverLife = Curve({0, 1, 0.8f, 0.2f, 0.3f, 0.6f, 1, 0});
  e.colorOverLife.Read({0.5f, float(0x102030)});
  for (; update < 80; ++update) {
    Step(system, 1.0f / 60);
    check(update);
  }
}

TEST_F(ParticleTest, SteadyStateUpdatesAllocateNothing) {
  ParticleSystem system;
  auto e = StillEmitter<CircleEmitter>(50, 0.2f);
  e->radius = 20;
  e->velocity = Range(0, 3);
  e->velocityOverLife = Curve({0, 1, 1, 0});
  e->motionRandomness = Range(0, 1);
  e->motionRandomnessOverLife = Constant(1);
  e->colorOverLife.Read({0, 255, 1, 65280});
  system.emitter = std::move(e);
  system.creationRate = 50;
  system.maximum = 10000;  // never reached: every expired record starts again in place
  system.randomImage = true;
  system.imageFrames.resize(2);
  ParticleSystem& child = system.children.emplace_back();
  child.emitter = StillEmitter(0.01f, 0.1f);
  child.creationRate = 1;
  child.maximum = 50;
  for (int i = 0; i < 200; ++i) Step(system, 0.016f);
  ASSERT_GT(system.liveCount, 100);
  int64_t allocations = 0;
  {
    TAllocationCount count;
    for (int i = 0; i < 200; ++i) Step(system, 0.016f);
    allocations = count.Count();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(system.liveCount, 100);
}

}  // namespace
