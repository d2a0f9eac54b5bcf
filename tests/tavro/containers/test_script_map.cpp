// Script maps and their enumerators through their natives, called in the
// word form as compiled code calls them, on the test run time: creation,
// lookups that miss, overwrites, removal from heads and chains, clearing,
// walks, and the references a map holds to its object keys and values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/log_capture.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_map.h"
#include "tavro/support/test_runtime.h"

namespace script_map_test {

namespace {

// Gives true when f returns normally. A native that fails ends the guarded script instead, so the
// result is false and the reason stands in the log, where the tests count it through TLogCapture.
template <class F>
bool Finishes(F&& f) {
  return RunGuardedScript([&] { f(); });
}

// Arguments too wide for a word, such as strings, long longs and value blocks, are passed to the
// natives by address through this, so the object pointed at has to outlive the call.
TavroWord Word(const void* p) { return reinterpret_cast<TavroWord>(p); }

using IntInt = MapOf<int32_t, int32_t>;
using IntObject = MapOf<int32_t, Struct*>;
using ObjectObject = MapOf<Struct*, Struct*>;
using StringString = MapOf<std::string, std::string>;
using LongInt = MapOf<long long, int32_t>;
using IntBlock = BlockMapOf<int32_t>;
using ObjectBlock = BlockMapOf<Struct*>;

// The cast is unchecked: M has to be the very instantiation the map was created with, or the table
// behind it is read with the wrong layout.
template <class M>
M* Map(TavroWord w) {
  return reinterpret_cast<M*>(w);
}

// Objects that note their destruction by id (the word after the header).
std::vector<int> gDestroyed;
// Reads the id at byte 16, where ScriptMaps::Object put it, so it fits the vtable of objects made
// there. The order of gDestroyed is the order in which last references were dropped, and several
// tests compare it exactly.
TavroWord NotingDestructor(TavroWord object, TavroWord) {
  int id;
  std::memcpy(&id, reinterpret_cast<const void*>(object + 16), sizeof id);
  gDestroyed.push_back(id);
  return 0;
}

// An 8-byte value block holding an object: copying retains it, destroying
// releases it, as a struct value with an object field does.
TavroWord CopyHolder(TavroWord place, TavroWord source) {
  // The place is treated as raw storage: whatever it held is overwritten without a release.
  // Copying onto a live holder would therefore leak its object; that case belongs to AssignHolder.
  std::memcpy(reinterpret_cast<void*>(place), reinterpret_cast<const void*>(source), 8);
  TavroWord held;
  std::memcpy(&held, reinterpret_cast<const void*>(source), 8);
  if (held != 0) StructIncref(held);
  return place;
}
TavroWord AssignHolder(TavroWord place, TavroWord source) {
  TavroWord old, held;
  std::memcpy(&old, reinterpret_cast<const void*>(place), 8);
  std::memcpy(&held, reinterpret_cast<const void*>(source), 8);
  // The new object is retained before the old one is released. When both are the same object and
  // the block has its last reference, the other order would destroy it while it is being stored.
  if (held != 0) StructIncref(held);
  std::memcpy(reinterpret_cast<void*>(place), &held, 8);
  // Released last, because this may run a destructor: by then the block already holds its new
  // value, so code reached from there does not find the dying object in it.
  if (old != 0) StructDeref(old);
  return place;
}
int gHolderDestroys = 0;
TavroWord DestroyHolder(TavroWord place) {
  // Calls are counted before the null check, so a block holding no object counts as well.
  ++gHolderDestroys;
  TavroWord held;
  std::memcpy(&held, reinterpret_cast<const void*>(place), 8);
  if (held != 0) StructDeref(held);
  return 0;
}

// Shared ground for the tests: a run time that counts live objects, objects that record their
// death, and helpers to create maps. A test owns the references it gets from these helpers and has
// to release them before it ends.
class ScriptMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    // These records are globals and outlive a test, so counts left by an earlier test would
    // otherwise spoil the next one.
    gDestroyed.clear();
    gHolderDestroys = 0;
  }
  // This makes each test a leak check too: one missed StructDeref on an object, map or enumerator,
  // or one reference a map fails to give back, leaves a live object here.
  void TearDown() override { EXPECT_EQ(TestRuntime::LiveObjects(), 0); }

  // The caller owns the single reference of the new object. Of its 24 bytes the first 16 are the
  // header, and the id sits right after it, where NotingDestructor and the tests that walk a table
  // read it.
  TavroWord Object(int id) {
    const TavroWord o = runtime.NewObject(24, noting);
    std::memcpy(reinterpret_cast<void*>(o + 16), &id, sizeof id);
    return o;
  }
  // The count is taken from the low 16 bits of the reference word, and the upper bits are masked
  // off so that they cannot disturb the comparisons.
  static uint32_t Strong(TavroWord o) { return TestRuntime::RefWord(o) & 0xFFFF; }

  template <class M>
  static TavroWord New() {
    return TestRuntime::Adopt(MapNew<M>());
  }
  template <class M>
  static TavroWord NewBlocks(ValueBlockDestroy destroy = DestroyHolder, ValueBlockRoutine assign = AssignHolder,
                             ValueBlockRoutine copy = CopyHolder) {
    // The words go in the order size, destroy, assign, copy. Assign and copy have the same type,
    // so swapping them would still compile; StackMapNewKeepsItsFourWords is the test that would
    // notice.
    return TestRuntime::Adopt(StackMapNew<M>(8, Word(reinterpret_cast<void*>(destroy)),
                                             Word(reinterpret_cast<void*>(assign)), Word(reinterpret_cast<void*>(copy))));
  }
  // The keys in walk order, read through an enumerator.
  template <class M = IntInt>
  static std::vector<int32_t> IntKeys(TavroWord map) {
    std::vector<int32_t> out;
    // The enumerator holds a reference to the map while it lives, so it is released before
    // returning; otherwise the map would outlive the caller's own StructDeref.
    const TavroWord e = TestRuntime::Adopt(MapGetEnumerator<M>(map));
    while (DictEnumeratorMoveNext<M>(e)) out.push_back(static_cast<int32_t>(DictEnumeratorKey<M>(e)));
    StructDeref(e);
    return out;
  }

  TestRuntime runtime;
  TestVtable noting{NotingDestructor};
};

// --- Map objects ---------------------------------------------------------

