#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <queue>
#include <random>
#include <thread>
#include <vector>

#include "scene/support/way_fixture.h"
#include "scene/way_system.h"
#include "schema/game_ids.h"
#include "support/log_capture.h"

namespace way_system_test {

namespace {

using namespace schema::id;
using scenetest::Box;
using scenetest::TWayFixture;

// A room of 400 x 300 with a square hole in the middle and way points on a
// ring around the hole: A top left, B top right, C bottom right, D bottom left.
struct TRoom {
  TWayFixture f;
  TKesObjRef a, b, c, d;
  TGWaySystem ways;

  explicit TRoom(bool withPoints = true) {
    f.AddPolygon(Box(0, 0, 400, 300));
    f.AddPolygon(Box(150, 100, 250, 200));
    if (withPoints) {
      a = f.AddPoint({100, 50});
      b = f.AddPoint({300, 50});
      c = f.AddPoint({300, 250});
      d = f.AddPoint({100, 250});
      f.Relate(a, b);
      f.Relate(b, c);
      f.Relate(c, d);
      f.Relate(d, a);
    }
    ways.Build(f.waySystem);
  }
};

bool InAnyTriangle(const TGWaySystem& ways, const TPoint& p) {
  for (const TWayTriangle* t : ways.GetTriangles()) {
    if (TGWaySystem::IsInsideTriangle(*t, p)) return true;
  }
  return false;
}

// Steps until arrival (or the bound) and checks that every stretch stays
// walkable; gives the final position.
TFloatPoint Walk(TGWaySystem& ways, TFloatPoint from, float step, int* steps = nullptr, int bound = 10000) {
  int32_t direction = -1;
  int n = 0;
  while (n < bound) {
    ++n;
    if (ways.StepAlongPath(from.x, from.y, direction, step)) break;
  }
  EXPECT_LT(n, bound) << "never arrived";
  if (steps) *steps = n;
  return from;
}

TEST(WaySystem, NewWaySystemIsEmpty) {
  TGWaySystem ways;
  EXPECT_EQ(ways.GetDestination(), TPoint(0, 0));
  EXPECT_FALSE(ways.IsDirect());
  EXPECT_TRUE(ways.IsDestinationUnreachable());
  EXPECT_TRUE(ways.FindNearestWayPoint({5, 5}).IsNull());
  EXPECT_FALSE(ways.CrossesBorder({0, 0}, {100, 100}));
  float x = 3, y = 4;
  int32_t direction = -1;
  EXPECT_FALSE(ways.StepAlongPath(x, y, direction, 5));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
}

TEST(WaySystem, BuildTriangulatesTheRoomAroundItsHole) {
  TRoom room;
  EXPECT_EQ(room.ways.GetBorders().Size(), 2u);
  double area = 0;
  for (const TWayTriangle* t : room.ways.GetTriangles()) area += std::fabs(t->area);
  EXPECT_DOUBLE_EQ(area, 400.0 * 300 - 100.0 * 100);
  struct Case {
    TPoint p;
    bool inTriangle, inArea;
  } const cases[] = {
      {{50, 50}, true, true},    {{200, 150}, false, false}, {{149, 150}, true, true},
      {{500, 50}, false, false}, {{399, 299}, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InAnyTriangle(room.ways, c.p), c.inTriangle) << c.p.x << "," << c.p.y;
    EXPECT_EQ(room.ways.IsInsideArea(c.p), c.inArea) << c.p.x << "," << c.p.y;
  }
  EXPECT_TRUE(room.ways.CrossesBorder({50, 150}, {350, 150}));
  EXPECT_FALSE(room.ways.CrossesBorder({50, 50}, {350, 50}));
}

TEST(WaySystem, BuildResultCountsTheStoredBorderPoints) {
  struct Case {
    const char* name;
    std::vector<TPoint> stored;
    bool usable;
  } const cases[] = {
      {"no border", {}, false},
      {"two points", {{0, 0}, {10, 0}}, false},
      {"a separator counts", {{0, 0}, {10, 0}, {kPolygonSeparator, kPolygonSeparator}}, true},
      {"a triangle", {{0, 0}, {10, 0}, {0, 10}}, true},
  };
  for (const Case& c : cases) {
    TWayFixture f;
    f.SetBorder(c.stored);
    TGWaySystem ways;
    EXPECT_EQ(ways.Build(f.waySystem), c.usable) << c.name;
  }
  TGWaySystem ways;
  EXPECT_FALSE(ways.Build(TKesObjRef()));
}

TEST(WaySystem, TriangleTests) {
  const TWayTriangle t = MakeWayTriangle({0, 0}, {10, 0}, {0, 10});
  struct Case {
    TPoint p;
    bool strict, tolerant;
  } const cases[] = {
      {{2, 2}, true, true},   {{0, 0}, true, true},  {{5, 5}, true, true},
      {{-1, 5}, false, true}, {{5, 6}, false, true}, {{-5, 5}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TGWaySystem::IsInsideTriangle(t, c.p), c.strict) << c.p.x << "," << c.p.y;
    EXPECT_EQ(TGWaySystem::IsInsideTriangleTolerant(t, c.p), c.tolerant) << c.p.x << "," << c.p.y;
  }
  // The corners in the other order: the signed area flips, the answers stay.
  const TWayTriangle flipped = MakeWayTriangle({0, 0}, {0, 10}, {10, 0});
  EXPECT_TRUE(TGWaySystem::IsInsideTriangle(flipped, {2, 2}));
  EXPECT_FALSE(TGWaySystem::IsInsideTriangle(flipped, {-1, 5}));
  // A triangle without area holds nothing, not even its own corners.
  const TWayTriangle flat = MakeWayTriangle({0, 0}, {5, 5}, {10, 10});
  ASSERT_EQ(flat.area, 0);
  for (TPoint p : {TPoint(0, 0), TPoint(5, 5), TPoint(3, 3)}) {
    EXPECT_FALSE(TGWaySystem::IsInsideTriangle(flat, p));
    EXPECT_FALSE(TGWaySystem::IsInsideTriangleTolerant(flat, p));
  }
}

TEST(WaySystem, EveryBuildDropsTheOldTriangles) {
  TRoom room;
  ASSERT_FALSE(room.ways.GetTriangles().empty());
  TWayFixture borderless(u"Street", u"Pavement");
  const TKesObjRef only = borderless.AddPoint({10, 10});
  EXPECT_FALSE(room.ways.Build(borderless.waySystem));
  EXPECT_TRUE(room.ways.GetTriangles().empty());
  EXPECT_FALSE(InAnyTriangle(room.ways, {50, 50}));
  EXPECT_EQ(room.ways.SnapToWalkableArea({50, 50}), TPoint(50, 50));
  EXPECT_FALSE(room.ways.FindWalkablePointTowards({50, 50}, {60, 60}));
  EXPECT_TRUE(room.ways.FindNearestWayPoint({300, 300}).Equals(only));
}

// Squared distances between far corners of the coordinate range need more
// than 64 bits; a wrapped sum would pick the farther point.
TEST(WaySystem, NearestWayPointAcrossTheWholeCoordinateRange) {
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  TWayFixture borderless(u"Street", u"Pavement");
  const TKesObjRef corner = borderless.AddPoint({kMax, kMax});
  const TKesObjRef edge = borderless.AddPoint({kMin, kMax});
  TGWaySystem ways;
  ways.Build(borderless.waySystem);
  const struct {
    TPoint from;
    TKesObjRef nearest;
  } cases[] = {{{kMin, kMin}, edge}, {{kMax, kMin}, corner}, {{kMin, kMax}, edge}, {{0, kMax}, corner}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.x << ", " << c.from.y);
    EXPECT_TRUE(ways.FindNearestWayPoint(c.from).Equals(c.nearest));
    TKesObjRefList visible;
    EXPECT_TRUE(ways.FindNearestVisibleWayPoint(c.from, visible).Equals(c.nearest));
  }
}

TEST(WaySystem, NearestWayPointKeepsTheFirstOfEqualDistances) {
  TRoom room;
  EXPECT_TRUE(room.ways.FindNearestWayPoint({280, 150}).Equals(room.b));
  EXPECT_TRUE(room.ways.FindNearestWayPoint({110, 240}).Equals(room.d));
  EXPECT_TRUE(room.ways.FindNearestWayPoint({200, 50}).Equals(room.a));
  TKesObjRefList visible;
  const TKesObjRef nearest = room.ways.FindNearestVisibleWayPoint({120, 150}, visible);
  EXPECT_TRUE(nearest.Equals(room.a));
  ASSERT_EQ(visible.size(), 2u);
  EXPECT_TRUE(visible[0].Equals(room.a));
  EXPECT_TRUE(visible[1].Equals(room.d));
}

TEST(WaySystem, WalkableSegments) {
  TRoom room(false);
  struct Case {
    const char* name;
    TPoint from, to;
    bool walkable;
  } const cases[] = {
      {"inside", {50, 50}, {120, 60}, true},
      {"exactly one outline edge", {0, 0}, {400, 0}, true},
      {"that edge backwards", {400, 0}, {0, 0}, true},
      {"exactly one hole edge", {150, 100}, {250, 100}, true},
      {"through the hole", {50, 150}, {350, 150}, false},
      {"out of the room", {50, 50}, {450, 50}, false},
      {"along part of an edge", {10, 0}, {50, 0}, false},
      {"beyond the end of an edge", {-50, 0}, {50, 0}, false},
      {"length 0 inside", {50, 50}, {50, 50}, true},
      {"length 0 in the hole", {200, 150}, {200, 150}, false},
      {"length 0 outside", {-20, -20}, {-20, -20}, false},
      {"from a hole corner outward", {150, 100}, {100, 50}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(room.ways.IsWalkable(c.from, c.to), c.walkable) << c.name;
}

TEST(WaySystem, PathThroughWayPointsEndsStraightAtTheDestination) {
  TRoom room;
  const TPoint start(120, 150), destination(280, 150);
  const TKesObjRef target = room.ways.FindNearestWayPoint(destination);
  ASSERT_TRUE(target.Equals(room.b));
  ASSERT_TRUE(room.ways.FindPath(target, start, destination));
  EXPECT_EQ(room.ways.GetPath(), (std::vector<TPoint>{{100, 50}, {300, 50}}));
  EXPECT_EQ(room.ways.GetPathIndex(), 0);
  EXPECT_EQ(room.ways.GetDestination(), destination);
  EXPECT_FALSE(room.ways.IsDestinationUnreachable());
  EXPECT_EQ(room.ways.GetDirectionToNextPoint(start.x, start.y), DirectionFromDelta(-20, -100));
  const TFloatPoint end = Walk(room.ways, TFloatPoint(start.x, start.y), 3);
  EXPECT_EQ(end, TFloatPoint(280, 150));
  EXPECT_TRUE(room.ways.IsDirect());
}

TEST(WaySystem, PathToMinusOneWalksTheWayPointPathItself) {
  TRoom room;
  ASSERT_TRUE(room.ways.FindPath(room.c, {120, 150}, {-1, -1}));
  EXPECT_TRUE(room.ways.IsDestinationUnreachable());
  // A's relations are B, then D: both ways round are 400 long, the first
  // found (over B) stays; the start sees neither B nor C.
  EXPECT_EQ(room.ways.GetPath(), (std::vector<TPoint>{{100, 50}, {300, 50}, {300, 250}}));
  const TFloatPoint end = Walk(room.ways, TFloatPoint(120, 150), 4);
  EXPECT_EQ(end, TFloatPoint(300, 250));
  // Only the x or only the y of the destination at -1 is enough.
  ASSERT_TRUE(room.ways.FindPath(room.c, {120, 150}, {-1, 40}));
  EXPECT_TRUE(room.ways.IsDestinationUnreachable());
}

TEST(WaySystem, StartOnTheTargetWayPoint) {
  TRoom room;
  // The path is that way point's position, dropped since it is the start.
  EXPECT_FALSE(room.ways.FindPath(room.a, {100, 50}, {60, 60}));
  EXPECT_TRUE(room.ways.GetPath().empty());
  EXPECT_FALSE(room.ways.IsDestinationUnreachable());
  EXPECT_FALSE(room.ways.FindPath(room.a, {100, 50}, {-1, -1}));
  EXPECT_TRUE(room.ways.IsDestinationUnreachable());
}

// A comb: a spine along the top and three teeth hanging down, way points
// along the spine and at the bottom of each tooth.
struct TComb {
  TWayFixture f;
  std::vector<TKesObjRef> spine, teeth;
  TGWaySystem ways;
  TComb() {
    f.AddPolygon({{0, 0},
                  {200, 0},
                  {200, 150},
                  {170, 150},
                  {170, 50},
                  {130, 50},
                  {130, 150},
                  {90, 150},
                  {90, 50},
                  {50, 50},
                  {50, 150},
                  {0, 150}});
    for (TPoint at : {TPoint(25, 25), TPoint(70, 25), TPoint(110, 25), TPoint(185, 25)})
      spine.push_back(f.AddPoint(at));
    for (TPoint at : {TPoint(25, 125), TPoint(110, 125), TPoint(185, 125)}) teeth.push_back(f.AddPoint(at));
    for (size_t i = 0; i + 1 < spine.size(); ++i) f.Relate(spine[i], spine[i + 1]);
    f.Relate(spine[0], teeth[0]);
    f.Relate(spine[2], teeth[1]);
    f.Relate(spine[3], teeth[2]);
    ways.Build(f.waySystem);
  }
};

TEST(WaySystem, WalkStartsAtTheFarthestVisibleWayPoint) {
  TComb comb;
  // From the spine every spine point is in sight: the walk starts at the last.
  ASSERT_TRUE(comb.ways.FindPath(comb.spine[3], {10, 25}, {-1, -1}));
  EXPECT_EQ(comb.ways.GetPath(), (std::vector<TPoint>{{185, 25}}));
  // From the bottom of the first tooth the tooth's way point and the spine
  // point above it are in sight; the path starts at the spine point and is
  // cut where the destination comes in sight.
  const TPoint destination(185, 140);
  const TKesObjRef target = comb.ways.FindNearestWayPoint(destination);
  ASSERT_TRUE(target.Equals(comb.teeth[2]));
  ASSERT_TRUE(comb.ways.FindPath(target, {25, 140}, destination));
  EXPECT_EQ(comb.ways.GetPath(), (std::vector<TPoint>{{25, 25}, {70, 25}, {110, 25}, {185, 25}}));
  EXPECT_FALSE(comb.ways.IsDestinationUnreachable());
  EXPECT_EQ(Walk(comb.ways, TFloatPoint(25, 140), 2.5f), TFloatPoint(185, 140));
}

TEST(WaySystem, DestinationOutOfSightEndsAtTheLastPathPoint) {
  TComb comb;
  // Below the comb, outside the area: no path point sees it.
  ASSERT_TRUE(comb.ways.FindPath(comb.teeth[0], {185, 140}, {110, 200}));
  EXPECT_TRUE(comb.ways.IsDestinationUnreachable());
  EXPECT_EQ(comb.ways.GetDestination(), TPoint(25, 125));
  EXPECT_EQ(comb.ways.GetPath().front(), TPoint(185, 25));
  EXPECT_EQ(Walk(comb.ways, TFloatPoint(185, 140), 3), TFloatPoint(25, 125));
}

// Way points outside a small room: only A is in sight of the start, so the
// graph search decides the whole path.
struct TGraphFixture {
  TWayFixture f;
  TGWaySystem ways;
  TGraphFixture() { f.AddPolygon(Box(0, 0, 50, 50)); }
};

TEST(WaySystem, EquallyLongPathsKeepTheFirstFound) {
  for (bool bFirst : {true, false}) {
    TGraphFixture g;
    const TKesObjRef a = g.f.AddPoint({40, 40});
    const TKesObjRef b = g.f.AddPoint({140, 40});
    const TKesObjRef c = g.f.AddPoint({40, 140});
    const TKesObjRef d = g.f.AddPoint({140, 140});
    g.f.RelateOneWay(a, bFirst ? b : c);
    g.f.RelateOneWay(a, bFirst ? c : b);
    g.f.RelateOneWay(b, d);
    g.f.RelateOneWay(c, d);
    g.ways.Build(g.f.waySystem);
    ASSERT_TRUE(g.ways.FindPath(d, {25, 25}, {-1, -1}));
    const TPoint middle = bFirst ? TPoint(140, 40) : TPoint(40, 140);
    EXPECT_EQ(g.ways.GetPath(), (std::vector<TPoint>{{40, 40}, middle, {140, 140}})) << bFirst;
  }
}

TEST(WaySystem, ShorterPathWinsOverTheOneFoundFirst) {
  TGraphFixture g;
  const TKesObjRef a = g.f.AddPoint({40, 40});
  const TKesObjRef near = g.f.AddPoint({200, 100});  // nearest the goal, on a longer way round
  const TKesObjRef via = g.f.AddPoint({100, 40});
  const TKesObjRef goal = g.f.AddPoint({200, 40});
  g.f.Relate(a, near);
  g.f.Relate(near, goal);
  g.f.Relate(a, via);
  g.f.Relate(via, goal);
  g.ways.Build(g.f.waySystem);
  ASSERT_TRUE(g.ways.FindPath(goal, {25, 25}, {-1, -1}));
  EXPECT_EQ(g.ways.GetPath(), (std::vector<TPoint>{{40, 40}, {100, 40}, {200, 40}}));
}

// The way-point search as first described: recursive branch and bound over
// simple paths, neighbours by Manhattan distance to the goal (stable), only
// a strictly shorter path replacing the best, lengths from -1.
struct TReferenceSearch {
  const std::vector<TPoint>& at;
  const std::vector<std::vector<size_t>>& relations;
  size_t target;
  int64_t best = -1, running = -1;
  std::vector<size_t> stack;
  std::vector<TPoint> path;

  bool Visit(size_t x) {
    for (size_t s : stack) {
      if (s == x) return false;
    }
    stack.push_back(x);
    bool result = false;
    if (x == target) {
      if (best == -1 || running < best) {
        best = running;
        path.clear();
        for (size_t s : stack) path.push_back(at[s]);
        result = true;
      }
    } else if (best == -1 || running < best) {
      std::vector<size_t> next = relations[x];
      const TPoint g = at[target];
      std::stable_sort(next.begin(), next.end(), [&](size_t a, size_t b) {
        return std::abs(at[a].x - g.x) + std::abs(at[a].y - g.y) < std::abs(at[b].x - g.x) + std::abs(at[b].y - g.y);
      });
      for (size_t y : next) {
        const double dx = double(at[x].x) - at[y].x, dy = double(at[x].y) - at[y].y;
        const int64_t d = static_cast<int64_t>(std::sqrt(dy * dy + dx * dx));
        if (best == -1 || running + d < best) {
          running += d;
          if (Visit(y)) result = true;
          running -= d;
        }
      }
    }
    stack.pop_back();
    return result;
  }
};

TEST(WaySystem, WayPointSearchChoosesAsTheExhaustiveSearch) {
  std::mt19937 rng(3);
  int compared = 0, withTies = 0;
  TGraphFixture g;
  for (int round = 0; round < 400; ++round) {
    g.f.RenewWaySystem();
    g.f.AddPolygon(Box(0, 0, 50, 50));
    // Ten way points on a lattice, related mostly to their lattice
    // neighbours (many equally long paths); the first one is the only one in
    // the room.
    std::vector<TPoint> at{{40, 40}};
    std::uniform_int_distribution<int32_t> column(1, 3), row(1, 4);
    while (at.size() < 10) {
      const TPoint p(40 + 50 * column(rng), 40 + 50 * row(rng));
      if (std::find(at.begin(), at.end(), p) == at.end()) at.push_back(p);
    }
    std::vector<TKesObjRef> points;
    for (const TPoint& p : at) points.push_back(g.f.AddPoint(p));
    std::vector<std::vector<size_t>> relations(at.size());
    std::bernoulli_distribution neighbour(0.85), elsewhere(0.1);
    for (size_t i = 0; i < at.size(); ++i) {
      for (size_t j = 0; j < at.size(); ++j) {
        const bool adjacent = std::abs(at[i].x - at[j].x) + std::abs(at[i].y - at[j].y) == 50 ||
                              (i == 0 && at[j].x <= 90 && at[j].y <= 90);
        if (i == j || !(adjacent ? neighbour(rng) : elsewhere(rng))) continue;
        relations[i].push_back(j);
        g.f.RelateOneWay(points[i], points[j]);
      }
    }
    g.ways.Build(g.f.waySystem);
    const size_t target = 1 + rng() % (at.size() - 1);
    TReferenceSearch reference{at, relations, target, -1, -1, {}, {}};
    const bool expected = reference.Visit(0);
    TLogCapture log(kLogWarning);
    EXPECT_EQ(g.ways.FindPath(points[target], {25, 25}, {-1, -1}), expected) << round;
    if (!expected || !log.lines.empty()) continue;
    ++compared;
    EXPECT_EQ(g.ways.GetPath(), reference.path) << round;
    // Count the simple paths as short as the chosen one: with two or more,
    // the tie rule decided.
    std::vector<char> used(at.size(), 0);
    int ties = 0;
    auto count = [&](auto&& self, size_t x, int64_t length) -> void {
      if (length > reference.best + 1) return;
      if (x == target) {
        if (length == reference.best + 1) ++ties;
        return;
      }
      used[x] = 1;
      for (size_t y : relations[x]) {
        if (used[y]) continue;
        const double dx = double(at[x].x) - at[y].x, dy = double(at[x].y) - at[y].y;
        self(self, y, length + static_cast<int64_t>(std::sqrt(dx * dx + dy * dy)));
      }
      used[x] = 0;
    };
    count(count, 0, 0);
    if (ties > 1) ++withTies;
  }
  EXPECT_GT(compared, 150);
  EXPECT_GT(withTies, 30);
}

TEST(WaySystem, UnreachableTargetWayPointFails) {
  TGraphFixture g;
  const TKesObjRef a = g.f.AddPoint({40, 40});
  const TKesObjRef b = g.f.AddPoint({140, 40});
  const TKesObjRef island = g.f.AddPoint({300, 40});
  g.f.Relate(a, b);
  g.ways.Build(g.f.waySystem);
  EXPECT_FALSE(g.ways.FindPath(island, {25, 25}, {45, 45}));
  EXPECT_TRUE(g.ways.GetPath().empty());
  EXPECT_FALSE(g.ways.FindPath(TKesObjRef(), {25, 25}, {45, 45}));
}

int64_t PathLength(const std::vector<TPoint>& path) {
  int64_t sum = 0;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const double dx = double(path[i + 1].x) - path[i].x, dy = double(path[i + 1].y) - path[i].y;
    sum += static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
  }
  return sum;
}

TEST(WaySystem, GridPastTheBudgetFinishesByShortestPath) {
  TGraphFixture g;
  // A 10 x 10 grid, 60 pixels apart, its first corner in the room: tens of
  // thousands of equally short paths to the far corner, more than the
  // search may try.
  constexpr int kSide = 10;
  std::vector<TKesObjRef> grid;
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) grid.push_back(g.f.AddPoint({40 + 60 * c, 40 + 60 * r}));
  }
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) {
      if (c + 1 < kSide) g.f.Relate(grid[r * kSide + c], grid[r * kSide + c + 1]);
      if (r + 1 < kSide) g.f.Relate(grid[r * kSide + c], grid[(r + 1) * kSide + c]);
    }
  }
  g.ways.Build(g.f.waySystem);
  TLogCapture log(kLogWarning);
  ASSERT_TRUE(g.ways.FindPath(grid.back(), {25, 25}, {-1, -1}));
  EXPECT_EQ(log.Count("way-point search stopped"), 1) << log.Joined();
  const std::vector<TPoint>& path = g.ways.GetPath();
  ASSERT_EQ(path.size(), 2u * (kSide - 1) + 1);
  EXPECT_EQ(path.front(), TPoint(40, 40));
  EXPECT_EQ(path.back(), TPoint(40 + 60 * (kSide - 1), 40 + 60 * (kSide - 1)));
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    EXPECT_EQ(std::abs(path[i + 1].x - path[i].x) + std::abs(path[i + 1].y - path[i].y), 60) << i;
  }
  EXPECT_EQ(PathLength(path), 2 * (kSide - 1) * 60);
}

