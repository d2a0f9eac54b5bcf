// ScriptVariables records built from the input bytes (key and value types,
// names, value texts, nested and cyclic item lists, tagged and untagged
// function texts) restored into the globals. Nothing may crash or hang.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/text/base64.h"
#include "lua/bindings/lua_variables.h"
#include "lua/host/lua_host.h"
#include "objectmodel/kes_object.h"
#include "schema/game_database.h"

namespace fuzz_lua_variables {

// Text takes up to 15 bytes, fewer at the end of the input, and keeps zero bytes.
struct TInput {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t Byte() { return p < end ? *p++ : 0; }
  std::string Text() {
    const size_t length = Byte() % 16;
    std::string out;
    for (size_t i = 0; i < length && p < end; ++i) out.push_back(static_cast<char>(*p++));
    return out;
  }
};

// The picks below use % 14, the number of entries here; change both together.
const char* const kTexts[] = {"5",    "5.0",    "inf",   "-nan",  "2.7", "0x10", "",
                              "true", "(-1,1)", "(4,0)", "1e400", "abc", "x.y",  "#AAAA.00"};

TKestraluneGame* Game() {
  static TKestraluneGame* db = [] {
    SetLogLevel(-1);
    // No file is there, so a run does not depend on a key stored on the machine.
    SetScriptKeyFile(u"/nonexistent/kes_fuzz_script_key");
    auto* game = new TKestraluneGame();
    InitLuaState(game, TString(), TString());
    return game;
  }();
  return db;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TKestraluneGame* db = Game();
  TInput in{data, data + size};
  std::vector<TKesObjRef> records;
  const int count = 1 + in.Byte() % 12;
  for (int i = 0; i < count; ++i) {
    // Bit 1 takes the name from the input and bit 2 the value, bit 4 encodes the value and adds a
    // tail, and bit 8 sets the boolean field.
    const uint8_t shape = in.Byte();
    TKesObjRef record = db->CreateObject(34, TKesObjRef(), -1, false);
    const std::string name = shape & 1 ? in.Text() : kTexts[in.Byte() % 14];
    // The name ends at its first zero byte, while the value below keeps such bytes.
    record.SetName(TCompactString(name.c_str()));
    record.SetInt(694, in.Byte() % 9, kSetSilent);
    record.SetInt(695, in.Byte() % 9, kSetSilent);
    std::string value = shape & 2 ? in.Text() : kTexts[in.Byte() % 14];
    // Gives the form of a tagged text: abc becomes YWJj, a dot, then up to 15 input bytes.
    if (shape & 4) value = Base64Encode(value.data(), static_cast<int32_t>(value.size())) + "." + in.Text();
    record.SetStr(696, TString::ConstructFromUtf8(value), kSetSilent);
    record.SetBool(697, (shape & 8) != 0, kSetSilent);
    records.push_back(record);
  }
  // Item lists, cycles included.
  for (size_t i = 0; i < records.size(); ++i) {
    // Links are set once all records exist, so an item may be a later record or the record itself;
    // a single record can only link to itself.
    TKesObjRefList items;
    const int links = in.Byte() % 4;
    for (int j = 0; j < links; ++j) items.PushBack(records[in.Byte() % records.size()], false);
    if (links) records[i].SetLinks(698, items, false);
  }
  RestoreLuaVariables(db);
  // The database is shared by all inputs, so the records go before the next one adds its own.
  for (TKesObjRef& record : records) record.DeleteObject();
  lua_State* L = GetLuaState();
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

}  // namespace fuzz_lua_variables
