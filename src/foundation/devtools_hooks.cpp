/*
 * Forwards each statistics call to the matching function pointer in one shared table, or does
 * nothing when that pointer is null.
 */
#include "foundation/devtools_hooks.h"

namespace {
TDevToolsHooks installed;
}  // namespace

// Replaces the whole table, so a null member switches off a hook set earlier. The copy takes no
// lock, so install before other threads make these calls.
void SetDevToolsHooks(const TDevToolsHooks& hooks) { installed = hooks; }

void BeginMemoryCheckpoint(const char* label) {
  if (installed.beginMemoryCheckpoint) installed.beginMemoryCheckpoint(label);
}

void EndMemoryCheckpoint() {
  if (installed.endMemoryCheckpoint) installed.endMemoryCheckpoint();
}

void RecordMemoryUse(int64_t bytes, const char* label) {
  if (installed.recordMemoryUse) installed.recordMemoryUse(bytes, label);
}

void BeginFrameTimeLane(int32_t lane) {
  if (installed.beginFrameTimeLane) installed.beginFrameTimeLane(lane);
}

void EndFrameTimeLane(int32_t lane) {
  if (installed.endFrameTimeLane) installed.endFrameTimeLane(lane);
}

void BeginProfilerSample(int32_t category, const char* name, int32_t lane) {
  if (installed.beginSample) installed.beginSample(category, name, lane);
}

void EndProfilerSample(int32_t category, int32_t lane) {
  if (installed.endSample) installed.endSample(category, lane);
}