template <class M>
void ExpectFreshMap(TavroWord w) {
  // Takes over the map's one reference and drops it at the end, so a caller passes a map straight
  // from its creator, not yet adopted.
  M* m = reinterpret_cast<M*>(w);
  EXPECT_EQ(m->header.refWord, 1u);
  EXPECT_EQ(m->table.Count(), 0u);
  EXPECT_EQ(m->table.BucketCount(), 31u);
  // The first entry of a bucket is stored in the bucket itself. Pool nodes are needed when a
  // second key lands in the same bucket, so an empty map has no pool.
  EXPECT_EQ(m->table.GetPoolIfAny(), nullptr);
  EXPECT_EQ(MapLen<M>(w), 0u);
  // An unused bucket is marked by a special link value, so each of the 31 heads is checked for
  // that mark and not for zero.
  for (uint32_t b = 0; b < 31; ++b) EXPECT_EQ(m->table.Head(b).link, kEmptyBucketLink);
  StructDeref(TestRuntime::Adopt(w));
}

// An empty carrier for a list of types: passing an object of it lets the compiler deduce Values
// while the caller names Key explicitly.
template <class... Values>
struct ValueList {};

template <class Key, class... Values>
void ExpectFreshMapsOfKey(ValueList<Values...>) {
  (ExpectFreshMap<MapOf<Key, Values>>(MapNew<MapOf<Key, Values>>()), ...);
  ExpectFreshMap<BlockMapOf<Key>>(StackMapNew<BlockMapOf<Key>>(8, 0, 0, 0));
}

TEST_F(ScriptMaps, EveryCreatorMakesAnEmptyMapOf31Buckets) {
  // Five value types and one block map for each of four key types make 24 instantiations, so each
  // creator is run for narrow, word-sized, string and object values.
  const ValueList<unsigned char, int32_t, void*, std::string, Struct*> values;
  ExpectFreshMapsOfKey<int32_t>(values);
  ExpectFreshMapsOfKey<Struct*>(values);
  ExpectFreshMapsOfKey<std::string>(values);
  ExpectFreshMapsOfKey<long long>(values);
}

TEST_F(ScriptMaps, StackMapNewKeepsItsFourWords) {
  const TavroWord w = NewBlocks<IntBlock>();
  IntBlock* m = Map<IntBlock>(w);
  EXPECT_EQ(m->table.ValueSize(), 8);
  EXPECT_EQ(m->table.DestroyRoutine(), &DestroyHolder);
  EXPECT_EQ(m->table.AssignRoutine(), &AssignHolder);
  EXPECT_EQ(m->table.CopyRoutine(), &CopyHolder);
  // The distance from the value's offset to the node's end has to hold the whole 8-byte block, or
  // a stored block would run into the next node.
  EXPECT_GE(m->table.NodeSize() - IntBlock::Table::ValueOffset(), 8u);
  StructDeref(w);
  // A size of no bytes is refused.
  TLogCapture log(kLogError);
  EXPECT_FALSE(Finishes([] { StackMapNew<IntBlock>(0, 0, 0, 0); }));
  EXPECT_TRUE(log.Has("fail: "));
}

// An allocator whose n-th call yields null.
struct FailingAllocator {
  // A countdown that disarms itself: set to 1, the next call takes it to 0 and yields null, and
  // later calls go through again. Set to 2, the second call would fail. A test has to set it anew
  // for each failure it wants.
  static inline int callsUntilNull = 0;  // 0: never
  static void* Allocate(size_t bytes) noexcept {
    if (callsUntilNull > 0 && --callsUntilNull == 0) return nullptr;
    return DefaultMemoryAllocator::Allocate(bytes);
  }
  static void Free(void* p) noexcept { DefaultMemoryAllocator::Free(p); }
};

TEST_F(ScriptMaps, FailingBucketAllocationLeaksNothing) {
  // The object's memory is given back (ASan checks the leak).
  using Fragile = SimpleDictionary<std::string, std::string&, Struct*, Struct*, FailingAllocator>;
  // The countdown of 1 hits the first allocation made through this allocator. Create called
  // directly lets the exception out, while the same failure inside the native MapNew ends the
  // script and is logged as a failure.
  FailingAllocator::callsUntilNull = 1;
  EXPECT_THROW(Fragile::Create(), std::bad_alloc);
  FailingAllocator::callsUntilNull = 1;
  TLogCapture log(kLogError);
  EXPECT_FALSE(Finishes([] { MapNew<Fragile>(); }));
  EXPECT_EQ(log.Count("fail: std::bad_alloc"), 1);
  using FragileBlocks = SimpleStackDictionary<int32_t, int32_t, FailingAllocator>;
  FailingAllocator::callsUntilNull = 1;
  EXPECT_FALSE(Finishes([] { StackMapNew<FragileBlocks>(8, 0, 0, 0); }));
  // Disarms the allocator even if an expectation above failed and the countdown was not used up;
  // the counter is static and would otherwise reach into a later test.
  FailingAllocator::callsUntilNull = 0;
}

TEST_F(ScriptMaps, DestructionReleasesEachKeyAndValueOnce) {
  {
    const TavroWord m = New<ObjectObject>();
    const TavroWord kept = Object(100);
    for (int i = 0; i < 3; ++i) {
      const TavroWord k = Object(i), v = Object(10 + i);
      MapNewindex<ObjectObject>(m, k, v);
      StructDeref(k);
      StructDeref(v);
    }
    MapNewindex<ObjectObject>(m, kept, 0);  // a null value holds nothing
    const TavroWord last = Object(200);
    // The object kept is now both a key with a null value and the value of another entry, so its
    // count is 3 with ours. Destroying the map has to take it back to exactly 1.
    MapNewindex<ObjectObject>(m, last, kept);
    StructDeref(last);
    StructDeref(m);
    // Per entry, in walk order: the value, then the key.
    EXPECT_EQ(gDestroyed.size(), 7u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::count(gDestroyed.begin(), gDestroyed.end(), i), 1);
    EXPECT_EQ(Strong(kept), 1u);
    StructDeref(kept);
  }
  {
    // Strings of both kinds, long enough to live on the heap (ASan).
    const TavroWord m = New<StringString>();
    // Keys and values are locals of the loop body and die on each turn, so the map must have made
    // its own copies. The values run from 40 to 139 characters.
    for (int i = 0; i < 100; ++i) {
      const std::string k = "a key long enough for the heap " + std::to_string(i);
      const std::string v(40 + i, 'v');
      MapNewindex<StringString>(m, Word(&k), Word(&v));
    }
    StructDeref(m);
  }
  {
    const TavroWord m = NewBlocks<IntBlock>();
    for (int32_t i = 0; i < 40; ++i) {  // heads and chain nodes
      const TavroWord held = Object(i);
      // Multiples of 31 fall into bucket 0 as long as the table has its initial 31 buckets, so
      // entries after the first need chain nodes and destruction has to cover both kinds of place.
      MapNewindex<IntBlock>(m, static_cast<uint32_t>(i * 31), Word(&held));
      StructDeref(held);
    }
    // Set to zero here so that the 40 counted below come from destroying the map alone and not
    // from storing into it.
    gHolderDestroys = 0;
    StructDeref(m);
    EXPECT_EQ(gHolderDestroys, 40);
    // The list was not cleared between the blocks of this test: the first left eight deaths, seven
    // with its map and then kept, and this map adds 40.
    EXPECT_EQ(gDestroyed.size(), 40u + 8u);  // and `kept` before
  }
}

