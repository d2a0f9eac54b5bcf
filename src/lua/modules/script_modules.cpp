#include "lua/modules/script_modules.h"

#include <lauxlib.h>
#include <lfs.h>
#include <lualib.h>

#include "foundation/log.h"
#include "lua/modules/curl_module.h"
#include "lua/modules/graphics_module.h"

extern "C" int luaopen_rex_pcre2(lua_State* L);

namespace {

// Calls an opener as Lua would, protected; its results are dropped.
void CallOpener(lua_State* L, lua_CFunction opener, const char* name) {
  const int top = lua_gettop(L);
  lua_pushcfunction(L, opener);
  lua_pushstring(L, name);
  if (lua_pcall(L, 1, LUA_MULTRET, 0) != LUA_OK) {
    KES_LOG(kLogError, "Script module %s could not be opened: %s", name, lua_tostring(L, -1));
  }
  lua_settop(L, top);
}

}  // namespace

lua_CFunction DefaultGraphicsOpener() { return &OpenGraphicsModule; }

TScriptModuleHooks& ScriptModuleHooks() {
  static TScriptModuleHooks hooks;
  return hooks;
}

void OpenScriptModules(lua_State* L) {
  if (!L) return;
  if (ScriptModuleHooks().openGraphics) {
    CallOpener(L, ScriptModuleHooks().openGraphics, "graphics");
  } else {
    KES_LOG(kLogInfo, "Script module graphics is left out: its opener is not built.");
  }
  // utf8 is Lua's own and already open; the opener is called as the
  // module list orders it.
  CallOpener(L, luaopen_utf8, "utf8");
  // curl sets its global itself.
  CallOpener(L, OpenCurlModule, "curl");
  // rex_pcre2 is offered under the name scripts require.
  const int top = lua_gettop(L);
  if (lua_getglobal(L, "package") == LUA_TTABLE && lua_getfield(L, -1, "preload") == LUA_TTABLE) {
    lua_pushcfunction(L, luaopen_rex_pcre2);
    lua_setfield(L, -2, "rex_pcre");
  }
  lua_settop(L, top);
  // lfs sets its global itself.
  CallOpener(L, luaopen_lfs, "lfs");
}
