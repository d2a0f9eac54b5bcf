/*
 * Answers numbered signals and decides how a play request reaches the engine, which sits behind
 * the virtual methods. A kPlay signal goes from Receive through HandleSignal to PlaySound, which
 * passes effects, speech and steps straight to PlayFile but lets music replace what is current.
 * PlaySound and StopMusic share the current music name, and a repeated request is recognised by
 * that name. The five user volumes are stored here and then handed on through ApplyVolumes.
 */
#include "audio/sound/sound_interface.h"

#include "audio/sound/sound_item.h"
#include "objectmodel/kes_object.h"

TString CutSoundName(const TString& name) {
  const size_t hash = name.find(u'#');
  return hash == TString::npos ? name : TString(name.substr(0, hash));
}

TSoundInterface::TSoundInterface() = default;
TSoundInterface::~TSoundInterface() = default;

void TSoundInterface::Receive(const TSignalRecord& record, TSignalAnswer& answer) { HandleSignal(record, answer); }

void TSoundInterface::HandleSignal(const TSignalRecord& record, TSignalAnswer& answer) {
  using namespace soundsignal;
  // Code 0 means no answer: it stays for kSetMuted, kStopFile and codes the switch does not know.
  answer.code = 0;
  auto reply = [&answer](uint32_t code, int32_t value) {
    answer.code = code;
    answer.value = value;
  };
  switch (record.code) {
    case kIsFilePlaying:
      reply(kIsFilePlaying, IsFilePlaying(record.file) ? 1 : 0);
      break;
    case kIsMuted:
      reply(kIsMuted, muted_ ? 1 : 0);
      break;
    case kSetMuted:
      SetMuted(record.a != 0);
      break;
    case kIsDisabled:
      reply(kIsDisabled, disabled_ ? 1 : 0);
      break;
    case kMusicVolume:
      reply(kMusicVolume, music_volume_);
      break;
    case kSpeechVolume:
      reply(kSpeechVolume, speech_volume_);
      break;
    case kMovieVolume:
      reply(kMovieVolume, movie_volume_);
      break;
    case kGlobalVolume:
      reply(kGlobalVolume, global_volume_);
      break;
    case kPlay: {
      const TKesObjRef owner(record.object);
      // The answer carries the code of the playing query, as senders expect.
      reply(kIsFilePlaying, PlaySound(record.file, owner, record.a, record.b, record.c != 0, record.d, 0, 0));
      break;
    }
    case kStopFile:
      StopFile(record.file);
      break;
    case kRestartCheck:
      Update();
      reply(kHasAudioDevice, HasAudioDevice() ? 1 : 0);
      break;
    case kHasAudioDevice:
      reply(kHasAudioDevice, HasAudioDevice() ? 1 : 0);
      break;
    default:
      break;
  }
}

// The parameters are unsigned so that one test covers both ends: -1 arrives as 4294967295, fails
// "<= 100" and keeps the stored volume. The cast back gives ApplyVolumes the -1 again.
void TSoundInterface::SetVolumes(uint32_t music, uint32_t sound, uint32_t speech, uint32_t movie, uint32_t global) {
  if (music <= 100) music_volume_ = int32_t(music);
  if (sound <= 100) sound_volume_ = int32_t(sound);
  if (speech <= 100) speech_volume_ = int32_t(speech);
  if (movie <= 100) movie_volume_ = int32_t(movie);
  if (global <= 100) global_volume_ = int32_t(global);
  ApplyVolumes(int32_t(music), int32_t(sound), int32_t(speech), int32_t(movie), int32_t(global));
}

int32_t TSoundInterface::PlaySound(const TString& file, const TKesObjRef& owner, int32_t volumeDb, int32_t balance,
                                   bool loop, int32_t kind, int32_t fadeMs, int32_t offsetMs) {
  if (disabled_) return -1;
  // Sounds other than music ignore fadeMs and start at once, and walk sounds alone ask PlayFile
  // for reuse.
  if (kind != kSoundKindMusic) {
    return PlayFile(file, owner, float(volumeDb), balance, loop, kind == kSoundKindWalk, 0, kind, offsetMs);
  }
  // Exact comparison; two empty names are equal.
  if (CutSoundName(file) == CutSoundName(current_music_file_)) return -1;
  // The old music must start fading before its id is overwritten below. Its volume setting is not
  // changed by the fade.
  if (current_music_id_ != -1) FadeItem(current_music_id_, fadeMs, -100.0f, false);
  current_music_file_ = file;
  // Music loops whatever the caller passed in loop.
  const int32_t id = PlayFile(current_music_file_, owner, float(volumeDb), balance, true, false, fadeMs,
                              kSoundKindMusic, offsetMs);
  current_music_id_ = id;
  // A music that could not start must not block the same request later.
  if (id == -1) current_music_file_.clear();
  return id;
}

void TSoundInterface::StopMusic(bool fade) {
  if (!current_music_file_.empty()) {
    if (fade) {
      FadeItem(GetIdOfFile(current_music_file_), 1000, -100.0f, false);
    } else {
      StopFile(current_music_file_);
    }
  }
  // Once the name is cleared, PlaySound accepts the same music again instead of answering -1.
  current_music_file_.clear();
}

int32_t TSoundInterface::TakeFrameTime() {
  if (frame_time_source_) return frame_time_source_();
  // The time is read before the restart, which would otherwise discard the elapsed interval.
  const int32_t ms = frame_stopwatch_.Time();
  frame_stopwatch_.Restart();
  return ms;
}
