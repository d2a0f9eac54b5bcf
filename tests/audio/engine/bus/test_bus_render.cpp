// Offline renders of the five bus kinds, checked against numbers worked out
// by hand from their rules.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "audio/engine/dsp/biquad.h"
#include "audio/engine/mix_bus.h"
#include "audio/engine/random_bus.h"
#include "audio/engine/source_bus.h"
#include "audio/engine/switch_bus.h"
#include "audio/engine/sync_bus.h"
#include "audio/support/audio_fixtures.h"
#include "foundation/values/float_curve.h"
#include "foundation/values/xorshift_random.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

using namespace soundengine;
using namespace audiotest;

namespace {

constexpr float kScale = 1.0f / 32767.0f;

// A mono or stereo 16-bit wave of the given samples at `rate`.
std::string WaveFile(const TempTree& tree, const std::string& name, const std::vector<int16_t>& samples,
                     uint16_t channels, uint32_t rate) {
  WriteBytes(tree.At(name), SimpleWave(1, channels, rate, 16, AsBytes(samples)));
  return tree.At(name);
}

std::vector<int16_t> Ramp(int32_t n, int32_t step = 1) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[size_t(i)] = int16_t(i * step);
  return v;
}

std::unique_ptr<AudioSourceBus> Source(const std::string& path) {
  auto bus = std::make_unique<AudioSourceBus>();
  bus->SetFile(path);
  return bus;
}

// Renders blocks of `count` floats until the bus ends; all floats returned.
std::vector<float> RenderAll(AudioBus& bus, int32_t count = 2048, int maxBlocks = 1000) {
  std::vector<float> all;
  std::vector<float> block(static_cast<size_t>(count));
  for (int i = 0; i < maxBlocks; ++i) {
    std::fill(block.begin(), block.end(), 0.0f);
    const int32_t n = bus.Render(block.data(), count);
    all.insert(all.end(), block.begin(), block.begin() + std::max(n, 0));
    if (n < count) break;
  }
  return all;
}

}  // namespace

TEST(SourceBus, StepsAndFractions) {
  TempTree tree;
  // 22050 Hz mono of a ramp: step 2048, two output frames per source frame.
  auto bus = Source(WaveFile(tree, "half.wav", Ramp(4000, 3), 1, 22050));
  ASSERT_NE(bus->GetDataSource(), nullptr);
  std::vector<float> out(2048, 0.0f);
  ASSERT_EQ(bus->Render(out.data(), 2048), 2048);
  EXPECT_EQ(bus->positionFraction, 0);
  for (int32_t k = 0; k < 1024; ++k) {
    // Output frame k sits at source position k / 2.
    const float want = (k % 2 == 0 ? 3.0f * (k / 2) : 3.0f * (k / 2) + 1.5f) * kScale;
    ASSERT_NEAR(out[size_t(2 * k)], want, 1e-6) << k;
    ASSERT_EQ(out[size_t(2 * k)], out[size_t(2 * k + 1)]) << k;
  }
  // The next block goes on where this one stopped: 512 source frames used.
  ASSERT_EQ(bus->Render(out.data(), 2048), 2048);
  EXPECT_NEAR(out[0], 3.0f * 512 * kScale, 1e-6);

  // A rate far past 255 times the engine's is held to step 255 x 4096.
  auto fast = Source(WaveFile(tree, "fast.wav", Ramp(30000), 1, 48000));
  fast->pitch = 100;  // 48000 x 1.0595^100 / 44100 is far above 255
  std::fill(out.begin(), out.end(), 0.0f);
  ASSERT_EQ(fast->Render(out.data(), 200), 200);
  for (int32_t k = 0; k < 100; ++k) ASSERT_NEAR(out[size_t(2 * k)], float(255 * k) * kScale, 1e-6) << k;
  // A pitch ratio below 0.01 is raised to it.
  auto slow = Source(WaveFile(tree, "slow.wav", Ramp(100, 100), 1, 44100));
  slow->pitch = -200;
  std::fill(out.begin(), out.end(), 0.0f);
  slow->Render(out.data(), 2048);
  EXPECT_EQ(slow->pitchRatio, 0.01f);
  EXPECT_NEAR(out[2 * 100], 100.0f * 100 * 0.01f * kScale, 1e-5);  // position 1 after 100 frames of step 41
}

