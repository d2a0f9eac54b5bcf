#include "audio/sound/sound_ffmpeg.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/engine/audio_mixer.h"
#include "audio/engine/audio_voice.h"
#include "audio/engine/openal.h"
#include "audio/engine/source_bus.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace soundengine;
namespace id = schema::id;

namespace {

constexpr int32_t kMixerBusType = 1;
constexpr int32_t kSceneFadeMs = 400;
constexpr float kSilentFactor = 0.0001f;

float PercentOfDb(float db) { return std::pow(10.0f, db / 20.0f) * 100.0f; }

// The category mixers' level: 10 × ln(volume / 100) decibels.
float CategoryLevel(int32_t volume) { return 10.0f * std::log(float(volume) / 100.0f); }

bool SameObject(const TKesObjRef& a, const TKesObjRef& b) { return !a.IsNull() && a.Get() == b.Get(); }

}  // namespace

TSoundFFMPEG::TSoundFFMPEG() {
  EnsureAudioDevice();
  InitAudioEngine();
  // Linux keeps 15 bytes of a thread's name: it shows as "Kes Audio Threa".
  audio_thread_ = SDL_CreateThread(&TSoundFFMPEG::ThreadMain, "Kes Audio Thread", this);
  if (audio_thread_ == nullptr) KES_LOG(kLogError, "SDL_CreateThread(): %s", SDL_GetError());
  // A process that ends without this object's destruction (exit() from a
  // display error or a script) stops the thread before the device closes.
  AddAudioDeviceUser(this, [](void* self) { static_cast<TSoundFFMPEG*>(self)->StopAudioThread(); });
}

TSoundFFMPEG::~TSoundFFMPEG() {
  RemoveAudioDeviceUser(this);
  StopAudioThread();
  StopAll();
  ended_voices_.clear();
  {
    // Left only when the thread never ran.
    TMutexLocker hold(free_voice_lock_);
    free_voices_.clear();
  }
  {
    TMutexLocker hold(finished_voice_lock_);
    finished_voices_.clear();
  }
  music_mixer_ = sound_mixer_ = speech_mixer_ = nullptr;
  mixer_roots_.clear();
  game_.Clear();
}

void TSoundFFMPEG::StopAudioThread() {
  std::lock_guard<std::mutex> hold(thread_stop_mutex_);
  running_ = false;
  WakeStreaming();
  if (audio_thread_ == nullptr) return;
  // exit() called on the audio thread itself: it makes no more calls.
  if (SDL_GetThreadID(audio_thread_) == SDL_ThreadID()) return;
  SDL_WaitThread(audio_thread_, nullptr);
  audio_thread_ = nullptr;
}

bool TSoundFFMPEG::IsAudioThreadRunning() {
  std::lock_guard<std::mutex> hold(thread_stop_mutex_);
  return audio_thread_ != nullptr;
}

int TSoundFFMPEG::ThreadMain(void* self) {
  auto* sound = static_cast<TSoundFFMPEG*>(self);
  if (SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH) != 0) {
    KES_LOG(kLogInfo, "The audio thread runs at normal priority: %s", SDL_GetError());
  }
  InitAudioEngine();
  while (sound->running_.load()) {
    sound->thread_passes_.fetch_add(1);
    const bool busy = sound->StreamPass();
    std::unique_lock<std::mutex> hold(sound->wake_mutex_);
    const auto woken = [sound] { return sound->wake_pending_ || !sound->running_.load(); };
    if (busy) {
      sound->wake_.wait_for(hold, std::chrono::milliseconds(kThreadPeriodMs), woken);
    } else {
      sound->thread_idle_ = true;
      sound->wake_.wait(hold, woken);
      sound->thread_idle_ = false;
    }
    sound->wake_pending_ = false;
  }
  TMutexLocker hold(sound->free_voice_lock_);
  sound->free_voices_.clear();
  return 0;
}

void TSoundFFMPEG::WakeStreaming() {
  {
    std::lock_guard<std::mutex> hold(wake_mutex_);
    wake_pending_ = true;
  }
  wake_.notify_one();
}

bool TSoundFFMPEG::HasStreamingWork() {
  for (const auto& item : items_) {
    const AudioVoice* voice = item->voice.get();
    // Paused and stopped voices are left alone by a pass; an ended one
    // counts until its source has played its last block.
    if (voice != nullptr && voice->GetSource() != 0 && voice->GetState() == 2 && !voice->IsFinished()) return true;
  }
  TMutexLocker free(free_voice_lock_);
  return std::any_of(free_voices_.begin(), free_voices_.end(),
                     [](const auto& voice) { return voice->GetState() == 2; });
}

