// Rows against Lua 5.3 in the same process, each program compiled from a
// tree against the start-up declarations and the same program in Lua:
// - "concat": s = s + "ab", 20,000 times, from the empty string;
// - "int_map": 20,000 int keys (i * 7, so Lua keeps them in its hash part)
//   set in a Map<int,int>, then each read back and summed;
// - "two_locals": a loop whose arithmetic has no constant operand
//   (total = total + i; other = other - total), 1,000,000 rounds;
// - "int_array": an int array filled with Add, each element changed in
//   place, then summed, 200,000 elements;
// - "calls": a function of two arguments called 1,000,000 times;
// - "fib": the recursive fib(25);
// - "deep": a recursion 100,000 calls deep and back, 10 times;
// - "objects": a small object (one int field) made, written and read, and
//   let go, 200,000 times.
// LuaJIT's interpreter is a far anchor for the same Lua texts:
// `luajit -joff` on them, by hand.
// Counter "ratio" on the compiled rows: their processor time over Lua's
// (this thread's, so that a loaded machine's waits do not count), measured
// in alternation within the benchmark.
#include <benchmark/benchmark.h>

#include <ctime>
#include <lua.hpp>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "lua/support/lua_session.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/support/tree_builder.h"

namespace {

using namespace tavro_test;

double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

constexpr lua_Integer kRounds = 20000;

const char* const kLuaTwoLocals =
    "return function(n)\n"
    "  local total, other, i = 0, 0, 0\n"
    "  while i < n do total = total + i other = other - total i = i + 1 end\n"
    "  return total + other\n"
    "end\n";

const char* const kLuaIntArray =
    "return function(n)\n"
    "  local a, i, total = {}, 0, 0\n"
    "  while i < n do a[#a + 1] = i i = i + 1 end\n"
    "  i = 0\n"
    "  while i < n do a[i + 1] = a[i + 1] + i i = i + 1 end\n"
    "  i = 0\n"
    "  while i < n do total = total + a[i + 1] i = i + 1 end\n"
    "  return total\n"
    "end\n";

const char* const kLuaCalls =
    "local function add(a, b) return a + b end\n"
    "return function(n)\n"
    "  local total, i = 0, 0\n"
    "  while i < n do total = add(total, i) i = i + 1 end\n"
    "  return total\n"
    "end\n";

const char* const kLuaFib =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
    "return fib\n";

const char* const kLuaDeep =
    "local function depth(n) if n == 0 then return 0 end return depth(n - 1) + 1 end\n"
    "return function(n)\n"
    "  local total, i = 0, 0\n"
    "  while i < 10 do total = total + depth(n) i = i + 1 end\n"
    "  return total\n"
    "end\n";

const char* const kLuaConcat =
    "return function(n)\n"
    "  local s, i = '', 0\n"
    "  while i < n do s = s .. 'ab' i = i + 1 end\n"
    "  return #s\n"
    "end\n";

const char* const kLuaObjects =
    "return function(n)\n"
    "  local total, i = 0, 0\n"
    "  while i < n do local c = {v = 0} c.v = i total = total + c.v i = i + 1 end\n"
    "  return total\n"
    "end\n";

const char* const kLuaIntMap =
    "return function(n)\n"
    "  local m, i, total = {}, 0, 0\n"
    "  while i < n do m[i * 7] = i i = i + 1 end\n"
    "  i = 0\n"
    "  while i < n do total = total + m[i * 7] i = i + 1 end\n"
    "  return total\n"
    "end\n";

INode* Op(INode* l, const char* op, INode* r) { return Call(Member(l, op), {r}); }

// One static function Run(int n) of a class, compiled and loaded.
class Program {
 public:
  explicit Program(const char* which) {
    SetLogLevel(kLogWarning);
    ClearVarNodeIndex();
    InstallTavroRuntime();
    DeclareBuiltins(session_.Db());
    const bpType intType(TypeKind::Int), stringType(TypeKind::String);
    const bpType map = MapT(intType, intType);
    auto let = [](const char* name, const bpType& t, INode* init) { return Define(name, new bpType(t), init); };
    auto next = [] { return Assign(Var("i"), Op(Var("i"), "Add", Int(1))); };
    std::vector<INode*> body;
    std::vector<FunctionDef*> helpers;
    if (std::string(which) == "concat") {
      body = {let("s", stringType, Str("")), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")), Block({Assign(Var("s"), Op(Var("s"), "Add", Str("ab"))), next()})),
              Return(Call(Member(Var("s"), "Len"), {}))};
    } else if (std::string(which) == "int_map") {
      body = {let("m", map, New(map)),
              let("i", intType, Int(0)),
              let("total", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Index(Var("m"), Op(Var("i"), "Mul", Int(7))), Var("i")), next()})),
              Assign(Var("i"), Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Var("total"), Op(Var("total"), "Add", Index(Var("m"), Op(Var("i"), "Mul", Int(7))))),
                           next()})),
              Return(Var("total"))};
    } else if (std::string(which) == "two_locals") {
      body = {let("total", intType, Int(0)), let("other", intType, Int(0)), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Var("total"), Op(Var("total"), "Add", Var("i"))),
                           Assign(Var("other"), Op(Var("other"), "Sub", Var("total"))), next()})),
              Return(Op(Var("total"), "Add", Var("other")))};
    } else if (std::string(which) == "int_array") {
      const bpType array = ArrayT(intType);
      body = {let("a", array, ArrayLiteral({})),
              let("i", intType, Int(0)),
              let("total", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")), Block({Call(Member(Var("a"), "Add"), {Var("i")}), next()})),
              Assign(Var("i"), Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Index(Var("a"), Var("i")), Op(Index(Var("a"), Var("i")), "Add", Var("i"))), next()})),
              Assign(Var("i"), Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Var("total"), Op(Var("total"), "Add", Index(Var("a"), Var("i")))), next()})),
              Return(Var("total"))};
    } else if (std::string(which) == "calls") {
      helpers.push_back(StaticFunction("Add2", intType, {Param("a", intType), Param("b", intType)},
                                       Block({Return(Op(Var("a"), "Add", Var("b")))})));
      body = {let("total", intType, Int(0)), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Var("total"), Call(Member(Var("Row"), "Add2"), {Var("total"), Var("i")})), next()})),
              Return(Var("total"))};
    } else if (std::string(which) == "objects") {
      ClassDef* cell = Class("Cell");
      cell->fields = {Field("v", &intType_)};
      extra_.push_back(cell);
      body = {let("total", intType, Int(0)), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({let("c", ClassT("Cell"), New(ClassT("Cell"))), Assign(Member(Var("c"), "v"), Var("i")),
                           Assign(Var("total"), Op(Var("total"), "Add", Member(Var("c"), "v"))), next()})),
              Return(Var("total"))};
    } else if (std::string(which) == "fib") {
      auto fib = [](INode* n) { return Call(Member(Var("Row"), "Run"), {n}); };
      body = {If(Op(Var("n"), "Le", Int(2)), Block({Return(Var("n"))})),
              Return(Op(fib(Op(Var("n"), "Sub", Int(1))), "Add", fib(Op(Var("n"), "Sub", Int(2)))))};
    } else {
      auto depth = [](INode* n) { return Call(Member(Var("Row"), "Depth"), {n}); };
      helpers.push_back(StaticFunction("Depth", intType, {Param("n", intType)},
                                       Block({If(Op(Var("n"), "Eq", Int(0)), Block({Return(Int(0))})),
                                              Return(Op(depth(Op(Var("n"), "Sub", Int(1))), "Add", Int(1)))})));
      body = {let("total", intType, Int(0)), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Int(10)),
                    Block({Assign(Var("total"), Op(Var("total"), "Add", depth(Var("n")))), next()})),
              Return(Var("total"))};
    }
    ClassDef* p = Class("Row");
    p->functions = {StaticFunction("Run", intType, {Param("n", intType)}, Block(std::move(body)))};
    for (FunctionDef* f : helpers) p->functions.push_back(f);
    std::vector<INode*> classes(extra_.begin(), extra_.end());
    classes.push_back(p);
    LoadCompiledScriptTexts({CodeText(classes)});
    for (INode* c : classes) delete c;
    if (ClassDef* c = ScriptClassTable().Lookup("Row"))
      for (FunctionDef* f : c->functions)
        if (f->name == "Run") run_ = f->code;
  }
  ~Program() {
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
    ClearVarNodeIndex();
  }
  TavroWord Run() const { return run_; }

 private:
  luatest::TLuaSession session_;
  TavroWord run_ = 0;
  const bpType intType_{TypeKind::Int};
  std::vector<ClassDef*> extra_;
};

