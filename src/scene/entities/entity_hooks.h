#pragma once
// The particle systems (effects) and movies (sound and video) that entities
// own and draw. Start-up fills these with the subsystems' own calls; an entry
// left null does nothing, and a particle system or movie that cannot be freed
// through it is logged once as leaked.
#include <cstdint>
#include <string>

#include "foundation/values/geometry.h"
#include "render/vector_math.h"

class ParticleSystem;
class TMovie;
class TKestraluneObject;

// What a movie component asks to be opened.
struct TMovieRequest {
  std::string file;  // UTF-8, without "kespath:", normalised
  TPoint subtitlePosition{0, 0};
  std::string subtitleLanguage;
  std::string audioLanguage;
  TKestraluneObject* subtitleFont = nullptr;
  bool blend = false;
  bool looping = true;
};

struct TEntityMediaHooks {
  // A particle system from a container's settings, which are data to be
  // read as a table, never code to run; null when none can be made.
  ParticleSystem* (*createParticles)(const std::string& settings) = nullptr;
  // Opens and starts a movie; null when it cannot.
  TMovie* (*openMovie)(const TMovieRequest& request) = nullptr;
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
