/*
 * Lets scripts compile shaders, arrange them into render passes and set their uniforms.
 * shaderCompile appends to scriptShaders and returns the new count as the shader's number, by
 * which shaderUniform finds it again. shaderSetOptions reads its nested table directly from the
 * calling Lua stack and fills one entry of renderPassLists. Shaders and pass lists are shared
 * state that outlives a single command, so a later call can change what an earlier one set up.
 */
#include "lua/commands/shader_commands.h"

#include <cstdint>
#include <cstring>

#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "lua/commands/command_helpers.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/modules/script_shaders.h"
#include "render/graphics_manager.h"
#include "render/script_render_state.h"
#include "render/shader_pack.h"

using namespace cmdargs;

namespace {

// The compared range ends at the end of the text, so a text shorter than the prefix simply gives
// false.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Negative numbers become 0; a plain cast would turn -1 into 4294967295.
uint32_t ToUnsigned(double value) {
  const int32_t number = LuaNumberToInt(value);
  return number < 0 ? 0u : static_cast<uint32_t>(number);
}

// Held at the ends of the 16-bit range: 40000 gives 32767 rather than a wrapped value.
int16_t ToShort(double value) {
  const int32_t number = LuaNumberToInt(value);
  return static_cast<int16_t>(number < INT16_MIN ? INT16_MIN : (number > INT16_MAX ? INT16_MAX : number));
}

// The pass table at the top of the stack; its first pass starts from the
// script defaults (blend one, zero), not the renderer's own default pass.
TRenderPass ReadPass(lua_State* L) {
  TRenderPass pass;
  // By the mapping of BlendCodeFromScript these are codes 2 and 1. They stay when the table names
  // no comp_src or comp_dst.
  pass.comp_src = BlendCodeFromScript(1);
  pass.comp_dst = BlendCodeFromScript(0);
  // An absolute index, because the key and value pushed during the loop would shift a relative one
  // such as -1.
  const int table = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    // The key's type is tested before lua_tostring, which converts a number in place and would
    // confuse the following lua_next. Entries with other key or value types are skipped without a
    // message.
    if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TNUMBER) {
      const char* key = lua_tostring(L, -2);
      const double value = lua_tonumber(L, -1);
      if (std::strcmp(key, "shader") == 0) {
        pass.shader = ToUnsigned(value);
      } else if (std::strcmp(key, "downsize") == 0) {
        pass.downsize = static_cast<float>(value);
      } else if (std::strcmp(key, "source") == 0) {
        pass.source = ToUnsigned(value);
      } else if (std::strcmp(key, "target") == 0) {
        pass.target = ToUnsigned(value);
      } else if (std::strcmp(key, "comp_src") == 0) {
        pass.comp_src = BlendCodeFromScript(LuaNumberToInt(value));
      } else if (std::strcmp(key, "comp_dst") == 0) {
        pass.comp_dst = BlendCodeFromScript(LuaNumberToInt(value));
      } else if (std::strcmp(key, "clear") == 0) {
        pass.clear = ToShort(value);
      } else {
        KES_LOG(kLogError, "ShaderSetOptions: %s option not recognized", key);
      }
    }
    // Drops the value and leaves the key, from which lua_next continues.
    lua_pop(L, 1);
  }
  // The last lua_next has removed the key, so the pass table is on top again, as the caller's own
  // loop expects.
  return pass;
}

}  // namespace

int16_t BlendCodeFromScript(int32_t number) {
  // Script 0..10 are zero, one, ..., source alpha saturate: codes 1..11.
  if (number < 0 || number > 10) return BlendOne;
  // Script number 4 gives code 5, while 11 was already caught above and gave BlendOne.
  return static_cast<int16_t>(number + 1);
}

// ---- shaderCompile ---------------------------------------------------------

void CmdShaderCompile::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Compile shader");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"vsh", u"vertex shader");
  syntax.AddArgument(kArgString, false);
  syntax.AddArgumentDoc(u"fsh", u"fragment shader");
  syntax.AddExample(u"minimal shader",
                    u"shader = {_temporary_=0, num = shaderCompile([[#ifdef GL_ES\n"
                    u"precision mediump float;\n#endif\n"
                    u"attribute vec2 position;\nattribute vec2 texcoord;\nvarying vec2 uv;\n"
                    u"uniform mat4 projection;\n"
                    u"void main() { uv = texcoord; gl_Position = projection * vec4(position, 0.0, 1.0); }]], [[\n"
                    u"#ifdef GL_ES\nprecision mediump float;\n#endif\n"
                    u"varying vec2 uv;\nuniform sampler2D texel;\n"
                    u"void main() { gl_FragColor = texture2D(texel, uv); }]])}");
  syntax.SetGroup(u"shaderCompile", kPlayerGroup);
}

