// The script shaders on the recording device: shaderCompile's three sources
// and its stable numbers, shaderSetOptions' passes and globals, uniforms set
// through the command and the graphics function alike, and the callbacks
// into Lua (draw callback, entity callback, light-map name).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/text/base64.h"
#include "lua/commands/shader_commands.h"
#include "lua/host/lua_host.h"
#include "lua/modules/script_shaders.h"
#include "player_commands_fixture.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "render/script_render_state.h"
#include "render/shader_pack.h"
#include "scene/scenes/scene.h"

namespace {

// Empties the global state that script shaders leave behind, so that the first shader a test
// compiles gets number 1 and its first pass list gets id 0.
void ResetShaderState() {
  // The list holds plain pointers and clearing it frees nothing, so the shaders are deleted first.
  for (TShader* shader : scriptShaders) delete shader;
  scriptShaders.clear();
  renderPassLists.clear();
  passTargetsInUse = 0;
  transitionShader = -1;
  // The function returns a reference to the stored name, so this clears the name itself.
  LightmapCallbackName().clear();
}

// Builds the text form of a pack that shaderCompile accepts in place of a file name: the marker
// KSCBIN, then Base64 over a 4-byte length and the zlib data.
std::string EmbeddedPack(const std::string& pack) {
  // compressBound gives the largest size the result can have. compress2 then stores the real size
  // in n, and the string is cut to it so that no padding is encoded.
  uLongf n = compressBound(pack.size());
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(pack.data()), pack.size(), 9);
  z.resize(n);
  std::string raw(4, '\0');
  // Writes the uncompressed size with the lowest byte first, whatever the machine's own byte
  // order: 300 becomes 2C 01 00 00 in hex.
  for (int k = 0; k < 4; ++k) raw[k] = static_cast<char>((pack.size() >> (8 * k)) & 0xFF);
  raw += z;
  return "KSCBIN" + Base64Encode(raw.data(), static_cast<int32_t>(raw.size()));
}

// Adds a recording graphics device to the command fixture, so that tests compare the calls a
// script causes as lines of text.
class ShaderCommands : public commandtest::PlayerCommands {
 protected:
  ShaderCommands() {
    ResetShaderState();
    GraphicsDevice = &device;
  }
  // The session is ended here and not left to the base class, whose destructor runs after the
  // device member is gone. What Lua still holds, and then the shaders, are released while the
  // device exists.
  ~ShaderCommands() override {
    session.reset();
    ResetShaderState();
    GraphicsDevice = nullptr;
  }
  // Scripts count shaders from 1 and the list from 0. A number outside the list throws from at().
  TRecordingShader* Shader(int n) { return static_cast<TRecordingShader*>(scriptShaders.at(n - 1)); }
  // The device lines that `code` recorded.
  std::vector<std::string> Recorded(const std::string& code, std::string* result = nullptr) {
    // Remembers how many lines exist already, so that just the ones added by this code are
    // returned.
    const size_t mark = device.calls.size();
    const std::string out = Eval(code);
    if (result) *result = out;
    return std::vector<std::string>(device.calls.begin() + static_cast<long>(mark), device.calls.end());
  }
  // Two shaders from source.
  void CompileTwo() {
    // The numbers are checked because the tests use 1 and 2 directly afterwards. ASSERT_EQ leaves
    // this helper on failure, not the test that called it.
    ASSERT_EQ(Eval("return shaderCompile('vs', 'ps')"), "1");
    ASSERT_EQ(Eval("return shaderCompile('vs', 'ps')"), "2");
  }

  TRecordingDevice device;
};

