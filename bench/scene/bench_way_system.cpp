// The way system's searches against plain baselines run in the same
// process, each iteration timing both back to back; the "ratio" counter is
// the search's time over the baseline's.
//   - FindPath on a 40-point way system and on a 12 x 12 grid of way points,
//     against a Dijkstra over the same graph (read from the same objects,
//     with the same truncated lengths). "fallback" is 1 when the exhaustive
//     search ran out of budget and the shortest-path search finished.
//   - The corner search on a border of 400 vertices, against one pass of
//     walk tests over every pair of its nodes.
//   - 200 random first clicks after a change of the border, on round rooms
//     of 400, 800 and 1,600 border vertices: each click's processor time is
//     taken on its own; the counters give the worst, the 95th percentile
//     and the median in milliseconds. The same clicks on a way system built
//     afresh ("fresh_", "fresh_sum_ms" the time of all 200), and after the
//     frames' shares filled its walks at a scene's start ("spread_"); the
//     wall time of the filler thread that fills them instead
//     ("filler_wall_ms"); the first clicks after the changes on a way system
//     whose walks were all filled before them, as the filler leaves them
//     ("filled_").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <queue>
#include <random>
#include <thread>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "foundation/log.h"
#include "scene/support/way_fixture.h"
#include "scene/way_system.h"
#include "schema/game_ids.h"
#include "support/log_capture.h"

namespace {

using namespace schema::id;
using Clock = std::chrono::steady_clock;

// A Dijkstra from `start` to `goal` over PointRelations: the baseline.
int64_t Dijkstra(const TKesObjRef& start, const TKesObjRef& goal) {
  std::unordered_map<const TKestraluneObject*, int32_t> index;
  std::vector<TKestraluneObject*> nodes;
  std::vector<int64_t> distance;
  auto id = [&](TKestraluneObject* o) {
    auto [it, added] = index.emplace(o, static_cast<int32_t>(nodes.size()));
    if (added) {
      nodes.push_back(o);
      distance.push_back(std::numeric_limits<int64_t>::max());
    }
    return it->second;
  };
  using TEntry = std::pair<int64_t, int32_t>;
  std::priority_queue<TEntry, std::vector<TEntry>, std::greater<TEntry>> open;
  distance[static_cast<size_t>(id(start.Get()))] = 0;
  open.push({0, 0});
  TKesObjRefList relations;
  while (!open.empty()) {
    const auto [d, n] = open.top();
    open.pop();
    if (d != distance[static_cast<size_t>(n)]) continue;
    TKesObjRef node(nodes[static_cast<size_t>(n)]);
    if (node.Equals(goal)) return d;
    const TPoint from = node.GetPoint(PointPosition);
    node.GetLinks(PointRelations, relations, false);
    for (const TKesObjRef& r : relations) {
      const TPoint to = r.GetPoint(PointPosition);
      const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
      const int64_t nd = d + static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
      const int32_t m = id(r.Get());
      if (nd < distance[static_cast<size_t>(m)]) {
        distance[static_cast<size_t>(m)] = nd;
        open.push({nd, m});
      }
    }
  }
  return -1;
}

// The graph lies outside a small room in which the walk starts, so that the
// start sees only the first way point and the search decides the path.
struct TGraphWays {
  scenetest::TWayFixture f;
  std::vector<TKesObjRef> points;
  TGWaySystem ways;
  TGraphWays() { f.AddPolygon(scenetest::Box(0, 0, 50, 50)); }
};

// 40 points scattered over 2000 x 1500 pixels, each related to its three
// nearest and to the next one in order (so the graph is connected), as an
// authored way system would be: sparse, with a few cycles. The walk goes to
// the way point farthest from the start.
void MakeScattered(TGraphWays& g) {
  std::mt19937 rng(40);
  std::uniform_int_distribution<int32_t> x(100, 2000), y(100, 1500);
  std::vector<TPoint> at{{40, 40}};
  for (int i = 1; i < 40; ++i) at.push_back({x(rng), y(rng)});
  for (const TPoint& p : at) g.points.push_back(g.f.AddPoint(p));
  std::vector<std::vector<bool>> related(at.size(), std::vector<bool>(at.size(), false));
  auto relate = [&](size_t a, size_t b) {
    if (a == b || related[a][b]) return;
    related[a][b] = related[b][a] = true;
    g.f.Relate(g.points[a], g.points[b]);
  };
  for (size_t i = 0; i < at.size(); ++i) {
    std::vector<std::pair<int64_t, size_t>> byDistance;
    for (size_t j = 0; j < at.size(); ++j) {
      const int64_t dx = at[i].x - at[j].x, dy = at[i].y - at[j].y;
      if (j != i) byDistance.push_back({dx * dx + dy * dy, j});
    }
    std::sort(byDistance.begin(), byDistance.end());
    for (size_t k = 0; k < 3; ++k) relate(i, byDistance[k].second);
    if (i + 1 < at.size()) relate(i, i + 1);
  }
  // The goal is the way point farthest from the start.
  size_t far = 0;
  for (size_t i = 1; i < at.size(); ++i) {
    if (std::hypot(at[i].x - 40.0, at[i].y - 40.0) > std::hypot(at[far].x - 40.0, at[far].y - 40.0)) far = i;
  }
  std::swap(g.points[far], g.points.back());
  g.ways.Build(g.f.waySystem);
}

void MakeGrid(TGraphWays& g) {
  constexpr int kSide = 12;
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) g.points.push_back(g.f.AddPoint({40 + 60 * c, 40 + 60 * r}));
  }
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) {
      if (c + 1 < kSide) g.f.Relate(g.points[r * kSide + c], g.points[r * kSide + c + 1]);
      if (r + 1 < kSide) g.f.Relate(g.points[r * kSide + c], g.points[(r + 1) * kSide + c]);
    }
  }
  g.ways.Build(g.f.waySystem);
}

