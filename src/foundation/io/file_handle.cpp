/*
 * Opens, reads, writes and syncs files, either through a POSIX descriptor or by messages to the
 * editor. Open picks the road: a relative path goes to the editor while the network switch is on
 * and the link is connected, any other path to the local system. Remote requests go through
 * Exchange under the link's receive mutex, which also guards the cache of existence answers.
 * Remote handles only read and keep their own position, while local ones leave it to the
 * descriptor. TTextFile loads a file whole into lines and writes its lines back through the same
 * handle.
 */
#include "foundation/io/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "foundation/io/paths.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "foundation/platform/sys_bridge.h"
#include "foundation/platform/thread.h"
#include "foundation/platform/thread_activity.h"

using sysbridge::ToUtf8;

namespace {

std::atomic<bool> networkFiles{false};

constexpr uint32_t kOpen = MakeMessageId("OPEN");
constexpr uint32_t kRead = MakeMessageId("READ");
constexpr uint32_t kExis = MakeMessageId("EXIS");
constexpr uint32_t kClos = MakeMessageId("CLOS");

// Guarded by the link's receive mutex.
std::unordered_map<std::string, bool>& ExistenceCache() {
  static std::unordered_map<std::string, bool> cache(1024);
  return cache;
}

bool RemoteRoad(const TString& path) {
  return networkFiles.load() && GetEditorLink().IsConnected() && !IsAbsolutePath(path);
}

// "%d;%s;": the UTF-8 byte count of the text, then the text.
std::string StringField(const std::string& utf8) { return std::to_string(utf8.size()) + ";" + utf8 + ";"; }

// Sends a request and waits for the reply with the same id; other messages
// that arrive meanwhile are dropped. Caller holds the link's receive mutex,
// which every receiver takes, so the reply goes to the one who asked. There
// is no time limit: the editor may be held by a person (a quit still ends
// the player). False when the link is gone (logged).
bool Exchange(uint32_t id, const std::string& request, std::string& reply) {
  TEditorLink& link = GetEditorLink();
  char name[5] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id), 0};
  const TThreadActivity waiting("a wait for the editor's reply to", std::string(name) + " " + request);
  link.Send(id, request);
  while (link.IsConnected()) {
    // A person who asks the player to end is not kept waiting for the editor.
    if (IsPlayerExitRequested()) {
      KES_LOG(kLogWarning, "remote file: %s %s not waited for: the player was asked to end", name, request);
      reply.clear();
      return false;
    }
    int32_t got = link.Receive(reply);
    if (got != -1 && uint32_t(got) == id) return true;
    // Another message is dropped and the next one fetched at once; only -1, nothing received,
    // leads to the wait below.
    if (got != -1) continue;
    link.WaitForData(50);
  }
  KES_LOG(kLogError, "remote file: no reply from the editor to %s %s", name, request);
  reply.clear();
  return false;
}

// A number of a reply: the text up to the next ';' read like atol. False
// when no ';' ends the field.
bool ReadReplyNumber(const std::string& reply, size_t& pos, int64_t& value) {
  // For "12;3400;data" the first call gives 12 and moves pos from 0 to 3, the second gives 3400
  // and pos 8. A field without digits gives 0 and still counts as read.
  size_t end = reply.find(';', pos);
  if (end == std::string::npos) return false;
  size_t i = pos;
  while (i < end && (reply[i] == ' ' || reply[i] == '\t')) ++i;
  bool negative = false;
  if (i < end && (reply[i] == '+' || reply[i] == '-')) negative = reply[i++] == '-';
  // The bound on v stops the loop before int64_t can overflow. A longer number is cut after the
  // digit that reaches 2^40, which is still far above the INT32_MAX that OpenRemote accepts as a
  // size.
  int64_t v = 0;
  while (i < end && reply[i] >= '0' && reply[i] <= '9' && v < (int64_t(1) << 40)) v = v * 10 + (reply[i++] - '0');
  value = negative ? -v : v;
  pos = end + 1;
  return true;
}

}  // namespace

TDurableCalls SystemDurableCalls() { return TDurableCalls{::fsync, ::rename}; }

