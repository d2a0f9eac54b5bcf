/*
 * Supplies the file and container tests with whole-file reading and writing, repeatable test bytes
 * and big-endian numbers. File names are handled as POSIX paths here and widened only for the
 * engine.
 */
#include "foundation/support/container_fixtures.h"

#include <cstdio>
#include <stdexcept>

namespace container_fixtures {

TString TempDir::Path(const std::string& name) const { return container_fixtures::Wide(Posix(name)); }

void WriteBytes(const std::string& posixPath, const Bytes& bytes) {
  FILE* f = std::fopen(posixPath.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + posixPath);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A file that cannot be opened gives the same empty result as an empty file.
Bytes ReadBytes(const std::string& posixPath) {
  Bytes out;
  FILE* f = std::fopen(posixPath.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

Bytes MakeBytes(size_t n, uint32_t seed, bool text) {
  Bytes out(n);
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The text has 12 characters, so the remainder never reaches its terminator.
    out[i] = text ? uint8_t("abcdefgh ij\n"[x % 12]) : uint8_t(x >> 24);
  }
  return out;
}

TString Wide(const std::string& ascii) {
  TString out;
  // The step through uint8_t prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (char c : ascii) out += char16_t(uint8_t(c));
  return out;
}

uint32_t BE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void PutBE32(Bytes& out, size_t at, uint32_t v) {
  // Writing at offset 4 of an empty buffer grows it to 8 bytes, the first four zero.
  if (out.size() < at + 4) out.resize(at + 4);
  out[at] = uint8_t(v >> 24);
  out[at + 1] = uint8_t(v >> 16);
  out[at + 2] = uint8_t(v >> 8);
  out[at + 3] = uint8_t(v);
}

}  // namespace container_fixtures
