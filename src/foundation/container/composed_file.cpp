/*
 * Reads and builds container files: a short header, an index region of fixed-size records between
 * two marks, then the entries' stored bytes back to back. For reading, Open notes path and
 * password, ReadIndexLocked fills entries_ under mutex_, and the loaders copy one entry out before
 * opening the file themselves. For building, a Begin call clears the list, AddBuffer and AddFile
 * append to it and hand back qualified names, and Write encodes everything. Write reserves room
 * for the index first and fills it in last, because stored sizes are known only after encoding.
 */
#include "foundation/container/composed_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/container/container_support.h"
#include "foundation/container/entry_codec.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/file_name.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"

using container_support::FromAscii;

// Either hook may be empty. Both are called from the index read while the file's mutex_ is held.
std::function<void(TComposedFile*, const char* reason)> ComposedFileMissingHook;
std::function<void()> ComposedFileRecoveredHook;

namespace {

constexpr uint32_t kRegionMarks = 6;  // "HDR" and "END"
constexpr uint32_t kHeaderBytes = 8;  // "KES3" and the count

// Each byte is widened before the shift, so a high byte of 0x80 or more cannot run into a sign
// bit. Bytes 00 00 01 02 give 258.
uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void PutBE32(TMemoryBuffer& b, uint32_t v) { b.AddUInt32(int(v)); }

TString Quoted(const TString& text) { return u"'" + text + u"'"; }
// A path as the system spells it, for the log.
TString QuotedPath(const TString& path) { return Quoted(WideFromUtf8(PosixPath(path).c_str())); }

// The parameter is a long so that int32_t arguments are converted to what %ld expects. Text beyond
// 63 characters is cut.
TString Printf(const char* format, long a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a);
  return FromAscii(buf);
}

TString Printf(const char* format, long a, long b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a, b);
  return FromAscii(buf);
}

// Kind 1 gives 's' and kind 6 gives 'o'; a kind outside 0..6 falls back to 'k'.
char16_t KindLetter(int32_t kind) {
  static const char16_t kLetters[] = u"kscmgio";
  return kind >= 0 && kind <= 6 ? kLetters[kind] : u'k';
}

// Guards TempFiles(). As function-local statics, the mutex and the list are built on first use,
// whichever caller comes first.
std::mutex& TempFilesMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::string>& TempFiles() {
  static std::vector<std::string> list;
  return list;
}

}  // namespace

// --- reading ---------------------------------------------------------------

bool TComposedFile::Open(const TString& path, const TString& password, int32_t part) {
  {
    // This scope releases the lock before ReadIndex below takes the same mutex.
    TMutexLocker lock(mutex_);
    path_ = path;
    password_ = password;
    // Part numbers extend the extension: data.ks with part 2 is data.ks002.
    if (part >= 0) path_ += Printf("%03ld", part);
    indexPending_ = true;
  }
  // Only part -1 reads the index now and reports the outcome. With any other part the result is
  // true without touching the file, and the index is read on the first entry access.
  if (part == -1) return ReadIndex();
  return true;
}

// Called with mutex_ held. Setting missing_ makes ReadIndexLocked try again on the next access,
// even though indexPending_ is cleared.
void TComposedFile::ReportMissing() {
  missing_ = true;
  indexFailure_ = "it cannot be opened";
  if (ComposedFileMissingHook) ComposedFileMissingHook(this, "not found");
  KES_LOG(kLogError, u"Failed to initialize the composed file '%s'. Could not open.", PosixPath(path_));
  indexPending_ = false;
}

bool TComposedFile::ReadIndex() {
  TMutexLocker lock(mutex_);
  return ReadIndexLocked();
}

