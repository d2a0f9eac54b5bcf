#pragma once
// Image utilities beside the glyph code: a coverage image (0 outside, 1
// inside, doubles in row order) made into a signed distance field, and
// bicubic resizing.
#include <cstdint>

// Replaces the coverage by its normalised signed distance field: 0.5 on the
// edge, rising inside, falling outside, every value in [0, 1].
void MakeSignedDistanceField(double* image, int32_t width, int32_t height);

// Fills the destination from the source; returns 0.
int32_t ResampleBicubic(const double* source, int32_t sourceWidth, int32_t sourceHeight, double* destination,
                        int32_t destinationWidth, int32_t destinationHeight);

// The Mitchell-Netravali cubic (B = C = 1/3).
float MitchellNetravaliWeight(float x);
// The weighted sum of four samples with the weights at t - 1, t, t + 1 and
// t + 2, clamped to [0, 1].
float CubicInterpolate(float t, float y0, float y1, float y2, float y3);

// The parts of the anti-aliased Euclidean distance transform (Gustavson and
// Strand, with per-pixel gradient estimates).
void EstimateEdgeGradients(const double* image, int32_t width, int32_t height, double* gx, double* gy);
// The distance from a pixel's centre to the edge through it, from the edge's
// direction and the pixel's coverage.
double EdgeDistanceEstimate(double gx, double gy, double coverage);
// The distance to the edge pixel `closest` from a pixel at offset (dx, dy) of it.
double AntialiasedDistance(const double* image, const double* gx, const double* gy, int32_t closest, int32_t dx,
                           int32_t dy);
// Distances to the inside (coverage 1) of the image, with each pixel's offset
// to its nearest edge pixel.
void AntialiasedDistanceTransform(const double* image, const double* gx, const double* gy, int32_t width,
                                  int32_t height, int16_t* offsetX, int16_t* offsetY, double* distance);