bool TSoundFFMPEG::StreamPass() {
  TMutexLocker list(list_mutex_);
  for (const auto& item : items_) {
    AudioVoice* voice = item->voice.get();
    // A stream that starved is primed again; an ended one has nothing left.
    if (voice != nullptr && !voice->Update() && !voice->IsPlaying()) voice->Start();
  }
  const bool busy = HasStreamingWork();
  TMutexLocker free(free_voice_lock_);
  for (auto it = free_voices_.begin(); it != free_voices_.end();) {
    if ((*it)->Update()) {
      ++it;
      continue;
    }
    std::unique_ptr<AudioVoice> done = std::move(*it);
    it = free_voices_.erase(it);
    TMutexLocker finished(finished_voice_lock_);
    finished_voices_.push_back(std::move(done));
  }
  return busy;
}

size_t TSoundFFMPEG::GetFinishedVoiceCount() {
  TMutexLocker hold(finished_voice_lock_);
  return finished_voices_.size();
}

bool TSoundFFMPEG::HasAudioDevice() { return AudioDeviceHasContext(); }

void TSoundFFMPEG::ApplyVolumes(int32_t, int32_t, int32_t, int32_t, int32_t global) {
  TMutexLocker hold(list_mutex_);
  // Only a volume the interface stores is applied: -1 keeps the level, and
  // so does anything else outside 0..100 (a negative listener gain is an
  // OpenAL error, more than 100 would play louder than the stored volume).
  if (global >= 0 && global <= 100) global_level_ = float(global);
  if (muted_) return;
  EnsureAudioDevice();
  if (HasALContext()) alListenerf(AL_GAIN, global_level_ * 0.01f);
}

void TSoundFFMPEG::StopAll() {
  TMutexLocker hold(list_mutex_);
  TSoundBase::StopAll();
  // Their voices are gone; a new voice may take one of their addresses.
  ended_voices_.clear();
}

void TSoundFFMPEG::SetMuted(bool muted) {
  TSoundBase::SetMuted(muted);
  // A level applied while muted was only stored.
  if (!muted && HasALContext()) alListenerf(AL_GAIN, global_level_ * 0.01f);
}

bool TSoundFFMPEG::ConfigureItem(TSoundItem* item, int32_t volumeDb, int32_t balance, int32_t, bool loop,
                                 int32_t offsetMs) {
  if (item == nullptr) return false;
  TMutexLocker hold(list_mutex_);
  volumeDb = std::clamp(volumeDb, -100, 0);
  balance = std::clamp(balance, -100, 100);
  item->volumeDb = float(volumeDb);
  item->volumePercent = PercentOfDb(float(volumeDb));
  item->balance = float(balance) / 100.0f;
  AudioVoice* voice = item->voice.get();
  if (voice == nullptr) return true;
  item->mutedMark = muted_;
  item->ApplyGain();
  // The balance places the source in front of the listener; it moves mono
  // sounds only.
  voice->SetPosition(item->balance, 0, -0.1f);
  if (voice->IsLooping() != loop) voice->SetLooping(loop);
  if (offsetMs != 0) voice->Seek(offsetMs);
  return true;
}

