#include "render/rect_packer.h"

#include <algorithm>
#include <bit>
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
  freeRects.SetEntries({TRect(0, 0, width, height)});
  usedApart_ = freeApart_ = true;
  freeIndex_.DropParts();
  RebuildFreeIndex();
}

void TRectPacker::Clear() {
  usedRects.clear();
  ClearEdges();
  freeRects.SetEntries({});
  usedApart_ = freeApart_ = true;
  freeIndex_.DropParts();
  RebuildFreeIndex();
}

void TRectPacker::SyncFreeIndex() const {
  if (indexedVersion_ == freeRects.version_) return;
  RebuildFreeIndex();
  freeApart_ = FreeListApart();
}

namespace {
bool Overlap(const TRect& a, const TRect& b) {
  return std::max<int64_t>(a.x, b.x) < std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width) &&
         std::max<int64_t>(a.y, b.y) < std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
}

bool InBin(const TRect& r, int32_t binWidth, int32_t binHeight) {
  return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && int64_t{r.x} + r.width <= binWidth &&
         int64_t{r.y} + r.height <= binHeight;
}
}  // namespace

bool TRectPacker::FreeListApart() const {
  for (const TRect& f : freeRects.Live())
    if (!InBin(f, binWidth, binHeight)) return false;
  std::vector<TFreeEntry> near;
  for (const TRect& u : usedRects) {
    near.clear();
    freeIndex_.Touching(u, near);
    for (const TFreeEntry& e : near)
      if (Overlap(e.rect, u)) return false;
  }
  return true;
}

void TRectPacker::RebuildFreeIndex() const {
  reachValid_ = false;
  indexedVersion_ = freeRects.version_;
  const std::vector<TRect>& list = freeRects.Live();
  freeIndex_.Reset(binWidth, binHeight);
  freeRects.stamps_.clear();
  freeRects.slots_.clear();
  freeRects.gone_.assign(list.size(), 0);
  for (const TRect& f : list) {
    freeRects.stamps_.push_back(nextStamp_);
    freeIndex_.Add({f, nextStamp_++});
  }
}

void TRectPacker::EnsureSearchParts(uint8_t parts) const {
  parts &= static_cast<uint8_t>(~freeIndex_.Parts());
  if (parts == 0) return;
  freeIndex_.MakeParts(parts);
  // The list may still hold the entries placements dropped; their stamps
  // stay beside them until it is compacted.
  const std::vector<TRect>& list = freeRects.list_;
  for (size_t i = 0; i < list.size(); ++i)
    if (!freeRects.gone_[i]) freeIndex_.AddTo(parts, {list[i], freeRects.stamps_[i]});
}

void TRectPacker::TFreeIndex::Reset(int32_t binWidth, int32_t binHeight) {
  binWidth_ = binWidth;
  binHeight_ = binHeight;
  levels_.clear();
  const int64_t side = std::max<int64_t>({binWidth, binHeight, 1});
  // Cells of at least 64 pixels, and at most 128 a side on the finest level
  // so that huge bins do not make huge grids.
  int64_t first = 64;
  while (side / first > 128) first *= 2;
  // Rows finer than the cells: an entry leaves its row by a scan of it.
  rowHeight_ = first / 4;
  int levels = 1;
  for (int64_t cell = first; cell < side; cell *= 2) levels += 3;
  levels_.reserve(static_cast<size_t>(levels));
  auto add = [&](int64_t cellW, int64_t cellH) {
    auto n = [](int32_t s, int64_t cell) { return static_cast<int32_t>(std::max<int64_t>(s, 0) / cell + 1); };
    // A level's grid is made when its first entry comes: a texture page
    // holds one picture, whose few pieces use few of the levels, and the
    // grids of all made at once were most of a page's packer (about 33 KB a
    // 2048 page, 7 MB over the demo's first scene).
    levels_.push_back(TLevel{cellW, cellH, n(binWidth, cellW), n(binHeight, cellH), 0, {}});
  };
  // Square cells first; rectangles too long for them are mostly strips along
  // one side of the bin, which get levels of their own, one cell long.
  for (int64_t cell = first; cell < side; cell *= 2) add(cell, cell);
  for (int64_t cell = first; cell < side; cell *= 2) add(kUnbounded, cell);
  for (int64_t cell = first; cell < side; cell *= 2) add(cell, kUnbounded);
  add(kUnbounded, kUnbounded);
  MakeParts(parts_);
}

void TRectPacker::TFreeIndex::MakeParts(uint8_t parts) {
  if (parts & kSizes) {
    const auto sizeLimit =
        static_cast<int32_t>(std::clamp<int64_t>(std::max(binWidth_, binHeight_), 1, kMaxSizeBucket));
    byWidth_.Reset(sizeLimit);
    byHeight_.Reset(sizeLimit);
  }
  if (parts & kRows) rows_.assign(static_cast<size_t>(std::max<int64_t>(binHeight_, 0) / rowHeight_ + 1), TRow());
  parts_ |= parts;
}

