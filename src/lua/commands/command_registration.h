#pragma once
// Brings the script side of the player up: the script system, the script
// modules and every built-in command as a Lua global with its syntax.
#include "foundation/text/tstring.h"
#include "lua/host/lua_api.h"

class TKestralune;

void RegisterScriptCommands(TKestralune* database, const TString& userConfigDir, const TString& dataDir,
                            const TString& userLogDir);
// getObject and getTime, while the Lua state is set up (the host's hook).
void RegisterObjectCommands(lua_State* L);
// The Lua names the player registers, in registration order.
const char* const* RegisteredCommandNames(size_t& count);
