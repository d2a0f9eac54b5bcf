// Float lists from the input through the curve readers, evaluation and
// writing (a written text must read back to as many numbers as it has
// keys), noise at the input's coordinates, and object curves of the input's
// points. Any inconsistency aborts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/curves/effect_curves.h"
#include "effects/curves/noise.h"
#include "effects/curves/object_curve.h"

namespace {

// Names the failed line before it aborts, so a crash input tells which check.
#define Check(ok)                                                           \
  do {                                                                      \
    if (!(ok)) {                                                            \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                         \
    }                                                                       \
  } while (false)

// The numbers of a curve text, as Lua's table constructor reads them.
std::vector<double> Numbers(const std::string& text) {
  Check(text.size() >= 2 && text.front() == '{' && text.back() == '}');
  std::vector<double> out;
  const char* p = text.c_str() + 1;
  while (*p != '}') {
    char* end = nullptr;
    out.push_back(std::strtod(p, &end));
    Check(end != p);
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<float> list(size / 4);
  if (!list.empty()) std::memcpy(list.data(), data, list.size() * 4);

  FloatCurve f;
  f.Read(list);
  for (float t : list) {
    volatile float v = f.Evaluate(t);
    (void)v;
  }
  std::string text;
  f.Write(text);
  Check(Numbers(text).size() == 2 * f.KeyCount());

  RangeCurve r;
  r.Read(list);
  text.clear();
  r.Write(text);
  Check(Numbers(text).size() == 2 * (r.min.KeyCount() + r.max.KeyCount()) + 1);

  ColorCurve c;
  c.Read(list);
  text.clear();
  c.Write(text);
  Check(Numbers(text).size() == 2 * c.KeyCount());
  for (float t : list) {
    volatile uint32_t color = c.Evaluate(t);
    volatile float range = r.Evaluate(t, 0.5f);
    (void)color;
    (void)range;
  }

  for (size_t i = 0; i + 4 <= list.size(); i += 4) {
    const float x = list[i], y = list[i + 1], z = list[i + 2], w = list[i + 3];
    int32_t p[4];
    std::memcpy(p, data + i * 4, 16);
    const float values[] = {PerlinNoise1D(x),
                            PerlinNoise2D(x, y),
                            PerlinNoise3D(x, y, z),
                            PerlinNoise4D(x, y, z, w),
                            PeriodicPerlinNoise1D(x, p[1]),
                            PeriodicPerlinNoise2D(x, y, p[2], p[3]),
                            PeriodicPerlinNoise3D(x, y, z, p[0], p[1], p[2]),
                            PeriodicPerlinNoise4D(x, y, z, w, p[0], p[1], p[2], p[3]),
                            SimplexNoise1D(x),
                            SimplexNoise2D(x, y)};
    for (float v : values) Check(std::isfinite(v) && std::fabs(v) < 4);
  }

  // The input's bytes as curve points; the first byte picks the type.
  if (size >= 1) {
    std::vector<TPoint> points;
    for (size_t i = 1; i + 8 <= size && points.size() < 64; i += 8) {
      int32_t xy[2];
      std::memcpy(xy, data + i, 8);
      points.emplace_back(xy[0], xy[1]);
    }
    const TObjectCurve curve(points, data[0] % 3);
    Check(curve.Samples().size() <= TObjectCurve::kMaxSamples);
    for (float x : {0.0f, 0.3f, 0.5f, 1.0f, -1.0f, NAN}) {
      volatile int32_t at = curve.At(x).x;
      const float direction = curve.Direction(x);
      Check(!(std::fabs(direction) > 8.7f));  // steep branch: up to 5 pi / 2 + a(1)
      (void)at;
    }
  }
  return 0;
}

#undef Check
