/*
 * Points OpenAL Soft at a generated configuration, opens a device with a current context, and
 * reads back the sound that the wave driver wrote. UseOpenALDriver has to run before the library
 * is first used, and it also sets the shared path that ReadWaveOutput opens. Channel and Peak then
 * measure the samples read.
 */
#include "audio/support/openal_device.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/engine/openal.h"

namespace audiotest {

namespace {
std::string g_wavePath;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
}  // namespace

void UseOpenALDriver(const std::string& driver, const std::string& folder) {
  g_wavePath = folder + "/openal-output.wav";
  const std::string conf = folder + "/alsoft.conf";
  std::ofstream out(conf);
  // Stereo and float32 are what the readers below rely on: ReadWaveOutput copies raw floats and
  // Channel steps two per frame.
  out << "drivers = " << driver << "\nchannels = stereo\nsample-type = float32\nfrequency = 44100\nhrtf = false\n"
      << "sends = 4\n[wave]\nfile = " << g_wavePath << "\n";
  out.close();
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  setenv("ALSOFT_DRIVERS", driver.c_str(), 1);
}

const std::string& WaveOutputPath() { return g_wavePath; }

TALDevice::TALDevice() {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (device == nullptr) return;
  const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 4, 0};
  ALCcontext* context = alcCreateContext(device, attributes);
  // The members are set only after every step has worked, so Close finds either both handles or
  // none.
  if (context == nullptr || !alcMakeContextCurrent(context)) {
    if (context != nullptr) alcDestroyContext(context);
    alcCloseDevice(device);
    return;
  }
  device_ = device;
  context_ = context;
  ok = true;
}

TALDevice::~TALDevice() { Close(); }

// The context is released as current, then destroyed, and only then is the device closed. The null
// test makes a repeated call harmless, such as the destructor's after an explicit Close.
void TALDevice::Close() {
  if (context_ == nullptr) return;
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(static_cast<ALCcontext*>(context_));
  alcCloseDevice(static_cast<ALCdevice*>(device_));
  context_ = device_ = nullptr;
  ok = false;
}

std::vector<float> ReadWaveOutput() {
  std::ifstream in(g_wavePath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples;
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return samples;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = Le32(&bytes[at + 4]);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      // The writer puts the size in at the end; until then take what is there.
      const size_t available = std::min<size_t>(size == 0 ? bytes.size() : size, bytes.size() - at - 8);
      samples.resize(available / sizeof(float));
      std::memcpy(samples.data(), &bytes[at + 8], samples.size() * sizeof(float));
      return samples;
    }
    // Skips the 8-byte chunk header, the body and the pad byte of an odd size: size 3 advances by
    // 12.
    at += 8 + size + (size & 1);
  }
  return samples;
}

// With 100 samples left, a request for 512 fills and returns 100, and the next returns 0.
int32_t TConstantBus::Render(float* out, int32_t count) {
  const int32_t n = std::min(count, left_);
  std::fill(out, out + n, level_);
  left_ -= n;
  return n;
}

std::vector<float> Channel(const std::vector<float>& frames, int32_t channel) {
  std::vector<float> out;
  for (size_t i = size_t(channel); i < frames.size(); i += 2) out.push_back(frames[i]);
  return out;
}

float Peak(const std::vector<float>& samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

}  // namespace audiotest
