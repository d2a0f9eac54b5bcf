#include "runtime/sound_hooks.h"

#include "foundation/log.h"

namespace {
TRuntimeSoundHooks installed;
bool reportedPlay = false;
bool reportedPosition = false;
}  // namespace

void SetRuntimeSoundHooks(const TRuntimeSoundHooks& hooks) {
  installed = hooks;
  reportedPlay = false;
  reportedPosition = false;
}

TRuntimeSoundHooks& RuntimeSoundHooks() { return installed; }

int32_t PlayRuntimeSound(const TString& path, const TKesObjRef& owner, int32_t volume, int32_t balance, bool loop,
                         int32_t kind, int32_t fadeInMs, bool flag) {
  if (installed.playSound) return installed.playSound(path, owner, volume, balance, loop, kind, fadeInMs, flag);
  if (!reportedPlay) {
    reportedPlay = true;
    KES_LOG(kLogError, u"Sound: no sound interface installed, \"%s\" not played", path);
  }
  return -1;
}

int32_t GetRuntimeSoundPosition(int32_t soundId) {
  if (installed.getPlayPosition) return installed.getPlayPosition(soundId);
  if (!reportedPosition) {
    reportedPosition = true;
    KES_LOG(kLogError, "Sound: no sound interface installed, no play position of sound %d", soundId);
  }
  return -1;
}

void StopRuntimeSoundByPath(const TString& path) {
  if (installed.stopSoundByPath) installed.stopSoundByPath(path);
}

void SetRuntimeSoundVolumeAndBalance(int32_t soundId, int32_t volume, int32_t balance) {
  if (installed.setVolumeAndBalance) installed.setVolumeAndBalance(soundId, volume, balance);
}
