#pragma once
// The script modules opened into the Lua state at start-up: graphics
// (graphics_module.h), utf8, curl (curl_module.h), rex_pcre (PCRE2, offered to scripts
// under require "rex_pcre") and lfs.
#include "lua/host/lua_api.h"

lua_CFunction DefaultGraphicsOpener();

struct TScriptModuleHooks {
  // The graphics module's opener (OpenGraphicsModule); tests may put another
  // in its place, null leaves graphics out with one line.
  lua_CFunction openGraphics = DefaultGraphicsOpener();
};

TScriptModuleHooks& ScriptModuleHooks();

// Calls the openers in order; what they return is dropped.
void OpenScriptModules(lua_State* L);
