/*
 * Plays uncompressed RIFF wave data, integer or 32-bit float, straight from the caller's memory
 * and hands it out as 16-bit samples. Open walks the chunks, checks the format and fixes the part
 * of the buffer that holds whole frames. Read converts from read_position_ on and folds layouts
 * that need it to stereo; Seek just moves that position. The buffer is not copied, so it must
 * outlive the object.
 */
#include "audio/engine/data_source_wave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/log.h"

namespace soundengine {

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

// Built byte by byte, so the value may sit at an odd address, as chunk fields can.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Finds the chunk `id` from `offset` on. The body may be cut short by the end
// of the file; `declared` is the size the header gives.
bool FindChunk(const uint8_t* data, int64_t size, int64_t& offset, const char* id, int64_t& body, int64_t& declared) {
  while (offset + 8 <= size) {
    const uint32_t chunkSize = U32(data + offset + 4);
    if (std::memcmp(data + offset, id, 4) == 0) {
      body = offset + 8;
      declared = chunkSize;
      offset = body + chunkSize + (chunkSize & 1);
      return true;
    }
    offset += 8 + int64_t(chunkSize) + (chunkSize & 1);
  }
  return false;
}

int32_t ClampToInt32(__int128 v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

inline int16_t SampleAt(const uint8_t* p, int32_t bytes, bool isFloat) {
  switch (bytes) {
    case 1:
      // 8-bit wave samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
      // becomes 32512.
      return static_cast<int16_t>((int(p[0]) - 128) * 256);
    case 2:
      return static_cast<int16_t>(U16(p));
    case 3:
      // Little-endian, so skipping the lowest byte keeps the upper 16 bits; 32-bit integers below
      // skip two.
      return static_cast<int16_t>(U16(p + 1));
    default:
      if (isFloat) {
        float f;
        std::memcpy(&f, p, 4);
        // Out-of-range floats saturate; the conversion of a value past the
        // 16-bit range would be undefined.
        const float v = f * 32767.0f;
        // NaN is the one value unequal to itself; it would slip through both range tests below.
        if (!(v == v)) return 0;
        if (v >= 32767.0f) return 32767;
        if (v <= -32768.0f) return -32768;
        return static_cast<int16_t>(v);
      }
      return static_cast<int16_t>(U16(p + 2));
  }
}

}  // namespace

bool AudioDataSourceWave::Open(const uint8_t* data, int64_t size) {
  // Tells the two kinds of refusal apart: it ends up true when the header is sound but the coding
  // is not handled here, and false for a damaged or unplayable file.
  foreign_coding_ = false;
  if (data == nullptr || size < 30) return false;
  if (std::memcmp(data, "RIFF", 4) != 0) {
    KES_LOG(kLogError, "Error: not a RIFF file\n");
    return false;
  }
  if (std::memcmp(data + 8, "WAVE", 4) != 0) {
    KES_LOG(kLogError, "Error: RIFF file but not a wave file\n");
    return false;
  }
  int64_t offset = 12, fmt = 0, fmtSize = 0;
  if (!FindChunk(data, size, offset, "fmt ", fmt, fmtSize)) {
    KES_LOG(kLogError, "Error: wave file without a format chunk\n");
    return false;
  }
  if (fmtSize < 16 || fmt + fmtSize > size) {
    KES_LOG(kLogError, "Error: wave format chunk of %lld bytes does not fit the file\n",
            static_cast<long long>(fmtSize));
    return false;
  }
  uint16_t tag = U16(data + fmt);
  const uint16_t channels = U16(data + fmt + 2);
  const uint32_t rate = U32(data + fmt + 4);
  const uint16_t bits = U16(data + fmt + 14);
  if (tag == kTagExtensible) {
    // The coding is the first two bytes of the sub-format GUID.
    tag = fmtSize >= 40 ? U16(data + fmt + 24) : 0;
  }
  if (tag != kTagPcm && !(tag == kTagFloat && bits == 32)) {
    foreign_coding_ = true;
    return false;
  }
  if (channels == 0 || rate == 0 || rate > uint32_t(std::numeric_limits<int32_t>::max()) ||
      (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    KES_LOG(kLogError, "Error: wave file with %d channels, %u Hz and %d bits cannot be played\n", int(channels), rate,
            int(bits));
    return false;
  }
  int64_t body = 0, bodySize = 0;
  if (!FindChunk(data, size, offset, "data", body, bodySize)) {
    KES_LOG(kLogError, "Error: wave file without a data chunk\n");
    return false;
  }
  const int64_t frameBytes = int64_t(bits / 8) * channels;
  int64_t present = std::min<int64_t>(bodySize, size - body);
  // Drops a partial frame at the end: 1000 bytes of 24-bit stereo, 6 bytes a frame, become 996.
  present -= present % frameBytes;

  data_ = data + body;
  data_size_ = present;
  read_position_ = 0;
  bytes_per_sample_ = bits / 8;
  float_ = tag == kTagFloat;
  file_channels_ = channels;
  channels_ = IsDownmixedLayout(channels) ? 2 : channels;
  sample_rate_ = static_cast<int32_t>(rate);
  // The file's own layout decides first, so folding cannot hide an unsupported one. In that case
  // al_format_ is -1 although Open returns true.
  const int32_t fileFormat = ALFormatForChannels(channels, bytes_per_sample_);
  al_format_ = fileFormat == -1 ? -1 : ALFormatForChannels(channels_, bytes_per_sample_);
  return true;
}

int32_t AudioDataSourceWave::Read(uint8_t* buffer, int32_t n) {
  if (data_ == nullptr || n <= 0) return 0;
  const int64_t frameBytes = int64_t(bytes_per_sample_) * file_channels_;
  // Seek may have put the position beyond the data, so the subtraction is guarded.
  const int64_t remainingFrames = read_position_ < data_size_ ? (data_size_ - read_position_) / frameBytes : 0;
  const int64_t outFrameBytes = int64_t(channels_) * 2;
  // Input and output frames differ in size. With six channels of 24 bits folded to stereo, n =
  // 4096 gives up to 1024 frames, which take 18432 bytes from the file.
  const int64_t frames = std::min<int64_t>(n / outFrameBytes, remainingFrames);
  if (frames <= 0) return 0;
  const uint8_t* in = data_ + read_position_;
  int16_t* out = reinterpret_cast<int16_t*>(buffer);
  if (channels_ == file_channels_) {
    const int64_t samples = frames * channels_;
    switch (bytes_per_sample_) {
      case 2:
        // 16-bit samples are already in the output form on a little-endian host.
        std::memcpy(out, in, size_t(samples) * 2);
        break;
      default:
        for (int64_t i = 0; i < samples; ++i, in += bytes_per_sample_) out[i] = SampleAt(in, bytes_per_sample_, float_);
        break;
    }
  } else {
    int16_t frame[8];
    for (int64_t f = 0; f < frames; ++f, out += 2) {
      for (int32_t c = 0; c < file_channels_; ++c, in += bytes_per_sample_)
        frame[c] = SampleAt(in, bytes_per_sample_, float_);
      DownmixToStereo(frame, file_channels_, TSpeakerOrder::kWave, out);
    }
  }
  read_position_ += frames * frameBytes;
  return static_cast<int32_t>(frames * outFrameBytes);
}

int32_t AudioDataSourceWave::Seek(int32_t ms) {
  if (data_ == nullptr) return 0;
  if (ms < 0) ms = 0;
  // No upper bound: a read past the end gives 0. Rates and channel counts
  // come from the file, so the byte position saturates instead of wrapping.
  const __int128 bytes = __int128(int64_t(ms) * sample_rate_ / 1000) * bytes_per_sample_ * file_channels_;
  read_position_ = bytes > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max() : int64_t(bytes);
  return 0;
}

int32_t AudioDataSourceWave::GetPosition() {
  if (data_ == nullptr) return 0;
  // The position can be as large as the 64-bit maximum after a Seek, so the factor 1000 needs the
  // wider type. Byte 264600 from a 44100 Hz 16-bit stereo file gives 1500 again.
  return ClampToInt32(__int128(read_position_) * 1000 / sample_rate_ / file_channels_ / bytes_per_sample_);
}

int32_t AudioDataSourceWave::GetLength() {
  if (data_ == nullptr) return 0;
  return ClampToInt32(__int128(data_size_) * 1000 / sample_rate_ / file_channels_ / bytes_per_sample_);
}

std::string AudioDataSourceWave::Describe() {
  if (data_ == nullptr) return std::string();
  const double seconds = GetLength() / 1000.0;
  // Very short data can have a length of 0 ms, which must not become a divisor. One second at
  // 176400 bytes gives 1411.
  const int kbps = seconds > 0 ? static_cast<int>(double(data_size_) / seconds / 1000.0 * 8.0) : 0;
  char line[160];
  std::snprintf(line, sizeof line, "WAV %d-Bit %s %dHz Channels:%d %.2fs %dkb/s", bytes_per_sample_ * 8,
                float_ ? "Float" : "Signed", sample_rate_, file_channels_, seconds, kbps);
  return line;
}

}  // namespace soundengine