void RunPathAgainstDijkstra(benchmark::State& state, TGraphWays& g) {
  const TKesObjRef& goal = g.points.back();
  double fallback = 0;
  {
    TLogCapture log(kLogWarning);
    const int32_t level = LogLevel.load();
    SetLogLevel(kLogWarning);
    g.ways.FindPath(goal, {25, 25}, {-1, -1});
    SetLogLevel(level);
    fallback = log.Has("way-point search stopped") ? 1 : 0;
  }
  const int32_t level = LogLevel.load();
  SetLogLevel(-1);
  double subject = 0, baseline = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(g.ways.FindPath(goal, {25, 25}, {-1, -1}));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(Dijkstra(g.points.front(), goal));
    const auto t2 = Clock::now();
    subject += std::chrono::duration<double>(t1 - t0).count();
    baseline += std::chrono::duration<double>(t2 - t1).count();
  }
  SetLogLevel(level);
  state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
  state.counters["fallback"] = fallback;
  state.counters["path_points"] = static_cast<double>(g.ways.GetPath().size());
}

void FindPathScattered40(benchmark::State& state) {
  TGraphWays g;
  MakeScattered(g);
  RunPathAgainstDijkstra(state, g);
}

void FindPathGrid12(benchmark::State& state) {
  TGraphWays g;
  MakeGrid(g);
  RunPathAgainstDijkstra(state, g);
}

// A round room of 360 vertices around a round hole of 40: the walk from one
// side of the hole to the other settles most nodes before the destination.
void CornerSearch400(benchmark::State& state) {
  scenetest::TWayFixture f;
  TPolygon outer, hole;
  for (int i = 0; i < 360; ++i) {
    const double a = 2 * std::numbers::pi * i / 360;
    outer.push_back(
        {static_cast<int32_t>(std::lround(1000 * std::cos(a))), static_cast<int32_t>(std::lround(1000 * std::sin(a)))});
  }
  for (int i = 0; i < 40; ++i) {
    const double a = 2 * std::numbers::pi * i / 40;
    hole.push_back(
        {static_cast<int32_t>(std::lround(600 * std::cos(a))), static_cast<int32_t>(std::lround(600 * std::sin(a)))});
  }
  f.AddPolygon(outer);
  f.AddPolygon(hole);
  TGWaySystem ways;
  ways.Build(f.waySystem);
  const TPoint start(-800, 5), destination(800, -5);
  std::vector<TPoint> nodes{start};
  nodes.insert(nodes.end(), outer.begin(), outer.end());
  nodes.insert(nodes.end(), hole.begin(), hole.end());
  nodes.push_back(destination);
  double subject = 0, baseline = 0;
  bool found = false;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    found = ways.FindPath(TKesObjRef(), start, destination);
    const auto t1 = Clock::now();
    int32_t walkable = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
      for (size_t j = i + 1; j < nodes.size(); ++j) walkable += ways.IsWalkable(nodes[i], nodes[j]) ? 1 : 0;
    }
    benchmark::DoNotOptimize(walkable);
    const auto t2 = Clock::now();
    subject += std::chrono::duration<double>(t1 - t0).count();
    baseline += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
  state.counters["found"] = found ? 1 : 0;
  state.counters["path_points"] = static_cast<double>(ways.GetPath().size());
}

