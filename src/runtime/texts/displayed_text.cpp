/*
 * Cuts a text into pages and runs them against a clock or the speech sound, with the running state
 * kept in the fields of the object that the text refers to. Start ends whatever ran before, picks
 * text, speech or both from the output mode and the sound's answers, shows the first page, then
 * loads the cues and asks for the speech to be played. ShowNextPage moves one page from the
 * remaining text to the current text and sets either a wait time or a wait for audio. Update calls
 * it again when that wait is over, until nothing is left and Stop clears the state.
 */
#include "runtime/texts/displayed_text.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <string>

#include "audio/sound/sound_interface.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "objectmodel/database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"

namespace id = schema::id;

namespace {

TString Decimal(int64_t v) { return TString::ConstructFromUtf8(std::to_string(v)); }

// Takes 64 bits so that callers can add or multiply first and cap the result afterwards.
int32_t Saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// A page time: digits with "ms", "s" or no unit (seconds). Every number is
// held at the int32 maximum, as times by length are.
bool ParsePageTime(const TString& tag, int32_t& ms) {
  TString digits = tag;
  int64_t unit = 1000;
  // "ms" has to be tested before "s": "250ms" also ends in "s", and would leave "250m", which
  // fails at the letter.
  if (tag.EndsWith(u"ms")) {
    digits = tag.substr(0, tag.size() - 2);
    unit = 1;
  } else if (tag.EndsWith(u"s")) {
    digits = tag.substr(0, tag.size() - 1);
  }
  // A unit with no digits is refused. On each failure `ms` keeps the value the caller had.
  if (digits.empty()) return false;
  int64_t v = 0;
  for (char16_t d : digits) {
    if (d < u'0' || d > u'9') return false;
    v = v * 10 + (d - u'0');
    // Capping after each digit keeps the next step within 64 bits however long the number is. "3"
    // and "3s" give 3000, "250ms" gives 250, and "3000000" would be 3000000000 ms and is held at
    // 2147483647.
    if (v > INT32_MAX) v = INT32_MAX;
  }
  ms = Saturate(v * unit);
  return true;
}

}  // namespace

bool ReplaceValueTags(TString& text, const TKestralune* db) {
  for (int32_t round = 0;; ++round) {
    // The search starts from the front in each round, so a tag brought in by a replaced value is
    // replaced too. It comes before the round check, so a text with exactly 256 tags still
    // succeeds.
    const size_t start = text.find(u"<v");
    if (start == TString::npos) return true;
    if (round >= kMaxValueTagRounds) return false;
    const size_t close = text.find(u'>', start + 2);
    if (close == TString::npos) return false;
    // `close` was found at start + 2 or later, so this character exists.
    const char16_t kind = text.GetChar(static_cast<uint32_t>(start + 2));
    size_t nameStart = start + 3;
    bool isString = false;
    if (kind == u'i' || kind == u's') {
      // At least six characters, as in "<vi=A>", must be left from the start of the tag to the end
      // of the text.
      if (text.size() - start < 6) return false;
      if (text.GetChar(static_cast<uint32_t>(start + 3)) != u'=') return false;
      nameStart = start + 4;
      isString = kind == u's';
    } else if (kind != u'=') {
      return false;
    }
    if (close < nameStart) return false;
    const TString name = text.substr(nameStart, close - nameStart);
    TKesObjRef value;
    // This stays in place when there is no database or no object of that name; a missing value is
    // not an error.
    TString with = u"'?'";
    if (db && db->FindObjectByName(schema::table::Values, name, value) && !value.IsNull())
      with = isString ? value.GetStr(id::ValueString) : Decimal(value.GetInt(id::ValueInt));
    const size_t tagLength = close + 1 - start;
    // Tested before the replacement, so a refused value leaves the text as the last round made it.
    // With 16380 characters, a tag of 8 and a value of 20, the result would be 16392 and is
    // refused.
    if (text.size() - tagLength + with.size() > kMaxValueTagTextLength) return false;
    text.replace(start, tagLength, with);
  }
}

