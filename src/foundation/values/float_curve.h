#pragma once
// FloatCurve: keyframes of floats with linear interpolation, shared by the
// particle effects and the sound engine, and the number form of curve texts.
// Keys stay in the order read; nothing sorts them.
#include <cstddef>
#include <cstdint>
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

// The index of the first of count keys with t <= times[i] (count when none),
// as FloatCurve's search finds it. Times that mostly grow (a particle's life
// fraction) need not search from the first key: with the keys in ascending
// order the search starts at `hint` when every key before it lies below t,
// which then holds for every key before it; the hint becomes the index found,
// held to 255. Any hint gives the same index.
inline size_t FindCurveKey(const float* times, size_t count, bool ascending, float t, uint8_t& hint) {
  size_t i = hint;
  if (!ascending || i > count || (i != 0 && !(t > times[i - 1]))) i = 0;
  while (i < count && !(t <= times[i])) ++i;
  hint = static_cast<uint8_t>(i < 255 ? i : 255);
  return i;
}

// True when no key's time lies above the next one's (and none is NaN).
bool CurveTimesAscend(const std::vector<float>& times, size_t count);

// A FloatCurve laid out for many evaluations while its keys stay as they are
// (one update of a system's particles): each segment's start value, rise and
// spacing worked out once as Evaluate works them out, so every result is
// Evaluate's to the bit.
class TBakedFloatCurve {
 public:
  void Bake(const FloatCurve& curve);

  float Evaluate(float t, uint8_t& hint) const {
    if (count_ < 2) return count_ == 0 ? 0.0f : last_;
    const size_t i = FindCurveKey(times_.data(), count_, ascending_, t, hint);
    if (i == count_) return last_;
    const TSegment& s = segments_[i == 0 ? 1 : i];
    const float u = (t - s.from) / s.spacing;
    return s.start + s.rise * u;
  }

 private:
  // The segment that ends at key i (1 to count - 1), at index i.
  struct TSegment {
    float from, spacing, start, rise;
  };
  std::vector<float> times_;
  std::vector<TSegment> segments_;
  size_t count_ = 0;
  float last_ = 0;
  bool ascending_ = false;
};
