/*
 * Lets scripts drive shaders by number and, the other way round, calls the Lua functions that
 * those shaders name. A script uses a shader, sets its uniforms and textures or stores callback
 * names on it; a number that matches no shader is ignored. When a draw callback runs,
 * CallShaderDrawCallback looks up the global by name, passes a table of 16 numbers and the texture
 * size, and keeps the texture in currentDrawTexture for the length of the call, which is how the
 * script can bind it. The Body functions do the work and are entered through LuaEntry.
 */
#include <lauxlib.h>

#include <cstring>
#include <string>

#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "lua/host/hook_calls.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/host/lua_tables.h"
#include "lua/modules/graphics_module.h"
#include "lua/modules/script_shaders.h"
#include "objectmodel/object_ref.h"
#include "render/graphics_device.h"
#include "render/script_render_state.h"
#include "scene/scenes/scene.h"

namespace {

// Set for the length of a draw callback and put back afterwards by CallShaderDrawCallback;
// BindCurrentTextureBody does nothing while it is null.
TTexture* currentDrawTexture = nullptr;
// The address of this is the registry key of the draw callback's table, so
// each Lua state keeps its own.
const char kMatrixTableKey = 0;

int32_t CheckInt(lua_State* L, int index) { return LuaNumberToInt(luaL_checknumber(L, index)); }

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// "_i_name": the integer form of "name"; "_i_" alone is a plain name.
bool DropIntegerPrefix(std::string& name) {
  if (name.size() <= 3 || !StartsWith(name, "_i_")) return false;
  name.erase(0, 3);
  return true;
}

int ShaderUseBody(lua_State* L) {
  TShader* shader = ScriptShaderByNumber(CheckInt(L, 1));
  if (!shader) return 0;
  shader->Use();
  shader->BindTextures();
  return 0;
}

int ShaderAttribBody(lua_State* L) {
  const int32_t number = CheckInt(L, 1);
  const char* name = luaL_checkstring(L, 2);
  TShader* shader = ScriptShaderByNumber(number);
  if (!shader) return 0;
  lua_pushinteger(L, shader->GetAttribLocation(name));
  return 1;
}

// The type of the third argument picks the setter and the name's prefix refines it: _i_ sends a
// number as an integer, _t_ marks a texture given as a path or a framebuffer. "_i_mode" with 2
// calls SetInt for "mode". A table also loses the _i_ from its name but is still sent as floats.
int ShaderUniformBody(lua_State* L) {
  size_t length = 0;
  const char* rawName = luaL_checklstring(L, 2, &length);
  const int32_t number = CheckInt(L, 1);
  const int type = lua_type(L, 3);
  // Tested before the shader is looked up, so a wrong value type raises even when the number
  // matches no shader.
  if (type != LUA_TNUMBER && type != LUA_TSTRING && type != LUA_TTABLE && type != LUA_TUSERDATA)
    RaiseLua("invalid argument to fastShaderUniform");
  std::string name(rawName, length);
  const bool fullNameLong = name.size() > 3;
  const bool integer = DropIntegerPrefix(name);
  TShader* shader = ScriptShaderByNumber(number);
  if (!shader) return 0;
  const bool textureName = fullNameLong && StartsWith(name, "_t_");
  switch (type) {
    case LUA_TNUMBER: {
      const double value = lua_tonumber(L, 3);
      if (integer) {
        shader->SetInt(name.c_str(), LuaNumberToInt(value));
      } else {
        shader->SetFloat(name.c_str(), static_cast<float>(value));
      }
      break;
    }
    case LUA_TSTRING: {
      if (!textureName) break;
      size_t pathLength = 0;
      const char* raw = lua_tolstring(L, 3, &pathLength);
      std::string path(raw, pathLength);
      if (StartsWith(path, "kespath:")) path.erase(0, 8);
      shader->SetTexture(name.c_str() + 3, path.c_str());
      break;
    }
    case LUA_TTABLE: {
      // One list for every call: uniforms are set each frame.
      static TFloatList* values = new TFloatList();
      // Emptied first because the shared list still holds the values of the previous call.
      values->clear();
      ReadLuaFloatList(L, 3, *values);
      const float* v = values->data();
      // The count of values alone chooses the uniform type: 3 numbers set a vec3, 16 a mat4.
      // Another length, say 5, sets nothing.
      switch (values->size()) {
        case 2: shader->SetVec2(name.c_str(), v); break;
        case 3: shader->SetVec3(name.c_str(), v); break;
        case 4: shader->SetVec4(name.c_str(), v); break;
        case 9: shader->SetMat3(name.c_str(), v); break;
        case 16: shader->SetMat4(name.c_str(), v); break;
        default: break;
      }
      break;
    }
    // Only userdata gets here, as the type check near the top raised for the rest. A framebuffer
    // whose slot has been emptied leaves the uniform as it was.
    default: {
      if (!textureName) break;
      auto** slot = static_cast<TFramebuffer**>(luaL_testudata(L, 3, kFramebufferMeta));
      if (!slot) RaiseLua("bad argument #3 (invalid object)");
      if (*slot) shader->SetTexture(name.c_str() + 3, *slot);
      break;
    }
  }
  return 0;
}

// The arguments are checked before the name is looked at, so a missing mode raises even for a name
// without _t_, which is otherwise ignored. The four trailing numbers default to 0.
int ShaderAddressHandlingBody(lua_State* L) {
  size_t length = 0;
  const char* rawName = luaL_checklstring(L, 2, &length);
  const int32_t mode = CheckInt(L, 3);
  const int32_t number = CheckInt(L, 1);
  const float r = static_cast<float>(luaL_optnumber(L, 4, 0));
  const float g = static_cast<float>(luaL_optnumber(L, 5, 0));
  const float b = static_cast<float>(luaL_optnumber(L, 6, 0));
  const float a = static_cast<float>(luaL_optnumber(L, 7, 0));
  const std::string name(rawName, length);
  if (name.size() <= 3 || !StartsWith(name, "_t_")) return 0;
  TShader* shader = ScriptShaderByNumber(number);
  if (shader) shader->SetTextureWrap(name.c_str() + 3, static_cast<TWrapMode>(mode), r, g, b, a);
  return 0;
}

// Stores the function's name, not the function. An empty name turns the callback off, since
// CallShaderCallback returns early on it.
int ShaderCallbackBody(lua_State* L) {
  const int32_t number = CheckInt(L, 1);
  size_t length = 0;
  const char* name = luaL_checklstring(L, 2, &length);
  if (TShader* shader = ScriptShaderByNumber(number)) shader->callbackName.assign(name, length);
  return 0;
}

int ShaderDrawCallbackBody(lua_State* L) {
  const int32_t number = CheckInt(L, 1);
  size_t length = 0;
  const char* name = luaL_checklstring(L, 2, &length);
  if (TShader* shader = ScriptShaderByNumber(number)) shader->drawCallbackName.assign(name, length);
  return 0;
}

int LightmapCallbackBody(lua_State* L) {
  size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  LightmapCallbackName().assign(name, length);
  return 0;
}

int BindCurrentTextureBody(lua_State* L) {
  const int32_t unit = CheckInt(L, 1);
  if (currentDrawTexture) currentDrawTexture->Bind(unit);
  return 0;
}

// Pushes the draw callback's table, made on first use.
void PushMatrixTable(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kMatrixTableKey);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_createtable(L, 16, 0);
  // rawsetp pops this copy, so the table itself stays on the stack, just as when it was found in
  // the registry.
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kMatrixTableKey);
}

}  // namespace

