#pragma once
// The particle systems (effects) and movies (sound and video) that entities
// own and draw. Start-up fills these with the subsystems' own calls; an entry
// left null does nothing, and a particle system or movie that cannot be freed
// through it is logged once as leaked.
#include <cstdint>

#include "render/vector_math.h"

class ParticleSystem;
class TMovie;

struct TEntityMediaHooks {
  // ParticleSystem::Update(0, (0, 0), seconds, 1), Draw, Destroy (frees it).
  void (*updateParticles)(ParticleSystem* system, float seconds) = nullptr;
  void (*drawParticles)(ParticleSystem* system, const TMatrix3& matrix, float alpha) = nullptr;
  void (*destroyParticles)(ParticleSystem* system) = nullptr;
  // TMovie::Close, then the movie is destroyed and freed.
  void (*closeMovie)(TMovie* movie) = nullptr;
  void (*drawMovie)(TMovie* movie, float x, float y, float width, float height) = nullptr;
  int32_t (*movieWidth)(TMovie* movie) = nullptr;
  int32_t (*movieHeight)(TMovie* movie) = nullptr;
};

TEntityMediaHooks& EntityMediaHooks();
