#pragma once
// The render library's one way to report problems: lines go to the engine
// log (levels 0 Error, 1 Warning, 2 Info, 3 Max; a line of level L is written
// only when the log level is at least L), or to a sink a test installs.
#include <functional>
#include <string>

enum TRenderLogLevel : int { RenderLogError = 0, RenderLogWarning = 1, RenderLogInfo = 2 };

void RenderLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The level that lines for an installed sink must not exceed (default Warning).
void SetRenderLogLevel(int level);
int GetRenderLogLevel();

// Receives every written line instead of the engine log (tests use it);
// an empty function restores the default.
void SetRenderLogSink(std::function<void(int level, const std::string& line)> sink);
