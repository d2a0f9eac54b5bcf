// A profiled section with the profiler off, as every frame runs it, against
// an empty call that the compiler cannot inline, timed in the same run; the
// target is a ratio of at most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "foundation/link/editor_link.h"

namespace {

__attribute__((noinline)) void EmptyCall(int32_t category, const std::string& name, int32_t lane) {
  benchmark::DoNotOptimize(category);
  benchmark::DoNotOptimize(name.data());
  benchmark::DoNotOptimize(lane);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_SectionWithProfilerOffAgainstEmptyCall(benchmark::State& state) {
  SetFrameProfilingOn(false);
  const std::string name = "Animations";
  constexpr int kLoops = 1000000;
  double section = 0, empty = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLoops; ++i) {
      TEditorLink::BeginSample(4, name, -1);
      TEditorLink::EndSample(4, -1);
    }
    auto middle = std::chrono::steady_clock::now();
    for (int i = 0; i < kLoops; ++i) EmptyCall(4, name, -1);
    auto end = std::chrono::steady_clock::now();
    section += Seconds(middle - start);
    empty += Seconds(end - middle);
  }
  const double calls = double(kLoops) * double(state.iterations());
  state.counters["ns_section"] = section * 1e9 / calls;
  state.counters["ns_empty_call"] = empty * 1e9 / calls;
  state.counters["ratio"] = section / empty;
}
BENCHMARK(BM_SectionWithProfilerOffAgainstEmptyCall)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