TEST(WaySystem, SparseGraphStaysWithinTheBudget) {
  TComb comb;
  TLogCapture log(kLogWarning);
  ASSERT_TRUE(comb.ways.FindPath(comb.teeth[2], {25, 140}, {185, 140}));
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

TEST(WaySystem, WithoutVisibleWayPointsTheWalkGoesAroundTheHoleCorners) {
  TRoom room(false);
  const TPoint start(120, 150), destination(280, 150);
  ASSERT_TRUE(room.ways.FindPath(TKesObjRef(), start, destination));
  const std::vector<TPoint> path = room.ways.GetPath();
  const std::vector<TPoint> over{{150, 100}, {250, 100}}, under{{150, 200}, {250, 200}};
  EXPECT_TRUE(path == over || path == under) << path.size();
  EXPECT_EQ(room.ways.GetDestination(), destination);
  // A new way system starts with the destination marked unreachable; the
  // corner walk still ends at the destination, not at the last corner.
  EXPECT_FALSE(room.ways.IsDestinationUnreachable());
  EXPECT_EQ(Walk(room.ways, TFloatPoint(start.x, start.y), 2), TFloatPoint(280, 150));

  // In sight of each other: straight there.
  ASSERT_TRUE(room.ways.FindPath(TKesObjRef(), {50, 50}, {350, 60}));
  EXPECT_EQ(room.ways.GetPath(), (std::vector<TPoint>{{350, 60}}));
  // Start or destination outside the area: no walk.
  EXPECT_FALSE(room.ways.FindPath(TKesObjRef(), start, {200, 150}));
  EXPECT_FALSE(room.ways.FindPath(TKesObjRef(), {-50, 150}, destination));
}

// The corner search as a scan of every settled and unsettled pair in table
// order each round, the settled nodes swapped to the front.
bool ScanCornerSearch(const TGWaySystem& ways, const TPoint& s, const TPoint& d, std::vector<TPoint>& path) {
  if (!ways.IsInsideArea(s) || !ways.IsInsideArea(d)) return false;
  if (ways.IsWalkable(s, d)) {
    path = {d};
    return true;
  }
  std::vector<TPoint> pos{s};
  for (size_t i = 0; i < ways.GetBorders().Size(); ++i) {
    pos.insert(pos.end(), ways.GetBorders()[i].begin(), ways.GetBorders()[i].end());
  }
  pos.push_back(d);
  const size_t n = pos.size();
  std::vector<size_t> table(n), pred(n, 0);
  std::vector<float> dist(n, 0);
  for (size_t i = 0; i < n; ++i) table[i] = i;
  size_t settled = 1;
  while (true) {
    float best = 9999999;
    size_t bi = n, bj = n;
    for (size_t i = 0; i < settled; ++i) {
      for (size_t j = settled; j < n; ++j) {
        if (!ways.IsWalkable(pos[table[i]], pos[table[j]])) continue;
        const double dx = double(pos[table[j]].x) - pos[table[i]].x, dy = double(pos[table[j]].y) - pos[table[i]].y;
        const float candidate = dist[table[i]] + static_cast<float>(std::sqrt(dx * dx + dy * dy));
        if (candidate < best) {
          best = candidate;
          bi = i;
          bj = j;
        }
      }
    }
    if (bj == n) return false;
    const size_t node = table[bj];
    pred[node] = table[bi];
    dist[node] = best;
    std::swap(table[settled], table[bj]);
    ++settled;
    if (node == n - 1) break;
  }
  path.clear();
  for (size_t k = pred[n - 1]; k != 0; k = pred[k]) path.insert(path.begin(), pos[k]);
  return true;
}

TEST(WaySystem, CornerSearchChoosesAsTheRoundByRoundScan) {
  std::mt19937 rng(5);
  int compared = 0, aroundCorners = 0;
  for (int round = 0; round < 60; ++round) {
    TWayFixture f;
    f.AddPolygon(Box(0, 0, 600, 400));
    std::uniform_int_distribution<int32_t> x(40, 500), y(40, 300), side(20, 80);
    // Up to three holes that do not touch.
    std::vector<TPolygon> holes;
    for (int h = 0; h < 3; ++h) {
      const int32_t l = x(rng), t = y(rng);
      TPolygon hole = Box(l, t, l + side(rng), t + side(rng));
      bool apart = true;
      for (const TPolygon& o : holes) {
        if (!(hole[1].x + 5 < o[0].x || o[1].x + 5 < hole[0].x || hole[2].y + 5 < o[0].y || o[2].y + 5 < hole[0].y))
          apart = false;
      }
      if (apart && hole[1].x < 595 && hole[2].y < 395) holes.push_back(hole);
    }
    for (const TPolygon& h : holes) f.AddPolygon(h);
    TGWaySystem ways;
    ways.Build(f.waySystem);
    std::uniform_int_distribution<int32_t> px(1, 599), py(1, 399);
    const TPoint s(px(rng), py(rng)), d(px(rng), py(rng));
    std::vector<TPoint> expected;
    const bool expectedFound = ScanCornerSearch(ways, s, d, expected);
    EXPECT_EQ(ways.FindPath(TKesObjRef(), s, d), expectedFound) << round;
    if (!expectedFound) continue;
    ++compared;
    if (expected.size() > 1 || expected[0] != d) ++aroundCorners;
    EXPECT_EQ(ways.GetPath(), expected) << round;
  }
  EXPECT_GT(compared, 30);
  EXPECT_GT(aroundCorners, 5);
}

TEST(WaySystem, CornerSearchBeyondAThousandBorderVertices) {
  TWayFixture f;
  // A round room of 1100 vertices with a square hole in its middle.
  TPolygon round;
  for (int i = 0; i < 1100; ++i) {
    const double a = 2 * std::numbers::pi * i / 1100;
    round.push_back(
        {static_cast<int32_t>(std::lround(2000 * std::cos(a))), static_cast<int32_t>(std::lround(2000 * std::sin(a)))});
  }
  f.AddPolygon(round);
  f.AddPolygon(Box(-50, -50, 50, 50));
  TGWaySystem ways;
  ways.Build(f.waySystem);
  const TPoint start(-80, 0), destination(80, 0);
  ASSERT_TRUE(ways.FindPath(TKesObjRef(), start, destination));
  const std::vector<TPoint> path = ways.GetPath();
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(std::abs(path[0].y), 50);
  EXPECT_EQ(path[0].x, -50);
  EXPECT_EQ(path[1].x, 50);
}

TEST(WaySystem, SnapToTheWalkableArea) {
  TRoom room(false);
  struct Case {
    const char* name;
    TPoint p, expected;
  } const cases[] = {
      {"inside stays", {50, 50}, {50, 50}},
      {"5 pixels left of the room", {-5, 150}, {0, 150}},
      {"3 pixels into the hole", {153, 150}, {150, 150}},
      {"20 pixels away stays", {-20, 150}, {-20, 150}},
      {"far away stays", {1000, 1000}, {1000, 1000}},
  };
  for (const Case& c : cases) EXPECT_EQ(room.ways.SnapToWalkableArea(c.p), c.expected) << c.name;
}

TEST(WaySystem, StickWalking) {
  TRoom room(false);
  // The wished point lies inside: straight there.
  ASSERT_TRUE(room.ways.FindWalkablePointTowards({50, 50}, {80, 70}));
  EXPECT_EQ(room.ways.GetPath(), (std::vector<TPoint>{{80, 70}}));
  EXPECT_EQ(room.ways.GetDestination(), TPoint(80, 70));
  // At 45 degrees into the top wall: slides along it.
  ASSERT_TRUE(room.ways.FindWalkablePointTowards({200, 20}, {230, -10}));
  EXPECT_EQ(room.ways.GetPath(), (std::vector<TPoint>{{237, 2}}));
  EXPECT_EQ(room.ways.GetPathIndex(), 0);
  // Head-on into the wall, every candidate more than 80 degrees off.
  EXPECT_FALSE(room.ways.FindWalkablePointTowards({200, 2}, {200, -40}));
  EXPECT_TRUE(room.ways.GetPath().empty());
  // A start far outside the area finds nothing.
  EXPECT_FALSE(room.ways.FindWalkablePointTowards({-500, -500}, {-530, -530}));
}

TEST(WaySystem, StickWalkingSkipsRepeatedBorderVertices) {
  TWayFixture f;
  f.AddPolygon({{0, 0}, {400, 0}, {400, 0}, {400, 0}, {400, 300}, {0, 300}, {0, 300}});
  TGWaySystem ways;
  ways.Build(f.waySystem);
  ASSERT_FALSE(ways.GetTriangles().empty());
  const TPoint start(390, 10);
  if (ways.FindWalkablePointTowards(start, {420, -20})) {
    ASSERT_EQ(ways.GetPath().size(), 1u);
    const TPoint p = ways.GetPath()[0];
    EXPECT_LT(std::hypot(p.x - start.x, p.y - start.y), 50) << p.x << "," << p.y;
    EXPECT_TRUE(ways.IsInsideArea(p));
  }
}

TEST(WaySystem, StepAlongPathPassesTheTargetOnEachAxis) {
  struct Case {
    const char* name;
    TFloatPoint from;
    TPoint to;
    int32_t direction;
    int steps;
  } const cases[] = {
      {"right", {0, 0}, {10, 0}, 0, 3},           {"left", {10, 0}, {0, 0}, 180, 3},
      {"down", {0, 0}, {0, 10}, 270, 3},          {"up", {0, 10}, {0, 0}, 90, 3},
      {"diagonal", {0, 0}, {6, 8}, 307, 3},       {"already there", {5, 5}, {5, 5}, 270, 1},
      {"exactly one step", {0, 0}, {4, 0}, 0, 1},
  };
  for (const Case& c : cases) {
    TGWaySystem ways;
    ways.SetDirectDestination(c.to);
    EXPECT_EQ(ways.GetDirectionToNextPoint(c.from.x, c.from.y), c.direction) << c.name;
    TFloatPoint at = c.from;
    int32_t direction = -1;
    int steps = 0;
    bool arrived = false;
    while (!arrived && steps < 100) {
      ++steps;
      arrived = ways.StepAlongPath(at.x, at.y, direction, 4);
    }
    EXPECT_TRUE(arrived) << c.name;
    EXPECT_EQ(steps, c.steps) << c.name;
    EXPECT_EQ(direction, c.direction) << c.name;
    EXPECT_EQ(at, TFloatPoint(c.to.x, c.to.y)) << c.name;
  }
}

TEST(WaySystem, StepAlongPathKeepsPositionsFinite) {
  TGWaySystem ways;
  ways.SetDirectDestination({100, 100});
  float x = 0, y = 0;
  int32_t direction = 0;
  const float steps[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 5};
  for (float step : steps) {
    ways.StepAlongPath(x, y, direction, step);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y)) << step;
  }
  EXPECT_GT(x, 0);
}

