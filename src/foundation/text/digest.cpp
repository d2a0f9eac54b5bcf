/*
 * Computes MD5 and SHA-1 digests, writes them as hex text, and scrambles byte buffers in place.
 * Both hashes run 64-byte blocks through a transform that adds into a running state, then pad the
 * rest with 0x80, zeros and the message length in bits. MD5 buffers partial blocks itself, so its
 * input may come in pieces of any size; SHA-1 leaves the splitting to the caller, and ComputeSha1
 * does it for a single buffer.
 */
#include "foundation/text/digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/io/read_file.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

// n must be 1 to 31; at 0 the right shift by 32 would be undefined.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Builds the word from single bytes, so neither the machine's byte order nor the alignment of p
// matters. Bytes 01 02 03 04 give 0x04030201, the order MD5 uses.
inline uint32_t LoadLE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The SHA-1 order: bytes 01 02 03 04 give 0x01020304.
inline uint32_t LoadBE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// `out` needs room for 2 * n + 1 characters.
void HexInto(char* out, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  out[2 * n] = 0;
}

// Per-round shifts and sine-derived constants of RFC 1321.
constexpr int kMd5Shift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                               14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                               4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
constexpr uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

void TMd5::Init() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  bits_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
}

// Mixes one block into the state in 64 steps. Every 16 steps the mixing function f changes, and so
// does the order g in which the block's words are taken.
void TMd5::Transform(const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = LoadLE(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Visits each of the 16 words once, in steps of five: i = 16 gives 81 & 15 = 1, and i = 17
      // gives 86 & 15 = 6.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kMd5K[i] + m[g], kMd5Shift[i]);
    a = t;
  }
  // Adding to the old state, not replacing it, chains each block to those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

// Completes a partly filled buffer first, then transforms whole blocks straight from the caller's
// memory and keeps the remainder for the next call.
void TMd5::Update(const uint8_t* data, size_t length) {
  if (data == nullptr || length == 0) return;
  // The bit count also tells how full the buffer is, so it has to be read before the new length is
  // added.
  size_t used = static_cast<size_t>((bits_ >> 3) & 63);
  bits_ += static_cast<uint64_t>(length) << 3;
  if (used != 0) {
    size_t take = 64 - used;
    if (length < take) {
      std::memcpy(buffer_ + used, data, length);
      return;
    }
    std::memcpy(buffer_ + used, data, take);
    Transform(buffer_);
    data += take;
    length -= take;
  }
  for (; length >= 64; data += 64, length -= 64) Transform(data);
  // The buffer is empty at this point, so the remainder goes to its front.
  if (length != 0) std::memcpy(buffer_, data, length);
}

void TMd5::Final(uint8_t digest[16]) {
  uint8_t length[8];
  // Saved before padding, because the Update calls below raise bits_ too.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits_ >> (8 * i));
  size_t used = static_cast<size_t>((bits_ >> 3) & 63);
  static const uint8_t kPadding[64] = {0x80};
  // Fills up to 56 bytes modulo 64, which leaves 8 for the length. With 3 bytes used it adds 53,
  // with 60 it adds 60 and runs into another block. At least one byte is added, since the 0x80
  // mark is required.
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  Update(length, 8);
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(state_[i] >> (8 * k));
  }
  // The state is now zero, not the starting values, so Init must run before the object can hash
  // again.
  std::memset(state_, 0, sizeof state_);
  std::memset(buffer_, 0, sizeof buffer_);
  bits_ = 0;
}

// Returns null when malloc fails; the 33 bytes are 32 digits and the 0.
char* Md5DigestToHex(const uint8_t digest[16]) {
  char* out = static_cast<char*>(std::malloc(33));
  if (out != nullptr) HexInto(out, digest, 16);
  return out;
}

char* ComputeMd5Hex(const void* data, int32_t length) {
  TMd5 md5;
  if (length > 0) md5.Update(static_cast<const uint8_t*>(data), static_cast<size_t>(length));
  uint8_t digest[16];
  md5.Final(digest);
  return Md5DigestToHex(digest);
}

char* ComputeFileMd5Hex(const char* path) {
  if (path == nullptr) return nullptr;
  std::FILE* f = OpenStream(path, "rb");
  if (f == nullptr) return nullptr;
  TMd5 md5;
  uint8_t piece[1024];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) md5.Update(piece, n);
  std::fclose(f);
  uint8_t digest[16];
  md5.Final(digest);
  return Md5DigestToHex(digest);
}