lua_Integer LuaRun(lua_State* L, lua_Integer n) {
  lua_pushvalue(L, 1);
  lua_pushinteger(L, n);
  lua_call(L, 1, 1);
  const lua_Integer v = lua_tointeger(L, -1);
  lua_pop(L, 1);
  return v;
}

// `rounds` is the argument of the measured runs; the check runs both with
// `check` first.
void AgainstLua(benchmark::State& state, const char* which, const char* luaProgram, lua_Integer rounds = kRounds,
                lua_Integer check = 50) {
  Program program(which);
  const TavroWord run = program.Run();
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, luaProgram) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    state.SkipWithError("the Lua program did not load");
    lua_close(L);
    return;
  }
  if (run == 0) {
    state.SkipWithError("the program did not load");
  } else if (static_cast<int32_t>(CallScriptFunction(run, {static_cast<TavroWord>(check)})) != LuaRun(L, check)) {
    state.SkipWithError("the program computes something else");
  }
  double ours = 0, lua = 0;
  for (auto _ : state) {
    const double t0 = ThreadMs();
    benchmark::DoNotOptimize(CallScriptFunction(run, {static_cast<TavroWord>(rounds)}));
    const double t1 = ThreadMs();
    state.PauseTiming();
    benchmark::DoNotOptimize(LuaRun(L, rounds));
    const double t2 = ThreadMs();
    state.ResumeTiming();
    ours += t1 - t0;
    lua += t2 - t1;
  }
  lua_close(L);
  const double n = static_cast<double>(state.iterations());
  state.counters["tavro_ms"] = ours / n;
  state.counters["lua_ms"] = lua / n;
  state.counters["ratio"] = lua > 0 ? ours / lua : 0;
}

