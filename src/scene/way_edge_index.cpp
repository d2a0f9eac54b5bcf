#include "scene/way_edge_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int32_t kMaxCellsPerSide = 512;

}  // namespace

void TWayEdgeIndex::Build(const TPolygonList& polygons) {
  edges_.clear();
  cells_.clear();
  rowEdges_.clear();
  firstEdge_.clear();
  columns_ = rows_ = 0;
  for (size_t i = 0; i < polygons.Size(); ++i) {
    const TPolygon& polygon = polygons[i];
    const size_t n = polygon.size();
    for (size_t k = 0; k < n; ++k) edges_.emplace_back(polygon[k], polygon[(k + 1) % n]);
  }
  if (edges_.empty()) return;
  double minX = std::numeric_limits<double>::max(), minY = minX;
  double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
  for (const TEdge& e : edges_) {
    for (const TPoint& p : {e.first, e.second}) {
      minX = std::min(minX, double(p.x));
      maxX = std::max(maxX, double(p.x));
      minY = std::min(minY, double(p.y));
      maxY = std::max(maxY, double(p.y));
    }
  }
  // About one cell per edge.
  const double spanX = maxX - minX + 1, spanY = maxY - minY + 1;
  const double side = std::max(1.0, std::sqrt(spanX * spanY / double(edges_.size())));
  columns_ = static_cast<int32_t>(std::clamp(std::ceil(spanX / side), 1.0, double(kMaxCellsPerSide)));
  rows_ = static_cast<int32_t>(std::clamp(std::ceil(spanY / side), 1.0, double(kMaxCellsPerSide)));
  left_ = minX;
  top_ = minY;
  cellWidth_ = spanX / columns_;
  cellHeight_ = spanY / rows_;
  inverseCellWidth_ = 1 / cellWidth_;
  inverseCellHeight_ = 1 / cellHeight_;
  cells_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), {});
  rowEdges_.assign(static_cast<size_t>(rows_), {});
  for (size_t i = 0; i < edges_.size(); ++i) {
    const int32_t index = static_cast<int32_t>(i);
    const TEdge& e = edges_[i];
    firstEdge_.emplace(std::make_pair(Key(e.first), Key(e.second)), index);
    firstEdge_.emplace(std::make_pair(Key(e.second), Key(e.first)), index);
    ForEachCellNear(e.first, e.second, [&](size_t cell) {
      std::vector<int32_t>& list = cells_[cell];
      if (list.empty() || list.back() != index) list.push_back(index);
      return false;
    });
    const int32_t r0 = Row(std::min(edges_[i].first.y, edges_[i].second.y));
    const int32_t r1 = Row(std::max(edges_[i].first.y, edges_[i].second.y));
    for (int32_t r = r0; r <= r1; ++r) rowEdges_[static_cast<size_t>(r)].push_back(index);
  }
}

int32_t TWayEdgeIndex::FindEdge(const TPoint& a, const TPoint& b) const {
  auto it = firstEdge_.find({Key(a), Key(b)});
  return it == firstEdge_.end() ? -1 : it->second;
}

const std::vector<int32_t>& TWayEdgeIndex::EdgesAcross(int32_t y) const {
  if (edges_.empty()) return none_;
  return rowEdges_[static_cast<size_t>(Row(y))];
}
