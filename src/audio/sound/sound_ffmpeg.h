#pragma once
// The sound system behind the sound interface: the audio thread that streams
// every voice, play requests turned into items with voices over source
// buses, the game's mixer trees and category mixers, the voices of audio bus
// objects, the user volumes and the per-frame update of state and fades.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/sound/audio_device.h"
#include "audio/sound/sound_base.h"

struct SDL_Thread;

namespace soundengine {
class AudioMixer;
}

class TSoundFFMPEG : public TSoundBase {
 public:
  // Period of the audio thread's passes while something plays; with nothing
  // to stream it sleeps until a sound starts or a command wakes it.
  static constexpr int32_t kThreadPeriodMs = 2;

  TSoundFFMPEG();
  ~TSoundFFMPEG() override;

  int32_t PlayFile(const TString& file, const TKesObjRef& owner, float volumeDb, int32_t balance, bool loop,
                   bool reuse, int32_t fadeInMs, int32_t kind, int32_t offsetMs) override;
  void SetMuted(bool muted) override;
  void StopAll() override;
  void BindMixers(const TKesObjRef& game) override;
  void RebindMixers() override;
  void FadeItem(int32_t id, int32_t durationMs, float targetDb, bool changeVolume) override;
  void Update() override;
  bool HasAudioDevice() override;
  void ApplyVolumes(int32_t music, int32_t sound, int32_t speech, int32_t movie, int32_t global) override;
  bool ConfigureItem(TSoundItem* item, int32_t volumeDb, int32_t balance, int32_t kind, bool loop,
                     int32_t offsetMs) override;

  void StartBusObject(const TKesObjRef& object, int32_t curve, int32_t fadeMs) override;
  void StopBusObject(const TKesObjRef& object, int32_t curve, int32_t fadeMs) override;
  void SetSceneBusObjects(const TKesObjRefList& objects) override;
  void UpdateBusObjects() override;

  // The mixer a sound of this owner and kind plays into, or null.
  soundengine::AudioMixer* FindMixerFor(const TKesObjRef& owner, int32_t kind);
  // The first mixer (roots in order, depth first) made from this object.
  soundengine::AudioMixer* FindMixerOfObject(const TKesObjRef& object);

  // One pass of the audio thread over the items and free voices; true while
  // some voice still has to be streamed.
  bool StreamPass();
  // Passes the audio thread has made since the system was made.
  uint64_t GetThreadPassCount() const { return thread_passes_.load(); }
  // Ends the audio thread and waits for it; later calls do nothing. The
  // device's exit handler calls it too, before it closes the device.
  void StopAudioThread();
  bool IsAudioThreadRunning();

  float GetGlobalLevel() const { return global_level_; }
  const std::vector<std::unique_ptr<soundengine::AudioMixer>>& GetMixerRoots() const { return mixer_roots_; }
  soundengine::AudioMixer* GetMusicMixer() const { return music_mixer_; }
  soundengine::AudioMixer* GetSoundMixer() const { return sound_mixer_; }
  soundengine::AudioMixer* GetSpeechMixer() const { return speech_mixer_; }
  int32_t GetNextSoundId() const { return next_sound_id_; }
  // Finished free voices waiting for UpdateBusObjects to delete them.
  size_t GetFinishedVoiceCount();

 private:
  static int ThreadMain(void* self);
  std::unique_ptr<soundengine::AudioVoice> MakeBusVoice(const TKesObjRef& object, int32_t curve, int32_t fadeMs);
  void UnbindMixers();
  void FadeStep(TSoundItem& item, int32_t dt, std::vector<TSoundItem*>& finished);
  void WakeStreaming() override;
  // Under the list mutex: a voice that the audio thread has to stream.
  bool HasStreamingWork();

  float global_level_ = 100;
  std::atomic<bool> running_{true};
  std::mutex thread_stop_mutex_;  // guards audio_thread_ after the start
  SDL_Thread* audio_thread_ = nullptr;
  std::mutex wake_mutex_;  // innermost: taken under any other lock, holds none
  std::condition_variable wake_;
  bool wake_pending_ = false;
  // The thread sleeps without a timeout: the next frame wakes it if a voice
  // was started by a path that did not.
  std::atomic<bool> thread_idle_{false};
  std::atomic<uint64_t> thread_passes_{0};
  std::vector<soundengine::AudioVoice*> ended_voices_;
  TKesObjRef game_;
  std::vector<std::unique_ptr<soundengine::AudioMixer>> mixer_roots_;
  soundengine::AudioMixer* music_mixer_ = nullptr;
  soundengine::AudioMixer* sound_mixer_ = nullptr;
  soundengine::AudioMixer* speech_mixer_ = nullptr;
  int32_t next_sound_id_ = 0;
};
