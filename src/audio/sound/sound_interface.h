#pragma once
// The one sound API the rest of the player sees. It keeps what does not
// depend on how sound is made (the disabled and muted flags, the five user
// volumes, the current background music, the frame stopwatch); everything
// that touches playing sounds is implemented by TSoundBase and TSoundFFMPEG.
// Other parts may also talk to it through numbered signals.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "foundation/platform/system_time.h"
#include "foundation/text/tstring.h"
#include "objectmodel/load_progress.h"
#include "objectmodel/object_ref.h"

class TMutex;
class TSoundItem;

namespace soundengine {
class AudioVoice;
}

// Volume types as scripts number them.
enum TVolumeType : int32_t {
  eMusicVolume = 0,
  eSoundVolume = 1,
  eSpeechVolume = 2,
  eMovieVolume = 3,
  eGlobalVolume = 4,
};

// Sound kinds of the play operations.
constexpr int32_t kSoundKindMusic = 0;
constexpr int32_t kSoundKindEffect = 1;
constexpr int32_t kSoundKindSpeech = 2;
constexpr int32_t kSoundKindWalk = 3;

// The signals the sound interface answers.
namespace soundsignal {
constexpr uint32_t kIsFilePlaying = 4096;  // also the answer code of kPlay
constexpr uint32_t kIsMuted = 4097;
constexpr uint32_t kSetMuted = 4098;
constexpr uint32_t kIsDisabled = 4099;
constexpr uint32_t kMusicVolume = 4100;
constexpr uint32_t kSpeechVolume = 4101;
constexpr uint32_t kMovieVolume = 4102;
constexpr uint32_t kGlobalVolume = 4103;
constexpr uint32_t kPlay = 4104;
constexpr uint32_t kStopFile = 4111;
constexpr uint32_t kRestartCheck = 4112;
constexpr uint32_t kHasAudioDevice = 4114;
}  // namespace soundsignal

using TSoundItemList = std::list<std::unique_ptr<TSoundItem>>;
using TFreeVoiceList = std::vector<std::unique_ptr<soundengine::AudioVoice>>;

// A sound file name cut at its first "#" (qualified names inside the
// composed game file carry a suffix); a name without "#" is kept whole.
TString CutSoundName(const TString& name);

class TSoundInterface : public TSignalSlot {
 public:
  TSoundInterface();
  ~TSoundInterface() override;
  TSoundInterface(const TSoundInterface&) = delete;
  TSoundInterface& operator=(const TSoundInterface&) = delete;

  // The signal slot's entry; answers as HandleSignal.
  void Receive(const TSignalRecord& record, TSignalAnswer& answer) override;
  virtual void HandleSignal(const TSignalRecord& record, TSignalAnswer& answer);