// Detailed floors where the walk must go round: the search alone, on rooms
// of growing detail, so the growth shows against the size. The way system
// keeps the corner-to-corner walks it tested (also through a build of the
// same border); the first click (range(1) == 1) is made on a way system
// built afresh, untimed, before every search.
void RunCornerSearch(benchmark::State& state, TGWaySystem& ways, const TKesObjRef& waySystem, const TPoint& start,
                     const TPoint& destination) {
  const bool firstClick = state.range(1) != 0;
  bool found = false;
  std::unique_ptr<TGWaySystem> fresh;
  const TGWaySystem* last = &ways;
  for (auto _ : state) {
    TGWaySystem* searching = &ways;
    if (firstClick) {
      state.PauseTiming();
      fresh = std::make_unique<TGWaySystem>();
      fresh->Build(waySystem);
      searching = fresh.get();
      state.ResumeTiming();
    }
    found = searching->FindPath(TKesObjRef(), start, destination);
    benchmark::DoNotOptimize(found);
    last = searching;
  }
  state.counters["found"] = found ? 1 : 0;
  state.counters["path_points"] = static_cast<double>(last->GetPath().size());
}

void CornerSearchRing(benchmark::State& state) {
  scenetest::TWayFixture f;
  scenetest::AddRing(f, static_cast<int32_t>(state.range(0)));
  TGWaySystem ways;
  ways.Build(f.waySystem);
  RunCornerSearch(state, ways, f.waySystem, {-800, 5}, {800, -5});
}

