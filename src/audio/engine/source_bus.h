#pragma once
// The source bus: one sound file through a data source, resampled to the
// engine rate by the pitch, through the low- and high-pass shelves and the
// four-band equaliser.
#include "audio/engine/audio_bus.h"
#include "audio/engine/audio_data_source.h"
#include "audio/engine/dsp/biquad.h"

class TMemoryFile;

namespace soundengine {

class AudioSourceBus : public AudioBus {
 public:
  ~AudioSourceBus() override;

  int32_t Render(float* out, int32_t count) override;
  void RefreshInputs() override {}
  void WriteSettings(rapidjson::Value& object, std::vector<TObjectId>& ids, TJsonAllocator& allocator) override;
  void ReadSettings(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db) override;
  std::unique_ptr<AudioBus> Clone() const override;
  void Seek(double seconds) override;
  std::string Describe() override;

  // Binds a file (a game file name, UTF-8) on a bus that has none yet.
  // Without the file, or when it does not decode as mono or stereo, the bus
  // renders nothing.
  void SetFile(const std::string& fileName);
  // Up to count samples (interleaved by the source's channels), looping as
  // the bus says; the rest of the buffer is cleared. Returns samples read.
  int32_t ReadSamples(float* buffer, int32_t count);
  int32_t ReadPcm16(int16_t* buffer, int32_t count);

  const std::string& GetFileName() const { return file_name_; }
  AudioDataSource* GetDataSource() const { return source_.get(); }
  // The file's bytes held in memory; null without a file.
  const TMemoryFile* GetMemoryFile() const { return file_; }

  bool monoOutput = false;

 private:
  // The looping read into int16 samples.
  int32_t ReadLooping(int16_t* buffer, int32_t count);

  // Per kind and channel: low-pass shelf, high-pass shelf, equaliser low
  // shelf, mid-1, mid-2, high shelf.
  ALfilterState filters_[6][2];
  int32_t active_filters_ = 0;
  std::unique_ptr<AudioDataSource> source_;
  TMemoryFile* file_ = nullptr;
  std::string file_name_;
  bool two_frame_history_ = false;
  bool first_block_ = true;
  float saved_[4] = {0, 0, 0, 0};
  // The 16-bit samples of one read before they become floats.
  std::array<int16_t, 2080> pcm_{};
};

}  // namespace soundengine
