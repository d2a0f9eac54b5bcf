#include "support/log_capture.h"

#include <algorithm>

#include "foundation/platform/thread.h"

// The live captures. Guarded by the log's format mutex, which the log holds
// while it calls the tap, so a line and a capture's start or end never
// overlap.
struct TLogCaptureTap {
  static std::vector<TLogCapture*>& Live() {
    static std::vector<TLogCapture*> live;
    return live;
  }
  static void Deliver(int32_t level, const std::string& message) {
    for (TLogCapture* capture : Live()) {
      if (level <= capture->level_) capture->lines.push_back(message);
    }
  }
};

TLogCapture::TLogCapture(int32_t level) : level_(level) {
  TMutexLocker lock(GetLogFormatMutex());
  auto& live = TLogCaptureTap::Live();
  if (live.empty()) SetLogTap(&TLogCaptureTap::Deliver);
  live.push_back(this);
}

TLogCapture::~TLogCapture() {
  TMutexLocker lock(GetLogFormatMutex());
  auto& live = TLogCaptureTap::Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (live.empty()) SetLogTap(nullptr);
}

int TLogCapture::Count(const std::string& part) const {
  TMutexLocker lock(GetLogFormatMutex());
  int n = 0;
  for (const std::string& line : lines) n += line.find(part) != std::string::npos;
  return n;
}

std::string TLogCapture::Joined() const {
  TMutexLocker lock(GetLogFormatMutex());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> TLogCapture::Lines() const {
  TMutexLocker lock(GetLogFormatMutex());
  return lines;
}
