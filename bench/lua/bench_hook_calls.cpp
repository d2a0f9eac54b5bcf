// CallHookFunction with two ints and a boolean result against a bare
// lua_getglobal and lua_pcall of the same function, in the same run.
#include <benchmark/benchmark.h>

#include <ctime>

#include "foundation/log.h"
#include "lua/host/hook_calls.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"

namespace bench_hook_calls {

// Counts only the processor time of the calling thread, so time spent waiting for a core on a busy
// machine enters neither side of the ratio.
double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_HookCallAgainstBarePcall(benchmark::State& state) {
  SetLogLevel(0);
  luatest::TLuaSession session(luatest::TSessionData::kEmptyGame);
  lua_State* L = session.L();
  session.Eval("function less(a, b) return a < b end");
  TScriptValue a, b, result;
  a.SetInt(3);
  b.SetInt(4);
  const int loops = 20000;
  double hook = 0, bare = 0;
  bool sink = true;
  for (auto _ : state) {
    double start = ThreadSeconds();
    for (int i = 0; i < loops; ++i) {
      // The result's kind is set again before each call, so that small cost is part of the hook
      // figure.
      result.SetKind(kArgBool);
      sink &= CallHookFunction("less", {&a, &b}, {&result}) && result.GetBool();
    }
    hook += ThreadSeconds() - start;
    start = ThreadSeconds();
    for (int i = 0; i < loops; ++i) {
      lua_getglobal(L, "less");
      lua_pushinteger(L, 3);
      lua_pushinteger(L, 4);
      // Success leaves one result on the stack and failure one error message, so the single pop
      // below balances both cases.
      if (lua_pcall(L, 2, 1, 0) == LUA_OK) sink &= lua_toboolean(L, -1) != 0;
      lua_pop(L, 1);
    }
    bare += ThreadSeconds() - start;
  }
  benchmark::DoNotOptimize(sink);
  // Seconds over all calls made: 10 iterations of 20,000 are 200,000 calls, so a total of 0.02 s
  // gives 100 ns.
  state.counters["ns_hook"] = hook * 1e9 / (loops * state.iterations());
  state.counters["ns_bare"] = bare * 1e9 / (loops * state.iterations());
  state.counters["ratio"] = hook / bare;
}
BENCHMARK(BM_HookCallAgainstBarePcall)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace bench_hook_calls
