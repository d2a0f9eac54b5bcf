// The compiler's symbol tables: hash and bucket, chain order, insertion,
// iteration, the keyword table and the basic-type class table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavro/compiler/name_map.h"
#include "tavro/compiler/statement_nodes.h"

namespace name_map_test {

namespace {

// Checks the contents, order and counts of the compiler's name tables through their public calls,
// with hash values written out so that a change of algorithm shows at once. Insertion goes through
// GetOrInsert, while Find and Lookup read without adding. The same map type is exercised with
// integers and with local symbols; the keyword and basic-type tables are checked through their own
// entry points. The keyword table is shared by the whole process, so its test clears it before and
// after use.
TEST(NameMap, HashAndBucket) {
  struct Row {
    std::string key;
    uint32_t hash, bucket;
  } rows[] = {
      {"", 0, 0},
      {"a", 0xCA2E9442u, 66},
      {"abc", 0xED131F5Bu, 91},
      {"\xE9", 0x409848FFu, 127},
      {"\xFF", 0xAE65A494u, 20},  // the byte adds -1 in the first step
      {"int", 0x212ACCA2u, 34},
  };
  // The bucket is the low seven bits of the hash: 0xCA2E9442 ends in 0x42, which gives bucket 66
  // of 128.
  for (const Row& r : rows) {
    EXPECT_EQ(HashName(r.key), r.hash) << r.key;
    NameMap<int32_t> map;
    map.GetOrInsert(r.key) = 1;
    EXPECT_EQ(map.Find(r.key).bucket(), r.bucket) << r.key;
  }
  // The hash stops at an embedded NUL; the key still compares in full.
  std::string withNul("a\0b", 3);
  EXPECT_EQ(HashName(withNul), HashName("a"));
  NameMap<int32_t> map;
  map.GetOrInsert("a") = 1;
  map.GetOrInsert(withNul) = 2;
  EXPECT_EQ(map.Count(), 2);
  // Both keys have one hash and so one bucket; the full comparison of the keys tells them apart.
  EXPECT_EQ(map.Lookup(withNul), 2);
  EXPECT_EQ(map.Lookup("a"), 1);
}

TEST(NameMap, ChainOrderAndInsertion) {
  NameMap<int32_t> map;
  EXPECT_EQ(map.BucketCount(), 128);
  EXPECT_TRUE(map.begin() == map.end());  // empty: at the end at once
  EXPECT_EQ(map.end().bucket(), 128u);
  // "a", "ax" and "ba" share bucket 66.
  map.GetOrInsert("ax") = 1;
  // Lies outside bucket 66, so it must not turn up in the chain below although it was inserted
  // between two of its members.
  map.GetOrInsert("zz") = 9;
  map.GetOrInsert("ba") = 2;
  map.GetOrInsert("a") = 3;
  int32_t& slot = map.GetOrInsert("ba");
  EXPECT_EQ(&slot, &map.GetOrInsert("ba"));
  EXPECT_EQ(map.Count(), 4);
  std::vector<std::string> chain;
  // The iterator runs on into later buckets after the chain's last entry, hence the test of the
  // bucket as well as of the end. New entries join at the tail, so the chain keeps insertion
  // order.
  for (auto it = map.Find("ax"); it != map.end() && it.bucket() == 66; ++it) chain.push_back(it.key());
  EXPECT_EQ(chain, (std::vector<std::string>{"ax", "ba", "a"}));
  EXPECT_TRUE(map.Find("missing") == map.end());
  EXPECT_EQ(map.Lookup("missing"), 0);
  EXPECT_EQ(map.Count(), 4);  // Lookup and Find insert nothing
  size_t seen = 0;
  for (auto it = map.begin(); it != map.end(); ++it) ++seen;
  EXPECT_EQ(seen, 4u);
}

TEST(NameMap, SymbolEntriesStartEmpty) {
  NameMap<LocalSymbol> scope;
  LocalSymbol& s = scope.GetOrInsert("x");
  EXPECT_EQ(s.type, nullptr);
  EXPECT_EQ(s.node, nullptr);
  EXPECT_EQ(s.index, -1);
}

TEST(NameMap, TypeKeywords) {
  // Entries left by earlier code in the process would make the count of 15 depend on test order.
  TypeKeywordTable().Clear();
  RegisterTypeKeywords();
  EXPECT_EQ(TypeKeywordTable().Count(), 15);
  struct Row {
    const char* name;
    TypeKind kind;
  } rows[] = {
      {"void", TypeKind::Void},
      {"any", TypeKind::Any},
      {"int", TypeKind::Int},
      {"string", TypeKind::String},
      {"char", TypeKind::Char},
      {"bool", TypeKind::Bool},
      {"float", TypeKind::Float},
      {"double", TypeKind::Double},
      {"long", TypeKind::Long},
      {"Map", TypeKind::Map},
      {"Array", TypeKind::Array},
      {"Func", TypeKind::Func},
      {"MemFuncPtr", TypeKind::MemFuncPtr},
      {"FuncPtr", TypeKind::FuncPtr},
      {"range", TypeKind::Range},
      {"Player", TypeKind::Class},
      {"Int", TypeKind::Class},
  };
  // The last two rows are no keywords: an unknown name counts as a class, and "Int" shows that
  // case matters.
  for (const Row& r : rows) EXPECT_EQ(KeywordKind(r.name), r.kind) << r.name;
  TypeKeywordTable().Clear();
}

TEST(NameMap, BasicTypeClasses) {
  BasicTypeClassMap table;
  ClassDef intClass;
  table.GetOrInsert(TypeKind::Int) = &intClass;
  EXPECT_EQ(table.Lookup(TypeKind::Int), &intClass);
  EXPECT_EQ(table.Lookup(TypeKind::Float), nullptr);
  EXPECT_EQ(table.FindNode(5).bucket(), 5u);  // bucket = kind % 128
}

}  // namespace

}  // namespace name_map_test