// Script numbers count from 1, so 1 is entry 0 of scriptShaders. The range is tested on the 64-bit
// value before the cast, so 0 and negative numbers give null instead of a huge index.
TShader* ScriptShaderByNumber(int64_t number) {
  if (number < 1 || number > static_cast<int64_t>(scriptShaders.size())) return nullptr;
  return scriptShaders[static_cast<size_t>(number - 1)];
}

TTexture* CurrentDrawTexture() { return currentDrawTexture; }

int ShaderUseEntry(lua_State* L) { return LuaEntry<ShaderUseBody>(L); }
int ShaderAttribEntry(lua_State* L) { return LuaEntry<ShaderAttribBody>(L); }
int ShaderUniformEntry(lua_State* L) { return LuaEntry<ShaderUniformBody>(L); }
int ShaderAddressHandlingEntry(lua_State* L) { return LuaEntry<ShaderAddressHandlingBody>(L); }
int ShaderCallbackEntry(lua_State* L) { return LuaEntry<ShaderCallbackBody>(L); }
int ShaderDrawCallbackEntry(lua_State* L) { return LuaEntry<ShaderDrawCallbackBody>(L); }
int LightmapCallbackEntry(lua_State* L) { return LuaEntry<LightmapCallbackBody>(L); }
int BindCurrentTextureEntry(lua_State* L) { return LuaEntry<BindCurrentTextureBody>(L); }

