// The basic kinds' natives against what they wrap, each pair in one run:
// - string Add and IndexOf through their typed entries (as compiled code
//   calls them) against the same std::string operations;
// - a string-heavy program compiled from a tree (concatenation, IndexOf,
//   Split, Replace, ToString) against the same program in Lua 5.3.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <new>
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
#include "tavro/runtime/registry/native_registry.h"
#include "tavro/support/tree_builder.h"

namespace {

using namespace tavro_test;

// Overloads are told apart by parameter count and by a string in the second position. The count
// includes the receiver, so a one-argument method is looked up with 2. The count is compared
// before params[1] is read, so pass at least 2. The method list ends at a null name.
const NativeMethod* StringRecord(const char* name, int32_t count) {
  for (const NativeMethod* m = NativeClasses()[0].methods; m->name != nullptr; ++m)
    if (std::string(m->name) == name && RecordCount(m->params) == count && m->params[1].type == tc::String) return m;
  return nullptr;
}

// The operands have 40 and 34 characters. Their 74-character sum is too long for the small-string
// buffer of the common standard libraries, so building it includes a heap allocation.
const std::string kLeft = "a line of dialogue that the player reads";
const std::string kRight = ", and a second part appended to it";

void BM_StdStringAddBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::string sum = kLeft + kRight;
    benchmark::DoNotOptimize(sum.data());
  }
}
BENCHMARK(BM_StdStringAddBaseline);

void BM_StringAddThroughItsEntry(benchmark::State& state) {
  const NativeMethod* add = StringRecord("Add", 2);
  if (add == nullptr) state.SkipWithError("no string Add");
  using Entry = TavroWord (*)(TavroWord, TavroWord, TavroWord);
  // The entry may stay null here: after SkipWithError the loop below runs no iterations, so it is
  // not called.
  const auto entry = add != nullptr ? reinterpret_cast<Entry>(add->native.entry) : nullptr;
  // Raw storage, because the entry constructs its result in the place it is given; a live
  // std::string here would be overwritten without being destroyed.
  alignas(std::string) unsigned char place[sizeof(std::string)];
  for (auto _ : state) {
    // The place for the result comes first, then the addresses of the two operands. The returned
    // word is used as the address of the finished string.
    const TavroWord made = entry(reinterpret_cast<TavroWord>(place), reinterpret_cast<TavroWord>(&kLeft),
                                 reinterpret_cast<TavroWord>(&kRight));
    benchmark::DoNotOptimize(reinterpret_cast<std::string*>(made)->data());
    // Nothing else destroys a string built in raw storage; without this call each iteration would
    // leak its buffer, and the baseline's string is destroyed in every iteration too.
    reinterpret_cast<std::string*>(made)->~basic_string();
  }
}
BENCHMARK(BM_StringAddThroughItsEntry);

// The needle starts at index 62 and no earlier character is a 'b', so a search passes over most of
// the text without a partial match.
const std::string kHaystack = "the keeper walks to the lighthouse door and opens it with the brass key";
const std::string kNeedle = "brass";

void BM_StdStringFindBaseline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kHaystack.find(kNeedle));
}
BENCHMARK(BM_StdStringFindBaseline);

void BM_StringIndexOfThroughItsEntry(benchmark::State& state) {
  const NativeMethod* indexOf = StringRecord("IndexOf", 2);
  // IndexOf returns its result in a word, so its entry takes no place argument, unlike Add's.
  if (indexOf == nullptr) state.SkipWithError("no string IndexOf");
  using Entry = TavroWord (*)(TavroWord, TavroWord);
  const auto entry = indexOf != nullptr ? reinterpret_cast<Entry>(indexOf->native.entry) : nullptr;
  for (auto _ : state)
    benchmark::DoNotOptimize(entry(reinterpret_cast<TavroWord>(&kHaystack), reinterpret_cast<TavroWord>(&kNeedle)));
}
BENCHMARK(BM_StringIndexOfThroughItsEntry);

// With 20,000 rounds the total is 797,780, which fits the script's 32-bit int.
constexpr lua_Integer kRounds = 20000;

// Each round makes "item<i>,alpha,beta", finds "beta", splits at commas,
// replaces every "a" and adds the position and two lengths.
const char* const kLuaProgram =
    "local function split(s, sep)\n"
    "  local out, start = {}, 1\n"
    "  while true do\n"
    "    local p = string.find(s, sep, start, true)\n"
    "    if not p then out[#out + 1] = string.sub(s, start) break end\n"
    "    out[#out + 1] = string.sub(s, start, p - 1)\n"
    "    start = p + 1\n"
    "    if start > #s then break end\n"
    "  end\n"
    "  return out\n"
    "end\n"
    "return function(n)\n"
    "  local total, i = 0, 0\n"
    "  while i < n do\n"
    "    local s = 'item' .. tostring(i)\n"
    "    s = s .. ',alpha,beta'\n"
    "    local at = string.find(s, 'beta', 1, true) - 1\n"
    "    local parts = split(s, ',')\n"
    "    local r = string.gsub(s, 'a', 'A')\n"
    "    total = total + at + #r + #parts[2]\n"
    "    i = i + 1\n"
    "  end\n"
    "  return total\n"
    "end\n";