TEST(WaySystem, ScaleTableFromTheWayPoints) {
  TWayFixture f;
  f.AddPoint({10, 300}, 100);
  f.AddPoint({10, 200}, -1);
  f.AddPoint({10, 100}, 50);
  TGWaySystem ways;
  ways.Build(f.waySystem);
  EXPECT_FLOAT_EQ(ways.GetScaleAt({0, 200}), 100);  // not built yet
  ways.BuildScaleTable();
  ASSERT_EQ(ways.GetScaleTable().GetEntries().size(), 2u);
  EXPECT_FLOAT_EQ(ways.GetScaleAt({0, 200}), 75);
  EXPECT_FLOAT_EQ(ways.GetScaleAt({0, 0}), 25);
  EXPECT_FLOAT_EQ(ways.GetScaleAt({0, 400}), 125);
  EXPECT_FLOAT_EQ(ways.GetScaleAt({0, -500}), 0);
}

TEST(WaySystem, IrregularOutlinesAreLoggedAndTheOthersStayUsable) {
  struct Case {
    const char* name;
    std::vector<TPolygon> polygons;
  } const cases[] = {
      {"a bow tie", {{{0, 0}, {100, 100}, {100, 0}, {0, 100}}, Box(200, 0, 300, 100)}},
      {"a hole crossing its outline", {Box(0, 0, 100, 100), Box(50, 50, 150, 150), Box(200, 0, 300, 100)}},
      {"a hole touching its outline", {Box(0, 0, 100, 100), {{60, 20}, {40, 20}, {50, 0}}, Box(200, 0, 300, 100)}},
  };
  for (const Case& c : cases) {
    TWayFixture f(u"Harbour", u"Pier");
    for (const TPolygon& p : c.polygons) f.AddPolygon(p);
    TGWaySystem ways;
    TLogCapture log(kLogError);
    ways.Build(f.waySystem);
    ASSERT_EQ(log.lines.size(), 1u) << c.name << "\n" << log.Joined();
    const std::string expected = "waysystem " + std::to_string(f.waySystem.GetId().GetObjectId()) +
                                 " Pier on scene Harbour is not regular and cannot be triangulated: ";
    EXPECT_EQ(log.lines[0].rfind(expected, 0), 0u) << log.lines[0];
    EXPECT_GT(log.lines[0].size(), expected.size()) << "the reason is missing";
    EXPECT_TRUE(InAnyTriangle(ways, {250, 50})) << c.name;
    EXPECT_FALSE(InAnyTriangle(ways, {20, 80})) << c.name;
    // The failed outline still counts for the area and crossing tests.
    EXPECT_TRUE(ways.CrossesBorder({-10, 10}, {10, 10})) << c.name;
  }
}