// A number is the shader's place in the list, and scripts keep it. Each failed compile below
// therefore uses up a number: the source shader is 1, the broken pack 2, the two bad texts 3 and
// 4, and the next good ones 5 and 6.
TEST_F(ShaderCommands, CompileNumbersStayStableThroughAFailedPack) {
  const std::vector<std::string> compiled = Recorded("return shaderCompile('void main(){}', 'void main(){}')");
  ASSERT_EQ(scriptShaders.size(), 1u);
  EXPECT_EQ(compiled, (std::vector<std::string>{"CompileSource " + std::to_string(Shader(1)->id)}));
  EXPECT_TRUE(Shader(1)->valid);
  std::vector<std::string> logged = Logged("return shaderCompile('KSCBINAAAAnotapack')");
  ASSERT_EQ(scriptShaders.size(), 2u) << "a failed pack still takes its number";
  EXPECT_NE(std::find(logged.begin(), logged.end(), "decompressing shader failed"), logged.end());
  EXPECT_EQ(Logged("shaderCompile('KSCBIN!!')").size(), 1u);
  // The bad text raises a Lua error, which pcall turns into false; it still takes a number, as the
  // 5 below shows.
  EXPECT_EQ(Eval("return pcall(shaderCompile, 'KSCBIN!!')"), "false");
  EXPECT_EQ(Eval("return shaderCompile('textured.bin')"), "5");
  EXPECT_TRUE(Shader(5)->valid);
  EXPECT_EQ(Shader(5)->packName, "textured.bin");
  // A pack the script carries: the built-in one, packed as a script would.
  std::string pack;
  ASSERT_TRUE(FindBuiltInShader(pack, "textured.bin"));
  lua_State* L = GetLuaState();
  // Base64 text contains no zero bytes, so it can be passed as a C string. Setting a global avoids
  // pasting the long text into the script code.
  lua_pushstring(L, EmbeddedPack(pack).c_str());
  lua_setglobal(L, "embedded");
  EXPECT_EQ(Eval("return shaderCompile(embedded)"), "6");
  EXPECT_TRUE(Shader(6)->valid);
  EXPECT_EQ(Shader(6)->packName, "memory-file");
  // The same pack read by name and from the script's text must end up with the same attributes.
  EXPECT_EQ(Shader(6)->attributes, Shader(5)->attributes);
}

// The name's prefix selects the kind of uniform: "_i_" an integer, "_t_" a texture, and no prefix
// floats, with as many components as the value has. The prefix is removed before the name reaches
// the device.
TEST_F(ShaderCommands, UniformsByNameKindAndValueThroughBothEntries) {
  CompileTwo();
  const std::string id = std::to_string(Shader(1)->id);
  struct Case {
    const char* name;
    const char* value;
    std::vector<std::string> lines;
  };
  // A prefix with nothing after it is not a prefix: "_i_" is set as a float under its full name,
  // and "_t_" with a picture sets nothing. Fractions are cut off, so 2.9 gives 2. Five numbers fit
  // no uniform size and are ignored, as is a picture for a name without "_t_". The "kespath:" in
  // front of a picture is dropped.
  const Case cases[] = {
      {"_i_", "2.5", {"SetUniform " + id + " _i_ 1"}},
      {"_i_n", "2.9", {"SetInt " + id + " n 2"}},
      // Beyond the range: held at its ends; NaN gives 0.
      {"_i_n", "1e20", {"SetInt " + id + " n 2147483647"}},
      {"_i_n", "-1/0", {"SetInt " + id + " n -2147483648"}},
      {"_i_n", "0/0", {"SetInt " + id + " n 0"}},
      {"_i_n", "3.7", {"SetInt " + id + " n 3"}},
      {"f", "-1.5", {"SetUniform " + id + " f 1"}},
      {"v", "{1, 2}", {"SetUniform " + id + " v 2"}},
      {"v", "{1, 2, 3}", {"SetUniform " + id + " v 3"}},
      {"v", "{1, 2, 3, 4}", {"SetUniform " + id + " v 4"}},
      {"v", "{1, 2, 3, 4, 5}", {}},
      {"m", "{1, 2, 3, 4, 5, 6, 7, 8, 9}", {"SetUniform " + id + " m 9"}},
      {"m", "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16}", {"SetUniform " + id + " m 16"}},
      {"_t_img", "'kespath:pics/a.png'", {"SetTexturePicture " + id + " img pics/a.png"}},
      {"_t_img", "'pics/b.png'", {"SetTexturePicture " + id + " img pics/b.png"}},
      {"img", "'pics/a.png'", {}},
      {"_t_", "'pics/a.png'", {}},
  };
  // The command and the graphics function run the same cases and must leave the same device lines.
  for (const char* form : {"shaderUniform(1, '%s', %s)", "graphics.shaderUniform(1, '%s', %s)"}) {
    for (const Case& c : cases) {
      char code[256];
      std::snprintf(code, sizeof code, form, c.name, c.value);
      std::string out;
      EXPECT_EQ(Recorded(code, &out), c.lines) << code;
      EXPECT_EQ(out, "nil") << code;
    }
  }
  // The value of the last "_i_n" case, 3.7 cut to 3, is the one that remains.
  EXPECT_EQ(Shader(1)->ints["n"], 3);
  EXPECT_EQ(Shader(1)->uniforms["_i_"], (std::vector<float>{2.5f}));
  EXPECT_EQ(Shader(1)->uniforms["m"].back(), 16.0f);
  // The second shader stays untouched, so the number given by the script decides which shader is
  // set.
  EXPECT_TRUE(Shader(2)->uniforms.empty() && Shader(2)->ints.empty());
}

