#pragma once
// Ogg Opus files through opusfile, reading from memory; always 48000 Hz.
#include "audio/engine/audio_data_source.h"

struct OggOpusFile;

namespace soundengine {

class AudioDataSourceOggOpus : public AudioDataSource {
 public:
  ~AudioDataSourceOggOpus() override;

  bool Open(const uint8_t* data, int64_t size) override;
  int32_t Seek(int32_t ms) override;
  int32_t GetPosition() override;
  int32_t GetLength() override;
  int32_t Read(uint8_t* buffer, int32_t n) override;
  std::string Describe() override;

 private:
  OggOpusFile* file_ = nullptr;
  int32_t file_channels_ = 0;
  // A decoder error met after some samples were delivered; the next Read
  // returns it.
  int32_t pending_error_ = 0;
  // Set by the first failed read or seek other than a gap in the data; from
  // then on reads give the end and seeks do nothing, as for Vorbis.
  bool dead_ = false;
};

}  // namespace soundengine
