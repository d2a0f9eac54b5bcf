// The interpreter against Lua 5.3 running the same algorithms in the same
// process: a recursive fib(27) (the additions are native calls here) and a
// counting loop. The ratio of each pair is the figure that counts.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "tavro/compiler/interpreter.h"
#include "tavro/support/sample_programs.h"

namespace {

constexpr TavroWord kFibArgument = 27;
constexpr TavroWord kLoopCount = 1000000;

const char* const kLuaCode =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
    "local function count(n) local i = 0 while i < n do i = i + 1 end return i end\n"
    "return fib, count\n";

class LuaFunctions {
 public:
  LuaFunctions() : L_(luaL_newstate()) {
    luaL_openlibs(L_);
    if (luaL_loadstring(L_, kLuaCode) != LUA_OK || lua_pcall(L_, 0, 2, 0) != LUA_OK) lua_settop(L_, 0);
  }
  ~LuaFunctions() { lua_close(L_); }
  bool ok() const { return lua_gettop(L_) == 2; }
  // index 1: fib, index 2: count
  lua_Integer Call(int index, lua_Integer n) {
    lua_pushvalue(L_, index);
    lua_pushinteger(L_, n);
    lua_call(L_, 1, 1);
    const lua_Integer r = lua_tointeger(L_, -1);
    lua_pop(L_, 1);
    return r;
  }

 private:
  lua_State* L_;
};

void BM_TavroFib27(benchmark::State& state) {
  auto fib = tavro_test::MakeFib();
  for (auto _ : state) benchmark::DoNotOptimize(Interpret(fib->code, {kFibArgument}).e);
}
BENCHMARK(BM_TavroFib27)->Unit(benchmark::kMillisecond);

void BM_LuaFib27Baseline(benchmark::State& state) {
  LuaFunctions lua;
  if (!lua.ok()) state.SkipWithError("the Lua code did not load");
  for (auto _ : state) benchmark::DoNotOptimize(lua.Call(1, kFibArgument));
}
BENCHMARK(BM_LuaFib27Baseline)->Unit(benchmark::kMillisecond);

void BM_TavroCountingLoop(benchmark::State& state) {
  auto loop = tavro_test::MakeCountingLoop();
  for (auto _ : state) benchmark::DoNotOptimize(Interpret(loop->code, {kLoopCount}).e);
}
BENCHMARK(BM_TavroCountingLoop)->Unit(benchmark::kMillisecond);

void BM_LuaCountingLoopBaseline(benchmark::State& state) {
  LuaFunctions lua;
  if (!lua.ok()) state.SkipWithError("the Lua code did not load");
  for (auto _ : state) benchmark::DoNotOptimize(lua.Call(2, kLoopCount));
}
BENCHMARK(BM_LuaCountingLoopBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
