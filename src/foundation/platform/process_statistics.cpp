/*
 * Gathers frame times, CPU load and memory figures in file-level state. Time comes from a
 * replaceable tick source and private bytes from a replaceable reader, so both can be driven by
 * hand. Frame timers write into the current row until slot 3 completes it, the CPU meter compares
 * two samples of the system's and the process's clocks, and checkpoints turn differences of
 * private bytes into ledger entries.
 */
#include "foundation/platform/process_statistics.h"

#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "foundation/io/read_file.h"

namespace {

uint32_t SdlTicks() { return SDL_GetTicks(); }

// Works in pages: 5000 resident and 2000 shared with pages of 4096 bytes give 12,288,000. More
// shared than resident pages count as unreadable, since the unsigned difference would wrap.
uint64_t ReadPrivateBytes() {
  FILE* file = OpenStream("/proc/self/statm", "r");
  if (!file) return 0;
  unsigned long long size = 0, resident = 0, shared = 0;
  const int read = std::fscanf(file, "%llu %llu %llu", &size, &resident, &shared);
  std::fclose(file);
  if (read != 3 || shared > resident) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  return (resident - shared) * uint64_t(page > 0 ? page : 4096);
}

// Atomic because GetPrivateBytes and GetCpuUsage may read the sources from any thread.
std::atomic<uint64_t (*)()> privateBytesSource{&ReadPrivateBytes};
std::atomic<uint32_t (*)()> ticksSource{&SdlTicks};

uint32_t Ticks() { return ticksSource.load()(); }

struct TFrameAverage {
  bool started = false;
  uint32_t lastTick = 0;
  int32_t windowSum = 0;
  int32_t windowCount = 0;
  float average = 0;
} frameAverage;

std::array<TFrameTimeRow, kFrameTimeRows> frameTimes{};
int32_t frameTimeRow = 0;

// After row 1199 the table is full: rows 900 to 1199 become 0 to 299, the rest is zeroed and
// writing goes on at 300. Row 299 is then the one just completed, so GetLastFrameTimes still finds
// it before the current row.
void CompleteRow() {
  ++frameTimeRow;
  if (frameTimeRow >= kFrameTimeRows) {
    // The last 300 frames move to the front.
    std::copy(frameTimes.begin() + 900, frameTimes.end(), frameTimes.begin());
    std::fill(frameTimes.begin() + 300, frameTimes.end(), TFrameTimeRow{});
    frameTimeRow = 300;
  }
  frameTimes[size_t(frameTimeRow)][2] = 0;
}

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < 4; }

// Microseconds of every processor (idle included) since boot, from /proc/stat.
bool ReadSystemTime(uint64_t& micros) {
  FILE* file = OpenStream("/proc/stat", "r");
  if (!file) return false;
  // Guest time, in the columns after these eight, is already part of the user and nice columns;
  // adding it would count it twice.
  unsigned long long v[8] = {};
  const int read = std::fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                               &v[4], &v[5], &v[6], &v[7]);
  std::fclose(file);
  if (read < 4) return false;
  uint64_t ticks = 0;
  for (int i = 0; i < read; ++i) ticks += v[i];
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  // At 100 ticks a second one tick is 10,000 microseconds.
  micros = ticks * (1000000ull / uint64_t(perSecond > 0 ? perSecond : 100));
  return true;
}

bool ReadProcessTime(uint64_t& micros) {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return false;
  auto us = [](const timeval& t) { return uint64_t(t.tv_sec) * 1000000ull + uint64_t(t.tv_usec); };
  micros = us(usage.ru_utime) + us(usage.ru_stime);
  return true;
}

// The call that raises busy from 0 is the one sampler and alone touches the plain fields in
// GetCpuUsage; usage is atomic because the other callers read it meanwhile.
struct TCpuMeter {
  uint64_t system = 0;
  uint64_t process = 0;
  std::atomic<float> usage{-1.0f};
  uint32_t lastSampleTick = 0;
  bool sampled = false;
  std::atomic<int32_t> busy{0};
} cpuMeter;

std::vector<TMemoryLedgerEntry> ledger;
TString checkpointName;
int64_t checkpointStartBytes = 0;

int64_t PrivateBytesNow() { return int64_t(GetPrivateBytes()); }

// The pointer holds only until the ledger grows or is cleared.
TMemoryLedgerEntry* FindEntry(const TString& name) {
  for (TMemoryLedgerEntry& entry : ledger)
    if (entry.name == name) return &entry;
  return nullptr;
}

}  // namespace

void UpdateFrameTimeAverage() {
  const uint32_t now = Ticks();
  // The unsigned difference stays right when the tick counter wraps. The first call has nothing to
  // measure from and joins the window as a frame of 0 ms.
  const int32_t ms = frameAverage.started ? int32_t(now - frameAverage.lastTick) : 0;
  frameAverage.started = true;
  frameAverage.lastTick = now;
  frameAverage.windowSum += ms;
  frameAverage.windowCount += 1;
  // With steady 16 ms frames, 31 make 496 and the window stays open; the 32nd makes 512, and 512 /
  // 32 gives an average of 16.
  if (frameAverage.windowSum > 500) {
    frameAverage.average = float(frameAverage.windowSum) / float(frameAverage.windowCount);
    frameAverage.windowSum = 0;
    frameAverage.windowCount = 0;
  }
}