bool CallShaderDrawCallback(const std::string& functionName, const float* vertices, float textureWidth,
                            float textureHeight, TTexture* texture) {
  lua_State* L = GetLuaState();
  if (!L) return true;
  SetCurrentScriptContext("ShaderDrawCallback");
  TEditorLink::BeginSample(2, functionName, -1);
  const int base = lua_gettop(L);
  // The handler lies below the function at a fixed index, so later pushes do not move it. If the
  // global is nil, the call runs without a handler.
  lua_getglobal(L, "debugfunc");
  const int handler = base + 1;
  lua_getglobal(L, functionName.c_str());
  PushMatrixTable(L);
  // The 16 entries are overwritten on each call, with zeros when vertices is null. One table
  // serves all draw callbacks of a state, so a script must copy the values it wants to keep.
  for (int i = 0; i < 16; ++i) {
    lua_pushnumber(L, vertices ? vertices[i] : 0.0f);
    lua_rawseti(L, -2, i + 1);
  }
  lua_pushinteger(L, static_cast<lua_Integer>(textureWidth));
  lua_pushinteger(L, static_cast<lua_Integer>(textureHeight));
  // A callback may draw with another callback shader: the inner call gives
  // the outer one its texture back.
  TTexture* previous = currentDrawTexture;
  currentDrawTexture = texture;
  if (lua_pcall(L, 3, 0, lua_isnil(L, handler) ? 0 : handler) != LUA_OK) {
    KES_LOG(kLogError, u"Failed to execute hook function '%s': %s", functionName.c_str(),
            NameScriptChunks(lua_tostring(L, -1)));
  }
  // Has to follow the log call, which still reads the error text from the stack. It drops the
  // handler as well.
  lua_settop(L, base);
  if (LuaHostHooks().stopLuaTiming) LuaHostHooks().stopLuaTiming();
  currentDrawTexture = previous;
  TEditorLink::EndSample(2, -1);
  return true;
}

void CallShaderCallback(TShader* shader, const TKesObjRef& object) {
  if (!shader || !shader->IsValid() || shader->callbackName.empty()) return;
  SetCurrentScriptContext("ShaderCallback");
  CallHookWithObject(shader->callbackName.c_str(), object);
}

void CallShaderCallbackByNumber(int64_t number, const TKesObjRef& object) {
  CallShaderCallback(ScriptShaderByNumber(number), object);
}

// False for an unknown number or a null name, and then nothing is set.
bool SetShaderVec4ByNumber(int64_t number, const char* name, float x, float y, float z, float w) {
  TShader* shader = ScriptShaderByNumber(number);
  if (!shader || !name) return false;
  shader->SetVec4(name, x, y, z, w);
  return true;
}