// With two shaders compiled, 0 and 3 are the nearest numbers outside the list. Such numbers are
// ignored, while a value of the wrong type is an error.
TEST_F(ShaderCommands, UniformErrorsAndNumbersOutsideTheList) {
  CompileTwo();
  // Numbers outside 1..count set nothing and succeed.
  for (const char* code : {"shaderUniform(0, 'x', 1)", "shaderUniform(3, 'x', 1)", "shaderUniform(5, 'x', {1, 2})",
                           "graphics.shaderUniform(0, 'x', 1)", "graphics.shaderUniform(3, 'x', 1)",
                           "graphics.shaderUse(0)", "graphics.shaderUse(3)", "graphics.shaderCallback(3, 'f')",
                           "graphics.shaderAddressHandling(3, '_t_img', 2)"}) {
    std::string out;
    EXPECT_TRUE(Recorded(code, &out).empty()) << code;
    EXPECT_EQ(out.find("error"), std::string::npos) << code << " " << out;
  }
  // A shader that doesn't exist gives nil; an unknown attribute of an existing shader gives -1, as
  // the next test checks.
  EXPECT_EQ(Eval("return graphics.shaderAttrib(3, 'position')"), "nil");
  // The table has named fields and no numbered entries, so it counts as a wrong value and not as a
  // vector.
  EXPECT_EQ(Eval("shaderUniform(1, 'x', {x = 1, y = 2})"), Failed("shaderUniform"));
  EXPECT_EQ(Eval("shaderUniform(1, 'x', true)"), Failed("shaderUniform"));
  // The graphics function reports bad values with its own message, which differs from the
  // command's failure text.
  for (const char* value : {"true", "nil", "print"}) {
    EXPECT_NE(Eval(std::string("graphics.shaderUniform(1, 'x', ") + value + ")").find("invalid argument to fastShaderUniform"),
              std::string::npos)
        << value;
  }
  // A framebuffer value for a "_t_" name; other userdata are refused.
  const std::string id = std::to_string(Shader(1)->id);
  // Compares the last line alone, whatever creating the framebuffer records before it.
  EXPECT_EQ(Recorded("fb = graphics.createFramebuffer(4, 4) graphics.shaderUniform(1, '_t_scene', fb)").back(),
            "SetTextureTarget " + id + " scene");
  EXPECT_NE(Shader(1)->targetInputs["scene"], nullptr);
  // Without the "_t_" prefix a framebuffer is ignored silently, just like a picture.
  EXPECT_TRUE(Recorded("graphics.shaderUniform(1, 'scene', fb)").empty());
  // A Lua file handle is userdata too, so the type has to be checked beyond being userdata.
  EXPECT_NE(Eval("graphics.shaderUniform(1, '_t_scene', io.stdout)").find("invalid object"), std::string::npos);
  // Drops the script's reference and collects it while the device and the shaders still exist.
  Eval("fb = nil collectgarbage()");
}

