#include "devtools/link/lua_value_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "lua/host/lua_host.h"

namespace {

constexpr size_t kTableTextLimit = 100;

std::string Printf(const char* format, double value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Number keys show as "k=", truncated toward zero; 0 shows no key.
std::string KeyPrefix(lua_State* L, int key) {
  switch (lua_type(L, key)) {
    case LUA_TNUMBER: {
      const double value = std::trunc(lua_tonumber(L, key));
      // Keys beyond int32 (or infinite) are held at its ends.
      const double held = std::fmax(-2147483648.0, std::fmin(2147483647.0, value));
      const int32_t k = int32_t(held);
      return k != 0 ? std::to_string(k) + "=" : std::string();
    }
    case LUA_TSTRING:
      // lua_tostring on a string key changes nothing, so the walk stays valid.
      return std::string(lua_tostring(L, key)) + "=";
    default:
      return "<key>=";
  }
}

std::string TableText(lua_State* L, int table) {
  std::string text = "{";
  bool first = true;
  if (!lua_checkstack(L, 3)) return "{...}";
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    // The walk goes on to the end, adding nothing once the text is long.
    if (text.size() < kTableTextLimit) {
      if (!first) text += ",";
      text += KeyPrefix(L, -2);
      text += LuaValueToText(L, -1, false).ToStdString();
      first = false;
    }
    lua_pop(L, 1);
  }
  return text + "}";
}

}  // namespace

TString LuaValueToText(lua_State* L, int32_t index, bool expandTables) {
  if (!L) return TString();
  // Only a value on the stack has a text.
  const int at = index < 0 ? lua_gettop(L) + 1 + index : index;
  if (at < 1 || at > lua_gettop(L)) return TString();
  switch (lua_type(L, at)) {
    case LUA_TNIL:
      return u"nil";
    case LUA_TBOOLEAN:
      return lua_toboolean(L, at) ? u"1" : u"0";
    case LUA_TLIGHTUSERDATA:
      return u"luserdata";
    case LUA_TNUMBER:
      // Shown as a float, as the editor expects.
      return TString::ConstructFromUtf8(Printf("%f", double(float(lua_tonumber(L, at)))));
    case LUA_TSTRING:
      return TString::ConstructFromUtf8(lua_tostring(L, at));
    case LUA_TTABLE:
      return expandTables ? TString::ConstructFromUtf8(TableText(L, at)) : TString(u"{...}");
    case LUA_TFUNCTION:
      return u"function";
    case LUA_TUSERDATA:
      return u"userdata";
    case LUA_TTHREAD:
      return u"thread";
    default:
      return TString();
  }
}

TString LuaValueToText(int32_t index, bool expandTables) { return LuaValueToText(GetLuaState(), index, expandTables); }