TEST(WaySystem, DegenerateBordersDoNotBreakTheQueries) {
  const std::vector<std::vector<TPoint>> borders = {
      {{5, 5}, {5, 5}, {5, 5}},
      {{0, 0}, {10, 0}, {20, 0}},
      {{0, 0}, {10, 0}, {kPolygonSeparator, kPolygonSeparator}, {3, 3}},
      {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}},
      {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}, {100, 0}, {100, 100}, {0, 100}},
  };
  for (const auto& border : borders) {
    TWayFixture f;
    f.SetBorder(border);
    const TKesObjRef p = f.AddPoint({INT_MAX, INT_MIN});
    TGWaySystem ways;
    ways.Build(f.waySystem);
    ways.FindPath(p, {1, 1}, {INT_MIN, INT_MAX});
    ways.FindPath(TKesObjRef(), {1, 1}, {50, 50});
    ways.FindWalkablePointTowards({1, 1}, {INT_MAX, 0});
    const TPoint snapped = ways.SnapToWalkableArea({2, 2});
    (void)snapped;
    float x = 1, y = 1;
    int32_t direction = 0;
    for (int i = 0; i < 50; ++i) ways.StepAlongPath(x, y, direction, 7);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
  }
}

// The walk and area tests edge by edge over the whole border, as they were
// before the edge grid: the reference for the grid's answers.
bool EdgeByEdgeInsideArea(const TGWaySystem& ways, const TPoint& p) {
  bool inside = false;
  for (size_t i = 0; i < ways.GetBorders().Size(); ++i) {
    if (IsPointInPolygonEvenOdd(p, ways.GetBorders()[i])) inside = !inside;
  }
  return inside;
}

bool EdgeByEdgeWalkable(const TGWaySystem& ways, const TPoint& from, const TPoint& to) {
  const int64_t ex = int64_t(to.x) - from.x, ey = int64_t(to.y) - from.y;
  const double length = std::sqrt(double(ex) * double(ex) + double(ey) * double(ey));
  if (length == 0) return EdgeByEdgeInsideArea(ways, from);
  const double ux = double(ex) / length, uy = double(ey) / length;
  const TPolygonList& borders = ways.GetBorders();
  for (size_t i = 0; i < borders.Size(); ++i) {
    const TPolygon& polygon = borders[i];
    for (size_t k = 0; k < polygon.size(); ++k) {
      const TPoint& a = polygon[k];
      const TPoint& b = polygon[(k + 1) % polygon.size()];
      const int64_t ax = int64_t(a.x) - from.x, ay = int64_t(a.y) - from.y;
      const int64_t bx = int64_t(b.x) - from.x, by = int64_t(b.y) - from.y;
      if ((ax == 0 && ay == 0 && bx == ex && by == ey) || (bx == 0 && by == 0 && ax == ex && ay == ey)) return true;
      const double alongA = ax * ux + ay * uy, acrossA = ay * ux - ax * uy;
      const double alongB = bx * ux + by * uy, acrossB = by * ux - bx * uy;
      if ((acrossA < 0 && acrossB > 0) || (acrossA > 0 && acrossB < 0)) {
        const double along = alongA + (alongB - alongA) * (0 - acrossA) / (acrossB - acrossA);
        if (along >= 0 && along <= length) return false;
      } else if (acrossA == 0 && acrossB == 0) {
        const bool inA = alongA >= 0 && alongA <= length, inB = alongB >= 0 && alongB <= length;
        if ((alongA >= 0 || alongB >= 0) && (alongA <= length || alongB <= length) && (!inA || !inB)) return false;
      }
    }
  }
  const TPoint middle(TruncateToInt(from.x + double(ex) / 2), TruncateToInt(from.y + double(ey) / 2));
  return EdgeByEdgeInsideArea(ways, middle);
}

// A walk without way points as FindPath makes it: straight when it can,
// else the corner search with every offer's walk tested edge by edge and no
// offer passed over.
bool UnprunedCornerSearch(const TGWaySystem& ways, const TPoint& s, const TPoint& d, std::vector<TPoint>& path) {
  if (EdgeByEdgeWalkable(ways, s, d)) {
    path = {d};
    return true;
  }
  if (!EdgeByEdgeInsideArea(ways, s) || !EdgeByEdgeInsideArea(ways, d)) return false;
  std::vector<TPoint> nodes{s};
  for (size_t i = 0; i < ways.GetBorders().Size(); ++i)
    nodes.insert(nodes.end(), ways.GetBorders()[i].begin(), ways.GetBorders()[i].end());
  nodes.push_back(d);
  const size_t count = nodes.size(), last = count - 1;
  std::vector<size_t> slots(count), offerFrom(count, 0), previous(count, 0);
  for (size_t i = 0; i < count; ++i) slots[i] = i;
  std::vector<float> distance(count, 0.0f), offer(count, std::numeric_limits<float>::infinity());
  size_t settled = 1;
  auto makeOffers = [&](size_t fromSlot) {
    const size_t a = slots[fromSlot];
    for (size_t j = settled; j < count; ++j) {
      const size_t b = slots[j];
      if (!EdgeByEdgeWalkable(ways, nodes[a], nodes[b])) continue;
      const double dx = double(nodes[b].x) - nodes[a].x, dy = double(nodes[b].y) - nodes[a].y;
      const float candidate = distance[a] + static_cast<float>(std::sqrt(dx * dx + dy * dy));
      if (candidate < offer[b]) {
        offer[b] = candidate;
        offerFrom[b] = fromSlot;
      }
    }
  };
  makeOffers(0);
  while (true) {
    size_t chosen = count;
    for (size_t j = settled; j < count; ++j) {
      const size_t b = slots[j];
      if (!(offer[b] < 9999999.0f)) continue;
      if (chosen == count || offer[b] < offer[slots[chosen]] ||
          (offer[b] == offer[slots[chosen]] && offerFrom[b] < offerFrom[slots[chosen]]))
        chosen = j;
    }
    if (chosen == count) return false;
    const size_t node = slots[chosen];
    previous[node] = slots[offerFrom[node]];
    distance[node] = offer[node];
    std::swap(slots[settled], slots[chosen]);
    ++settled;
    if (node == last) break;
    makeOffers(settled - 1);
  }
  path.clear();
  for (size_t n = previous[last]; n != 0; n = previous[n]) path.insert(path.begin(), nodes[n]);
  return true;
}