std::vector<TLipSyncCue> ParseLipSyncCues(const TString& text) {
  std::vector<TLipSyncCue> cues;
  // Carriage returns go first; otherwise a line ending in tab and return would pass the test for a
  // missing shape.
  TString clean;
  clean.reserve(text.size());
  for (char16_t c : text)
    if (c != u'\r') clean.push_back(c);
  size_t lineStart = 0;
  // With "<=" a last line without a line break is still read. After a final break this gives one
  // empty line, which has no tab and is skipped.
  while (lineStart <= clean.size()) {
    size_t lineEnd = clean.find(u'\n', lineStart);
    if (lineEnd == TString::npos) lineEnd = clean.size();
    const TString line = clean.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    const size_t tab = line.find(u'\t');
    // A tab with nothing after it names no shape.
    if (tab == TString::npos || tab + 1 >= line.size()) continue;
    // Only a minus sign, digits and one dot are collected, so strtod sees neither an exponent nor
    // a word such as "inf". A line without a number gets the time 0.
    std::string number;
    size_t i = 0;
    if (i < line.size() && line[i] == u'-') number.push_back(static_cast<char>(line[i++]));
    while (i < line.size() && line[i] >= u'0' && line[i] <= u'9') number.push_back(static_cast<char>(line[i++]));
    if (i < line.size() && line[i] == u'.') {
      number.push_back('.');
      ++i;
      while (i < line.size() && line[i] >= u'0' && line[i] <= u'9') number.push_back(static_cast<char>(line[i++]));
    }
    TLipSyncCue cue;
    // A time of many digits is held at the float range.
    const double seconds = std::strtod(number.c_str(), nullptr);
    cue.time = static_cast<float>(std::clamp(seconds, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
    // Only the first character after the tab counts. 'C' (67) gives 2 and '3' (51) gives 3; 'X'
    // (88) gives 23, which is turned into 8, the same shape as 'I'.
    int32_t shape = line[tab + 1];
    if (shape >= 65) shape -= 65;
    if (shape > 47) shape -= 48;
    if (shape == 23) shape = 8;
    cue.shape = shape;
    cues.push_back(cue);
  }
  return cues;
}

TSText::TSText(const TKesObjRef& state, const TKesObjRef& text, TSignalSlot* sound, bool timed)
    : TKesObjRef(state), timed_(timed), text_(text), sound_(sound) {}

TSText::~TSText() = default;

// True means that the sound answered, not that the answer was yes. Otherwise `value` is left
// alone, so callers preset it with what silence should mean.
bool TSText::AskSound(uint32_t code, const TString& file, int32_t& value) const {
  if (!sound_) return false;
  TSignalRecord record;
  record.code = code;
  record.file = file;
  TSignalAnswer answer;
  sound_->Receive(record, answer);
  if (answer.code == 0) return false;
  value = answer.value;
  return true;
}

bool TSText::SpeechFileExists() const { return !speech_file_.empty() && GameFileExists(speech_file_); }

// The -1 for a missing database equals none of the output modes and fails the test for a positive
// text speed.
int32_t TSText::GameInt(int32_t field) const {
  TKestralune* db = GetOwner();
  return db ? db->GetGameObject().GetInt(field) : -1;
}

void TSText::SetText(const TKesObjRef& text) {
  text_ = text;
  Start(GameInt(id::GameTextOutput), 0, TKesObjRef());
}

void TSText::Start(int32_t mode, int32_t pan, const TKesObjRef& speaker) {
  // Must come before the new speech file is stored, because Stop sends the stop signal for the old
  // one and clears the name.
  Stop();
  if (IsEmpty()) return;
  // Set before the first page is shown: a text with nothing to show is ended inside ShowNextPage,
  // and setting this later would mark it active again.
  SetBool(id::TextActive, true, kSetSilent);
  TString text;
  TString speech;
  TTextRef(text_).GetTextAndSpeech(text, speech);
  speech_file_ = speech;
  // Preset to disabled, so a sound that gives no answer counts as off.
  int32_t disabled = 1;
  const bool soundOff = !AskSound(soundsignal::kIsDisabled, TString(), disabled) || disabled != 0;
  // Speech alone has no page. Update waits until the file no longer plays; ShowNextPage then finds
  // nothing left and ends the text.
  if (mode == eOnlySpeechOutput && !soundOff) {
    SetStr(id::TextRemainingText, TString(), kSetSilent);
    SetStr(id::TextCurrentText, TString(), kSetSilent);
    SetBool(id::TextWaitForAudio, true, kSetSilent);
    SetInt(id::TextTimeToWait, -1, kSetSilent);
  } else {
    if (mode == eOnlyTextOutput || soundOff) {
      // Without the file name, "<pa>" pages take a time instead of waiting for audio and nothing
      // is played. The flag keeps ShowNextPage from warning about the absent file.
      speech_file_.clear();
      speech_suppressed_ = true;
    }
    TString replaced = text;
    // A broken tag does not stop the text; it is shown with the replacements made so far.
    if (!ReplaceValueTags(replaced, GetOwner())) KES_LOG(kLogWarning, u"Invalid tag in text: '%s'", text);
    SetStr(id::TextRemainingText, replaced, kSetSilent);
    ShowNextPage();
  }
  // ShowNextPage may already have ended the text and cleared the speech file. Then no cues are
  // loaded and no sound is started.
  LoadLipSyncCues();
  if (SpeechFileExists() && sound_) {
    TSignalRecord record;
    record.code = soundsignal::kPlay;
    record.file = speech_file_;
    record.a = 100;
    record.b = pan;
    record.c = 0;
    record.d = kSoundKindSpeech;
    record.object = speaker.Get();
    TSignalAnswer answer;
    sound_->Receive(record, answer);
    speech_sound_ = answer.code == soundsignal::kIsFilePlaying ? answer.value : -1;
  }
}

void TSText::ShowNextPage() {
  TString remaining = GetStr(id::TextRemainingText);
  // A tag that cannot be read leaves this value as it is, so the page takes over the wait of the
  // page before. For the first page that is the 0 set by Stop.
  int32_t wait = GetInt(id::TextTimeToWait);
  bool waitForAudio = false;
  bool scale = false;
  TString page;
  const size_t c = remaining.find(u"<p");
  if (c == TString::npos) {
    page = remaining;
    remaining.clear();
    // -1 means no time limit: an untimed last page stays until someone else calls for the next
    // one.
    wait = -1;
    if (timed_) {
      int32_t device = 0;
      const bool audio = AskSound(soundsignal::kHasAudioDevice, TString(), device) && device != 0;
      if (!SpeechFileExists() || !audio) {
        wait = TextDurationForLength(static_cast<int32_t>(page.size()));
        scale = true;
      } else if (!page.empty()) {
        // An empty last page does not wait, so "Hello<pa>" ends as soon as the audio of its only
        // page is over.
        waitForAudio = true;
      }
    }
  } else {
    page = remaining.substr(0, c);
    const int32_t length = static_cast<int32_t>(c);
    const size_t close = remaining.find(u'>', c + 2);
    if (close == TString::npos) {
      // The broken tag is dropped, so the next page is what follows it.
      KES_LOG(kLogWarning, u"Invalid tag in text: '%s'", TString(remaining.substr(c)));
      remaining = remaining.substr(c + 2);
    } else {
      const TString tag = remaining.substr(c + 2, close - c - 2);
      // "<pt>" waits by the length of the page, "<p>" has no limit, "<pa>" waits for the speech,
      // and "<p2s>" waits 2000 ms before scaling.
      if (tag == u"t") {
        wait = TextDurationForLength(length);
        scale = true;
      } else if (tag.empty()) {
        wait = -1;
      } else if (tag[0] == u'a') {
        wait = -1;
        if (SpeechFileExists()) {
          waitForAudio = true;
        } else {
          if (!speech_suppressed_) {
            const TString owner = text_.GetParent().GetQualifiedName(3);
            const int32_t textId = text_.IsNull() ? -1 : text_.GetId().GetObjectId();
            if (speech_file_.empty())
              KES_LOG(kLogWarning, u"text of '%s' (id: %d) has a <pa> pause tag but no speech file.", owner, textId);
            else
              KES_LOG(kLogWarning, u"Speech file '%s' for text of '%s' (id: %d) does not exist.",
                      ShownPath(speech_file_), owner, textId);
          }
          // Stands in for the speech: "<pa3s>" gives 3000 ms, a bare "<pa>" a time by the page's
          // length.
          if (tag.size() == 1) {
            wait = TextDurationForLength(length);
          } else if (ParsePageTime(tag.substr(1), wait)) {
            scale = true;
          } else {
            KES_LOG(kLogWarning, u"Invalid tag in text: '%s'", TString(remaining.substr(c, close + 1 - c)));
          }
        }
      } else if (ParsePageTime(tag, wait)) {
        scale = true;
      } else {
        KES_LOG(kLogWarning, u"Invalid tag in text: '%s'", TString(remaining.substr(c, close + 1 - c)));
      }
      remaining = remaining.substr(close + 1);
    }
  }
  elapsed_ = 0;
  if (scale) {
    const int32_t speed = GameInt(id::GameTextSpeed);
    // A speed of 50 turns 2000 ms into 4000 and 200 turns it into 1000. Zero or a negative speed
    // leaves the time alone. The cap is tested in floating point because converting a larger
    // number to int32 is undefined.
    if (speed != 100 && speed > 0) {
      const double scaled = static_cast<double>(wait) * (100.0 / speed);
      wait = scaled >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(scaled);
    }
  }
  SetBool(id::TextWaitForAudio, waitForAudio, kSetSilent);
  SetStr(id::TextRemainingText, remaining, kSetSilent);
  SetStr(id::TextCurrentText, page, kSetSilent);
  SetInt(id::TextTimeToWait, wait, kSetSilent);
  // The last page itself has text, so it passes; the call after it finds both parts empty and ends
  // the text.
  if (remaining.empty() && page.empty() && !waitForAudio) Stop();
}

void TSText::Update(int32_t ms) {
  // Suspending halts only the clock; the audio test below still runs.
  if (!suspended_) elapsed_ = Saturate(static_cast<int64_t>(elapsed_) + ms);
  const int32_t wait = GetInt(id::TextTimeToWait);
  if (wait >= 0 && elapsed_ >= wait) {
    ShowNextPage();
    // The new page gets its first check in the next call, not with this one's values.
    return;
  }
  if (GetBool(id::TextWaitForAudio) && sound_) {
    int32_t playing = 0;
    // No answer counts as finished, so a lost sound cannot hold the page for ever.
    if (!AskSound(soundsignal::kIsFilePlaying, speech_file_, playing) || playing == 0) ShowNextPage();
  }
}

// May be called again on a stopped text: the signal is tied to the file name, which is cleared
// here. The text reference and the cues are kept.
void TSText::Stop() {
  if (!speech_file_.empty()) {
    if (SpeechFileExists() && sound_) {
      TSignalRecord record;
      record.code = soundsignal::kStopFile;
      record.file = speech_file_;
      TSignalAnswer answer;
      sound_->Receive(record, answer);
    }
    speech_file_.clear();
  }
  speech_sound_ = -1;
  speech_suppressed_ = false;
  SetStr(id::TextRemainingText, TString(), kSetSilent);
  SetStr(id::TextCurrentText, TString(), kSetSilent);
  SetInt(id::TextTimeToWait, 0, kSetSilent);
  SetBool(id::TextWaitForAudio, false, kSetSilent);
  SetBool(id::TextActive, false, kSetSilent);
}

// The clock runs in a member, outside the state object, so this has to be called before the object
// is saved.
void TSText::SaveElapsed() { SetInt(id::TextTimeElapsed, elapsed_, kSetSilent); }

// Cues come from a ".tsv" file beside the speech file, or, in a composed game file, from the tail
// of the speech entry itself. The old cues are dropped first, so each early return leaves none.
void TSText::LoadLipSyncCues() {
  cues_.clear();
  if (speech_file_.empty()) return;
  TMemoryFile file;
  std::string bytes;
  if (!IsGameFileComposed()) {
    const TString cueFile = speech_file_ + u".tsv";
    if (!GameFileExists(cueFile) || !LoadMemoryFile(file, cueFile) || file.GetSize() <= 0) return;
    bytes.assign(reinterpret_cast<const char*>(file.GetBuffer()), static_cast<size_t>(file.GetSize()));
  } else {
    const TComposedEntry* entry = GetContainerEntry(speech_file_);
    if (!entry || (entry->flags & uint32_t(kEntryWithCompanion)) == 0) return;
    if (!LoadMemoryFile(file, speech_file_) || file.GetSize() <= 0) return;
    const std::string data(reinterpret_cast<const char*>(file.GetBuffer()), static_cast<size_t>(file.GetSize()));
    // The cue text follows the last zero byte. The search runs from the end because the data in
    // front may contain zeros as well.
    const size_t zero = data.rfind('\0');
    if (zero == std::string::npos) return;
    bytes = data.substr(zero + 1);
  }
  cues_ = ParseLipSyncCues(TString::ConstructFromUtf8(bytes));
}
