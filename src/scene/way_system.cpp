#include "scene/way_system.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <queue>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "foundation/log.h"
#include "schema/game_ids.h"

namespace {

using namespace schema::id;

constexpr double kDegreesPerRadian = 57.29577950560105;

// A difference of two int32 needs 33 bits, a sum of two squares of such
// differences 66: taken in 128 bits, it is exact for any two points.
using TSquaredDistance = __int128;

TSquaredDistance SquaredDistance(const TPoint& a, const TPoint& b) {
  const TSquaredDistance dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  return dx * dx + dy * dy;
}

// The edges of every polygon, each vertex to the next and the last to the
// first.
template <class F>
void ForEachEdge(const TPolygonList& polygons, F&& f) {
  for (size_t i = 0; i < polygons.Size(); ++i) {
    const TPolygon& polygon = polygons[i];
    const size_t n = polygon.size();
    for (size_t k = 0; k < n; ++k) f(polygon[k], polygon[(k + 1) % n]);
  }
}

// Barycentric coordinates of p over the cached area; false for a triangle
// without area.
bool Barycentric(const TWayTriangle& t, const TPoint& point, double& s, double& u) {
  if (t.area == 0 || !std::isfinite(t.area)) return false;
  const double px = point.x, py = point.y;
  const TDoublePoint &p1 = t.p1, &p2 = t.p2, &p3 = t.p3;
  const double twice = 2 * t.area;
  s = (p3.x * p1.y - p1.x * p3.y + (p3.y - p1.y) * px + (p1.x - p3.x) * py) / twice;
  u = (p2.y * p1.x - p2.x * p1.y + (p1.y - p2.y) * px + (p2.x - p1.x) * py) / twice;
  return true;
}

int32_t TruncatedDegrees(double y, double x) { return TruncateToInt(std::atan2(y, x) * kDegreesPerRadian); }

uint64_t PointKey(const TPoint& p) { return (uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y); }

// The point a walk's area test looks at when no edge runs along the walk.
TPoint WalkMiddle(const TPoint& from, const TPoint& to) {
  const int64_t ex = int64_t(to.x) - from.x, ey = int64_t(to.y) - from.y;
  if (ex == 0 && ey == 0) return from;
  return TPoint(TruncateToInt(from.x + double(ex) / 2), TruncateToInt(from.y + double(ey) / 2));
}

}  // namespace

// The part of the way-point graph that the search meets, read as it goes:
// node 0 is where the search starts; a node's relations are read the first
// time they are asked for.
struct TGWaySystem::TGraph {
  TPoint goal;
  std::vector<TKestraluneObject*> objects;
  std::vector<TPoint> positions;
  // Neighbours with their truncated lengths, in the search's order.
  std::vector<std::vector<std::pair<int32_t, int64_t>>> neighbours;
  std::vector<char> read;
  std::unordered_map<const TKestraluneObject*, int32_t> index;
  TKesObjRefList relations;

  int32_t Add(TKestraluneObject* object) {
    auto [it, added] = index.emplace(object, static_cast<int32_t>(objects.size()));
    if (added) {
      objects.push_back(object);
      positions.push_back(TKesObjRef(object).GetPoint(PointPosition));
      neighbours.emplace_back();
      read.push_back(0);
    }
    return it->second;
  }

  const std::vector<std::pair<int32_t, int64_t>>& Neighbours(int32_t node) {
    const size_t i = static_cast<size_t>(node);
    if (read[i]) return neighbours[i];
    read[i] = 1;
    relations.Clear();
    TKesObjRef(objects[i]).GetLinks(PointRelations, relations, false);
    std::vector<std::pair<int32_t, int64_t>> out;
    out.reserve(relations.size());
    for (const TKesObjRef& r : relations) {
      if (r.IsEmpty()) continue;
      out.emplace_back(Add(r.Get()), 0);
    }
    const TPoint from = positions[i];
    for (auto& [n, length] : out) {
      const TPoint& to = positions[static_cast<size_t>(n)];
      const double dy = double(from.y) - to.y, dx = double(from.x) - to.x;
      length = static_cast<int64_t>(std::sqrt(dy * dy + dx * dx));
    }
    // Nearest to the goal first (Manhattan), so that short paths come early
    // and the pruning bites; equal distances keep the stored order.
    auto manhattan = [&](int32_t n) {
      const TPoint& p = positions[static_cast<size_t>(n)];
      return std::llabs(int64_t(p.x) - goal.x) + std::llabs(int64_t(p.y) - goal.y);
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const auto& a, const auto& b) { return manhattan(a.first) < manhattan(b.first); });
    neighbours[i] = std::move(out);
    return neighbours[i];
  }

  // Breadth first from node 0 until `target` is met.
  bool Reaches(const TKestraluneObject* target) {
    if (objects[0] == target) return true;
    for (size_t i = 0; i < objects.size(); ++i) {
      for (const auto& [n, length] : Neighbours(static_cast<int32_t>(i))) {
        if (objects[static_cast<size_t>(n)] == target) return true;
      }
    }
    return false;
  }
};

// The filler's own table, a copy of the kept walks when it started, split
// into runs of rows, one to a thread. Each run counts the rows it has done:
// its thread writes only rows past that count, the owner reads only rows
// before it.
struct TGWaySystem::TWalkFiller {
  struct TRun {
    size_t next = 0, end = 0;
    size_t firstRow = 0, endRow = 0;
    std::atomic<size_t> rowsDone{0};
    // The rows taken into the way system's table (the owner's count).
    size_t rowsTaken = 0;
    std::thread thread;
  };
  std::vector<uint8_t> table;
  std::vector<TPoint> corners;
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<TRun>> runs;

  void JoinAll() {
    for (auto& run : runs) {
      if (run->thread.joinable()) run->thread.join();
    }
  }
};

void TGWaySystem::StopFilling() {
  if (!filler_) return;
  filler_->stop.store(true, std::memory_order_relaxed);
  filler_->JoinAll();
  filler_.reset();
}

void TGWaySystem::ClearTriangulation() {
  triangles_.clear();
  triangulations_.clear();
}

bool TGWaySystem::Build(const TKesObjRef& waySystem) {
  StopFilling();
  // The carry onto this border reads all of the old table.
  FinishCarry();
  wayPoints_.Clear();
  waySystem.GetLinks(WaySystemPoints, wayPoints_, false);
  path_.clear();
  pathIndex_ = -1;
  const std::vector<TPoint> oldCorners = BorderCorners();
  const std::vector<TWayEdgeIndex::TEdge> oldEdges = edgeIndex_.Edges();
  TPointList stored;
  waySystem.GetPoints(WaySystemBorder, stored);
  SplitPolygons(stored, borders_);
  edgeIndex_.Build(borders_);
  const std::vector<size_t> fresh = CarryCornerWalks(oldCorners, oldEdges);
  fillNext_ = 0;
  cornerNext_.clear();
  std::vector<std::pair<uint64_t, int32_t>> byPosition;
  for (size_t i = 0; i < borders_.Size(); ++i) {
    const int32_t first = static_cast<int32_t>(cornerNext_.size()), n = static_cast<int32_t>(borders_[i].size());
    for (int32_t k = 0; k < n; ++k) {
      cornerNext_.push_back(first + (k + 1) % n);
      byPosition.push_back({PointKey(borders_[i][static_cast<size_t>(k)]), first + k});
    }
  }
  std::sort(byPosition.begin(), byPosition.end());
  cornerShared_.assign(cornerNext_.size(), 0);
  for (size_t i = 1; i < byPosition.size(); ++i) {
    if (byPosition[i].first != byPosition[i - 1].first) continue;
    cornerShared_[static_cast<size_t>(byPosition[i].second)] = cornerShared_[static_cast<size_t>(byPosition[i - 1].second)] = 1;
  }
  if (!carry_) FillCornerWalks(fresh);
  // Every build drops the old triangles, also when the new border is empty:
  // otherwise a borderless way system would answer with the last one's.
  ClearTriangulation();
  const size_t count = borders_.Size();
  if (count > 0) {
    // j is a hole of i when j's first vertex lies inside i.
    std::vector<std::vector<const TPolygon*>> holesOf(count);
    std::vector<bool> isHole(count, false);
    for (size_t i = 0; i < count; ++i) {
      for (size_t j = 0; j < count; ++j) {
        if (i == j || borders_[j].empty()) continue;
        if (IsPointInPolygonEvenOdd(borders_[j][0], borders_[i])) {
          holesOf[i].push_back(&borders_[j]);
          isHole[j] = true;
        }
      }
    }
    for (size_t i = 0; i < count; ++i) {
      if (isHole[i] || borders_[i].size() < 3) continue;
      auto triangulation = std::make_unique<TWayTriangulation>();
      std::string error;
      if (!TriangulateOutline(borders_[i], holesOf[i], *triangulation, error)) {
        KES_LOG(kLogError, u"waysystem %d %s on scene %s is not regular and cannot be triangulated: %s",
                waySystem.IsNull() ? -1 : waySystem.GetId().GetObjectId(), waySystem.GetName().ToWide(),
                waySystem.GetParent().GetName().ToWide(), error);
        continue;
      }
      for (const TWayTriangle& t : triangulation->triangles) triangles_.push_back(&t);
      triangulations_.push_back(std::move(triangulation));
    }
  }
  return stored.size() >= 3;
}

namespace {

// The walk from `from` along (ex, ey), of the given length and unit
// direction (ux, uy): whether the edge a-b blocks it, crossing it or running
// along part of it and beyond.
struct TWalkLine {
  TPoint from;
  double ux, uy, length;
  bool Blocks(const TPoint& a, const TPoint& b) const {
    return Blocks(double(a.x), double(a.y), double(b.x), double(b.y));
  }
  // The same with the ends in doubles: the differences are exact either way.
  bool Blocks(double pax, double pay, double pbx, double pby) const {
    const double fx = from.x, fy = from.y;
    const double ax = pax - fx, ay = pay - fy, bx = pbx - fx, by = pby - fy;
    const double alongA = ax * ux + ay * uy, acrossA = ay * ux - ax * uy;
    const double alongB = bx * ux + by * uy, acrossB = by * ux - bx * uy;
    if ((acrossA < 0 && acrossB > 0) || (acrossA > 0 && acrossB < 0)) {
      const double at = alongA + (alongB - alongA) * (0 - acrossA) / (acrossB - acrossA);
      return at >= 0 && at <= length;
    }
    if (acrossA == 0 && acrossB == 0) {
      const bool inA = alongA >= 0 && alongA <= length, inB = alongB >= 0 && alongB <= length;
      return (alongA >= 0 || alongB >= 0) && (alongA <= length || alongB <= length) && (!inA || !inB);
    }
    return false;
  }
};

TWalkLine MakeWalkLine(const TPoint& from, const TPoint& to) {
  const int64_t ex = int64_t(to.x) - from.x, ey = int64_t(to.y) - from.y;
  const double length = std::sqrt(double(ex) * double(ex) + double(ey) * double(ey));
  return {from, double(ex) / length, double(ey) / length, length};
}

}  // namespace

