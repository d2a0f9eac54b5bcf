/*
 * Describes a Lua stack as text, for the editor and for the log. BuildStackReport measures the
 * depth, then writes the message and one record per level as length-prefixed fields, leaving out
 * the middle of a deep stack. Two separate tracers log execution: CallTraceHook is a C hook, while
 * ScriptDebugHook takes its event and line as Lua arguments and also keeps the debugger's current
 * source up to date.
 */
#include "devtools/link/stack_report.h"

#include <algorithm>
#include <cstring>

#include "devtools/link/lua_debugger.h"
#include "devtools/link/lua_value_text.h"
#include "foundation/log.h"
#include "lua/host/lua_host.h"
#include "lua/host/script_guard.h"

namespace {

// The indentation buffer is one byte longer, for the terminator.
constexpr int32_t kMaxTraceIndent = 29;

// Every length counts the bytes written, so the editor's reader stays in
// step even when a text is not valid UTF-8.
std::string VariableRecord(lua_State* L, const char* name) {
  // Reads the value on top and leaves it there. A variable x holding true gives "1;x;1;1;1;":
  // name, type number, then value text, where a boolean's type is 1.
  const std::string value = LuaValueToText(L, -1, true).ToStdString();
  return LinkStringField(name != nullptr ? name : "") + std::to_string(lua_type(L, -1)) + ";" +
         LinkStringField(value);
}

}  // namespace

// "ab" becomes "2;ab;" and an empty text "0;;". The length lets a text contain ';' itself.
std::string LinkStringField(const std::string& text) { return std::to_string(text.size()) + ";" + text + ";"; }

// Doubles a probe until a level is missing, then bisects, so a deep stack needs few lookups. With
// 6 levels, 1, 2 and 4 exist and 8 does not; then 6 fails, 5 exists, and the result is 6.
int32_t LuaStackLevels(lua_State* L) {
  lua_Debug ar;
  if (!lua_getstack(L, 0, &ar)) return 0;
  int32_t known = 0;  // a level that exists
  int32_t beyond = 1;
  while (lua_getstack(L, beyond, &ar)) {
    known = beyond;
    // Stops before another doubling could overflow int32.
    if (beyond > (1 << 29)) return beyond + 1;
    beyond *= 2;
  }
  // Throughout, known exists and beyond does not; the loop ends when they are neighbours.
  while (known + 1 < beyond) {
    const int32_t middle = known + (beyond - known) / 2;
    if (lua_getstack(L, middle, &ar)) {
      known = middle;
    } else {
      beyond = middle;
    }
  }
  return known + 1;
}

namespace {

// The record of one level, when lua_getstack finds it.
bool AppendLevelRecord(lua_State* L, lua_Debug* ar, int32_t level, std::string& payload) {
  if (!lua_checkstack(L, 3) || !lua_getstack(L, level, ar)) return false;
  const int top = lua_gettop(L);
  lua_getinfo(L, "lnSf", ar);
  payload += LinkStringField(ar->source != nullptr ? ar->source : "");
  payload += LinkStringField(ar->name != nullptr ? ar->name : "");
  payload += std::to_string(ar->currentline) + ";";
  const int function = lua_gettop(L);
  // Collected apart from the payload, because the byte length of the whole block has to be written
  // before it.
  std::string variables;
  for (int n = 1;; ++n) {
    const char* name = lua_getupvalue(L, function, n);
    if (name == nullptr) break;
    variables += VariableRecord(L, name);
    lua_pop(L, 1);
  }
  payload += LinkStringField(variables);
  variables.clear();
  for (int n = 1;; ++n) {
    const char* name = lua_getlocal(L, ar, n);
    if (name == nullptr) break;
    variables += VariableRecord(L, name);
    lua_pop(L, 1);
  }
  payload += LinkStringField(variables);
  lua_settop(L, top);
  return true;
}

}  // namespace

// Overwrites ar while walking. The levels field holds the full depth, not the number of records
// written; a null L gives the message alone.
TStackReport BuildStackReport(lua_State* L, lua_Debug* ar, const char* message) {
  TStackReport report;
  report.payload = LinkStringField(message != nullptr ? message : "");
  if (L == nullptr) return report;
  const int32_t levels = LuaStackLevels(L);
  report.levels = levels;
  const bool deep = levels > kStackReportTopLevels + kStackReportBottomLevels;
  const int32_t topEnd = deep ? kStackReportTopLevels : levels;
  for (int32_t level = 0; level < topEnd; ++level) AppendLevelRecord(L, ar, level, report.payload);
  if (deep) {
    report.hiddenLevels = levels - kStackReportTopLevels - kStackReportBottomLevels;
    // Has the same fields as a real level: the text as source, an empty name, line -1, no upvalues
    // and no locals. The context record below follows the same shape.
    report.payload += LinkStringField("... " + std::to_string(report.hiddenLevels) + " levels not shown ...") +
                      "0;;-1;0;;0;;";
    for (int32_t level = levels - kStackReportBottomLevels; level < levels; ++level)
      AppendLevelRecord(L, ar, level, report.payload);
  }
  const char* context = GetCurrentScriptContext();
  if (context != nullptr && *context != '\0') {
    report.payload += LinkStringField(std::string("#") + context) + "0;;-1;0;;0;;";
  }
  return report;
}

