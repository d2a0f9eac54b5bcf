// The sound system on OpenAL Soft's null device: the music rule, signals,
// volumes, lookups, pause states, configure clamps, fades driven with exact
// frame times, the listing, ids, bus objects and the binding of mixers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "audio/engine/audio_mixer.h"
#include "audio/engine/audio_voice.h"
#include "audio/engine/openal.h"
#include "audio/sound/sound_ffmpeg.h"
#include "audio/support/audio_fixtures.h"
#include "audio/support/openal_driver_environment.h"
#include "audio/support/sound_fixtures.h"
#include "foundation/text/text_convert.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

using namespace soundtest;
using soundengine::AudioMixer;
namespace id = schema::id;
namespace table = schema::table;

namespace {

audiotest::TOpenALDriverEnvironment* const g_device = audiotest::AddOpenALDriverEnvironment("null");

class SoundSystem : public testing::Test {
 protected:
  void SetUp() override {
    sound_ = std::make_unique<TSoundFFMPEG>();
    ASSERT_TRUE(sound_->HasAudioDevice());
    sound_->SetFrameTimeSource([this] { return dt_; });
  }
  void TearDown() override {
    sound_.reset();
    soundengine::ClearMixerTreeCache();
  }

  // A tone of 5 s: it plays for the whole test.
  TString Long(const std::string& name, double amplitude = 0.5) {
    return WriteTone(g_device->Tree()->At(name), 5000, amplitude);
  }
  TString Short(const std::string& name, int32_t ms = 40) { return WriteTone(g_device->Tree()->At(name), ms, 0.5); }

  int32_t Play(const TString& file, int32_t kind = 1, int32_t volumeDb = 0, const TKesObjRef& owner = TKesObjRef()) {
    return sound_->PlaySound(file, owner, volumeDb, 0, false, kind, 0, 0);
  }

  // Runs one update that takes `ms` of frame time.
  void Step(int32_t ms) {
    dt_ = ms;
    sound_->Update();
    dt_ = 0;
  }

  float Factor(int32_t soundId) {
    float f = -1;
    WithItem(*sound_, soundId, [&f](TSoundItem& item) { f = item.factor; });
    return f;
  }
  float Gain(int32_t soundId) {
    float g = -1;
    WithItem(*sound_, soundId, [&g](TSoundItem& item) { g = item.voice->GetGain(); });
    return g;
  }
  bool Listed(int32_t soundId) {
    return WithItem(*sound_, soundId, [](TSoundItem&) {});
  }

  TKesObjRef Bus(const char16_t* name, int32_t type, const std::string& text,
                 const std::vector<TKesObjRef>& children = {}) {
    TKesObjRef bus = db_.Make(table::AudioBusses, name);
    bus.SetInt(id::AudioBusType, type, kSetSilent);
    TString wide;
    Utf8ToWide(wide, text.c_str());
    bus.SetStr(id::AudioBusSettings, wide, kSetSilent);
    TKesObjRefList list;
    for (const TKesObjRef& child : children) list.PushBack(child, true);
    bus.SetLinks(id::AudioBusLinks, list, false);
    return bus;
  }
  TKesObjRef Mixer(const char16_t* name, const std::vector<TKesObjRef>& children = {}) {
    return Bus(name, 1, "[{'type':'mixer','volume':0}]", children);
  }
  void LinkMixers(const std::vector<TKesObjRef>& roots) {
    TKesObjRefList list;
    for (const TKesObjRef& root : roots) list.PushBack(root, true);
    db_.GetGameObject().SetLinks(id::GameAudioMixLinks, list, false);
  }
  TKesObjRef SoundBus(const char16_t* name, const std::string& posixFile) {
    return Bus(name, 3, "[{'type':'sound','src':'kespath:" + posixFile + "','volume':0,'loops':0,'looping':true}]");
  }

  gametest::TGameDb db_;
  int32_t dt_ = 0;
  std::unique_ptr<TSoundFFMPEG> sound_;
};

}  // namespace

TEST_F(SoundSystem, IdsCountFromZeroAndOnlyPlayableFilesTakeOne) {
  const TString a = Long("a.wav");
  const TString walk = Long("walk.wav");
  audiotest::WriteBytes(g_device->Tree()->At("noise.wav"), audiotest::Bytes(4000, 0x5A));
  audiotest::WriteBytes(g_device->Tree()->At("empty.wav"), audiotest::Bytes());
  struct Case {
    TString file;
    int32_t kind;
    bool stopFirst;  // stop the previous id before playing
    int32_t expected;
    std::string refusal;  // the one error line of a refused file
  };
  const std::string missing = g_device->Tree()->At("missing.wav"), empty = g_device->Tree()->At("empty.wav");
  const std::string notSound = "Failed to open soundfile '" + g_device->Tree()->At("noise.wav") +
                               "'. Audio format is probably not supported or file is corrupt.";
  const Case cases[] = {
      {a, 1, false, 0, ""},
      {walk, 3, false, 1, ""},
      // A missing file is called missing, and nothing else.
      {W(missing), 1, false, -1, "Sound file '" + missing + "' does not exist."},
      {W(g_device->Tree()->At("noise.wav")), 1, false, -1, notSound},
      {W(empty), 1, false, -1, "Sound file '" + empty + "' is empty."},
      {a, 1, false, 2, ""},
      {walk, 3, true, -2, ""},  // reuses the kept walk sound: its id stays 1
      {walk, 3, false, 3, ""},  // a second walk sound while the first plays
  };
  int32_t previous = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(U(c.file));
    if (c.stopFirst) {
      EXPECT_TRUE(sound_->Stop(1));
    }
    TLogCapture log(kLogError);
    const int32_t got = Play(c.file, c.kind);
    EXPECT_EQ(got, c.expected == -2 ? 1 : c.expected);
    if (c.expected == -1) {
      ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
      EXPECT_EQ(log.lines[0], c.refusal);
    }
    previous = got;
  }
  EXPECT_EQ(previous, 3);
  EXPECT_EQ(sound_->GetNextSoundId(), 4);
  EXPECT_EQ(sound_->GetItemCount(), 4);
  EXPECT_EQ(ItemCount(*sound_), 4u);
}