// --- Natives ---------------------------------------------------------------

TEST_F(ScriptMaps, MissingKeys) {
  TLogCapture log(kLogError);
  const TavroWord objects = New<IntObject>();
  const TavroWord ints = New<IntInt>();
  const TavroWord strings = New<StringString>();
  const TavroWord blocks = NewBlocks<IntBlock>();
  const TavroWord o = Object(1);
  MapNewindex<IntObject>(objects, 1, o);
  MapNewindex<IntInt>(ints, 1, 5);
  const std::string one = "one", absent = "absent";
  MapNewindex<StringString>(strings, Word(&one), Word(&one));
  MapNewindex<IntBlock>(blocks, 1, Word(&o));
  // A map of objects gives null; every other map fails.
  EXPECT_EQ(MapIndex<IntObject>(objects, 2), 0u);
  // Raw storage for a string result. The lookups that are given it fail, so the test takes no
  // string to exist there and destroys none.
  alignas(std::string) unsigned char place[sizeof(std::string)] = {};
  EXPECT_FALSE(Finishes([&] { MapIndex<IntInt>(ints, 2); }));
  EXPECT_FALSE(Finishes([&] { MapIndex<StringString>(strings, Word(place), Word(&absent)); }));
  EXPECT_FALSE(Finishes([&] { MapIndex<IntBlock>(blocks, Word(place), 2); }));
  EXPECT_EQ(log.Count("rangecheck fail"), 3);
  // Refindex fails for every value representation, objects included.
  EXPECT_FALSE(Finishes([&] { MapRefindex<IntObject>(objects, 2); }));
  EXPECT_FALSE(Finishes([&] { MapRefindex<IntInt>(ints, 2); }));
  EXPECT_FALSE(Finishes([&] { MapRefindex<StringString>(strings, Word(&absent)); }));
  EXPECT_FALSE(Finishes([&] { MapRefindex<IntBlock>(blocks, 2); }));
  // The log keeps adding up: three failed lookups from before and four failed Refindex calls make
  // 7.
  EXPECT_EQ(log.Count("rangecheck fail"), 7);
  // The lengths still stand at 1, which shows that a failed lookup or Refindex does not insert a
  // default entry for the missing key.
  EXPECT_EQ(MapLen<IntObject>(objects), 1u);
  EXPECT_EQ(MapLen<IntInt>(ints), 1u);
  EXPECT_EQ(MapLen<StringString>(strings), 1u);
  EXPECT_EQ(MapLen<IntBlock>(blocks), 1u);
  EXPECT_EQ(MapContainsKey<IntInt>(ints, 2), 0u);
  EXPECT_EQ(MapContainsKey<IntInt>(ints, 1), 1u);
  // Present keys: Refindex is the stored value itself.
  *reinterpret_cast<int32_t*>(MapRefindex<IntInt>(ints, 1)) += 2;
  EXPECT_EQ(MapIndex<IntInt>(ints, 1), 7u);
  EXPECT_EQ(Strong(o), 3u);  // ours, the object map's and the block's
  for (TavroWord m : {objects, ints, strings, blocks}) StructDeref(m);
  EXPECT_EQ(Strong(o), 1u);
  StructDeref(o);
}

TEST_F(ScriptMaps, RemovingAMissingKeyChangesNothing) {
  const TavroWord m = New<ObjectObject>();
  std::vector<TavroWord> objects;
  for (int i = 0; i < 40; ++i) {
    objects.push_back(Object(i));
    MapNewindex<ObjectObject>(m, objects.back(), objects.back());
  }
  const TavroWord stranger = Object(99);
  // The table is walked directly and not through an enumerator, whose key reads would each hand
  // out a reference to be released. The counts checked below depend on the walk taking none.
  auto walk = [&] {
    std::vector<TavroWord> keys;
    ObjectObject::Walker w(&Map<ObjectObject>(m)->table);
    while (auto* e = w.Next()) keys.push_back(Word(e->key));
    return keys;
  };
  const auto before = walk();
  const uint32_t buckets = Map<ObjectObject>(m)->table.BucketCount();
  MapRemove<ObjectObject>(m, stranger);
  // Null can be stored as an object key, so removing it is an ordinary search that finds nothing
  // here, and no reference is dropped through it.
  MapRemove<ObjectObject>(m, 0);
  EXPECT_EQ(walk(), before);
  EXPECT_EQ(MapLen<ObjectObject>(m), 40u);
  EXPECT_EQ(Map<ObjectObject>(m)->table.BucketCount(), buckets);
  EXPECT_EQ(Strong(stranger), 1u);
  for (TavroWord o : objects) EXPECT_EQ(Strong(o), 3u);  // ours, as key and as value
  StructDeref(m);
  for (TavroWord o : objects) StructDeref(o);
  StructDeref(stranger);
}

