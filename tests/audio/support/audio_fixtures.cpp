/*
 * Builds WAV data in memory field by field, and locates, measures and re-checksums the pages of
 * Ogg data, so that tests can feed a decoder both well-formed and altered input. FormatBody makes
 * the body of a format chunk, RiffWave wraps chunks into a file, and SimpleWave joins the two. The
 * other public Ogg helpers work from the page list of OggPages, which is scanned afresh on each
 * call and holds plain offsets into the bytes. DecodeAll drains a source into 16-bit samples that
 * Rms and RmsDifference reduce to one number.
 */
#include "audio/support/audio_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace audiotest {

namespace {
// Low byte first, as RIFF wants; bits above the 16th are dropped, so 0x12345 is stored as 45 23.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
}  // namespace

Bytes FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subTag) {
  Bytes b;
  // Bytes per frame over all channels: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate
  // of 176400.
  const uint32_t block = uint32_t(channels) * (bits / 8);
  Put16(b, subTag != 0 ? 0xFFFE : tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * block);
  Put16(b, block);
  Put16(b, bits);
  if (subTag != 0) {
    // The 22 bytes are 2 of valid bits, 4 of mask, 2 of sub-format and the 14 below; with this
    // size field and the 16 basic bytes the body is 40 long.
    Put16(b, 22);    // extension size
    Put16(b, bits);  // valid bits
    Put32(b, 0);     // channel mask
    Put16(b, subTag);
    static const uint8_t kGuidRest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), kGuidRest, kGuidRest + 14);
  }
  return b;
}

Bytes RiffWave(const std::vector<TChunk>& chunks) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const TChunk& c : chunks) {
    body.insert(body.end(), c.id.begin(), c.id.end());
    // A declared size changes this field alone: the body is still written whole, and the padding
    // and the outer RIFF size follow the real bytes.
    Put32(body, c.declaredSize < 0 ? uint32_t(c.body.size()) : uint32_t(c.declaredSize));
    body.insert(body.end(), c.body.begin(), c.body.end());
    // The pad byte is left out of the chunk's own size but counted in the RIFF size: a 3-byte body
    // says 3 and takes up 4.
    if (c.body.size() & 1) body.push_back(0);
  }
  Bytes riff = {'R', 'I', 'F', 'F'};
  Put32(riff, uint32_t(body.size()));
  riff.insert(riff.end(), body.begin(), body.end());
  return riff;
}

Bytes SimpleWave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& samples) {
  return RiffWave({{"fmt ", FormatBody(tag, channels, rate, bits)}, {"data", samples}});
}

std::vector<int16_t> Tone(int32_t frames, int32_t channels, int32_t rate, double freq, double amplitude) {
  std::vector<int16_t> out(size_t(frames) * size_t(channels));
  for (int32_t f = 0; f < frames; ++f) {
    for (int32_t c = 0; c < channels; ++c) {
      // The cast keeps the value only while the amplitude fits 16 bits, at most 32767.
      out[size_t(f) * channels + c] =
          int16_t(std::lround(amplitude * std::sin(2 * M_PI * freq * (c + 1) * f / double(rate))));
    }
  }
  return out;
}

Bytes AsBytes(const std::vector<int16_t>& samples) {
  Bytes b;
  b.reserve(samples.size() * 2);
  for (int16_t s : samples) Put16(b, uint16_t(s));
  return b;
}

