#pragma once
// Collects the lines the engine log writes while alive, for tests that check
// what a step logged. It listens on the log's test tap (SetLogTap), so the
// hook, the file sink and LogLevel stay as they are; the callers' level test
// still decides which lines are written at all.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/log.h"

class TLogCapture {
 public:
  // Keeps the written lines of level `level` and below: kLogWarning keeps
  // what the log hook gets (errors and warnings), kLogMax every line.
  // Captures may be nested; each one gets every line it keeps.
  explicit TLogCapture(int32_t level = kLogMax);
  ~TLogCapture();
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  // The messages, without the time prefix, in the order written. Lines of
  // other threads arrive under the log's format mutex (GetLogFormatMutex).
  std::vector<std::string> lines;

  // Lines that contain `part`.
  int Count(const std::string& part) const;
  bool Has(const std::string& part) const { return Count(part) > 0; }
  // Every line followed by "\n".
  std::string Joined() const;
  // A copy of the lines, taken under the log's mutex: for reading them while
  // other threads may still log.
  std::vector<std::string> Lines() const;

 private:
  friend struct TLogCaptureTap;
  int32_t level_;
};
