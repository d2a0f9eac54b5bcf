#pragma once
// Statistics that the developer tools keep and lower libraries feed: memory
// checkpoints, known memory uses and frame-time lanes. The developer tools install the hooks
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
};

// Installs the hooks; a null member leaves that call doing nothing.
void SetDevToolsHooks(const TDevToolsHooks& hooks);

// Labels are UTF-8.
void BeginMemoryCheckpoint(const char* label);
void EndMemoryCheckpoint();
void RecordMemoryUse(int64_t bytes, const char* label);
void BeginFrameTimeLane(int32_t lane);
void EndFrameTimeLane(int32_t lane);
