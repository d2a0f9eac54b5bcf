/*
 * Turns content into the stored bytes of a container entry and back. Encode pulls content from a
 * TSource, which may be memory, a disk file with its companion, or either wrapped in the header
 * scrambler, and picks one of three writers by the flags. The chunked writer scrambles its own
 * chunks, while the other two send their bytes through TStoredWriter, which scrambles and counts
 * them. Decode works on a complete stored entry in memory and undoes the scrambling before it
 * inflates. The password step is an XOR, so the same call scrambles and descrambles.
 */
#include "foundation/container/entry_codec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/memory_buffer.h"

namespace entry_codec {
namespace {

constexpr uint32_t kPlainBlock = TFile::kTransferBlock;
// Compressed output leaves in pieces that are a multiple of the 16-byte key
// cycle, so scrambling piece by piece equals scrambling the whole stream.
constexpr uint32_t kDeflatePiece = 1u << 20;

uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Reads from memory it does not own or copy, so the bytes must outlive the source.
class TBufferSource : public TSource {
 public:
  TBufferSource(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}
  bool Read(uint8_t* dst, uint32_t n, uint32_t* got) override {
    uint32_t take = std::min(n, length_ - position_);
    if (take) std::memcpy(dst, data_ + position_, take);
    position_ += take;
    *got = take;
    return true;
  }
  int64_t Size() const override { return length_; }

 private:
  const uint8_t* data_;
  uint32_t length_;
  uint32_t position_ = 0;
};

// Presents the file, a zero byte and the companion as one stream, with stage_ telling which part
// comes next. One Read may cross several parts, so a short count means the end of everything and
// not of one part.
class TDiskSource : public TSource {
 public:
  bool Open(const TString& path, bool withCompanion) {
    if (!file_.OpenKind(path, kOpenRead)) return false;
    size_ = file_.GetSize();
    if (withCompanion) {
      // A missing companion is not an error; the stream then ends after the zero byte.
      companionOpen_ = companion_.OpenKind(path + u".tsv", kOpenRead);
      // The separator counts even without a companion: a 100-byte file gives 121 with a 20-byte
      // companion and 101 with none.
      size_ += 1 + (companionOpen_ ? companion_.GetSize() : 0);
      stage_ = 0;
    } else {
      stage_ = 0;
      noCompanion_ = true;
    }
    return true;
  }
  bool Read(uint8_t* dst, uint32_t n, uint32_t* got) override {
    uint32_t filled = 0;
    while (filled < n && stage_ < 3) {
      if (stage_ == 0) {
        int32_t r = ReadFrom(file_, dst + filled, n - filled);
        if (r < 0) return false;
        filled += uint32_t(r);
        // The stage advances only on a short read. If the file ends exactly where dst is full, the
        // next call reads 0 bytes from it and then moves on.
        if (filled < n) stage_ = noCompanion_ ? 3 : 1;
      } else if (stage_ == 1) {
        dst[filled++] = 0;
        stage_ = companionOpen_ ? 2 : 3;
      } else {
        int32_t r = ReadFrom(companion_, dst + filled, n - filled);
        if (r < 0) return false;
        filled += uint32_t(r);
        if (filled < n) stage_ = 3;
      }
    }
    *got = filled;
    return true;
  }
  int64_t Size() const override { return size_; }

 private:
  // Reads until n bytes or the end; -1 when the handle reports an error.
  static int32_t ReadFrom(TFileHandle& h, uint8_t* dst, uint32_t n) {
    // The handle may deliver less than asked before the end, so this loops until a read returns 0.
    // Read depends on that, since it takes a short count as the end of the part.
    uint32_t done = 0;
    while (done < n) {
      int32_t r = h.Read(dst + done, int32_t(std::min<uint32_t>(n - done, INT32_MAX)));
      if (r < 0) return -1;
      if (r == 0) break;
      done += uint32_t(r);
    }
    return int32_t(done);
  }

  TFileHandle file_;
  TFileHandle companion_;
  bool companionOpen_ = false;
  bool noCompanion_ = false;
  int stage_ = 0;  // 0 file, 1 separator, 2 companion, 3 done
  int64_t size_ = 0;
};

// Changes content bytes 16 to 23 as they pass through, wherever the block borders fall, by keeping
// the absolute position of each block.
class THeaderScrambler : public TSource {
 public:
  THeaderScrambler(std::unique_ptr<TSource> inner, const TString& key) : inner_(std::move(inner)) {
    std::memset(mask_, 0, sizeof mask_);
    // XOR over zeros leaves the bare key stream, so the mask can be applied one byte at a time
    // even when a block border splits the eight bytes.
    ApplyPasswordXorBytes(mask_, kPictureHeaderBytes, key);
  }
  bool Read(uint8_t* dst, uint32_t n, uint32_t* got) override {
    if (!inner_->Read(dst, n, got)) return false;
    for (uint32_t i = 0; i < *got; ++i) {
      uint64_t p = position_ + i;
      if (p >= kPictureHeaderStart + kPictureHeaderBytes) break;
      if (p >= kPictureHeaderStart) dst[i] ^= mask_[p - kPictureHeaderStart];
    }
    position_ += *got;
    return true;
  }
  int64_t Size() const override { return inner_->Size(); }