bool TComposedFile::ReadIndexLocked() {
  // True here means that no read is due, not that the last one succeeded: a damaged index clears
  // indexPending_ without setting missing_, and indexFailure_ keeps the reason.
  if (!indexPending_ && !missing_) return true;
  TFile file;
  if (!file.OpenForRead(path_)) {
    ReportMissing();
    return false;
  }
  TMemoryBuffer head;
  // The length is tested first, so the comparison never looks at bytes that were not read.
  if (file.ReadAll(head, kHeaderBytes) < kHeaderBytes || std::memcmp(head.GetData(), "KES3", 4) != 0) {
    KES_LOG(kLogError, u"The file %s is not a composed file.", PosixPath(path_));
    indexFailure_ = "it is not a composed file";
    indexPending_ = false;
    return false;
  }
  uint32_t count = ReadBE32(head.GetData() + 4);
  if (count > kMaxEntries) {
    // Refused like a missing file, whose line gives no reason.
    KES_LOG(kLogError, u"The composed file '%s' announces %u entries; a container holds at most %u.", PosixPath(path_),
            count, kMaxEntries);
    // ReportMissing writes its own general reason, so the specific one has to be set after it.
    ReportMissing();
    indexFailure_ = "it announces " + std::to_string(count) + " entries, more than a container holds";
    return false;
  }
  // Cleared before the remaining checks, so a failed reload leaves no entries of an earlier index
  // behind.
  entries_.clear();
  // Computed in 64 bits so that no count can wrap it. Two records of four 32-bit fields make 32 +
  // 6 = 38 bytes, which puts the data at byte 46.
  const uint64_t regionSize = uint64_t(kRecordSize) * count + kRegionMarks;
  const uint64_t dataStart = kHeaderBytes + regionSize;
  const int64_t fileSize = file.GetSizeLimit();
  TMemoryBuffer region;
  // The region is only allocated when the file holds it.
  if (fileSize < 0 || uint64_t(fileSize) < dataStart || file.ReadAll(region, uint32_t(regionSize)) < regionSize) {
    // The magic was right: the file is shorter than the index it announces.
    KES_LOG(kLogError,
            u"Failed to initialize the composed file '%s'. Its index of %u entries reaches past the end of "
            u"the file.",
            PosixPath(path_), count);
    indexFailure_ = "its index of " + std::to_string(count) + " entries reaches past the end of the file";
    indexPending_ = false;
    return false;
  }
  region.ApplyPasswordXor(password_);
  const uint8_t* r = region.GetData();
  // The marks lie inside the XORed region, so they double as the password check: a wrong password
  // garbles them just as damage would.
  if (std::memcmp(r, "HDR", 3) != 0 || std::memcmp(r + 3 + uint64_t(kRecordSize) * count, "END", 3) != 0) {
    KES_LOG(kLogError, u"Failed to initialize the composed file '%s'. Invalid header.", PosixPath(path_));
    indexFailure_ = "its index is damaged, or it was packed with another password";
    indexPending_ = false;
    return false;
  }
  // Filled on the side and moved into entries_ only when every record has passed, so a bad record
  // leaves the list empty rather than half filled.
  std::vector<TComposedEntry> entries;
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* rec = r + 3 + uint64_t(kRecordSize) * i;
    // The index holds no names, so e.name stays unset and the loaders take the name for their
    // messages from the caller.
    TComposedEntry e;
    // Records count offsets from the start of the data; from here on they are absolute. With the
    // data at byte 46, a recorded 100 becomes 146.
    e.offset = dataStart + ReadBE32(rec);
    e.storedSize = ReadBE32(rec + 4);
    e.uncompressedSize = ReadBE32(rec + 8);
    e.flags = ReadBE32(rec + 12);
    if (e.offset + e.storedSize > uint64_t(fileSize)) {
      KES_LOG(kLogError, u"Failed to initialize the composed file '%s'. Entry %u reaches past the end of the file.",
              PosixPath(path_), i);
      indexFailure_ = "entry " + std::to_string(i) + " reaches past the end of the file";
      indexPending_ = false;
      return false;
    }
    entries.push_back(std::move(e));
  }
  entries_ = std::move(entries);
  file.Close();
  KES_LOG(kLogMax, u"The composed file '%s' contains %u files.", PosixPath(path_), count);
  // Must run before missing_ is cleared, since that flag tells a recovery from an ordinary first
  // read. The new entries are already in place.
  if (missing_ && ComposedFileRecoveredHook) {
    ComposedFileRecoveredHook();
  }
  missing_ = false;
  indexFailure_.clear();
  indexPending_ = false;
  return true;
}

