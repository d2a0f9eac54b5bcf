// Saving script globals: a global table of 2,500 to 20,000 entries, saved
// into the variables table and written as a savegame. Each doubling of the
// table should about double the time (growth near 2, not 4); the 20,000-entry
// save is the figure a player waits for.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <string>

#include "foundation/log.h"
#include "lua/bindings/lua_variables.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"
#include "objectmodel/xml_writer.h"

namespace bench_save_variables {

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds of saving a fresh game whose global `t` has `entries` entries,
// half of them under number keys and half under string keys.
double SaveSeconds(int entries) {
  luatest::TLuaSession session(luatest::TSessionData::kEmptyGame);
  const std::string n = std::to_string(entries / 2);
  session.Eval("t = {} for i = 1, " + n + " do t[i] = i * 2 t['k' .. i] = 'v' .. i end");
  const double start = ThreadSeconds();
  SaveLuaVariables(&session.Db());
  TXMLStringWriter writer;
  session.Db().WriteSavegame(writer);
  const double seconds = ThreadSeconds() - start;
  benchmark::DoNotOptimize(writer.GetBuffer().GetLength());
  return seconds;
}

void BM_SaveGrowthPerDoubling(benchmark::State& state) {
  SetLogLevel(0);
  const int sizes[] = {2500, 5000, 10000, 20000};
  double totals[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) totals[i] += SaveSeconds(sizes[i]);
  }
  const double runs = static_cast<double>(state.iterations());
  for (int i = 0; i < 4; ++i) state.counters["s_" + std::to_string(sizes[i])] = totals[i] / runs;
  // The geometric mean of the three doublings' ratios.
  state.counters["growth_per_doubling"] = std::cbrt(totals[3] / totals[0]);
}
BENCHMARK(BM_SaveGrowthPerDoubling)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace bench_save_variables
