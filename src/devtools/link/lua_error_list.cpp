/*
 * Runs as a Lua message handler while the failed stack still stands, and copies that stack into a
 * record of plain strings that outlives it. The handler first decides whether the state is the
 * game's; only then are the levels walked for source, line, name, upvalues and locals. Logging the
 * message and a traceback comes last.
 */
#include "devtools/link/lua_error_list.h"

#include <string>
#include <thread>

#include "devtools/link/lua_value_text.h"
#include "devtools/link/stack_report.h"
#include "foundation/log.h"
#include "lua/host/lua_host.h"

namespace {

// Static initialisation runs on the thread that starts the process.
const std::thread::id processThread = std::this_thread::get_id();

// Expects the value on top of the stack and leaves it there. An upvalue x holding 3 gives "x
// 3.000000".
std::string Entry(lua_State* L, const char* name) {
  return std::string(name != nullptr ? name : "") + " " + LuaValueToText(L, -1, true).ToStdString();
}

// Compares main threads, not L itself, so an error inside a coroutine of the game still counts.
// The thread test comes first, so another thread returns before it reads the game's state.
bool IsGameState(lua_State* L) {
  if (std::this_thread::get_id() != processThread) return false;
  lua_State* game = GetLuaState();
  if (game == nullptr) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  const bool same = lua_tothread(L, -1) == game;
  lua_pop(L, 1);
  return same;
}

}  // namespace

std::deque<TLuaErrorRecord>& LuaErrorRecords() {
  static std::deque<TLuaErrorRecord> records;
  return records;
}

namespace {

void RecordFrame(lua_State* L, int level, TLuaErrorRecord& record) {
  lua_Debug ar;
  if (!lua_checkstack(L, 3) || !lua_getstack(L, level, &ar)) return;
  const int top = lua_gettop(L);
  TLuaStackFrame& frame = record.frames.emplace_back();
  // The 'f' pushes the function itself, which lua_getupvalue needs below; the final lua_settop
  // removes it.
  lua_getinfo(L, "lnSf", &ar);
  frame.source = ar.source != nullptr ? ar.source : "";
  frame.line = ar.currentline;
  if (ar.name != nullptr) frame.name = ar.name;
  const int function = lua_gettop(L);
  for (int n = 1;; ++n) {
    const char* name = lua_getupvalue(L, function, n);
    if (name == nullptr) break;
    frame.upvalues.push_back(Entry(L, name));
    lua_pop(L, 1);
  }
  for (int n = 1;; ++n) {
    const char* name = lua_getlocal(L, &ar, n);
    if (name == nullptr) break;
    frame.locals.push_back(Entry(L, name));
    lua_pop(L, 1);
  }
  lua_settop(L, top);
}

}  // namespace

void RecordLuaError(lua_State* L) {
  if (L == nullptr) return;
  std::deque<TLuaErrorRecord>& records = LuaErrorRecords();
  while (records.size() > kKeptLuaErrors) records.pop_front();
  TLuaErrorRecord& record = records.emplace_back();
  if (lua_gettop(L) > 0 && lua_isstring(L, -1)) record.message = lua_tostring(L, -1);
  const int levels = LuaStackLevels(L);
  // Up to 21 levels are kept whole. With 25, levels 0 to 9 come first, then one frame for the 4
  // hidden ones, then levels 14 to 24.
  if (levels <= kLuaErrorTopLevels + kLuaErrorBottomLevels) {
    for (int level = 0; level < levels; ++level) RecordFrame(L, level, record);
  } else {
    for (int level = 0; level < kLuaErrorTopLevels; ++level) RecordFrame(L, level, record);
    record.hiddenLevels = levels - kLuaErrorTopLevels - kLuaErrorBottomLevels;
    TLuaStackFrame& between = record.frames.emplace_back();
    between.source = "... " + std::to_string(record.hiddenLevels) + " levels not shown ...";
    for (int level = levels - kLuaErrorBottomLevels; level < levels; ++level) RecordFrame(L, level, record);
  }
  const char* context = GetCurrentScriptContext();
  if (context != nullptr) record.context = context;
}

int EngineLuaErrorHandler(lua_State* L) {
  // Guarantees a value to log and return, even on an empty stack.
  if (lua_gettop(L) == 0) lua_pushnil(L);
  const int value = lua_gettop(L);
  // The list belongs to the main thread's game state; the script editor's
  // worker runs its own state on its own thread and only logs.
  if (IsGameState(L)) RecordLuaError(L);
  if (!lua_checkstack(L, 4)) return 1;
  KES_LOG(kLogInfo, "%s", luaL_tolstring(L, value, nullptr));
  lua_pop(L, 1);
  lua_getglobal(L, "debug");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    // Protected, so an error inside traceback does not escape the handler.
    if (lua_pcall(L, 0, 1, 0) == LUA_OK && lua_isstring(L, -1)) KES_LOG(kLogInfo, "%s", lua_tostring(L, -1));
  }
  lua_settop(L, value);
  return 1;
}