 private:
  std::unique_ptr<TSource> inner_;
  uint8_t mask_[kPictureHeaderBytes];
  uint64_t position_ = 0;
};

// Scrambles the stored bytes as they leave: the whole stream (flag 2) or its
// first 300 bytes (flag 4). Pieces are multiples of 16 except the last.
class TStoredWriter {
 public:
  // Whole scrambling takes precedence when both flags are set. The password is held by reference
  // and must outlive the writer.
  TStoredWriter(TFile& out, const TString& password, int32_t flags) : out_(out), password_(password) {
    if (flags & kEntryScrambled)
      whole_ = true;
    else if (flags & kEntryHeadScrambled)
      head_ = true;
  }
  // Scrambles in the caller's buffer, so the bytes there are changed afterwards and must not be
  // reused as content.
  bool Put(uint8_t* bytes, uint32_t n) {
    if (whole_) {
      ApplyPasswordXorBytes(bytes, n, password_);
    } else if (head_ && written_ < kHeadBytes) {
      // Only the part of the piece inside the head is touched: with 256 bytes already written, a
      // piece of 100 has a span of 44. The zero padding in front of it makes the key start at
      // offset 0 again.
      uint32_t span = uint32_t(std::min<uint64_t>(n, kHeadBytes - written_));
      // The key stream of the head starts at content offset 0; this piece
      // begins at written_, a multiple of 16 for every piece but the last.
      std::vector<uint8_t> head(size_t(written_ + span), 0);
      std::memcpy(head.data() + written_, bytes, span);
      ApplyPasswordXorBytes(head.data(), uint32_t(head.size()), password_);
      std::memcpy(bytes, head.data() + written_, span);
    }
    if (!out_.WriteBytes(bytes, n)) return false;
    written_ += n;
    return true;
  }
  uint64_t Written() const { return written_; }

