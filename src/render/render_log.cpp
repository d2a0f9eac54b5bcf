/*
 * Filters a printf-style message by level, formats it to its exact length and passes it to the
 * installed sink or, widened, to the engine log.
 */
#include "render/render_log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "foundation/log.h"
#include "foundation/text/tstring.h"

namespace {
int logLevel = RenderLogWarning;
std::function<void(int, const std::string&)> logSink;
}  // namespace

void SetRenderLogLevel(int level) { logLevel = level; }
int GetRenderLogLevel() { return logLevel; }

void SetRenderLogSink(std::function<void(int, const std::string&)> sink) {
  logSink = std::move(sink);
}

void RenderLog(int level, const char* format, ...) {
  // A test's sink has its own level; otherwise the engine log's level rules.
  if (level > (logSink ? logLevel : static_cast<int>(LogLevel.load()))) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up a va_list, so it runs on the copy and args stays fresh for the second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line;
  if (n > 0) {
    // One extra byte for the terminator: "abc" gives n = 3 and a buffer of 4.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    line.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(args);
  if (logSink) {
    logSink(level, line);
  } else {
    TString wide = WideFromUtf8(line.c_str());
    // Passed as an argument, so percent signs in the text are not formatted again.
    Log(level, u"%s", wide.c_str());
  }
}
