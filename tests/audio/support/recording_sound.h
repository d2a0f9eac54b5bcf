#pragma once
// A sound interface that plays nothing and writes every call that changes
// sound into `calls`, one line each, so tests of the game see what they
// asked of the sound system. Files it "plays" count as playing until they
// are stopped; ids count up from `nextId` (-1 there: nothing plays).
#include <map>
#include <string>
#include <vector>

#include "audio/sound/sound_interface.h"
#include "audio/sound/sound_item.h"
#include "foundation/platform/thread.h"

namespace soundtest {

class RecordingSound : public TSoundInterface {
 public:
  RecordingSound();
  ~RecordingSound() override;

  std::vector<std::string> calls;
  // Playing files (cut names) and their ids.
  std::map<std::string, int32_t> playing;
  int32_t nextId = 7;
  // What GetBalance and GetPosition answer.
  int32_t balance = -20;
  int32_t position = -1;

  // The calls that begin with `prefix`.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& call : calls) n += call.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  void SetMuted(bool muted) override;
  void Resume(int32_t id) override;
  void ResumeKind(int32_t kind) override;
  void Pause(int32_t id) override;
  void PauseKind(int32_t kind) override;
  void ResumeAll() override;
  void PauseAll() override;
  void StopAll() override;
  int32_t PlayFile(const TString& file, const TKesObjRef& owner, float volumeDb, int32_t balance, bool loop,
                   bool reuse, int32_t fadeInMs, int32_t kind, int32_t offsetMs) override;
  bool Stop(int32_t id) override;
  void StopFile(const TString& file) override;
  bool TogglePause(int32_t id) override;
  int32_t GetIdOfFile(const TString& file) override;
  TString GetFileOfId(int32_t id) override;
  bool Configure(int32_t id, int32_t volumeDb, int32_t balance, int32_t kind, bool loop, int32_t offsetMs) override;
  bool ConfigureFile(const TString& file, int32_t volumeDb, int32_t balance, int32_t kind, bool loop,
                     int32_t offsetMs) override;
  bool IsPlaying(int32_t id) override;
  bool IsFilePlaying(const TString& file) override;
  bool IsPaused(int32_t id) override;
  int32_t GetVolume(int32_t id) override;
  // The loudness last played or configured for the id.
  float GetVolumeDb(int32_t id) override;
  int32_t GetBalance(int32_t id) override;
  int32_t GetPosition(int32_t id) override;
  int32_t GetLength(int32_t id) override;
  float GetReservedValue(int32_t id) override;
  bool IsLooping(int32_t id) override;
  void StartBusObject(const TKesObjRef& object, int32_t curve, int32_t fadeMs) override;
  void StopBusObject(const TKesObjRef& object, int32_t curve, int32_t fadeMs) override;
  void SetSceneBusObjects(const TKesObjRefList& objects) override;
  void UpdateBusObjects() override;
  void BindMixers(const TKesObjRef& game) override;
  void RebindMixers() override;
  void FadeItem(int32_t id, int32_t durationMs, float targetDb, bool changeVolume) override;
  void FadeAllSounds(int32_t durationMs, int32_t targetPercent) override;
  void ListLoadedSounds(std::vector<TString>& lines) override;
  void Update() override;
  bool HasAudioDevice() override;
  void ApplyVolumes(int32_t music, int32_t sound, int32_t speech, int32_t movie, int32_t global) override;
  const TSoundItemList& GetSoundItems() const override;
  TMutex& GetListMutex() override;
  const TFreeVoiceList& GetFreeVoices() const override;
  TMutex& GetFreeVoiceLock() override;

 private:
  std::map<int32_t, bool> looping_;
  std::map<int32_t, float> volumeDb_;
  TSoundItemList items_;
  TFreeVoiceList voices_;
  TMutex list_mutex_;
  TMutex voice_mutex_;
};

}  // namespace soundtest
