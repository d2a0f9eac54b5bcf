// Bytes as a game file: a bare project (XML or binary), a raw container, or
// a well-formed container whose project entry is the bytes. Opened as start-up
// opens a game, then the whole game data is loaded. Nothing may crash, and a
// file that opens must name its project.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/game/game_file.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/file_handle.h"
#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "schema/game_database.h"

namespace fuzz_game_file {

std::string Folder() {
  static std::string folder = [] {
    char name[] = "/tmp/kes-fuzz-game-XXXXXX";
    if (mkdtemp(name) == nullptr) __builtin_trap();
    return std::string(name);
  }();
  return folder;
}

TString Wide(const std::string& posix) {
  TString out;
  Utf8ToWide(out, posix.c_str());
  return out;
}

void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  if (size > 0 && fwrite(data, 1, size, f) != size) __builtin_trap();
  fclose(f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetLogLevel(-1);
  if (size == 0) return 0;
  const int kind = data[0] % 4;
  ++data;
  --size;
  const std::string dir = Folder();
  std::string game;
  switch (kind) {
    case 0:
      game = dir + "/game.xod";
      WriteAll(game, data, size);
      break;
    case 1:
      game = dir + "/game.xob";
      WriteAll(game, data, size);
      break;
    case 2:
      game = dir + "/game.kes";
      WriteAll(game, data, size);
      break;
    default: {
      const std::string project = dir + "/project.xod";
      WriteAll(project, data, size);
      TComposedFile builder;
      builder.BeginBuild(-1, kContainerGame, true);
      TAddedFiles added(1);
      TString qualified;
      if (!builder.AddFile(Wide(project), qualified, added, 0)) __builtin_trap();
      game = dir + "/game.kes";
      if (!builder.Write(Wide(game), GetGameDataPassword())) __builtin_trap();
      break;
    }
  }
  TKestraluneGame db;
  TOpenedGameFile opened;
  if (OpenGameFileInto(db, Wide(game), false, TString(), opened)) {
    if (opened.projectPath.empty()) __builtin_trap();
    db.LoadProject(opened.projectPath, opened.password, 2, false, nullptr, nullptr);
  }
  return 0;
}

}  // namespace fuzz_game_file