TEST_F(ScriptMaps, ReferenceCountsOfStoreIndexOverwriteAndRemove) {
  const TavroWord m = New<ObjectObject>();
  const TavroWord k = Object(1), v = Object(2), w = Object(3);
  MapNewindex<ObjectObject>(m, k, v);
  EXPECT_EQ(Strong(k), 2u);
  EXPECT_EQ(Strong(v), 2u);
  // Overwriting adds no second key reference; the same object keeps its count.
  MapNewindex<ObjectObject>(m, k, v);
  EXPECT_EQ(Strong(k), 2u);
  EXPECT_EQ(Strong(v), 2u);
  // Overwriting moves the map's reference from v to w: v falls back to our own 1 and w rises to 2,
  // while the key keeps the one reference it got at its first store.
  MapNewindex<ObjectObject>(m, k, w);
  EXPECT_EQ(Strong(v), 1u);
  EXPECT_EQ(Strong(w), 2u);
  EXPECT_EQ(MapLen<ObjectObject>(m), 1u);
  // Index gives the caller one more.
  const TavroWord got = MapIndex<ObjectObject>(m, k);
  EXPECT_EQ(got, w);
  EXPECT_EQ(Strong(w), 3u);
  StructDeref(got);
  // The only reference was the map's: the value dies with the entry.
  const TavroWord only = Object(4);
  MapNewindex<ObjectObject>(m, k, only);
  // From here the map has the last reference to the object with id 4, so the removal below has to
  // destroy it. The key survives, since we still hold it.
  StructDeref(only);
  EXPECT_EQ(Strong(w), 1u);
  MapRemove<ObjectObject>(m, k);
  EXPECT_EQ(gDestroyed, std::vector<int>{4});
  EXPECT_EQ(Strong(k), 1u);
  EXPECT_EQ(MapLen<ObjectObject>(m), 0u);
  StructDeref(m);
  for (TavroWord o : {k, v, w}) StructDeref(o);
}

TEST_F(ScriptMaps, FloatIntAndLongKeys) {
  const TavroWord m = New<IntInt>();
  // The float's four bytes are widened without sign, so the upper half of the word is zero. A
  // numeric comparison would merge 0.0 with -0.0 and never find a NaN; comparing patterns avoids
  // both.
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return static_cast<TavroWord>(u);
  };
  // Keys are bit patterns: 0.0 and -0.0 differ, a NaN finds itself.
  MapNewindex<IntInt>(m, bits(0.0f), 1);
  MapNewindex<IntInt>(m, bits(-0.0f), 2);
  MapNewindex<IntInt>(m, bits(std::nanf("")), 3);
  EXPECT_EQ(MapLen<IntInt>(m), 3u);
  EXPECT_EQ(MapIndex<IntInt>(m, bits(0.0f)), 1u);
  EXPECT_EQ(MapIndex<IntInt>(m, bits(-0.0f)), 2u);
  EXPECT_EQ(MapIndex<IntInt>(m, bits(std::nanf(""))), 3u);
  // Negative keys go by their unsigned value modulo 31; the upper half of
  // the word does not enter.
  MapNewindex<IntInt>(m, static_cast<uint32_t>(-1), 4);
  // Stored with the upper half of the word filled with ones and looked up below with it zero: both
  // have to reach the same entry, as the key is the lower 32 bits.
  MapNewindex<IntInt>(m, 0xFFFFFFFF00000000u | static_cast<uint32_t>(-7), 5);
  EXPECT_EQ(MapIndex<IntInt>(m, static_cast<uint32_t>(-1)), 4u);
  EXPECT_EQ(MapIndex<IntInt>(m, static_cast<uint32_t>(-7)), 5u);
  // 0xFFFFFFFF modulo 31 is 3, and no other key stored above falls there, so -1 has to sit in the
  // head of bucket 3. A signed remainder would give -1 and no valid bucket.
  EXPECT_EQ(Map<IntInt>(m)->table.Head(0xFFFFFFFFu % 31).pair()->key, -1);
  StructDeref(m);

  const TavroWord longs = New<LongInt>();
  // The value high equals low in its lower 32 bits and differs above them. The pair has to share a
  // bucket and still stay two entries, which tests that keys are compared over their full 64 bits.
  const long long low = 5, high = (1LL << 32) | 5, negative = -5;
  MapNewindex<LongInt>(longs, Word(&low), 1);
  MapNewindex<LongInt>(longs, Word(&high), 2);
  MapNewindex<LongInt>(longs, Word(&negative), 3);
  EXPECT_EQ(MapLen<LongInt>(longs), 3u);
  EXPECT_NE(Map<LongInt>(longs)->table.GetPoolIfAny(), nullptr) << "low and high share bucket 5";
  EXPECT_EQ(MapIndex<LongInt>(longs, Word(&low)), 1u);
  EXPECT_EQ(MapIndex<LongInt>(longs, Word(&high)), 2u);
  EXPECT_EQ(MapIndex<LongInt>(longs, Word(&negative)), 3u);
  StructDeref(longs);
}

TEST_F(ScriptMaps, RemovingHeadsAndChainNodes) {
  const TavroWord m = New<IntInt>();
  // All four keys share bucket 0. The first takes the head, and each later one is linked directly
  // behind it, so the walk gives 0, 93, 62, 31 and not the order of insertion.
  for (int32_t k : {0, 31, 62, 93}) MapNewindex<IntInt>(m, static_cast<uint32_t>(k), static_cast<uint32_t>(k + 1));
  EXPECT_EQ(IntKeys(m), (std::vector<int32_t>{0, 93, 62, 31}));
  MapRemove<IntInt>(m, 62);  // a chain node
  EXPECT_EQ(IntKeys(m), (std::vector<int32_t>{0, 93, 31}));
  MapRemove<IntInt>(m, 0);  // the head: its successor moves in
  EXPECT_EQ(IntKeys(m), (std::vector<int32_t>{93, 31}));
  // Key 93 has moved from a chain node into the head, so its value is checked as well: 94 shows
  // that the pair moved as a whole and the link to 31 survived.
  for (int32_t k : {93, 31}) EXPECT_EQ(MapIndex<IntInt>(m, static_cast<uint32_t>(k)), static_cast<uint32_t>(k + 1));
  EXPECT_EQ(MapContainsKey<IntInt>(m, 0), 0u);
  EXPECT_EQ(MapContainsKey<IntInt>(m, 62), 0u);
  StructDeref(m);
}