// Counts what entries_ holds now and does not trigger a pending index read.
int32_t TComposedFile::GetEntryCount() {
  TMutexLocker lock(mutex_);
  return int32_t(entries_.size());
}

// The pointer leads into entries_ and outlives the lock, so it is good only until the index is
// read again or a build changes the list. TakeEntry hands out a copy instead.
TComposedEntry* TComposedFile::GetEntry(int32_t index) {
  TMutexLocker lock(mutex_);
  if (indexPending_ || missing_) ReadIndexLocked();
  if (index < 0 || size_t(index) >= entries_.size()) return nullptr;
  return &entries_[size_t(index)];
}

// The index is read before the lock is taken here, because ReadIndex locks mutex_ itself. A failed
// read shows up as an index out of range.
bool TComposedFile::TakeEntry(int32_t index, TComposedEntry& out) {
  if (indexPending_ || missing_) ReadIndex();
  TMutexLocker lock(mutex_);
  if (index < 0 || size_t(index) >= entries_.size()) return false;
  out = entries_[size_t(index)];
  return true;
}

bool TComposedFile::OpenEntry(TFile& file, const TString& name, int32_t index) {
  TComposedEntry e;
  if (!TakeEntry(index, e)) return false;
  KES_LOG(kLogMax, u"Loading file '%s' from composed file '%s'.", ShownEntryName(name), PosixPath(path_));
  // Opens just the entry's stored range within the container. Flags and name are set even when
  // this fails, so only the result tells whether the file is usable.
  bool ok = file.OpenWithPassword(path_, password_, int64_t(e.offset), int64_t(e.storedSize));
  file.SetFlags(int32_t(e.flags));
  file.SetEntryName(name);
  return ok;
}

// Delivers the stored bytes as they lie in the container, without password or decoding;
// LoadEntryContent is the one that decodes.
bool TComposedFile::LoadEntryToMemory(TMemoryFile& out, const TString& name, int32_t index) {
  TComposedEntry e;
  if (!TakeEntry(index, e)) return false;
  TFileHandle handle;
  if (!handle.OpenKind(path_, kOpenRead)) return false;
  // Allocate and Read take signed 32-bit sizes, so an entry above INT32_MAX is refused before the
  // casts.
  if (e.storedSize > uint32_t(INT32_MAX) || !out.Allocate(int32_t(e.storedSize))) {
    KES_LOG(kLogError, u"Memory for memory file %s with length %u could not be reserved", ShownPath(name),
            e.storedSize);
    return false;
  }
  handle.Seek(int64_t(e.offset), SEEK_SET);
  uint32_t got = 0;
  // A read may return less than asked: 1000 bytes may arrive as 600 and then 400. Zero or a
  // negative result ends the loop, and the check below catches the shortfall.
  while (got < e.storedSize) {
    int32_t n = handle.Read(out.GetBuffer() + got, int32_t(e.storedSize - got));
    if (n <= 0) break;
    got += uint32_t(n);
  }
  handle.Close();
  if (got < e.storedSize) {
    out.Free();
    KES_LOG(kLogError, u"Failed to read '%s' from composed file '%s': %u of %u bytes arrived.", ShownEntryName(name),
            PosixPath(path_), got, e.storedSize);
    return false;
  }
  return true;
}

bool TComposedFile::LoadEntryContent(int32_t index, TMemoryBuffer& out) {
  // Emptied first, so a failure before the decoding step does not leave the caller with an earlier
  // entry's content.
  out.Free();
  TComposedEntry e;
  if (!TakeEntry(index, e)) {
    KES_LOG(kLogError, u"The composed file '%s' has no entry %d.", PosixPath(path_), index);
    return false;
  }
  TFile file;
  if (!file.OpenWithPassword(path_, password_, int64_t(e.offset), int64_t(e.storedSize))) {
    KES_LOG(kLogError, u"Failed to initialize the composed file '%s'. Could not open.", PosixPath(path_));
    return false;
  }
  TMemoryBuffer stored;
  if (file.ReadAll(stored, e.storedSize) != e.storedSize) {
    KES_LOG(kLogError, u"Entry %d of the composed file '%s' is cut short.", index, PosixPath(path_));
    return false;
  }
  std::string why;
  if (!entry_codec::Decode(stored.GetData(), e.storedSize, e.uncompressedSize, int32_t(e.flags), password_, out,
                           &why)) {
    KES_LOG(kLogError, u"Entry %d of the composed file '%s' is damaged: %s.", index, PosixPath(path_), why);
    return false;
  }
  return true;
}