// Outside the anonymous namespace: a build's carry keeps these.
namespace way_system_carry {
// The edges one build removed and added, each as often as the counts differ
// and as its border has it, and the box round them: one part of a change.
// Every corner of a part has an even count of its edges (as many as it had
// on each border, less those both kept), so a part's edges close into loops.
struct TBorderChange {
  std::vector<TWayEdgeIndex::TEdge> removed, added;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
}  // namespace way_system_carry

namespace {

using way_system_carry::TBorderChange;

// The parts a change is split into at most.
constexpr size_t kMaxChangeParts = 4;

// The answer that a walk tested on the border before a change (`known`: 1
// walkable, 2 blocked) has after it, 0 when the change leaves it open. A walk
// that runs along no edge of either border is blocked when an edge blocks it
// or its middle lies outside: the change matters only through the edges it
// removed or added that block the walk, and through the even-odd state of
// the middle. A walk along an edge of the new border is the caller's: for it
// the edges' order counts.
// An edge that blocks a walk meets it, so a walk that a change can block
// meets the change's box; the margin covers the crossing's rounding.
constexpr int32_t kChangeMargin = 2;

uint8_t WalkAfterChange(const std::vector<TBorderChange>& parts, const TPoint& from, const TPoint& to,
                        uint8_t known) {
  if (from == to) return 0;
  bool removedBlocks = false, addedBlocks = false, flipped = false;
  constexpr int64_t kMargin = kChangeMargin;
  const int32_t lowX = std::min(from.x, to.x), highX = std::max(from.x, to.x);
  const int32_t lowY = std::min(from.y, to.y), highY = std::max(from.y, to.y);
  const int64_t sumX = int64_t(from.x) + to.x, sumY = int64_t(from.y) + to.y;
  for (const TBorderChange& change : parts) {
    if (highX + kMargin >= change.left && lowX - kMargin <= change.right && highY + kMargin >= change.top &&
        lowY - kMargin <= change.bottom) {
      // The walk's line against the grown box's corners: all on one side,
      // and the walk passes the box by.
      const int64_t left = change.left - kMargin, right = change.right + kMargin;
      const int64_t top = change.top - kMargin, bottom = change.bottom + kMargin;
      const int64_t ex = int64_t(to.x) - from.x, ey = int64_t(to.y) - from.y;
      auto side = [&](int64_t x, int64_t y) {
        const int64_t c = ex * (y - from.y) - ey * (x - from.x);
        return c > 0 ? 1 : c < 0 ? -1 : 0;
      };
      const int32_t s0 = side(left, top), s1 = side(right, top), s2 = side(left, bottom), s3 = side(right, bottom);
      const bool passes = (s0 > 0 && s1 > 0 && s2 > 0 && s3 > 0) || (s0 < 0 && s1 < 0 && s2 < 0 && s3 < 0);
      if (!passes) {
        const TWalkLine line = MakeWalkLine(from, to);
        auto meets = [&](const TPoint& a, const TPoint& b) {
          return std::max(a.x, b.x) + kMargin >= lowX && std::min(a.x, b.x) - kMargin <= highX &&
                 std::max(a.y, b.y) + kMargin >= lowY && std::min(a.y, b.y) - kMargin <= highY &&
                 line.Blocks(a, b);
        };
        for (const auto& [a, b] : change.removed) {
          // The walk was this edge: the old answer came from the edges' order.
          if ((a == from && b == to) || (a == to && b == from)) return 0;
          if (!removedBlocks && meets(a, b)) removedBlocks = true;
        }
        for (const auto& [a, b] : change.added) {
          if (meets(a, b)) {
            addedBlocks = true;
            break;
          }
        }
      }
    }
    // Only edges across the middle's row, at or left of it, can flip it; and
    // the ray to the left of a middle right of all of a part's edges crosses
    // each of its loops an even number of times: only a middle within the
    // part's box can flip. The middle lies within a pixel of half the ends'
    // sum.
    if (sumY >= 2 * int64_t(change.top) - 2 && sumY <= 2 * int64_t(change.bottom) + 2 &&
        sumX >= 2 * int64_t(change.left) - 2 && sumX <= 2 * int64_t(change.right) + 2) {
      const TPoint middle = WalkMiddle(from, to);
      if (change.top <= middle.y && middle.y <= change.bottom && change.left <= middle.x &&
          middle.x <= change.right) {
        for (const auto* list : {&change.removed, &change.added}) {
          for (const auto& [a, b] : *list) {
            if (EvenOddToggles(a, b, middle)) flipped = !flipped;
          }
        }
      }
    }
  }
  if (addedBlocks) return 2;
  // Walkable before: no edge blocked it and its middle was inside.
  if (known == 1) return removedBlocks ? 0 : flipped ? 2 : 1;
  // Blocked before, by an edge still there or by its middle: unknown which.
  return removedBlocks || flipped ? 0 : 2;
}

// Splits the changed edges into the parts they make, joined through their
// ends, each with its box. Far-apart changes (a door here, a prop there)
// then leave the walks between them standing. Past kMaxChangeParts they stay
// one.
std::vector<TBorderChange> SplitChange(TBorderChange all) {
  const size_t count = all.removed.size() + all.added.size();
  auto edgeAt = [&](size_t k) -> const TWayEdgeIndex::TEdge& {
    return k < all.removed.size() ? all.removed[k] : all.added[k - all.removed.size()];
  };
  std::vector<size_t> parent(count);
  for (size_t k = 0; k < count; ++k) parent[k] = k;
  auto root = [&](size_t k) {
    while (parent[k] != k) k = parent[k] = parent[parent[k]];
    return k;
  };
  std::unordered_map<uint64_t, size_t> firstAt;
  for (size_t k = 0; k < count; ++k) {
    for (const TPoint& p : {edgeAt(k).first, edgeAt(k).second}) {
      auto [it, added] = firstAt.emplace(PointKey(p), k);
      if (!added) parent[root(k)] = root(it->second);
    }
  }
  std::vector<TBorderChange> parts;
  std::unordered_map<size_t, size_t> partOf;
  for (size_t k = 0; k < count; ++k) {
    auto [it, added] = partOf.emplace(root(k), parts.size());
    if (added) parts.emplace_back();
    TBorderChange& part = parts[it->second];
    (k < all.removed.size() ? part.removed : part.added).push_back(edgeAt(k));
  }
  if (parts.size() > kMaxChangeParts) {
    parts.assign(1, std::move(all));
  }
  for (TBorderChange& part : parts) {
    part.left = part.top = std::numeric_limits<int32_t>::max();
    part.right = part.bottom = std::numeric_limits<int32_t>::min();
    for (const auto* list : {&part.removed, &part.added}) {
      for (const auto& [a, b] : *list) {
        part.left = std::min({part.left, a.x, b.x});
        part.right = std::max({part.right, a.x, b.x});
        part.top = std::min({part.top, a.y, b.y});
        part.bottom = std::max({part.bottom, a.y, b.y});
      }
    }
  }
  return parts;
}

}  // namespace

// A build's carry of the kept walks onto the new border, one row (of the
// new border's numbering) at a time: each row reads and writes only its own.
// A large border's rows are carried (or read walk by walk) as the searches
// come to them and by the frames' shares after the build, so that the frame
// of the change does not wait for all of them.
struct TGWaySystem::TCornerCarry {
  // A part's box grown by the margin, and the bounds on the sum of the ends
  // of a walk whose middle may lie in the box.
  struct TPartBounds {
    int64_t left, right, top, bottom;                    // grown by the margin
    int64_t rowsLow, rowsHigh, columnsLow, columnsHigh;  // of the ends' sum
  };
  // Corners next to each other in border order lie near each other: a run
  // of them whose box stands clear of every part, as seen from a corner,
  // stands whole, and only the other runs are read corner by corner.
  static constexpr size_t kRun = 32;
  struct TRunBox {
    double left, right, top, bottom;
  };
  // A part as seen from one corner: the directions into its box, and the
  // bounds on the other end of a walk whose middle may lie in it.
  struct TPartView {
    bool inBox;
    double lx, ly, hx, hy, low, high, leftmost, rightmost, boxLeft, boxRight, boxTop, boxBottom;
  };

  std::vector<way_system_carry::TBorderChange> parts;
  std::vector<TPartBounds> bounds;
  std::vector<TRunBox> runs;
  std::vector<TPoint> oldCorners;
  // The old corners' positions for the pass over a row, and whether each
  // keeps its walks.
  std::vector<double> cornerX, cornerY;
  std::vector<uint8_t> carriedCorner;
  // Per old corner, the index of its new corner (-1 when it has none); per
  // new row, the old row it comes from (-1 when none).
  std::vector<int32_t> map, rowFrom;
  // Per new row, the corners to which its walk runs along an edge of the
  // new border (alongTo from alongStart[r] to alongStart[r + 1]).
  std::vector<size_t> alongStart, alongTo;
  // The old table when the corners' numbers changed; else the walks are
  // carried in place.
  std::vector<uint8_t> oldWalks;
  // Per new row, 1 until it is carried; the rows left, and where the
  // frames' shares go on.
  std::vector<uint8_t> pending;
  size_t left = 0, next = 0;
  size_t before = 0, now = 0;
  bool inPlace = false, unchanged = false;
  // The pass's scratch.
  std::vector<TPartView> views;
  std::vector<uint8_t> again;

