#pragma once
// What the Lua host needs from subsystems that sit above it or are not built
// yet: the developer tools' Lua timing and error report, the object commands,
// the particle bindings, the texture look-up of sprites and the compiled
// scripts with the game behaviours. Each later subsystem fills its entries
// at start-up; an entry left null does nothing, and what it would have made
// (a module, a command, a texture size) is simply absent.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "lua/host/lua_api.h"
#include "tavro/compiler/tavro_word.h"
#include "tavro/compiler/type_kind.h"

class TKestraluneObject;
class TKesObjRef;
class TKesObjRefList;

// The compiled scripts and game behaviours that LoadPlugins starts after the
// Lua scripts: the Tavro run time loads block containers and calls compiled
// code; the game control keeps the behaviours and calls their later hooks.
class TCompiledScriptHost {
 public:
  struct TParameter {
    std::string name;
    TypeKind type = TypeKind::Void;
    // A struct value's size and routines: a native constructor without
    // arguments that writes the default value into the address it gets
    // (0 when the type has none: the value stays zeroed), and its destroy
    // routine (0 for a plain value).
    int32_t valueSize = 0;
    TavroWord (*makeDefault)(TavroWord) = nullptr;
    TavroWord (*destroy)(TavroWord) = nullptr;
  };
  struct TConstructor {
    const void* function = nullptr;
    // Every parameter in declaration order; the first two take 0 and the
    // game object.
    std::vector<TParameter> parameters;
  };

  virtual ~TCompiledScriptHost() = default;
  // False when no compiled class has the name or the class has no constructor.
  virtual bool FindConstructor(const std::string& className, TConstructor& out) = 0;
  // FindConstructor for a behaviour component: false with the reason in
  // `refusal` when no compiled class has the name, the class is not derived
  // from GameBehaviour (ObjectBehaviour with `objectBehaviour`), or it has
  // no constructor.
  virtual bool FindBehaviourConstructor(const std::string& className, bool objectBehaviour, TConstructor& out,
                                        std::string& refusal) {
    (void)objectBehaviour;
    if (FindConstructor(className, out)) return true;
    refusal = "no compiled class of that name with a constructor";
    return false;
  }
  // The object as a script object of its table's class.
  virtual TavroWord CreateScriptObject(const TKesObjRef& object) = 0;
  // Runs under the script-failure guard: the new instance, 0 when it failed.
  virtual TavroWord CallConstructor(const TConstructor& constructor, const std::vector<TavroWord>& arguments) = 0;
  // The first behaviour hook, Awake, under the script-failure guard.
  virtual void CallAwake(TavroWord instance) = 0;
  // Appends to the game control's game behaviours.
  virtual void AddGameBehaviour(TavroWord instance) = 0;
  // Once per frame before the game behaviours' Update: the scripts' timed
  // work (delayed calls) advances by the frame's milliseconds.
  virtual void RunFrame(int32_t elapsedMs) { (void)elapsedMs; }
  // A later hook of an object behaviour (2 FixedUpdate, 6 OnContact, 7
  // OnContactEnd, 8 OnDestroy) under the script-failure guard; `argument`
  // is 0 for hooks without one.
  virtual void CallBehaviourHook(TavroWord instance, int32_t slot, TavroWord argument) {
    (void)instance, (void)slot, (void)argument;
  }
  // MouseEvent of an object behaviour with the event {type (0 enters, 1
  // leaves), position, 0}, under the script-failure guard; false when the
  // run time cannot deliver it.
  virtual bool CallBehaviourMouseEvent(TavroWord instance, int32_t type, const TPoint& position) {
    (void)instance, (void)type, (void)position;
    return false;
  }
  // The mouse hook (5) of a game or object behaviour with the mouse record
  // {type, x, y, button}, under the script-failure guard; false when the
  // run time cannot deliver it.
  virtual bool CallBehaviourMouseRecord(TavroWord instance, int32_t type, const TPoint& position, int32_t button) {
    (void)instance, (void)type, (void)position, (void)button;
    return false;
  }
};

// A point of a curve with its direction and derivative.
struct TCurvePoint {
  double x = 0;
  double y = 0;
  double direction = 0;
  double dx = 0;
  double dy = 0;
};

struct TLuaHostHooks {
  // Developer tools: the end of the Lua-function timing, and the report of
  // a script error to the remote debugger and the tools' error list, with
  // the error value on top of L's stack; `message` is null unless that
  // value is a string or a number.
  void (*stopLuaTiming)() = nullptr;
  void (*reportScriptError)(lua_State* L, const char* message) = nullptr;
  // Start-up steps that other subsystems own: the object commands, the
  // particle bindings.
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
  // Tavro run time and game control: the compiled scripts and behaviours
  // that LoadPlugins starts.
  TCompiledScriptHost* compiledScripts = nullptr;
};

// The hooks in force; the host reads them on every use.
TLuaHostHooks& LuaHostHooks();
