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
