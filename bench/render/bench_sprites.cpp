// Frames of moving 32 x 32 alpha sprites drawn through the graphics manager
// on a live OpenGL device (run it under Xvfb, or with the offscreen video
// driver), each sprite its own draw call or all of them in one batch.
// Sprites draws frames as the player's manager does (straight into the
// back buffer where the frame covers it one to one), SpritesComposed through
// the framebuffer composed onto the back buffer; a count of 0 is the empty
// frame. Counters: "fps" the frames per second, "cpu_ms" the processor time
// of the process per frame (all of llvmpipe's work with LP_NUM_THREADS=0,
// and less disturbed by a busy machine than the wall time), "ratio" batched
// frames per second over unbatched ones of the same count in the same run,
// "vs_composed" frames per second over SpritesComposed's of the same row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"

namespace {

constexpr int32_t kWidth = 1280, kHeight = 720;

struct TScene {
  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
  TTextureEntry* sprite = nullptr;
  bool ready = false;

  TScene() {
    if (!context.Open(kWidth, kHeight)) return;
    // A mapped window that each frame is swapped to, as LOVE's is.
    SDL_ShowWindow(context.window);
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, false, 0, 1, 0, false, false, false, kWidth, kHeight);
    TPoint render{kWidth, kHeight};
    TRect viewport;
    if (!manager->Init({kWidth, kHeight}, render, viewport)) return;
    // The device turns vsync on; frames are measured without it.
    SDL_GL_SetSwapInterval(0);
    std::vector<uint8_t> pixels(32 * 32 * 4);
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) {
        float d = std::hypot(x - 15.5f, y - 15.5f) / 16.0f;
        uint8_t a = static_cast<uint8_t>(255 * std::max(0.0f, 1 - d));
        uint8_t* t = &pixels[(static_cast<size_t>(y) * 32 + x) * 4];
        t[0] = a;
        t[1] = static_cast<uint8_t>(a / 2);
        t[2] = static_cast<uint8_t>(a / 4);
        t[3] = a;
      }
    ready = manager->CreateTextureEntry(sprite, pixels.data(), 32, 32, 4, 128, true);
  }
  ~TScene() {
    if (manager) {
      manager->FreeTextureEntry(sprite);
      manager.reset();
    }
    MainWindow = nullptr;
  }

  void Frame(int32_t count, int64_t frame, bool batched, bool renderPasses = false) {
    manager->BeginFrame(false, 0);
    const TRect source(0, 0, 32, 32);
    if (batched) manager->BeginBatch();
    for (int32_t i = 0; i < count; ++i) {
      float t = static_cast<float>(frame) * 0.01f + static_cast<float>(i) * 0.37f;
      const float destination[4] = {(std::sin(t) * 0.5f + 0.5f) * (kWidth - 32),
                                    (std::cos(t * 1.3f) * 0.5f + 0.5f) * (kHeight - 32), 32, 32};
      manager->DrawTextureEntry(sprite, nullptr, &source, destination, 1.0f, false, nullptr, nullptr, false);
    }
    if (batched) manager->EndBatch();
    manager->EndFrame(true, renderPasses);
  }
};

TScene& Scene() {
  static TScene scene;
  return scene;
}

std::map<int64_t, double> unbatchedFps;
std::map<std::pair<int64_t, int64_t>, double> composedFps;

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Measure(benchmark::State& state, bool toBackBuffer) {
  TScene& scene = Scene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  scene.manager->framesToBackBuffer = toBackBuffer;
  const int32_t count = static_cast<int32_t>(state.range(0));
  const bool batched = state.range(1) != 0;
  int64_t frame = 0;
  const double cpuStart = ProcessSeconds();
  auto start = std::chrono::steady_clock::now();
  // Each frame ends in the swap, which waits for its drawing.
  for (auto _ : state) scene.Frame(count, frame++, batched);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ProcessSeconds() - cpuStart;
  double fps = seconds > 0 ? static_cast<double>(frame) / seconds : 0;
  state.counters["fps"] = fps;
  if (frame > 0) state.counters["cpu_ms"] = 1000 * cpu / static_cast<double>(frame);
  const auto row = std::make_pair(static_cast<int64_t>(count), static_cast<int64_t>(batched));
  if (!toBackBuffer) {
    composedFps[row] = fps;
    return;
  }
  if (composedFps.count(row) && composedFps[row] > 0) state.counters["vs_composed"] = fps / composedFps[row];
  if (!batched)
    unbatchedFps[count] = fps;
  else if (unbatchedFps.count(count) && unbatchedFps[count] > 0)
    state.counters["ratio"] = fps / unbatchedFps[count];
}

// The empty frame as the game loop ends it, through the render passes (the
// default one clears to the background): "/0" through the framebuffer, "/1"
// straight into the back buffer.
void EmptyFrameWithPasses(benchmark::State& state) {
  TScene& scene = Scene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  scene.manager->framesToBackBuffer = state.range(0) != 0;
  int64_t frames = 0;
  const double cpuStart = ProcessSeconds();
  for (auto _ : state) scene.Frame(0, frames++, false, true);
  if (frames > 0) state.counters["cpu_ms"] = 1000 * (ProcessSeconds() - cpuStart) / static_cast<double>(frames);
}
BENCHMARK(EmptyFrameWithPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void SpritesComposed(benchmark::State& state) { Measure(state, false); }
void Sprites(benchmark::State& state) { Measure(state, true); }

// Each composed row runs right before its default row.
BENCHMARK(SpritesComposed)->Args({0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(Sprites)->Args({0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(SpritesComposed)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(Sprites)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(SpritesComposed)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(Sprites)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
