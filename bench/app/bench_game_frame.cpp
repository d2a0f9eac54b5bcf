// One frame of the fixture game with nothing running (the game control's
// Update and Tick) against a bare frame of the same graphics manager
// (BeginFrame, EndFrame, Present), both on a live OpenGL device in the
// fixture's 640 x 480 window; run it under Xvfb. The two are timed in
// alternation in the same run. Counters: "bare_ms" and "game_ms" per frame,
// "ratio" the game frame over the bare one (the target is at most 1.2).
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/game/game_control.h"
#include "audio/support/recording_sound.h"
#include "lua/host/lua_host.h"
#include "render/gl/support/gl_manager.h"
#include "schema/game_database.h"
#include "support/test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TFixtureGame {
  TGLManagerSetup gl;
  std::unique_ptr<THGameControl> control;
  std::filesystem::path folder;
  std::filesystem::path before;
  bool ready = false;

  TFixtureGame() {
    if (!gl.Open(640, 480)) return;
    SDL_GL_SetSwapInterval(0);
    // The fixture in a folder of its own, the current one while it loads.
    folder = std::filesystem::temp_directory_path() / ("kes_bench_game_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ifstream in(std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml", std::ios::binary);
    std::ofstream(folder / "game.xod", std::ios::binary) << in.rdbuf();
    before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    control = std::make_unique<THGameControl>(std::make_unique<soundtest::RecordingSound>());
    InitLuaState(control->GetGame(), TString(u"/tmp/app"), TString(u"/tmp/res"));
    InstallGameControlServices(*control);
    control->m_gamePath = TFileName(TString::ConstructFromUtf8((folder / "game.xod").string()));
    ready = control->LoadGameData(TString(u"game.xod"), TString(), TString(), false);
  }
  ~TFixtureGame() {
    UninstallGameControlServices();
    CloseLuaState();
    control.reset();
    gl.Close();
    if (!before.empty()) std::filesystem::current_path(before);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

void BM_GameFrameAgainstBareFrame(benchmark::State& state) {
  TFixtureGame game;
  if (!game.ready) {
    state.SkipWithError("no window, device or fixture game");
    return;
  }
  TGraphicsManager& manager = *game.gl.manager;
  // Warm up both: the first frames make targets and shaders.
  for (int i = 0; i < 10; ++i) {
    game.control->Update();
    game.control->Tick(true);
  }
  double bare = 0, full = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    manager.BeginFrame(true, 0);
    manager.EndFrame(false, true);
    manager.Present();
    glFinish();
    Clock::time_point t1 = Clock::now();
    game.control->Update();
    game.control->Tick(true);
    glFinish();
    Clock::time_point t2 = Clock::now();
    bare += std::chrono::duration<double, std::milli>(t1 - t0).count();
    full += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bare_ms"] = bare / n;
  state.counters["game_ms"] = full / n;
  state.counters["ratio"] = bare > 0 ? full / bare : 0;
}
BENCHMARK(BM_GameFrameAgainstBareFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

