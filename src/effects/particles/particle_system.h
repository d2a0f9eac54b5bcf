#pragma once
// A particle system: one 2D particle effect made of an emitter, a pool of
// particle records that are aged, moved and faded by the emitter's curves,
// the image frames its particles show and optional child systems that emit
// from the positions of this system's particles. The scene's particle
// components update, draw and free their systems; scripts can update and
// draw them too. Main thread only.
//
// particle_system.cpp holds the record pool and its update,
// particle_drawing.cpp the drawing in batches through the particle shader,
// particle_text.cpp the description text.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/particles/emitter.h"
#include "render/vector_math.h"

class TPictureIO;
class TTexture;

// Where systems read the time for updates that bring no step of their own;
// milliseconds. Null puts GetTicks back.
using TParticleTickSource = uint32_t (*)();
void SetParticleTickSource(TParticleTickSource source);
uint32_t GetParticleTicks();

// One corner of a particle's quad as the particle shader takes it.
struct TParticleVertex {
  float x, y;
  float u, v;
  uint8_t red, green, blue, alpha;
  float centerX, centerY;
  float rotation;
  float scale;
};
static_assert(sizeof(TParticleVertex) == 36, "the vertex layout has a stride of 36 bytes");

class ParticleSystem {
 public:
  // The fixed step of the warm-up after a description is read.
  static constexpr float kWarmupStep = 0.016666f;

  ParticleSystem();
  ~ParticleSystem();
  ParticleSystem(ParticleSystem&&) noexcept;
  ParticleSystem& operator=(ParticleSystem&&) noexcept;
  ParticleSystem(const ParticleSystem&) = delete;
  ParticleSystem& operator=(const ParticleSystem&) = delete;

  // The calls the engine makes:
  // - once a frame: (false, (0, 0), frame seconds, true);
  // - from scripts: (false, (0, 0), 0, true), the step from the ticks, at
  //   most 0.05 s;
  // - warm-up: (false, (0, 0), kWarmupStep, true);
  // - for children: emission at a parent particle (true, its position, its
  //   life fraction, false), then their own pass (true, (0, 0), 0, true).
  // A system without an emitter only takes the time.
  void Update(bool asChild, const float origin[2], float step, bool updateChildren);
  // The live particles as quads through the particle shader, then the
  // children. `transform` maps the system's coordinates into the frame's.
  void Draw(const TMatrix3& transform, float alpha);
  // The description text (particle_text.cpp), which the description reader
  // takes back to an equal system: frame centres and atlas are not written.
  void WriteText(std::string& out) const;
  // Lets go of the picture, emitter, atlas, records, frames and children;
  // the destructor calls it.
  void Destroy();

  int32_t creationRate = 0;
  int32_t maximum = 0;
  int32_t liveCount = 0;
  int32_t warmup = 0;
  std::unique_ptr<Emitter> emitter;
  std::vector<Particle> particles;
  std::vector<ImageFrame> imageFrames;
  std::vector<ParticleSystem> children;
  std::vector<TParticleVertex> vertexScratch;
  std::vector<std::string> imagePaths;
  std::unique_ptr<TPictureIO> picture;
  std::unique_ptr<TTexture> atlasTexture;
  bool randomImage = false;
  bool additive = true;
  double imageChangeInterval = 0;
  uint32_t lastTick = 0;

 private:
  // The emitter's over-life curves, baked at the start of each update.
  Emitter::TBakedCurves bakedCurves_;
  // The start colour of a new record: a random fully saturated hue.
  static void DrawHue(Particle& p);
  // This system's own quads; false when there was nothing to bind.
  void DrawOwnParticles(const TMatrix3& transform, float alpha);
};

// The emission count of an accumulator: truncated toward zero and held to
// the int32 range, NaN 0.
int32_t EmissionCount(float accumulator);
