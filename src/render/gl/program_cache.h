// Linked GL programs kept on disk between runs, as the driver's own binary
// (glGetProgramBinary), so that a later start links them from it instead of
// compiling their sources again. On Mesa the first compile of a process
// alone costs about 7 MiB and tens of milliseconds before anything is drawn.
// An entry holds its whole key: a hash that matches another key is a miss.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TProgramBinary {
  uint32_t format = 0;
  std::vector<uint8_t> bytes;
  // The info logs the compile and link printed, in their order, so that a
  // program linked from the cache logs what its compile did.
  std::vector<std::string> logs;
};

class TProgramBinaryCache {
 public:
  // Entries past this count are all dropped before the next one is written.
  static constexpr size_t kMaxEntries = 512;
  // Larger files are not read.
  static constexpr int64_t kMaxFileBytes = int64_t{64} << 20;

  // An empty folder turns the cache off.
  explicit TProgramBinaryCache(std::string folder) : folder_(std::move(folder)) {}
  // "$XDG_CACHE_HOME/kesplayer/gl-programs", or under "~/.cache" without
  // it; empty when neither is known.
  static std::string DefaultFolder();
  // The one the GL back end uses; starts at DefaultFolder().
  static TProgramBinaryCache& Shared();

  bool Enabled() const { return !folder_.empty(); }
  const std::string& Folder() const { return folder_; }
  void SetFolder(std::string folder) { folder_ = std::move(folder); }

  // False when there is no entry for exactly this key or it cannot be read.
  bool Find(const std::string& key, TProgramBinary& out) const;
  // Writes beside the entry, then renames over it; false when that failed.
  bool Store(const std::string& key, const TProgramBinary& binary) const;
  // The file that holds the entry of a key.
  std::string PathFor(const std::string& key) const;

 private:
  std::string folder_;
};
