#pragma once
// Statistics that the developer tools keep and lower libraries feed: memory
// checkpoints and known memory uses. The developer tools install the hooks
// at start-up; until then every call does nothing, so no statistics are kept.
#include <cstdint>

struct TDevToolsHooks {
  // A checkpoint measures the growth of the process's memory between its
  // begin and its end under a label; a new begin closes a pending one.
  void (*beginMemoryCheckpoint)(const char* label) = nullptr;
  void (*endMemoryCheckpoint)() = nullptr;
  // A byte count known without measuring, under a label.
  void (*recordMemoryUse)(int64_t bytes, const char* label) = nullptr;
};

// Installs the hooks; a null member leaves that call doing nothing.
void SetDevToolsHooks(const TDevToolsHooks& hooks);

// Labels are UTF-8.
void BeginMemoryCheckpoint(const char* label);
void EndMemoryCheckpoint();
void RecordMemoryUse(int64_t bytes, const char* label);
