// Movie sound heard through OpenAL's wave output: the tone, 5.1 as stereo,
// packed samples at 48 kHz, the movie volume and the mute question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/movie/support/movie_fixtures.h"
#include "support/temp_tree.h"

using namespace movietest;

namespace {

struct TSound {
  std::vector<int16_t> samples;  // interleaved stereo
  int channels = 0;
  int rate = 0;
  double Rms(int channel) const {
    double sum = 0;
    size_t n = 0;
    for (size_t i = size_t(channel); i + 1 < samples.size(); i += 2, ++n) sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / double(n)) : 0;
  }
  // The left channel's tone from the median time between upward swings
  // (with hysteresis, so that the dither of silent parts does not count).
  // The median ignores the few long spans across gaps of silence a slow
  // build can leave when the decoder falls behind.
  double Frequency() const {
    std::vector<size_t> periods;
    size_t previous = 0;
    bool low = false, seen = false;
    for (size_t i = 0; i < samples.size(); i += 2) {
      if (samples[i] < -500) {
        low = true;
      } else if (low && samples[i] > 500) {
        low = false;
        if (seen) periods.push_back((i - previous) / 2);
        previous = i;
        seen = true;
      }
    }
    if (periods.size() < 100) return 0;
    std::nth_element(periods.begin(), periods.begin() + std::ptrdiff_t(periods.size() / 2), periods.end());
    return double(rate) / double(periods[periods.size() / 2]);
  }
};

class MovieSound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // OpenAL Soft reads its configuration once per process: one wave file
    // for every test here, rewritten by each device opening.
    tree_ = new TempTree;
    wave_ = tree_->At("out.wav");
  }
  static void TearDownTestSuite() { delete tree_; }
  void TearDown() override { SetMovieSettings(TMovieSettings{}); }

  // Plays the movie to its end and returns what the device wrote.
  TSound Play(const std::string& path, const TMovieSettings& settings, int* targetChannels = nullptr) {
    TSound sound;
    SetMovieSettings(settings);
    {
      TOpenAL al(tree_->Root(), wave_);
      EXPECT_TRUE(al.ok());
      TRecordingMovieOutput out;
      TPlayer player(out);
      EXPECT_TRUE(player.Open(path));
      EXPECT_TRUE(player.PlayToEnd(10));
      // The sound thread owns the output format while it runs.
      CloseMovieStream(player.state.get());
      if (targetChannels) *targetChannels = player.state->audio_tgt.ch_layout.nb_channels;
    }
    sound.samples = ReadWave(wave_, sound.channels, sound.rate);
    return sound;
  }

  static TempTree* tree_;
  static std::string wave_;
};

TempTree* MovieSound::tree_ = nullptr;
std::string MovieSound::wave_;

TEST_F(MovieSound, FormatsArePlayedAsTheirTone) {
  struct Case {
    const char* name;
    const char* audio;
    int channels;  // of the output
  } cases[] = {
      {"aac.mp4", "-c:a aac", 1},
      {"opus.mkv", "-c:a libopus", 1},
      // Six channels are played as two.
      {"surround.mp4", "-c:a aac -af \"pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0\"", 2},
      // Packed 16-bit samples at another rate go through the converter.
      {"pcm48.mkv", "-c:a pcm_s16le -ar 48000 -ac 2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tree_->At(c.name);
    ASSERT_TRUE(MakeMovie(path, "-c:v libx264", c.audio));
    int channels = 0;
    const TSound sound = Play(path, TMovieSettings{}, &channels);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_GT(sound.samples.size(), size_t(2 * 44100));
    EXPECT_GT(sound.Rms(0), 800);
    EXPECT_GT(sound.Rms(1), 800);
    EXPECT_NEAR(sound.Frequency(), 440, 25);
  }
}

TEST_F(MovieSound, VolumeAndMuteComeFromTheSoundInterface) {
  const std::string path = tree_->At("tone.mp4");
  ASSERT_TRUE(MakeMovie(path, "-c:v libx264", "-c:a aac"));
  const double full = Play(path, TMovieSettings{}).Rms(0);
  ASSERT_GT(full, 800);

  TRecordingSlot sound;
  TMovieSettings s;
  s.soundInterface = &sound;
  s.movieVolume = 50;
  const double half = Play(path, s).Rms(0);
  EXPECT_GT(sound.muteQuestions.load(), 10) << "asked on every pass";
  EXPECT_NEAR(half / full, 0.5, 0.1);

  sound.muted = true;
  const double muted = Play(path, s).Rms(0);
  EXPECT_LT(muted, full * 0.05) << "silent from the first pass on";
}

}  // namespace
