#pragma once
// How C++ meets Debian's Lua, which is C: a Lua error is a longjmp that skips
// every C++ destructor between the raise and the protected call. So the C
// functions that Lua calls are thin entries around a body: a body reports a
// script error by throwing TLuaRaise (or lets a standard exception escape),
// the entry catches it, and only after the C++ frames have unwound raises the
// Lua error. A body may call a raising Lua function (luaL_check*, a table
// access with metamethods) only while it holds no C++ object that needs its
// destructor. Engine code reads Lua values through CallProtected, so a
// raising metamethod ends in a logged failure instead of a jump.
#include <exception>
#include <string>
#include <utility>

#include "lua/host/lua_api.h"

// A script error raised from a body; the message becomes the Lua error value.
// Like luaL_error, a new message is prefixed with the calling script's
// position; an error passed on from a protected call keeps its own.
class TLuaRaise {
 public:
  enum TPosition { kAddPosition, kAsItIs };
  explicit TLuaRaise(std::string message, TPosition position = kAddPosition)
      : message_(std::move(message)), position_(position) {}
  const std::string& Message() const { return message_; }
  TPosition Position() const { return position_; }

 private:
  std::string message_;
  TPosition position_;
};

// printf-style message into a TLuaRaise.
[[noreturn]] void RaiseLua(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace lua_entry_detail {
// Holds the message of a caught exception until it is pushed: a static
// string, so the longjmp of lua_error skips nothing that needs destroying.
void StashMessage(const char* text, bool addPosition);
void PushStash(lua_State* L);

template <class Body>
bool RunBody(lua_State* L, Body& body, int& results) {
  try {
    results = body(L);
    return true;
  } catch (const TLuaRaise& e) {
    StashMessage(e.Message().c_str(), e.Position() == TLuaRaise::kAddPosition);
  } catch (const std::exception& e) {
    StashMessage(e.what(), true);
  }
  PushStash(L);
  return false;
}
}  // namespace lua_entry_detail

// The entry of a body `int Body(lua_State*)`, registered with Lua as a C function.
template <int (*Body)(lua_State*)>
int LuaEntry(lua_State* L) {
  int results = 0;
  auto body = Body;
  if (!lua_entry_detail::RunBody(L, body, results)) return lua_error(L);
  return results;
}

namespace lua_entry_detail {
template <class Fn>
int ProtectedTrampoline(lua_State* L) {
  Fn* fn = static_cast<Fn*>(lua_touserdata(L, lua_upvalueindex(1)));
  int results = 0;
  if (!RunBody(L, *fn, results)) return lua_error(L);
  return results;
}
}  // namespace lua_entry_detail

// Runs fn(L) in protected mode with the top `args` values as its stack and
// keeps `results` of what it returns (LUA_MULTRET for all). On failure the
// stack is as it was below the arguments, the error text goes to `error`
// (when given) and the result is false.
template <class Fn>
bool CallProtected(lua_State* L, Fn&& fn, int args, int results, std::string* error) {
  using F = std::remove_reference_t<Fn>;
  lua_pushlightuserdata(L, const_cast<void*>(static_cast<const void*>(&fn)));
  lua_pushcclosure(L, &lua_entry_detail::ProtectedTrampoline<F>, 1);
  lua_insert(L, -args - 1);
  if (lua_pcall(L, args, results, 0) == LUA_OK) return true;
  if (error) {
    const char* text = lua_tostring(L, -1);
    *error = text ? text : "";
  }
  lua_pop(L, 1);
  return false;
}

// Number to 32-bit int: toward zero, saturated at the int32 bounds, NaN 0.
int32_t LuaNumberToInt(double value);
