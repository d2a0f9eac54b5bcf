/*
 * Binds the Steam and Galaxy client interfaces to Lua as two tables of plain functions. A call
 * looks up the registered holder afresh, gets the interface it needs, and returns no values if
 * either is missing; only after that does it read its arguments, so a wrong argument raises no
 * error while the client is absent. Handles come in through CheckHandle and leave through
 * PushHandle as decimal text, except in the gamepad lookup, which pushes an integer. No pointer is
 * kept between calls, so the holder may change from one call to the next.
 */
#include "store/store_script_functions.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "store/game_client_sdk.h"

namespace {

steamlayer::Controller* Controller() {
  TGameClientSDK* holder = GetRegisteredGameClientSDK();
  return holder ? holder->Steam().GetController() : nullptr;
}

// A handle argument: an integer by its 64 bits, else the decimal text.
uint64_t CheckHandle(lua_State* L, int arg) {
  // True only for numbers of Lua's integer subtype: -1 becomes 18446744073709551615 here, while
  // the string "5" and the float 5.0 go on to the text path. There 5.0 turns into "5.0", whose dot
  // makes ParseUInt64 answer 0.
  if (lua_isinteger(L, arg)) return static_cast<uint64_t>(lua_tointeger(L, arg));
  size_t length = 0;
  const char* text = luaL_checklstring(L, arg, &length);
  return ParseUInt64(std::string_view(text, length));
}

void PushHandle(lua_State* L, uint64_t handle) {
  // The largest value, 18446744073709551615, has 20 digits, so it needs 21 bytes with the
  // terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(handle));
  lua_pushstring(L, text);
}

void PushOrigins(lua_State* L, const int32_t* origins, int32_t count) {
  // The count comes from the library and bounds the reads of origins, so it is held to
  // 0..kMaxOrigins: -1 gives an empty table, 20 gives 8 entries.
  if (count < 0) count = 0;
  if (count > steamlayer::kMaxOrigins) count = steamlayer::kMaxOrigins;
  lua_createtable(L, count, 0);
  for (int32_t i = 0; i < count; ++i) {
    lua_pushinteger(L, origins[i]);
    lua_rawseti(L, -2, i + 1);
  }
}

int SteamGetCurrentGameLanguage(lua_State* L) {
  TGameClientSDK* holder = GetRegisteredGameClientSDK();
  steamlayer::Apps* apps = holder ? holder->Steam().GetApps() : nullptr;
  if (!apps) return 0;
  // lua_pushstring turns a null pointer into nil, so a null language still counts as one result.
  lua_pushstring(L, apps->GetCurrentGameLanguage());
  return 1;
}

int SteamGetControllers(lua_State* L) {
  steamlayer::Controller* controller = Controller();
  if (!controller) return 0;
  uint64_t handles[steamlayer::kMaxControllers] = {};
  int32_t count = controller->GetConnectedControllers(handles);
  if (count < 0) count = 0;
  if (count > steamlayer::kMaxControllers) count = steamlayer::kMaxControllers;
  lua_createtable(L, count, 0);
  for (int32_t i = 0; i < count; ++i) {
    PushHandle(L, handles[i]);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

int SteamGetControllerForGamepadIndex(lua_State* L) {
  steamlayer::Controller* controller = Controller();
  if (!controller) return 0;
  const auto index = static_cast<int32_t>(luaL_checkinteger(L, 1));
  // A handle of 2^63 or more shows as a negative integer in the script; CheckHandle casts it back
  // to the same 64 bits.
  lua_pushinteger(L, static_cast<lua_Integer>(controller->GetControllerForGamepadIndex(index)));
  return 1;
}

int SteamGetGamepadIndexForController(lua_State* L) {
  steamlayer::Controller* controller = Controller();
  if (!controller) return 0;
  lua_pushinteger(L, controller->GetGamepadIndexForController(CheckHandle(L, 1)));
  return 1;
}

int SteamActivateActionSet(lua_State* L) {
  steamlayer::Controller* controller = Controller();
  if (!controller) return 0;
  // Read in its own statement because C++ leaves the order of call arguments open; argument 1 is
  // thus checked before argument 2.
  const uint64_t handle = CheckHandle(L, 1);
  controller->ActivateActionSet(handle, CheckHandle(L, 2));
  return 0;
}

// The member pointer is a template argument, so each instantiation is a plain lua_CFunction that
// fits the table, and the call through it still dispatches virtually.
template <uint64_t (steamlayer::Controller::*Get)(const char*)>
int SteamGetNamedHandle(lua_State* L) {
  steamlayer::Controller* controller = Controller();
  if (!controller) return 0;
  PushHandle(L, (controller->*Get)(luaL_checkstring(L, 1)));
  return 1;
}

int SteamGetCurrentActionSet(lua_State* L) {
  steamlayer::Controller* controller = Controller();
  if (!controller) return 0;
  PushHandle(L, controller->GetCurrentActionSet(CheckHandle(L, 1)));
  return 1;
}

template <int32_t (steamlayer::Controller::*Get)(uint64_t, uint64_t, uint64_t, int32_t*)>
int SteamGetActionOrigins(lua_State* L) {
  steamlayer::Controller* controller = Controller();
  if (!controller) return 0;
  const uint64_t handle = CheckHandle(L, 1);
  const uint64_t actionSet = CheckHandle(L, 2);
  const uint64_t action = CheckHandle(L, 3);
  int32_t origins[steamlayer::kMaxOrigins] = {};
  // The library fills origins while the arguments are evaluated, so the array is complete before
  // PushOrigins reads it.
  PushOrigins(L, origins, (controller->*Get)(handle, actionSet, action, origins));
  return 1;
}

template <const char* (steamlayer::Controller::*Get)(int32_t)>
int SteamGetOriginText(lua_State* L) {
  steamlayer::Controller* controller = Controller();
  if (!controller) return 0;
  const auto origin = static_cast<int32_t>(luaL_checkinteger(L, 1));
  lua_pushstring(L, (controller->*Get)(origin));
  return 1;
}

int SteamGetAnalogActionData(lua_State* L) {
  steamlayer::Controller* controller = Controller();
  if (!controller) return 0;
  const uint64_t handle = CheckHandle(L, 1);
  const steamlayer::AnalogActionData data = controller->GetAnalogActionData(handle, CheckHandle(L, 2));
  // The results go x, y, active, mode, which is not the order of the struct's fields.
  lua_pushnumber(L, data.x);
  lua_pushnumber(L, data.y);
  lua_pushboolean(L, data.active);
  lua_pushinteger(L, data.mode);
  return 4;
}

int SteamGetDigitalActionData(lua_State* L) {
  steamlayer::Controller* controller = Controller();
  if (!controller) return 0;
  const uint64_t handle = CheckHandle(L, 1);
  const steamlayer::DigitalActionData data = controller->GetDigitalActionData(handle, CheckHandle(L, 2));
  lua_pushboolean(L, data.state);
  lua_pushboolean(L, data.active);
  return 2;
}

int SteamGetMotionData(lua_State* L) {
  steamlayer::Controller* controller = Controller();
  if (!controller) return 0;
  const steamlayer::MotionData data = controller->GetMotionData(CheckHandle(L, 1));
  // Three accelerations, then three rotation velocities; the quaternion is not handed to scripts.
  // The six pushes stay within the 20 free stack slots Lua guarantees a C function.
  for (float value : {data.posAccelX, data.posAccelY, data.posAccelZ, data.rotVelX, data.rotVelY, data.rotVelZ})
    lua_pushnumber(L, value);
  return 6;
}

int SteamShowBindingPanel(lua_State* L) {
  steamlayer::Controller* controller = Controller();
  if (!controller) return 0;
  lua_pushboolean(L, controller->ShowBindingPanel(CheckHandle(L, 1)));
  return 1;
}

int GalaxyGetCurrentGameLanguage(lua_State* L) {
  TGameClientSDK* holder = GetRegisteredGameClientSDK();
  if (!holder || !holder->Galaxy().IsAvailable()) return 0;
  galaxylayer::Apps* apps = holder->Galaxy().GetInstance()->GetApps();
  if (!apps) return 0;
  lua_pushstring(L, apps->GetCurrentGameLanguage(0));
  return 1;
}

const luaL_Reg kSteamFunctions[] = {
    {"getCurrentGameLanguage", SteamGetCurrentGameLanguage},
    {"getControllers", SteamGetControllers},
    {"getControllerForGamepadIndex", SteamGetControllerForGamepadIndex},
    {"getGamepadIndexForController", SteamGetGamepadIndexForController},
    {"activateActionSet", SteamActivateActionSet},
    {"getActionSetHandle", SteamGetNamedHandle<&steamlayer::Controller::GetActionSetHandle>},
    {"getAnalogActionHandle", SteamGetNamedHandle<&steamlayer::Controller::GetAnalogActionHandle>},
    {"getDigitalActionHandle", SteamGetNamedHandle<&steamlayer::Controller::GetDigitalActionHandle>},
    {"getCurrentActionSet", SteamGetCurrentActionSet},
    {"getAnalogActionOrigins", SteamGetActionOrigins<&steamlayer::Controller::GetAnalogActionOrigins>},
    {"getDigitalActionOrigins", SteamGetActionOrigins<&steamlayer::Controller::GetDigitalActionOrigins>},
    {"getGlyphForActionOrigin", SteamGetOriginText<&steamlayer::Controller::GetGlyphForActionOrigin>},
    {"getStringForActionOrigin", SteamGetOriginText<&steamlayer::Controller::GetStringForActionOrigin>},
    {"getAnalogActionData", SteamGetAnalogActionData},
    {"getDigitalActionData", SteamGetDigitalActionData},
    {"getMotionData", SteamGetMotionData},
    {"showBindingPanel", SteamShowBindingPanel},
    {nullptr, nullptr},
};

const luaL_Reg kGalaxyFunctions[] = {
    {"getCurrentGameLanguage", GalaxyGetCurrentGameLanguage},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* SteamScriptFunctions() { return kSteamFunctions; }
const luaL_Reg* GalaxyScriptFunctions() { return kGalaxyFunctions; }

// Moves the value up one decimal place per digit: "42" goes 0, 4, 42. A character that is not a
// digit discards what was read, so "12a" gives 0 and not 12, and a caller cannot tell a bad text
// from a real 0. Unsigned arithmetic wraps without an error: "18446744073709551616" gives 0.
uint64_t ParseUInt64(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}
