/*
 * Turns sound requests into text that a test can compare, and answers queries as if no sound were
 * running. Playing, stopping by file, the calls for all sounds, fades and the scene's bus list
 * each append to one shared vector, so its order is the order of the requests. The other overrides
 * leave no trace: they do nothing or return a fixed value. Ids come from a counter that moves on
 * with each play request, which lets a test match a later fade to the sound it was meant for.
 */
#pragma once
// A sound interface that plays nothing and writes each call it gets as one
// line into `calls`; the music bookkeeping of TSoundInterface (PlaySound,
// StopMusic) runs on top of it as in the product.
#include <string>
#include <vector>

#include "audio/engine/audio_voice.h"
#include "audio/sound/sound_interface.h"
#include "audio/sound/sound_item.h"
#include "foundation/platform/thread.h"

namespace apptest {

class TRecordingSound : public TSoundInterface {
 public:
  std::vector<std::string> calls;
  // The id the next play request gets. It starts at 1, so 0 is never handed out unless a test sets
  // it.
  int32_t nextId = 1;

  // Counts the lines that begin with `prefix`; each comparison adds 0 or 1. With "play a" logged
  // twice and "stop a" once, Count("play") gives 2 and Count("") gives 3.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  void SetMuted(bool) override {}
  void Resume(int32_t) override {}
  void ResumeKind(int32_t) override {}
  void Pause(int32_t) override {}
  void PauseKind(int32_t) override {}
  void ResumeAll() override { calls.push_back("resume all"); }
  void PauseAll() override { calls.push_back("pause all"); }
  void StopAll() override { calls.push_back("stop all"); }
  // The line holds file, volume, balance, loop, fade-in and kind; the object, the second flag and
  // the last number are dropped. The cast cuts the volume's fraction towards zero, so -6.7 is
  // written as -6 and -0.5 as 0.
  int32_t PlayFile(const TString& file, const TKesObjRef&, float volumeDb, int32_t balance, bool loop, bool,
                   int32_t fadeInMs, int32_t kind, int32_t) override {
    calls.push_back("play " + Utf8FromWide(file) + " vol " + std::to_string(static_cast<int>(volumeDb)) + " bal " +
                    std::to_string(balance) + (loop ? " loop" : "") + " fade " + std::to_string(fadeInMs) +
                    " kind " + std::to_string(kind));
    return nextId++;
  }
  bool Stop(int32_t) override { return false; }
  void StopFile(const TString& file) override { calls.push_back("stop " + Utf8FromWide(file)); }
  bool TogglePause(int32_t) override { return false; }
  // Ignores the file and returns the id handed out last, or 0 before the first play request.
  int32_t GetIdOfFile(const TString&) override { return nextId - 1; }
  TString GetFileOfId(int32_t) override { return TString(); }
  bool Configure(int32_t, int32_t, int32_t, int32_t, bool, int32_t) override { return false; }
  bool ConfigureFile(const TString&, int32_t, int32_t, int32_t, bool, int32_t) override { return false; }
  bool IsPlaying(int32_t) override { return false; }
  bool IsFilePlaying(const TString&) override { return false; }
  bool IsPaused(int32_t) override { return false; }
  int32_t GetVolume(int32_t) override { return 0; }
  int32_t GetBalance(int32_t) override { return 0; }
  int32_t GetPosition(int32_t) override { return -1; }
  int32_t GetLength(int32_t) override { return 0; }
  float GetReservedValue(int32_t) override { return 0; }
  bool IsLooping(int32_t) override { return false; }
  void StartBusObject(const TKesObjRef&, int32_t, int32_t) override {}
  void StopBusObject(const TKesObjRef&, int32_t, int32_t) override {}
  // Writes one line for the whole list, names in list order; an empty list still leaves the bare
  // word "buses".
  void SetSceneBusObjects(const TKesObjRefList& objects) override {
    std::string line = "buses";
    for (size_t i = 0; i < objects.size(); ++i) line += " " + Utf8FromWide(objects[i].GetName().ToWide());
    calls.push_back(line);
  }
  void UpdateBusObjects() override {}
  void BindMixers(const TKesObjRef&) override {}
  void RebindMixers() override {}
  // The target level loses its fraction as in PlayFile, and the final flag is not logged.
  void FadeItem(int32_t id, int32_t durationMs, float targetDb, bool) override {
    calls.push_back("fade item " + std::to_string(id) + " over " + std::to_string(durationMs) + " to " +
                    std::to_string(static_cast<int>(targetDb)));
  }
  void FadeAllSounds(int32_t durationMs, int32_t targetPercent) override {
    calls.push_back("fade all over " + std::to_string(durationMs) + " to " + std::to_string(targetPercent));
  }
  void ListLoadedSounds(std::vector<TString>&) override {}
  void Update() override {}
  bool HasAudioDevice() override { return false; }
  void ApplyVolumes(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  const TSoundItemList& GetSoundItems() const override { return items_; }
  TMutex& GetListMutex() override { return mutex_; }
  const TFreeVoiceList& GetFreeVoices() const override { return voices_; }
  TMutex& GetFreeVoiceLock() override { return mutex_; }

 private:
  TSoundItemList items_;
  TFreeVoiceList voices_;
  // Backs both GetListMutex and GetFreeVoiceLock, so a thread holding one keeps other threads out
  // of the other as well.
  TMutex mutex_;
};

}  // namespace apptest
