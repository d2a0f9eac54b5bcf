// The compiled scripts' share of the player's start-up, in one run: the
// built-in declarations on the game fixture's schema, against loading the
// generated 1 MB script set against those declarations.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../script_set.h"
#include "foundation/log.h"
#include "lua/support/lua_session.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"

namespace {

using namespace tavro_test;

// Times two steps of script start-up apart from each other: declaring the built-ins from a
// session's database, and loading generated class texts on top of them. Each iteration declares
// and later unloads again, so the next one can declare afresh. The first benchmark times the
// declaring; the second moves it into a pause and times the load.
constexpr size_t kScriptSetBytes = 1 << 20;

// Generated on the first call and kept, so the repeated runs the library makes to settle its
// iteration count reuse the same texts.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = ScriptSetTexts(kScriptSetBytes);
  return texts;
}

// The run time installed around a benchmark, as start-up does.
class Installed {
 public:
  Installed() {
    SetLogLevel(kLogWarning);
    ClearVarNodeIndex();
    InstallTavroRuntime();
  }
  ~Installed() {
    UninstallTavroRuntime();
    ClearVarNodeIndex();
  }
};

void BM_DeclareBuiltins(benchmark::State& state) {
  luatest::TLuaSession session;
  // Declared after the session and so destroyed before it: the run time is uninstalled while the
  // session's database still exists.
  Installed installed;
  for (auto _ : state) {
    DeclareBuiltins(session.Db());
    state.PauseTiming();
    if (TypeTable().Lookup("GameBehaviour") == nullptr) state.SkipWithError("the built-ins were not declared");
    UnloadScripts();
    TypeKeywordTable().Clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeclareBuiltins)->Unit(benchmark::kMillisecond);

void BM_LoadScriptSetOnTheBuiltins(benchmark::State& state) {
  luatest::TLuaSession session;
  Installed installed;
  const std::vector<std::string>& texts = Texts();
  size_t bytes = 0;
  for (const std::string& t : texts) bytes += t.size();
  for (auto _ : state) {
    state.PauseTiming();
    DeclareBuiltins(session.Db());
    state.ResumeTiming();
    LoadCompiledScriptTexts(texts);
    state.PauseTiming();
    // Each text holds one class, so the counts agree when every class has loaded.
    if (loadedScriptClasses.size() != texts.size()) state.SkipWithError("the script set did not load");
    UnloadScripts();
    TypeKeywordTable().Clear();
    state.ResumeTiming();
  }
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LoadScriptSetOnTheBuiltins)->Unit(benchmark::kMillisecond);

}  // namespace
