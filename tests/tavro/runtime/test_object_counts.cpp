// Reference counts: the complete object through the locator, the destructor
// run once at strong 0 with a count of 1, memory kept for weak references,
// full counts that stay full and releases below 0 that are ignored.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/platform/process_globals.h"
#include "support/log_capture.h"
#include "tavro/compiler/class_records.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_memory.h"
#include "tavro/containers/struct_header.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/object_counts.h"

namespace object_counts_test {

namespace {

// What the destructor saw.
int gDestructorRuns = 0;
uint32_t gWordInDestructor = 0;
TavroWord gDestroyed = 0;

TavroWord RecordingDestructor(TavroWord object, TavroWord flags) {
  ++gDestructorRuns;
  gWordInDestructor = reinterpret_cast<Struct*>(object)->refWord;
  gDestroyed = object;
  EXPECT_EQ(flags, 0u);
  // A reference taken and dropped while dying does not kill it twice.
  IncrefObject(object);
  DerefObject(object);
  return 0;
}

// A vtable with its locator in front, whose offset places the table in the
// object (the primary table at 0, an interface's at its offset).
struct Vtable {
  TavroObjectLocator locator;
  std::vector<TavroWord> words;
  explicit Vtable(int32_t offset) : words{0, reinterpret_cast<TavroWord>(&RecordingDestructor)} {
    locator.offset = offset;
    words[0] = reinterpret_cast<TavroWord>(&locator);
  }
  const TavroWord* table() const { return words.data() + 1; }
};

class Counts : public ::testing::Test {
 protected:
  Vtable primary{0};
  Vtable atTwentyFour{24};
  Vtable atHundred{100};
  void SetUp() override {
    gDestructorRuns = 0;
    gWordInDestructor = 0;
    gDestroyed = 0;
    InstallTavroRuntime();
  }
  void TearDown() override { UninstallTavroRuntime(); }
  // A zeroed object of 32 bytes with the primary vtable and word 1.
  TavroWord NewObject() {
    auto* s = static_cast<Struct*>(AllocateObjectMemory(32));
    s->vtable = primary.table();
    s->refWord = 1;
    return reinterpret_cast<TavroWord>(s);
  }
  static uint32_t Word(TavroWord object) { return reinterpret_cast<Struct*>(object)->refWord; }
};

TEST_F(Counts, ANewObjectDiesOnceAtItsFirstRelease) {
  const TavroWord o = NewObject();
  StructDeref(o);  // through the compiler's hook, as generated code calls it
  EXPECT_EQ(gDestructorRuns, 1);
  EXPECT_EQ(gWordInDestructor, 1u);
  EXPECT_EQ(gDestroyed, o);
  // The memory is gone: ASan reports any later use.
}

TEST_F(Counts, AWeakReferenceKeepsTheMemoryButNotTheObject) {
  const TavroWord o = NewObject();
  StructIncrefWeak(o);
  EXPECT_EQ(Word(o), 0x10001u);
  StructDeref(o);
  EXPECT_EQ(gDestructorRuns, 1);
  EXPECT_EQ(Word(o), 0x10000u);  // destroyed, not freed
  StructDerefWeak(o);
  EXPECT_EQ(gDestructorRuns, 1);  // freed without a second destructor run
}

TEST_F(Counts, EachOperationCountsOnTheCompleteObject) {
  // An interface pointer 24 bytes into the object: its table's locator
  // says so. An offset of 100 or more leaves the pointer as it is.
  const TavroWord o = NewObject();
  auto* bytes = reinterpret_cast<uint8_t*>(o);
  uint8_t block[128] = {};
  const TavroWord* iface = atTwentyFour.table();
  std::memcpy(bytes + 24, &iface, sizeof iface);
  const TavroWord interfacePointer = o + 24;
  reinterpret_cast<Struct*>(block)->vtable = atHundred.table();
  reinterpret_cast<Struct*>(block)->refWord = 1;
  const TavroWord unadjusted = reinterpret_cast<TavroWord>(block);

  const struct {
    const char* name;
    TavroWord pointer;
    TavroWord complete;
  } cases[] = {
      {"the object", o, o}, {"an interface pointer", interfacePointer, o}, {"offset 100", unadjusted, unadjusted}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompleteObject(c.pointer), c.complete);
    const uint32_t before = Word(c.complete);
    StructIncref(c.pointer);
    EXPECT_EQ(Word(c.complete), before + 1);
    StructIncrefWeak(c.pointer);
    EXPECT_EQ(Word(c.complete), before + 0x10001);
    StructDerefWeak(c.pointer);
    StructDeref(c.pointer);
    EXPECT_EQ(Word(c.complete), before);
    EXPECT_EQ(gDestructorRuns, 0);
  }
  StructDeref(interfacePointer);
  EXPECT_EQ(gDestructorRuns, 1);
  EXPECT_EQ(gDestroyed, o);
}

TEST_F(Counts, NullIsIgnoredByAllFour) {
  TLogCapture log;
  StructIncref(0);
  StructDeref(0);
  StructIncrefWeak(0);
  StructDerefWeak(0);
  EXPECT_EQ(CompleteObject(0), 0u);
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

TEST_F(Counts, AFullCountStaysFullAndTheObjectLives) {
  // 65,536 increfs on a new object: the strong half stops at 65,535 and
  // never spills into the weak half; no number of releases frees it then.
  const TavroWord o = NewObject();
  for (int i = 0; i < 65536; ++i) StructIncref(o);
  EXPECT_EQ(Word(o), 0xFFFFu);
  for (int i = 0; i < 70000; ++i) StructDeref(o);
  EXPECT_EQ(gDestructorRuns, 0);
  EXPECT_EQ(Word(o), 0xFFFFu);
  // The weak half saturates the same way, apart from the strong one.
  for (int i = 0; i < 65536; ++i) StructIncrefWeak(o);
  EXPECT_EQ(Word(o), 0xFFFFFFFFu);
  FreeObjectMemory(reinterpret_cast<void*>(o));  // the leak is by design; the test cleans up
}

TEST_F(Counts, AReleaseAtZeroIsIgnoredAndLoggedOnce) {
  // A destroyed object kept by a weak reference: its strong count is 0.
  const TavroWord o = NewObject();
  StructIncrefWeak(o);
  StructDeref(o);
  TLogCapture log(kLogWarning);
  StructDeref(o);
  StructDeref(o);
  EXPECT_EQ(Word(o), 0x10000u);
  EXPECT_EQ(gDestructorRuns, 1);
  StructDerefWeak(o);  // frees
  EXPECT_EQ(log.Count("released below 0"), 1) << log.Joined();
}

TEST_F(Counts, AllocatedMemoryIsZeroed) {
  auto* bytes = static_cast<uint8_t*>(AllocateObjectMemory(256));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(bytes[i], 0) << i;
  FreeObjectMemory(bytes);
}

// Small blocks freed and taken again (the objects a loop makes and lets go)
// come back zeroed; a freed block no longer counts against the scripts'
// memory, and one taken again counts and is refused past the ceiling.
TEST_F(Counts, ReusedSmallBlocksAreZeroedAndCountedOnlyWhileHeld) {
  const size_t before = ScriptMemoryHeld();
  for (size_t size : {8u, 24u, 40u, 200u}) {
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 100; ++i) {
      blocks.push_back(static_cast<uint8_t*>(AllocateObjectMemory(size)));
      std::memset(blocks.back(), 0xAB, size);
    }
    EXPECT_GE(ScriptMemoryHeld(), before + 100 * size) << size;
    for (uint8_t* b : blocks) FreeObjectMemory(b);
    EXPECT_EQ(ScriptMemoryHeld(), before) << size;
    for (uint8_t*& b : blocks) {
      b = static_cast<uint8_t*>(AllocateObjectMemory(size));
      for (size_t k = 0; k < size; ++k) ASSERT_EQ(b[k], 0) << size << " " << k;
    }
    for (uint8_t* b : blocks) FreeObjectMemory(b);
    EXPECT_EQ(ScriptMemoryHeld(), before) << size;
  }
  // Freed 24-byte blocks wait to be taken again; past the ceiling they are not.
  FreeObjectMemory(AllocateObjectMemory(24));
  ScriptMemoryCeiling.store(before + 16);
  EXPECT_THROW(AllocateObjectMemory(24), ScriptMemoryRefused);
  ScriptMemoryCeiling.store(kDefaultScriptMemoryCeiling);
  EXPECT_EQ(ScriptMemoryHeld(), before);
}

// A chain whose destructor releases the next object, held at offset 16.
int gChainEnds = 0;
TavroWord ChainDestructor(TavroWord object, TavroWord) {
  ++gChainEnds;
  TavroWord next = 0;
  std::memcpy(&next, reinterpret_cast<const void*>(object + 16), sizeof next);
  DerefObject(next);
  return 0;
}

// Releasing the head of a list of 300,000 ends every node, each once, with
// the nesting bounded: one destructor per node on the machine stack would
// need far more than it has.
TEST_F(Counts, ReleasingALongListEndsEveryNodeWithoutNestingADestructorPerNode) {
  const size_t before = ScriptMemoryHeld();
  static const TavroWord chain[2] = {0, reinterpret_cast<TavroWord>(&ChainDestructor)};
  gChainEnds = 0;
  TavroWord head = 0;
  constexpr int kNodes = 300000;
  for (int i = 0; i < kNodes; ++i) {
    auto* node = static_cast<Struct*>(AllocateObjectMemory(24));
    node->vtable = chain + 1;
    node->refWord = 1;
    std::memcpy(reinterpret_cast<uint8_t*>(node) + 16, &head, sizeof head);
    head = reinterpret_cast<TavroWord>(node);
  }
  DerefObject(head);
  EXPECT_EQ(gChainEnds, kNodes);
  EXPECT_EQ(ScriptMemoryHeld(), before);
}

// Object memory counts against the scripts' ceiling: what an object took
// goes back when it is freed (also through a weak reference's last
// release), and an object past the ceiling is refused as the ceiling and
// takes nothing.
TEST_F(Counts, ObjectMemoryCountsAgainstTheCeilingAndGoesBackWhenFreed) {
  const size_t before = ScriptMemoryHeld();
  const TavroWord o = NewObject();
  const TavroWord weak = NewObject();
  StructIncrefWeak(weak);
  EXPECT_GE(ScriptMemoryHeld(), before + 64);
  StructDeref(o);
  StructDeref(weak);
  EXPECT_GT(ScriptMemoryHeld(), before);  // the weak one's memory is kept
  StructDerefWeak(weak);
  EXPECT_EQ(ScriptMemoryHeld(), before);

  std::vector<TavroWord> objects;
  ScriptMemoryCeiling.store(before + (1 << 20));
  std::string refusal;
  try {
    for (int i = 0; i < 100000; ++i) objects.push_back(TavroAllocate(4096));
  } catch (const ScriptMemoryRefused& e) {
    refusal = e.what();
  }
  const size_t full = ScriptMemoryHeld();
  EXPECT_NE(refusal.find("would pass the scripts' memory ceiling of 1 MiB"), std::string::npos) << refusal;
  EXPECT_GE(objects.size(), 200u);
  EXPECT_LE(objects.size(), 256u);
  EXPECT_THROW(TavroAllocate(4096), ScriptMemoryRefused);
  EXPECT_EQ(ScriptMemoryHeld(), full);
  ScriptMemoryCeiling.store(kDefaultScriptMemoryCeiling);
  for (TavroWord object : objects) TavroDeallocate(object);
  EXPECT_EQ(ScriptMemoryHeld(), before);
}

}  // namespace

}  // namespace object_counts_test