  virtual void SetMuted(bool muted) = 0;
  virtual void Resume(int32_t id) = 0;
  virtual void ResumeKind(int32_t kind) = 0;
  virtual void Pause(int32_t id) = 0;
  virtual void PauseKind(int32_t kind) = 0;
  virtual void ResumeAll() = 0;
  virtual void PauseAll() = 0;
  virtual void StopAll() = 0;
  // The sound's id, or -1 when the file cannot be played.
  virtual int32_t PlayFile(const TString& file, const TKesObjRef& owner, float volumeDb, int32_t balance, bool loop,
                           bool reuse, int32_t fadeInMs, int32_t kind, int32_t offsetMs) = 0;
  virtual bool Stop(int32_t id) = 0;
  virtual void StopFile(const TString& file) = 0;
  virtual bool TogglePause(int32_t id) = 0;
  virtual int32_t GetIdOfFile(const TString& file) = 0;
  virtual TString GetFileOfId(int32_t id) = 0;
  virtual bool Configure(int32_t id, int32_t volumeDb, int32_t balance, int32_t kind, bool loop,
                         int32_t offsetMs) = 0;
  virtual bool ConfigureFile(const TString& file, int32_t volumeDb, int32_t balance, int32_t kind, bool loop,
                             int32_t offsetMs) = 0;
  virtual bool IsPlaying(int32_t id) = 0;
  virtual bool IsFilePlaying(const TString& file) = 0;
  virtual bool IsPaused(int32_t id) = 0;
  virtual int32_t GetVolume(int32_t id) = 0;
  // The item's stored loudness in dB as it was set (the percent of
  // GetVolume is rounded); -100 when there is no such sound.
  virtual float GetVolumeDb(int32_t id) = 0;
  virtual int32_t GetBalance(int32_t id) = 0;
  virtual int32_t GetPosition(int32_t id) = 0;
  virtual int32_t GetLength(int32_t id) = 0;
  virtual float GetReservedValue(int32_t id) = 0;
  virtual bool IsLooping(int32_t id) = 0;
  virtual void StartBusObject(const TKesObjRef& object, int32_t curve, int32_t fadeMs) = 0;
  virtual void StopBusObject(const TKesObjRef& object, int32_t curve, int32_t fadeMs) = 0;
  virtual void SetSceneBusObjects(const TKesObjRefList& objects) = 0;
  virtual void UpdateBusObjects() = 0;
  virtual void BindMixers(const TKesObjRef& game) = 0;
  virtual void RebindMixers() = 0;
  virtual void FadeItem(int32_t id, int32_t durationMs, float targetDb, bool changeVolume) = 0;
  virtual void FadeAllSounds(int32_t durationMs, int32_t targetPercent) = 0;
  virtual void ListLoadedSounds(std::vector<TString>& lines) = 0;
  virtual void Update() = 0;
  virtual bool HasAudioDevice() = 0;
  // -1 for a volume that is not given.
  virtual void ApplyVolumes(int32_t music, int32_t sound, int32_t speech, int32_t movie, int32_t global) = 0;

  // For the developer tools: the items and the voices of bus objects, each
  // to be read under its lock.
  virtual const TSoundItemList& GetSoundItems() const = 0;
  virtual TMutex& GetListMutex() = 0;
  virtual const TFreeVoiceList& GetFreeVoices() const = 0;
  virtual TMutex& GetFreeVoiceLock() = 0;

  void SetDisabled(bool disabled) { disabled_ = disabled; }
  bool IsDisabled() const { return disabled_; }
  bool IsMuted() const { return muted_; }

  int32_t GetMusicVolume() const { return music_volume_; }
  int32_t GetSoundVolume() const { return sound_volume_; }
  int32_t GetSpeechVolume() const { return speech_volume_; }
  int32_t GetMovieVolume() const { return movie_volume_; }
  int32_t GetGlobalVolume() const { return global_volume_; }
  // A value above 100 (callers pass -1) keeps that volume; ApplyVolumes then
  // gets the five values as given.
  void SetVolumes(uint32_t music, uint32_t sound, uint32_t speech, uint32_t movie, uint32_t global);

  // The entry point of every game sound; music (kind 0) is one at a time,
  // looping and cross-faded.
  int32_t PlaySound(const TString& file, const TKesObjRef& owner, int32_t volumeDb, int32_t balance, bool loop,
                    int32_t kind, int32_t fadeMs, int32_t offsetMs);
  void StopMusic(bool fade);

  int32_t GetCurrentMusicId() const { return current_music_id_; }
  const TString& GetCurrentMusicFile() const { return current_music_file_; }

  // Milliseconds since the previous call (the frame stopwatch, restarted).
  // Tests may put a source of exact steps in its place.
  int32_t TakeFrameTime();
  void SetFrameTimeSource(std::function<int32_t()> source) { frame_time_source_ = std::move(source); }

 protected:
  bool disabled_ = false;
  bool muted_ = false;
  TStopWatch frame_stopwatch_;
  int32_t current_music_id_ = -1;
  TString current_music_file_;
  int32_t sound_volume_ = 100;
  int32_t music_volume_ = 100;
  int32_t speech_volume_ = 100;
  int32_t movie_volume_ = 100;
  int32_t global_volume_ = 100;

 private:
  std::function<int32_t()> frame_time_source_;
};
