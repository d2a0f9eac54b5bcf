// What voices play, read back from OpenAL Soft's wave writer (which runs in
// real time, so every clip is short): levels through mixers and fades, the
// wet-only effect mixer, sends 2 and 3, and the buffers a voice uploads.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "audio/engine/audio_mixer.h"
#include "audio/engine/audio_voice.h"
#include "audio/engine/engine_clock.h"
#include "audio/engine/mix_bus.h"
#include "audio/engine/openal.h"
#include "audio/engine/source_bus.h"
#include "audio/support/audio_fixtures.h"
#include "audio/support/openal_device.h"
#include "audio/support/openal_driver_environment.h"
#include "audio/support/sound_fixtures.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/model_globals.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/temp_tree.h"

using namespace soundengine;
using namespace audiotest;
namespace id = schema::id;
namespace table = schema::table;

namespace {

audiotest::TOpenALDriverEnvironment* const g_wave = audiotest::AddOpenALDriverEnvironment("wave");

uint32_t g_now = 50000;
uint32_t TestClock() { return g_now; }

// A 441 Hz tone (a whole period every 100 frames) at amplitude 0.5.
std::string ToneFile(const std::string& name, int32_t channels, int32_t frames) {
  const std::string path = g_wave->Tree()->At(name);
  WriteBytes(path, SimpleWave(1, uint16_t(channels), 44100, 16,
                              AsBytes(Tone(frames, channels, 44100, 441.0, 16384.0))));
  return path;
}

std::unique_ptr<AudioSourceBus> ToneBus(int32_t channels = 2, int32_t frames = 8820) {
  auto bus = std::make_unique<AudioSourceBus>();
  bus->SetFile(ToneFile("tone" + std::to_string(channels) + "_" + std::to_string(frames) + ".wav", channels, frames));
  return bus;
}

// Plays spoilt by stalled updates are played again, this often at most.
constexpr int32_t kPlayAttempts = 8;

uintmax_t WaveOutputBytes() {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(WaveOutputPath(), error);
  return error ? 0 : size;
}

// Streams the voice until it finishes (at most `limitMs`), lets the device
// mix 120 ms more (what is queued and an effect's tail), closes it and
// returns what it wrote. The 120 ms are counted in what the writer wrote,
// not on the wall clock: after a pause of the process it catches up in one
// burst, and a device closed before would lose the tail. The updates' gaps
// go to `gaps` when given.
std::vector<float> Play(TALDevice& device, AudioVoice& voice, int32_t limitMs = 1000,
                        soundtest::TFrameGaps* gaps = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(limitMs)) {
    if (gaps != nullptr) gaps->Frame();
    if (!voice.Update() && !voice.IsPlaying()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const uintmax_t tail = WaveOutputBytes() + 120 * 441 / 10 * 8;
  const auto waited = std::chrono::steady_clock::now();
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (WaveOutputBytes() < tail && std::chrono::steady_clock::now() - waited < std::chrono::seconds(5));
  device.Close();
  return ReadWaveOutput();
}

// Energy where both channels sound at once, against the whole.
double OverlapShare(const std::vector<float>& frames, float threshold) {
  double both = 0, all = 0;
  for (size_t i = 0; i + 1 < frames.size(); i += 2) {
    const double e = double(frames[i]) * frames[i] + double(frames[i + 1]) * frames[i + 1];
    all += e;
    if (std::fabs(frames[i]) > threshold && std::fabs(frames[i + 1]) > threshold) both += e;
  }
  return all > 0 ? both / all : 0;
}

class VoiceOutput : public testing::Test {
 protected:
  void SetUp() override { InitAudioEngine(); }
  void TearDown() override {
    SetEngineClock(nullptr);
    ClearMixerTreeCache();
  }

  TKesObjRef Bus(int32_t type, const std::string& text, const std::vector<TKesObjRef>& linked = {}) {
    TKesObjRef bus = db_.Make(table::AudioBusses, u"bus");
    bus.SetInt(id::AudioBusType, type, kSetSilent);
    TString wide;
    Utf8ToWide(wide, text.c_str());
    bus.SetStr(id::AudioBusSettings, wide, kSetSilent);
    TKesObjRefList list;
    for (const TKesObjRef& o : linked) list.PushBack(o, true);
    bus.SetLinks(id::AudioBusLinkedObjects, list, false);
    return bus;
  }

  std::unique_ptr<AudioMixer> Mixer(const std::string& text, const std::vector<TKesObjRef>& linked = {}) {
    std::unique_ptr<AudioMixer> mixer = LoadMixerTree(Bus(1, text, linked));
    mixer->EvaluateAutomation();
    return mixer;
  }

  // An echo with its first tap fully in one channel and its second in the
  // other, later than a 50 ms burst lasts: no moment has both channels.
  TKesObjRef SplitEcho() {
    return Bus(6, "[{'type':'effect','effect':4,'settings':{'38':0.1,'39':0.1,'40':0,'41':0,'42':-1}}]");
  }

  gametest::TGameDb db_;
};

}  // namespace

TEST_F(VoiceOutput, AMixerAtMinusSixDecibelsHalvesTheAmplitude) {
  float peaks[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    TALDevice device;
    ASSERT_TRUE(device.ok);
    std::unique_ptr<AudioMixer> mixer = Mixer("[{'type':'mixer','volume':-6.0206}]");
    AudioVoice voice(ToneBus());
    if (k == 1) voice.SetMixer(mixer.get());
    const std::vector<float> out = Play(device, voice);
    ASSERT_GT(out.size(), 2u * 8000u);
    peaks[k] = std::max(Peak(Channel(out, 0)), Peak(Channel(out, 1)));
  }
  EXPECT_NEAR(peaks[0], 0.5f, 0.01f);
  EXPECT_NEAR(peaks[1], 0.25f, 0.005f);
}

TEST_F(VoiceOutput, FadeCurvesAtTheirSamplePoints) {
  SetEngineClock(TestClock);
  TALDevice device;
  ASSERT_TRUE(device.ok);
  struct Case {
    int32_t curve;
    bool out;
    int32_t at;  // ms into a 1000 ms fade
    float gain;
  };
  const Case cases[] = {
      {0, false, 250, 0.25f},   {0, true, 250, 0.75f},      {1, false, 250, 0.5f},   {1, true, 250, 0.5f},
      {1, true, 40, 0.8f},      {2, false, 500, 0.015625f}, {2, false, 891, 0.50034f}, {2, false, 850, 0.3771f},
      {3, false, 500, 0.25f},   {3, true, 500, 0.75f},      {7, false, 400, 0.4f},   {0, false, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.curve << (c.out ? " out " : " in ") << c.at);
    AudioVoice voice(std::make_unique<TConstantBus>(0.0f, 1 << 20));
    g_now = 50000;
    if (c.out) {
      voice.FadeOut(1000, c.curve);
    } else {
      voice.FadeIn(1000, c.curve);
    }
    g_now += uint32_t(c.at);
    ASSERT_TRUE(voice.Update());
    ALfloat gain = -1;
    alGetSourcef(voice.GetSource(), AL_GAIN, &gain);
    EXPECT_NEAR(gain, c.gain, 5e-4f);
    EXPECT_TRUE(voice.IsFading());
  }
  // A fade-out that has run its course: gain 0 and the voice is done.
  for (int32_t curve = 0; curve < 4; ++curve) {
    AudioVoice voice(std::make_unique<TConstantBus>(0.0f, 1 << 20));
    voice.FadeOut(1000, curve);
    g_now += 1000;
    EXPECT_FALSE(voice.Update());
    ALfloat gain = -1;
    alGetSourcef(voice.GetSource(), AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.0f);
  }
  // A fade of no length, or of a negative one, ends at the next update.
  for (int32_t length : {0, -5}) {
    AudioVoice out(std::make_unique<TConstantBus>(0.0f, 1 << 20));
    out.FadeOut(length, 0);
    EXPECT_FALSE(out.Update());
    AudioVoice in(std::make_unique<TConstantBus>(0.0f, 1 << 20));
    in.FadeIn(length, 1);
    EXPECT_TRUE(in.Update());
    EXPECT_FALSE(in.IsFading());
    ALfloat gain = -1;
    alGetSourcef(in.GetSource(), AL_GAIN, &gain);
    EXPECT_EQ(gain, 1.0f);
  }
}

TEST_F(VoiceOutput, AFadeInHeldAtItsSamplePointIsHeardAtThatLevel) {
  SetEngineClock(TestClock);
  TALDevice device;
  ASSERT_TRUE(device.ok);
  AudioVoice voice(ToneBus());
  g_now = 50000;
  voice.FadeIn(1000, 2);
  g_now += 891;
  const std::vector<float> out = Play(device, voice);
  EXPECT_NEAR(Peak(Channel(out, 0)), 0.5f * 0.50034f, 0.005f);
}

TEST_F(VoiceOutput, AnEffectMixerIsHeardOnlyWet) {
  double overlap[2] = {0, 0};
  float peak[2] = {0, 0};
  TKesObjRef echo = SplitEcho();
  for (int k = 0; k < 2; ++k) {
    std::vector<float> out;
    // A burst played dry in the middle lasts longer and meets its echo.
    for (int32_t attempt = 1; attempt <= kPlayAttempts; ++attempt) {
      TALDevice device;
      ASSERT_TRUE(device.ok);
      std::unique_ptr<AudioMixer> effect = LoadMixerTree(echo);
      AudioVoice voice(ToneBus(2, 2205));
      if (k == 1) voice.SetMixer(effect.get());
      soundtest::TFrameGaps gaps;
      out = Play(device, voice, 600, &gaps);
      if (!gaps.MayHaveStarved()) break;
    }
    overlap[k] = OverlapShare(out, 0.01f);
    peak[k] = Peak(out);
  }
  // Dry, both channels carry the tone; wet only, each tap is in one channel.
  EXPECT_GT(overlap[0], 0.9);
  EXPECT_GT(peak[1], 0.1f);
  EXPECT_LT(overlap[1], 0.05);
}

TEST_F(VoiceOutput, SendsTwoAndThreeAreHeard) {
  TKesObjRef echo = SplitEcho();
  TKesObjRef plain = Bus(1, "[{'type':'mixer','volume':0}]");
  struct Case {
    std::string text;
    TKesObjRef target;
    bool heard;
  };
  // The dry share is 0, so only the send can be heard.
  const Case cases[] = {
      {"[{'type':'mixer','volume':0,'send':[{'sx':-1},{'sx':-1},{'sx':-1},{'sx':0,'scale':0}]}]", echo, true},
      {"[{'type':'mixer','volume':0,'send':[{'sx':-1},{'sx':-1},{'sx':0,'scale':0}]}]", echo, true},
      {"[{'type':'mixer','volume':0,'send':[{'sx':-1},{'sx':-1},{'sx':-1},{'sx':0,'send':0,'scale':0}]}]", echo,
       false},
      {"[{'type':'mixer','volume':0,'send':[{'sx':-1},{'sx':-1},{'sx':0,'scale':0}]}]", plain, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<float> out;
    for (int32_t attempt = 1; attempt <= kPlayAttempts; ++attempt) {
      TALDevice device;
      ASSERT_TRUE(device.ok);
      std::unique_ptr<AudioMixer> mixer = Mixer(c.text, {c.target});
      AudioVoice voice(ToneBus(2, 2205));
      voice.SetMixer(mixer.get());
      soundtest::TFrameGaps gaps;
      out = Play(device, voice, 600, &gaps);
      // The send target's cached tree holds an effect named on this device.
      // A device is known by its address, and the next one may be made at
      // the same address (the thread sanitizer's allocator does so), where
      // the old name means nothing. The player keeps one device for its run.
      ClearMixerTreeCache();
      if (!gaps.MayHaveStarved()) break;
    }
    if (c.heard) {
      EXPECT_GT(Peak(out), 0.1f);
      EXPECT_LT(OverlapShare(out, 0.01f), 0.05);
    } else {
      EXPECT_LT(Peak(out), 1e-4f);
    }
  }
}

TEST_F(VoiceOutput, BuffersFollowTheRoot) {
  TALDevice device;
  ASSERT_TRUE(device.ok);
  struct Case {
    const char* what;
    std::function<std::unique_ptr<AudioBus>()> root;
    bool direct;
    ALint channels;
    ALint firstBytes, secondBytes;
  };
  auto monoTone = [] {
    std::unique_ptr<AudioSourceBus> bus = ToneBus(1, 1500);
    bus->monoOutput = true;
    return std::unique_ptr<AudioBus>(std::move(bus));
  };
  auto stereoTone = [] { return std::unique_ptr<AudioBus>(ToneBus(2, 1500)); };
  auto tree = [] {
    auto mix = std::make_unique<MixBus>();
    std::unique_ptr<AudioSourceBus> child = ToneBus(1, 1500);
    child->parent = mix.get();
    mix->children.push_back(std::move(child));
    return std::unique_ptr<AudioBus>(std::move(mix));
  };
  const Case cases[] = {
      // 1500 mono frames: 1024 and 476 floats, one channel.
      {"direct mono", monoTone, true, 1, 1024 * 4, 476 * 4},
      {"direct stereo", stereoTone, true, 2, 2048 * 4, 952 * 4},
      // A mix bus plays on after its children end.
      {"bus tree", tree, false, 2, 2048 * 4, 2048 * 4},
      // An odd final count is made even with one zero float.
      {"odd end", [] { return std::unique_ptr<AudioBus>(std::make_unique<TConstantBus>(0.5f, 2048 + 1001)); }, false,
       2, 2048 * 4, 1002 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioVoice voice(c.root());
    voice.direct = c.direct;
    ASSERT_TRUE(voice.Start());
    EXPECT_EQ(voice.IsEnded(), c.secondBytes < 2048 * 4);
    ALint queued = 0;
    alGetSourcei(voice.GetSource(), AL_BUFFERS_QUEUED, &queued);
    ASSERT_EQ(queued, 2);
    // The queue holds the voice's two buffers in order; read them by
    // unqueueing after the source has played them.
    alSourceStop(voice.GetSource());
    ALuint buffers[2] = {0, 0};
    alSourceUnqueueBuffers(voice.GetSource(), 2, buffers);
    const ALint expectedBytes[2] = {c.firstBytes, c.secondBytes};
    for (int b = 0; b < 2; ++b) {
      ALint channels = 0, bits = 0, size = 0;
      alGetBufferi(buffers[b], AL_CHANNELS, &channels);
      alGetBufferi(buffers[b], AL_BITS, &bits);
      alGetBufferi(buffers[b], AL_SIZE, &size);
      EXPECT_EQ(channels, c.channels);
      EXPECT_EQ(bits, 32);
      EXPECT_EQ(size, expectedBytes[b]);
    }
  }
  // A last block of 1 to 3 floats is dropped.
  AudioVoice shortEnd(std::make_unique<TConstantBus>(0.5f, 2048 + 3));
  ASSERT_TRUE(shortEnd.Start());
  ALint queued = 0;
  alGetSourcei(shortEnd.GetSource(), AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 1);
  AudioVoice nothing(std::make_unique<TConstantBus>(0.5f, 3));
  EXPECT_FALSE(nothing.Start());
  EXPECT_TRUE(nothing.IsFinished());
}

TEST_F(VoiceOutput, AStreamPlaysToItsEndAndFinishes) {
  TALDevice device;
  ASSERT_TRUE(device.ok);
  // 0.3 s of tone: far more than the two buffers in flight.
  AudioVoice voice(ToneBus(2, 13230));
  bool finished = false;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
    if (!voice.Update()) {
      finished = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(finished);
  EXPECT_TRUE(voice.IsFinished());
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  device.Close();
  const std::vector<float> out = ReadWaveOutput();
  // Every frame of the tone came out once: the tone's energy, not more.
  double energy = 0;
  for (size_t i = 0; i < out.size(); i += 2) energy += double(out[i]) * out[i];
  const double expected = 13230 * 0.5 * 0.5 * 0.5;  // frames × amplitude² / 2
  EXPECT_NEAR(energy, expected, expected * 0.02);
}

// The source runs dry while the last block is refilled: that block is still
// heard, and the stream finishes.
TEST_F(VoiceOutput, TheLastBlockIsHeardAfterAnUnderrun) {
  TALDevice device;
  ASSERT_TRUE(device.ok);
  // Two full buffers and a last block of 500 frames.
  AudioVoice voice(ToneBus(2, 2 * 1024 + 500));
  ASSERT_TRUE(voice.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  bool finished = false;
  for (int i = 0; i < 500 && !finished; ++i) {
    finished = !voice.Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(finished);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  device.Close();
  const std::vector<float> out = ReadWaveOutput();
  double energy = 0;
  for (size_t i = 0; i < out.size(); i += 2) energy += double(out[i]) * out[i];
  const double expected = (2 * 1024 + 500) * 0.5 * 0.5 * 0.5;
  EXPECT_NEAR(energy, expected, expected * 0.02);
}
