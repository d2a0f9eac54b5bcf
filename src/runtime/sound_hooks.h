#pragma once
// What the game runtime asks of the sound interface until the sound
// subsystem provides it. Start-up fills the hooks; an empty hook logs one
// line the first time and reports failure (no sound id).
#include <cstdint>

#include "foundation/text/tstring.h"
#include "objectmodel/object_ref.h"

struct TRuntimeSoundHooks {
  // TSoundInterface::PlaySound: the sound id, or -1 when nothing plays.
  // Kind 0 music, 1 sound effect, 2 speech, 3 walking sound; balance -100..100.
  int32_t (*playSound)(const TString& path, const TKesObjRef& owner, int32_t volume, int32_t balance, bool loop,
                       int32_t kind, int32_t fadeInMs, bool flag) = nullptr;
  // The play position of a sound in milliseconds, -1 when it is not known.
  int32_t (*getPlayPosition)(int32_t soundId) = nullptr;
  // TSoundInterface's stop by path and the volume (dB) and balance of a
  // playing sound.
  void (*stopSoundByPath)(const TString& path) = nullptr;
  void (*setVolumeAndBalance)(int32_t soundId, int32_t volume, int32_t balance) = nullptr;
};

// A null member leaves that call failing.
void SetRuntimeSoundHooks(const TRuntimeSoundHooks& hooks);
TRuntimeSoundHooks& RuntimeSoundHooks();

int32_t PlayRuntimeSound(const TString& path, const TKesObjRef& owner, int32_t volume, int32_t balance, bool loop,
                         int32_t kind, int32_t fadeInMs, bool flag);

// -1 (no position, so no lip sync) until the hook is filled.
int32_t GetRuntimeSoundPosition(int32_t soundId);
// Nothing happens until the hooks are filled.
void StopRuntimeSoundByPath(const TString& path);
void SetRuntimeSoundVolumeAndBalance(int32_t soundId, int32_t volume, int32_t balance);