  void CarryRow(size_t r, std::vector<uint8_t>& walks);
  void CarryOldRow(size_t i, std::vector<uint8_t>& walks);
  // The parts as seen from old corner i; true when i lies in a part's box.
  bool ViewsFrom(size_t i, TPartView* out) const;
  // A new row as its carry sees it: the old row it comes from, and the parts
  // as seen from that corner.
  struct TRowView {
    int32_t from = -1;
    bool inBox = false;
    std::array<TPartView, kMaxChangeParts> parts;
  };
  TRowView ViewRow(size_t r) const;
  // What carrying row r would give its walk to corner c, without carrying
  // the row: a search reads only a few walks of most rows it meets.
  uint8_t CarriedWalk(size_t r, size_t c, const TRowView& view, const std::vector<uint8_t>& walks) const;
};

TGWaySystem::TGWaySystem() = default;

TGWaySystem::~TGWaySystem() { StopFilling(); }

std::vector<size_t> TGWaySystem::CarryCornerWalks(const std::vector<TPoint>& oldCorners,
                                                       const std::vector<TWayEdgeIndex::TEdge>& oldEdges) {
  const std::vector<TPoint> corners = BorderCorners();
  const auto& edges = edgeIndex_.Edges();
  const size_t before = oldCorners.size(), now = corners.size();
  if (edges == oldEdges && corners == oldCorners) return {};  // the same border: every walk stands
  if (before == 0 || now > kMaxCachedCorners || cornerWalks_.size() != before * before) {
    cornerWalks_.clear();
    return {};
  }
  // Far beyond any scene the walk test's rounding could outgrow the reach of
  // the nearness test. The old border counts too: a search fills the walks
  // of a far border again after its build dropped them.
  constexpr int32_t kFar = 1 << 16;
  for (const std::vector<TPoint>* list : {&std::as_const(corners), &oldCorners}) {
    for (const TPoint& p : *list) {
      if (p.x < -kFar || p.x > kFar || p.y < -kFar || p.y > kFar) {
        cornerWalks_.clear();
        return {};
      }
    }
  }
  // The edges of either border and not of the other. Directed: the walk
  // test's rounding depends on an edge's direction.
  using TKeyEdge = std::pair<uint64_t, uint64_t>;
  auto keyed = [](const std::vector<TWayEdgeIndex::TEdge>& list) {
    std::vector<std::pair<TKeyEdge, TWayEdgeIndex::TEdge>> out;
    out.reserve(list.size());
    for (const auto& e : list) out.push_back({TKeyEdge(PointKey(e.first), PointKey(e.second)), e});
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return out;
  };
  const auto was = keyed(oldEdges), is = keyed(edges);
  TBorderChange change;
  for (size_t i = 0, j = 0; i < was.size() || j < is.size();) {
    if (j == is.size() || (i < was.size() && was[i].first < is[j].first)) {
      change.removed.push_back(was[i++].second);
    } else if (i == was.size() || is[j].first < was[i].first) {
      change.added.push_back(is[j++].second);
    } else {
      ++i, ++j;
    }
    if (change.removed.size() + change.added.size() > kMaxChangedEdges) {
      cornerWalks_.clear();
      return {};
    }
  }
  const bool unchanged = change.removed.empty() && change.added.empty();
  std::vector<TBorderChange> parts = SplitChange(std::move(change));
  // Old corner to new by position; a position held by two corners on either
  // border carries nothing.
  std::unordered_map<uint64_t, int32_t> newIndex;
  newIndex.reserve(now);
  for (size_t i = 0; i < now; ++i) {
    auto [it, added] = newIndex.emplace(PointKey(corners[i]), static_cast<int32_t>(i));
    if (!added) it->second = -1;
  }
  std::unordered_map<uint64_t, int32_t> oldCount;
  for (const TPoint& p : oldCorners) ++oldCount[PointKey(p)];
  std::vector<int32_t> map(before, -1);
  for (size_t i = 0; i < before; ++i) {
    const uint64_t key = PointKey(oldCorners[i]);
    auto it = newIndex.find(key);
    if (it != newIndex.end() && oldCount[key] == 1) map[i] = it->second;
  }
  // Corners that kept their places (a corner moved, the rest stayed): the
  // walks are updated where they are.
  bool inPlace = now == before;
  for (size_t i = 0; i < before && inPlace; ++i) inPlace = map[i] < 0 || static_cast<size_t>(map[i]) == i;
  auto carry = std::make_unique<TCornerCarry>();
  TCornerCarry& c = *carry;
  c.before = before;
  c.now = now;
  c.inPlace = inPlace;
  c.unchanged = unchanged;
  if (inPlace) {
    for (size_t i = 0; i < now; ++i) {
      if (map[i] >= 0) continue;
      std::fill_n(cornerWalks_.begin() + static_cast<std::ptrdiff_t>(i * now), now, uint8_t(0));
      for (size_t k = 0; k < now; ++k) cornerWalks_[k * now + i] = 0;
    }
  } else {
    c.oldWalks = std::move(cornerWalks_);
    cornerWalks_.assign(now * now, 0);
  }
  // Most walks neither meet a part's box nor have their middle in it: those
  // stand as they were. From a corner outside a box, a walk that meets it
  // heads between the two outermost of the box's corners.
  std::vector<TCornerCarry::TPartBounds>& bounds = c.bounds;
  for (const TBorderChange& part : parts) {
    bounds.push_back({int64_t(part.left) - kChangeMargin, int64_t(part.right) + kChangeMargin,
                      int64_t(part.top) - kChangeMargin, int64_t(part.bottom) + kChangeMargin,
                      2 * int64_t(part.top) - 2, 2 * int64_t(part.bottom) + 2, 2 * int64_t(part.left) - 2,
                      2 * int64_t(part.right) + 2});
  }
  // The pass over a row that picks the walks to decide again runs on
  // doubles, which hold these products exactly: every position lies within
  // kFar, so each is below 2^36.
  std::vector<double>& cornerX = c.cornerX;
  std::vector<double>& cornerY = c.cornerY;
  cornerX.resize(before);
  cornerY.resize(before);
  c.carriedCorner.resize(before);
  c.again.resize(before);
  for (size_t j = 0; j < before; ++j) {
    cornerX[j] = oldCorners[j].x;
    cornerY[j] = oldCorners[j].y;
    c.carriedCorner[j] = map[j] >= 0;
  }
  // Corners next to each other in border order lie near each other: a run
  // of them whose box stands clear of every part, as seen from a corner,
  // stands whole, and only the other runs are read corner by corner.
  constexpr size_t kRun = TCornerCarry::kRun;
  std::vector<TCornerCarry::TRunBox>& runs = c.runs;
  runs.resize((before + kRun - 1) / kRun);
  for (size_t r = 0; r < runs.size(); ++r) {
    TCornerCarry::TRunBox& box = runs[r];
    box = {cornerX[r * kRun], cornerX[r * kRun], cornerY[r * kRun], cornerY[r * kRun]};
    for (size_t j = r * kRun, end = std::min(before, (r + 1) * kRun); j < end; ++j) {
      box.left = std::min(box.left, cornerX[j]);
      box.right = std::max(box.right, cornerX[j]);
      box.top = std::min(box.top, cornerY[j]);
      box.bottom = std::max(box.bottom, cornerY[j]);
    }
  }
  // A walk along an edge of the new border is decided by the edges' order:
  // each row's such walks are cleared once it is carried.
  c.alongStart.assign(now + 1, 0);
  std::vector<std::pair<size_t, size_t>> along;
  for (const auto& [a, b] : edges) {
    const auto ia = newIndex.find(PointKey(a)), ib = newIndex.find(PointKey(b));
    if (ia->second < 0 || ib->second < 0) continue;
    const size_t x = static_cast<size_t>(ia->second), y = static_cast<size_t>(ib->second);
    along.push_back({x, y});
    along.push_back({y, x});
  }
  std::sort(along.begin(), along.end());
  for (const auto& [x, y] : along) {
    ++c.alongStart[x + 1];
    c.alongTo.push_back(y);
  }
  for (size_t r = 0; r < now; ++r) c.alongStart[r + 1] += c.alongStart[r];
  c.rowFrom.assign(now, -1);
  for (size_t i = 0; i < before; ++i) {
    if (map[i] >= 0) c.rowFrom[static_cast<size_t>(map[i])] = static_cast<int32_t>(i);
  }
  std::vector<size_t> fresh;
  for (size_t i = 0; i < now; ++i) {
    if (c.rowFrom[i] < 0) fresh.push_back(i);
  }
  c.parts = std::move(parts);
  c.oldCorners = oldCorners;
  c.map = std::move(map);
  c.pending.assign(now, 1);
  c.left = now;
  carry_ = std::move(carry);
  // A small border's rows are carried at once.
  if (now < kSpreadCarryCorners) FinishCarry();
  return fresh;
}

void TGWaySystem::TCornerCarry::CarryRow(size_t r, std::vector<uint8_t>& walks) {
  if (!pending[r]) return;
  pending[r] = 0;
  --left;
  if (rowFrom[r] >= 0) CarryOldRow(static_cast<size_t>(rowFrom[r]), walks);
  for (size_t k = alongStart[r]; k < alongStart[r + 1]; ++k) walks[r * now + alongTo[k]] = 0;
}

void TGWaySystem::CarryRow(size_t row) {
  if (!carry_ || !carry_->pending[row]) return;
  carry_->CarryRow(row, cornerWalks_);
  if (carry_->left == 0) carry_.reset();
}

void TGWaySystem::FinishCarry() {
  if (!carry_) return;
  for (size_t r = 0; r < carry_->now; ++r) carry_->CarryRow(r, cornerWalks_);
  carry_.reset();
}

size_t TGWaySystem::CarryRows(size_t maxRows) {
  if (!carry_) return 0;
  size_t carried = 0;
  TCornerCarry& c = *carry_;
  for (; c.next < c.now && carried < maxRows; ++c.next) {
    if (!c.pending[c.next]) continue;
    c.CarryRow(c.next, cornerWalks_);
    ++carried;
  }
  if (c.left == 0) carry_.reset();
  return carried;
}

bool TGWaySystem::TCornerCarry::ViewsFrom(size_t i, TPartView* out) const {
  auto cross = [](int64_t ux, int64_t uy, int64_t vx, int64_t vy) { return ux * vy - uy * vx; };
  const TPoint& a = oldCorners[i];
  const double ax = a.x, ay = a.y;
  bool anyInBox = false;
  for (size_t k = 0; k < bounds.size(); ++k) {
    const TPartBounds& box = bounds[k];
    TPartView& view = out[k];
    view.inBox = a.x >= box.left && a.x <= box.right && a.y >= box.top && a.y <= box.bottom;
    anyInBox = anyInBox || view.inBox;
    // The box's corners as seen from a; the first and the last in turning
    // order bound every direction into the box (it spans less than a half
    // turn from outside).
    int64_t lowX = 0, lowY = 0, highX = 0, highY = 0;
    if (!view.inBox) {
      const int64_t cx[4] = {box.left - a.x, box.right - a.x, box.right - a.x, box.left - a.x};
      const int64_t cy[4] = {box.top - a.y, box.top - a.y, box.bottom - a.y, box.bottom - a.y};
      lowX = highX = cx[0];
      lowY = highY = cy[0];
      for (int c = 1; c < 4; ++c) {
        if (cross(lowX, lowY, cx[c], cy[c]) < 0) lowX = cx[c], lowY = cy[c];
        if (cross(highX, highY, cx[c], cy[c]) > 0) highX = cx[c], highY = cy[c];
      }
    }
    view.lx = double(lowX), view.ly = double(lowY), view.hx = double(highX), view.hy = double(highY);
    view.low = double(box.rowsLow) - ay, view.high = double(box.rowsHigh) - ay;
    view.leftmost = double(box.columnsLow) - ax, view.rightmost = double(box.columnsHigh) - ax;
    view.boxLeft = double(box.left), view.boxRight = double(box.right);
    view.boxTop = double(box.top), view.boxBottom = double(box.bottom);
  }
  return anyInBox;
}

TGWaySystem::TCornerCarry::TRowView TGWaySystem::TCornerCarry::ViewRow(size_t r) const {
  TRowView view;
  view.from = rowFrom[r];
  if (view.from >= 0) view.inBox = ViewsFrom(static_cast<size_t>(view.from), view.parts.data());
  return view;
}

uint8_t TGWaySystem::TCornerCarry::CarriedWalk(size_t r, size_t c, const TRowView& view,
                                               const std::vector<uint8_t>& walks) const {
  if (!pending[r]) return walks[r * now + c];
  const int32_t i = view.from, j = rowFrom[c];
  if (i < 0 || j < 0) return 0;
  for (size_t k = alongStart[r]; k < alongStart[r + 1]; ++k) {
    if (alongTo[k] == c) return 0;
  }
  const uint8_t known = (inPlace ? walks : oldWalks)[static_cast<size_t>(i) * before + static_cast<size_t>(j)];
  if (known == 0 || unchanged) return known;
  // The row pass's mark of this one walk.
  const TPoint& a = oldCorners[static_cast<size_t>(i)];
  const double ax = a.x, ay = a.y;
  const double xj = cornerX[static_cast<size_t>(j)], yj = cornerY[static_cast<size_t>(j)];
  const double wx = xj - ax, wy = yj - ay;
  bool again = view.inBox;
  for (size_t k = 0; k < bounds.size() && !again; ++k) {
    const TPartView& v = view.parts[k];
    const bool passes = (v.lx * wy - v.ly * wx < 0) | (wx * v.hy - wy * v.hx < 0) | (std::max(ax, xj) < v.boxLeft) |
                        (std::min(ax, xj) > v.boxRight) | (std::max(ay, yj) < v.boxTop) |
                        (std::min(ay, yj) > v.boxBottom);
    const bool apart = passes & ((yj < v.low) | (yj > v.high) | (xj < v.leftmost) | (xj > v.rightmost));
    again = !(apart & ((wx != 0) | (wy != 0)));
  }
  return again ? WalkAfterChange(parts, a, oldCorners[static_cast<size_t>(j)], known) : known;
}

void TGWaySystem::TCornerCarry::CarryOldRow(size_t i, std::vector<uint8_t>& walks) {
  const std::vector<uint8_t>& kept = inPlace ? walks : oldWalks;
  views.resize(bounds.size());
  {
    const size_t from = i * before, to = static_cast<size_t>(map[i]) * now;
    const TPoint& a = oldCorners[i];
    const double ax = a.x, ay = a.y;
    const bool anyInBox = ViewsFrom(i, views.data());
    const uint8_t* __restrict const known = kept.data() + from;
    const double* __restrict const xs = cornerX.data();
    const double* __restrict const ys = cornerY.data();
    const uint8_t* __restrict const carries = carriedCorner.data();
    uint8_t* __restrict const marks = again.data();
    for (size_t r = 0; r < runs.size(); ++r) {
      const size_t first = r * kRun, end = std::min(before, first + kRun);
      // The whole run stands when, for every part, its box lies on the far
      // side of one of the lines bounding the directions into the part's
      // box (all four corners of a box on one side of a line put every point
      // within on that side), or apart from the part's box, and the middles
      // of its walks lie outside it.
      const TRunBox& run = runs[r];
      bool standsWhole = !unchanged && !anyInBox &&
                         !(ax >= run.left && ax <= run.right && ay >= run.top && ay <= run.bottom);
      for (size_t k = 0; k < views.size() && standsWhole; ++k) {
        const TPartView& v = views[k];
        const double x0 = run.left - ax, x1 = run.right - ax, y0 = run.top - ay, y1 = run.bottom - ay;
        auto beyondLow = [&](double wx, double wy) { return v.lx * wy - v.ly * wx < 0; };
        auto beyondHigh = [&](double wx, double wy) { return wx * v.hy - wy * v.hx < 0; };
        const bool passes =
            (beyondLow(x0, y0) && beyondLow(x1, y0) && beyondLow(x0, y1) && beyondLow(x1, y1)) ||
            (beyondHigh(x0, y0) && beyondHigh(x1, y0) && beyondHigh(x0, y1) && beyondHigh(x1, y1)) ||
            std::max(ax, run.right) < v.boxLeft || std::min(ax, run.left) > v.boxRight ||
            std::max(ay, run.bottom) < v.boxTop || std::min(ay, run.top) > v.boxBottom;
        const bool apart =
            run.bottom < v.low || run.top > v.high || run.right < v.leftmost || run.left > v.rightmost;
        standsWhole = passes && apart;
      }
      if (unchanged || standsWhole) {
        std::fill(marks + first, marks + end, uint8_t(0));
        continue;
      }
      for (size_t k = 0; k < views.size(); ++k) {
        const TPartView& v = views[k];
        // The first part sets the marks, the others add theirs.
        const uint8_t keep = k == 0 ? 0 : 1;
        const bool outside = !v.inBox;
        for (size_t j = first; j < end; ++j) {
          const double wx = xs[j] - ax, wy = ys[j] - ay;
          // The walk heads past the box, or ends before it (its own box and
          // the grown box are apart).
          const bool passes = (v.lx * wy - v.ly * wx < 0) | (wx * v.hy - wy * v.hx < 0) |
                              (std::max(ax, xs[j]) < v.boxLeft) | (std::min(ax, xs[j]) > v.boxRight) |
                              (std::max(ay, ys[j]) < v.boxTop) | (std::min(ay, ys[j]) > v.boxBottom);
          const bool apart =
              passes & ((ys[j] < v.low) | (ys[j] > v.high) | (xs[j] < v.leftmost) | (xs[j] > v.rightmost));
          const bool stands = outside & apart & ((wx != 0) | (wy != 0));
          marks[j] = static_cast<uint8_t>((marks[j] & keep) | ((known[j] != 0) & (carries[j] != 0) & !stands));
        }
      }
    }
    if (inPlace) {
      // The walks that stand are where they were.
      for (size_t j = 0; j < before; ++j) {
        if (again[j]) walks[from + j] = WalkAfterChange(parts, a, oldCorners[j], kept[from + j]);
      }
      return;
    }
    for (size_t j = 0; j < before; ++j) {
      const uint8_t known = kept[from + j];
      if (known == 0 || map[j] < 0) continue;
      walks[to + static_cast<size_t>(map[j])] = again[j] ? WalkAfterChange(parts, a, oldCorners[j], known) : known;
    }
  }
}

uint8_t TGWaySystem::GetKeptCornerWalk(size_t from, size_t to) const {
  const size_t count = cornerNext_.size();
  if (from >= count || to >= count || cornerWalks_.size() != count * count) return 0;
  if (carry_ && carry_->pending[from]) return carry_->CarriedWalk(from, to, carry_->ViewRow(from), cornerWalks_);
  return cornerWalks_[from * count + to];
}

int32_t TGWaySystem::CornerEdgeAlong(size_t from, size_t to, const TPoint& a, const TPoint& b) const {
  if (!cornerShared_[from] && !cornerShared_[to] && cornerNext_[from] != static_cast<int32_t>(to) &&
      cornerNext_[to] != static_cast<int32_t>(from))
    return -1;
  return edgeIndex_.FindEdge(a, b);
}

std::vector<TPoint> TGWaySystem::BorderCorners() const {
  std::vector<TPoint> corners;
  for (size_t i = 0; i < borders_.Size(); ++i) corners.insert(corners.end(), borders_[i].begin(), borders_[i].end());
  return corners;
}

bool TGWaySystem::IsWalkableWithHints(const TPoint& from, const TPoint& to, int32_t along, int32_t hintFrom,
                                      int32_t hintTo, int32_t* blocker) const {
  if (blocker) *blocker = -1;
  if (from == to) return IsInsideArea(from);
  const TWalkLine line = MakeWalkLine(from, to);
  if (along < 0) {
    const auto& edges = edgeIndex_.Edges();
    const int32_t edgeCount = static_cast<int32_t>(edges.size());
    for (const int32_t e : {hintFrom, hintFrom - 1, hintFrom + 1, hintTo}) {
      if (e < 0 || e >= edgeCount) continue;
      const auto& [p, q] = edges[static_cast<size_t>(e)];
      if (line.Blocks(p, q)) {
        if (blocker) *blocker = e;
        return false;
      }
    }
  }
  // In border order, the first edge that either runs along the walk (is the
  // walk itself) or blocks it decides. So a blocking edge before the first
  // such edge decides for blocked, whichever it is, and only edges near the
  // walk can block it.
  const bool blocked = edgeIndex_.AnyEdgeNear(from, to, [&](const TWayEdgeIndex::TCellEdge& e) {
    if (along >= 0 && e.index >= along) return false;
    if (!line.Blocks(e.ax, e.ay, e.bx, e.by)) return false;
    if (blocker) *blocker = e.index;
    return true;
  });
  if (blocked) return false;
  if (along >= 0) return true;
  return IsInsideArea(WalkMiddle(from, to));
}

bool TGWaySystem::SeekOpenWalk() {
  const size_t count = cornerNext_.size();
  if (count == 0 || count > kMaxCachedCorners) return false;
  if (cornerWalks_.size() != count * count) {
    cornerWalks_.assign(count * count, 0);
    fillNext_ = 0;
  }
  const size_t total = cornerWalks_.size();
  const void* open = fillNext_ < total ? std::memchr(cornerWalks_.data() + fillNext_, 0, total - fillNext_) : nullptr;
  fillNext_ = open ? static_cast<size_t>(static_cast<const uint8_t*>(open) - cornerWalks_.data()) : total;
  return open != nullptr;
}

int64_t TGWaySystem::FillKeptWalks(int64_t maxTests) {
  if (maxTests <= 0 || filler_) return 0;
  if (carry_) {
    // The build's carry first: the walks to test are known only after it.
    const int64_t perRow = std::max<int64_t>(1, static_cast<int64_t>(carry_->now) / kCarriedCornersPerTest);
    return static_cast<int64_t>(CarryRows(static_cast<size_t>(std::max<int64_t>(1, maxTests / perRow)))) * perRow;
  }
  if (!SeekOpenWalk()) return 0;
  return FillWalks(cornerWalks_.data(), fillNext_, cornerWalks_.size(), maxTests, BorderCorners());
}

int64_t TGWaySystem::FillWalks(uint8_t* table, size_t& next, size_t end, int64_t maxTests,
                               const std::vector<TPoint>& corners) const {
  const size_t count = corners.size();
  int64_t tests = 0;
  // The edge that last blocked a walk of the row (the search's hint).
  size_t hintRow = count;
  int32_t hint = -1;
  while (tests < maxTests) {
    // Most of a table that searches used is kept already.
    const void* open = next < end ? std::memchr(table + next, 0, end - next) : nullptr;
    if (open == nullptr) {
      next = end;
      break;
    }
    next = static_cast<size_t>(static_cast<const uint8_t*>(open) - table);
    const size_t i = next / count, j = next % count;
    if (i != hintRow) {
      hintRow = i;
      hint = -1;
    }
    int32_t blocker = -1;
    const bool walkable = IsWalkableWithHints(corners[i], corners[j], CornerEdgeAlong(i, j, corners[i], corners[j]),
                                              hint, -1, &blocker);
    if (blocker >= 0) hint = blocker;
    table[next++] = walkable ? 1 : 2;
    ++tests;
  }
  return tests;
}

bool TGWaySystem::StartFillingKeptWalks(size_t threads) {
  if (filler_ || carry_ || !SeekOpenWalk()) return false;
  const size_t count = cornerNext_.size();
  const size_t total = cornerWalks_.size();
  // What one frame's share can test (most borders have fewer than 90
  // corners) is not worth a thread.
  if (threads == 0 && total - fillNext_ <= static_cast<size_t>(kKeptWalksPerFrame)) return false;
  auto filler = std::make_unique<TWalkFiller>();
  filler->table = cornerWalks_;
  filler->corners = BorderCorners();
  // The rows still open, in runs for up to half the machine's cores (at
  // most kMaxFillerThreads), so that the filler leaves room for the game's
  // own threads; runs of fewer than 64 rows are not worth a thread.
  const size_t firstRow = fillNext_ / count, rows = count - firstRow;
  if (threads == 0) threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()) / 2, rows / 64);
  threads = std::clamp<size_t>(threads, 1, std::min(kMaxFillerThreads, rows));
  for (size_t k = 0; k < threads; ++k) {
    auto run = std::make_unique<TWalkFiller::TRun>();
    run->firstRow = firstRow + rows * k / threads;
    run->endRow = firstRow + rows * (k + 1) / threads;
    run->next = k == 0 ? fillNext_ : run->firstRow * count;
    run->end = run->endRow * count;
    run->rowsTaken = run->firstRow;
    run->rowsDone.store(run->firstRow, std::memory_order_relaxed);
    filler->runs.push_back(std::move(run));
  }
  TWalkFiller* const f = filler.get();
  for (auto& owned : f->runs) {
    TWalkFiller::TRun* const run = owned.get();
    try {
      run->thread = std::thread([this, f, run, count] {
        // A row's worth of tests at a time (a few thousand walks at most),
        // so that a stop waits for little.
        while (!f->stop.load(std::memory_order_relaxed)) {
          const int64_t tests = FillWalks(f->table.data(), run->next, run->end, static_cast<int64_t>(count), f->corners);
          run->rowsDone.store(std::min(run->next / count, run->endRow), std::memory_order_release);
          if (tests == 0) break;
        }
      });
    } catch (const std::system_error& e) {
      f->stop.store(true, std::memory_order_relaxed);
      f->JoinAll();
      KES_LOG(kLogWarning, u"the way system's walks are tested by the frames: no thread for them (%s)", e.what());
      return false;
    }
  }
  filler_ = std::move(filler);
  return true;
}