int32_t TSoundFFMPEG::PlayFile(const TString& file, const TKesObjRef& owner, float volumeDb, int32_t balance,
                               bool loop, bool reuse, int32_t fadeInMs, int32_t kind, int32_t offsetMs) {
  const TString name = CutSoundName(file);
  TSoundItem* item = reuse ? FindForReuse(name) : nullptr;
  std::unique_ptr<TSoundItem> fresh;
  std::unique_ptr<TMutexLocker> reusedHold;
  if (item != nullptr) {
    // The reused item is in the list: the audio thread may be streaming it.
    reusedHold = std::make_unique<TMutexLocker>(list_mutex_);
  } else {
    fresh = std::make_unique<TFFMPEGSoundItem>();
    item = fresh.get();
  }

  item->keep = reuse;
  item->paused = item->stopped = item->removed = item->fading = false;
  item->fileName = name;
  item->volumeDb = volumeDb;
  item->volumePercent = PercentOfDb(volumeDb);
  item->kind = kind;
  item->offset = offsetMs;
  item->balance = float(balance) / 100.0f;
  item->owner = owner;
  item->mixer = FindMixerFor(owner, kind);
  item->mutedMark = muted_;

  if (fresh != nullptr) {
    // A file that is not there is said to be missing, and only that; one
    // that could not be read has said why.
    TContainerRef place;
    if (!ParseContainerName(file, place) && !FileExists(file)) {
      KES_LOG(kLogError, u"Sound file '%s' does not exist.", ShownPath(file));
      return -1;
    }
    // Read and decoded outside the list mutex; the audio thread goes on.
    auto bus = std::make_unique<AudioSourceBus>();
    bus->looping = loop;
    bus->loops = 0;
    bus->monoOutput = true;
    bus->SetFile(Utf8FromWide(file));
    if (bus->GetDataSource() == nullptr) {
      if (bus->GetMemoryFile() != nullptr) {
        KES_LOG(kLogError, u"Failed to open soundfile '%s'. Audio format is probably not supported or file is corrupt.",
                ShownPath(file));
      }
      return -1;
    }
    item->id = next_sound_id_++;
    item->voice = std::make_unique<AudioVoice>(std::move(bus));
    item->voice->SetMixer(item->mixer);
    item->voice->direct = true;
    // Until its first update sets the gain, the source must not sound at
    // full gain (a muted or fading-in sound would be heard for a moment).
    if (item->voice->GetSource() != 0 && HasALContext()) alSourcef(item->voice->GetSource(), AL_GAIN, 0.0f);
  }

  // Priming renders into the engine buffers the audio thread uses too.
  TMutexLocker hold(list_mutex_);
  AudioVoice* voice = item->voice.get();
  // A reused item may now belong to another owner: its voice follows.
  if (voice->GetMixer() != item->mixer) voice->SetMixer(item->mixer);
  if (offsetMs == 0) voice->Start();
  ConfigureItem(item, int32_t(volumeDb), balance, kind, loop, offsetMs);
  if (fadeInMs > 0) {
    item->fadeDuration = fadeInMs;
    item->fading = true;
    item->fadeSetsVolume = false;
    item->fadeElapsed = 0;
    item->fadeFrom = 0;
    item->fadeTo = 1.0f;
    item->factor = 0;
    voice->SetGain(0);
    voice->Play();
  } else {
    item->mutedMark = muted_;
    item->ApplyGain();
    if (fresh == nullptr) item->Play();
  }
  voice->Update();
  const int32_t id = item->id;
  if (fresh != nullptr) AppendItem(std::move(fresh));
  WakeStreaming();
  return id;
}

AudioMixer* TSoundFFMPEG::FindMixerOfObject(const TKesObjRef& object) {
  // Mixers are made from AudioBusses objects only: an object of another
  // table whose index happens to match is not the mixer's object.
  if (object.IsEmpty() || object.GetId().GetTableIndex() != schema::table::AudioBusses) return nullptr;
  const int32_t index = object.GetId().GetObjectId();
  std::vector<AudioMixer*> stack;
  for (auto it = mixer_roots_.rbegin(); it != mixer_roots_.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    AudioMixer* mixer = stack.back();
    stack.pop_back();
    if (mixer->objectId == index) return mixer;
    for (auto it = mixer->children.rbegin(); it != mixer->children.rend(); ++it) stack.push_back(it->get());
  }
  return nullptr;
}

AudioMixer* TSoundFFMPEG::FindMixerFor(const TKesObjRef& owner, int32_t kind) {
  if (game_.IsNull()) return nullptr;
  TKesObjRef ref = owner;
  if (ref.IsEmpty()) {
    ref.Clear();
    if (kind == kSoundKindMusic) ref = game_.GetLink(id::GameDefaultMusicBus);
    if (kind == kSoundKindEffect) ref = game_.GetLink(id::GameDefaultSoundBus);
    if (kind == kSoundKindWalk) ref = game_.GetLink(id::GameWalksoundBus);
  }
  if (!owner.IsNull() && !owner.GetId().IsNone()) {
    const int32_t table = owner.GetId().GetTableIndex();
    if (table == schema::table::Characters) {
      ref = owner.GetLink(id::CharacterAudioBus);
      if (ref.IsEmpty()) ref = game_.GetLink(id::GameDefaultSpeechBus);
    } else if (table == schema::table::AudioBusses) {
      ref = owner;
    }
  }
  AudioMixer* result = ref.IsEmpty() ? nullptr : FindMixerOfObject(ref);
  if (result != nullptr) return result;
  switch (kind) {
    case kSoundKindMusic:
      return music_mixer_;
    case kSoundKindEffect:
    case kSoundKindWalk:
      return sound_mixer_;
    case kSoundKindSpeech:
      return speech_mixer_;
    default:
      return nullptr;
  }
}

