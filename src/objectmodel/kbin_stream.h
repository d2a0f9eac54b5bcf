#pragma once
// Primitives of the binary project form: a little-endian payload written
// and read without tags, its schema tree and the file header. The reader
// checks every count and size against the bytes present, so a cut or
// damaged payload stops with an error naming the offset instead of reading
// past its end.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/text/compact_string.h"
#include "foundation/text/tstring.h"

#if defined(__GNUC__)
#define KBIN_INLINE [[gnu::always_inline]] inline
#else
#define KBIN_INLINE inline
#endif

constexpr uint32_t kKbinSectionMarker = 0x06054AB6u;
constexpr int32_t kKbinMaxSchemaId = 904;
constexpr int32_t kKbinMaxSchemaChildren = 999;
constexpr uint32_t kKbinHeaderSize = 16;

class TKbinWriter {
 public:
  explicit TKbinWriter(TMemoryBuffer& out) : out_(out) {}
  void Byte(uint8_t v) { out_.PushByte(v); }
  void UInt16(uint16_t v);
  void Int32(int32_t v);
  void Float(float v);
  // Size with the terminating zero (0 for the empty string), then the bytes.
  void String(const TCompactString& s);

 private:
  TMemoryBuffer& out_;
};

class TKbinReader {
 public:
  TKbinReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Each read fails (and keeps failing) once the payload would be overrun.
  // The reads are inline, their refusals not: a load reads millions of
  // values.
  KBIN_INLINE bool Byte(uint8_t& v) {
    const uint8_t* at = nullptr;
    if (!Take(1, at)) return false;
    v = *at;
    return true;
  }
  KBIN_INLINE bool Bool(bool& v) {
    uint8_t b;
    if (!Byte(b)) return false;
    v = b != 0;
    return true;
  }
  KBIN_INLINE bool UInt16(uint16_t& v) {
    const uint8_t* at = nullptr;
    if (!Take(2, at)) return false;
    v = uint16_t(at[0] | (at[1] << 8));
    return true;
  }
  KBIN_INLINE bool Int32(int32_t& v) {
    const uint8_t* at = nullptr;
    if (!Take(4, at)) return false;
    v = int32_t(uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24));
    return true;
  }
  KBIN_INLINE bool Float(float& v) {
    int32_t bits;
    if (!Int32(bits)) return false;
    std::memcpy(&v, &bits, 4);
    return true;
  }
  bool String(TCompactString& s);
  // The string's bytes in place: size 0 for the empty string, else the size
  // with the terminating zero. Nothing is copied.
  KBIN_INLINE bool StringBytes(const char*& text, int32_t& n) {
    text = nullptr;
    if (!Int32(n)) return false;
    if (n == 0) return true;
    if (n < 0 || size_t(n) > size_ - pos_) return RefuseStringSize(n);
    const uint8_t* at = data_ + pos_;
    pos_ += size_t(n);
    if (at[n - 1] != 0) return RefuseUnterminated();
    text = reinterpret_cast<const char*>(at);
    return true;
  }
  // A count of items that are at least itemSize bytes each: refused when
  // the rest of the payload cannot hold that many.
  KBIN_INLINE bool Count(int32_t& n, uint32_t itemSize) {
    if (!Int32(n)) return false;
    if (n < 0 || (itemSize && uint64_t(n) * itemSize > size_ - pos_)) return RefuseCount(n);
    return true;
  }
  // n raw bytes in place.
  KBIN_INLINE bool Bytes(size_t n, const uint8_t*& at) { return Take(n, at); }

  // Moves on by n bytes (refused past the end).
  bool Skip(size_t n) {
    const uint8_t* at = nullptr;
    return Take(n, at);
  }

  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  bool Failed() const { return failed_; }
  // "payload cut short at byte N" or the reason a value was refused.
  const std::string& Error() const { return error_; }
  void Refuse(const std::string& why);

 private:
  KBIN_INLINE bool Take(size_t n, const uint8_t*& at) {
    if (failed_) return false;
    if (n > size_ - pos_) return RefuseCutShort();
    at = data_ + pos_;
    pos_ += n;
    return true;
  }
  // Each records why and returns false.
  [[gnu::cold]] bool RefuseCutShort();
  [[gnu::cold]] bool RefuseStringSize(int32_t n);
  [[gnu::cold]] bool RefuseUnterminated();
  [[gnu::cold]] bool RefuseCount(int32_t n);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
  std::string error_;
};

struct TKbinSchemaNode {
  uint16_t id = 0;
  std::vector<TKbinSchemaNode> children;
};

void WriteKbinSchema(TKbinWriter& w, const TKbinSchemaNode& node);
// Depth-first; refuses an id above 904, more than 999 children, and a tree
// deeper than the form's three levels below the root.
bool ReadKbinSchema(TKbinReader& r, TKbinSchemaNode& node, int32_t depth = 0);

// Reads the 16-byte header and the payload of an opened file, inflating it
// when the sizes differ. False with the reason (naming the file and offset).
bool ReadKbinPayload(TFile& file, TMemoryBuffer& payload, std::string* error);
// "KBIN", object count, payload size, stored size, stored bytes.
void WriteKbinFile(TMemoryBuffer& out, uint32_t objectCount, TMemoryBuffer& payload);
