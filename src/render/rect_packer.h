#pragma once
// Maximal-rectangles bin packer used by texture pages, glyph atlases and the
// tiling of large pictures. The free space is a list of maximal free
// rectangles that may overlap each other; searches find what a scan from the
// front would (ties go to the earlier entry), so the list order is part of
// the behaviour. Indexes of the list find it without the scan. Searches and
// reads of the free list are const but may rebuild an index or close the
// list's gaps, so a packer is not for concurrent use, not even for reading.
#include <algorithm>
#include <bit>
#include <atomic>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/values/geometry.h"

enum TPackRule : int32_t {
  BestShortSideFit = 0,
  BestLongSideFit = 1,
  BestAreaFit = 2,
  BottomLeft = 3,
  ContactPoint = 4,
};

// The free list as others see it: read like a vector, replaced only whole.
// Every replacement takes a version no list has had, so the packer knows to
// rebuild its index of the list instead of comparing the list against a copy
// on every placement. A copy keeps the version: it comes with a copy of the
// packer's index (a packer is copied whole) or is itself assigned later.
// A placement only marks the entries it drops; the gaps are closed once the
// marked ones are as many as the rest, or when the list is read, so that a
// placement does not shift the whole list. Closing keeps the order.
class TFreeRectList {
 public:
  using value_type = TRect;
  using size_type = size_t;
  using const_iterator = std::vector<TRect>::const_iterator;
  using iterator = const_iterator;

  TFreeRectList() = default;
  TFreeRectList(std::initializer_list<TRect> list) : list_(list) {}
  TFreeRectList(std::vector<TRect> list) : list_(std::move(list)) {}  // NOLINT: reads as the vector it wraps
  TFreeRectList(const TFreeRectList& other) = default;
  TFreeRectList& operator=(const TFreeRectList& other) { return Replace(other.Live()); }
  TFreeRectList& operator=(std::vector<TRect> list) { return Replace(std::move(list)); }
  TFreeRectList& operator=(std::initializer_list<TRect> list) { return Replace(std::vector<TRect>(list)); }

  operator const std::vector<TRect>&() const { return Live(); }  // NOLINT
  const_iterator begin() const { return Live().begin(); }
  const_iterator end() const { return Live().end(); }
  size_t size() const { return list_.size() - dropped_; }
  bool empty() const { return size() == 0; }
  const TRect& operator[](size_t i) const { return Live()[i]; }
  const TRect& front() const { return Live().front(); }
  const TRect& back() const { return Live().back(); }
  friend bool operator==(const TFreeRectList& a, const TFreeRectList& b) { return a.Live() == b.Live(); }
  friend bool operator==(const TFreeRectList& a, const std::vector<TRect>& b) { return a.Live() == b; }

 private:
  friend class TRectPacker;
  TFreeRectList& Replace(std::vector<TRect> list) {
    static std::atomic<uint64_t> versions{0};
    SetEntries(std::move(list));
    version_ = ++versions;
    return *this;
  }
  // New entries under the same version, for the packer's own changes.
  void SetEntries(std::vector<TRect> list) {
    list_ = std::move(list);
    stamps_.clear();
    slots_.clear();
    gone_.clear();
    dropped_ = 0;
  }
  const std::vector<TRect>& Live() const {
    if (dropped_ != 0) Compact();
    return list_;
  }
  void Compact() const;
  // Beside each entry, kept by the packer: its stamp (ascending in list
  // order), its slot in its contact tree while the trees are kept (else
  // empty), and whether a placement dropped it.
  mutable std::vector<TRect> list_;
  mutable std::vector<uint64_t> stamps_;
  mutable std::vector<uint32_t> slots_;
  mutable std::vector<uint8_t> gone_;
  mutable size_t dropped_ = 0;
  uint64_t version_ = 0;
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
  TFreeRectList freeRects;

 private:
  // A free rectangle with the stamp it got when it joined the list. The list
  // only ever drops entries and appends new ones, so it stays in stamp order
  // and a stamp finds its entry by binary search.
  struct TFreeEntry {
    TRect rect;
    uint64_t stamp;
  };

  // The winner of a search: the lowest scores, then the earlier entry, then
  // the unturned request, as a scan of the list in order would find it.
  struct TCandidate {
    bool found = false;
    int32_t s1 = 0, s2 = 0;
    uint64_t stamp = 0;
    int turn = 0;
    TRect rect;
    void Offer(const TFreeEntry& e, int32_t w, int32_t h, int t, int32_t c1, int32_t c2);
    // The winner if it beats the starting scores, as a scan's first
    // candidate had to; the zero rectangle otherwise.
    TRect Accept(int32_t& best1, int32_t& best2) const;
  };