// Floors to compare on: detailed rings and grids of holes, the test room,
// rooms with colinear and repeated border vertices, and one with a hole
// that touches the outline.
std::vector<std::unique_ptr<TWayFixture>> ComparisonFloors() {
  std::vector<std::unique_ptr<TWayFixture>> floors;
  auto add = [&]() -> TWayFixture& { return *floors.emplace_back(std::make_unique<TWayFixture>()); };
  scenetest::AddRing(add(), 60);
  scenetest::AddRing(add(), 160);
  scenetest::AddHoleGrid(add(), 3);
  scenetest::AddHoleGrid(add(), 6);
  {
    TWayFixture& f = add();
    f.AddPolygon(Box(0, 0, 400, 300));
    f.AddPolygon(Box(150, 100, 250, 200));
  }
  {
    TWayFixture& f = add();
    f.AddPolygon({{0, 0}, {100, 0}, {200, 0}, {200, 100}, {200, 100}, {100, 100}, {100, 200}, {0, 200}});
    f.AddPolygon({{20, 20}, {60, 20}, {60, 60}, {20, 60}});
  }
  {
    TWayFixture& f = add();
    f.AddPolygon(Box(0, 0, 300, 300));
    f.AddPolygon({{0, 100}, {80, 120}, {0, 140}});
    f.AddPolygon({{150, 150}, {200, 150}, {175, 200}});
  }
  {
    // A comb: long upright edges, each across much of the floor's height.
    TWayFixture& f = add();
    TPolygon comb{{0, 0}};
    for (int32_t k = 0; k < 12; ++k) {
      comb.push_back({40 * k + 20, 0});
      comb.push_back({40 * k + 20, 600});
      comb.push_back({40 * k + 30, 600});
      comb.push_back({40 * k + 30, 0});
    }
    comb.push_back({500, 0});
    comb.push_back({500, 1000});
    comb.push_back({0, 1000});
    f.AddPolygon(comb);
  }
  {
    // Far out, beyond the positions a float holds exactly.
    TWayFixture& f = add();
    const int32_t x = 40000001, y = 30000003;
    f.AddPolygon(Box(x, y, x + 400, y + 300));
    f.AddPolygon(Box(x + 100, y + 50, x + 180, y + 250));
    f.AddPolygon({{x + 250, y + 40}, {x + 330, y + 120}, {x + 260, y + 200}});
  }
  return floors;
}

TEST(WaySystem, GridWalkAndAreaTestsMatchTheEdgeByEdgeForms) {
  std::mt19937 rng(77);
  auto floors = ComparisonFloors();
  {
    // A tall corridor with toothed walls and holes: hundreds of rows of
    // cells, so that a long walk's column spans several words of rows.
    TWayFixture& f = *floors.emplace_back(std::make_unique<TWayFixture>());
    TPolygon corridor;
    for (int32_t y = 0; y < 20000; y += 100) corridor.insert(corridor.end(), {{0, y}, {30, y + 50}});
    for (int32_t y = 20000; y > 0; y -= 100) corridor.insert(corridor.end(), {{300, y}, {270, y - 50}});
    f.AddPolygon(corridor);
    for (int32_t y = 500; y < 20000; y += 1500) f.AddPolygon(Box(120, y, 180, y + 40));
  }
  for (const auto& f : floors) {
    TGWaySystem ways;
    ways.Build(f->waySystem);
    std::vector<TPoint> vertices;
    std::vector<TWayEdgeIndex::TEdge> edges;
    int32_t minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (size_t i = 0; i < ways.GetBorders().Size(); ++i) {
      const TPolygon& polygon = ways.GetBorders()[i];
      for (size_t k = 0; k < polygon.size(); ++k) {
        const TPoint& p = polygon[k];
        vertices.push_back(p);
        edges.emplace_back(p, polygon[(k + 1) % polygon.size()]);
        minX = std::min(minX, p.x), minY = std::min(minY, p.y), maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
      }
    }
    ASSERT_FALSE(vertices.empty());
    std::uniform_int_distribution<int32_t> x(minX - 30, maxX + 30), y(minY - 30, maxY + 30);
    std::uniform_int_distribution<size_t> vertex(0, vertices.size() - 1), edge(0, edges.size() - 1);
    std::uniform_int_distribution<int32_t> reach(-1, 2);
    int walkable = 0, blocked = 0;
    for (int k = 0; k < 4000; ++k) {
      // Free points, border vertices, pairs on one line with a vertex, and
      // walks on an edge's line: the edge itself, back, and reaching short
      // of or past its ends.
      TPoint a(x(rng), y(rng)), b(x(rng), y(rng));
      if (k % 4 == 1) a = vertices[vertex(rng)], b = vertices[vertex(rng)];
      if (k % 4 == 2) {
        a = vertices[vertex(rng)];
        const TPoint v = vertices[vertex(rng)];
        b = TPoint(2 * v.x - a.x, 2 * v.y - a.y);
      }
      if (k % 4 == 3) {
        const auto& [p, q] = edges[edge(rng)];
        const int32_t s = reach(rng), t = reach(rng);
        a = p + TPoint(s * (q.x - p.x), s * (q.y - p.y));
        b = p + TPoint((t + 1) * (q.x - p.x), (t + 1) * (q.y - p.y));
        if (k % 8 == 7) std::swap(a, b);
      }
      ASSERT_EQ(ways.IsInsideArea(a), EdgeByEdgeInsideArea(ways, a)) << a.x << "," << a.y;
      const bool want = EdgeByEdgeWalkable(ways, a, b);
      ASSERT_EQ(ways.IsWalkable(a, b), want) << a.x << "," << a.y << " to " << b.x << "," << b.y;
      ++(want ? walkable : blocked);
    }
    EXPECT_GT(walkable, 200);
    EXPECT_GT(blocked, 200);
  }
}

TEST(WaySystem, CornerSearchMatchesTheUnprunedSearchOnDetailedFloors) {
  std::mt19937 rng(78);
  int aroundCorners = 0;
  for (const auto& f : ComparisonFloors()) {
    TGWaySystem ways;
    ways.Build(f->waySystem);
    const TPolygon& outline = ways.GetBorders()[0];
    int32_t minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (const TPoint& p : outline)
      minX = std::min(minX, p.x), minY = std::min(minY, p.y), maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
    std::uniform_int_distribution<int32_t> x(minX, maxX), y(minY, maxY);
    for (int k = 0; k < 80; ++k) {
      const TPoint s(x(rng), y(rng)), d(x(rng), y(rng));
      std::vector<TPoint> expected;
      const bool found = UnprunedCornerSearch(ways, s, d, expected);
      ASSERT_EQ(ways.FindPath(TKesObjRef(), s, d), found) << k;
      if (!found) continue;
      ASSERT_EQ(ways.GetPath(), expected) << k;
      if (expected.size() > 1) ++aroundCorners;
    }
  }
  EXPECT_GT(aroundCorners, 60);
}

// A star-shaped outline of `corners` corners at radii within [low, high]
// around `centre`, in angle order.
TPolygon RandomStar(std::mt19937& rng, const TPoint& centre, int32_t corners, int32_t low, int32_t high) {
  std::uniform_int_distribution<int32_t> radius(low, high);
  TPolygon out;
  for (int32_t i = 0; i < corners; ++i) {
    const double a = 2 * std::numbers::pi * i / corners;
    const int32_t r = radius(rng);
    out.push_back({centre.x + static_cast<int32_t>(std::lround(r * std::cos(a))),
                   centre.y + static_cast<int32_t>(std::lround(r * std::sin(a)))});
  }
  return out;
}

// The shortest way over every walk between the nodes, as the corner search
// numbers them (start, the corners in border order, destination), each walk
// tested when it would shorten a way; its length, or -1 when there is none.
double ShortestCornerWay(const TGWaySystem& ways, const TPoint& s, const TPoint& d) {
  std::vector<TPoint> nodes{s};
  for (size_t i = 0; i < ways.GetBorders().Size(); ++i)
    nodes.insert(nodes.end(), ways.GetBorders()[i].begin(), ways.GetBorders()[i].end());
  nodes.push_back(d);
  const size_t n = nodes.size();
  std::vector<double> dist(n, std::numeric_limits<double>::infinity());
  std::vector<bool> done(n, false);
  dist[0] = 0;
  for (;;) {
    size_t u = n;
    for (size_t i = 0; i < n; ++i)
      if (!done[i] && (u == n || dist[i] < dist[u])) u = i;
    if (u == n || !std::isfinite(dist[u])) return -1;
    if (u == n - 1) return dist[u];
    done[u] = true;
    for (size_t v = 0; v < n; ++v) {
      if (done[v]) continue;
      const double through = dist[u] + std::hypot(double(nodes[v].x) - nodes[u].x, double(nodes[v].y) - nodes[u].y);
      if (through < dist[v] && ways.IsWalkable(nodes[u], nodes[v])) dist[v] = through;
    }
  }
}

// Past the corners whose search order is fixed, the search settles toward
// the destination. It must still find a way whenever one exists, walk only
// walkable lines and be as short as the shortest way over every walk. A
// shortest way may bend round a corner that juts out of the area (the walk
// rules block some lines just inside one), so no corner may be left out.
TEST(WaySystem, CornerSearchPastAThousandCornersFindsTheShortestWay) {
  std::mt19937 rng(31);
  TWayFixture f;
  // A jagged room of 1,000 corners with three holes, and an island apart.
  f.AddPolygon(RandomStar(rng, {0, 0}, 1000, 700, 1000));
  f.AddPolygon(RandomStar(rng, {-300, 0}, 24, 60, 140));
  f.AddPolygon(RandomStar(rng, {250, 150}, 30, 80, 160));
  f.AddPolygon(Box(-60, -420, 60, -300));
  f.AddPolygon(Box(2003, 1511, 2101, 1597));
  TGWaySystem ways;
  ways.Build(f.waySystem);
  ASSERT_GT(ways.GetBorders()[0].size(), TGWaySystem::kMaxScannedCorners);
  std::uniform_int_distribution<int32_t> at(-1000, 1000);
  int around = 0, unreachable = 0;
  std::vector<std::pair<TPoint, TPoint>> clicks;
  while (clicks.size() < 16) {
    const TPoint s(at(rng), at(rng)), d(at(rng), at(rng));
    if (ways.IsInsideArea(s) && ways.IsInsideArea(d) && !ways.IsWalkable(s, d)) clicks.push_back({s, d});
  }
  // Onto the island: no way there.
  clicks.push_back({clicks[0].first, {2050, 1550}});
  clicks.push_back({clicks[1].first, {2010, 1590}});
  for (size_t k = 0; k < clicks.size(); ++k) {
    const auto& [s, d] = clicks[k];
    const double shortest = ShortestCornerWay(ways, s, d);
    ASSERT_EQ(ways.FindPath(TKesObjRef(), s, d), shortest >= 0) << k;
    if (shortest < 0) {
      ++unreachable;
      continue;
    }
    // The corners walked round, then the destination.
    std::vector<TPoint> path = ways.GetPath();
    path.push_back(d);
    double length = 0;
    TPoint from = s;
    for (const TPoint& p : path) {
      EXPECT_TRUE(ways.IsWalkable(from, p)) << k << ": " << from.x << "," << from.y << " to " << p.x << "," << p.y;
      length += std::hypot(double(p.x) - from.x, double(p.y) - from.y);
      from = p;
    }
    EXPECT_NEAR(length, shortest, 0.01) << k;
    if (path.size() > 2) ++around;
  }
  EXPECT_EQ(unreachable, 2);
  EXPECT_GE(around, 6);
}

