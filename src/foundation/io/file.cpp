/*
 * Reads and writes a disk file, or one byte range inside it, through a single handle. Positions
 * seen by callers count from baseOffset_, and sizeLimit_ bounds the reads, with -1 for no bound.
 * As a rule position_ advances together with the handle, and SyncHandle brings the two back
 * together after a seek or a short read. Read hands out the bytes as they are stored; the password
 * and flags kept here do not decode them.
 */
#include "foundation/io/file.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "foundation/container/container_support.h"
#include "foundation/container/entry_codec.h"
#include "foundation/io/file_name.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"

TFile::~TFile() = default;

void TFile::SetEntryName(const TString& name) { entryName_ = TFileName(name); }

// A range that starts at 1000 with position_ 24 puts the handle on byte 1024.
bool TFile::SyncHandle() { return handle_.Seek(baseOffset_ + position_, SEEK_SET); }

bool TFile::OpenForRead(const TString& path) {
  Close();
  path_ = path;
  if (!handle_.Open(path, u"rb")) return false;
  mode_ = kReading;
  baseOffset_ = 0;
  position_ = 0;
  sizeLimit_ = handle_.GetSize();
  return true;
}

bool TFile::OpenWithPassword(const TString& path, const TString& password, int64_t offset, int64_t size) {
  Close();
  path_ = path;
  password_ = password;
  if (offset < 0 || !handle_.Open(path, u"rb")) return false;
  mode_ = kReading;
  baseOffset_ = offset;
  sizeLimit_ = size;
  position_ = 0;
  handle_.Seek(offset, SEEK_SET);
  return true;
}

bool TFile::OpenForWrite(const TString& path) {
  Close();
  path_ = path;
  if (!handle_.Open(path, u"wb")) return false;
  mode_ = kWriting;
  baseOffset_ = 0;
  position_ = 0;
  sizeLimit_ = -1;
  return true;
}

void TFile::Close() {
  if (mode_ != kClosed) {
    // Only written data needs to reach the disk; syncing a file that was
    // read makes every read wait for the disk's journal.
    if (mode_ == kWriting) handle_.Flush();
    handle_.Close();
  }
  mode_ = kClosed;
}

int32_t TFile::Read(void* buffer, uint32_t count) {
  if (sizeLimit_ != -1 && position_ >= sizeLimit_) return 0;
  // Inside a limit the read itself reports the end of the file; asking the
  // handle first would cost two more system calls per read.
  if (!handle_.IsOpen() || (sizeLimit_ == -1 && handle_.Eof())) return 0;
  uint64_t want = count;
  // Clips the request to the range: with a limit of 100 and position_ at 90, a request for 20
  // bytes asks for 10.
  if (sizeLimit_ != -1 && position_ + int64_t(want) > sizeLimit_) want = uint64_t(sizeLimit_ - position_);
  if (want > uint64_t(INT32_MAX)) want = INT32_MAX;
  int32_t n = handle_.Read(buffer, int32_t(want));
  if (n < 0) n = 0;
  // A handle opened directly through GetHandle() leaves mode_ at kClosed; its reads are not
  // counted in position_.
  if (mode_ != kClosed) {
    position_ += n;
    // A full read leaves the handle on base offset + position already.
    if (uint64_t(n) != want) SyncHandle();
  }
  return n;
}

bool TFile::ReadChar(char* out) {
  uint8_t b = 0;
  bool ok = Read(&b, 1) == 1;
  *out = char(b);
  return ok;
}

bool TFile::ReadByte(uint8_t* out) {
  uint8_t b = 0;
  bool ok = Read(&b, 1) == 1;
  *out = b;
  return ok;
}

// The high byte comes first: 0x12 0x34 gives 0x1234. A file that ends after 0x12 gives 0x1200 and
// false, with position_ moved by the one byte read.
bool TFile::ReadUInt16(uint16_t* out) {
  uint8_t b[2] = {0, 0};
  bool ok = Read(b, 2) == 2;
  *out = uint16_t((b[0] << 8) | b[1]);
  return ok;
}

