// Every script command called with Lua values built from the input bytes
// (edge numbers, strings that name objects or nothing, nested and cyclic
// tables, flags tables with declared and unknown keys, tables whose
// metamethods raise, object and foreign userdata) over the fixture game,
// with display services that only answer. Nothing may crash, leak, hang or
// leave the stack changed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/log.h"
#include "lua/commands/command_registration.h"
#include "lua/commands/command_registry.h"
#include "lua/host/lua_host.h"
#include "lua/modules/script_game_services.h"
#include "../../tests/lua/support/recording_script_services.h"
#include "objectmodel/project_reader.h"
#include "render/script_render_state.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/running_animations.h"
#include "schema/game_database.h"

namespace fuzz_script_commands {

// Reads past the end give 0, and Raw fills missing bytes with zeros, so any input is long enough
// for every command.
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

// The nested value under flags or reset may be a table again, built from these same keys.
const char* const kKeys[] = {"flags", "reset", "r", "x", "y", "width", "height", "path", "text", "unknown"};
const char* const kStrings[] = {"",
                                "(9,3)",
                                "(0,1)",
                                "Animations[Key]",
                                "Actions[Use]",
                                "Scenes[No]",
                                "(-1,-1)",
                                "platform",
                                "display_resolution",
                                "Objects[Door].ObjectAnimations[Door swings]",
                                "system_language",
                                "(99999,1)"};
// 2147483648 and -2147483649 lie one step outside the 32-bit range on either side, the 3.7 pair
// shows how fractions are cut, and the two divisions give infinity and NaN.
const double kNumbers[] = {0.0, -0.0, 3.7, -3.7, 2147483648.0, -2147483649.0, 1e300, -1e300, 1.0 / 0.0, 0.0 / 0.0};

int Raising(lua_State* L) { return luaL_error(L, "raised by a metamethod"); }

void PushValue(lua_State* L, TInput& in, int depth);

void PushTable(lua_State* L, TInput& in, int depth) {
  const int entries = in.Byte() % 10;
  lua_createtable(L, 0, 0);
  for (int i = 0; i < entries; ++i) {
    const uint8_t keyKind = in.Byte();
    if (keyKind % 3 == 0) {
      lua_pushstring(L, kKeys[keyKind / 3 % (sizeof kKeys / sizeof kKeys[0])]);
    } else if (keyKind % 3 == 1) {
      lua_pushinteger(L, keyKind % 20);
    } else {
      lua_pushvalue(L, -1);  // the table itself as a key
    }
    PushValue(L, in, depth + 1);
    // NaN is the one number unequal to itself. lua_rawset raises an error for a nil or NaN key,
    // and no protected call surrounds this code, so such a pair is dropped.
    if (lua_isnil(L, -2) || (lua_type(L, -2) == LUA_TNUMBER && lua_tonumber(L, -2) != lua_tonumber(L, -2))) {
      lua_pop(L, 2);
      continue;
    }
    lua_rawset(L, -3);
  }
  const uint8_t meta = in.Byte();
  if (meta % 4 == 0) {
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, Raising);
    // Only one metamethod raises per table: meta 16 has the bit set and gives __index, meta 4
    // gives __len. At the end of the input meta is 0, so an empty table there raises when its
    // length is asked.
    lua_setfield(L, -2, meta & 16 ? "__index" : "__len");
    lua_setmetatable(L, -2);
  } else if (meta % 4 == 1) {
    lua_pushvalue(L, -1);
    // The slot varies from 1 to 3, so the cycle may sit behind a hole: meta 1 stores the table at
    // 1, 5 at 2 and 9 at 3.
    lua_rawseti(L, -2, 1 + meta / 4 % 3);  // a cycle
  }
}