void CornerSearchHoleGrid(benchmark::State& state) {
  scenetest::TWayFixture f;
  const int32_t side = static_cast<int32_t>(state.range(0));
  scenetest::AddHoleGrid(f, side);
  TGWaySystem ways;
  ways.Build(f.waySystem);
  // Off the diagonals, which would pass the holes through their corners.
  RunCornerSearch(state, ways, f.waySystem, {10, 10}, {side * 40 + 10, side * 20 + 5});
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Round rooms as AddRing makes them. Before each timed click one corner of
// the hole moves by two pixels and the one moved before goes back (a door
// opening, a prop moving), and the way system is built again (untimed; the
// "build" counters give its processor time): the click is the first search
// after a change of the border. The frames after it carry what the build
// left of its kept walks (untimed; "carry_share_worst_ms" the dearest of
// their shares). 200 other clicks
// walked the room before, as a player would have.
void FirstClicksRing(benchmark::State& state) {
  const int32_t vertices = static_cast<int32_t>(state.range(0));
  const int32_t holeCorners = std::max(3, vertices / 10);
  const TPolygon outer = scenetest::Round(vertices - holeCorners, 1000), hole = scenetest::Round(holeCorners, 600);
  scenetest::TWayFixture f;
  auto store = [&](size_t moved) {
    TPolygon h = hole;
    h[moved % h.size()] += TPoint(2, 2);
    f.SetBorder({});
    f.AddPolygon(outer);
    f.AddPolygon(h);
  };
  f.AddPolygon(outer);
  f.AddPolygon(hole);
  TGWaySystem ways;
  ways.Build(f.waySystem);
  // Clicks that need the corner search: both ends inside, not in sight of
  // each other.
  std::mt19937 rng(200);
  std::uniform_int_distribution<int32_t> at(-1000, 1000);
  auto pick = [&](size_t count) {
    std::vector<std::pair<TPoint, TPoint>> out;
    while (out.size() < count) {
      const TPoint s(at(rng), at(rng)), d(at(rng), at(rng));
      if (ways.IsInsideArea(s) && ways.IsInsideArea(d) && !ways.IsWalkable(s, d)) out.push_back({s, d});
    }
    return out;
  };
  const auto before = pick(200), clicks = pick(200);
  std::vector<double> times, freshTimes, buildTimes, filledTimes, shareTimes{0};
  int32_t found = 0;
  // The same changes on a way system whose walks were all filled at the
  // scene's start, as the filler leaves them.
  TGWaySystem filled;
  for (auto _ : state) {
    state.PauseTiming();
    f.SetBorder({});
    f.AddPolygon(outer);
    f.AddPolygon(hole);
    ways.Build(f.waySystem);
    filled.Build(f.waySystem);
    while (filled.FillKeptWalks(1 << 20) > 0) {
    }
    for (const auto& [s, d] : before) ways.FindPath(TKesObjRef(), s, d);
    for (const auto& [s, d] : before) filled.FindPath(TKesObjRef(), s, d);
    state.ResumeTiming();
    times.clear();
    freshTimes.clear();
    buildTimes.clear();
    filledTimes.clear();
    found = 0;
    for (size_t i = 0; i < clicks.size(); ++i) {
      state.PauseTiming();
      store(i * 7);
      const double b0 = ThreadSeconds();
      ways.Build(f.waySystem);
      buildTimes.push_back((ThreadSeconds() - b0) * 1000);
      filled.Build(f.waySystem);
      state.ResumeTiming();
      const double t0 = ThreadSeconds();
      found += ways.FindPath(TKesObjRef(), clicks[i].first, clicks[i].second) ? 1 : 0;
      times.push_back((ThreadSeconds() - t0) * 1000);
      const double t2 = ThreadSeconds();
      benchmark::DoNotOptimize(filled.FindPath(TKesObjRef(), clicks[i].first, clicks[i].second));
      filledTimes.push_back((ThreadSeconds() - t2) * 1000);
      // The frames before the next change carry what the build left, a
      // frame's share at a time, as the scene's frames do.
      state.PauseTiming();
      for (TGWaySystem* w : {&ways, &filled}) {
        while (w->IsCarryingKeptWalks()) {
          const double s0 = ThreadSeconds();
          w->FillKeptWalks(TGWaySystem::kKeptWalksPerFrame);
          shareTimes.push_back((ThreadSeconds() - s0) * 1000);
        }
      }
      state.ResumeTiming();
      // The baseline: the same click on a way system that knows no walks.
      state.PauseTiming();
      TGWaySystem fresh;
      fresh.Build(f.waySystem);
      state.ResumeTiming();
      const double t1 = ThreadSeconds();
      benchmark::DoNotOptimize(fresh.FindPath(TKesObjRef(), clicks[i].first, clicks[i].second));
      freshTimes.push_back((ThreadSeconds() - t1) * 1000);
    }
  }
  // A scene's start: a way system built afresh whose table the frames after
  // it filled (untimed but for the fill's processor time, and the frames it
  // took at the per-frame share), then the clicks. With every walk kept, no
  // click leaves anything for the next, so each is a first click. After the
  // timed loop: none of it is in the benchmark's own time.
  TGWaySystem started;
  started.Build(f.waySystem);
  int64_t frames = 0;
  const double f0 = ThreadSeconds();
  while (started.FillKeptWalks(TGWaySystem::kKeptWalksPerFrame) > 0) ++frames;
  state.counters["spread_fill_ms"] = (ThreadSeconds() - f0) * 1000;
  state.counters["spread_frames"] = static_cast<double>(frames);
  std::vector<double> spreadTimes;
  for (const auto& [s, d] : clicks) {
    const double t0 = ThreadSeconds();
    benchmark::DoNotOptimize(started.FindPath(TKesObjRef(), s, d));
    spreadTimes.push_back((ThreadSeconds() - t0) * 1000);
  }
  // The same start with the filler thread: the wall time until its walks
  // are all taken in, the way system's owner looking every millisecond.
  TGWaySystem threaded;
  threaded.Build(f.waySystem);
  const auto w0 = Clock::now();
  state.counters["filler_started"] = threaded.StartFillingKeptWalks() ? 1 : 0;
  while (threaded.TakeFilledWalks()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  state.counters["filler_wall_ms"] = std::chrono::duration<double>(Clock::now() - w0).count() * 1000;
  std::sort(spreadTimes.begin(), spreadTimes.end());
  state.counters["spread_worst_ms"] = spreadTimes.back();
  state.counters["spread_median_ms"] = spreadTimes[spreadTimes.size() / 2];
  std::sort(buildTimes.begin(), buildTimes.end());
  state.counters["build_worst_ms"] = buildTimes.back();
  state.counters["build_median_ms"] = buildTimes[buildTimes.size() / 2];
  state.counters["carry_share_worst_ms"] = *std::max_element(shareTimes.begin(), shareTimes.end());
  std::sort(filledTimes.begin(), filledTimes.end());
  state.counters["filled_worst_ms"] = filledTimes.back();
  state.counters["filled_median_ms"] = filledTimes[filledTimes.size() / 2];
  // The sum moves less from run to run than the worst of 200.
  state.counters["fresh_sum_ms"] = std::accumulate(freshTimes.begin(), freshTimes.end(), 0.0);
  std::sort(freshTimes.begin(), freshTimes.end());
  state.counters["fresh_worst_ms"] = freshTimes.back();
  state.counters["fresh_median_ms"] = freshTimes[freshTimes.size() / 2];
  std::sort(times.begin(), times.end());
  state.counters["worst_ms"] = times.back();
  state.counters["p95_ms"] = times[times.size() * 95 / 100];
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["found"] = found;
}

}  // namespace

BENCHMARK(FirstClicksRing)->ArgName("vertices")->Arg(400)->Arg(800)->Arg(1600)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CornerSearchRing)
    ->ArgNames({"vertices", "first_click"})
    ->ArgsProduct({{100, 200, 400, 800, 1600}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CornerSearchHoleGrid)
    ->ArgNames({"per_side", "first_click"})
    ->ArgsProduct({{4, 8, 16}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FindPathScattered40)->Unit(benchmark::kMicrosecond);
BENCHMARK(FindPathGrid12)->Unit(benchmark::kMicrosecond);
BENCHMARK(CornerSearch400)->Unit(benchmark::kMillisecond);