bool TGWaySystem::TakeFilledWalks() {
  if (!filler_) return false;
  const size_t count = cornerNext_.size();
  bool running = false;
  for (auto& run : filler_->runs) {
    const size_t done = run->rowsDone.load(std::memory_order_acquire);
    // The searches may have kept walks of these rows meanwhile; the filler's
    // answers are the same, so the kept ones stay.
    for (size_t i = run->rowsTaken; i < done; ++i) {
      uint8_t* const to = cornerWalks_.data() + i * count;
      const uint8_t* const from = filler_->table.data() + i * count;
      for (size_t j = 0; j < count; ++j) to[j] = to[j] != 0 ? to[j] : from[j];
    }
    run->rowsTaken = done;
    running = running || done < run->endRow;
  }
  if (running) return true;
  filler_->JoinAll();
  filler_.reset();
  fillNext_ = cornerWalks_.size();
  return false;
}

bool TGWaySystem::CornerWalkOpen(size_t from, size_t to, const std::vector<TPoint>& corners) const {
  const TPoint& a = corners[from];
  const TPoint& b = corners[to];
  return IsWalkable(a, b, nullptr, CornerEdgeAlong(from, to, a, b));
}

void TGWaySystem::FillCornerWalks(const std::vector<size_t>& fresh) {
  const size_t count = cornerNext_.size();
  if (fresh.empty() || cornerWalks_.size() != count * count || fresh.size() * count * 2 > kMaxFilledWalks) return;
  const std::vector<TPoint> corners = BorderCorners();
  for (const size_t i : fresh) {
    for (size_t j = 0; j < count; ++j) {
      uint8_t& out = cornerWalks_[i * count + j];
      if (out == 0) out = CornerWalkOpen(i, j, corners) ? 1 : 2;
      uint8_t& in = cornerWalks_[j * count + i];
      if (in == 0) in = CornerWalkOpen(j, i, corners) ? 1 : 2;
    }
  }
}

