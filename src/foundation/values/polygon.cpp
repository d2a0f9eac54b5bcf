/*
 * Deep-copies, extends and trims a list that owns its polygons.
 */
#include "foundation/values/polygon.h"

TPolygonList& TPolygonList::operator=(const TPolygonList& other) {
  // Without this check, Clear would empty the source and self-assignment would lose every polygon.
  if (this == &other) return *this;
  Clear();
  polygons_.reserve(other.polygons_.size());
  for (const auto& p : other.polygons_) Add(*p);
  return *this;
}

void TPolygonList::Push(TPolygon* polygon) {
  if (polygon) polygons_.emplace_back(polygon);
}

void TPolygonList::Erase(size_t position) {
  if (position < polygons_.size()) polygons_.erase(polygons_.begin() + static_cast<std::ptrdiff_t>(position));
}
