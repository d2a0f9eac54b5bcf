/*
 * Lets Lua scripts create, update, draw and change particle systems, and lets C++ pass systems
 * into and out of the state. A script's calls find their function through IndexBody, and the
 * update, draw and write bodies then take the system pointer from the userdata. A null pointer
 * means the system is gone, and those bodies then do nothing. The owned flag decides whether
 * collection deletes the system or just forgets it.
 */
#include "effects/particles/particle_binding.h"

#include <cstring>

#include "effects/particles/particle_description.h"
#include "effects/particles/particle_system.h"
#include "lua/host/lua_entry.h"

namespace {

constexpr const char* kMetatable = "Kestralune.TParticles";

TParticlesUserdata* Slot(lua_State* L, int index) {
  return static_cast<TParticlesUserdata*>(luaL_testudata(L, index, kMetatable));
}

// Argument 1 as a particle userdata (an argument error otherwise); its
// system, null once it is gone.
ParticleSystem* CheckSystem(lua_State* L) {
  auto* slot = static_cast<TParticlesUserdata*>(luaL_checkudata(L, 1, kMetatable));
  return slot->system;
}

// A userdata made by another part of the program may hold the pointer only.
bool Owns(lua_State* L, int index, const TParticlesUserdata* slot) {
  // For a full userdata lua_rawlen is the block size, so the flag is not read past the end of a
  // shorter block.
  return lua_rawlen(L, index) >= sizeof(TParticlesUserdata) && slot->owned;
}

int NewBody(lua_State* L) {
  // particleSystem:new{...} passes the global table as argument 1 and the description as argument
  // 2; without a table in front the system keeps its defaults.
  const bool describe = lua_istable(L, 1);
  if (describe) luaL_checktype(L, 2, LUA_TTABLE);
  // The userdata comes first and owns the system, so that nothing leaks
  // whatever raises later.
  auto* slot = static_cast<TParticlesUserdata*>(lua_newuserdata(L, sizeof(TParticlesUserdata)));
  *slot = TParticlesUserdata{};
  luaL_setmetatable(L, kMetatable);
  slot->system = new ParticleSystem();
  slot->owned = true;
  if (describe) ReadParticleTable(L, 2, *slot->system);
  // Comes after the whole table, because warmup and the emitter can turn up in either order.
  WarmUpParticleSystem(*slot->system);
  return 1;
}

int UpdateBody(lua_State* L) {
  const float origin[2] = {0, 0};
  if (ParticleSystem* system = CheckSystem(L)) system->Update(false, origin, 0, true);
  return 0;
}

int DrawBody(lua_State* L) {
  ParticleSystem* system = CheckSystem(L);
  const float alpha = static_cast<float>(luaL_optnumber(L, 2, 1));
  if (system) system->Draw(TMatrix3(), alpha);
  return 0;
}

int UpdateDrawBody(lua_State* L) {
  ParticleSystem* system = CheckSystem(L);
  const float alpha = static_cast<float>(luaL_optnumber(L, 2, 1));
  const float origin[2] = {0, 0};
  if (!system) return 0;
  system->Update(false, origin, 0, true);
  system->Draw(TMatrix3(), alpha);
  return 0;
}

int NewIndexBody(lua_State* L) {
  ParticleSystem* system = CheckSystem(L);
  // Tests the type itself, as lua_isstring would also let numbers through.
  if (lua_type(L, 2) != LUA_TSTRING) luaL_argerror(L, 2, "string expected");
  if (system) SetParticleField(L, *system, lua_tostring(L, 2), 3);
  return 0;
}

int GcBody(lua_State* L) {
  // Not the checking form: the global table shares this metatable, so __gc also runs for a plain
  // table, which has no slot.
  TParticlesUserdata* slot = Slot(L, 1);
  if (!slot || !slot->system) return 0;
  ParticleSystem* system = slot->system;
  const bool owned = Owns(L, 1, slot);
  // A script can call __gc by name, so a second run has to find null here.
  slot->system = nullptr;
  if (owned) {
    system->Destroy();
    delete system;
  }
  return 0;
}

int IndexBody(lua_State* L);

const luaL_Reg kMethods[] = {
    {"new", &LuaEntry<NewBody>},       {"draw", &LuaEntry<DrawBody>},
    {"update", &LuaEntry<UpdateBody>}, {"updateDraw", &LuaEntry<UpdateDrawBody>},
    {"__index", &LuaEntry<IndexBody>}, {"__newindex", &LuaEntry<NewIndexBody>},
    {"__gc", &LuaEntry<GcBody>},
};

// The seven functions by name; fields of a system cannot be read.
int IndexBody(lua_State* L) {
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  const char* key = lua_tostring(L, 2);
  for (const luaL_Reg& method : kMethods)
    if (std::strcmp(method.name, key) == 0) {
      lua_pushcfunction(L, method.func);
      return 1;
    }
  return 0;
}

}  // namespace

void RegisterParticleBindings(lua_State* L) {
  luaL_newmetatable(L, kMetatable);
  for (const luaL_Reg& method : kMethods) {
    lua_pushcfunction(L, method.func);
    lua_setfield(L, -2, method.name);
  }
  // The global stays empty, so reading particleSystem.new goes to __index, which is IndexBody.
  lua_newtable(L);
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_setglobal(L, "particleSystem");
  lua_pop(L, 1);
}

void PushBorrowedParticleSystem(lua_State* L, ParticleSystem* system) {
  auto* slot = static_cast<TParticlesUserdata*>(lua_newuserdata(L, sizeof(TParticlesUserdata)));
  *slot = TParticlesUserdata{system, false};
  luaL_setmetatable(L, kMetatable);
}

ParticleSystem* ToParticleSystem(lua_State* L, int index) {
  TParticlesUserdata* slot = Slot(L, index);
  return slot ? slot->system : nullptr;
}

ParticleSystem* TakeParticleSystem(lua_State* L, int index) {
  TParticlesUserdata* slot = Slot(L, index);
  if (!slot || !slot->owned) return nullptr;
  ParticleSystem* system = slot->system;
  *slot = TParticlesUserdata{};
  return system;
}
