// obj:to with arguments and options tables from the input (field names of
// every kind, unknown and prefixed names, number keys, strings, point
// tables, tables whose metamethods raise), the started tweens then stepped.
// Nothing may crash, leak or hang, and no raise may leave a handle behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "effects/tweens/field_tween.h"
#include "effects/tweens/lua_object_tween.h"
#include "foundation/log.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/lua_host.h"
#include "schema/game_database.h"

namespace fuzz_object_to {

// A cursor over the fuzzer's bytes that every builder below draws from in turn. p never passes
// end, and a read past the last byte gives zeros, so even an empty input still yields a full set
// of arguments.
struct TInput {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t Byte() { return p < end ? *p++ : 0; }
  template <class T>
  T Raw() {
    T value{};
    // Near the end only the bytes that are left get copied: with 3 left, an int64_t takes those 3
    // and its other 5 stay zero from value{}.
    const size_t n = static_cast<size_t>(end - p) < sizeof(T) ? static_cast<size_t>(end - p) : sizeof(T);
    std::memcpy(&value, p, n);
    p += n;
    return value;
  }
};

class TTweenList : public IFieldTweenSink {
 public:
  void AddFieldTween(const TFieldTween& tween) override {
    // The reference check in the entry point counts only stored tweens, so one dropped here must
    // not keep its reference.
    if (running.size() < 64) running.push_back(tween);
  }
  std::vector<TFieldTween> running;
};

// PushOptions picks from these 11 names by key / 4 % 11: a key byte of 45 gives 11 % 11 = 0, the
// first name.
const char* const kNames[] = {"GameFadeDelay",
                              "KGameFadeDelay",
                              "GameScrollPosition",
                              "KGameScrollPosition",
                              "GameDescription",
                              "GameFirstScene",
                              "GameWindowResolution",
                              "NoSuchField",
                              "K",
                              "",
                              "x"};

int Raising(lua_State* L) { return luaL_error(L, "raised by a metamethod"); }

// Pushes exactly one value whichever case is taken; the callers' stack indexes and the argument
// count of lua_pcall depend on that.
void PushNumberish(lua_State* L, TInput& in) {
  switch (in.Byte() % 4) {
    case 0:
      lua_pushinteger(L, in.Raw<int64_t>());
      break;
    case 1:
      lua_pushnumber(L, in.Raw<double>());
      break;
    case 2: {
      const size_t length = in.Byte() % 12;
      // The length byte asks for 0 to 11 characters, cut to what the input still holds.
      const size_t n = static_cast<size_t>(in.end - in.p) < length ? static_cast<size_t>(in.end - in.p) : length;
      lua_pushlstring(L, reinterpret_cast<const char*>(in.p), n);
      in.p += n;
      break;
    }
    default:
      lua_pushboolean(L, 1);
      break;
  }
}

// The bits of shape choose the parts: 1 sets x, 2 sets y, 4 adds the raising metatable. Lua
// consults __index only for absent keys, so shape 5 raises when y is read, while shape 7 has both
// fields and raises on neither.
void PushPointTable(lua_State* L, TInput& in) {
  lua_createtable(L, 0, 2);
  const uint8_t shape = in.Byte();
  if (shape & 1) {
    PushNumberish(L, in);
    lua_setfield(L, -2, "x");
  }
  if (shape & 2) {
    PushNumberish(L, in);
    lua_setfield(L, -2, "y");
  }
  if (shape & 4) {
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, Raising);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
  }
}

void PushOptions(lua_State* L, TInput& in) {
  const int entries = in.Byte() % 8;
  lua_createtable(L, 0, entries);
  for (int i = 0; i < entries; ++i) {
    const uint8_t key = in.Byte();
    // One key in four is a number from 0 to 63: byte 7 becomes the key 1.
    if (key % 4 == 3) {
      lua_pushinteger(L, key / 4);
    } else {
      lua_pushstring(L, kNames[key / 4 % (sizeof kNames / sizeof kNames[0])]);
    }
    if (in.Byte() % 2) {
      PushPointTable(L, in);
    } else {
      PushNumberish(L, in);
    }
    // The key is a string or an integer, never nil or NaN, which Lua would refuse with an error
    // outside the protected call. A repeated key replaces the earlier value.
    lua_rawset(L, -3);
  }
}

// The database and its Lua state are made once and serve every input, so the entry point has to
// leave the stack, the sink and the tween list as it found them.
TKestraluneGame* Game() {
  static TKestraluneGame* db = [] {
    SetLogLevel(-1);  // the refusals are expected; their lines only slow the run
    auto* game = new TKestraluneGame();
    InitLuaState(game, TString(), TString());
    SetUpEffectsGlobals();
    return game;
  }();
  return db;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TKestraluneGame* db = Game();
  lua_State* L = GetLuaState();
  TTweenList list;
  SetFieldTweenSink(&list);
  TKesObjRef game = db->GetGameObject();
  // Read once the game handle is held, so whatever that handle adds is on both sides of the later
  // comparison.
  const int32_t references = game->GetRefCount();
  TInput in{data, data + size};

  lua_getglobal(L, "game");
  lua_getfield(L, -1, "to");
  // Puts the function below the object, the order lua_pcall needs: to, game, duration, options,
  // extras.
  lua_insert(L, -2);
  PushNumberish(L, in);  // duration
  PushOptions(L, in);
  const int extra = in.Byte() % 4;
  for (int i = 0; i < extra; ++i) PushNumberish(L, in);
  // The object, the duration and the options make 3 arguments, plus 0 to 3 extras. A failed call
  // leaves one error message, which is popped.
  if (lua_pcall(L, 2 + 1 + extra, 0, 0) != LUA_OK) lua_pop(L, 1);

  // Each stored tween accounts for one reference: two tweens mean the count must be up by exactly
  // 2, and a raise that started none must leave it unchanged.
  if (game->GetRefCount() != references + static_cast<int32_t>(list.running.size())) {
    std::fprintf(stderr, "object references: %d before, %d after, %zu tweens\n", references, game->GetRefCount(),
                 list.running.size());
    std::abort();
  }
  for (int frame = 0; frame < 4 && !list.running.empty(); ++frame) {
    // Each tween draws its own byte, for a step of 0 to 1020, and goes once Step returns false.
    // Spent input gives steps of 0, so the limit of 4 frames is what ends the loop.
    std::erase_if(list.running, [&](TFieldTween& t) { return !t.Step(static_cast<float>(in.Byte()) * 4); });
  }
  list.running.clear();
  // The list is a local, so the sink must not point at it after the return.
  SetFieldTweenSink(nullptr);
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

}  // namespace fuzz_object_to
