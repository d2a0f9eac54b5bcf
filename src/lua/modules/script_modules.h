#pragma once
// The script modules opened into the Lua state at start-up: graphics
// (graphics_module.h), utf8, curl (curl_module.h), rex_pcre (PCRE2, offered to scripts
// under require "rex_pcre") and lfs.
#include <lauxlib.h>

#include "lua/host/lua_api.h"

lua_CFunction DefaultGraphicsOpener();

struct TScriptModuleHooks {
  // The graphics module's opener (OpenGraphicsModule); tests may put another
  // in its place, null leaves graphics out with one line.
  lua_CFunction openGraphics = DefaultGraphicsOpener();
  // The store clients' functions of the `steam` and `galaxy` globals
  // (null-terminated); null leaves those tables empty.
  const luaL_Reg* (*steamFunctions)() = nullptr;
  const luaL_Reg* (*galaxyFunctions)() = nullptr;
};

TScriptModuleHooks& ScriptModuleHooks();

// Calls the openers in order; what they return is dropped.
void OpenScriptModules(lua_State* L);
