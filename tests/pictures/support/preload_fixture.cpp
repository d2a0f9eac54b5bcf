/*
 * Turns the profiler's sample callbacks into lists a test can read, and blocks a worker inside
 * such a callback to hold its decode. The static callbacks reach the recorder through `active`, so
 * one recorder may live at a time; `mutex_` guards its lists and flags.
 */
#include "pictures/support/preload_fixture.h"

#include "foundation/link/editor_link.h"

namespace {
TDecodeRecorder* active = nullptr;
}  // namespace

TDecodeRecorder::TDecodeRecorder() {
  // Set before the observer goes in, so the first sample already finds the recorder; the
  // destructor undoes the steps in reverse.
  active = this;
  SetProfilerObserver({&TDecodeRecorder::Begin, &TDecodeRecorder::End});
  SetFrameProfilingOn(true);
}

TDecodeRecorder::~TDecodeRecorder() {
  SetFrameProfilingOn(false);
  SetProfilerObserver({});
  active = nullptr;
}

void TDecodeRecorder::Begin(int32_t category, std::string_view name, int32_t lane) {
  if (!active) return;
  std::string file(name);
  const size_t slash = file.find_last_of("\\/");
  if (slash != std::string::npos) file = file.substr(slash + 1);
  std::unique_lock<std::mutex> lock(active->mutex_);
  // Lane -1 is the main thread's nested samples; workers use their number.
  if (lane < 0) {
    if (name.substr(0, 7) == "create ") {
      active->created_.push_back(std::to_string(category) + " create " + file);
      active->inCreate_ = true;
    }
    return;
  }
  active->order_.push_back(file);
  if (active->closed_ && !active->gate_.empty() && file.find(active->gate_) != std::string::npos) {
    active->held_ = true;
    // Waiting releases the mutex, so the test can still call Held() and Open(), and other workers
    // can record their files.
    active->opened_.wait(lock, [] { return !active->closed_; });
    active->held_ = false;
  }
}

void TDecodeRecorder::End(int32_t, int32_t lane) {
  if (!active || lane >= 0) return;
  // Copied under the lock but run after it: a hook that calls Created() or Close() would otherwise
  // lock `mutex_` twice.
  std::function<void()> after;
  {
    std::lock_guard<std::mutex> lock(active->mutex_);
    if (!active->inCreate_) return;
    active->inCreate_ = false;
    after = active->afterCreate_;
  }
  if (after) after();
}

void TDecodeRecorder::AfterEachCreate(std::function<void()> f) {
  std::lock_guard<std::mutex> lock(mutex_);
  afterCreate_ = std::move(f);
}

std::vector<std::string> TDecodeRecorder::Created() {
  std::lock_guard<std::mutex> lock(mutex_);
  return created_;
}

std::vector<std::string> TDecodeRecorder::Order() {
  std::lock_guard<std::mutex> lock(mutex_);
  return order_;
}

void TDecodeRecorder::Close(const std::string& part) {
  std::lock_guard<std::mutex> lock(mutex_);
  gate_ = part;
  closed_ = true;
}

void TDecodeRecorder::Open() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
  }
  opened_.notify_all();
}

bool TDecodeRecorder::Held() {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}