TEST_F(ScriptMaps, ClearReleasesValueThenKeyInWalkOrder) {
  const TavroWord empty = New<ObjectObject>();
  MapClear<ObjectObject>(empty);
  EXPECT_EQ(MapLen<ObjectObject>(empty), 0u);
  StructDeref(empty);

  const TavroWord m = New<IntObject>();
  // Three keys share bucket 0 and 5 has its own bucket, so the walk is 0, 62, 31, 5. Each object
  // carries its key as id and is held by the map alone, so the deaths spell out that order.
  for (int32_t k : {0, 31, 62, 5}) {
    const TavroWord o = Object(k);
    MapNewindex<IntObject>(m, static_cast<uint32_t>(k), o);
    StructDeref(o);
  }
  MapClear<IntObject>(m);
  EXPECT_EQ(gDestroyed, (std::vector<int>{0, 62, 31, 5}));
  StructDeref(m);
  gDestroyed.clear();

  const TavroWord both = New<ObjectObject>();
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) {
    const TavroWord k = Object(1000 + i), v = Object(i);
    MapNewindex<ObjectObject>(both, k, v);
    StructDeref(k);
    StructDeref(v);
  }
  {
    // The expected order has to be recorded before the clear, as no entries are left to walk
    // afterwards. Key ids are value ids plus 1000, so the value's id gives both deaths of an
    // entry.
    ObjectObject::Walker w(&Map<ObjectObject>(both)->table);
    while (auto* e = w.Next()) {
      int id;
      std::memcpy(&id, reinterpret_cast<const char*>(e->value) + 16, sizeof id);
      expected.push_back(id);
      expected.push_back(1000 + id);
    }
  }
  const uint32_t buckets = Map<ObjectObject>(both)->table.BucketCount();
  MapClear<ObjectObject>(both);
  EXPECT_EQ(gDestroyed, expected);
  EXPECT_EQ(MapLen<ObjectObject>(both), 0u);
  // Clearing empties the buckets but keeps their number, so a table that has grown does not shrink
  // back to 31.
  EXPECT_EQ(Map<ObjectObject>(both)->table.BucketCount(), buckets);
  MapNewindex<ObjectObject>(both, 0, 0);  // still usable
  EXPECT_EQ(MapLen<ObjectObject>(both), 1u);
  StructDeref(both);
}

TEST_F(ScriptMaps, StringValuesAreIndependentCopies) {
  const TavroWord m = New<StringString>();
  const std::string k = "key", v(50, 'x');
  MapNewindex<StringString>(m, Word(&k), Word(&v));
  alignas(std::string) unsigned char place[sizeof(std::string)] = {};
  EXPECT_EQ(MapIndex<StringString>(m, Word(place), Word(&k)), Word(place));
  auto* got = reinterpret_cast<std::string*>(place);
  const std::string other = "other";
  MapNewindex<StringString>(m, Word(&k), Word(&other));
  EXPECT_EQ(*got, v);
  // MapIndex constructs a new string in the place it is given. The 50-character copy has to be
  // destroyed before the place is used again, or its heap memory would leak.
  std::destroy_at(got);
  *reinterpret_cast<std::string*>(MapRefindex<StringString>(m, Word(&k))) += "!";
  // The text appended through the address from MapRefindex went into the map's own string, so a
  // fresh copy shows it.
  MapIndex<StringString>(m, Word(place), Word(&k));
  EXPECT_EQ(*got, "other!");
  std::destroy_at(got);
  StructDeref(m);
}

TEST_F(ScriptMaps, ValueBlocksGoThroughTheirRoutines) {
  const TavroWord m = NewBlocks<IntBlock>();
  const TavroWord a = Object(1), b = Object(2);
  // The first store of key 7 fills an empty value through CopyHolder; the second finds the key
  // present and goes through AssignHolder, which gives back the reference to a.
  MapNewindex<IntBlock>(m, 7, Word(&a));
  EXPECT_EQ(Strong(a), 2u);
  MapNewindex<IntBlock>(m, 7, Word(&b));  // assigned over
  EXPECT_EQ(Strong(a), 1u);
  EXPECT_EQ(Strong(b), 2u);
  TavroWord out = 0;
  EXPECT_EQ(MapIndex<IntBlock>(m, Word(&out), 7), Word(&out));
  EXPECT_EQ(out, b);
  // Three references: ours, the map's and the one the copy routine took for out. The caller owns
  // that last one, hence the DestroyHolder call that follows.
  EXPECT_EQ(Strong(b), 3u);
  DestroyHolder(Word(&out));
  MapRemove<IntBlock>(m, 7);
  EXPECT_EQ(Strong(b), 1u);
  EXPECT_EQ(MapLen<IntBlock>(m), 0u);
  // Plain blocks (no routines) are copied as bytes.
  const TavroWord plain = TestRuntime::Adopt(StackMapNew<IntBlock>(8, 0, 0, 0));
  const double d = 2.5;
  MapNewindex<IntBlock>(plain, 1, Word(&d));
  double e = 0;
  MapIndex<IntBlock>(plain, Word(&e), 1);
  EXPECT_EQ(e, 2.5);
  const double d2 = -7.0;
  MapNewindex<IntBlock>(plain, 1, Word(&d2));
  MapIndex<IntBlock>(plain, Word(&e), 1);
  EXPECT_EQ(e, -7.0);
  for (TavroWord w : {m, plain, a, b}) StructDeref(w);
}

// A failed insertion gives the new value's reference back.
TEST_F(ScriptMaps, FailedStoreGivesTheReferenceBack) {
  using Fragile = SimpleDictionary<int32_t, int32_t, Struct*, Struct*, FailingAllocator>;
  const TavroWord m = TestRuntime::Adopt(MapNew<Fragile>());
  const TavroWord v = Object(1);
  // Key 0 goes into the empty head of bucket 0 and needs no allocation. Key 31 meets it there and
  // needs a pool node, so the armed failure strikes during that second store.
  MapNewindex<Fragile>(m, 0, v);
  FailingAllocator::callsUntilNull = 1;  // the pool's first block
  TLogCapture log(kLogError);
  EXPECT_FALSE(Finishes([&] { MapNewindex<Fragile>(m, 31, v); }));
  FailingAllocator::callsUntilNull = 0;
  EXPECT_EQ(log.Count("fail: std::bad_alloc"), 1);
  // Two are left, ours and the one of the entry at key 0. A count of 3 would mean that the failed
  // store kept the reference it had taken for its value.
  EXPECT_EQ(Strong(v), 2u);
  EXPECT_EQ(MapLen<Fragile>(m), 1u);
  StructDeref(m);
  StructDeref(v);
}

