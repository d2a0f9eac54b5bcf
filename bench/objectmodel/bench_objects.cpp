// Object look-up by identity, field access by id and handle copies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/table.h"

namespace {

constexpr int32_t kObjects = 100000;
constexpr int32_t kTable = 1;
constexpr int32_t kIntField = 300;
constexpr int32_t kFloatField = 301;

// A database whose two tables are laid out in code. Only the table at index kTable gets fields,
// one int and one float, so objects must be created there for the field benchmarks to work.
class TBenchDb : public TKestralune {
 public:
  TBenchDb() : TKestralune(new TTypeGroup(), 198) {
    GetGameTypeGroup()->ConstructShort(&GetFieldIdTable(), 116, -1, -1, -1);
    Reserve(2);
    for (int32_t i = 0; i < 2; ++i) {
      auto* layout = new TTypeGroup();
      layout->ConstructShort(&GetFieldIdTable(), 102 + i, i, -1, -1);
      AddTable(101 + i, i, i ? u"eB" : u"eA", i ? u"B" : u"A", i ? u"Bs" : u"As", layout, -1, false);
    }
    // Must follow the AddTable calls, because SetDataVersion reaches both layouts through TableAt.
    SetDataVersion(198);
    ResetDatabase();
  }
  void SetDataVersion(int32_t version) override {
    // The field id table and the layouts are reset before the two fields are added, so a further
    // call builds the same layout again instead of adding to the old one.
    GetFieldIdTable().Reset(1000);
    GetGameTypeGroup()->Reset(version, 198);
    for (int32_t i = 0; i < 2; ++i) {
      TTypeGroup* layout = TableAt(i)->GetTypeGroup();
      layout->Reset(version, 198);
      if (i == kTable) {
        layout->AddField(TFieldDescriptor::Construct(kIntField, kFieldInt, -1, -1));
        layout->AddField(TFieldDescriptor::Construct(kFloatField, kFieldFloat, -1, -1));
      }
    }
  }
};

struct Fixture {
  TBenchDb db;
  std::vector<TKesObjRef> handles;
  std::vector<TObjectId> probes;  // every identity once, in random order
  std::unordered_map<uint32_t, TKestraluneObject*> map;

  Fixture() {
    TKestralune::SetPlayerMode(1);
    for (int32_t i = 0; i < kObjects; ++i) handles.push_back(db.CreateObject(kTable, TKesObjRef(), -1, false));
    for (const TKesObjRef& h : handles) {
      probes.push_back(h.GetId());
      // Keyed by the same packed identity that BM_UnorderedMapSameKeys computes for each probe, so
      // a find there hits and its result needs no check against end().
      map.emplace(static_cast<uint32_t>(TKestraluneObject::PackIdentity(h.GetId())), h.Get());
    }
    // The fixed seed repeats the order from run to run, and the shuffle keeps look-ups from simply
    // following the order of creation.
    std::shuffle(probes.begin(), probes.end(), std::mt19937(42));
  }
};

// Built on the first call and shared by the benchmarks, which fetch it before their timed loops.
// Values written by the setters stay in the objects for whatever runs next.
Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_FindObjectById(benchmark::State& state) {
  Fixture& f = Shared();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.db.FindObject(f.probes[i]));
    if (++i == f.probes.size()) i = 0;
  }
}
BENCHMARK(BM_FindObjectById);

// The baseline for BM_FindObjectById: same identities in the same order, with the packing of the
// key inside the timed loop.
void BM_UnorderedMapSameKeys(benchmark::State& state) {
  Fixture& f = Shared();
  size_t i = 0;
  for (auto _ : state) {
    auto it = f.map.find(static_cast<uint32_t>(TKestraluneObject::PackIdentity(f.probes[i])));
    benchmark::DoNotOptimize(it->second);
    if (++i == f.probes.size()) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapSameKeys);

void BM_GetIntById(benchmark::State& state) {
  Fixture& f = Shared();
  TKestraluneObject* object = f.handles[500].Get();
  for (auto _ : state) benchmark::DoNotOptimize(object->GetInt(kIntField));
}
BENCHMARK(BM_GetIntById);

void BM_SetIntById(benchmark::State& state) {
  Fixture& f = Shared();
  TKestraluneObject* object = f.handles[500].Get();
  int32_t v = 0;
  // Counting up makes each value differ from the one before, so kSetNotifyIfChanged does not meet
  // an unchanged value on repeated passes.
  for (auto _ : state) benchmark::DoNotOptimize(object->SetInt(kIntField, ++v, kSetNotifyIfChanged));
}
BENCHMARK(BM_SetIntById);

void BM_SetFloatById(benchmark::State& state) {
  Fixture& f = Shared();
  TKestraluneObject* object = f.handles[500].Get();
  float v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(object->SetFloat(kFloatField, v += 1.0f, kSetSilent));
}
BENCHMARK(BM_SetFloatById);

void BM_HandleCopy(benchmark::State& state) {
  Fixture& f = Shared();
  const TKesObjRef& source = f.handles[500];
  for (auto _ : state) {
    // The copy dies at the end of each pass, so the figure covers its construction and its
    // destruction together.
    TKesObjRef copy = source;
    benchmark::DoNotOptimize(copy.Get());
  }
}
BENCHMARK(BM_HandleCopy);

}  // namespace
