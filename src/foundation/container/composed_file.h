#pragma once
// TComposedFile: a "KES3" container of many game files. Reading side: the
// index is loaded once, lazily, under the container's own mutex; entries are
// opened as TFile ranges or loaded into memory. Writing side: entries are
// collected from memory and from disk and written as a new container.
//
// Layout (big-endian): "KES3", entry count N, then 16 N + 6 bytes scrambled
// with the password ("HDR", N records of offset / stored size / uncompressed
// size / flags, "END"), then the entries' bytes back to back.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/gui_event.h"
#include "foundation/platform/thread.h"
#include "foundation/text/tstring.h"
#include "foundation/values/hash_map.h"

class TFile;
class TMemoryBuffer;
class TMemoryFile;
class TTextFile;

// Container kinds: they fix the kind letter of qualified names and the
// extension of the container's files.
enum : int32_t {
  kContainerGame = 0,
  kContainerScenes = 1,
  kContainerCharacters = 2,
  kContainerMovies = 3,
  kContainerSavegame = 4,
  kContainerInterfaces = 5,
  kContainerOther = 6,
  kContainerListEntries = 7,
  kContainerListWhole = 8,
};

struct TComposedEntry {
  TString name;                   // builder only: the source's name or path
  TMemoryBuffer* data = nullptr;  // builder only, not owned
  uint64_t offset = 0;            // after reading: absolute offset in the file
  uint32_t storedSize = 0;
  uint32_t uncompressedSize = 0;
  uint32_t flags = 0;
};

class TComposedFile;

// Process-wide hooks, empty until start-up sets them. Missing: called with the
// reason "not found" when a container cannot be opened. Recovered: called once
// when a container that was missing has been read.
extern std::function<void(TComposedFile*, const char* reason)> ComposedFileMissingHook;
extern std::function<void()> ComposedFileRecoveredHook;

// Progress of a container build, posted once per written entry. Its type
// is also OtherButton's: receivers tell the two apart by the record's class.
class BuildProgressEvent : public Event {
 public:
  static constexpr int32_t kEventType = 29;
  BuildProgressEvent() : Event(kEventType) {}
  std::unique_ptr<Event> Clone() const override { return std::make_unique<BuildProgressEvent>(*this); }

  int32_t number = 0;
  TString message;
  int32_t values[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// Paths (UTF-8) already added to the container being built, to their
// qualified names.
using TAddedFiles = THashMap<std::string, TString>;

class TComposedFile {
 public:
  // A reader accepts at most this many entries.
  static constexpr uint32_t kMaxEntries = 99999;
  static constexpr uint32_t kRecordSize = 16;

  TComposedFile() = default;
  ~TComposedFile() = default;
  TComposedFile(const TComposedFile&) = delete;
  TComposedFile& operator=(const TComposedFile&) = delete;

  // Part -1: the path as given, index read now and its result returned.
  // Part >= 0: the number in three digits is appended to the extension.
  // Part -2: the path as given. Other than -1 the index is read on first use.
  bool Open(const TString& path, const TString& password, int32_t part);
  bool ReadIndex();
  int32_t GetEntryCount();
  // Reads the index first when needed; index must be below the count.
  TComposedEntry* GetEntry(int32_t index);
  bool OpenEntry(TFile& file, const TString& name, int32_t index);
  // The stored bytes of an entry, unchanged.
  bool LoadEntryToMemory(TMemoryFile& out, const TString& name, int32_t index);
  // The entry's content as readers see it: chunks inflated, descrambled and
  // decompressed as its flags say, every size checked against the index.
  bool LoadEntryContent(int32_t index, TMemoryBuffer& out);
  bool ExtractEntryToTempFile(int32_t index, TString& outPath, const TString& baseName, const TString& extension);

  const TString& GetPath() const { return path_; }
  const TString& GetPassword() const { return password_; }
  int32_t GetPart() const { return part_; }
  int32_t GetKind() const { return kind_; }
  bool IsMissing() const { return missing_; }
  // Why the last reading of the index failed, in words for the user and
  // without the path; empty after one that succeeded.
  const std::string& GetIndexFailure() const { return indexFailure_; }

  // --- building ---
  void BeginBuild(int32_t part, int32_t kind, bool writeIndex);
  void BeginListBuild(int32_t part, const TString& path, bool writeIndex, bool wholeFile);
  void SetPrefixFile(const TString& path) { prefixFile_ = path; }
  bool AddBuffer(TMemoryBuffer* data, const TString& name, int32_t flags, TString& qualifiedName);
  bool AddFile(const TString& path, TString& qualifiedName, TAddedFiles& added, int32_t flags);
  bool AddContainerPath(const TString& path, std::vector<TString>& list);
  TString GetExtension() const;
  TString FormatQualifiedName(const TString& name, int32_t index) const;
  void ClearEntries() { entries_.clear(); }
  // The output is written beside the target and renamed over it only when
  // everything was written, so a failed write leaves an old file intact.
  // True once the new file is in place; FolderSyncError then says whether
  // the rename is on the disk too.
  bool Write(const TString& path, const TString& password, TTextFile* report = nullptr,
             EventHandler* progress = nullptr);
  // After a Write that returned true: 0 when the folder was synced after the
  // rename, else the reason (an errno value) its sync failed, logged as a
  // warning: the new file is in place, and a power cut may still undo that.
  int FolderSyncError() const { return folderSyncError_; }
  bool Save(const TString& password, TTextFile* report = nullptr, EventHandler* progress = nullptr) {
    return Write(path_, password, report, progress);
  }
  // The builder's entries; after Write they describe the written index.
  const std::vector<TComposedEntry>& GetEntries() const { return entries_; }

 private:
  std::string indexFailure_;
  bool ReadIndexLocked();
  void ReportMissing();
  bool TakeEntry(int32_t index, TComposedEntry& out);
  TString QualifiedNameFor(const TString& name, int32_t index) const;

  std::vector<TComposedEntry> entries_;
  TString path_;
  TString prefixFile_;
  int32_t part_ = 0;
  int32_t kind_ = 0;
  bool writeIndex_ = false;
  int folderSyncError_ = 0;
  TString password_;
  std::atomic<bool> indexPending_{false};
  std::atomic<bool> missing_{false};
  TMutex mutex_;
};

// Temporary files made for extracted entries; removed together.
TString MakeTempFileName(const TString& name, const TString& extension);
void DeleteTemporaryFiles();