// Random operations on a map of objects to objects, against a model: the
// map holds exactly one reference per stored key and per stored value.
TEST_F(ScriptMaps, ReferenceInvariantsUnderRandomOperations) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    std::vector<TavroWord> pool;
    // The same 24 objects serve as keys and as values, so one object can be held several times at
    // once, even as key and value of the same entry.
    for (int i = 0; i < 24; ++i) pool.push_back(Object(i));
    const TavroWord m = New<ObjectObject>();
    std::map<TavroWord, TavroWord> model;
    for (int step = 0; step < 2000; ++step) {
      const TavroWord k = pool[rng() % pool.size()];
      const TavroWord v = rng() % 8 == 0 ? 0 : pool[rng() % pool.size()];
      // Half of the steps store, a sixth remove and a sixth look up. The rest clear the map one
      // time in twenty, about once in 120 steps, which leaves it time to fill up between clears.
      switch (rng() % 6) {
        case 0:
        case 1:
        case 2:
          MapNewindex<ObjectObject>(m, k, v);
          model[k] = v;
          break;
        case 3:
          MapRemove<ObjectObject>(m, k);
          model.erase(k);
          break;
        case 4: {
          const TavroWord got = MapIndex<ObjectObject>(m, k);
          EXPECT_EQ(got, model.count(k) ? model[k] : 0);
          // The result is 0 for a missing key or a stored null, so this relies on StructDeref
          // accepting null. For an object it returns the reference the lookup added.
          StructDeref(got);
          break;
        }
        default:
          if (rng() % 20 == 0) {
            MapClear<ObjectObject>(m);
            model.clear();
          }
          break;
      }
      // Counted afresh from the model after each step: an object that is a key once and a value
      // twice is held 3 times and must show 4 with the pool's own reference. A drift is thus
      // caught at the step that caused it.
      std::map<TavroWord, uint32_t> held;
      for (const auto& [key, value] : model) {
        ++held[key];
        if (value != 0) ++held[value];
      }
      for (TavroWord o : pool) ASSERT_EQ(Strong(o), 1 + held[o]) << "seed " << seed << " step " << step;
      ASSERT_EQ(MapLen<ObjectObject>(m), model.size());
    }
    StructDeref(m);
    for (TavroWord o : pool) {
      EXPECT_EQ(Strong(o), 1u);
      StructDeref(o);
    }
  }
}

// --- A destructor that changes its map -------------------------------------

TavroWord gVictimMap = 0;
// A destructor receives no context of its own, so the map to change and the keys to remove reach
// it through these globals. They have to be set before the last reference to the removing object
// goes.
std::vector<TavroWord> gVictimKeys;
// Removes the keys listed in gVictimKeys from gVictimMap.
TavroWord RemovingDestructor(TavroWord, TavroWord) {
  for (TavroWord k : gVictimKeys) MapRemove<IntObject>(gVictimMap, k);
  // Emptied after the loop, not within it, as the loop walks this vector. The objects that die
  // meanwhile only note their ids and leave the list alone.
  gVictimKeys.clear();
  return 0;
}

TEST_F(ScriptMaps, ValueWhoseDestructorRemovesOtherEntries) {
  TestVtable removing{RemovingDestructor};
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "MapClear" : "MapRemove");
    gDestroyed.clear();
    const TavroWord m = New<IntObject>();
    gVictimMap = m;
    // Keys 0, 31, 62, 93 share bucket 0 (walk 0, 93, 62, 31); 5 is alone.
    MapNewindex<IntObject>(m, 0, 0);
    const TavroWord remover = runtime.NewObject(24, removing);
    MapNewindex<IntObject>(m, 0, remover);
    // The map now has the last reference to the remover, so its destructor runs from inside the
    // MapClear or MapRemove under test.
    StructDeref(remover);
    for (int32_t k : {31, 62, 93, 5}) {
      const TavroWord o = Object(k);
      MapNewindex<IntObject>(m, static_cast<uint32_t>(k), o);
      StructDeref(o);
    }
    // The victims are two nodes of the chain that the outer call is working on and one entry in
    // another bucket. Key 62 is left out, to show that the rest of the chain survives the nested
    // removals.
    gVictimKeys = {93, 31, 5};
    if (clear) {
      MapClear<IntObject>(m);
      EXPECT_EQ(MapLen<IntObject>(m), 0u);
      // Four and not five, because the remover uses another destructor and does not note its own
      // death.
      EXPECT_EQ(gDestroyed.size(), 4u);
    } else {
      MapRemove<IntObject>(m, 0);  // the head, with a chain behind it
      EXPECT_EQ(MapLen<IntObject>(m), 1u);
      EXPECT_EQ(IntKeys<IntObject>(m), std::vector<int32_t>{62});
      EXPECT_EQ(gDestroyed.size(), 3u);
    }
    for (int id : {31, 93, 5}) EXPECT_EQ(std::count(gDestroyed.begin(), gDestroyed.end(), id), 1) << id;
    StructDeref(m);
    // Holds in both rounds: after a clear, 62 died with the other values, and after the removal it
    // dies here with the map. A count of 2 would be a double release.
    EXPECT_EQ(std::count(gDestroyed.begin(), gDestroyed.end(), 62), 1);
  }
}

TavroWord RemovingBlocksDestructor(TavroWord, TavroWord) {
  for (TavroWord k : gVictimKeys) MapRemove<IntBlock>(gVictimMap, k);
  gVictimKeys.clear();
  return 0;
}

TEST_F(ScriptMaps, BlockValuesAreTakenOutBeforeTheyAreDestroyed) {
  // A block holds the last reference to an object whose destructor removes
  // the other entry of its bucket from the same map: the removal or the
  // clear is over before the destructor runs.
  TestVtable removing{RemovingBlocksDestructor};
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "MapClear" : "MapRemove");
    gDestroyed.clear();
    const TavroWord m = NewBlocks<IntBlock>();
    gVictimMap = m;
    const TavroWord remover = runtime.NewObject(24, removing);
    MapNewindex<IntBlock>(m, 0, Word(&remover));
    const TavroWord other = Object(1);
    MapNewindex<IntBlock>(m, 31, Word(&other));
    StructDeref(remover);
    StructDeref(other);
    gVictimKeys = {31};
    if (clear) {
      MapClear<IntBlock>(m);
    } else {
      MapRemove<IntBlock>(m, 0);  // the head: its successor moves in first
    }
    // Empty in both rounds. In the removal, key 31 has already moved into the head when the
    // destructor asks for it, so the nested call finds a whole bucket and removes the last entry.
    EXPECT_EQ(MapLen<IntBlock>(m), 0u);
    EXPECT_EQ(gDestroyed, std::vector<int>{1});
    StructDeref(m);
  }
}

