/*
 * Checks a hash table whose value size and value handling are given at run time, as a byte count
 * plus destroy, assign and copy routines passed as function pointers. The 8-byte routines count
 * their calls in a shared global, so a test resets it after its preparations and then compares how
 * many values an operation destroyed, assigned or copied. Keys are picked by their remainder
 * modulo the bucket count, 31 at first and 67 after growth, to force chains, head replacement and
 * a rehash. The last test uses a value that owns heap memory, where a missed or doubled routine
 * call would leak or free twice.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavro/containers/dictionary.h"

namespace stack_dictionary_test {

namespace {

// Routines of an 8-byte value (a double or long), counting their calls.
struct Calls {
  int destroy = 0, assign = 0, copy = 0;
};
// Global because the routines are plain functions that receive just value words and have no other
// place to count.
Calls calls;

void* P(TavroWord w) { return reinterpret_cast<void*>(w); }

TavroWord Destroy8(TavroWord) {
  ++calls.destroy;
  return 0;
}
TavroWord Assign8(TavroWord d, TavroWord s) {
  ++calls.assign;
  std::memcpy(P(d), P(s), 8);
  return d;
}
// Constructs into an area that holds no value yet, unlike Assign8, which overwrites a live one.
// The zero check therefore also runs for copies made by a rehash or by a head removal.
TavroWord Copy8(TavroWord d, TavroWord s) {
  ++calls.copy;
  // The table zeroes the first word of a fresh area before it copies.
  uint32_t first;
  std::memcpy(&first, P(d), 4);
  EXPECT_EQ(first, 0u);
  std::memcpy(P(d), P(s), 8);
  return d;
}

using IntBlocks = StackDictionary<int32_t>;

// The area must not be null, so passing it a Find result presumes that the key is present.
long long Read(const void* area) {
  long long v;
  std::memcpy(&v, area, 8);
  return v;
}

template <class Table>
std::vector<typename Table::_Node*> WalkNodes(const Table& t) {
  std::vector<typename Table::_Node*> out;
  typename Table::WalkPosition pos;
  while (auto* n = t.Step(pos)) out.push_back(n);
  return out;
}

class StackDictionaryTest : public ::testing::Test {
 protected:
  // Runs after t is built and clears what the previous test left, including destroys counted while
  // its table went away.
  void SetUp() override { calls = {}; }
  IntBlocks t{8, Destroy8, Assign8, Copy8};
  void Put(int32_t key, long long v) { t.Set(key, &v); }
};

TEST_F(StackDictionaryTest, KeysOfOneBucketKeepTheirValues) {
  Put(0, 100);
  // 31 % 31 = 0, so this key lands in the bucket of key 0 and gets a chain node.
  Put(31, 200);
  EXPECT_EQ(Read(t.Find(0)), 100);
  EXPECT_EQ(Read(t.Find(31)), 200);
  EXPECT_EQ(calls.copy, 2);
  EXPECT_EQ(t.Find(0), t.Head(0).value());
  EXPECT_EQ(t.Find(31), t.Head(0).next()->value());
  EXPECT_EQ(t.GetPoolIfAny()->NodeSize(), t.NodeSize());
  // An existing key is overwritten in place: one assign, and the copy count stays at 2.
  Put(31, 300);
  EXPECT_EQ(calls.assign, 1);
  EXPECT_EQ(calls.copy, 2);
  EXPECT_EQ(Read(t.Find(0)), 100);
  EXPECT_EQ(Read(t.Find(31)), 300);
  EXPECT_EQ(t.Count(), 2u);
}

TEST_F(StackDictionaryTest, DestroyCountsOfRemove) {
  struct {
    const char* what;
    int32_t removed;
    int destroys, copies;
  } rows[] = {
      {"chain node", 31, 1, 0},
      {"head with successor", 0, 2, 1},
      {"absent key", 62, 0, 0},
  };
  for (const auto& r : rows) {
    IntBlocks table(8, Destroy8, Assign8, Copy8);
    long long a = 1, b = 2;
    table.Set(0, &a);
    table.Set(31, &b);
    calls = {};
    table.Remove(r.removed);
    EXPECT_EQ(calls.destroy, r.destroys) << r.what;
    EXPECT_EQ(calls.copy, r.copies) << r.what;
  }
  // The head with its successor: the successor's value is in the head now.
  Put(0, 1);
  Put(31, 2);
  t.Remove(0);
  EXPECT_EQ(t.Find(0), nullptr);
  EXPECT_EQ(t.Find(31), t.Head(0).value());
  EXPECT_EQ(Read(t.Find(31)), 2);
  EXPECT_EQ(t.Count(), 1u);
  calls = {};
  t.Remove(31);
  EXPECT_EQ(calls.destroy, 1);
  EXPECT_TRUE(t.Head(0).empty());
}

TEST_F(StackDictionaryTest, ClearAndRehashUseTheRoutines) {
  Put(0, 0);
  Put(62, 62);  // a chain node behind 0
  // Key 30 arrives with 31 elements stored, yet its head is empty, so the table does not grow.
  for (int32_t k = 1; k <= 30; ++k) Put(k, k);
  ASSERT_EQ(t.Count(), 32u);
  ASSERT_EQ(t.BucketCount(), 31u);
  calls = {};
  Put(93, 93);  // meets head 0 with count 32: grows to 67
  EXPECT_EQ(t.BucketCount(), 67u);
  // 32 elements copied to the new buckets plus the new one; the 32 destroys are the old copies.
  EXPECT_EQ(calls.copy, 33);
  EXPECT_EQ(calls.destroy, 32);
  for (int32_t k = 0; k <= 30; ++k) ASSERT_EQ(Read(t.Find(k)), k);
  EXPECT_EQ(Read(t.Find(62)), 62);
  EXPECT_EQ(Read(t.Find(93)), 93);
  calls = {};
  t.Clear();
  EXPECT_EQ(calls.destroy, 33);
  EXPECT_EQ(t.Count(), 0u);
  // Clearing keeps the grown bucket array.
  EXPECT_EQ(t.BucketCount(), 67u);
  EXPECT_TRUE(WalkNodes(t).empty());
}

TEST_F(StackDictionaryTest, NullDestroyRoutineIsSkipped) {
  IntBlocks plain(8, nullptr, Assign8, Copy8);
  long long v = 5;
  plain.Set(0, &v);
  plain.Set(31, &v);
  plain.Remove(0);
  plain.Clear();
  EXPECT_EQ(plain.Count(), 0u);
  EXPECT_EQ(calls.destroy, 0);
}

// Touches one byte whatever the table's value size, so the one-byte source below is enough even
// for 12-byte values.
TavroWord CopyByte(TavroWord d, TavroWord s) {
  std::memcpy(P(d), P(s), 1);
  return d;
}

TEST(StackDictionary, ValueAreasAreAlignedAndAtLeastEightBytes) {
  // A 1-byte value still gets an 8-byte area: zeroing the first 32-bit word
  // stays inside it, also in the last head of the array (bucket 30).
  StackDictionary<int32_t> bytes(1, nullptr, CopyByte, CopyByte);
  unsigned char v = 0xAB;
  bytes.Set(30, &v);
  EXPECT_EQ(*static_cast<unsigned char*>(bytes.Find(30)), 0xAB);
  EXPECT_EQ(bytes.NodeSize() % 8, 0u);
  EXPECT_GE(bytes.NodeSize() - IntBlocks::ValueOffset(), 8u);
  StackDictionary<long long> longs(12, nullptr, CopyByte, CopyByte);
  StackDictionary<std::string> strings(8, nullptr, Assign8, Copy8);
  // 12 bytes round up to the next multiple of 8.
  EXPECT_EQ(longs.NodeSize() - StackDictionary<long long>::ValueOffset(), 16u);
  // 2^32 + 1, which equals key 1 in its low 32 bits, so both are found separately only if the full
  // key is compared.
  long long key = 4294967297LL;
  longs.Set(key, &v);
  longs.Set(1, &v);
  long long eight = 8;
  strings.Set("x", &eight);
  for (const void* area : {longs.Find(key), longs.Find(1), strings.Find("x"), bytes.Find(30)}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(area) % 8, 0u);
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(longs.Head(1).key()) % 8, 0u);
  EXPECT_THROW(StackDictionary<int32_t>(-1, nullptr, CopyByte, CopyByte), std::bad_alloc);
}

// A value block that owns heap memory, as a struct value with a string does.
struct Owned {
  std::string text;
};
TavroWord DestroyOwned(TavroWord v) {
  static_cast<Owned*>(P(v))->~Owned();
  return 0;
}
TavroWord AssignOwned(TavroWord d, TavroWord s) {
  *static_cast<Owned*>(P(d)) = *static_cast<const Owned*>(P(s));
  return d;
}
// Placement new, since the area holds no Owned yet; assigning there would use a string that was
// never constructed.
TavroWord CopyOwned(TavroWord d, TavroWord s) {
  ::new (P(d)) Owned(*static_cast<const Owned*>(P(s)));
  return d;
}

TEST(StackDictionary, StringKeysAndOwningValuesLeaveNothingBehind) {
  // Run under ASan: every key and value string is released on remove, clear,
  // rehash and destruction.
  StackDictionary<std::string> t(sizeof(Owned), DestroyOwned, AssignOwned, CopyOwned);
  for (int i = 0; i < 200; ++i) {
    Owned v{std::string(50, static_cast<char>('a' + i % 26))};
    t.Set("a long key that is not stored inline " + std::to_string(i), &v);
  }
  for (int i = 0; i < 200; i += 3) t.Remove("a long key that is not stored inline " + std::to_string(i));
  for (int i = 0; i < 200; ++i) {
    const void* v = t.Find("a long key that is not stored inline " + std::to_string(i));
    if (i % 3 == 0) {
      EXPECT_EQ(v, nullptr);
    } else {
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(static_cast<const Owned*>(v)->text, std::string(50, static_cast<char>('a' + i % 26)));
    }
  }
  // The loop removed 0, 3, ... 198, which is 67 keys, and 200 - 67 = 133.
  EXPECT_EQ(t.Count(), 133u);
  t.Clear();
  Owned v{std::string(50, 'z')};
  t.Set("again, a key that is not stored inline", &v);
  EXPECT_EQ(t.Count(), 1u);
}

}  // namespace

}  // namespace stack_dictionary_test