bool TComposedFile::ExtractEntryToTempFile(int32_t index, TString& outPath, const TString& baseName,
                                           const TString& extension) {
  TFile file;
  TComposedEntry e;
  if (!TakeEntry(index, e)) return false;
  if (!file.OpenWithPassword(path_, password_, int64_t(e.offset), int64_t(e.storedSize))) return false;
  file.SetFlags(int32_t(e.flags));
  // The name is registered for deletion before the copy starts, so a copy that breaks off is still
  // cleaned up by DeleteTemporaryFiles.
  outPath = MakeTempFileName(baseName, extension);
  return file.CopyTo(outPath);
}

// Creates no file; it only builds the path and records it. The caller writes the file.
TString MakeTempFileName(const TString& name, const TString& extension) {
  TString path = TFileName(GetTempDir() + name + extension);
  std::lock_guard<std::mutex> lock(TempFilesMutex());
  TempFiles().push_back(container_support::ToUtf8(path));
  return path;
}

void DeleteTemporaryFiles() {
  std::vector<std::string> list;
  {
    std::lock_guard<std::mutex> lock(TempFilesMutex());
    // Swapping the list out keeps the lock short and the unlinking outside it. A second call finds
    // an empty list, and a recorded file that was never created logs an error.
    list.swap(TempFiles());
  }
  for (const std::string& utf8 : list) {
    TString path = container_support::FromUtf8(utf8);
    if (::unlink(ResolvePath(path).c_str()) != 0) KES_LOG(kLogError, u"couldn't unlink %s", ShownPath(path));
  }
}

// --- building --------------------------------------------------------------

void TComposedFile::BeginBuild(int32_t part, int32_t kind, bool writeIndex) {
  // Has to come before the first AddBuffer or AddFile, because the qualified names they return
  // contain the kind and the part.
  entries_.clear();
  part_ = part;
  kind_ = kind;
  writeIndex_ = writeIndex;
}

// Unlike BeginBuild this also records the path; wholeFile selects which of the two list forms
// QualifiedNameFor produces.
void TComposedFile::BeginListBuild(int32_t part, const TString& path, bool writeIndex, bool wholeFile) {
  entries_.clear();
  path_ = path;
  part_ = part;
  kind_ = wholeFile ? kContainerListWhole : kContainerListEntries;
  writeIndex_ = writeIndex;
}

// For a.png with kind 1, part 2 and index 14 the result is a.png#s#002#00014#.
TString TComposedFile::FormatQualifiedName(const TString& name, int32_t index) const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "#%c#%03ld#%05ld#", char(KindLetter(kind_)), long(part_), long(index));
  return name + FromAscii(buf);
}

// The list kinds have no kind letter in front. With part 2 and index 14 the entry form ends in
// #002#000014#, while the whole-file form ends in #002#m00000# whatever the index.
TString TComposedFile::QualifiedNameFor(const TString& name, int32_t index) const {
  if (kind_ == kContainerListEntries) return name + Printf("#%03ld#%06ld#", part_, index);
  if (kind_ == kContainerListWhole) return name + Printf("#%03ld#m00000#", part_);
  return FormatQualifiedName(name, index);
}

// Base "ks" with part 2 gives "ks002", the same suffix Open appends; a negative part leaves the
// base alone. An empty result makes Write and AddContainerPath keep the extension of the path they
// were given.
TString TComposedFile::GetExtension() const {
  static const char* const kBase[] = {"kes", "ks", "kc", "kv", "", "ki", "ko"};
  if (kind_ < 0 || kind_ > 6 || kind_ == kContainerSavegame) return TString();
  TString ext = FromAscii(kBase[kind_]);
  bool numbered = kind_ != kContainerGame && kind_ != kContainerOther;
  if (numbered && part_ >= 0) ext += Printf("%03ld", part_);
  return ext;
}

