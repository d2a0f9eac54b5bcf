#pragma once
// Debian's Lua 5.3 headers, with C linkage, for the host and its bindings.
#include <cstdint>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