TEST_F(SoundSystem, MusicIsOneAtATimeLoopingAndCrossFaded) {
  const TString m1 = Long("m1.wav");
  const TString m2 = Long("m2.wav");
  const TString m1Hash1 = Long("m1.wav#1#");
  const TString m1Hash2 = Long("m1.wav#2#");
  const TString missing = W(g_device->Tree()->At("none.wav"));

  // An empty name while nothing plays is the same music: nothing starts.
  EXPECT_EQ(sound_->PlaySound(TString(), TKesObjRef(), 0, 0, false, 0, 0, 0), -1);
  EXPECT_EQ(sound_->GetCurrentMusicId(), -1);

  struct Case {
    TString file;
    bool starts;
    TString currentAfter;
  };
  const Case cases[] = {
      {m1Hash2, true, m1Hash2},  // whole name kept, suffix included
      {m1Hash1, false, m1Hash2},  // both cut to m1.wav
      {m1, false, m1Hash2},
      {m2, true, m2},
      {missing, false, TString()},  // a failed play does not block the music
      {m2, true, m2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U(c.file));
    const int32_t before = sound_->GetCurrentMusicId();
    const int32_t got = sound_->PlaySound(c.file, TKesObjRef(), 0, 0, false, 0, 500, 0);
    EXPECT_EQ(got >= 0, c.starts);
    EXPECT_EQ(sound_->GetCurrentMusicFile(), c.currentAfter);
    if (c.starts || c.file == missing) {
      EXPECT_EQ(sound_->GetCurrentMusicId(), got);
    } else {
      EXPECT_EQ(sound_->GetCurrentMusicId(), before);
    }
    if (got >= 0) {
      // Always looping, fading in over the fade time.
      EXPECT_TRUE(sound_->IsLooping(got));
      WithItem(*sound_, got, [](TSoundItem& item) {
        EXPECT_TRUE(item.fading);
        EXPECT_EQ(item.fadeDuration, 500);
        EXPECT_EQ(item.fadeFrom, 0.0f);
        EXPECT_EQ(item.fadeTo, 1.0f);
        EXPECT_EQ(item.fileName.find(u'#'), TString::npos);
      });
    }
  }
  // Every earlier music fades out towards -100 dB and goes when the fade ends.
  const int32_t last = sound_->GetCurrentMusicId();
  Step(250);
  EXPECT_NEAR(Factor(last), 0.5f, 1e-5f);
  Step(250);
  EXPECT_EQ(Factor(last), 1.0f);
  for (const auto& item : sound_->GetSoundItems()) EXPECT_EQ(item->id, last);
  EXPECT_EQ(ItemCount(*sound_), 1u);

  // After StopMusic the same music starts again.
  sound_->StopMusic(false);
  EXPECT_TRUE(sound_->GetCurrentMusicFile().empty());
  EXPECT_EQ(ItemCount(*sound_), 0u);
  EXPECT_GE(sound_->PlaySound(m2, TKesObjRef(), 0, 0, false, 0, 0, 0), 0);
  // With fade it fades out over a second.
  const int32_t again = sound_->GetCurrentMusicId();
  sound_->StopMusic(true);
  WithItem(*sound_, again, [](TSoundItem& item) {
    EXPECT_TRUE(item.fading);
    EXPECT_EQ(item.fadeDuration, 1000);
  });
  Step(1000);
  EXPECT_FALSE(Listed(again));
}

TEST_F(SoundSystem, OtherKindsIgnoreTheFadeAndOnlyWalkSoundsReuse) {
  const TString a = Long("a.wav");
  const int32_t effect = sound_->PlaySound(a, TKesObjRef(), 0, 0, false, 1, 500, 0);
  ASSERT_GE(effect, 0);
  WithItem(*sound_, effect, [](TSoundItem& item) {
    EXPECT_FALSE(item.fading);
    EXPECT_FALSE(item.keep);
    EXPECT_EQ(item.voice->GetGain(), 1.0f);
  });
  EXPECT_FALSE(sound_->IsLooping(effect));
  const int32_t walk = sound_->PlaySound(a, TKesObjRef(), 0, 0, true, 3, 0, 0);
  WithItem(*sound_, walk, [](TSoundItem& item) { EXPECT_TRUE(item.keep); });
  EXPECT_TRUE(sound_->IsLooping(walk));
  sound_->SetDisabled(true);
  EXPECT_EQ(Play(a), -1);
  EXPECT_EQ(sound_->PlaySound(Long("m.wav"), TKesObjRef(), 0, 0, false, 0, 0, 0), -1);
  EXPECT_TRUE(sound_->GetCurrentMusicFile().empty());
}

