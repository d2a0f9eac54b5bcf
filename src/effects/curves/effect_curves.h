#pragma once
// The effect curves beside FloatCurve: random ranges between two curves,
// colour gradients, point curves, the fast arctangent and the small
// interpolations the particles use.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/values/float_curve.h"

struct TVector2 {
  float x = 0;
  float y = 0;
};

// A random value between min and max at a time; callers draw
// r = RandomFloat(1) just before each evaluation.
struct RangeCurve {
  FloatCurve min;
  FloatCurve max;

  float Evaluate(float t, float r) const { return max.Evaluate(t) * r + (1 - r) * min.Evaluate(t); }
  // Odd length: min before the first -10000, max after it (a list without
  // the marker is all min); even length: min the first half, max the rest.
  void Read(const std::vector<float>& list);
  // "{min pairs,-10000,max pairs}", the last comma dropped only when max has
  // keys.
  void Write(std::string& out) const;
};

// Colours are 0xBBGGRR; the top byte is ignored and evaluates to 0.
struct ColorCurve {
  std::vector<float> times;
  std::vector<uint32_t> colors;

  size_t KeyCount() const { return colors.size() < times.size() ? colors.size() : times.size(); }
  uint32_t Evaluate(float t) const;
  // {time, colour, ...}; a colour number becomes a uint32 by truncation,
  // saturated (NaN and negatives 0).
  void Read(const std::vector<float>& list);
  // "{t,0xbbggrr,...}".
  void Write(std::string& out) const;
};

// The channel-wise interpolation of two colours, each channel truncated.
uint32_t LerpColor(float t, uint32_t a, uint32_t b);

// An interpolated channel value's low 8 bits, truncated toward zero.
uint32_t WrappedChannelSlow(float value);
inline uint32_t WrappedChannel(float value) {
  // Below 65536 the conversion's own truncation is trunc's: no libm call on
  // the usual channel between its two keys.
  if (value < 65536.0f && value > -65536.0f) return static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFF;
  return WrappedChannelSlow(value);
}

// A ColorCurve laid out as TBakedFloatCurve lays out a FloatCurve: each
// segment's channels and their rises in float, as LerpColor works them out,
// so every result is ColorCurve::Evaluate's to the bit.
class TBakedColorCurve {
 public:
  void Bake(const ColorCurve& curve);
  size_t KeyCount() const { return count_; }

  uint32_t Evaluate(float t, uint8_t& hint) const {
    if (count_ < 2) return last_;
    const size_t i = FindCurveKey(times_.data(), count_, ascending_, t, hint);
    if (i == count_) return last_;
    const TSegment& s = segments_[i == 0 ? 1 : i];
    const float u = (t - s.from) / s.spacing;
    return WrappedChannel(s.start[0] + s.rise[0] * u) | WrappedChannel(s.start[1] + s.rise[1] * u) << 8 |
           WrappedChannel(s.start[2] + s.rise[2] * u) << 16;
  }

 private:
  struct TSegment {
    float from, spacing;
    float start[3], rise[3];
  };
  std::vector<float> times_;
  std::vector<TSegment> segments_;
  size_t count_ = 0;
  // The last colour; with no keys 0.
  uint32_t last_ = 0;
  bool ascending_ = false;
};
TVector2 Lerp2D(float t, TVector2 a, TVector2 b);

// FloatCurve's rule over point values: no keys (0, 0), one key its point.
TVector2 PointCurveEvaluate(const std::vector<float>& times, const std::vector<TVector2>& points, float t);

// Rational arctangent in radians. Steep directions (|x| < |y|) come out
// 2 pi above or below the flat branch's range, up to +-5 pi / 2; x = 0 with
// y != 0 takes that branch's limit, +-5 pi / 2, and (0, 0) gives 0.
float FastAtan2(float y, float x);

// A float colour number as a uint32: truncated, NaN and negatives 0,
// values past the top 0xFFFFFFFF.
uint32_t ColorNumberToUint32(float value);

// A double as an int32 (tweened fields, curve points): truncated toward
// zero, saturated at the int32 range, NaN 0.
int32_t SaturateToInt32(double value);
