// Inserts, finds and removes 1,000,000 int keys and 1,000,000 string keys in
// Dictionary and, as the baseline of the same run, in std::unordered_map.
// Compare each Dictionary figure with the unordered_map figure of its row:
// finds should take at most 1.0x, inserts and removes at most 1.5x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavro/containers/dictionary.h"

namespace {

constexpr int kKeys = 1000000;

const std::vector<int32_t>& IntKeys() {
  // Filled on the first call and then shared by reference, so the benchmarks of both tables see
  // the same keys. The callers fetch it before their timed loops.
  static const std::vector<int32_t> keys = [] {
    std::vector<int32_t> k(kKeys);
    // The fixed seed repeats the same keys in each run. The 32-bit draws are cast to signed, so
    // negative keys occur, and a few repeats are to be expected: about 116 among a million draws.
    // A table can thus end with slightly fewer than kKeys entries.
    std::mt19937 rng(7);
    for (auto& key : k) key = static_cast<int32_t>(rng());
    return k;
  }();
  return keys;
}

// Names of the length script map keys tend to have.
const std::vector<std::string>& StringKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k(kKeys);
    // The factor and the modulus share no divisor and i stays below the modulus, so no name
    // repeats, while the numbers jump about: i = 1262 gives item_9993778 and i = 1263 wraps to
    // item_1678. The product reaches about 7.9 billion, hence the 64-bit arithmetic.
    for (int i = 0; i < kKeys; ++i)
      k[i] = "item_" + std::to_string(uint64_t{7919} * static_cast<uint64_t>(i) % 10000019);
    return k;
  }();
  return keys;
}

// Declared without a general body: a key type needs its own specialization below before the
// benchmarks can be built for it.
template <class Key>
const std::vector<Key>& Keys();
template <>
const std::vector<int32_t>& Keys<int32_t>() {
  return IntKeys();
}
template <>
const std::vector<std::string>& Keys<std::string>() {
  return StringKeys();
}

// Finds and removes visit the keys in another order than the inserts.
template <class Key>
std::vector<Key> Shuffled() {
  // A copy, because the shared vector must keep its insert order.
  std::vector<Key> k = Keys<Key>();
  // A new generator with the same seed on each call gives both tables the same visiting order.
  std::shuffle(k.begin(), k.end(), std::mt19937(11));
  return k;
}

// DictionaryOps and StdOps offer the same alias and three static functions, so each benchmark body
// is written once and the table is chosen at compile time, with no virtual call in the measured
// loop.
struct DictionaryOps {
  template <class Key>
  using Table = Dictionary<Key, int32_t>;
  template <class Key>
  static void Insert(Table<Key>& t, const Key& k, int32_t v) {
    t.Set(k, v);
  }
  template <class Key>
  static bool Has(Table<Key>& t, const Key& k) {
    return t.Find(k) != nullptr;
  }
  template <class Key>
  static void Erase(Table<Key>& t, const Key& k) {
    t.Remove(k);
  }
};

struct StdOps {
  template <class Key>
  using Table = std::unordered_map<Key, int32_t>;
  template <class Key>
  static void Insert(Table<Key>& t, const Key& k, int32_t v) {
    // A repeated key overwrites the earlier value, so the last index wins.
    t[k] = v;
  }
  template <class Key>
  static bool Has(Table<Key>& t, const Key& k) {
    return t.find(k) != t.end();
  }
  template <class Key>
  static void Erase(Table<Key>& t, const Key& k) {
    t.erase(k);
  }
};

// The tables live on the heap so that building them is timed and their
// destruction is not (Dictionary cannot be moved).
template <class Ops, class Key>
void Insert(benchmark::State& state) {
  const auto& keys = Keys<Key>();
  for (auto _ : state) {
    auto* t = new typename Ops::template Table<Key>();
    // Nothing is reserved beforehand, so the cost of growing the table is part of the insert
    // figure.
    for (int i = 0; i < kKeys; ++i) Ops::Insert(*t, keys[i], i);
    benchmark::DoNotOptimize(t);
    state.PauseTiming();
    delete t;
    state.ResumeTiming();
  }
  // Counts key operations rather than loop passes, which makes the report show keys per second.
  state.SetItemsProcessed(state.iterations() * kKeys);
}

template <class Ops, class Key>
void Find(benchmark::State& state) {
  const auto& keys = Keys<Key>();
  const std::vector<Key> order = Shuffled<Key>();
  typename Ops::template Table<Key> t;
  // Finding changes no entry, so one table filled before the timed loop serves all the passes.
  for (int i = 0; i < kKeys; ++i) Ops::Insert(t, keys[i], i);
  for (auto _ : state) {
    int found = 0;
    // The order is a permutation of the inserted keys, so these are all hits and found should
    // reach 1,000,000; misses are not measured.
    for (const Key& k : order) found += Ops::Has(t, k);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

template <class Ops, class Key>
void Remove(benchmark::State& state) {
  const auto& keys = Keys<Key>();
  const std::vector<Key> order = Shuffled<Key>();
  for (auto _ : state) {
    // Removing empties the table, so each pass needs a freshly filled one, built while the clock
    // is stopped.
    state.PauseTiming();
    auto* t = new typename Ops::template Table<Key>();
    for (int i = 0; i < kKeys; ++i) Ops::Insert(*t, keys[i], i);
    state.ResumeTiming();
    // When a key occurs twice in the order, its second erase finds nothing left to remove.
    for (const Key& k : order) Ops::Erase(*t, k);
    state.PauseTiming();
    delete t;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

}  // namespace

// The two tables of a row are registered next to each other under a common prefix, so a filter
// such as Insert/int selects just the pair to compare.
BENCHMARK(Insert<StdOps, int32_t>)->Name("Insert/int/unordered_map")->Unit(benchmark::kMillisecond);
BENCHMARK(Insert<DictionaryOps, int32_t>)->Name("Insert/int/Dictionary")->Unit(benchmark::kMillisecond);
BENCHMARK(Find<StdOps, int32_t>)->Name("Find/int/unordered_map")->Unit(benchmark::kMillisecond);
BENCHMARK(Find<DictionaryOps, int32_t>)->Name("Find/int/Dictionary")->Unit(benchmark::kMillisecond);
BENCHMARK(Remove<StdOps, int32_t>)->Name("Remove/int/unordered_map")->Unit(benchmark::kMillisecond);
BENCHMARK(Remove<DictionaryOps, int32_t>)->Name("Remove/int/Dictionary")->Unit(benchmark::kMillisecond);
BENCHMARK(Insert<StdOps, std::string>)->Name("Insert/string/unordered_map")->Unit(benchmark::kMillisecond);
BENCHMARK(Insert<DictionaryOps, std::string>)->Name("Insert/string/Dictionary")->Unit(benchmark::kMillisecond);
BENCHMARK(Find<StdOps, std::string>)->Name("Find/string/unordered_map")->Unit(benchmark::kMillisecond);
BENCHMARK(Find<DictionaryOps, std::string>)->Name("Find/string/Dictionary")->Unit(benchmark::kMillisecond);
BENCHMARK(Remove<StdOps, std::string>)->Name("Remove/string/unordered_map")->Unit(benchmark::kMillisecond);
BENCHMARK(Remove<DictionaryOps, std::string>)->Name("Remove/string/Dictionary")->Unit(benchmark::kMillisecond);