INode* Op(INode* l, const char* op, INode* r) { return Call(Member(l, op), {r}); }
INode* On(INode* receiver, const char* name, std::vector<INode*> args = {}) {
  return Call(Member(receiver, name), std::move(args));
}

// The same program compiled against the start-up declarations.
class Program {
 public:
  // The runtime is installed and the built-ins declared before the tree is compiled, because the
  // program calls built-in string, int and array methods.
  Program() {
    SetLogLevel(kLogWarning);
    ClearVarNodeIndex();
    InstallTavroRuntime();
    DeclareBuiltins(session_.Db());
    const bpType intType(TypeKind::Int), stringType(TypeKind::String);
    // Gives every Define a bpType of its own instead of a pointer to one of the constructor's
    // locals.
    auto let = [](const char* name, const bpType& t, INode* init) { return Define(name, new bpType(t), init); };
    ClassDef* p = Class("Strings");
    // Round 0 makes "item0,alpha,beta": "beta" is at 12, the replaced string keeps its 16
    // characters and the second part, "alpha", has 5, so the total grows by 33. Index 1 here is
    // Lua's parts[2], and the Lua program subtracts 1 from its position to count from 0 as well.
    p->functions = {StaticFunction(
        "Run", intType, {Param("n", intType)},
        Block({let("total", intType, Int(0)), let("i", intType, Int(0)),
               While(Op(Var("i"), "Le", Var("n")),
                     Block({let("s", stringType, Op(Str("item"), "Add", On(Var("i"), "ToString"))),
                            Assign(Var("s"), Op(Var("s"), "Add", Str(",alpha,beta"))),
                            let("at", intType, On(Var("s"), "IndexOf", {Str("beta")})),
                            let("parts", ArrayT(stringType), On(Var("s"), "Split", {Str(",")})),
                            let("r", stringType, On(Var("s"), "Replace", {Str("a"), Str("A")})),
                            Assign(Var("total"), Op(Op(Op(Var("total"), "Add", Var("at")), "Add", On(Var("r"), "Len")),
                                                    "Add", On(Index(Var("parts"), Int(1)), "Len"))),
                            Assign(Var("i"), Op(Var("i"), "Add", Int(1)))})),
               Return(Var("total"))}))};
    LoadCompiledScriptTexts({CodeText({p})});
    delete p;
    // The code is taken from the class table after loading, as the tree is gone. run_ stays 0 if
    // the class or the function is absent, which the benchmark reports as a failed load.
    if (ClassDef* c = ScriptClassTable().Lookup("Strings"))
      for (FunctionDef* f : c->functions)
        if (f->name == "Run") run_ = f->code;
  }
  // The body runs before the members are destroyed, so session_ still exists while the scripts are
  // unloaded and the runtime is uninstalled.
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

// Expects the program's function at stack index 1. The call consumes the copy and the argument,
// and the result is popped, so the stack is left as it was and the next call finds the function
// again.
lua_Integer LuaRun(lua_State* L, lua_Integer n) {
  lua_pushvalue(L, 1);
  lua_pushinteger(L, n);
  lua_call(L, 1, 1);
  const lua_Integer v = lua_tointeger(L, -1);
  lua_pop(L, 1);
  return v;
}

void BM_StringHeavyLuaBaseline(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // The chunk only returns a function. Running it once leaves that function at index 1, where
  // LuaRun looks for it, and keeps compilation out of the timing.
  if (luaL_loadstring(L, kLuaProgram) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
    state.SkipWithError("the Lua program did not load");
  for (auto _ : state) benchmark::DoNotOptimize(LuaRun(L, kRounds));
  lua_close(L);
}
BENCHMARK(BM_StringHeavyLuaBaseline)->Unit(benchmark::kMillisecond);

void BM_StringHeavyCompiled(benchmark::State& state) {
  // Loaded for this benchmark only: the start-up benchmarks declare the
  // built-ins themselves.
  Program program;
  const TavroWord run = program.Run();
  if (run == 0) state.SkipWithError("the program did not load");
  // Both programs compute the same total.
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_loadstring(L, kLuaProgram);
  lua_pcall(L, 0, 1, 0);
  // Fifty rounds suffice to compare the programs before timing: ten with a one-digit number add 33
  // each and forty with two digits add 35 each, 1730 in all.
  const lua_Integer want = LuaRun(L, 50);
  lua_close(L);
  // The script's int comes back in a wider word, so it is narrowed to 32 bits before the
  // comparison.
  if (run != 0 && static_cast<int32_t>(CallScriptFunction(run, {50})) != want)
    state.SkipWithError("the program computes something else");
  for (auto _ : state) benchmark::DoNotOptimize(CallScriptFunction(run, {static_cast<TavroWord>(kRounds)}));
}
BENCHMARK(BM_StringHeavyCompiled)->Unit(benchmark::kMillisecond);

}  // namespace