TEST_F(ScriptMaps, ObjectKeysOfValueBlocksAreReleasedAfterTheirValues) {
  const TavroWord m = NewBlocks<ObjectBlock>();
  for (int i = 0; i < 3; ++i) {
    const TavroWord k = Object(100 + i), v = Object(i);
    MapNewindex<ObjectBlock>(m, k, Word(&v));
    StructDeref(k);
    StructDeref(v);
  }
  std::vector<int> expected;
  {
    ObjectBlock::Walker w(&Map<ObjectBlock>(m)->table);
    while (auto* e = w.Next()) {
      int id;
      // The walker gives the key's place inside the node, hence the extra dereference before
      // reading the id. The value's id is the key's minus 100, and it is expected first, as values
      // are released before their keys.
      std::memcpy(&id, reinterpret_cast<const char*>(*e->key()) + 16, sizeof id);
      expected.push_back(id - 100);
      expected.push_back(id);
    }
  }
  MapClear<ObjectBlock>(m);
  EXPECT_EQ(gDestroyed, expected);
  StructDeref(m);
}

// --- Enumerators -----------------------------------------------------------

TEST_F(ScriptMaps, WalksSeeEveryEntryOnceInTableOrder) {
  const TavroWord m = New<IntInt>();
  const TavroWord e0 = TestRuntime::Adopt(MapGetEnumerator<IntInt>(m));
  EXPECT_EQ(DictEnumeratorMoveNext<IntInt>(e0), 0u);
  // Asking again after the end still gives 0; the enumerator does not start over.
  EXPECT_EQ(DictEnumeratorMoveNext<IntInt>(e0), 0u);
  StructDeref(e0);
  // Keys of one bucket: the head first, then the chain.
  for (int32_t k : {0, 31, 62}) MapNewindex<IntInt>(m, static_cast<uint32_t>(k), 1);
  EXPECT_EQ(IntKeys(m), (std::vector<int32_t>{0, 62, 31}));
  for (int32_t k = 100; k < 160; ++k) MapNewindex<IntInt>(m, static_cast<uint32_t>(k), static_cast<uint32_t>(k));
  const std::vector<int32_t> walk = IntKeys(m);
  EXPECT_EQ(walk.size(), 63u);
  // As many distinct keys as steps: 3 from the shared bucket and 60 from the loop, with none
  // repeated or skipped.
  EXPECT_EQ(std::set<int32_t>(walk.begin(), walk.end()).size(), 63u);
  // Two enumerators step independently in the same order.
  const TavroWord a = TestRuntime::Adopt(MapGetEnumerator<IntInt>(m));
  const TavroWord b = TestRuntime::Adopt(MapGetEnumerator<IntInt>(m));
  // Our own reference and one for each of the two enumerators.
  EXPECT_EQ(Map<IntInt>(m)->header.refWord, 3u);
  int steps = 0;
  while (DictEnumeratorMoveNext<IntInt>(a)) {
    ASSERT_EQ(DictEnumeratorMoveNext<IntInt>(b), 1u);
    EXPECT_EQ(DictEnumeratorKey<IntInt>(a), DictEnumeratorKey<IntInt>(b));
    EXPECT_EQ(static_cast<int32_t>(DictEnumeratorKey<IntInt>(a)), walk[steps]);
    ++steps;
  }
  EXPECT_EQ(steps, 63);
  EXPECT_EQ(DictEnumeratorMoveNext<IntInt>(a), 0u);
  EXPECT_EQ(DictEnumeratorMoveNext<IntInt>(b), 0u);
  // The walker counts entries delivered, so the extra MoveNext calls after the end leave it at 63.
  EXPECT_EQ(reinterpret_cast<EnumeratorObject<IntInt>*>(a)->walker->Count(), 63);
  StructDeref(a);
  StructDeref(b);
  EXPECT_EQ(Map<IntInt>(m)->header.refWord, 1u);
  StructDeref(m);
}

