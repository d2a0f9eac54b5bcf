// A generated 1080p H.264 clip (5 s at 25 pictures per second) played by
// the movie object full screen through the graphics manager on a live GL
// device (llvmpipe under Xvfb), against a bare avformat and avcodec decode
// of the same file in the same run.
//
// BM_BareDecode: decoding alone, as fast as it goes.
// BM_FullScreenUnpaced: the player drawing every picture as soon as it is
//   decoded (its master clock runs far ahead, nothing is dropped), through
//   the graphics manager's YUV conversion, drawing and presenting.
// BM_FullScreenMovie: TMovie::Refresh at the clip's own pace, as the game
//   loop drives it.
// The unpaced run is named ".../<frames>/<video>": frames 0 through the
// framebuffer composed onto the window, 1 drawn straight into the back
// buffer as the player's manager draws them; video 0 converts each picture
// into the video frame's target and draws that, 1 draws the YUV conversion
// straight where the picture fills the frame one to one, as the movie
// output does. ".../0/0" is the way frames went before both. Counters
// besides: "cpu_ms" the processor time of the process per picture (decoding
// threads included), "vs_before" fps over the ".../0/0" run's.
// The clip is made with ffmpeg reading no standard input (it would take
// the benchmark's). Counters: "fps" pictures shown per second; "vs_clip_rate" fps over 25
// (1 is real time); "vs_bare" fps over the bare decode's; "dropped" the
// pictures of the clip that were not shown.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/movie/graphics_movie_output.h"
#include "audio/movie/movie.h"
#include "audio/movie/movie_state.h"
#include "audio/movie/support/movie_fixtures.h"
#include "bare_decode.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "support/temp_tree.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace bench_movie_screen {

constexpr double kClipSeconds = 5;
constexpr double kClipRate = 25;
constexpr int kWidth = 1920, kHeight = 1080;

TempTree& Tree() {
  static TempTree tree;
  return tree;
}

const std::string& Clip() {
  static std::string path;
  if (path.empty()) {
    const std::string p = Tree().At("clip.mp4");
    if (movietest::Ffmpeg(
            "-nostdin -f lavfi -i testsrc2=s=1920x1080:r=25:d=5 -c:v libx264 -preset veryfast -pix_fmt yuv420p \"" + p + "\""))
      path = p;
  }
  return path;
}

double& BareFps() {
  static double fps = 0;
  return fps;
}

// The window, GL device and graphics manager of the player at 1920 x 1080.
struct TScreen {
  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
  bool ok = false;
  TScreen() {
    movietest::ChooseOpenALDriver(Tree().Root());
    // llvmpipe rasterises on two threads, the machine the target is set for;
    // LP_NUM_THREADS from outside wins.
    setenv("LP_NUM_THREADS", "2", 0);
    if (!context.Open(kWidth, kHeight)) return;
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, false, 64 * 1024, 1, 1024, false, false, false, kWidth,
                                                 kHeight);
    GraphicsManager = manager.get();
    TPoint render{kWidth, kHeight};
    TRect viewport;
    ok = manager->Init({kWidth, kHeight}, render, viewport);
    manager->framesToBackBuffer = true;
    SDL_GL_SetSwapInterval(0);
  }
};

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

// The graphics manager's output, but each picture converted into the video
// frame's target before it is drawn.
class TConvertingOutput final : public TMovieOutput {
 public:
  explicit TConvertingOutput(TMovieOutput& to) : to_(to) {}
  int32_t GetRenderWidth() override { return to_.GetRenderWidth(); }
  int32_t GetRenderHeight() override { return to_.GetRenderHeight(); }
  TVideoFrame* CreateVideoFrame(int32_t width, int32_t height, bool fit) override {
    return to_.CreateVideoFrame(width, height, fit);
  }
  void ConvertVideoFrameYUV(TVideoFrame* frame, const uint8_t* planes) override {
    GraphicsManager->ConvertVideoFrameYUV(frame, planes);
  }
  void DrawVideoFrame(TVideoFrame* frame, const uint8_t* rgbPixels, float x, float y, float width, float height,
                      int32_t colour) override {
    to_.DrawVideoFrame(frame, rgbPixels, x, y, width, height, colour);
  }
  void DestroyVideoFrame(TVideoFrame* frame) override { to_.DestroyVideoFrame(frame); }
  void SetBlend(TMovieBlend blend) override { to_.SetBlend(blend); }
  void DisableScissor() override { to_.DisableScissor(); }
  void BeginFrame() override { to_.BeginFrame(); }
  void EndFrame() override { to_.EndFrame(); }
  void LockRenderer() override { to_.LockRenderer(); }
  void UnlockRenderer() override { to_.UnlockRenderer(); }
  void DrawPausePicture(TMoviePausePicture& picture) override { to_.DrawPausePicture(picture); }