TEST_F(SoundSystem, SignalsAnswerThroughTheRecord) {
  const TString a = Long("a.wav");
  sound_->SetVolumes(10, 20, 30, 40, 50);
  struct Case {
    uint32_t code;
    TString file;
    int32_t a;
    uint32_t answerCode;
    int32_t value;  // -99: the new id
  };
  const Case cases[] = {
      {4096, a, -1, 4096, 0},  {4104, a, 0, 4096, -99},  {4096, a, -1, 4096, 1},
      {4097, {}, -1, 4097, 0}, {4099, {}, -1, 4099, 0},  {4100, {}, -1, 4100, 10}, {4101, {}, -1, 4101, 30},
      {4102, {}, -1, 4102, 40}, {4103, {}, -1, 4103, 50}, {4114, {}, -1, 4114, 1},  {4112, {}, -1, 4114, 1},
      {4098, {}, 1, 0, 0},     {4097, {}, -1, 4097, 1},  {4098, {}, 0, 0, 0},     {4097, {}, -1, 4097, 0},
      {4105, a, -1, 0, 0},     {4110, a, -1, 0, 0},      {4113, a, -1, 0, 0},     {0, a, -1, 0, 0},
      {9999, a, -1, 0, 0},     {4111, a, -1, 0, 0},      {4096, a, -1, 4096, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << U(c.file));
    TSignalRecord record;
    record.code = c.code;
    record.file = c.file;
    record.a = c.a;
    record.b = 0;
    record.c = 0;
    record.d = 1;
    TSignalAnswer answer;
    answer.code = 77;
    answer.value = 0;
    sound_->Receive(record, answer);
    EXPECT_EQ(answer.code, c.answerCode);
    if (c.value == -99) {
      EXPECT_GE(answer.value, 0);
      EXPECT_EQ(sound_->GetFileOfId(answer.value), CutSoundName(a));
    } else if (c.answerCode != 0) {
      EXPECT_EQ(answer.value, c.value);
    }
  }
  sound_->SetDisabled(true);
  TSignalRecord record;
  record.code = 4099;
  TSignalAnswer answer;
  sound_->Receive(record, answer);
  EXPECT_EQ(answer.value, 1);
}

TEST_F(SoundSystem, SetVolumesKeepsWhatIsOutOfRange) {
  struct Case {
    uint32_t v[5];
    int32_t expected[5];  // music, sound, speech, movie, global
    float listener;
  };
  const uint32_t none = uint32_t(-1);
  const Case cases[] = {
      {{none, 50, none, none, none}, {100, 50, 100, 100, 100}, 1.0f},
      {{101, 40, 0, 100, 60}, {100, 40, 0, 100, 60}, 0.6f},
      {{0, none, none, 7, none}, {0, 40, 0, 7, 60}, 0.6f},
      {{none, none, none, none, 150}, {0, 40, 0, 7, 60}, 0.6f},
      {{none, none, none, none, 0}, {0, 40, 0, 7, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    sound_->SetVolumes(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4]);
    EXPECT_EQ(sound_->GetMusicVolume(), c.expected[0]);
    EXPECT_EQ(sound_->GetSoundVolume(), c.expected[1]);
    EXPECT_EQ(sound_->GetSpeechVolume(), c.expected[2]);
    EXPECT_EQ(sound_->GetMovieVolume(), c.expected[3]);
    EXPECT_EQ(sound_->GetGlobalVolume(), c.expected[4]);
    ALfloat gain = -1;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_NEAR(gain, c.listener, 1e-6f);
  }
  // A level set while muted is heard once sound is back.
  sound_->SetMuted(true);
  sound_->SetVolumes(none, none, none, none, 30);
  sound_->SetMuted(false);
  ALfloat gain = -1;
  alGetListenerf(AL_GAIN, &gain);
  EXPECT_NEAR(gain, 0.3f, 1e-6f);
}

TEST_F(SoundSystem, LookupsByIdFileAndReuse) {
  const TString a = Long("Door.wav");
  const TString walk = Long("walk.wav");
  Long("WALK.wav");
  const int32_t door = Play(a);
  // By file: cut at "#", any letter case.
  EXPECT_EQ(sound_->GetIdOfFile(W(g_device->Tree()->At("door.WAV"))), door);
  EXPECT_EQ(sound_->GetIdOfFile(a + u"#x#"), door);
  EXPECT_TRUE(sound_->IsFilePlaying(W(g_device->Tree()->At("DOOR.wav"))));
  EXPECT_EQ(sound_->GetFileOfId(door), a);
  EXPECT_EQ(sound_->GetIdOfFile(W(g_device->Tree()->At("other.wav"))), -1);

  // The reuse lookup is exact.
  const int32_t w = sound_->PlaySound(walk, TKesObjRef(), 0, 0, true, 3, 0, 0);
  EXPECT_TRUE(sound_->Stop(w));
  EXPECT_TRUE(Listed(w));
  EXPECT_EQ(sound_->GetVolume(w), -1);  // stopped: invisible
  EXPECT_EQ(sound_->GetIdOfFile(walk), -1);
  const int32_t upper = sound_->PlaySound(W(g_device->Tree()->At("WALK.wav")), TKesObjRef(), 0, 0, true, 3, 0, 0);
  EXPECT_NE(upper, w);
  EXPECT_EQ(sound_->PlaySound(walk, TKesObjRef(), 0, 0, true, 3, 0, 0), w);
  EXPECT_EQ(sound_->GetVolume(w), 100);
  WithItem(*sound_, w, [](TSoundItem& item) {
    EXPECT_FALSE(item.stopped);
    EXPECT_EQ(item.voice->GetState(), 2);
  });

  // Defaults of ids that name nothing.
  for (int32_t missing : {-1, 999}) {
    EXPECT_FALSE(sound_->Stop(missing));
    EXPECT_FALSE(sound_->TogglePause(missing));
    EXPECT_FALSE(sound_->IsPlaying(missing));
    EXPECT_FALSE(sound_->IsPaused(missing));
    EXPECT_FALSE(sound_->IsLooping(missing));
    EXPECT_EQ(sound_->GetVolume(missing), -1);
    EXPECT_EQ(sound_->GetBalance(missing), 0);
    EXPECT_EQ(sound_->GetPosition(missing), -1);
    EXPECT_EQ(sound_->GetLength(missing), -1);
    EXPECT_EQ(sound_->GetReservedValue(missing), 0.0f);
    EXPECT_TRUE(sound_->GetFileOfId(missing).empty());
    EXPECT_FALSE(sound_->Configure(missing, 0, 0, 1, false, 0));
  }
  EXPECT_FALSE(sound_->ConfigureFile(W(g_device->Tree()->At("other.wav")), 0, 0, 1, false, 0));
  EXPECT_EQ(sound_->GetLength(door), 5000);
  EXPECT_GE(sound_->GetPosition(door), 0);
}

TEST_F(SoundSystem, PauseStates) {
  const TString a = Long("a.wav");
  const TString b = Long("b.wav");
  const TString walk = Long("walk.wav");
  const int32_t ia = Play(a, 1);
  const int32_t ib = Play(b, 2);
  const int32_t iw = sound_->PlaySound(walk, TKesObjRef(), 0, 0, true, 3, 0, 0);

  sound_->Pause(ia);
  EXPECT_FALSE(sound_->IsPlaying(ia));
  EXPECT_TRUE(sound_->IsPaused(ia));
  EXPECT_EQ(sound_->GetFileOfId(ia), a);
  EXPECT_EQ(sound_->GetIdOfFile(a), -1);
  EXPECT_FALSE(sound_->IsFilePlaying(a));
  EXPECT_TRUE(sound_->TogglePause(ia));
  EXPECT_TRUE(sound_->IsPlaying(ia));
  EXPECT_TRUE(sound_->TogglePause(ia));
  EXPECT_TRUE(sound_->IsPaused(ia));
  sound_->Resume(ia);
  EXPECT_TRUE(sound_->IsPlaying(ia));

  struct Step {
    std::function<void()> action;
    bool paused[3];
  };
  const Step steps[] = {
      {[&] { sound_->PauseKind(2); }, {false, true, false}},
      {[&] { sound_->PauseKind(2); }, {false, true, false}},
      {[&] { sound_->ResumeKind(1); }, {false, true, false}},
      {[&] { sound_->PauseAll(); }, {true, true, true}},
      {[&] { sound_->ResumeKind(3); }, {true, true, false}},
      {[&] { sound_->ResumeAll(); }, {false, false, false}},
  };
  for (const Step& s : steps) {
    s.action();
    const int32_t ids[3] = {ia, ib, iw};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(sound_->IsPaused(ids[k]), s.paused[k]);
      EXPECT_EQ(sound_->IsPlaying(ids[k]), !s.paused[k]);
    }
  }
  // A stopped, kept item is resumed by kind only as far as its flag.
  sound_->Stop(iw);
  sound_->PauseKind(3);
  sound_->ResumeKind(3);
  WithItem(*sound_, iw, [](TSoundItem& item) {
    EXPECT_FALSE(item.paused);
    EXPECT_TRUE(item.stopped);
    EXPECT_NE(item.voice->GetState(), 2);
  });
}

