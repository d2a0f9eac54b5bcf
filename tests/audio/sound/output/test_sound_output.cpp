// What the sound system plays, read back from OpenAL Soft's wave writer,
// which runs in real time: levels in decibels, a music cross-fade, the
// scene's fade of its sounds, mute, a category mixer, a scene bus object
// through an effect mixer, and a start at an offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

#include "audio/engine/audio_mixer.h"
#include "audio/engine/audio_voice.h"
#include "audio/sound/sound_ffmpeg.h"
#include "audio/support/audio_fixtures.h"
#include "audio/support/openal_device.h"
#include "audio/support/openal_driver_environment.h"
#include "audio/support/sound_fixtures.h"
#include "foundation/text/text_convert.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/temp_tree.h"

using namespace soundtest;
namespace id = schema::id;
namespace table = schema::table;

namespace {

audiotest::TOpenALDriverEnvironment* const g_wave = audiotest::AddOpenALDriverEnvironment("wave");

constexpr size_t kWindow = 4410;  // frames in 100 ms
constexpr double kLow = 441;     // the two tones: whole periods in a window,
constexpr double kHigh = 1323;   // so each window tells them apart
// Measurements spoilt by stalled frames are taken again, this often at most.
constexpr int32_t kListenAttempts = 8;

// The amplitude of a sine of `freq` in the left channel over one window.
// Both channels of the files carry the same tone, so the device's panning
// of stereo sources does not matter.
double Amplitude(const std::vector<float>& frames, double freq, size_t window) {
  double re = 0, im = 0;
  for (size_t n = 0; n < kWindow; ++n) {
    const size_t at = 2 * (window * kWindow + n);
    if (at >= frames.size()) return 0;
    const double phase = 2 * M_PI * freq * double(n) / 44100.0;
    re += frames[at] * std::cos(phase);
    im += frames[at] * std::sin(phase);
  }
  return 2 * std::sqrt(re * re + im * im) / double(kWindow);
}

// The first and last frame where either channel exceeds `level`.
std::pair<size_t, size_t> Heard(const std::vector<float>& frames, float level) {
  size_t first = frames.size(), last = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (std::fabs(frames[i]) <= level) continue;
    first = std::min(first, i / 2);
    last = i / 2;
  }
  return {first, last};
}

// How far apart the channels are, over windows of 5 ms: the sum of
// |left energy - right energy| against the whole energy. A sound in both
// channels alike gives 0, one that is always in one channel at a time 1
// (less the device's spill of a panned source into the other channel).
double Separation(const std::vector<float>& frames) {
  double apart = 0, all = 0;
  for (size_t w = 0; 2 * (w + 220) <= frames.size(); w += 220) {
    double l = 0, r = 0;
    for (size_t f = w; f < w + 220; ++f) {
      l += double(frames[2 * f]) * frames[2 * f];
      r += double(frames[2 * f + 1]) * frames[2 * f + 1];
    }
    apart += std::fabs(l - r);
    all += l + r;
  }
  return all > 0 ? apart / all : -1.0;
}

class SoundOutput : public testing::Test {
 protected:
  void SetUp() override {
    sound_ = std::make_unique<TSoundFFMPEG>();
    ASSERT_TRUE(sound_->HasAudioDevice());
    // Opening the device resets it once for HRTF, and the wave writer then
    // starts again at the front of its file: until it has passed what it
    // wrote before, the file does not grow and marks would point past it.
    const size_t before = Mark();
    ASSERT_TRUE(WaitFor([&] { return Mark() >= before + 4410 * 8; }, 5000));
  }
  void TearDown() override {
    sound_.reset();
    soundengine::ClearMixerTreeCache();
  }

