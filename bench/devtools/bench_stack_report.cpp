// The debugger's stop report on a deep Lua stack, against the recursion
// that built the stack, in the same run: the ratio stays flat as the depth
// grows when the report's cost grows with the depth and not its square.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "devtools/link/stack_report.h"
#include "foundation/log.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"

namespace bench_stack_report {

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double gReportSeconds = 0;
int32_t gLevels = 0;

int Report(lua_State* L) {
  lua_Debug ar;
  const double start = ThreadSeconds();
  const TStackReport report = BuildStackReport(L, &ar, "stop");
  gReportSeconds += ThreadSeconds() - start;
  gLevels = report.levels;
  benchmark::DoNotOptimize(report.payload.data());
  return 0;
}

int Nothing(lua_State*) { return 0; }

void BM_StackReportOnADeepStack(benchmark::State& state) {
  SetLogLevel(0);
  luatest::TLuaSession session(luatest::TSessionData::kEmptyGame);
  lua_State* L = session.L();
  lua_register(L, "report", Report);
  lua_register(L, "nothing", Nothing);
  const std::string depth = std::to_string(state.range(0));
  auto chunk = [&](const char* at) {
    return std::string("local function f(n)\n  if n == 0 then ") + at + "() return 0 end\n  return (f(n - 1))\nend\nf(" +
           depth + ")\n";
  };
  const std::string reported = chunk("report"), plain = chunk("nothing");
  double recursion = 0;
  gReportSeconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    RunLuaScript(plain.c_str(), "deep.lua");
    recursion += ThreadSeconds() - start;
    RunLuaScript(reported.c_str(), "deep.lua");
  }
  state.counters["levels"] = gLevels;
  state.counters["ms_recursion"] = recursion * 1e3 / double(state.iterations());
  state.counters["ms_report"] = gReportSeconds * 1e3 / double(state.iterations());
  state.counters["ratio"] = gReportSeconds / recursion;
}
BENCHMARK(BM_StackReportOnADeepStack)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace bench_stack_report