bool TComposedFile::AddBuffer(TMemoryBuffer* data, const TString& name, int32_t flags, TString& qualifiedName) {
  TComposedEntry e;
  e.name = TFileName(name);
  // Only the pointer is kept, and Write reads the bytes through it, so the buffer must stay alive
  // and unchanged until then. With a null pointer Write looks for a disk file of that name
  // instead.
  e.data = data;
  e.storedSize = e.uncompressedSize = data ? uint32_t(data->GetLength()) : 0;
  e.flags = uint32_t(flags);
  // Taken before the push, so the list's size is this entry's own index, starting at 0.
  qualifiedName = QualifiedNameFor(e.name, int32_t(entries_.size()));
  entries_.push_back(std::move(e));
  return true;
}

bool TComposedFile::AddFile(const TString& path, TString& qualifiedName, TAddedFiles& added, int32_t flags) {
  const std::string key = container_support::ToUtf8(path);
  // A path added before gets its first qualified name back and no second entry; the flags of the
  // later call have no effect.
  if (added.Find(key.c_str(), qualifiedName)) return true;
  bool named = !path.empty() && !GetFullName(path).empty();
  bool exists = named && FileExists(path);
  // kEntrySizeFromDisk lets a file be listed before it exists. Its size then stays 0 until Write
  // encodes it and records the real one.
  if (!(exists || (flags & kEntrySizeFromDisk))) {
    if (!path.empty()) KES_LOG(kLogWarning, u"Failed to load file '%s'. File was not added.", ShownPath(path));
    return false;
  }
  int64_t size = 0;
  {
    TFileHandle h;
    if (h.OpenKind(path, kOpenRead)) size = h.GetSize();
  }
  if (flags & kEntryWithCompanion) {
    TFileHandle companion;
    // The extra byte counts even when there is no companion: 1000 bytes with a companion of 200
    // make 1201, without one 1001.
    size += 1 + (companion.OpenKind(path + u".tsv", kOpenRead) ? companion.GetSize() : 0);
  }
  TComposedEntry e;
  e.name = TFileName(path);
  e.storedSize = e.uncompressedSize = uint32_t(size);
  e.flags = uint32_t(flags);
  qualifiedName = QualifiedNameFor(e.name, int32_t(entries_.size()));
  entries_.push_back(std::move(e));
  // Recorded only on success, so a file that was refused is looked for again on the next call.
  added.Set(key, qualifiedName);
  return true;
}

// Adds to the caller's list, not to entries_. The extension is replaced to fit the current kind
// and part, so a Begin call must come first.
bool TComposedFile::AddContainerPath(const TString& path, std::vector<TString>& list) {
  if (path.empty() || GetFullName(path).empty()) {
    KES_LOG(kLogWarning, u"Invalid file path '%s'. Composed file was not added.", ShownPath(path));
    return false;
  }
  TString ext = GetExtension();
  TString entry = path;
  if (!ext.empty()) SetExt(entry, ext);
  list.push_back(TFileName(entry));
  return true;
}

