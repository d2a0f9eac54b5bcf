#include "render/rect_packer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

int32_t Saturate(int64_t v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(v);
}

int32_t Leftover(int32_t freeSide, int32_t side) { return Saturate(std::llabs(static_cast<int64_t>(freeSide) - side)); }

bool Touches(const TRect& f, const TRect& r) {
  return f.x <= r.x + r.width && r.x <= f.x + f.width && f.y <= r.y + r.height && r.y <= f.y + f.height;
}

}  // namespace

TRectPacker::TRectPacker(int32_t width, int32_t height, bool rotate) { Init(width, height, rotate); }

void TRectPacker::Init(int32_t width, int32_t height, bool rotate) {
  binWidth = width;
  binHeight = height;
  allowRotation = rotate;
  usedRects.clear();
  ClearEdges();
  freeRects.list_.assign(1, TRect(0, 0, width, height));
  RebuildFreeIndex();
}

void TRectPacker::Clear() {
  usedRects.clear();
  ClearEdges();
  freeRects.list_.clear();
  RebuildFreeIndex();
}

void TRectPacker::SyncFreeIndex() {
  if (indexedReplacements_ != freeRects.replacements_) RebuildFreeIndex();
}

void TRectPacker::RebuildFreeIndex() {
  indexedReplacements_ = freeRects.replacements_;
  freeGrid_.Reset(binWidth, binHeight);
  freeStamps_.clear();
  for (const TRect& f : freeRects.list_) {
    freeStamps_.push_back(nextStamp_);
    freeGrid_.Add({f, nextStamp_++});
  }
}

void TRectPacker::TFreeGrid::Reset(int32_t binWidth, int32_t binHeight) {
  levels_.clear();
  const int64_t side = std::max<int64_t>({binWidth, binHeight, 1});
  // Cells of at least 64 pixels, and at most 128 a side on the finest level
  // so that huge bins do not make huge grids.
  int64_t cell = 64;
  while (side / cell > 128) cell *= 2;
  for (; cell < side; cell *= 2) {
    auto n = [cell](int32_t s) { return static_cast<int32_t>(std::max<int64_t>(s, 0) / cell + 1); };
    TLevel level{cell, n(binWidth), n(binHeight), {}};
    level.cells.resize(static_cast<size_t>(level.nx) * static_cast<size_t>(level.ny));
    levels_.push_back(std::move(level));
  }
  levels_.push_back(TLevel{0, 1, 1, std::vector<std::vector<TFreeEntry>>(1)});
}

namespace {
// Monotone, so a range of coordinates maps to a range of cells even where
// clamping folds the outside of the bin into its border cells.
int32_t CellIndex(int64_t v, int64_t cell, int32_t n) {
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, 0) / cell, n - 1));
}
}  // namespace

std::vector<TRectPacker::TFreeEntry>& TRectPacker::TFreeGrid::CellFor(const TRect& r) {
  const int64_t side = std::max(r.width, r.height);
  if (r.width >= 0 && r.height >= 0)
    for (size_t l = 0; l + 1 < levels_.size(); ++l) {
      TLevel& level = levels_[l];
      if (side > level.cell) continue;
      const int32_t cx = CellIndex(r.x, level.cell, level.nx), cy = CellIndex(r.y, level.cell, level.ny);
      return level.cells[static_cast<size_t>(cy) * static_cast<size_t>(level.nx) + static_cast<size_t>(cx)];
    }
  return levels_.back().cells[0];
}

void TRectPacker::TFreeGrid::Add(const TFreeEntry& e) { CellFor(e.rect).push_back(e); }

void TRectPacker::TFreeGrid::Remove(const TFreeEntry& e) {
  auto& cell = CellFor(e.rect);
  for (auto& c : cell)
    if (c.stamp == e.stamp) {
      c = cell.back();
      cell.pop_back();
      return;
    }
}

void TRectPacker::TFreeGrid::Touching(const TRect& r, std::vector<TFreeEntry>& out) const {
  for (size_t l = 0; l < levels_.size(); ++l) {
    const TLevel& level = levels_[l];
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (l + 1 < levels_.size()) {
      x0 = CellIndex(static_cast<int64_t>(r.x) - level.cell, level.cell, level.nx);
      x1 = CellIndex(static_cast<int64_t>(r.x) + r.width, level.cell, level.nx);
      y0 = CellIndex(static_cast<int64_t>(r.y) - level.cell, level.cell, level.ny);
      y1 = CellIndex(static_cast<int64_t>(r.y) + r.height, level.cell, level.ny);
    }
    for (int32_t cy = y0; cy <= y1; ++cy)
      for (int32_t cx = x0; cx <= x1; ++cx)
        for (const TFreeEntry& e :
             level.cells[static_cast<size_t>(cy) * static_cast<size_t>(level.nx) + static_cast<size_t>(cx)])
          if (Touches(e.rect, r)) out.push_back(e);
  }
}

