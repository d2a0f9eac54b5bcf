// Movie sound through the sound system's device and OpenAL's wave output:
// a movie opened with the sound interface plays at the smaller of the movie
// and the global volume, and muting the interface silences it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "audio/movie/graphics_movie_output.h"
#include "audio/movie/movie.h"
#include "audio/movie/support/movie_fixtures.h"
#include "audio/sound/audio_device.h"
#include "audio/support/audio_fixtures.h"
#include "audio/sound/sound_ffmpeg.h"
#include "support/temp_tree.h"

using namespace movietest;

namespace {

constexpr size_t kStereoSamplesPerSecond = 2 * 44100;

class MovieVolume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One device for the process: every movie here writes into one file.
    tree_ = new TempTree;
    wave_ = tree_->At("out.wav");
    ChooseOpenALDriver(tree_->Root(), wave_);
    made_ = MakeMovie(tree_->At("tone.webm"), "-c:v libvpx", "-c:a libvorbis", "", 1.0);
  }
  static void TearDownTestSuite() { delete tree_; }
  void SetUp() override {
    ASSERT_TRUE(made_);
    SetMovieOutput(&out_);
  }
  void TearDown() override {
    SetMovieOutput(nullptr);
    SetMovieSettings(TMovieSettings{});
  }

  // How far the writer has come: the file's size in bytes.
  static size_t Mark() {
    std::error_code error;
    const auto size = std::filesystem::file_size(wave_, error);
    return error ? 0 : size_t(size);
  }
  // The samples (interleaved stereo) written since the mark.
  static std::vector<int16_t> WrittenSince(size_t mark) {
    const audiotest::Bytes bytes = audiotest::ReadBytes(wave_);
    const std::string text(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min<size_t>(bytes.size(), 200)));
    const size_t data = text.find("data");
    if (data == std::string::npos) return {};
    const size_t from = std::max(mark, data + 8);
    std::vector<int16_t> samples;
    if (from >= bytes.size()) return samples;
    samples.resize((bytes.size() - from) / 2);
    std::memcpy(samples.data(), &bytes[from], samples.size() * 2);
    return samples;
  }
  // The tone's level: the largest RMS of 50 ms windows of the left channel.
  static double Level(const std::vector<int16_t>& samples) {
    constexpr size_t kWindow = 2 * 2205;
    double best = 0;
    for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
      double sum = 0;
      for (size_t i = at; i < at + kWindow; i += 2) sum += double(samples[i]) * samples[i];
      best = std::max(best, std::sqrt(sum / (kWindow / 2)));
    }
    return best;
  }
  // Waits until the writer has written `count` samples since the mark.
  static bool WaitWritten(size_t mark, size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(5 * kDeadlineScale);
    while (Mark() < mark + 2 * count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Plays the tone movie to its end with the sound interface; its level.
  double PlayTone(TSoundInterface& sound) {
    const size_t from = Mark();
    TMovie movie;
    EXPECT_TRUE(movie.Init(false));
    TMovieOptions o;
    o.fileName = W(tree_->At("tone.webm"));
    o.soundInterface = &sound;
    EXPECT_TRUE(movie.Open(o));
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(10 * kDeadlineScale);
    while (movie.Refresh() && std::chrono::steady_clock::now() < until) {
    }
    EXPECT_EQ(movie.State, nullptr) << "the movie played to its end";
    movie.Close();
    // The writer works in real time and lags on a busy machine: the second
    // of tone and 100 ms more.
    EXPECT_TRUE(WaitWritten(from, kStereoSamplesPerSecond * 11 / 10));
    return Level(WrittenSince(from));
  }

  static TempTree* tree_;
  static std::string wave_;
  static bool made_;
  TRecordingMovieOutput out_;
};

TempTree* MovieVolume::tree_ = nullptr;
std::string MovieVolume::wave_;
bool MovieVolume::made_ = false;

TEST_F(MovieVolume, PlaysAtTheSmallerOfMovieAndGlobalVolumeAndNotWhenMuted) {
  TSoundFFMPEG sound;
  ASSERT_TRUE(AudioDeviceHasContext());
  // Opening resets the device once for HRTF, and the writer then starts
  // again at the front of its file: marks count once it has passed what it
  // wrote before.
  ASSERT_TRUE(WaitWritten(Mark(), kStereoSamplesPerSecond / 5));
  sound.SetVolumes(100, 100, 100, 100, 100);
  const double full = PlayTone(sound);
  // ffmpeg's sine has an amplitude of 1/8; OpenAL plays the mono track 3 dB
  // down in each channel: an RMS of about 2000.
  ASSERT_GT(full, 1500);
  struct Case {
    int movie, global;
    bool muted;
    double share;
  } cases[] = {
      {50, 100, false, 0.5},
      {100, 50, false, 0.5},
      {30, 60, false, 0.3},
      {80, 40, false, 0.4},
      {100, 100, true, 0.0},
      {100, 100, false, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "movie " << c.movie << ", global " << c.global << (c.muted ? ", muted" : ""));
    sound.SetVolumes(100, 100, 100, uint32_t(c.movie), uint32_t(c.global));
    sound.SetMuted(c.muted);
    const double level = PlayTone(sound);
    EXPECT_NEAR(level / full, c.share, 0.05);
    sound.SetMuted(false);
  }
}

}  // namespace