// One way system rebuilt through a run of border changes keeps the corner
// walks it tested before; after each change the same clicks must walk as the
// edge-by-edge search on the new border does. The changes drop a hole or
// bring one back, move a corner of a hole or of the outline by up to 25
// pixels, or rebuild the same border.
TEST(WaySystem, CornerSearchAfterBorderChangesMatchesTheEdgeByEdgeSearch) {
  int compared = 0, aroundCorners = 0, changedPaths = 0;
  for (const uint32_t seed : {11u, 23u, 37u, 41u, 59u, 63u}) {
    std::mt19937 rng(seed);
    TPolygon outline = RandomStar(rng, {0, 0}, 48, 330, 480);
    // Holes round points of a coarse ring, apart from each other and from
    // the outline.
    std::vector<TPolygon> holes;
    for (int32_t h = 0; h < 5; ++h) {
      const double a = 2 * std::numbers::pi * h / 5 + seed;
      const TPoint centre(static_cast<int32_t>(std::lround(190 * std::cos(a))),
                          static_cast<int32_t>(std::lround(190 * std::sin(a))));
      holes.push_back(RandomStar(rng, centre, 7 + h, 25, 60));
    }
    std::vector<bool> present(holes.size(), true);
    TWayFixture f;
    auto store = [&] {
      f.SetBorder({});
      f.AddPolygon(outline);
      for (size_t h = 0; h < holes.size(); ++h)
        if (present[h]) f.AddPolygon(holes[h]);
    };
    store();
    TGWaySystem ways;
    ways.Build(f.waySystem);
    // Clicks whose ends are inside and out of each other's sight.
    std::uniform_int_distribution<int32_t> at(-480, 480), nudge(-25, 25), kind(0, 5);
    std::vector<std::pair<TPoint, TPoint>> clicks;
    while (clicks.size() < 12) {
      const TPoint s(at(rng), at(rng)), d(at(rng), at(rng));
      if (EdgeByEdgeInsideArea(ways, s) && EdgeByEdgeInsideArea(ways, d) && !EdgeByEdgeWalkable(ways, s, d))
        clicks.push_back({s, d});
    }
    std::vector<std::vector<TPoint>> before(clicks.size());
    for (int change = 0; change < 9; ++change) {
      for (size_t k = 0; k < clicks.size(); ++k) {
        const auto& [s, d] = clicks[k];
        std::vector<TPoint> expected;
        const bool found = UnprunedCornerSearch(ways, s, d, expected);
        ASSERT_EQ(ways.FindPath(TKesObjRef(), s, d), found) << seed << " " << change << " " << k;
        if (!found) continue;
        ++compared;
        ASSERT_EQ(ways.GetPath(), expected) << seed << " " << change << " " << k;
        if (expected.size() > 1) ++aroundCorners;
        if (change > 0 && expected != before[k]) ++changedPaths;
        before[k] = expected;
      }
      const int32_t what = kind(rng);
      std::uniform_int_distribution<size_t> hole(0, holes.size() - 1);
      if (what <= 2) {
        const size_t h = hole(rng);
        present[h] = !present[h];
      } else if (what == 3) {
        TPolygon& h = holes[hole(rng)];
        TPoint& p = h[std::uniform_int_distribution<size_t>(0, h.size() - 1)(rng)];
        p = TPoint(p.x + nudge(rng), p.y + nudge(rng));
      } else if (what == 4) {
        TPoint& p = outline[std::uniform_int_distribution<size_t>(0, outline.size() - 1)(rng)];
        p = TPoint(p.x + nudge(rng), p.y + nudge(rng));
      }
      store();
      ways.Build(f.waySystem);
    }
  }
  EXPECT_GT(compared, 400);
  EXPECT_GT(aroundCorners, 100);
  // The changes move the walks: kept walks that no longer hold would show.
  EXPECT_GT(changedPaths, 40);
}

}  // namespace

namespace {

// Kept corner walks belong to one border: rebuilding with another border of
// as many corners must not answer with the old one's walks.
TEST(WaySystem, RebuildForgetsTheCornerWalksOfTheOldBorder) {
  scenetest::TWayFixture a, b;
  a.AddPolygon(scenetest::Round(24, 300));
  // A concave hole whose first and third corners see each other past it,
  // and a box whose first and third corners do not.
  a.AddPolygon({TPoint(150, 150), TPoint(190, 160), TPoint(150, 170), TPoint(170, 160)});
  b.AddPolygon(scenetest::Round(24, 300));
  b.AddPolygon(scenetest::Box(-150, -150, 150, 150));
  std::mt19937 rng(135);
  std::uniform_int_distribution<int32_t> at(-210, 210);
  std::vector<std::pair<TPoint, TPoint>> walks = {{TPoint(140, 150), TPoint(150, 185)},
                                                  {TPoint(-200, -200), TPoint(200, 200)}};
  for (int k = 0; k < 200; ++k) walks.push_back({TPoint(at(rng), at(rng)), TPoint(at(rng), at(rng))});
  TGWaySystem reused;
  reused.Build(a.waySystem);
  for (const auto& [s, d] : walks) reused.FindPath(TKesObjRef(), s, d);
  reused.Build(b.waySystem);
  TGWaySystem fresh;
  fresh.Build(b.waySystem);
  int aroundCorners = 0;
  for (const auto& [s, d] : walks) {
    ASSERT_EQ(reused.FindPath(TKesObjRef(), s, d), fresh.FindPath(TKesObjRef(), s, d));
    EXPECT_EQ(reused.GetPath(), fresh.GetPath());
    if (fresh.GetPath().size() > 1) ++aroundCorners;
  }
  EXPECT_GE(aroundCorners, 10);
}

}  // namespace

