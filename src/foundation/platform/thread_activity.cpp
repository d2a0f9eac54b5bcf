#include "foundation/platform/thread_activity.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

constexpr int kKeptMarkers = 6;
constexpr size_t kMarkerText = 160;

struct TActivityRecord {
  // Taken by the owning thread to change the record and by a reader to copy
  // it; neither holds it longer than a copy.
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  // Markers alive, also those past the kept ones.
  int depth = 0;
  char texts[kKeptMarkers][kMarkerText] = {};
};

TActivityRecord& OwnRecord() {
  // The main thread's lives until the process ends; a reader only ever
  // looks at that one's.
  static thread_local TActivityRecord record;
  return record;
}

std::atomic<TActivityRecord*> watched{nullptr};

void Lock(TActivityRecord& record) {
  while (record.busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

void Unlock(TActivityRecord& record) { record.busy.clear(std::memory_order_release); }

// Appends as much of `part` as fits, leaving room for the terminator.
size_t Append(char* text, size_t at, std::string_view part) {
  const size_t n = std::min(part.size(), kMarkerText - 1 - at);
  std::memcpy(text + at, part.data(), n);
  return at + n;
}

}  // namespace

void PushThreadActivity(std::string_view what, std::string_view name) {
  TActivityRecord& record = OwnRecord();
  Lock(record);
  if (record.depth < kKeptMarkers) {
    char* text = record.texts[record.depth];
    size_t at = Append(text, 0, what);
    if (!name.empty()) {
      at = Append(text, at, " '");
      at = Append(text, at, name);
      at = Append(text, at, "'");
    }
    text[at] = '\0';
  }
  ++record.depth;
  Unlock(record);
}

void PopThreadActivity() {
  TActivityRecord& record = OwnRecord();
  Lock(record);
  if (record.depth > 0) --record.depth;
  Unlock(record);
}

TThreadActivity::TThreadActivity(std::string_view what, std::string_view name) { PushThreadActivity(what, name); }

TThreadActivity::~TThreadActivity() { PopThreadActivity(); }

void WatchThisThreadsActivity() { watched.store(&OwnRecord()); }

std::string DescribeWatchedThread() {
  TActivityRecord* record = watched.load();
  if (record == nullptr) return std::string();
  // The owner holds the flag only for a copy; one that never lets go (it
  // cannot, short of a fault) leaves the description empty.
  bool taken = false;
  for (int attempt = 0; attempt < 10000 && !taken; ++attempt) {
    taken = !record->busy.test_and_set(std::memory_order_acquire);
    if (!taken) std::this_thread::yield();
  }
  if (!taken) return std::string();
  std::string description;
  for (int i = std::min(record->depth, kKeptMarkers) - 1; i >= 0; --i) {
    if (!description.empty()) description += ", within ";
    description += record->texts[i];
  }
  Unlock(*record);
  return description;
}