bool TComposedFile::Write(const TString& path, const TString& password, TTextFile* report,
                          EventHandler* progress) {
  TString target = TFileName(path);
  if (!PathExists(target)) MakePathDirs(target);
  TString ext = GetExtension();
  if (!ext.empty()) SetExt(target, ext);
  if (report) {
    report->WriteLine(u"Container " + Quoted(target));
    report->WriteLine(TString(79, u'-'));
  }
  // ReadIndexLocked refuses a larger count, so such a container could not be opened again. Without
  // an index the limit does not apply.
  if (writeIndex_ && entries_.size() > kMaxEntries) {
    KES_LOG(kLogError, u"The composed file '%s' would hold %lld entries; a container holds at most %u.",
            ShownPath(target), int64_t(entries_.size()), kMaxEntries);
    return false;
  }
  folderSyncError_ = 0;
  // Written beside the target, renamed over it once complete.
  const TString partial = target + u".part";
  TFile file;
  // The failing call's reason outlives the clean-up, for the caller's box.
  auto fail = [&](const TString& why) {
    // Saved first, because logging, closing and unlinking may each change errno.
    const int reason = errno;
    KES_LOG(kLogError, u"%s", why);
    file.Close();
    ::unlink(ResolvePath(partial).c_str());
    errno = reason;
    return false;
  };
  if (!file.OpenForWrite(partial)) {
    file.Close();
    KES_LOG(kLogError, u"Could not create the composed file '%s'.", ShownPath(target));
    return false;
  }
  const TString writeFailed = u"Failed to write the composed file " + QuotedPath(target) + u".";
  int64_t prefixSize = 0;
  if (!prefixFile_.empty() && FileExists(prefixFile_)) {
    if (!file.PasteFile(prefixFile_, TString(), 0, nullptr)) return fail(writeFailed);
    // Everything after the pasted prefix is shifted by this size; the index is later placed with
    // it, and the trailer records it.
    prefixSize = file.GetPosition();
  }
  const uint32_t count = uint32_t(entries_.size());
  const uint64_t regionSize = uint64_t(kRecordSize) * count + kRegionMarks;
  if (writeIndex_) {
    TMemoryBuffer header;
    header.AddString("KES3");
    PutBE32(header, count);
    if (!file.WriteBytes(header.GetData(), uint32_t(header.GetLength()))) return fail(writeFailed);
    // Holds the index's place with zeros. It must be exactly as long as the region written later,
    // or the index would overwrite the first entry or leave a gap.
    std::vector<uint8_t> placeholder(size_t(regionSize), 0);
    if (!file.WriteBytes(placeholder.data(), uint32_t(placeholder.size()))) return fail(writeFailed);
  }
  const int64_t dataStart = file.GetPosition();
  for (uint32_t i = 0; i < count; ++i) {
    TComposedEntry& e = entries_[i];
    // This flag only steers the build, so it is kept out of the index.
    uint32_t flags = e.flags & ~uint32_t(kEntrySizeFromDisk);
    // Data from memory has no companion file beside it to append.
    if (e.data) flags &= ~uint32_t(kEntryWithCompanion);
    if (report) report->WriteLine(e.name);
    const int64_t start = file.GetPosition();
    std::unique_ptr<entry_codec::TSource> source =
        e.data ? entry_codec::MakeBufferSource(e.data->GetData(), uint32_t(e.data->GetLength()))
               : entry_codec::MakeDiskSource(e.name, (flags & kEntryWithCompanion) != 0);
    entry_codec::EncodedSizes sizes;
    // Stays in force when no source could be made, so that case takes the same path as a failed
    // read.
    entry_codec::EncodeResult result = entry_codec::EncodeResult::kSourceFailed;
    if (source) {
      if (flags & kEntryHeaderScrambled) {
        if (source->Size() < int64_t(entry_codec::kPictureHeaderStart + entry_codec::kPictureHeaderBytes)) {
          KES_LOG(kLogError, u"Failed to read png file '%s'. Cannot encrypt header of png file in container.",
                  ShownPath(e.name));
          // The picture is too short to scramble and is stored without it; clearing the flag keeps
          // the index true to the stored bytes.
          flags &= ~uint32_t(kEntryHeaderScrambled);
        } else {
          source = entry_codec::MakeHeaderScrambler(std::move(source), GetName(e.name));
        }
      }
      result = entry_codec::Encode(file, *source, password, int32_t(flags), sizes);
    }
    // An output failure ends the whole build, whereas an entry that cannot be read costs only
    // itself.
    if (result == entry_codec::EncodeResult::kOutputFailed) return fail(writeFailed);
    if (result != entry_codec::EncodeResult::kOk) {
      KES_LOG(kLogError, u"%s'%s' into composed file '%s'.",
              e.data ? u"Failed to paste data for " : u"Failed to paste file ", ShownPath(e.name), ShownPath(target));
      // The entry's bytes are dropped so the following entries keep their offsets.
      if (!file.Seek(start, SEEK_SET)) return fail(writeFailed);
      // The entry stays in the list with no data, because removing it would shift the indexes
      // already handed out in qualified names.
      sizes = entry_codec::EncodedSizes();
    }
    // Offsets are stored in 32 bits and counted from the start of the data, so each entry's end
    // has to fit, without counting prefix and index.
    if (uint64_t(start - dataStart) + sizes.stored > UINT32_MAX)
      return fail(u"The composed file " + QuotedPath(target) + u" would exceed 4 GiB of entries.");
    e.offset = uint64_t(start - dataStart);
    e.storedSize = uint32_t(sizes.stored);
    e.uncompressedSize = uint32_t(sizes.content);
    e.flags = flags;
    if (progress) {
      BuildProgressEvent event;
      event.number = 3;
      // The zero-based index of the entry just handled, posted for failed entries too.
      event.values[2] = int32_t(i);
      EventHandler::PostEvent(progress, event);
    }
  }
  const int64_t end = file.GetPosition();
  if (writeIndex_) {
    TMemoryBuffer region;
    if (!region.Reset(uint32_t(regionSize))) return fail(writeFailed);
    region.AddString("HDR");
    // Adding up stored sizes gives the same offsets as the loop above, since entries lie back to
    // back. Sizes 100, 0 and 50 give 0, 100 and 100.
    uint64_t running = 0;
    for (const TComposedEntry& e : entries_) {
      PutBE32(region, uint32_t(running));
      PutBE32(region, e.storedSize);
      PutBE32(region, e.uncompressedSize);
      PutBE32(region, e.flags);
      running += e.storedSize;
    }
    region.AddString("END");
    if (!region.ApplyPasswordXor(password))
      return fail(u"Failed to encrypt header for composed file " + QuotedPath(target) + u".");
    // The magic and the count stay in front, unencrypted, because the reader needs the count to
    // size the region. After a prefix of 500 bytes the region starts at 508. The last seek returns
    // to the end for the trailer.
    if (!file.Seek(prefixSize + kHeaderBytes, SEEK_SET) ||
        !file.WriteBytes(region.GetData(), uint32_t(region.GetLength())) || !file.Seek(end, SEEK_SET))
      return fail(writeFailed);
  }
  int64_t finalSize = end;
  // The trailer is seven bytes, the prefix size and "COM". It gives the position of the
  // container's own header, which no longer lies at byte 0.
  if (prefixSize > 0) {
    TMemoryBuffer trailer;
    PutBE32(trailer, uint32_t(prefixSize));
    trailer.AddString("COM");
    if (!file.WriteBytes(trailer.GetData(), uint32_t(trailer.GetLength()))) return fail(writeFailed);
    finalSize += trailer.GetLength();
  }
  // A dropped last entry may have left bytes past the end; the sync comes
  // after that last change, the rename after the sync, and the folder's sync
  // keeps the rename.
  if (!file.GetHandle().Truncate(finalSize) || !file.GetHandle().Flush()) return fail(writeFailed);
  file.Close();
  const TDurableRename renamed = RenameDurably(ResolvePath(partial), ResolvePath(target));
  if (renamed == TDurableRename::kNotRenamed) {
    const int reason = errno;
    ::unlink(ResolvePath(partial).c_str());
    KES_LOG(kLogError, u"%s", writeFailed);
    errno = reason;
    return false;
  }
  // The write still counts as done and returns true; folderSyncError_ and errno tell the caller
  // about the folder.
  if (renamed == TDurableRename::kFolderNotSynced) {
    folderSyncError_ = errno;
    KES_LOG(kLogWarning,
            u"The composed file %s is in place, but its folder could not be synced to the disk (%s); "
            u"a power cut may still undo the write.",
            QuotedPath(target), std::strerror(folderSyncError_));
    // Set again because the logging above may have changed it.
    errno = folderSyncError_;
  }
  if (report) report->WriteLine(TString(80, u'-'));
  return true;
}
