// Loading a generated script set of about 1 MB of code text, as the game's
// script blocks hold it, against zlib inflating the same packed bytes in
// the same run. BM_LoadScriptSet is the whole load; BM_LoadScriptPhases
// runs the same pipeline step by step and reports each phase's time per
// load (unpack, read, check, generate and link, static constructors) as
// counters, so their shares can be read off one run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/generator.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/test_runtime.h"
#include "tavro/support/tree_builder.h"
#include "script_set.h"

using namespace tavro_test;

namespace {

constexpr size_t kScriptSetBytes = 1 << 20;

// The code texts of the set, one class per block, until they reach the size.
struct ScriptSet {
  std::vector<std::string> texts;
  std::vector<std::string> packed;  // each block's zlib stream
  std::vector<uLongf> streamSizes;  // and the size it inflates to
  size_t textBytes = 0;
};

const ScriptSet& TheScriptSet() {
  static const ScriptSet set = [] {
    ScriptSet s;
    TavroBuiltins builtins;
    for (int32_t k = 0; s.textBytes < kScriptSetBytes; ++k) {
      ClassDef* c = MakeScriptSetClass(k);
      std::string stream, error;
      WriteNodeStream({c}, stream, error);
      delete c;
      s.texts.push_back(PackCodeText(stream));
      s.textBytes += s.texts.back().size();
      // The baseline's input: the same stream packed by zlib.
      uLongf bound = compressBound(stream.size());
      std::string z(bound, '\0');
      compress(reinterpret_cast<Bytef*>(z.data()), &bound, reinterpret_cast<const Bytef*>(stream.data()),
               stream.size());
      z.resize(bound);
      s.packed.push_back(std::move(z));
      s.streamSizes.push_back(stream.size());
    }
    return s;
  }();
  return set;
}

// The built-ins and the test run time of one load.
class LoadContext {
 public:
  // The level-3 listing of every generated function is not measured.
  LoadContext() {
    SetLogLevel(kLogWarning);
    ClearVarNodeIndex();
  }
  ~LoadContext() {
    ForgetLoadedScripts();
    ClearVarNodeIndex();
  }

 private:
  TavroBuiltins builtins_;
  TestRuntime runtime_;
};

bool LoadedWhole(size_t classes) {
  if (loadedScriptClasses.size() != classes) return false;
  for (ClassDef* c : loadedScriptClasses)
    if (c->staticConstructor == nullptr || c->staticConstructor->code == 0) return false;
  return true;
}

void BM_LoadScriptSet(benchmark::State& state) {
  const ScriptSet& set = TheScriptSet();
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto load = std::make_unique<LoadContext>();
      state.ResumeTiming();
      LoadCompiledScriptTexts(set.texts);
      state.PauseTiming();
      if (!LoadedWhole(set.texts.size())) state.SkipWithError("the script set did not load");
    }
    state.ResumeTiming();
  }
  state.counters["text_bytes"] = static_cast<double>(set.textBytes);
  state.counters["classes"] = static_cast<double>(set.texts.size());
}
BENCHMARK(BM_LoadScriptSet)->Unit(benchmark::kMillisecond);

void BM_LoadScriptPhases(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const ScriptSet& set = TheScriptSet();
  double unpack = 0, read = 0, check = 0, generate = 0, statics = 0;
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto load = std::make_unique<LoadContext>();
      state.ResumeTiming();
      const auto t0 = Clock::now();
      std::string stream;
      for (const std::string& text : set.texts) {
        UnpackCodeText(text, stream);
        benchmark::DoNotOptimize(stream.data());
      }
      const auto t1 = Clock::now();
      CompileResult run;
      for (const std::string& text : set.texts) {
        std::vector<INode*> nodes;
        ReadCodeText(text, nodes);
        for (INode* n : nodes) run.classes.push_back(static_cast<ClassDef*>(n));
      }
      for (ClassDef* c : run.classes) {
        loadedScriptClasses.push_back(c);
        ScriptClassTable().GetOrInsert(c->name) = c;
      }
      const auto t2 = Clock::now();
      auto ctx = std::make_unique<CheckContext>();
      const bool clean = RunCompilePhases(run, *ctx);
      const auto t3 = Clock::now();
      x86GeneratorFactory factory;
      if (clean) GenerateRunCode(run.classes, factory);
      const auto t4 = Clock::now();
      for (ClassDef* c : run.classes)
        if (c->staticConstructor != nullptr && c->staticConstructor->code != 0)
          RunGuardedScript([&] { Interpret(c->staticConstructor->code); });
      const auto t5 = Clock::now();
      state.PauseTiming();
      if (!clean || !LoadedWhole(set.texts.size())) state.SkipWithError("the script set did not load");
      // Reading includes its own unpacking.
      unpack += ms(t0, t1);
      read += ms(t1, t2);
      check += ms(t2, t3);
      generate += ms(t3, t4);
      statics += ms(t4, t5);
    }
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["unpack_ms"] = unpack / n;
  state.counters["read_ms"] = read / n;
  state.counters["check_ms"] = check / n;
  state.counters["generate_link_ms"] = generate / n;
  state.counters["static_ctors_ms"] = statics / n;
}
BENCHMARK(BM_LoadScriptPhases)->Unit(benchmark::kMillisecond);

// zlib inflating every block's packed stream.
void BM_InflateScriptSetBaseline(benchmark::State& state) {
  const ScriptSet& set = TheScriptSet();
  std::string out;
  for (auto _ : state) {
    for (size_t i = 0; i < set.packed.size(); ++i) {
      uLongf size = set.streamSizes[i];
      out.resize(size);
      if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(set.packed[i].data()),
                     set.packed[i].size()) != Z_OK)
        state.SkipWithError("inflate failed");
      benchmark::DoNotOptimize(out.data());
    }
  }
}
BENCHMARK(BM_InflateScriptSetBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
