#pragma once
// Decoders of sound files held in memory: each turns one file into
// interleaved signed 16-bit samples, seeks, and reports position and length
// in milliseconds. The bytes belong to the sound-file cache; a data source
// never owns or changes them.
#include <cstdint>
#include <memory>
#include <string>

namespace soundengine {

class AudioDataSource {
 public:
  AudioDataSource() = default;
  virtual ~AudioDataSource() = default;
  AudioDataSource(const AudioDataSource&) = delete;
  AudioDataSource& operator=(const AudioDataSource&) = delete;

  virtual bool Open(const uint8_t* data, int64_t size) = 0;
  // Always 0.
  virtual int32_t Seek(int32_t ms) = 0;
  virtual int32_t GetPosition() = 0;
  virtual int32_t GetLength() = 0;
  // Bytes written (at most n); negative is a decoder error.
  virtual int32_t Read(uint8_t* buffer, int32_t n) = 0;
  // One line; empty when not open.
  virtual std::string Describe() = 0;

  // What Read delivers.
  int32_t GetChannels() const { return channels_; }
  int32_t GetSampleRate() const { return sample_rate_; }
  int32_t GetALFormat() const { return al_format_; }

 protected:
  int64_t data_size_ = 0;
  int64_t read_position_ = 0;
  int32_t channels_ = 0;
  int32_t sample_rate_ = 0;
  int32_t al_format_ = 0;
  const uint8_t* data_ = nullptr;
  int32_t bytes_per_sample_ = 0;
};

// The OpenAL buffer format of a sample layout, -1 when OpenAL has none.
int32_t ALFormatForChannels(int32_t channels, int32_t bytesPerSample);

// Picks the decoder by the first bytes ("RIFF", "OggS" with an Opus or a
// Vorbis head, anything else through FFmpeg) and opens it; null when the
// file cannot be opened. A RIFF file in a coding the wave reader does not
// know goes on to FFmpeg.
std::unique_ptr<AudioDataSource> CreateDataSource(const uint8_t* data, int64_t size);

// Files with more than two channels are delivered as stereo; this folds one
// frame of `channels` 16-bit samples in the given speaker order into two.
enum class TSpeakerOrder { kWave, kVorbis };
void DownmixToStereo(const int16_t* in, int32_t channels, TSpeakerOrder order, int16_t* outLeftRight);
// True for the channel counts that are folded (4, 6, 7, 8).
bool IsDownmixedLayout(int32_t channels);

}  // namespace soundengine
