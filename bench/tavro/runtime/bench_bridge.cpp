// An int field of a game object read through the KesObj getter's word
// entry, as compiled code calls it (receiver and field id, one indirect
// call), against TKesObjRef::GetInt on the same handle in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "schema/game_database.h"
#include "schema/schema_data.h"
#include "tavro/runtime/bridge/engine_natives.h"
#include "tavro/runtime/bridge/kes_obj.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/object_counts.h"
#include "support/test_paths.h"

namespace {

// Loads the game once and picks what both benchmarks read: the first row of Characters and the
// first of its int fields whose `stored` is not zero. `field` stays -1 when the load fails or
// there is no such field, and both benchmarks skip on that.
struct Fixture {
  TKestraluneGame game;
  TKesObjRef object;
  int32_t field = -1;
  bool loaded = false;

  Fixture() {
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(KES_TEST_DATA_DIR);
    int32_t version = -1;
    loaded = game.Load(u"game_fixture.xml", TString(), false, 2, &version, nullptr, nullptr);
    // Restored before `loaded` is tested, so a failed load also leaves the process in the
    // directory it started in.
    std::filesystem::current_path(before);
    if (!loaded) return;
    TTable* characters = nullptr;
    if (game.GetTable(schema::table::Characters, characters)) characters->GetObjectAt(0, object);
    for (const TFieldDescriptor& f : game.GetTableTypeGroup(schema::table::Characters)->Fields())
      if (f.kind == kFieldInt && f.stored != 0) {
        field = f.fieldId;
        break;
      }
  }
};

// The local static is built by whichever benchmark runs first and shared after that, so the load
// is in neither timed loop.
Fixture& Data() {
  static Fixture f;
  return f;
}

void BM_IntFieldThroughHandle(benchmark::State& state) {
  Fixture& d = Data();
  if (!d.loaded || d.field < 0) {
    state.SkipWithError("fixture not loaded");
    return;
  }
  const TKesObjRef& handle = d.object;
  // A copy that is not const, so that DoNotOptimize can make its value unknown to the compiler in
  // each round.
  int32_t field = d.field;
  for (auto _ : state) {
    benchmark::DoNotOptimize(field);
    benchmark::DoNotOptimize(handle.GetInt(field));
  }
}
BENCHMARK(BM_IntFieldThroughHandle);

void BM_IntFieldThroughKesObjGetter(benchmark::State& state) {
  Fixture& d = Data();
  if (!d.loaded || d.field < 0) {
    state.SkipWithError("fixture not loaded");
    return;
  }
  InstallTavroRuntime();
  KesObj* wrapper = CreateKesObj(d.object);
  using Getter = TavroWord (*)(TavroWord, TavroWord);
  Getter getter = reinterpret_cast<Getter>(FieldGetterEntry(kFieldInt));
  const TavroWord self = reinterpret_cast<TavroWord>(wrapper);
  TavroWord field = static_cast<uint32_t>(d.field);
  for (auto _ : state) {
    // Making the pointer opaque keeps the call indirect; a compiler that knew the target could
    // call it directly.
    benchmark::DoNotOptimize(getter);
    benchmark::DoNotOptimize(field);
    benchmark::DoNotOptimize(getter(self, field));
  }
  // The wrapper is let go while the runtime is still installed.
  DerefObject(self);
  UninstallTavroRuntime();
}
BENCHMARK(BM_IntFieldThroughKesObjGetter);

}  // namespace
