#pragma once
// Particle systems in Lua: the userdata "Kestralune.TParticles", whose one
// table is its metatable and method table ("new", "draw", "update",
// "updateDraw", "__index", "__newindex", "__gc"), and the global
// `particleSystem`, an empty table with that metatable, so that scripts
// write particleSystem:new{...}. Each function is a thin entry around a C++
// body (LuaEntry).
#include "lua/host/lua_api.h"

class ParticleSystem;

// What a "Kestralune.TParticles" userdata holds. The system pointer is its
// first word: the scene's destroy callback of a system's Lua index clears
// it when the entity goes. Only an owned system is freed by "__gc".
struct TParticlesUserdata {
  ParticleSystem* system = nullptr;
  bool owned = false;
};

// The metatable and the global; the Lua host calls it while it builds the
// state (through its registerParticleBindings hook).
void RegisterParticleBindings(lua_State* L);

// Pushes a userdata that shows `system` without owning it: closing the
// state leaves the system to its owner (an entity's particle component).
void PushBorrowedParticleSystem(lua_State* L, ParticleSystem* system);

// The system of the userdata at `index`, null when it is no particle
// userdata or its system is gone.
ParticleSystem* ToParticleSystem(lua_State* L, int index);

// The system that the userdata at `index` owns, handed over to the caller:
// the userdata then shows none. Null when it is no particle userdata or does
// not own its system.
ParticleSystem* TakeParticleSystem(lua_State* L, int index);