bool TFile::ReadInt16(int16_t* out) {
  uint16_t v = 0;
  bool ok = ReadUInt16(&v);
  *out = int16_t(v);
  return ok;
}

bool TFile::ReadUInt32(uint32_t* out) {
  uint8_t b[4] = {0, 0, 0, 0};
  bool ok = Read(b, 4) == 4;
  *out = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
  return ok;
}

bool TFile::ReadInt32(int32_t* out) {
  uint32_t v = 0;
  bool ok = ReadUInt32(&v);
  *out = int32_t(v);
  return ok;
}

uint32_t TFile::ReadAll(TMemoryBuffer& out, uint32_t maxBytes) {
  // Room for what the range can still deliver, never more than asked for;
  // without a limit the buffer grows as the bytes arrive.
  uint64_t n = sizeLimit_ >= 0 ? uint64_t(std::max<int64_t>(sizeLimit_ - position_, 0)) : 0;
  if (n > uint32_t(INT32_MAX)) n = uint32_t(INT32_MAX);
  // With 500 bytes left in the range, a maxBytes of 200 gives n = 200 and one of 0 gives 500.
  // Without a limit n is maxBytes itself, or 0 when that is 0 too.
  if (maxBytes != 0 && (n >= maxBytes || sizeLimit_ < 0)) n = maxBytes;
  if (!out.Reset(uint32_t(n))) return 0;
  std::vector<uint8_t> block;
  uint32_t total = 0;
  for (;;) {
    if (sizeLimit_ >= 0 && position_ >= sizeLimit_) break;
    if (!handle_.IsOpen() || (sizeLimit_ < 0 && handle_.Eof())) break;
    if (maxBytes != 0 && total >= maxBytes) break;
    uint64_t chunk = kTransferBlock;
    if (maxBytes != 0) chunk = std::min<uint64_t>(chunk, maxBytes - total);
    if (sizeLimit_ >= 0) chunk = std::min<uint64_t>(chunk, uint64_t(sizeLimit_ - position_));
    // Lengths of the buffer are int32_t, so the total stops at INT32_MAX; a chunk of 0 then ends
    // the loop.
    if (uint64_t(total) + chunk > uint64_t(INT32_MAX)) chunk = uint64_t(INT32_MAX) - total;
    if (chunk == 0) break;
    int32_t got;
    if (out.GetCapacity() - uint32_t(out.GetLength()) >= chunk) {
      // The block was sized for the range: read straight into it.
      got = handle_.ReadBytes(out.GetData() + out.GetLength(), int32_t(chunk));
      if (got <= 0) break;
      out.SetLength(out.GetLength() + got);
    } else {
      block.resize(size_t(chunk));
      got = handle_.ReadBytes(block.data(), int32_t(chunk));
      if (got <= 0) break;
      int32_t before = out.GetLength();
      if (out.AddData(block.data(), uint32_t(got)) != before + got) break;
    }
    position_ += got;
    total += uint32_t(got);
    if (uint64_t(got) < chunk) break;
  }
  return total;
}

bool TFile::Seek(int64_t offset, int origin) {
  if (mode_ == kClosed) return false;
  int64_t target = position_;
  if (origin == SEEK_SET)
    target = offset;
  else if (origin == SEEK_CUR)
    target = position_ + offset;
  else if (origin == SEEK_END)
    target = sizeLimit_ + offset;
  // A position before the start of the file or range is refused.
  if (target < 0) return false;
  // A target past the end is accepted; with a limit, Read then returns 0 and Eof is true.
  position_ = target;
  return SyncHandle();
}

bool TFile::Eof() const {
  if (sizeLimit_ != -1) return position_ >= sizeLimit_;
  return !handle_.IsOpen() || handle_.Eof();
}

bool TFile::WriteBytes(const void* bytes, uint32_t count) {
  if (mode_ != kWriting) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t done = 0;
  while (done < count) {
    int32_t chunk = int32_t(std::min<uint32_t>(count - done, kTransferBlock));
    int32_t n = handle_.Write(p + done, chunk);
    if (n <= 0) {
      // Bytes written before the failure count, so position_ still matches what the handle has
      // taken.
      position_ += done;
      return false;
    }
    done += uint32_t(n);
  }
  position_ += done;
  return true;
}