TEST_F(ScriptMaps, KeyAndValueReads) {
  const TavroWord m = New<ObjectObject>();
  const TavroWord k = Object(1), v = Object(2);
  MapNewindex<ObjectObject>(m, k, v);
  const TavroWord e = TestRuntime::Adopt(MapGetEnumerator<ObjectObject>(m));
  {
    TLogCapture log(kLogError);
    // Before the first MoveNext there is no current entry, so reading a key or value fails like a
    // lookup that misses. The same holds again once the walk has ended.
    EXPECT_FALSE(Finishes([&] { DictEnumeratorKey<ObjectObject>(e); }));
    EXPECT_FALSE(Finishes([&] { DictEnumeratorValue<ObjectObject>(e); }));
    EXPECT_EQ(log.Count("rangecheck fail"), 2);
  }
  ASSERT_EQ(DictEnumeratorMoveNext<ObjectObject>(e), 1u);
  // Each read gives the caller one more reference, and the same entry.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(DictEnumeratorKey<ObjectObject>(e), k);
    EXPECT_EQ(DictEnumeratorValue<ObjectObject>(e), v);
  }
  // Ours, the map's and one from each of the two reads. The loop below returns the two from the
  // reads.
  EXPECT_EQ(Strong(k), 4u);
  EXPECT_EQ(Strong(v), 4u);
  for (int i = 0; i < 2; ++i) {
    StructDeref(k);
    StructDeref(v);
  }
  EXPECT_EQ(DictEnumeratorMoveNext<ObjectObject>(e), 0u);
  {
    TLogCapture log(kLogError);
    EXPECT_FALSE(Finishes([&] { DictEnumeratorKey<ObjectObject>(e); }));
    EXPECT_EQ(log.Count("rangecheck fail"), 1);
  }
  StructDeref(e);
  StructDeref(m);
  StructDeref(k);
  StructDeref(v);

  // Wide keys and values come out in the caller's storage.
  const TavroWord strings = New<StringString>();
  const std::string key(30, 'k'), value(30, 'v');
  MapNewindex<StringString>(strings, Word(&key), Word(&value));
  const TavroWord se = TestRuntime::Adopt(MapGetEnumerator<StringString>(strings));
  ASSERT_EQ(DictEnumeratorMoveNext<StringString>(se), 1u);
  alignas(std::string) unsigned char place[sizeof(std::string)] = {};
  auto* text = reinterpret_cast<std::string*>(place);
  EXPECT_EQ(DictEnumeratorKey<StringString>(se, Word(place)), Word(place));
  EXPECT_EQ(*text, key);
  std::destroy_at(text);
  DictEnumeratorValue<StringString>(se, Word(place));
  EXPECT_EQ(*text, value);
  std::destroy_at(text);
  StructDeref(se);
  StructDeref(strings);

  const TavroWord longs = New<LongInt>();
  // The number does not fit in 32 bits, so a key cut down to its lower half would come out as 9.
  const long long big = (3LL << 40) + 9;
  MapNewindex<LongInt>(longs, Word(&big), 4);
  const TavroWord le = TestRuntime::Adopt(MapGetEnumerator<LongInt>(longs));
  ASSERT_EQ(DictEnumeratorMoveNext<LongInt>(le), 1u);
  long long out = 0;
  EXPECT_EQ(DictEnumeratorKey<LongInt>(le, Word(&out)), Word(&out));
  EXPECT_EQ(out, big);
  EXPECT_EQ(DictEnumeratorValue<LongInt>(le), 4u);
  StructDeref(le);
  StructDeref(longs);

  const TavroWord blocks = TestRuntime::Adopt(StackMapNew<IntBlock>(8, 0, 0, 0));
  const double d = -1.25;
  MapNewindex<IntBlock>(blocks, 3, Word(&d));
  const TavroWord be = TestRuntime::Adopt(MapGetEnumerator<IntBlock>(blocks));
  ASSERT_EQ(DictEnumeratorMoveNext<IntBlock>(be), 1u);
  EXPECT_EQ(DictEnumeratorKey<IntBlock>(be), 3u);
  double got = 0;
  EXPECT_EQ(DictEnumeratorValue<IntBlock>(be, Word(&got)), Word(&got));
  EXPECT_EQ(got, d);
  StructDeref(be);
  StructDeref(blocks);
}

TEST_F(ScriptMaps, EnumeratorKeepsItsMapAlive) {
  // Released mid-walk: the map stays as it was.
  const TavroWord m = New<IntObject>();
  for (int32_t k = 0; k < 5; ++k) {
    const TavroWord o = Object(k);
    MapNewindex<IntObject>(m, static_cast<uint32_t>(k), o);
    StructDeref(o);
  }
  TavroWord e = TestRuntime::Adopt(MapGetEnumerator<IntObject>(m));
  DictEnumeratorMoveNext<IntObject>(e);
  DictEnumeratorMoveNext<IntObject>(e);
  StructDeref(e);
  // The released enumerator gave back its one reference to the map and nothing more: the entries
  // it had passed are still there.
  EXPECT_EQ(Map<IntObject>(m)->header.refWord, 1u);
  EXPECT_EQ(MapLen<IntObject>(m), 5u);
  EXPECT_TRUE(gDestroyed.empty());
  // The map's last other reference goes while the walk goes on.
  e = TestRuntime::Adopt(MapGetEnumerator<IntObject>(m));
  StructDeref(m);
  int seen = 0;
  while (DictEnumeratorMoveNext<IntObject>(e)) {
    const TavroWord v = DictEnumeratorValue<IntObject>(e);
    EXPECT_NE(v, 0u);
    // Reading a value hands out a reference. Without this release the objects would outlive the
    // map, and the count of deaths at the end would fall short.
    StructDeref(v);
    ++seen;
  }
  EXPECT_EQ(seen, 5);
  EXPECT_TRUE(gDestroyed.empty());
  StructDeref(e);  // now the map and its values go
  EXPECT_EQ(gDestroyed.size(), 5u);
}

TEST_F(ScriptMaps, ChangesDuringAWalkFailTheScript) {
  const struct {
    const char* what;
    void (*change)(TavroWord map);
  } changes[] = {
      {"insertion", [](TavroWord m) { MapNewindex<IntInt>(m, 1000, 1); }},
      {"removal", [](TavroWord m) { MapRemove<IntInt>(m, 1); }},
      {"clear", [](TavroWord m) { MapClear<IntInt>(m); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    const TavroWord m = New<IntInt>();
    // Keys 0 to 39 are present, so 1000 is a real insertion and 1 a real removal for the changes
    // listed above.
    for (uint32_t k = 0; k < 40; ++k) MapNewindex<IntInt>(m, k, k);
    const TavroWord e = TestRuntime::Adopt(MapGetEnumerator<IntInt>(m));
    ASSERT_EQ(DictEnumeratorMoveNext<IntInt>(e), 1u);
    // Overwriting a present key, a missing removal and a look-up are no change.
    MapNewindex<IntInt>(m, 3, 33);
    MapRemove<IntInt>(m, 5000);
    MapIndex<IntInt>(m, 3);
    ASSERT_EQ(DictEnumeratorMoveNext<IntInt>(e), 1u);
    c.change(m);
    TLogCapture log(kLogError);
    EXPECT_FALSE(Finishes([&] { DictEnumeratorMoveNext<IntInt>(e); }));
    // Reading fails as well, although the enumerator had a current entry before the change: that
    // entry may have been moved or removed, so the check cannot be left to MoveNext alone.
    EXPECT_FALSE(Finishes([&] { DictEnumeratorKey<IntInt>(e); }));
    EXPECT_EQ(log.Count(std::string("fail: ") + kMapChangedDuringWalk), 2);
    StructDeref(e);
    // A new walk sees the changed map.
    const TavroWord fresh = TestRuntime::Adopt(MapGetEnumerator<IntInt>(m));
    uint32_t n = 0;
    while (DictEnumeratorMoveNext<IntInt>(fresh)) ++n;
    // The walk has to deliver 41 entries after the insertion, 39 after the removal and none after
    // the clear.
    EXPECT_EQ(n, MapLen<IntInt>(m));
    StructDeref(fresh);
    StructDeref(m);
  }
}

}  // namespace

}  // namespace script_map_test
