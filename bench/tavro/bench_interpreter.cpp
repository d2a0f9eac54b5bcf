// The interpreter against Lua 5.3 running the same algorithms in the same
// process: a recursive fib(27) (the additions are native calls here) and a
// counting loop, each as intermediate code built by hand and as a script
// class built as a tree, stored as code text and compiled by the script
// loader. The ratio of each pair to its Lua baseline is the figure that
// counts.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "foundation/log.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/sample_programs.h"
#include "tavro/support/test_runtime.h"
#include "tavro/support/tree_builder.h"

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

// class Bench {
//   static int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
//   static int count(int n) { int i = 0; while (i < n) i = i + 1; return i; }
// }
// loaded through the script loader with the built-ins and the test run time.
class CompiledSamples {
 public:
  CompiledSamples() {
    using namespace tavro_test;
    SetLogLevel(kLogWarning);  // not the listing of each generated function
    ClearVarNodeIndex();
    const bpType intType(TypeKind::Int);
    auto op = [](INode* l, const char* name, INode* r) { return Call(Member(l, name), {r}); };
    auto fib = [&](INode* n) { return Call(Member(Var("Bench"), "fib"), {n}); };
    ClassDef* bench = Class("Bench");
    bench->functions = {
        StaticFunction("fib", intType, {Param("n", intType)},
                       Block({If(op(Var("n"), "Le", Int(2)), Block({Return(Var("n"))})),
                              Return(op(fib(op(Var("n"), "Sub", Int(1))), "Add", fib(op(Var("n"), "Sub", Int(2)))))})),
        StaticFunction("count", intType, {Param("n", intType)},
                       Block({Define("i", new bpType(intType), Int(0)),
                              While(op(Var("i"), "Le", Var("n")), Assign(Var("i"), op(Var("i"), "Add", Int(1)))),
                              Return(Var("i"))}))};
    const std::string text = CodeText({bench});
    delete bench;
    LoadCompiledScriptTexts({text});
  }
  ~CompiledSamples() {
    ForgetLoadedScripts();
    ClearVarNodeIndex();
  }
  // The code of one of the class's functions; 0 when the load failed.
  TavroWord Code(const char* name) const {
    ClassDef* c = ScriptClassTable().Lookup("Bench");
    if (c == nullptr) return 0;
    for (FunctionDef* f : c->functions)
      if (f->name == name) return f->code;
    return 0;
  }

 private:
  TavroBuiltins builtins_;
  TestRuntime runtime_;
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

void BM_CompiledFib27(benchmark::State& state) {
  CompiledSamples samples;
  const TavroWord fib = samples.Code("fib");
  if (fib == 0 || Interpret(fib, {10}).e != 55) state.SkipWithError("fib did not compile");
  for (auto _ : state) benchmark::DoNotOptimize(Interpret(fib, {kFibArgument}).e);
}
BENCHMARK(BM_CompiledFib27)->Unit(benchmark::kMillisecond);

void BM_CompiledCountingLoop(benchmark::State& state) {
  CompiledSamples samples;
  const TavroWord count = samples.Code("count");
  if (count == 0 || Interpret(count, {10}).e != 10) state.SkipWithError("count did not compile");
  for (auto _ : state) benchmark::DoNotOptimize(Interpret(count, {kLoopCount}).e);
}
BENCHMARK(BM_CompiledCountingLoop)->Unit(benchmark::kMillisecond);

void BM_LuaCountingLoopBaseline(benchmark::State& state) {
  LuaFunctions lua;
  if (!lua.ok()) state.SkipWithError("the Lua code did not load");
  for (auto _ : state) benchmark::DoNotOptimize(lua.Call(2, kLoopCount));
}
BENCHMARK(BM_LuaCountingLoopBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