int32_t TFile::Write(const TMemoryBuffer& data, bool keepPosition) {
  if (mode_ != kWriting || data.GetLength() <= 0) return 0;
  int32_t n = handle_.Write(data.GetData(), data.GetLength());
  if (n < 0) n = 0;
  // With keepPosition the handle has moved on but position_ still marks the start of this data, so
  // Seek(0, SEEK_CUR) goes back to it.
  if (!keepPosition) position_ += n;
  return n;
}

// Works in place, so the caller's data is left compressed and scrambled. Compression comes first,
// so a reader has to unscramble before it inflates. storedSize is set only with kEntryCompressed,
// and then even when Compress fails.
bool TFile::WriteBuffer(TMemoryBuffer& data, const TString& password, int32_t flags, int32_t* storedSize) {
  if (flags & kEntryCompressed) {
    bool ok = data.Compress();
    if (storedSize) *storedSize = data.GetLength();
    if (!ok) return false;
  }
  if (flags & kEntryScrambled) data.ApplyPasswordXorAt(password);
  return Write(data) == data.GetLength();
}

bool TFile::PasteFile(const TString& source, const TString& password, int32_t flags, int32_t* storedSize) {
  if (mode_ != kWriting) return false;
  std::unique_ptr<entry_codec::TSource> src = entry_codec::MakeDiskSource(source, (flags & kEntryWithCompanion) != 0);
  if (!src) return false;
  entry_codec::EncodedSizes sizes;
  entry_codec::EncodeResult r = entry_codec::Encode(*this, *src, password, flags, sizes);
  // Sizes above INT32_MAX go through uint32_t and come out negative: 3000000000 is stored as
  // -1294967296, and casting back to uint32_t restores it.
  if (storedSize) *storedSize = int32_t(uint32_t(sizes.stored));
  return r == entry_codec::EncodeResult::kOk;
}

bool TFile::CopyTo(const TString& destination) {
  TFileHandle out;
  if (mode_ != kClosed) {
    // The copy covers the whole range from its start, wherever the caller had read to, and leaves
    // position_ where the reading stopped.
    position_ = 0;
    SyncHandle();
  }
  if (!out.OpenKind(destination, kOpenWrite)) return false;
  std::vector<uint8_t> block(kTransferBlock);
  for (;;) {
    int32_t n = Read(block.data(), kTransferBlock);
    if (n <= 0) break;
    if (out.Write(block.data(), n) != n) return false;
  }
  // A range that ended before its size means the container was cut short.
  if (sizeLimit_ >= 0 && position_ < sizeLimit_) return false;
  return out.Flush();
}

void TXodFile::CheckBinaryMagic() {
  // A flag once set is kept: later calls return here without reading or rewinding.
  if (binary_) return;
  char magic[4] = {0, 0, 0, 0};
  bool ok = true;
  // Reading starts at the current position, and the first failed read stops the remaining ones, so
  // a file under four bytes is not binary.
  for (char& c : magic) ok = ok && Read(&c, 1) == 1;
  if (ok && magic[0] == 'K' && magic[1] == 'B' && magic[2] == 'I' && magic[3] == 'N') binary_ = true;
  if (IsOpened() && GetMode() != kClosed) Seek(0, SEEK_SET);
}

bool TXodFile::IsVersionInRange(int32_t from, int32_t to) const {
  // Only a file open for writing is judged by writeVersion_. The range is half open: version 5 is
  // inside (5, 8) and (3, -1) but outside (3, 5).
  int32_t version = GetMode() == kWriting ? writeVersion_ : readVersion_;
  return version >= from && (to == -1 || version < to);
}

int64_t GetFileModificationTime(const TString& path) {
  int64_t modified = 0;
  GetFileTimes(path, nullptr, &modified, nullptr);
  return modified;
}
