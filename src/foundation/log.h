#pragma once
// The program's one log. Each call writes one whole line, "H:MM:SS.mmm: "
// (local time; mmm is the SDL tick counter modulo 1000, not the fraction of
// the printed second) and the message, to standard output, to the hook
// (errors and warnings only), to the editor link as "LOGM", and to the log
// file with a line end and a flush, in that order, before it returns.
//
// The level test is the caller's, before it builds its arguments:
//   if (LogLevel >= kLogWarning) Log(kLogWarning, u"no such scene %s", name.c_str());
// Log itself writes whatever it is given.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>

#include "foundation/text/format.h"
#include "foundation/text/tstring.h"

class TMutex;

enum TLogLevelValue : int32_t {
  kLogError = 0,
  kLogWarning = 1,
  kLogInfo = 2,
  kLogMax = 3,  // the most detailed lines
};

// Starts at 3; a line of level N is meant to be written when LogLevel >= N.
// A negative level silences everything.
extern std::atomic<int32_t> LogLevel;
void SetLogLevel(int32_t level);

// Room of the line buffer in UTF-16 units, terminator included; a longer
// line is cut.
constexpr uint32_t kLogBufferUnits = 100024;

// Wide printf-style format of the engine's own formatter (%s takes a
// const char16_t*).
void Log(int32_t level, const char16_t* format, ...);

// The same with a TString format; TString arguments pass their text, UTF-8
// std::string and const char* arguments are converted first.
template <class F, class... Args>
  requires std::is_same_v<std::remove_cvref_t<F>, TString>
void Log(int32_t level, const F& format, const Args&... args);

// Installs the file sink: a cell holding the stream; null removes it. The
// cell stays the installer's; the log only writes through it.
void SetLogFile(FILE** cell);

// Receives (level, UTF-8 line) of errors and warnings; empty by default.
using TLogHook = std::function<void(int32_t level, const std::string& line)>;
void SetLogHook(TLogHook hook);

// A line without a level to standard output and the log file only (no hook,
// no editor link); the line stays within 10024 units.
void LogDebugString(const char16_t* format, ...);

// Narrow C-library format with one argument, the ticks since lastTicks;
// written as a level-3 line. Sets lastTicks to now and returns it.
uint32_t LogElapsed(uint32_t& lastTicks, const char* format);
// Arguments (value, elapsed ticks); no line while the ticks still equal
// lastTicks. Sets lastTicks to now and returns the elapsed ticks.
uint32_t LogElapsedWithValue(uint32_t& lastTicks, const char* format, int32_t value);

// The two mutexes of the log, both recursive. Lock order, everywhere:
// link-and-file mutex, then format mutex, then the editor link's own send
// mutex. Log takes them in that order, so code that holds the link-and-file
// mutex for a whole remote request may log at any time.
TMutex& GetLogLinkAndFileMutex();
TMutex& GetLogFormatMutex();

namespace log_detail {
template <class... Held>
void LogHeld(int32_t level, const char16_t* format, const Held&... held) {
  Log(level, format, wide_format::Pass(held)...);
}
}  // namespace log_detail

template <class F, class... Args>
  requires std::is_same_v<std::remove_cvref_t<F>, TString>
void Log(int32_t level, const F& format, const Args&... args) {
  log_detail::LogHeld(level, format.c_str(), wide_format::Hold(args)...);
}
