// Lexing and parsing a generated 5,000-line source (SLL, the shared DFA warm)
// against Lua 5.3 compiling a 5,000-line program of the same shape with
// luaL_loadbuffer, as luac -p does. The ratio of the two is the figure that
// counts; the first, cold parse, which builds the shared DFA, is reported
// once on its own.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <string>

#include "tavro/parser/tavro_parse.h"

#include "../generated_program.h"

namespace {

using tavrobench::kLines;
using tavrobench::LuaSource;
using tavrobench::TavroSource;

const std::string& Tavro() {
  static const std::string text = TavroSource();
  return text;
}

bool ParseOnce(const std::string& text) {
  TavroParsePipeline pipeline(text);
  pipeline.lexer.removeErrorListeners();
  pipeline.parser.removeErrorListeners();
  pipeline.parser.getInterpreter<antlr4::atn::ParserATNSimulator>()->setPredictionMode(
      antlr4::atn::PredictionMode::SLL);
  return ParseTavroEntry(pipeline.parser, TavroEntryRule::kCompileUnit) != nullptr &&
         pipeline.parser.getNumberOfSyntaxErrors() == 0;
}

// Runs first, while the shared DFA is still empty.
void BM_TavroParseCold(benchmark::State& state) {
  for (auto _ : state) {
    if (!ParseOnce(Tavro())) state.SkipWithError("the generated source did not parse");
  }
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_TavroParseCold)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TavroParseWarm(benchmark::State& state) {
  if (!ParseOnce(Tavro())) state.SkipWithError("the generated source did not parse");
  for (auto _ : state) benchmark::DoNotOptimize(ParseOnce(Tavro()));
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_TavroParseWarm)->Unit(benchmark::kMillisecond);

void BM_LuaLoadBuffer(benchmark::State& state) {
  const std::string text = LuaSource();
  lua_State* L = luaL_newstate();
  for (auto _ : state) {
    if (luaL_loadbuffer(L, text.data(), text.size(), "generated") != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_pop(L, 1);
  }
  lua_close(L);
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_LuaLoadBuffer)->Unit(benchmark::kMillisecond);

}  // namespace
