/*
 * Feeds one OpenAL source from a bus tree, in blocks rendered when a buffer comes free. Start
 * fills both buffers and plays; from then on Update sets gain, fade and sends, takes played
 * buffers back and has FillBuffer render the root into them. state_ is 2 while running, 1 when
 * paused and 0 when stopped, and Update does its work only at 2. ended_ turns true at the root's
 * first short block, after which the queue drains. Each effect slot that binding acquires is given
 * back once, by Detach, SetMixer or ReleaseAll.
 */
#include "audio/engine/audio_voice.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/audio_mixer.h"
#include "audio/engine/dsp/engine_buffers.h"
#include "audio/engine/dsp/resampler.h"
#include "audio/engine/engine_clock.h"
#include "audio/engine/openal.h"
#include "audio/engine/source_bus.h"

namespace soundengine {

namespace {

// Sizes the stack array the destructor unqueues into, and in Update it bounds how many played
// buffers are believed. The voice itself queues no more than its two.
constexpr int32_t kMaxProcessed = 100;

// What a filter takes as its gain: 0..1, and 0 for what is not a number.
float FilterGain(float gain) {
  // Written as a negated comparison because NaN fails every comparison: gain <= 0 would let it
  // through to OpenAL. So -0.5 and NaN give 0, and 1.7 gives 1 from the line below.
  if (!(gain > 0)) return 0;
  return std::min(gain, 1.0f);
}

ALint SourceInt(ALuint source, ALenum parameter) {
  ALint value = 0;
  alGetSourcei(source, parameter, &value);
  return value;
}

// Both gains start at 1, which passes the sound unchanged until SetDryGain or SetSendGain lowers
// AL_LOWPASS_GAIN. A filter that cannot be made is 0, the name OpenAL reads as no filter.
ALuint MakeLowPass() {
  ALuint filter = 0;
  alGenFilters(1, &filter);
  if (alGetError() != AL_NO_ERROR) return 0;
  alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
  alFilterf(filter, AL_LOWPASS_GAIN, 1.0f);
  alFilterf(filter, AL_LOWPASS_GAINHF, 1.0f);
  return filter;
}

// The root renders one float per frame: a mono file on a bus set for mono
// output.
bool RootIsMono(AudioBus* root) {
  auto* source = dynamic_cast<AudioSourceBus*>(root);
  return source != nullptr && source->monoOutput && source->GetDataSource() != nullptr &&
         source->GetDataSource()->GetChannels() == 1;
}

}  // namespace

void InitAudioEngine() {
  GetEngineBuffers();
  GetEffectParameterMaps();
  SelectResampler(1);
}

// source_ is set only after both buffers and the source were made, so a nonzero source_ stands for
// all three names, and the other methods need to test nothing else.
AudioVoice::AudioVoice(std::unique_ptr<AudioBus> root) : root_(std::move(root)) {
  if (HasALContext()) {
    // OpenAL keeps the first error until it is read. An old one left here would make the check
    // after alGenBuffers fail for no reason.
    alGetError();
    ALuint source = 0;
    ALuint buffers[2] = {0, 0};
    alGenBuffers(2, buffers);
    const bool buffersMade = alGetError() == AL_NO_ERROR;
    if (buffersMade) alGenSources(1, &source);
    if (buffersMade && alGetError() == AL_NO_ERROR) {
      context_ = alcGetCurrentContext();
      source_ = source;
      buffers_[0] = buffers[0];
      buffers_[1] = buffers[1];
    } else if (buffersMade) {
      alDeleteBuffers(2, buffers);
    }
  }
  if (source_ != 0) {
    const ALfloat orientation[6] = {0, 0, -1, 0, 1, 0};
    alListenerfv(AL_ORIENTATION, orientation);
    alSourcef(source_, AL_PITCH, 1.0f);
    alSourcef(source_, AL_GAIN, 1.0f);
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(source_, AL_POSITION, 0, -0.1f, 0);
    alSourcef(source_, AL_REFERENCE_DISTANCE, 1.0f);
    // With no rolloff, distance does not change the level; SetPosition then affects direction
    // only.
    alSourcef(source_, AL_ROLLOFF_FACTOR, 0);
    alSourcei(source_, AL_LOOPING, AL_FALSE);
    ALCint sends = 0;
    alcGetIntegerv(alcGetContextsDevice(alcGetCurrentContext()), ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    // The device may offer fewer sends than asked for, or more than the filter array holds. With 2
    // sends, a mixer's third send has index 2, and Attach and SetSendGain pass over it.
    max_sends_ = std::clamp<int32_t>(sends, 0, kMaxVoiceSends);
    direct_filter_ = MakeLowPass();
    for (int32_t i = 0; i < max_sends_; ++i) send_filters_[i] = MakeLowPass();
  } else {
    // Without a device nothing can play: the voice has nothing to deliver.
    ended_ = true;
  }
}

AudioVoice::~AudioVoice() {
  if (HasSource()) {
    alSourceStop(source_);
    // Stopping marks all queued buffers as played, which is what allows them to be unqueued here.
    const ALint queued = SourceInt(source_, AL_BUFFERS_QUEUED);
    if (queued >= 1 && queued <= kMaxProcessed) {
      ALuint unqueued[kMaxProcessed];
      alSourceUnqueueBuffers(source_, queued, unqueued);
    }
    // The source goes before its buffers, since OpenAL refuses to delete a buffer that a source
    // still has queued.
    alDeleteSources(1, &source_);
    alDeleteBuffers(2, buffers_);
    if (direct_filter_ != 0) alDeleteFilters(1, &direct_filter_);
    for (int32_t i = 0; i < max_sends_; ++i) {
      if (send_filters_[i] != 0) alDeleteFilters(1, &send_filters_[i]);
    }
  }
  root_.reset();
  // The source is gone, so the slots are no longer in use when released.
  if (sends_bound_ && mixer_ != nullptr) ReleaseAll();
  bound_sends_.clear();
  busObject.Clear();
}

// The names belong to the context they were made in; under another one they
// would name someone else's objects.
bool AudioVoice::HasSource() const { return source_ != 0 && alcGetCurrentContext() == context_; }

// Returns the slots without touching the source, so it fits only after the source is deleted. It
// dereferences mixer_, so a mixer must outlive the voice or be replaced through SetMixer first.
void AudioVoice::ReleaseAll() {
  if (mixer_slot_acquired_) {
    ReleaseEffectSlot(*mixer_);
    mixer_slot_acquired_ = false;
  }
  for (TBoundSend& bound : bound_sends_) {
    if (bound.attached) ReleaseEffectSlot(*bound.tree);
    bound.attached = false;
    bound.tree.reset();
  }
}

// `applied` remembers the last gain sent, to skip needless calls; -1 forces the next one through,
// as FilterGain never gives a negative. Changing the filter alone is not enough: OpenAL copies its
// values when it is set on a send, so the send is set again each time.
void AudioVoice::SetSendGain(int32_t index, uint32_t slot, float gain, float& applied) {
  const float g = FilterGain(gain);
  if (g == applied || index >= max_sends_ || !HasSource()) return;
  alFilterf(send_filters_[index], AL_LOWPASS_GAIN, g);
  alSource3i(source_, AL_AUXILIARY_SEND_FILTER, ALint(slot), index, ALint(send_filters_[index]));
  applied = g;
}

void AudioVoice::SetDryGain(float dry) {
  const float g = FilterGain(dry);
  if (g == applied_dry_ || direct_filter_ == 0) return;
  alFilterf(direct_filter_, AL_LOWPASS_GAIN, g);
  alSourcei(source_, AL_DIRECT_FILTER, ALint(direct_filter_));
  applied_dry_ = g;
}

// Ends without attaching when the target's tree is not an effect. The target stays recorded in
// `bound`, so Update does not try again until the send names another object.
void AudioVoice::Attach(int32_t index, TBoundSend& bound) {
  if (index >= max_sends_ || !HasSource()) return;
  std::shared_ptr<AudioMixer> tree = GetMixerTree(bound.target);
  AudioEffect* effect = tree != nullptr ? tree->AsEffect() : nullptr;
  if (effect == nullptr) return;
  effect->ApplyEffect();
  bound.slot = AcquireEffectSlot(*effect);
  // Holding the tree keeps the effect that acquired the slot alive until Detach releases it, even
  // if the mixer-tree cache has dropped that tree by then.
  bound.tree = std::move(tree);
  bound.attached = true;
  bound.appliedGain = -1;
  // In the automatic modes OpenAL would scale the send by the source's distance and direction
  // itself; off, the send filter's gain alone decides.
  alSourcei(source_, AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, AL_FALSE);
  alSourcei(source_, AL_AUXILIARY_SEND_FILTER_GAINHF_AUTO, AL_FALSE);
  const float gain = size_t(index) < mixer_->sends.size() ? mixer_->sends[size_t(index)].gain : 1.0f;
  SetSendGain(index, bound.slot, gain, bound.appliedGain);
}

void AudioVoice::Detach(int32_t index, TBoundSend& bound) {
  if (!bound.attached) return;
  if (HasSource()) alSource3i(source_, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, index, AL_FILTER_NULL);
  ReleaseEffectSlot(*bound.tree);
  bound.tree.reset();
  bound.attached = false;
  bound.slot = 0;
  bound.appliedGain = -1;
}

void AudioVoice::BindSends() {
  sends_bound_ = true;
  if (AudioEffect* effect = mixer_->AsEffect()) {
    effect->ApplyEffect();
    mixer_slot_ = AcquireEffectSlot(*effect);
    mixer_slot_acquired_ = true;
    alSourcei(source_, AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, AL_FALSE);
    alSourcei(source_, AL_AUXILIARY_SEND_FILTER_GAINHF_AUTO, AL_FALSE);
    mixer_send_gain_ = -1;
    SetSendGain(0, mixer_slot_, 1.0f, mixer_send_gain_);
  }
  for (size_t i = 0; i < mixer_->sends.size(); ++i) {
    // Null targets get an entry too, so that an index in bound_sends_ is the same index in the
    // mixer's sends and the same OpenAL send number.
    bound_sends_.push_back(TBoundSend{mixer_->sends[i].target, nullptr, 0, false, -1});
    if (!bound_sends_.back().target.IsNull()) Attach(int32_t(i), bound_sends_.back());
  }
}

bool AudioVoice::Update() {
  // A paused or stopped voice reports true: it is idle, not finished. False comes from a lost
  // context, a completed fade-out or a queue that has run out.
  if (state_ != 2) return true;
  if (!HasSource()) return false;
  // 1. Attach the mixer's effect and sends once.
  if (mixer_ != nullptr && !sends_bound_) BindSends();
  // 2. The root reads the mixer's pitch, filters and equaliser.
  root_->mixer = mixer_;

  // 3. Gain and fade.
  const float base = mixer_ != nullptr ? mixer_->effectiveGain * gain_ : gain_;
  float g = base * root_->gain;
  if (fade_duration_ != -1) {
    // The subtraction is unsigned, so it survives a wrap of the tick counter: a start of
    // 0xFFFFFFF0 and a present of 0x10 give 32.
    const int32_t elapsed = int32_t(EngineTicks() - uint32_t(fade_start_));
    // A fade of no length ends now (elapsed / 0 is no fraction at all).
    double t = fade_duration_ > 0 ? double(elapsed) / double(fade_duration_) : 1.0;
    t = std::clamp(t, 0.0, 1.0);
    float f = float(t);
    // Halfway through, f is 0.707 for curve 1, 0.016 for curve 2, 0.25 for curve 3 and 0.5 for the
    // others. A fade-out uses 1 - f, so curve 1 is then down to 0.293.
    switch (fade_curve_) {
      case 1:
        f = std::sqrt(f);
        break;
      case 2:
        f = f * f * f * f * f * f;
        break;
      case 3:
        f = f * f;
        break;
      default:
        break;
    }
    g *= fade_out_ ? 1.0f - f : f;
    if (t >= 1.0) {
      // A completed fade-out finishes the voice even if the root has more to give; a completed
      // fade-in just clears the fade and streaming goes on.
      if (fade_out_) {
        alSourcef(source_, AL_GAIN, std::max(g, 0.0f));
        return false;
      }
      fade_start_ = fade_duration_ = -1;
    }
  }
  // Catches NaN as well as negatives, neither of which AL_GAIN accepts.
  if (!(g >= 0)) g = 0;

  // 4. Sends follow the mixer's targets and gains.
  float dry = 1.0f;
  if (mixer_ != nullptr && sends_bound_) {
    const std::vector<MixerSend>& sends = mixer_->sends;
    for (size_t i = 0; i < sends.size(); ++i) {
      const MixerSend& send = sends[i];
      if (send.target.IsNull()) continue;
      // The mixer may have gained sends since BindSends. New entries have a null target, which
      // differs from the send's, so they are attached just below. The reference is taken after the
      // resize because growing may move the entries.
      if (bound_sends_.size() <= i) bound_sends_.resize(i + 1);
      TBoundSend& bound = bound_sends_[i];
      if (bound.target.Get() != send.target.Get()) {
        Detach(int32_t(i), bound);
        bound.target = send.target;
        Attach(int32_t(i), bound);
      }
      if (bound.attached) SetSendGain(int32_t(i), bound.slot, send.gain, bound.appliedGain);
      // The last send with a dryScale other than 1 decides, and the values are not multiplied: 0.5
      // followed by 0.8 gives 0.8.
      if (send.dryScale != 1.0f) dry = send.dryScale;
    }
    while (bound_sends_.size() > sends.size()) {
      Detach(int32_t(bound_sends_.size() - 1), bound_sends_.back());
      bound_sends_.pop_back();
    }
  }

  // 5. Only the effect's output is heard from a voice on an effect mixer.
  if (sends_bound_ && mixer_ != nullptr && mixer_->AsEffect() != nullptr) dry = 0;
  SetDryGain(dry);
  alSourcef(source_, AL_GAIN, g);

  // 6. A fresh source is primed first.
  const ALint sourceState = SourceInt(source_, AL_SOURCE_STATE);
  if (sourceState == AL_INITIAL) return Start();

  // 7. Refill what has been played.
  const ALint queued = SourceInt(source_, AL_BUFFERS_QUEUED);
  const ALint processed = SourceInt(source_, AL_BUFFERS_PROCESSED);
  if (processed > kMaxProcessed) return false;
  // Normal end of a voice: one update unqueues the last played buffer and returns true, and the
  // next finds nothing queued and returns false.
  if (processed == 0 && queued == 0) return false;
  int32_t refilled = 0;
  for (ALint k = 0; k < processed; ++k) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(source_, 1, &buffer);
    // Once ended_ is set, a played buffer is taken off the queue and left off, so the queue
    // shrinks to nothing.
    if (!ended_ && FillBuffer(buffer)) {
      alSourceQueueBuffers(source_, 1, &buffer);
      ++refilled;
    }
  }
  // 8. The source ran dry before the refill: it plays what was just queued,
  // the last block of a stream included (a stopped source counts all its
  // buffers as played, so that block would be unqueued unheard).
  if (refilled > 0 && sourceState == AL_STOPPED) alSourcePlay(source_);
  return true;
}

// Leaves a playing source alone, and restarts one that still has played buffers queued so that
// Update can refill them. Otherwise it empties the queue and primes both buffers from the root's
// present position.
bool AudioVoice::Start() {
  if (!HasSource()) return false;
  const ALint sourceState = SourceInt(source_, AL_SOURCE_STATE);
  if (state_ != 1 && sourceState == AL_PLAYING) return true;
  const ALint queued = SourceInt(source_, AL_BUFFERS_QUEUED);
  const ALint processed = SourceInt(source_, AL_BUFFERS_PROCESSED);
  if (sourceState != AL_INITIAL && queued > 0 && processed > 0) {
    alSourcePlay(source_);
    return true;
  }
  if (queued > 0) {
    // Buffers still queued cannot be filled again: empty the queue first.
    alSourceStop(source_);
    // Setting AL_BUFFER to 0 releases the whole queue, but OpenAL allows it only on a stopped or
    // initial source, hence the stop first.
    alSourcei(source_, AL_BUFFER, 0);
  }
  if (!FillBuffer(buffers_[0])) return false;
  const bool second = FillBuffer(buffers_[1]);
  alSourceQueueBuffers(source_, second ? 2 : 1, buffers_);
  alSourcePlay(source_);
  state_ = 2;
  return true;
}

// Returns true for a short last block too, so that the tail is heard; ended_ then keeps Update
// from asking again. Fewer than 4 floats count as nothing.
bool AudioVoice::FillBuffer(uint32_t buffer) {
  float* scratch = GetEngineBuffers().scratch;
  std::fill(scratch, scratch + kVoiceBufferFloats, 0.0f);
  int32_t n = std::min(root_->Render(scratch, kVoiceBufferFloats), kVoiceBufferFloats);
  if (n < 4) {
    ended_ = true;
    return false;
  }
  const bool mono = RootIsMono(root_.get());
  // A full block is 1024 frames: 2048 floats in stereo, 1024 in mono. A stereo block of 1501
  // floats is sent as 1502, that is 751 frames, the last float being the zero the scratch was
  // cleared to.
  if (n < (mono ? kVoiceBufferFloats / 2 : kVoiceBufferFloats)) {
    // A stereo block holds whole frames: the missing float is a zero.
    if (!mono && (n & 1) != 0) ++n;
    ended_ = true;
  }
  if (HasSource()) {
    alBufferData(buffer, mono ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32, scratch,
                 ALsizei(n * sizeof(float)), kEngineRate);
  }
  return true;
}

void AudioVoice::Play() {
  state_ = 2;
  // Resumes a paused source with its queued blocks. Start then finds it playing and returns;
  // called first, it could empty the queue and lose those blocks.
  if (HasSource()) alSourcePlay(source_);
  Start();
  if (HasSource()) alSourcePlay(source_);
}

void AudioVoice::Pause() {
  if (!HasSource()) return;
  alSourcePause(source_);
  state_ = 1;
}

void AudioVoice::Stop() {
  if (!HasSource()) return;
  alSourceStop(source_);
  state_ = 0;
}

void AudioVoice::SetPosition(float x, float y, float z) {
  if (HasSource()) alSource3f(source_, AL_POSITION, x, y, z);
}

void AudioVoice::SetLooping(bool looping) {
  root_->looping = looping;
  root_->loops = 0;
}

bool AudioVoice::IsLooping() const { return root_->looping; }

// Moves only the root. Blocks already queued still play before the new position is heard.
void AudioVoice::Seek(int32_t milliseconds) { root_->Seek(milliseconds / 1000.0); }

int32_t AudioVoice::GetPosition() const {
  auto* source = dynamic_cast<AudioSourceBus*>(root_.get());
  if (!HasSource() || source == nullptr || source->GetDataSource() == nullptr) return 0;
  return source->GetDataSource()->GetPosition();
}

int32_t AudioVoice::GetLength() const {
  auto* source = dynamic_cast<AudioSourceBus*>(root_.get());
  if (!HasSource() || source == nullptr || source->GetDataSource() == nullptr) return 0;
  return source->GetDataSource()->GetLength();
}

bool AudioVoice::IsPlaying() const {
  return state_ != 1 && HasSource() && SourceInt(source_, AL_SOURCE_STATE) == AL_PLAYING;
}

bool AudioVoice::IsFinished() const {
  // ended_ is set when the last block is rendered, while up to two blocks may still be sounding,
  // so the source must have stopped playing too. A paused voice does not wait for that.
  return ended_ && (state_ == 1 || !HasSource() || SourceInt(source_, AL_SOURCE_STATE) != AL_PLAYING);
}

void AudioVoice::FadeIn(int32_t milliseconds, int32_t curve) {
  fade_curve_ = curve;
  // -1 marks no fade; a fade of no length ends at the next update.
  fade_duration_ = std::max(milliseconds, 0);
  fade_start_ = int32_t(EngineTicks());
  fade_out_ = false;
}

void AudioVoice::FadeOut(int32_t milliseconds, int32_t curve) {
  FadeIn(milliseconds, curve);
  // Must follow FadeIn, which sets the flag to false.
  fade_out_ = true;
}

// Undoes the old binding while mixer_ still points to the old mixer, because releasing the slot
// needs it. Clearing sends_bound_ makes the next Update bind the new one; null leaves the voice
// without a mixer.
void AudioVoice::SetMixer(AudioMixer* mixer) {
  if (sends_bound_ && mixer_ != nullptr) {
    if (mixer_slot_acquired_) {
      // The effect's slot is at send 0; a slot still in use cannot be deleted.
      if (HasSource()) alSource3i(source_, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
      ReleaseEffectSlot(*mixer_);
      mixer_slot_acquired_ = false;
    }
    for (size_t i = 0; i < bound_sends_.size(); ++i) Detach(int32_t(i), bound_sends_[i]);
    bound_sends_.clear();
  }
  mixer_ = mixer;
  sends_bound_ = false;
  // Never leave the root reading a mixer that may go before the next update.
  root_->mixer = mixer;
}

}  // namespace soundengine