namespace {

// The border of an outline and its holes, stored afresh.
// A room's outline with a corner every `stepX` pixels along its top and
// bottom and every `stepY` along its sides, clockwise from the top left.
TPolygon RoomOutline(int32_t width, int32_t height, int32_t stepX, int32_t stepY) {
  TPolygon outline;
  for (int32_t x = 0; x < width; x += stepX) outline.push_back({x, 0});
  for (int32_t y = 0; y < height; y += stepY) outline.push_back({width, y});
  for (int32_t x = width; x > 0; x -= stepX) outline.push_back({x, height});
  for (int32_t y = height; y > 0; y -= stepY) outline.push_back({0, y});
  return outline;
}

// Round holes of `corners` corners at `radius` around the centres.
std::vector<TPolygon> RoundHoles(const std::vector<TPoint>& centres, int corners, double radius) {
  std::vector<TPolygon> holes;
  for (const TPoint& centre : centres) {
    TPolygon hole;
    for (int k = 0; k < corners; ++k) {
      const double angle = 2 * std::numbers::pi * k / corners;
      hole.push_back({centre.x + static_cast<int32_t>(std::lround(radius * std::cos(angle))),
                      centre.y + static_cast<int32_t>(std::lround(radius * std::sin(angle)))});
    }
    holes.push_back(hole);
  }
  return holes;
}

void StoreOutlineAndHoles(TWayFixture& f, const TPolygon& outline, const std::vector<TPolygon>& holes) {
  f.SetBorder({});
  f.AddPolygon(outline);
  for (const TPolygon& h : holes) f.AddPolygon(h);
}

// Kept corner walks must hold through long runs of small changes, where each
// one moves a corner by a pixel or two next to walks that graze it. The floor
// has what the walk test treats specially: corners on one line with others
// (walks through a corner, along edges), repeated corners (edges of length
// 0), two holes that touch at a corner, and a hole drawn the other way round
// after some changes. After every change the clicks, and walks from corner to
// corner, must come out as the edge-by-edge forms give them on the new border.
TEST(WaySystem, KeptCornerWalksHoldThroughManySmallChanges) {
  TPolygon outline = {{0, 0}, {150, 0}, {300, 0}, {300, 0}, {450, 0}, {450, 150}, {450, 300},
                      {300, 300}, {150, 300}, {0, 300}, {0, 150}};
  std::vector<TPolygon> holes = {
      {{100, 100}, {150, 100}, {150, 150}, {100, 150}},
      // Touches the first hole's corner (150, 150).
      {{150, 150}, {200, 170}, {170, 200}},
      // Its corners lie on the lines y = 100 and x = 300 of other corners.
      {{300, 100}, {350, 100}, {350, 100}, {350, 200}, {300, 200}},
      {{220, 60}, {260, 60}, {240, 90}},
  };
  TWayFixture f;
  auto store = [&] { StoreOutlineAndHoles(f, outline, holes); };
  store();
  TGWaySystem ways;
  ways.Build(f.waySystem);
  std::mt19937 rng(2026);
  std::uniform_int_distribution<int32_t> x(0, 450), y(0, 300), nudge(-2, 2);
  std::vector<std::pair<TPoint, TPoint>> clicks;
  while (clicks.size() < 30) {
    const TPoint s(x(rng), y(rng)), d(x(rng), y(rng));
    if (EdgeByEdgeInsideArea(ways, s) && EdgeByEdgeInsideArea(ways, d) && !EdgeByEdgeWalkable(ways, s, d))
      clicks.push_back({s, d});
  }
  int compared = 0, changedWalks = 0;
  std::vector<char> lastWalks;
  for (int change = 0; change < 60; ++change) {
    for (const auto& [s, d] : clicks) {
      std::vector<TPoint> expected;
      const bool found = UnprunedCornerSearch(ways, s, d, expected);
      ASSERT_EQ(ways.FindPath(TKesObjRef(), s, d), found) << change;
      if (found) {
        ASSERT_EQ(ways.GetPath(), expected) << change;
      }
      ++compared;
    }
    // Every corner-to-corner walk, through a search that has to use it: the
    // kept answers are read only by the corner search.
    std::vector<TPoint> corners;
    for (size_t i = 0; i < ways.GetBorders().Size(); ++i)
      corners.insert(corners.end(), ways.GetBorders()[i].begin(), ways.GetBorders()[i].end());
    std::vector<char> walks;
    for (const TPoint& a : corners) {
      for (const TPoint& b : corners) walks.push_back(EdgeByEdgeWalkable(ways, a, b) ? 1 : 0);
    }
    if (walks.size() == lastWalks.size()) {
      for (size_t i = 0; i < walks.size(); ++i) changedWalks += walks[i] != lastWalks[i];
    }
    lastWalks = walks;

    // The next change: mostly a nudge of one corner, sometimes the hole
    // drawn the other way round, or a corner put back onto a line.
    std::uniform_int_distribution<size_t> which(0, holes.size());
    const size_t h = which(rng);
    TPolygon& polygon = h == holes.size() ? outline : holes[h];
    TPoint& p = polygon[std::uniform_int_distribution<size_t>(0, polygon.size() - 1)(rng)];
    if (change % 13 == 6) {
      std::reverse(polygon.begin(), polygon.end());
    } else if (change % 7 == 3) {
      p.y = 100;
    } else if (change % 4 == 1) {
      std::uniform_int_distribution<int32_t> jump(-40, 40);
      p = TPoint(std::clamp(p.x + jump(rng), 0, 450), std::clamp(p.y + jump(rng), 0, 300));
    } else {
      p = TPoint(std::clamp(p.x + nudge(rng), 0, 450), std::clamp(p.y + nudge(rng), 0, 300));
    }
    store();
    ways.Build(f.waySystem);
  }
  EXPECT_EQ(compared, 1800);
  // The changes come near the walks: some corner walks change their answer.
  EXPECT_GT(changedWalks, 20);
}

// Every walk a build keeps holds on the new border: changes in two places
// at once (each its own part of the change), corners moved into the rows and
// columns of others, holes drawn the other way round. And the corners a
// build moved have all their walks kept.
TEST(WaySystem, EveryKeptCornerWalkHoldsAfterChangesInSeveralPlaces) {
  // Enough corners for runs of them to lie apart from a change.
  const TPolygon outline = RoomOutline(600, 400, 40, 40);
  std::vector<TPolygon> holes =
      RoundHoles({TPoint(100, 100), TPoint(500, 100), TPoint(100, 300), TPoint(310, 200), TPoint(500, 300)}, 12, 45);
  TWayFixture f;
  auto store = [&] { StoreOutlineAndHoles(f, outline, holes); };
  store();
  TGWaySystem ways;
  ways.Build(f.waySystem);
  std::mt19937 rng(77);
  std::uniform_int_distribution<int32_t> x(0, 600), y(0, 400), nudge(-3, 3);
  auto click = [&] {
    for (int tries = 0; tries < 200; ++tries) {
      const TPoint s(x(rng), y(rng)), d(x(rng), y(rng));
      if (EdgeByEdgeInsideArea(ways, s) && EdgeByEdgeInsideArea(ways, d) && !EdgeByEdgeWalkable(ways, s, d)) {
        ways.FindPath(TKesObjRef(), s, d);
        return;
      }
    }
  };
  int64_t compared = 0, movedWalks = 0;
  for (int change = 0; change < 24; ++change) {
    for (int k = 0; k < 8; ++k) click();
    // The next change: one or two corners of different polygons nudged, or
    // moved onto another corner's row, or a hole drawn the other way round.
    std::vector<TPoint*> moved;
    const size_t first = std::uniform_int_distribution<size_t>(0, holes.size() - 1)(rng);
    const size_t second = (first + 1 + std::uniform_int_distribution<size_t>(0, holes.size() - 2)(rng)) % holes.size();
    for (const size_t h : {first, second}) {
      TPoint& p = holes[h][std::uniform_int_distribution<size_t>(0, holes[h].size() - 1)(rng)];
      const TPoint was = p;
      // Onto the row of the nearest corner of another hole close by.
      int32_t row = p.y;
      for (size_t o = 0; o < holes.size() && change % 5 == 2; ++o) {
        for (const TPoint& q : holes[o]) {
          if (o != h && q.y != p.y && std::abs(q.y - p.y) <= 25 && (row == p.y || std::abs(q.y - p.y) < std::abs(row - p.y)))
            row = q.y;
        }
      }
      while (p == was) p = row != was.y ? TPoint(p.x, row) : TPoint(p.x + nudge(rng), p.y + nudge(rng));
      moved.push_back(&p);
      if (change % 3 == 0) break;
    }
    if (change % 11 == 7) std::reverse(holes[first].begin(), holes[first].end());
    store();
    ways.Build(f.waySystem);
    std::vector<TPoint> corners;
    for (size_t i = 0; i < ways.GetBorders().Size(); ++i)
      corners.insert(corners.end(), ways.GetBorders()[i].begin(), ways.GetBorders()[i].end());
    for (size_t i = 0; i < corners.size(); ++i) {
      const bool isMoved =
          std::any_of(moved.begin(), moved.end(), [&](const TPoint* p) { return *p == corners[i]; });
      for (size_t j = 0; j < corners.size(); ++j) {
        const uint8_t kept = ways.GetKeptCornerWalk(i, j);
        if (isMoved && change % 11 != 7) {
          ASSERT_NE(kept, 0) << change << " " << i << " " << j;
          ASSERT_NE(ways.GetKeptCornerWalk(j, i), 0) << change << " " << i << " " << j;
          ++movedWalks;
        }
        if (kept == 0) continue;
        ASSERT_EQ(kept == 1, EdgeByEdgeWalkable(ways, corners[i], corners[j])) << change << " " << i << " " << j;
        ++compared;
      }
    }
  }
  // Most walks are kept through the changes, and many were checked.
  EXPECT_GT(compared, 24 * 4000);
  EXPECT_GT(movedWalks, 24 * 100);
}

// Walks kept wrongly or not at all: every walk must be kept, as the
// edge-by-edge test gives it. The first few are reported.
int64_t WrongKeptWalks(const TGWaySystem& ways) {
  std::vector<TPoint> all;
  for (size_t i = 0; i < ways.GetBorders().Size(); ++i)
    all.insert(all.end(), ways.GetBorders()[i].begin(), ways.GetBorders()[i].end());
  int64_t wrong = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    for (size_t j = 0; j < all.size(); ++j) {
      const uint8_t kept = ways.GetKeptCornerWalk(i, j);
      if (kept != 0 && (kept == 1) == EdgeByEdgeWalkable(ways, all[i], all[j])) continue;
      if (++wrong <= 5) ADD_FAILURE() << "walk " << i << " to " << j << " kept as " << int(kept);
    }
  }
  return wrong;
}

// Thirty random clicks in a room of 400 x 300 that need the corner search:
// both way systems walk them alike. `after` runs after each.
void ClickBothAlike(TGWaySystem& one, TGWaySystem& other, uint32_t seed, const std::function<void()>& after = {}) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> x(0, 400), y(0, 300);
  int32_t clicks = 0;
  while (clicks < 30) {
    const TPoint s(x(rng), y(rng)), d(x(rng), y(rng));
    if (!EdgeByEdgeInsideArea(one, s) || !EdgeByEdgeInsideArea(one, d) || EdgeByEdgeWalkable(one, s, d)) continue;
    ++clicks;
    ASSERT_EQ(one.FindPath(TKesObjRef(), s, d), other.FindPath(TKesObjRef(), s, d));
    EXPECT_EQ(one.GetPath(), other.GetPath()) << s.x << "," << s.y << " to " << d.x << "," << d.y;
    if (after) after();
  }
}

// A room of 400 x 300 with three round holes (60 corners in all), stored
// and built: one way system to fill, one that tests its walks as it
// searches.
class WaySystemFill : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreOutlineAndHoles(f, outline, holes);
    ASSERT_TRUE(filled.Build(f.waySystem));
    searching.Build(f.waySystem);
  }
  const TPolygon outline = RoomOutline(400, 300, 40, 60);
  std::vector<TPolygon> holes = RoundHoles({TPoint(100, 150), TPoint(210, 90), TPoint(300, 200)}, 10, 40);
  TWayFixture f;
  TGWaySystem filled, searching;
};

// The frames after a build test, a share at a time, the walks that no search
// kept yet. Filled so, every walk is kept and true of the border; a click on
// it walks the path of a way system that tests its walks as it searches, and
// leaves nothing more to test. A build after a change leaves only the walks
// it could not carry.
TEST_F(WaySystemFill, FramesFillTheKeptWalksAShareAtATime) {
  auto corners = [this] {
    std::vector<TPoint> all;
    for (size_t i = 0; i < filled.GetBorders().Size(); ++i)
      all.insert(all.end(), filled.GetBorders()[i].begin(), filled.GetBorders()[i].end());
    return all;
  };
  // Fills in shares of `share`; gives the walks tested and counts the shares.
  auto fill = [this](int64_t share, int64_t& shares) {
    int64_t tests = 0;
    for (int64_t done; (done = filled.FillKeptWalks(share)) > 0; ++shares) {
      EXPECT_LE(done, share);
      tests += done;
    }
    return tests;
  };
  // Every walk kept, each as the edge-by-edge test gives it; the walks that
  // were not kept before.
  auto checkTable = [&](const std::vector<uint8_t>& before) -> int64_t {
    EXPECT_EQ(WrongKeptWalks(filled), 0);
    return std::count(before.begin(), before.end(), 0);
  };
  auto table = [&] {
    const size_t n = corners().size();
    std::vector<uint8_t> out(n * n);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) out[i * n + j] = filled.GetKeptCornerWalk(i, j);
    return out;
  };

  const size_t n = corners().size();
  ASSERT_EQ(n, 60u);
  int64_t shares = 0;
  EXPECT_EQ(fill(500, shares), int64_t(n * n));
  EXPECT_EQ(shares, int64_t((n * n + 499) / 500));
  checkTable(std::vector<uint8_t>(n * n, 0));

  ClickBothAlike(filled, searching, 41, [this] { EXPECT_EQ(filled.FillKeptWalks(500), 0); });

  // A corner of one hole moves: the build carries most walks, and the frames
  // test just the others.
  holes[1][3] += TPoint(3, 2);
  StoreOutlineAndHoles(f, outline, holes);
  filled.Build(f.waySystem);
  const std::vector<uint8_t> carried = table();
  const int64_t missing = std::count(carried.begin(), carried.end(), 0);
  shares = 0;
  EXPECT_EQ(fill(500, shares), missing);
  EXPECT_EQ(checkTable(carried), missing);

  // Nothing to fill without a border.
  f.SetBorder({});
  filled.Build(f.waySystem);
  EXPECT_EQ(filled.FillKeptWalks(500), 0);
}

