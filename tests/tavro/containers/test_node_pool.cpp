/*
 * Pins down how a node pool hands out storage: fresh nodes come in address order from the newest
 * block, and freed nodes are reused first, latest first. Tests compare returned pointers with
 * addresses inside the blocks and read block sizes by walking the chain. Each test builds its own
 * pool, but the count of destroyed elements is static and shared.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "tavro/containers/node_pool.h"

namespace node_pool_test {

namespace {

struct TestNode {
  uintptr_t link;
  int32_t element;
  void DestroyElement() { ++destroyed; }
  static inline int destroyed = 0;
};

using Pool = NodePool<TestNode>;

// Follows the chain from the first block, so capacities come out oldest first and back() is the
// newest block.
std::vector<uint32_t> BlockCapacities(const Pool& pool) {
  std::vector<uint32_t> out;
  for (const Pool::Block* b = &pool.FirstBlock(); b != nullptr; b = b->next) out.push_back(b->capacity);
  return out;
}

TEST(NodePool, FirstBlockInAddressOrderThenDoubles) {
  Pool pool;
  EXPECT_EQ(pool.Used(), 0u);
  EXPECT_EQ(pool.CurrentCapacity(), 32u);
  EXPECT_EQ(pool.FreeList(), nullptr);
  auto* first = reinterpret_cast<TestNode*>(pool.FirstBlock().nodes);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(pool.Allocate(), first + i) << i;
  EXPECT_EQ(BlockCapacities(pool), (std::vector<uint32_t>{32}));
  TestNode* n33 = pool.Allocate();
  EXPECT_EQ(BlockCapacities(pool), (std::vector<uint32_t>{32, 64}));
  EXPECT_EQ(n33, reinterpret_cast<TestNode*>(pool.FirstBlock().next->nodes));
  // Used counts only the newest block: 33 allocations leave 1 here, not 33.
  EXPECT_EQ(pool.Used(), 1u);
  EXPECT_EQ(pool.CurrentCapacity(), 64u);
}

TEST(NodePool, FreeListIsLastInFirstOut) {
  Pool pool;
  TestNode* a = pool.Allocate();
  TestNode* b = pool.Allocate();
  // The counter is static, so it is reset before the frees it has to count.
  TestNode::destroyed = 0;
  pool.Free(a);
  pool.Free(b);
  EXPECT_EQ(TestNode::destroyed, 2);
  EXPECT_EQ(pool.Allocate(), b);
  EXPECT_EQ(pool.Allocate(), a);
  EXPECT_EQ(pool.Used(), 2u);
  EXPECT_EQ(pool.Allocate(), reinterpret_cast<TestNode*>(pool.FirstBlock().nodes) + 2);
  // PutBack returns a node without ending an element.
  TestNode* c = pool.Allocate();
  pool.PutBack(c);
  EXPECT_EQ(TestNode::destroyed, 2);
  EXPECT_EQ(pool.Allocate(), c);
}

TEST(NodePool, FreeingEverythingKeepsTheBlocks) {
  Pool pool;
  std::vector<TestNode*> nodes;
  for (int i = 0; i < 100; ++i) nodes.push_back(pool.Allocate());
  for (TestNode* n : nodes) pool.Free(n);
  EXPECT_EQ(BlockCapacities(pool), (std::vector<uint32_t>{32, 64, 128}));
  // The node freed last comes back first, hence the reverse walk.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) ASSERT_EQ(pool.Allocate(), *it);
  EXPECT_EQ(BlockCapacities(pool), (std::vector<uint32_t>{32, 64, 128}));
  // 100 - 32 - 64 = 4 nodes were cut from the third block; frees and reuse leave that number
  // alone.
  EXPECT_EQ(pool.Used(), 4u);
}

TEST(NodePool, BlocksAreCutAtOneMillion) {
  Pool pool;
  // 32 + 64 + ... + 524288 = 1048544 nodes fill the doubling blocks; the
  // 1048545th allocation makes the first block of 1,000,000.
  for (uint32_t i = 0; i < 1048544; ++i) pool.Allocate();
  EXPECT_EQ(BlockCapacities(pool).back(), 524288u);
  pool.Allocate();
  EXPECT_EQ(BlockCapacities(pool).back(), 1000000u);
  for (uint32_t i = 0; i < 2000000; ++i) pool.Allocate();
  std::vector<uint32_t> caps = BlockCapacities(pool);
  // Fifteen doubling blocks, then 2,000,001 more nodes: two full blocks of 1,000,000 and one node
  // in a third.
  ASSERT_EQ(caps.size(), 18u);
  EXPECT_EQ(caps[14], 524288u);
  EXPECT_EQ(caps[15], 1000000u);
  EXPECT_EQ(caps[16], 1000000u);
  EXPECT_EQ(caps[17], 1000000u);
}

TEST(NodePool, BlockOfCapacityZeroIsRefused) {
  try {
    Pool::Block block(0, sizeof(TestNode));
    ADD_FAILURE() << "a block of 0 nodes was made";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "capacity must be at least 1.");
  }
}

TEST(NodePool, NodeSizeIsTheStride) {
  NodePool<TestNode> wide(48);
  auto* base = wide.FirstBlock().nodes;
  // The stride is the size given to the constructor, not sizeof(TestNode).
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reinterpret_cast<unsigned char*>(wide.Allocate()), base + 48 * i);
  EXPECT_EQ(wide.NodeSize(), 48u);
}

}  // namespace

}  // namespace node_pool_test
