#pragma once
// MD5 (RFC 1321) and SHA-1 (FIPS 180-1) over byte buffers, with their
// lower-case hexadecimal text forms.
#include <cstddef>
#include <cstdint>

// Incremental MD5.
class TMd5 {
 public:
  TMd5() { Init(); }
  void Init();
  void Update(const uint8_t* data, size_t length);
  // Pads, writes the 16-byte digest and clears the working state.
  void Final(uint8_t digest[16]);

 private:
  void Transform(const uint8_t block[64]);
  uint32_t state_[4];
  uint64_t bits_;
  uint8_t buffer_[64];
};

// The 32-character hex digest of a buffer, allocated with malloc (release it
// with free). A negative length counts as 0.
char* ComputeMd5Hex(const void* data, int32_t length);
// The same for a whole file read in pieces of 1024 bytes; null when the
// file cannot be opened. A read error ends the digest early.
char* ComputeFileMd5Hex(const char* path);
// 16 digest bytes as a malloc'd 32-character text.
char* Md5DigestToHex(const uint8_t digest[16]);

// Incremental SHA-1: Sha1Create, Sha1ProcessBlock per 64 bytes, then
// Sha1Finish with the remaining bytes and the total message length.
struct TSha1State {
  uint32_t h[5];
};
TSha1State Sha1Create();
void Sha1ProcessBlock(TSha1State& state, const uint8_t block[64]);
// `tail` holds the bytes after the last processed block (complete blocks in
// it are processed too); totalLength is the whole message in bytes.
void Sha1Finish(TSha1State& state, const uint8_t* tail, size_t tailLength, uint64_t totalLength, uint8_t out[20]);

// A negative length counts as 0. Inputs of any size give the standard
// digest (the bit count is 64-bit).
void ComputeSha1(const void* data, int32_t length, uint8_t out[20]);
// 40 lower-case hex characters and a terminating 0.
void Sha1DigestToHex(const uint8_t digest[20], char out[41]);

// Small in-place byte scramblers. Nothing depends on their exact output;
// each changes the bytes where they lie and leaves the length alone.
//
// Every byte of a 0-terminated text becomes itself plus its successor plus
// kScrambleAddend (modulo 256), left to right, so each byte adds its
// successor's original value; the last byte's successor is the terminator.
// A result byte may be 0. A null text is left alone.
constexpr uint8_t kScrambleAddend = 0x35;
void ScrambleTextWithSuccessors(char* text);
// The bytes of each complete group of four change places by one fixed
// pattern (new byte k is old byte kScrambleGroupPattern[k]); the last one to
// three bytes stay. The text form stops at the terminator.
constexpr uint8_t kScrambleGroupPattern[4] = {2, 0, 3, 1};
void ScrambleTextGroups(char* text);
void ScrambleBufferGroups(uint8_t* data, int32_t length);
// The same with a pattern that moves on with every group: group g uses
// kScrambleRotatingPatterns[g % 3]. A negative length counts as 0.
constexpr uint8_t kScrambleRotatingPatterns[3][4] = {{1, 3, 0, 2}, {3, 2, 1, 0}, {2, 3, 0, 1}};
void ScrambleBufferRotatingGroups(uint8_t* data, int32_t length);