TSha1State Sha1Create() { return TSha1State{{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0}}; }

void Sha1ProcessBlock(TSha1State& state, const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE(block + 4 * i);
  // Stretches the 16 message words to 80, each made from four earlier ones.
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state.h[0], b = state.h[1], c = state.h[2], d = state.h[3], e = state.h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  state.h[0] += a;
  state.h[1] += b;
  state.h[2] += c;
  state.h[3] += d;
  state.h[4] += e;
}

void Sha1Finish(TSha1State& state, const uint8_t* tail, size_t tailLength, uint64_t totalLength, uint8_t out[20]) {
  if (tail == nullptr) tailLength = 0;
  for (; tailLength >= 64; tail += 64, tailLength -= 64) Sha1ProcessBlock(state, tail);
  // The zeros are the padding between the 0x80 mark and the length.
  uint8_t block[128] = {};
  if (tailLength != 0) std::memcpy(block, tail, tailLength);
  block[tailLength] = 0x80;
  // The mark and the 8 length bytes need 9 free bytes: a tail of 55 just fits into one block, a
  // tail of 56 takes two.
  size_t blocks = tailLength < 56 ? 1 : 2;
  uint64_t bits = totalLength << 3;
  // Writes the bit count backwards from the end of the last block, which makes it big-endian.
  for (int i = 0; i < 8; ++i) block[64 * blocks - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  for (size_t i = 0; i < blocks; ++i) Sha1ProcessBlock(state, block + 64 * i);
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(state.h[i] >> (24 - 8 * k));
  }
}

void ComputeSha1(const void* data, int32_t length, uint8_t out[20]) {
  size_t n = length > 0 && data != nullptr ? static_cast<size_t>(length) : 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  TSha1State state = Sha1Create();
  // Rounds down to whole blocks: 130 bytes give 128 here and a tail of 2.
  size_t whole = n & ~size_t{63};
  for (size_t i = 0; i < whole; i += 64) Sha1ProcessBlock(state, p + i);
  Sha1Finish(state, n != 0 ? p + whole : nullptr, n - whole, n, out);
}

void Sha1DigestToHex(const uint8_t digest[20], char out[41]) { HexInto(out, digest, 20); }

// ---- scramblers ----------------------------------------------------------

namespace {

// Works from a copy, as writing in place would overwrite bytes still to be read. With pattern {2,
// 0, 3, 1}, ABCD becomes CADB.
void PermuteGroup(uint8_t* group, const uint8_t pattern[4]) {
  const uint8_t old[4] = {group[0], group[1], group[2], group[3]};
  for (int k = 0; k < 4; ++k) group[k] = old[pattern[k]];
}

}  // namespace

void ScrambleTextWithSuccessors(char* text) {
  if (text == nullptr) return;
  // The length is fixed first: a byte may turn into 0 on the way.
  const size_t length = std::strlen(text);
  for (size_t i = 0; i < length; ++i) {
    // For "AB" the first byte becomes 0x41 + 0x42 + 0x35 = 0xB8 and the second 0x42 + 0 + 0x35 =
    // 0x77. The last step reads the terminator but does not change it.
    const unsigned sum = static_cast<uint8_t>(text[i]) + static_cast<uint8_t>(text[i + 1]) + kScrambleAddend;
    text[i] = static_cast<char>(static_cast<uint8_t>(sum));
  }
}

void ScrambleTextGroups(char* text) {
  if (text == nullptr) return;
  ScrambleBufferGroups(reinterpret_cast<uint8_t*>(text), static_cast<int32_t>(std::strlen(text)));
}

void ScrambleBufferGroups(uint8_t* data, int32_t length) {
  if (data == nullptr) return;
  // With 10 bytes two groups are permuted and the last 2 stay; a negative length runs no step.
  for (int32_t i = 0; i + 4 <= length; i += 4) PermuteGroup(data + i, kScrambleGroupPattern);
}

void ScrambleBufferRotatingGroups(uint8_t* data, int32_t length) {
  if (data == nullptr) return;
  // g counts the groups modulo 3, so the fourth group uses the first pattern again.
  for (int32_t i = 0, g = 0; i + 4 <= length; i += 4, g = (g + 1) % 3) {
    PermuteGroup(data + i, kScrambleRotatingPatterns[g]);
  }
}
