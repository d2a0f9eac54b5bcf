#pragma once
// The movies (sound and video) that entities own and draw. Start-up fills
// these with the subsystems' own calls; an entry left null does nothing, and
// a movie that cannot be freed through it is logged once as leaked. Particle
// systems the scene reads, updates, draws and frees itself.
#include <cstdint>
#include <string>

#include "foundation/values/geometry.h"
#include "render/vector_math.h"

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
  // Opens and starts a movie; null when it cannot.
  TMovie* (*openMovie)(const TMovieRequest& request) = nullptr;
  // TMovie::Close, then the movie is destroyed and freed.
  void (*closeMovie)(TMovie* movie) = nullptr;
  void (*drawMovie)(TMovie* movie, float x, float y, float width, float height) = nullptr;
  int32_t (*movieWidth)(TMovie* movie) = nullptr;
  int32_t (*movieHeight)(TMovie* movie) = nullptr;
};

TEntityMediaHooks& EntityMediaHooks();
