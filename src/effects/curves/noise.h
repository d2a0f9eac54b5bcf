#pragma once
// Gradient noise: Perlin's improved noise in one to four dimensions, its
// periodic forms, and simplex noise in one and two dimensions. Pure float
// functions, results about in [-1, 1].
//
// Non-finite coordinates give 0. Cell indices are taken in float and reduced
// modulo 256 (and the period) without passing through a 32-bit int, so huge
// coordinates stay defined. A period of 0 means none; a negative one counts
// as its magnitude; the remainder is floored, so the noise repeats across 0
// as well. Simplex 2D points whose skewed coordinates pass the float range
// give 0 too.
#include <cstdint>

extern const uint8_t NoisePermutation[512];

float Grad1(int32_t hash, float x);
float Grad2(int32_t hash, float x, float y);
float Grad3(int32_t hash, float x, float y, float z);
float Grad4(int32_t hash, float x, float y, float z, float w);

float PerlinNoise1D(float x);
float PerlinNoise2D(float x, float y);
float PerlinNoise3D(float x, float y, float z);
float PerlinNoise4D(float x, float y, float z, float w);

float PeriodicPerlinNoise1D(float x, int32_t px);
float PeriodicPerlinNoise2D(float x, float y, int32_t px, int32_t py);
float PeriodicPerlinNoise3D(float x, float y, float z, int32_t px, int32_t py, int32_t pz);
float PeriodicPerlinNoise4D(float x, float y, float z, float w, int32_t px, int32_t py, int32_t pz, int32_t pw);

float SimplexNoise1D(float x);
float SimplexNoise2D(float x, float y);
