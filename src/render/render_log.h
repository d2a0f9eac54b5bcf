#pragma once
// The render library's one way to report problems. Levels as in the engine
// log: 0 Error, 1 Warning, 2 Info, 3 Max; a line of level L is written only
// when the log level is at least L.
#include <functional>
#include <string>

enum TRenderLogLevel : int { RenderLogError = 0, RenderLogWarning = 1, RenderLogInfo = 2 };

void RenderLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The level that lines must not exceed (default Warning).
void SetRenderLogLevel(int level);
int GetRenderLogLevel();

// Receives every written line instead of standard error (tests use it);
// an empty function restores the default.
void SetRenderLogSink(std::function<void(int level, const std::string& line)> sink);
