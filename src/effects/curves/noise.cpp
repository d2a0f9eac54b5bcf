/*
 * Computes gradient noise by hashing the corners of the cell around a point through a shared
 * permutation table, taking a gradient's dot product with the offset from each corner, and
 * blending the results. The Perlin forms prepare each coordinate separately, then interpolate from
 * the last axis inwards to x; the plain and periodic versions share that code and differ only in
 * the period passed. The simplex forms instead add up corner contributions that fade to zero with
 * distance. Nothing is changed between calls, so the result depends on the arguments alone.
 */
#include "effects/curves/noise.h"

#include <cmath>
#include <cstdlib>

// A macro lets one list fill both halves of the array's initialiser.
#define KES_NOISE_TABLE                                                                                                \
  151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142, 8, 99, 37, 240,    \
      21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, 57, 177, 33, 88, \
      237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231,   \
      83, 111, 229, 122, 60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1,  \
      216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198,     \
      173, 186, 3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206, 59, 227,    \
      47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155,    \
      167, 43, 172, 9, 129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97, 228,   \
      251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, \
      181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93, 222, 114, 67, 29,  \
      24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180

// The permutation twice, so that perm[i + perm[j]] needs no wrap.
const uint8_t NoisePermutation[512] = {KES_NOISE_TABLE, KES_NOISE_TABLE};
#undef KES_NOISE_TABLE

namespace {

// The largest index reached is 511, from a simplex corner (255 + 1 + 255), so the doubled table is
// exactly long enough.
const uint8_t* const perm = NoisePermutation;

// Runs from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells join
// without a visible crease.
float Fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }
float Lerp(float t, float a, float b) { return a + t * (b - a); }

// trunc(c) for c > 0, else trunc(c) - 1, in double: past 2^24 the float
// c - 1 rounds, which would give fractions of 2.
double CellIndex(float c) {
  // Whole numbers at or below 0 fall in the cell beneath: -1 gives -2 with fraction 1, while 2
  // gives 2 with fraction 0. Both describe the same lattice point, so the noise value agrees.
  const double t = std::trunc(static_cast<double>(c));
  return c > 0 ? t : t - 1;
}

// r mod p, floored, for a whole r; p > 0.
double FlooredMod(double r, double p) {
  // fmod keeps the sign of r: -1 over 256 leaves -1, which becomes 255.
  double m = std::fmod(r, p);
  return m < 0 ? m + p : m;
}

// One coordinate prepared for interpolation: the table indices of the cell's two borders, the
// signed distances from them, and the faded weight of the upper border.
struct Axis {
  int32_t i0, i1;
  float f0, f1, s;
};

Axis MakeAxis(float c, int32_t period) {
  const double index = CellIndex(c);
  Axis a;
  // Subtracted in double, so that a large coordinate keeps its exact fraction until the final
  // rounding to float.
  a.f0 = static_cast<float>(static_cast<double>(c) - index);
  a.f1 = a.f0 - 1;
  a.s = Fade(a.f0);
  // Without a period the table's own length serves. Taking the magnitude in double also covers the
  // lowest int32, whose negation does not fit an int32.
  const double p = period == 0 ? 256.0 : std::fabs(static_cast<double>(period));
  const double i0 = FlooredMod(index, p);
  a.i0 = static_cast<int32_t>(static_cast<int64_t>(i0) & 255);
  // The upper border wraps by the period before the mask. With period 4 and c = 3.25 the borders
  // are 3 and 0; with period 300 and index 299 they are 299 & 255 = 43 and 0.
  a.i1 = static_cast<int32_t>(static_cast<int64_t>(FlooredMod(i0 + 1, p)) & 255);
  return a;
}

bool Finite(float a) { return std::isfinite(a); }

float Perlin1(float x, int32_t px) {
  // Infinity or NaN would reach MakeAxis's integer casts as NaN, which is undefined; the other
  // dimensions test for the same reason.
  if (!Finite(x)) return 0;
  const Axis ax = MakeAxis(x, px);
  return 0.188f * Lerp(ax.s, Grad1(perm[ax.i0], ax.f0), Grad1(perm[ax.i1], ax.f1));
}

