#pragma once

struct lua_State;

// os.execute and io.popen as the C library's system() and popen() run them
// (/bin/sh -c, the same results), but the program starts with no
// descriptor of the player's beyond the standard three: files and sockets a
// script opened (Lua's io, LuaSocket, curl) stay the player's, as those the
// player opens itself close-on-exec do.
void ReplaceChildProgramStarts(lua_State* L);
