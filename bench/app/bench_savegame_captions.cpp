// The captions of one 8-slot menu page (eight savegame slots made active,
// as a menu scene shows them) against one whole load of the same savegame
// into a database, on a generated game of about 20,000 objects. Both are timed in
// alternation in the same run. Counters: "page_ms" and "load_ms" per round
// in wall time, "ratio" the page over the load (the target is below 1), and
// the same in the thread's processor time ("page_cpu_ms", "load_cpu_ms",
// "cpu_ratio"), which a busy machine disturbs less.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "app/savegames/savegame.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/container/game_files.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/log.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/xml_writer.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace {

using namespace schema::id;
namespace table = schema::table;
using Clock = std::chrono::steady_clock;

double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

constexpr int32_t kSlots = 8;

class TMenuDisplay : public TSavegameDisplay {
 public:
  TKesObjRef GetShownScene() override { return scene; }
  TFontManager* GetFontManager() override { return nullptr; }
  TKesObjRef scene;
};

TString Wide(const std::string& text) { return WideFromUtf8(text.c_str()); }

// 200 scenes of 50 objects, each object with a text: 20,200 objects, and
// the game object's caption fields.
void Generate(TKestraluneGame& db) {
  TKesObjRef game = db.GetGameObject();
  for (int s = 0; s < 200; ++s) {
    TKesObjRef scene = db.CreateObject(table::Scenes, game, GameSceneLinks, true);
    scene.SetName(Wide("Scene " + std::to_string(s)));
    for (int o = 0; o < 50; ++o) {
      TKesObjRef object = db.CreateObject(table::Objects, scene, SceneObjects, true);
      object.SetName(Wide("Object " + std::to_string(s) + "." + std::to_string(o)));
      object.SetPoint(ObjectPosition, TPoint(o * 10, s), kSetSilent);
      TKesObjRef text = db.CreateObject(table::Texts, object, -1, true);
      TLanguageText entry;
      entry.text = TCompactString(("A line of object " + std::to_string(o)).c_str());
      text.Get()->SetTexts(TextTextLanguages, TTextList{entry}, kSetSilent);
    }
    if (s == 7) game.SetLink(GameCurrentScene, scene, false);
  }
  game.SetStr(GameSaveGameName, TString(u"Harbour 5.3.2021, 9:07h"), kSetSilent);
  game.SetPath(GameComposedFile, TString(u"games\\harbour.kes"), kSetSilent);
}

struct TSavedGames {
  std::filesystem::path folder;
  TKestraluneGame db;
  TMenuDisplay display;
  bool ready = false;

  TSavedGames() {
    SetLogLevel(0);
    folder = std::filesystem::temp_directory_path() / ("kes_bench_saves_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    SetSavegameDirectory(TString::ConstructFromUtf8(folder.string()));
    Generate(db);
    TKesObjRef font = db.CreateObject(table::Fonts, db.GetGameObject(), GameFontLinks, true);
    display.scene = db.CreateObject(table::Scenes, db.GetGameObject(), GameSceneLinks, true);
    display.scene.SetLink(SceneSavegameFont, font, false);
    SetSavegameDisplay(&display);
    TXMLStringWriter writer;
    if (!db.WriteSavegame(writer)) return;
    // Eight savegame files as the slots write them; the screenshot entry
    // is a stand-in, as no picture is drawn here.
    TMemoryBuffer picture;
    picture.AddString("RIFF");
    for (int32_t n = 0; n < kSlots; ++n) {
      TComposedFile builder;
      builder.BeginBuild(-1, kContainerSavegame, true);
      TString qualified;
      builder.AddBuffer(&writer.GetBuffer(), Wide("ktp_savedata" + std::to_string(n) + ".xml"), 0, qualified);
      builder.AddBuffer(&picture, Wide("ktp_savepic" + std::to_string(n) + ".webp"), 0, qualified);
      if (!builder.Write(TMSavegame(false, n, 0, 0, &db).GetFileName(), GetSavegamePassword())) return;
    }
    ready = true;
  }
  ~TSavedGames() {
    SetSavegameDisplay(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

void BM_MenuPageCaptionsAgainstOneLoad(benchmark::State& state) {
  TSavedGames saved;
  if (!saved.ready) {
    state.SkipWithError("the savegames could not be written");
    return;
  }
  const TString entry = Wide("ktp_savedata0.xml#g#-01#00000#");
  double page = 0, load = 0, pageCpu = 0, loadCpu = 0;
  bool ok = true;
  for (auto _ : state) {
    const double c0 = ThreadMs();
    Clock::time_point t0 = Clock::now();
    for (int32_t n = 0; n < kSlots; ++n) {
      TMSavegame slot(false, n, 40, 30, &saved.db);
      slot.SetActive(true);
      ok = ok && slot.GetSavedName() == u"Harbour 5.3.2021, 9:07h";
    }
    Clock::time_point t1 = Clock::now();
    const double c1 = ThreadMs();
    {
      TKestraluneGame whole;
      ok = ok && OpenSavegameContainer(TMSavegame(false, 0, 0, 0, &saved.db).GetFileName(), GetSavegamePassword()) &&
           whole.LoadSavegame(entry, GetSavegamePassword());
    }
    Clock::time_point t2 = Clock::now();
    const double c2 = ThreadMs();
    pageCpu += c1 - c0;
    loadCpu += c2 - c1;
    page += std::chrono::duration<double, std::milli>(t1 - t0).count();
    load += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  if (!ok) state.SkipWithError("a caption or the load failed");
  const double n = static_cast<double>(state.iterations());
  state.counters["page_ms"] = page / n;
  state.counters["load_ms"] = load / n;
  state.counters["ratio"] = load > 0 ? page / load : 0;
  state.counters["page_cpu_ms"] = pageCpu / n;
  state.counters["load_cpu_ms"] = loadCpu / n;
  state.counters["cpu_ratio"] = loadCpu > 0 ? pageCpu / loadCpu : 0;
}
BENCHMARK(BM_MenuPageCaptionsAgainstOneLoad)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