// Across blocks and passes every output frame sits where the step puts it,
// whatever the rate: no source frame is repeated or skipped.
TEST(SourceBus, PositionsStayInStepAcrossBlocks) {
  TempTree tree;
  for (uint32_t rate : {48000u, 44100u, 32000u, 96000u, 11025u}) {
    SCOPED_TRACE(rate);
    auto bus = Source(WaveFile(tree, "r" + std::to_string(rate) + ".wav", Ramp(30000), 1, rate));
    const float ratio = float(rate) / 44100.0f;
    const int64_t step = std::max<int64_t>(1, std::lrint(ratio * 4096 + 0.5f));
    std::vector<float> all;
    std::vector<float> block(2048);
    for (int b = 0; b < 10; ++b) {
      std::fill(block.begin(), block.end(), 0.0f);
      ASSERT_EQ(bus->Render(block.data(), 2048), 2048);
      all.insert(all.end(), block.begin(), block.end());
    }
    for (size_t k = 0; k < all.size() / 2; ++k) {
      const double position = double(int64_t(k) * step) / 4096.0;
      ASSERT_NEAR(all[2 * k], position * kScale, 2e-6) << k;
    }
  }
}

TEST(SourceBus, StereoAndMonoCounts) {
  TempTree tree;
  struct Case {
    uint16_t channels;
    bool monoOutput;
    int32_t frames;
    size_t floats;  // what the whole render returns
  };
  const Case cases[] = {
      {2, false, 1000, 2000}, {1, false, 1000, 2000}, {1, true, 1000, 1000},
      {1, false, 3000, 6000}, {2, false, 1, 2},       {1, false, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, mono output " << c.monoOutput << ", " << c.frames);
    std::vector<int16_t> samples(size_t(c.frames) * c.channels, 1000);
    // A name of its own: the cache keeps files by name.
    auto bus = Source(WaveFile(tree, "c" + std::to_string(&c - cases) + ".wav", samples, c.channels, 44100));
    bus->monoOutput = c.monoOutput;
    const std::vector<float> all = RenderAll(*bus);
    // Neither cut nor padded: every float returned is a sample of the file.
    EXPECT_EQ(all.size(), c.floats);
    for (float v : all) ASSERT_NEAR(v, 1000 * kScale, 1e-6);
  }
  // Left and right stay apart.
  std::vector<int16_t> lr;
  for (int i = 0; i < 500; ++i) {
    lr.push_back(100);
    lr.push_back(-200);
  }
  auto bus = Source(WaveFile(tree, "lr.wav", lr, 2, 44100));
  const std::vector<float> all = RenderAll(*bus);
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_NEAR(all[10], 100 * kScale, 1e-6);
  EXPECT_NEAR(all[11], -200 * kScale, 1e-6);
}

TEST(SourceBus, Looping) {
  TempTree tree;
  const std::string path = WaveFile(tree, "loop.wav", Ramp(100, 10), 1, 44100);
  struct Case {
    bool looping;
    int32_t loops;
    int32_t read;  // of 1000 asked
  };
  for (const Case& c : {Case{false, 0, 100}, Case{true, 2, 300}, Case{true, 0, 1000}, Case{true, 1, 200}}) {
    SCOPED_TRACE(testing::Message() << c.looping << " " << c.loops);
    auto bus = Source(path);
    bus->looping = c.looping;
    bus->loops = c.loops;
    std::vector<float> buffer(1000, 5.0f);
    EXPECT_EQ(bus->ReadSamples(buffer.data(), 1000), c.read);
    EXPECT_NEAR(buffer[150 % size_t(c.read)], float((150 % c.read) % 100 * 10) * kScale, 1e-6);
    for (size_t i = size_t(c.read); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0.0f);
  }
  // A file without samples stops after two empty reads, looping or not.
  auto empty = Source(WaveFile(tree, "empty.wav", {}, 1, 44100));
  ASSERT_NE(empty->GetDataSource(), nullptr);
  empty->looping = true;
  std::vector<float> buffer(100);
  EXPECT_EQ(empty->ReadSamples(buffer.data(), 100), 0);
  EXPECT_EQ(empty->playCount, 1);
}

TEST(SourceBus, FiltersAndEqualiser) {
  TempTree tree;
  int files = 0;
  auto level = [&](double freq, float lpf, float hpf, float eqLow, float eqHigh) {
    const std::string name = "tone" + std::to_string(files++) + ".wav";
    auto bus = Source(WaveFile(tree, name, Tone(44100, 1, 44100, freq, 10000), 1, 44100));
    bus->lpf = lpf;
    bus->hpf = hpf;
    bus->UpdateParameters();
    std::vector<float> all;
    std::vector<float> block(2048);
    for (int i = 0; i < 40; ++i) {
      std::fill(block.begin(), block.end(), 0.0f);
      bus->equaliser[6] = eqLow;
      bus->equaliser[8] = eqHigh;
      // The equaliser comes from the parent or mixer; a free root keeps its own.
      bus->Render(block.data(), 2048);
      all.insert(all.end(), block.begin(), block.end());
    }
    double peak = 0;
    for (size_t i = all.size() / 2; i < all.size(); i += 2) peak = std::max(peak, double(std::fabs(all[i])));
    return peak / (10000 * kScale);
  };
  // What the filters promise at a frequency, as the biquads compute it.
  auto shelf = [](ALfilterType type, float g, float freq, double at) {
    ALfilterState f;
    ALfilterState_setParams(&f, type, g, freq, CalcRcpQFromSlope(g, 0.75f));
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * at / 44100), z2 = z1 * z1;
    return std::abs((double(f.b0) + double(f.b1) * z1 + double(f.b2) * z2) /
                    (1.0 + double(f.a1) * z1 + double(f.a2) * z2));
  };
  // lpf and hpf 0: no filter at all.
  EXPECT_NEAR(level(1000, 0, 0, 1, 1), 1.0, 1e-3);
  // lpf 100: a high shelf of gain 1 - sqrt(100/101) at 500 Hz.
  const float g = 1 - std::sqrt(100.0f / 101.0f);
  for (double freq : {30.0, 2000.0, 15000.0}) {
    SCOPED_TRACE(freq);
    const double want = shelf(ALfilterType_HighShelf, g, 500.0f / 44100, freq);
    EXPECT_NEAR(level(freq, 100, 0, 1, 1), want, 0.03 * want);
  }
  // hpf 50: a low shelf of gain 1 - sqrt(50/101); both in series.
  const float h = 1 - std::sqrt(50.0f / 101.0f);
  for (double freq : {20.0, 15000.0}) {
    SCOPED_TRACE(freq);
    const double want = shelf(ALfilterType_LowShelf, h, 500.0f / 44100, freq);
    EXPECT_NEAR(level(freq, 0, 50, 1, 1), want, 0.03 * want);
    const double both = want * shelf(ALfilterType_HighShelf, g, 500.0f / 44100, freq);
    EXPECT_NEAR(level(freq, 100, 50, 1, 1), both, 0.03 * both);
  }
  // Equaliser shelves take the square root of their gain: the gain itself
  // far from the corner.
  const double low = shelf(ALfilterType_LowShelf, 0.5f, 200.0f / 44100, 30);
  EXPECT_NEAR(level(30, 0, 0, 0.25f, 1), low, 0.03 * low);
  EXPECT_NEAR(low, 0.25, 0.05);
  const double high = shelf(ALfilterType_HighShelf, std::sqrt(2.0f), 6000.0f / 44100, 18000);
  EXPECT_NEAR(level(18000, 0, 0, 1, 2.0f), high, 0.03 * high);
}