void TGWaySystem::BuildScaleTable() {
  scaleTable_.Clear();
  for (const TKesObjRef& point : wayPoints_) {
    const int32_t size = point.GetInt(PointSize);
    if (size != -1) scaleTable_.Add(point.GetPoint(PointPosition).y, size);
  }
  scaleTable_.Sort();
}

TKesObjRef TGWaySystem::FindNearestWayPoint(const TPoint& position) const {
  TKesObjRef best;
  TSquaredDistance bestDistance = 0;
  for (const TKesObjRef& point : wayPoints_) {
    const TSquaredDistance d = SquaredDistance(point.GetPoint(PointPosition), position);
    if (best.IsNull() || d < bestDistance) {
      best = point;
      bestDistance = d;
    }
  }
  return best;
}

bool TGWaySystem::CrossesBorder(const TPoint& from, const TPoint& to) const {
  return SegmentCrossesPolygonList(from, to, borders_);
}

TKesObjRef TGWaySystem::FindNearestVisibleWayPoint(const TPoint& position, TKesObjRefList& visible) const {
  visible.Clear();
  TKesObjRef best;
  TSquaredDistance bestDistance = 0;
  for (const TKesObjRef& point : wayPoints_) {
    const TPoint& at = point.GetPoint(PointPosition);
    if (CrossesBorder(position, at)) continue;
    visible.PushBack(point, false);
    const TSquaredDistance d = SquaredDistance(at, position);
    if (best.IsNull() || d < bestDistance) {
      best = point;
      bestDistance = d;
    }
  }
  return best;
}

bool TGWaySystem::IsInsideArea(const TPoint& p) const {
  // Even-odd over every polygon is even-odd over every edge; only edges
  // across p's row can flip it.
  bool inside = false;
  const auto& edges = edgeIndex_.Edges();
  for (int32_t i : edgeIndex_.EdgesAcross(p.y)) {
    const auto& [a, b] = edges[static_cast<size_t>(i)];
    if (EvenOddToggles(a, b, p)) inside = !inside;
  }
  return inside;
}

bool TGWaySystem::IsWalkable(const TPoint& from, const TPoint& to) const { return IsWalkable(from, to, nullptr); }

bool TGWaySystem::IsWalkable(const TPoint& from, const TPoint& to, int32_t* blocker) const {
  // A walk of length 0 has no direction: it is walkable where it stands.
  if (from == to) {
    if (blocker) *blocker = -1;
    return IsInsideArea(from);
  }
  return IsWalkable(from, to, blocker, edgeIndex_.FindEdge(from, to));
}

bool TGWaySystem::IsWalkable(const TPoint& from, const TPoint& to, int32_t* blocker, int32_t along) const {
  return IsWalkableWithHints(from, to, along, -1, -1, blocker);
}

