#pragma once
// Collects every log line while alive, for tests that check what a step logged.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/log.h"

struct LogLines {
  LogLines() {
    SetLogHook([this](int32_t, const std::string& line) { lines.push_back(line); });
  }
  ~LogLines() { SetLogHook(nullptr); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // Lines that contain `part`.
  int Count(const std::string& part) const {
    int n = 0;
    for (const std::string& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  bool Has(const std::string& part) const { return Count(part) > 0; }

  std::vector<std::string> lines;
};
