#pragma once
// The curl script module over libcurl, with the luacurl interface games use:
// curl.new() gives a handle with setopt (the OPT_ constants, header lists,
// the write, read, header and progress functions with their DATA values),
// perform (true, or nil, message and code), getinfo (the INFO_ constants),
// close and the garbage collector's close; curl.escape and curl.unescape.
//
// The callbacks run protected: a raise inside one ends the transfer and
// perform reports it; no Lua error ever jumps through libcurl's frames.
#include "lua/host/lua_api.h"

// Sets the global curl and leaves the module table on the stack.
int OpenCurlModule(lua_State* L);
