#pragma once
// The running Lua stack as text: the debugger's stop report ("LSTA"), a call
// tracer hook that logs an indented trace, and a script-level hook that
// tracks the running source.
#include <cstdint>
#include <string>

#include "lua/host/lua_api.h"

// A string field of the link's payloads: the byte count, ';', the bytes, ';'.
std::string LinkStringField(const std::string& text);

struct TStackReport {
  std::string payload;
  int32_t levels = 0;  // stack levels found, without the context record
};

// The message (null: not an error), one record per stack level from level
// 0 outward, then the script context record when a context is set. `ar` is
// working space. The stack is left as found.
TStackReport BuildStackReport(lua_State* L, lua_Debug* ar, const char* message);

// Logs calls, returns and lines with the stack depth as indentation (at
// most 29 blanks). Nothing installs it but InstallCallTraceHook.
void CallTraceHook(lua_State* L, lua_Debug* ar);
void InstallCallTraceHook();

// A hook for debug.sethook (event name, line): keeps the debugger's running
// source on call events and dumps the levels' debug.getinfo on line 29 of
// "timer". Not registered anywhere.
int ScriptDebugHook(lua_State* L);