TEST_F(SoundSystem, ConfigureClampsVolumeAndBalance) {
  const TString a = Long("a.wav");
  const int32_t ia = Play(a);
  struct Case {
    int32_t volumeDb, balance;
    int32_t volume, gotBalance;
    float db, percent;
  };
  const Case cases[] = {
      {6, 40, 100, 40, 0, 100},        {-200, 250, 0, 100, -100, 0.001f}, {-6, -250, 50, -100, -6, 50.1187f},
      {-20, 0, 10, 0, -20, 10},        {0, -100, 100, -100, 0, 100},      {-100, 100, 0, 100, -100, 0.001f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volumeDb << " " << c.balance);
    EXPECT_TRUE(sound_->Configure(ia, c.volumeDb, c.balance, 1, false, 0));
    EXPECT_EQ(sound_->GetVolume(ia), c.volume);
    EXPECT_EQ(sound_->GetBalance(ia), c.gotBalance);
    WithItem(*sound_, ia, [&c](TSoundItem& item) {
      EXPECT_EQ(item.volumeDb, c.db);
      EXPECT_NEAR(item.volumePercent, c.percent, c.percent * 1e-4f);
      ALfloat x = 0, y = 0, z = 0;
      alGetSource3f(item.voice->GetSource(), AL_POSITION, &x, &y, &z);
      EXPECT_NEAR(x, float(c.gotBalance) / 100.0f, 1e-6f);
      EXPECT_NEAR(z, -0.1f, 1e-6f);
    });
  }
  // Every balance comes back as given.
  for (int32_t balance = -100; balance <= 100; ++balance) {
    sound_->ConfigureFile(a, 0, balance, 1, false, 0);
    ASSERT_EQ(sound_->GetBalance(ia), balance);
  }
  // The loop flag follows; an offset seeks, 0 does not.
  EXPECT_TRUE(sound_->Configure(ia, 0, 0, 1, true, 0));
  EXPECT_TRUE(sound_->IsLooping(ia));
  EXPECT_TRUE(sound_->Configure(ia, 0, 0, 1, false, 3000));
  EXPECT_FALSE(sound_->IsLooping(ia));
  EXPECT_GE(sound_->GetPosition(ia), 3000);
}