bool CmdShaderCompile::ReadArguments() {
  vertex_ = WideToUtf8(String(parser, 0));
  fragment_ = WideToUtf8(String(parser, 1));
  if (!GraphicsDevice) {
    KES_LOG(kLogError, "shaderCompile: no graphics device");
    return false;
  }
  TShader* shader = GraphicsDevice->CreateShader();
  if (!shader) return false;
  // Numbers stay stable: the shader takes its place whatever follows.
  scriptShaders.push_back(shader);
  // Three forms of input: a vertex and a fragment source, a lone string that holds an embedded
  // pack, or a lone string handed to Load as it is. CompileSource takes the fragment source first,
  // the reverse of the script's order.
  if (!fragment_.empty()) {
    shader->CompileSource(fragment_.c_str(), vertex_.c_str(), nullptr, nullptr);
  } else if (vertex_.find("KSCBIN") != std::string::npos) {
    const std::string pack = UnpackEmbeddedShaderPack(vertex_);
    // The shader is already in scriptShaders, so its number stays taken although the script gets
    // none back.
    if (pack.empty()) return false;
    shader->CreateFromPack(pack, "memory-file");
  } else {
    shader->Load(vertex_.c_str());
  }
  return Execute();
}

bool CmdShaderCompile::Execute() {
  // The count after push_back is the number of the newest shader, so numbering starts at 1.
  PushInt(static_cast<int32_t>(scriptShaders.size()));
  return true;
}

// ---- shaderSetOptions ------------------------------------------------------

void CmdShaderSetOptions::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0.2");
  syntax.SetDescription(u"Set renderpasses for shader");
  syntax.AddArgument(kArgLuaTable, true);
  syntax.AddArgumentDoc(u"value", u"value - table of renderpasses");
  syntax.AddArgument(kArgInt, false);
  syntax.AddArgumentDoc(u"id", u"configuration id");
  syntax.AddExample(u"set transparent draw style for an object",
                    u"shaderSetOptions({{shader = 0, comp_dst=1, comp_src=4 }}, 1)Objects.turning_object.ShaderSet = 1");
  syntax.AddExample(u"set shader options",
                    u"shaderSetOptions({ renderbuffers=2,{ shader = shaders.num(), source=0, target = 1, clear = 0 },"
                    u"{ shader = shaders.num(), source=0, target = 0, clear = 0 },"
                    u"{ shader = shaders.bnum(), source=1, target = 0, clear = 0, comp_dst=0 }})");
  syntax.SetGroup(u"shaderSetOptions", kPlayerGroup);
}

bool CmdShaderSetOptions::ReadArguments() {
  lua_State* L = GetCallingLuaState();
  // The table is read from stack slot 1 itself and not through the parser, so a calling state is
  // needed and the first argument must be a table.
  if (!L || !lua_istable(L, 1)) return false;
  int32_t id = 0;
  if (Argument(parser, 1)) id = Int(parser, 1, 0);
  // Cuts the stack to the table alone, so the loop below starts from a known height with the table
  // at index 1.
  lua_settop(L, 1);
  if (id < 0) id = 0;
  // An id one past the end adds a list, so new ids have to be taken up in order: with lists 0 and
  // 1 present, 2 is added and 3 is refused.
  if (static_cast<size_t>(id) == renderPassLists.size()) renderPassLists.emplace_back();
  if (static_cast<size_t>(id) > renderPassLists.size()) {
    KES_LOG(kLogError, "%s %d", "invalid pass number", id);
    return false;
  }
  std::vector<TRenderPass>& passes = renderPassLists[static_cast<size_t>(id)];
  // A repeated call replaces the list instead of extending it. The reference stays valid because
  // renderPassLists is not resized in the loop below.
  passes.clear();
  lua_pushnil(L);
  while (lua_next(L, 1) != 0) {
    const int keyType = lua_type(L, -2);
    // Number keys hold passes and string keys hold settings. An entry that is no table is logged
    // and skipped, and the remaining passes are still read.
    if (keyType == LUA_TNUMBER) {
      if (lua_istable(L, -1)) {
        passes.push_back(ReadPass(L));
      } else {
        KES_LOG(kLogError, "ShaderSetOptions: pass %d is no table", LuaNumberToInt(lua_tonumber(L, -2)));
      }
    } else if (keyType == LUA_TSTRING && lua_type(L, -1) == LUA_TNUMBER) {
      const char* key = lua_tostring(L, -2);
      const int32_t value = LuaNumberToInt(lua_tonumber(L, -1));
      // These two settings are not stored in the pass list and take effect whatever id was given.
      // Other string keys are ignored without a message.
      if (std::strcmp(key, "renderbuffers") == 0) {
        SetPassTargetsInUse(value);
      } else if (std::strcmp(key, "transition") == 0) {
        transitionShader = value;
      }
    }
    lua_pop(L, 1);
  }
  return Execute();
}

