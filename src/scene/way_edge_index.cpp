/*
 * Sorts the edges of a set of polygons into lookup tables so that queries need not walk them all.
 * Build makes three: a grid of cells for edges near a place, horizontal bands for edges that may
 * meet a given y, and a map from two end points to an edge. The cells and bands use the same
 * layout, one flat array of entries plus an array of start offsets. Edge numbers follow polygon
 * order and hold until the next Build.
 */
#include "scene/way_edge_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int32_t kMaxCellsPerSide = 512;
// Bands per row of cells, at most this many bands, and bands so high that
// the edges take about this many entries each at most (an edge lies in every
// band its y range meets: long upright edges would take many).
constexpr int32_t kBandsPerRow = 8;
constexpr int32_t kMaxBands = 4096;
constexpr double kBandEntriesPerEdge = 14;

}  // namespace

void TWayEdgeIndex::Build(const TPolygonList& polygons) {
  edges_.clear();
  cellStart_.clear();
  cellEdges_.clear();
  bandStart_.clear();
  bandEdges_.clear();
  firstEdge_.clear();
  heldRows_.clear();
  columns_ = rows_ = bands_ = rowWords_ = 0;
  for (size_t i = 0; i < polygons.Size(); ++i) {
    const TPolygon& polygon = polygons[i];
    const size_t n = polygon.size();
    // The modulo closes the polygon: with 4 points the last edge runs from point 3 back to point
    // 0. A single point gives an edge of no length.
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
  // With spans 400 by 100 and 100 edges, side is sqrt(40000 / 100) = 20, which gives 20 columns
  // and 5 rows.
  const double side = std::max(1.0, std::sqrt(spanX * spanY / double(edges_.size())));
  columns_ = static_cast<int32_t>(std::clamp(std::ceil(spanX / side), 1.0, double(kMaxCellsPerSide)));
  rows_ = static_cast<int32_t>(std::clamp(std::ceil(spanY / side), 1.0, double(kMaxCellsPerSide)));
  left_ = minX;
  top_ = minY;
  cellWidth_ = spanX / columns_;
  cellHeight_ = spanY / rows_;
  inverseCellWidth_ = 1 / cellWidth_;
  inverseCellHeight_ = 1 / cellHeight_;
  const size_t cellCount = static_cast<size_t>(columns_) * static_cast<size_t>(rows_);
  double rise = 0;
  for (const TEdge& e : edges_) rise += std::abs(double(e.second.y) - e.first.y);
  double bands = std::min(double(rows_) * kBandsPerRow, std::floor(spanY));
  // Long upright edges lower the band count. In the same example 5 rows allow 40 bands, but a
  // total rise of 7000 allows only 100 * 14 * 100 / 7000 = 20.
  if (rise > 0) bands = std::min(bands, std::floor(spanY * kBandEntriesPerEdge * double(edges_.size()) / rise));
  bands_ = static_cast<int32_t>(std::clamp(bands, 1.0, double(kMaxBands)));
  inverseBandHeight_ = bands_ / spanY;
  // Two passes over the edges' cells: the first counts each cell's edges,
  // the second puts them in place, in edge order within a cell.
  cellStart_.assign(cellCount + 1, 0);
  for (const TEdge& e : edges_) {
    ForEachCellNear(e.first, e.second, [&](size_t cell) {
      // Counted one place further on, so that the running sum below yields start offsets: counts
      // 2, 0, 3 become 0, 2, 2, 5.
      ++cellStart_[cell + 1];
      return false;
    });
  }
  rowWords_ = (rows_ + 63) / 64;
  heldRows_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rowWords_), 0);
  // Marks the rows that hold edges, as a bit set per column: row 70 is bit 6 of word 1. This must
  // come before the running sum, while the entries are still plain counts.
  for (size_t c = 0; c < cellCount; ++c) {
    if (cellStart_[c + 1] != 0) {
      const size_t row = c / static_cast<size_t>(columns_), column = c % static_cast<size_t>(columns_);
      heldRows_[column * static_cast<size_t>(rowWords_) + row / 64] |= uint64_t(1) << (row % 64);
    }
  }
  for (size_t c = 0; c < cellCount; ++c) cellStart_[c + 1] += cellStart_[c];
  cellEdges_.resize(cellStart_[cellCount]);
  // A moving write position per cell; cellStart_ itself must stay unchanged for the queries.
  std::vector<uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
  for (size_t i = 0; i < edges_.size(); ++i) {
    const int32_t index = static_cast<int32_t>(i);
    const TEdge& e = edges_[i];
    // Stored in both directions, so the order of the end points does not matter. emplace keeps an
    // existing entry, so among edges with the same ends the lowest number wins.
    firstEdge_.emplace(std::make_pair(Key(e.first), Key(e.second)), index);
    firstEdge_.emplace(std::make_pair(Key(e.second), Key(e.first)), index);
    ForEachCellNear(e.first, e.second, [&](size_t cell) {
      cellEdges_[fill[cell]++] = {double(e.first.x), double(e.first.y), double(e.second.x), double(e.second.y), index};
      return false;
    });
  }
  // First and last band are both included; a level edge lies in just one.
  auto bandsOf = [&](const TEdge& e) {
    return std::pair(Band(std::min(e.first.y, e.second.y)), Band(std::max(e.first.y, e.second.y)));
  };
  bandStart_.assign(static_cast<size_t>(bands_) + 1, 0);
  for (const TEdge& e : edges_) {
    const auto [r0, r1] = bandsOf(e);
    for (int32_t r = r0; r <= r1; ++r) ++bandStart_[static_cast<size_t>(r) + 1];
  }
  for (size_t r = 0; r < static_cast<size_t>(bands_); ++r) bandStart_[r + 1] += bandStart_[r];
  bandEdges_.resize(bandStart_.back());
  std::vector<uint32_t> bandFill(bandStart_.begin(), bandStart_.end() - 1);
  for (size_t i = 0; i < edges_.size(); ++i) {
    const auto [r0, r1] = bandsOf(edges_[i]);
    for (int32_t r = r0; r <= r1; ++r) bandEdges_[bandFill[static_cast<size_t>(r)]++] = static_cast<int32_t>(i);
  }
}

int32_t TWayEdgeIndex::FindEdge(const TPoint& a, const TPoint& b) const {
  auto it = firstEdge_.find({Key(a), Key(b)});
  return it == firstEdge_.end() ? -1 : it->second;
}

// Returns the edges of the whole band around y, so some may not reach y itself and the caller has
// to test them. The span points into bandEdges_ and ends with the next Build.
std::span<const int32_t> TWayEdgeIndex::EdgesAcross(int32_t y) const {
  if (edges_.empty()) return {};
  const size_t band = static_cast<size_t>(Band(y));
  return std::span<const int32_t>(bandEdges_).subspan(bandStart_[band], bandStart_[band + 1] - bandStart_[band]);
}
