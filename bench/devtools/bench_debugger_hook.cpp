// A Lua loop under DebuggerHook with 1,000 breakpoints on lines the loop
// never reaches, against the same hook with no breakpoint, in the same run.
// A line event costs one look-up of its line, whatever the table holds.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "devtools/link/lua_debugger.h"
#include "foundation/log.h"
#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"

namespace {

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double RunLoop(lua_State* L) {
  static const char* code =
      "local n = 0\n"
      "for i = 1, 200000 do\n"
      "  n = n + i\n"
      "end\n"
      "return n\n";
  const double start = ThreadSeconds();
  if (luaL_loadbufferx(L, code, std::char_traits<char>::length(code), "loop.lua", "t") == LUA_OK) {
    lua_pcall(L, 0, 1, 0);
  }
  lua_settop(L, 0);
  return ThreadSeconds() - start;
}

void BM_DebuggerHookWithThousandBreakpoints(benchmark::State& state) {
  SetLogLevel(0);
  luatest::TLuaSession session(luatest::TSessionData::kEmptyGame);
  lua_State* L = session.L();
  ResetLuaDebugger();
  std::string pairs;
  for (int line = 10; line < 1010; ++line) pairs += "loop.lua;" + std::to_string(line) + ";";
  InstallDebuggerHook();
  double none = 0, thousand = 0;
  for (auto _ : state) {
    ResetLuaDebugger();
    none += RunLoop(L);
    AddBreakpoints(pairs);
    thousand += RunLoop(L);
  }
  RemoveLuaHook();
  ResetLuaDebugger();
  state.counters["ms_none"] = none * 1e3 / double(state.iterations());
  state.counters["ms_thousand"] = thousand * 1e3 / double(state.iterations());
  state.counters["ratio"] = thousand / none;
}
BENCHMARK(BM_DebuggerHookWithThousandBreakpoints)->Unit(benchmark::kMillisecond)->Iterations(20);

// One "LDEL" that removes every entry of a table of N, against one that
// adds them, in the same run: the ratio stays flat as N grows when a
// removal costs what an addition does.
void BM_RemoveManyBreakpoints(benchmark::State& state) {
  SetLogLevel(0);
  const int n = int(state.range(0));
  std::string pairs;
  for (int line = 0; line < n; ++line) pairs += "many.lua;" + std::to_string(line) + ";";
  double add = 0, remove = 0;
  for (auto _ : state) {
    ResetLuaDebugger();
    double start = ThreadSeconds();
    AddBreakpoints(pairs);
    add += ThreadSeconds() - start;
    start = ThreadSeconds();
    RemoveBreakpoints(pairs);
    remove += ThreadSeconds() - start;
  }
  ResetLuaDebugger();
  state.counters["ms_add"] = add * 1e3 / double(state.iterations());
  state.counters["ms_remove"] = remove * 1e3 / double(state.iterations());
  state.counters["ratio"] = remove / add;
}
BENCHMARK(BM_RemoveManyBreakpoints)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