bool TGWaySystem::IsInsideTriangle(const TWayTriangle& triangle, const TPoint& p) {
  double s, t;
  if (!Barycentric(triangle, p, s, t)) return false;
  return s >= 0 && t >= 0 && 1 - s - t >= 0;
}

bool TGWaySystem::IsInsideTriangleTolerant(const TWayTriangle& triangle, const TPoint& p) {
  double s, t;
  if (!Barycentric(triangle, p, s, t)) return false;
  return s >= -0.2 && t >= -0.2 && 1 - s - t >= -0.2;
}

bool TGWaySystem::ContainsStrict(const TPoint& p) const {
  for (const TWayTriangle* t : triangles_) {
    if (IsInsideTriangle(*t, p)) return true;
  }
  return false;
}

void TGWaySystem::ResetSearch() {
  bestLength_ = -1;
  runningLength_ = -1;
  path_.clear();
  pathIndex_ = -1;
  directionValid_ = false;
  direct_ = false;
}

bool TGWaySystem::SearchWayPoints(const TKesObjRef& from) {
  if (targetWayPoint_.IsNull()) return false;
  TGraph graph;
  graph.goal = targetWayPoint_.GetPoint(PointPosition);
  graph.Add(from.Get());
  if (!graph.Reaches(targetWayPoint_.Get())) return false;
  const int32_t target = graph.index.at(targetWayPoint_.Get());

  // The shortest truncated length from the start to every node it reaches.
  // A prefix of a shortest path is itself shortest (lengths are never
  // negative), so the search below may skip every prefix longer than that:
  // such a prefix leads to no path strictly shorter than all of the paths
  // found later in the same order, and the path chosen stays the same. It
  // also finishes the job when the search runs out of budget.
  constexpr int64_t kFar = std::numeric_limits<int64_t>::max();
  std::vector<int64_t> shortest(graph.objects.size(), kFar);
  std::vector<int32_t> previous(graph.objects.size(), -1);
  {
    using TEntry = std::pair<int64_t, int32_t>;
    std::priority_queue<TEntry, std::vector<TEntry>, std::greater<TEntry>> open;
    shortest[0] = 0;
    open.push({0, 0});
    while (!open.empty()) {
      const auto [d, node] = open.top();
      open.pop();
      if (d != shortest[static_cast<size_t>(node)]) continue;
      const auto& next = graph.Neighbours(node);
      // Reading a node's relations may have met new ones.
      shortest.resize(graph.objects.size(), kFar);
      previous.resize(graph.objects.size(), -1);
      for (const auto& [neighbour, length] : next) {
        const int64_t nd = d + length;
        if (nd < shortest[static_cast<size_t>(neighbour)]) {
          shortest[static_cast<size_t>(neighbour)] = nd;
          previous[static_cast<size_t>(neighbour)] = node;
          open.push({nd, neighbour});
        }
      }
    }
  }

  // Branch and bound over simple paths, nearest-to-goal neighbours first:
  // only a strictly shorter complete path replaces the best one, so among
  // equally long paths the first found wins. An explicit stack, as deep
  // graphs would overrun the machine's. The running length starts at 0 so
  // that a real length never looks like "none yet".
  runningLength_ = 0;
  const int64_t budget = std::max<int64_t>(kSearchBudgetMinimum, kSearchBudgetPerWayPoint * int64_t(wayPoints_.size()));
  int64_t expansions = 0;
  std::vector<char> onStack(graph.objects.size(), 0);
  std::vector<int32_t> stack;
  struct TFrame {
    int32_t node;
    size_t next;
    bool found;
    int64_t added;
  };
  std::vector<TFrame> frames;
  bool exhausted = false;
  bool foundAny = false;

  // Enters a node; gives true when it opened a frame, else the immediate
  // result in `result`.
  auto enter = [&](int32_t node, bool& result) {
    result = false;
    if (onStack[static_cast<size_t>(node)]) return false;
    if (++expansions > budget) {
      exhausted = true;
      return false;
    }
    if (node == target) {
      if (bestLength_ == -1 || runningLength_ < bestLength_) {
        bestLength_ = runningLength_;
        path_.clear();
        for (int32_t n : stack) path_.push_back(graph.positions[static_cast<size_t>(n)]);
        path_.push_back(graph.positions[static_cast<size_t>(node)]);
        result = true;
      }
      return false;
    }
    if (bestLength_ != -1 && runningLength_ >= bestLength_) return false;
    onStack[static_cast<size_t>(node)] = 1;
    stack.push_back(node);
    frames.push_back({node, 0, false, 0});
    return true;
  };

  bool result = false;
  if (!enter(0, result)) {
    foundAny = result;
  } else {
    while (!frames.empty() && !exhausted) {
      TFrame& frame = frames.back();
      const auto& next = graph.neighbours[static_cast<size_t>(frame.node)];
      bool descended = false;
      while (frame.next < next.size()) {
        const auto [neighbour, length] = next[frame.next++];
        if (bestLength_ != -1 && !(runningLength_ + length < bestLength_)) continue;
        if (runningLength_ + length > shortest[static_cast<size_t>(neighbour)]) continue;
        runningLength_ += length;
        frame.added = length;
        bool immediate = false;
        if (enter(neighbour, immediate)) {
          descended = true;
          break;
        }
        runningLength_ -= length;
        if (exhausted) break;
        if (immediate) frames.back().found = true;
      }
      if (descended || exhausted) continue;
      // Every neighbour tried: leave the node.
      const bool leftFound = frames.back().found;
      onStack[static_cast<size_t>(frames.back().node)] = 0;
      stack.pop_back();
      frames.pop_back();
      if (frames.empty()) {
        foundAny = leftFound;
      } else {
        runningLength_ -= frames.back().added;
        if (leftFound) frames.back().found = true;
      }
    }
  }
  if (!exhausted) return foundAny;

  // Past the budget the shortest path above is the walk: of the same length
  // as the search's, though not always the first of equally long ones.
  KES_LOG(kLogWarning, "way-point search stopped after %lld expansions over %d way points; finished by shortest path",
          static_cast<long long>(budget), static_cast<int32_t>(wayPoints_.size()));
  if (shortest[static_cast<size_t>(target)] == kFar) return false;
  bestLength_ = shortest[static_cast<size_t>(target)];
  path_.clear();
  for (int32_t n = target; n != -1; n = previous[static_cast<size_t>(n)]) {
    path_.push_back(graph.positions[static_cast<size_t>(n)]);
  }
  std::reverse(path_.begin(), path_.end());
  return true;
}

bool TGWaySystem::FindPath(const TKesObjRef& target, const TPoint& start, const TPoint& destination) {
  ResetSearch();
  targetWayPoint_ = target;
  TKesObjRefList visible;
  const TKesObjRef nearest = FindNearestVisibleWayPoint(start, visible);
  if (!visible.empty()) {
    if (!nearest.IsNull() && SearchWayPoints(nearest)) {
      // Start at the farthest way point of the path that the start sees.
      if (visible.size() > 1 && path_.size() >= 2) {
        size_t k = 0;
        for (size_t i = path_.size() - 1; i >= 1 && k == 0; --i) {
          for (const TKesObjRef& point : visible) {
            if (point.GetPoint(PointPosition) == path_[i]) {
              k = i;
              break;
            }
          }
        }
        if (k > 0) path_.erase(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(k));
      }
      if (!path_.empty() && path_[0] == start) path_.erase(path_.begin());
    }
    pathIndex_ = 0;
    if (destination.x == -1 || destination.y == -1) {
      destinationUnreachable_ = true;
      return !path_.empty();
    }
    if (path_.empty()) {
      destinationUnreachable_ = false;
      return false;
    }
    destination_ = path_.back();
    destinationUnreachable_ = true;
    for (size_t i = 0; i < path_.size(); ++i) {
      if (!CrossesBorder(path_[i], destination)) {
        destinationUnreachable_ = false;
        destination_ = destination;
        path_.resize(i + 1);
        break;
      }
    }
    return true;
  }
  if (IsWalkable(start, destination)) {
    path_.assign(1, destination);
  } else if (!CornerSearch(start, destination)) {
    return false;
  }
  pathIndex_ = 0;
  destination_ = destination;
  // The corner path ends short of the destination; the last stretch goes
  // straight there, whatever an earlier walk left in this flag.
  destinationUnreachable_ = false;
  return true;
}

namespace {

// The corner search's first pass over the unsettled slots (see there). It is
// most of the search's vector work, and twice as wide on AVX2, so it is built
// for both (AVX2 without FMA: the products round as on SSE2).
__attribute__((target_clones("avx2", "default"))) void MarkSlotsThatMayWin(
    const float* __restrict xs, const float* __restrict ys, const float* __restrict offers,
    const float* __restrict aheads, uint8_t* __restrict marks, size_t first, size_t end, float fx, float fy,
    float bound, float slack, float base, float reach) {
  constexpr float kMargin = 1.0f + 1.0f / 65536;
  for (size_t j = first; j < end; ++j) {
    const float dx = xs[j] - fx, dy = ys[j] - fy;
    const float room = std::min(offers[j], bound - aheads[j] + slack) - base;
    marks[j] = static_cast<uint8_t>((room >= 0) & (reach * (dx * dx + dy * dy) <= room * room * kMargin));
  }
}

}  // namespace

