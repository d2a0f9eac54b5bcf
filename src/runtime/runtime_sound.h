#pragma once
// The game runtime's calls into the sound interface. The master control
// owns the interface and installs it here; without one (tools, tests that
// do not care) nothing plays, nothing is found, every volume reads 0, and
// the first such call logs one line.
#include <cstdint>

#include "foundation/text/tstring.h"
#include "objectmodel/object_ref.h"

class TSoundInterface;

// Null uninstalls.
void SetRuntimeSoundInterface(TSoundInterface* sound);
TSoundInterface* GetRuntimeSoundInterface();

// Kind 0 music, 1 sound effect, 2 speech, 3 walking sound; balance -100..100.
// The sound id, or -1 when nothing plays.
int32_t PlayRuntimeSound(const TString& path, const TKesObjRef& owner, int32_t volume, int32_t balance, bool loop,
                         int32_t kind, int32_t fadeInMs);
// The play position in milliseconds; -1 when unknown (no lip sync then).
int32_t GetRuntimeSoundPosition(int32_t soundId);
void StopRuntimeSound(const TString& path);
bool IsRuntimeSoundPlaying(const TString& path);
// The id of the sound that plays the file, -1 when none.
int32_t FindRuntimeSound(const TString& path);
// The volume moves to `levelDb` over `ms`; with `setVolume` the sound keeps
// the level as its volume afterwards.
void FadeRuntimeSoundVolume(int32_t id, int32_t ms, int32_t levelDb, bool setVolume);
// New volume and balance of a playing sound; `music` says which kind it is.
void SetRuntimeSoundVolumeBalance(const TString& path, int32_t volume, int32_t balance, bool music);
void SetRuntimeSoundVolumeBalanceById(int32_t id, int32_t volume, int32_t balance, bool music);
int32_t GetRuntimeSoundBalanceById(int32_t id);
// Each value is taken only when it lies in 0..100 (-1 keeps a volume).
void SetRuntimeVolumes(int32_t music, int32_t sound, int32_t speech, int32_t movie, int32_t global);
// Volume kinds 0 sound effects, 1 music, 2 speech, 3 movies, 4 global: 0..100.
int32_t GetRuntimeVolume(int32_t kind);
// An audio bus's voice: started (once per bus), or faded out.
void StartRuntimeAudioBus(const TKesObjRef& bus, int32_t curve, int32_t fadeMs);
void StopRuntimeAudioBus(const TKesObjRef& bus, int32_t curve, int32_t fadeMs);
