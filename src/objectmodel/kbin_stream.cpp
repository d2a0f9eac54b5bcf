/*
 * Turns numbers, strings and schema trees into untagged little-endian bytes and back, and wraps a
 * payload in a 16-byte header. Nothing in the payload marks a value's type, so a reader has to ask
 * for values in exactly the order the writer put them. The first refusal is kept in the reader
 * with its offset, and the false result passes up through the callers. On loading, ReadKbinPayload
 * checks the header and leaves plain bytes of the kind TKbinReader walks.
 */
#include "objectmodel/kbin_stream.h"

#include <cstring>

namespace {
// Built byte by byte, so the host's byte order does not matter and b needs no alignment.
uint32_t LittleEndian32(const uint8_t* b) {
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
void PutLE32(TMemoryBuffer& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.PushByte(int((v >> s) & 0xFF));
}
// A payload beyond this is refused rather than allocated.
constexpr uint32_t kMaxPayload = 1u << 30;
}  // namespace

void TKbinWriter::UInt16(uint16_t v) {
  out_.PushByte(v & 0xFF);
  out_.PushByte(v >> 8);
}

void TKbinWriter::Int32(int32_t v) { PutLE32(out_, uint32_t(v)); }

void TKbinWriter::Float(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PutLE32(out_, bits);
}

// The size counts the terminating zero: "ab" is stored as 3, then 'a', 'b', 0.
void TKbinWriter::String(const TCompactString& s) {
  const char* text = s.c_str();
  uint32_t n = uint32_t(std::strlen(text));
  if (n == 0) {
    Int32(0);
    return;
  }
  Int32(int32_t(n + 1));
  out_.AddData(text, n + 1);
}

// Only the first reason is kept. For a bad string size or count, pos_ already stands just past its
// four bytes.
void TKbinReader::Refuse(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  error_ = why + " at byte " + std::to_string(pos_);
}

bool TKbinReader::RefuseCutShort() {
  Refuse("payload cut short");
  return false;
}

bool TKbinReader::RefuseStringSize(int32_t n) {
  Refuse("string size " + std::to_string(n) + " beyond the payload");
  return false;
}

bool TKbinReader::RefuseUnterminated() {
  Refuse("string without its terminating zero");
  return false;
}

bool TKbinReader::RefuseCount(int32_t n) {
  Refuse("count " + std::to_string(n) + " beyond the payload");
  return false;
}

// On failure s keeps its old value.
bool TKbinReader::String(TCompactString& s) {
  const char* text;
  int32_t n;
  if (!StringBytes(text, n)) return false;
  if (n == 0) {
    s.Clear();
  } else {
    s.SetRange(text, text + n);
  }
  return true;
}

// Each node precedes its children. A leaf takes four bytes, which the reader's size check relies
// on.
void WriteKbinSchema(TKbinWriter& w, const TKbinSchemaNode& node) {
  w.UInt16(node.id);
  w.UInt16(uint16_t(node.children.size()));
  for (const TKbinSchemaNode& child : node.children) WriteKbinSchema(w, child);
}

bool ReadKbinSchema(TKbinReader& r, TKbinSchemaNode& node, int32_t depth) {
  uint16_t id, count;
  if (!r.UInt16(id) || !r.UInt16(count)) return false;
  if (id > kKbinMaxSchemaId || count > kKbinMaxSchemaChildren) {
    r.Refuse("schema node " + std::to_string(id) + " with " + std::to_string(count) + " children refused");
    return false;
  }
  // Root, table, object node, field leaf: nothing deeper exists.
  if (count && depth >= 3) {
    r.Refuse("schema nested too deep");
    return false;
  }
  // A child needs at least four bytes, so 10 children need 40. Checking before assign keeps a
  // damaged count from allocating nodes the payload could not fill.
  if (uint64_t(count) * 4 > r.Remaining()) {
    r.Refuse("schema node with more children than the payload holds");
    return false;
  }
  node.id = id;
  node.children.assign(count, TKbinSchemaNode());
  for (TKbinSchemaNode& child : node.children) {
    if (!ReadKbinSchema(r, child, depth + 1)) return false;
  }
  return true;
}

bool ReadKbinPayload(TFile& file, TMemoryBuffer& payload, std::string* error) {
  TString name = file.GetFileName().empty() ? file.GetPath() : file.GetFileName();
  auto fail = [&](const std::string& why) {
    if (error) *error = why + " (" + Utf8FromWide(name) + ")";
    return false;
  };
  uint8_t header[kKbinHeaderSize];
  if (file.Read(header, kKbinHeaderSize) != int32_t(kKbinHeaderSize)) return fail("binary project header cut short");
  if (std::memcmp(header, "KBIN", 4) != 0) return fail("not a binary project file");
  uint32_t size = LittleEndian32(header + 8);
  uint32_t stored = LittleEndian32(header + 12);
  if (size > kMaxPayload || stored > kMaxPayload) return fail("binary project payload size out of range at byte 8");
  // With 10 stored bytes the largest size accepted is 10 * 1032 + 64 = 10384. The product is taken
  // in 64 bits so that it cannot wrap.
  if (size != stored && uint64_t(stored) * 1032u + 64u < size) {
    return fail("binary project payload size cannot come from its stored bytes at byte 8");
  }
  // A negative limit skips this check; the read below still catches a short file.
  int64_t limit = file.GetSizeLimit();
  if (limit >= 0 && uint64_t(limit) - kKbinHeaderSize < stored) {
    return fail("binary project payload cut short: " + std::to_string(stored) + " stored bytes announced, " +
                std::to_string(limit - kKbinHeaderSize) + " present");
  }
  if (!payload.Reset(stored ? stored : 1)) return fail("out of memory for the binary project payload");
  int32_t got = stored ? file.Read(payload.GetData(), stored) : 0;
  if (got < 0 || uint32_t(got) != stored) {
    return fail("binary project payload cut short at byte " + std::to_string(kKbinHeaderSize + (got > 0 ? got : 0)));
  }
  payload.SetLength(int32_t(stored));
  // Equal sizes mean that the stored bytes are already the payload.
  if (size != stored) {
    if (!payload.Deompress(int32_t(size)) || uint32_t(payload.GetLength()) != size) {
      return fail("binary project payload does not inflate to its size");
    }
  }
  return true;
}

void WriteKbinFile(TMemoryBuffer& out, uint32_t objectCount, TMemoryBuffer& payload) {
  // The plain size must be taken before Compress, which replaces the contents and length of the
  // caller's buffer.
  uint32_t size = uint32_t(payload.GetLength());
  payload.Compress();
  out.AddData("KBIN", 4);
  PutLE32(out, objectCount);
  PutLE32(out, size);
  PutLE32(out, uint32_t(payload.GetLength()));
  out.AddData(payload.GetData(), uint32_t(payload.GetLength()));
}
