// A generated 1080p H.264 clip (5 s at 25 pictures per second) through the
// movie pipeline (read thread, decoder thread, picture buffers, refresh
// loop) against a bare avformat and avcodec decode of the same file. The
// pipeline runs unpaced: its master clock is an external clock that runs far
// ahead, so every picture is shown as soon as it is decoded and none is
// dropped. "vs_bare" is the pipeline's speed as a share of the bare decode's
// (target at least 0.8); "x_realtime" how much faster than the clip plays.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "audio/movie/support/movie_fixtures.h"
#include "bare_decode.h"
#include "support/temp_tree.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr double kClipSeconds = 5;

const std::string& Clip() {
  static TempTree tree;
  static std::string path;
  if (path.empty()) {
    const std::string p = tree.At("clip.mp4");
    if (movietest::Ffmpeg(
            "-f lavfi -i testsrc2=s=1920x1080:r=25:d=5 -c:v libx264 -preset veryfast -pix_fmt yuv420p \"" + p + "\""))
      path = p;
  }
  return path;
}

double& BareSeconds() {
  static double seconds = 0;
  return seconds;
}

// Draws nothing: what the pipeline costs without a renderer.
class TNullOutput : public TMovieOutput {
 public:
  int32_t GetRenderWidth() override { return 1920; }
  int32_t GetRenderHeight() override { return 1080; }
  TVideoFrame* CreateVideoFrame(int32_t, int32_t, bool) override { return reinterpret_cast<TVideoFrame*>(this); }
  void ConvertVideoFrameYUV(TVideoFrame*, const uint8_t* planes) override { benchmark::DoNotOptimize(planes[0]); }
  void DrawVideoFrame(TVideoFrame*, const uint8_t*, float, float, float, float, int32_t) override { ++pictures; }
  void DestroyVideoFrame(TVideoFrame*) override {}
  void SetBlend(TMovieBlend) override {}
  void DisableScissor() override {}
  void BeginFrame() override {}
  void EndFrame() override {}
  void LockRenderer() override {}
  void UnlockRenderer() override {}
  void DrawPausePicture(TMoviePausePicture&) override {}
  int pictures = 0;
};

int ThroughPipeline(const std::string& path) {
  TNullOutput output;
  TMovieState state;
  ResetMovieOptions(&state);
  state.output = &output;
  state.av_sync_type = TMovieSync::kExternalMaster;
  state.framedrop = 0;
  if (!OpenMovieStream(&state, path.c_str(), nullptr)) return 0;
  SetClockSpeed(state.extclk, 1000.0);
  while (RefreshMovie(&state, false)) {
    if (GetClockSpeed(state.extclk) != 1000.0) SetClockSpeed(state.extclk, 1000.0);
  }
  CloseMovieStream(&state);
  return output.pictures;
}

void Measure(benchmark::State& state, bool bare) {
  const std::string& path = Clip();
  if (path.empty()) {
    state.SkipWithError("the clip could not be made");
    return;
  }
  double total = 0;
  int64_t runs = 0, pictures = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pictures += bare ? BareDecode(path) : ThroughPipeline(path);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  const double each = total / double(runs);
  state.counters["pictures"] = double(pictures) / double(runs);
  state.counters["x_realtime"] = kClipSeconds / each;
  if (bare)
    BareSeconds() = each;
  else if (BareSeconds() > 0)
    state.counters["vs_bare"] = BareSeconds() / each;
}

void BM_BareDecode(benchmark::State& state) { Measure(state, true); }
void BM_Pipeline(benchmark::State& state) { Measure(state, false); }

}  // namespace

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Pipeline)->Unit(benchmark::kMillisecond)->Iterations(5);
