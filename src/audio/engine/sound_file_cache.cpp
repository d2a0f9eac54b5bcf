/*
 * Loads sound files on demand and lets several users share one copy. files_, counts_ and names_
 * run in parallel: one position describes one file in all three, and index_ maps the name to that
 * position. Acquire adds a user and Release takes one away, so the two must be paired; both can
 * end in a trim, which shifts positions and rewrites index_. Each access to these members happens
 * under lock_.
 */
#include "audio/engine/sound_file_cache.h"

#include "foundation/container/game_files.h"
#include "foundation/io/file_name.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/text/text_convert.h"

namespace {
constexpr int32_t kIndexBuckets = 128;
}

SoundFileCache::SoundFileCache() : index_(kIndexBuckets) {}
SoundFileCache::~SoundFileCache() = default;

// The static local is built once, even when two threads make the first call together.
SoundFileCache& GetSoundFileCache() {
  static SoundFileCache cache;
  return cache;
}

TMemoryFile* SoundFileCache::Acquire(const std::string& name) {
  {
    TMutexLocker hold(lock_);
    int32_t position = -1;
    if (index_.Find(name.c_str(), position)) {
      // Counting the user before the lock is released keeps a trim on another thread from dropping
      // the file.
      ++counts_[size_t(position)];
      return files_[size_t(position)].get();
    }
  }
  // Loaded outside the lock: reading a file may take long and logs its own
  // errors.
  TString wide;
  Utf8ToWide(wide, name.c_str());
  const TFileName path(wide);
  auto file = std::make_unique<TMemoryFile>();
  if (!LoadMemoryFile(*file, path)) return nullptr;
  if (file->GetSize() == 0) {
    KES_LOG(kLogError, u"Sound file '%s' is empty.", ShownPath(path));
    return nullptr;
  }

  TMutexLocker hold(lock_);
  int32_t position = -1;
  if (index_.Find(name.c_str(), position)) {
    // Another thread loaded it meanwhile; its copy is the one shared.
    ++counts_[size_t(position)];
    return files_[size_t(position)].get();
  }
  TMemoryFile* result = file.get();
  // The size before the push is the position the new entry will take.
  index_.Set(name, static_cast<int32_t>(files_.size()));
  files_.push_back(std::move(file));
  counts_.push_back(1);
  names_.push_back(name);
  // The new entry already has one user, so this trim cannot remove it.
  TrimLocked();
  return result;
}

void SoundFileCache::Release(TMemoryFile* file) {
  if (file == nullptr) return;
  TMutexLocker hold(lock_);
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].get() != file) continue;
    if (counts_[i] <= 0) return;
    --counts_[i];
    TrimLocked();
    return;
  }
}

void SoundFileCache::Trim() {
  TMutexLocker hold(lock_);
  TrimLocked();
}

// The caller must hold lock_.
void SoundFileCache::TrimLocked() {
  int64_t idle = 0;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (counts_[i] == 0) idle += files_[i]->GetSize();
  }
  if (idle < kTrimStart) return;
  // After an erase, i stays put because the next file has moved into its place.
  for (size_t i = 0; i < files_.size();) {
    if (counts_[i] != 0) {
      ++i;
      continue;
    }
    idle -= files_[i]->GetSize();
    index_.Remove(names_[i]);
    files_.erase(files_.begin() + std::ptrdiff_t(i));
    counts_.erase(counts_.begin() + std::ptrdiff_t(i));
    names_.erase(names_.begin() + std::ptrdiff_t(i));
    // Erasing position 1 of 4 moves entries 2 and 3 down to 1 and 2, so their index values must
    // follow.
    for (size_t j = i; j < names_.size(); ++j) index_.Set(names_[j], static_cast<int32_t>(j));
    if (idle <= kTrimTarget) return;
  }
}

int32_t SoundFileCache::GetCount(const std::string& name) const {
  TMutexLocker hold(lock_);
  int32_t position = -1;
  return index_.Find(name.c_str(), position) ? counts_[size_t(position)] : -1;
}

std::vector<std::string> SoundFileCache::GetNames() const {
  TMutexLocker hold(lock_);
  return names_;
}

int64_t SoundFileCache::GetIdleBytes() const {
  TMutexLocker hold(lock_);
  int64_t idle = 0;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (counts_[i] == 0) idle += files_[i]->GetSize();
  }
  return idle;
}
