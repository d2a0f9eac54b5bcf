#pragma once
// Maximal-rectangles bin packer used by texture pages, glyph atlases and the
// tiling of large pictures. The free space is a list of maximal free
// rectangles that may overlap each other; searches scan it from the front and
// ties go to the earlier entry, so the list order is part of the behaviour.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "foundation/values/geometry.h"

enum TPackRule : int32_t {
  BestShortSideFit = 0,
  BestLongSideFit = 1,
  BestAreaFit = 2,
  BottomLeft = 3,
  ContactPoint = 4,
};

class TRectPacker {
 public:
  TRectPacker() : TRectPacker(0, 0, false) {}
  TRectPacker(int32_t width, int32_t height, bool allowRotation);

  void Init(int32_t width, int32_t height, bool allowRotation);
  // Leaves no free space at all until the next Init.
  void Clear();

  // Finds a place with the rule and occupies it; the zero rectangle when
  // nothing fits (callers test the height).
  TRect Insert(int32_t width, int32_t height, TPackRule rule);
  // Finds a place without occupying it. Lower scores are better for every
  // rule; both are INT_MAX when nothing fits.
  TRect ScoreRect(int32_t width, int32_t height, TPackRule rule, int32_t& score1, int32_t& score2) const;
  // Marks a rectangle as occupied; it need not come from a search.
  void PlaceRect(const TRect& rect);
  // Gives a placed rectangle back and merges its space into the free list.
  // A rectangle that is not among the placed ones changes nothing: merging
  // it would hand out space that other rectangles still occupy.
  void FreeRect(const TRect& rect);
  // Placed area over bin area.
  float Occupancy() const;

  TRect FindPositionBestShortSideFit(int32_t width, int32_t height, int32_t& bestShortSide,
                                     int32_t& bestLongSide) const;
  TRect FindPositionBestLongSideFit(int32_t width, int32_t height, int32_t& bestShortSide, int32_t& bestLongSide) const;
  TRect FindPositionBestAreaFit(int32_t width, int32_t height, int32_t& bestArea, int32_t& bestShortSide) const;
  TRect FindPositionBottomLeft(int32_t width, int32_t height, int32_t& bestY, int32_t& bestX) const;
  TRect FindPositionContactPoint(int32_t width, int32_t height, int32_t& bestScore) const;

  int32_t ContactScore(int32_t x, int32_t y, int32_t width, int32_t height) const;

  static bool IsContainedIn(const TRect& a, const TRect& b);
  static int32_t CommonIntervalLength(int32_t start1, int32_t end1, int32_t start2, int32_t end2);

  int32_t binWidth = 0;
  int32_t binHeight = 0;
  bool allowRotation = false;
  // Both lists are the packer's to change: a placement relies on the free
  // list being pruned, and contact scores on an index of the used list.
  // Tests may set the free list to a pruned one of their own.
  std::vector<TRect> usedRects;
  std::vector<TRect> freeRects;

 private:
  // Used rectangles by one coordinate of their edges. Coordinates of a bin
  // up to kDenseSide are looked up in a table indexed by the coordinate: the
  // hash lookups of the contact score took a quarter of a page fill.
  class EdgeMap {
   public:
    static constexpr int32_t kDenseSide = 16384;
    void Reset(int32_t side);
    const std::vector<TRect>* Find(int32_t at) const;
    std::vector<TRect>& At(int32_t at);
    void Erase(int32_t at);

   private:
    bool dense_ = false;
    std::vector<std::vector<TRect>> table_;
    std::unordered_map<int32_t, std::vector<TRect>> map_;
  };

  static bool SplitFreeRect(const TRect& freeRect, const TRect& used, std::vector<TRect>& out);
  static void Prune(std::vector<TRect>& list);
  static void PruneAppended(std::vector<TRect>& list, size_t firstNew, const std::vector<size_t>& near);
  void AddEdges(const TRect& r);
  void RemoveEdges(const TRect& r);
  void ClearEdges();

  // Used rectangles by the coordinate of each of their edges.
  EdgeMap leftEdges_, rightEdges_, topEdges_, bottomEdges_;
};
