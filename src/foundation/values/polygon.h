#pragma once
// Polygons as growable point arrays, and a list that owns its polygons.
#include <cstddef>
#include <memory>
#include <vector>

#include "foundation/values/geometry.h"

using TPolygon = std::vector<TPoint>;

class TPolygonList {
 public:
  TPolygonList() = default;
  TPolygonList(const TPolygonList& other) { *this = other; }
  TPolygonList(TPolygonList&&) noexcept = default;
  TPolygonList& operator=(const TPolygonList& other);
  TPolygonList& operator=(TPolygonList&&) noexcept = default;
  ~TPolygonList() = default;

  // Takes ownership; a null pointer is ignored.
  void Push(TPolygon* polygon);
  void Add(const TPolygon& polygon) { polygons_.push_back(std::make_unique<TPolygon>(polygon)); }
  // Deletes the polygon at `position`; a position outside the list does nothing.
  void Erase(size_t position);
  void Clear() { polygons_.clear(); }

  size_t Size() const { return polygons_.size(); }
  bool Empty() const { return polygons_.empty(); }
  TPolygon& operator[](size_t i) { return *polygons_[i]; }
  const TPolygon& operator[](size_t i) const { return *polygons_[i]; }

 private:
  std::vector<std::unique_ptr<TPolygon>> polygons_;
};
