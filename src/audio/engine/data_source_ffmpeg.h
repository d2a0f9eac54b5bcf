#pragma once
// Every other sound file (MP3, FLAC, AAC, the RIFF codings the wave reader
// does not know ...) through FFmpeg, reading from memory and delivered at
// 48000 Hz, mono for mono streams and stereo for everything else.
#include <memory>

#include "audio/engine/audio_data_source.h"

namespace soundengine {

class AudioDataSourceFFMPEG : public AudioDataSource {
 public:
  AudioDataSourceFFMPEG();
  ~AudioDataSourceFFMPEG() override;

  bool Open(const uint8_t* data, int64_t size) override;
  int32_t Seek(int32_t ms) override;
  int32_t GetPosition() override;
  int32_t GetLength() override;
  int32_t Read(uint8_t* buffer, int32_t n) override;
  std::string Describe() override;

  // The memory callbacks of the I/O context.
  int CallbackRead(uint8_t* out, int size);
  int64_t CallbackSeek(int64_t offset, int whence);

 private:
  struct TState;

  // Appends the converted samples of the frame just decoded (or, with no
  // frame, what the resampler still holds) to the bytes not yet delivered.
  // False on a conversion failure that ends the stream.
  bool Convert(bool flushResampler);
  void Close();

  std::unique_ptr<TState> state_;
};

}  // namespace soundengine