void TRectPacker::TFreeIndex::DropParts() {
  byWidth_ = TSizeBuckets();
  byHeight_ = TSizeBuckets();
  std::vector<TRow>().swap(rows_);
  parts_ = 0;
}

namespace {
// Monotone, so a range of coordinates maps to a range of cells even where
// clamping folds the outside of the bin into its border cells.
int32_t CellIndex(int64_t v, int64_t cell, int32_t n) {
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, 0) / cell, n - 1));
}
}  // namespace

std::vector<TRectPacker::TFreeEntry>& TRectPacker::TFreeIndex::CellFor(const TRect& r, int delta) {
  TLevel* level = &levels_.back();
  if (r.width >= 0 && r.height >= 0)
    for (TLevel& l : levels_)
      if (r.width <= l.cellW && r.height <= l.cellH) {
        level = &l;
        break;
      }
  level->count += delta;
  if (level->cells.empty()) level->cells.resize(static_cast<size_t>(level->nx) * static_cast<size_t>(level->ny));
  const int32_t cx = CellIndex(r.x, level->cellW, level->nx), cy = CellIndex(r.y, level->cellH, level->ny);
  return level->cells[static_cast<size_t>(cy) * static_cast<size_t>(level->nx) + static_cast<size_t>(cx)];
}

TRectPacker::TFreeIndex::TRow& TRectPacker::TFreeIndex::RowFor(const TRect& r) {
  return rows_[static_cast<size_t>(CellIndex(r.y, rowHeight_, static_cast<int32_t>(rows_.size())))];
}

void TRectPacker::TFreeIndex::AddToGrid(const TFreeEntry& e) { CellFor(e.rect, 1).push_back(e); }

void TRectPacker::TFreeIndex::AddTo(uint8_t parts, const TFreeEntry& e) {
  if (parts & kRows) {
    TRow& row = RowFor(e.rect);
    row.entries.push_back(e);
    row.maxWidth = std::max(row.maxWidth, e.rect.width);
    row.maxHeight = std::max(row.maxHeight, e.rect.height);
  }
  if ((parts & kSizes) && e.rect.width >= 1 && e.rect.height >= 1) {
    byWidth_.Add(e.rect.width, e);
    byHeight_.Add(e.rect.height, e);
  }
}

void TRectPacker::TFreeIndex::Remove(const TFreeEntry& e) {
  auto drop = [&e](std::vector<TFreeEntry>& list) {
    for (auto& c : list)
      if (c.stamp == e.stamp) {
        c = list.back();
        list.pop_back();
        return;
      }
  };
  drop(CellFor(e.rect, -1));
  if (parts_ & kRows) {
    TRow& row = RowFor(e.rect);
    drop(row.entries);
    if (e.rect.width >= row.maxWidth || e.rect.height >= row.maxHeight) row.stale = true;
  }
  if ((parts_ & kSizes) && e.rect.width >= 1 && e.rect.height >= 1) {
    byWidth_.Remove(e.rect.width, e.stamp);
    byHeight_.Remove(e.rect.height, e.stamp);
  }
}

void TRectPacker::TCandidate::Offer(const TFreeEntry& e, int32_t w, int32_t h, int t, int32_t c1, int32_t c2) {
  if (found &&
      !(c1 < s1 || (c1 == s1 && (c2 < s2 || (c2 == s2 && (e.stamp < stamp || (e.stamp == stamp && t < turn)))))))
    return;
  found = true;
  s1 = c1;
  s2 = c2;
  stamp = e.stamp;
  turn = t;
  rect = TRect(e.rect.x, e.rect.y, w, h);
}

void TRectPacker::TFreeIndex::TSizeBuckets::Reset(int32_t limit) {
  limit_ = limit;
  // A bucket's list is made when an entry first lands in it; until then its
  // slot is a 4-byte -1. A page's index is rebuilt on every replaced list,
  // mostly with a handful of entries, and a list per pixel of a 2048 page
  // made each packer ~100 KB before anything was placed.
  slots_.assign(static_cast<size_t>(limit) + 1, -1);
  buckets_.clear();
  used_.assign(static_cast<size_t>(limit) / 64 + 1, 0);
}

void TRectPacker::TFreeIndex::TSizeBuckets::Add(int32_t side, const TFreeEntry& e) {
  const auto i = static_cast<size_t>(Bucket(side));
  if (slots_[i] < 0) {
    slots_[i] = static_cast<int32_t>(buckets_.size());
    buckets_.emplace_back();
  }
  buckets_[static_cast<size_t>(slots_[i])].push_back(e);
  used_[i / 64] |= uint64_t{1} << (i % 64);
}

void TRectPacker::TFreeIndex::TSizeBuckets::Remove(int32_t side, uint64_t stamp) {
  const auto i = static_cast<size_t>(Bucket(side));
  if (slots_[i] < 0) return;
  auto& bucket = buckets_[static_cast<size_t>(slots_[i])];
  for (auto& c : bucket)
    if (c.stamp == stamp) {
      c = bucket.back();
      bucket.pop_back();
      break;
    }
  if (bucket.empty()) used_[i / 64] &= ~(uint64_t{1} << (i % 64));
}

