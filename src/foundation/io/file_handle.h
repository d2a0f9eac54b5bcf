#pragma once
// TFileHandle: one open file, local or served by the editor over the editor
// link, with 64-bit size and seek. TTextFile: whole-file line reading and
// CR LF line writing on top of it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"

// The calls that make a replaced file survive a power cut: the file synced
// after its last change, renamed over its place, and its folder synced so
// that the rename itself is kept. They go through one table so that tests
// can record their order or make one fail.
struct TDurableCalls {
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};
// The table in use; tests replace its entries and put the system's back.
TDurableCalls& DurableCalls();
TDurableCalls SystemDurableCalls();

// Syncs an open file; errno is the reason when false.
bool SyncDescriptor(int fd);
// What RenameDurably did.
enum class TDurableRename : int32_t {
  kDone,             // renamed, and the folder synced after it
  kFolderNotSynced,  // renamed (the new file is in place), but the folder's sync
                     // failed: a power cut may still undo the rename
  kNotRenamed,       // nothing changed
};
// Renames `from` over `to` (POSIX paths) and syncs the folder of `to`.
// Unless kDone, errno holds the failing call's reason.
TDurableRename RenameDurably(const std::string& from, const std::string& to);

// The network-files switch: with it on and the editor link connected,
// relative paths are opened, read and tested through the editor.
void SetNetworkFiles(bool on);
bool GetNetworkFiles();
// Forgets the editor's existence answers (the cache otherwise lives as long
// as the process).
void ClearRemoteExistenceCache();

// A file, not a directory. Asked of the editor when remote files are in use.
bool FileExists(const TString& path);

// How OpenKind opens a file.
enum TOpenKind : int32_t {
  kOpenRead = 1,       // "rb"
  kOpenWrite = 2,      // "wb": created or emptied
  kOpenReadWrite = 3,  // "r+b"
};

class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(const TString& path);
  virtual ~TFileHandle();
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  // Mode letters: the last of 'r', 'w', 'a' decides; "r+" reads and writes.
  bool Open(const TString& path, const TString& mode);
  // A kind outside the enum opens as kOpenReadWrite.
  bool OpenKind(const TString& path, TOpenKind kind);
  int32_t Read(void* buffer, int32_t count);
  int32_t ReadBytes(void* buffer, int32_t count) { return Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count);
  // origin: SEEK_SET, SEEK_CUR or SEEK_END. A local file takes any other
  // origin as SEEK_CUR; a remote one stays where it is.
  bool Seek(int64_t offset, int origin);
  int64_t Tell() const;
  int64_t GetSize() const;
  bool Eof() const;
  bool IsOpen() const;
  // Flushes a local file to the disk; true when that worked.
  bool Flush();
  // Cuts a local file to `size` bytes; the position stays where it was.
  bool Truncate(int64_t size);
  void Close();
  int32_t WriteText(const TString& text);

  bool IsRemote() const { return remote_; }

 private:
  bool OpenLocal(const TString& path, const TString& mode);
  bool OpenRemote(const TString& path);

  int fd_ = -1;
  int64_t size_ = -1;
  int64_t position_ = 0;
  int32_t remoteId_ = 0;
  std::string preloaded_;
  bool hasPreloaded_ = false;
  bool remote_ = false;
  bool noFlush_ = false;
};

class TTextFile : public TFileHandle {
 public:
  using TFileHandle::Write;

  // Reads the whole file as lines split at LF, one trailing CR removed; true
  // when at least one byte was read.
  bool Open(const TString& path);
  bool Reopen() { return Open(fileName_); }
  // Creates (or empties) the file for writing and keeps its name.
  bool Create(const TString& path);
  bool Create() { return Create(fileName_); }
  bool Exists() const { return FileExists(fileName_); }

  TString GetFirstLine();
  TString GetNextLine();
  bool Eof() const { return currentLine_ >= int32_t(lines_.size()); }
  int32_t GetLineCount() const { return int32_t(lines_.size()); }
  TString GetLine(int32_t index) const { return lines_.at(size_t(index)); }
  void AddLine(const TString& line) { lines_.push_back(line); }
  // The line's UTF-8 bytes and CR LF; returns the bytes written.
  int32_t WriteLine(const TString& line);
  // Writes every stored line; returns the number of lines.
  int32_t Write();

  const TString& GetFileName() const { return fileName_; }

 private:
  int32_t currentLine_ = 0;
  std::vector<TString> lines_;
  TString fileName_;
};
