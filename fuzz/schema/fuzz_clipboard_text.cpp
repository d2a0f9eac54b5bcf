// Clipboard text from outside: read into a clipboard database, then pasted
// into a game. Nothing may crash, and a refused paste changes no table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/object_ref.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/object_clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    SetLogHook([](int32_t, const std::string&) {});
    return true;
  }();
  (void)quiet;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TKestraluneGame game;
  TKestraluneClipboard clipboard;
  if (!clipboard.ReadText(WideFromUtf8(bytes.c_str()))) return 0;
  int32_t before[kGameTableCount];
  for (int32_t t = 0; t < kGameTableCount; ++t) before[t] = game.GetObjectCount(t);
  TKesObjRefList out;
  if (!clipboard.PasteInto(game, game.GetGameObject(), schema::id::GameCharacterLinks, out)) {
    for (int32_t t = 0; t < kGameTableCount; ++t)
      if (game.GetObjectCount(t) != before[t]) std::abort();
  }
  return 0;
}