  // A mark is a byte position in the wave writer's file, at a whole frame.
  size_t Mark() {
    std::ifstream in(audiotest::WaveOutputPath(), std::ios::binary | std::ios::ate);
    const size_t size = size_t(std::max<std::streamoff>(in.tellg(), 0));
    const size_t data = DataStart();
    return size <= data ? data : data + (size - data) / 8 * 8;
  }
  // The frames written since the mark, interleaved stereo.
  std::vector<float> Since(size_t mark) {
    const size_t end = Mark();
    std::vector<float> out(end > mark ? (end - mark) / sizeof(float) : 0);
    std::ifstream in(audiotest::WaveOutputPath(), std::ios::binary);
    in.seekg(std::streamoff(mark));
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size() * sizeof(float)));
    return out;
  }
  size_t DataStart() {
    std::ifstream in(audiotest::WaveOutputPath(), std::ios::binary);
    std::string head(512, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    const size_t at = head.find("data");
    return at == std::string::npos ? 44 : at + 8;
  }

  // Frames of the game loop for `ms` real milliseconds.
  void Run(int32_t ms) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms)) {
      sound_->Update();
      sound_->UpdateBusObjects();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Runs until the sound is over and the writer, which may lag on a busy
  // machine, has written `ms` since the mark, and 100 ms more. The frames'
  // gaps go to `gaps` when given.
  void RunUntilDone(int32_t soundId, size_t mark, int32_t ms, TFrameGaps* gaps = nullptr) {
    const auto frame = [this, gaps] {
      if (gaps != nullptr) gaps->Frame();
      sound_->Update();
    };
    WaitFor([&] { return sound_->GetVolume(soundId) == -1; }, 5000, frame);
    const size_t bytes = size_t(ms + 100) * 441 / 10 * 8;
    WaitFor([&] { return Mark() >= mark + bytes; }, 5000, frame);
  }
  // Runs for `ms`, and until the writer has written as much since the mark.
  void RunWritten(size_t mark, int32_t ms) {
    Run(ms);
    const size_t bytes = size_t(ms) * 441 / 10 * 8;
    WaitFor([&] { return Mark() >= mark + bytes; }, 5000, [this] { sound_->Update(); });
  }

  // From now on the fades move only by Step: the frame time is what the
  // test hands over. On the wall clock they would run on while the writer,
  // which mixes in bursts on a busy machine, renders a whole burst at one
  // gain, so no window could be tied to a fade position.
  void HoldFades() {
    sound_->SetFrameTimeSource([this] { return std::exchange(step_ms_, 0); });
  }
  // The fades move on by `ms`, and every voice takes its new gain at once.
  void Step(int32_t ms) {
    step_ms_ += ms;
    sound_->Update();
    sound_->StreamPass();
  }
  // The two tones' amplitudes in a window mixed at the gains set now. The
  // window after the mark is skipped: it may hold frames the device mixed
  // before the change, or had mixed but not yet written, and its ramp to
  // the new gains. Windows during which the frames stalled long enough for
  // the device to play a voice dry are heard again (the fades stand still
  // meanwhile).
  struct TLevels {
    double low, high;
  };
  TLevels Listen() {
    for (int32_t attempt = 1;; ++attempt) {
      const size_t mark = Mark();
      TFrameGaps gaps;
      const auto frame = [this, &gaps] {
        gaps.Frame();
        sound_->Update();
        sound_->StreamPass();
      };
      EXPECT_TRUE(WaitFor([&] { return Mark() >= mark + 2 * kWindow * 8; }, 5000, frame));
      if (gaps.MayHaveStarved() && attempt < kListenAttempts) continue;
      const std::vector<float> out = Since(mark);
      return {Amplitude(out, kLow, 1), Amplitude(out, kHigh, 1)};
    }
  }

  int32_t Effect(const TString& file, int32_t volumeDb = 0, bool loop = false, int32_t offsetMs = 0) {
    return sound_->PlaySound(file, TKesObjRef(), volumeDb, 0, loop, 1, 0, offsetMs);
  }

  TKesObjRef Bus(const char16_t* name, int32_t type, const std::string& text) {
    TKesObjRef bus = db_.Make(table::AudioBusses, name);
    bus.SetInt(id::AudioBusType, type, kSetSilent);
    TString wide;
    Utf8ToWide(wide, text.c_str());
    bus.SetStr(id::AudioBusSettings, wide, kSetSilent);
    return bus;
  }
  void LinkMixers(const std::vector<TKesObjRef>& roots) {
    TKesObjRefList list;
    for (const TKesObjRef& root : roots) list.PushBack(root, true);
    db_.GetGameObject().SetLinks(id::GameAudioMixLinks, list, false);
  }

  gametest::TGameDb db_;
  std::unique_ptr<TSoundFFMPEG> sound_;
  int32_t step_ms_ = 0;
};

}  // namespace

TEST_F(SoundOutput, LoudnessInDecibels) {
  const TString tone = WriteTone(g_wave->Tree()->At("tone.wav"), 300, 0.5);
  float peaks[3] = {0, 0, 0};
  const int32_t decibels[3] = {0, -6, -20};
  for (int k = 0; k < 3; ++k) {
    const size_t mark = Mark();
    const int32_t s = Effect(tone, decibels[k]);
    ASSERT_GE(s, 0);
    RunUntilDone(s, mark, 300);
    const std::vector<float> out = Since(mark);
    ASSERT_GT(out.size(), 2 * 12000u);
    peaks[k] = audiotest::Peak(out);
  }
  EXPECT_GT(peaks[0], 0.4f);
  EXPECT_NEAR(peaks[1] / peaks[0], 0.501187f, 0.01f);
  EXPECT_NEAR(peaks[2] / peaks[0], 0.1f, 0.005f);
}