int32_t TRectPacker::TFreeIndex::TSizeBuckets::Next(int32_t i) const {
  if (i > limit_) return limit_ + 1;
  size_t word = static_cast<size_t>(i) / 64;
  uint64_t bits = used_[word] & (~uint64_t{0} << (static_cast<size_t>(i) % 64));
  while (bits == 0) {
    if (++word == used_.size()) return limit_ + 1;
    bits = used_[word];
  }
  return static_cast<int32_t>(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
}

template <typename Score, typename Bound>
void TRectPacker::TFreeIndex::FitSearch(int32_t w, int32_t h, int turn, Score score, Bound bound,
                                        TCandidate& best) const {
  // Each walk alone reaches every entry that fits; an entry neither walk has
  // reached leaves at least the extra width and height at the two fronts.
  // Ties within a bucket are settled by the stamps, so bucket order is free.
  int32_t iw = byWidth_.Next(byWidth_.Bucket(w)), ih = byHeight_.Next(byHeight_.Bucket(h));
  while (iw <= byWidth_.Limit() && ih <= byHeight_.Limit()) {
    const int64_t dw = std::max(iw - w, 0), dh = std::max(ih - h, 0);
    if (best.found && std::min<int64_t>(bound(w, h, dw, dh), INT_MAX) > best.s1) break;
    const std::vector<TFreeEntry>* next;
    if (dw <= dh) {
      next = &byWidth_[iw];
      iw = byWidth_.Next(iw + 1);
    } else {
      next = &byHeight_[ih];
      ih = byHeight_.Next(ih + 1);
    }
    const std::vector<TFreeEntry>& bucket = *next;
    for (const TFreeEntry& e : bucket) {
      if (e.rect.width < w || e.rect.height < h) continue;
      int32_t s1, s2;
      score(e.rect, w, h, s1, s2);
      best.Offer(e, w, h, turn, s1, s2);
    }
  }
}

template <typename Visit>
void TRectPacker::TFreeIndex::ForEachFit(int32_t w, int32_t h, Visit visit) const {
  for (int32_t i = byWidth_.Next(byWidth_.Bucket(w)); i <= byWidth_.Limit(); i = byWidth_.Next(i + 1))
    for (const TFreeEntry& e : byWidth_[i])
      if (e.rect.width >= w && e.rect.height >= h) visit(e);
}

template <typename Visit>
void TRectPacker::TFreeIndex::ForEachFilledFit(int32_t w, int32_t h, Visit visit) const {
  for (const TFreeEntry& e : byWidth_[byWidth_.Bucket(w)])
    if (e.rect.width == w && e.rect.height >= h) visit(e);
  for (const TFreeEntry& e : byHeight_[byHeight_.Bucket(h)])
    if (e.rect.height == h && e.rect.width >= w) visit(e);
}

int TRectPacker::TReachTree::Step(int32_t side) {
  const int step = static_cast<int>(std::bit_width(static_cast<uint32_t>(std::max(side, 1) - 1))) - 2;
  return std::clamp(step, 0, kSteps - 1);
}

void TRectPacker::TReachTree::Reset(size_t slots) {
  cap_ = std::max<size_t>(16, std::bit_ceil(slots));
  nodes_.assign(2 * cap_, TNode());
  entries_.assign(cap_, TFreeEntry{});
  dirty_.clear();
}

void TRectPacker::TReachTree::CombineAll() {
  for (size_t i = cap_ - 1; i >= 1; --i) Combine(i);
  dirty_.clear();
}

void TRectPacker::TReachTree::Put(size_t slot, const TFreeEntry& e, const TNode& n) {
  if (slot >= cap_) {
    // More leaves, moved in place to their new row; the maxima are made
    // again for the new shape.
    const size_t cap = std::bit_ceil(slot + 1);
    nodes_.resize(2 * cap);
    std::copy_backward(nodes_.begin() + static_cast<ptrdiff_t>(cap_),
                       nodes_.begin() + static_cast<ptrdiff_t>(2 * cap_),
                       nodes_.begin() + static_cast<ptrdiff_t>(cap + cap_));
    std::fill(nodes_.begin() + static_cast<ptrdiff_t>(cap + cap_), nodes_.end(), TNode());
    entries_.resize(cap);
    cap_ = cap;
    CombineAll();
  }
  nodes_[cap_ + slot] = n;
  entries_[slot] = e;
  dirty_.push_back(cap_ + slot);
}

void TRectPacker::TReachTree::Erase(size_t slot) {
  if (slot >= cap_) return;
  nodes_[cap_ + slot] = TNode();
  dirty_.push_back(cap_ + slot);
}

void TRectPacker::TReachTree::Update(size_t slot, const TNode& n) {
  TNode& leaf = nodes_[cap_ + slot];
  if (std::equal(std::begin(n.v), std::end(n.v), std::begin(leaf.v))) return;
  leaf = n;
  dirty_.push_back(cap_ + slot);
}

bool TRectPacker::TReachTree::Combine(size_t i) {
  const TNode &a = nodes_[2 * i], &b = nodes_[2 * i + 1];
  TNode n;
  for (int k = 0; k < TNode::kSize; ++k) n.v[k] = std::max(a.v[k], b.v[k]);
  TNode& node = nodes_[i];
  if (std::equal(std::begin(n.v), std::end(n.v), std::begin(node.v))) return false;
  node = n;
  return true;
}

void TRectPacker::TReachTree::Move(size_t from, size_t to) {
  if (from == to) return;
  nodes_[cap_ + to] = nodes_[cap_ + from];
  entries_[to] = entries_[from];
}

void TRectPacker::TReachTree::Truncate(size_t slots) {
  std::fill(nodes_.begin() + static_cast<ptrdiff_t>(cap_ + slots), nodes_.end(), TNode());
  nextSlot = static_cast<uint32_t>(slots);
  CombineAll();
}

void TRectPacker::TReachTree::Settle() {
  // A level at a time, so that the ancestors several written leaves share
  // are made once: the parents of a sorted row come sorted, with the shared
  // ones side by side. A node that comes out as it was leaves its
  // ancestors as they are, so the climb stops there.
  std::sort(dirty_.begin(), dirty_.end());
  while (!dirty_.empty()) {
    size_t out = 0, last = 0;
    for (size_t i : dirty_) {
      const size_t parent = i / 2;
      if (parent == last) continue;  // also the root's parent, 0
      last = parent;
      if (Combine(parent)) dirty_[out++] = parent;
    }
    dirty_.resize(out);
  }
}

template <typename Score>
void TRectPacker::TReachTree::Search(int32_t w, int32_t h, int turn, Score score, TCandidate& best) const {
  if (cap_ == 0) return;
  const int kw = Step(w), kh = Step(h);
  auto bound = [&](const TNode& n) {
    return int64_t{std::min(h, n.v[TNode::kLeft + kh])} + std::min(w, n.v[TNode::kTop + kw]);
  };
  const int depth = std::countr_zero(cap_);
  // A node stays in play while its bound beats the best score, or ties it
  // and may hold an entry up to the best one (earlier entries win). Slots
  // below the next one were all written in list order since the last
  // compaction, so a node's first slot has the least stamp it can hold.
  auto open = [&](size_t i) {
    const TNode& n = nodes_[i];
    if (n.v[TNode::kWidth] < w || n.v[TNode::kHeight] < h) return false;
    if (!best.found) return true;
    const int64_t b = bound(n), s = ~best.s1;
    if (b != s) return b > s;
    const int level = static_cast<int>(std::bit_width(i)) - 1;
    return entries_[(i - (size_t{1} << level)) << (depth - level)].stamp <= best.stamp;
  };
  stack_.clear();
  stack_.push_back(1);
  while (!stack_.empty()) {
    const size_t i = stack_.back();
    stack_.pop_back();
    if (!open(i)) continue;
    if (i >= cap_) {
      const TFreeEntry& e = entries_[i - cap_];
      best.Offer(e, w, h, turn, ~score(e.rect), 0);
      continue;
    }
    // The child with the higher bound first, the earlier one on a tie, so
    // that a good best comes early and closes the rest. A child that does
    // not fit is not kept.
    const size_t l = 2 * i, r = l + 1;
    const TNode &a = nodes_[l], &b = nodes_[r];
    const bool fitL = a.v[TNode::kWidth] >= w && a.v[TNode::kHeight] >= h;
    const bool fitR = b.v[TNode::kWidth] >= w && b.v[TNode::kHeight] >= h;
    if (fitL && fitR && bound(a) < bound(b)) {
      stack_.push_back(l);
      stack_.push_back(r);
    } else {
      if (fitR) stack_.push_back(r);
      if (fitL) stack_.push_back(l);
    }
  }
}

TRectPacker::TReachTree::TNode TRectPacker::Reach(const TRect& f) const {
  TReachTree::TNode n;
  n.v[TReachTree::TNode::kWidth] = f.width;
  n.v[TReachTree::TNode::kHeight] = f.height;
  auto along = [](const std::vector<TRect>* list, bool binEdge, int32_t start, int32_t side, bool vertical,
                  int32_t* out) {
    int64_t end[TReachTree::kSteps], sum[TReachTree::kSteps];
    for (int k = 0; k < TReachTree::kSteps; ++k) {
      const int64_t len = std::max(std::min(TReachTree::Length(k), side), 0);
      end[k] = int64_t{start} + len;
      sum[k] = binEdge ? len : 0;
    }
    if (list)
      for (const TRect& u : *list) {
        const int64_t s = vertical ? u.y : u.x, e = s + (vertical ? u.height : u.width);
        const int64_t from = std::max<int64_t>(s, start);
        if (e <= from) continue;
        for (int k = 0; k < TReachTree::kSteps; ++k) sum[k] += std::max<int64_t>(std::min(e, end[k]) - from, 0);
      }
    for (int k = 0; k < TReachTree::kSteps; ++k) out[k] = Saturate(sum[k]);
  };
  along(rightEdges_.Find(f.x), f.x == 0, f.y, f.height, true, &n.Left(0));
  along(bottomEdges_.Find(f.y), f.y == 0, f.x, f.width, false, &n.Top(0));
  return n;
}

void TRectPacker::EnsureReachTree() const {
  if (reachValid_) return;
  const std::vector<TRect>& list = freeRects.Live();
  std::vector<uint32_t>& slots = freeRects.slots_;
  size_t count[kReachClasses] = {};
  for (const TRect& f : list) ++count[ReachClass(f)];
  // Room for the slots placements take before the next compaction.
  for (int c = 0; c < kReachClasses; ++c) {
    reach_[c].Reset(2 * count[c] + 16);
    reach_[c].nextSlot = reach_[c].live = 0;
  }
  slots.resize(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    TReachTree& tree = reach_[ReachClass(list[i])];
    slots[i] = tree.nextSlot++;
    ++tree.live;
    tree.Put(slots[i], {list[i], freeRects.stamps_[i]}, Reach(list[i]));
  }
  for (TReachTree& tree : reach_) tree.Settle();
  reachValid_ = true;
}

void TRectPacker::CompactReach() const {
  const std::vector<TRect>& list = freeRects.list_;
  std::vector<uint32_t>& slots = freeRects.slots_;
  uint32_t to[kReachClasses] = {};
  for (size_t i = 0; i < list.size(); ++i) {
    if (freeRects.gone_[i]) continue;
    const int c = ReachClass(list[i]);
    // Slots only move down, so none is overwritten before it is moved.
    reach_[c].Move(slots[i], to[c]);
    slots[i] = to[c]++;
  }
  for (int c = 0; c < kReachClasses; ++c) reach_[c].Truncate(to[c]);
}

void TRectPacker::TFreeIndex::BottomLeftSearch(int32_t w, int32_t h, int turn, TCandidate& best) {
  for (TRow& row : rows_) {
    if (row.stale) {
      row.maxWidth = row.maxHeight = INT32_MIN;
      for (const TFreeEntry& e : row.entries) {
        row.maxWidth = std::max(row.maxWidth, e.rect.width);
        row.maxHeight = std::max(row.maxHeight, e.rect.height);
      }
      row.stale = false;
    }
    if (row.maxWidth < w || row.maxHeight < h) continue;
    bool fit = false;
    for (const TFreeEntry& e : row.entries) {
      if (e.rect.width < w || e.rect.height < h) continue;
      best.Offer(e, w, h, turn, Saturate(static_cast<int64_t>(e.rect.y) + h), e.rect.x);
      fit = true;
    }
    // Later rows hold only larger y; only scores clamped at the top of the
    // range could still tie.
    if (fit && best.s1 < INT_MAX) return;
  }
}

void TRectPacker::TFreeIndex::Touching(const TRect& r, std::vector<TFreeEntry>& out) const {
  for (const TLevel& level : levels_) {
    if (level.count == 0 || level.cells.empty()) continue;
    const int32_t x0 = CellIndex(static_cast<int64_t>(r.x) - level.cellW, level.cellW, level.nx);
    const int32_t x1 = CellIndex(static_cast<int64_t>(r.x) + r.width, level.cellW, level.nx);
    const int32_t y0 = CellIndex(static_cast<int64_t>(r.y) - level.cellH, level.cellH, level.ny);
    const int32_t y1 = CellIndex(static_cast<int64_t>(r.y) + r.height, level.cellH, level.ny);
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
  edgesMade_ = false;
}

void TRectPacker::EdgeMap::Reset(int32_t side) {
  map_.clear();
  // Freed, not only emptied: a texture page keeps its packer for the run, and
  // most pages hold one picture near their corner.
  std::vector<std::vector<TRect>>().swap(table_);
  dense_ = side >= 0 && side <= kDenseSide;
  side_ = dense_ ? side : -1;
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
  // The table grows to the largest coordinate used so far, not to the bin's
  // side: most bins are pages far larger than what they hold.
  if (dense_ && at >= 0 && at <= side_) {
    const auto i = static_cast<size_t>(at);
    if (i >= table_.size()) {
      table_.reserve(std::min(std::max(i + 1, 2 * table_.size()), static_cast<size_t>(side_) + 1));
      table_.resize(i + 1);
    }
    return table_[i];
  }
  return map_[at];
}

void TRectPacker::EdgeMap::Erase(int32_t at) {
  if (dense_ && at >= 0 && at <= side_) return;  // an empty slot is an absent one
  map_.erase(at);
}

static bool LowerFirst(int32_t s1, int32_t s2, int32_t b1, int32_t b2) { return s1 < b1 || (s1 == b1 && s2 < b2); }

TRect TRectPacker::TCandidate::Accept(int32_t& best1, int32_t& best2) const {
  if (!found || !LowerFirst(s1, s2, best1, best2)) return TRect();
  best1 = s1;
  best2 = s2;
  return rect;
}

TRect TRectPacker::FindPositionBestShortSideFit(int32_t width, int32_t height, int32_t& bestShortSide,
                                                int32_t& bestLongSide) const {
  bestShortSide = INT_MAX;
  if (width <= 0 || height <= 0) return TRect();
  SyncFreeIndex();
  EnsureSearchParts(TFreeIndex::kSizes);
  auto score = [](const TRect& f, int32_t w, int32_t h, int32_t& s1, int32_t& s2) {
    int32_t lh = Leftover(f.width, w), lv = Leftover(f.height, h);
    s1 = std::min(lh, lv);
    s2 = std::max(lh, lv);
  };
  auto bound = [](int32_t, int32_t, int64_t dw, int64_t dh) { return std::min(dw, dh); };
  TCandidate best;
  freeIndex_.FitSearch(width, height, 0, score, bound, best);
  if (allowRotation) freeIndex_.FitSearch(height, width, 1, score, bound, best);
  return best.Accept(bestShortSide, bestLongSide);
}

TRect TRectPacker::FindPositionBestLongSideFit(int32_t width, int32_t height, int32_t& bestShortSide,
                                               int32_t& bestLongSide) const {
  bestLongSide = INT_MAX;
  if (width <= 0 || height <= 0) return TRect();
  SyncFreeIndex();
  EnsureSearchParts(TFreeIndex::kSizes);
  auto score = [](const TRect& f, int32_t w, int32_t h, int32_t& s1, int32_t& s2) {
    int32_t lh = Leftover(f.width, w), lv = Leftover(f.height, h);
    s1 = std::max(lh, lv);
    s2 = std::min(lh, lv);
  };
  auto bound = [](int32_t, int32_t, int64_t dw, int64_t dh) { return std::max(dw, dh); };
  TCandidate best;
  freeIndex_.FitSearch(width, height, 0, score, bound, best);
  if (allowRotation) freeIndex_.FitSearch(height, width, 1, score, bound, best);
  return best.Accept(bestLongSide, bestShortSide);
}

TRect TRectPacker::FindPositionBestAreaFit(int32_t width, int32_t height, int32_t& bestArea,
                                           int32_t& bestShortSide) const {
  bestArea = INT_MAX;
  if (width <= 0 || height <= 0) return TRect();
  SyncFreeIndex();
  EnsureSearchParts(TFreeIndex::kSizes);
  const int64_t area = static_cast<int64_t>(width) * height;
  auto score = [area](const TRect& f, int32_t w, int32_t h, int32_t& s1, int32_t& s2) {
    s1 = Saturate(static_cast<int64_t>(f.width) * f.height - area);
    s2 = std::min(Leftover(f.width, w), Leftover(f.height, h));
  };
  auto bound = [area](int32_t w, int32_t h, int64_t dw, int64_t dh) { return (w + dw) * (h + dh) - area; };
  TCandidate best;
  freeIndex_.FitSearch(width, height, 0, score, bound, best);
  if (allowRotation) freeIndex_.FitSearch(height, width, 1, score, bound, best);
  return best.Accept(bestArea, bestShortSide);
}

TRect TRectPacker::FindPositionBottomLeft(int32_t width, int32_t height, int32_t& bestY, int32_t& bestX) const {
  bestY = INT_MAX;
  if (width <= 0 || height <= 0) return TRect();
  SyncFreeIndex();
  EnsureSearchParts(TFreeIndex::kRows);
  TCandidate best;
  freeIndex_.BottomLeftSearch(width, height, 0, best);
  if (allowRotation) freeIndex_.BottomLeftSearch(height, width, 1, best);
  return best.Accept(bestY, bestX);
}

TRect TRectPacker::FindPositionContactPoint(int32_t width, int32_t height, int32_t& bestScore) const {
  bestScore = -1;
  if (width <= 0 || height <= 0) return TRect();
  SyncFreeIndex();
  EnsureSearchParts(TFreeIndex::kSizes);
  EnsureEdges();
  // The highest score wins; ~score turns it into a lower-wins one without
  // the overflow of a negation.
  TCandidate best;
  if (ReachBoundsHold()) {
    EnsureReachTree();
    auto filled = [&](int32_t w, int32_t h, int turn) {
      freeIndex_.ForEachFilledFit(
          w, h, [&](const TFreeEntry& e) { best.Offer(e, w, h, turn, ~Contact(e.rect.x, e.rect.y, w, h), 0); });
    };
    filled(width, height, 0);
    if (allowRotation) filled(height, width, 1);
    // Only classes whose shorter sides reach the request's can hold a fit.
    for (int c = ReachClass(std::min(width, height)); c < kReachClasses; ++c) {
      TReachTree& tree = reach_[c];
      if (tree.live == 0) continue;
      tree.Settle();
      auto search = [&](int32_t w, int32_t h, int turn) {
        tree.Search(
            w, h, turn, [&](const TRect& f) { return Contact(f.x, f.y, w, h); }, best);
      };
      search(width, height, 0);
      if (allowRotation) search(height, width, 1);
    }
  } else {
    auto visit = [&](int32_t w, int32_t h, int turn) {
      freeIndex_.ForEachFit(
          w, h, [&](const TFreeEntry& e) { best.Offer(e, w, h, turn, ~Contact(e.rect.x, e.rect.y, w, h), 0); });
    };
    visit(width, height, 0);
    if (allowRotation) visit(height, width, 1);
  }
  if (!best.found || ~best.s1 <= bestScore) return TRect();
  bestScore = ~best.s1;
  return best.rect;
}

int32_t TRectPacker::ContactScore(int32_t x, int32_t y, int32_t width, int32_t height) const {
  EnsureEdges();
  return Contact(x, y, width, height);
}

void TRectPacker::EnsureEdges() const {
  if (edgesMade_) return;
  for (const TRect& u : usedRects) AddEdges(u);
  edgesMade_ = true;
}

int32_t TRectPacker::Contact(int32_t x, int32_t y, int32_t width, int32_t height) const {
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

void TRectPacker::AddEdges(const TRect& r) const {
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

bool TRectPacker::SplitFreeRect(const TRect& f, const TRect& u, std::vector<TRect>& out,
                                std::vector<uint8_t>& sides) {
  if (u.x >= f.x + f.width || u.x + u.width <= f.x || u.y >= f.y + f.height || u.y + u.height <= f.y) return false;
  auto piece = [&](uint8_t side, int32_t x, int32_t y, int32_t w, int32_t h) {
    out.emplace_back(x, y, w, h);
    sides.push_back(side);
  };
  if (u.y > f.y) piece(0, f.x, f.y, f.width, u.y - f.y);
  if (u.y + u.height < f.y + f.height) piece(1, f.x, u.y + u.height, f.width, f.y + f.height - (u.y + u.height));
  if (u.x > f.x) piece(2, f.x, f.y, u.x - f.x, f.height);
  if (u.x + u.width < f.x + f.width) piece(3, u.x + u.width, f.y, f.x + f.width - (u.x + u.width), f.height);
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
  // Scratch lists kept between placements: allocating them each time cost
  // more than the work in them.
  std::vector<TFreeEntry>& near = scratchNear_;
  near.clear();
  freeIndex_.Touching(rect, near);
  // List order decides the order of the pieces and which of two equal
  // entries stays.
  std::sort(near.begin(), near.end(), [](const TFreeEntry& a, const TFreeEntry& b) { return a.stamp < b.stamp; });
  if (usedApart_) {
    // Inside a free rectangle it is apart from every placed one; otherwise
    // they are looked at.
    bool apart = rect.width > 0 && rect.height > 0 && InBin(rect, binWidth, binHeight);
    if (apart && !(freeApart_ && std::any_of(near.begin(), near.end(), [&](const TFreeEntry& e) {
                     return IsContainedIn(rect, e.rect);
                   })))
      apart = std::none_of(usedRects.begin(), usedRects.end(), [&](const TRect& u) { return Overlap(u, rect); });
    usedApart_ = apart;
  }
  usedRects.push_back(rect);
  if (edgesMade_) AddEdges(rect);

  std::vector<TRect>& pieces = scratchPieces_;
  std::vector<uint8_t>& sides = scratchSides_;
  std::vector<uint64_t>& gone = scratchGone_;
  pieces.clear();
  sides.clear();
  gone.clear();
  size_t keptNear = 0;
  for (const TFreeEntry& e : near) {
    if (SplitFreeRect(e.rect, rect, pieces, sides))
      gone.push_back(e.stamp);
    else
      near[keptNear++] = e;
  }
  near.resize(keptNear);

  auto strictlyInside = [](const TRect& a, const TRect& b) { return a != b && IsContainedIn(a, b); };
  std::vector<char>& pieceGone = scratchPieceGone_;
  pieceGone.assign(pieces.size(), 0);
  // Entries along the placed rectangle's right or bottom edge gain contact.
  std::vector<TFreeEntry>& reached = scratchReached_;
  reached.clear();
  for (const TFreeEntry& e : near) {
    bool entryGone = false;
    for (size_t k = 0; k < pieces.size(); ++k) {
      if (IsContainedIn(e.rect, pieces[k])) entryGone = true;  // inside, or equal to a later one
      if (strictlyInside(pieces[k], e.rect)) pieceGone[k] = 1;
    }
    if (entryGone)
      gone.push_back(e.stamp);
    else if (reachValid_ && (int64_t{e.rect.x} == int64_t{rect.x} + rect.width ||
                             int64_t{e.rect.y} == int64_t{rect.y} + rect.height))
      reached.push_back(e);
  }
  // A piece lies inside another only if both were cut along the same side of
  // the placed rectangle: a piece cut along one side reaches past that side's
  // line (its parent overlapped the rectangle), and a piece cut along another
  // side ends on that line or before it. So only pieces of one side are
  // paired, in their order, which keeps "equal to a later one".
  std::vector<uint32_t>& bySide = scratchBySide_;
  bySide.resize(pieces.size());
  size_t start[5] = {};
  for (uint8_t side : sides) ++start[side + 1];
  for (int side = 0; side < 4; ++side) start[side + 1] += start[side];
  {
    size_t at[4] = {start[0], start[1], start[2], start[3]};
    for (size_t k = 0; k < pieces.size(); ++k) bySide[at[sides[k]]++] = static_cast<uint32_t>(k);
  }
  for (int side = 0; side < 4; ++side)
    for (size_t a = start[side]; a < start[side + 1]; ++a) {
      const uint32_t k = bySide[a];
      for (size_t b = start[side]; b < start[side + 1] && !pieceGone[k]; ++b) {
        const uint32_t j = bySide[b];
        if (j != k && (strictlyInside(pieces[k], pieces[j]) || (j > k && pieces[k] == pieces[j]))) pieceGone[k] = 1;
      }
    }

  // Mark the entries that went; the others keep their order.
  std::vector<uint64_t>& stamps = freeRects.stamps_;
  for (uint64_t stamp : gone) {
    const auto i = static_cast<size_t>(std::lower_bound(stamps.begin(), stamps.end(), stamp) - stamps.begin());
    const TRect& f = freeRects.list_[i];
    freeIndex_.Remove({f, stamp});
    if (reachValid_) {
      TReachTree& tree = reach_[ReachClass(f)];
      tree.Erase(freeRects.slots_[i]);
      --tree.live;
    }
    freeRects.gone_[i] = 1;
    ++freeRects.dropped_;
  }
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (pieceGone[k]) continue;
    freeRects.list_.push_back(pieces[k]);
    stamps.push_back(nextStamp_);
    freeRects.gone_.push_back(0);
    const TFreeEntry e{pieces[k], nextStamp_++};
    freeIndex_.Add(e);
    if (reachValid_) {
      TReachTree& tree = reach_[ReachClass(e.rect)];
      freeRects.slots_.push_back(tree.nextSlot);
      ++tree.live;
      tree.Put(tree.nextSlot++, e, Reach(e.rect));
    }
  }
  if (reachValid_) {
    for (const TFreeEntry& e : reached) {
      const auto i =
          static_cast<size_t>(std::lower_bound(stamps.begin(), stamps.end(), e.stamp) - stamps.begin());
      reach_[ReachClass(e.rect)].Update(freeRects.slots_[i], Reach(e.rect));
    }
    // Slots of gone entries are not reused; once they outnumber the live
    // ones the live ones move to the front.
    size_t slots = 0;
    for (const TReachTree& tree : reach_) slots += tree.nextSlot;
    if (slots > 2 * freeRects.size() + 64) CompactReach();
  }
  if (freeRects.dropped_ > 64 && 2 * freeRects.dropped_ > freeRects.list_.size()) freeRects.Compact();
}

void TRectPacker::FreeRect(const TRect& rect) {
  auto used = std::find(usedRects.begin(), usedRects.end(), rect);
  if (used == usedRects.end()) return;
  usedRects.erase(used);
  if (edgesMade_) RemoveEdges(rect);
  // The freed space may still be under another placed rectangle only if
  // placed ones overlapped.
  if (!usedApart_) freeApart_ = false;
  if (usedRects.empty()) {
    ClearEdges();  // with their memory: a page's packer may stay empty for the run
    usedApart_ = freeApart_ = true;
    // The merge below is a heuristic and can leave an emptied bin in pieces
    // that no longer take a bin-sized rectangle; an empty bin is one piece.
    freeRects.SetEntries({TRect(0, 0, binWidth, binHeight)});
    RebuildFreeIndex();
    return;
  }

  // Gather every free rectangle that touches the freed one, directly or
  // through a chain of touching free rectangles.
  std::vector<TRect> work;
  freeRects.Live();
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

void TFreeRectList::Compact() const {
  // The stamps and slots sit beside the entries only while the packer keeps
  // them; whatever sits beside them moves with them.
  const size_t n = list_.size();
  const bool stamps = stamps_.size() == n, slots = slots_.size() == n;
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (gone_[i]) continue;
    list_[out] = list_[i];
    if (stamps) stamps_[out] = stamps_[i];
    if (slots) slots_[out] = slots_[i];
    ++out;
  }
  list_.resize(out);
  if (stamps) stamps_.resize(out);
  if (slots) slots_.resize(out);
  gone_.assign(out, 0);
  dropped_ = 0;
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
