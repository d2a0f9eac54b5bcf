// The work stack of our JSON types: it starts without memory, grows keeping
// what it holds, gives its memory back when empty, moves and swaps; and the
// document and writer built on it read and write texts deeper than its
// first block.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "foundation/text/json_document.h"

namespace json_document_test {

namespace {

using TStack = rapidjson::internal::Stack<TJsonStackAllocator>;

TEST(JsonDocument, StackGrowsKeepingWhatItHolds) {
  TStack stack(nullptr, 8);
  EXPECT_TRUE(stack.Empty());
  EXPECT_EQ(stack.GetCapacity(), 0u);
  // One value at a time past the first block, then a block of many at once.
  for (uint32_t i = 0; i < 100; ++i) *stack.Push<uint32_t>() = i;
  uint32_t* many = stack.Push<uint32_t>(1000);
  for (uint32_t i = 0; i < 1000; ++i) many[i] = 100 + i;
  ASSERT_EQ(stack.GetSize(), 1100 * sizeof(uint32_t));
  EXPECT_GE(stack.GetCapacity(), stack.GetSize());
  for (uint32_t i = 0; i < 1100; ++i) EXPECT_EQ(stack.Bottom<uint32_t>()[i], i) << i;
  EXPECT_EQ(*stack.Top<uint32_t>(), 1099u);
  EXPECT_EQ(*stack.Pop<uint32_t>(1000), 100u);
  EXPECT_EQ(stack.End<uint32_t>() - stack.Bottom<uint32_t>(), 100);

  // Shrinking keeps the values; an empty stack holds no memory and grows again.
  stack.ShrinkToFit();
  EXPECT_EQ(stack.GetCapacity(), 100 * sizeof(uint32_t));
  EXPECT_EQ(*stack.Top<uint32_t>(), 99u);
  stack.Clear();
  stack.ShrinkToFit();
  EXPECT_EQ(stack.GetCapacity(), 0u);
  *stack.Push<uint64_t>() = 7;
  EXPECT_EQ(*stack.Top<uint64_t>(), 7u);
}

TEST(JsonDocument, StackMovesAndSwaps) {
  TJsonStackAllocator allocator;
  TStack a(&allocator, 16), b(nullptr, 16);
  *a.Push<int32_t>() = 1;
  *b.Push<int32_t>(2) = 2;
  a.Swap(b);
  EXPECT_EQ(a.GetSize(), 2 * sizeof(int32_t));
  EXPECT_EQ(*b.Top<int32_t>(), 1);
  EXPECT_TRUE(b.HasAllocator());
  EXPECT_FALSE(a.HasAllocator());

  TStack moved(std::move(b));
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.GetCapacity(), 0u);
  EXPECT_EQ(*moved.Top<int32_t>(), 1);
  moved = std::move(a);
  EXPECT_EQ(moved.GetSize(), 2 * sizeof(int32_t));
  EXPECT_EQ(*moved.Bottom<int32_t>(), 2);
  // The moved-from stack starts over.
  *a.Push<int32_t>() = 3;
  EXPECT_EQ(*a.Top<int32_t>(), 3);
}

TEST(JsonDocument, DeepTextsReadAndWriteBack) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"nested arrays", std::string(3000, '[') + "1" + std::string(3000, ']')},
      {"a long string", "[\"" + std::string(5000, 'x') + "\"]"},
      {"many members",
       [] {
         std::string t = "{";
         for (int i = 0; i < 2000; ++i) t += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
         return t + "}";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TJsonDocument document;
    document.Parse<rapidjson::kParseIterativeFlag>(c.text.data(), c.text.size());
    ASSERT_FALSE(document.HasParseError());
    TJsonStringBuffer buffer;
    TJsonWriter writer(buffer);
    ASSERT_TRUE(document.Accept(writer));
    EXPECT_EQ(std::string(buffer.GetString(), buffer.GetSize()), c.text);
  }
  TJsonDocument broken;
  broken.Parse<rapidjson::kParseIterativeFlag>("[1,", 3);
  EXPECT_TRUE(broken.HasParseError());
}

}  // namespace

}  // namespace json_document_test
