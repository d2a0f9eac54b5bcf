#include "foundation/platform/process_globals.h"

#include <atomic>

#include "foundation/container/game_files.h"
#include "foundation/io/standard_paths.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"

namespace {
std::atomic<bool> g_foundationSetUp{false};
}

uint64_t MixRandomSeed(uint64_t seed) {
  uint64_t x = seed;
  do {
    x = ~x + (x << 21);
    x = x ^ (x >> 24);
    x = x + (x << 3) + (x << 8);
    x = x ^ (x >> 14);
    x = x + (x << 2) + (x << 4);
    x = x ^ (x >> 28);
    x = x + (x << 31);
  } while (x == 0);
  return x;
}

TStandardPaths& GetStandardPaths() {
  static TStandardPaths paths;
  return paths;
}

void SetUpFoundationGlobals() {
  // The order is the order of construction, and so the reverse of destruction:
  // the log's mutexes outlive everything that might log while it goes away.
  GetLogFormatMutex();
  GetLogLinkAndFileMutex();
  GetStandardPaths();
  GetGameContainer();
  GetSavegameContainer();
  GetEditorLink();
  g_foundationSetUp = true;
}

bool FoundationGlobalsSetUp() { return g_foundationSetUp; }

namespace {
[[maybe_unused]] const bool kFoundationGlobals = (SetUpFoundationGlobals(), true);
}

bool ScriptDebugging = false;

TEngineSettings EngineSettings;

namespace {
// Bit 32 marks a request; the low 32 bits hold its status.
std::atomic<uint64_t> playerExit{0};
constexpr uint64_t kExitRequested = uint64_t(1) << 32;
}  // namespace

void RequestPlayerExit(int status) {
  uint64_t none = 0;
  playerExit.compare_exchange_strong(none, kExitRequested | uint32_t(status));
}

bool IsPlayerExitRequested() { return (playerExit.load() & kExitRequested) != 0; }

int PlayerExitStatus() { return int(int32_t(uint32_t(playerExit.load()))); }

void ClearPlayerExitRequest() { playerExit.store(0); }
