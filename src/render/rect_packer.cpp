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
  freeRects.clear();
  freeRects.emplace_back(0, 0, width, height);
}

void TRectPacker::Clear() {
  usedRects.clear();
  ClearEdges();
  freeRects.clear();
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
// the survivors keep their order. The entries before `firstNew` were pruned
// against each other by the previous placement, so only pairs with a new
// entry need a test: a placement costs its few new pieces times the old
// entries near them instead of the square of the list's length (a 2048 page
// of small rectangles went from 208 ms to 4).
//
// Which old entries can be in such a pair: every piece touches the placed
// rectangle (it is cut along one of its edges), so an old entry holding a
// piece touches it too. An old entry inside a piece would lie inside the
// piece's parent, which the pruned list did not allow. `near` lists the old
// entries that touch the placed rectangle; no other needs a test.
void TRectPacker::PruneAppended(std::vector<TRect>& list, size_t firstNew, const std::vector<size_t>& near) {
  const size_t n = list.size();
  if (firstNew >= n) return;
  auto strictlyInside = [](const TRect& a, const TRect& b) { return a != b && IsContainedIn(a, b); };
  std::vector<char> gone(n, 0);
  for (size_t i : near) {
    for (size_t k = firstNew; k < n; ++k) {
      if (IsContainedIn(list[i], list[k])) gone[i] = 1;  // inside, or equal to a later one
      if (strictlyInside(list[k], list[i])) gone[k] = 1;
    }
  }
  for (size_t k = firstNew; k < n; ++k)
    for (size_t j = firstNew; j < n && !gone[k]; ++j)
      if (j != k && (strictlyInside(list[k], list[j]) || (j > k && list[k] == list[j]))) gone[k] = 1;
  size_t out = 0;
  for (size_t i = 0; i < n; ++i)
    if (!gone[i]) list[out++] = list[i];
  list.resize(out);
}

void TRectPacker::PlaceRect(const TRect& rect) {
  // The entries the rectangle splits go; the others keep their order and the
  // pieces follow them in the order they were cut.
  std::vector<TRect> pieces;
  std::vector<size_t> near;
  size_t kept = 0;
  for (size_t i = 0; i < freeRects.size(); ++i) {
    const TRect f = freeRects[i];
    if (SplitFreeRect(f, rect, pieces)) continue;
    if (Touches(f, rect)) near.push_back(kept);
    freeRects[kept++] = f;
  }
  freeRects.resize(kept);
  freeRects.insert(freeRects.end(), pieces.begin(), pieces.end());
  PruneAppended(freeRects, kept, near);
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
    freeRects.assign(1, TRect(0, 0, binWidth, binHeight));
    return;
  }

  // Gather every free rectangle that touches the freed one, directly or
  // through a chain of touching free rectangles.
  std::vector<TRect> work;
  auto takeTouching = [this, &work](const TRect& r) {
    bool took = false;
    for (size_t i = 0; i < freeRects.size();) {
      if (Touches(freeRects[i], r)) {
        work.push_back(freeRects[i]);
        freeRects.erase(freeRects.begin() + static_cast<ptrdiff_t>(i));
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
  freeRects.insert(freeRects.end(), work.begin(), work.end());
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