void TRectPacker::ClearEdges() {
  leftEdges_.Reset(binWidth);
  rightEdges_.Reset(binWidth);
  topEdges_.Reset(binHeight);
  bottomEdges_.Reset(binHeight);
}

void TRectPacker::EdgeMap::Reset(int32_t side) {
  map_.clear();
  table_.clear();
  dense_ = side >= 0 && side <= kDenseSide;
  if (dense_) table_.resize(static_cast<size_t>(side) + 1);
}

const std::vector<TRect>* TRectPacker::EdgeMap::Find(int32_t at) const {
  if (dense_ && at >= 0 && static_cast<size_t>(at) < table_.size()) {
    const auto& list = table_[static_cast<size_t>(at)];
    return list.empty() ? nullptr : &list;
  }
  if (map_.empty()) return nullptr;
  auto it = map_.find(at);
  return it == map_.end() ? nullptr : &it->second;
}

std::vector<TRect>& TRectPacker::EdgeMap::At(int32_t at) {
  // A placed rectangle may lie outside the bin (PlaceRect takes any); such
  // edges go to the map beside the table.
  if (dense_ && at >= 0 && static_cast<size_t>(at) < table_.size()) return table_[static_cast<size_t>(at)];
  return map_[at];
}

void TRectPacker::EdgeMap::Erase(int32_t at) {
  if (dense_ && at >= 0 && static_cast<size_t>(at) < table_.size()) return;  // an empty slot is an absent one
  map_.erase(at);
}

// Scans the free list with both orientations; `better` decides whether a
// candidate (its scores computed by `score`) beats the best so far.
template <typename Score, typename Better>
static TRect Search(const std::vector<TRect>& freeRects, bool allowRotation, int32_t width, int32_t height,
                    int32_t& best1, int32_t& best2, Score score, Better better) {
  TRect best;
  if (width <= 0 || height <= 0) return best;
  for (const TRect& f : freeRects) {
    for (int turn = 0; turn < (allowRotation ? 2 : 1); ++turn) {
      int32_t w = turn ? height : width;
      int32_t h = turn ? width : height;
      if (f.width < w || f.height < h) continue;
      int32_t s1, s2;
      score(f, w, h, s1, s2);
      if (better(s1, s2, best1, best2)) {
        best = TRect(f.x, f.y, w, h);
        best1 = s1;
        best2 = s2;
      }
    }
  }
  return best;
}

static bool LowerFirst(int32_t s1, int32_t s2, int32_t b1, int32_t b2) { return s1 < b1 || (s1 == b1 && s2 < b2); }

TRect TRectPacker::FindPositionBestShortSideFit(int32_t width, int32_t height, int32_t& bestShortSide,
                                                int32_t& bestLongSide) const {
  bestShortSide = INT_MAX;
  return Search(
      freeRects, allowRotation, width, height, bestShortSide, bestLongSide,
      [](const TRect& f, int32_t w, int32_t h, int32_t& s1, int32_t& s2) {
        int32_t lh = Leftover(f.width, w), lv = Leftover(f.height, h);
        s1 = std::min(lh, lv);
        s2 = std::max(lh, lv);
      },
      LowerFirst);
}

TRect TRectPacker::FindPositionBestLongSideFit(int32_t width, int32_t height, int32_t& bestShortSide,
                                               int32_t& bestLongSide) const {
  bestLongSide = INT_MAX;
  return Search(
      freeRects, allowRotation, width, height, bestLongSide, bestShortSide,
      [](const TRect& f, int32_t w, int32_t h, int32_t& s1, int32_t& s2) {
        int32_t lh = Leftover(f.width, w), lv = Leftover(f.height, h);
        s1 = std::max(lh, lv);
        s2 = std::min(lh, lv);
      },
      LowerFirst);
}

