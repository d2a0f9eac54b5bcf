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

// Whether a console line may wait for room in the stream. The player's
// standard error may be a pipe that nobody reads (a program that started it
// and never reads its output): there a line that finds no room is left off
// the console, never waited for, and the log file says how many were.
enum TConsoleWrites : int32_t {
  kConsoleMayWait,     // the default: whole lines, through the stream
  kConsoleNeverWaits,  // straight to the stream's descriptor, without waiting
};
void SetLogConsoleWrites(TConsoleWrites writes);
