/*
 * Passes the game's sound requests on to one installed sound interface and answers with fixed
 * results while there is none. Playing a sound and asking for its position test the pointer
 * themselves, so that their log lines can name the path or the id. The other requests fetch the
 * interface through a helper that logs one shared line on the first miss. The pointer and the log
 * flags are state of the file, and installing an interface sets them together.
 */
#include "runtime/runtime_sound.h"

#include "audio/sound/sound_interface.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"

namespace {
TSoundInterface* installed = nullptr;
// One flag for each message, so a missed play request does not use up the line for a missed
// position.
bool reportedPlay = false;
bool reportedPosition = false;
bool reportedOther = false;

// The interface, or null after logging the first miss.
TSoundInterface* Sound() {
  if (installed == nullptr && !reportedOther) {
    reportedOther = true;
    KES_LOG(kLogError, "Sound: no sound interface installed, sound requests of the game are ignored");
  }
  return installed;
}
}  // namespace

void SetRuntimeSoundInterface(TSoundInterface* sound) {
  installed = sound;
  // Clearing the flags rearms the messages, also when null is installed: the next play request
  // after that logs once more.
  reportedPlay = false;
  reportedPosition = false;
  reportedOther = false;
}

TSoundInterface* GetRuntimeSoundInterface() { return installed; }

int32_t PlayRuntimeSound(const TString& path, const TKesObjRef& owner, int32_t volume, int32_t balance, bool loop,
                         int32_t kind, int32_t fadeInMs) {
  if (installed != nullptr) return installed->PlaySound(path, owner, volume, balance, loop, kind, fadeInMs, 0);
  if (!reportedPlay) {
    reportedPlay = true;
    KES_LOG(kLogError, u"Sound: no sound interface installed, \"%s\" not played", ShownPath(path));
  }
  return -1;
}

int32_t GetRuntimeSoundPosition(int32_t soundId) {
  if (installed != nullptr) return installed->GetPosition(soundId);
  if (!reportedPosition) {
    reportedPosition = true;
    KES_LOG(kLogError, "Sound: no sound interface installed, no play position of sound %d", soundId);
  }
  return -1;
}

void StopRuntimeSound(const TString& path) {
  if (TSoundInterface* sound = Sound()) sound->StopFile(path);
}

bool IsRuntimeSoundPlaying(const TString& path) {
  TSoundInterface* sound = Sound();
  return sound != nullptr && sound->IsFilePlaying(path);
}

int32_t FindRuntimeSound(const TString& path) {
  TSoundInterface* sound = Sound();
  return sound != nullptr ? sound->GetIdOfFile(path) : -1;
}

void FadeRuntimeSoundVolume(int32_t id, int32_t ms, int32_t levelDb, bool setVolume) {
  if (TSoundInterface* sound = Sound()) sound->FadeItem(id, ms, float(levelDb), setVolume);
}

// Looping and position stay as they are: only level and balance change.
void SetRuntimeSoundVolumeBalance(const TString& path, int32_t volume, int32_t balance, bool music) {
  TSoundInterface* sound = Sound();
  if (sound == nullptr) return;
  // The file is resolved to an id first; a file that has none ends the call before anything is
  // configured.
  const int32_t id = sound->GetIdOfFile(path);
  if (id == -1) return;
  // Configure is given a loop setting along with the level, so the sound's present one is read
  // back and passed in. A constant would suit either looping or single sounds, not both.
  sound->Configure(id, volume, balance, music ? kSoundKindMusic : kSoundKindEffect, sound->IsLooping(id), 0);
}

void SetRuntimeSoundVolumeBalanceById(int32_t id, int32_t volume, int32_t balance, bool music) {
  TSoundInterface* sound = Sound();
  // FindRuntimeSound returns -1 for a miss, so its result can be passed here unchecked.
  if (sound == nullptr || id == -1) return;
  sound->Configure(id, volume, balance, music ? kSoundKindMusic : kSoundKindEffect, sound->IsLooping(id), 0);
}

int32_t GetRuntimeSoundBalanceById(int32_t id) {
  TSoundInterface* sound = Sound();
  // 0 is also the middle of the balance range, so the result does not tell a missing interface
  // from a centred sound.
  return sound != nullptr ? sound->GetBalance(id) : 0;
}

void SetRuntimeVolumes(int32_t music, int32_t sound, int32_t speech, int32_t movie, int32_t global) {
  // Negative values wrap above 100 and so keep their volume.
  if (TSoundInterface* s = Sound()) {
    // For example, -1 becomes 4294967295 and falls outside 0..100, while 0 stays 0 and lies inside
    // it.
    s->SetVolumes(uint32_t(music), uint32_t(sound), uint32_t(speech), uint32_t(movie), uint32_t(global));
  }
}

int32_t GetRuntimeVolume(int32_t kind) {
  TSoundInterface* sound = Sound();
  if (sound == nullptr) return 0;
  // The numbering differs from that of PlayRuntimeSound: 0 is sound effects and 1 is music here,
  // the other way round there.
  switch (kind) {
    case 0: return sound->GetSoundVolume();
    case 1: return sound->GetMusicVolume();
    case 2: return sound->GetSpeechVolume();
    case 3: return sound->GetMovieVolume();
    case 4: return sound->GetGlobalVolume();
    default: return 0;
  }
}

void StartRuntimeAudioBus(const TKesObjRef& bus, int32_t curve, int32_t fadeMs) {
  if (TSoundInterface* sound = Sound()) sound->StartBusObject(bus, curve, fadeMs);
}

void StopRuntimeAudioBus(const TKesObjRef& bus, int32_t curve, int32_t fadeMs) {
  if (TSoundInterface* sound = Sound()) sound->StopBusObject(bus, curve, fadeMs);
}
