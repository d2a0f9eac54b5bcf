#pragma once
// One streaming OpenAL source over a bus tree: two buffers of 2048 floats
// refilled from the root, fades, the gain of the output mixer and its
// effect sends. The sound system updates every voice on its audio thread.
//
// OpenAL Soft as packaged has no per-send gain of its own, and the source
// gain scales the sends too. So the source gain is the voice's level, the
// direct filter's gain the dry share (0 for a voice on an effect mixer) and
// each send's filter gain the send's share. Filter gains stop at 1.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/audio_bus.h"
#include "objectmodel/object_ref.h"

namespace soundengine {

class AudioMixer;
class AudioEffect;

// Mixers use up to four sends; contexts are made asking for four.
constexpr int32_t kMaxVoiceSends = 4;
constexpr int32_t kVoiceBufferFloats = 2048;

// The engine's tables and this thread's buffers and resampler; the audio
// thread calls it before it updates any voice.
void InitAudioEngine();

class AudioVoice {
 public:
  explicit AudioVoice(std::unique_ptr<AudioBus> root);
  ~AudioVoice();
  AudioVoice(const AudioVoice&) = delete;
  AudioVoice& operator=(const AudioVoice&) = delete;

  // One step of streaming; false when the voice has finished.
  bool Update();
  // Primes and plays; false when the root has nothing to give.
  bool Start();
  void Play();
  void Pause();
  void Stop();
  // Renders one block into `buffer`; false when the root has ended.
  bool FillBuffer(uint32_t buffer);

  void SetGain(float value) { gain_ = value; }
  float GetGain() const { return gain_; }
  void SetPosition(float x, float y, float z);
  void SetLooping(bool looping);
  bool IsLooping() const;
  void Seek(int32_t milliseconds);
  // Of the root's data source, in milliseconds; 0 for other roots.
  int32_t GetPosition() const;
  int32_t GetLength() const;
  bool IsPlaying() const;
  bool IsFinished() const;
  bool IsEnded() const { return ended_; }
  int32_t GetState() const { return state_; }

  void FadeIn(int32_t milliseconds, int32_t curve);
  void FadeOut(int32_t milliseconds, int32_t curve);
  bool IsFading() const { return fade_duration_ != -1; }

  // Detaches the old mixer's effect and sends now; the new mixer's are
  // attached at the next update.
  void SetMixer(AudioMixer* mixer);
  AudioMixer* GetMixer() const { return mixer_; }
  bool SendsBound() const { return sends_bound_; }

  AudioBus* GetRoot() const { return root_.get(); }
  uint32_t GetSource() const { return source_; }

  // A source bus playing a file for a sound item: a mono file uploads mono
  // buffers, so that the position pans it.
  bool direct = false;
  bool busVoice = false;
  TKesObjRef busObject;

 private:
  struct TBoundSend {
    TKesObjRef target;
    std::shared_ptr<AudioMixer> tree;  // the tree whose slot was acquired
    uint32_t slot = 0;
    bool attached = false;
    float appliedGain = -1;
  };

  void BindSends();
  void Attach(int32_t index, TBoundSend& bound);
  void Detach(int32_t index, TBoundSend& bound);
  void SetSendGain(int32_t index, uint32_t slot, float gain, float& applied);
  void SetDryGain(float dry);
  void ReleaseAll();
  bool HasSource() const;

  int32_t state_ = 2;
  float gain_ = 1.0f;
  bool sends_bound_ = false;
  bool fade_out_ = false;
  int32_t fade_curve_ = 0;
  int32_t fade_start_ = -1;
  int32_t fade_duration_ = -1;
  bool ended_ = false;
  AudioMixer* mixer_ = nullptr;
  std::unique_ptr<AudioBus> root_;
  void* context_ = nullptr;  // the context the source and buffers were made in
  uint32_t source_ = 0;
  uint32_t buffers_[2] = {0, 0};
  std::vector<TBoundSend> bound_sends_;

  // The effect of an effect mixer, at send 0.
  bool mixer_slot_acquired_ = false;
  uint32_t mixer_slot_ = 0;
  float mixer_send_gain_ = -1;
  uint32_t direct_filter_ = 0;
  uint32_t send_filters_[kMaxVoiceSends] = {0, 0, 0, 0};
  int32_t max_sends_ = 0;
  float applied_dry_ = -1;
};

}  // namespace soundengine