void CallTraceHook(lua_State* L, lua_Debug* ar) {
  // Kept between events, so line events print at the depth set by the last call or return.
  static char indentation[kMaxTraceIndent + 1] = "";
  if (ar->event == LUA_HOOKCALL || ar->event == LUA_HOOKRET) {
    lua_getinfo(L, "lnS", ar);
    const int32_t count = LuaStackLevels(L);
    const bool isC = std::strcmp(ar->what, "C") == 0;
    // A returning function is still on the stack, so one less is its caller's depth. At 3 levels a
    // Lua call prints "{" after 3 blanks; its return uses 2 blanks plus the space in " }", which
    // lines the braces up. C calls print no braces and stay at the caller's depth.
    const int32_t wanted = (isC || ar->event == LUA_HOOKRET) ? count - 1 : count;
    const int32_t blanks = std::clamp(wanted, 0, kMaxTraceIndent);
    std::memset(indentation, ' ', size_t(blanks));
    indentation[blanks] = '\0';
    if (ar->event == LUA_HOOKCALL) {
      KES_LOG(kLogInfo, "%s%s %s %s %d %s", indentation, "call ", ar->source ? ar->source : "", ar->what ? ar->what : "",
              int32_t(ar->currentline), ar->name ? ar->name : "");
      if (!isC) KES_LOG(kLogInfo, "%s{", indentation);
    } else if (!isC) {
      KES_LOG(kLogInfo, "%s }", indentation);
    }
  } else if (ar->event == LUA_HOOKLINE) {
    KES_LOG(kLogInfo, "%s%d", indentation, int32_t(ar->currentline));
  }
}

void InstallCallTraceHook() {
  lua_State* L = GetLuaState();
  if (L == nullptr) return;
  // Discards whatever is on the game's stack, so don't call this while values there are still
  // needed.
  lua_settop(L, 0);
  SetLuaToolHook(L, CallTraceHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE);
}

namespace {

// debug.getinfo(level, what) through a protected call; true with the table
// on top, false (nothing pushed) when the level is unknown or it failed.
bool GetInfoTable(lua_State* L, lua_Integer level, const char* what) {
  lua_getglobal(L, "debug");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_getfield(L, -1, "getinfo");
  lua_remove(L, -2);
  lua_pushinteger(L, level);
  lua_pushstring(L, what);
  // A failed call and a result that is not a table both leave one value, so a single pop clears
  // either.
  if (lua_pcall(L, 2, 1, 0) != LUA_OK || !lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

}  // namespace

int ScriptDebugHook(lua_State* L) {
  const char* event = lua_tostring(L, 1);
  const double line = lua_tonumber(L, 2);
  if (int64_t(line) == 29 && GetDebuggerCurrentSource() == "timer" && lua_checkstack(L, 4)) {
    // Level 0 is getinfo itself and 1 is this function, so 2 is the function the hook was called
    // for. The loop goes outwards until no level is left.
    for (lua_Integer level = 2; GetInfoTable(L, level, "lnSf"); ++level) {
      lua_pushnil(L);
      while (lua_next(L, -2) != 0) {
        // Converting a number key with lua_tostring would change it in place and upset lua_next,
        // so only string keys are read.
        const char* field = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "";
        if (lua_type(L, -1) == LUA_TNUMBER) {
          KES_LOG(kLogInfo, "%s %f", field, double(lua_tonumber(L, -1)));
        } else if (lua_type(L, -1) == LUA_TSTRING) {
          KES_LOG(kLogInfo, "%s %s", field, lua_tostring(L, -1));
        } else {
          KES_LOG(kLogInfo, "%s type %d", field, int32_t(lua_type(L, -1)));
        }
        // Drops the value but keeps the key, which lua_next needs to go on.
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
    }
  }
  if (event != nullptr && std::strcmp(event, "call") == 0 && GetInfoTable(L, 2, "lnS")) {
    lua_getfield(L, -1, "what");
    const bool isC = lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "C") == 0;
    lua_pop(L, 1);
    lua_getfield(L, -1, "source");
    // C functions leave the tracked source alone. This runs after the line test above, which
    // therefore sees the source set by an earlier call.
    if (!isC && lua_type(L, -1) == LUA_TSTRING) SetDebuggerCurrentSource(lua_tostring(L, -1));
    lua_pop(L, 2);
  }
  lua_settop(L, 0);
  return 0;
}
