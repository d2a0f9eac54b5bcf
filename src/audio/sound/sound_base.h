#pragma once
// The sound list: every loaded sound item in one list under one recursive
// mutex, and every per-id, per-kind and per-file operation over it. The
// voices of audio bus objects (free voices) live beside it under a lock of
// their own. Lock order everywhere: list mutex, free-voice lock,
// finished-voice lock.
#include <cstdint>

#include "audio/sound/sound_interface.h"
#include "audio/sound/sound_item.h"
#include "foundation/platform/thread.h"

class TSoundBase : public TSoundInterface {
 public:
  TSoundBase();
  ~TSoundBase() override;

  void SetMuted(bool muted) override;
  void Resume(int32_t id) override;
  void ResumeKind(int32_t kind) override;
  void Pause(int32_t id) override;
  void PauseKind(int32_t kind) override;
  void ResumeAll() override;
  void PauseAll() override;
  void StopAll() override;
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
  float GetVolumeDb(int32_t id) override;
  int32_t GetBalance(int32_t id) override;
  int32_t GetPosition(int32_t id) override;
  int32_t GetLength(int32_t id) override;
  float GetReservedValue(int32_t id) override;
  bool IsLooping(int32_t id) override;
  void FadeAllSounds(int32_t durationMs, int32_t targetPercent) override;
  void ListLoadedSounds(std::vector<TString>& lines) override;

  // Clamps volume (-100..0 dB) and balance (-100..100), sets gain,
  // position, loop and seek; false without an item.
  virtual bool ConfigureItem(TSoundItem* item, int32_t volumeDb, int32_t balance, int32_t kind, bool loop,
                             int32_t offsetMs) = 0;

  const TSoundItemList& GetSoundItems() const override { return items_; }
  TMutex& GetListMutex() override { return list_mutex_; }
  const TFreeVoiceList& GetFreeVoices() const override { return free_voices_; }
  TMutex& GetFreeVoiceLock() override { return free_voice_lock_; }
  int32_t GetItemCount() const { return item_count_; }

 protected:
  // Lookups, under the list mutex; the first match in list order.
  TSoundItem* FindById(int32_t id);
  // The key is cut at its first "#" and compared ignoring case.
  TSoundItem* FindByFile(const TString& file);
  // Stopped, not removed, same cut name exactly.
  TSoundItem* FindForReuse(const TString& cutName);
  // Stops the item, unlinks and deletes it.
  void RemoveItem(TSoundItem* item);
  void StopItem(TSoundItem* item);
  void ResumeItem(TSoundItem* item);
  void PauseItem(TSoundItem* item);
  void AppendItem(std::unique_ptr<TSoundItem> item);
  // A voice may play again: whatever streams the voices looks at them now.
  virtual void WakeStreaming() {}

  TSoundItemList items_;
  int32_t item_count_ = 0;
  TMutex list_mutex_;

  TFreeVoiceList free_voices_;
  TMutex free_voice_lock_;
  TFreeVoiceList finished_voices_;
  TMutex finished_voice_lock_;
};
