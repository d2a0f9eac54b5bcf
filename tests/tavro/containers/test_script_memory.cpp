// The scripts' memory ceiling in the containers: an array's or a map's
// growth past it fails the running script with one line that names the
// ceiling, the container keeps what it had, and what the containers held goes
// back when they go.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/platform/process_globals.h"
#include "support/log_capture.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_array.h"
#include "tavro/containers/script_map.h"
#include "tavro/containers/script_memory.h"
#include "tavro/support/test_runtime.h"

namespace {

constexpr size_t kCeilingRoom = size_t(4) << 20;

class ScriptMemoryCeilingTest : public ::testing::Test {
 protected:
  // Room for a few MiB above what the run time holds already.
  void SetUp() override { ScriptMemoryCeiling.store(ScriptMemoryHeld() + kCeilingRoom); }
  void TearDown() override { ScriptMemoryCeiling.store(kDefaultScriptMemoryCeiling); }
  TestRuntime runtime;
};

TavroWord CeilingWord(const void* p) { return reinterpret_cast<TavroWord>(p); }

using CeilingIntMap = MapOf<int32_t, int32_t>;

TEST_F(ScriptMemoryCeilingTest, GrowthPastTheCeilingFailsTheScriptOnceAndTheContainerKeepsItsElements) {
  const size_t before = ScriptMemoryHeld();
  const std::string text(40, 's');
  const struct {
    const char* what;
    std::function<TavroWord()> make;
    std::function<void(TavroWord, int32_t)> add;
    std::function<uint32_t(TavroWord)> count;
  } containers[] = {
      {"an int array", [] { return TestRuntime::Adopt(ArrayNew<IntArray>()); },
       [](TavroWord a, int32_t i) { ArrayAdd<IntArray>(a, TavroWord(i)); },
       [](TavroWord a) { return uint32_t(ArrayLen<IntArray>(a)); }},
      {"a value-block array", [] { return TestRuntime::Adopt(ArrayNew<ValueBlockArray>(16, 0, 0, 0)); },
       [&](TavroWord a, int32_t) { ArrayAdd<ValueBlockArray>(a, CeilingWord(text.data())); },
       [](TavroWord a) { return uint32_t(ArrayLen<ValueBlockArray>(a)); }},
      {"a map", [] { return TestRuntime::Adopt(MapNew<CeilingIntMap>()); },
       [](TavroWord m, int32_t i) { MapNewindex<CeilingIntMap>(m, TavroWord(i), TavroWord(i)); },
       [](TavroWord m) { return uint32_t(MapLen<CeilingIntMap>(m)); }},
  };
  for (const auto& c : containers) {
    SCOPED_TRACE(c.what);
    const TavroWord container = c.make();
    TLogCapture log(kLogError);
    uint32_t added = 0;
    const bool finished = RunGuardedScript([&] {
      for (int32_t i = 0;; ++i) {
        c.add(container, i);
        added = uint32_t(i) + 1;
      }
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(log.Count("fail: not enough memory: "), 1) << log.Joined();
    EXPECT_EQ(log.Count("would pass the scripts' memory ceiling of "), 1) << log.Joined();
    // It stopped near the ceiling, not at the first growth, and kept what it had.
    EXPECT_GT(added, 1000u);
    EXPECT_EQ(c.count(container), added);
    EXPECT_LE(ScriptMemoryHeld(), ScriptMemoryCeiling.load());
    StructDeref(container);
    EXPECT_EQ(ScriptMemoryHeld(), before);
  }
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

using CeilingTextMap = MapOf<std::string, std::string>;
using CeilingTextKeys = MapOf<std::string, int32_t>;

// The strings a container holds count, not just its slots: with 4 MiB of
// room, 64 KiB strings are refused after at most 64 of them; a refused one
// changes neither the container nor the account; a string made bigger takes
// its growth, a removal gives back what the entry held, and everything goes
// back at the end.
TEST_F(ScriptMemoryCeilingTest, TheStringsArraysAndMapsHoldCountAndARefusedOneChangesNothing) {
  const size_t before = ScriptMemoryHeld();
  const std::string big(64 << 10, 'b');
  const std::string bigger(256 << 10, 'c');
  auto word = [](const std::string& s) { return CeilingWord(&s); };
  auto key = [](int32_t i) { return "key " + std::to_string(i) + std::string(64 << 10, 'k'); };
  const struct {
    const char* what;
    bool textValues;  // change() stores a string
    std::function<TavroWord()> make;
    // Holds item i: a 64 KiB string in it.
    std::function<void(TavroWord, int32_t)> add;
    std::function<uint32_t(TavroWord)> count;
    std::function<void(TavroWord, int32_t, const std::string&)> change;
    std::function<void(TavroWord, int32_t)> remove;
  } containers[] = {
      {"a string array", true, [] { return TestRuntime::Adopt(ArrayNew<StringArray>()); },
       [&](TavroWord a, int32_t) { ArrayAdd<StringArray>(a, word(big)); },
       [](TavroWord a) { return uint32_t(ArrayLen<StringArray>(a)); },
       [&](TavroWord a, int32_t i, const std::string& s) { ArrayNewindexInt<StringArray>(a, TavroWord(i), word(s)); },
       [](TavroWord a, int32_t) { ArrayRemove<StringArray>(a, 0); }},
      {"a map of string values", true, [] { return TestRuntime::Adopt(MapNew<CeilingTextMap>()); },
       [&](TavroWord m, int32_t i) {
         const std::string k = std::to_string(i);
         MapNewindex<CeilingTextMap>(m, word(k), word(big));
       },
       [](TavroWord m) { return uint32_t(MapLen<CeilingTextMap>(m)); },
       [&](TavroWord m, int32_t i, const std::string& s) {
         const std::string k = std::to_string(i);
         MapNewindex<CeilingTextMap>(m, word(k), word(s));
       },
       [&](TavroWord m, int32_t i) {
         const std::string k = std::to_string(i);
         MapRemove<CeilingTextMap>(m, word(k));
       }},
      {"a map of string keys", false, [] { return TestRuntime::Adopt(MapNew<CeilingTextKeys>()); },
       [&](TavroWord m, int32_t i) {
         const std::string k = key(i);
         MapNewindex<CeilingTextKeys>(m, word(k), TavroWord(i));
       },
       [](TavroWord m) { return uint32_t(MapLen<CeilingTextKeys>(m)); },
       [&](TavroWord m, int32_t i, const std::string&) {
         const std::string k = key(i);
         MapNewindex<CeilingTextKeys>(m, word(k), TavroWord(7));
       },
       [&](TavroWord m, int32_t i) {
         const std::string k = key(i);
         MapRemove<CeilingTextKeys>(m, word(k));
       }},
  };
  for (const auto& c : containers) {
    SCOPED_TRACE(c.what);
    const TavroWord container = c.make();
    uint32_t added = 0;
    {
      TLogCapture log(kLogError);
      // Bounded: uncounted strings would otherwise fill the machine.
      EXPECT_FALSE(RunGuardedScript([&] {
        for (int32_t i = 0; i < 1000; ++i) {
          c.add(container, i);
          added = uint32_t(i) + 1;
        }
      }));
      EXPECT_EQ(log.Count("would pass the scripts' memory ceiling of "), 1) << log.Joined();
    }
    EXPECT_GE(added, 40u);
    EXPECT_LE(added, 64u);
    EXPECT_EQ(c.count(container), added);
    const size_t full = ScriptMemoryHeld();
    EXPECT_LE(full, ScriptMemoryCeiling.load());
    // Refused: one more, and one made bigger than the room left.
    for (const bool grow : {false, true}) {
      if (grow && !c.textValues) continue;
      TLogCapture log(kLogError);
      EXPECT_FALSE(RunGuardedScript([&] {
        if (grow) {
          c.change(container, 2, bigger);
        } else {
          c.add(container, int32_t(added));
        }
      }));
      EXPECT_EQ(c.count(container), added);
      EXPECT_EQ(ScriptMemoryHeld(), full);
    }
    // Each removal gives back at least its string.
    for (int32_t i = 3; i < 9; ++i) {
      const size_t was = ScriptMemoryHeld();
      c.remove(container, i);
      EXPECT_LE(ScriptMemoryHeld() + big.size(), was);
    }
    EXPECT_EQ(c.count(container), added - 6);
    // With room now, the bigger string takes its growth; a stored int takes nothing.
    const size_t was = ScriptMemoryHeld();
    c.change(container, 2, bigger);
    if (c.textValues) {
      EXPECT_GE(ScriptMemoryHeld(), was + bigger.size() - big.size());
    } else {
      EXPECT_EQ(ScriptMemoryHeld(), was);
    }
    StructDeref(container);
    EXPECT_EQ(ScriptMemoryHeld(), before);
  }
  // Cleared with strings in it, an array and a map give back all they held.
  const TavroWord array = TestRuntime::Adopt(ArrayNew<StringArray>());
  const TavroWord map = TestRuntime::Adopt(MapNew<CeilingTextMap>());
  for (int32_t i = 0; i < 8; ++i) {
    ArrayAdd<StringArray>(array, word(big));
    const std::string k = key(i);
    MapNewindex<CeilingTextMap>(map, word(k), word(big));
  }
  EXPECT_GE(ScriptMemoryHeld(), before + 24 * big.size());
  ArrayClear<StringArray>(array);
  MapClear<CeilingTextMap>(map);
  EXPECT_LT(ScriptMemoryHeld(), before + big.size());
  StructDeref(array);
  StructDeref(map);
  EXPECT_EQ(ScriptMemoryHeld(), before);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

TEST(ScriptMemoryAccount, TakingPastTheCeilingIsRefusedAndTakesNothing) {
  const size_t held = ScriptMemoryHeld();
  ScriptMemoryCeiling.store(held + 100);
  TakeScriptMemory(100);
  EXPECT_EQ(ScriptMemoryHeld(), held + 100);
  EXPECT_THROW(TakeScriptMemory(1), ScriptMemoryRefused);
  EXPECT_THROW(TakeScriptMemory(SIZE_MAX), ScriptMemoryRefused);
  EXPECT_EQ(ScriptMemoryHeld(), held + 100);
  GiveBackScriptMemory(100);
  EXPECT_EQ(ScriptMemoryHeld(), held);
  ScriptMemoryCeiling.store(kDefaultScriptMemoryCeiling);
}

}  // namespace
