#pragma once
// Particle-system descriptions: the Lua table constructors of game data
// (particle containers) made into systems. The text is run in the game's Lua
// state as "return particleSystem:new(" + text + ")", so a description may
// use what the game's scripts can; the table is read with raw access only,
// so no metamethod runs while reading.
#include <memory>
#include <string>

#include "lua/host/lua_api.h"

class ParticleSystem;

// The description text `text` ("{warmup=...}") as a system, warmed up; null
// (logged by the Lua runner, "Failed to run string in Lua: %s") when there
// is no Lua state, the text does not compile, raises or gives no system.
std::unique_ptr<ParticleSystem> ReadParticleDescription(const std::string& text);

// The table at `index` of any state into `system`: the top-level numbers
// and strings through SetParticleField, "images" with "imageCenter", and
// "emitter". Raw access only; nothing is allocated in the state, so it does
// not raise. Runs no warm-up.
void ReadParticleTable(lua_State* L, int index, ParticleSystem& system);

// One field by the Lua type of the value at `valueIndex`; unknown keys and
// emitter keys without an emitter are logged "no field %s in particle
// system".
void SetParticleField(lua_State* L, ParticleSystem& system, const char* key, int valueIndex);

// Runs the system's warm-up: `warmup` fixed steps.
void WarmUpParticleSystem(ParticleSystem& system);

// The most particles and warm-up steps a description may ask for: more
// would end the player (allocation failure as records grow) or hang the
// scene's start.
constexpr int32_t kMaxParticleMaximum = 100000;
constexpr int32_t kMaxParticleWarmup = 10000;
