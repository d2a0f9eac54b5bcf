#include <gtest/gtest.h>

#include "foundation/container/composed_file.h"
#include "foundation/container/game_files.h"
#include "foundation/io/standard_paths.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "foundation/platform/process_globals.h"

namespace process_globals_test {

// Static initialisation has run the set-up before main.
TEST(ProcessGlobals, FoundationObjectsExistInTheirStartState) {
  EXPECT_TRUE(FoundationGlobalsSetUp());
  EXPECT_EQ(LogLevel.load(), 3);
  EXPECT_FALSE(GetEditorLink().IsConnected());
  EXPECT_TRUE(GetGameContainer().GetPath().empty());
  EXPECT_TRUE(GetSavegameContainer().GetPath().empty());
  // A second set-up hands out the same objects.
  TMutex* format = &GetLogFormatMutex();
  TStandardPaths* paths = &GetStandardPaths();
  SetUpFoundationGlobals();
  EXPECT_EQ(format, &GetLogFormatMutex());
  EXPECT_EQ(paths, &GetStandardPaths());
  EXPECT_NE(&GetLogFormatMutex(), &GetLogLinkAndFileMutex());
}

TEST(ProcessGlobals, SeedMix) {
  // Reference values worked out with arbitrary-precision integers masked to 64 bits.
  struct Case {
    uint64_t seed, state;
  } const cases[] = {
      {kParticleRandomSeed, 0x0c2ea4bab1fa6908ull},
      {0, 0x77cfa1eef01bca90ull},
      {1, 0x5bca7c69b794f8ceull},
  };
  for (const Case& c : cases) EXPECT_EQ(MixRandomSeed(c.seed), c.state) << std::hex << c.seed;
}

}  // namespace process_globals_test
