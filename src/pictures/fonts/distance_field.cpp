/*
 * Turns an antialiased coverage image, 0 for empty and 1 for covered, into a signed distance
 * field, and separately resamples images with a cubic filter. MakeSignedDistanceField runs the
 * same two steps on the image and on its inverse: gradients give the edge direction in partly
 * covered pixels, then the transform spreads the nearest edge from pixel to pixel. The difference
 * of both results is scaled to the range 0 to 1.
 */
#include "pictures/fonts/distance_field.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/graphics_manager.h"

namespace {

constexpr double kFar = 1000000.0;
constexpr double kSqrt2 = 1.4142136;
constexpr double kImprovement = 0.001;

}  // namespace

float MitchellNetravaliWeight(float x) { return CubicBCWeight(x, 1.0f / 3.0f, 1.0f / 3.0f); }

float CubicInterpolate(float t, float y0, float y1, float y2, float y3) {
  const float sum = y0 * MitchellNetravaliWeight(t - 1) + y1 * MitchellNetravaliWeight(t) +
                    y2 * MitchellNetravaliWeight(t + 1) + y3 * MitchellNetravaliWeight(t + 2);
  // The filter has negative lobes, so the sum can leave the range 0 to 1.
  return std::clamp(sum, 0.0f, 1.0f);
}

int32_t ResampleBicubic(const double* source, int32_t sw, int32_t sh, double* destination, int32_t dw, int32_t dh) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
  // Equal sizes are copied as they are, since the filter would soften the image even at scale 1.
  if (sw == dw && sh == dh) {
    std::memcpy(destination, source, static_cast<size_t>(sw) * sh * sizeof(double));
    return 0;
  }
  for (int32_t j = 0; j < dh; ++j) {
    // The 64-bit product cannot overflow. With sh = 4 and dh = 8, row 5 maps to source row 2.
    const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(j) * sh / dh);
    const float ty = static_cast<float>(j) / static_cast<float>(dh);
    for (int32_t i = 0; i < dw; ++i) {
      const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(i) * sw / dw);
      const float tx = static_cast<float>(i) / static_cast<float>(dw);
      float rows[4];
      for (int32_t k = 0; k < 4; ++k) {
        // Rows and columns beyond the border repeat the edge pixel.
        const double* row = source + static_cast<size_t>(std::clamp(sy - 1 + k, 0, sh - 1)) * sw;
        float v[4];
        for (int32_t n = 0; n < 4; ++n) v[n] = static_cast<float>(row[std::clamp(sx - 1 + n, 0, sw - 1)]);
        rows[k] = CubicInterpolate(tx, v[0], v[1], v[2], v[3]);
      }
      destination[static_cast<size_t>(j) * dw + i] = CubicInterpolate(ty, rows[0], rows[1], rows[2], rows[3]);
    }
  }
  return 0;
}

// Writes only partly covered pixels off the border and leaves the others untouched, so the caller
// must zero gx and gy first. The result is a unit vector towards higher coverage, or zero where
// the neighbours balance out.
void EstimateEdgeGradients(const double* img, int32_t w, int32_t h, double* gx, double* gy) {
  for (int32_t y = 1; y < h - 1; ++y) {
    for (int32_t x = 1; x < w - 1; ++x) {
      const size_t k = static_cast<size_t>(y) * w + x;
      if (!(img[k] > 0.0 && img[k] < 1.0)) continue;
      const size_t up = k - w, down = k + w;
      double ggx =
          (img[up + 1] + kSqrt2 * img[k + 1] + img[down + 1]) - (img[up - 1] + kSqrt2 * img[k - 1] + img[down - 1]);
      double ggy =
          (img[down - 1] + kSqrt2 * img[down] + img[down + 1]) - (img[up - 1] + kSqrt2 * img[up] + img[up + 1]);
      const double length = std::sqrt(ggx * ggx + ggy * ggy);
      if (length > 0.0) {
        ggx /= length;
        ggy /= length;
      }
      gx[k] = ggx;
      gy[k] = ggy;
    }
  }
}

// Distance from the pixel centre to a straight edge that leaves the share a of the pixel covered;
// negative once more than half is covered. The vector (gx, gy) may have any length.
double EdgeDistanceEstimate(double gx, double gy, double a) {
  // For an edge along an axis the distance is linear in the coverage: a = 0.25 gives 0.25. A zero
  // gradient, which could not be normalised, ends here too.
  if (gx == 0.0 || gy == 0.0) return 0.5 - a;
  const double length = std::sqrt(gx * gx + gy * gy);
  gx = std::fabs(gx / length);
  gy = std::fabs(gy / length);
  if (gx < gy) std::swap(gx, gy);
  const double a1 = 0.5 * gy / gx;
  // The covered part is a corner triangle. For a diagonal edge and a = 0.25 this is 0.7071 - 0.5 =
  // 0.2071.
  if (a < a1) return 0.5 * (gx + gy) - std::sqrt(2.0 * gx * gy * a);
  if (a < 1.0 - a1) return (0.5 - a) * gx;
  // The mirrored case, where the uncovered part is the triangle: a = 0.75 gives -0.2071.
  return -0.5 * (gx + gy) + std::sqrt(2.0 * gx * gy * (1.0 - a));
}

