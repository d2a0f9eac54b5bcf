#include "audio/sound/audio_device.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "audio/engine/openal.h"
#include "foundation/log.h"
#include "foundation/platform/system_time.h"

namespace {

constexpr int32_t kAttempts = 3;
constexpr int32_t kRetryPauseMs = 200;
// Mixers send to up to four effects; without the request a context has two.
constexpr ALCint kSends = 4;

std::once_flag g_once;
std::atomic<ALCdevice*> g_device{nullptr};
std::atomic<ALCcontext*> g_context{nullptr};
std::atomic<int32_t> g_listener_percent{100};

void ReleaseAudioDevice() {
  ALCcontext* context = g_context.exchange(nullptr);
  ALCdevice* device = g_device.exchange(nullptr);
  alcMakeContextCurrent(nullptr);
  if (context != nullptr) alcDestroyContext(context);
  if (device != nullptr) alcCloseDevice(device);
}

bool OpenOnce() {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (device == nullptr) {
    KES_LOG(kLogError, "Failed to create the audio device");
    return false;
  }
  const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, kSends, 0};
  ALCcontext* context = alcCreateContext(device, attributes);
  if (context == nullptr) {
    KES_LOG(kLogError, "Failed to create the audio context");
    alcCloseDevice(device);
    return false;
  }
  if (!alcMakeContextCurrent(context)) {
    KES_LOG(kLogError, "Failed to make context current");
    alcDestroyContext(context);
    alcCloseDevice(device);
    return false;
  }
  g_device = device;
  g_context = context;
  return true;
}

// These lines go to standard output, not to the log.
void SelectHrtf(ALCdevice* device) {
  if (!alcIsExtensionPresent(device, "ALC_SOFT_HRTF")) return;
  ALCint count = 0;
  alcGetIntegerv(device, ALC_NUM_HRTF_SPECIFIERS_SOFT, 1, &count);
  if (count <= 0) {
    std::printf("No HRTFs found\n");
  } else {
    std::printf("Available HRTFs:\n");
    for (ALCint i = 0; i < count; ++i) {
      const ALCchar* name = alcGetStringiSOFT(device, ALC_HRTF_SPECIFIER_SOFT, i);
      std::printf("    %d: %s\n", int(i), name != nullptr ? name : "");
    }
    std::printf("Selecting HRTF %d...\n", 0);
    // The reset takes a new attribute list: the sends are asked for again.
    const ALCint attributes[] = {ALC_HRTF_SOFT, ALC_TRUE, ALC_HRTF_ID_SOFT, 0, ALC_MAX_AUXILIARY_SENDS, kSends, 0};
    if (!alcResetDeviceSOFT(device, attributes)) {
      const ALCchar* error = alcGetString(device, alcGetError(device));
      std::printf("Failed to reset device: %s\n", error != nullptr ? error : "");
    }
  }
  ALCint status = ALC_FALSE;
  alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &status);
  if (!status) {
    std::printf("HRTF not enabled!\n");
  } else {
    const ALCchar* name = alcGetString(device, ALC_HRTF_SPECIFIER_SOFT);
    std::printf("HRTF enabled, using %s\n", name != nullptr ? name : "");
  }
  std::fflush(stdout);
}

void OpenAudioDevice() {
  for (int32_t attempt = 0; attempt < kAttempts; ++attempt) {
    if (OpenOnce()) break;
    MilliSleep(kRetryPauseMs);
  }
  if (g_context.load() == nullptr) return;
  std::atexit(ReleaseAudioDevice);
  alListenerf(AL_GAIN, 1.0f);
  alListener3f(AL_POSITION, 0, 0, 0);
  const ALfloat orientation[6] = {0, 0, -1, 0, 1, 0};
  alListenerfv(AL_ORIENTATION, orientation);
  SelectHrtf(g_device.load());
}

}  // namespace

bool EnsureAudioDevice() {
  std::call_once(g_once, OpenAudioDevice);
  return g_context.load() != nullptr;
}

bool AudioDeviceHasContext() { return g_context.load() != nullptr; }

const char* ALErrorName(int32_t error) {
  switch (error) {
    case AL_INVALID_NAME:
      return "AL_INVALID_NAME";
    case AL_INVALID_ENUM:
      return "AL_INVALID_ENUM";
    case AL_INVALID_VALUE:
      return "AL_INVALID_VALUE";
    case AL_INVALID_OPERATION:
      return "AL_INVALID_OPERATION";
    case AL_OUT_OF_MEMORY:
      return "AL_OUT_OF_MEMORY";
    default:
      return "";
  }
}

const char* ALErrorDescription(int32_t error) {
  switch (error) {
    case AL_INVALID_NAME:
      return "an unacceptable name has been specified";
    case AL_INVALID_ENUM:
      return "an unacceptable value has been specified for an enumerated argument";
    case AL_INVALID_VALUE:
      return "a numeric argument is out of range";
    case AL_INVALID_OPERATION:
      return "the specified operation is not allowed in the current state";
    case AL_OUT_OF_MEMORY:
      return "there is not enough memory left to execute the command";
    default:
      return "";
  }
}

void CheckALError(const char* where, int32_t line) {
  if (!soundengine::HasALContext()) return;
  const ALenum error = alGetError();
  if (error == AL_NO_ERROR) return;
  KES_LOG(kLogError, "An internal OpenAL call failed in %s (%d) %s , %s", where, line, ALErrorName(error),
          ALErrorDescription(error));
}

void SetListenerGain(int32_t percent) {
  if (soundengine::HasALContext()) alListenerf(AL_GAIN, float(percent) * 0.01f);
  g_listener_percent = percent;
}

int32_t GetListenerGain() { return g_listener_percent.load(); }