  // The free rectangles indexed three ways, each entry once per way:
  // - by place, so that a placement visits only those near it. A level holds
  //   rectangles no wider and no taller than its cells, each in the cell of
  //   its top-left corner, so one that touches a query rectangle starts at
  //   most a cell before it. The last level is a single cell for the largest
  //   and for odd ones (negative sides).
  // - by width and by height, for the fit rules: their scores grow with the
  //   leftover on each side, so a walk from the request's size outwards can
  //   stop once no unseen entry can beat the best. Entries that can take no
  //   request (a side below one) are left out.
  // - by rows of y with the largest width and height in each row, for the
  //   bottom-left search: the first row holding a fit holds the winner.
  // Placements need only the place grid. The size buckets and the rows are
  // parts made at the first search that uses them, from the free list: most
  // packers are texture pages that hold one picture and are never searched,
  // and these parts, sized by the bin, were most of such a packer's memory.
  class TFreeIndex {
   public:
    enum TPart : uint8_t { kSizes = 1, kRows = 2 };
    // Empties the grid and the parts that are made.
    void Reset(int32_t binWidth, int32_t binHeight);
    // Frees the parts; a later search makes them again.
    void DropParts();
    uint8_t Parts() const { return parts_; }
    // Makes the given parts, empty; AddTo fills them.
    void MakeParts(uint8_t parts);
    void Add(const TFreeEntry& e) {
      AddToGrid(e);
      AddTo(parts_, e);
    }
    void AddTo(uint8_t parts, const TFreeEntry& e);
    void Remove(const TFreeEntry& e);
    // Appends every entry whose closed area meets the closed area of `r`.
    void Touching(const TRect& r, std::vector<TFreeEntry>& out) const;
    // Lower scores win; `bound` gives the least score an entry can have that
    // leaves at least the given extra width and height.
    template <typename Score, typename Bound>
    void FitSearch(int32_t w, int32_t h, int turn, Score score, Bound bound, TCandidate& best) const;
    void BottomLeftSearch(int32_t w, int32_t h, int turn, TCandidate& best);
    // Calls `visit` with every entry that takes a w x h request, in no order.
    template <typename Visit>
    void ForEachFit(int32_t w, int32_t h, Visit visit) const;
    // The same for the entries that take it with no room to spare on at
    // least one side; an entry may come twice.
    template <typename Visit>
    void ForEachFilledFit(int32_t w, int32_t h, Visit visit) const;

   private:
    static constexpr int64_t kUnbounded = int64_t{1} << 40;  // a cell side past any coordinate
    struct TLevel {
      int64_t cellW, cellH;
      int32_t nx, ny;
      int64_t count;
      std::vector<std::vector<TFreeEntry>> cells;
    };
    struct TRow {
      std::vector<TFreeEntry> entries;
      int32_t maxWidth = INT32_MIN, maxHeight = INT32_MIN;
      bool stale = false;  // an entry at a maximum went
    };
    // The cell an entry belongs in; `delta` updates its level's count.
    std::vector<TFreeEntry>& CellFor(const TRect& r, int delta);
    void AddToGrid(const TFreeEntry& e);
    TRow& RowFor(const TRect& r);
    int32_t binWidth_ = 0, binHeight_ = 0;
    uint8_t parts_ = 0;
    std::vector<TLevel> levels_;
    std::vector<TRow> rows_;
    int64_t rowHeight_ = 1;
    // Entries by one side, a bucket per pixel up to the bin's side (at most
    // kMaxSizeBucket); the last bucket takes everything longer. A bit per
    // bucket lets a walk step over empty ones a word at a time: most are
    // empty, and a fit walk may have to cross thousands of them.
    class TSizeBuckets {
     public:
      void Reset(int32_t limit);
      void Add(int32_t side, const TFreeEntry& e);
      void Remove(int32_t side, uint64_t stamp);
      // The first non-empty bucket at or after `i`; past the last one, Limit() + 1.
      int32_t Next(int32_t i) const;
      int32_t Bucket(int32_t side) const { return std::min(side, limit_); }
      int32_t Limit() const { return limit_; }
      const std::vector<TFreeEntry>& operator[](int32_t i) const {
        static const std::vector<TFreeEntry> kNone;
        const int32_t slot = slots_[static_cast<size_t>(i)];
        return slot < 0 ? kNone : buckets_[static_cast<size_t>(slot)];
      }

     private:
      int32_t limit_ = 0;
      std::vector<int32_t> slots_;  // a bucket's place in buckets_, -1 while it has none
      std::vector<std::vector<TFreeEntry>> buckets_;
      std::vector<uint64_t> used_;
    };
    static constexpr int32_t kMaxSizeBucket = 16384;
    TSizeBuckets byWidth_, byHeight_;
  };

