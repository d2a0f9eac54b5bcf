// Saving and loading a generated game of 20,000 objects through the game
// control (SaveGame and LoadSavegame of a bookmark) against the database's
// own WriteSavegame and Load of the same saved data, timed in alternation in
// the same run. SaveGame must also write its container (written beside,
// flushed to disk and renamed), so the baseline writes the same container
// of its serialised bytes. Counters per round: "db_ms" and "game_ms" wall
// time, "db_cpu_ms" and "game_cpu_ms" processor time of the process, and
// "ratio" and "cpu_ratio" the game control's over the database's (the
// target is at most 1.3).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/game/game_control.h"
#include "app/savegames/savegame.h"
#include "audio/support/recording_sound.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/container/game_files.h"
#include "foundation/log.h"
#include "objectmodel/xml_writer.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace {

using namespace schema::id;
namespace table = schema::table;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Processor time of the process so far, in milliseconds.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Wall and processor time of the two sides.
struct TTimes {
  double db = 0, ours = 0, dbCpu = 0, oursCpu = 0;
  // One round: the database's own operation, then ours; wall and CPU time of each.
  template <class Baseline, class Ours>
  void Round(Baseline baseline, Ours game) {
    const Clock::time_point t0 = Clock::now();
    const double c0 = CpuMs();
    baseline();
    const Clock::time_point t1 = Clock::now();
    const double c1 = CpuMs();
    game();
    const Clock::time_point t2 = Clock::now();
    const double c2 = CpuMs();
    db += Ms(t0, t1);
    ours += Ms(t1, t2);
    dbCpu += c1 - c0;
    oursCpu += c2 - c1;
  }
  void Report(benchmark::State& state, int32_t objects) const {
    const double n = static_cast<double>(state.iterations());
    state.counters["objects"] = objects;
    state.counters["db_ms"] = db / n;
    state.counters["game_ms"] = ours / n;
    state.counters["db_cpu_ms"] = dbCpu / n;
    state.counters["game_cpu_ms"] = oursCpu / n;
    state.counters["ratio"] = db > 0 ? ours / db : 0;
    state.counters["cpu_ratio"] = dbCpu > 0 ? oursCpu / dbCpu : 0;
  }
};

struct TGeneratedGame {
  std::unique_ptr<THGameControl> control;
  std::filesystem::path folder;
  int32_t objects = 0;

  TGeneratedGame() {
    SetLogLevel(-1);
    folder = std::filesystem::temp_directory_path() / ("kes_bench_savegames_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    SetSavegameDirectory(TString::ConstructFromUtf8(folder.string()));
    control = std::make_unique<THGameControl>(std::make_unique<soundtest::RecordingSound>());
    TKestraluneGame& game = *control->GetGame();
    TKesObjRef root = game.GetGameObject();
    auto make = [&](int32_t tableIndex, const TKesObjRef& parent, int32_t field, const std::string& name) {
      TKesObjRef o = game.CreateObject(tableIndex, parent, field, true);
      o.SetName(TString::ConstructFromUtf8(name));
      ++objects;
      return o;
    };
    TKesObjRef hero = make(table::Characters, root, GameCharacterLinks, "Hero");
    TKesObjRef scene = make(table::Scenes, root, GameSceneLinks, "Room");
    root.SetLink(GameCurrentCharacter, hero, false);
    root.SetLink(GameCurrentScene, scene, false);
    // 2,000 actions of four parts, 6,000 scene objects and 2,000 texts.
    for (int a = 0; a < 2000; ++a) {
      TKesObjRef action = make(table::Actions, root, GameActions, "action " + std::to_string(a));
      for (int p = 0; p < 4; ++p) {
        TKesObjRef part = make(table::ActionParts, action, ActionActionParts, "part " + std::to_string(p));
        part.SetInt(ActionPartCommand, p == 3 ? 138 : 2, kSetSilent);
        part.SetStr(ActionPartString, TString(u"x = x + 1"), kSetSilent);
      }
    }
    for (int o = 0; o < 6000; ++o) {
      TKesObjRef object = make(table::Objects, scene, SceneObjects, "object " + std::to_string(o));
      object.SetPoint(ObjectPosition, TPoint(o % 640, o % 480), kSetSilent);
    }
    while (objects < 20000) make(table::Texts, root, GameTexts, "text " + std::to_string(objects));
  }
  ~TGeneratedGame() {
    control.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

void BM_SaveGameAgainstWriteSavegame(benchmark::State& state) {
  TGeneratedGame g;
  TKestraluneGame& game = *g.control->GetGame();
  const TString baseline = TString::ConstructFromUtf8((g.folder / "baseline.dat").string());
  TTimes t;
  for (auto _ : state) {
    t.Round(
        [&] {
          TXMLStringWriter writer;
          if (!game.WriteSavegame(writer)) state.SkipWithError("WriteSavegame failed");
          TComposedFile builder;
          builder.BeginBuild(-1, kContainerSavegame, true);
          TString qualified;
          builder.AddBuffer(&writer.GetBuffer(), TString(u"ktp_savedata1.xml"), 0, qualified);
          if (!builder.Write(baseline, GetSavegamePassword())) state.SkipWithError("container write failed");
        },
        [&] { g.control->SaveGame(1); });
  }
  t.Report(state, g.objects);
}
BENCHMARK(BM_SaveGameAgainstWriteSavegame)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LoadSavegameAgainstLoad(benchmark::State& state) {
  TGeneratedGame g;
  TKestraluneGame& game = *g.control->GetGame();
  g.control->SaveGame(1);
  const TString file = TMSavegame(true, 1, 0, 0, &game).GetFileName();
  const TString entry(u"ktp_savedata.xml#g#-01#00000#");
  TTimes t;
  for (auto _ : state) {
    t.Round(
        [&] {
          if (!OpenSavegameContainer(file, GetSavegamePassword()) ||
              !game.Load(entry, GetSavegamePassword(), true, 2, nullptr, nullptr, nullptr))
            state.SkipWithError("Load failed");
        },
        [&] {
          if (!g.control->LoadSavegame(1)) state.SkipWithError("LoadSavegame failed");
        });
  }
  t.Report(state, g.objects);
}
BENCHMARK(BM_LoadSavegameAgainstLoad)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
