#pragma once
// Collects the render library's log lines for the duration of a test.
#include <string>
#include <vector>

#include "render/render_log.h"

class TLogCapture {
 public:
  explicit TLogCapture(int level = RenderLogInfo);
  ~TLogCapture();
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  std::vector<std::string> lines;
  // Lines that contain `part`.
  int Count(const std::string& part) const;
  std::string Joined() const;

 private:
  int oldLevel_;
};
