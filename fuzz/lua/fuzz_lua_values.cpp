// Lua values built from the input bytes (numbers of every bit pattern,
// strings, nested and self-referring tables, tables whose metamethods raise
// or lie, object and sprite userdata) go to every table reader and to
// setValue on fields of every kind. Nothing may crash, leak or hang.
#include <cstdint>
#include <cstring>

#include "foundation/log.h"
#include "lua/bindings/object_binding.h"
#include "lua/bindings/sprite_binding.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/host/lua_tables.h"
#include "lua/host/script_value.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace fuzz_lua_values {

// Raw copies what is left and keeps zeros for the rest: with three bytes left, an int64_t gets
// those three and five zero bytes. memcpy also spares p from having to be aligned.
struct TInput {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t Byte() { return p < end ? *p++ : 0; }
  template <class T>
  T Raw() {
    T value{};
    const size_t n = static_cast<size_t>(end - p) < sizeof(T) ? static_cast<size_t>(end - p) : sizeof(T);
    std::memcpy(&value, p, n);
    p += n;
    return value;
  }
};

const char* const kKeys[] = {"x",           "y",     "width", "height", "path",     "position", "transparency",
                             "transpcolor", "pause", "text",  "sound",  "language", "tableId",  "__len"};

int Raising(lua_State* L) { return luaL_error(L, "raised by a metamethod"); }
// As __index it answers 7 for each missing key, and as __len it claims seven entries whatever the
// table holds, so list readers go on to elements that are not there.
int Constant(lua_State* L) {
  lua_pushinteger(L, 7);
  return 1;
}
// A number that no integer type can hold, returned where a length or a coordinate is expected.
int Huge(lua_State* L) {
  lua_pushnumber(L, 1e300);
  return 1;
}

void PushValue(lua_State* L, TInput& in, int depth);

void PushTable(lua_State* L, TInput& in, int depth) {
  const int entries = in.Byte() % 12;
  lua_createtable(L, 0, 0);
  for (int i = 0; i < entries; ++i) {
    const uint8_t keyKind = in.Byte();
    if (keyKind % 3 == 0) {
      lua_pushstring(L, kKeys[keyKind / 3 % (sizeof kKeys / sizeof kKeys[0])]);
    } else if (keyKind % 3 == 1) {
      // Since keyKind leaves 1 when divided by 3, the key can only be 1, 4 or 7. Lists therefore
      // tend to have holes.
      lua_pushinteger(L, keyKind % 9);
    } else {
      lua_pushvalue(L, -1);  // the table itself as a key
    }
    PushValue(L, in, depth + 1);
    // A raw store expects the key at -2 and the value at -1. A nil key would raise an error
    // outside any protected call, so keys are strings, integers or the table; a nil value just
    // leaves the entry absent.
    lua_rawset(L, -3);
  }
  const uint8_t meta = in.Byte();
  // Bits are reused to pick the pair: 12 gives Raising for __index (12 / 4 % 3 = 0) and Constant
  // for __len (12 / 12 % 3 = 1). Past the end of the input meta is 0, so a table cut short gets
  // Raising for both.
  if (meta % 4 == 0) {
    lua_createtable(L, 0, 2);
    const lua_CFunction functions[] = {Raising, Constant, Huge};
    lua_pushcfunction(L, functions[meta / 4 % 3]);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, functions[meta / 12 % 3]);
    lua_setfield(L, -2, "__len");
    lua_setmetatable(L, -2);
  } else if (meta % 4 == 1) {
    lua_pushvalue(L, -1);
    lua_rawseti(L, -2, 1);  // t[1] = t
  }
}

