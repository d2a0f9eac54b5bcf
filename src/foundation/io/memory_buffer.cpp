/*
 * Keeps bytes in malloc blocks that their objects own and free. In TMemoryBuffer the length never
 * exceeds the capacity, and a missing block means that both are zero. Appends that do not fit go
 * through Grow, which adds room for many more; when the block cannot grow, the failure is logged
 * and the bytes are not added. Compress and Deompress build their result in a new block and swap
 * it in only on success, while Decompress fills another buffer. TMemoryFile is the simpler
 * counterpart without appends.
 */
#include "foundation/io/memory_buffer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/container/container_support.h"
#include "foundation/log.h"

namespace {

void LogAllocationFailure(uint64_t bytes) {
  KES_LOG(kLogError, u"TMemoryBuffer could not reserve %lld bytes", int64_t(bytes));
}

void LogZlibFailure(const char* what, int32_t srclen, uint64_t destlen) {
  KES_LOG(kLogError, u"%s failed (srclen: %d, destlen: %lld)", what, srclen, int64_t(destlen));
}

}  // namespace

TMemoryBuffer::~TMemoryBuffer() { Free(); }

void TMemoryBuffer::Free() {
  std::free(data_);
  data_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

bool TMemoryBuffer::Reset(uint32_t n) {
  length_ = 0;
  return EnsureCapacity(n);
}

// A block that is too small is freed before the new one is requested, so its content is lost;
// Reserve is the call that keeps it.
bool TMemoryBuffer::EnsureCapacity(uint32_t n) {
  if (data_ && capacity_ >= n) return true;
  std::free(data_);
  // malloc(0) may return null, which would look like a failure, so at least one byte is requested.
  data_ = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  length_ = 0;
  capacity_ = data_ ? n : 0;
  if (!data_) LogAllocationFailure(n);
  return data_ != nullptr;
}

// The old block is released only after the copy, so a failed allocation leaves the content as it
// was.
bool TMemoryBuffer::Reserve(uint32_t n) {
  if (data_ && capacity_ >= n) return true;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (!block) {
    LogAllocationFailure(n);
    return false;
  }
  if (length_ > 0) std::memcpy(block, data_, size_t(length_));
  std::free(data_);
  data_ = block;
  capacity_ = n;
  return true;
}

void TMemoryBuffer::SetLength(int32_t n) {
  // Values outside 0 to capacity_ are ignored. Going up is allowed too, for content written
  // straight into the block.
  if (n >= 0 && uint32_t(n) <= capacity_) length_ = n;
}

// n is checked against the int32 limit, while extra is added to the request. Small appends pass
// extra 0 because the 4 MiB step covers them; AddData passes its size as both, so 10 bytes that do
// not fit at length 100 ask for 4194414.
bool TMemoryBuffer::Grow(uint32_t n, uint32_t extra) {
  // The content never exceeds what an int32 length can describe.
  uint64_t wanted = uint64_t(length_) + extra + kGrowthStep;
  if (uint64_t(length_) + n > uint64_t(INT32_MAX) || wanted > UINT32_MAX) {
    LogAllocationFailure(uint64_t(length_) + n);
    return false;
  }
  return Reserve(uint32_t(wanted));
}

void TMemoryBuffer::PushByte(int value) {
  if ((!data_ || uint32_t(length_) >= capacity_) && !Grow(1, 0)) return;
  data_[length_++] = uint8_t(value);
}

// High byte first: 0x1234 is stored as 0x12, 0x34. Bits above the lower sixteen are dropped.
void TMemoryBuffer::PushUInt16(int value) {
  if ((!data_ || uint32_t(length_) + 2 >= capacity_) && !Grow(2, 0)) return;
  data_[length_++] = uint8_t(value >> 8);
  data_[length_++] = uint8_t(value);
}

TMemoryBuffer& TMemoryBuffer::AddUInt32(int value) {
  if ((!data_ || uint32_t(length_) + 4 >= capacity_) && !Grow(4, 0)) return *this;
  // Shifting as unsigned gives the expected four bytes for negative values too: -2 becomes FF FF
  // FF FE.
  uint32_t v = uint32_t(value);
  data_[length_++] = uint8_t(v >> 24);
  data_[length_++] = uint8_t(v >> 16);
  data_[length_++] = uint8_t(v >> 8);
  data_[length_++] = uint8_t(v);
  return *this;
}

int32_t TMemoryBuffer::AddData(const void* bytes, uint32_t n) {
  if ((!data_ || uint64_t(length_) + n > capacity_) && !Grow(n, n)) return length_;
  if (n) std::memcpy(data_ + length_, bytes, n);
  length_ += int32_t(n);
  return length_;
}

TMemoryBuffer& TMemoryBuffer::AddString(const char* text) {
  if (text) AddData(text, uint32_t(std::strlen(text)));
  return *this;
}

TMemoryBuffer& TMemoryBuffer::AddWideString(const TString& text) {
  std::string utf8 = container_support::ToUtf8(text);
  AddData(utf8.data(), uint32_t(utf8.size()));
  return *this;
}

TMemoryBuffer& TMemoryBuffer::AddCountedString(const TString& text) {
  std::string utf8 = container_support::ToUtf8(text);
  // The count is 16 bits; a longer text would be cut and desynchronise readers.
  if (utf8.size() > 0xFFFF) utf8.resize(0xFFFF);
  PushUInt16(int(utf8.size()));
  AddData(utf8.data(), uint32_t(utf8.size()));
  return *this;
}

bool TMemoryBuffer::Compress() {
  uint32_t srclen = uint32_t(length_);
  // Room for incompressible data: the larger of the classic bound and zlib's.
  uint64_t bound = 12 + uint64_t(double(srclen) * 1.001);
  uint64_t zbound = compressBound(srclen);
  if (zbound > bound) bound = zbound;
  if (bound > UINT32_MAX) {
    LogZlibFailure("TMemoryBuffer::Compress", length_, bound);
    return false;
  }
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size_t(bound)));
  if (!block) {
    LogZlibFailure("TMemoryBuffer::Compress", length_, bound);
    return false;
  }
  // destlen goes in as the room available and comes back as the size used. An empty buffer may
  // have no block, so zlib then gets the address of kEmpty with length zero.
  uLongf destlen = uLongf(bound);
  static const uint8_t kEmpty = 0;
  int rc = compress2(block, &destlen, data_ ? data_ : &kEmpty, srclen, Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK || destlen > uLongf(INT32_MAX)) {
    LogZlibFailure("TMemoryBuffer::Compress", length_, destlen);
    std::free(block);
    return false;
  }
  std::free(data_);
  data_ = block;
  length_ = int32_t(destlen);
  capacity_ = uint32_t(bound);
  return true;
}

