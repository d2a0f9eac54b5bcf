#pragma once
// What the Lua host needs from subsystems that sit above it or are not built
// yet: the developer tools' profiler and error report, the text loaders of
// the preloaded modules, the object commands, the particle bindings and the
// texture look-up of sprites. Each later subsystem fills its entries at
// start-up; an entry left null does nothing, and what it would have made
// (a module, a command, a texture size) is simply absent.
#include <cstdint>

#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "lua/host/lua_api.h"

class TKestraluneObject;

// A point of a curve with its direction and derivative.
struct TCurvePoint {
  double x = 0;
  double y = 0;
  double direction = 0;
  double dx = 0;
  double dy = 0;
};

struct TLuaHostHooks {
  // Developer tools: profiler samples of a category (2 for Lua work) on a
  // lane (-1 nests), the end of the Lua-function timing, and the report of a
  // script error to the remote debugger and the tools' error list.
  void (*beginSample)(int32_t category, const char* name, int32_t lane) = nullptr;
  void (*endSample)(int32_t category, int32_t lane) = nullptr;
  void (*stopLuaTiming)() = nullptr;
  void (*reportScriptError)(const char* message) = nullptr;
  // Start-up steps that other subsystems own: the text loaders of
  // package.preload (the table is on top of the stack), the object commands,
  // the particle bindings.
  void (*addTextLoaders)(lua_State* L) = nullptr;
  void (*registerObjectCommands)(lua_State* L) = nullptr;
  void (*registerParticleBindings)(lua_State* L) = nullptr;
  // Pictures: the texture of a sprite, loaded when not cached; false when
  // there is none. `firstTile` is left, top, right, bottom; `hasTile` false
  // when the texture has no tile.
  bool (*findSpriteTexture)(const TSprite& sprite, TPoint& size, TRect& firstTile, bool& hasTile) = nullptr;
  // Effects: the object tween of the method `to` (a Lua C function given the
  // method's stack as it is) and a Curves object's curve evaluated at t.
  lua_CFunction objectTween = nullptr;
  bool (*evaluateCurve)(const TKestraluneObject* curve, double t, TCurvePoint& out) = nullptr;
};

// The hooks in force; the host reads them on every use.
TLuaHostHooks& LuaHostHooks();