void PushValue(lua_State* L, TInput& in, int depth) {
  // Ends the recursion: a value nested deeper than 6 is nil and reads no byte.
  const uint8_t op = depth > 6 ? 0 : in.Byte();
  switch (op % 10) {
    case 0:
      lua_pushnil(L);
      break;
    case 1:
      lua_pushboolean(L, op & 16);
      break;
    case 2:
      lua_pushinteger(L, in.Raw<int64_t>());
      break;
    case 3:
      lua_pushnumber(L, in.Raw<double>());
      break;
    case 4: {
      const size_t length = in.Byte() % 24;
      const size_t n = static_cast<size_t>(in.end - in.p) < length ? static_cast<size_t>(in.end - in.p) : length;
      lua_pushlstring(L, reinterpret_cast<const char*>(in.p), n);
      in.p += n;
      break;
    }
    case 5:
    case 6:
      PushTable(L, in, depth);
      break;
    case 7: {
      const char* const globals[] = {"game", "emptyObject", "Scenes", "Objects"};
      // The tens of op choose the global: 7 gives game and 17 gives emptyObject.
      lua_getglobal(L, globals[op / 10 % 4]);
      break;
    }
    case 8:
      lua_getglobal(L, "createSprite");
      lua_pushstring(L, op & 16 ? "a/b.png" : "");
      lua_call(L, 1, 1);
      break;
    default:
      lua_pushcfunction(L, Constant);
      break;
  }
}

// Hands a copy of the value to the reader as the only argument of a protected call, so it stands
// at index 1 there and an error from a metamethod ends in CallProtected. The result lives outside
// that call, so it is destroyed normally after an error too.
template <class Out>
void Read(lua_State* L, int value, bool (*reader)(lua_State*, int, Out&)) {
  Out out{};
  lua_pushvalue(L, value);
  CallProtected(
      L,
      [&](lua_State* S) {
        reader(S, 1, out);
        return 0;
      },
      1, 0, nullptr);
}

// ReadLuaObjectList takes its output before the index; this puts the arguments in the order Read
// expects.
bool ReadObjects(lua_State* L, int index, TKesObjRefList& out) { return ReadLuaObjectList(L, out, index); }

TKestraluneGame* Game() {
  // One game and one Lua state serve the whole process. The named scene gives the Scenes table an
  // object to find.
  static TKestraluneGame* db = [] {
    SetLogLevel(-1);  // the refusals are expected; their lines only slow the run
    auto* game = new TKestraluneGame();
    InitLuaState(game, TString(), TString());
    TKesObjRef scene =
        game->CreateObject(schema::table::Scenes, game->GetGameObject(), schema::id::GameSceneLinks, false);
    scene.SetName(u"Shore");
    return game;
  }();
  return db;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Game();
  lua_State* L = GetLuaState();
  TInput in{data, data + size};
  PushValue(L, in, 0);
  // PushValue leaves exactly one value. Its absolute index stays valid while the calls below push
  // more.
  const int value = lua_gettop(L);
  Read<TPoint>(L, value, ReadLuaPoint);
  Read<TRect>(L, value, ReadLuaRect);
  Read<TLanguageText>(L, value, ReadLuaText);
  Read<TSprite>(L, value, ReadLuaSprite);
  Read<TIntList>(L, value, ReadLuaIntList);
  Read<TFloatList>(L, value, ReadLuaFloatList);
  Read<TStringList>(L, value, ReadLuaStringList);
  Read<TBoolList>(L, value, ReadLuaBoolList);
  Read<TPointList>(L, value, ReadLuaPointList);
  Read<TRectList>(L, value, ReadLuaRectList);
  Read<TSpriteList>(L, value, ReadLuaSpriteList);
  Read<TTextList>(L, value, ReadLuaTextList);
  Read<TKesObjRefList>(L, value, ReadObjects);
  // setValue on a field of every kind of the game object, and on the scene.
  const int32_t fields[] = {schema::id::GameDraggableItems,
                            schema::id::GameFadeDelay,
                            schema::id::GameDescription,
                            schema::id::GameIntro,
                            schema::id::GameWindowResolution,
                            schema::id::GameActionTextRect,
                            schema::id::GameFirstScene,
                            schema::id::GameCharacterLinks,
                            schema::id::GameContainers,
                            -5,
                            999999};
  for (const int32_t field : fields) {
    lua_getglobal(L, "game");
    lua_getfield(L, -1, "setValue");
    // Puts the method below the game object, which becomes its first argument, as in
    // game:setValue(field, value). The game is not rebuilt between inputs, so an accepted value is
    // still there for the next one.
    lua_insert(L, -2);
    lua_pushinteger(L, field);
    lua_pushvalue(L, value);
    if (lua_pcall(L, 3, 0, 0) != LUA_OK) lua_pop(L, 1);
  }
  lua_settop(L, 0);
  // Self-referring tables are freed only by the collector, and sprite and object userdata are
  // finalised here as well.
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

}  // namespace fuzz_lua_values