// Uses a real pack because attribute locations come from it.
TEST_F(ShaderCommands, UseAttribAndAddressHandling) {
  ASSERT_EQ(Eval("return shaderCompile('textured.bin')"), "1");
  const std::string id = std::to_string(Shader(1)->id);
  // Using a shader also binds its textures, in this order.
  EXPECT_EQ(Recorded("graphics.shaderUse(1)"), (std::vector<std::string>{"UseShader " + id, "BindTextures " + id}));
  EXPECT_EQ(Eval("return graphics.shaderAttrib(1, 'position')"), "0");
  EXPECT_EQ(Eval("return graphics.shaderAttrib(1, 'nothing')"), "-1");
  EXPECT_EQ(Recorded("graphics.shaderAddressHandling(1, '_t_img', 0, 1, 0.5, 0, 1)"),
            (std::vector<std::string>{"SetTextureWrap " + id + " img 0 1 0.5 0 1"}));
  // Values left out at the end are passed on as 0.
  EXPECT_EQ(Recorded("graphics.shaderAddressHandling(1, '_t_img', 2)"),
            (std::vector<std::string>{"SetTextureWrap " + id + " img 2 0 0 0 0"}));
  EXPECT_TRUE(Recorded("graphics.shaderAddressHandling(1, 'img', 2)").empty());
  EXPECT_TRUE(Recorded("graphics.shaderAddressHandling(1, '_t_', 2)").empty());
}

// The second argument picks the pass list. An existing list is replaced, the next free id appends
// one, and a higher id is refused.
TEST_F(ShaderCommands, SetOptionsWritesPassesAndGlobals) {
  // There are no lists yet, so 0 is the next free id and this call creates the first one.
  EXPECT_EQ(Eval("shaderSetOptions({{shader = 2, source = 1, target = 0, clear = 0}}, 0)"), "nil");
  ASSERT_EQ(renderPassLists.size(), 1u);
  ASSERT_EQ(renderPassLists[0].size(), 1u);
  // Refers into the first list and is used just for the checks that follow, since a later call can
  // move or replace the passes.
  const TRenderPass& first = renderPassLists[0][0];
  EXPECT_EQ(first.shader, 2u);
  EXPECT_EQ(first.source, 1u);
  EXPECT_EQ(first.clear, 0);
  // A script pass starts from blend one, zero.
  EXPECT_EQ(first.comp_src, BlendOne);
  EXPECT_EQ(first.comp_dst, BlendZero);
  EXPECT_EQ(first.downsize, 1.0f);

  // One list exists, so 1 would be the next free id and 2 would leave a gap. Nothing is added.
  std::vector<std::string> log = Logged("shaderSetOptions({{shader = 1}}, 2)");
  EXPECT_EQ(log, (std::vector<std::string>{"invalid pass number 2"}));
  EXPECT_EQ(renderPassLists.size(), 1u);
  // The id is refused even when there are no passes to store.
  EXPECT_EQ(Eval("shaderSetOptions({}, 2)"), Failed("shaderSetOptions"));

  // id 1 is the next free one; -3 rewrites the first.
  Eval("shaderSetOptions({{comp_src = 9, comp_dst = 12}, {comp_src = 4, comp_dst = 5, shader = -4, downsize = 0.5}}, 1)");
  ASSERT_EQ(renderPassLists.size(), 2u);
  ASSERT_EQ(renderPassLists[1].size(), 2u);
  // Blend codes run from 0 to 10. Code 9 is the inverse destination colour, and 12 is outside the
  // range and falls back to one.
  EXPECT_EQ(renderPassLists[1][0].comp_src, BlendInvDestColor);
  EXPECT_EQ(renderPassLists[1][0].comp_dst, BlendOne);
  EXPECT_EQ(renderPassLists[1][1].comp_src, BlendSrcAlpha);
  EXPECT_EQ(renderPassLists[1][1].comp_dst, BlendInvSrcAlpha);
  EXPECT_EQ(renderPassLists[1][1].shader, 0u) << "negative into unsigned gives 0";
  EXPECT_EQ(renderPassLists[1][1].downsize, 0.5f);
  // Writing two passes over a list that had one shows that the whole list is replaced.
  Eval("shaderSetOptions({{target = 3}, {target = 4}}, -3)");
  ASSERT_EQ(renderPassLists[0].size(), 2u);
  EXPECT_EQ(renderPassLists[0][1].target, 4u);

  // Globals; a non-table pass and an unknown option are logged and skipped.
  log = Logged("shaderSetOptions({renderbuffers = 2, transition = 3, 5, {bogus = 1, target = 2}, name = 'x'})");
  EXPECT_EQ(passTargetsInUse, 2);
  EXPECT_EQ(transitionShader, 3);
  // Without an id the call writes to the first list, and its two passes from before are gone. The
  // plain 5 leaves no pass behind.
  ASSERT_EQ(renderPassLists[0].size(), 1u);
  // The unknown option is skipped alone; the target given in the same pass is still stored.
  EXPECT_EQ(renderPassLists[0][0].target, 2u);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "ShaderSetOptions: bogus option not recognized"), 1);
  log = Logged("shaderSetOptions({renderbuffers = 20})");
  // The number of buffers is limited to 8, so 20 is stored as 8.
  EXPECT_EQ(passTargetsInUse, 8);
  EXPECT_EQ(log.size(), 1u) << "clamped with a warning";
  // A call with globals but no passes still replaces the first list, here with an empty one.
  EXPECT_TRUE(renderPassLists[0].empty());
}

