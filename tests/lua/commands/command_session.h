#pragma once
// The script system started as the player starts it, over a game database
// that the test owns, and stopped again at the end.
#include "lua/commands/command_registration.h"
#include "lua/commands/command_registry.h"
#include "lua/host/lua_host.h"

namespace commandtest {

class TCommandSession {
 public:
  explicit TCommandSession(TKestralune* db) { RegisterScriptCommands(db, u"/tmp/app", u"/tmp/res", u"/tmp/log"); }
  ~TCommandSession() { StopScriptSystem(); }

  // The tostring of the chunk's first result, or "error: " and the message.
  std::string Eval(const std::string& code) {
    lua_State* L = GetLuaState();
    const int top = lua_gettop(L);
    std::string out;
    if (luaL_loadbufferx(L, code.data(), code.size(), "=test", "t") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      const char* text = lua_tostring(L, -1);
      out = std::string("error: ") + (text ? text : "(non-string)");
    } else {
      out = luaL_tolstring(L, -1, nullptr);
    }
    lua_settop(L, top);
    return out;
  }
};

}  // namespace commandtest
