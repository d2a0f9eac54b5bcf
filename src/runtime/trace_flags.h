#pragma once
// The debug console's trace flags. The console of the developer tools owns
// them once it exists; until then they are a plain setting, 0 at start.
#include <cstdint>

// Bit 0: the running-animation trace lines; bit 1: the action trace lines.
inline constexpr int32_t kTraceAnimations = 1;
inline constexpr int32_t kTraceActions = 2;

int32_t GetConsoleTraceFlags();
void SetConsoleTraceFlags(int32_t flags);

// The flag is set and the log writes lines of `level`.
bool IsTraceOn(int32_t flag, int32_t level);