bool TGWaySystem::CornerSearch(const TPoint& start, const TPoint& destination) {
  if (!IsInsideArea(start) || !IsInsideArea(destination)) return false;
  if (IsWalkable(start, destination)) {
    path_.assign(1, destination);
    return true;
  }
  std::vector<TPoint> nodes;
  nodes.push_back(start);
  for (size_t i = 0; i < borders_.Size(); ++i) nodes.insert(nodes.end(), borders_[i].begin(), borders_[i].end());
  nodes.push_back(destination);
  TakeFilledWalks();
  const size_t count = nodes.size();
  const size_t last = count - 1;
  const size_t corners = count - 2;
  const bool cached = corners <= kMaxCachedCorners;
  if (cached && cornerWalks_.size() != corners * corners) cornerWalks_.assign(corners * corners, 0);
  // Nodes 1 .. count - 2 are the corners, in border order. A walk that an
  // edge crosses is blocked whatever else lies near it, unless the walk runs
  // along an edge itself (then the edges' order decides). The edge that last
  // blocked a walk from a node or to it, and its neighbours in border order,
  // are tried before the full walk test.
  std::vector<int32_t> blockedFrom(count, -1), blockedTo(count, -1);
  // An edge can join the start or the destination to a corner only where
  // it lies on a corner itself.
  bool endsOnCorner[2] = {false, false};
  for (size_t k = 1; k < last; ++k) {
    endsOnCorner[0] = endsOnCorner[0] || nodes[k] == start;
    endsOnCorner[1] = endsOnCorner[1] || nodes[k] == destination;
  }
  // The edge that runs from one node to the other, -1 when none does; found
  // once per test, for the hints and the walk test alike.
  auto edgeAlong = [&](size_t a, size_t b) {
    const bool bothCorners = a != 0 && b != 0 && a != last && b != last;
    if (bothCorners && cached) return CornerEdgeAlong(a - 1, b - 1, nodes[a], nodes[b]);
    if (!bothCorners && !endsOnCorner[a == 0 || b == 0 ? 0 : 1]) return -1;
    return edgeIndex_.FindEdge(nodes[a], nodes[b]);
  };
  auto test = [&](size_t a, size_t b) {
    int32_t blocker = -1;
    const bool result = IsWalkableWithHints(nodes[a], nodes[b], edgeAlong(a, b), blockedFrom[a], blockedTo[b], &blocker);
    if (blocker >= 0) blockedFrom[a] = blockedTo[b] = blocker;
    return result;
  };
  auto walkable = [&](size_t a, size_t b) {
    if (!cached || a == 0 || b == 0 || a == last || b == last) return test(a, b);
    if (carry_ && carry_->pending[a - 1]) {
      // A row the build has not carried keeps nothing: its carry would take
      // a walk tested on this border for one of the old.
      const uint8_t carried = carry_->CarriedWalk(a - 1, b - 1, carry_->ViewRow(a - 1), cornerWalks_);
      return carried != 0 ? carried == 1 : test(a, b);
    }
    uint8_t& known = cornerWalks_[(a - 1) * corners + (b - 1)];
    if (known == 0) known = test(a, b) ? 1 : 2;
    return known == 1;
  };

  // The settled nodes stay at the front of `slots` in the order they were
  // settled; a node chosen from the back is swapped into the first unsettled
  // slot. Each unsettled node keeps its best offer whose walk is known to be
  // walkable (distance and the slot of the settled node that made it; an
  // equal offer from a later slot does not replace it), and the offers below
  // it whose walks are not tested yet. The choice takes the least of all
  // offers; when that one's walk is not tested yet, it is tested then, and
  // if blocked dropped and the choice made again. So the choice is the one
  // a scan of every settled-unsettled pair in slot order would make, and a
  // walk is tested only when its offer is the least left: most offers are
  // beaten before that and never cost a test.
  // Past kMaxScannedCorners the choice also counts the straight line from
  // the node to the destination (`slotAhead`): a path is no shorter than
  // that, so nodes that only a longer way would pass settle after the
  // destination, and a click settles a few hundred corners instead of
  // nearly all of them. The path it finds is as short; only which of equally
  // long ones may differ. Up to that many corners `slotAhead` is 0 and the
  // choice the scan's.
  // The unsettled nodes' positions, offers and choice keys are kept by slot,
  // next to each other, as the scans run over them.
  constexpr float kNone = 9999999.0f;
  // An offer and its offering slot as one number that orders as the choice
  // does: offers are never negative, so their bits order as they do.
  auto choiceKey = [](float offer, uint32_t from) { return uint64_t(std::bit_cast<uint32_t>(offer)) << 32 | from; };
  std::vector<size_t> slots(count);
  // Positions as floats for the offers' lower bounds: exact for integers
  // within 2^23, so a difference is exact too. Beyond that the bound is 0.
  constexpr int32_t kExactFloat = 1 << 23;
  bool exact = true;
  std::vector<float> slotX(count), slotY(count);
  std::vector<float> slotOffer(count, std::numeric_limits<float>::infinity());
  // The choice key of the walkable offer, and the least of it and of the
  // untested offers (the choice reads that one).
  std::vector<uint64_t> slotWalkKey(count, choiceKey(std::numeric_limits<float>::infinity(), 0));
  std::vector<uint64_t> slotKey(slotWalkKey);
  // Per node, the keys of its untested offers (a dropped one is set to the
  // largest key), the least of them and where it lies.
  constexpr uint64_t kNoKey = std::numeric_limits<uint64_t>::max();
  std::vector<std::vector<uint64_t>> untested(count);
  std::vector<uint64_t> untestedLeast(count, kNoKey);
  std::vector<uint32_t> untestedAt(count, 0);
  for (size_t i = 0; i < count; ++i) {
    slots[i] = i;
    slotX[i] = static_cast<float>(nodes[i].x);
    slotY[i] = static_cast<float>(nodes[i].y);
    exact = exact && std::abs(int64_t(nodes[i].x)) <= kExactFloat && std::abs(int64_t(nodes[i].y)) <= kExactFloat;
  }
  const bool goalDirected = corners > kMaxScannedCorners;
  std::vector<float> slotAhead(count, 0.0f);
  if (goalDirected) {
    for (size_t i = 0; i < last; ++i) {
      const double dx = nodes[i].x - destination.x, dy = nodes[i].y - destination.y;
      slotAhead[i] = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    }
  }
  std::vector<float> distance(count, 0.0f);
  std::vector<size_t> previous(count, 0);
  // The length of the way to b through a, as an offer and its key give it.
  auto offerThrough = [&](size_t a, size_t b) {
    const double dx = double(nodes[b].x) - nodes[a].x, dy = double(nodes[b].y) - nodes[a].y;
    return distance[a] + static_cast<float>(std::sqrt(dx * dx + dy * dy));
  };
  // Marks past the last slot stay 0: the marks are read eight at a time.
  std::vector<uint8_t> mayWin(count + 8, 0);
  // The marked slots of one settle that may make an offer.
  std::vector<size_t> marked(count);
  // The destination's offer, which bounds every useful offer. Directed to
  // the goal, an offer to a node that sees the destination bounds them
  // before: its key is the length of the way through that node on to the
  // destination, which the destination takes or beats. Whether a node sees
  // the destination is tested once (-1 not yet).
  float offerLast = std::numeric_limits<float>::infinity();
  std::vector<int8_t> seesLast(count, -1);
  auto seesDestination = [&](size_t a) {
    if (seesLast[a] < 0) seesLast[a] = walkable(a, last) ? 1 : 0;
    return seesLast[a] == 1;
  };
  size_t settled = 1;
  bool reached = false;
  // The least key of each block of unsettled slots with its slot, so that
  // the choice reads the blocks and the one or two blocks a settle changes,
  // not every slot.
  using TLeast = std::pair<uint64_t, size_t>;
  constexpr size_t kBlock = 32;
  std::vector<TLeast> blockLeast((count + kBlock - 1) / kBlock);
  auto findBlockLeast = [&](size_t k) {
    TLeast least{std::numeric_limits<uint64_t>::max(), count};
    for (size_t j = std::max(k * kBlock, settled), end = std::min((k + 1) * kBlock, count); j < end; ++j)
      least = std::min(least, TLeast(slotKey[j], j));
    blockLeast[k] = least;
  };
  for (size_t k = 0; k < blockLeast.size(); ++k) findBlockLeast(k);
  // Makes the offers of the node in `fromSlot`.
  auto makeOffers = [&](size_t fromSlot) {
    const size_t a = slots[fromSlot];
    const float fx = static_cast<float>(nodes[a].x), fy = static_cast<float>(nodes[a].y);
    const float base = distance[a];
    const uint32_t from = static_cast<uint32_t>(fromSlot);
    const size_t first = settled;
    // The node's row of kept walks (from the start, none are kept). The
    // whole table outgrows the caches, so the row is fetched while the first
    // pass runs.
    uint8_t* const row = cached && a != 0 ? cornerWalks_.data() + (a - 1) * corners : nullptr;
    if (row) {
      for (size_t k = 0; k < corners; k += 64) __builtin_prefetch(row + k);
    }
    // The first pass marks the slots whose offer might win, with no branch,
    // so that it runs on vectors. The walk test, by far the dearest step,
    // only for an offer that would win. Nor for one above the destination's
    // offer: a node with such an offer settles after the destination, when
    // the search is over. The destination's offer may fall during the second
    // pass, which tests the bound again.
    // An offer base + length wins only if length < room = offer - base. The
    // squares are compared in floats, with a margin far beyond the float
    // roundings of both sides, so no offer below the slot's own goes
    // unmarked. One that rounds to the destination's offer exactly may: it
    // cannot settle before the destination does. Directed to the goal, the
    // bound is the destination's offer less the slot's `slotAhead`, with a slack
    // beyond the rounding of that difference.
    const float slack = goalDirected ? offerLast * (1.0f / 262144) : 0.0f;
    MarkSlotsThatMayWin(slotX.data(), slotY.data(), slotOffer.data(), slotAhead.data(), mayWin.data(), first, count,
                        fx, fy, offerLast, slack, base, exact ? 1.0f : 0.0f);
    // In the row, a walk known to be blocked makes no offer. An offer whose
    // walk is not tested yet waits; the destination's walks, which are
    // never kept, take the test at once, as its offer bounds all others.
    // The marks are read eight at a time (the first slot's in the low
    // byte: x86-64 is little-endian): few are set. The marked slots go to a
    // list first, without a branch on the row: most of them are walks known
    // to be blocked, which would mislead the branch predictor at every other
    // slot.
    // A row the build left to carry: carried now when many of its walks
    // are read, else read walk by walk.
    bool pendingRow = row && carry_ && carry_->pending[a - 1];
    TCornerCarry::TRowView pendingView;
    if (pendingRow) {
      size_t marks = 0;
      for (size_t j0 = first; j0 < count; j0 += 8) {
        uint64_t word;
        std::memcpy(&word, mayWin.data() + j0, sizeof word);
        marks += static_cast<size_t>(std::popcount(word));
      }
      if (marks * kWalksReadPerCarriedRow > corners) {
        CarryRow(a - 1);
        pendingRow = false;
      } else {
        pendingView = carry_->ViewRow(a - 1);
      }
    }
    auto rowWalk = [&](size_t b) -> uint8_t {
      return pendingRow ? carry_->CarriedWalk(a - 1, b - 1, pendingView, cornerWalks_) : row[b - 1];
    };
    size_t listed = 0;
    for (size_t j0 = first; j0 < count; j0 += 8) {
      uint64_t word;
      std::memcpy(&word, mayWin.data() + j0, sizeof word);
      for (; word != 0; word &= word - 1) {
        const size_t j = j0 + static_cast<size_t>(std::countr_zero(word)) / 8;
        const size_t b = slots[j];
        marked[listed] = j;
        listed += !row || b == last || rowWalk(b) != 2;
      }
    }
    for (size_t k = 0; k < listed; ++k) {
      const size_t j = marked[k];
      const size_t b = slots[j];
      const float candidate = offerThrough(a, b);
      const float toward = candidate + slotAhead[j];
      const uint64_t key = choiceKey(toward, from);
      // By key, not by length: adding `slotAhead` can round two lengths to one
      // sum, and then the earlier offer stays, as with equal lengths (the
      // slot offering now comes after every slot that offered before).
      if (!(key < slotWalkKey[j]) || toward > offerLast) continue;
      const bool kept = row && b != last && rowWalk(b) != 0;
      if (b == last) {
        if (!seesDestination(a)) continue;
        offerLast = candidate;
      } else if (slotOffer[j] == std::numeric_limits<float>::infinity()) {
        // A node's first walkable offer is found at once: it bounds the
        // offers worth making to it.
        if (!walkable(a, b)) continue;
      } else if (!row || rowWalk(b) == 0) {
        std::vector<uint64_t>& waiting = untested[b];
        if (key < untestedLeast[b]) {
          untestedLeast[b] = key;
          untestedAt[b] = static_cast<uint32_t>(waiting.size());
        }
        waiting.push_back(key);
        if (key < slotKey[j]) {
          slotKey[j] = key;
          blockLeast[j / kBlock] = std::min(blockLeast[j / kBlock], TLeast(key, j));
        }
        continue;
      }
      slotOffer[j] = candidate;
      slotWalkKey[j] = key;
      if (key < slotKey[j]) {
        slotKey[j] = key;
        blockLeast[j / kBlock] = std::min(blockLeast[j / kBlock], TLeast(key, j));
      }
      // Where the walk was kept, testing the destination's would cost more
      // than the bound saves: the kept walks cost next to nothing.
      if (goalDirected && b != last && !kept && toward < offerLast && seesDestination(b)) offerLast = toward;
    }
  };
  // The slot of the unsettled node with the least offer (the first slot of
  // equal ones, from the blocks' least), count when none has one. Only
  // offers below kNone count.
  auto choose = [&]() {
    TLeast least{std::numeric_limits<uint64_t>::max(), count};
    for (size_t k = settled / kBlock; k < blockLeast.size(); ++k) least = std::min(least, blockLeast[k]);
    const size_t chosen = least.second;
    return chosen < count && std::bit_cast<float>(uint32_t(slotKey[chosen] >> 32)) < kNone ? chosen : count;
  };
  makeOffers(0);
  size_t chosen = choose();
  while (settled < count) {
    if (chosen == count) return false;
    const size_t node = slots[chosen];
    if (slotKey[chosen] != slotWalkKey[chosen]) {
      // The least offer's walk is not tested yet.
      const uint64_t key = slotKey[chosen];
      std::vector<uint64_t>& waiting = untested[node];
      waiting[untestedAt[node]] = kNoKey;
      if (walkable(slots[static_cast<uint32_t>(key)], node)) {
        slotOffer[chosen] = offerThrough(slots[static_cast<uint32_t>(key)], node);
        slotWalkKey[chosen] = key;
      } else {
        // Blocked: the next least untested offer, if any, takes its place.
        uint64_t next = kNoKey;
        for (const uint64_t k : waiting) next = std::min(next, k);
        untestedLeast[node] = next;
        untestedAt[node] = static_cast<uint32_t>(std::find(waiting.begin(), waiting.end(), next) - waiting.begin());
        slotKey[chosen] = std::min(slotWalkKey[chosen], next);
        findBlockLeast(chosen / kBlock);
        chosen = choose();
        continue;
      }
    }
    previous[node] = slots[static_cast<uint32_t>(slotKey[chosen])];
    distance[node] = slotOffer[chosen];
    std::swap(slots[settled], slots[chosen]);
    std::swap(slotX[settled], slotX[chosen]);
    std::swap(slotY[settled], slotY[chosen]);
    std::swap(slotAhead[settled], slotAhead[chosen]);
    std::swap(slotOffer[settled], slotOffer[chosen]);
    std::swap(slotKey[settled], slotKey[chosen]);
    std::swap(slotWalkKey[settled], slotWalkKey[chosen]);
    ++settled;
    findBlockLeast((settled - 1) / kBlock);
    if (chosen / kBlock != (settled - 1) / kBlock) findBlockLeast(chosen / kBlock);
    if (node == last) {
      reached = true;
      break;
    }
    makeOffers(settled - 1);
    chosen = choose();
  }
  if (!reached) return false;
  path_.clear();
  for (size_t n = previous[last]; n != 0; n = previous[n]) path_.push_back(nodes[n]);
  std::reverse(path_.begin(), path_.end());
  return true;
}

