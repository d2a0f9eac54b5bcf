#pragma once
// TMemoryBuffer: the growable byte buffer behind every binary reader and
// writer (big-endian appends, zlib, password scrambling).
// TMemoryFile: a whole file held in one block.
#include <cstdint>

#include "foundation/text/tstring.h"

class TMemoryBuffer {
 public:
  // Appends that do not fit grow the block by this much beyond what they need,
  // so a stream of small appends reallocates once per step.
  static constexpr uint32_t kGrowthStep = 4u * 1024u * 1024u;

  TMemoryBuffer() = default;
  ~TMemoryBuffer();
  TMemoryBuffer(const TMemoryBuffer&) = delete;
  TMemoryBuffer& operator=(const TMemoryBuffer&) = delete;

  void Free();
  void Clear() { length_ = 0; }
  // Length 0 with a block of at least n bytes (a smaller block is replaced).
  // False when the block could not be had; the buffer is then empty.
  bool Reset(uint32_t n);
  // As Reset, but a block that is large enough keeps its length.
  bool EnsureCapacity(uint32_t n);
  // Grows the block to at least n bytes keeping the content.
  bool Reserve(uint32_t n);

  uint8_t* GetData() { return data_; }
  const uint8_t* GetData() const { return data_; }
  int32_t GetLength() const { return length_; }
  uint32_t GetCapacity() const { return capacity_; }
  // Shortens the content (n <= length); used after filling GetData directly.
  void SetLength(int32_t n);

  void PushByte(int value);
  TMemoryBuffer& AddChar(int value) {
    PushByte(value);
    return *this;
  }
  TMemoryBuffer& AddByte(int value) {
    PushByte(value);
    return *this;
  }
  void PushUInt16(int value);
  TMemoryBuffer& AddUInt16(int value) {
    PushUInt16(value);
    return *this;
  }
  TMemoryBuffer& AddUInt32(int value);
  TMemoryBuffer& AddInt32(int value) { return AddUInt32(value); }
  // Returns the new length.
  int32_t AddData(const void* bytes, uint32_t n);
  TMemoryBuffer& AddString(const char* text);
  TMemoryBuffer& AddWideString(const TString& text);
  TMemoryBuffer& AddPath(const TString& path) { return AddWideString(path); }
  TMemoryBuffer& AddCountedString(const TString& text);

  // Replaces the content with its zlib stream.
  bool Compress();
  // Replaces a zlib stream with its inflated content, which must fit in size.
  bool Deompress(int32_t size);
  // Inflates into destination's block (at least size bytes); the destination's
  // length is left as it was.
  bool Decompress(TMemoryBuffer& destination, uint32_t size);

  // XORs the content from offset on with the password's key stream; state,
  // when given, carries the position in the key cycle between calls.
  bool ApplyPasswordXor(const TString& password, int32_t* state = nullptr, int32_t offset = 0);
  bool ApplyPasswordXorAt(const TString& password, int32_t* state = nullptr, int32_t offset = 0) {
    return ApplyPasswordXor(password, state, offset);
  }

 private:
  // Makes room for n more bytes; false when the block cannot grow.
  bool Grow(uint32_t n, uint32_t extra);

  uint8_t* data_ = nullptr;
  int32_t length_ = 0;
  uint32_t capacity_ = 0;
};

// The password scrambling over a plain byte range, for callers that hold the
// bytes elsewhere (index records, picture headers, file heads).
void ApplyPasswordXorBytes(uint8_t* bytes, uint32_t n, const TString& password, int32_t* state = nullptr);

class TMemoryFile {
 public:
  TMemoryFile() = default;
  ~TMemoryFile();
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  void Free();
  bool Allocate(int32_t n);
  // Logs an error when there is no block.
  uint8_t* GetBuffer();
  int32_t GetSize() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
};
