#pragma once
// FloatCurve: keyframes of floats with linear interpolation, shared by the
// particle effects and the sound engine, and the number form of curve texts.
// Keys stay in the order read; nothing sorts them.
#include <string>
#include <vector>

struct FloatCurve {
  std::vector<float> values;
  std::vector<float> times;

  // Key count: the shorter of the two vectors, so an odd list's extra time
  // is never used.
  size_t KeyCount() const { return values.size() < times.size() ? values.size() : times.size(); }

  // No keys: 0; one key: its value; otherwise linear along the segment that
  // ends at the first key with t <= time (before the first key along the
  // first segment), a zero spacing counting as 1; past the last key or at a
  // NaN t, the last value.
  float Evaluate(float t) const;

  // {time, value, time, value, ...}; an odd list leaves a time without value.
  void Read(const std::vector<float>& list);

  // "{t,v,t,v}" with every number in the curve-number form; "{}" when empty.
  void Write(std::string& out) const;
};

// The index of the key that ends t's segment, and the segment's fraction u,
// by FloatCurve's rule over count keys of times (count >= 2). Returns count
// when t lies past the last key (or is NaN).
size_t CurveSegment(const std::vector<float>& times, size_t count, float t, float& u);

// One number of a curve text followed by ",": six rounded decimals
// ("0.250000"), 1e999 or -1e999 for the infinities (which Lua reads back as
// such) and 0 for NaN.
void AppendCurveNumber(std::string& out, float value);
