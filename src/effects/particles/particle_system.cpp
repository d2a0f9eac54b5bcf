/*
 * Steps a particle system: Update turns time into an emission count through the emitter's curve,
 * ages live records, reuses dead ones in place and then appends new ones up to the maximum. Dead
 * records stay in the pool with age -1, so liveCount, not the vector's size, tells how many are in
 * use. A parent drives its children from its own loop, once per record to emit there, and once
 * more afterwards to move their particles.
 */
#include "effects/particles/particle_system.h"

#include <algorithm>
#include <cmath>

#include "foundation/platform/system_time.h"
#include "foundation/values/xorshift_random.h"
#include "pictures/picture_io.h"
#include "render/graphics_device.h"

namespace {

TParticleTickSource tickSource = nullptr;

}  // namespace

void SetParticleTickSource(TParticleTickSource source) { tickSource = source; }

uint32_t GetParticleTicks() { return tickSource ? tickSource() : GetTicks(); }

int32_t EmissionCount(float accumulator) {
  // The count is data (a curve of the description); a float beyond the int
  // range would convert undefined.
  if (!(accumulator > -2147483648.0f)) return accumulator < 0 ? INT32_MIN : 0;
  // INT32_MAX has no exact float; 2147483648 is the first float past the range.
  if (accumulator >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(accumulator);
}

ParticleSystem::ParticleSystem() : picture(std::make_unique<TPictureIO>()), lastTick(GetParticleTicks()) {}

ParticleSystem::~ParticleSystem() { Destroy(); }

ParticleSystem::ParticleSystem(ParticleSystem&&) noexcept = default;
ParticleSystem& ParticleSystem::operator=(ParticleSystem&&) noexcept = default;

// The numeric settings stay. Without an emitter Update does no more than take the time, and
// without frames Draw returns at once.
void ParticleSystem::Destroy() {
  picture.reset();
  emitter.reset();
  atlasTexture.reset();
  imagePaths.clear();
  vertexScratch.clear();
  children.clear();
  imageFrames.clear();
  particles.clear();
  liveCount = 0;
}

void ParticleSystem::DrawHue(Particle& p) {
  const double r = static_cast<double>(SharedRandom().Next()) / 18446744073709551616.0;
  // Scales 0 to 255 onto 0 to 360 degrees. A draw of 0.25 gives hue 90, sector 1 with f 0.5, and
  // so the colour (127, 255, 0).
  float hue = static_cast<float>(r * 255) * 1.4117647f;
  // Rounding can reach 360, which would be a seventh sector.
  if (hue >= 360.0f) hue = 0;
  const float h = hue / 60.0f;
  const float sector = std::floor(h);
  const float f = h - sector;
  float c[3];
  switch (static_cast<int>(sector)) {
    case 0:
      c[0] = 1, c[1] = f, c[2] = 0;
      break;
    case 1:
      c[0] = 1 - f, c[1] = 1, c[2] = 0;
      break;
    case 2:
      c[0] = 0, c[1] = 1, c[2] = f;
      break;
    case 3:
      c[0] = 0, c[1] = 1 - f, c[2] = 1;
      break;
    case 4:
      c[0] = f, c[1] = 0, c[2] = 1;
      break;
    default:
      c[0] = 1, c[1] = 0, c[2] = 1 - f;
      break;
  }
  p.red = static_cast<uint8_t>(c[0] * 255);
  p.green = static_cast<uint8_t>(c[1] * 255);
  p.blue = static_cast<uint8_t>(c[2] * 255);
}

void ParticleSystem::Update(bool asChild, const float origin[2], float step, bool updateChildren) {
  const uint32_t now = GetParticleTicks();
  // Unsigned subtraction stays right when the millisecond counter wraps.
  float dt = static_cast<float>(now - lastTick) / 1000.0f;
  // The cap holds only for time read from the ticks; a positive `step` replaces it unchanged.
  if (dt > 0.05f) dt = 0.05f;
  if (step > 0) dt = step;
  lastTick = now;
  if (!emitter) return;

  Emitter& e = *emitter;
  e.Advance(dt);
  e.emissionAccumulator += e.numberOfEmitted.Evaluate(e.time);
  const int32_t emitCount = EmissionCount(e.emissionAccumulator);
  // The fraction is carried over: 0.4 an update gives 0.4, 0.8, then 1.2, which emits one particle
  // and keeps 0.2.
  e.emissionAccumulator -= static_cast<float>(emitCount);
  // A NaN count starts the accumulator over instead of stopping it for good.
  if (std::isnan(e.emissionAccumulator)) e.emissionAccumulator = 0;

  // The emission pass spawns but does not age particles; the child's own pass ages and retires
  // them but does not spawn.
  const bool childEmission = asChild && !updateChildren;
  const bool childPass = asChild && updateChildren;
  // At least 1, so the modulo below never divides by zero.
  const int32_t frames = std::max<int32_t>(1, static_cast<int32_t>(imageFrames.size()));
  int32_t spawned = 0;
  if (!childEmission) bakedCurves_.Bake(e);

  for (Particle& p : particles) {
    // Runs before the record is moved, so children emit at the position from before this step.
    for (ParticleSystem& child : children) {
      const float at[2] = {p.x, p.y};
      child.Update(true, at, p.age / p.life, false);
    }
    if (p.age != -1 && p.age < p.life) {
      if (!childEmission) e.UpdateParticle(p, dt, bakedCurves_);
      if (!randomImage && static_cast<double>(p.age - p.lastFrameChange) > imageChangeInterval) {
        p.lastFrameChange = p.age;
        p.frame = (p.frame + 1) % frames;
      }
    } else if (!childPass && spawned < emitCount && liveCount < maximum) {
      // A reused record keeps its colour and frame from its last life.
      if (p.age == -1) ++liveCount;
      ++spawned;
      e.SpawnParticle(p);
      // Set after SpawnParticle so that the parent's position wins over the emitter shape's.
      if (childEmission) p.x = origin[0], p.y = origin[1];
    } else if (p.age != -1) {
      p.age = -1;
      --liveCount;
    }
  }

  if (!childPass) {
    // creationRate limits growth, and reused records count towards it: with a rate of 4 and 3
    // records reused, one new record is added. Appending waits until the loop above ends, as
    // growth would invalidate its references.
    while (spawned < creationRate && spawned < emitCount && liveCount < maximum) {
      Particle& p = particles.emplace_back();
      // The shapes overwrite this; only the basic emitter keeps it.
      if (childEmission) p.x = origin[0], p.y = origin[1];
      DrawHue(p);
      p.alpha = 0;
      e.SpawnParticle(p);
      if (randomImage) {
        const double r = static_cast<double>(SharedRandom().Next()) / 18446744073709551616.0;
        // Subtracting 0.001 keeps the index below the frame count: with 4 frames the highest
        // result is 3.
        p.frame = static_cast<int32_t>((static_cast<float>(imageFrames.size()) - 0.001f) * r);
      }
      ++liveCount;
      ++spawned;
    }
  }

  if (updateChildren) {
    const float zero[2] = {0, 0};
    // Step 0 makes each child take its time from the ticks, and the last argument carries the pass
    // on to its own children.
    for (ParticleSystem& child : children) child.Update(true, zero, 0, true);
  }
}
