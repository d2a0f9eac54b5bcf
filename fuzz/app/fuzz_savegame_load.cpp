// Savegame bytes through the game control's LoadFromSavegame on a small
// game: a load either succeeds or reports "LoadingSavegameFailed" and leaves
// the database exactly as it was. The input is the whole file (mode 0), a
// valid savegame with bytes overwritten (mode 1), or the saved-data entry of
// a valid container (mode 2).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/game/game_control.h"
#include "app/savegames/savegame.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/log.h"
#include "objectmodel/xml_writer.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;
namespace table = schema::table;

namespace {

// Puts each input through one load on a game that lives as long as the process, and judges it by
// the return value, the last event and a dump of the database. World builds the game once, saves
// it and keeps the bytes of that file; each input then overwrites the file in the way its first
// byte selects. The control subclass exists to remember the last event's name for these checks.
class TFuzzControl : public THGameControl {
 public:
  std::string lastEvent;
  void EngineEventHandler(const std::string& name, const std::string&) override { lastEvent = name; }
};

// The database as savegame XML, used to compare its state before and after a load; an empty string
// if writing fails.
std::string Dump(TKestralune& db) {
  TXMLStringWriter writer;
  writer.SetSavegame(true);
  if (!db.WriteXML(writer, nullptr, true) || !writer.Finish()) return std::string();
  TMemoryBuffer& b = writer.GetBuffer();
  return std::string(reinterpret_cast<const char*>(b.GetData()), static_cast<size_t>(b.GetLength()));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

struct TWorld {
  std::unique_ptr<TFuzzControl> control;
  std::string folder;
  std::string file;
  std::string valid;  // a savegame file of the game
  std::string entry;  // its saved data, as XML
};

// Built on the first call and never deleted, so the control and its game are shared by all inputs.
TWorld& World() {
  static TWorld* world = [] {
    SetLogLevel(-1);
    auto* w = new TWorld;
    char pattern[] = "/tmp/kes-fuzz-savegame-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    w->folder = made;
    w->file = w->folder + "/bookmark00.dat";
    w->control = std::make_unique<TFuzzControl>();
    TKestraluneGame& game = *w->control->GetGame();
    TKesObjRef root = game.GetGameObject();
    TKesObjRef character = game.CreateObject(table::Characters, root, GameCharacterLinks, true);
    character.SetName(TString(u"Hero"));
    TKesObjRef scene = game.CreateObject(table::Scenes, root, GameSceneLinks, true);
    scene.SetName(TString(u"Room"));
    root.SetLink(GameCurrentCharacter, character, false);
    root.SetLink(GameCurrentScene, scene, false);
    root.SetStr(GameRegisteredEventHandlers, TString(u"mainLoop:a;mouseEvent:m|1|2"), kSetSilent);
    TString folder = TString::ConstructFromUtf8(w->folder);
    // Must come before SaveGame, which writes the file that is read back just below.
    SetSavegameDirectory(folder);
    w->control->SaveGame(0);
    FILE* f = std::fopen(w->file.c_str(), "rb");
    if (!f) std::abort();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) w->valid.append(buffer, n);
    std::fclose(f);
    w->entry = Dump(game);
    return w;
  }();
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWorld& w = World();
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 3;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode == 0) {
    WriteFile(w.file, rest);
  } else if (mode == 1) {
    std::string bytes = w.valid;
    // Each three bytes are one overwrite: a little-endian 16-bit position, then the new value. For
    // example 10 02 41 (hex) gives position 0x0210 = 528, taken modulo the file size, and stores
    // 0x41 there. One or two bytes left at the end are ignored. The casts keep bytes from 0x80 up
    // from turning negative.
    for (size_t i = 0; i + 2 < rest.size(); i += 3) {
      const size_t at = (static_cast<uint8_t>(rest[i]) | (static_cast<uint8_t>(rest[i + 1]) << 8)) % bytes.size();
      bytes[at] = rest[i + 2];
    }
    WriteFile(w.file, bytes);
  } else {
    TComposedFile builder;
    builder.BeginBuild(-1, kContainerSavegame, true);
    TMemoryBuffer buffer;
    for (char c : rest) buffer.PushByte(static_cast<unsigned char>(c));
    TString qualified;
    builder.AddBuffer(&buffer, TString(u"ktp_savedata0.xml"), 0, qualified);
    if (!builder.Write(TString::ConstructFromUtf8(w.file), GetSavegamePassword())) std::abort();
  }
  // Taken anew for each input, since an earlier load that succeeded may have changed the shared
  // game.
  const std::string before = Dump(*w.control->GetGame());
  TMSavegame slot(true, 0, 0, 0, w.control->GetGame());
  // The control outlives the input, so an event from the previous load must not count for this
  // one.
  w.control->lastEvent.clear();
  const bool loaded = w.control->LoadFromSavegame(slot);
  // Checks both directions: a load that returns true must end with the success event, and one that
  // returns false must not.
  if (loaded != (w.control->lastEvent == "LoadingSavegameSuccess")) std::abort();
  if (!loaded && (w.control->lastEvent != "LoadingSavegameFailed" || Dump(*w.control->GetGame()) != before))
    std::abort();
  return 0;
}
