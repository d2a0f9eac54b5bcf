#pragma once
// Calendar time, local time, ticks and the millisecond stop watch.
#include <cstdint>
#include <ctime>

// Seconds since 1970-01-01 UTC.
int64_t GetTime();
// The current local time in one static record that the next call
// overwrites (main thread only).
struct tm* GetLocalTimeNow();
// &out, or null when the time cannot be converted.
struct tm* ToLocalTime(int64_t seconds, struct tm& out);

// Milliseconds since SDL started.
uint32_t GetTicks();
// A negative time does not sleep.
void MilliSleep(int32_t milliseconds);

// Milliseconds on the monotonic clock, from construction or the last Restart.
class TStopWatch {
 public:
  TStopWatch();
  int64_t Restart();
  // Elapsed milliseconds, low 32 bits.
  int32_t Time() const;
  // Moves the start later, so Time() shows ms less.
  void AddToStart(int32_t ms) { start_ += ms; }
  static void MilliSleep(int32_t milliseconds) { ::MilliSleep(milliseconds); }

 private:
  int64_t Now() const;
  int64_t start_;
  int64_t ticksPerMs_;
};
