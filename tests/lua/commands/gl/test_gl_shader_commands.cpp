// Script shaders on a live OpenGL device, read back: the documented minimal
// shader and a pack the test made build; two script passes at the end of a
// frame (grey into buffer 1, then tinted onto the window); the transition
// effect 11 with a script shader halfway; and a draw callback that draws its
// quad itself matching the built-in draw.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/base64.h"
#include "lua/commands/player_commands_fixture.h"
#include "lua/host/lua_host.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "render/script_render_state.h"
#include "render/shader_pack.h"
#include "support/log_capture.h"

namespace {

constexpr int32_t kWidth = 32, kHeight = 16;

// The pixel shaders compiled through Compile must declare v_uv under this same name, or the two
// stages don't link. The draw callback test also looks up the attributes position and uv by name.
const char* kVertex =
    "uniform mat4 mvp_mat;\n"
    "attribute vec2 position;\n"
    "attribute vec2 uv;\n"
    "varying vec2 v_uv;\n"
    "void main() { v_uv = uv; gl_Position = mvp_mat * vec4(position, 0.0, 1.0); }\n";

// A zlib pack behind the "KSCBIN" marker, as a script carries one.
std::string EmbeddedPack(const std::string& pack) {
  // compressBound gives the worst-case size, so the buffer is large enough. compress2 then sets n
  // to the length really written, and the resize cuts off the unused tail, which would otherwise
  // be encoded as well.
  uLongf n = compressBound(pack.size());
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(pack.data()), pack.size(), 9);
  z.resize(n);
  std::string raw(4, '\0');
  // The unpacked size goes in front as four bytes, lowest first: 300 is stored as 2C 01 00 00.
  for (int k = 0; k < 4; ++k) raw[k] = static_cast<char>((pack.size() >> (8 * k)) & 0xFF);
  return "KSCBIN" + Base64Encode((raw + z).data(), static_cast<int32_t>(raw.size() + z.size()));
}

