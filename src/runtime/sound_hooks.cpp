/*
 * Routes sound requests through a table of function pointers, each tested separately, so a partly
 * filled table serves the calls it has. An empty entry leads to a log line and a neutral result
 * such as -1, false or 0. Play and position requests have log flags of their own, while the other
 * requests share one. Filling the table through the setter also clears these flags.
 */
#include "runtime/sound_hooks.h"

#include "foundation/log.h"

namespace {
TRuntimeSoundHooks installed;
bool reportedPlay = false;
bool reportedPosition = false;
bool reportedOther = false;

// Whichever of the sharing calls misses first uses up the line; later misses of the others stay
// silent until the hooks are set again.
void ReportMissing() {
  if (reportedOther) return;
  reportedOther = true;
  KES_LOG(kLogError, "Sound: no sound interface installed, sound requests of actions are ignored");
}
}  // namespace

void SetRuntimeSoundHooks(const TRuntimeSoundHooks& hooks) {
  // The table is copied, so the caller's struct may be a temporary; changing it afterwards has no
  // effect here.
  installed = hooks;
  reportedPlay = false;
  reportedPosition = false;
  reportedOther = false;
}

// Gives access to the stored table itself: a hook changed through the reference counts from the
// next call on, but the log flags are not cleared as they are by the setter.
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

void StopRuntimeSound(const TString& path) {
  // Returning the void call ends the function, so the miss is reported only when the hook is
  // empty. The other void requests use the same form.
  if (installed.stopSound) return installed.stopSound(path);
  ReportMissing();
}

bool IsRuntimeSoundPlaying(const TString& path) {
  if (installed.isSoundPlaying) return installed.isSoundPlaying(path);
  ReportMissing();
  return false;
}

int32_t FindRuntimeSound(const TString& path) {
  if (installed.findSound) return installed.findSound(path);
  ReportMissing();
  return -1;
}

void FadeRuntimeSoundVolume(int32_t id, int32_t ms, int32_t level, int32_t flag) {
  if (installed.fadeVolume) return installed.fadeVolume(id, ms, level, flag);
  ReportMissing();
}

void SetRuntimeSoundVolumeBalance(const TString& path, int32_t volume, int32_t balance, bool sound, bool music,
                                  int32_t flag) {
  if (installed.setVolumeBalance) return installed.setVolumeBalance(path, volume, balance, sound, music, flag);
  ReportMissing();
}

void SetRuntimeSoundVolumeBalanceById(int32_t id, int32_t volume, int32_t balance, bool sound, bool music,
                                      int32_t flag) {
  if (installed.setVolumeBalanceById) return installed.setVolumeBalanceById(id, volume, balance, sound, music, flag);
  ReportMissing();
}

int32_t GetRuntimeSoundBalanceById(int32_t id) {
  if (installed.getBalanceById) return installed.getBalanceById(id);
  ReportMissing();
  // Equal to a centred balance, so callers cannot recognise the miss by the value.
  return 0;
}

void SetRuntimeVolumes(int32_t music, int32_t sound, int32_t speech, int32_t movie, int32_t global) {
  if (installed.setVolumes) return installed.setVolumes(music, sound, speech, movie, global);
  ReportMissing();
}

int32_t GetRuntimeVolume(int32_t kind) {
  // The kind is passed on unchecked; what an unknown one gives is up to the hook.
  if (installed.getVolume) return installed.getVolume(kind);
  ReportMissing();
  return 0;
}

void StartRuntimeBusChange(const TKesObjRef& bus, int32_t a, int32_t b) {
  if (installed.startBusChange) return installed.startBusChange(bus, a, b);
  ReportMissing();
}

void UpdateRuntimeBusChange(const TKesObjRef& bus, int32_t a, int32_t b) {
  if (installed.updateBusChange) return installed.updateBusChange(bus, a, b);
  ReportMissing();
}
