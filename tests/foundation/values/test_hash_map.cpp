/*
 * Fixes the hash values of narrow and wide text and the behaviour of the chained hash map built on
 * them. Exact hashes and bucket numbers are compared, not just lookups, because the bucket a key
 * falls in decides the order in which iteration meets it. A key is hashed, the hash modulo the
 * bucket count picks a chain, and a comparison of whole keys finds the node in it. The tests
 * therefore cover hashing, equality and chain order separately, and then together through maps
 * with number and string keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/values/hash_map.h"

namespace hash_map_test {

TEST(OneAtATimeHash, KnownValues) {
  // Plain ASCII text has one hash whether it comes as narrow or wide, pointer or string object, so
  // each row is run through four calls against a single number.
  struct {
    const char* narrow;
    const char16_t* wide;
    uint32_t hash;
  } cases[] = {
      {"", u"", 0},
      {"a", u"a", 0xca2e9442u},
      {"The quick brown fox jumps over the lazy dog", u"The quick brown fox jumps over the lazy dog", 0x519e91f5u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HashString(c.narrow), c.hash) << c.narrow;
    EXPECT_EQ(HashString(std::string(c.narrow)), c.hash) << c.narrow;
    EXPECT_EQ(HashWideString(c.wide), c.hash) << c.narrow;
    EXPECT_EQ(HashWideString(TString(c.wide)), c.hash) << c.narrow;
  }
}

TEST(OneAtATimeHash, HighBytesAreSignedInNarrowText) {
  // Bytes 0xC3 0xA9 add 0xFFFFFFC3 and 0xFFFFFFA9; the same values as wide
  // units add 0xC3 and 0xA9.
  EXPECT_EQ(HashString("\xC3\xA9"), 0x019148aeu);
  EXPECT_EQ(HashWideString(u"\u00C3\u00A9"), 0xae8600efu);
  EXPECT_EQ(HashString("ab\xFF"), 0x0603d118u);
  EXPECT_EQ(HashNameKey("a", 1000), 0xca2e9442u % 1000);
  // A bucket count of 0 yields 0 instead of a division by zero.
  EXPECT_EQ(HashNameKey("a", 0), 0u);
}

TEST(THashMap, FindOrInsertAddsZeroOnce) {
  THashMap<int32_t, int32_t> map(128);
  // The reference points into the map's own node, so writing through it changes the stored value.
  // The second lookup must return the same address, which shows that no new node was made.
  int32_t& slot = map.FindOrInsert(7);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(map.Count(), 1);
  slot = 42;
  EXPECT_EQ(&map.FindOrInsert(7), &slot);
  EXPECT_EQ(map.FindOrInsert(7), 42);
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(map.BucketCount(), 128);
}

TEST(THashMap, ChainsKeepInsertionOrderThroughRemove) {
  // With 128 buckets the bucket is the key modulo 128: 133 - 128, 261 - 256 and 389 - 384 all
  // leave 5. New nodes go to the end of their chain, so the order within the bucket is that of
  // insertion, not of key value.
  THashMap<int32_t, int32_t> map(128);
  // 5, 133, 261 and 389 share bucket 5; 6 is elsewhere.
  for (int32_t key : {133, 5, 6, 389, 261}) map.FindOrInsert(key) = key * 10;
  EXPECT_EQ(map.FindNode(133).bucket(), 5u);
  // Iteration walks bucket 5's chain first, then bucket 6.
  std::vector<int32_t> all;
  for (auto& node : map) all.push_back(node.key);
  EXPECT_EQ(all, (std::vector<int32_t>{133, 5, 389, 261, 6}));

  map.Remove(5);
  EXPECT_EQ(map.Count(), 4);
  EXPECT_EQ(map.FindNode(5), map.end());
  all.clear();
  for (auto& node : map) all.push_back(node.key);
  EXPECT_EQ(all, (std::vector<int32_t>{133, 389, 261, 6}));
  map.Remove(133);  // the head of the chain
  map.Remove(999);  // absent: nothing changes
  EXPECT_EQ(map.Count(), 3);
  EXPECT_EQ(map.FindNode(261).value(), 2610);
  // With 5 unlinked from the middle and 133 from the head, 389 must point straight at 261. A
  // lookup alone would not show that the links between the remaining nodes are right.
  EXPECT_EQ(map.FindNode(389).node()->next, map.FindNode(261).node());
}

TEST(THashMap, HighBitKeysUseTheUnsignedValue) {
  THashMap<int32_t, int32_t> map(1000);
  // A signed key is taken as unsigned before the modulo, since a negative remainder could not
  // index a bucket. In 1000 buckets, -1 becomes 4294967295 and lands in 295, and 0x80000001 lands
  // in 649.
  map.FindOrInsert(static_cast<int32_t>(0x80000001u)) = 1;
  map.FindOrInsert(-1) = 2;
  EXPECT_EQ(map.FindNode(static_cast<int32_t>(0x80000001u)).bucket(), 2147483649u % 1000);
  EXPECT_EQ(map.FindNode(-1).bucket(), 4294967295u % 1000);
  THashMap<uint32_t, void*> pointers(4096);
  pointers.FindOrInsert(0xFFFFFFFFu) = &map;
  EXPECT_EQ(pointers.FindNode(0xFFFFFFFFu).bucket(), 4294967295u % 4096);
  EXPECT_EQ(pointers.FindNode(0xFFFFFFFFu).value(), &map);
}

TEST(THashMap, RemoveAllLeavesAUsableMap) {
  THashMap<int32_t, int32_t> map(16);
  for (int32_t k = 0; k < 100; ++k) map.FindOrInsert(k) = k;
  EXPECT_EQ(map.Count(), 100);
  // Emptying must reset the count, the iteration and the chains alike. Inserting 3 again
  // afterwards shows that no stale node is found and that the buckets can be filled anew.
  map.RemoveAll();
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.begin(), map.end());
  EXPECT_EQ(map.FindNode(3), map.end());
  map.FindOrInsert(3) = 33;
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(map.FindNode(3).value(), 33);
}

TEST(THashMap, StringKeys) {
  THashMap<std::string, int32_t> names(1024);
  names.Set("Scenes", 101);
  names.Set("Objects", 102);
  names.Set("Scenes", 103);  // replaces
  EXPECT_EQ(names.Count(), 2);
  int32_t v = -1;
  EXPECT_TRUE(names.Find("Scenes", v));
  EXPECT_EQ(v, 103);
  // A failed Find leaves its output alone, so -1 must survive all three misses: different case, a
  // shorter prefix and a null key.
  v = -1;
  EXPECT_FALSE(names.Find("scenes", v));
  EXPECT_FALSE(names.Find("Scene", v));
  EXPECT_FALSE(names.Find(nullptr, v));
  EXPECT_EQ(v, -1);

  // A key with a 0 byte hashes like its text before it but is its own key.
  std::string embedded("ab\0c", 4);
  names.Set(embedded, 1);
  names.Set("ab", 2);
  // Both keys share a bucket because hashing stops at the 0 byte, so only the comparison of whole
  // keys tells the four-byte key from "ab". Removing "ab" must then leave the longer key in place.
  EXPECT_EQ(names.FindNode(embedded).bucket(), names.FindNode("ab").bucket());
  EXPECT_TRUE(names.Find("ab", v));
  EXPECT_EQ(v, 2);
  EXPECT_EQ(names.FindNode(embedded).value(), 1);
  names.Remove("ab");
  EXPECT_FALSE(names.Find("ab", v));
  EXPECT_EQ(names.FindNode(embedded).value(), 1);

  THashMap<std::string, std::string> texts(128);
  EXPECT_EQ(texts.FindOrInsert("k"), "");
  texts.Set("k", "value");
  EXPECT_EQ(texts.FindNode("k").value(), "value");
}

TEST(THashMap, ZeroBucketsIsOneBucket) {
  // A request for 0 buckets is raised to 1, so the modulo has a valid divisor. Every key then
  // shares one chain, and -7 is found behind 12.
  THashMap<int32_t, int32_t> map(0);
  EXPECT_EQ(map.BucketCount(), 1);
  map.FindOrInsert(12) = 1;
  map.FindOrInsert(-7) = 2;
  EXPECT_EQ(map.FindNode(-7).value(), 2);
}

TEST(HashMapKeys, HashesEqualityAndLengths) {
  // "a" hashes to 0xca2e9442 as one signed byte and as one wide unit; 0xE9
  // differs: the narrow byte adds 0xFFFFFFE9, the wide unit 0xE9.
  struct {
    const char* narrow;
    const char16_t* wide;
    int32_t length;
    bool sameHash;
  } cases[] = {
      {"", u"", 0, true},
      {"a", u"a", 1, true},
      {"Scenes", u"Scenes", 6, true},
      {"\xE9", u"\u00E9", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.narrow);
    const TString wide(c.wide);
    const std::string narrow(c.narrow);
    // The key hash for each text type must agree with the plain hash function, or a literal and a
    // string object with the same text would look in different buckets.
    EXPECT_EQ(HashMapKeyHash(c.narrow), HashString(c.narrow));
    EXPECT_EQ(HashMapKeyHash(narrow), HashString(c.narrow));
    EXPECT_EQ(HashMapKeyHash(c.wide), HashWideString(c.wide));
    EXPECT_EQ(HashMapKeyHash(wide), HashWideString(c.wide));
    EXPECT_EQ(HashMapKeyHash(c.narrow) == HashMapKeyHash(c.wide), c.sameHash);
    EXPECT_EQ(TextLength(c.narrow), c.length);
    EXPECT_EQ(TextLength(c.wide), c.length);
  }
  // Integer keys are their own hash, reinterpreted as unsigned, which keeps bucket numbers
  // predictable from the key.
  EXPECT_EQ(HashMapKeyHash(int32_t{-1}), 0xFFFFFFFFu);
  EXPECT_EQ(HashMapKeyHash(int32_t{4097}), 4097u);
  EXPECT_EQ(TextLength(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(TextLength(static_cast<const char16_t*>(nullptr)), 0);

  // Null equals null but not the empty string, although TextLength gives 0 for both. Comparing
  // lengths alone would therefore not be enough.
  struct {
    const char* a;
    const char* b;
    bool equal;
  } narrowPairs[] = {
      {"abc", "abc", true}, {"abc", "abd", false},    {"ab", "abc", false},
      {"", "", true},       {nullptr, nullptr, true}, {"", nullptr, false},
  };
  for (const auto& p : narrowPairs) {
    EXPECT_EQ(HashMapKeysEqual(p.a, p.b), p.equal) << (p.a ? p.a : "null") << " " << (p.b ? p.b : "null");
  }
  // TStrings compare length and units, so an embedded 0 counts.
  EXPECT_TRUE(HashMapKeysEqual(TString(u"Hall"), TString(u"Hall")));
  EXPECT_FALSE(HashMapKeysEqual(TString(u"Hall"), TString(u"hall")));
  EXPECT_FALSE(HashMapKeysEqual(TString(u"a\0b", 3), TString(u"a\0c", 3)));
  EXPECT_FALSE(HashMapKeysEqual(TString(u"a\0b", 3), TString(u"a")));
  EXPECT_TRUE(HashMapKeysEqual(7, 7));
  EXPECT_FALSE(HashMapKeysEqual(7, -7));

  // A map keyed by TString buckets its keys by HashWideString.
  THashMap<TString, int32_t> names(128);
  names.FindOrInsert(u"Scenes") = 4;
  // A stored 0 is still an entry: the count below is 2, so presence must be tested with FindNode
  // and not by the value.
  names.FindOrInsert(u"Characters") = 0;
  EXPECT_EQ(names.FindNode(u"Scenes").bucket(), HashWideString(u"Scenes") % 128);
  EXPECT_EQ(names.FindNode(u"Scenes").value(), 4);
  EXPECT_EQ(names.FindNode(u"scenes"), names.end());
  EXPECT_EQ(names.Count(), 2);
}

}  // namespace hash_map_test
