#pragma once
// Where the log's console lines go. By default every line goes to standard
// output; the player sends only warnings and errors, to standard error, and
// keeps the whole log in its file.
#include <cstdint>
#include <cstdio>

// Lines of `mostDetailedLevel` and below go to `stream` (null: standard
// output), the others only to the log's other sinks. LogDebugString counts
// as the most detailed level.
void SetLogConsole(FILE* stream, int32_t mostDetailedLevel);