TEST(SourceBus, WiderThanStereoIsRefused) {
  TempTree tree;
  TLogCapture log;
  auto three = Source(WaveFile(tree, "three.wav", std::vector<int16_t>(300, 5), 3, 44100));
  EXPECT_EQ(three->GetDataSource(), nullptr);
  EXPECT_TRUE(log.Has("has 3 channels")) << log.Joined();
  float out[16] = {};
  EXPECT_EQ(three->Render(out, 16), 0);
  // Six channels come folded to stereo by the decoder and play.
  auto six = Source(WaveFile(tree, "six.wav", std::vector<int16_t>(600, 5), 6, 44100));
  ASSERT_NE(six->GetDataSource(), nullptr);
  EXPECT_EQ(six->GetDataSource()->GetChannels(), 2);
  EXPECT_EQ(RenderAll(*six).size(), 200u);
}

TEST(MixBus, BlendRegionsCrossfade) {
  // Regions [0, 0.6] of child 0 and [0.4, 0.6] of child 1 overlap on
  // [0.4, 0.6]: there child 1 rises as sqrt(t) and child 0 falls as
  // 1 - sqrt(t), t running 0..1 over the overlap.
  MixBus mix;
  mix.children.push_back(std::make_unique<AudioSourceBus>());
  mix.children.push_back(std::make_unique<AudioSourceBus>());
  for (auto& c : mix.children) c->parent = &mix;
  BlendTrack track;
  track.regions = {BlendRegion{0, 0.0f, 0.6f}, BlendRegion{1, 0.4f, 0.2f}};
  mix.blendTracks.push_back(track);
  struct Case {
    float value, first, second;
  };
  const Case cases[] = {
      {0.2f, 1.0f, 0.0f},
      {0.5f, 1.0f - std::sqrt(0.5f), std::sqrt(0.5f)},
      {0.45f, 1.0f - std::sqrt(0.25f), std::sqrt(0.25f)},
      {0.6f, 0.0f, 1.0f},
      {0.605f, 0.0f, 1.0f},  // within the 0.01 margin
      {0.7f, 0.0f, 0.0f},
  };
  float out[64];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    mix.blendTracks[0].value = c.value;
    std::fill(out, out + 64, 0.0f);
    EXPECT_EQ(mix.Render(out, 64), 64);
    EXPECT_NEAR(mix.children[0]->gain, c.first, 1e-5);
    EXPECT_NEAR(mix.children[1]->gain, c.second, 1e-5);
  }
  // A range of no width: value 0 gives every named child full gain, another
  // value silence.
  mix.blendTracks[0].maximum = 0;
  mix.blendTracks[0].value = 0;
  mix.Render(out, 64);
  EXPECT_EQ(mix.children[0]->gain, 1.0f);
  EXPECT_EQ(mix.children[1]->gain, 1.0f);
  mix.blendTracks[0].value = 0.3f;
  mix.Render(out, 64);
  EXPECT_EQ(mix.children[0]->gain, 0.0f);
  // Region and automation indices outside the children do nothing.
  mix.blendTracks[0].regions = {BlendRegion{-2, 0, 1}, BlendRegion{2, 0, 1}};
  AutomationEntry entry;
  entry.target = -2;
  entry.input = 0.5f;
  mix.automation.push_back(entry);
  entry.target = 2;
  mix.automation.push_back(entry);
  mix.blendTracks[0].maximum = 1;
  EXPECT_EQ(mix.Render(out, 64), 64);
}