TDurableCalls& DurableCalls() {
  static TDurableCalls calls = SystemDurableCalls();
  return calls;
}

bool SyncDescriptor(int fd) {
  int rc;
  // A signal can interrupt fsync before it is done, so EINTR starts it again; any other failure
  // leaves errno for the caller.
  do {
    rc = DurableCalls().fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Syncs only the folder; the contents of `from` must have been synced by the caller before the
// rename.
TDurableRename RenameDurably(const std::string& from, const std::string& to) {
  if (DurableCalls().rename(from.c_str(), to.c_str()) != 0) return TDurableRename::kNotRenamed;
  const size_t slash = to.rfind('/');
  // The folder of "a/b.txt" is "a", of "/b.txt" it is "/" and of "b.txt" the current directory.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return TDurableRename::kFolderNotSynced;
  const bool synced = SyncDescriptor(fd);
  // close may overwrite errno, and callers need the reason of the failed sync.
  const int reason = errno;
  ::close(fd);
  errno = reason;
  return synced ? TDurableRename::kDone : TDurableRename::kFolderNotSynced;
}

void SetNetworkFiles(bool on) { networkFiles.store(on); }
bool GetNetworkFiles() { return networkFiles.load(); }

void ClearRemoteExistenceCache() {
  std::lock_guard<std::recursive_mutex> lock(GetEditorLink().ReceiveMutex());
  ExistenceCache().clear();
}

// A cached answer stands until ClearRemoteExistenceCache, so a file that appears later is still
// reported as missing. Absolute paths are not put in the cache and go on to the local test.
bool FileExists(const TString& path) {
  TEditorLink& link = GetEditorLink();
  if (networkFiles.load() && link.IsConnected()) {
    std::lock_guard<std::recursive_mutex> lock(GetEditorLink().ReceiveMutex());
    std::string key = ToUtf8(path);
    auto& cache = ExistenceCache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (!IsAbsolutePath(path)) {
      std::string reply;
      if (!Exchange(kExis, StringField(key), reply)) return false;  // not cached: ask again later
      // An empty reply is the editor's answer for a missing file.
      bool exists = !reply.empty();
      cache.emplace(key, exists);
      return exists;
    }
  }
  struct stat st;
  std::string posix = ResolvePath(path);
  return !posix.empty() && ::stat(posix.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// --- TFileHandle ---

TFileHandle::TFileHandle(const TString& path) { OpenKind(path, kOpenRead); }

TFileHandle::~TFileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

bool TFileHandle::OpenKind(const TString& path, TOpenKind kind) {
  return Open(path, kind == kOpenRead ? u"rb" : kind == kOpenWrite ? u"wb" : u"r+b");
}

bool TFileHandle::Open(const TString& path, const TString& mode) {
  if (IsOpen()) Close();
  // The mode is not passed to the editor; Write and Truncate refuse a remote handle.
  if (RemoteRoad(path)) return OpenRemote(path);
  return OpenLocal(path, mode);
}

bool TFileHandle::OpenLocal(const TString& path, const TString& mode) {
  char16_t kind = u'r';
  bool plus = false;
  for (size_t i = 0; i < mode.size(); ++i) {
    char16_t c = mode[i];
    if (c == u'r' || c == u'w' || c == u'a') {
      kind = c;
      // Only a '+' right behind the letter counts: "r+b" opens for reading and writing, "rb+" for
      // reading alone.
      plus = i + 1 < mode.size() && mode[i + 1] == u'+';
    }
  }
  int flags = O_CLOEXEC;
  if (kind == u'r')
    flags |= plus ? O_RDWR : O_RDONLY;
  else if (kind == u'w')
    flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
  else
    flags |= plus ? O_RDWR : O_WRONLY;  // 'a': an existing file, at position 0
  std::string posix = ResolvePath(path);
  if (posix.empty()) return false;
  int fd = ::open(posix.c_str(), flags, 0666);
  if (fd < 0) return false;
  // open accepts a directory for reading, so the kind is checked on the descriptor itself.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // With -1, GetSize asks the system each time and so follows later writes.
  size_ = -1;
  position_ = 0;
  remote_ = false;
  return true;
}

bool TFileHandle::OpenRemote(const TString& path) {
  std::lock_guard<std::recursive_mutex> lock(GetEditorLink().ReceiveMutex());
  std::string utf8 = ToUtf8(path);
  std::string reply;
  if (!Exchange(kOpen, StringField(utf8), reply) || reply.empty()) return false;
  // The reply is "id;size;content". "7;5;hello" brings the whole file, which Read then serves from
  // memory; "7;5;" brings none, so each Read asks the editor; "7;5;hel" is refused. Content beyond
  // the announced size is cut off.
  size_t pos = 0;
  int64_t id = 0, size = 0;
  if (!ReadReplyNumber(reply, pos, id) || !ReadReplyNumber(reply, pos, size) || size < 0 || size > INT32_MAX) {
    KES_LOG(kLogError, "remote file: malformed open reply for %s", utf8);
    return false;
  }
  size_t content = reply.size() - pos;
  if (content > 0 && content < size_t(size)) {
    // The editor sent part of the file but announced more: reads would run
    // past what arrived.
    KES_LOG(kLogError, "remote file: open reply for %s holds %zu of %lld bytes", utf8, content, size);
    GetEditorLink().Send(kClos, std::to_string(int32_t(id)));
    return false;
  }
  remoteId_ = int32_t(id);
  size_ = size;
  position_ = 0;
  remote_ = true;
  hasPreloaded_ = content > 0;
  preloaded_.assign(reply, pos, std::min(content, size_t(size)));
  return true;
}

int32_t TFileHandle::Read(void* buffer, int32_t count) {
  if (count <= 0 || !buffer) return 0;
  if (!remote_) {
    if (fd_ < 0) return 0;
    int32_t total = 0;
    auto* out = static_cast<char*>(buffer);
    // read may deliver less than asked for, so the loop goes on until count is reached, the file
    // ends or an error comes; bytes already read are returned even then.
    while (total < count) {
      ssize_t n = ::read(fd_, out + total, size_t(count - total));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      total += int32_t(n);
    }
    return total;
  }
  if (hasPreloaded_) {
    int64_t left = std::max<int64_t>(0, int64_t(preloaded_.size()) - position_);
    int32_t n = int32_t(std::min<int64_t>(count, left));
    if (n > 0) std::memcpy(buffer, preloaded_.data() + position_, size_t(n));
    position_ += n;
    return n;
  }
  if (position_ < 0 || position_ >= size_) return 0;
  std::lock_guard<std::recursive_mutex> lock(GetEditorLink().ReceiveMutex());
  std::string reply;
  std::string request = std::to_string(remoteId_) + ";" + std::to_string(position_) + ";" + std::to_string(count) + ";";
  if (!Exchange(kRead, request, reply)) return 0;
  // A reply longer than asked for is cut to count, the room the caller's buffer has.
  int32_t n = int32_t(std::min<size_t>(reply.size(), size_t(count)));
  std::memcpy(buffer, reply.data(), size_t(n));
  position_ += n;
  return n;
}

int32_t TFileHandle::Write(const void* buffer, int32_t count) {
  if (remote_ || fd_ < 0 || count <= 0 || !buffer) return 0;
  int32_t total = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (total < count) {
    ssize_t n = ::write(fd_, in + total, size_t(count - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += int32_t(n);
  }
  return total;
}

bool TFileHandle::Seek(int64_t offset, int origin) {
  // Nothing is sent: the next read request carries the new position.
  if (remote_) {
    if (origin == SEEK_SET)
      position_ = offset;
    else if (origin == SEEK_CUR)
      position_ += offset;
    else if (origin == SEEK_END)
      position_ = size_ + offset;
    return true;
  }
  if (fd_ >= 0) ::lseek(fd_, offset, origin == SEEK_SET ? SEEK_SET : origin == SEEK_END ? SEEK_END : SEEK_CUR);
  return true;
}

int64_t TFileHandle::Tell() const {
  if (remote_) return position_;
  if (fd_ < 0) return -1;
  return ::lseek(fd_, 0, SEEK_CUR);
}

int64_t TFileHandle::GetSize() const {
  if (size_ >= 0) return size_;
  if (fd_ < 0) return -1;
  struct stat st;
  return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
}

bool TFileHandle::Eof() const {
  if (remote_) return position_ >= size_;
  int64_t pos = Tell();
  int64_t size = GetSize();
  // An unknown position or size counts as the end, so a reading loop stops on a closed handle.
  return pos < 0 || size < 0 || pos == size;
}

bool TFileHandle::IsOpen() const {
  if (remote_) return true;
  return noFlush_ ? fd_ != 0 : fd_ >= 0;
}

bool TFileHandle::Flush() {
  if (remote_ || noFlush_) return true;
  return fd_ >= 0 && SyncDescriptor(fd_);
}

bool TFileHandle::Truncate(int64_t size) {
  if (remote_ || fd_ < 0 || size < 0) return false;
  int rc;
  do {
    rc = ::ftruncate(fd_, off_t(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  if (size_ > size) size_ = size;
  return true;
}

void TFileHandle::Close() {
  if (remote_) {
    TEditorLink& link = GetEditorLink();
    {
      std::lock_guard<std::recursive_mutex> lock(GetEditorLink().ReceiveMutex());
      link.Send(kClos, std::to_string(remoteId_));
    }
    remote_ = false;
    remoteId_ = 0;
    return;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int32_t TFileHandle::WriteText(const TString& text) {
  std::string utf8 = ToUtf8(text);
  return Write(utf8.data(), int32_t(utf8.size()));
}

// --- TTextFile ---

bool TTextFile::Open(const TString& path) {
  // Lines of an earlier file go first, so a failed open leaves the object empty. fileName_ is not
  // set here; Reopen and Exists use the name given to Create.
  lines_.clear();
  currentLine_ = 0;
  if (!OpenKind(path, kOpenRead)) return false;
  int64_t size = GetSize();
  if (size <= 0) return false;
  // Read in pieces: a size that a remote peer announces is not trusted for
  // one allocation.
  std::string data;
  char chunk[65536];
  while (int64_t(data.size()) < size) {
    int32_t want = int32_t(std::min<int64_t>(sizeof chunk, size - int64_t(data.size())));
    int32_t got = Read(chunk, want);
    if (got <= 0) break;
    data.append(chunk, size_t(got));
  }
  if (data.empty()) return false;
  // A NUL byte ends the text, and whatever follows it is dropped.
  if (size_t nul = data.find('\0'); nul != std::string::npos) data.resize(nul);
  size_t start = 0;
  // "a\r\n\nb" gives "a", an empty line and "b". A final LF ends the last line without adding an
  // empty one, as start then equals the size.
  while (start < data.size()) {
    size_t lf = data.find('\n', start);
    size_t end = lf == std::string::npos ? data.size() : lf;
    std::string_view piece(data.data() + start, end - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines_.push_back(sysbridge::FromUtf8(piece));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return true;
}

bool TTextFile::Create(const TString& path) {
  // lines_ is kept, so lines added before Create are still there for Write().
  fileName_ = path;
  return TFileHandle::Open(path, u"wb");
}

TString TTextFile::GetFirstLine() {
  if (lines_.empty()) return TString();
  currentLine_ = 0;
  return lines_[0];
}

TString TTextFile::GetNextLine() {
  // The line number moves on even past the last line, which is what makes Eof true. An empty line
  // and the end both return an empty string, so callers need Eof to tell them apart.
  ++currentLine_;
  if (currentLine_ < 0 || currentLine_ >= int32_t(lines_.size())) return TString();
  return lines_[size_t(currentLine_)];
}

int32_t TTextFile::WriteLine(const TString& line) {
  std::string utf8 = ToUtf8(line) + "\r\n";
  // The count includes the two line-end bytes: "ab" gives 4.
  return TFileHandle::Write(utf8.data(), int32_t(utf8.size()));
}

int32_t TTextFile::Write() {
  for (const TString& line : lines_) WriteLine(line);
  return int32_t(lines_.size());
}