double AntialiasedDistance(const double* img, const double* gx, const double* gy, int32_t closest, int32_t dx,
                           int32_t dy) {
  const double a = std::clamp(img[closest], 0.0, 1.0);
  if (a == 0.0) return kFar;
  const double d = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  // Within the pixel itself the gradient gives the edge direction; from further away the line to
  // the pixel does.
  const double edge = d == 0.0 ? EdgeDistanceEstimate(gx[closest], gy[closest], a)
                               : EdgeDistanceEstimate(static_cast<double>(dx), static_cast<double>(dy), a);
  return d + edge;
}

void AntialiasedDistanceTransform(const double* img, const double* gx, const double* gy, int32_t w, int32_t h,
                                  int16_t* offX, int16_t* offY, double* dist) {
  const size_t n = static_cast<size_t>(w) * h;
  for (size_t k = 0; k < n; ++k) {
    offX[k] = offY[k] = 0;
    if (img[k] <= 0.0) {
      dist[k] = kFar;
    } else if (img[k] < 1.0) {
      dist[k] = EdgeDistanceEstimate(gx[k], gy[k], img[k]);
    } else {
      dist[k] = 0.0;
    }
  }
  bool changed = true;
  // Takes the nearest edge of the neighbour at (x + ox, y + oy) when it is
  // clearly nearer than the pixel's own.
  auto relax = [&](int32_t x, int32_t y, int32_t ox, int32_t oy) {
    const int32_t nx = x + ox, ny = y + oy;
    if (nx < 0 || nx >= w || ny < 0 || ny >= h) return;
    const size_t k = static_cast<size_t>(y) * w + x;
    const size_t c = static_cast<size_t>(ny) * w + nx;
    const int32_t cx = offX[c], cy = offY[c];
    // Offsets are the holder's position minus that of its edge pixel, so subtracting them finds
    // the edge pixel. A left neighbour (ox = -1) with offset 0 yields newX = 1.
    const int32_t closest = static_cast<int32_t>(c) - cx - cy * w;
    const int32_t newX = cx - ox, newY = cy - oy;
    const double candidate = AntialiasedDistance(img, gx, gy, closest, newX, newY);
    // The margin makes each accepted change lower a distance by more than 0.001, so rounding noise
    // cannot keep the outer loop running.
    if (candidate < dist[k] - kImprovement) {
      offX[k] = static_cast<int16_t>(newX);
      offY[k] = static_cast<int16_t>(newY);
      dist[k] = candidate;
      changed = true;
    }
  };
  while (changed) {
    changed = false;
    // Row 0 is updated only by the upward sweep below, and the last row only by this one.
    for (int32_t y = 1; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        relax(x, y, -1, 0);
        relax(x, y, -1, -1);
        relax(x, y, 0, -1);
        relax(x, y, 1, -1);
      }
      // Carries distances leftwards along the row, against the direction of the pass above.
      for (int32_t x = w - 2; x >= 0; --x) relax(x, y, 1, 0);
    }
    for (int32_t y = h - 2; y >= 0; --y) {
      for (int32_t x = w - 1; x >= 0; --x) {
        relax(x, y, 1, 0);
        relax(x, y, 1, 1);
        relax(x, y, 0, 1);
        relax(x, y, -1, 1);
      }
      for (int32_t x = 1; x < w; ++x) relax(x, y, -1, 0);
    }
  }
}

void MakeSignedDistanceField(double* image, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  const size_t n = static_cast<size_t>(width) * height;
  std::vector<double> gx(n, 0.0), gy(n, 0.0), outside(n), inside(n);
  std::vector<int16_t> offX(n), offY(n);
  EstimateEdgeGradients(image, width, height, gx.data(), gy.data());
  AntialiasedDistanceTransform(image, gx.data(), gy.data(), width, height, offX.data(), offY.data(), outside.data());
  // A pixel more than half covered has a negative estimate; cutting it at 0 leaves its depth to
  // the inverse pass.
  for (double& d : outside) d = std::max(d, 0.0);
  // The next estimate skips border, empty and full pixels, so these must not keep old values.
  std::fill(gx.begin(), gx.end(), 0.0);
  std::fill(gy.begin(), gy.end(), 0.0);
  for (size_t k = 0; k < n; ++k) image[k] = 1.0 - image[k];
  EstimateEdgeGradients(image, width, height, gx.data(), gy.data());
  AntialiasedDistanceTransform(image, gx.data(), gy.data(), width, height, offX.data(), offY.data(), inside.data());
  for (double& d : inside) d = std::max(d, 0.0);
  float smallest = 0.0f;
  for (size_t k = 0; k < n; ++k) {
    outside[k] -= inside[k];
    smallest = std::min(smallest, static_cast<float>(outside[k]));
  }
  // The deepest point inside the shape sets the range, rounded down to whole pixels; distances
  // beyond it are clamped on both sides.
  int32_t m = static_cast<int32_t>(std::fabs(smallest));
  // Distances all within one pixel would divide by zero; one pixel is the
  // least range a field can have.
  if (m == 0) m = 1;
  for (size_t k = 0; k < n; ++k) {
    // With m = 4, a distance of -2 becomes (4 + 2) / 8 = 0.75 and the edge itself lies at 0.5. An
    // image without coverage becomes 0 throughout.
    const double d = std::clamp(outside[k], static_cast<double>(-m), static_cast<double>(m));
    // outside - inside grows away from the shape; the field grows into it.
    image[k] = (m - d) / (2.0 * m);
  }
}
