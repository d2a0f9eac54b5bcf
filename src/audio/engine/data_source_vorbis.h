#pragma once
// Ogg Vorbis files through vorbisfile, reading from memory.
#include "audio/engine/audio_data_source.h"

struct OggVorbis_File;

namespace soundengine {

class AudioDataSourceOggVorbis : public AudioDataSource {
 public:
  ~AudioDataSourceOggVorbis() override;

  bool Open(const uint8_t* data, int64_t size) override;
  int32_t Seek(int32_t ms) override;
  int32_t GetPosition() override;
  int32_t GetLength() override;
  int32_t Read(uint8_t* buffer, int32_t n) override;
  std::string Describe() override;

  // The memory callbacks of vorbisfile.
  size_t CallbackRead(void* out, size_t elementSize, size_t count);
  int CallbackSeek(int64_t offset, int whence);
  long CallbackTell() const { return static_cast<long>(read_position_); }

 private:
  int32_t ReadFolded(uint8_t* buffer, int32_t n);

  OggVorbis_File* file_ = nullptr;
  int32_t file_channels_ = 0;
  // A decoder error met after some samples were delivered; the next Read
  // returns it.
  int32_t pending_error_ = 0;
  // Set by the first failed read or seek other than a gap in the data:
  // vorbisfile may then hold a half-made decoder that divides by zero on the
  // next packet (a damaged setup header does that after any seek), so from
  // then on reads give the end and seeks do nothing.
  bool dead_ = false;
};

}  // namespace soundengine
