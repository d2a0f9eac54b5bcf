#pragma once
// A text of the game while it is shown, spoken or both: pages cut at page
// tags, value tags replaced, each page timed, speech played and lip-sync
// cues loaded. Its running state lives in an ActiveTexts object, so that a
// savegame holds it like any other object.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"
#include "objectmodel/load_progress.h"
#include "objectmodel/object_ref.h"

class TKestralune;

// GameTextOutput and GameObjectTextOutput.
enum TTextOutputMode : int32_t {
  eTextAndSpeechOutput = 0,
  eOnlySpeechOutput = 1,
  eOnlyTextOutput = 2,
};

struct TLipSyncCue {
  float time = 0.0f;  // seconds
  int32_t shape = 0;  // mouth shape
};

// A value that holds its own tag would be replaced for ever, doubling the
// text each round when it holds two: the replacement gives up after this
// many tags or at this length.
constexpr int32_t kMaxValueTagRounds = 256;
constexpr size_t kMaxValueTagTextLength = 16384;

// Replaces "<v=Name>", "<vi=Name>" (ValueInt) and "<vs=Name>" (ValueString)
// by the value of the Values object of that name in `db`, "'?'" when there
// is none. False on a broken tag or when the bounds above are reached; the
// text then holds what was replaced so far.
bool ReplaceValueTags(TString& text, const TKestralune* db);

// The cue lines of a ".tsv" text: time in seconds, a tab, the mouth shape.
std::vector<TLipSyncCue> ParseLipSyncCues(const TString& text);

class TSText : public TKesObjRef {
 public:
  // `sound` is not owned and may be null (then sound counts as off).
  TSText(const TKesObjRef& state, const TKesObjRef& text, TSignalSlot* sound, bool timed);
  virtual ~TSText();
  TSText(const TSText&) = delete;
  TSText& operator=(const TSText&) = delete;

  // Makes `text` the text and starts it with the game's output mode, pan 0
  // and no speaker.
  virtual void SetText(const TKesObjRef& text);
  // Pan -100..100; the speaker may be null.
  virtual void Start(int32_t mode, int32_t pan, const TKesObjRef& speaker);
  virtual void Stop();
  virtual void ShowNextPage();

  void Update(int32_t ms);
  const TKesObjRef& GetText() const { return text_; }
  void SaveElapsed();

  const TString& GetSpeechFile() const { return speech_file_; }
  bool IsSpeechSuppressed() const { return speech_suppressed_; }
  int32_t GetElapsed() const { return elapsed_; }
  void SetElapsed(int32_t ms) { elapsed_ = ms; }
  bool IsSuspended() const { return suspended_; }
  void SetSuspended(bool suspended) { suspended_ = suspended; }
  const std::vector<TLipSyncCue>& GetLipSyncCues() const { return cues_; }
  int32_t GetSpeechSound() const { return speech_sound_; }

 protected:
  TSignalSlot* GetSoundInterface() const { return sound_; }

 private:
  bool AskSound(uint32_t code, const TString& file, int32_t& value) const;
  bool SpeechFileExists() const;
  void LoadLipSyncCues();
  int32_t GameInt(int32_t field) const;

  TString speech_file_;
  bool speech_suppressed_ = false;
  bool timed_ = true;
  int32_t elapsed_ = 0;
  bool suspended_ = false;
  TKesObjRef text_;
  std::vector<TLipSyncCue> cues_;
  int32_t speech_sound_ = -1;
  TSignalSlot* sound_ = nullptr;
};
