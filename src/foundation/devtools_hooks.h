#pragma once
// Statistics that the developer tools keep and lower libraries feed: memory
// checkpoints, known memory uses, frame-time lanes and profiler samples. The developer tools install the hooks
// at start-up; until then every call does nothing, so no statistics are kept.
#include <cstdint>

struct TDevToolsHooks {
  // A checkpoint measures the growth of the process's memory between its
  // begin and its end under a label; a new begin closes a pending one.
  void (*beginMemoryCheckpoint)(const char* label) = nullptr;
  void (*endMemoryCheckpoint)() = nullptr;
  // A byte count known without measuring, under a label.
  void (*recordMemoryUse)(int64_t bytes, const char* label) = nullptr;
  // A lane of the current frame-time sample: begin stores the tick, end the
  // ticks elapsed since; ending lane 3 moves on to the next sample.
  void (*beginFrameTimeLane)(int32_t lane) = nullptr;
  void (*endFrameTimeLane)(int32_t lane) = nullptr;
  // A profiler sample of a category (1 for picture loading) named in UTF-8.
  // Lane -1 nests the sample on the calling thread's stack; a lane of 0 or
  // more records a flat sample of that lane (preloader workers use their
  // number). Called from any thread, so the hooks must be thread-safe.
  void (*beginSample)(int32_t category, const char* name, int32_t lane) = nullptr;
  void (*endSample)(int32_t category, int32_t lane) = nullptr;
};

// Installs the hooks; a null member leaves that call doing nothing.
void SetDevToolsHooks(const TDevToolsHooks& hooks);

// Labels are UTF-8.
void BeginMemoryCheckpoint(const char* label);
void EndMemoryCheckpoint();
void RecordMemoryUse(int64_t bytes, const char* label);
void BeginFrameTimeLane(int32_t lane);
void EndFrameTimeLane(int32_t lane);
void BeginProfilerSample(int32_t category, const char* name, int32_t lane);
void EndProfilerSample(int32_t category, int32_t lane);