// The array index is the code a script writes; codes below 0 or above 10 become BlendOne.
TEST_F(ShaderCommands, BlendCodes) {
  const int16_t expected[] = {BlendZero,        BlendOne,        BlendSrcColor,  BlendInvSrcColor,
                              BlendSrcAlpha,    BlendInvSrcAlpha, BlendDestAlpha, BlendInvDestAlpha,
                              BlendDestColor,   BlendInvDestColor, BlendSrcAlphaSat};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(BlendCodeFromScript(i), expected[i]) << i;
  for (int i : {-1, 11, 12, 1000}) EXPECT_EQ(BlendCodeFromScript(i), BlendOne) << i;
}

// Follows a draw callback through its arguments, the texture that is current while it runs, errors
// inside it, and a callback started from within another.
TEST_F(ShaderCommands, DrawCallbackGetsTheQuadAndTheTexture) {
  CompileTwo();
  EXPECT_EQ(Eval("graphics.shaderDrawCallback(1, 'drawQuad') graphics.shaderCallback(2, 'seeObject')"), "nil");
  EXPECT_EQ(Shader(1)->drawCallbackName, "drawQuad");
  EXPECT_EQ(Shader(2)->callbackName, "seeObject");
  // Outside a callback there is no texture to bind.
  EXPECT_TRUE(Recorded("graphics.bindCurrentTexture(0)").empty());

  // Different ids let the recorded BindTexture line tell which of the two textures was current.
  TRecordingTexture outer(&device), inner(&device);
  outer.id = 71;
  inner.id = 72;
  lua_State* L = GetLuaState();
  lua_pushlightuserdata(L, &inner);
  lua_setglobal(L, "innerTexture");
  // nested binds after its inner draw has ended, so the line it records shows whether the outer
  // texture came back.
  ASSERT_EQ(Eval("calls = {} function drawQuad(m, w, h)"
                 "  calls[#calls + 1] = table.concat(m, ',') .. ' ' .. w .. 'x' .. h"
                 "  graphics.bindCurrentTexture(3) end"
                 " function nested(m, w, h) runInner() graphics.bindCurrentTexture(1) end"
                 " function broken() error('bad quad') end"),
            "nil");
  // The sixteen values all differ, which shows their order, and halves are exact in a float, so
  // Lua prints them without rounding.
  float quad[16];
  for (int i = 0; i < 16; ++i) quad[i] = static_cast<float>(i) + 0.5f;
  // Compared again after the failing callbacks, which must not leave values on the Lua stack.
  const int top = lua_gettop(L);
  const size_t mark = device.calls.size();
  EXPECT_TRUE(CallShaderDrawCallback("drawQuad", quad, 256, 128, &outer));
  EXPECT_EQ(Eval("return calls[1]"),
            "0.5,1.5,2.5,3.5,4.5,5.5,6.5,7.5,8.5,9.5,10.5,11.5,12.5,13.5,14.5,15.5 256x128");
  EXPECT_EQ(std::vector<std::string>(device.calls.begin() + static_cast<long>(mark), device.calls.end()),
            (std::vector<std::string>{"BindTexture 71 3"}));
  // The texture is current just while the callback runs.
  EXPECT_EQ(CurrentDrawTexture(), nullptr);
  // Each call refills the one table.
  Eval("first = nil function drawQuad(m) if first == nil then first = m else same = (first == m) end end");
  // The first call keeps its table and the second compares it with ==, which is true for the same
  // table. A callback that wants to keep the values must copy them, as the next call overwrites
  // them.
  CallShaderDrawCallback("drawQuad", quad, 1, 1, nullptr);
  CallShaderDrawCallback("drawQuad", quad, 1, 1, nullptr);
  EXPECT_EQ(Eval("return same"), "true");

  // A raising callback: one line per call, stack and texture as before.
  {
    TLogCapture log(kLogWarning);
    // One callback raises an error and the other names a function that doesn't exist; both are
    // logged with the name and neither stops the caller.
    CallShaderDrawCallback("broken", quad, 1, 1, &outer);
    CallShaderDrawCallback("missingFunction", quad, 1, 1, &outer);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("Failed to execute hook function 'broken': "), std::string::npos);
    EXPECT_NE(log.lines[1].find("'missingFunction'"), std::string::npos);
  }
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(CurrentDrawTexture(), nullptr);

  // A callback that draws with another callback shader keeps its texture.
  static float* innerQuad = quad;
  // Held in static variables because the lambda below has to convert to a plain C function and so
  // can't capture locals.
  static TTexture* innerTexture = &inner;
  // Runs a failing draw callback with the inner texture from inside the outer one; returning 0
  // tells Lua that there are no results.
  lua_pushcfunction(L, [](lua_State*) {
    CallShaderDrawCallback("broken", innerQuad, 1, 1, innerTexture);
    return 0;
  });
  lua_setglobal(L, "runInner");
  TLogCapture quiet;
  const size_t nestedMark = device.calls.size();
  CallShaderDrawCallback("nested", quad, 1, 1, &outer);
  // The inner callback raised an error, yet the outer texture with id 71 is current again and not
  // 72.
  EXPECT_EQ(device.calls.back(), "BindTexture 71 1");
  EXPECT_EQ(device.calls.size(), nestedMark + 1);
  EXPECT_EQ(CurrentDrawTexture(), nullptr);
}

