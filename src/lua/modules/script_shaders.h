#pragma once
// The script shaders (render/script_render_state.h's scriptShaders) as the
// scripts and the engine reach them: the graphics functions on shader
// numbers, the draw and entity callbacks into Lua and the helpers the
// compiled-script run time uses. Shader numbers are 1-based; every operation
// ignores numbers outside 1..count.
#include <cstdint>
#include <string>

#include "lua/host/lua_api.h"

class TShader;
class TTexture;
class TKesObjRef;

// The shader with that number, null outside 1..count.
TShader* ScriptShaderByNumber(int64_t number);

// The device texture of the picture whose draw callback runs; null otherwise.
TTexture* CurrentDrawTexture();

// The graphics functions; OpenGraphicsModule places them in its table.
int ShaderUseEntry(lua_State* L);
int ShaderAttribEntry(lua_State* L);
int ShaderUniformEntry(lua_State* L);
int ShaderAddressHandlingEntry(lua_State* L);
int ShaderCallbackEntry(lua_State* L);
int ShaderDrawCallbackEntry(lua_State* L);
int LightmapCallbackEntry(lua_State* L);
int BindCurrentTextureEntry(lua_State* L);

// Runs the script function that replaces a textured quad: the quad's 16
// floats in the callback's shared table, the page size, the texture. The
// renderer reaches it through SetShaderDrawCallback (installed by
// OpenGraphicsModule). Always true: the script owns the quad.
bool CallShaderDrawCallback(const std::string& functionName, const float* vertices, float textureWidth,
                            float textureHeight, TTexture* texture);
// The shader's entity callback with the object, when the shader is valid and
// names one.
void CallShaderCallback(TShader* shader, const TKesObjRef& object);
void CallShaderCallbackByNumber(int64_t number, const TKesObjRef& object);
// A vec4 uniform of the shader with that number; false outside 1..count.
bool SetShaderVec4ByNumber(int64_t number, const char* name, float x, float y, float z, float w);
