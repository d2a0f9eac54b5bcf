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
  // The sound that plays the file.
  void (*stopSound)(const TString& path) = nullptr;
  bool (*isSoundPlaying)(const TString& path) = nullptr;
  // Its id, -1 when none.
  int32_t (*findSound)(const TString& path) = nullptr;
  // The volume moves to `level` decibels over `ms`.
  void (*fadeVolume)(int32_t id, int32_t ms, int32_t level, int32_t flag) = nullptr;
  void (*setVolumeBalance)(const TString& path, int32_t volume, int32_t balance, bool sound, bool music,
                           int32_t flag) = nullptr;
  void (*setVolumeBalanceById)(int32_t id, int32_t volume, int32_t balance, bool sound, bool music,
                               int32_t flag) = nullptr;
  int32_t (*getBalanceById)(int32_t id) = nullptr;
  // Each value is taken only when it lies in 0..100 (-1 keeps a volume).
  void (*setVolumes)(int32_t music, int32_t sound, int32_t speech, int32_t movie, int32_t global) = nullptr;
  // Volume kinds 0 sound effects, 1 music, 2 speech, 3 movies, 4 global: 0..100.
  int32_t (*getVolume)(int32_t kind) = nullptr;
  // The audio bus's sound operation: started (created when missing), or
  // the running ones given new values.
  void (*startBusChange)(const TKesObjRef& bus, int32_t a, int32_t b) = nullptr;
  void (*updateBusChange)(const TKesObjRef& bus, int32_t a, int32_t b) = nullptr;
};

// A null member leaves that call failing.
void SetRuntimeSoundHooks(const TRuntimeSoundHooks& hooks);
TRuntimeSoundHooks& RuntimeSoundHooks();

int32_t PlayRuntimeSound(const TString& path, const TKesObjRef& owner, int32_t volume, int32_t balance, bool loop,
                         int32_t kind, int32_t fadeInMs, bool flag);
// -1 (no position, so no lip sync) until the hook is filled.
int32_t GetRuntimeSoundPosition(int32_t soundId);
// Without a sound interface nothing plays: no sound is found or playing,
// every volume reads 0 and the setters change nothing; the first such call
// logs one line.
void StopRuntimeSound(const TString& path);
bool IsRuntimeSoundPlaying(const TString& path);
int32_t FindRuntimeSound(const TString& path);
void FadeRuntimeSoundVolume(int32_t id, int32_t ms, int32_t level, int32_t flag);
void SetRuntimeSoundVolumeBalance(const TString& path, int32_t volume, int32_t balance, bool sound, bool music,
                                  int32_t flag);
void SetRuntimeSoundVolumeBalanceById(int32_t id, int32_t volume, int32_t balance, bool sound, bool music,
                                      int32_t flag);
int32_t GetRuntimeSoundBalanceById(int32_t id);
void SetRuntimeVolumes(int32_t music, int32_t sound, int32_t speech, int32_t movie, int32_t global);
int32_t GetRuntimeVolume(int32_t kind);
void StartRuntimeBusChange(const TKesObjRef& bus, int32_t a, int32_t b);
void UpdateRuntimeBusChange(const TKesObjRef& bus, int32_t a, int32_t b);
