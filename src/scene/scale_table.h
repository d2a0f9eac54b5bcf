#pragma once
// The character scaling table of a way system: size percents at vertical
// positions, interpolated (and extrapolated) linearly in y.
#include <cstdint>
#include <vector>

#include "foundation/values/geometry.h"

struct TScaleEntry {
  int32_t y = 0;
  int16_t size = 0;
};

class ScaleTable {
 public:
  void Clear() { entries_.clear(); }
  // Sizes beyond the int16 range are held at its ends.
  void Add(int32_t y, int32_t size);
  // By y ascending; equal y keep their order.
  void Sort();
  const std::vector<TScaleEntry>& GetEntries() const { return entries_; }

  // 100 without entries, the one size with one entry, else the line through
  // the two entries around y (the two nearest beyond either end). Far beyond
  // the ends the line would give negative sizes; the result is never below 0.
  float GetScale(const TPoint& p) const;

 private:
  std::vector<TScaleEntry> entries_;
};