TEST(MixBus, AutomationAndGainRamps) {
  TempTree tree;
  MixBus mix;
  mix.children.push_back(Source(WaveFile(tree, "a.wav", std::vector<int16_t>(44100, 16384), 1, 44100)));
  mix.children[0]->parent = &mix;
  AutomationEntry entry;
  entry.target = 0;
  entry.parameter = 0;
  entry.mode = 4;  // percent
  entry.input = 50;
  mix.automation.push_back(entry);
  std::vector<float> out(1024, 0.0f);
  ASSERT_EQ(mix.Render(out.data(), 1024), 1024);
  const float full = 16384 * kScale;
  // The first 128 floats ramp from the last gain (0) to 0.5.
  EXPECT_NEAR(out[0], 0.0f, 1e-6);
  EXPECT_NEAR(out[64], full * 0.5f * 64 / 128, 1e-5);
  EXPECT_NEAR(out[500], full * 0.5f, 1e-5);
  EXPECT_NEAR(mix.children[0]->volume, 20 * std::log10(0.5f), 1e-4);
  // A silent child is not rendered and does not advance.
  mix.automation[0].input = 0;
  mix.Render(out.data(), 1024);  // ramps down to 0
  auto& source = static_cast<AudioSourceBus&>(*mix.children[0]);
  const int32_t before = source.GetDataSource()->GetPosition();
  std::fill(out.begin(), out.end(), 0.0f);
  mix.Render(out.data(), 1024);
  EXPECT_EQ(source.GetDataSource()->GetPosition(), before);
  EXPECT_EQ(out[100], 0.0f);
  // Parameters of the bus itself, clamped.
  AutomationEntry own;
  own.parameter = 2;
  own.input = 40;
  mix.automation = {own};
  own.parameter = 3;
  own.input = -5;
  mix.automation.push_back(own);
  mix.Render(out.data(), 64);
  EXPECT_EQ(mix.pitch, 24.0f);
  EXPECT_EQ(mix.lpf, 0.0f);
}