// Takes the filler's rows until it ends; false when it runs past 20 s.
bool WaitForTheFiller(TGWaySystem& ways) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ways.TakeFilledWalks()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The filler's threads test the walks into a table of their own while clicks
// search beside them; taken in, every walk is kept as the edge-by-edge test
// gives it, and the clicks walk as on a way system without one. A build
// stops the filler, and the next fills only what the build did not carry;
// a way system that goes away while its filler runs stops it.
TEST_F(WaySystemFill, AFillerThreadTestsTheKeptWalksBesideTheClicks) {
  const size_t n = 60;
  auto keptWalks = [&] {
    int64_t kept = 0;
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) kept += filled.GetKeptCornerWalk(i, j) != 0 ? 1 : 0;
    return kept;
  };

  // Three threads, twenty rows each.
  ASSERT_TRUE(filled.StartFillingKeptWalks(3));
  EXPECT_TRUE(filled.IsFillingKeptWalks());
  EXPECT_FALSE(filled.StartFillingKeptWalks()) << "one filler at a time";
  // The frames' shares leave the table to the filler.
  EXPECT_EQ(filled.FillKeptWalks(500), 0);
  ClickBothAlike(filled, searching, 43);
  ASSERT_TRUE(WaitForTheFiller(filled));
  EXPECT_FALSE(filled.IsFillingKeptWalks());
  EXPECT_EQ(keptWalks(), int64_t(n * n));
  EXPECT_EQ(WrongKeptWalks(filled), 0);
  EXPECT_FALSE(filled.StartFillingKeptWalks(2)) << "nothing left to fill";
  EXPECT_EQ(filled.FillKeptWalks(500), 0);

  // A corner moves while a filler runs for the old border (its walks were
  // dropped by a build without border first).
  f.SetBorder({});
  filled.Build(f.waySystem);
  StoreOutlineAndHoles(f, outline, holes);
  filled.Build(f.waySystem);
  ASSERT_TRUE(filled.StartFillingKeptWalks(4));
  holes[1][3] += TPoint(3, 2);
  StoreOutlineAndHoles(f, outline, holes);
  filled.Build(f.waySystem);
  EXPECT_FALSE(filled.IsFillingKeptWalks());
  const int64_t carried = keptWalks();
  EXPECT_LT(carried, int64_t(n * n));
  if (carried < int64_t(n * n)) {
    ASSERT_TRUE(filled.StartFillingKeptWalks(2));
    ASSERT_TRUE(WaitForTheFiller(filled));
  }
  EXPECT_EQ(keptWalks(), int64_t(n * n));
  EXPECT_EQ(WrongKeptWalks(filled), 0);

  // Gone while its filler runs.
  {
    TGWaySystem brief;
    brief.Build(f.waySystem);
    EXPECT_TRUE(brief.StartFillingKeptWalks(2));
  }
  // What one frame's share can test takes no thread unless asked for.
  f.SetBorder({});
  filled.Build(f.waySystem);
  StoreOutlineAndHoles(f, outline, holes);
  filled.Build(f.waySystem);
  EXPECT_FALSE(filled.StartFillingKeptWalks());
  EXPECT_EQ(filled.FillKeptWalks(TGWaySystem::kKeptWalksPerFrame), int64_t(n * n));
  // Without a border there is nothing to fill.
  f.SetBorder({});
  filled.Build(f.waySystem);
  EXPECT_FALSE(filled.StartFillingKeptWalks(2));
  EXPECT_FALSE(filled.TakeFilledWalks());
}

// On a border of kSpreadCarryCorners corners and more a build leaves the
// carry of its kept walks to the searches that read them and to the frames
// after it. Clicks right after a change (also after two builds with no
// frame between them, and after a corner added, which renumbers the
// corners) walk as a way system built afresh on the new border; once the
// frames have carried the rest, the kept walks hold on the new border.
TEST(WaySystem, ACarryLeftToTheSearchesAndFramesKeepsTheWalksTrue) {
  const TPolygon outline = RoomOutline(800, 600, 20, 20);
  std::vector<TPolygon> holes = RoundHoles({TPoint(150, 150), TPoint(400, 150), TPoint(650, 150), TPoint(150, 450),
                                            TPoint(400, 450), TPoint(650, 450), TPoint(275, 300), TPoint(525, 300)},
                                           50, 60);
  TWayFixture f;
  StoreOutlineAndHoles(f, outline, holes);
  TGWaySystem ways;
  ways.Build(f.waySystem);
  auto cornerCount = [&] {
    size_t n = 0;
    for (size_t i = 0; i < ways.GetBorders().Size(); ++i) n += ways.GetBorders()[i].size();
    return n;
  };
  ASSERT_GE(cornerCount(), TGWaySystem::kSpreadCarryCorners);
  while (ways.FillKeptWalks(1 << 20) > 0) {
  }
  std::mt19937 rng(5150);
  std::uniform_int_distribution<int32_t> x(0, 800), y(0, 600);
  // Through the gap between the two middle holes, where the spike below
  // comes and goes, and anywhere.
  std::vector<std::pair<TPoint, TPoint>> clicks = {
      {{400, 80}, {400, 520}}, {{390, 90}, {415, 510}}, {{100, 300}, {700, 300}}, {{100, 270}, {700, 330}}};
  while (clicks.size() < 16) {
    const TPoint s(x(rng), y(rng)), d(x(rng), y(rng));
    if (ways.IsInsideArea(s) && ways.IsInsideArea(d) && !ways.IsWalkable(s, d)) clicks.push_back({s, d});
  }
  auto moveCorner = [&](int32_t by) {
    TPolygon& hole = holes[std::uniform_int_distribution<size_t>(0, holes.size() - 1)(rng)];
    hole[std::uniform_int_distribution<size_t>(1, hole.size() - 1)(rng)] += TPoint(by, by / 2 + 1);
  };
  // A spike of the hole at (275, 300) into the gap, in and out again.
  TPoint& spike = holes[6][0];
  int64_t checked = 0;
  for (int change = 0; change < 6; ++change) {
    if (change % 2 == 0) {
      moveCorner(2);
    } else {
      spike.x += change % 4 == 1 ? 95 : -95;
    }
    if (change == 4) {
      TPolygon& hole = holes[2];
      hole.insert(hole.begin() + 7, TPoint((hole[6].x + hole[7].x) / 2 + 4, (hole[6].y + hole[7].y) / 2));
    }
    StoreOutlineAndHoles(f, outline, holes);
    ways.Build(f.waySystem);
    if (change == 3) {
      moveCorner(-25);
      StoreOutlineAndHoles(f, outline, holes);
      ways.Build(f.waySystem);
    }
    ASSERT_TRUE(ways.IsCarryingKeptWalks()) << change;
    TGWaySystem fresh;
    fresh.Build(f.waySystem);
    for (const auto& [s, d] : clicks) {
      ASSERT_EQ(ways.FindPath(TKesObjRef(), s, d), fresh.FindPath(TKesObjRef(), s, d)) << change;
      EXPECT_EQ(ways.GetPath(), fresh.GetPath()) << change << ": " << s.x << "," << s.y << " to " << d.x << "," << d.y;
    }
    // The rows left to carry read as their carry will leave them.
    std::vector<uint8_t> before;
    for (size_t i = 0; i < cornerCount(); ++i) {
      for (size_t j = (i / 2) % 3; j < cornerCount(); j += 3) before.push_back(ways.GetKeptCornerWalk(i, j));
    }
    // The frames' shares carry the rest before they test walks.
    int frames = 0;
    while (ways.IsCarryingKeptWalks() && frames < 100) {
      EXPECT_GT(ways.FillKeptWalks(TGWaySystem::kKeptWalksPerFrame), 0);
      ++frames;
    }
    ASSERT_FALSE(ways.IsCarryingKeptWalks()) << change;
    std::vector<TPoint> corners;
    for (size_t i = 0; i < ways.GetBorders().Size(); ++i)
      corners.insert(corners.end(), ways.GetBorders()[i].begin(), ways.GetBorders()[i].end());
    int64_t kept = 0, looked = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
      for (size_t j = (i / 2) % 3; j < corners.size(); j += 3) {
        const uint8_t walk = ways.GetKeptCornerWalk(i, j);
        ASSERT_EQ(walk, before[static_cast<size_t>(looked)]) << change << ": " << i << " to " << j;
        ++looked;
        if (walk == 0) continue;
        ++kept;
        ASSERT_EQ(walk == 1, ways.IsWalkable(corners[i], corners[j])) << change << ": " << i << " to " << j;
      }
    }
    // Most walks came through the change.
    EXPECT_GT(kept, looked * 9 / 10) << change;
    checked += kept;
    while (ways.FillKeptWalks(1 << 20) > 0) {
    }
  }
  EXPECT_GT(checked, 6 * 80000);
}

// The search's length of a walk through `path` from `s`, summed as it sums.
float SearchLength(const TPoint& s, const std::vector<TPoint>& path) {
  float length = 0;
  TPoint at = s;
  for (const TPoint& p : path) {
    const double dx = double(p.x) - at.x, dy = double(p.y) - at.y;
    length += static_cast<float>(std::sqrt(dx * dx + dy * dy));
    at = p;
  }
  return length;
}

// Between two corridors of a grid of square holes, round the holes of one
// row (or column) in between: the walk above and the walk below are mirror
// images of the same length. Which one is taken is the tie rule's, on the
// first click (walks tested afresh), on the same click again (read from the
// kept walks) and after a change far from the walk (walks carried through
// the build).
TEST(WaySystem, CornerSearchBreaksTiesAsTheUnprunedSearchWithKeptWalks) {
  constexpr int32_t kSide = 5;
  TWayFixture f;
  // The grid's floor, its outline's lower right corner moved by `shift`.
  auto store = [&](int32_t shift) {
    f.SetBorder({});
    TPolygon outline = Box(0, 0, kSide * 40 + 20, kSide * 40 + 20);
    outline[2] += TPoint(shift, shift);
    f.AddPolygon(outline);
    for (int32_t r = 0; r < kSide; ++r)
      for (int32_t c = 0; c < kSide; ++c) f.AddPolygon(Box(20 + c * 40, 20 + r * 40, 40 + c * 40, 40 + r * 40));
  };
  store(0);
  TGWaySystem ways;
  ways.Build(f.waySystem);
  std::vector<std::pair<TPoint, TPoint>> clicks;
  for (int32_t row = 0; row < kSide; ++row) {
    const int32_t across = 30 + 40 * row;
    for (int32_t k1 = 0; k1 < kSide; ++k1) {
      for (int32_t k2 = k1 + 1; k2 <= kSide; ++k2) {
        clicks.push_back({{10 + 40 * k1, across}, {10 + 40 * k2, across}});
        clicks.push_back({{across, 10 + 40 * k2}, {across, 10 + 40 * k1}});
      }
    }
  }
  int ties = 0, compared = 0;
  for (int round = 0; round < 3; ++round) {
    if (round == 2) {
      store(-1);
      ways.Build(f.waySystem);
    }
    for (const auto& [s, d] : clicks) {
      std::vector<TPoint> expected;
      const bool found = UnprunedCornerSearch(ways, s, d, expected);
      ASSERT_TRUE(found) << s.x << "," << s.y;
      for (int again = 0; again < 2; ++again) {
        ASSERT_TRUE(ways.FindPath(TKesObjRef(), s, d));
        ASSERT_EQ(ways.GetPath(), expected) << round << " " << s.x << "," << s.y << " to " << d.x << "," << d.y;
        ++compared;
      }
      if (round > 0) continue;
      // The mirror image across the walk's line, when every stretch of it
      // is walkable too, is a path of the same length that was not taken.
      const bool horizontal = s.y == d.y;
      std::vector<TPoint> mirrored;
      for (const TPoint& p : expected)
        mirrored.push_back(horizontal ? TPoint(p.x, 2 * s.y - p.y) : TPoint(2 * s.x - p.x, p.y));
      if (mirrored == expected) continue;
      bool walkable = true;
      TPoint at = s;
      for (const TPoint& p : mirrored) {
        walkable = walkable && EdgeByEdgeWalkable(ways, at, p);
        at = p;
      }
      if (walkable && SearchLength(s, mirrored) == SearchLength(s, expected)) ++ties;
    }
  }
  EXPECT_EQ(compared, static_cast<int>(clicks.size()) * 6);
  EXPECT_GT(ties, 50);
}

}  // namespace

}  // namespace way_system_test
