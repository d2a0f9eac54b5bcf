#pragma once
// A short text of a Lua value for the debugger's reports and the error list:
// tables one level deep, cut short once their text reaches 100 bytes.
#include <cstdint>

#include "foundation/text/tstring.h"
#include "lua/host/lua_api.h"

// The value at `index` of the player's Lua state; the stack is left as found.
TString LuaValueToText(int32_t index, bool expandTables);
TString LuaValueToText(lua_State* L, int32_t index, bool expandTables);