// ---- shaderUniform ---------------------------------------------------------

void CmdShaderUniform::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Set uniforms for shader");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"shader_number", u"");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"name", u"option name, use _i_ prefix to set integer values as lua has only numbers");
  syntax.AddArgument(kArgVariant, true);
  syntax.AddArgumentDoc(u"value", u"value, supports integer, float, vec2, vec3, vec4, mat4");
  syntax.AddExample(u"set uniforms",
                    u"shaderUniform(\"iTime\", shader_iTime*0.1)\n"
                    u"shaderUniform(\"shader_coeff\", {shader_coeff0, shader_coeff1, shader_coeff2, shader_coeff3})");
  syntax.SetGroup(u"shaderUniform", kPlayerGroup);
}

namespace {

// A script's number as an integer uniform: truncated, held at the ends of
// the range (a script may pass 1e20 or an infinity), and 0 for NaN.
int32_t SaturatedInt(float number) {
  // NaN compares unequal to itself. It has to be caught here, since both range tests below are
  // false for it.
  if (!(number == number)) return 0;
  // The bound is 2 to the power of 31, because INT32_MAX itself has no exact float value.
  // Converting a float outside the range is undefined in C++, hence the tests before the cast.
  if (number >= 2147483648.0f) return INT32_MAX;
  if (number <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(number);
}

}  // namespace

bool CmdShaderUniform::ReadArguments() {
  const int32_t number = Argument(parser, 0) ? Int(parser, 0, 0) : 0;
  std::string name = WideToUtf8(String(parser, 1));
  bool integer = false;
  // The length test demands at least one character after the prefix: "_i_count" sets the integer
  // "count", while "_i_" alone keeps its name and is set as a float.
  if (name.size() >= 4 && StartsWith(name, "_i_")) {
    integer = true;
    name.erase(0, 3);
  }
  TShader* shader = ScriptShaderByNumber(number);
  // An unknown number is not refused here: the value is left unread and the command goes on to
  // Execute.
  if (!shader) return Execute();
  TScriptValue* value = Argument(parser, 2);
  // A missing value counts as kArgNone and reaches the default case, which fails the command.
  const int32_t kind = value ? value->GetKind() : kArgNone;
  switch (kind) {
    case kArgFloat:
    case kArgInt:
      if (integer) {
        shader->SetInt(name.c_str(), SaturatedInt(static_cast<float>(value->GetDouble())));
      } else {
        shader->SetFloat(name.c_str(), static_cast<float>(value->GetDouble()));
      }
      break;
    case kArgFloatList: {
      const TFloatList& list = value->GetFloatList();
      const float* v = list.data();
      // The list length picks the uniform type: 4 numbers make a vec4, 9 a mat3, 16 a mat4. Other
      // lengths, such as 5, set nothing, and the command still goes on to Execute.
      switch (list.size()) {
        case 2: shader->SetVec2(name.c_str(), v); break;
        case 3: shader->SetVec3(name.c_str(), v); break;
        case 4: shader->SetVec4(name.c_str(), v); break;
        case 9: shader->SetMat3(name.c_str(), v); break;
        case 16: shader->SetMat4(name.c_str(), v); break;
        default: break;
      }
      break;
    }
    case kArgString:
    case kArgPath: {
      // Strings set textures and need the prefix: "_t_noise" sets the texture "noise". Other names
      // are passed over without an error.
      if (name.size() <= 3 || !StartsWith(name, "_t_")) break;
      std::string path = WideToUtf8(value->GetString());
      // The prefix has eight characters, so "kespath:a.png" is passed on as "a.png".
      if (StartsWith(path, "kespath:")) path.erase(0, 8);
      shader->SetTexture(name.c_str() + 3, path.c_str());
      break;
    }
    default:
      return false;
  }
  return Execute();
}
