// Two rows against Lua 5.3 in the same process, each program compiled from a
// tree against the start-up declarations and the same program in Lua:
// - "concat": s = s + "ab", 20,000 times, from the empty string;
// - "int_map": 20,000 int keys (i * 7, so Lua keeps them in its hash part)
//   set in a Map<int,int>, then each read back and summed.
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

const char* const kLuaConcat =
    "return function(n)\n"
    "  local s, i = '', 0\n"
    "  while i < n do s = s .. 'ab' i = i + 1 end\n"
    "  return #s\n"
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
    if (std::string(which) == "concat") {
      body = {let("s", stringType, Str("")), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")), Block({Assign(Var("s"), Op(Var("s"), "Add", Str("ab"))), next()})),
              Return(Call(Member(Var("s"), "Len"), {}))};
    } else {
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
    }
    ClassDef* p = Class("Row");
    p->functions = {StaticFunction("Run", intType, {Param("n", intType)}, Block(std::move(body)))};
    LoadCompiledScriptTexts({CodeText({p})});
    delete p;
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
};

lua_Integer LuaRun(lua_State* L, lua_Integer n) {
  lua_pushvalue(L, 1);
  lua_pushinteger(L, n);
  lua_call(L, 1, 1);
  const lua_Integer v = lua_tointeger(L, -1);
  lua_pop(L, 1);
  return v;
}

void AgainstLua(benchmark::State& state, const char* which, const char* luaProgram) {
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
  } else if (static_cast<int32_t>(CallScriptFunction(run, {50})) != LuaRun(L, 50)) {
    state.SkipWithError("the program computes something else");
  }
  double ours = 0, lua = 0;
  for (auto _ : state) {
    const double t0 = ThreadMs();
    benchmark::DoNotOptimize(CallScriptFunction(run, {static_cast<TavroWord>(kRounds)}));
    const double t1 = ThreadMs();
    state.PauseTiming();
    benchmark::DoNotOptimize(LuaRun(L, kRounds));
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

}  // namespace
