#pragma once
// The sound files in memory, shared by every source that plays them and
// counted by their users. Files nobody uses stay until they take too much
// memory, so a sound that plays again soon is not read again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/thread.h"
#include "foundation/values/hash_map.h"

class TMemoryFile;

class SoundFileCache {
 public:
  // A trim starts when the idle files hold at least kTrimStart bytes and
  // stops once they hold at most kTrimTarget.
  static constexpr int64_t kTrimStart = 0x500000;
  static constexpr int64_t kTrimTarget = 0xA00000;

  SoundFileCache();
  ~SoundFileCache();
  SoundFileCache(const SoundFileCache&) = delete;
  SoundFileCache& operator=(const SoundFileCache&) = delete;

  // The file of a UTF-8 name (a path or a qualified container name) with
  // one more user; null when it cannot be loaded or is empty. Names are
  // compared exactly: "a/b.wav" and "a\\b.wav" are two entries.
  TMemoryFile* Acquire(const std::string& name);
  // One user less; a file the cache does not hold, or one without users,
  // changes nothing.
  void Release(TMemoryFile* file);
  // Drops idle files, oldest first, when they take too much memory.
  void Trim();

  // Users of a cached name, -1 when it is not cached.
  int32_t GetCount(const std::string& name) const;
  // The cached names, oldest first, and the bytes of the idle files.
  std::vector<std::string> GetNames() const;
  int64_t GetIdleBytes() const;

 private:
  void TrimLocked();

  // A leaf lock: the main thread loads bus trees while the audio thread
  // clones source buses. Nothing else is locked, loaded or logged under it.
  mutable TMutex lock_;
  THashMap<std::string, int32_t> index_;
  std::vector<std::unique_ptr<TMemoryFile>> files_;
  std::vector<int32_t> counts_;
  std::vector<std::string> names_;
};

// The process's cache, made on first use.
SoundFileCache& GetSoundFileCache();
