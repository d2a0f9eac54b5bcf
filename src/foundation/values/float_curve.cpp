/*
 * Evaluates keyframe curves, prepares them for repeated evaluation, and converts them from number
 * lists and to text. Evaluate looks up its segment through CurveSegment on each call, while Bake
 * stores the same segments ahead of time and has to be run again after the keys change.
 */
#include "foundation/values/float_curve.h"

#include <charconv>
#include <cmath>

size_t CurveSegment(const std::vector<float>& times, size_t count, float t, float& u) {
  for (size_t i = 0; i < count; ++i) {
    if (t <= times[i]) {
      // Before the first key the first segment is extended backwards: times 1 and 3 with t = 0
      // give u = -0.5 and index 1. This reads two keys, so count must be at least 2.
      const size_t a = i == 0 ? 0 : i - 1;
      float d = times[a + 1] - times[a];
      if (d == 0.0f) d = 1.0f;
      u = (t - times[a]) / d;
      return a + 1;
    }
  }
  return count;
}

float FloatCurve::Evaluate(float t) const {
  const size_t count = KeyCount();
  if (count == 0) return 0.0f;
  if (count == 1) return values[0];
  float u = 0;
  const size_t end = CurveSegment(times, count, t, u);
  if (end == count) return values[count - 1];
  return values[end - 1] + (values[end] - values[end - 1]) * u;
}

bool CurveTimesAscend(const std::vector<float>& times, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Equal neighbours pass; the negated test also rejects a NaN in the next key.
    if (std::isnan(times[i]) || (i + 1 < count && !(times[i] <= times[i + 1]))) return false;
  }
  return true;
}

void TBakedFloatCurve::Bake(const FloatCurve& curve) {
  count_ = curve.KeyCount();
  times_.assign(curve.times.begin(), curve.times.begin() + static_cast<std::ptrdiff_t>(count_));
  ascending_ = CurveTimesAscend(curve.times, count_);
  last_ = count_ == 0 ? 0.0f : curve.values[count_ - 1];
  segments_.resize(count_);
  // Entry 0 ends no segment and is not used.
  for (size_t i = 1; i < count_; ++i) {
    float d = curve.times[i] - curve.times[i - 1];
    // Must be the same substitute as in CurveSegment, or baked results would differ.
    if (d == 0.0f) d = 1.0f;
    const float start = curve.values[i - 1];
    segments_[i] = {curve.times[i - 1], d, start, curve.values[i] - start};
  }
}

void FloatCurve::Read(const std::vector<float>& list) {
  values.clear();
  times.clear();
  for (size_t i = 0; i < list.size(); ++i) (i % 2 == 0 ? times : values).push_back(list[i]);
}

void FloatCurve::Write(std::string& out) const {
  out += '{';
  const size_t count = KeyCount();
  for (size_t i = 0; i < count; ++i) {
    AppendCurveNumber(out, times[i]);
    AppendCurveNumber(out, values[i]);
  }
  if (count != 0) out.pop_back();
  out += '}';
}

void AppendCurveNumber(std::string& out, float value) {
  if (std::isnan(value)) {
    out += "0,";
  } else if (std::isinf(value)) {
    out += value > 0 ? "1e999," : "-1e999,";
  } else {
    char buffer[64];
    // The buffer is ample: the largest float needs 39 digits, a sign, a point and six decimals, 47
    // characters.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6).ptr;
    out.append(buffer, end);
    out += ',';
  }
}
