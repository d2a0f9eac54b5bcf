/*
 * Keeps the trace bits in one relaxed atomic, so any thread may read or set them without ordering
 * other memory.
 */
#include "runtime/trace_flags.h"

#include <atomic>

#include "foundation/log.h"

namespace {
std::atomic<int32_t> traceFlags{0};
}

int32_t GetConsoleTraceFlags() { return traceFlags.load(std::memory_order_relaxed); }
void SetConsoleTraceFlags(int32_t flags) { traceFlags.store(flags, std::memory_order_relaxed); }

bool IsTraceOn(int32_t flag, int32_t level) {
  return (GetConsoleTraceFlags() & flag) != 0 && LogLevel.load(std::memory_order_relaxed) >= level;
}
