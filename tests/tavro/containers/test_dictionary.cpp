#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/values/hash_map.h"
#include "tavro/containers/dictionary.h"

namespace dictionary_test {

namespace {

template <class Table>
std::vector<typename Table::PairType> Walk(const Table& table) {
  std::vector<typename Table::PairType> out;
  typename Table::WalkPosition pos;
  while (auto* node = table.Step(pos)) out.push_back(*node->pair());
  return out;
}

template <class Table>
auto WalkKeys(const Table& table) {
  std::vector<decltype(Walk(table)[0].key)> keys;
  for (const auto& p : Walk(table)) keys.push_back(p.key);
  return keys;
}

using IntTable = Dictionary<int32_t, int32_t>;

TEST(NextCapacity, Rows) {
  struct {
    uint32_t n, expected;
  } rows[] = {{0, 31}, {1, 31}, {30, 31}, {31, 31}, {32, 37}, {33, 37}, {62, 67}, {1369, 1369}, {1370, 1373}};
  for (const auto& r : rows) EXPECT_EQ(NextCapacity(r.n), r.expected) << r.n;
}

TEST(NextCapacity, GrowthRunFrom31) {
  std::vector<uint32_t> run;
  for (uint32_t c = 31; run.size() < 12;) run.push_back(c = GrownCapacity(c));
  EXPECT_EQ(run, (std::vector<uint32_t>{67, 137, 277, 557, 1117, 2237, 4481, 8963, 17929, 35863, 71741, 143483}));
}

TEST(NextCapacity, GrowthLimitThrowsOutOfRange) {
  // 2 x 0x80000000 wraps to 0 (then 31); from 0x7FFFFFFF the search passes
  // 0xFFFFFFFF and wraps to 1.
  for (uint32_t buckets : {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    try {
      GrownCapacity(buckets);
      ADD_FAILURE() << buckets << " grew";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "The new required capacity is not supported in this environment.");
    }
  }
}

// The bucket of a hash is its remainder by the bucket count, for every
// count the growth gives and the ends of the 32-bit range.
TEST(BucketRemainder, IsTheRemainder) {
  std::vector<uint32_t> counts = {1, 2, 3, 7, 255, 65537, 2147483647u, 2147483648u, 4294967291u, 4294967295u};
  for (uint32_t n = 31; n < 0x40000000u; n = GrownCapacity(n)) counts.push_back(n);
  uint32_t state = 12345;
  for (uint32_t n : counts) {
    const uint64_t factor = BucketFactor(n);
    std::vector<uint32_t> hashes = {0,         1,           n - 1,       n,           n + 1,
                                    2 * n - 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (int i = 0; i < 200; ++i) hashes.push_back(state = state * 1664525u + 1013904223u);
    for (uint32_t h : hashes) ASSERT_EQ(BucketRemainder(h, factor, n), h % n) << h << " % " << n;
  }
}

TEST(NodeArrayBytes, ProductIsCheckedInSizeT) {
  size_t bytes = 0;
  EXPECT_TRUE(NodeArrayBytes(31, 24, bytes));
  EXPECT_EQ(bytes, 744u);
  // A product past 32 bits is formed in full.
  EXPECT_TRUE(NodeArrayBytes(0xFFFFFFFFu, 32, bytes));
  EXPECT_EQ(bytes, size_t{0xFFFFFFFFu} * 32);
  EXPECT_FALSE(NodeArrayBytes(0xFFFFFFFFu, SIZE_MAX / 2, bytes));
  EXPECT_THROW(AllocateNodeArray<DefaultMemoryAllocator>(0xFFFFFFFFu, SIZE_MAX / 2), std::bad_alloc);
}

TEST(OneAtATimeHash, Rows) {
  struct {
    std::string text;
    uint32_t hash;
  } rows[] = {
      {"", 0},
      {"a", 0xCA2E9442u},
      {"abc", 0xED131F5Bu},
      {"\xE9", 0x409848FFu},                  // the byte counts as -23
      {std::string("a\0b", 3), 0xCA2E9442u},  // bytes after a NUL do not enter
  };
  for (const auto& r : rows) {
    EXPECT_EQ(OneAtATimeHash(r.text), r.hash) << r.text;
    EXPECT_EQ(DefaultEqualityComparer<std::string>::Hash(r.text), r.hash) << r.text;
  }
}

// The word-at-a-time walk against the engine's byte walk: every length
// around the word edges, a NUL at every place (or none), high bytes among
// low ones.
TEST(OneAtATimeHash, AgreesWithHashStringAcrossWordEdges) {
  for (size_t length = 0; length <= 26; ++length) {
    for (size_t nul = 0; nul <= length; ++nul) {
      std::string text(length, 'x');
      for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(i % 3 == 1 ? 0x80 + 37 * i : 'a' + i);
      if (nul < length) text[nul] = '\0';
      ASSERT_EQ(OneAtATimeHash(text), HashString(text)) << "length " << length << ", NUL at " << nul;
    }
  }
}

// The word compares against string equality: every length around the word
// edges, the same bytes, one byte changed at every place (NULs too), and a
// key one byte longer.
TEST(DefaultEqualityComparer, StringKeysAcrossWordEdges) {
  using C = DefaultEqualityComparer<std::string>;
  for (size_t length = 0; length <= 20; ++length) {
    std::string a;
    for (size_t i = 0; i < length; ++i) a += static_cast<char>('a' + i);
    const std::string same = a;
    EXPECT_TRUE(C::Equal(a, same)) << length;
    EXPECT_FALSE(C::Equal(a, a + 'x')) << length;
    EXPECT_FALSE(C::Equal(a + 'x', a)) << length;
    for (size_t at = 0; at < length; ++at) {
      for (char c : {'\0', 'Z'}) {
        std::string b = a;
        b[at] = c;
        EXPECT_FALSE(C::Equal(a, b)) << length << " at " << at;
        EXPECT_FALSE(C::Equal(b, a)) << length << " at " << at;
      }
    }
  }
}

TEST(DefaultEqualityComparer, KeyHashes) {
  EXPECT_EQ(DefaultEqualityComparer<int32_t>::Hash(-1), 0xFFFFFFFFu);
  EXPECT_EQ(DefaultEqualityComparer<long long>::Hash(4294967297LL), 1u);
  EXPECT_FALSE(DefaultEqualityComparer<long long>::Equal(1, 4294967297LL));
  auto* object = reinterpret_cast<Struct*>(uintptr_t{0x123456789ABCDEF0});
  EXPECT_EQ(DefaultEqualityComparer<Struct*>::Hash(object), 0x9ABCDEF0u);
}

TEST(Dictionary, NewTable) {
  IntTable t;
  EXPECT_EQ(t.Count(), 0u);
  EXPECT_EQ(t.BucketCount(), 31u);
  EXPECT_EQ(t.GetPoolIfAny(), nullptr);
  for (int32_t key : {0, -1, 31, 1 << 30}) {
    EXPECT_EQ(t.Find(key), nullptr);
    EXPECT_FALSE(t.ContainsKey(key));
    t.Remove(key);
  }
  EXPECT_EQ(t.Count(), 0u);
  EXPECT_TRUE(WalkKeys(t).empty());
}

TEST(Dictionary, HeadsFillThenKey31Grows) {
  IntTable t;
  for (int32_t k = 0; k <= 30; ++k) t.Set(k, k * 10);
  EXPECT_EQ(t.Count(), 31u);
  EXPECT_EQ(t.BucketCount(), 31u);
  EXPECT_EQ(t.GetPoolIfAny(), nullptr);
  t.Set(31, 310);
  EXPECT_EQ(t.BucketCount(), 67u);
  EXPECT_EQ(t.Count(), 32u);
  EXPECT_EQ(t.GetPoolIfAny(), nullptr);
  EXPECT_EQ(t.Find(31), &t.Head(31).pair()->value);
  for (int32_t k = 0; k <= 31; ++k) ASSERT_EQ(*t.Find(k), k * 10) << k;
}

TEST(Dictionary, EmptyHeadNeverGrows) {
  // 30 heads and one chain node: count 31. Key 5 takes its empty head with
  // count 31 >= 31 and no growth; key 36 then meets head 5 and grows.
  IntTable t;
  for (int32_t k = 0; k < 31; ++k) {
    if (k != 5) t.Set(k, k);
  }
  t.Set(31, 31);
  ASSERT_EQ(t.Count(), 31u);
  t.Set(5, 5);
  EXPECT_EQ(t.BucketCount(), 31u);
  EXPECT_EQ(t.Count(), 32u);
  t.Set(36, 36);
  EXPECT_EQ(t.BucketCount(), 67u);
  EXPECT_EQ(t.Count(), 33u);
}

TEST(Dictionary, CollisionInFreshTableMakesAChainNode) {
  IntTable t;
  t.Set(0, 1);
  t.Set(31, 2);
  EXPECT_EQ(t.Count(), 2u);
  EXPECT_EQ(t.BucketCount(), 31u);
  const auto* pool = t.GetPoolIfAny();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->FirstBlock().capacity, 32u);
  EXPECT_EQ(pool->FirstBlock().next, nullptr);
  EXPECT_EQ(pool->Used(), 1u);
  EXPECT_EQ(t.Find(0), &t.Head(0).pair()->value);
  EXPECT_EQ(t.Head(0).next()->pair()->key, 31);
  EXPECT_EQ(WalkKeys(t), (std::vector<int32_t>{0, 31}));
}

TEST(Dictionary, RemovingTheHeadMovesItsSuccessorIn) {
  IntTable t;
  t.Set(0, 1);
  t.Set(31, 2);
  int32_t* chain_value = t.Find(31);
  t.Remove(0);
  EXPECT_EQ(t.Count(), 1u);
  EXPECT_EQ(t.Find(0), nullptr);
  EXPECT_EQ(t.Find(31), &t.Head(0).pair()->value);
  EXPECT_EQ(*t.Find(31), 2);
  EXPECT_EQ(t.Head(0).link, 0u);
  // The freed node is the next chain node handed out.
  t.Set(62, 3);
  EXPECT_EQ(t.Find(62), chain_value);
  EXPECT_EQ(t.GetPoolIfAny()->Used(), 1u);
}

TEST(Dictionary, RemoveRows) {
  // Bucket 0 holds 0 (head), then the chain 93, 62, 31 (newest first).
  struct {
    int32_t removed;
    std::vector<int32_t> walk;
  } rows[] = {
      {0, {93, 62, 31}}, {93, {0, 62, 31}}, {62, {0, 93, 31}}, {31, {0, 93, 62}}, {1, {0, 93, 62, 31}},
  };
  for (const auto& r : rows) {
    IntTable t;
    for (int32_t k : {0, 31, 62, 93}) t.Set(k, k);
    t.Remove(r.removed);
    EXPECT_EQ(WalkKeys(t), r.walk) << r.removed;
    EXPECT_EQ(t.Count(), r.walk.size()) << r.removed;
    for (int32_t k : r.walk) EXPECT_EQ(*t.Find(k), k) << r.removed;
  }
  IntTable single;
  single.Set(3, 3);
  single.Remove(3);
  EXPECT_TRUE(single.Head(3).empty());
  EXPECT_EQ(single.Count(), 0u);
}

TEST(Dictionary, SetOfAPresentKeyAssignsInPlace) {
  IntTable t;
  t.Set(0, 1);
  t.Set(31, 2);
  int32_t* head = t.Find(0);
  int32_t* chain = t.Find(31);
  t.Set(0, 10);
  t.Set(31, 20);
  EXPECT_EQ(t.Find(0), head);
  EXPECT_EQ(t.Find(31), chain);
  EXPECT_EQ(*head, 10);
  EXPECT_EQ(*chain, 20);
  EXPECT_EQ(t.Count(), 2u);
  EXPECT_EQ(t.BucketCount(), 31u);
}

TEST(Dictionary, GetOrAddValueInitialisesOnce) {
  Dictionary<int32_t, void*> t;
  void** slot = t.GetOrAdd(7);
  EXPECT_EQ(*slot, nullptr);
  *slot = &t;
  EXPECT_EQ(t.GetOrAdd(7), slot);
  EXPECT_EQ(*t.GetOrAdd(7), &t);
  EXPECT_EQ(t.Count(), 1u);
  Dictionary<std::string, std::string> s;
  *s.GetOrAdd("k") = "v";
  EXPECT_EQ(*s.GetOrAdd("k"), "v");
  EXPECT_EQ(*s.GetOrAdd("other"), "");
}

TEST(Dictionary, KeyBucketsAndDistinctKeys) {
  IntTable t;
  t.Set(-1, 5);
  EXPECT_EQ(t.Head(3).pair()->key, -1);
  Dictionary<long long, int32_t> longs;
  longs.Set(1, 10);
  longs.Set(4294967297LL, 20);
  EXPECT_EQ(longs.Count(), 2u);
  EXPECT_EQ(longs.Head(1).pair()->key, 1);
  EXPECT_EQ(longs.Head(1).next()->pair()->key, 4294967297LL);
  EXPECT_EQ(*longs.Find(1), 10);
  EXPECT_EQ(*longs.Find(4294967297LL), 20);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(longs.Find(1)) % 8, 0u);
  Dictionary<std::string, int32_t> strings;
  const std::string with_nul("a\0b", 3);
  strings.Set("a", 1);
  strings.Set(with_nul, 2);
  EXPECT_EQ(strings.Count(), 2u);
  EXPECT_EQ(*strings.Find("a"), 1);
  EXPECT_EQ(*strings.Find(with_nul), 2);
  EXPECT_EQ(strings.Find(std::string("a\0c", 3)), nullptr);
}

TEST(Dictionary, WalkOrderAndClear) {
  IntTable t;
  for (int32_t k : {0, 31, 62}) t.Set(k, k);
  EXPECT_EQ(WalkKeys(t), (std::vector<int32_t>{0, 62, 31}));
  // A walk that has ended stays at the end.
  IntTable::WalkPosition pos;
  for (int i = 0; i < 3; ++i) ASSERT_NE(t.Step(pos), nullptr);
  EXPECT_EQ(t.Step(pos), nullptr);
  EXPECT_EQ(pos.bucket, 31u);
  EXPECT_EQ(t.Step(pos), nullptr);
  t.Clear();
  EXPECT_EQ(t.Count(), 0u);
  EXPECT_EQ(t.BucketCount(), 31u);
  EXPECT_TRUE(WalkKeys(t).empty());
  // The pool stays; its freed nodes come back last freed first.
  ASSERT_NE(t.GetPoolIfAny(), nullptr);
  EXPECT_EQ(t.GetPoolIfAny()->Used(), 2u);
  t.Set(0, 0);
  t.Set(93, 93);
  t.Set(124, 124);
  EXPECT_EQ(t.GetPoolIfAny()->Used(), 2u);
  EXPECT_EQ(WalkKeys(t), (std::vector<int32_t>{0, 124, 93}));
}

TEST(Dictionary, WalkRunsBucketsInOrderAcrossGrowth) {
  IntTable t;
  for (int32_t k = 0; k < 200; ++k) t.Set(k * 7, k);
  std::vector<int32_t> keys = WalkKeys(t);
  ASSERT_EQ(keys.size(), 200u);
  for (size_t i = 1; i < keys.size(); ++i) {
    EXPECT_LE(static_cast<uint32_t>(keys[i - 1]) % t.BucketCount(), static_cast<uint32_t>(keys[i]) % t.BucketCount());
  }
}

TEST(Dictionary, StringValuesSurviveRemoveAndRehash) {
  Dictionary<std::string, std::string> t;
  for (int i = 0; i < 300; ++i)
    t.Set("key number " + std::to_string(i), std::string(40, static_cast<char>('a' + i % 26)));
  for (int i = 0; i < 300; i += 2) t.Remove("key number " + std::to_string(i));
  EXPECT_EQ(t.Count(), 150u);
  for (int i = 1; i < 300; i += 2) {
    ASSERT_NE(t.Find("key number " + std::to_string(i)), nullptr);
    EXPECT_EQ(*t.Find("key number " + std::to_string(i)), std::string(40, static_cast<char>('a' + i % 26)));
  }
  // Assigning a value from the table to its own element.
  std::string* v = t.Find("key number 1");
  t.Set("key number 1", *v);
  EXPECT_EQ(*t.Find("key number 1"), std::string(40, 'b'));
}

// A string key with a value narrower than a word keeps its hash in the
// pair's tail padding: value writes, removals (a successor moving into its
// head) and rehashes must leave every hash and value whole.
template <class V>
void ExpectHashesBesideSmallValues() {
  using Table = Dictionary<std::string, V>;
  Table t;
  auto key = [](int i) { return (i % 3 == 0 ? "a key too long to fit inside the string " : "k") + std::to_string(i); };
  for (int i = 0; i < 400; ++i) t.Set(key(i), static_cast<V>(i));
  // Every bit of the value set: a write past it would show in the hash.
  for (int i = 0; i < 400; ++i) t.Set(key(i), static_cast<V>(~i));
  for (int i = 0; i < 400; i += 3) ASSERT_TRUE(t.Remove(key(i))) << i;
  for (int i = 400; i < 800; ++i) *t.GetOrAdd(key(i)) = static_cast<V>(~i);
  typename Table::WalkPosition pos;
  uint32_t last_bucket = 0, walked = 0;
  while (auto* node = t.Step(pos)) {
    ASSERT_EQ(node->hash(), HashString(node->pair()->key)) << node->pair()->key;
    const uint32_t bucket = node->hash() % t.BucketCount();
    ASSERT_GE(bucket, last_bucket) << node->pair()->key;
    last_bucket = bucket;
    ++walked;
  }
  EXPECT_EQ(walked, t.Count());
  for (int i = 0; i < 800; ++i) {
    const V* v = t.Find(key(i));
    if (i < 400 && i % 3 == 0) {
      EXPECT_EQ(v, nullptr) << i;
    } else {
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(*v, static_cast<V>(~i)) << i;
    }
  }
}

TEST(Dictionary, HashesBesideSmallValuesStayWhole) {
  ExpectHashesBesideSmallValues<int32_t>();
  ExpectHashesBesideSmallValues<unsigned char>();
  // Such a node is a word smaller than one with a pointer value.
  EXPECT_EQ(sizeof(Dictionary<std::string, int32_t>::_Node) + 8, sizeof(Dictionary<std::string, void*>::_Node));
}

}  // namespace

}  // namespace dictionary_test
