#pragma once
// A grid over the edges of a way system's border, so that walk and area
// tests look only at the edges near a segment or across a line instead of at
// every edge: with a detailed floor every search makes many thousands of
// them.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/values/geometry.h"
#include "foundation/values/polygon.h"

class TWayEdgeIndex {
 public:
  using TEdge = std::pair<TPoint, TPoint>;
  // An edge as a cell holds it: its ends next to its index, so that a walk
  // test reads the cell's edges in one run of memory.
  struct TCellEdge {
    double ax, ay, bx, by;
    int32_t index;
  };

  // The edges of every polygon, each vertex to the next and the last to the
  // first, in that order.
  void Build(const TPolygonList& polygons);
  const std::vector<TEdge>& Edges() const { return edges_; }

  // Calls f(edge) (a TCellEdge) for a set of edges that holds every edge
  // coming within a pixel of the segment from-to (and maybe a few more, some
  // more than once), until f returns true; gives whether one did.
  template <class F>
  bool AnyEdgeNear(const TPoint& from, const TPoint& to, F&& f) const {
    if (edges_.empty()) return false;
    bool found = false;
    ForEachCellNear<true>(from, to, [&](size_t cell) {
      for (uint32_t k = cellStart_[cell], end = cellStart_[cell + 1]; k < end; ++k) {
        if (f(cellEdges_[k])) {
          found = true;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // The first edge from a to b or from b to a, -1 when there is none.
  int32_t FindEdge(const TPoint& a, const TPoint& b) const;
  // A set of edges that holds every edge whose y range holds y.
  std::span<const int32_t> EdgesAcross(int32_t y) const;

 private:
  int32_t Column(double x) const {
    const double c = (x - left_) * inverseCellWidth_;
    return c <= 0 ? 0 : c >= columns_ - 1 ? columns_ - 1 : static_cast<int32_t>(c);
  }
  int32_t Row(double y) const {
    const double r = (y - top_) * inverseCellHeight_;
    return r <= 0 ? 0 : r >= rows_ - 1 ? rows_ - 1 : static_cast<int32_t>(r);
  }
  int32_t Band(double y) const {
    const double r = (y - top_) * inverseBandHeight_;
    return r <= 0 ? 0 : r >= bands_ - 1 ? bands_ - 1 : static_cast<int32_t>(r);
  }
  // Calls f(cell) for each grid cell that a point within a pixel of the
  // segment can lie in (only those holding edges when onlyHeld), until f
  // returns true.
  template <bool onlyHeld = false, class F>
  void ForEachCellNear(const TPoint& from, const TPoint& to, F&& f) const;
  static uint64_t Key(const TPoint& p) { return (uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y); }
  struct TPairHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
      return std::hash<uint64_t>()(k.first * 0x9e3779b97f4a7c15ull ^ k.second);
    }
  };

  std::vector<TEdge> edges_;
  double left_ = 0, top_ = 0, cellWidth_ = 1, cellHeight_ = 1;
  double inverseCellWidth_ = 1, inverseCellHeight_ = 1;
  int32_t columns_ = 0, rows_ = 0;
  // The cells, columns_ * rows_ of them row-major, each a run of
  // cellEdges_ from cellStart_[cell] to cellStart_[cell + 1].
  std::vector<uint32_t> cellStart_;
  std::vector<TCellEdge> cellEdges_;
  // Per column, rowWords_ words of bits: row r's bit is set when the cell
  // holds an edge.
  int32_t rowWords_ = 0;
  std::vector<uint64_t> heldRows_;
  // Horizontal bands, finer than the cells' rows (an area test reads the
  // edges across one band), each a run of bandEdges_ as the cells are.
  int32_t bands_ = 0;
  double inverseBandHeight_ = 1;
  std::vector<uint32_t> bandStart_;
  std::vector<int32_t> bandEdges_;
  std::unordered_map<std::pair<uint64_t, uint64_t>, int32_t, TPairHash> firstEdge_;
};

// Columns from left to right, in each the rows the segment's points near it
// can reach.
template <bool onlyHeld, class F>
void TWayEdgeIndex::ForEachCellNear(const TPoint& from, const TPoint& to, F&& f) const {
  constexpr double kMargin = 1.0;  // beyond rounding, short of the next pixel
  const double x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
  const double lowX = std::min(x0, x1), highX = std::max(x0, x1);
  const int32_t c0 = Column(lowX - kMargin), c1 = Column(highX + kMargin);
  const bool upright = x1 == x0;
  const double slope = upright ? 0 : (y1 - y0) / (x1 - x0);
  for (int32_t c = c0; c <= c1; ++c) {
    // The part of the segment within the margin of this column; the outer
    // columns hold everything beyond the grid too.
    double slabLow = c == 0 ? lowX : left_ + c * cellWidth_ - kMargin;
    double slabHigh = c == columns_ - 1 ? highX : left_ + (c + 1) * cellWidth_ + kMargin;
    slabLow = std::max(slabLow, lowX);
    slabHigh = std::min(slabHigh, highX);
    double ya, yb;
    if (upright) {
      ya = std::min(y0, y1);
      yb = std::max(y0, y1);
    } else {
      if (slabLow > slabHigh) continue;
      ya = y0 + (slabLow - x0) * slope;
      yb = y0 + (slabHigh - x0) * slope;
    }
    const int32_t r0 = Row(std::min(ya, yb) - kMargin), r1 = Row(std::max(ya, yb) + kMargin);
    if constexpr (onlyHeld) {
      // Most of a long walk's cells hold no edge: a column's bits pass over
      // them 64 rows at a time.
      const uint64_t* const bits = heldRows_.data() + static_cast<size_t>(c) * static_cast<size_t>(rowWords_);
      for (int32_t w = r0 >> 6, lastWord = r1 >> 6; w <= lastWord; ++w) {
        uint64_t held = bits[w];
        if (w == r0 >> 6) held &= ~uint64_t(0) << (r0 & 63);
        if (w == lastWord && (r1 & 63) != 63) held &= (uint64_t(1) << ((r1 & 63) + 1)) - 1;
        while (held != 0) {
          const int32_t r = w * 64 + std::countr_zero(held);
          held &= held - 1;
          if (f(static_cast<size_t>(r) * static_cast<size_t>(columns_) + static_cast<size_t>(c))) return;
        }
      }
    } else {
      for (int32_t r = r0; r <= r1; ++r) {
        if (f(static_cast<size_t>(r) * static_cast<size_t>(columns_) + static_cast<size_t>(c))) return;
      }
    }
  }
}
