// The run time's costs, each against a baseline in the same run:
// - a strong and a released reference through an interface pointer against
//   a plain increment and decrement of a word (each a call, as compiled code
//   makes them);
// - an empty script Update reached through its trampoline, as the engine
//   calls it, against Interpret of the same code;
// - a call-heavy program compiled from a tree (virtual calls, objects made
//   and released, a closure called) against the same program in Lua 5.3.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <lua.hpp>
#include <vector>

#include "foundation/log.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/class_records.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/containers/struct_header.h"
#include "tavro/runtime/core/behaviours.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/object_counts.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/tree_builder.h"

namespace {

using namespace tavro_test;

const bpType kInt(TypeKind::Int);
const bpType kVoid(TypeKind::Void);

TavroWord Nothing(TavroWord, TavroWord) { return 0; }

// An object with an interface table 16 bytes in.
struct TwoTables {
  TavroObjectLocator primary, atSixteen;
  TavroWord primaryWords[2], ifaceWords[2];
  alignas(16) unsigned char object[32] = {};
  TwoTables() {
    atSixteen.offset = 16;
    primaryWords[0] = reinterpret_cast<TavroWord>(&primary);
    primaryWords[1] = reinterpret_cast<TavroWord>(&Nothing);
    ifaceWords[0] = reinterpret_cast<TavroWord>(&atSixteen);
    ifaceWords[1] = reinterpret_cast<TavroWord>(&Nothing);
    auto* s = reinterpret_cast<Struct*>(object);
    s->vtable = primaryWords + 1;
    s->refWord = 1;
    const TavroWord* iface = ifaceWords + 1;
    std::memcpy(object + 16, &iface, sizeof iface);
  }
  TavroWord Interface() { return reinterpret_cast<TavroWord>(object) + 16; }
};

__attribute__((noinline)) void PlainIncrement(uint32_t* word) { ++*word; }
__attribute__((noinline)) void PlainDecrement(uint32_t* word) {
  if (--*word == 0) benchmark::DoNotOptimize(word);
}

void BM_PlainCountBaseline(benchmark::State& state) {
  uint32_t word = 1;
  for (auto _ : state) {
    PlainIncrement(&word);
    PlainDecrement(&word);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainCountBaseline);

// A small object's memory and its release: the run time's entries, which
// count it against the scripts' ceiling, and the C heap's, which do not.
void BM_ObjectMemoryCallocBaseline(benchmark::State& state) {
  for (auto _ : state) {
    void* memory = std::calloc(1, 32);
    benchmark::DoNotOptimize(memory);
    std::free(memory);
  }
}
BENCHMARK(BM_ObjectMemoryCallocBaseline);

void BM_ObjectMemoryThroughTheRunTime(benchmark::State& state) {
  for (auto _ : state) {
    void* memory = AllocateObjectMemory(32);
    benchmark::DoNotOptimize(memory);
    FreeObjectMemory(memory);
  }
}
BENCHMARK(BM_ObjectMemoryThroughTheRunTime);

void BM_CountsThroughAnInterfacePointer(benchmark::State& state) {
  InstallTavroRuntime();
  TwoTables t;
  const TavroWord pointer = t.Interface();
  for (auto _ : state) {
    StructIncref(pointer);  // the natives compiled code calls
    StructDeref(pointer);
    benchmark::ClobberMemory();
  }
  UninstallTavroRuntime();
}
BENCHMARK(BM_CountsThroughAnInterfacePointer);

// The same straight through the installed entries, without the compiler's
// word natives in front: what the run time's own part costs.
void BM_CountsThroughTheRunTimeEntries(benchmark::State& state) {
  TwoTables t;
  const TavroWord pointer = t.Interface();
  for (auto _ : state) {
    IncrefObject(pointer);
    DerefObject(pointer);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CountsThroughTheRunTimeEntries);

// Scripts loaded once for the process, with the run time installed.
class Loaded {
 public:
  Loaded() {
    SetLogLevel(kLogWarning);
    InstallTavroRuntime();
    builtins_.AddBuiltinClass(NewBehaviourClass(BehaviourKind::kGame));
    CheckContext ctx;
    for (auto it = TypeTable().begin(); it != TypeTable().end(); ++it)
      if (it.value() != nullptr) it.value()->Resolve(ctx);
    std::vector<INode*> nodes = Program();
    std::string text = CodeText(nodes);
    for (INode* n : nodes) delete n;
    LoadCompiledScriptTexts({text});
  }
  ~Loaded() {
    ForgetLoadedScripts();
    ClearVarNodeIndex();
    UninstallTavroRuntime();
  }
  static Loaded& Get() {
    static Loaded loaded;
    return loaded;
  }
  TavroWord Code(const std::string& cls, const std::string& name) {
    ClassDef* c = ScriptClassTable().Lookup(cls);
    if (c == nullptr) return 0;
    for (FunctionDef* f : c->functions)
      if (f->name == name) return f->code;
    return 0;
  }

 private:
  static INode* Op(INode* l, const char* op, INode* r) { return Call(Member(l, op), {r}); }
  static std::vector<INode*> Program() {
    // class Idle : GameBehaviour { override void Update(int delta) {} }
    ClassDef* idle = Class("Idle", {"GameBehaviour"});
    FunctionDef* update = Method("Update", "Idle", kVoid, {Param("delta", kInt)}, Block({}));
    update->isOverride = 1;
    idle->functions = {update};
    // class Shape { virtual int Area() { return 0; } }
    // class Sq : Shape { int side; override int Area() { return side + 1; } }
    ClassDef* shape = Class("Shape");
    FunctionDef* area = Method("Area", "Shape", kInt, {}, Block({Return(Int(0))}));
    area->isVirtual = 1;
    shape->functions = {area};
    ClassDef* sq = Class("Sq", {"Shape"});
    sq->fields = {Field("side", &kInt, Int(0))};
    FunctionDef* sqArea =
        Method("Area", "Sq", kInt, {}, Block({Return(Op(Member(Var("this"), "side"), "Add", Int(1)))}));
    sqArea->isOverride = 1;
    sq->functions = {sqArea};
    // static int Run(int n) {
    //   int k = 3; Func<int,int> add = x => x + k; int total = 0; int i = 0;
    //   while (i < n) { Sq q = new Sq(); q.side = 1; Shape s = q; total = add(total) + s.Area(); i = i + 1; }
    //   return total; }
    FunctionNode* add = Lambda({Param("x", kInt)}, Block({Return(Op(Var("x"), "Add", Var("k")))}));
    add->captures = {new bpCapture("k", false, 0)};
    ClassDef* p = Class("P");
    auto let = [](const char* name, const bpType& t, INode* init) { return Define(name, new bpType(t), init); };
    p->functions = {
        Method("MakeIdle", "P", ClassT("GameBehaviour"), {},
               Block({let("g", ClassT("Game"), Null()),
                      let("b", ClassT("GameBehaviour"), New(ClassT("Idle"), {Var("g")})), Return(Var("b"))})),
        StaticFunction(
            "Run", kInt, {Param("n", kInt)},
            Block({let("k", kInt, Int(3)), let("add", FuncT(TypeKind::Func, {kInt, kInt}), add),
                   let("total", kInt, Int(0)), let("i", kInt, Int(0)),
                   While(Op(Var("i"), "Le", Var("n")),
                         Block({let("q", ClassT("Sq"), New(ClassT("Sq"))), Assign(Member(Var("q"), "side"), Int(1)),
                                let("s", ClassT("Shape"), Var("q")),
                                Assign(Var("total"),
                                       Op(Call(Var("add"), {Var("total")}), "Add", Call(Member(Var("s"), "Area"), {}))),
                                Assign(Var("i"), Op(Var("i"), "Add", Int(1)))})),
                   Return(Var("total"))})),
    };
    p->functions[0]->isStatic = 1;
    return {idle, shape, sq, p};
  }
  TavroBuiltins builtins_;
};

void BM_EmptyUpdateInterpretBaseline(benchmark::State& state) {
  Loaded& l = Loaded::Get();
  const TavroWord b = CallScriptFunction(l.Code("P", "MakeIdle"), {});
  const TavroWord code = l.Code("Idle", "Update");
  if (b == 0 || code == 0) state.SkipWithError("the program did not load");
  for (auto _ : state) benchmark::DoNotOptimize(Interpret(code, {b, 16}).e);
  StructDeref(b);
}
BENCHMARK(BM_EmptyUpdateInterpretBaseline);

void BM_EmptyUpdateThroughItsTrampoline(benchmark::State& state) {
  Loaded& l = Loaded::Get();
  const TavroWord b = CallScriptFunction(l.Code("P", "MakeIdle"), {});
  if (b == 0) state.SkipWithError("the program did not load");
  using Hook = TavroWord (*)(TavroWord, TavroWord);
  const auto update = b != 0 ? reinterpret_cast<Hook>((*reinterpret_cast<const TavroWord* const*>(b))[3]) : nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(update(b, 16));
  StructDeref(b);
}
BENCHMARK(BM_EmptyUpdateThroughItsTrampoline);

constexpr lua_Integer kRounds = 100000;

const char* const kLuaProgram =
    "local Shape = {} Shape.__index = Shape\n"
    "function Shape.Area(self) return 0 end\n"
    "local Sq = setmetatable({}, Shape) Sq.__index = Sq\n"
    "function Sq.Area(self) return self.side + 1 end\n"
    "return function(n)\n"
    "  local k = 3\n"
    "  local add = function(x) return x + k end\n"
    "  local total, i = 0, 0\n"
    "  while i < n do\n"
    "    local q = setmetatable({side = 0}, Sq)\n"
    "    q.side = 1\n"
    "    local s = q\n"
    "    total = add(total) + s:Area()\n"
    "    i = i + 1\n"
    "  end\n"
    "  return total\n"
    "end\n";

void BM_CallHeavyLuaBaseline(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, kLuaProgram) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    state.SkipWithError("the Lua program did not load");
  }
  for (auto _ : state) {
    lua_pushvalue(L, 1);
    lua_pushinteger(L, kRounds);
    lua_call(L, 1, 1);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  lua_close(L);
}
BENCHMARK(BM_CallHeavyLuaBaseline)->Unit(benchmark::kMillisecond);

void BM_CallHeavyCompiled(benchmark::State& state) {
  Loaded& l = Loaded::Get();
  const TavroWord run = l.Code("P", "Run");
  if (run == 0) state.SkipWithError("the program did not load");
  // Both compute 5 per round.
  if (run != 0 && CallScriptFunction(run, {10}) != 50) state.SkipWithError("the program computes something else");
  for (auto _ : state) benchmark::DoNotOptimize(CallScriptFunction(run, {static_cast<TavroWord>(kRounds)}));
}
BENCHMARK(BM_CallHeavyCompiled)->Unit(benchmark::kMillisecond);

double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The two above in alternation within one benchmark, as this thread's
// processor time, so that a loaded machine weighs on both alike: counter
// "ratio" is the compiled program's time over Lua's.
void BM_CallHeavyAgainstLua(benchmark::State& state) {
  Loaded& l = Loaded::Get();
  const TavroWord run = l.Code("P", "Run");
  if (run == 0 || CallScriptFunction(run, {10}) != 50) state.SkipWithError("the program did not load or computes else");
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, kLuaProgram) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    state.SkipWithError("the Lua program did not load");
  }
  double ours = 0, lua = 0;
  for (auto _ : state) {
    const double t0 = ThreadMs();
    benchmark::DoNotOptimize(CallScriptFunction(run, {static_cast<TavroWord>(kRounds)}));
    const double t1 = ThreadMs();
    state.PauseTiming();
    lua_pushvalue(L, 1);
    lua_pushinteger(L, kRounds);
    lua_call(L, 1, 1);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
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
BENCHMARK(BM_CallHeavyAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
