// What a store-client library answers, through the stand-in libraries of the
// store tests with their answers taken from the input (standin_tape.h): the
// Steam stand-in reads the bytes from the first one's offset on, the Galaxy
// stand-in the rest. Both clients are loaded, started and asked everything
// the player and the script objects ask, with the log formatting every line
// (the console gets none): null and long texts, any bytes, counts beyond the
// buffers, missing interfaces, errors, events at any time. Nothing may
// crash, and no script function may give a table longer than its buffer.
#include <dlfcn.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/log.h"
#include "foundation/log_console.h"
#include "foundation/text/tstring.h"
#include "store/game_client_sdk.h"
#include "store/store_script_functions.h"
#include "store/support/standin_control.h"

namespace {

const std::string kSteam = std::string(KES_STORE_STANDIN_DIR) + "/libsteam_api.so";
const std::string kGalaxy = std::string(KES_STORE_STANDIN_DIR) + "/libGalaxy.so";

// The stand-ins stay loaded for the whole run, so that the clients' own
// loads find the same state.
template <typename Control>
Control Load(const std::string& path, const char* symbol) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "fuzz_client_answers: %s\n", dlerror());
    std::abort();
  }
  auto control = reinterpret_cast<Control>(dlsym(handle, symbol));
  if (control == nullptr) std::abort();
  return control;
}

void MakeObject(lua_State* L, const char* global, const char* metatable, const luaL_Reg* functions) {
  lua_newtable(L);
  luaL_newmetatable(L, metatable);
  luaL_setfuncs(L, functions, 0);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setglobal(L, global);
}

// The script calls; each result that is a table is checked against its
// buffer's size.
struct TCall {
  const char* chunk;
  int32_t largestTable;
};
const TCall kCalls[] = {
    {"return steam.getCurrentGameLanguage()", 0},
    {"return steam.getControllers()", steamlayer::kMaxControllers},
    {"return steam.getControllerForGamepadIndex(0)", 0},
    {"return steam.getGamepadIndexForController('1')", 0},
    {"return steam.activateActionSet('1', '2')", 0},
    {"return steam.getActionSetHandle('menu')", 0},
    {"return steam.getAnalogActionHandle('move')", 0},
    {"return steam.getDigitalActionHandle('jump')", 0},
    {"return steam.getCurrentActionSet('1')", 0},
    {"return steam.getAnalogActionOrigins('1', '2', '3')", steamlayer::kMaxOrigins},
    {"return steam.getDigitalActionOrigins('1', '2', '3')", steamlayer::kMaxOrigins},
    {"return steam.getGlyphForActionOrigin(5)", 0},
    {"return steam.getStringForActionOrigin(5)", 0},
    {"return steam.getAnalogActionData('1', '3')", 0},
    {"return steam.getDigitalActionData('1', '3')", 0},
    {"return steam.getMotionData('1')", 0},
    {"return steam.showBindingPanel('1')", 0},
    {"return galaxy.getCurrentGameLanguage()", 0},
};

void RunScripts(lua_State* L) {
  for (const TCall& call : kCalls) {
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, call.chunk) != LUA_OK) std::abort();
    if (lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK) {
      for (int i = top + 1; i <= lua_gettop(L); ++i) {
        if (lua_type(L, i) == LUA_TTABLE && luaL_len(L, i) > call.largestTable) __builtin_trap();
        // What the scripts would do with a text: use it.
        if (lua_type(L, i) == LUA_TSTRING) (void)WideFromUtf8(lua_tostring(L, i));
      }
    }
    lua_settop(L, top);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSteamStandInFn steamControl = [] {
    // Every line is formatted, none is printed.
    SetLogConsole(nullptr, -1);
    return Load<TSteamStandInFn>(kSteam, kSteamStandInControl);
  }();
  static TGalaxyStandInFn galaxyControl = Load<TGalaxyStandInFn>(kGalaxy, kGalaxyStandInControl);
  if (size > 64 * 1024) return 0;

  const size_t split = size == 0 ? 0 : 1 + size_t(data[0]) * (size - 1) / 256;
  steamControl()->tape.Set(data + (size == 0 ? 0 : 1), split - (size == 0 ? 0 : 1));
  galaxyControl()->tape.Set(data + split, size - split);
  TGalaxySDK::ForgetReportedError();

  lua_State* L = luaL_newstate();
  MakeObject(L, "steam", "Kestralune.TSteam", SteamScriptFunctions());
  MakeObject(L, "galaxy", "Kestralune.TGalaxy", GalaxyScriptFunctions());
  {
    auto holder = std::make_unique<TGameClientSDK>(WideFromUtf8(kSteam.c_str()), WideFromUtf8(kGalaxy.c_str()));
    SetRegisteredGameClientSDK(holder.get());
    TSteamSDK& steam = holder->Steam();
    TGalaxySDK& galaxy = holder->Galaxy();
    galaxy.Init(u"client", u"secret");
    for (int frame = 0; frame < 3; ++frame) {
      steam.RunCallbacks();
      galaxy.ProcessData();
      steam.SetAchievement(u"FIRST");
      steam.GetAchievement(u"FIRST");
      steam.ClearAchievement(u"FIRST");
      steam.SetStat(u"score", 5);
      steam.GetStat(u"score");
      steam.OpenOverlayWebPage(u"https://example.org/");
      steam.DeleteCloudFile(u"savegames/one.sav");
      galaxy.IsReady(frame != 0);
      galaxy.SetAchievement(u"FIRST");
      galaxy.GetAchievement(u"FIRST");
      galaxy.ClearAchievement(u"FIRST");
      galaxy.SetStat(u"score", 5);
      galaxy.GetStat(u"score");
      galaxy.OpenOverlayWebPage(u"https://example.org/");
      RunScripts(L);
    }
    steam.ResetStats(true);
    galaxy.ResetStats();
    SetRegisteredGameClientSDK(nullptr);
  }
  lua_close(L);
  // The stand-ins' records and texts go too, so that the input ends with
  // as much memory in use as it started with (libFuzzer looks for leaks
  // otherwise, which costs a scan of the whole heap).
  steamControl();
  galaxyControl();
  return 0;
}
