#include "foundation/log.h"

#include <SDL.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <deque>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/link/editor_link.h"
#include "foundation/log_console.h"
#include "foundation/platform/thread.h"
#include "foundation/text/text_convert.h"

std::atomic<int32_t> LogLevel{3};

namespace {

// Never destroyed: threads may still log while the process exits.
TMutex* LinkAndFileMutex() {
  static TMutex* mutex = new TMutex;
  return mutex;
}
TMutex* FormatMutex() {
  static TMutex* mutex = new TMutex;
  return mutex;
}
// Both exist before main, whoever logs first.
[[maybe_unused]] const bool kMutexesMade = (LinkAndFileMutex(), FormatMutex(), true);

constexpr uint32_t kDebugLineUnits = 10024;
constexpr uint32_t kLinkMessageLogm = 0x4C4F474D;  // "LOGM"

// Guarded by the format mutex.
char16_t* g_buffer = nullptr;
TLogHook* g_hook = nullptr;
TLogTap* g_tap = nullptr;
// Guarded by the link-and-file mutex.
FILE** g_fileCell = nullptr;
// The console sink: null means standard output; lines above the level stay off it.
FILE* g_console = nullptr;
int32_t g_consoleLevel = kLogMax;
TConsoleWrites g_consoleWrites = kConsoleMayWait;
// Console lines that found no room since the log file last said so.
uint64_t g_consoleLeftOff = 0;

// A failing link send logs its error; that line must not go to the link
// again, or a dead socket would recurse forever.
thread_local bool t_inLinkSend = false;

// A line logged again and again reaches the console, the link and the file
// once; a group of two to eight lines logged again and again in turn (a
// failure line and its trace in every frame) reaches them twice, which shows
// that it repeats. Further repetitions are counted and told in one line at
// most once a second and before the next other line. A game failing in every
// frame would otherwise grow its log by megabytes a minute. Only the lines of
// a repetition under way wait, until it is whole or broken; no other line is
// held back, so the log's last line is the last one logged. The hook and the
// tap still see every line when it is logged. Guarded by both mutexes.
constexpr int64_t kRepeatTellMs = 1000;
constexpr size_t kRepeatGroupMost = 8;
struct TLoggedLine {
  int32_t level = 0;
  std::string line;  // with the time prefix
  size_t prefixBytes = 0;
  std::string_view Message() const { return std::string_view(line).substr(prefixBytes); }
  bool SameAs(const TLoggedLine& other) const { return level == other.level && Message() == other.Message(); }
};
struct TRepeats {
  // The last lines logged, written or counted, oldest first: enough to see
  // the largest group twice.
  std::deque<TLoggedLine> recent;
  // The group being counted (empty when none), and its repetition under way.
  std::vector<TLoggedLine> group;
  std::vector<TLoggedLine> held;
  int32_t level = 0;       // the group's most severe level, the count line's
  uint32_t untold = 0;     // repetitions not yet written
  std::string toldPrefix;  // the time of the last counted repetition's end
  int64_t toldAtMs = 0;    // when the group began or its count was last told
};
TRepeats g_repeats;
// What one call hands to the sinks, in order.
using TOutLines = std::vector<std::pair<int32_t, std::string>>;

int64_t MonotonicMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool EnsureBuffer() {
  if (!g_buffer) g_buffer = new (std::nothrow) char16_t[kLogBufferUnits];
  return g_buffer != nullptr;
}

// The prefix and the message into the buffer; returns the line's units and
// sets prefixUnits to the prefix's.
uint32_t FormatLine(uint32_t capacity, const char16_t* format, va_list args, uint32_t& prefixUnits) {
  // Seconds and milliseconds from one reading of one clock, so that lines
  // never go backwards within a second.
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local = {};
  localtime_r(&now.tv_sec, &local);
  const int64_t ms = now.tv_nsec / 1000000;
  int32_t n = FormatWideFixed(g_buffer, capacity, u"%d:%02d:%02d.%03d: ", local.tm_hour, local.tm_min, local.tm_sec,
                              static_cast<int32_t>(ms));
  if (n < 0) n = 0;
  uint32_t used = static_cast<uint32_t>(n);
  prefixUnits = used;
  if (used + 1 < capacity) {
    int32_t m = FormatWideFixedV(g_buffer + used, capacity - used, format, args);
    if (m > 0) used += static_cast<uint32_t>(m);
  }
  if (used > capacity - 1) used = capacity - 1;
  return used;
}

std::string ToUtf8(const char16_t* text, uint32_t units) {
  std::string out;
  if (units == 0) return out;
  // At most three bytes per unit (a surrogate pair makes four of two).
  out.resize(static_cast<size_t>(units) * 3);
  int written = WideToUtf8Buffer(0, text, static_cast<int>(units), out.data(), static_cast<int>(out.size()));
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

// Defined below, beside the other sinks.
void WriteFile(const std::string& line);
uint32_t FormatLineF(uint32_t capacity, uint32_t& prefixUnits, const char16_t* format, ...);

// A line of the log's own, with its time, to the file only.
template <class... Args>
void WriteFileNote(const char16_t* format, Args... args) {
  uint32_t prefixUnits = 0;
  const uint32_t units = FormatLineF(kLogBufferUnits, prefixUnits, format, args...);
  WriteFile(ToUtf8(g_buffer, units));
}

// Tells the file how many console lines found no room, if any did.
void TellConsoleLinesLeftOff() {
  if (g_consoleLeftOff == 0) return;
  const uint64_t count = g_consoleLeftOff;
  g_consoleLeftOff = 0;
  WriteFileNote(u"%llu log lines were left off standard error while it had no room; this file has them.",
                static_cast<unsigned long long>(count));
}

// A write to a pipe whose reader went away between the look and the write
// raises SIGPIPE, which would end the player for a log line: the signal is
// held back on this thread for the write, and taken if the write raised it.
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  const ssize_t n = write(fd, data, size);
  const int error = errno;
  if (n < 0 && error == EPIPE && !sigismember(&before, SIGPIPE)) {
    const timespec now{};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return n;
}

// The bytes to the descriptor in pieces that the system writes whole
// (PIPE_BUF), each only once poll finds room for it, so that nothing here
// waits. False at the first piece that finds no room; the pieces before it
// stay written. (Another writer to the same pipe could take the room between
// the look and the write; the player is the only one that writes much.)
bool WriteWithoutWaiting(int fd, const char* data, size_t size) {
  while (size > 0) {
    pollfd room{fd, POLLOUT, 0};
    int ready = 0;
    do {
      ready = poll(&room, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // A pipe whose reader has gone away polls as an error: no room, ever.
    if (ready <= 0 || (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || (room.revents & POLLOUT) == 0) {
      return false;
    }
    const ssize_t n = WriteWithoutSigpipe(fd, data, std::min<size_t>(size, PIPE_BUF));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void WriteConsole(int32_t level, const std::string& line) {
  if (level > g_consoleLevel) return;
  FILE* out = g_console != nullptr ? g_console : stdout;
  if (g_consoleWrites == kConsoleMayWait) {
    fwrite(line.data(), 1, line.size(), out);
    fputc('\n', out);
    return;
  }
  std::string whole = line;
  whole += '\n';
  if (WriteWithoutWaiting(fileno(out), whole.data(), whole.size())) {
    TellConsoleLinesLeftOff();
    return;
  }
  // The file says it once, at the first line left off, and counts the rest.
  if (g_consoleLeftOff++ == 0) {
    WriteFileNote(
        u"Standard error has no room (nobody reads it): log lines that find it so are left off it, "
        u"and this file counts them.");
  }
}

void WriteFile(const std::string& line) {
  if (!g_fileCell || !*g_fileCell) return;
  FILE* f = *g_fileCell;
  fwrite(line.data(), 1, line.size(), f);
  fputc('\n', f);
  fflush(f);
}

void SendToLink(const std::string& line) {
  if (t_inLinkSend) return;
  TEditorLink& link = GetEditorLink();
  if (!link.IsConnected()) return;
  t_inLinkSend = true;
  link.Send(kLinkMessageLogm, line.data(), static_cast<uint32_t>(line.size()));
  t_inLinkSend = false;
}

uint32_t FormatLineF(uint32_t capacity, uint32_t& prefixUnits, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const uint32_t units = FormatLine(capacity, format, args, prefixUnits);
  va_end(args);
  return units;
}

void Remember(TLoggedLine line) {
  g_repeats.recent.push_back(std::move(line));
  if (g_repeats.recent.size() > 2 * kRepeatGroupMost) g_repeats.recent.pop_front();
}

// The count of the group's untold repetitions, if any, as a line of the
// group's level with the time of the last one counted (so that held lines
// written after it do not go back in time).
void TellRepeats(int64_t nowMs, TOutLines& out) {
  if (g_repeats.untold == 0) return;
  const uint32_t count = g_repeats.untold;
  g_repeats.untold = 0;
  g_repeats.toldAtMs = nowMs;
  char text[96];
  if (g_repeats.group.size() == 1) {
    snprintf(text, sizeof text, "the same line %u more times", count);
  } else {
    snprintf(text, sizeof text, "the same %zu lines %u more times", g_repeats.group.size(), count);
  }
  out.emplace_back(g_repeats.level, g_repeats.toldPrefix + text);
}

// The last `size` recent lines become the group that later lines repeat.
void BeginGroup(size_t size, uint32_t untold, int64_t nowMs) {
  TRepeats& r = g_repeats;
  r.group.assign(r.recent.end() - static_cast<std::ptrdiff_t>(size), r.recent.end());
  r.held.clear();
  r.level = kLogMax;
  for (const TLoggedLine& line : r.group) r.level = std::min(r.level, line.level);
  r.untold = untold;
  r.toldPrefix = r.group.back().line.substr(0, r.group.back().prefixBytes);
  r.toldAtMs = nowMs;
}

// Takes one logged line through the rule; what it lets through goes to out.
void Feed(TLoggedLine line, int64_t nowMs, TOutLines& out) {
  TRepeats& r = g_repeats;
  if (!r.group.empty()) {
    if (line.SameAs(r.group[r.held.size()])) {
      r.held.push_back(std::move(line));
      if (r.held.size() < r.group.size()) return;
      ++r.untold;
      r.toldPrefix = r.held.back().line.substr(0, r.held.back().prefixBytes);
      for (TLoggedLine& held : r.held) Remember(std::move(held));
      r.held.clear();
      if (nowMs - r.toldAtMs >= kRepeatTellMs) TellRepeats(nowMs, out);
      return;
    }
    // The group ends; its repetition under way is written as it came.
    TellRepeats(nowMs, out);
    r.group.clear();
    for (TLoggedLine& held : r.held) {
      out.emplace_back(held.level, held.line);
      Remember(std::move(held));
    }
    r.held.clear();
  }
  // A line equal to the one before is counted at once.
  if (!r.recent.empty() && line.SameAs(r.recent.back())) {
    Remember(std::move(line));
    BeginGroup(1, 1, nowMs);
    return;
  }
  out.emplace_back(line.level, line.line);
  Remember(std::move(line));
  // A group is known once it has come twice in a row.
  const size_t seen = r.recent.size();
  for (size_t p = 2; p <= kRepeatGroupMost && 2 * p <= seen; ++p) {
    bool twice = true;
    for (size_t i = 0; i < p && twice; ++i) twice = r.recent[seen - 1 - i].SameAs(r.recent[seen - 1 - i - p]);
    if (twice) {
      BeginGroup(p, 0, nowMs);
      return;
    }
  }
}

void WriteOut(const TOutLines& out) {
  for (const auto& [level, line] : out) {
    WriteConsole(level, line);
    SendToLink(line);
    WriteFile(line);
  }
}

// Tells the count and writes the held lines: a line that follows is new.
void CloseRun() {
  TOutLines out;
  TellRepeats(MonotonicMs(), out);
  for (TLoggedLine& held : g_repeats.held) out.emplace_back(held.level, std::move(held.line));
  g_repeats = TRepeats();
  WriteOut(out);
}

void WriteLine(int32_t level, const char16_t* format, va_list args) {
  TMutexLocker linkAndFile(*LinkAndFileMutex());
  TMutexLocker formatLock(*FormatMutex());
  if (!EnsureBuffer()) return;
  uint32_t prefixUnits = 0;
  uint32_t units = FormatLine(kLogBufferUnits, format, args, prefixUnits);
  std::string line = ToUtf8(g_buffer, units);
  // The prefix is ASCII: as many bytes as units.
  const std::string message = line.size() > prefixUnits ? line.substr(prefixUnits) : std::string();

  TOutLines out;
  Feed(TLoggedLine{level, line, std::min<size_t>(prefixUnits, line.size())}, MonotonicMs(), out);

  // The console first and the file after the hook, as a line that is let
  // through at once has always had them.
  for (const auto& [outLevel, outLine] : out) WriteConsole(outLevel, outLine);
  if (level < kLogInfo && g_hook && *g_hook) (*g_hook)(level, line);
  for (const auto& [outLevel, outLine] : out) {
    SendToLink(outLine);
    WriteFile(outLine);
  }
  if (g_tap && *g_tap) (*g_tap)(level, message);
}

}  // namespace

void SetLogLevel(int32_t level) { LogLevel = level; }

void Log(int32_t level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(level, format, args);
  va_end(args);
}

void SetLogConsole(FILE* stream, int32_t mostDetailedLevel) {
  TMutexLocker lock(*LinkAndFileMutex());
  g_console = stream;
  g_consoleLevel = mostDetailedLevel;
}

void SetLogConsoleWrites(TConsoleWrites writes) {
  TMutexLocker lock(*LinkAndFileMutex());
  g_consoleWrites = writes;
}

void SetLogFile(FILE** cell) {
  TMutexLocker lock(*LinkAndFileMutex());
  TMutexLocker formatLock(*FormatMutex());
  // The count of a run belongs to the file that has its line, and so does
  // the count of the lines standard error had no room for.
  if (g_buffer != nullptr) {
    CloseRun();
    TellConsoleLinesLeftOff();
  }
  g_fileCell = cell;
}

bool EmptyLogFile() {
  TMutexLocker lock(*LinkAndFileMutex());
  if (g_fileCell == nullptr || *g_fileCell == nullptr) return false;
  FILE* f = *g_fileCell;
  std::fflush(f);
  if (ftruncate(fileno(f), 0) != 0) return false;
  std::rewind(f);
  return true;
}

void SetLogHook(TLogHook hook) {
  TMutexLocker lock(*FormatMutex());
  if (!g_hook) g_hook = new TLogHook;
  *g_hook = std::move(hook);
}

void SetLogTap(TLogTap tap) {
  TMutexLocker lock(*FormatMutex());
  if (!g_tap) g_tap = new TLogTap;
  *g_tap = std::move(tap);
}

void log_detail::LogUtf8(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text.assign(buffer.data(), static_cast<size_t>(n));
  }
  va_end(args);
  TString wide = WideFromUtf8(text.c_str());
  Log(level, u"%s", wide.c_str());
}

void LogDebugString(const char16_t* format, ...) {
  TMutexLocker linkAndFile(*LinkAndFileMutex());
  TMutexLocker formatLock(*FormatMutex());
  if (!EnsureBuffer()) return;
  // This line lands between a run's line and its count otherwise.
  CloseRun();
  va_list args;
  va_start(args, format);
  uint32_t prefixUnits = 0;
  uint32_t units = FormatLine(kDebugLineUnits, format, args, prefixUnits);
  va_end(args);
  std::string line = ToUtf8(g_buffer, units);
  // A line without a level is as detailed as they come.
  WriteConsole(kLogMax, line);
  WriteFile(line);
}

namespace {
void LogNarrowLine(const char* text) {
  TString wide = WideFromUtf8(text);
  Log(kLogMax, u"%s", wide.c_str());
}
}  // namespace

uint32_t LogElapsed(uint32_t& lastTicks, const char* format) {
  uint32_t now = SDL_GetTicks();
  char text[1024];
  snprintf(text, sizeof text, format ? format : "", now - lastTicks);
  LogNarrowLine(text);
  lastTicks = now;
  return now;
}

uint32_t LogElapsedWithValue(uint32_t& lastTicks, const char* format, int32_t value) {
  uint32_t now = SDL_GetTicks();
  uint32_t elapsed = now - lastTicks;
  if (now != lastTicks) {
    char text[1024];
    snprintf(text, sizeof text, format ? format : "", value, elapsed);
    LogNarrowLine(text);
  }
  lastTicks = now;
  return elapsed;
}

TMutex& GetLogLinkAndFileMutex() { return *LinkAndFileMutex(); }
TMutex& GetLogFormatMutex() { return *FormatMutex(); }
