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
