/*
 * Exercises the shared hash table that maps an integer position to a VarNode pointer: replacing an
 * entry, chaining inside a bucket, growing and clearing. The table outlives a single test, so the
 * fixture empties it before and after each one. The tests depend on that, since they count entries
 * and expect 31 buckets at the start.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tavro/compiler/var_node_index.h"

namespace var_node_index_test {

namespace {

// Stand-ins for checked nodes: the index only keeps their addresses.
alignas(16) unsigned char node_storage[64 * 16];
// Addresses lie 16 bytes apart and i must stay below 64; the pointers are compared, not
// dereferenced.
VarNode* Node(int i) { return reinterpret_cast<VarNode*>(node_storage + 16 * i); }

class VarNodeIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearVarNodeIndex(); }
  void TearDown() override { ClearVarNodeIndex(); }
  TVarNodeIndex& index = VarNodeIndex();
};

TEST_F(VarNodeIndexTest, OneProcessWideInstance) {
  EXPECT_EQ(&VarNodeIndex(), &index);
  index.Set(4, Node(1));
  EXPECT_EQ(*VarNodeIndex().Find(4), Node(1));
}

TEST_F(VarNodeIndexTest, RecheckingAPositionKeepsTheLastNode) {
  index.Set(12, Node(1));
  index.Set(12, Node(2));
  EXPECT_EQ(index.Count(), 1u);
  EXPECT_EQ(*index.Find(12), Node(2));
  // Trees from game data have no spans: all their references share -1.
  for (int i = 3; i < 10; ++i) index.Set(-1, Node(i));
  EXPECT_EQ(index.Count(), 2u);
  EXPECT_EQ(*index.Find(-1), Node(9));
}

TEST_F(VarNodeIndexTest, SecondReferenceInABucketFollowsTheHead) {
  const uint32_t buckets = index.BucketCount();
  // With 31 buckets these are 33 and 64, both 2 modulo 31, so they share bucket 2.
  const auto first = static_cast<int32_t>(buckets + 2), second = static_cast<int32_t>(2 * buckets + 2);
  index.Set(first, Node(1));
  index.Set(second, Node(2));
  const auto& head = index.Head(2);
  EXPECT_EQ(head.pair()->value, Node(1));
  ASSERT_NE(head.next(), nullptr);
  EXPECT_EQ(head.next()->pair()->value, Node(2));
  EXPECT_EQ(head.next()->next(), nullptr);
}

// Filling 31 buckets without a collision leaves the size alone. Key 31 then meets key 0, the table
// grows to 67 and the key becomes the head of bucket 31.
TEST_F(VarNodeIndexTest, GrowsOnlyOnACollisionAtFullCount) {
  const uint32_t buckets = index.BucketCount();
  ASSERT_EQ(buckets, 31u);
  for (int32_t t = 0; t < 31; ++t) index.Set(t, Node(t));
  EXPECT_EQ(index.BucketCount(), 31u);
  index.Set(31, Node(31));  // meets head 0 with 31 entries
  EXPECT_EQ(index.BucketCount(), 67u);
  EXPECT_EQ(index.Find(31), &index.Head(31).pair()->value);
  for (int32_t t = 0; t <= 31; ++t) EXPECT_EQ(*index.Find(t), Node(t));
}

TEST_F(VarNodeIndexTest, ClearDropsEveryEntry) {
  for (int32_t t = 0; t < 40; ++t) index.Set(t * 5, Node(t));
  ClearVarNodeIndex();
  EXPECT_EQ(index.Count(), 0u);
  for (int32_t t = 0; t < 40; ++t) EXPECT_EQ(index.Find(t * 5), nullptr);
}

}  // namespace

}  // namespace var_node_index_test
