// A table that fails while growing or inserting stays as it was: same count,
// bucket count, walk and values, no element lost or leaked (ASan).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tavro/containers/dictionary.h"

namespace table_failures_test {

namespace {

// A value whose n-th copy throws; counts the live instances.
struct Fragile {
  static inline int copies_until_throw = 0;  // 0: never
  static inline int live = 0;
  explicit Fragile(int v) : v(v), text(40, 'x') { ++live; }
  Fragile(const Fragile& o) : v(o.v), text(o.text) {
    if (copies_until_throw > 0 && --copies_until_throw == 0) throw std::runtime_error("copy failed");
    ++live;
  }
  Fragile(Fragile&& o) noexcept : v(o.v), text(std::move(o.text)) { ++live; }
  Fragile& operator=(const Fragile&) = default;
  ~Fragile() { --live; }
  int v;
  std::string text;  // a heap block, so a lost instance shows as a leak
};

// An allocator whose n-th call yields null.
struct FailingAllocator {
  static inline int calls_until_null = 0;  // 0: never
  static void* Allocate(size_t bytes) noexcept {
    if (calls_until_null > 0 && --calls_until_null == 0) return nullptr;
    return DefaultMemoryAllocator::Allocate(bytes);
  }
  static void Free(void* p) noexcept { DefaultMemoryAllocator::Free(p); }
};

template <class Table>
std::vector<std::pair<int32_t, int>> Contents(const Table& t) {
  std::vector<std::pair<int32_t, int>> out;
  typename Table::WalkPosition pos;
  while (auto* n = t.Step(pos)) out.emplace_back(n->pair()->key, n->pair()->value.v);
  return out;
}

using FragileTable = Dictionary<int32_t, Fragile>;

// 0..29 in their heads, 67 behind head 5; key 31 then grows the table, and in
// 67 buckets 67 meets head 0, so the rehash also makes a chain node.
void Fill(FragileTable& t) {
  for (int32_t k = 0; k < 30; ++k) t.Set(k, Fragile(k));
  t.Set(67, Fragile(67));
}

TEST(TableFailures, ThrowingCopyDuringRehash) {
  struct {
    const char* what;
    int failing_copy;
  } rows[] = {
      {"the first copy", 1},
      {"the copy into a new chain node (67 is the 7th in walk order)", 7},
      {"the last copy", 31},
      {"the copy of the new key after the rehash", 32},
  };
  for (const auto& r : rows) {
    {
      FragileTable t;
      Fill(t);
      const auto before = Contents(t);
      const int live = Fragile::live;
      Fragile::copies_until_throw = r.failing_copy;
      EXPECT_THROW(t.Set(31, Fragile(31)), std::runtime_error) << r.what;
      Fragile::copies_until_throw = 0;
      EXPECT_EQ(Fragile::live, live) << r.what;
      EXPECT_EQ(t.Count(), 31u) << r.what;
      EXPECT_FALSE(t.ContainsKey(31)) << r.what;
      // A throw in the rehash leaves the old buckets; one after it only
      // loses the insertion.
      EXPECT_EQ(t.BucketCount(), r.failing_copy <= 31 ? 31u : 67u) << r.what;
      auto after = Contents(t);
      if (r.failing_copy <= 31) {
        EXPECT_EQ(after, before) << r.what;
      } else {
        std::sort(after.begin(), after.end());
        auto sorted = before;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(after, sorted) << r.what;
      }
      t.Set(31, Fragile(31));
      EXPECT_EQ(t.BucketCount(), 67u) << r.what;
      EXPECT_EQ(t.Find(31)->v, 31) << r.what;
      EXPECT_EQ(t.Find(67)->v, 67) << r.what;
    }
    EXPECT_EQ(Fragile::live, 0) << r.what;
  }
}

TEST(TableFailures, ThrowingCopyOfANewChainElement) {
  {
    FragileTable t;
    t.Set(0, Fragile(0));
    Fragile::copies_until_throw = 1;
    EXPECT_THROW(t.Set(31, Fragile(31)), std::runtime_error);
    Fragile::copies_until_throw = 0;
    EXPECT_EQ(t.Count(), 1u);
    EXPECT_FALSE(t.ContainsKey(31));
    // The node whose element failed goes back to the pool and is used next.
    ASSERT_NE(t.GetPoolIfAny(), nullptr);
    EXPECT_EQ(t.GetPoolIfAny()->Used(), 1u);
    t.Set(31, Fragile(31));
    EXPECT_EQ(t.GetPoolIfAny()->Used(), 1u);
    EXPECT_EQ(t.Find(31)->v, 31);
  }
  EXPECT_EQ(Fragile::live, 0);
}

using FailingTable = Dictionary<int32_t, std::string, DefaultEqualityComparer<int32_t>, FailingAllocator>;

std::vector<std::pair<int32_t, std::string>> Contents(const FailingTable& t) {
  std::vector<std::pair<int32_t, std::string>> out;
  FailingTable::WalkPosition pos;
  while (auto* n = t.Step(pos)) out.emplace_back(n->pair()->key, n->pair()->value);
  return out;
}

TEST(TableFailures, FailingAllocationsDuringRehash) {
  // 0..29 in their heads and 67 behind head 5: count 31. Key 93 meets head 0
  // and grows the table; the rehash allocates the new bucket array first,
  // then, when 67 meets 0 in bucket 0 of 67, its new pool's first block.
  struct {
    const char* what;
    int failing_call;
  } rows[] = {
      {"the bucket array of the rehash", 1},
      {"the first block of the rehash's pool", 2},
  };
  const std::string long_text(64, 'v');
  for (const auto& r : rows) {
    FailingTable t;
    for (int32_t k = 0; k < 30; ++k) t.Set(k, long_text + std::to_string(k));
    t.Set(67, long_text);
    ASSERT_EQ(t.Count(), 31u);
    const auto* pool = t.GetPoolIfAny();
    const auto before = Contents(t);
    FailingAllocator::calls_until_null = r.failing_call;
    EXPECT_THROW(t.Set(93, long_text), std::bad_alloc) << r.what;
    FailingAllocator::calls_until_null = 0;
    EXPECT_EQ(t.BucketCount(), 31u) << r.what;
    EXPECT_EQ(t.Count(), 31u) << r.what;
    EXPECT_EQ(t.GetPoolIfAny(), pool) << r.what;
    EXPECT_FALSE(t.ContainsKey(93)) << r.what;
    EXPECT_EQ(Contents(t), before) << r.what;
    t.Set(93, long_text);
    EXPECT_EQ(t.BucketCount(), 67u) << r.what;
    EXPECT_EQ(t.Count(), 32u) << r.what;
    EXPECT_EQ(*t.Find(67), long_text) << r.what;
  }
}

TEST(TableFailures, FailingPoolBlocksOnInsert) {
  {
    // The first chain node: the pool is not made, nothing is inserted.
    FailingTable t;
    t.Set(0, "zero");
    FailingAllocator::calls_until_null = 1;
    EXPECT_THROW(t.Set(31, "x"), std::bad_alloc);
    FailingAllocator::calls_until_null = 0;
    EXPECT_EQ(t.GetPoolIfAny(), nullptr);
    EXPECT_EQ(t.Count(), 1u);
    EXPECT_FALSE(t.ContainsKey(31));
  }
  {
    // Multiples of 31 x 67 share bucket 0 before and after the growth to 67:
    // 33 of them fill the first block of 32 chain nodes; the 34th needs a
    // second block.
    FailingTable t;
    for (int32_t i = 0; i < 33; ++i) t.Set(2077 * i, std::to_string(i));
    ASSERT_EQ(t.BucketCount(), 67u);
    ASSERT_EQ(t.GetPoolIfAny()->Used(), 32u);
    const auto before = Contents(t);
    FailingAllocator::calls_until_null = 1;
    EXPECT_THROW(t.Set(2077 * 33, "33"), std::bad_alloc);
    FailingAllocator::calls_until_null = 0;
    EXPECT_EQ(t.Count(), 33u);
    EXPECT_EQ(t.GetPoolIfAny()->FirstBlock().next, nullptr);
    EXPECT_EQ(Contents(t), before);
    t.Set(2077 * 33, "33");
    EXPECT_EQ(t.GetPoolIfAny()->FirstBlock().next->capacity, 64u);
    EXPECT_EQ(*t.Find(2077 * 33), "33");
  }
}

TEST(TableFailures, FailingConstructionThrows) {
  FailingAllocator::calls_until_null = 1;
  EXPECT_THROW(FailingTable t, std::bad_alloc);
  FailingAllocator::calls_until_null = 0;
}

}  // namespace

}  // namespace table_failures_test
