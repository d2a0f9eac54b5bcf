#pragma once
// RIFF/WAVE files with integer samples of 8, 16, 24 or 32 bits or 32-bit
// floats, read straight from the file bytes.
#include "audio/engine/audio_data_source.h"

namespace soundengine {

class AudioDataSourceWave : public AudioDataSource {
 public:
  bool Open(const uint8_t* data, int64_t size) override;
  int32_t Seek(int32_t ms) override;
  int32_t GetPosition() override;
  int32_t GetLength() override;
  int32_t Read(uint8_t* buffer, int32_t n) override;
  std::string Describe() override;

  // After a failed Open: the file is a sound wave, but in a coding this
  // reader does not know (ADPCM, mu-law, 64-bit floats ...).
  bool HasForeignCoding() const { return foreign_coding_; }

 private:
  bool float_ = false;
  bool foreign_coding_ = false;
  // Channels in the file; channels_ is what Read delivers (two for the
  // folded layouts).
  int32_t file_channels_ = 0;
};

}  // namespace soundengine
