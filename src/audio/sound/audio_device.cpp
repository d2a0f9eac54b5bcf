#include "audio/sound/audio_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "audio/engine/openal.h"
#include "audio/sound/backend_messages.h"
#include "audio/sound/openal_settings.h"
#include "foundation/log.h"
#include "foundation/platform/system_time.h"

namespace {

constexpr int32_t kAttempts = 3;
constexpr int32_t kRetryPauseMs = 200;
// Mixers send to up to four effects; without the request a context has two.
constexpr ALCint kSends = 4;

std::once_flag g_once;
// The thread that opens the device early, while the player starts SDL.
std::mutex g_opener_mutex;
std::thread g_opener;
std::atomic<ALCdevice*> g_device{nullptr};
std::atomic<ALCcontext*> g_context{nullptr};
std::atomic<int32_t> g_listener_percent{100};
std::atomic<bool> g_disabled{false};
// What the loss line names, and whether the device can tell its loss.
std::string g_device_name;
bool g_tells_loss = false;
std::atomic<bool> g_lost{false};
constexpr int64_t kWatchPeriodMs = 250;
std::atomic<int64_t> g_next_watch_ms{0};

struct TDeviceUser {
  void* user;
  TAudioDeviceUserStop stop;
};
// Never destroyed: the exit handler that reads them runs among the statics'
// destructors.
std::mutex& DeviceUsersMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::vector<TDeviceUser>& DeviceUsers() {
  static std::vector<TDeviceUser>* users = new std::vector<TDeviceUser>;
  return *users;
}

void StopDeviceUsers() {
  std::lock_guard<std::mutex> hold(DeviceUsersMutex());
  std::vector<TDeviceUser>& users = DeviceUsers();
  while (!users.empty()) {
    const TDeviceUser user = users.back();
    users.pop_back();
    user.stop(user.user);
  }
}

void ReleaseAudioDevice() {
  StopDeviceUsers();
  ALCcontext* context = g_context.exchange(nullptr);
  ALCdevice* device = g_device.exchange(nullptr);
  alcMakeContextCurrent(nullptr);
  if (context != nullptr) alcDestroyContext(context);
  if (device != nullptr) alcCloseDevice(device);
}

// The device's HRTFs, asked for before its context is made: a context made
// with one chosen starts the mixer once, where a reset after it stopped the
// mixer and started it again (about 8 ms of a start, mostly waiting on it).
struct THrtfChoice {
  bool offered = false;  // the extension is there
  std::vector<std::string> names;
  std::string refusal;  // why a context with the HRTF could not be made
};
THrtfChoice g_hrtf;

THrtfChoice AskForHrtfs(ALCdevice* device) {
  THrtfChoice choice;
  choice.offered = alcIsExtensionPresent(device, "ALC_SOFT_HRTF");
  if (!choice.offered) return choice;
  ALCint count = 0;
  alcGetIntegerv(device, ALC_NUM_HRTF_SPECIFIERS_SOFT, 1, &count);
  for (ALCint i = 0; i < count; ++i) {
    const ALCchar* name = alcGetStringiSOFT(device, ALC_HRTF_SPECIFIER_SOFT, i);
    choice.names.emplace_back(name != nullptr ? name : "");
  }
  return choice;
}

// A machine without sound fails each try the same way: said once, after the last.
bool OpenOnce(bool lastTry) {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (device == nullptr) {
    if (lastTry) KES_LOG(kLogError, "Failed to create the audio device");
    return false;
  }
  THrtfChoice hrtf = AskForHrtfs(device);
  const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, kSends, 0};
  ALCcontext* context = nullptr;
  if (!hrtf.names.empty()) {
    const ALCint withHrtf[] = {ALC_HRTF_SOFT, ALC_TRUE, ALC_HRTF_ID_SOFT, 0, ALC_MAX_AUXILIARY_SENDS, kSends, 0};
    context = alcCreateContext(device, withHrtf);
    if (context == nullptr) {
      const ALCchar* error = alcGetString(device, alcGetError(device));
      hrtf.refusal = error != nullptr ? error : "";
    }
  }
  if (context == nullptr) context = alcCreateContext(device, attributes);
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
  const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
  g_device_name = name != nullptr ? name : "";
  g_tells_loss = alcIsExtensionPresent(device, "ALC_EXT_disconnect");
  g_device = device;
  g_context = context;
  g_hrtf = std::move(hrtf);
  return true;
}

