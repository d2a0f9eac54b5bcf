/*
 * Keeps linked GL program binaries on disk, one file per key, and hands them back when the same
 * key is asked for again. The key's hash gives the file name, and the full key is stored inside
 * the file to confirm a match. Store writes magic, version, format, key, log count, logs and
 * binary in that order, and Find must read them in the same order. Both return false on failure
 * instead of throwing an error of their own.
 */
#include "render/gl/program_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kMagic[8] = {'K', 'E', 'S', 'G', 'L', 'P', 'R', 'G'};
constexpr uint32_t kVersion = 1;
constexpr char kSuffix[] = ".glprog";

// FNV-1a, used only to name the file. Two keys with the same hash share a path, which is harmless
// because Find compares the whole key and the later Store replaces the earlier entry.
uint64_t Fnv1a64(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// The word keeps the machine's own byte order, and TReader::U32 reads it back the same way.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  std::memcpy(out.data() + at, &v, 4);
}

// A length word comes before the raw bytes, so "abc" takes 4 + 3 = 7 bytes.
void PutBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  PutU32(out, static_cast<uint32_t>(size));
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

// Reads the file's bytes; false for a missing, unreadable or oversized one.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            st.st_size <= TProgramBinaryCache::kMaxFileBytes;
  if (ok) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 here means the file ended before the size fstat gave, so the partial content
      // is refused.
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes each parent in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the empty part
// before a leading slash.
bool MakeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  // EEXIST is also reported for a plain file of that name, so only this check proves that the path
  // is a folder.
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Store's unfinished files end in ".tmp", so they are neither counted nor dropped as entries.
bool IsEntryName(const char* name) {
  const size_t length = std::strlen(name), suffix = sizeof kSuffix - 1;
  return length > suffix && std::strcmp(name + length - suffix, kSuffix) == 0;
}

// Keeps the folder bounded: once it holds the most entries, they all go.
void DropEntriesWhenFull(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> entries;
  while (const dirent* e = ::readdir(dir))
    if (IsEntryName(e->d_name)) entries.push_back(folder + "/" + e->d_name);
  ::closedir(dir);
  if (entries.size() < TProgramBinaryCache::kMaxEntries) return;
  for (const std::string& path : entries) ::unlink(path.c_str());
}

// Walks an entry's bytes; every length is checked against what is left.
struct TReader {
  const uint8_t* at;
  const uint8_t* end;
  bool U32(uint32_t& v) {
    // Comparing the remaining distance avoids forming a pointer beyond the buffer.
    if (end - at < 4) return false;
    std::memcpy(&v, at, 4);
    at += 4;
    return true;
  }
  // The data is not copied: it points into the buffer being read and lives only as long as that
  // does.
  bool Bytes(const uint8_t*& data, size_t& size) {
    uint32_t n = 0;
    if (!U32(n) || static_cast<size_t>(end - at) < n) return false;
    data = at;
    size = n;
    at += n;
    return true;
  }
};

}  // namespace

std::string TProgramBinaryCache::DefaultFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // A relative value is to be ignored, as the base directories say.
  if (cache && cache[0] == '/') return std::string(cache) + "/kesplayer/gl-programs";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache/kesplayer/gl-programs";
  return std::string();
}

TProgramBinaryCache& TProgramBinaryCache::Shared() {
  // The environment is read once, at the first call; later changes to it have no effect.
  static TProgramBinaryCache cache(DefaultFolder());
  return cache;
}

std::string TProgramBinaryCache::PathFor(const std::string& key) const {
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(Fnv1a64(key)));
  return folder_ + name + kSuffix;
}

bool TProgramBinaryCache::Find(const std::string& key, TProgramBinary& out) const {
  if (!Enabled()) return false;
  std::vector<uint8_t> file;
  if (!ReadFile(PathFor(key), file) || file.size() < sizeof kMagic) return false;
  if (std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) return false;
  TReader r{file.data() + sizeof kMagic, file.data() + file.size()};
  uint32_t version = 0, format = 0, logCount = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!r.U32(version) || version != kVersion || !r.U32(format) || !r.Bytes(data, size)) return false;
  if (size != key.size() || std::memcmp(data, key.data(), size) != 0) return false;
  // Each log takes at least its length word.
  if (!r.U32(logCount) || logCount > static_cast<size_t>(r.end - r.at) / 4) return false;
  TProgramBinary found;
  found.format = format;
  for (uint32_t i = 0; i < logCount; ++i) {
    if (!r.Bytes(data, size)) return false;
    found.logs.emplace_back(reinterpret_cast<const char*>(data), size);
  }
  // Bytes left over after the binary also make the entry invalid.
  if (!r.Bytes(data, size) || size == 0 || r.at != r.end) return false;
  found.bytes.assign(data, data + size);
  // The caller's object is changed only once the whole entry has passed.
  out = std::move(found);
  return true;
}

bool TProgramBinaryCache::Store(const std::string& key, const TProgramBinary& binary) const {
  if (!Enabled() || binary.bytes.empty()) return false;
  if (!MakeFolders(folder_)) return false;
  DropEntriesWhenFull(folder_);
  std::vector<uint8_t> bytes(kMagic, kMagic + sizeof kMagic);
  PutU32(bytes, kVersion);
  PutU32(bytes, binary.format);
  PutBytes(bytes, key.data(), key.size());
  PutU32(bytes, static_cast<uint32_t>(binary.logs.size()));
  for (const std::string& log : binary.logs) PutBytes(bytes, log.data(), log.size());
  PutBytes(bytes, binary.bytes.data(), binary.bytes.size());
  // ReadFile refuses files above this same limit, so a larger entry could never be read back.
  if (static_cast<int64_t>(bytes.size()) > kMaxFileBytes) return false;
  // Another process may write the same entry: each writes a file of its own
  // and the last rename wins, so no reader sees half an entry.
  static std::atomic<uint32_t> serial{0};
  const std::string path = PathFor(key);
  // The process id separates processes and the serial separates calls within one. Staying in the
  // same folder lets rename replace the entry in one step.
  const std::string beside = path + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".tmp";
  const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  // Closing can report a late write error, so its result counts before the file takes the entry's
  // name.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(beside.c_str(), path.c_str()) != 0) {
    ::unlink(beside.c_str());
    return false;
  }
  return true;
}
