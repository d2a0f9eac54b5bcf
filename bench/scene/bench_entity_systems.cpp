// RunEntitySystems on 10,000 entities of which 1,000 move every frame (their
// depth changes, so the draw order changes), against std::sort of the same
// (Level, Parent, Depth) keys run on the same frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <vector>

#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"

namespace {

constexpr int kEntities = 10000;
constexpr int kMoving = 1000;
constexpr int kRoots = 10;

// Holds ids only; the entities and their components live in the world that GetEntityWorld returns.
// frame counts the calls of Move over the whole process.
struct Scene {
  std::vector<TEntity> entities;
  std::vector<TEntity> moving;
  uint32_t frame = 0;
};

// The static is filled on the first call only, so repeated runs of the benchmark go on with the
// same entities and the depths the last run left.
Scene& World() {
  static Scene scene = [] {
    Scene s;
    TEntityWorld& world = GetEntityWorld();
    SetupEntityWorld();
    std::vector<TEntity> roots;
    for (int r = 0; r < kRoots; ++r) {
      const TEntity root = world.CreateEntity();
      world.Emplace<RTransform>(root);
      world.Emplace<ERenderable>(root);
      world.Emplace<EActive>(root);
      RSceneScroll* scroll = world.Emplace<RSceneScroll>(root);
      scroll->pictureWidth = 2000;
      scroll->screenWidth = 1024;
      roots.push_back(root);
      s.entities.push_back(root);
    }
    // Starts after the roots, so that these count towards kEntities.
    for (int i = static_cast<int>(s.entities.size()); i < kEntities; ++i) {
      world.SetCurrentParent(roots[static_cast<size_t>(i) % roots.size()]);
      const TEntity e = world.CreateEntity();
      // 7919 shares no factor with 1000, so 1,000 successive values of i get 1,000 different
      // depths in scattered order: i = 10 gives 190, i = 11 gives 109.
      world.Get<EParent>(e).Depth = static_cast<float>((i * 7919) % 1000);
      world.Emplace<RTransform>(e);
      world.Emplace<ERenderable>(e);
      if (i % 2 == 0) world.Emplace<EActive>(e);
      if (i % 3 == 0) world.Emplace<RTransforms>(e, RTransforms{1, 2, 1, 1, 0.1f, 0, 0});
      if (i % 5 == 0) world.Emplace<EInteractionArea>(e);
      if (i % 10 == 0) s.moving.push_back(e);
      s.entities.push_back(e);
    }
    // The current parent stays set in the world, so it is cleared once the last child is made.
    world.SetCurrentParent(kNoEntity);
    s.moving.resize(kMoving);
    return s;
  }();
  return scene;
}

void Move(Scene& s) {
  TEntityWorld& world = GetEntityWorld();
  ++s.frame;
  for (size_t i = 0; i < s.moving.size(); ++i) {
    float& depth = world.Get<EParent>(s.moving[i]).Depth;
    // The step depends on i as well as on the frame, so the movers change places instead of
    // shifting together. In frame 1 the first goes from 190 to 240, the second from 380 to 431.
    depth = static_cast<float>((static_cast<uint32_t>(depth) + 37 + s.frame * 13 + i) % 1000);
  }
}

// Each iteration times one frame of the systems and, on the same keys, one
// std::sort; "ratio" is the systems' time over the sort's.
void BM_RunEntitySystems(benchmark::State& state) {
  Scene& s = World();
  TEntityWorld& world = GetEntityWorld();
  // Tuples compare from left to right; the entity comes last and settles equal depths.
  std::vector<std::tuple<int32_t, int32_t, float, TEntity>> keys;
  keys.reserve(s.entities.size());
  double systemsSeconds = 0, sortSeconds = 0;
  for (auto _ : state) {
    Move(s);
    // Refilled in creation order after Move, so the sort sees this frame's depths and never starts
    // from its own sorted result.
    keys.clear();
    for (TEntity e : s.entities) {
      const EParent& p = world.Get<EParent>(e);
      keys.emplace_back(p.Level, p.Parent, p.Depth, e);
    }
    // Move and the key filling stay outside both counters, though the benchmark's own time
    // includes them.
    const auto t0 = std::chrono::steady_clock::now();
    RunEntitySystems(16, TPoint(0, 0));
    const auto t1 = std::chrono::steady_clock::now();
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
    const auto t2 = std::chrono::steady_clock::now();
    systemsSeconds += std::chrono::duration<double>(t1 - t0).count();
    sortSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["systems_us"] = systemsSeconds / n * 1e6;
  state.counters["sort_us"] = sortSeconds / n * 1e6;
  state.counters["ratio"] = sortSeconds > 0 ? systemsSeconds / sortSeconds : 0;
}
BENCHMARK(BM_RunEntitySystems)->Unit(benchmark::kMicrosecond);

}  // namespace