void BM_ConcatAgainstLua(benchmark::State& state) { AgainstLua(state, "concat", kLuaConcat); }
BENCHMARK(BM_ConcatAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_IntMapAgainstLua(benchmark::State& state) { AgainstLua(state, "int_map", kLuaIntMap); }
BENCHMARK(BM_IntMapAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_TwoLocalsAgainstLua(benchmark::State& state) { AgainstLua(state, "two_locals", kLuaTwoLocals, 1000000); }
BENCHMARK(BM_TwoLocalsAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_IntArrayAgainstLua(benchmark::State& state) { AgainstLua(state, "int_array", kLuaIntArray, 200000); }
BENCHMARK(BM_IntArrayAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CallsAgainstLua(benchmark::State& state) { AgainstLua(state, "calls", kLuaCalls, 1000000); }
BENCHMARK(BM_CallsAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FibAgainstLua(benchmark::State& state) { AgainstLua(state, "fib", kLuaFib, 25, 15); }
BENCHMARK(BM_FibAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ObjectsAgainstLua(benchmark::State& state) { AgainstLua(state, "objects", kLuaObjects, 200000); }
BENCHMARK(BM_ObjectsAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

// 100,000 levels deep: past the depth limit the interpreter had.
void BM_DeepRecursionAgainstLua(benchmark::State& state) { AgainstLua(state, "deep", kLuaDeep, 100000, 900); }
BENCHMARK(BM_DeepRecursionAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