// Adds a live GL window, device and graphics manager to the script session that the base class has
// already started in its constructor. Tests compile shaders through Lua and check the pixels they
// leave behind.
class GLShaderCommands : public commandtest::PlayerCommands {
 protected:
  // The order matters: the device needs the open context, and the manager's Init needs the device.
  // A failed ASSERT here keeps the test body from running, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(context.Open(kWidth, kHeight)) << context.error;
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, false, 1024, 0, 1024, false, false, false, kWidth, kHeight);
    GraphicsManager = manager.get();
    TPoint render{kWidth, kHeight};
    TRect viewport;
    TLogCapture log(kLogError);
    ASSERT_TRUE(manager->Init({kWidth, kHeight}, render, viewport)) << log.Joined();
    lua_State* L = GetLuaState();
    // The source is handed over as a Lua global, so it needs no quoting inside a chunk.
    lua_pushstring(L, kVertex);
    lua_setglobal(L, "vertex");
  }
  void TearDown() override {
    // The script system stops first, while the device and context still exist. The shaders, pass
    // lists and transition shader are globals that outlive the fixture; without clearing them the
    // next test's first shader would not get number 1.
    session.reset();
    for (TShader* shader : scriptShaders) delete shader;
    scriptShaders.clear();
    renderPassLists.clear();
    SetPassTargetsInUse(0);
    transitionShader = -1;
    // The manager is null when SetUp failed before creating it.
    if (manager) manager->ClearTextureCache();
    manager.reset();
    GraphicsManager = nullptr;
    MainWindow = nullptr;
  }
  // Compiles the vertex stage above with `pixel`; the shader's number.
  std::string Compile(const std::string& pixel) {
    lua_State* L = GetLuaState();
    lua_pushstring(L, pixel.c_str());
    lua_setglobal(L, "pixel");
    return Eval("return shaderCompile(vertex, pixel)");
  }
  std::vector<uint8_t> ReadWindow() {
    // Without this bind the read would come from whichever framebuffer was drawn to last. The rows
    // arrive bottom first, so callers count GL rows from the lower edge.
    GraphicsDevice->BindBackBuffer();
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  static std::array<int, 4> At(const std::vector<uint8_t>& pixels, int x, int glRow) {
    // Four bytes per pixel, row by row: x 8 in row 8 starts at (8 * 32 + 8) * 4 = 1056.
    const uint8_t* p = &pixels[(static_cast<size_t>(glRow) * kWidth + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  // Declared before the manager, so that the manager is destroyed while the context is still open.
  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
};

// Compares channel by channel in the order red, green, blue, alpha. The tolerance absorbs the
// rounding to 8 bits, which happens once per pass.
void ExpectNear(const std::array<int, 4>& got, const std::array<int, 4>& want, int tolerance, const std::string& what) {
  for (size_t k = 0; k < 4; ++k)
    EXPECT_LE(std::abs(got[k] - want[k]), tolerance) << what << " channel " << k << ": " << got[k] << " against "
                                                     << want[k];
}

TEST_F(GLShaderCommands, TheMinimalShaderAndAPackMadeByTheTestBuild) {
  // The command's own example, as its documentation gives it.
  TLogCapture log(kLogError);
  ASSERT_EQ(Eval("shader = {_temporary_=0, num = shaderCompile([[#ifdef GL_ES\nprecision mediump float;\n#endif\n"
                 "attribute vec2 position;\nattribute vec2 texcoord;\nvarying vec2 uv;\nuniform mat4 projection;\n"
                 "void main() { uv = texcoord; gl_Position = projection * vec4(position, 0.0, 1.0); }]], [[\n"
                 "#ifdef GL_ES\nprecision mediump float;\n#endif\nvarying vec2 uv;\nuniform sampler2D texel;\n"
                 "void main() { gl_FragColor = texture2D(texel, uv); }]])} return shader.num"),
            "1");
  // Script numbers start at 1 and the vector at 0, so shader 1 is scriptShaders.at(0).
  EXPECT_TRUE(scriptShaders.at(0)->IsValid()) << log.Joined();
  EXPECT_GE(scriptShaders.at(0)->GetAttribLocation("texcoord"), 0);
  // The built-in textured pack, packed as a script carries it, builds on
  // the GL device and finds its attributes.
  std::string pack;
  ASSERT_TRUE(FindBuiltInShader(pack, "textured.bin"));
  lua_State* L = GetLuaState();
  // lua_pushstring stops at the first zero byte. That is no problem here, since the marker and the
  // Base64 text contain none.
  lua_pushstring(L, EmbeddedPack(pack).c_str());
  lua_setglobal(L, "embedded");
  EXPECT_EQ(Eval("return shaderCompile(embedded)"), "2");
  EXPECT_TRUE(scriptShaders.at(1)->IsValid()) << log.Joined();
  EXPECT_GE(scriptShaders.at(1)->GetAttribLocation("position"), 0);
  // A pack cut short does not build: the command fails, the number is used.
  const std::string cut = EmbeddedPack(pack.substr(0, pack.size() / 2));
  // Cut twice: half of the pack is compressed, then half of the resulting text is dropped, so the
  // zlib stream ends before the size in front of it is reached.
  lua_pushstring(L, (cut.substr(0, cut.size() / 2)).c_str());
  lua_setglobal(L, "cut");
  EXPECT_EQ(Eval("return pcall(shaderCompile, cut)"), "false");
  EXPECT_EQ(scriptShaders.size(), 3u);
  EXPECT_FALSE(scriptShaders.at(2)->IsValid());
}

TEST_F(GLShaderCommands, TwoPassesAtTheEndOfAFrame) {
  ASSERT_EQ(Compile("uniform sampler2D composite;\nvarying vec2 v_uv;\n"
                    "void main() { vec4 c = texture2D(composite, v_uv);\n"
                    "  float g = dot(c.rgb, vec3(0.299, 0.587, 0.114));\n"
                    "  gl_FragColor = vec4(g, g, g, c.a); }\n"),
            "1");
  ASSERT_EQ(Compile("uniform sampler2D composite;\nvarying vec2 v_uv;\n"
                    "void main() { vec4 c = texture2D(composite, v_uv);\n"
                    "  gl_FragColor = vec4(c.rgb * vec3(1.0, 0.5, 0.25), c.a); }\n"),
            "2");
  // Number 0 stands for the frame as a source and for the window as a target. The first pass turns
  // the frame grey into buffer 1, and the second reads that buffer and tints it onto the window.
  Eval("shaderSetOptions({renderbuffers = 1, {shader = 1, source = 0, target = 1},"
       " {shader = 2, source = 1, target = 0}})");
  ASSERT_EQ(passTargetsInUse, 1);
  // Red on the left half, green on the right, black in the top left corner.
  manager->BeginFrame(false, 0);
  // These rectangles are x, y, width and height: the right half starts at 16 and is 16 wide.
  const TRect left(0, 0, kWidth / 2, kHeight), right(kWidth / 2, 0, kWidth / 2, kHeight), corner(0, 0, 4, 4);
  // Colours have red in the lowest byte, so 0x0000FF is red and 0xFF0000 would be blue.
  manager->FillRect(&left, 0x0000FF, 1.0f);
  manager->FillRect(&right, 0x00FF00, 1.0f);
  manager->FillRect(&corner, 0x000000, 1.0f);
  manager->EndFrame(false, true);
  // Read before Present, because a back buffer's content is not defined after a swap.
  const std::vector<uint8_t> window = ReadWindow();
  // Grey of red 76, of green 150; then times (1, 0.5, 0.25).
  ExpectNear(At(window, 8, kHeight / 2), {76, 38, 19, 255}, 2, "red, grey, tinted");
  ExpectNear(At(window, 24, kHeight / 2), {150, 75, 37, 255}, 2, "green, grey, tinted");
  // The frame's top rows stay at the top (GL rows count from the bottom).
  ExpectNear(At(window, 1, kHeight - 2), {0, 0, 0, 255}, 2, "the corner");
  // Row 1 is near the bottom. If a pass turned the picture upside down, the black corner would
  // show up here and this check would fail.
  ExpectNear(At(window, 1, 1), {76, 38, 19, 255}, 2, "below the corner");
  manager->Present();
}

TEST_F(GLShaderCommands, TransitionEffectElevenWithAScriptShaderHalfway) {
  ASSERT_EQ(Compile("uniform sampler2D composite;\nuniform sampler2D tex2;\nuniform float progress;\n"
                    "varying vec2 v_uv;\n"
                    "void main() { gl_FragColor = mix(texture2D(composite, v_uv), texture2D(tex2, v_uv),"
                    " progress); }\n"),
            "1");
  Eval("shaderSetOptions({transition = 1})");
  ASSERT_EQ(transitionShader, 1);
  // The old scene red in pass target 1, the new one blue in pass target 2.
  const TRect all(0, 0, kWidth, kHeight);
  // The second argument selects the pass target that the following fills go to.
  manager->BeginFrame(false, 1);
  manager->FillRect(&all, 0x0000FF, 1.0f);
  manager->BeginFrame(false, 2);
  manager->FillRect(&all, 0xFF0000, 1.0f);
  // The transition is drawn into a framebuffer of the test's own. It is cleared to alpha 0, so the
  // 255 expected below shows that the pixel was really drawn.
  std::unique_ptr<TFramebuffer> capture(GraphicsDevice->CreateFramebuffer());
  capture->Create(true, false, false, kWidth, kHeight);
  capture->BindAsTarget();
  GraphicsDevice->SetClearColor(0, 0, 0, 0);
  GraphicsDevice->Clear(false);
  manager->DrawTransition(11, 0.5f);
  // Bound again so that the read comes from the capture, whatever DrawTransition left bound.
  capture->BindAsTarget();
  uint8_t p[4] = {};
  glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  // Half of 255 is 127.5 for both red and blue, hence 128 with a tolerance.
  ExpectNear({p[0], p[1], p[2], p[3]}, {128, 0, 128, 255}, 2, "halfway from red to blue");
}

TEST_F(GLShaderCommands, ADrawCallbackDrawingItsOwnQuadMatchesTheBuiltInDraw) {
  ASSERT_EQ(Compile("uniform sampler2D texel;\nuniform vec4 color;\nvarying vec2 v_uv;\n"
                    "void main() { gl_FragColor = texture2D(texel, v_uv) * color; }\n"),
            "1");
  // A vertex is four floats, x, y, u and v: 16 bytes, with uv at offset 8, so four corners fill
  // the 64 bytes. Six indices of 4 bytes fill the 24 and form two triangles sharing the edge from
  // 0 to 2. drawQuad must be global because the callback is registered by name; registering does
  // not call it, so calls is still 0.
  ASSERT_EQ(Eval("ib = graphics.createIndexBuffer(false, 24) ib:update({0, 1, 2, 0, 2, 3})"
                 " vb = graphics.createBuffer(false, 64) calls = 0"
                 " function drawQuad(quad, w, h)"
                 "   calls = calls + 1 size = w .. 'x' .. h"
                 "   vb:update(quad) vb:bind() ib:bind() graphics.bindCurrentTexture(0)"
                 "   graphics.setupOffsets(graphics.shaderAttrib(1, 'position'), 2, 16, 0)"
                 "   graphics.setupOffsets(graphics.shaderAttrib(1, 'uv'), 2, 16, 8)"
                 "   graphics.drawIndexed(0, 6)"
                 " end"
                 " graphics.shaderDrawCallback(1, 'drawQuad') return calls"),
            "0");
  // 8 x 8 texels, each its own colour, opaque.
  std::vector<uint8_t> texels(8 * 8 * 4);
  // Red rises by 4 per texel, from 0 to 252, so no two texels match and a flipped or shifted quad
  // shows up as a difference.
  for (int32_t i = 0; i < 64; ++i) {
    uint8_t* t = &texels[static_cast<size_t>(i) * 4];
    t[0] = static_cast<uint8_t>(i * 4);
    t[1] = static_cast<uint8_t>(255 - i * 3);
    t[2] = static_cast<uint8_t>((i % 8) * 30);
    t[3] = 255;
  }
  TTextureEntry* sprite = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(sprite, texels.data(), 8, 8, 4, 32, true));
  // Bottom is kHeight and top is 0, so y counts downwards from the upper edge, as in the
  // rectangles below.
  manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  manager->GetCurrentFramebuffer()->BindAsTarget();
  GraphicsDevice->SetClearColor(0, 0, 0, 0);
  GraphicsDevice->Clear(false);
  const TRect source(0, 0, 8, 8);
  // Same size and row, 16 pixels apart, so the two quads don't overlap. Apart from the place, the
  // two draws differ just in the shader.
  const float builtIn[4] = {2, 3, 8, 8}, scripted[4] = {18, 3, 8, 8};
  manager->DrawTextureEntry(sprite, nullptr, &source, builtIn, 1.0f, false, nullptr, nullptr, false);
  manager->DrawTextureEntry(sprite, nullptr, &source, scripted, 1.0f, false, nullptr, scriptShaders.at(0), false);
  // One call for two draws: the built-in draw did not go through the callback.
  EXPECT_EQ(Eval("return calls"), "1");
  EXPECT_NE(Eval("return size"), "1x1") << "the page's size";
  const std::vector<TPixelRgba> p = ReadFramebufferTopDown(kWidth, kHeight);
  int differing = 0, drawn = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const TPixelRgba& a = p[static_cast<size_t>(3 + y) * kWidth + 2 + x];
      const TPixelRgba& b = p[static_cast<size_t>(3 + y) * kWidth + 18 + x];
      // The target was cleared to alpha 0, so 64 opaque pixels prove that the built-in quad was
      // drawn. Without this count two empty areas would also compare as equal.
      drawn += a[3] == 255;
      // Counts channels, not pixels, and lets each differ by 1 for rounding.
      for (size_t k = 0; k < 4; ++k) differing += std::abs(a[k] - b[k]) > 1;
    }
  EXPECT_EQ(drawn, 64);
  EXPECT_EQ(differing, 0);
  manager->FreeTextureEntry(sprite);
  // Drops the buffers and collects them now, while the GL context is still open.
  Eval("vb = nil ib = nil collectgarbage()");
}

}  // namespace
