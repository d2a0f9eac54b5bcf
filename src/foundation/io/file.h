#pragma once
// TFile: a whole disk file or one byte range of a container, read through the
// same interface. TXodFile adds the state of a project or savegame file.
#include <cstdint>

#include "foundation/io/file_handle.h"
#include "foundation/text/tstring.h"

class TMemoryBuffer;

// Entry flag word of a container entry (bit 0 is the least significant).
enum : int32_t {
  kEntryCompressed = 1,       // one zlib stream of the whole content
  kEntryScrambled = 2,        // scrambled as a whole with the container password
  kEntryHeadScrambled = 4,    // only the first 300 bytes are scrambled
  kEntryHeaderScrambled = 8,  // picture header values at 16 and 20 scrambled by name
  kEntryChunked = 16,         // a sequence of compressed chunks
  kEntrySizeFromDisk = 32,    // writer only: the size is taken when writing
  kEntryWithCompanion = 64,   // followed by a zero byte and the ".tsv" companion
};

class TFile {
 public:
  // What GetMode answers.
  enum TMode : int32_t { kClosed = 0, kReading = 1, kWriting = 2 };
  // Whole-file reads and copies move data in blocks of this size.
  static constexpr uint32_t kTransferBlock = 0x800000;

  TFile() = default;
  virtual ~TFile();
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  bool OpenForRead(const TString& path);
  // Opens a range [offset, offset + size) of the file: a container entry.
  bool OpenWithPassword(const TString& path, const TString& password, int64_t offset, int64_t size);
  bool OpenForWrite(const TString& path);
  void Close();
  bool IsOpened() const { return handle_.IsOpen(); }

  int32_t Read(void* buffer, uint32_t count);
  bool ReadChar(char* out);
  bool ReadByte(uint8_t* out);
  bool ReadInt16(int16_t* out);
  bool ReadUInt16(uint16_t* out);
  bool ReadInt32(int32_t* out);
  bool ReadUInt32(uint32_t* out);
  // Appends the rest of the file (at most maxBytes when not 0) to out.
  uint32_t ReadAll(TMemoryBuffer& out, uint32_t maxBytes = 0);

  // origin: SEEK_SET, SEEK_CUR or SEEK_END (from the end of the range);
  // any other origin keeps the position.
  bool Seek(int64_t offset, int origin);
  int64_t GetPosition() const { return mode_ == kClosed ? 0 : position_; }
  uint32_t GetSize() const { return uint32_t(sizeLimit_); }
  // The readable size as a 64-bit count; -1 when there is no limit.
  int64_t GetSizeLimit() const { return sizeLimit_; }
  bool Eof() const;

  // Returns the bytes written; a short count means the write failed.
  int32_t Write(const TMemoryBuffer& data, bool keepPosition = false);
  // Writes raw bytes at the current position; false unless all were written.
  bool WriteBytes(const void* bytes, uint32_t count);
  bool WriteBuffer(TMemoryBuffer& data, const TString& password, int32_t flags, int32_t* storedSize);
  // Appends a disk file encoded as the entry flags ask; see the container writer.
  bool PasteFile(const TString& source, const TString& password, int32_t flags, int32_t* storedSize);
  bool CopyTo(const TString& destination);

  TFileHandle& GetHandle() { return handle_; }
  const TString& GetPath() const { return path_; }
  const TString& GetFileName() const { return entryName_; }
  const TString& GetPassword() const { return password_; }
  int32_t GetFlags() const { return flags_; }
  int32_t GetMode() const { return mode_; }
  int64_t GetBaseOffset() const { return baseOffset_; }
  void SetFlags(int32_t flags) { flags_ = flags; }
  void SetPassword(const TString& password) { password_ = password; }
  void SetEntryName(const TString& name);

  bool IsCompressed() const { return (flags_ & kEntryCompressed) != 0; }
  bool IsScrambled() const { return (flags_ & kEntryScrambled) != 0; }
  bool IsHeaderScrambled() const { return (flags_ & kEntryHeaderScrambled) != 0; }
  bool IsChunked() const { return (flags_ & kEntryChunked) != 0; }

 private:
  // Puts the handle on base offset + position.
  bool SyncHandle();

  TFileHandle handle_;
  TString path_;
  TString entryName_;
  int32_t mode_ = kClosed;
  int32_t flags_ = 0;
  // Offsets are 64-bit so that entries beyond 2 GiB of a container work.
  int64_t baseOffset_ = 0;
  int64_t position_ = 0;
  int64_t sizeLimit_ = -1;
  TString password_;
};

class TXodFile : public TFile {
 public:
  TXodFile() = default;

  // Sets the binary flag when the file begins with "KBIN"; rewinds.
  void CheckBinaryMagic();
  bool IsBinary() const { return binary_; }
  bool IsSavegame() const { return savegame_; }
  void SetSavegame(bool savegame) { savegame_ = savegame; }
  void SetVersions(int32_t readVersion, int32_t writeVersion) {
    readVersion_ = readVersion;
    writeVersion_ = writeVersion;
  }
  int32_t GetReadVersion() const { return readVersion_; }
  int32_t GetWriteVersion() const { return writeVersion_; }
  bool IsVersionInRange(int32_t from, int32_t to) const;

 private:
  bool binary_ = false;
  int32_t readVersion_ = -1;
  int32_t writeVersion_ = -1;
  bool savegame_ = false;
};

// Seconds since 1970 of the last modification; 0 when the path cannot be examined.
int64_t GetFileModificationTime(const TString& path);
