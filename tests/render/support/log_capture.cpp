/*
 * Diverts the render log into a vector while the object lives. Captures must not overlap, because
 * the destructor clears the sink instead of restoring an earlier one.
 */
#include "render/support/log_capture.h"

TLogCapture::TLogCapture(int level) : oldLevel_(GetRenderLogLevel()) {
  SetRenderLogLevel(level);
  SetRenderLogSink([this](int, const std::string& line) { lines.push_back(line); });
}

TLogCapture::~TLogCapture() {
  // The sink holds this, so it must go before the object does.
  SetRenderLogSink(nullptr);
  SetRenderLogLevel(oldLevel_);
}

int TLogCapture::Count(const std::string& part) const {
  int n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

std::string TLogCapture::Joined() const {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}