float Perlin2(float x, float y, int32_t px, int32_t py) {
  if (!Finite(x) || !Finite(y)) return 0;
  const Axis ax = MakeAxis(x, px), ay = MakeAxis(y, py);
  // Blends the two corners on one x border along y; the return line then blends the two borders
  // along x. A corner's hash chains the table, y first and x last.
  auto along_y = [&](int32_t ix, float fx) {
    return Lerp(ay.s, Grad2(perm[ix + perm[ay.i0]], fx, ay.f0), Grad2(perm[ix + perm[ay.i1]], fx, ay.f1));
  };
  return 0.507f * Lerp(ax.s, along_y(ax.i0, ax.f0), along_y(ax.i1, ax.f1));
}

float Perlin3(float x, float y, float z, int32_t px, int32_t py, int32_t pz) {
  if (!Finite(x) || !Finite(y) || !Finite(z)) return 0;
  const Axis ax = MakeAxis(x, px), ay = MakeAxis(y, py), az = MakeAxis(z, pz);
  // The innermost blend runs along z, so the eight corners reduce to four, then two, then one.
  auto along_z = [&](int32_t ix, float fx, int32_t iy, float fy) {
    return Lerp(az.s, Grad3(perm[ix + perm[iy + perm[az.i0]]], fx, fy, az.f0),
                Grad3(perm[ix + perm[iy + perm[az.i1]]], fx, fy, az.f1));
  };
  auto along_y = [&](int32_t ix, float fx) {
    return Lerp(ay.s, along_z(ix, fx, ay.i0, ay.f0), along_z(ix, fx, ay.i1, ay.f1));
  };
  return 0.936f * Lerp(ax.s, along_y(ax.i0, ax.f0), along_y(ax.i1, ax.f1));
}

float Perlin4(float x, float y, float z, float w, int32_t px, int32_t py, int32_t pz, int32_t pw) {
  if (!Finite(x) || !Finite(y) || !Finite(z) || !Finite(w)) return 0;
  const Axis ax = MakeAxis(x, px), ay = MakeAxis(y, py), az = MakeAxis(z, pz), aw = MakeAxis(w, pw);
  // Same nesting with w innermost: sixteen corners and fifteen interpolations.
  auto along_w = [&](int32_t ix, float fx, int32_t iy, float fy, int32_t iz, float fz) {
    return Lerp(aw.s, Grad4(perm[ix + perm[iy + perm[iz + perm[aw.i0]]]], fx, fy, fz, aw.f0),
                Grad4(perm[ix + perm[iy + perm[iz + perm[aw.i1]]]], fx, fy, fz, aw.f1));
  };
  auto along_z = [&](int32_t ix, float fx, int32_t iy, float fy) {
    return Lerp(az.s, along_w(ix, fx, iy, fy, az.i0, az.f0), along_w(ix, fx, iy, fy, az.i1, az.f1));
  };
  auto along_y = [&](int32_t ix, float fx) {
    return Lerp(ay.s, along_z(ix, fx, ay.i0, ay.f0), along_z(ix, fx, ay.i1, ay.f1));
  };
  return 0.87f * Lerp(ax.s, along_y(ax.i0, ax.f0), along_y(ax.i1, ax.f1));
}

// The cell index of c reduced to 0..255.
int32_t Wrap256(double index) { return static_cast<int32_t>(static_cast<int64_t>(FlooredMod(index, 256.0))); }

}  // namespace

// The low three bits choose a slope of 1 to 8 and bit 3 its sign: hash 11 has low bits 3 and bit 3
// set, giving -4x.
float Grad1(int32_t hash, float x) {
  const int32_t h = hash & 15;
  float g = 1.0f + static_cast<float>(h & 7);
  if (h & 8) g = -g;
  return g * x;
}

// Bit 2 swaps the coordinates, bits 0 and 1 set the signs, and the second term counts double: hash
// 5 gives -y + 2x.
float Grad2(int32_t hash, float x, float y) {
  const int32_t h = hash & 7;
  const float u = (h & 4) ? y : x;
  const float v = (h & 4) ? x : y;
  return ((h & 1) ? -u : u) + ((h & 2) ? -2.0f * v : 2.0f * v);
}

// Sums two of the three coordinates with signs from bits 0 and 1. Twelve such gradients exist, so
// hashes 12 to 15 repeat earlier ones: 12 gives y + x, as 0 does.
float Grad3(int32_t hash, float x, float y, float z) {
  const int32_t h = hash & 15;
  const float u = h < 8 ? x : y;
  const float v = h < 4 ? y : (h == 12 || h == 14) ? x : z;
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

// Each block of eight hashes leaves out one coordinate, in the order w, z, y, x; the low three
// bits sign the other three.
float Grad4(int32_t hash, float x, float y, float z, float w) {
  const int32_t h = hash & 31;
  const float u = h < 24 ? x : y;
  const float v = h < 16 ? y : z;
  const float t = h < 8 ? z : w;
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v) + ((h & 4) ? -t : t);
}

