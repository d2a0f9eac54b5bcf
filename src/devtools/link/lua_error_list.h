#pragma once
// The Lua script errors seen while the game runs, each with a snapshot of
// the stack, for the developer tool window; and the engine's Lua message
// handler that fills it.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "lua/host/lua_api.h"

struct TLuaStackFrame {
  std::string source;
  int32_t line = -1;
  std::string name;
  std::vector<std::string> upvalues;  // "name value"
  std::vector<std::string> locals;
};

struct TLuaErrorRecord {
  // Level 0 first. A deep stack (a stack overflow) keeps its top and bottom
  // levels, with one frame between them that says how many were left out.
  std::vector<TLuaStackFrame> frames;
  std::string message;  // empty unless a string or number
  std::string context;
  int32_t hiddenLevels = 0;  // the levels that frame stands for
};

constexpr size_t kKeptLuaErrors = 1000;
// The levels a deep stack keeps at its top and at its bottom.
constexpr int32_t kLuaErrorTopLevels = 10;
constexpr int32_t kLuaErrorBottomLevels = 11;

// Main thread only.
std::deque<TLuaErrorRecord>& LuaErrorRecords();
// Records the error on top of L's stack; the stack is left as found.
void RecordLuaError(lua_State* L);

// A Lua message handler: records the error (only for the game's state on
// the main thread; any other state or thread only logs), logs the message
// and a traceback at Info, and returns the error value.
int EngineLuaErrorHandler(lua_State* L);