TEST(RandomBus, ChoicesAndHistory) {
  ClearRandomBusHistories();
  SharedRandom().Seed(42);
  RandomBus bus;
  bus.objectId = 77;
  for (int i = 0; i < 3; ++i) {
    bus.children.push_back(std::make_unique<AudioSourceBus>());
    bus.children.back()->parent = &bus;
  }
  // "dontrp" 5 counts as 2 with three children: each pick differs from the
  // two before it.
  bus.dontRepeat = 5;
  std::vector<int32_t> picks;
  for (int i = 0; i < 30; ++i) {
    bus.ChooseNext();
    picks.push_back(RandomBusHistory(77).back());
    ASSERT_EQ(bus.playing.size(), 1u);
  }
  EXPECT_EQ(bus.dontRepeat, 2);
  for (size_t i = 2; i < picks.size(); ++i) {
    EXPECT_NE(picks[i], picks[i - 1]);
    EXPECT_NE(picks[i], picks[i - 2]);
  }
  // In sequence: 0, 1, 2, 0 ..., and a reload (a new node of the same id)
  // goes on where the last one stopped.
  ClearRandomBusHistories();
  std::vector<int32_t> sequence;
  for (int load = 0; load < 3; ++load) {
    RandomBus again;
    again.objectId = 78;
    again.random = false;
    for (int i = 0; i < 3; ++i) again.children.push_back(std::make_unique<AudioSourceBus>());
    for (int i = 0; i < 2; ++i) {
      again.ChooseNext();
      sequence.push_back(RandomBusHistory(78).back());
    }
  }
  EXPECT_EQ(sequence, (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
  // A history left by a bus with more children wraps to 0.
  RandomBusHistory(79) = {5};
  RandomBus fewer;
  fewer.objectId = 79;
  fewer.random = false;
  fewer.children.push_back(std::make_unique<AudioSourceBus>());
  fewer.ChooseNext();
  EXPECT_EQ(RandomBusHistory(79), std::vector<int32_t>{0});
  // Pitch and volume ranges.
  bus.pitchRange = 2;
  bus.volumeRange = 6;
  for (int i = 0; i < 20; ++i) {
    bus.ChooseNext();
    EXPECT_LE(std::fabs(bus.playing[0]->pitch), 2.0f);
    EXPECT_LE(bus.playing[0]->volume, 0.0f);
    EXPECT_GE(bus.playing[0]->volume, -6.0f);
  }
}

TEST(RandomBus, ChainingAndSilentChildren) {
  TempTree tree;
  ClearRandomBusHistories();
  // Children of 100 frames: in mode 2 the next child starts at the float
  // where the last one ended, in the same block.
  RandomBus bus;
  bus.objectId = 90;
  bus.random = false;
  bus.continuous = true;
  bus.continuation = 2;
  bus.startPending = false;  // as after the first choice
  bus.children.push_back(Source(WaveFile(tree, "a.wav", std::vector<int16_t>(100, 8000), 1, 44100)));
  bus.children.push_back(Source(WaveFile(tree, "b.wav", std::vector<int16_t>(100, 16000), 1, 44100)));
  bus.ChooseNext();
  std::vector<float> out(1024, 0.0f);
  EXPECT_EQ(bus.Render(out.data(), 1024), 1024);
  EXPECT_NEAR(out[10], 8000 * kScale, 1e-6);
  EXPECT_NEAR(out[210], 16000 * kScale, 1e-6);
  EXPECT_NEAR(out[410], 8000 * kScale, 1e-6);
  EXPECT_NEAR(out[1010], 16000 * kScale, 1e-6);
  // Children that give nothing cannot hold the render in its loop.
  RandomBus silent;
  silent.continuous = true;
  silent.continuation = 2;
  silent.startPending = false;
  silent.children.push_back(std::make_unique<AudioSourceBus>());
  silent.ChooseNext();
  EXPECT_EQ(silent.Render(out.data(), 1024), 1024);
  // Not continuous: one child, and the bus ends with it.
  RandomBus once;
  once.children.push_back(Source(WaveFile(tree, "c.wav", std::vector<int16_t>(100, 8000), 1, 44100)));
  EXPECT_EQ(RenderAll(once, 1024).size(), 200u);
  EXPECT_EQ(RandomBus().Render(out.data(), 1024), 0);
}

TEST(SwitchBus, ValuesSelectChildren) {
  TempTree tree;
  const std::string one = WaveFile(tree, "one.wav", std::vector<int16_t>(44100, 1000), 1, 44100);
  const std::string two = WaveFile(tree, "two.wav", std::vector<int16_t>(44100, 2000), 1, 44100);
  struct Case {
    float value;
    float level;  // in samples of the file, 0 silence
    int32_t result;
  };
  const float nan = std::nanf(""), inf = INFINITY;
  const Case cases[] = {{1, 1000, 512}, {2.9f, 2000, 512}, {0, 0, 0},   {0.5f, 0, 0}, {3, 0, 0},
                        {-1, 0, 0},     {nan, 0, 0},       {inf, 0, 0}, {3e10f, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SwitchBus bus;
    bus.children.push_back(Source(one));
    bus.children.push_back(Source(two));
    bus.switchValue = c.value;
    std::vector<float> out(512, 0.0f);
    EXPECT_EQ(bus.Render(out.data(), 512), c.result);
    EXPECT_NEAR(out[300], c.level * kScale, 1e-6);
  }
}

TEST(SwitchBus, CrossfadesAndRestarts) {
  TempTree tree;
  const std::string one = WaveFile(tree, "one.wav", std::vector<int16_t>(44100, 1000), 1, 44100);
  const std::string two = WaveFile(tree, "two.wav", std::vector<int16_t>(44100, 2000), 1, 44100);
  auto make = [&] {
    auto bus = std::make_unique<SwitchBus>();
    bus->children.push_back(Source(one));
    bus->children.push_back(Source(two));
    bus->crossfade = true;
    bus->switchValue = 1;
    return bus;
  };
  std::vector<float> out(512, 0.0f);
  // cflen 0 counts as 1 ms: the change is complete in the block it is seen.
  auto bus = make();
  bus->Render(out.data(), 512);
  bus->switchValue = 2;
  std::fill(out.begin(), out.end(), 0.0f);
  EXPECT_EQ(bus->Render(out.data(), 512), 512);
  EXPECT_EQ(bus->currentIndex, 1);
  EXPECT_FALSE(bus->crossfading);
  EXPECT_NEAR(out[400], 2000 * kScale, 1e-6);
  // To 0: the child fades out at full counts; with nothing left to play and
  // no cont, the bus then ends.
  bus->crossfadeMs = 20;
  bus->switchValue = 0;
  std::vector<float> levels;
  int32_t result = 512, full = 0;
  for (int i = 0; i < 10 && result == 512; ++i) {
    std::fill(out.begin(), out.end(), 0.0f);
    result = bus->Render(out.data(), 512);
    full += result == 512;
    levels.push_back(out[500]);
  }
  EXPECT_EQ(result, 0);
  EXPECT_GE(full, 2);               // the 20 ms of the fade, in blocks of 11.6 ms
  EXPECT_GT(levels[0], levels[1]);  // falling as 1 - sqrt(e)
  EXPECT_LT(levels[0], 2000 * kScale);
  EXPECT_EQ(levels.back(), 0.0f);
  EXPECT_EQ(bus->current, nullptr);
  // Halfway through a crossfade the old child's weight is 1 - sqrt(e).
  auto half = make();
  half->crossfadeMs = 1000;
  half->Render(out.data(), 512);
  half->switchValue = 2;
  for (int i = 0; i < 86; ++i) half->Render(out.data(), 512);  // about half a second
  ASSERT_TRUE(half->crossfading);
  const double e = (half->elapsed - half->crossfadeStart) / 1.0;
  std::fill(out.begin(), out.end(), 0.0f);
  half->Render(out.data(), 512);
  const double e2 = (half->elapsed - half->crossfadeStart) / 1.0;
  EXPECT_NEAR(out[300], (1000 * (1 - std::sqrt(e2)) + 2000 * std::sqrt(e2)) * kScale, 0.01 * 2000 * kScale) << e;
  // With cont, a child that ends is started again in the same block; one
  // that gives nothing leaves the rest silent, and the bus returns count.
  SwitchBus restart;
  restart.cont = true;
  restart.switchValue = 1;
  restart.children.push_back(Source(WaveFile(tree, "short.wav", std::vector<int16_t>(100, 3000), 1, 44100)));
  std::fill(out.begin(), out.end(), 0.0f);
  EXPECT_EQ(restart.Render(out.data(), 512), 512);
  EXPECT_NEAR(out[150], 3000 * kScale, 1e-6);
  EXPECT_NEAR(out[250], 3000 * kScale, 1e-6);
  SwitchBus broken;
  broken.cont = true;
  broken.switchValue = 1;
  broken.children.push_back(std::make_unique<AudioSourceBus>());
  EXPECT_EQ(broken.Render(out.data(), 512), 512);
}

TEST(SyncBus, TimelineMarkersAndLoops) {
  TempTree tree;
  std::vector<float> out(2048, 0.0f);
  // Nothing on the timeline: ends at once, or loops as often as "loops" says.
  SyncBus empty;
  EXPECT_EQ(empty.Render(out.data(), 2048), 0);
  SyncBus looping;
  looping.looping = true;
  looping.loops = 2;
  EXPECT_EQ(looping.Render(out.data(), 2048), 2048);
  EXPECT_EQ(looping.Render(out.data(), 2048), 2048);
  EXPECT_EQ(looping.Render(out.data(), 2048), 0);
  EXPECT_EQ(looping.playCount, 2);
  // At pitch +12 the timeline runs at 1.99994 times.
  SyncBus fast;
  fast.pitch = 12;
  fast.tracks.push_back(SyncTrack{0, 100, 0, 0, 0});
  fast.Render(out.data(), 2048);
  EXPECT_NEAR(fast.elapsed, 1024.0 / 44100 * 1.99994, 1e-6);
  // Markers: a jump to a missing id goes to 0; a condition that fails does
  // nothing.
  SyncBus jumps;
  jumps.tracks.push_back(SyncTrack{0, 100, 0, 0, 0});
  SyncMarker m;
  m.type = 1;
  m.position = 0.01;
  m.target = 99;
  jumps.markers.push_back(m);
  jumps.elapsed = 0.005;
  jumps.Render(out.data(), 2048);
  EXPECT_NEAR(jumps.elapsed, 1024.0 / 44100, 1e-9);  // jumped to 0, then ran one block
  gametest::TGameDb db;
  TKesObjRef value = db.Make(schema::table::Values, u"v");
  value.SetInt(schema::id::ValueInt, 5, kSetSilent);
  struct Case {
    int32_t op, compare;
    bool jumps;
  };
  for (const Case& c : {Case{0, 3, false}, Case{0, 5, true}, Case{1, 5, false}, Case{2, 5, true}, Case{3, 5, false},
                        Case{4, 6, false}, Case{5, 4, true}, Case{9, 5, false}}) {
    SCOPED_TRACE(testing::Message() << "operator " << c.op << " against " << c.compare);
    SyncBus bus;
    bus.tracks.push_back(SyncTrack{0, 100, 0, 0, 0});
    SyncMarker target;
    target.id = 4;
    target.position = 3.0;
    SyncMarker jump = m;
    jump.target = 4;
    jump.condition = value;
    jump.op = c.op;
    jump.compare = c.compare;
    bus.markers = {jump, target};
    bus.RefreshInputs();
    bus.elapsed = 0.005;
    bus.Render(out.data(), 2048);
    EXPECT_NEAR(bus.elapsed, (c.jumps ? 3.0 : 0.005) + 1024.0 / 44100, 1e-9);
  }
}

TEST(SyncBus, MutedTracksResumeAtTheTimeline) {
  TempTree tree;
  SyncBus bus;
  bus.children.push_back(Source(WaveFile(tree, "long.wav", Ramp(30000), 1, 44100)));
  bus.children[0]->parent = &bus;
  bus.tracks.push_back(SyncTrack{0, 10, 0, 1, 0});
  AutomationEntry mute;
  mute.target = 1;
  mute.parameter = 0;
  mute.input = 1;
  bus.automation.push_back(mute);
  std::vector<float> out(2048, 0.0f);
  bus.Render(out.data(), 2048);
  ASSERT_EQ(bus.active.size(), 1u);
  auto& source = static_cast<AudioSourceBus&>(*bus.active[0].instance);
  bus.automation[0].input = 0;
  for (int i = 0; i < 3; ++i) bus.Render(out.data(), 2048);  // ramps down, then stops
  const int32_t stopped = source.GetDataSource()->GetPosition();
  for (int i = 0; i < 5; ++i) bus.Render(out.data(), 2048);
  EXPECT_EQ(source.GetDataSource()->GetPosition(), stopped);
  EXPECT_TRUE(bus.active[0].needsResync);
  bus.automation[0].input = 1;
  bus.Render(out.data(), 2048);
  // Back at the timeline: 10 blocks of 1024 frames, less the one just read.
  EXPECT_NEAR(source.GetDataSource()->GetPosition(), 10 * 1024 * 1000 / 44100, 30);
}

// A block larger than the mixing buffers is cut to 2048 floats.
TEST(MixingBuses, OversizedBlocksAreCut) {
  TempTree tree;
  const std::string path = WaveFile(tree, "long.wav", std::vector<int16_t>(44100, 500), 1, 44100);
  std::vector<std::unique_ptr<AudioBus>> buses;
  buses.push_back(std::make_unique<MixBus>());
  buses.push_back(std::make_unique<RandomBus>());
  auto sw = std::make_unique<SwitchBus>();
  sw->switchValue = 1;
  buses.push_back(std::move(sw));
  auto sync = std::make_unique<SyncBus>();
  sync->tracks.push_back(SyncTrack{0, 10, 0, 0, 0});
  buses.push_back(std::move(sync));
  for (auto& bus : buses) {
    bus->children.push_back(Source(path));
    bus->children[0]->parent = bus.get();
    std::vector<float> out(5000, 0.0f);
    EXPECT_EQ(bus->Render(out.data(), 5000), 2048);
    EXPECT_EQ(out[2048], 0.0f);
  }
}