// These lines go to standard output, not to the log; they tell the choice
// as it was made when the context was.
void ReportHrtf(ALCdevice* device, const THrtfChoice& hrtf) {
  if (!hrtf.offered) return;
  if (hrtf.names.empty()) {
    std::printf("No HRTFs found\n");
  } else {
    std::printf("Available HRTFs:\n");
    for (size_t i = 0; i < hrtf.names.size(); ++i) std::printf("    %d: %s\n", int(i), hrtf.names[i].c_str());
    std::printf("Selecting HRTF %d...\n", 0);
    if (!hrtf.refusal.empty()) std::printf("Failed to reset device: %s\n", hrtf.refusal.c_str());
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
  if (g_disabled.load()) return;
  for (int32_t attempt = 0; attempt < kAttempts; ++attempt) {
    if (OpenOnce(attempt + 1 == kAttempts)) break;
    MilliSleep(kRetryPauseMs);
  }
  if (g_context.load() == nullptr) return;
  std::atexit(ReleaseAudioDevice);
  alListenerf(AL_GAIN, 1.0f);
  alListener3f(AL_POSITION, 0, 0, 0);
  const ALfloat orientation[6] = {0, 0, -1, 0, 1, 0};
  alListenerfv(AL_ORIENTATION, orientation);
  ReportHrtf(g_device.load(), g_hrtf);
}

void JoinOpener() {
  std::lock_guard<std::mutex> hold(g_opener_mutex);
  if (g_opener.joinable()) g_opener.join();
}

}  // namespace

void StartOpeningAudioDevice() {
  UsePlayerOpenALConfig();
  QuietSoundBackendMessages();
  std::lock_guard<std::mutex> hold(g_opener_mutex);
  static bool begun = false;
  if (begun) return;
  begun = true;
  // A process that ends before the first EnsureAudioDevice waits for the
  // thread here, before the thread object and OpenAL's state are destroyed.
  std::atexit(JoinOpener);
  try {
    g_opener = std::thread([] { std::call_once(g_once, OpenAudioDevice); });
  } catch (const std::system_error&) {
    // No thread to spare: the first use opens the device, as without a start.
  }
}

bool EnsureAudioDevice() {
  UsePlayerOpenALConfig();
  QuietSoundBackendMessages();
  JoinOpener();
  std::call_once(g_once, OpenAudioDevice);
  return g_context.load() != nullptr;
}

void DisableAudioDevice() { g_disabled = true; }

bool AudioDeviceHasContext() { return g_context.load() != nullptr; }

bool WatchAudioDevice() {
  ALCdevice* device = g_device.load();
  if (device == nullptr || g_context.load() == nullptr || g_lost.load()) return false;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  if (!g_tells_loss || now < g_next_watch_ms.load()) return true;
  g_next_watch_ms = now + kWatchPeriodMs;
  ALCint connected = ALC_TRUE;
  alcGetIntegerv(device, ALC_CONNECTED, 1, &connected);
  if (connected != ALC_FALSE) return true;
  if (!g_lost.exchange(true)) {
    KES_LOG(kLogError,
            "The sound device '%s' was lost (it was removed, or its sound server ended); the game goes on without "
            "sound.",
            g_device_name.c_str());
  }
  return false;
}

void AddAudioDeviceUser(void* user, TAudioDeviceUserStop stop) {
  std::lock_guard<std::mutex> hold(DeviceUsersMutex());
  DeviceUsers().push_back({user, stop});
}

void RemoveAudioDeviceUser(void* user) {
  std::lock_guard<std::mutex> hold(DeviceUsersMutex());
  std::vector<TDeviceUser>& users = DeviceUsers();
  users.erase(std::remove_if(users.begin(), users.end(), [user](const TDeviceUser& u) { return u.user == user; }),
              users.end());
}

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
