// Random sequences of set, get-or-add, remove and clear on both tables, for
// the four key kinds, against std::unordered_map: after every step the
// tables hold the same contents and walk their buckets in order.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tavro/containers/dictionary.h"

namespace dictionary_random_test {

namespace {

// This file only hands out the addresses of these slots, as Struct* keys, and never reads the
// bytes. With 512 slots, 3000 steps meet the same key many times over.
alignas(16) unsigned char objects[512 * 16];

// Keys drawn so that chains, growth and equal hashes of different keys occur.
template <class Key>
Key MakeKey(std::mt19937& rng);

// Small keys from -50 to 549, which often repeat, then keys that collide, then any 32-bit pattern.
// The cast comes before the subtraction so that the small range can go below zero.
template <>
int32_t MakeKey<int32_t>(std::mt19937& rng) {
  switch (rng() % 3) {
    case 0:
      return static_cast<int32_t>(rng() % 600) - 50;
    // The multiples of 31 from 0 to 589 all fall in bucket 0 while the table has 31 buckets, which
    // makes one long chain. Growth to 67 buckets spreads them: 31 stays at 31, 93 goes to 26.
    case 1:
      return static_cast<int32_t>(rng() % 20) * 31;
    default:
      return static_cast<int32_t>(rng());
  }
}

// Only the low 32 bits of a long long enter its hash, so 5 and 4294967301 both hash to 5 and only
// the key comparison separates them.
template <>
long long MakeKey<long long>(std::mt19937& rng) {
  // Few low words, several high words: equal hashes, different keys.
  return (static_cast<long long>(rng() % 4) << 32) + static_cast<long long>(rng() % 300) - 20;
}

// Hashing stops at a NUL, so "k7", "k7" plus a NUL, and that followed by 0xE9 have equal hashes
// but are three different keys.
template <>
std::string MakeKey<std::string>(std::mt19937& rng) {
  std::string key = "k" + std::to_string(rng() % 400);
  if (rng() % 4 == 0) key.push_back('\0');
  if (rng() % 4 == 0) key.push_back(static_cast<char>(0xE9));
  if (rng() % 8 == 0) key += std::string(30, 'L');  // a heap-held key
  return key;
}

template <>
Struct* MakeKey<Struct*>(std::mt19937& rng) {
  return reinterpret_cast<Struct*>(objects + 16 * (rng() % 512));
}

template <class Key>
uint32_t HashOf(const Key& k) {
  return DefaultEqualityComparer<Key>::Hash(k);
}

// The model hashes with the standard library and not with the table's hash, so a mistake in the
// latter cannot appear on both sides. For pointers the non-template overload wins and hashes the
// address.
struct KeyHash {
  size_t operator()(Struct* k) const { return std::hash<const void*>()(k); }
  template <class K>
  size_t operator()(const K& k) const {
    return std::hash<K>()(k);
  }
};

template <class Key>
using Model = std::unordered_map<Key, std::string, KeyHash>;

// A single walk proves equality both ways: each node must match a model entry and no key may come
// twice, so equal sizes at the end mean that nothing is missing. A failed ASSERT leaves only this
// function, so callers must test for it.
template <class Table, class Key, class ReadValue>
void ExpectSame(const Table& table, const Model<Key>& model, ReadValue read, int step) {
  ASSERT_EQ(table.Count(), model.size()) << "step " << step;
  typename Table::WalkPosition pos;
  std::unordered_set<Key, KeyHash> seen;
  uint32_t last_bucket = 0;
  while (auto* node = table.Step(pos)) {
    const Key& key = read.ReadKey(node);
    auto it = model.find(key);
    ASSERT_NE(it, model.end()) << "step " << step;
    ASSERT_EQ(read.ReadValue(node), it->second) << "step " << step;
    ASSERT_EQ(node->hash(), HashOf(key));
    const uint32_t bucket = node->hash() % table.BucketCount();
    // Nodes of one chain share a bucket, so the bucket may repeat but must not go down.
    ASSERT_GE(bucket, last_bucket) << "step " << step;
    last_bucket = bucket;
    ASSERT_TRUE(seen.insert(key).second) << "step " << step;
  }
  ASSERT_EQ(seen.size(), model.size()) << "step " << step;
}

template <class Key>
struct PairReader {
  template <class Node>
  const Key& ReadKey(const Node* n) const {
    return n->pair()->key;
  }
  template <class Node>
  const std::string& ReadValue(const Node* n) const {
    return n->pair()->value;
  }
};

// Of twenty draws, seven set, three get or add and nine remove; the last clears one time in ten
// and otherwise removes.
template <class Key>
void RunDictionary(uint32_t seed) {
  std::mt19937 rng(seed);
  Dictionary<Key, std::string> table;
  Model<Key> model;
  for (int step = 0; step < 3000; ++step) {
    const Key key = MakeKey<Key>(rng);
    const std::string value = "v" + std::to_string(rng() % 1000);
    switch (rng() % 20) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6: {
        // Set (and the one look-up form that tells whether the key was new).
        const bool fresh = model.count(key) == 0;
        if (step % 2 == 0) {
          ASSERT_EQ(table.SetNew(key, value), fresh) << "step " << step;
        } else {
          table.Set(key, value);
        }
        model[key] = value;
        break;
      }
      case 7:
      case 8:
      case 9: {
        std::string* slot = table.GetOrAdd(key);
        // An absent key gives an empty string on both sides, because model[key] also inserts a
        // default value. The same line therefore checks a found slot and a new one.
        ASSERT_EQ(*slot, model[key]);
        *slot = value;
        model[key] = value;
        break;
      }
      case 19:
        if (rng() % 10 == 0) {
          table.Clear();
          model.clear();
          break;
        }
        [[fallthrough]];
      default:
        ASSERT_EQ(table.Remove(key), model.erase(key) == 1) << "step " << step;
        break;
    }
    const std::string* found = table.Find(key);
    auto it = model.find(key);
    ASSERT_EQ(found != nullptr, it != model.end()) << "step " << step;
    ASSERT_EQ(table.ContainsKey(key), it != model.end());
    if (found != nullptr) {
      ASSERT_EQ(*found, it->second);
    }
    ExpectSame(table, model, PairReader<Key>(), step);
    // Stops at the first bad step, since later ones would only repeat the mismatch.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A value block holding a string, as a struct value would.
struct Block {
  std::string text;
};
// These three work on blocks given as address words. Destroy and assign need a live Block at the
// destination.
TavroWord DestroyBlock(TavroWord v) {
  reinterpret_cast<Block*>(v)->~Block();
  return 0;
}
TavroWord AssignBlock(TavroWord d, TavroWord s) {
  *reinterpret_cast<Block*>(d) = *reinterpret_cast<const Block*>(s);
  return d;
}
// Constructs into raw storage, so the destination must not hold a live Block, whose string would
// be lost without being destroyed.
TavroWord CopyBlock(TavroWord d, TavroWord s) {
  ::new (reinterpret_cast<void*>(d)) Block(*reinterpret_cast<const Block*>(s));
  return d;
}

template <class Key>
struct BlockReader {
  template <class Node>
  const Key& ReadKey(const Node* n) const {
    return *n->key();
  }
  template <class Node>
  const std::string& ReadValue(const Node* n) const {
    return reinterpret_cast<const Block*>(n->value())->text;
  }
};

template <class Key>
void RunStackDictionary(uint32_t seed) {
  std::mt19937 rng(seed);
  StackDictionary<Key> table(sizeof(Block), DestroyBlock, AssignBlock, CopyBlock);
  Model<Key> model;
  for (int step = 0; step < 3000; ++step) {
    const Key key = MakeKey<Key>(rng);
    // Half of the texts get 30 more characters, 37 to 39 in all, so that strings with heap storage
    // pass through the three block functions too.
    const Block value{"value " + std::to_string(rng() % 1000) + std::string(rng() % 2 ? 30 : 0, '+')};
    const uint32_t op = rng() % 20;
    if (op < 10) {
      // The table gets the address of a local that dies with this step, yet later steps compare
      // the stored text, so the table must hold its own copy.
      table.Set(key, &value);
      model[key] = value.text;
    } else if (op == 19 && rng() % 10 == 0) {
      table.Clear();
      model.clear();
    } else {
      table.Remove(key);
      model.erase(key);
    }
    const void* found = table.Find(key);
    auto it = model.find(key);
    ASSERT_EQ(found != nullptr, it != model.end()) << "step " << step;
    if (found != nullptr) {
      ASSERT_EQ(static_cast<const Block*>(found)->text, it->second);
    }
    ExpectSame(table, model, BlockReader<Key>(), step);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(DictionaryRandom, AgainstUnorderedMap) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    RunDictionary<int32_t>(seed);
    RunDictionary<long long>(seed);
    RunDictionary<std::string>(seed);
    RunDictionary<Struct*>(seed);
  }
}

TEST(StackDictionaryRandom, AgainstUnorderedMap) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    RunStackDictionary<int32_t>(seed);
    RunStackDictionary<long long>(seed);
    RunStackDictionary<std::string>(seed);
    RunStackDictionary<Struct*>(seed);
  }
}

}  // namespace

}  // namespace dictionary_random_test