TEST_F(SoundSystem, FadesFollowTheFrameTime) {
  const TString music = Long("music.wav");
  const TString loud = Long("loud.wav");
  const TString half = Long("half.wav");
  const int32_t m = sound_->PlaySound(music, TKesObjRef(), 0, 0, true, 0, 0, 0);
  const int32_t l = Play(loud, 1, 0);
  const int32_t h = Play(half, 2, -6);
  Step(0);
  sound_->FadeAllSounds(1000, 0);
  // The fade starts where the item stands: its volume stays applied once.
  Step(0);
  EXPECT_EQ(Factor(h), 1.0f);
  EXPECT_NEAR(Gain(h), 0.501187f, 1e-5f);
  EXPECT_EQ(Factor(m), 1.0f);
  struct Frame {
    int32_t dt;
    float factor;  // of the two effects
    bool gone;
  };
  const Frame frames[] = {{250, 0.75f, false}, {250, 0.5f, false}, {499, 0.001f, false}, {1, 0, true}};
  for (const Frame& f : frames) {
    Step(f.dt);
    SCOPED_TRACE(f.dt);
    EXPECT_EQ(Listed(l), !f.gone);
    EXPECT_EQ(Listed(h), !f.gone);
    if (!f.gone) {
      EXPECT_NEAR(Factor(l), f.factor, 1e-5f);
      EXPECT_NEAR(Gain(h), 0.501187f * f.factor, 1e-5f);
    }
  }
  EXPECT_TRUE(sound_->IsPlaying(m));
  EXPECT_EQ(Factor(m), 1.0f);

  // A fade that changes the volume: up from -100 dB (the truncated volume 0
  // must not be divided by), and down.
  struct VolumeCase {
    int32_t startDb;
    float targetDb;
    float from, to;
    int32_t endVolume;
  };
  const VolumeCase volumeCases[] = {
      {-100, 0, 1e-5f, 1.0f, 100},
      {0, -6.0205f, 1.0f, 0.5f, 50},
      {-20, -6.0205f, 0.2f, 1.0f, 50},
  };
  for (const VolumeCase& c : volumeCases) {
    SCOPED_TRACE(c.startDb);
    const int32_t s = Play(loud, 1, c.startDb);
    sound_->FadeItem(s, 100, c.targetDb, true);
    WithItem(*sound_, s, [&c](TSoundItem& item) {
      EXPECT_TRUE(item.fadeSetsVolume);
      EXPECT_NEAR(item.fadeFrom, c.from, c.from * 1e-3f);
      EXPECT_NEAR(item.fadeTo, c.to, c.to * 1e-3f);
    });
    Step(50);
    EXPECT_TRUE(std::isfinite(Gain(s)));
    Step(50);
    EXPECT_EQ(sound_->GetVolume(s), c.endVolume);
    EXPECT_EQ(Factor(s), 1.0f);
    EXPECT_TRUE(std::isfinite(Gain(s)));
    sound_->Stop(s);
  }

  // A fade of length 0 sets its target at the next update.
  const int32_t z = Play(loud, 1, 0);
  sound_->FadeItem(z, 0, -6.0205f, false);
  Step(0);
  EXPECT_NEAR(Factor(z), 0.5f, 1e-4f);
  EXPECT_TRUE(Listed(z));
  sound_->FadeItem(z, 0, -100, false);
  Step(0);
  EXPECT_FALSE(Listed(z));

  // A fade-in of PlayFile runs from 0 to 1.
  const int32_t in = sound_->PlayFile(loud, TKesObjRef(), 0, 0, false, false, 1000, 1, 0);
  EXPECT_EQ(Gain(in), 0.0f);
  Step(250);
  EXPECT_NEAR(Gain(in), 0.25f, 1e-5f);
  Step(750);
  EXPECT_EQ(Gain(in), 1.0f);
}

TEST_F(SoundSystem, MutedItemsStayAtGainZero) {
  const TString a = Long("a.wav");
  const int32_t before = Play(a);
  sound_->SetMuted(true);
  EXPECT_EQ(Gain(before), 0.0f);
  const int32_t plain = Play(a);
  const int32_t fading = sound_->PlaySound(Long("m.wav"), TKesObjRef(), 0, 0, false, 0, 400, 0);
  for (int32_t k = 0; k < 5; ++k) {
    Step(100);
    for (int32_t s : {before, plain, fading}) EXPECT_EQ(Gain(s), 0.0f) << s;
  }
  sound_->Pause(plain);
  sound_->Resume(plain);
  sound_->Configure(plain, 0, 0, 1, false, 0);
  Step(10);
  EXPECT_EQ(Gain(plain), 0.0f);
  sound_->SetMuted(false);
  EXPECT_EQ(Gain(before), 1.0f);
  EXPECT_EQ(Gain(fading), 1.0f);
}

TEST_F(SoundSystem, EndedItemsGoAtTheUpdateAfterTheNext) {
  const int32_t effect = Play(Short("beep.wav"));
  const int32_t walk = sound_->PlaySound(Short("step.wav"), TKesObjRef(), 0, 0, false, 3, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return sound_->GetVolume(effect) == -1; }, 3000, [&] { Step(5); }));
  // Marked removed: out of every lookup, still in the list for one update.
  EXPECT_TRUE(Listed(effect));
  Step(5);
  EXPECT_FALSE(Listed(effect));
  // A kept item that ended stays.
  EXPECT_TRUE(Listed(walk));
  EXPECT_EQ(sound_->GetVolume(walk), 100);
}

