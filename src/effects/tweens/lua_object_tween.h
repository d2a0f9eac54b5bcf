#pragma once
// The Lua side of the effects: the method "to" of game objects, which starts
// one field tween per entry of an options table, and the curve evaluation
// behind curveAt, curveDirection and curveDerivate. The Lua host reaches
// them, and the particle bindings, through its hooks, which
// SetUpEffectsGlobals fills.
#include "lua/host/lua_api.h"

// object:to(duration, options [, ease [, loop [, pingPong]]]), a Lua C
// function given the method's stack with the object at argument 1.
int KesObjTo(lua_State* L);

// Fills the Lua host's hooks for "to", the curve methods and the particle
// bindings; a Lua state that exists already gets the particle bindings at
// once.
void SetUpEffectsGlobals();