void TSoundFFMPEG::UnbindMixers() {
  // Nothing may keep pointing into the trees that go now.
  for (const auto& item : items_) {
    item->mixer = nullptr;
    if (item->voice != nullptr) item->voice->SetMixer(nullptr);
  }
  {
    TMutexLocker hold(free_voice_lock_);
    for (const auto& voice : free_voices_) voice->SetMixer(nullptr);
  }
  music_mixer_ = sound_mixer_ = speech_mixer_ = nullptr;
  mixer_roots_.clear();
  ClearMixerTreeCache();
}

void TSoundFFMPEG::BindMixers(const TKesObjRef& game) {
  TMutexLocker hold(list_mutex_);
  UnbindMixers();
  game_ = game;
  TKesObjRefList links;
  game_.GetLinks(id::GameAudioMixLinks, links, false);
  for (const TKesObjRef& object : links) {
    if (object.GetInt(id::AudioBusType) != kMixerBusType) continue;
    std::unique_ptr<AudioMixer> tree = LoadMixerTree(object);
    if (tree != nullptr) mixer_roots_.push_back(std::move(tree));
  }
  std::vector<AudioMixer*> stack;
  for (const auto& root : mixer_roots_) stack.push_back(root.get());
  while (!stack.empty()) {
    AudioMixer* mixer = stack.back();
    stack.pop_back();
    for (const auto& child : mixer->children) stack.push_back(child.get());
    if (mixer->name == "eMusicVolume") music_mixer_ = mixer;
    if (mixer->name == "eSoundVolume") sound_mixer_ = mixer;
    if (mixer->name == "eSpeechVolume") speech_mixer_ = mixer;
  }
  RebindMixers();
  TMutexLocker free(free_voice_lock_);
  for (const auto& voice : free_voices_) {
    voice->SetMixer(FindMixerOfObject(voice->busObject.GetLink(id::AudioBusOutputBus)));
  }
}

void TSoundFFMPEG::RebindMixers() {
  TMutexLocker hold(list_mutex_);
  for (const auto& item : items_) {
    AudioMixer* mixer = FindMixerFor(item->owner, item->kind);
    if (mixer == item->mixer) continue;
    item->mixer = mixer;
    if (item->voice != nullptr) item->voice->SetMixer(mixer);
  }
}

void TSoundFFMPEG::FadeItem(int32_t id, int32_t durationMs, float targetDb, bool changeVolume) {
  TMutexLocker hold(list_mutex_);
  const float target = PercentOfDb(targetDb);
  for (const auto& item : items_) {
    if (item->id != id) continue;
    item->fading = true;
    item->fadeElapsed = 0;
    item->fadeDuration = durationMs;
    item->fadeSetsVolume = false;
    if (changeVolume) {
      // The unrounded volume: the truncated one is 0 below 1 percent.
      const float current = item->volumePercent;
      item->fadeSetsVolume = true;
      if (target > current) {
        item->volumePercent = target;
        item->fadeFrom = current / target;
        item->fadeTo = 1.0f;
      } else {
        item->volumePercent = current;
        item->fadeFrom = 1.0f;
        item->fadeTo = target / current;
      }
    } else {
      // From where the item stands: its volume multiplies the factor anyway.
      item->fadeFrom = item->factor;
      item->fadeTo = target / 100.0f;
    }
  }
}

void TSoundFFMPEG::FadeStep(TSoundItem& item, int32_t dt, std::vector<TSoundItem*>& finished) {
  item.fadeElapsed += dt;
  if (item.fadeElapsed < item.fadeDuration) {
    item.SetFactor(item.fadeFrom + (item.fadeTo - item.fadeFrom) * float(item.fadeElapsed) / float(item.fadeDuration));
    return;
  }
  item.SetFactor(item.fadeTo);
  if (item.fadeSetsVolume) {
    item.volumePercent = item.fadeTo * item.volumePercent;
    item.factor = 1.0f;
  }
  item.fading = false;
  if (item.fadeTo <= kSilentFactor) finished.push_back(&item);
}