TEST_F(SoundOutput, MusicCrossFadesOverTheFadeTime) {
  const TString first = WriteTone(g_wave->Tree()->At("first.wav"), 3000, 0.5, kBoth, kLow);
  const TString second = WriteTone(g_wave->Tree()->At("second.wav"), 3000, 0.5, kBoth, kHigh);
  HoldFades();
  ASSERT_GE(sound_->PlaySound(first, TKesObjRef(), 0, 0, false, 0, 0, 0), 0);
  Step(0);
  const TLevels before = Listen();
  ASSERT_GT(before.low, 0.2);
  EXPECT_LT(before.high, 0.01);
  ASSERT_GE(sound_->PlaySound(second, TKesObjRef(), 0, 0, false, 0, 1000, 0), 0);
  // Both fades are linear over the fade time: the old music from its full
  // level to nothing, the new one from nothing to its full level.
  std::vector<TLevels> during;
  for (int32_t at = 0; at < 1000; at += 250) {
    Step(at == 0 ? 0 : 250);
    during.push_back(Listen());
    EXPECT_EQ(sound_->GetItemCount(), 2) << at;
  }
  Step(250);
  const TLevels after = Listen();
  EXPECT_EQ(sound_->GetItemCount(), 1);
  EXPECT_LT(after.low / before.low, 0.01);
  ASSERT_GT(after.high, 0.2);
  for (size_t k = 0; k < during.size(); ++k) {
    const double part = 0.25 * double(k);
    EXPECT_NEAR(during[k].low / before.low, 1.0 - part, 0.02) << 250 * k << " ms";
    EXPECT_NEAR(during[k].high / after.high, part, 0.02) << 250 * k << " ms";
  }
}

TEST_F(SoundOutput, FadeAllSoundsLeavesTheMusic) {
  const TString music = WriteTone(g_wave->Tree()->At("music.wav"), 3000, 0.25, kBoth, kLow);
  const TString rain = WriteTone(g_wave->Tree()->At("rain.wav"), 3000, 0.25, kBoth, kHigh);
  HoldFades();
  const int32_t m = sound_->PlaySound(music, TKesObjRef(), 0, 0, true, 0, 0, 0);
  const int32_t r = Effect(rain, 0, true);
  Step(0);
  const TLevels full = Listen();
  ASSERT_GT(full.low, 0.1);
  ASSERT_GT(full.high, 0.1);
  sound_->FadeAllSounds(1000, 0);
  // The sound falls linearly over the second; the music keeps its level.
  for (int32_t at = 0; at < 1000; at += 250) {
    SCOPED_TRACE(testing::Message() << at << " ms");
    Step(at == 0 ? 0 : 250);
    const TLevels now = Listen();
    EXPECT_NEAR(now.high / full.high, 1.0 - at / 1000.0, 0.02);
    EXPECT_NEAR(now.low / full.low, 1.0, 0.02);
    EXPECT_EQ(sound_->GetItemCount(), 2);
  }
  Step(250);
  const TLevels after = Listen();
  EXPECT_EQ(sound_->GetVolume(r), -1);
  EXPECT_EQ(sound_->GetItemCount(), 1);
  EXPECT_TRUE(sound_->IsPlaying(m));
  EXPECT_LT(after.high / full.high, 0.01);
  EXPECT_NEAR(after.low / full.low, 1.0, 0.02);
}

TEST_F(SoundOutput, MuteSilencesEveryItem) {
  const TString a = WriteTone(g_wave->Tree()->At("a.wav"), 3000, 0.25, kBoth, kLow);
  const TString b = WriteTone(g_wave->Tree()->At("b.wav"), 3000, 0.25, kBoth, kHigh);
  sound_->PlaySound(a, TKesObjRef(), 0, 0, true, 0, 0, 0);
  Effect(b, 0, true);
  Run(300);
  size_t mark = Mark();
  RunWritten(mark, 200);
  const std::vector<float> before = Since(mark);
  const double fullLow = Amplitude(before, kLow, 0);
  const double fullHigh = Amplitude(before, kHigh, 0);
  mark = Mark();
  sound_->SetMuted(true);
  RunWritten(mark, 400);
  std::vector<float> out = Since(mark);
  ASSERT_GT(out.size(), 2 * 3 * kWindow);
  // After what was mixed ahead, nothing.
  EXPECT_LT(audiotest::Peak(std::vector<float>(out.begin() + 2 * kWindow, out.end())), 1e-5f);
  // A sound started while muted is silent too.
  const TString c = WriteTone(g_wave->Tree()->At("c.wav"), 300, 0.5);
  mark = Mark();
  Effect(c);
  RunWritten(mark, 400);
  EXPECT_LT(audiotest::Peak(Since(mark)), 1e-5f);
  mark = Mark();
  sound_->SetMuted(false);
  RunWritten(mark, 400);
  out = Since(mark);
  EXPECT_NEAR(Amplitude(out, kLow, 2) / fullLow, 1.0, 0.03);
  EXPECT_NEAR(Amplitude(out, kHigh, 2) / fullHigh, 1.0, 0.03);
}

