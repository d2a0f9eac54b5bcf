// Lexing and parsing a generated 5,000-line source (SLL, the shared DFA warm)
// against Lua 5.3 compiling a 5,000-line program of the same shape with
// luaL_loadbuffer, as luac -p does. The ratio of the two is the figure that
// counts; the first, cold parse, which builds the shared DFA, is reported
// once on its own.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <string>

#include "tavro/parser/tavro_parse.h"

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
