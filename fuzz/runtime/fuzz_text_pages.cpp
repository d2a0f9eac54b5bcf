// Bytes become a text of letters, value tags and page tags over a small
// pool of values (whose own texts may hold tags, themselves included), shown
// in one of the output modes at one of a few text speeds and paged to its
// end. Every page must shrink what is left, so a text that still runs after
// more pages than it had characters is an endless loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/log.h"
#include "objectmodel/database.h"
#include "runtime/texts/displayed_text.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"

namespace id = schema::id;
namespace tb = schema::table;

namespace fuzz_text_pages {

// Pieces a text is made of; the byte picks one, or a plain letter.
const char* const kPieces[] = {"<p",    "<p>",   "<pt>",  "<pa>",  "<pa2>", "<p1>", "<p5ms>", "<p2s>",
                               "<p9999999999>", "<pms>", ">",     "<v",    "<v=A>", "<vi=B>", "<vs=C>", "<vs=D>",
                               "<vx=A>", "<vi>",  "<br/>", "<vs=",  "<v=Z>", "ms",   "s",      "0"};
constexpr size_t kPieceCount = sizeof(kPieces) / sizeof(kPieces[0]);

std::string TakeText(const uint8_t* data, size_t size, size_t& at, size_t limit) {
  std::string out;
  while (at < size && out.size() < limit) {
    const uint8_t b = data[at++];
    if (b == 0xFF) break;
    if (b < kPieceCount * 8) {
      out += kPieces[b % kPieceCount];
    } else {
      out.push_back(static_cast<char>('a' + b % 26));
    }
  }
  return out;
}

struct TWorld {
  std::unique_ptr<TKestraluneGame> db;
  TKesObjRef language;
  TKesObjRef values[4];
  int32_t inputs = 0;
};
TWorld world;

void MakeWorld() {
  world.db = std::make_unique<TKestraluneGame>();
  TKestraluneGame& db = *world.db;
  world.language = db.CreateObject(tb::Languages, db.GetGameObject(), id::GameLanguages, true);
  SetCurrentLanguage(world.language);
  const char16_t* names[] = {u"A", u"B", u"C", u"D"};
  for (int i = 0; i < 4; ++i) {
    world.values[i] = db.CreateObject(tb::Values, db.GetGameObject(), -1, true);
    world.values[i].SetName(TString(names[i]));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool setup = false;
  if (!setup) {
    setup = true;
    SetLogLevel(-1);
  }
  if (world.inputs++ % 50 == 0) MakeWorld();
  TKestraluneGame& db = *world.db;
  size_t at = 0;
  const uint8_t flags = at < size ? data[at++] : 0;
  static const int32_t speeds[] = {100, 50, 1, 0, -5, 200, 7, 100};
  db.GetGameObject().SetInt(id::GameTextSpeed, speeds[flags & 7], kSetSilent);
  for (TKesObjRef& v : world.values) {
    v.SetInt(id::ValueInt, static_cast<int32_t>(at < size ? data[at] : 0) - 100, kSetSilent);
    v.SetStr(id::ValueString, TString::ConstructFromUtf8(TakeText(data, size, at, 24)), kSetSilent);
  }
  const std::string text = TakeText(data, size, at, 512);

  TKesObjRef state = db.CreateObject(tb::ActiveTexts, db.GetGameObject(), -1, true);
  TKesObjRef texts = db.CreateObject(tb::Texts, db.GetGameObject(), -1, true);
  TLanguageText entry;
  entry.text = TCompactString(text.c_str());
  entry.language = world.language.Get()->GetId().GetObjectId();
  texts.Get()->SetTexts(id::TextTextLanguages, TTextList{entry}, kSetSilent);
  {
    TSText shown(state, texts, nullptr, (flags & 8) != 0);
    shown.Start((flags >> 4) % 4, 0, TKesObjRef());
    const size_t bound = state.GetStr(id::TextRemainingText).size() + 2;
    size_t pages = 0;
    while (shown.GetBool(id::TextActive)) {
      if (state.GetInt(id::TextTimeToWait) < -1) std::abort();
      if (pages++ > bound) std::abort();
      if (pages & 1) shown.Update(state.GetInt(id::TextTimeToWait) < 0 ? 1 : state.GetInt(id::TextTimeToWait));
      else shown.ShowNextPage();
    }
  }
  state.DeleteObject();
  texts.DeleteObject();
  return 0;
}

}  // namespace fuzz_text_pages