 private:
  TFile& out_;
  const TString& password_;
  bool whole_ = false;
  bool head_ = false;
  uint64_t written_ = 0;
};

// Small content gets a buffer of its own size instead of the full limit. The minimum of 1 matters:
// the writers stop when a read returns less than a block, and with a block of 0 an empty source
// would never satisfy that.
uint32_t BlockFor(const TSource& source, uint32_t limit) {
  int64_t size = source.Size();
  if (size >= 0 && size < int64_t(limit)) return uint32_t(std::max<int64_t>(size, 1));
  return limit;
}

// Writes each chunk as plain size, stored size and zlib data. The sizes stay unscrambled so that a
// reader can step from chunk to chunk. Content of 1000 bytes that packs to 400 is stored as 8 +
// 400 + 8 = 416 bytes, the last 8 being the end marker.
EncodeResult EncodeChunked(TFile& out, TSource& source, const TString& password, int32_t flags, EncodedSizes& sizes) {
  uint32_t block = BlockFor(source, kChunkSource);
  TMemoryBuffer chunk;
  if (!chunk.Reset(block)) return EncodeResult::kSourceFailed;
  for (;;) {
    uint32_t got = 0;
    // The buffer held the packed bytes of the previous chunk, so it needs room for a full block
    // again before each read.
    if (!chunk.Reset(block) || !source.Read(chunk.GetData(), block, &got)) return EncodeResult::kSourceFailed;
    // Reached when the content is empty or an exact multiple of the block; no empty chunk is
    // written for it.
    if (got == 0) break;
    chunk.SetLength(int32_t(got));
    if (!chunk.Compress()) return EncodeResult::kSourceFailed;
    if (uint32_t(chunk.GetLength()) > kChunkLimit) return EncodeResult::kTooLarge;
    if (flags & kEntryScrambled) chunk.ApplyPasswordXor(password);
    uint8_t header[8];
    PutBE32(header, got);
    PutBE32(header + 4, uint32_t(chunk.GetLength()));
    if (!out.WriteBytes(header, 8) || !out.WriteBytes(chunk.GetData(), uint32_t(chunk.GetLength())))
      return EncodeResult::kOutputFailed;
    sizes.stored += 8 + uint64_t(chunk.GetLength());
    sizes.content += got;
    if (got < block) break;
  }
  uint8_t end[8];
  PutBE32(end, kChunkEnd);
  PutBE32(end + 4, 0);
  if (!out.WriteBytes(end, 8)) return EncodeResult::kOutputFailed;
  sizes.stored += 8;
  return EncodeResult::kOk;
}

// Produces one zlib stream, collecting the output in fixed pieces so that TStoredWriter receives
// full pieces until the last one.
EncodeResult EncodeCompressed(TFile& out, TSource& source, const TString& password, int32_t flags,
                              EncodedSizes& sizes) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return EncodeResult::kSourceFailed;
  uint32_t block = BlockFor(source, kPlainBlock);
  std::vector<uint8_t> in(block);
  std::vector<uint8_t> piece(kDeflatePiece);
  TStoredWriter writer(out, password, flags);
  EncodeResult result = EncodeResult::kOk;
  bool finished = false;
  zs.next_out = piece.data();
  zs.avail_out = kDeflatePiece;
  while (!finished && result == EncodeResult::kOk) {
    uint32_t got = 0;
    if (!source.Read(in.data(), block, &got)) {
      result = EncodeResult::kSourceFailed;
      break;
    }
    sizes.content += got;
    // A short read is the sign that the content has ended. Content that fills its last block
    // exactly needs one more read, which returns 0 bytes and brings Z_FINISH.
    int flush = got < block ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = in.data();
    zs.avail_in = got;
    for (;;) {
      int rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) {
        result = EncodeResult::kSourceFailed;
        break;
      }
      // The full piece is written before rc is examined. If the stream ended exactly at the
      // piece's end, the next deflate call reports Z_STREAM_END again without output, and rest
      // below is 0.
      if (zs.avail_out == 0) {
        if (!writer.Put(piece.data(), kDeflatePiece)) {
          result = EncodeResult::kOutputFailed;
          break;
        }
        zs.next_out = piece.data();
        zs.avail_out = kDeflatePiece;
        continue;
      }
      if (rc == Z_STREAM_END) {
        uint32_t rest = kDeflatePiece - zs.avail_out;
        if (rest && !writer.Put(piece.data(), rest)) result = EncodeResult::kOutputFailed;
        finished = true;
        break;
      }
      // Room left in the piece and no input left means deflate has taken the whole block, so the
      // outer loop can read the next one into the same buffer.
      if (zs.avail_in == 0 && flush == Z_NO_FLUSH) break;
    }
  }
  // Failures inside the loop break instead of returning so that zlib's state is released here.
  deflateEnd(&zs);
  if (sizes.content > UINT32_MAX) result = EncodeResult::kTooLarge;
  sizes.stored = writer.Written();
  return result;
}

EncodeResult EncodePlain(TFile& out, TSource& source, const TString& password, int32_t flags, EncodedSizes& sizes) {
  uint32_t block = BlockFor(source, kPlainBlock);
  std::vector<uint8_t> buffer(block);
  TStoredWriter writer(out, password, flags);
  for (;;) {
    uint32_t got = 0;
    if (!source.Read(buffer.data(), block, &got)) return EncodeResult::kSourceFailed;
    // Put scrambles the buffer in place, which is harmless because the next read overwrites it.
    if (got && !writer.Put(buffer.data(), got)) return EncodeResult::kOutputFailed;
    sizes.content += got;
    if (got < block) break;
  }
  sizes.stored = writer.Written();
  return EncodeResult::kOk;
}

}  // namespace

std::unique_ptr<TSource> MakeBufferSource(const uint8_t* data, uint32_t length) {
  return std::make_unique<TBufferSource>(data, length);
}

std::unique_ptr<TSource> MakeDiskSource(const TString& path, bool withCompanion) {
  auto source = std::make_unique<TDiskSource>();
  if (!source->Open(path, withCompanion)) return nullptr;
  return source;
}

std::unique_ptr<TSource> MakeHeaderScrambler(std::unique_ptr<TSource> inner, const TString& key) {
  return std::make_unique<THeaderScrambler>(std::move(inner), key);
}

// Chunking takes precedence over plain compression when both flags are set. On a failure part of
// the entry may already be in the output, and the sizes do not describe a usable entry.
EncodeResult Encode(TFile& out, TSource& source, const TString& password, int32_t flags, EncodedSizes& sizes) {
  sizes = EncodedSizes();
  EncodeResult result;
  if (flags & kEntryChunked)
    result = EncodeChunked(out, source, password, flags, sizes);
  else if (flags & kEntryCompressed)
    result = EncodeCompressed(out, source, password, flags, sizes);
  else
    result = EncodePlain(out, source, password, flags, sizes);
  // The index stores both sizes in 32 bits, so larger totals are refused even though the bytes
  // were written.
  if (result == EncodeResult::kOk && (sizes.stored > UINT32_MAX || sizes.content > UINT32_MAX))
    result = EncodeResult::kTooLarge;
  return result;
}

