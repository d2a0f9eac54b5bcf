// Noise against GLM's on the same points, and object-curve evaluation
// against a bare Catmull-Rom point, in one run. Targets: PerlinNoise3D and
// SimplexNoise2D at most 1.5x their GLM rows; TObjectCurve::At at most 2x
// the bare CatmullRomPoint row.
#include <benchmark/benchmark.h>

#include <glm/gtc/noise.hpp>
#include <random>
#include <vector>

#include "effects/curves/noise.h"
#include "effects/curves/object_curve.h"

namespace {

// Runs each routine and its yardstick over equal input, so the ratio of two rows in one run is
// what counts. The four noise rows sum their results over one shared set of points; the two curve
// rows walk the same control points at 1001 parameters from 0 to 1. Handing each sum to
// DoNotOptimize keeps the compiler from dropping the calls, and the item counts turn the times
// into evaluations per second.
struct Point3 {
  float x, y, z;
};

// The fixed seed gives the same 4096 points on each run with the same standard library.
// Coordinates fall on both sides of zero, so the noise functions also meet negative input.
const std::vector<Point3>& Points() {
  static const std::vector<Point3> points = [] {
    std::vector<Point3> p(4096);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-100, 100);
    for (auto& q : p) q = {d(rng), d(rng), d(rng)};
    return p;
  }();
  return points;
}

void Perlin3D(benchmark::State& state) {
  for (auto _ : state) {
    float sum = 0;
    // The range expression is evaluated once per pass, so the check of the static inside Points()
    // is not paid per point.
    for (const Point3& p : Points()) sum += PerlinNoise3D(p.x, p.y, p.z);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Points().size()));
}

void GlmPerlin3D(benchmark::State& state) {
  for (auto _ : state) {
    float sum = 0;
    for (const Point3& p : Points()) sum += glm::perlin(glm::vec3(p.x, p.y, p.z));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Points().size()));
}

void Simplex2D(benchmark::State& state) {
  for (auto _ : state) {
    float sum = 0;
    // Uses x and y of the shared points and ignores z, as the GLM row does.
    for (const Point3& p : Points()) sum += SimplexNoise2D(p.x, p.y);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Points().size()));
}

void GlmSimplex2D(benchmark::State& state) {
  for (auto _ : state) {
    float sum = 0;
    for (const Point3& p : Points()) sum += glm::simplex(glm::vec2(p.x, p.y));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Points().size()));
}

const std::vector<TPoint> kLoop = {{0, 100}, {320, 40}, {640, 90}, {500, 300}, {200, 260}, {60, 200}};

void ObjectCurveAt(benchmark::State& state) {
  const TObjectCurve curve(kLoop, 1);
  for (auto _ : state) {
    int64_t sum = 0;
    // Both ends are included, which makes 1001 evaluations; the item count below must match this
    // bound.
    for (int i = 0; i <= 1000; ++i) sum += curve.At(static_cast<float>(i) / 1000).x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1001);
}

void BareCatmullRomPoint(benchmark::State& state) {
  const TObjectCurve curve(kLoop, 1);
  // A reference into the curve, which therefore has to outlive the loop.
  const CatmullRomSpline& spline = curve.Spline();
  const int32_t n = spline.segments;
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i <= 1000; ++i) {
      // Scales the parameter to the number of segments: the whole part picks the segment and the
      // rest is the position in it. With 6 segments, i = 250 gives 1.5, which is segment 1 at 0.5.
      const float nt = static_cast<float>(n) * static_cast<float>(i) / 1000;
      // At i = 1000 the scaled value equals n, one past the last segment, so the end is taken as
      // segment n - 1 at position 1.
      const int32_t seg = i == 1000 ? n - 1 : static_cast<int32_t>(nt);
      sum += CatmullRomPoint(spline, seg, nt - static_cast<float>(seg), true).x;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1001);
}

}  // namespace

// Benchmarks run in the order they are registered, so each yardstick comes just before the row it
// is compared with.
BENCHMARK(GlmPerlin3D);
BENCHMARK(Perlin3D);
BENCHMARK(GlmSimplex2D);
BENCHMARK(Simplex2D);
BENCHMARK(BareCatmullRomPoint);
BENCHMARK(ObjectCurveAt);