// size is an upper limit: since destlen receives the real count, shorter output is accepted, while
// longer output fails and the old content is kept.
bool TMemoryBuffer::Deompress(int32_t size) {
  if (size < 0) {
    LogZlibFailure("TMemoryBuffer::Deompress", length_, 0);
    return false;
  }
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size ? size_t(size) : 1));
  if (!block) {
    LogZlibFailure("TMemoryBuffer::Deompress", length_, uint64_t(size));
    return false;
  }
  // The zlib format, checksum included; libdeflate decodes it several times
  // faster than zlib's own inflate.
  libdeflate_decompressor* decoder = libdeflate_alloc_decompressor();
  if (!decoder) {
    LogZlibFailure("TMemoryBuffer::Deompress", length_, uint64_t(size));
    std::free(block);
    return false;
  }
  static const uint8_t kEmpty = 0;
  size_t destlen = 0;
  const libdeflate_result rc =
      libdeflate_zlib_decompress(decoder, data_ ? data_ : &kEmpty, size_t(length_), block, size_t(size), &destlen);
  libdeflate_free_decompressor(decoder);
  if (rc != LIBDEFLATE_SUCCESS) {
    LogZlibFailure("TMemoryBuffer::Deompress", length_, destlen);
    std::free(block);
    return false;
  }
  std::free(data_);
  data_ = block;
  length_ = int32_t(destlen);
  capacity_ = uint32_t(size);
  return true;
}

// The inflated size is not handed back, so the caller sets destination's length. EnsureCapacity
// may replace the block, which makes that length zero.
bool TMemoryBuffer::Decompress(TMemoryBuffer& destination, uint32_t size) {
  if (!destination.EnsureCapacity(size)) {
    LogZlibFailure("TMemoryBuffer::Decompress", length_, size);
    return false;
  }
  uLongf destlen = uLongf(size);
  static const uint8_t kEmpty = 0;
  int rc = uncompress(destination.data_, &destlen, data_ ? data_ : &kEmpty, uLong(length_));
  if (rc != Z_OK) {
    LogZlibFailure("TMemoryBuffer::Decompress", length_, destlen);
    return false;
  }
  return true;
}

// XOR undoes itself, so a second pass from the same state restores the bytes. From state 0 the
// first sixteen bytes use characters 0 to 15 of the hex digest, and the next byte starts again at
// character 0.
void ApplyPasswordXorBytes(uint8_t* bytes, uint32_t n, const TString& password, int32_t* state) {
  if (password.empty()) return;
  std::string key = container_support::Md5Hex(container_support::ToUtf8(password));
  int32_t c = state ? *state : 0;
  // A state outside the key cycle can only come from a caller's mistake;
  // start the cycle afresh rather than run past the key.
  if (c < 0 || c > 16) c = 0;
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (c == 16) k = 0;
    bytes[i] ^= uint8_t(key[k]);
    c = c == 16 ? 1 : c + 1;
    ++k;
  }
  if (state) *state = c;
}

bool TMemoryBuffer::ApplyPasswordXor(const TString& password, int32_t* state, int32_t offset) {
  if (password.empty()) return true;
  if (offset < 0) offset = 0;
  if (offset >= length_) {
    // Nothing to combine; the state still describes where the cycle stands.
    return true;
  }
  ApplyPasswordXorBytes(data_ + offset, uint32_t(length_ - offset), password, state);
  return true;
}

TMemoryFile::~TMemoryFile() { Free(); }

void TMemoryFile::Free() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

// A block is reused when n fits size_, and size_ then shrinks with it: after 100 and then 10,
// asking for 50 allocates again. Content is not carried into a new block.
bool TMemoryFile::Allocate(int32_t n) {
  if (n < 0) {
    Free();
    return false;
  }
  if (!data_ || n > size_) {
    std::free(data_);
    data_ = static_cast<uint8_t*>(std::malloc(n ? size_t(n) : 1));
    if (!data_) {
      size_ = 0;
      return false;
    }
  }
  size_ = n;
  return true;
}

uint8_t* TMemoryFile::GetBuffer() {
  if (!data_) KES_LOG(kLogError, u"Accessing buffer of memory file but buffer does not exist");
  return data_;
}
