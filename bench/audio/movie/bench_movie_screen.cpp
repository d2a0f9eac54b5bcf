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
// The clip is made with ffmpeg reading no standard input (it would take
// the benchmark's). Counters: "fps" pictures shown per second; "vs_clip_rate" fps over 25
// (1 is real time); "vs_bare" fps over the bare decode's; "dropped" the
// pictures of the clip that were not shown.
#include <benchmark/benchmark.h>

#include <chrono>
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

namespace {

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
    SDL_GL_SetSwapInterval(0);
  }
};

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

// The player with the graphics manager's output, unpaced.
int Unpaced(const std::string& path) {
  TMovieState state;
  ResetMovieOptions(&state);
  state.output = &GetMovieOutput();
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

void Measure(benchmark::State& state, TRun run) {
  const std::string& path = Clip();
  if (path.empty()) {
    state.SkipWithError("the clip could not be made");
    return;
  }
  if (run != TRun::kBare && !Screen().ok) {
    state.SkipWithError("no GL device");
    return;
  }
  double total = 0;
  int64_t runs = 0, pictures = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pictures += run == TRun::kBare ? BareDecode(path) : run == TRun::kUnpaced ? Unpaced(path) : Paced(path);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  const double shown = double(pictures) / double(runs);
  const double fps = shown / (total / double(runs));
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
void BM_FullScreenUnpaced(benchmark::State& state) { Measure(state, TRun::kUnpaced); }
void BM_FullScreenMovie(benchmark::State& state) { Measure(state, TRun::kPaced); }

}  // namespace

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullScreenUnpaced)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullScreenMovie)->Unit(benchmark::kMillisecond)->Iterations(2);
