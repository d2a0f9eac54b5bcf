#pragma once
// The millisecond clock of fades and effect-slot releases: the system tick
// counter, or a clock a test installs.
#include <cstdint>

namespace soundengine {

using TEngineClock = uint32_t (*)();

uint32_t EngineTicks();
// Null puts the system tick counter back.
void SetEngineClock(TEngineClock clock);

}  // namespace soundengine