float GetAverageFrameMs() { return frameAverage.average; }

void StartFrameTimer(int32_t slot) {
  if (ValidSlot(slot)) frameTimes[size_t(frameTimeRow)][size_t(slot)] = int32_t(Ticks());
}

void StopFrameTimer(int32_t slot) {
  if (!ValidSlot(slot)) return;
  int32_t& value = frameTimes[size_t(frameTimeRow)][size_t(slot)];
  // Until now the slot held its start tick. Slot 3 has to stop last, as completing the row moves
  // the index and a timer still running would be stopped in the wrong row.
  value = int32_t(Ticks()) - value;
  if (slot == 3) CompleteRow();
}

void SetFrameTimerValue(int32_t slot, int32_t value) {
  if (!ValidSlot(slot)) return;
  frameTimes[size_t(frameTimeRow)][size_t(slot)] = value;
  if (slot == 3) CompleteRow();
}

int32_t GetFrameTimeRow() { return frameTimeRow; }

const std::array<TFrameTimeRow, kFrameTimeRows>& GetFrameTimeTable() { return frameTimes; }

TFrameTimeRow GetLastFrameTimes() {
  return frameTimeRow > 0 ? frameTimes[size_t(frameTimeRow - 1)] : TFrameTimeRow{};
}

float GetCpuUsage() {
  float result = cpuMeter.usage.load();
  // One sampler at a time; the others take the last value without waiting.
  if (cpuMeter.busy.fetch_add(1) == 0) {
    const uint32_t now = Ticks();
    uint64_t system = 0, process = 0;
    if ((!cpuMeter.sampled || now - cpuMeter.lastSampleTick > 500) && ReadSystemTime(system) &&
        ReadProcessTime(process)) {
      // The first sample only sets the baselines. Later, 250,000 microseconds of process time
      // against 2,000,000 over all processors (four of them for half a second) give 12.5 percent.
      if (cpuMeter.sampled && system > cpuMeter.system) {
        const double percent = double(process - cpuMeter.process) * 100.0 / double(system - cpuMeter.system);
        // The two clocks tick in different steps: a short interval can
        // overshoot.
        cpuMeter.usage.store(float(std::clamp(percent, 0.0, 100.0)));
      }
      cpuMeter.system = system;
      cpuMeter.process = process;
      cpuMeter.lastSampleTick = now;
      cpuMeter.sampled = true;
      result = cpuMeter.usage.load();
    }
  }
  // Every caller has raised busy, sampler or not, so every caller lowers it.
  cpuMeter.busy.fetch_sub(1);
  return result;
}

uint64_t GetPrivateBytes() { return privateBytesSource.load()(); }

std::vector<TMemoryLedgerEntry>& GetMemoryLedger() { return ledger; }

void AddMemoryEntry(int64_t bytes, const TString& name) { ledger.push_back({bytes, name}); }

void AddToMemoryEntry(const TString& name, int64_t bytes) {
  if (TMemoryLedgerEntry* entry = FindEntry(name))
    entry->bytes += bytes;
  else
    AddMemoryEntry(bytes, name);
}

void SubtractFromMemoryEntry(const TString& name, int64_t bytes) {
  if (TMemoryLedgerEntry* entry = FindEntry(name)) entry->bytes -= bytes;
}

void BeginMemoryCheckpoint(const TString& name) {
  // An ended checkpoint goes on as "After " and its name, so growth between two named checkpoints
  // is recorded here too.
  if (!checkpointName.empty()) EndMemoryCheckpoint();
  checkpointStartBytes = PrivateBytesNow();
  checkpointName = name;
}

void EndMemoryCheckpoint() {
  const int64_t growth = PrivateBytesNow() - checkpointStartBytes;
  // The division truncates towards zero: 1,048,575 bytes either way give 0 and are dropped, while
  // a shrink of 2 MiB gives -2 and is recorded as a negative entry.
  if (growth / 1048576 != 0) AddMemoryEntry(growth, checkpointName);
  checkpointStartBytes = PrivateBytesNow();
  checkpointName = TString::ConstructFromUtf8("After ") + checkpointName;
}

void EndMemoryCheckpointInto() {
  AddToMemoryEntry(checkpointName, PrivateBytesNow() - checkpointStartBytes);
  checkpointStartBytes = 0;
  // The empty name tells BeginMemoryCheckpoint that nothing is running.
  checkpointName.clear();
}

const TString& GetCheckpointName() { return checkpointName; }

void SetPrivateBytesSource(uint64_t (*source)()) { privateBytesSource.store(source ? source : &ReadPrivateBytes); }

void SetStatisticsClock(uint32_t (*ticks)()) { ticksSource.store(ticks ? ticks : &SdlTicks); }

// The two sources stay as they were set; only the gathered figures go back to their start.
void ResetProcessStatistics() {
  frameAverage = TFrameAverage{};
  frameTimes = {};
  frameTimeRow = 0;
  cpuMeter.system = cpuMeter.process = 0;
  cpuMeter.usage.store(-1.0f);
  cpuMeter.lastSampleTick = 0;
  cpuMeter.sampled = false;
  ledger.clear();
  checkpointName.clear();
  checkpointStartBytes = 0;
}