// Covers the calls the renderer makes by shader number: the callback with an object, setting four
// floats, and the stored light-map name.
TEST_F(ShaderCommands, EntityCallbackVec4AndLightMapName) {
  CompileTwo();
  Eval("seen = {} function seeObject(o) seen[#seen + 1] = o end");
  Eval("graphics.shaderCallback(1, 'seeObject')");
  TKesObjRef object = db.GetGameObject();
  // Just number 1 names a shader; 0 and 3 lie outside the two compiled ones, so the script sees a
  // single object.
  CallShaderCallbackByNumber(1, object);
  CallShaderCallbackByNumber(0, object);
  CallShaderCallbackByNumber(3, object);
  EXPECT_EQ(Eval("return #seen"), "1");
  EXPECT_EQ(Eval("return type(seen[1])"), "userdata");
  // An invalid shader calls nothing.
  Shader(1)->valid = false;
  // The callback's name is still set, but a shader marked invalid is passed over and the count
  // stays at 1.
  CallShaderCallbackByNumber(1, object);
  EXPECT_EQ(Eval("return #seen"), "1");

  // The result tells whether the number named a shader; 0 and 3 give false and set nothing.
  EXPECT_TRUE(SetShaderVec4ByNumber(2, "tint", 1, 2, 3, 4));
  EXPECT_EQ(Shader(2)->uniforms["tint"], (std::vector<float>{1, 2, 3, 4}));
  EXPECT_FALSE(SetShaderVec4ByNumber(0, "tint", 1, 2, 3, 4));
  EXPECT_FALSE(SetShaderVec4ByNumber(3, "tint", 1, 2, 3, 4));

  Eval("graphics.lightmapCallback('tintLight')");
  EXPECT_EQ(LightmapCallbackName(), "tintLight");
  // An empty name removes the callback again.
  Eval("graphics.lightmapCallback('')");
  EXPECT_TRUE(LightmapCallbackName().empty());
}

}  // namespace
