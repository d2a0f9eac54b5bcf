/*
 * Shared groundwork for picture decoders. The base class answers false for operations that a
 * format does not override. Around it stand helpers to unmask scrambled headers, check and clear
 * the target picture, premultiply alpha and read a file to its end. TByteReader serves small reads
 * from a block, which puts the file's own position ahead of the reader's.
 */
#include "pictures/picture_format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "pictures/picture_mem.h"

TPictureFormat::~TPictureFormat() = default;

bool TPictureFormat::ReadHeaderFromMemory(const uint8_t*, size_t, int32_t&, int32_t&) { return false; }

bool TPictureFormat::DecodeFromMemory(TPictureMEM&) { return false; }

bool TPictureFormat::Save(const TString&, TPictureMEM&, int32_t, int32_t, int32_t, bool) { return false; }

TString ScrambledHeaderKey(const TFile& file) {
  if (!file.IsHeaderScrambled()) return TString();
  return GetName(file.GetFileName());
}

void DescrambleHeaderBytes(uint8_t* bytes, size_t count, int64_t fileOffset, const TString& key) {
  // Only the overlap with the scrambled window is changed. The mask is built for the whole window,
  // so a block that starts inside it still gets the mask bytes of its own offsets.
  const int64_t from = std::max<int64_t>(fileOffset, kScrambledHeaderStart);
  const int64_t to = std::min<int64_t>(fileOffset + int64_t(count), kScrambledHeaderStart + kScrambledHeaderBytes);
  if (from >= to) return;
  uint8_t mask[kScrambledHeaderBytes] = {};
  ApplyPasswordXorBytes(mask, kScrambledHeaderBytes, key);
  for (int64_t at = from; at < to; ++at) bytes[at - fileOffset] ^= mask[at - kScrambledHeaderStart];
}

bool CheckDecodeTarget(const TPictureMEM& picture, int32_t width, int32_t height, const char* format) {
  // The size must match exactly; a larger buffer is refused too.
  if (picture.GetPixels() && picture.GetBytesPerPixel() == 4 && picture.GetPixelWidth() == width &&
      picture.GetPixelHeight() == height)
    return true;
  KES_LOG(kLogError, "%s image of %dx%d pixels does not fit its buffer of %dx%d pixels with %d bytes each", format,
          width, height, picture.GetPixelWidth(), picture.GetPixelHeight(), picture.GetBytesPerPixel());
  return false;
}

void ClearPixels(TPictureMEM& picture) {
  if (picture.GetPixels()) std::memset(picture.GetPixels(), 0, size_t(picture.GetPixelBufferSize()));
}

void PremultiplyRgba(uint8_t* p, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time in 16-bit lanes, with the same rounding as below.
  // The alpha lanes are multiplied by 255, which the rounding maps back to
  // alpha itself; four opaque pixels are left as they are (backgrounds are
  // mostly opaque).
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i alphaFactor = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  const __m128i opaque = _mm_set1_epi8(-1);
  const auto half = [&](__m128i lanes) {
    // Copies each pixel's alpha to its four lanes, then puts 255 in the alpha lane itself.
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    alpha = _mm_or_si128(_mm_andnot_si128(alphaLanes, alpha), alphaFactor);
    // The largest product, 65025, and the largest sum after it, 65025 + 254 + 1 = 65280, both fit
    // an unsigned 16-bit lane.
    const __m128i t = _mm_mullo_epi16(lanes, alpha);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), one), 8);
  };
  for (; i + 4 <= count; i += 4, p += 16) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // 0x8888 selects the alpha byte of each of the four pixels.
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(pixels, opaque)) & 0x8888) == 0x8888) continue;
    const __m128i low = half(_mm_unpacklo_epi8(pixels, zero));
    const __m128i high = half(_mm_unpackhi_epi8(pixels, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(low, high));
  }
#endif
  // Handles the last pixels, up to three after the SSE2 loop, or all of them without SSE2.
  for (; i < count; ++i, p += 4) {
    const uint32_t a = p[3];
    // t / 255 for every t = c * a up to 255 * 255, without a division.
    for (int c = 0; c < 3; ++c) {
      const uint32_t t = uint32_t(p[c]) * a;
      // Rounds down: 200 at alpha 128 gives t = 25600, then (25600 + 1 + 100) >> 8 = 100.
      p[c] = uint8_t((t + 1 + (t >> 8)) >> 8);
    }
  }
}

bool ReadRestOfFile(TFile& file, std::vector<uint8_t>& out) {
  out.clear();
  const int64_t limit = file.GetSizeLimit();
  // A negative limit means that the size is unknown, and the file is then read block by block.
  const int64_t left = limit < 0 ? -1 : limit - file.GetPosition();
  if (left > int64_t(INT32_MAX)) return false;
  if (left >= 0) {
    // The size is known: one block, read whole.
    out.resize(size_t(left));
    int64_t got = 0;
    while (got < left) {
      int32_t n = file.Read(out.data() + got, uint32_t(left - got));
      if (n <= 0) break;
      got += n;
    }
    // A file that ends early gives false, with out still at its full size.
    return got == left;
  }
  uint8_t block[65536];
  for (;;) {
    int32_t n = file.Read(block, sizeof block);
    if (n <= 0) break;
    if (out.size() + size_t(n) > size_t(INT32_MAX)) return false;
    out.insert(out.end(), block, block + n);
  }
  return true;
}

// Overwrites the block, so it is called only once every byte of it is used. End of file and a read
// error both return false.
bool TByteReader::Fill() {
  int32_t n = file_.Read(block_, sizeof block_);
  at_ = 0;
  end_ = n > 0 ? size_t(n) : 0;
  return end_ > 0;
}

// Takes off the bytes read ahead: a file at 1000 with 300 unread bytes gives 700.
int64_t TByteReader::Position() const { return file_.GetPosition() - int64_t(end_ - at_); }

// On failure the bytes before the end are already copied and consumed.
bool TByteReader::Read(uint8_t* out, size_t count) {
  while (count > 0) {
    if (at_ == end_ && !Fill()) return false;
    size_t n = std::min(count, end_ - at_);
    std::memcpy(out, block_ + at_, n);
    at_ += n;
    out += n;
    count -= n;
  }
  return true;
}

// Moves forward by reading, without a seek.
bool TByteReader::Skip(size_t count) {
  while (count > 0) {
    if (at_ == end_ && !Fill()) return false;
    size_t n = std::min(count, end_ - at_);
    at_ += n;
    count -= n;
  }
  return true;
}
