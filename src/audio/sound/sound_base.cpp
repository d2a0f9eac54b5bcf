/*
 * Carries out the operations on the sound list: a public call takes the list mutex, looks an item
 * up by id or file, or walks the list, and passes what it finds to StopItem, PauseItem, ResumeItem
 * or the derived class's ConfigureItem. The mutex stays held from the lookup to the last use,
 * because another thread could delete the item in between; the nested locking this brings needs a
 * recursive mutex. Items marked removed are hidden from the lookups, and stopped ones are found
 * only by FindForReuse. Resuming ends with WakeStreaming, so that a sleeping streaming thread
 * takes up the voices again.
 */
#include "audio/sound/sound_base.h"

#include <algorithm>

#include "audio/engine/audio_voice.h"
#include "foundation/text/format.h"

TSoundBase::TSoundBase() = default;

TSoundBase::~TSoundBase() {
  // The sound system removes the items first; what is left goes with the list.
  items_.clear();
}

// The lock taken here ends with the return, so the caller must hold the list mutex itself for as
// long as it uses the pointer.
TSoundItem* TSoundBase::FindById(int32_t id) {
  TMutexLocker hold(list_mutex_);
  for (const auto& item : items_) {
    if (!item->removed && !item->stopped && item->id == id) return item.get();
  }
  return nullptr;
}

TSoundItem* TSoundBase::FindByFile(const TString& file) {
  TMutexLocker hold(list_mutex_);
  // Stored names were cut the same way when the sound was started, so the key has to be cut before
  // comparing.
  const TString key = CutSoundName(file);
  for (const auto& item : items_) {
    if (!item->removed && !item->stopped && item->fileName.CmpNoCase(key) == 0) return item.get();
  }
  return nullptr;
}

// Finds what StopItem left in the list for an item with keep set, so that the sound can start
// again without being loaded anew.
TSoundItem* TSoundBase::FindForReuse(const TString& cutName) {
  TMutexLocker hold(list_mutex_);
  for (const auto& item : items_) {
    if (!item->removed && item->stopped && item->fileName == cutName) return item.get();
  }
  return nullptr;
}

// The list takes ownership. item_count_ follows the list's size, so whatever adds or removes items
// must change both.
void TSoundBase::AppendItem(std::unique_ptr<TSoundItem> item) {
  TMutexLocker hold(list_mutex_);
  items_.push_back(std::move(item));
  ++item_count_;
}

// The search compares addresses only, so a pointer that is not in the list is never followed.
// After the erase the caller's pointer is dead, and a loop over items_ must not call this for its
// own items.
void TSoundBase::RemoveItem(TSoundItem* item) {
  TMutexLocker hold(list_mutex_);
  auto it = std::find_if(items_.begin(), items_.end(), [item](const auto& p) { return p.get() == item; });
  if (it == items_.end()) return;
  item->Stop();
  items_.erase(it);
  --item_count_;
}

// Without keep the item is deleted here, so callers must not touch it afterwards.
void TSoundBase::StopItem(TSoundItem* item) {
  if (item->keep) {
    item->Stop();
    item->stopped = true;
  } else {
    RemoveItem(item);
  }
}

void TSoundBase::ResumeItem(TSoundItem* item) {
  item->paused = false;
  // Muting comes before Play, so that a sound resumed while everything is muted is not heard.
  if (muted_) item->Mute();
  item->Play();
  WakeStreaming();
}

void TSoundBase::PauseItem(TSoundItem* item) {
  item->paused = true;
  item->Pause();
}

void TSoundBase::SetMuted(bool muted) {
  TMutexLocker hold(list_mutex_);
  // Kept beyond this loop, as sounds resumed or started later read it to begin muted.
  muted_ = muted;
  for (const auto& item : items_) {
    item->mutedMark = muted;
    if (muted) {
      item->Mute();
    } else {
      item->ApplyGain();
    }
  }
}

void TSoundBase::Resume(int32_t id) {
  TMutexLocker hold(list_mutex_);
  if (TSoundItem* item = FindById(id)) ResumeItem(item);
}

void TSoundBase::ResumeKind(int32_t kind) {
  TMutexLocker hold(list_mutex_);
  for (const auto& item : items_) {
    if (!item->paused || item->kind != kind) continue;
    item->paused = false;
    // PauseKind and PauseAll mark stopped items paused too. The mark is cleared, but a stopped
    // sound must not start playing again.
    if (item->stopped) continue;
    if (muted_) item->Mute();
    item->Play();
  }
  WakeStreaming();
}

void TSoundBase::Pause(int32_t id) {
  TMutexLocker hold(list_mutex_);
  if (TSoundItem* item = FindById(id)) PauseItem(item);
}

void TSoundBase::PauseKind(int32_t kind) {
  TMutexLocker hold(list_mutex_);
  for (const auto& item : items_) {
    if (!item->paused && item->kind == kind) PauseItem(item.get());
  }
}

void TSoundBase::ResumeAll() {
  {
    // This lock is released before the list mutex is taken. The order is list mutex first, so
    // holding both the other way round could deadlock with the streaming pass.
    TMutexLocker hold(free_voice_lock_);
    for (const auto& voice : free_voices_) voice->Play();
  }
  TMutexLocker hold(list_mutex_);
  for (const auto& item : items_) {
    if (!item->paused) continue;
    item->paused = false;
    if (item->stopped) continue;
    if (muted_) item->Mute();
    item->Play();
  }
  WakeStreaming();
}

// Nothing records which items were paused before this call, so a later ResumeAll starts those as
// well.
void TSoundBase::PauseAll() {
  {
    TMutexLocker hold(free_voice_lock_);
    for (const auto& voice : free_voices_) voice->Pause();
  }
  TMutexLocker hold(list_mutex_);
  for (const auto& item : items_) {
    if (!item->paused) PauseItem(item.get());
  }
}

