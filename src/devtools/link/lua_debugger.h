#pragma once
// The remote Lua debugger: breakpoints, the Lua hook that decides when to
// stop, the stop itself with its paused loop of editor commands, the
// per-frame poll of the link and the report of script errors.
//
// Everything here runs on the thread that runs the game's Lua, the main
// thread. Receiving takes the link's receive mutex, never the log's, so a
// stop does not block other threads that only log.
#include <cstdint>
#include <string>
#include <vector>

#include "lua/host/lua_api.h"

class TEditorLink;

struct TBreakpoint {
  int32_t line = 0;
  std::string source;  // the chunk name, compared byte for byte
};

// "LSET"/"LDEL" payloads: source and line pairs, each followed by ';'.
void AddBreakpoints(const std::string& payload);
void RemoveBreakpoints(const std::string& payload);
const std::vector<TBreakpoint>& GetBreakpoints();
// Positions in GetBreakpoints() of the entries of one line, in order.
std::vector<int32_t> BreakpointPositionsOfLine(int32_t line);
// Empties the table and resets the stepping state (tests and a new run).
void ResetLuaDebugger();

void DebuggerHook(lua_State* L, lua_Debug* ar);
// Empties the stack of the game's Lua state and installs DebuggerHook for
// call, return and line events.
void InstallDebuggerHook();
// Removes whatever hook the game's Lua state has.
void RemoveLuaHook();

// Stops inside the running Lua code until the editor lets it go on;
// `message` is the error text, null for a stop that is not an error.
// Returns at once without a connected link.
void DebuggerBreak(lua_State* L, lua_Debug* ar, const char* message);

// Handles every message waiting on the link; the frame loop calls it first.
void PollEditorLink();
// One message as the poll handles it ("EXIT" ends the process).
void HandlePolledMessage(uint32_t id, const std::string& payload);
// One message of the paused loop that does not end the stop ("LSET",
// "LDEL", "LSRC", "LVAL" on L; any other is dropped).
void HandleStoppedMessage(lua_State* L, uint32_t id, const std::string& payload);

// The Lua host's report of a script error (its reportScriptError hook): the
// stop, unless the remote console is open or a profiler runs, then the
// record in the Lua error list.
void ReportScriptErrorToDebugger(lua_State* L, const char* message);

// The start handshake: hooks the Lua state (unless frame profiling runs),
// sends "INIT" and applies "LSET" until the editor sends "STRT", however
// long that takes. False when the link closed or a quit came first ("EXIT"
// asks the player to end); then start-up goes on without the link.
bool StartEditorHandshake(TEditorLink& link);

// The source of the running Lua function as the hooks track it.
const std::string& GetDebuggerCurrentSource();
void SetDebuggerCurrentSource(const std::string& source);

// True while the editor's remote console is open.
bool IsRemoteConsoleOn();

// Fills the Lua host's hooks of the debugger and the profiler.
void InstallLuaDebuggerHooks();
void RemoveLuaDebuggerHooks();