bool Decode(const uint8_t* stored, uint32_t storedSize, uint32_t contentSize, int32_t flags, const TString& password,
            TMemoryBuffer& out, std::string* error) {
  out.Free();
  auto refuse = [&](const std::string& why) {
    if (error) *error = why;
    out.Free();
    return false;
  };
  if (flags & kEntryChunked) {
    // Checked before the allocation, so a damaged index cannot demand a huge buffer: 100 stored
    // bytes allow at most 103200 bytes of content.
    if (uint64_t(contentSize) > uint64_t(storedSize) * kMaxInflateRatio) {
      return refuse("its size of " + std::to_string(contentSize) + " bytes cannot come from " +
                    std::to_string(storedSize) + " stored bytes");
    }
    if (!out.Reset(contentSize)) {
      return refuse("no memory for its content");
    }
    TMemoryBuffer work;
    uint64_t pos = 0;
    for (;;) {
      if (pos == storedSize) break;  // a file may end right after a chunk
      // pos never exceeds storedSize, since every advance is checked first, so the unsigned
      // subtraction cannot wrap.
      if (storedSize - pos < 8) {
        return refuse("a chunk header is cut short");
      }
      uint32_t raw = ReadBE32(stored + pos);
      uint32_t packed = ReadBE32(stored + pos + 4);
      pos += 8;
      if (raw == kChunkEnd) break;
      if (packed > kChunkLimit) {
        return refuse("chunk size " + std::to_string(packed) + " is above the limit of " + std::to_string(kChunkLimit));
      }
      if (packed > storedSize - pos) {
        return refuse("a chunk reaches past the end of the entry");
      }
      // The length of out is the amount inflated so far and also the next write position. Keeping
      // it within contentSize keeps uncompress inside the allocated room.
      if (uint64_t(raw) > uint64_t(contentSize) - uint64_t(out.GetLength())) {
        return refuse("its chunks hold more than the index says");
      }
      work.Clear();
      work.AddData(stored + pos, packed);
      // AddData's outcome is judged by the resulting length, which falls short when the chunk
      // could not be stored.
      if (work.GetLength() != int32_t(packed)) {
        return refuse("no memory for a chunk");
      }
      pos += packed;
      if (flags & kEntryScrambled) work.ApplyPasswordXor(password);
      // On input destlen is the room allowed, on return the bytes produced; a chunk that yields
      // less than its header says is refused too.
      uLongf destlen = raw;
      int rc = uncompress(out.GetData() + out.GetLength(), &destlen, work.GetData(), packed);
      if (rc != Z_OK || destlen != raw) {
        return refuse("a chunk does not inflate to its size");
      }
      out.SetLength(out.GetLength() + int32_t(raw));
    }
    if (uint32_t(out.GetLength()) != contentSize) {
      return refuse("its chunks hold " + std::to_string(out.GetLength()) + " bytes, the index says " +
                    std::to_string(contentSize));
    }
    return true;
  }

  if (storedSize > uint32_t(INT32_MAX)) {
    return refuse("it is too large to load");
  }
  // An empty entry still gets a buffer of one byte, so a zero size is not taken for a failed
  // allocation.
  if (!out.Reset(storedSize ? storedSize : 1)) {
    return refuse("no memory for its content");
  }
  out.AddData(stored, storedSize);
  if (flags & kEntryScrambled) {
    out.ApplyPasswordXor(password);
  } else if (flags & kEntryHeadScrambled) {
    uint32_t head = std::min<uint32_t>(storedSize, kHeadBytes);
    ApplyPasswordXorBytes(out.GetData(), head, password);
  }
  if (flags & kEntryCompressed) {
    // The second limit is there because the buffer's lengths are signed 32-bit values.
    if (uint64_t(contentSize) > uint64_t(storedSize) * kMaxInflateRatio + 64 || contentSize > uint32_t(INT32_MAX)) {
      return refuse("its size of " + std::to_string(contentSize) + " bytes cannot come from " +
                    std::to_string(storedSize) + " stored bytes");
    }
    if (!out.Deompress(int32_t(contentSize)) || uint32_t(out.GetLength()) != contentSize) {
      return refuse("its zlib stream does not inflate to the " + std::to_string(contentSize) + " bytes the index says");
    }
  }
  return true;
}

}  // namespace entry_codec
