#pragma once
// The functions of the script objects `steam` and `galaxy`. They take no
// self (scripts call them with a dot) and answer nothing when the client or
// the interface they need is missing. Controller, action-set and action
// handles travel as "%llu" strings; an argument may also be the integer
// that getControllerForGamepadIndex gave, read by its 64 bits.
#include <cstdint>
#include <string_view>

#include <lauxlib.h>

// Null-terminated tables for luaL_setfuncs.
const luaL_Reg* SteamScriptFunctions();
const luaL_Reg* GalaxyScriptFunctions();

// Decimal digits only, wrapping modulo 2^64; "" and any other character
// give 0.
uint64_t ParseUInt64(std::string_view text);