void TSoundFFMPEG::Update() {
  WatchAudioDevice();
  TMutexLocker hold(list_mutex_);
  // 1. Items found ended at the last update go now.
  for (AudioVoice* voice : ended_voices_) {
    auto it = std::find_if(items_.begin(), items_.end(), [voice](const auto& p) { return p->voice.get() == voice; });
    if (it != items_.end()) RemoveItem(it->get());
  }
  ended_voices_.clear();
  // 2. Ended items leave every lookup now.
  for (const auto& item : items_) {
    if (item->voice != nullptr && !item->removed && item->voice->IsFinished() && !item->keep) {
      item->removed = true;
      ended_voices_.push_back(item->voice.get());
    }
  }
  // 3. Category levels and automation.
  if (!game_.IsNull()) {
    if (music_mixer_ != nullptr) music_mixer_->volume = CategoryLevel(music_volume_);
    if (sound_mixer_ != nullptr) sound_mixer_->volume = CategoryLevel(sound_volume_);
    if (speech_mixer_ != nullptr) speech_mixer_->volume = CategoryLevel(speech_volume_);
    for (const auto& root : mixer_roots_) {
      root->UpdateAutomationInputs();
      root->EvaluateAutomation();
    }
    ReleaseIdleEffectSlots();
  }
  // 4. Time since the last update.
  const int32_t dt = TakeFrameTime();
  // 5. Fades and gains. The mixer's pitch and filters reach the root bus
  // through the voice, which hands the root its mixer on every update.
  std::vector<TSoundItem*> silent;
  for (const auto& item : items_) {
    if (item->fading) {
      FadeStep(*item, dt, silent);
    } else {
      item->ApplyGain();
    }
  }
  for (TSoundItem* item : silent) {
    std::erase(ended_voices_, item->voice.get());
    RemoveItem(item);
  }
  if (thread_idle_.load() && HasStreamingWork()) WakeStreaming();
}

std::unique_ptr<AudioVoice> TSoundFFMPEG::MakeBusVoice(const TKesObjRef& object, int32_t curve, int32_t fadeMs) {
  std::unique_ptr<AudioBus> root = LoadBusGraph(object);
  if (root == nullptr) return nullptr;
  auto voice = std::make_unique<AudioVoice>(std::move(root));
  voice->SetMixer(FindMixerOfObject(object.GetLink(id::AudioBusOutputBus)));
  voice->busObject = object;
  voice->busVoice = true;
  voice->FadeIn(fadeMs, curve);
  return voice;
}

void TSoundFFMPEG::StartBusObject(const TKesObjRef& object, int32_t curve, int32_t fadeMs) {
  {
    TMutexLocker hold(free_voice_lock_);
    for (const auto& voice : free_voices_) {
      if (SameObject(voice->busObject, object)) return;
    }
  }
  std::unique_ptr<AudioVoice> voice = MakeBusVoice(object, curve, fadeMs);
  if (voice == nullptr) return;
  {
    TMutexLocker hold(free_voice_lock_);
    free_voices_.push_back(std::move(voice));
  }
  WakeStreaming();
}

void TSoundFFMPEG::StopBusObject(const TKesObjRef& object, int32_t curve, int32_t fadeMs) {
  TMutexLocker hold(free_voice_lock_);
  for (const auto& voice : free_voices_) {
    if (SameObject(voice->busObject, object)) {
      voice->FadeOut(fadeMs, curve);
      return;
    }
  }
}

void TSoundFFMPEG::SetSceneBusObjects(const TKesObjRefList& objects) {
  std::vector<TKesObjRef> wanted(objects.begin(), objects.end());
  {
    TMutexLocker hold(free_voice_lock_);
    for (const auto& voice : free_voices_) {
      auto it = std::find_if(wanted.begin(), wanted.end(),
                             [&voice](const TKesObjRef& o) { return SameObject(voice->busObject, o); });
      if (it != wanted.end()) {
        wanted.erase(it);
      } else if (voice->busVoice) {
        voice->FadeOut(kSceneFadeMs, 0);
      }
    }
  }
  TFreeVoiceList made;
  for (const TKesObjRef& object : wanted) {
    if (std::unique_ptr<AudioVoice> voice = MakeBusVoice(object, 0, kSceneFadeMs)) made.push_back(std::move(voice));
  }
  {
    TMutexLocker hold(free_voice_lock_);
    for (auto& voice : made) free_voices_.push_back(std::move(voice));
  }
  if (!made.empty()) WakeStreaming();
}

void TSoundFFMPEG::UpdateBusObjects() {
  ReleaseIdleEffectSlots();
  {
    TMutexLocker hold(free_voice_lock_);
    for (const auto& voice : free_voices_) voice->GetRoot()->RefreshInputs();
  }
  if (thread_idle_.load()) {
    TMutexLocker list(list_mutex_);
    if (HasStreamingWork()) WakeStreaming();
  }
  TMutexLocker hold(finished_voice_lock_);
  finished_voices_.clear();
}