TRect TRectPacker::FindPositionBestAreaFit(int32_t width, int32_t height, int32_t& bestArea,
                                           int32_t& bestShortSide) const {
  bestArea = INT_MAX;
  return Search(
      freeRects, allowRotation, width, height, bestArea, bestShortSide,
      [width, height](const TRect& f, int32_t w, int32_t h, int32_t& s1, int32_t& s2) {
        s1 = Saturate(static_cast<int64_t>(f.width) * f.height - static_cast<int64_t>(width) * height);
        s2 = std::min(Leftover(f.width, w), Leftover(f.height, h));
      },
      LowerFirst);
}

TRect TRectPacker::FindPositionBottomLeft(int32_t width, int32_t height, int32_t& bestY, int32_t& bestX) const {
  bestY = INT_MAX;
  return Search(
      freeRects, allowRotation, width, height, bestY, bestX,
      [](const TRect& f, int32_t, int32_t h, int32_t& s1, int32_t& s2) {
        s1 = Saturate(static_cast<int64_t>(f.y) + h);
        s2 = f.x;
      },
      LowerFirst);
}

TRect TRectPacker::FindPositionContactPoint(int32_t width, int32_t height, int32_t& bestScore) const {
  bestScore = -1;
  int32_t unused = 0;
  return Search(
      freeRects, allowRotation, width, height, bestScore, unused,
      [this](const TRect& f, int32_t w, int32_t h, int32_t& s1, int32_t& s2) {
        s1 = ContactScore(f.x, f.y, w, h);
        s2 = 0;
      },
      [](int32_t s1, int32_t, int32_t b1, int32_t) { return s1 > b1; });
}

int32_t TRectPacker::ContactScore(int32_t x, int32_t y, int32_t width, int32_t height) const {
  int64_t score = 0;
  if (x == 0 || x + width == binWidth) score += height;
  if (y == 0 || y + height == binHeight) score += width;
  // Only used rectangles with an edge on one of the candidate's four lines
  // can touch it; the index finds them without a walk over all of them. A
  // rectangle on two lines of a pair still counts once.
  auto sum = [](const EdgeMap& edges, int32_t at, auto&& count) {
    if (const auto* list = edges.Find(at))
      for (const TRect& u : *list) count(u);
  };
  const int32_t right = x + width, bottom = y + height;
  sum(leftEdges_, right, [&](const TRect& u) { score += CommonIntervalLength(u.y, u.y + u.height, y, bottom); });
  sum(rightEdges_, x, [&](const TRect& u) {
    if (u.x != right) score += CommonIntervalLength(u.y, u.y + u.height, y, bottom);
  });
  sum(topEdges_, bottom, [&](const TRect& u) { score += CommonIntervalLength(u.x, u.x + u.width, x, right); });
  sum(bottomEdges_, y, [&](const TRect& u) {
    if (u.y != bottom) score += CommonIntervalLength(u.x, u.x + u.width, x, right);
  });
  return Saturate(score);
}

void TRectPacker::AddEdges(const TRect& r) {
  leftEdges_.At(r.x).push_back(r);
  rightEdges_.At(r.x + r.width).push_back(r);
  topEdges_.At(r.y).push_back(r);
  bottomEdges_.At(r.y + r.height).push_back(r);
}

void TRectPacker::RemoveEdges(const TRect& r) {
  auto drop = [&r](EdgeMap& edges, int32_t at) {
    if (!edges.Find(at)) return;
    auto& list = edges.At(at);
    auto pos = std::find(list.begin(), list.end(), r);
    if (pos != list.end()) list.erase(pos);
    if (list.empty()) edges.Erase(at);
  };
  drop(leftEdges_, r.x);
  drop(rightEdges_, r.x + r.width);
  drop(topEdges_, r.y);
  drop(bottomEdges_, r.y + r.height);
}

TRect TRectPacker::ScoreRect(int32_t width, int32_t height, TPackRule rule, int32_t& score1, int32_t& score2) const {
  score1 = INT_MAX;
  score2 = INT_MAX;
  TRect r;
  switch (rule) {
    case BestShortSideFit:
      r = FindPositionBestShortSideFit(width, height, score1, score2);
      break;
    case BestLongSideFit:
      r = FindPositionBestLongSideFit(width, height, score2, score1);
      break;
    case BestAreaFit:
      r = FindPositionBestAreaFit(width, height, score1, score2);
      break;
    case BottomLeft:
      r = FindPositionBottomLeft(width, height, score1, score2);
      break;
    case ContactPoint:
      r = FindPositionContactPoint(width, height, score1);
      score1 = -score1;
      break;
    default:
      return TRect();
  }
  if (r.height == 0) {
    score1 = INT_MAX;
    score2 = INT_MAX;
  }
  return r;
}

