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

namespace {

constexpr int kLines = 5000;

int CountLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Methods of one shape (a declaration, an if with an else, a counting loop
// with a string interpolation, a return) until the text has kLines lines.
std::string TavroSource() {
  std::string text = "class Generated {\n";
  for (int m = 0; CountLines(text) < kLines - 14; ++m) {
    const std::string n = std::to_string(m);
    text += "  int m" + n + "(int a, int b) {\n";
    text += "    int x = a + b * " + n + ";\n";
    text += "    if x > 3 && a != b {\n";
    text += "      f(x, \"v${x} of ${a}\");\n";
    text += "    } else {\n";
    text += "      y = g(x)[1].h;\n";
    text += "    }\n";
    text += "    for (var i = 0; i < x; i++) {\n";
    text += "      total += i % 7;\n";
    text += "    }\n";
    text += "    return x - 1;\n";
    text += "  }\n";
  }
  while (CountLines(text) < kLines - 1) text += "  // padding\n";
  return text + "}\n";
}

std::string LuaSource() {
  std::string text = "local Generated = {}\n";
  for (int m = 0; CountLines(text) < kLines - 14; ++m) {
    const std::string n = std::to_string(m);
    text += "function Generated.m" + n + "(a, b)\n";
    text += "  local x = a + b * " + n + "\n";
    text += "  if x > 3 and a ~= b then\n";
    text += "    f(x, \"v\" .. x .. \" of \" .. a)\n";
    text += "  else\n";
    text += "    y = g(x)[1].h\n";
    text += "  end\n";
    text += "  for i = 0, x - 1 do\n";
    text += "    total = total + i % 7\n";
    text += "  end\n";
    text += "  return x - 1\n";
    text += "end\n";
  }
  while (CountLines(text) < kLines - 1) text += "-- padding\n";
  return text + "return Generated\n";
}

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
