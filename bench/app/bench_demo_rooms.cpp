// Frames of the demo's two rooms on a live OpenGL device (run it under Xvfb):
// the Shore, a picture scene, against the Lamp room, which shows the two 3D
// models (the cat and the rock) standing still. The rooms are shown in turn,
// a round of frames each, so both see the same load. Counters: "shore_ms"
// and "lamp_ms" per frame (Update, Tick and glFinish), "ratio" the Lamp room
// over the Shore (the target is at most 1.2); "shore_cpu_ms", "lamp_cpu_ms"
// and "cpu_ratio" the same in the process's processor time (llvmpipe with
// LP_NUM_THREADS=0 fills on this thread), "load" the one-minute load average
// at the end, as the machine is shared.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/game/game_control.h"
#include "audio/support/recording_sound.h"
#include "effects/models/model_manager.h"
#include "lua/host/lua_host.h"
#include "render/gl/support/gl_manager.h"
#include "runtime/animations/animation_models.h"
#include "runtime/effects_hooks.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace {

using Clock = std::chrono::steady_clock;

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

struct TDemoGame {
  TGLManagerSetup gl;
  std::unique_ptr<THGameControl> control;
  std::filesystem::path before;
  bool ready = false;

  TDemoGame() {
    const std::filesystem::path project(KES_BENCH_DEMO_PROJECT);
    if (!std::filesystem::exists(project) || !gl.Open(640, 480)) return;
    SDL_GL_SetSwapInterval(0);
    // The bare project loads its media from its own folder.
    before = std::filesystem::current_path();
    std::filesystem::current_path(project.parent_path());
    // The outfits' 3D models, as the player's start-up installs them.
    TRuntimeEffectsHooks hooks = RuntimeEffectsHooks();
    hooks.createModelInstance = CreateManagedModelInstance;
    hooks.releaseModelInstance = ReleaseManagedModelInstance;
    SetRuntimeEffectsHooks(hooks);
    control = std::make_unique<THGameControl>(std::make_unique<soundtest::RecordingSound>());
    InitLuaState(control->GetGame(), TString(u"/tmp/app"), TString(u"/tmp/res"));
    InstallGameControlServices(*control);
    control->m_gamePath = TFileName(TString::ConstructFromUtf8(project.string()));
    ready = control->LoadGameData(TString::ConstructFromUtf8(project.filename().string()), TString(), TString(), false);
    if (ready) control->StopVideo();
  }
  ~TDemoGame() {
    UninstallGameControlServices();
    CloseLuaState();
    control.reset();
    TRuntimeEffectsHooks hooks = RuntimeEffectsHooks();
    hooks.createModelInstance = nullptr;
    hooks.releaseModelInstance = nullptr;
    SetRuntimeEffectsHooks(hooks);
    gl.Close();
    if (!before.empty()) std::filesystem::current_path(before);
  }

  bool Show(const char16_t* name) {
    TKesObjRef scene;
    if (!control->GetGame()->FindObjectByName(schema::table::Scenes, TString(name), scene) || scene.IsNull())
      return false;
    control->ChangeScene(scene, 0, 0);
    // The first frames load the room's pictures and models.
    for (int i = 0;
         i < 200 && control->GetGame()->GetGameObject().GetLink(schema::id::GameCurrentScene).Get() != scene.Get(); ++i)
      Frames(1);
    control->GetSceneControl().StopTransition();
    Frames(30);
    return control->GetGame()->GetGameObject().GetLink(schema::id::GameCurrentScene).Get() == scene.Get();
  }
  // The wall time of the frames; their processor time goes to *cpu.
  double Frames(int count, double* cpu = nullptr) {
    const Clock::time_point start = Clock::now();
    const double cpuStart = ProcessCpuMs();
    for (int i = 0; i < count; ++i) {
      control->Update();
      control->Tick(true);
      glFinish();
    }
    if (cpu) *cpu += ProcessCpuMs() - cpuStart;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
};

void BM_LampRoomAgainstShore(benchmark::State& state) {
  TDemoGame game;
  if (!game.ready) {
    state.SkipWithError("no window, device or demo project");
    return;
  }
  constexpr int kFrames = 20;
  double shore = 0, lamp = 0, shoreCpu = 0, lampCpu = 0;
  for (auto _ : state) {
    if (!game.Show(u"Shore")) {
      state.SkipWithError("the demo has no Shore");
      return;
    }
    shore += game.Frames(kFrames, &shoreCpu);
    if (!game.Show(u"Lamp room")) {
      state.SkipWithError("the demo has no Lamp room");
      return;
    }
    lamp += game.Frames(kFrames, &lampCpu);
  }
  const double n = static_cast<double>(state.iterations()) * kFrames;
  state.counters["models_read"] = 0;
  state.counters["models_kept"] = 0;
  for (const char16_t* model : {u"models/cat.obj", u"models/rock.3ds", u"models\\cat.obj", u"models\\rock.3ds"})
    if (TModelManager::Instance()->HasModel(TString(model))) {
      state.counters["models_read"] += 1;
      // Whether the last draw kept the picture of the one before.
      state.counters["models_kept"] +=
          TModelManager::Instance()->AddModel(TString(model), TKesObjRef(), false)->IsPictureKept() ? 1 : 0;
    }
  state.counters["shore_ms"] = shore / n;
  state.counters["lamp_ms"] = lamp / n;
  state.counters["ratio"] = shore > 0 ? lamp / shore : 0;
  state.counters["shore_cpu_ms"] = shoreCpu / n;
  state.counters["lamp_cpu_ms"] = lampCpu / n;
  state.counters["cpu_ratio"] = shoreCpu > 0 ? lampCpu / shoreCpu : 0;
  state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_LampRoomAgainstShore)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
