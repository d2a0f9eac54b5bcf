#pragma once
// Scripts' file access when the player reads its files over the editor link
// (network files): io.open, dofile, require's first searcher and the file
// methods go through the engine's file layer (TFileHandle), which serves
// relative paths from the editor. Without network files, scripts keep
// Lua's own io, dofile and require.
//
// An engine file is an io-library file object (metatable "FILE*") whose
// stream is a stdio stream over a TFileHandle, so everything of
// the io library that the overrides leave alone (io.read after io.input,
// io.write after io.output, io.close, flush, setvbuf, collection) runs on it
// as on any file.
#include <cstddef>

#include "lua/host/lua_api.h"

// Installs the overrides in the state. A second call changes nothing.
void InstallLuaFileOverrides(lua_State* L);

// Engine files opened by io.open and not yet closed.
size_t OpenEngineFileCount();

// The overrides, as Lua sees them.
int LuaIoOpen(lua_State* L);
int LuaDoFile(lua_State* L);
int LuaModuleSearcher(lua_State* L);
int LuaFileClose(lua_State* L);
int LuaFileLines(lua_State* L);
int LuaFileLineIterator(lua_State* L);
int LuaFileRead(lua_State* L);
int LuaFileSeek(lua_State* L);
int LuaFileWrite(lua_State* L);
int LuaFileGc(lua_State* L);