TRect TRectPacker::Insert(int32_t width, int32_t height, TPackRule rule) {
  int32_t s1 = INT_MAX, s2 = INT_MAX;
  TRect r;
  switch (rule) {
    case BestShortSideFit:
      r = FindPositionBestShortSideFit(width, height, s1, s2);
      break;
    case BestLongSideFit:
      r = FindPositionBestLongSideFit(width, height, s1, s2);
      break;
    case BestAreaFit:
      r = FindPositionBestAreaFit(width, height, s1, s2);
      break;
    case BottomLeft:
      r = FindPositionBottomLeft(width, height, s1, s2);
      break;
    case ContactPoint:
      r = FindPositionContactPoint(width, height, s1);
      break;
    default:
      return TRect();
  }
  if (r.height == 0) return TRect();
  PlaceRect(r);
  return r;
}

bool TRectPacker::SplitFreeRect(const TRect& f, const TRect& u, std::vector<TRect>& out) {
  if (u.x >= f.x + f.width || u.x + u.width <= f.x || u.y >= f.y + f.height || u.y + u.height <= f.y) return false;
  if (u.y > f.y) out.emplace_back(f.x, f.y, f.width, u.y - f.y);
  if (u.y + u.height < f.y + f.height)
    out.emplace_back(f.x, u.y + u.height, f.width, f.y + f.height - (u.y + u.height));
  if (u.x > f.x) out.emplace_back(f.x, f.y, u.x - f.x, f.height);
  if (u.x + u.width < f.x + f.width) out.emplace_back(u.x + u.width, f.y, f.x + f.width - (u.x + u.width), f.height);
  return true;
}

void TRectPacker::Prune(std::vector<TRect>& list) {
  for (size_t i = 0; i < list.size();) {
    bool removedI = false;
    for (size_t j = i + 1; j < list.size();) {
      if (IsContainedIn(list[i], list[j])) {
        list.erase(list.begin() + static_cast<ptrdiff_t>(i));
        removedI = true;
        break;
      }
      if (IsContainedIn(list[j], list[i])) {
        list.erase(list.begin() + static_cast<ptrdiff_t>(j));
        continue;
      }
      ++j;
    }
    if (!removedI) ++i;
  }
}

// Prune's result depends only on the set, not on the order of its steps: an
// entry goes when it lies strictly inside another or equals a later one, and
// the survivors keep their order. The entries the previous placement left
// were pruned against each other, so only pairs with a new piece need a test.
// Every piece touches the placed rectangle (it is cut along one of its
// edges), so an old entry holding a piece touches it too; an old entry
// inside a piece would lie inside the piece's parent, which the pruned list
// did not allow. The grid finds the old entries that touch the placed
// rectangle; no other is looked at.
void TRectPacker::PlaceRect(const TRect& rect) {
  SyncFreeIndex();
  std::vector<TFreeEntry> near;
  freeGrid_.Touching(rect, near);
  // List order decides the order of the pieces and which of two equal
  // entries stays.
  std::sort(near.begin(), near.end(), [](const TFreeEntry& a, const TFreeEntry& b) { return a.stamp < b.stamp; });

  std::vector<TRect> pieces;
  std::vector<uint64_t> gone;
  size_t keptNear = 0;
  for (const TFreeEntry& e : near) {
    if (SplitFreeRect(e.rect, rect, pieces))
      gone.push_back(e.stamp);
    else
      near[keptNear++] = e;
  }
  near.resize(keptNear);

  auto strictlyInside = [](const TRect& a, const TRect& b) { return a != b && IsContainedIn(a, b); };
  std::vector<char> pieceGone(pieces.size(), 0);
  for (const TFreeEntry& e : near) {
    bool entryGone = false;
    for (size_t k = 0; k < pieces.size(); ++k) {
      if (IsContainedIn(e.rect, pieces[k])) entryGone = true;  // inside, or equal to a later one
      if (strictlyInside(pieces[k], e.rect)) pieceGone[k] = 1;
    }
    if (entryGone) gone.push_back(e.stamp);
  }
  for (size_t k = 0; k < pieces.size(); ++k)
    for (size_t j = 0; j < pieces.size() && !pieceGone[k]; ++j)
      if (j != k && (strictlyInside(pieces[k], pieces[j]) || (j > k && pieces[k] == pieces[j]))) pieceGone[k] = 1;

  // Drop the entries that went; the others keep their order.
  std::vector<TRect>& list = freeRects.list_;
  if (!gone.empty()) {
    std::vector<size_t> at;
    at.reserve(gone.size());
    for (uint64_t stamp : gone) {
      const size_t i =
          static_cast<size_t>(std::lower_bound(freeStamps_.begin(), freeStamps_.end(), stamp) - freeStamps_.begin());
      freeGrid_.Remove({list[i], stamp});
      at.push_back(i);
    }
    std::sort(at.begin(), at.end());
    size_t out = at.front(), next = 0;
    for (size_t i = at.front(); i < list.size(); ++i) {
      if (next < at.size() && at[next] == i) {
        ++next;
        continue;
      }
      list[out] = list[i];
      freeStamps_[out++] = freeStamps_[i];
    }
    list.resize(out);
    freeStamps_.resize(out);
  }
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (pieceGone[k]) continue;
    list.push_back(pieces[k]);
    freeStamps_.push_back(nextStamp_);
    freeGrid_.Add({pieces[k], nextStamp_++});
  }
  usedRects.push_back(rect);
  AddEdges(rect);
}

