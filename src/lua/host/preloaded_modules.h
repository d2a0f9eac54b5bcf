#pragma once
// The Lua modules of LuaSocket that scripts get by require without a search:
// their texts are compiled when first required. The native halves
// (socket.core, mime.core) are registered beside them by InitLuaState.
#include <cstddef>

#include "lua/host/lua_api.h"

struct TPreloadedModule {
  const char* name;       // the package.preload key
  const char* chunkName;  // the name the text is compiled under
  const char* file;       // below the Lua module folder; null for an empty text
};

// Every module in the order it is added.
const TPreloadedModule* PreloadedModules(size_t& count);

// Adds one loader per module to the package.preload table at `preloadIndex`.
void AddPreloadedModules(lua_State* L, int preloadIndex);

// The folder the module texts are read from; tests point it elsewhere.
const char* GetLuaModuleDir();
void SetLuaModuleDir(const char* dir);
