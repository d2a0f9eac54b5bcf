/*
 * Opens sound files held in memory and brings multichannel samples down to stereo. Leading bytes
 * pick the decoder, and a decoder is handed out only once its Open has succeeded. The fold runs
 * from channel count and speaker order to a speaker table, from each speaker to a pair of side
 * weights, and ends in scaled 16-bit output. No state is kept between calls.
 */
#include "audio/engine/audio_data_source.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <cmath>
#include <cstring>

#include "audio/engine/data_source_ffmpeg.h"
#include "audio/engine/data_source_opus.h"
#include "audio/engine/data_source_vorbis.h"
#include "audio/engine/data_source_wave.h"

namespace soundengine {

// Sample size matters only for one and two channels; the larger layouts map to 16-bit formats
// whatever bytesPerSample says.
int32_t ALFormatForChannels(int32_t channels, int32_t bytesPerSample) {
  // The header's values are the ones OpenAL Soft gives for these names; the
  // engine keeps OpenAL itself out of the decoders.
  switch (channels) {
    case 1:
      return bytesPerSample == 4 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_MONO16;
    case 2:
      return bytesPerSample == 4 ? AL_FORMAT_STEREO_FLOAT32 : AL_FORMAT_STEREO16;
    case 4:
      return AL_FORMAT_QUAD16;
    case 6:
      return AL_FORMAT_51CHN16;
    case 7:
      return AL_FORMAT_61CHN16;
    case 8:
      return AL_FORMAT_71CHN16;
    default:
      return -1;
  }
}

std::unique_ptr<AudioDataSource> CreateDataSource(const uint8_t* data, int64_t size) {
  if (data == nullptr || size < 0) return nullptr;
  auto starts = [&](const char* magic) { return size >= 4 && std::memcmp(data, magic, 4) == 0; };
  std::unique_ptr<AudioDataSource> source;
  if (starts("RIFF")) {
    auto wave = std::make_unique<AudioDataSourceWave>();
    if (wave->Open(data, size)) return wave;
    // FFmpeg gets a RIFF file only when the wave reader reports a foreign coding; other failures
    // end here.
    if (!wave->HasForeignCoding()) return nullptr;
    source = std::make_unique<AudioDataSourceFFMPEG>();
  } else if (starts("OggS")) {
    // An Ogg page header with one segment takes 28 bytes, so byte 28 starts the first packet: 'O'
    // of "OpusHead", where a Vorbis packet starts with 1.
    if (size > 28 && data[28] == 'O') {
      source = std::make_unique<AudioDataSourceOggOpus>();
    } else {
      source = std::make_unique<AudioDataSourceOggVorbis>();
    }
  } else {
    source = std::make_unique<AudioDataSourceFFMPEG>();
  }
  if (!source->Open(data, size)) return nullptr;
  return source;
}

namespace {

enum TSpeaker { kFL, kFR, kFC, kLFE, kBL, kBR, kSL, kSR, kBC };

struct TFold {
  float left;
  float right;
};

TFold FoldOf(TSpeaker s) {
  // 1/sqrt(2), about -3 dB, which spreads the centre over both sides at equal power.
  constexpr float k = 0.70710678f;
  switch (s) {
    case kFL:
      return {1, 0};
    case kFR:
      return {0, 1};
    case kFC:
      return {k, k};
    case kLFE:
      return {0, 0};
    case kBL:
    case kSL:
      return {k, 0};
    case kBR:
    case kSR:
      return {0, k};
    case kBC:
      return {0.5f, 0.5f};
  }
  return {0, 0};
}

// Speakers in file order; null for layouts that are not folded.
const TSpeaker* SpeakersOf(int32_t channels, TSpeakerOrder order) {
  static constexpr TSpeaker kWave4[] = {kFL, kFR, kBL, kBR};
  static constexpr TSpeaker kWave6[] = {kFL, kFR, kFC, kLFE, kBL, kBR};
  static constexpr TSpeaker kWave7[] = {kFL, kFR, kFC, kLFE, kBC, kSL, kSR};
  static constexpr TSpeaker kWave8[] = {kFL, kFR, kFC, kLFE, kBL, kBR, kSL, kSR};
  static constexpr TSpeaker kVorbis4[] = {kFL, kFR, kBL, kBR};
  static constexpr TSpeaker kVorbis6[] = {kFL, kFC, kFR, kBL, kBR, kLFE};
  static constexpr TSpeaker kVorbis7[] = {kFL, kFC, kFR, kSL, kSR, kBC, kLFE};
  static constexpr TSpeaker kVorbis8[] = {kFL, kFC, kFR, kSL, kSR, kBL, kBR, kLFE};
  const bool wave = order == TSpeakerOrder::kWave;
  switch (channels) {
    case 4:
      return wave ? kWave4 : kVorbis4;
    case 6:
      return wave ? kWave6 : kVorbis6;
    case 7:
      return wave ? kWave7 : kVorbis7;
    case 8:
      return wave ? kWave8 : kVorbis8;
    default:
      return nullptr;
  }
}

// Rounds to nearest, halves away from zero, then clamps: 40000 becomes 32767.
int16_t Saturate(float v) {
  const long r = std::lround(v);
  return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

}  // namespace

// Asking for the wave order is enough, since both orders have tables for the same channel counts.
bool IsDownmixedLayout(int32_t channels) { return SpeakersOf(channels, TSpeakerOrder::kWave) != nullptr; }

void DownmixToStereo(const int16_t* in, int32_t channels, TSpeakerOrder order, int16_t* outLeftRight) {
  const TSpeaker* speakers = SpeakersOf(channels, order);
  if (speakers == nullptr) {
    outLeftRight[0] = outLeftRight[1] = 0;
    return;
  }
  // Each side is scaled by the sum of its weights, so a full-scale signal on
  // every speaker cannot clip.
  float left = 0, right = 0, leftSum = 0, rightSum = 0;
  for (int32_t i = 0; i < channels; ++i) {
    const TFold f = FoldOf(speakers[i]);
    left += f.left * in[i];
    right += f.right * in[i];
    leftSum += f.left;
    rightSum += f.right;
  }
  // For six channels a side's weights sum to 1 + 0.7071 + 0.7071 = 2.4142, so 32767 on the front
  // left alone gives 13573. Each table has both front speakers, so neither sum is zero.
  outLeftRight[0] = Saturate(left / leftSum);
  outLeftRight[1] = Saturate(right / rightSum);
}

}  // namespace soundengine
