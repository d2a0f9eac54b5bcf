// Carving a load's values from blocks: where pieces come from, when blocks
// go back, frees from other threads, and values that outlive the scope.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/text/compact_string.h"
#include "foundation/values/value_memory.h"

namespace value_memory_test {

namespace {

using valuememory::Allocate;
using valuememory::BlocksInUse;
using valuememory::Free;
using valuememory::InBlocks;

// More than one block's worth of 1,000-byte pieces.
constexpr int kPiecesOverBlocks = 2600;

TEST(ValueMemory, WherePiecesComeFrom) {
  void* before = Allocate(24);
  EXPECT_FALSE(InBlocks(before));  // no scope open yet
  std::vector<void*> carved;
  {
    TValueMemoryScope scope;
    for (size_t bytes : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(1000), size_t(16384)}) {
      void* p = Allocate(bytes);
      EXPECT_TRUE(InBlocks(p)) << bytes;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << bytes;
      std::memset(p, 0xAB, bytes);  // the whole piece is ours (ASan checks)
      carved.push_back(p);
    }
    for (size_t bytes : {size_t(0), size_t(16385), size_t(1) << 20}) {
      void* p = Allocate(bytes);
      EXPECT_FALSE(InBlocks(p)) << bytes;
      Free(p);
    }
    {
      TValueMemoryScope nested;
      void* p = Allocate(8);
      EXPECT_TRUE(InBlocks(p));
      carved.push_back(p);
    }
    void* afterNested = Allocate(8);  // the outer scope still carves
    EXPECT_TRUE(InBlocks(afterNested));
    carved.push_back(afterNested);
  }
  void* after = Allocate(24);
  EXPECT_FALSE(InBlocks(after));
  // Pieces do not overlap.
  for (size_t i = 1; i < carved.size(); ++i) EXPECT_NE(carved[i], carved[i - 1]);
  for (void* p : carved) Free(p);
  Free(before);
  Free(after);
  Free(nullptr);
}

TEST(ValueMemory, ABlockGoesBackWithItsLastPiece) {
  const size_t base = BlocksInUse();
  std::vector<void*> pieces;
  {
    TValueMemoryScope scope;
    for (int i = 0; i < kPiecesOverBlocks; ++i) pieces.push_back(Allocate(1000));
  }
  const size_t held = BlocksInUse() - base;
  EXPECT_GE(held, 3u);
  // Everything but one piece of the first block: that block stays.
  for (size_t i = 1; i < pieces.size(); ++i) Free(pieces[i]);
  EXPECT_EQ(BlocksInUse() - base, 1u);
  Free(pieces[0]);
  EXPECT_EQ(BlocksInUse(), base);

  // The next load reuses the blocks given back instead of taking new ones.
  pieces.clear();
  {
    TValueMemoryScope scope;
    for (int i = 0; i < kPiecesOverBlocks; ++i) pieces.push_back(Allocate(1000));
    // Frees while carving never give back the block being carved.
    for (void* p : pieces) Free(p);
    pieces.clear();
    for (int i = 0; i < 10; ++i) pieces.push_back(Allocate(1000));
    EXPECT_EQ(BlocksInUse() - base, 1u);
  }
  for (void* p : pieces) Free(p);
  EXPECT_EQ(BlocksInUse(), base);
}

TEST(ValueMemory, PiecesFreedByAnotherThread) {
  const size_t base = BlocksInUse();
  std::vector<void*> pieces;
  {
    TValueMemoryScope scope;
    for (int i = 0; i < kPiecesOverBlocks; ++i) pieces.push_back(Allocate(1000));
  }
  // A thread that frees and ends hands over all its frees.
  std::thread other([&] {
    for (void* p : pieces) Free(p);
  });
  other.join();
  EXPECT_EQ(BlocksInUse(), base);

  // Two threads carve at once, each from its own blocks, and free each
  // other's pieces.
  std::vector<void*> a, b;
  auto carve = [](std::vector<void*>& out) {
    TValueMemoryScope scope;
    for (int i = 0; i < kPiecesOverBlocks; ++i) {
      auto* p = static_cast<int*>(Allocate(1000));
      *p = i;
      out.push_back(p);
    }
  };
  std::thread ta(carve, std::ref(a)), tb(carve, std::ref(b));
  ta.join();
  tb.join();
  for (int i = 0; i < kPiecesOverBlocks; ++i) {
    EXPECT_EQ(*static_cast<int*>(a[size_t(i)]), i);
    EXPECT_EQ(*static_cast<int*>(b[size_t(i)]), i);
  }
  std::thread fa([&] {
    for (void* p : b) Free(p);
  });
  std::thread fb([&] {
    for (void* p : a) Free(p);
  });
  fa.join();
  fb.join();
  EXPECT_EQ(BlocksInUse(), base);
}

TEST(ValueMemory, ValuesOutliveTheirScope) {
  const size_t base = BlocksInUse();
  TValueVector<int32_t> list;
  TCompactString text;
  {
    TValueMemoryScope scope;
    list.assign({1, 2, 3});
    text.Set("a string too long for the inline bytes");
    EXPECT_TRUE(InBlocks(list.data()));
    EXPECT_TRUE(InBlocks(text.c_str()));
  }
  // Growing after the load moves the list to the heap; the copy keeps the values.
  for (int32_t i = 4; i <= 100; ++i) list.push_back(i);
  EXPECT_FALSE(InBlocks(list.data()));
  for (int32_t i = 0; i < 100; ++i) EXPECT_EQ(list[size_t(i)], i + 1);
  EXPECT_STREQ(text.c_str(), "a string too long for the inline bytes");
  TCompactString copy = text;  // made outside a scope: heap
  EXPECT_FALSE(InBlocks(copy.c_str()));
  text.Clear();
  EXPECT_EQ(BlocksInUse(), base);
  EXPECT_STREQ(copy.c_str(), "a string too long for the inline bytes");
}

}  // namespace

}  // namespace value_memory_test
