#pragma once
// OpenAL Soft for the audio tests: a configuration written at start (the
// library reads it once, at its first call), a device with a context that
// offers four auxiliary sends, and the wave writer's output read back.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/audio_bus.h"

namespace audiotest {

// Writes the configuration into `folder` and points OpenAL Soft at it:
// "null" plays into nothing, "wave" writes stereo 32-bit floats at 44100 Hz
// (no HRTF) to WaveOutputPath(). Call before the first OpenAL call.
void UseOpenALDriver(const std::string& driver, const std::string& folder);
const std::string& WaveOutputPath();

// A device and a current context while alive; ok is false when OpenAL Soft
// could not open them.
class TALDevice {
 public:
  TALDevice();
  ~TALDevice();
  TALDevice(const TALDevice&) = delete;
  TALDevice& operator=(const TALDevice&) = delete;
  // Closes now; the wave writer finishes its file.
  void Close();
  bool ok = false;

 private:
  void* device_ = nullptr;
  void* context_ = nullptr;
};

// The wave writer's samples, interleaved stereo; empty when unreadable.
std::vector<float> ReadWaveOutput();

// A bus that renders `level` in every float, `total` floats in all.
class TConstantBus : public soundengine::AudioBus {
 public:
  TConstantBus(float level, int32_t total) : level_(level), left_(total) {}
  int32_t Render(float* out, int32_t count) override;
  void RefreshInputs() override {}

 private:
  float level_;
  int32_t left_;
};

// Stereo channel `channel` of interleaved frames.
std::vector<float> Channel(const std::vector<float>& frames, int32_t channel);
float Peak(const std::vector<float>& samples);

}  // namespace audiotest