  // How much of a free rectangle's left and top edges, measured from its
  // top-left corner, lies against the bin's edge or a placed rectangle, for
  // a few lengths of the edge; a tree over the free list in list order holds
  // them with the entries' sides and the maximum of each below every node.
  // A request placed in an entry it fits without filling a side touches only
  // along those two edges, if the placed rectangles are apart from each
  // other and from the free ones, so the maxima bound its contact score and
  // the contact-point search skips whole subtrees. Entries a request fills
  // on a side are scored through the size buckets.
  class TReachTree {
   public:
    static constexpr int kSteps = 7;  // a node fills a 64-byte line
    // The step whose length bounds an edge of `side` pixels.
    static int Step(int32_t side);
    static int32_t Length(int step) { return step + 1 < kSteps ? int32_t{4} << step : INT32_MAX; }
    // The sides, then the contact along the left edge for each step, then
    // along the top edge: one flat row, so that the maxima of two nodes are
    // taken a few lanes at a time.
    struct TNode {
      static constexpr int kWidth = 0, kHeight = 1, kLeft = 2, kTop = 2 + kSteps, kSize = 2 + 2 * kSteps;
      int32_t v[kSize] = {-1, -1};  // an empty slot fits nothing
      int32_t& Left(int step) { return v[kLeft + step]; }
      int32_t& Top(int step) { return v[kTop + step]; }
    };
    // Empty, with room for `slots` slots.
    void Reset(size_t slots);
    // Writes a slot, growing the tree as needed; `Settle` brings the maxima
    // up to date after a run of them.
    void Put(size_t slot, const TFreeEntry& e, const TNode& n);
    void Erase(size_t slot);
    // Rewrites a written slot's contact; nothing is stale if it is the same.
    void Update(size_t slot, const TNode& n);
    void Settle();
    // Compaction: live slots move down in order, then the rest is cleared.
    void Move(size_t from, size_t to);
    void Truncate(size_t slots);
    // Offers every entry of a w x h request whose bound could still win,
    // higher bounds first. Slots are taken in list order.
    template <typename Score>
    void Search(int32_t w, int32_t h, int turn, Score score, TCandidate& best) const;
    uint32_t nextSlot = 0;  // slots are not reused until a compaction
    uint32_t live = 0;

   private:
    // Makes a node the maximum of its children; false if that is what it was.
    bool Combine(size_t i);
    void CombineAll();
    size_t cap_ = 0;                  // leaves, a power of two
    std::vector<TNode> nodes_;        // heap order, the root at 1
    std::vector<TFreeEntry> entries_;  // by slot
    std::vector<size_t> dirty_;       // written leaves whose ancestors are stale
    mutable std::vector<size_t> stack_;
  };
  TReachTree::TNode Reach(const TRect& f) const;
  // Entries go to one tree per class of their shorter side, so that a
  // search passes over the many thin ones no request of its size fits.
  static constexpr int kReachClasses = 8;
  static int ReachClass(int32_t shorterSide) {
    return std::clamp(static_cast<int>(std::bit_width(static_cast<uint32_t>(std::max(shorterSide, 1)))) - 2, 0,
                      kReachClasses - 1);
  }
  static int ReachClass(const TRect& r) { return ReachClass(std::min(r.width, r.height)); }
  void CompactReach() const;
  // Builds the tree from the free list (stamped afresh, so that slots are
  // dense) unless it is up to date.
  void EnsureReachTree() const;
  // A search through the tree is exact only while the placed rectangles
  // have positive sides, lie in the bin and do not overlap, and the free
  // ones lie in the bin apart from them; otherwise it scans.
  bool ReachBoundsHold() const { return usedApart_ && freeApart_; }
  bool FreeListApart() const;

  // Brings the stamps and the index up to date with a replaced free list.
  // Searches are const but may rebuild it, hence the mutable members below.
  void SyncFreeIndex() const;
  void RebuildFreeIndex() const;
  // Makes the parts of the free index a search needs, after SyncFreeIndex.
  void EnsureSearchParts(uint8_t parts) const;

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
    int32_t side_ = -1;
    std::vector<std::vector<TRect>> table_;
    std::unordered_map<int32_t, std::vector<TRect>> map_;
  };

  // Appends the pieces of `freeRect` outside `used`, each with the side of
  // `used` it was cut along (0 top, 1 bottom, 2 left, 3 right).
  static bool SplitFreeRect(const TRect& freeRect, const TRect& used, std::vector<TRect>& out,
                            std::vector<uint8_t>& sides);
  static void Prune(std::vector<TRect>& list);
  void AddEdges(const TRect& r) const;
  void RemoveEdges(const TRect& r);
  void ClearEdges();
  // The edge maps serve only contact scores (the reach trees, which read
  // them too, are made by a contact search), so they are made from the used
  // list when the first score is asked for, and kept up to date from then.
  void EnsureEdges() const;
  int32_t Contact(int32_t x, int32_t y, int32_t width, int32_t height) const;

  // Used rectangles by the coordinate of each of their edges.
  mutable EdgeMap leftEdges_, rightEdges_, topEdges_, bottomEdges_;
  mutable bool edgesMade_ = false;

  mutable uint64_t nextStamp_ = 0;
  mutable uint64_t indexedVersion_ = UINT64_MAX;
  mutable TFreeIndex freeIndex_;
  mutable TReachTree reach_[kReachClasses];
  mutable bool reachValid_ = false;  // built, and kept up to date by placements
  bool usedApart_ = true;
  mutable bool freeApart_ = true;
  std::vector<TFreeEntry> scratchNear_;
  std::vector<TRect> scratchPieces_;
  std::vector<uint8_t> scratchSides_;
  std::vector<uint32_t> scratchBySide_;
  std::vector<uint64_t> scratchGone_;
  std::vector<size_t> scratchAt_;
  std::vector<char> scratchPieceGone_;
  std::vector<TFreeEntry> scratchReached_;
};