bool TGWaySystem::FindWalkablePointTowards(const TPoint& start, const TPoint& wished) {
  ResetSearch();
  if (ContainsStrict(wished)) {
    path_.assign(1, wished);
    destination_ = wished;
    pathIndex_ = 0;
    return true;
  }
  bool startInside = false;
  for (const TWayTriangle* t : triangles_) {
    if (IsInsideTriangleTolerant(*t, start)) {
      startInside = true;
      break;
    }
  }
  if (!startInside) return false;

  const TDoublePoint s = ToDoublePoint(start);
  const double radius = Distance(ToDoublePoint(wished), s);
  std::vector<TDoublePoint> candidates;
  ForEachEdge(borders_, [&](const TPoint& from, const TPoint& to) {
    const TDoublePoint v = ToDoublePoint(from), w = ToDoublePoint(to);
    const double length = Distance(v, w);
    // A repeated vertex is no edge and has no normal.
    if (length == 0) return;
    TDoublePoint p1, p2;
    if (!IntersectSegmentCircle(v, w, s, radius, p1, p2)) return;
    const TDoublePoint n = TDoublePoint(v.y - w.y, -(v.x - w.x)) * (2 / length);
    candidates.insert(candidates.end(), {p1 + n, p1 - n, p2 + n, p2 - n});
  });
  const int32_t wishedAngle = TruncatedDegrees(s.y - wished.y, s.x - wished.x);
  std::vector<std::pair<int32_t, TDoublePoint>> ranked;
  ranked.reserve(candidates.size());
  for (const TDoublePoint& c : candidates) {
    ranked.emplace_back(AngleDifference(TruncatedDegrees(s.y - c.y, s.x - c.x), wishedAngle), c);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [deviation, c] : ranked) {
    if (deviation > 80) break;
    const TPoint point = ToPoint(c);
    if (ContainsStrict(point)) {
      path_.assign(1, point);
      destination_ = point;
      pathIndex_ = 0;
      return true;
    }
  }
  return false;
}

TPoint TGWaySystem::SnapToWalkableArea(const TPoint& p) const {
  if (ContainsStrict(p)) return p;
  double best = 10000000.0;
  TFloatPoint nearest;
  for (const TWayTriangle* t : triangles_) {
    if (!IsInsideTriangleTolerant(*t, p)) continue;
    const TFloatPoint q = ClosestPointOnTriangle(ToDoublePoint(p), t->p1, t->p2, t->p3);
    const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
    const double d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
      nearest = q;
    }
  }
  return best < 100 ? ToPoint(nearest) : p;
}

void TGWaySystem::SetDirectDestination(const TPoint& destination) {
  direct_ = true;
  destinationUnreachable_ = false;
  destination_ = destination;
  path_.clear();
  pathIndex_ = -1;
  directionValid_ = false;
}

int32_t TGWaySystem::GetDirectionToNextPoint(float x, float y) const {
  TPoint target = destination_;
  if (!path_.empty() && pathIndex_ >= 0 && static_cast<size_t>(pathIndex_) < path_.size()) {
    target = path_[static_cast<size_t>(pathIndex_)];
  }
  return DirectionFromDelta(static_cast<float>(target.x) - x, static_cast<float>(target.y) - y);
}

bool TGWaySystem::StepAlongPath(float& x, float& y, int32_t& direction, float step) {
  // A non-finite step would make the position non-finite for good.
  if (!std::isfinite(step)) step = 0;
  const int32_t lastIndex = static_cast<int32_t>(path_.size()) - 1;
  TPoint target;
  if (direct_) {
    target = destination_;
  } else {
    if (path_.empty() || pathIndex_ < 0 || pathIndex_ > lastIndex) return false;
    target = path_[static_cast<size_t>(pathIndex_)];
  }
  bool newSegment = false;
  if (!direct_ && ToPoint(TFloatPoint(x, y)) == target && pathIndex_ < lastIndex) {
    ++pathIndex_;
    target = path_[static_cast<size_t>(pathIndex_)];
    newSegment = true;
  }
  const float tx = static_cast<float>(target.x), ty = static_cast<float>(target.y);
  const float dx = tx - x, dy = ty - y;
  if (newSegment || !directionValid_) direction = DirectionFromDelta(dx, dy);
  const float distance = std::sqrt(dx * dx + dy * dy);
  const bool still = !(distance > 0) || !std::isfinite(distance);
  if (!still) {
    x += dx / distance * step;
    y += dy / distance * step;
  }
  const bool passed = (dx > 0 && tx <= x) || (dx < 0 && x <= tx) || (dy > 0 && ty <= y) || (dy < 0 && y <= ty);
  if (still || passed) {
    x = tx;
    y = ty;
    if (pathIndex_ < lastIndex) {
      directionValid_ = true;
      return false;
    }
    if (destinationUnreachable_ || target == destination_) return true;
    direct_ = true;
    directionValid_ = false;
    return false;
  }
  directionValid_ = true;
  return false;
}
