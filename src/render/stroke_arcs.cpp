#include "render/stroke_arcs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kMostAngles = 102;

// The angle of a vector of about length r1, as EmitArc reads angles.
float AngleOf(const TStrokePoint& v, double inverse) {
  const double cosine = std::clamp(inverse * v.x, -0.99999999999, 0.99999999999);
  double a = std::acos(cosine);
  if (inverse * v.y > 0) a = 2 * std::numbers::pi - a;
  return static_cast<float>(a);
}

}  // namespace

float RoundStep(float t, float r) {
  const float s = t + r;
  if (s <= 2.52f) return 0.6f / s;
  if (s <= 4.33f) return 2.8f / s;
  return 4.2f / s;
}

void EmitArc(TStrokeVertexArray& target, const TStrokePoint& centre, const TStrokeColour& a, const TStrokeColour& b,
             float step, float start, float end, float r1, float r2, bool skipEnds, const TStrokePoint* fixed) {
  if (start < end && end - start > kPi) end -= 2 * kPi;
  if (start >= end && start - end > kPi) start -= 2 * kPi;
  auto pair = [&](float theta) {
    const float c = std::cos(theta), s = std::sin(theta);
    target.Push({centre.x + c * r1, centre.y + -s * r1}, a, false);
    target.Push(fixed ? *fixed : TStrokePoint{centre.x + c * r2, centre.y + -s * r2}, b, false);
  };
  const float direction = end >= start ? 1.0f : -1.0f;
  auto before = [&](float theta) { return direction > 0 ? theta < end : theta > end; };
  // The count bounds the walk whatever the step (zero, negative or NaN).
  if (skipEnds) {
    float theta = start + direction * step;
    for (int n = 0; n < kMostAngles && before(theta); ++n, theta += direction * step) pair(theta);
    return;
  }
  float theta = start;
  for (int n = 0; n < kMostAngles; ++n, theta += direction * step) {
    const bool last = !before(theta);
    pair(last ? end : theta);
    if (last) break;
  }
}

void EmitArcBetween(TStrokeVertexArray& target, const TStrokePoint& centre, const TStrokeColour& a,
                    const TStrokeColour& b, const TStrokePoint& v1, const TStrokePoint& v2, float step, float r1,
                    float r2, bool skipEnds, const TStrokePoint* fixed) {
  const double inverse = 1.0 / r1;
  EmitArc(target, centre, a, b, step, AngleOf(v1, inverse), AngleOf(v2, inverse), r1, r2, skipEnds, fixed);
}