// Period 0 still repeats every 256 units, the length of the table.
float PerlinNoise1D(float x) { return Perlin1(x, 0); }
float PerlinNoise2D(float x, float y) { return Perlin2(x, y, 0, 0); }
float PerlinNoise3D(float x, float y, float z) { return Perlin3(x, y, z, 0, 0, 0); }
float PerlinNoise4D(float x, float y, float z, float w) { return Perlin4(x, y, z, w, 0, 0, 0, 0); }

float PeriodicPerlinNoise1D(float x, int32_t px) { return Perlin1(x, px); }
float PeriodicPerlinNoise2D(float x, float y, int32_t px, int32_t py) { return Perlin2(x, y, px, py); }
float PeriodicPerlinNoise3D(float x, float y, float z, int32_t px, int32_t py, int32_t pz) {
  return Perlin3(x, y, z, px, py, pz);
}
float PeriodicPerlinNoise4D(float x, float y, float z, float w, int32_t px, int32_t py, int32_t pz, int32_t pw) {
  return Perlin4(x, y, z, w, px, py, pz, pw);
}

float SimplexNoise1D(float x) {
  if (!Finite(x)) return 0;
  const double index = CellIndex(x);
  const int32_t i0 = Wrap256(index);
  const float x0 = static_cast<float>(static_cast<double>(x) - index), x1 = x0 - 1.0f;
  // The weight (1 - d * d)^4 reaches 0 at distance 1, so only the cell's two borders can
  // contribute.
  float t0 = 1.0f - x0 * x0, t1 = 1.0f - x1 * x1;
  t0 *= t0;
  t1 *= t1;
  const float n0 = t0 * t0 * Grad1(perm[i0], x0);
  const float n1 = t1 * t1 * Grad1(perm[(i0 + 1) & 255], x1);
  return 0.395f * (n0 + n1);
}

float SimplexNoise2D(float x, float y) {
  if (!Finite(x) || !Finite(y)) return 0;
  constexpr float F2 = 0.366025403f, G2 = 0.211324865f;
  // Skewing turns the triangular grid into a square one, where truncation finds the cell; G2
  // reverses the skew.
  const float s = (x + y) * F2;
  // Near the float limit the skewed coordinates overflow; such points have
  // no cell, and give 0 like non-finite input.
  if (!Finite(x + s) || !Finite(y + s)) return 0;
  const double ci = CellIndex(x + s), cj = CellIndex(y + s);
  const float i = static_cast<float>(ci), j = static_cast<float>(cj);
  const float t = static_cast<float>(ci + cj) * G2;
  const float x0 = x - (i - t), y0 = y - (j - t);
  // The diagonal splits the cell into two triangles, and this picks the middle corner. The point
  // (0.5, 0.1) lies in cell (0, 0) with x0 > y0, so the corner is (1, 0) and its offset is
  // (-0.2887, 0.3113).
  const int32_t i1 = x0 > y0 ? 1 : 0, j1 = x0 > y0 ? 0 : 1;
  const float x1 = x0 - static_cast<float>(i1) + G2, y1 = y0 - static_cast<float>(j1) + G2;
  // 0.42264973 is twice G2, as the far corner is one step away on both axes.
  const float x2 = x0 - 1.0f + 0.42264973f, y2 = y0 - 1.0f + 0.42264973f;
  const int32_t ii = Wrap256(ci), jj = Wrap256(cj);
  auto corner = [](int32_t h, float cx, float cy) {
    float tc = 0.5f - cx * cx - cy * cy;
    // Outside this radius a corner adds nothing; without the test, the even power below would turn
    // the negative value positive.
    if (tc < 0) return 0.0f;
    tc *= tc;
    return tc * tc * Grad2(h, cx, cy);
  };
  const float n0 = corner(perm[ii + perm[jj]], x0, y0);
  const float n1 = corner(perm[ii + i1 + perm[jj + j1]], x1, y1);
  const float n2 = corner(perm[ii + 1 + perm[jj + 1]], x2, y2);
  return 45.23f * (n0 + n1 + n2);
}
