// Packs 10,000 random rectangles (4..128 pixels a side) into as many
// 2048 x 2048 pages as they need, opening a new page when one is full.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "render/rect_packer.h"

namespace {

struct TSize {
  int32_t w, h;
};

std::vector<TSize> MakeRequests() {
  std::mt19937 rng(2048);
  std::uniform_int_distribution<int32_t> side(4, 128);
  std::vector<TSize> out(10000);
  for (auto& s : out) s = {side(rng), side(rng)};
  return out;
}

void PackIntoPages(benchmark::State& state) {
  const auto rule = static_cast<TPackRule>(state.range(0));
  const std::vector<TSize> requests = MakeRequests();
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

}  // namespace

BENCHMARK(PackIntoPages)->ArgName("rule")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
