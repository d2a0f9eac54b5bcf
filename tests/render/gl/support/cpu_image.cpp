/*
 * Looks up and edits RGBA byte pictures on the CPU, so that a test can compute the colour a shader
 * should give. The lookups by texture coordinate turn it into texel indices and end in Texel,
 * which clamps them and scales bytes to 0..1; Linear blends four such texels with the free
 * functions below. RandomImage makes repeatable input from a seed.
 */
#include "render/gl/support/cpu_image.h"

#include <algorithm>
#include <cmath>
#include <random>

TRgba TCpuImage::Texel(int x, int y) const {
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  size_t i = static_cast<size_t>((y * width + x) * 4);
  return {rgba[i] / 255.0f, rgba[i + 1] / 255.0f, rgba[i + 2] / 255.0f, rgba[i + 3] / 255.0f};
}

TRgba TCpuImage::TexelRepeat(int x, int y) const {
  // C++ keeps the sign in a remainder, so it is taken twice: with width 4, x = -1 gives -1, then
  // 3, then 3.
  return Texel(((x % width) + width) % width, ((y % height) + height) % height);
}

TRgba TCpuImage::Nearest(float u, float v) const {
  return Texel(static_cast<int>(std::floor(u * width)), static_cast<int>(std::floor(v * height)));
}

TRgba TCpuImage::NearestRepeat(float u, float v) const {
  return TexelRepeat(static_cast<int>(std::floor(u * width)), static_cast<int>(std::floor(v * height)));
}

TRgba TCpuImage::Linear(float u, float v) const {
  // Texel centres lie at half steps, so half a texel comes off: with width 4, u = 0.5 gives x =
  // 1.5, an even blend of texels 1 and 2.
  float x = u * width - 0.5f, y = v * height - 0.5f;
  int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  float fx = x - x0, fy = y - y0;
  TRgba top = Mix(Texel(x0, y0), Texel(x0 + 1, y0), fx);
  TRgba bottom = Mix(Texel(x0, y0 + 1), Texel(x0 + 1, y0 + 1), fx);
  return Mix(top, bottom, fy);
}

float TCpuImage::EdgeDistance(float u, float v) const {
  auto d = [](float t) {
    float f = t - std::floor(t);
    return std::min(f, 1 - f);
  };
  return std::min(d(u * width), d(v * height));
}

void TCpuImage::Set(int x, int y, const TRgba& c) {
  // Unlike in Texel nothing is clamped here: x and y must lie inside the picture.
  size_t i = static_cast<size_t>((y * width + x) * 4);
  for (size_t k = 0; k < 4; ++k) rgba[i + k] = static_cast<uint8_t>(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255));
}

TCpuImage RandomImage(int width, int height, uint32_t seed, bool opaque) {
  std::mt19937 rng(seed);
  TCpuImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height * 4))};
  for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<uint8_t>(rng() & 0xFF);
  if (opaque)
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

TRgba Add(const TRgba& a, const TRgba& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
TRgba Sub(const TRgba& a, const TRgba& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }
TRgba Mul(const TRgba& a, const TRgba& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }
TRgba Scale(const TRgba& a, float s) { return {a[0] * s, a[1] * s, a[2] * s, a[3] * s}; }
TRgba Mix(const TRgba& a, const TRgba& b, float t) { return Add(a, Scale(Sub(b, a), t)); }
