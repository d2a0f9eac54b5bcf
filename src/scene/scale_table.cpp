/*
 * Finds the size percent at a point's y by running a line through two entries; Add only appends,
 * so Sort must run after the last Add, as GetScale stops at the first entry whose y is not less
 * than the point's.
 */
#include "scene/scale_table.h"

#include <algorithm>

void ScaleTable::Add(int32_t y, int32_t size) {
  entries_.push_back({y, static_cast<int16_t>(std::clamp<int32_t>(size, INT16_MIN, INT16_MAX))});
}

void ScaleTable::Sort() {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TScaleEntry& a, const TScaleEntry& b) { return a.y < b.y; });
}

float ScaleTable::GetScale(const TPoint& p) const {
  if (entries_.empty()) return 100.0f;
  if (entries_.size() == 1) return entries_[0].size;
  size_t i = 0;
  while (i < entries_.size() && !(p.y <= entries_[i].y)) ++i;
  size_t a, b;
  if (i == entries_.size()) {
    a = entries_.size() - 2;
    b = entries_.size() - 1;
  } else if (i == 0) {
    a = 0;
    b = 1;
  } else {
    a = i - 1;
    b = i;
  }
  const TScaleEntry& ea = entries_[a];
  const TScaleEntry& eb = entries_[b];
  const double span = ea.y == eb.y ? 1.0 : double(eb.y) - ea.y;
  // Entries (100, 50) and (200, 100) give 0.5 * 50 + 50 = 75 at y 150.
  const double size = (double(p.y) - ea.y) / span * (double(eb.size) - ea.size) + ea.size;
  return static_cast<float>(std::max(size, 0.0));
}
