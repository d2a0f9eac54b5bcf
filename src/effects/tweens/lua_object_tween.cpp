#include "effects/tweens/lua_object_tween.h"

#include <cstdint>

#include "effects/curves/object_curve.h"
#include "effects/particles/particle_binding.h"
#include "effects/tweens/field_tween.h"
#include "foundation/log.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "objectmodel/field_value.h"

namespace {

struct TTweenSettings {
  double duration;
  TEasingFunction easing;
  bool loop;
  bool pingPong;
};

TTween MakeTween(double from, double to, const TTweenSettings& s) {
  return TTween(from, to, s.duration, s.easing, s.loop, s.pingPong);
}

// The handles live only in these two, which call no Lua function, so no
// raise can skip their destructors.
void StartNumberTween(TKestraluneObject* object, int32_t field, double target, const TTweenSettings& s) {
  const TKesObjRef handle(object);
  double from = 0;
  switch (handle.GetFieldKind(field)) {
    case kFieldInt:
      from = handle.GetInt(field);
      break;
    case kFieldFloat:
      from = handle.GetFloat(field);
      break;
    default:
      return;
  }
  StartFieldTween(MakeTween(from, target, s), PlaceholderTween(), handle, field);
}

void StartPointTween(TKestraluneObject* object, int32_t field, TPoint target, const TTweenSettings& s) {
  const TKesObjRef handle(object);
  if (handle.GetFieldKind(field) != kFieldPoint) return;
  const TPoint from = handle.GetPoint(field);
  StartFieldTween(MakeTween(from.x, target.x, s), MakeTween(from.y, target.y, s), handle, field);
}

// The x and y of the table at `index` (its __index may run and raise);
// false when either is missing or not a number.
bool ReadPointTable(lua_State* L, int index, TPoint& out) {
  lua_getfield(L, index, "x");
  lua_getfield(L, index, "y");
  int hasX = 0;
  int hasY = 0;
  const double x = lua_tonumberx(L, -2, &hasX);
  const double y = lua_tonumberx(L, -1, &hasY);
  lua_pop(L, 2);
  if (!hasX || !hasY) return false;
  out = TPoint(LuaNumberToInt(x), LuaNumberToInt(y));
  return true;
}

void LogBadOption() { KES_LOG(kLogError, "KesObjTo: An option has not the format string=integer/string=point"); }

int32_t ResolveOrRaise(TKestraluneObject* object, const char* name, size_t length) {
  const int32_t field = ResolveScriptFieldName(object, name, length);
  if (field < 0) RaiseLua("KesObjTo: field %s not found", name);
  return field;
}

// The arguments are read where the call put them (object 1, duration 2,
// options 3, then ease, loop and ping-pong), so that Lua's argument errors
// name the script's own argument numbers.
int KesObjToBody(lua_State* L) {
  TKestraluneObject* object = *CheckLuaObject(L, 1, false);
  const lua_Integer duration = luaL_checkinteger(L, 2);
  if (!object || object->IsEmpty()) RaiseLua("KesObjTo: object is empty");
  luaL_checktype(L, 3, LUA_TTABLE);
  const lua_Integer ease = luaL_optinteger(L, 4, kEaseLinearInOut);
  TTweenSettings settings;
  settings.duration = static_cast<double>(duration);
  // Checked in lua_Integer: a huge index must not wrap into 0..32.
  settings.easing = EasingFunction(ease >= 0 && ease < kEasingCount ? static_cast<int32_t>(ease) : kEaseLinearInOut);
  settings.loop = lua_toboolean(L, 5) != 0;
  settings.pingPong = lua_toboolean(L, 6) != 0;
  lua_settop(L, 3);

  lua_pushnil(L);
  while (lua_next(L, 3) != 0) {
    const int keyType = lua_type(L, -2);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER) {
      LogBadOption();
      lua_pop(L, 1);
      continue;
    }
    // The name from a copy: lua_tolstring turns a number key into a string
    // in place, and lua_next needs the key as it was.
    lua_pushvalue(L, -2);
    size_t length = 0;
    const char* name = lua_tolstring(L, -1, &length);
    const int value = lua_gettop(L) - 1;
    if (lua_isnumber(L, value)) {
      const double target = lua_tonumber(L, value);
      StartNumberTween(object, ResolveOrRaise(object, name, length), target, settings);
    } else if (lua_istable(L, value)) {
      TPoint target;
      if (ReadPointTable(L, value, target)) {
        StartPointTween(object, ResolveOrRaise(object, name, length), target, settings);
      } else {
        LogBadOption();
      }
    } else {
      LogBadOption();
    }
    lua_pop(L, 2);
  }
  return 0;
}

bool EvaluateObjectCurve(const TKestraluneObject* curve, double t, TCurvePoint& out) {
  const TKesObjRef handle(const_cast<TKestraluneObject*>(curve));
  const TObjectCurve& shape = GetObjectCurve(handle);
  const float fraction = static_cast<float>(t);
  const TPoint point = shape.At(fraction);
  const TVector2 derivative = shape.Derivative(fraction);
  out.x = point.x;
  out.y = point.y;
  out.direction = shape.Direction(fraction);
  out.dx = derivative.x;
  out.dy = derivative.y;
  return true;
}

}  // namespace

int KesObjTo(lua_State* L) { return LuaEntry<KesObjToBody>(L); }

void SetUpEffectsGlobals() {
  TLuaHostHooks& hooks = LuaHostHooks();
  hooks.objectTween = &KesObjTo;
  hooks.evaluateCurve = &EvaluateObjectCurve;
  hooks.registerParticleBindings = &RegisterParticleBindings;
  // A state made before this call gets the bindings now; one made after
  // gets them from the hook.
  if (lua_State* L = GetLuaState()) RegisterParticleBindings(L);
}
