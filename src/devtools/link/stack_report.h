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
  int32_t levels = 0;        // stack levels found, without the context record
  int32_t hiddenLevels = 0;  // of those, the ones without a record of their own
};

// The message (null: not an error), one record per stack level from level
// 0 outward, then the script context record when a context is set. `ar` is
// working space. The stack is left as found. A deep stack (a Lua stack
// overflow has some 200,000 levels) gives records only for the levels a
// person reads: the top kStackReportTopLevels and the bottom
// kStackReportBottomLevels, with a pseudo level between them whose source
// says how many are not shown ("... <n> levels not shown ...", no name,
// line -1, no variables). Its cost grows with the depth, not its square.
TStackReport BuildStackReport(lua_State* L, lua_Debug* ar, const char* message);
constexpr int32_t kStackReportTopLevels = 10;
constexpr int32_t kStackReportBottomLevels = 11;

// The number of levels on L's stack, with a number of lua_getstack probes
// that grows with the logarithm of the depth (each probe walks down from
// the top, so counting level by level is quadratic).
int32_t LuaStackLevels(lua_State* L);

// Logs calls, returns and lines with the stack depth as indentation (at
// most 29 blanks). Nothing installs it but InstallCallTraceHook.
void CallTraceHook(lua_State* L, lua_Debug* ar);
void InstallCallTraceHook();

// A hook for debug.sethook (event name, line): keeps the debugger's running
// source on call events and dumps the levels' debug.getinfo on line 29 of
// "timer". Not registered anywhere.
int ScriptDebugHook(lua_State* L);
