#pragma once
// How entities get the particle systems (effects) and movies (sound and
// video) they own and draw. Start-up fills these with the subsystems' own
// calls; an entry left null does nothing, and a movie that cannot be freed
// through it is logged once as leaked. The scene updates, draws and frees
// its particle systems itself.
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
  // TMovie::Close, then the movie is destroyed and freed.
  void (*closeMovie)(TMovie* movie) = nullptr;
  void (*drawMovie)(TMovie* movie, float x, float y, float width, float height) = nullptr;
  int32_t (*movieWidth)(TMovie* movie) = nullptr;
  int32_t (*movieHeight)(TMovie* movie) = nullptr;
};

TEntityMediaHooks& EntityMediaHooks();
