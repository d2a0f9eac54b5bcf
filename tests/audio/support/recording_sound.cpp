/*
 * Stands in for the sound system: calls that would change sound append a line to `calls`, while
 * queries leave no line. `playing` is the record of what sounds: PlayFile enters a file's cut name
 * with its id, Stop, StopFile and StopAll take entries out, and the lookups by name and by id read
 * it. looping_ and volumeDb_ are keyed by id and keep their entries after a stop. No method takes
 * a lock, so calls must not overlap between threads.
 */
#include "audio/support/recording_sound.h"

#include <algorithm>

#include "audio/engine/audio_voice.h"
#include "foundation/text/text_convert.h"

namespace soundtest {
namespace {
// Every key of `playing` goes through here, so a file is found again under any spelling that
// CutSoundName reduces to the same name.
std::string U(const TString& s) { return WideToUtf8(CutSoundName(s)); }
// Bools widen to integers on the way in, so flags appear in the lines as 0 or 1.
std::string N(int64_t v) { return std::to_string(v); }
TString W(const std::string& s) {
  TString out;
  Utf8ToWide(out, s.c_str());
  return out;
}
}  // namespace

RecordingSound::RecordingSound() = default;
RecordingSound::~RecordingSound() = default;

void RecordingSound::SetMuted(bool muted) {
  muted_ = muted;
  calls.push_back("muted " + N(muted));
}
void RecordingSound::Resume(int32_t id) { calls.push_back("resume " + N(id)); }
void RecordingSound::ResumeKind(int32_t kind) { calls.push_back("resume kind " + N(kind)); }
void RecordingSound::Pause(int32_t id) { calls.push_back("pause " + N(id)); }
void RecordingSound::PauseKind(int32_t kind) { calls.push_back("pause kind " + N(kind)); }
void RecordingSound::ResumeAll() { calls.push_back("resume all"); }
void RecordingSound::PauseAll() { calls.push_back("pause all"); }
// Stopping one id, one file or everything gives lines that all begin with "stop", so Count("stop")
// adds the three up; a test that wants one kind needs the longer prefix.
void RecordingSound::StopAll() {
  calls.push_back("stop all");
  playing.clear();
}

// The call is recorded before the check of nextId, so a refused play still shows in `calls`.
// Playing a file again replaces its id: with nextId at 7 two plays return 7 and 8, and from then
// on 7 no longer counts as playing.
int32_t RecordingSound::PlayFile(const TString& file, const TKesObjRef&, float volumeDb, int32_t bal, bool loop, bool,
                                 int32_t fadeInMs, int32_t kind, int32_t offsetMs) {
  // Volumes far outside any level are recorded at the int range's ends.
  const int32_t db = static_cast<int32_t>(std::clamp(static_cast<double>(volumeDb), -2147483648.0, 2147483647.0));
  // The order is name, volume, balance, loop, kind, fade-in, and the start offset only when it is
  // not zero. The volume loses its fraction: "a" at -6.5 dB, balance 0, looped, kind 2, without a
  // fade gives "play a -6 0 1 2 0".
  std::string line = "play " + U(file) + " " + N(db) + " " + N(bal) + " " + N(loop) + " " + N(kind) +
                     " " + N(fadeInMs);
  if (offsetMs != 0) line += " at " + N(offsetMs);
  calls.push_back(line);
  if (nextId == -1) return -1;
  const int32_t id = nextId++;
  playing[U(file)] = id;
  looping_[id] = loop;
  volumeDb_[id] = volumeDb;
  return id;
}

// Playing files are keyed by name, so an id needs a walk through the map. The return right after
// the erase matters, as `it` is invalid from there on.
bool RecordingSound::Stop(int32_t id) {
  calls.push_back("stop " + N(id));
  for (auto it = playing.begin(); it != playing.end(); ++it) {
    if (it->second == id) {
      playing.erase(it);
      return true;
    }
  }
  return false;
}

void RecordingSound::StopFile(const TString& file) {
  calls.push_back("stop " + U(file));
  playing.erase(U(file));
}

bool RecordingSound::TogglePause(int32_t id) {
  calls.push_back("toggle " + N(id));
  return false;
}

int32_t RecordingSound::GetIdOfFile(const TString& file) {
  auto it = playing.find(U(file));
  return it != playing.end() ? it->second : -1;
}

// Gives back the cut name, not the path PlayFile was called with; an empty text means that the id
// is not playing.
TString RecordingSound::GetFileOfId(int32_t id) {
  for (const auto& [file, playingId] : playing) {
    if (playingId == id) return W(file);
  }
  return TString();
}

bool RecordingSound::Configure(int32_t id, int32_t volumeDb, int32_t bal, int32_t kind, bool loop, int32_t offsetMs) {
  // The check keeps an id that is not playing from getting a loudness entry; the call is recorded
  // either way.
  if (IsPlaying(id)) volumeDb_[id] = float(volumeDb);
  calls.push_back("configure " + N(id) + " " + N(volumeDb) + " " + N(bal) + " " + N(kind) + " " + N(loop) + " " +
                  N(offsetMs));
  return IsPlaying(id);
}

// Records and answers only: volumeDb_ stays as it was, so GetVolumeDb still gives the loudness
// from PlayFile or the last Configure by id.
bool RecordingSound::ConfigureFile(const TString& file, int32_t volumeDb, int32_t bal, int32_t kind, bool loop,
                                   int32_t offsetMs) {
  calls.push_back("configure " + U(file) + " " + N(volumeDb) + " " + N(bal) + " " + N(kind) + " " + N(loop) + " " +
                  N(offsetMs));
  return IsFilePlaying(file);
}

bool RecordingSound::IsPlaying(int32_t id) { return !GetFileOfId(id).empty(); }
bool RecordingSound::IsFilePlaying(const TString& file) { return playing.count(U(file)) > 0; }
bool RecordingSound::IsPaused(int32_t) { return false; }
int32_t RecordingSound::GetVolume(int32_t) { return 0; }
// An entry outlives its sound, hence the second check: a stopped id answers -100 like one that was
// never played.
float RecordingSound::GetVolumeDb(int32_t id) {
  auto it = volumeDb_.find(id);
  return it != volumeDb_.end() && IsPlaying(id) ? it->second : -100.0f;
}
int32_t RecordingSound::GetBalance(int32_t) { return balance; }
int32_t RecordingSound::GetPosition(int32_t) { return position; }
int32_t RecordingSound::GetLength(int32_t) { return 0; }
float RecordingSound::GetReservedValue(int32_t) { return 0.0f; }
// Repeats the flag given to PlayFile; neither Configure call changes it.
bool RecordingSound::IsLooping(int32_t id) {
  auto it = looping_.find(id);
  return it != looping_.end() && it->second;
}

void RecordingSound::StartBusObject(const TKesObjRef& object, int32_t curve, int32_t fadeMs) {
  calls.push_back("bus start " + std::string(object.GetName().c_str()) + " " + N(curve) + " " + N(fadeMs));
}
void RecordingSound::StopBusObject(const TKesObjRef& object, int32_t curve, int32_t fadeMs) {
  calls.push_back("bus stop " + std::string(object.GetName().c_str()) + " " + N(curve) + " " + N(fadeMs));
}
// An empty list still leaves the bare line "scene buses".
void RecordingSound::SetSceneBusObjects(const TKesObjRefList& objects) {
  std::string line = "scene buses";
  for (const TKesObjRef& object : objects) line += " " + std::string(object.GetName().c_str());
  calls.push_back(line);
}
void RecordingSound::UpdateBusObjects() { calls.push_back("update bus objects"); }
void RecordingSound::BindMixers(const TKesObjRef&) { calls.push_back("bind mixers"); }
void RecordingSound::RebindMixers() { calls.push_back("rebind mixers"); }
// The target is cut toward zero, so -12.7 is written as -12. Unlike PlayFile this does not clamp,
// so the value must fit an int32_t. The loudness GetVolumeDb reports does not move.
void RecordingSound::FadeItem(int32_t id, int32_t durationMs, float targetDb, bool changeVolume) {
  calls.push_back("fade " + N(id) + " " + N(durationMs) + " " + N(int32_t(targetDb)) + " " + N(changeVolume));
}
void RecordingSound::FadeAllSounds(int32_t durationMs, int32_t targetPercent) {
  calls.push_back("fade all " + N(durationMs) + " " + N(targetPercent));
}
// Appends to what `lines` already holds, in the order of the cut names and not of the plays.
void RecordingSound::ListLoadedSounds(std::vector<TString>& lines) {
  for (const auto& [file, id] : playing) lines.push_back(W(file));
}
// Leaves no line, so a game that updates its sound every frame does not flood `calls`.
void RecordingSound::Update() {}
bool RecordingSound::HasAudioDevice() { return false; }
void RecordingSound::ApplyVolumes(int32_t music, int32_t sound, int32_t speech, int32_t movie, int32_t global) {
  calls.push_back("volumes " + N(music) + " " + N(sound) + " " + N(speech) + " " + N(movie) + " " + N(global));
}
// Nothing here fills the item and voice lists; they and their mutexes exist so that code which
// locks and walks them finds valid, empty ones.
const TSoundItemList& RecordingSound::GetSoundItems() const { return items_; }
TMutex& RecordingSound::GetListMutex() { return list_mutex_; }
const TFreeVoiceList& RecordingSound::GetFreeVoices() const { return voices_; }
TMutex& RecordingSound::GetFreeVoiceLock() { return voice_mutex_; }

}  // namespace soundtest