void PushValue(lua_State* L, TInput& in, int depth) {
  // Beyond depth 5 each value is nil and takes no byte, which bounds the recursion.
  const uint8_t op = depth > 5 ? 0 : in.Byte();
  switch (op % 11) {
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
      // The remainder by 11 chose this case, and the quotient chooses the entry: op 25 is case 3
      // with quotient 2, so 3.7.
      lua_pushnumber(L, kNumbers[op / 11 % (sizeof kNumbers / sizeof kNumbers[0])]);
      break;
    case 4:
      lua_pushnumber(L, in.Raw<double>());
      break;
    case 5:
      // Here op 5 gives the empty string and op 16 the text (9,3).
      lua_pushstring(L, kStrings[op / 11 % (sizeof kStrings / sizeof kStrings[0])]);
      break;
    case 6:
    case 7:
      PushTable(L, in, depth);
      break;
    case 8: {
      const char* const globals[] = {"game", "emptyObject", "Scenes", "Objects", "Animations", "Actions"};
      lua_getglobal(L, globals[op / 11 % 6]);
      break;
    }
    case 9:
      lua_getglobal(L, "io");
      // An open file from Lua's own library: a command that expects an object must look at more
      // than the type userdata.
      lua_getfield(L, -1, "stdout");
      lua_remove(L, -2);
      break;  // foreign userdata
    default: {
      const size_t length = in.Byte() % 16;
      const size_t n = static_cast<size_t>(in.end - in.p) < length ? static_cast<size_t>(in.end - in.p) : length;
      lua_pushlstring(L, reinterpret_cast<const char*>(in.p), n);
      in.p += n;
      break;
    }
  }
}

// The recorded calls are dropped after each input; only the answers matter.
luatest::TRecordingScriptServices& Display() {
  // Static because Game installs a pointer to it that stays in use for the whole process.
  static luatest::TRecordingScriptServices display;
  return display;
}

TKestraluneGame* Game() {
  static TKestraluneGame* db = [] {
    SetLogLevel(-1);  // the refusals are expected; their lines only slow the run
    auto* game = new TKestraluneGame();
    // Without the variable the fixture is looked up relative to the working directory.
    const char* dir = std::getenv("KES_FUZZ_FIXTURE");
    const std::string path = std::string(dir ? dir : "tests/data") + "/game_fixture.xml";
    // The game is loaded before the commands are registered on it, and the display services are in
    // place before any command can run.
    game->Load(TString::ConstructFromUtf8(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr);
    RegisterScriptCommands(game, TString(), TString(), TString());
    InstallScriptGameServices(&Display());
    // startDefaultBrowser finds no opener to start.
    setenv("PATH", "/nonexistent", 1);
    return game;
  }();
  return db;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Game();
  lua_State* L = GetLuaState();
  size_t count = 0;
  // The names come from the registry, so a newly registered command is called without a change
  // here. The two object commands are added by hand, which is why the loop runs to count + 2.
  const char* const* names = RegisteredCommandNames(count);
  const char* const objectCommands[] = {"getObject", "getTime"};
  TInput in{data, data + size};
  const int top = lua_gettop(L);
  for (size_t i = 0; i < count + 2; ++i) {
    const char* name = i < count ? names[i] : objectCommands[i - count];
    lua_getglobal(L, name);
    // All commands draw on the same bytes in turn. Once these run out the count is 0, and the
    // remaining commands are called without arguments.
    const int args = in.Byte() % 4;
    for (int a = 0; a < args; ++a) PushValue(L, in, 0);
    // A failure leaves one message, and a success leaves as many results as the command returns;
    // the lua_settop that follows clears these for the next command.
    if (lua_pcall(L, args, LUA_MULTRET, 0) != LUA_OK) lua_pop(L, 1);
    lua_settop(L, top);
  }
  if (lua_gettop(L) != top) std::abort();
  // Commands may have started actions and animations, which outlive the Lua call; they are deleted
  // so that the next input does not inherit them.
  DeleteAllActions();
  DeleteAllAnimations();
  // shaderSetOptions may add a configuration per input.
  renderPassLists.clear();
  Display().calls.clear();
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

}  // namespace fuzz_script_commands
