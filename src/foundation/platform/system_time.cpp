/*
 * Reads the calendar clock for dates and the monotonic clock for TStopWatch, so changing the
 * system time does not disturb a running measurement.
 */
#include "foundation/platform/system_time.h"

#include <SDL.h>

namespace {
constexpr int64_t kCounterFrequency = 1000000000;  // nanoseconds

int64_t ReadCounter() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kCounterFrequency + ts.tv_nsec;
}
}  // namespace

int64_t GetTime() { return static_cast<int64_t>(time(nullptr)); }

struct tm* GetLocalTimeNow() {
  static struct tm now;
  time_t t = time(nullptr);
  return localtime_r(&t, &now);
}

struct tm* ToLocalTime(int64_t seconds, struct tm& out) {
  time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, &out);
}

uint32_t GetTicks() { return SDL_GetTicks(); }

void MilliSleep(int32_t milliseconds) {
  if (milliseconds > 0) SDL_Delay(static_cast<Uint32>(milliseconds));
}

// 1000000000 / 1000 gives 1000000 counter ticks per millisecond. It must be set before Now()
// divides by it.
TStopWatch::TStopWatch() : ticksPerMs_(kCounterFrequency / 1000) { start_ = Now(); }

int64_t TStopWatch::Now() const { return ReadCounter() / ticksPerMs_; }

int64_t TStopWatch::Restart() {
  start_ = Now();
  return start_;
}

// Turns negative when AddToStart has moved the start past the present.
int32_t TStopWatch::Time() const { return static_cast<int32_t>(static_cast<uint32_t>(Now() - start_)); }
