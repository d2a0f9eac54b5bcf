// A generated 5,000-line source to syntax trees through the project-compile
// entry (decoding, lexing, the token list, the parse, the visits), warm,
// against Lua 5.3's luaL_loadbuffer of a program of the same shape, in the
// same run. BM_TreesAgainstLua reports the ratio; the target is at most 100.
#include <benchmark/benchmark.h>

#include <chrono>
#include <lua.hpp>
#include <string>

#include "tavro/compiler/name_map.h"
#include "tavro/frontend/tree_creator.h"

#include "../generated_program.h"

namespace {

using tavrobench::kLines;
using tavrobench::LuaSource;
using tavrobench::TavroSource;

bool BuildOnce(const std::string& text) {
  CheckContext ctx;
  CompileResult result;
  const bool built = BuildProjectTrees(text, ctx, result) && result.classes.size() == 1;
  DeleteCompileResult(result);
  return built;
}

bool LoadOnce(lua_State* L, const std::string& text) {
  if (luaL_loadbuffer(L, text.data(), text.size(), "generated") != LUA_OK) return false;
  lua_pop(L, 1);
  return true;
}

void BM_TreesWarm(benchmark::State& state) {
  RegisterTypeKeywords();
  const std::string text = TavroSource();
  if (!BuildOnce(text)) state.SkipWithError("the generated source did not build");
  for (auto _ : state) benchmark::DoNotOptimize(BuildOnce(text));
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_TreesWarm)->Unit(benchmark::kMillisecond);

void BM_LuaLoadBuffer(benchmark::State& state) {
  const std::string text = LuaSource();
  lua_State* L = luaL_newstate();
  for (auto _ : state) {
    if (!LoadOnce(L, text)) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  lua_close(L);
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_LuaLoadBuffer)->Unit(benchmark::kMillisecond);

// Both in each iteration; "ratio" is the tree build's time over Lua's.
void BM_TreesAgainstLua(benchmark::State& state) {
  RegisterTypeKeywords();
  const std::string tavro = TavroSource();
  const std::string lua = LuaSource();
  lua_State* L = luaL_newstate();
  if (!BuildOnce(tavro)) state.SkipWithError("the generated source did not build");
  using Clock = std::chrono::steady_clock;
  Clock::duration trees{}, loads{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(BuildOnce(tavro));
    const auto t1 = Clock::now();
    for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(LoadOnce(L, lua));
    const auto t2 = Clock::now();
    trees += t1 - t0;
    loads += (t2 - t1) / 10;
  }
  lua_close(L);
  state.counters["ratio"] = loads.count() > 0 ? double(trees.count()) / double(loads.count()) : 0.0;
}
BENCHMARK(BM_TreesAgainstLua)->Unit(benchmark::kMillisecond);

}  // namespace