bool RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {

// Byte 26 of a page counts its segments and the table from byte 27 gives their sizes: segments of
// 255 and 10 make 27 + 2 + 265 = 294. A result of 0 means that the header, table or body would run
// past the end. The "OggS" pattern is left to the caller to check.
size_t OggPageLength(const Bytes& file, size_t at) {
  if (at + 27 > file.size()) return 0;
  const size_t segments = file[at + 26];
  if (at + 27 + segments > file.size()) return 0;
  size_t length = 27 + segments;
  for (size_t i = 0; i < segments; ++i) length += file[at + 27 + i];
  return at + length <= file.size() ? length : 0;
}

// Ogg's CRC-32: polynomial 0x04C11DB7, not reflected, starting at 0.
uint32_t OggChecksum(const uint8_t* p, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint32_t(p[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

}  // namespace

std::vector<size_t> OggPages(const Bytes& file) {
  std::vector<size_t> pages;
  for (size_t at = 0; at + 4 <= file.size();) {
    const size_t length = std::equal(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + 4), "OggS")
                              ? OggPageLength(file, at)
                              : 0;
    if (length == 0) {
      // Moving on by a single byte finds the next page after junk or a cut-off page. A whole page
      // is jumped over instead, so "OggS" inside its body is not taken for a page.
      ++at;
      continue;
    }
    pages.push_back(at);
    at += length;
  }
  return pages;
}

void FixOggChecksums(Bytes& file) {
  for (size_t at : OggPages(file)) {
    // The checksum covers the page with its own field, bytes 22 to 25, set to zero, so clearing
    // must come before the computation.
    std::fill(file.begin() + std::ptrdiff_t(at + 22), file.begin() + std::ptrdiff_t(at + 26), uint8_t(0));
    const uint32_t crc = OggChecksum(file.data() + at, OggPageLength(file, at));
    for (int i = 0; i < 4; ++i) file[at + 22 + size_t(i)] = uint8_t(crc >> (8 * i));
  }
}

Bytes PackagedSound(const std::string& name) {
  return ReadBytes("/usr/share/sounds/freedesktop/stereo/" + name + ".oga");
}

TSetupHeader FindVorbisSetupHeader(const Bytes& file) {
  const std::vector<size_t> pages = OggPages(file);
  const uint8_t tag[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
  if (pages.size() < 3) return {};
  // The search starts at the second page because the first one carries the identification header.
  // Packet type 5 marks the setup header.
  const auto at = std::search(file.begin() + std::ptrdiff_t(pages[1]), file.end(), tag, tag + sizeof tag);
  if (at == file.end()) return {};
  const size_t start = size_t(at - file.begin());
  // Header pages have a granule position of 0; the first other page is audio.
  for (size_t page : pages) {
    const auto granule = file.begin() + std::ptrdiff_t(page + 6);
    if (page > start && !std::all_of(granule, granule + 8, [](uint8_t b) { return b == 0; })) return {start, page};
  }
  return {};
}

bool InOggPageHeader(const Bytes& file, size_t at) {
  for (size_t page : OggPages(file))
    if (at >= page && at < page + 27 + file[page + 26]) return true;
  return false;
}

std::vector<int16_t> DecodeAll(soundengine::AudioDataSource& source, int32_t chunk, int32_t* lastResult) {
  std::vector<int16_t> out;
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  for (;;) {
    // Sizes are in bytes, two per sample. A short read is kept and then ends the loop, so
    // `lastResult` can be positive at the end; zero or a negative result adds nothing.
    const int32_t got = source.Read(buffer.data(), chunk);
    if (lastResult != nullptr) *lastResult = got;
    if (got <= 0) break;
    const auto* s = reinterpret_cast<const int16_t*>(buffer.data());
    out.insert(out.end(), s, s + got / 2);
    if (got < chunk) break;
  }
  return out;
}

// On interleaved stereo, stride 2 with offset 1 compares the second channel alone. The stride must
// not be 0, or the loop would not advance. With nothing to compare the result is 0, the same as
// for equal signals, so check lengths separately.
double RmsDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t stride, size_t offset) {
  const size_t n = std::min(a.size(), b.size());
  double sum = 0;
  size_t count = 0;
  for (size_t i = offset; i < n; i += stride, ++count) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
  return count ? std::sqrt(sum / double(count)) : 0;
}

double Rms(const std::vector<int16_t>& a, size_t stride, size_t offset) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = offset; i < a.size(); i += stride, ++count) sum += double(a[i]) * double(a[i]);
  return count ? std::sqrt(sum / double(count)) : 0;
}

}  // namespace audiotest