TEST_F(SoundSystem, ListLoadedSounds) {
  std::vector<TString> lines;
  sound_->ListLoadedSounds(lines);
  EXPECT_EQ(lines, std::vector<TString>{u"No Loaded Sounds"});

  const TString a = Long("a.wav");
  const TString walk = Long("walk.wav");
  const int32_t ia = Play(a, 1, -6);
  sound_->Configure(ia, -6, -40, 1, false, 0);
  sound_->Pause(ia);
  const int32_t iw = sound_->PlaySound(walk, TKesObjRef(), 0, 0, true, 3, 0, 0);
  sound_->Stop(iw);
  lines.clear();
  sound_->ListLoadedSounds(lines);
  const std::vector<TString> expected = {
      u"Loaded Sounds:",
      u"Sound File: " + CutSoundName(a),
      u"Volume: 50, Balance: -40, Paused: True, Stopped: False",
      u"Streamed: True",
      u"",
      u"Sound File: " + walk,
      u"Volume: 100, Balance: 0, Paused: False, Stopped: True",
      u"Streamed: False",
      u"",
  };
  EXPECT_EQ(lines, expected);
  sound_->StopAll();
  EXPECT_EQ(sound_->GetItemCount(), 0);
  lines.clear();
  sound_->ListLoadedSounds(lines);
  EXPECT_EQ(lines, std::vector<TString>{u"No Loaded Sounds"});
}

TEST_F(SoundSystem, BusObjectsPlayAsFreeVoices) {
  const std::string file = g_device->Tree()->At("ambience.wav");
  WriteTone(file, 2000, 0.5);
  const TKesObjRef rain = SoundBus(u"rain", file);
  const TKesObjRef wind = SoundBus(u"wind", file);
  const TKesObjRef broken = Bus(u"broken", 3, "[{'type':'nothing'}]");
  auto voices = [this] {
    TMutexLocker hold(sound_->GetFreeVoiceLock());
    std::vector<std::pair<TKestraluneObject*, bool>> out;
    for (const auto& v : sound_->GetFreeVoices()) out.emplace_back(v->busObject.Get(), v->IsFading());
    return out;
  };
  sound_->StartBusObject(rain, 0, 0);
  sound_->StartBusObject(rain, 0, 0);
  sound_->StartBusObject(broken, 0, 0);
  ASSERT_EQ(voices().size(), 1u);

  TKesObjRefList scene;
  scene.PushBack(rain, true);
  scene.PushBack(wind, true);
  sound_->SetSceneBusObjects(scene);
  ASSERT_EQ(voices().size(), 2u);
  // Let the fade-ins end, then the same list again changes nothing.
  ASSERT_TRUE(WaitFor([&] { return !voices()[1].second && !voices()[0].second; }, 3000));
  sound_->SetSceneBusObjects(scene);
  for (const auto& [object, fading] : voices()) EXPECT_FALSE(fading);

  sound_->StopBusObject(wind, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return voices().size() == 1u; }, 3000));
  EXPECT_EQ(voices()[0].first, rain.Get());
  EXPECT_EQ(sound_->GetFinishedVoiceCount(), 1u);
  sound_->UpdateBusObjects();
  EXPECT_EQ(sound_->GetFinishedVoiceCount(), 0u);

  // An empty list fades out every bus voice over 400 ms.
  sound_->SetSceneBusObjects(TKesObjRefList());
  EXPECT_TRUE(voices()[0].second);
  ASSERT_TRUE(WaitFor([&] { return voices().empty(); }, 3000));
  sound_->PauseAll();
  sound_->ResumeAll();
  sound_->UpdateBusObjects();
  EXPECT_EQ(sound_->GetFinishedVoiceCount(), 0u);
}

