/*
 * Returns the time from an installed clock, or from the system when there is none.
 */
#include "audio/engine/engine_clock.h"

#include <atomic>

#include "foundation/platform/system_time.h"

namespace soundengine {

namespace {
std::atomic<TEngineClock> g_clock{nullptr};
}

uint32_t EngineTicks() {
  // A single load keeps the tested pointer and the called one the same.
  const TEngineClock clock = g_clock.load(std::memory_order_relaxed);
  return clock != nullptr ? clock() : GetTicks();
}

void SetEngineClock(TEngineClock clock) { g_clock.store(clock, std::memory_order_relaxed); }

}  // namespace soundengine