 private:
  TMovieOutput& to_;
};

// The player with the graphics manager's output, unpaced.
int Unpaced(const std::string& path, bool straightVideo) {
  static TConvertingOutput converting(GetMovieOutput());
  TMovieState state;
  ResetMovieOptions(&state);
  state.output = straightVideo ? &GetMovieOutput() : &converting;
  state.av_sync_type = TMovieSync::kExternalMaster;
  state.framedrop = 0;
  if (!OpenMovieStream(&state, path.c_str(), nullptr)) return 0;
  SetClockSpeed(state.extclk, 1000.0);
  int pictures = 0;
  while (RefreshMovie(&state, false)) {
    ++pictures;
    if (GetClockSpeed(state.extclk) != 1000.0) SetClockSpeed(state.extclk, 1000.0);
  }
  CloseMovieStream(&state);
  if (state.texture) GetMovieOutput().DestroyVideoFrame(state.texture);
  return pictures;
}

// TMovie as the game loop plays a full-screen video.
int Paced(const std::string& path) {
  TMovie movie;
  if (!movie.Init(false)) return 0;
  TMovieOptions options;
  options.fileName = W(path);
  if (!movie.Open(options)) return 0;
  int pictures = 0;
  movie.OnFrameDrawn = [&] { ++pictures; };
  while (movie.Refresh()) {
  }
  movie.Close();
  return pictures;
}

enum class TRun { kBare, kUnpaced, kPaced };

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double& BeforeFps() {
  static double fps = 0;
  return fps;
}

void Measure(benchmark::State& state, TRun run, bool toBackBuffer = true, bool straightVideo = true) {
  const std::string& path = Clip();
  if (path.empty()) {
    state.SkipWithError("the clip could not be made");
    return;
  }
  if (run != TRun::kBare && !Screen().ok) {
    state.SkipWithError("no GL device");
    return;
  }
  if (run != TRun::kBare) Screen().manager->framesToBackBuffer = toBackBuffer;
  double total = 0;
  int64_t runs = 0, pictures = 0;
  const double cpuStart = ProcessSeconds();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pictures += run == TRun::kBare ? BareDecode(path) : run == TRun::kUnpaced ? Unpaced(path, straightVideo) : Paced(path);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  const double cpu = ProcessSeconds() - cpuStart;
  const double shown = double(pictures) / double(runs);
  const double fps = shown / (total / double(runs));
  if (pictures > 0) state.counters["cpu_ms"] = 1000 * cpu / double(pictures);
  if (run == TRun::kUnpaced && !toBackBuffer && !straightVideo)
    BeforeFps() = fps;
  else if (run == TRun::kUnpaced && BeforeFps() > 0)
    state.counters["vs_before"] = fps / BeforeFps();
  state.counters["pictures"] = shown;
  state.counters["fps"] = fps;
  state.counters["vs_clip_rate"] = fps / kClipRate;
  state.counters["dropped"] = kClipSeconds * kClipRate - shown;
  if (run == TRun::kBare)
    BareFps() = fps;
  else if (BareFps() > 0)
    state.counters["vs_bare"] = fps / BareFps();
}

void BM_BareDecode(benchmark::State& state) { Measure(state, TRun::kBare); }
void BM_FullScreenUnpaced(benchmark::State& state) {
  Measure(state, TRun::kUnpaced, state.range(0) != 0, state.range(1) != 0);
}
void BM_FullScreenMovie(benchmark::State& state) { Measure(state, TRun::kPaced); }

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullScreenUnpaced)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FullScreenMovie)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace bench_movie_screen