TEST_F(SoundSystem, MixersBindByLinksAndNames) {
  const TKesObjRef speechMixer = Mixer(u"eSpeechVolume");
  const TKesObjRef soundMixer = Mixer(u"eSoundVolume");
  const TKesObjRef musicMixer = Mixer(u"eMusicVolume", {soundMixer, speechMixer});
  const TKesObjRef heroBus = Mixer(u"hero");
  const TKesObjRef walks = Mixer(u"walks");
  const TKesObjRef notMixer = Bus(u"eSoundVolume", 0, "[{'type':'mix'}]");
  LinkMixers({musicMixer, heroBus, walks, notMixer});
  TKesObjRef game = db_.GetGameObject();
  game.SetLink(id::GameWalksoundBus, walks, false);
  TKesObjRef hero = db_.Make(table::Characters, u"hero");
  hero.SetLink(id::CharacterAudioBus, heroBus, false);
  const TKesObjRef mute = db_.Make(table::Characters, u"mute");
  // An object of another table with the index of a mixer object.
  TKesObjRef lookalike;
  for (int32_t k = 0; k < 20 && lookalike.IsNull(); ++k) {
    TKesObjRef scene = db_.Make(table::Scenes, u"scene");
    if (scene.GetId().GetObjectId() == heroBus.GetId().GetObjectId()) lookalike = scene;
  }

  ASSERT_FALSE(lookalike.IsNull());

  const TString a = Long("a.wav");
  const int32_t before = Play(a, 1);
  EXPECT_EQ(sound_->FindMixerFor(TKesObjRef(), 1), nullptr);  // no game yet
  sound_->BindMixers(game);
  ASSERT_EQ(sound_->GetMixerRoots().size(), 3u);
  ASSERT_NE(sound_->GetMusicMixer(), nullptr);
  EXPECT_EQ(sound_->GetMusicMixer()->name, "eMusicVolume");
  ASSERT_NE(sound_->GetSoundMixer(), nullptr);
  EXPECT_EQ(sound_->GetSoundMixer()->parent, sound_->GetMusicMixer());
  ASSERT_NE(sound_->GetSpeechMixer(), nullptr);
  AudioMixer* heroMixer = sound_->FindMixerOfObject(heroBus);
  AudioMixer* walkMixer = sound_->FindMixerOfObject(walks);
  ASSERT_NE(heroMixer, nullptr);
  ASSERT_NE(walkMixer, nullptr);
  // Items that played before the binding play into their mixer now.
  WithItem(*sound_, before, [this](TSoundItem& item) {
    EXPECT_EQ(item.mixer, sound_->GetSoundMixer());
    EXPECT_EQ(item.voice->GetMixer(), sound_->GetSoundMixer());
  });

  struct Case {
    const char* what;
    TKesObjRef owner;
    int32_t kind;
    AudioMixer* expected;
  };
  const Case cases[] = {
      {"music", {}, 0, sound_->GetMusicMixer()},
      {"effect", {}, 1, sound_->GetSoundMixer()},
      {"speech", {}, 2, sound_->GetSpeechMixer()},
      {"walk bus", {}, 3, walkMixer},
      {"kind 4", {}, 4, nullptr},
      {"hero speech", hero, 2, heroMixer},
      {"hero walk", hero, 3, heroMixer},
      {"no bus, no default speech bus", mute, 2, sound_->GetSpeechMixer()},
      {"bus object", heroBus, 5, heroMixer},
      {"game object", game, 1, sound_->GetSoundMixer()},
      {"same index, other table", lookalike, 1, sound_->GetSoundMixer()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sound_->FindMixerFor(c.owner, c.kind), c.expected);
  }
  game.SetLink(id::GameDefaultSpeechBus, walks, false);
  EXPECT_EQ(sound_->FindMixerFor(mute, 2), walkMixer);

  // A walk sound reused for another owner plays into that owner's mixer.
  const int32_t step = sound_->PlaySound(a, hero, 0, 0, true, 3, 0, 0);
  sound_->Stop(step);
  EXPECT_EQ(sound_->PlaySound(a, TKesObjRef(), 0, 0, true, 3, 0, 0), step);
  WithItem(*sound_, step, [walkMixer](TSoundItem& item) {
    EXPECT_EQ(item.mixer, walkMixer);
    EXPECT_EQ(item.voice->GetMixer(), walkMixer);
  });

  // Rebinding follows a changed character bus.
  const int32_t line = Play(a, 2, 0, hero);
  hero.SetLink(id::CharacterAudioBus, walks, false);
  sound_->RebindMixers();
  WithItem(*sound_, line, [walkMixer](TSoundItem& item) {
    EXPECT_EQ(item.mixer, walkMixer);
    EXPECT_EQ(item.voice->GetMixer(), walkMixer);
  });

  // Category levels: 10 × ln(volume / 100).
  sound_->SetVolumes(50, 0, 100, uint32_t(-1), uint32_t(-1));
  Step(0);
  EXPECT_NEAR(sound_->GetMusicMixer()->volume, 10 * std::log(0.5f), 1e-4f);
  EXPECT_TRUE(std::isinf(sound_->GetSoundMixer()->volume));
  EXPECT_EQ(sound_->GetSoundMixer()->effectiveGain, 0.0f);
  EXPECT_EQ(sound_->GetSpeechMixer()->volume, 0.0f);

  // Binding again (another game file) builds new trees and moves every item
  // and bus voice onto them.
  TKesObjRef ambience = SoundBus(u"ambience", g_device->Tree()->At("amb.wav"));
  WriteTone(g_device->Tree()->At("amb.wav"), 2000, 0.5);
  ambience.SetLink(id::AudioBusOutputBus, heroBus, false);
  sound_->StartBusObject(ambience, 0, 0);
  {
    TMutexLocker hold(sound_->GetFreeVoiceLock());
    ASSERT_EQ(sound_->GetFreeVoices().size(), 1u);
    EXPECT_EQ(sound_->GetFreeVoices()[0]->GetMixer(), heroMixer);
  }
  LinkMixers({Mixer(u"eSoundVolume"), heroBus});
  sound_->BindMixers(game);
  ASSERT_EQ(sound_->GetMixerRoots().size(), 2u);
  EXPECT_EQ(sound_->GetMusicMixer(), nullptr);
  EXPECT_EQ(sound_->GetSpeechMixer(), nullptr);
  AudioMixer* newHero = sound_->FindMixerOfObject(heroBus);
  ASSERT_NE(newHero, nullptr);
  WithItem(*sound_, before, [this](TSoundItem& item) { EXPECT_EQ(item.voice->GetMixer(), sound_->GetSoundMixer()); });
  WithItem(*sound_, line, [](TSoundItem& item) { EXPECT_EQ(item.voice->GetMixer(), nullptr); });
  {
    TMutexLocker hold(sound_->GetFreeVoiceLock());
    EXPECT_EQ(sound_->GetFreeVoices()[0]->GetMixer(), newHero);
  }
  // Without a speech mixer, speech without a character has no mixer.
  const int32_t speech = Play(a, 2);
  WithItem(*sound_, speech, [](TSoundItem& item) { EXPECT_EQ(item.mixer, nullptr); });
  Step(0);

  // A game whose only mix link is not a mixer leaves no roots.
  LinkMixers({notMixer});
  sound_->BindMixers(game);
  EXPECT_TRUE(sound_->GetMixerRoots().empty());
  WithItem(*sound_, before, [](TSoundItem& item) { EXPECT_EQ(item.voice->GetMixer(), nullptr); });
}