void TRectPacker::FreeRect(const TRect& rect) {
  auto used = std::find(usedRects.begin(), usedRects.end(), rect);
  if (used == usedRects.end()) return;
  usedRects.erase(used);
  RemoveEdges(rect);
  if (usedRects.empty()) {
    // The merge below is a heuristic and can leave an emptied bin in pieces
    // that no longer take a bin-sized rectangle; an empty bin is one piece.
    freeRects.list_.assign(1, TRect(0, 0, binWidth, binHeight));
    RebuildFreeIndex();
    return;
  }

  // Gather every free rectangle that touches the freed one, directly or
  // through a chain of touching free rectangles.
  std::vector<TRect> work;
  std::vector<TRect>& list = freeRects.list_;
  auto takeTouching = [&list, &work](const TRect& r) {
    bool took = false;
    for (size_t i = 0; i < list.size();) {
      if (Touches(list[i], r)) {
        work.push_back(list[i]);
        list.erase(list.begin() + static_cast<ptrdiff_t>(i));
        took = true;
      } else {
        ++i;
      }
    }
    return took;
  };
  takeTouching(rect);
  for (bool took = true; took;) {
    took = false;
    for (size_t i = 0; i < work.size(); ++i) {
      TRect a = work[i];
      if (takeTouching(a)) took = true;
    }
  }
  work.push_back(rect);

  // Grow each rectangle over the strip of a neighbour that lies beside it.
  for (bool changed = true; changed;) {
    changed = false;
    size_t n = work.size();
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j) {
        if (i == j) continue;
        TRect& a = work[i];
        const TRect b = work[j];
        TRect before = a;
        if (a.x >= b.x && a.x + a.width <= b.x + b.width) {
          if (b.y + b.height == a.y)
            a = TRect(a.x, b.y, a.width, a.y + a.height - b.y);
          else if (b.y == a.y + a.height)
            a = TRect(a.x, a.y, a.width, b.y + b.height - a.y);
        } else if (a.y >= b.y && a.y + a.height <= b.y + b.height) {
          if (b.x + b.width == a.x)
            a = TRect(b.x, a.y, a.x + a.width - b.x, a.height);
          else if (b.x == a.x + a.width)
            a = TRect(a.x, a.y, b.x + b.width - a.x, a.height);
        }
        // Only a real change counts: a zero-sized neighbour would otherwise
        // "grow" its partner forever.
        if (a != before) changed = true;
      }
    }
  }
  Prune(work);
  list.insert(list.end(), work.begin(), work.end());
  // Freeing is rare next to placing; the whole index is rebuilt.
  RebuildFreeIndex();
}

float TRectPacker::Occupancy() const {
  double binArea = static_cast<double>(binWidth) * binHeight;
  if (binArea <= 0) return 0;
  double used = 0;
  for (const TRect& u : usedRects) used += static_cast<double>(u.width) * u.height;
  return static_cast<float>(used / binArea);
}

bool TRectPacker::IsContainedIn(const TRect& a, const TRect& b) {
  return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
}

int32_t TRectPacker::CommonIntervalLength(int32_t s1, int32_t e1, int32_t s2, int32_t e2) {
  if (e1 < s2 || e2 < s1) return 0;
  return std::min(e1, e2) - std::max(s1, s2);
}
