#pragma once
// One sound the game started: its voice, id, file, kind, loudness, balance,
// fade and pause state. Every member is guarded by the sound list's mutex.
#include <cstdint>
#include <memory>

#include "foundation/text/tstring.h"
#include "objectmodel/object_ref.h"

namespace soundengine {
class AudioMixer;
class AudioVoice;
}  // namespace soundengine

class TSoundItem {
 public:
  TSoundItem();
  virtual ~TSoundItem();
  TSoundItem(const TSoundItem&) = delete;
  TSoundItem& operator=(const TSoundItem&) = delete;

  virtual void Play() = 0;
  virtual void Stop() = 0;
  // volume percent × 0.01 × factor; 0 while the muted mark is set.
  virtual void ApplyGain() = 0;
  virtual void Mute() = 0;
  virtual void SetFactor(float value) = 0;
  virtual int32_t GetVolume() = 0;
  virtual int32_t GetBalance() = 0;
  virtual bool IsPlaying() = 0;
  virtual int32_t GetPosition() = 0;
  virtual int32_t GetLength() = 0;
  virtual float GetReservedValue() = 0;
  virtual bool IsLooping() = 0;
  virtual void Pause() = 0;

  TString fileName;  // cut at its first "#"
  int32_t id = 0;
  int32_t fadeElapsed = 0;
  int32_t fadeDuration = 0;
  float fadeFrom = 0;
  float fadeTo = 0;
  bool paused = false;
  // Stopped but kept for reuse: invisible to every lookup but the reuse one.
  bool stopped = false;
  // Stopping keeps the item, and an ended sound is not removed.
  bool keep = false;
  // Ended: invisible to every lookup, deleted at the next update.
  bool removed = false;
  bool fading = false;
  // At the end of the fade its target becomes the item's volume.
  bool fadeSetsVolume = false;
  int32_t kind = 0;

  std::unique_ptr<soundengine::AudioVoice> voice;
  bool mutedMark = false;
  float volumeDb = 0;         // -100..0
  float volumePercent = 100;  // 10^(volumeDb / 20) × 100
  float balance = 0;          // -1 (left) .. 1 (right)
  float factor = 1.0f;        // moved by fades
  soundengine::AudioMixer* mixer = nullptr;  // not owned
  TKesObjRef owner;
  int32_t offset = 0;
};

// A sound item over one voice of the sound engine; without a voice every
// operation does nothing or answers its default.
class TFFMPEGSoundItem : public TSoundItem {
 public:
  ~TFFMPEGSoundItem() override;

  void Play() override;
  void Stop() override;
  void ApplyGain() override;
  void Mute() override;
  void SetFactor(float value) override;
  int32_t GetVolume() override;
  int32_t GetBalance() override;
  bool IsPlaying() override;
  int32_t GetPosition() override;
  int32_t GetLength() override;
  float GetReservedValue() override;
  bool IsLooping() override;
  void Pause() override;
};