// A packaged sound with a damaged setup header (page checksums made right)
// in a game: looping, and started at an offset, so that its source seeks
// before and after it reads. Each copy is refused or plays; none stops the
// sound system, and the sound after them plays.
TEST_F(SoundSystem, DamagedVorbisFilesPlayNothingAndTheGameGoesOn) {
  const audiotest::Bytes whole = audiotest::PackagedSound("bell");
  const audiotest::TSetupHeader setup = audiotest::FindVorbisSetupHeader(whole);
  ASSERT_NE(setup.audio, 0u);
  int32_t refused = 0, copies = 0;
  for (size_t at = setup.start + 7; at < setup.audio; at += 31) {
    if (audiotest::InOggPageHeader(whole, at)) continue;
    SCOPED_TRACE(at);
    audiotest::Bytes copy = whole;
    copy[at] ^= 0x5A;
    audiotest::FixOggChecksums(copy);
    const std::string path = g_device->Tree()->At("damaged" + std::to_string(at) + ".ogg");
    audiotest::WriteBytes(path, copy);
    TLogCapture log(kLogError);
    const int32_t id = sound_->PlaySound(W(path), TKesObjRef(), 0, 0, true, 1, 0, copies % 2 == 0 ? 0 : 300);
    ++copies;
    if (id < 0) {
      ++refused;
      EXPECT_TRUE(log.Has("Failed to open soundfile '")) << log.Joined();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Step(20);
  }
  EXPECT_GT(refused, copies / 10);
  const int32_t after = Play(Long("after.wav"));
  EXPECT_GE(after, 0);
  Step(20);
  EXPECT_TRUE(Listed(after));
}

namespace {

// Passes the audio thread makes over `ms` of real time, after a moment in
// which a change of state reaches it.
uint64_t PassesOver(TSoundFFMPEG& sound, int32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const uint64_t before = sound.GetThreadPassCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return sound.GetThreadPassCount() - before;
}

// Whether the thread goes on passing: 40 more passes (80 ms of its period)
// within two seconds, however loaded the machine.
bool Streams(TSoundFFMPEG& sound) {
  const uint64_t before = sound.GetThreadPassCount();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    if (sound.GetThreadPassCount() >= before + 40) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

// The audio thread sleeps while nothing has to be streamed (at most 20
// passes a second, here at most 5 in half a second) and passes on its
// period while a voice plays, whatever started it.
TEST_F(SoundSystem, TheAudioThreadSleepsUntilSomethingPlays) {
  EXPECT_LE(PassesOver(*sound_, 500), 5u) << "nothing loaded";

  const int32_t music = Play(Long("music.wav"), 1);
  EXPECT_TRUE(Streams(*sound_)) << "a sound started";
  sound_->Pause(music);
  EXPECT_LE(PassesOver(*sound_, 500), 5u) << "paused";
  sound_->Resume(music);
  EXPECT_TRUE(Streams(*sound_)) << "resumed";
  sound_->PauseAll();
  EXPECT_LE(PassesOver(*sound_, 500), 5u) << "all paused";
  sound_->ResumeAll();
  EXPECT_TRUE(Streams(*sound_)) << "all resumed";
  sound_->StopAll();
  EXPECT_LE(PassesOver(*sound_, 500), 5u) << "stopped";

  // A short sound that has played out is not streamed any more, although
  // its item stays until the updates remove it.
  const int32_t blip = Play(Short("blip.wav"));
  ASSERT_TRUE(WaitFor([&] { return sound_->GetVolume(blip) == -1; }, 3000, [&] { Step(5); }));
  EXPECT_TRUE(Listed(blip));
  EXPECT_LE(PassesOver(*sound_, 500), 5u) << "played out";

  // A scene's bus object plays as a free voice.
  WriteTone(g_device->Tree()->At("wind.wav"), 2000, 0.3);
  const TKesObjRef bus = SoundBus(u"Wind", g_device->Tree()->At("wind.wav"));
  sound_->StartBusObject(bus, 0, 0);
  {
    TMutexLocker hold(sound_->GetFreeVoiceLock());
    ASSERT_EQ(sound_->GetFreeVoices().size(), 1u);
  }
  EXPECT_TRUE(Streams(*sound_)) << "a bus object started";
}

// A process that ends by exit() while the sound system streams (a lost
// display connection, a script's os.exit), so that the system is never
// destroyed, stops the audio thread before the device is closed. A device
// user registered before the system is stopped after it (the latest first)
// and sees the thread gone and the device still open; a handler registered
// before the device was opened sees it closed.
namespace {
TSoundFFMPEG* g_left = nullptr;
bool g_threadEndedWhileOpen = false;
int32_t g_watcher = 0;

void ReportAfterTheDeviceClosed() {
  const bool closed = !AudioDeviceHasContext();
  std::fprintf(stderr, "thread ended while the device was open %d, closed %d\n", int(g_threadEndedWhileOpen),
               int(closed));
  std::_Exit(g_threadEndedWhileOpen && closed ? 0 : 1);
}
}  // namespace

TEST(SoundSystemExit, AnExitWhileASoundStreamsStopsTheAudioThreadBeforeTheDeviceCloses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(ReportAfterTheDeviceClosed);
        if (!EnsureAudioDevice()) std::_Exit(2);
        AddAudioDeviceUser(&g_watcher, [](void*) {
          g_threadEndedWhileOpen = !g_left->IsAudioThreadRunning() && AudioDeviceHasContext();
        });
        g_left = new TSoundFFMPEG;
        const TString music = WriteTone(g_device->Tree()->At("exit.wav"), 5000, 0.5);
        if (g_left->PlaySound(music, TKesObjRef(), 0, 0, true, 1, 0, 0) < 0) std::_Exit(3);
        if (!Streams(*g_left)) std::_Exit(4);
        std::exit(6);
      },
      testing::ExitedWithCode(0), "");
}
