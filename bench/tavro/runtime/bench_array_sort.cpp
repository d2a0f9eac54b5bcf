// The library's Array.Sort of 100,000 ints (comb sort, compiled from the
// embedded library and run in the interpreter) against std::sort and Lua
// 5.3's table.sort of the same numbers, in the same run. No target: the
// library fixes the algorithm; the ratios are for the record.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <lua.hpp>
#include <vector>

#include "foundation/log.h"
#include "lua/support/lua_session.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/containers/script_array.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/support/tree_builder.h"

namespace {

using namespace tavro_test;

constexpr int32_t kCount = 100000;
const bpType kInt(TypeKind::Int);
const bpType kVoid(TypeKind::Void);

// A linear congruential sequence in wrapping 32-bit arithmetic, which the
// script computes the same way.
std::vector<int32_t> Numbers() {
  // The seed itself is not stored. The first element is 12345 * 1103515245 + 12345, which wraps to
  // 3554416254 and is stored as -740551042. The sum stays unsigned because signed overflow would
  // be undefined in C++.
  std::vector<int32_t> out;
  uint32_t x = 12345;
  for (int32_t i = 0; i < kCount; ++i) {
    x = x * 1103515245u + 12345u;
    out.push_back(static_cast<int32_t>(x));
  }
  return out;
}

void BM_StdSortBaseline(benchmark::State& state) {
  const std::vector<int32_t> numbers = Numbers();
  for (auto _ : state) {
    state.PauseTiming();
    // std::sort works in place, so without a fresh copy every iteration after the first would time
    // already sorted input.
    std::vector<int32_t> v = numbers;
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_StdSortBaseline)->Unit(benchmark::kMillisecond);

void BM_LuaTableSort(benchmark::State& state) {
  const std::vector<int32_t> numbers = Numbers();
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_getglobal(L, "table");
  lua_getfield(L, -1, "sort");
  const int sort = lua_gettop(L);
  for (auto _ : state) {
    state.PauseTiming();
    // lua_pcall consumes the function and its argument, so each iteration pushes a new copy from
    // the fixed index, followed by a new unsorted table.
    lua_pushvalue(L, sort);
    lua_createtable(L, kCount, 0);
    for (int32_t i = 0; i < kCount; ++i) {
      lua_pushinteger(L, numbers[size_t(i)]);
      lua_rawseti(L, -2, i + 1);
    }
    state.ResumeTiming();
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) state.SkipWithError("table.sort failed");
  }
  lua_close(L);
}
BENCHMARK(BM_LuaTableSort)->Unit(benchmark::kMillisecond);

// An operator in the tree is a method call on its left operand: Op(a, "Add", b) builds a.Add(b).
INode* Op(INode* left, const char* op, INode* right) { return Call(Member(left, op), {right}); }

// Bench.data := the numbers; Bench.data.Sort().
ClassDef* BenchClass() {
  const bpType ints = ArrayT(kInt);
  ClassDef* c = Class("Bench");
  c->fields = {Field("data", &ints, nullptr, true)};
  INode* data = Member(Var("Bench"), "data");
  // Fill assigns a new array before adding, so repeated calls do not append to the last run's
  // numbers. Its loop has to add exactly kCount values, i from 0 to 99999, or the comparison with
  // Numbers() in BM_LibraryArraySort fails.
  c->functions = {
      StaticFunction(
          "Fill", kVoid, {},
          Block({Assign(Member(Var("Bench"), "data"), New(ints)), Define("x", new bpType(kInt), Int(12345)),
                 For({Define("i", new bpType(kInt), Int(0))}, Op(Var("i"), "Le", Int(kCount)),
                     Assign(Var("i"), Op(Var("i"), "Add", Int(1))),
                     Block({Assign(Var("x"), Op(Op(Var("x"), "Mul", Int(1103515245)), "Add", Int(12345))),
                            Call(Member(Member(Var("Bench"), "data"), "Add"), {Var("x")})}))})),
      StaticFunction("Sort", kVoid, {}, Block({Call(Member(data, "Sort"), {})}))};
  return c;
}

// Searches the class table, not the tree, since the tree is already deleted when this is called;
// Bench must be in the table by then. Gives null when no function has the name.
FunctionDef* Named(const char* name) {
  for (FunctionDef* f : ScriptClassTable().Lookup("Bench")->functions)
    if (f->name == name) return f;
  return nullptr;
}

void BM_LibraryArraySort(benchmark::State& state) {
  const int32_t savedLevel = LogLevel;
  SetLogLevel(kLogError);
  ClearVarNodeIndex();
  luatest::TLuaSession session;
  InstallTavroRuntime();
  DeclareBuiltins(session.Db());
  ClassDef* bench = BenchClass();
  LoadCompiledScriptTexts({CodeText({bench})});
  delete bench;
  const FunctionDef* fill = Named("Fill");
  const FunctionDef* sort = Named("Sort");
  const VariableDef* data = nullptr;
  for (const VariableDef* v : ScriptClassTable().Lookup("Bench")->fields)
    if (v->name == "data") data = v;
  if (fill == nullptr || sort == nullptr || fill->code == 0 || sort->code == 0 || data == nullptr) {
    state.SkipWithError("the bench script did not compile");
  } else {
    // The reference is sorted once, outside the timed loop, from the sequence that Fill recomputes
    // in the script.
    std::vector<int32_t> expected = Numbers();
    std::sort(expected.begin(), expected.end());
    for (auto _ : state) {
      state.PauseTiming();
      // Sort changes the array in place, so the script refills it with the clock stopped.
      CallScriptFunction(fill->code, {});
      state.ResumeTiming();
      CallScriptFunction(sort->code, {});
    }
    // The static address is that of the slot holding the array pointer. It is read after the loop
    // because each Fill puts another array there, so the check covers the last iteration's result.
    const auto* sorted = *reinterpret_cast<IntArray* const*>(data->staticAddress);
    if (sorted == nullptr || sorted->storage != expected) state.SkipWithError("the library's sort disagrees");
  }
  // Reached on the failure path too, since the tables and the log level outlive this function.
  // Scripts are unloaded before the runtime is uninstalled, and the session, a local, is destroyed
  // only after all of these calls.
  UnloadScripts();
  TypeKeywordTable().Clear();
  UninstallTavroRuntime();
  ClearVarNodeIndex();
  SetLogLevel(savedLevel);
}
BENCHMARK(BM_LibraryArraySort)->Unit(benchmark::kMillisecond);

}  // namespace
