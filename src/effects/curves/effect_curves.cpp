/*
 * Reads, writes and evaluates the range, colour and point curves, and supplies the arctangent and
 * number conversions used with them. Lists of floats become parallel key vectors, and evaluation
 * finds the segment around a time and interpolates between its two keys. Colours are interpolated
 * one byte at a time, and the baked form stores each segment's start and rise beforehand so that
 * evaluation only has to scale and add.
 */
#include "effects/curves/effect_curves.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "lua/host/lua_entry.h"

void RangeCurve::Read(const std::vector<float>& list) {
  std::vector<float> low, high;
  // Keys come in pairs, so a single marker makes the length odd. {0, 1, -10000, 0, 5} and {0, 1,
  // 0, 5} both give min {0, 1} and max {0, 5}.
  if (list.size() % 2 == 1) {
    size_t marker = 0;
    while (marker < list.size() && list[marker] != -10000.0f) ++marker;
    low.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(marker));
    if (marker < list.size()) high.assign(list.begin() + static_cast<std::ptrdiff_t>(marker) + 1, list.end());
  } else {
    const auto half = static_cast<std::ptrdiff_t>(list.size() / 2);
    low.assign(list.begin(), list.begin() + half);
    high.assign(list.begin() + half, list.end());
  }
  min.Read(low);
  max.Read(high);
}

void RangeCurve::Write(std::string& out) const {
  out += '{';
  for (size_t i = 0; i < min.KeyCount(); ++i) {
    AppendCurveNumber(out, min.times[i]);
    AppendCurveNumber(out, min.values[i]);
  }
  // Written even when a side is empty: the total stays odd, which sends Read to its marker branch.
  out += "-10000,";
  const size_t count = max.KeyCount();
  for (size_t i = 0; i < count; ++i) {
    AppendCurveNumber(out, max.times[i]);
    AppendCurveNumber(out, max.values[i]);
  }
  if (count != 0) out.pop_back();
  out += '}';
}

uint32_t WrappedChannelSlow(float value) {
  // Extrapolation may leave the byte range; the low 8 bits are kept.
  const float c = std::trunc(value);
  // Within +-65536 the remainder is the value itself: no division for the
  // usual channel between the two.
  const float wrapped = std::fabs(c) < 65536.0f ? c : std::isfinite(c) ? std::fmod(c, 65536.0f) : 0;
  // 65536 is a multiple of 256, so the remainder keeps the low byte: 70000 becomes 4464, and both
  // end in 112. The signed step is needed because converting a negative float straight to unsigned
  // is undefined.
  return static_cast<uint32_t>(static_cast<int64_t>(wrapped)) & 0xFF;
}

uint32_t LerpColor(float t, uint32_t a, uint32_t b) {
  uint32_t out = 0;
  // Stops before bit 24, leaving the top byte 0. A channel going from 16 to 33 at t = 0.5 gives
  // 24.5, stored as 24.
  for (int shift = 0; shift < 24; shift += 8) {
    const float pa = static_cast<float>((a >> shift) & 0xFF), pb = static_cast<float>((b >> shift) & 0xFF);
    out |= WrappedChannel(pa + (pb - pa) * t) << shift;
  }
  return out;
}

void TBakedColorCurve::Bake(const ColorCurve& curve) {
  count_ = curve.KeyCount();
  times_.assign(curve.times.begin(), curve.times.begin() + static_cast<std::ptrdiff_t>(count_));
  ascending_ = CurveTimesAscend(curve.times, count_);
  last_ = count_ == 0 ? 0 : curve.colors[count_ - 1];
  // Entry i covers key i - 1 to key i. Entry 0 is never filled; Evaluate uses entry 1 for times
  // before the first key.
  segments_.resize(count_);
  for (size_t i = 1; i < count_; ++i) {
    TSegment& s = segments_[i];
    s.from = curve.times[i - 1];
    s.spacing = curve.times[i] - curve.times[i - 1];
    // Two keys at the same time would otherwise divide by zero in Evaluate.
    if (s.spacing == 0.0f) s.spacing = 1.0f;
    for (int c = 0; c < 3; ++c) {
      const float pa = static_cast<float>((curve.colors[i - 1] >> (8 * c)) & 0xFF);
      const float pb = static_cast<float>((curve.colors[i] >> (8 * c)) & 0xFF);
      s.start[c] = pa;
      s.rise[c] = pb - pa;
    }
  }
}

uint32_t ColorCurve::Evaluate(float t) const {
  const size_t count = KeyCount();
  if (count == 0) return 0;
  if (count == 1) return colors[0];
  float u = 0;
  const size_t end = CurveSegment(times, count, t, u);
  // An end equal to count means no key closes the segment, so the last colour holds.
  if (end == count) return colors[count - 1];
  return LerpColor(u, colors[end - 1], colors[end]);
}

uint32_t ColorNumberToUint32(float value) {
  if (!(value > 0)) return 0;  // NaN too
  // 2^32 is exact as a float; from there on the cast below would be undefined.
  if (value >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

void ColorCurve::Read(const std::vector<float>& list) {
  times.clear();
  colors.clear();
  // A trailing time without a colour is stored, but KeyCount leaves it out.
  for (size_t i = 0; i < list.size(); ++i) {
    if (i % 2 == 0) {
      times.push_back(list[i]);
    } else {
      colors.push_back(ColorNumberToUint32(list[i]));
    }
  }
}

void ColorCurve::Write(std::string& out) const {
  out += '{';
  const size_t count = KeyCount();
  for (size_t i = 0; i < count; ++i) {
    AppendCurveNumber(out, times[i]);
    // The longest text is "0x", eight digits, a comma and the terminator: 12 bytes.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x,", colors[i]);
    out += hex;
  }
  if (count != 0) out.pop_back();
  out += '}';
}

TVector2 Lerp2D(float t, TVector2 a, TVector2 b) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

TVector2 PointCurveEvaluate(const std::vector<float>& times, const std::vector<TVector2>& points, float t) {
  const size_t count = points.size() < times.size() ? points.size() : times.size();
  if (count == 0) return {};
  if (count == 1) return points[0];
  float u = 0;
  const size_t end = CurveSegment(times, count, t, u);
  if (end == count) return points[count - 1];
  return Lerp2D(u, points[end - 1], points[end]);
}

namespace {
// Meant for |z| up to 1, which FastAtan2 ensures by dividing the smaller coordinate by the larger.
// Approx(1) is about 0.7804, against pi / 4 = 0.7854.
float Approx(float z) { return z * (0.9723941f - 0.19194795f * z * z); }
}  // namespace

float FastAtan2(float y, float x) {
  if (x == 0.0f) {
    if (y == 0.0f) return 0.0f;
    return std::signbit(y) ? -7.8539819f : 7.8539819f;
  }
  if (std::fabs(x) >= std::fabs(y)) {
    float r = Approx(y / x);
    if (x < 0) r += std::signbit(y) ? -3.1415927f : 3.1415927f;
    return r;
  }
  // For y = 2, x = 1 this is 6.2832 - 0.4622 + 1.5708 = 7.3918, which is 2 pi above the angle
  // 1.1086. For y = -2 the sum is -4.2502, and the next line brings it to -7.3918.
  float r = std::copysign(6.2831855f, y) - Approx(x / y) + 1.5707964f;
  if (y < 0) r -= 3.1415927f;
  return r;
}

// Scripts and tweens write the same fields, so they share the Lua host's rule.
int32_t SaturateToInt32(double value) { return LuaNumberToInt(value); }
