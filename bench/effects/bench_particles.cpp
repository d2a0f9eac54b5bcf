// 10,000 live additive particles of one 16 x 16 picture, updated by 1/60 s
// and drawn each frame through the graphics manager on a live OpenGL device
// (run it under Xvfb), against bench/effects/love_particles, LOVE's
// ParticleSystem with the same emission, life, size and blending
// (scripts/bench-particles.sh runs both). ParticleUpdate times the update
// alone, without a device. Particles draws frames as the player does
// (straight into the back buffer where the frame covers it), ParticlesComposed
// through the framebuffer composed onto the back buffer. Counters: "fps",
// "cpu_ms" the processor time of the process per frame, "update_us" the
// microseconds of ParticleSystem::Update per frame, "live" the particles.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <numbers>
#include <vector>

#include "effects/particles/particle_system.h"
#include "pictures/picture_io.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "render/texture_pages.h"

namespace {

constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr float kStep = 1.0f / 60;
// 5000 a second over a life of 2 s: 10,000 live.
constexpr float kPerSecond = 5000, kLife = 2;

FloatCurve Curve(std::vector<float> list) {
  FloatCurve c;
  c.Read(list);
  return c;
}
RangeCurve Range(float low, float high) {
  RangeCurve r;
  r.Read({0, low, -10000, 0, high});
  return r;
}

// Spread over the window, drifting in every direction up to 2 pixels an
// update (120 a second), turning slowly, white fading to orange and out.
std::unique_ptr<ParticleSystem> MakeSystem() {
  auto system = std::make_unique<ParticleSystem>();
  auto e = std::make_unique<BoxEmitter>();
  e->center.x = kWidth / 2.0f, e->center.y = kHeight / 2.0f;
  e->sizeX = kWidth, e->sizeY = kHeight;
  e->numberOfEmitted = Curve({0, kPerSecond * kStep});
  e->life = Range(kLife, kLife);
  e->velocity = Range(0, 2);
  e->emissionDirection = Range(0, 2 * std::numbers::pi_v<float>);
  e->spin = Range(0, 0.05f);
  e->size = Range(16, 16);
  e->visibility = Range(1, 1);
  e->velocityOverLife = Curve({0, 1});
  e->spinOverLife = Curve({0, 1});
  e->sizeOverLife = Curve({0, 1});
  e->visibilityOverLife = Curve({0, 1, 1, 0});
  e->colorOverLife.Read({0, float(0xFFFFFF), 1, float(0x3F7FFF)});
  system->emitter = std::move(e);
  system->creationRate = 100000;
  system->maximum = 12000;
  return system;
}

void Warm(ParticleSystem& system) {
  const float origin[2] = {0, 0};
  for (int i = 0; i < 150; ++i) system.Update(false, origin, kStep, true);
}

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void ParticleUpdate(benchmark::State& state) {
  auto system = MakeSystem();
  Warm(*system);
  const float origin[2] = {0, 0};
  for (auto _ : state) system->Update(false, origin, kStep, true);
  state.counters["live"] = system->liveCount;
  state.counters["update_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ParticleUpdate)->Unit(benchmark::kMicrosecond);

struct TScene {
  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
  std::unique_ptr<ParticleSystem> system;
  bool ready = false;

  TScene() {
    if (!context.Open(kWidth, kHeight)) return;
    SDL_ShowWindow(context.window);
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, false, 0, 1, 0, false, false, false, kWidth, kHeight);
    GraphicsManager = manager.get();
    TPoint render{kWidth, kHeight};
    TRect viewport;
    if (!manager->Init({kWidth, kHeight}, render, viewport)) return;
    SDL_GL_SetSwapInterval(0);
    system = MakeSystem();
    // A soft white disc, premultiplied, as LOVE's scene has it.
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const float d = std::hypot(x - 7.5f, y - 7.5f) / 8.0f;
        const uint8_t a = static_cast<uint8_t>(255 * std::max(0.0f, 1 - d));
        uint8_t* t = &pixels[(static_cast<size_t>(y) * 16 + x) * 4];
        t[0] = t[1] = t[2] = t[3] = a;
      }
    if (!system->picture->CreateTextureFromPixels(pixels.data(), 16, 16, 4)) return;
    TTextureEntry* entry = system->picture->GetTextureEntry();
    if (!entry || entry->tiles.empty()) return;
    const TTextureTile& tile = entry->tiles.front();
    const TTexturePage& page = *GetTexturePages()[static_cast<size_t>(tile.pageIndex)];
    ImageFrame frame;
    frame.u = (tile.pageX - static_cast<float>(tile.srcX0)) / page.textureWidth;
    frame.v = (tile.pageY - static_cast<float>(tile.srcY0)) / page.textureHeight;
    frame.du = 16 / page.textureWidth;
    frame.dv = 16 / page.textureHeight;
    system->imageFrames.push_back(frame);
    Warm(*system);
    ready = true;
  }
  ~TScene() {
    system.reset();
    if (manager) {
      manager->ClearTextureCache();
      manager.reset();
    }
    GraphicsManager = nullptr;
    MainWindow = nullptr;
  }
};

TScene& Scene() {
  static TScene scene;
  return scene;
}

void Measure(benchmark::State& state, bool toBackBuffer) {
  TScene& scene = Scene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  scene.manager->framesToBackBuffer = toBackBuffer;
  const float origin[2] = {0, 0};
  int64_t frames = 0;
  double updateSeconds = 0;
  const double cpuStart = ProcessSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    scene.manager->BeginFrame(true, 0);
    const auto before = std::chrono::steady_clock::now();
    scene.system->Update(false, origin, kStep, true);
    updateSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    scene.system->Draw(TMatrix3(), 1);
    scene.manager->EndFrame(true, false);
    ++frames;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ProcessSeconds() - cpuStart;
  state.counters["fps"] = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
  if (frames > 0) {
    state.counters["cpu_ms"] = 1000 * cpu / static_cast<double>(frames);
    state.counters["update_us"] = 1e6 * updateSeconds / static_cast<double>(frames);
  }
  state.counters["live"] = scene.system->liveCount;
}

void ParticlesComposed(benchmark::State& state) { Measure(state, false); }
void Particles(benchmark::State& state) { Measure(state, true); }
BENCHMARK(ParticlesComposed)->Unit(benchmark::kMillisecond);
BENCHMARK(Particles)->Unit(benchmark::kMillisecond);

}  // namespace