// Free voices are left alone; only list items are stopped and deleted, those with keep included.
void TSoundBase::StopAll() {
  TMutexLocker hold(list_mutex_);
  for (const auto& item : items_) item->Stop();
  items_.clear();
  item_count_ = 0;
}

// A kept sound that is already stopped is not found, so a second Stop with its id returns false.
bool TSoundBase::Stop(int32_t id) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindById(id);
  if (item == nullptr) return false;
  StopItem(item);
  return true;
}

// If several items play the same file, only the first in the list is stopped.
void TSoundBase::StopFile(const TString& file) {
  TMutexLocker hold(list_mutex_);
  if (TSoundItem* item = FindByFile(file)) StopItem(item);
}

// The result tells whether the sound was found, not whether it is now paused.
bool TSoundBase::TogglePause(int32_t id) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindById(id);
  if (item == nullptr) return false;
  if (item->paused) {
    ResumeItem(item);
  } else {
    PauseItem(item);
  }
  return true;
}

int32_t TSoundBase::GetIdOfFile(const TString& file) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindByFile(file);
  return item != nullptr && item->IsPlaying() ? item->id : -1;
}

TString TSoundBase::GetFileOfId(int32_t id) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindById(id);
  // A paused sound still gives its name here; an unknown id gives an empty string.
  return item != nullptr && (item->IsPlaying() || item->paused) ? item->fileName : TString();
}

bool TSoundBase::Configure(int32_t id, int32_t volumeDb, int32_t balance, int32_t kind, bool loop,
                           int32_t offsetMs) {
  TMutexLocker hold(list_mutex_);
  // A failed lookup is passed on as null, which ConfigureItem answers with false.
  return ConfigureItem(FindById(id), volumeDb, balance, kind, loop, offsetMs);
}

bool TSoundBase::ConfigureFile(const TString& file, int32_t volumeDb, int32_t balance, int32_t kind, bool loop,
                               int32_t offsetMs) {
  TMutexLocker hold(list_mutex_);
  return ConfigureItem(FindByFile(file), volumeDb, balance, kind, loop, offsetMs);
}

bool TSoundBase::IsPlaying(int32_t id) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindById(id);
  return item != nullptr && !item->paused && item->IsPlaying();
}

bool TSoundBase::IsFilePlaying(const TString& file) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindByFile(file);
  return item != nullptr && !item->paused && item->IsPlaying();
}

bool TSoundBase::IsPaused(int32_t id) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindById(id);
  return item != nullptr && item->paused;
}

int32_t TSoundBase::GetVolume(int32_t id) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindById(id);
  return item != nullptr ? item->GetVolume() : -1;
}

float TSoundBase::GetVolumeDb(int32_t id) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindById(id);
  // -100 is the lowest volume ConfigureItem sets, so an unknown id reads as the quietest sound.
  return item != nullptr ? item->volumeDb : -100.0f;
}

int32_t TSoundBase::GetBalance(int32_t id) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindById(id);
  // 0 is also the centre position, so the result alone does not show that the id is unknown.
  return item != nullptr ? item->GetBalance() : 0;
}

int32_t TSoundBase::GetPosition(int32_t id) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindById(id);
  return item != nullptr ? item->GetPosition() : -1;
}

int32_t TSoundBase::GetLength(int32_t id) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindById(id);
  return item != nullptr ? item->GetLength() : -1;
}

float TSoundBase::GetReservedValue(int32_t id) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindById(id);
  return item != nullptr ? item->GetReservedValue() : 0.0f;
}

bool TSoundBase::IsLooping(int32_t id) {
  TMutexLocker hold(list_mutex_);
  TSoundItem* item = FindById(id);
  return item != nullptr && item->IsLooping();
}

// Only sets the fades up; the derived class's Update moves them on. With durationMs 1000 and
// targetPercent 50, an item at factor 1.0 stands at 0.75 after 500 ms and ends at 0.5. A target of
// 0 ends in silence, and Update then removes the item, even one with keep set.
void TSoundBase::FadeAllSounds(int32_t durationMs, int32_t targetPercent) {
  TMutexLocker hold(list_mutex_);
  for (const auto& item : items_) {
    // A fade already running keeps its own target and duration, and music is left out.
    if (item->fading || item->kind == kSoundKindMusic) continue;
    item->fading = true;
    item->fadeSetsVolume = false;
    item->fadeElapsed = 0;
    item->fadeDuration = durationMs;
    // From where the item stands: its volume is applied on top of the factor.
    item->fadeFrom = item->factor;
    item->fadeTo = float(targetPercent) / 100.0f;
  }
}

void TSoundBase::ListLoadedSounds(std::vector<TString>& lines) {
  TMutexLocker hold(list_mutex_);
  if (item_count_ == 0) {
    lines.push_back(u"No Loaded Sounds");
    return;
  }
  lines.push_back(u"Loaded Sounds:");
  for (const auto& item : items_) {
    if (item->removed) continue;
    lines.push_back(FormatWide(u"Sound File: %s", item->fileName.c_str()));
    lines.push_back(FormatWide(u"Volume: %ld, Balance: %ld, Paused: %s, Stopped: %s", item->GetVolume(),
                               item->GetBalance(), item->paused ? u"True" : u"False",
                               item->stopped ? u"True" : u"False"));
    // Derived from keep alone: a sound started for reuse is listed as not streamed.
    lines.push_back(FormatWide(u"Streamed: %s", item->keep ? u"False" : u"True"));
    lines.push_back(TString());
  }
}
