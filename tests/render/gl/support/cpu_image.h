#pragma once
// Pictures as a shader samples them, for CPU versions of shader formulas:
// rows top-down as uploaded, so texel (x, y) is centred at texture
// coordinate ((x + 0.5) / width, (y + 0.5) / height).
#include <cstdint>
#include <vector>

#include "render/gl/support/gl_fixture.h"

struct TCpuImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  // The texel, clamped to the edge or repeated.
  TRgba Texel(int x, int y) const;
  TRgba TexelRepeat(int x, int y) const;
  // Nearest and bilinear lookups at a texture coordinate, clamped to the edge.
  TRgba Nearest(float u, float v) const;
  TRgba NearestRepeat(float u, float v) const;
  TRgba Linear(float u, float v) const;
  // How far a coordinate lies from the nearest edge between texels, in
  // texels: near 0 a nearest lookup may fall either way.
  float EdgeDistance(float u, float v) const;
  void Set(int x, int y, const TRgba& c);
};

// Random bytes; alpha 255 when opaque.
TCpuImage RandomImage(int width, int height, uint32_t seed, bool opaque = false);

TRgba Add(const TRgba& a, const TRgba& b);
TRgba Sub(const TRgba& a, const TRgba& b);
TRgba Mul(const TRgba& a, const TRgba& b);
TRgba Scale(const TRgba& a, float s);
TRgba Mix(const TRgba& a, const TRgba& b, float t);
