#pragma once
// Game objects in Lua: one userdata per object (metatable
// "Kestralune.TKestraluneObject"), kept in the registry under the object's
// script reference, with field access by name, the field readers, setValue
// and getLinks; the table proxies (metatable "Kestralune.TKestraluneTable")
// of the 44 game tables and of link lists; the cache of link-list tables
// with its name index and its invalidation by the object model.
#include <cstdint>

#include "lua/host/lua_api.h"
#include "objectmodel/object_ref.h"

inline constexpr const char* kObjectMetatableName = "Kestralune.TKestraluneObject";
inline constexpr const char* kTableMetatableName = "Kestralune.TKestraluneTable";

// The one userdata of the object; null pushes the database's empty object.
void PushLuaObject(lua_State* L, TKestraluneObject* object);
void PushObjectRef(lua_State* L, const TKesObjRef& handle);
// luaL_checkudata against the object metatable (raises the standard argument
// error); `remove` takes the value off the stack. Returns the userdata.
TKestraluneObject** CheckLuaObject(lua_State* L, int index, bool remove);
// The same check, then the userdata's object into the handle.
void ObjectRefFromLua(lua_State* L, TKesObjRef& handle, int index);
// The object of an object userdata at the index, null for any other value
// or a userdata that holds none. Never raises.
TKestraluneObject* TestLuaObject(lua_State* L, int index);

// Field id of a script name ("SceneName", "Name" and "KSceneName" on a
// scene), -1 when the object's layout has no such field.
int32_t ResolveScriptFieldName(const TKestraluneObject* object, const char* name, size_t length);

// The object model's hooks: the script reference of a dying object, and the
// cached tables of changed link lists.
void LuaReleaseObjectRefs(const TObjectId& id, int32_t scriptRef);
void LuaDropCachedLinkTables(const TObjectId& id, int32_t fieldKey);

// Called by InitLuaState and CloseLuaState.
void RegisterObjectMetatables(lua_State* L);
void RegisterTableMetatable(lua_State* L);
void InstallObjectModelHooks();
void RemoveObjectModelHooks();
// Before the state closes: every object the registry holds forgets its
// script reference, and the link-table caches are emptied.
void ForgetObjectScriptRefs(lua_State* L);

// For the methods: argument `index` as an object (a userdata that holds
// none stands for the empty object), a field's value as its reader pushes
// it (false for a kind without a reader), the readers and setValue.
TKestraluneObject* CheckObjectArgument(lua_State* L, int index, bool remove);
bool PushObjectFieldValue(lua_State* L, TKestraluneObject* object, int32_t fieldId, int32_t kind);
lua_CFunction ObjectReaderEntry(int32_t kind);
lua_CFunction SetValueEntry();

// Number of cached link-list tables, for tests.
size_t CachedLinkTableCount();

// Diagnostic: one log line per stack slot.
void DumpLuaStack(lua_State* L);