TEST_F(SoundOutput, CategoryMixerFollowsTheSoundVolume) {
  LinkMixers({Bus(u"eSoundVolume", 1, "[{'type':'mixer','volume':0}]")});
  sound_->BindMixers(db_.GetGameObject());
  ASSERT_NE(sound_->GetSoundMixer(), nullptr);
  const TString tone = WriteTone(g_wave->Tree()->At("tone.wav"), 300, 0.5);
  float peaks[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    if (k == 1) sound_->SetVolumes(uint32_t(-1), 50, uint32_t(-1), uint32_t(-1), uint32_t(-1));
    sound_->Update();
    const size_t mark = Mark();
    const int32_t s = Effect(tone);
    RunUntilDone(s, mark, 300);
    peaks[k] = audiotest::Peak(Since(mark));
  }
  EXPECT_GT(peaks[0], 0.4f);
  // 10 × ln(0.5) decibels, as the mixer's level is set: 0.45, not 0.5.
  EXPECT_NEAR(peaks[1] / peaks[0], std::pow(10.0, 10 * std::log(0.5) / 20), 0.01);
}

TEST_F(SoundOutput, SceneBusObjectPlaysThroughAnEffectMixer) {
  // 500 ms of silence (the scene's fade-in is over by then), then a burst
  // in both channels for 50 ms, again and again.
  const std::string file = g_wave->Tree()->At("burst.wav");
  WriteTwoLevels(file, 500, 0.0, 50, 0.5);
  // An echo with one tap in each channel, later than the burst lasts: the
  // wet signal alone is in one channel at a time.
  const TKesObjRef echo =
      Bus(u"echo", 1, "[{'type':'effect','effect':4,'settings':{'38':0.1,'39':0.1,'40':0,'41':0,'42':-1}}]");
  LinkMixers({echo});
  sound_->BindMixers(db_.GetGameObject());
  TKesObjRef bus =
      Bus(u"burst", 3, "[{'type':'sound','src':'kespath:" + file + "','volume':0,'loops':0,'looping':true}]");
  bus.SetLink(id::AudioBusOutputBus, echo, false);
  const size_t mark = Mark();
  TKesObjRefList scene;
  scene.PushBack(bus, true);
  sound_->SetSceneBusObjects(scene);
  RunWritten(mark, 1300);
  {
    TMutexLocker hold(sound_->GetFreeVoiceLock());
    ASSERT_EQ(sound_->GetFreeVoices().size(), 1u);
    EXPECT_EQ(sound_->GetFreeVoices()[0]->GetMixer(), sound_->FindMixerOfObject(echo));
  }
  const std::vector<float> wet = Since(mark);
  EXPECT_GT(audiotest::Peak(wet), 0.05f);
  EXPECT_GT(Separation(wet), 0.6);
  sound_->SetSceneBusObjects(TKesObjRefList());
  Run(500);
  // The same burst as a plain sound is heard in both channels alike.
  const size_t dryMark = Mark();
  const int32_t dry = sound_->PlaySound(WideFromUtf8(file.c_str()), TKesObjRef(), 0, 0, false, 1, 0, 0);
  RunUntilDone(dry, dryMark, 550);
  EXPECT_LT(Separation(Since(dryMark)), 0.1);
}

TEST_F(SoundOutput, OffsetStartIsNeverHeardFromTheBeginning) {
  const TString file = WriteTwoLevels(g_wave->Tree()->At("two.wav"), 500, 0.5, 500, 0.1);
  float peaks[2] = {0, 0};
  double lengths[2] = {0, 0};
  const int32_t offsets[2] = {0, 600};
  for (int k = 0; k < 2; ++k) {
    // A voice played dry in the middle would be heard longer than it is.
    std::vector<float> out;
    for (int32_t attempt = 1; attempt <= kListenAttempts; ++attempt) {
      const size_t mark = Mark();
      const int32_t s = Effect(file, 0, false, offsets[k]);
      ASSERT_GE(s, 0);
      TFrameGaps gaps;
      RunUntilDone(s, mark, 1000 - offsets[k], &gaps);
      out = Since(mark);
      if (!gaps.MayHaveStarved()) break;
    }
    peaks[k] = audiotest::Peak(out);
    const auto [first, last] = Heard(out, 0.01f);
    lengths[k] = double(last - first) / 44100.0;
  }
  // From the start: both parts, 1 s; from 600 ms: the quiet part only.
  EXPECT_GT(peaks[0], 0.4f);
  EXPECT_NEAR(peaks[1] / peaks[0], 0.2f, 0.02f);
  EXPECT_NEAR(lengths[0], 1.0, 0.03);
  EXPECT_NEAR(lengths[1], 0.4, 0.03);
}
