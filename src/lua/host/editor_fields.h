#pragma once
// The field look-ups of the script editor's Lua binding table. The editor
// answers them from the project it edits; the player has no project open,
// so each returns no values.
#include "lua/host/lua_api.h"

int FieldByName(lua_State* L);
int FieldsForId(lua_State* L);
int FieldForId(lua_State* L);
int FieldsOfKesObj(lua_State* L);

// The four as entries for luaL_setfuncs, ended by a null entry.
extern const luaL_Reg kEditorFieldFunctions[];
