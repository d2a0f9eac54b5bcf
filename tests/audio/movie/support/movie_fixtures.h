#pragma once
// Movie test helpers: fixtures made by the ffmpeg command, a drawing output
// that records what the player draws, signal slots for the font manager and
// the sound interface, OpenAL opened on the null or wave driver, and a
// player driven from the test's thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/movie/movie_output.h"
#include "audio/movie/movie_settings.h"
#include "audio/movie/movie_state.h"
#include "objectmodel/load_progress.h"

#if defined(__SANITIZE_THREAD__)
#define KES_MOVIE_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KES_MOVIE_TEST_TSAN 1
#endif
#endif

namespace movietest {

// ThreadSanitizer slows the player's threads several times over; playback
// deadlines stretch under it and stay tight in the other builds.
#ifdef KES_MOVIE_TEST_TSAN
inline constexpr double kDeadlineScale = 4;
#else
inline constexpr double kDeadlineScale = 1;
#endif

// The four colours the fixtures' pictures step through, half a second each.
enum TPictureColour { kRed = 0, kGreen = 1, kBlue = 2, kWhite = 3, kUnknown = -1 };

// Runs ffmpeg with the arguments (quiet, overwriting); true on success.
bool Ffmpeg(const std::string& args);
// 64x48, 2 s at 10 pictures per second, red, green, blue, white; a 440 Hz
// tone. `video` and `audio` are ffmpeg codec arguments; empty leaves the
// stream out. `extra` goes before the output name.
bool MakeMovie(const std::string& path, const std::string& video, const std::string& audio,
               const std::string& extra = "", double seconds = 2.0, const std::string& size = "64x48");

struct TDrawnPicture {
  bool rgb = false;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // RGB, or the I420 planes
  float x = 0, y = 0, w = 0, h = 0;
  int32_t colour = 0;
  TMovieBlend blend = TMovieBlend::kNormal;
};

// Mean colour of a picture and the fixture colour nearest to it (within a
// tolerance of 40 per channel).
void MeanRgb(const TDrawnPicture& picture, double rgb[3]);
TPictureColour Classify(const TDrawnPicture& picture);

class TRecordingMovieOutput : public TMovieOutput {
 public:
  explicit TRecordingMovieOutput(int width = 1280, int height = 720);
  ~TRecordingMovieOutput() override;

  int32_t GetRenderWidth() override { return width_; }
  int32_t GetRenderHeight() override { return height_; }
  TVideoFrame* CreateVideoFrame(int32_t width, int32_t height, bool fit) override;
  void ConvertVideoFrameYUV(TVideoFrame* frame, const uint8_t* planes) override;
  void DrawVideoFrame(TVideoFrame* frame, const uint8_t* rgbPixels, float x, float y, float width, float height,
                      int32_t colour) override;
  void DestroyVideoFrame(TVideoFrame* frame) override;
  void SetBlend(TMovieBlend blend) override { blend_ = blend; }
  void DisableScissor() override {}
  void BeginFrame() override;
  void EndFrame() override;
  void LockRenderer() override { ++lockDepth; }
  void UnlockRenderer() override { --lockDepth; }
  void DrawPausePicture(TMoviePausePicture&) override { ++pausePictureDraws; }

  void SetRenderSize(int width, int height) {
    width_ = width;
    height_ = height;
  }

  std::vector<TDrawnPicture> drawn;
  std::vector<std::pair<int, int>> created;  // sizes of the textures made
  int destroyed = 0;
  int converted = 0;   // YUV conversions
  int frames = 0;      // begun and ended
  int openFrames = 0;  // begun, not yet ended
  int lockDepth = 0;
  int pausePictureDraws = 0;

 private:
  struct TFrame;
  int width_, height_;
  TMovieBlend blend_ = TMovieBlend::kNormal;
  std::vector<std::unique_ptr<TFrame>> frames_;
};

// Keeps every signal it receives; answers 4097 with `muted`.
class TRecordingSlot : public TSignalSlot {
 public:
  void Receive(const TSignalRecord& record, TSignalAnswer& answer) override;
  std::vector<TSignalRecord> Records();
  std::atomic<bool> muted{false};
  std::atomic<int> muteQuestions{0};

 private:
  std::mutex mutex_;
  std::vector<TSignalRecord> records_;
};

// Makes OpenAL Soft, when it next opens a device, play through a config file
// written into `folder`: into nothing (the "null" driver), or with "wave"
// into `waveFile` (16-bit stereo at 44100 Hz).
void ChooseOpenALDriver(const std::string& folder, const std::string& waveFile = "");

// OpenAL Soft through ChooseOpenALDriver. Opens the device and makes its
// context current; closes both.
class TOpenAL {
 public:
  explicit TOpenAL(const std::string& folder, const std::string& waveFile = "");
  ~TOpenAL();
  bool ok() const { return context_ != nullptr; }

 private:
  void* device_ = nullptr;
  void* context_ = nullptr;
};

// A player with the recording output, opened on a file.
struct TPlayer {
  explicit TPlayer(TRecordingMovieOutput& output);
  ~TPlayer();
  bool Open(const std::string& path);
  // Refreshes full screen until the movie ends or `seconds` pass; true when
  // it ended by itself.
  bool PlayToEnd(double seconds, bool embedded = false);
  // Refreshes until `count` pictures were drawn or `seconds` pass.
  bool PlayPictures(size_t count, double seconds);
  std::unique_ptr<TMovieState> state;
  TRecordingMovieOutput& output;
};

// Reads a 16-bit PCM WAV file's samples and channel count.
std::vector<int16_t> ReadWave(const std::string& path, int& channels, int& rate);

}  // namespace movietest
