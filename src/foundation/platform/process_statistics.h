#pragma once
// What the developer tools show of the running process: the frame-time
// average and table, the CPU load, the private bytes and the memory ledger
// with its checkpoints. Everything but GetCpuUsage and GetPrivateBytes is
// main-thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"

// ---- frame-time average
// Once per drawn frame: the time since the previous call joins a window
// that becomes the average once it holds more than 500 ms.
void UpdateFrameTimeAverage();
float GetAverageFrameMs();

// ---- frame-time table: 1200 rows of four slots, one row per frame. Slot 3
// holds the milliseconds from one frame start to the next.
constexpr int32_t kFrameTimeRows = 1200;
using TFrameTimeRow = std::array<int32_t, 4>;
void StartFrameTimer(int32_t slot);
// Slot 3 completes the row.
void StopFrameTimer(int32_t slot);
void SetFrameTimerValue(int32_t slot, int32_t value);
int32_t GetFrameTimeRow();
const std::array<TFrameTimeRow, kFrameTimeRows>& GetFrameTimeTable();
// The row completed last: zeros before the first one.
TFrameTimeRow GetLastFrameTimes();

// ---- CPU load of the process in percent over all processors, sampled at
// most every 500 ms; -1 until two samples exist. Any thread.
float GetCpuUsage();

// ---- memory. Private bytes: resident pages not shared with others, read
// at each call; 0 when they cannot be read. Any thread.
uint64_t GetPrivateBytes();

struct TMemoryLedgerEntry {
  int64_t bytes = 0;
  TString name;
};
// Named amounts in insertion order; the overlay shows them as bars.
std::vector<TMemoryLedgerEntry>& GetMemoryLedger();
void AddMemoryEntry(int64_t bytes, const TString& name);
// Adds to the first entry of that name, or appends one.
void AddToMemoryEntry(const TString& name, int64_t bytes);
// Nothing when no entry has the name.
void SubtractFromMemoryEntry(const TString& name, int64_t bytes);

// A checkpoint measures the growth of the private bytes under a name; a
// new one ends the running one. An end records growths of at least 1 MiB
// either way and goes on measuring under "After " and the name.
void BeginMemoryCheckpoint(const TString& name);
void EndMemoryCheckpoint();
// Ends the running checkpoint into its entry (any growth), measuring nothing after.
void EndMemoryCheckpointInto();
const TString& GetCheckpointName();

// ---- for tests: the sources of the private bytes and of the millisecond
// ticks (null restores the real ones), and a fresh state.
void SetPrivateBytesSource(uint64_t (*source)());
void SetStatisticsClock(uint32_t (*ticks)());
void ResetProcessStatistics();
