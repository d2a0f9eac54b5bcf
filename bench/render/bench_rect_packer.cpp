// Packs random rectangles (4..128 pixels a side) with the packer's rules:
// 10,000 of them into as many 2048 x 2048 pages as they need, and one page of
// each size in a sweep filled until it takes no more, which shows how the
// cost grows with the number of rectangles on a page. The memory benchmark
// gives what a texture page's packer holds when it keeps one picture.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <random>
#include <vector>

#include "render/rect_packer.h"

namespace {

struct TSize {
  int32_t w, h;
};

std::vector<TSize> MakeRequests(size_t count) {
  std::mt19937 rng(2048);
  std::uniform_int_distribution<int32_t> side(4, 128);
  std::vector<TSize> out(count);
  for (auto& s : out) s = {side(rng), side(rng)};
  return out;
}

void PackIntoPages(benchmark::State& state) {
  const auto rule = static_cast<TPackRule>(state.range(0));
  const std::vector<TSize> requests = MakeRequests(10000);
  double occupancy = 0, pages = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<TRectPacker>> packers;
    packers.push_back(std::make_unique<TRectPacker>(2048, 2048, false));
    for (const TSize& s : requests) {
      TRect r = packers.back()->Insert(s.w, s.h, rule);
      if (r.height == 0) {
        packers.push_back(std::make_unique<TRectPacker>(2048, 2048, false));
        r = packers.back()->Insert(s.w, s.h, rule);
      }
      benchmark::DoNotOptimize(r);
    }
    // Occupancy over the full pages (the last one is only partly filled).
    double sum = 0;
    for (size_t i = 0; i + 1 < packers.size(); ++i) sum += packers[i]->Occupancy();
    occupancy = packers.size() > 1 ? sum / static_cast<double>(packers.size() - 1) : packers[0]->Occupancy();
    pages = static_cast<double>(packers.size());
  }
  state.counters["pages"] = pages;
  state.counters["occupancy_full_pages"] = occupancy;
}

// One page of side range(1), filled with the requests in order until one
// does not fit.
void FillOnePage(benchmark::State& state) {
  const auto rule = static_cast<TPackRule>(state.range(0));
  const int32_t side = static_cast<int32_t>(state.range(1));
  const std::vector<TSize> requests = MakeRequests(static_cast<size_t>(side) * side / 1000 + 16);
  double placed = 0, freeCount = 0;
  for (auto _ : state) {
    TRectPacker packer(side, side, false);
    size_t n = 0;
    for (const TSize& s : requests) {
      if (packer.Insert(s.w, s.h, rule).height == 0) break;
      ++n;
    }
    placed = static_cast<double>(n);
    freeCount = static_cast<double>(packer.freeRects.size());
  }
  state.counters["placed"] = placed;
  state.counters["free"] = freeCount;
}

// 200 packers of 2048 x 2048, as texture pages make them, each with one
// range(0) x range(1) picture placed in its corner and, if range(2), one
// search of the shared-page fallback. The figure is the heap they hold, the
// packer objects included, counted by the allocator (single-threaded, so
// all of it in the main arena).
void PackerMemoryPerPage(benchmark::State& state) {
  const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const bool searched = state.range(2) != 0;
  constexpr int kPages = 200;
  double perPacker = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    std::vector<std::unique_ptr<TRectPacker>> packers;
    packers.reserve(kPages);
    for (int i = 0; i < kPages; ++i) {
      packers.push_back(std::make_unique<TRectPacker>(2048, 2048, false));
      packers.back()->PlaceRect(TRect(0, 0, w + 1, h + 1));
      if (searched) {
        int32_t shortSide = 0, longSide = 0;
        benchmark::DoNotOptimize(packers.back()->FindPositionBestLongSideFit(100, 100, shortSide, longSide));
      }
    }
    const size_t after = mallinfo2().uordblks;
    perPacker = static_cast<double>(after - before) / kPages;
    benchmark::DoNotOptimize(packers.data());
  }
  state.counters["bytes_per_packer"] = perPacker;
  state.counters["bytes_200_packers"] = perPacker * kPages;
  state.counters["sizeof_packer"] = static_cast<double>(sizeof(TRectPacker));
}

}  // namespace

BENCHMARK(PackIntoPages)->ArgName("rule")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(FillOnePage)
    ->ArgNames({"rule", "side"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {512, 1024, 2048, 4096}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PackerMemoryPerPage)
    ->ArgNames({"w", "h", "searched"})
    ->Args({64, 48, 0})
    ->Args({600, 400, 0})
    ->Args({64, 48, 1})
    ->Unit(benchmark::kMillisecond);
