// Frames of moving 32 x 32 alpha sprites drawn by a Lua draw function with
// graphics.drawSprite on a live OpenGL device at 1280 x 720 (run it under
// Xvfb; scripts/bench-script-sprites.sh runs it beside LOVE 11.4 drawing the
// same scene with love.graphics.draw, bench/render/love_sprites). The
// positions are those of bench/render/bench_sprites.cpp and of LOVE's scene.
// ScriptSprites/N: the draw function draws N sprites, moving one Sprite
// userdata to each place; DirectSprites/N: the same quads drawn by C++
// straight through the graphics manager, the baseline of the same run. Both
// draw frames as the player does (framesToBackBuffer).
// Counters: "fps", "cpu_ms" (processor time of the process per frame) and,
// on ScriptSprites, "vs_direct" its cpu_ms over DirectSprites' of the count.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lua/modules/script_modules.h"
#include "lua/support/lua_session.h"
#include "pictures/picture_mem.h"
#include "pictures/picture_png.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"

namespace {

constexpr int32_t kWidth = 1280, kHeight = 720, kSize = 32;

const char* kDrawFunction =
    "local sin, cos = math.sin, math.cos\n"
    "local w, h = 1280 - 32, 720 - 32\n"
    "local place = {x = 0, y = 0}\n"
    "function drawSprites(frame, count)\n"
    "  for i = 0, count - 1 do\n"
    "    local t = frame * 0.01 + i * 0.37\n"
    "    place.x = (sin(t) * 0.5 + 0.5) * w\n"
    "    place.y = (cos(t * 1.3) * 0.5 + 0.5) * h\n"
    "    sprite.position = place\n"
    "    graphics.drawSprite(sprite)\n"
    "  end\n"
    "end\n";

// The premultiplied disc of LOVE's scene and the sprite benchmark.
std::vector<uint8_t> DiscPixels() {
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x) {
      const float d = std::hypot(static_cast<float>(x) - 15.5f, static_cast<float>(y) - 15.5f) / 16.0f;
      const auto a = static_cast<uint8_t>(255 * std::max(0.0f, 1 - d));
      uint8_t* t = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
      t[0] = a;
      t[1] = static_cast<uint8_t>(a / 2);
      t[2] = static_cast<uint8_t>(a / 4);
      t[3] = a;
    }
  return pixels;
}

struct TScene {
  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
  std::unique_ptr<luatest::TLuaSession> session;
  TTextureEntry* direct = nullptr;
  std::string path;
  bool ready = false;

  TScene() {
    if (!context.Open(kWidth, kHeight)) return;
    // A mapped window that each frame is swapped to, as LOVE's is.
    SDL_ShowWindow(context.window);
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, false, 0, 1, 0, false, false, false, kWidth, kHeight);
    GraphicsManager = manager.get();
    TPoint render{kWidth, kHeight};
    TRect viewport;
    if (!manager->Init({kWidth, kHeight}, render, viewport)) return;
    // As the player's start sets it: frames go straight into the back buffer
    // where they cover it, not through the composed framebuffer.
    manager->framesToBackBuffer = true;
    SDL_GL_SetSwapInterval(0);
    const std::vector<uint8_t> pixels = DiscPixels();
    if (!manager->CreateTextureEntry(direct, pixels.data(), kSize, kSize, 4, kSize * 4, true)) return;
    // The Sprite the script draws, loaded from a PNG of the same pixels.
    TPictureMEM picture;
    picture.SetSize(kSize, kSize);
    if (!picture.Reserve(true)) return;
    for (int32_t y = 0; y < kSize; ++y)
      for (int32_t x = 0; x < kSize; ++x) {
        const uint8_t* t = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
        picture.WritePixel(picture.GetRow(y) + x * 4, t[0], t[1], t[2], t[3]);
      }
    char name[] = "/tmp/kes_bench_sprite_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return;
    close(fd);
    path = std::string(name) + ".png";
    std::rename(name, path.c_str());
    TPicturePNG png;
    if (!png.Save(TString::ConstructFromUtf8(path), picture, kSize, kSize, 4, true)) return;
    ScriptModuleHooks() = TScriptModuleHooks();
    session = std::make_unique<luatest::TLuaSession>(luatest::TSessionData::kEmptyGame);
    OpenScriptModules(session->L());
    if (session->Eval(std::string(kDrawFunction) + " sprite = graphics.loadFromFile('" + path +
                      "') return sprite ~= nil") != "true")
      return;
    ready = true;
  }
  ~TScene() {
    session.reset();
    if (manager) {
      manager->FreeTextureEntry(direct);
      manager->ClearTextureCache();
      manager.reset();
    }
    if (!path.empty()) std::remove(path.c_str());
    GraphicsManager = nullptr;
    MainWindow = nullptr;
  }

  bool ScriptFrame(int64_t frame, int32_t count) {
    manager->BeginFrame(false, 0);
    lua_State* L = session->L();
    lua_getglobal(L, "drawSprites");
    lua_pushinteger(L, frame);
    lua_pushinteger(L, count);
    const bool ok = lua_pcall(L, 2, 0, 0) == LUA_OK;
    if (!ok) lua_pop(L, 1);
    manager->EndFrame(true, false);
    return ok;
  }

  void DirectFrame(int64_t frame, int32_t count) {
    manager->BeginFrame(false, 0);
    const TRect source(0, 0, kSize, kSize);
    for (int32_t i = 0; i < count; ++i) {
      const float t = static_cast<float>(frame) * 0.01f + static_cast<float>(i) * 0.37f;
      // Whole pixels, as the Sprite's position is.
      const float x = std::trunc((std::sin(t) * 0.5f + 0.5f) * (kWidth - kSize));
      const float y = std::trunc((std::cos(t * 1.3f) * 0.5f + 0.5f) * (kHeight - kSize));
      const float destination[4] = {x, y, kSize, kSize};
      manager->DrawTextureEntry(direct, nullptr, &source, destination, 1.0f, false, nullptr, nullptr, false);
    }
    manager->EndFrame(true, false);
  }
};

TScene& Scene() {
  static TScene scene;
  return scene;
}

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::map<int64_t, double> directCpuMs;

template <class Frame>
void Measure(benchmark::State& state, Frame frameOf) {
  int64_t frame = 0;
  bool failed = false;
  const double cpuStart = ProcessSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) failed |= !frameOf(frame++);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ProcessSeconds() - cpuStart;
  if (failed) {
    state.SkipWithError("the draw function raised an error");
    return;
  }
  state.counters["fps"] = seconds > 0 ? static_cast<double>(frame) / seconds : 0;
  if (frame > 0) state.counters["cpu_ms"] = 1000 * cpu / static_cast<double>(frame);
}

void DirectSprites(benchmark::State& state) {
  TScene& scene = Scene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const auto count = static_cast<int32_t>(state.range(0));
  Measure(state, [&](int64_t frame) {
    scene.DirectFrame(frame, count);
    return true;
  });
  directCpuMs[state.range(0)] = state.counters["cpu_ms"];
}

void ScriptSprites(benchmark::State& state) {
  TScene& scene = Scene();
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context or no Sprite");
    return;
  }
  const auto count = static_cast<int32_t>(state.range(0));
  Measure(state, [&](int64_t frame) { return scene.ScriptFrame(frame, count); });
  if (directCpuMs.count(state.range(0)) && directCpuMs[state.range(0)] > 0)
    state.counters["vs_direct"] = state.counters["cpu_ms"] / directCpuMs[state.range(0)];
}

// The baseline first, so that each script row has its ratio.
BENCHMARK(DirectSprites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScriptSprites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
