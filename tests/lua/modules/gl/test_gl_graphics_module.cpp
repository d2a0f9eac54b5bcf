// What the graphics global draws on a live OpenGL device, read back: Sprites
// with alpha and tint, nine-patches at three sizes with exact seams, boxes,
// gradients, lines, clearing, additive transfer, pictures decoded from
// bytes the test made, and a script shader's own triangle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "lua/modules/script_game_services.h"
#include "lua/modules/script_modules.h"
#include "lua/support/recording_script_services.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/picture_io.h"
#include "lua/support/lua_session.h"
#include "pictures/picture_mem.h"
#include "pictures/picture_png.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace gl_graphics_module_test {

constexpr int32_t kWidth = 64, kHeight = 48;

// PNG bytes of a picture whose pixel (x, y) is colour(x, y), by the picture
// layer's own saver.
template <class Colour>
std::string MakePng(int32_t w, int32_t h, Colour colour) {
  // The saver writes to a file, so the bytes take a detour through a temporary tree and are read
  // back in binary mode. They are copied into the returned string before the tree goes away.
  TPictureMEM picture;
  picture.SetSize(w, h);
  EXPECT_TRUE(picture.Reserve(true));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TPixelRgba c = colour(x, y);
      picture.WritePixel(picture.GetRow(y) + x * 4, uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3]));
    }
  TempTree tree;
  TPicturePNG png;
  EXPECT_TRUE(png.Save(tree.Wide("p.png"), picture, w, h, 4, true));
  std::ifstream in(tree.At("p.png"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Builds the renderer by hand: context, device, manager, then the Lua session on top. The code
// under test finds the first three through the globals MainWindow, GraphicsDevice and
// GraphicsManager, so these are set before Init and cleared once the manager is gone.
class GLGraphicsModule : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(context.Open(kWidth, kHeight)) << context.error;
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, false, 1024, 1, 1024, false, false, false, kWidth, kHeight);
    GraphicsManager = manager.get();
    TPoint render{kWidth, kHeight};
    TRect viewport;
    ASSERT_TRUE(manager->Init({kWidth, kHeight}, render, viewport));
    // Bottom is kHeight and top is 0, so y grows downward and drawing coordinates match the
    // top-down rows that At reads.
    manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    manager->SetTextureFilters(1, 1);
    manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    // Source colour is added unscaled and the destination is scaled by 1 - alpha, which suits
    // colours already multiplied by alpha. Over the transparent clear, the framebuffer therefore
    // holds the source values themselves.
    GraphicsDevice->SetBlendFunc(BlendOne, BlendInvSrcAlpha, BlendOne, BlendInvSrcAlpha);
    ScriptModuleHooks() = TScriptModuleHooks();
    session = std::make_unique<luatest::TLuaSession>(luatest::TSessionData::kEmptyGame);
    OpenScriptModules(session->L());
  }
  void TearDown() override {
    // The session goes first because script globals may still hold pictures, buffers or
    // framebuffers, which need the device when they are released.
    session.reset();
    // `manager` is null when SetUp stopped at the context, and TearDown still runs then.
    if (manager) manager->ClearTextureCache();
    manager.reset();
    GraphicsManager = nullptr;
    MainWindow = nullptr;
  }
  std::string Eval(const std::string& code) { return session->Eval(code); }
  // Loads the bytes with graphics.<loader> into the global `name`.
  void Load(const char* loader, const std::string& bytes, const char* name) {
    lua_State* L = session->L();
    lua_getglobal(L, "graphics");
    lua_getfield(L, -1, loader);
    // Pushed with an explicit length, since image bytes contain zeros that would end a C string.
    lua_pushlstring(L, bytes.data(), bytes.size());
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << lua_tostring(L, -1);
    // The call has replaced function and argument with one result. setglobal pops that, and the
    // pop after it removes the graphics table, leaving the stack balanced.
    lua_setglobal(L, name);
    lua_pop(L, 1);
  }
  TPixelRgba At(int32_t x, int32_t y) {
    const std::vector<TPixelRgba> p = ReadFramebufferTopDown(kWidth, kHeight);
    return p[static_cast<size_t>(y) * kWidth + x];
  }

  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
  std::unique_ptr<luatest::TLuaSession> session;
};

void ExpectNear(const TPixelRgba& got, const TPixelRgba& want, int tolerance, const std::string& what) {
  for (size_t k = 0; k < 4; ++k)
    EXPECT_LE(std::abs(got[k] - want[k]), tolerance) << what << " channel " << k << ": " << got[k] << " against "
                                                     << want[k];
}

TEST_F(GLGraphicsModule, SpriteWithAlphaAndTint) {
  Load("loadMemoryPNG", MakePng(4, 4, [](int, int) { return TPixelRgba{200, 100, 60, 255}; }), "s");
  ASSERT_EQ(Eval("s.position = {x = 2, y = 3} graphics.drawSprite(s) return s.width"), "4.0");
  // The 4 x 4 sprite at (2, 3) covers x 2 to 5, so (6, 4) is the first column past its right edge.
  ExpectNear(At(3, 4), {200, 100, 60, 255}, 2, "opaque");
  ExpectNear(At(6, 4), {0, 0, 0, 0}, 0, "beside it");
  // Half alpha, and a tint (0x00BBGGRR) that keeps only red.
  Eval("s.position = {x = 20, y = 3} graphics.drawSprite(s, 0.5, 0x0000FF)");
  // Half alpha halves red from 200 to 100 and alpha from 255 to about 128; the tint zeroes green
  // and blue.
  ExpectNear(At(21, 4), {100, 0, 0, 128}, 3, "half alpha, red tint");
}

TEST_F(GLGraphicsModule, NinePatchAtThreeSizesWithExactSeams) {
  // 12 x 12: corners red, edges green, centre blue, borders 4 wide.
  Load("loadMemoryPNG", MakePng(12, 12, [](int x, int y) {
         // Both middle flags mean the centre, one means an edge, none a corner. The check below
         // applies the same rule to the destination.
         const bool midX = x >= 4 && x < 8, midY = y >= 4 && y < 8;
         if (midX && midY) return TPixelRgba{0, 0, 255, 255};
         if (midX || midY) return TPixelRgba{0, 255, 0, 255};
         return TPixelRgba{255, 0, 0, 255};
       }),
       "n");
  // The source size, a stretch on both axes, and a height of 9 that squeezes the 4-pixel middle to
  // 9 - 4 - 4 = 1 row.
  struct TCase {
    int x, y, w, h;
  } cases[] = {{2, 2, 12, 12}, {2, 2, 30, 20}, {20, 24, 40, 9}};
  for (const TCase& c : cases) {
    // The destinations overlap, so without a clear the previous case's pixels would count as
    // spills.
    GraphicsDevice->Clear(false);
    Eval("graphics.drawSpriteWithNineRect(n, {x=" + std::to_string(c.x) + ",y=" + std::to_string(c.y) +
         ",width=" + std::to_string(c.w) + ",height=" + std::to_string(c.h) + "}, {x=4,y=4,width=4,height=4})");
    const std::vector<TPixelRgba> p = ReadFramebufferTopDown(kWidth, kHeight);
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    // Holes are inside pixels not fully opaque, as a gap or a blended seam would leave; spills are
    // outside pixels with any alpha. Counting gives one message per kind of error instead of up to
    // 3072.
    int holes = 0, spills = 0, wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const TPixelRgba& t = p[static_cast<size_t>(y) * kWidth + x];
        const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
        if (!inside) {
          spills += t[3] != 0;
          continue;
        }
        holes += t[3] != 255;
        // Which piece the pixel lies in: the cuts sit 4 in from each edge
        // (the middle row of a 9-high destination is 1 high).
        const bool midX = x >= c.x + 4 && x < c.x + c.w - 4, midY = y >= c.y + 4 && y < c.y + c.h - 4;
        const TPixelRgba want = midX && midY   ? TPixelRgba{0, 0, 255, 255}
                                : midX || midY ? TPixelRgba{0, 255, 0, 255}
                                               : TPixelRgba{255, 0, 0, 255};
        // An exact match: a colour bleeding across a seam by even one step counts.
        wrong += t != want;
      }
    EXPECT_EQ(holes, 0) << what;
    EXPECT_EQ(spills, 0) << what;
    EXPECT_EQ(wrong, 0) << what;
  }
}

// The steps build on each other: nothing is cleared after the first, and a transfer mode set by
// one Eval stays in force for the next.
TEST_F(GLGraphicsModule, BoxGradientLineClearAndAdditive) {
  Eval("graphics.clear(0, 0, 1, 1)");
  ExpectNear(At(0, 0), {0, 0, 255, 255}, 0, "cleared");
  // Colours are 0x00BBGGRR.
  Eval("graphics.drawBox(4, 4, 10, 10, 0x0000FF)");
  ExpectNear(At(8, 8), {255, 0, 0, 255}, 0, "box");
  Eval("graphics.transferMode(2, 2, 0, 0) graphics.drawBox(4, 4, 10, 10, 0x00FF00)");
  // The red of the first box survives under the green and gives yellow; a box that replaced the
  // colour would leave {0, 255, 0}.
  ExpectNear(At(8, 8), {255, 255, 0, 255}, 0, "additive box");
  Eval("graphics.transferMode(2, 6, 0, 0) graphics.drawGradient(20, 0, 10, 40, 0x000000, 0xFFFFFF)");
  // Red is sampled because the cleared background has none. Over 40 rows the ramp gives about 255
  // * 1.5 / 40 = 10 at row 1, 131 at row 20 and 245 at row 38, well within the bounds.
  const TPixelRgba top = At(25, 1), bottom = At(25, 38);
  EXPECT_LT(top[0], 30);
  EXPECT_GT(bottom[0], 225);
  EXPECT_LT(std::abs(At(25, 20)[0] - 128), 20);
  Eval("graphics.drawLine(40, 10, 60, 10, 0xFFFFFF)");
  int lit = 0;
  // y = 10 lies on the border between two pixel rows, so the line may light either neighbour, and
  // each column passes if one of three rows is lit. The end columns are left out, as line ends may
  // round either way: 41 to 59 makes 19. Green tells white from the blue background.
  for (int x = 41; x < 60; ++x) lit += At(x, 10)[1] > 200 || At(x, 9)[1] > 200 || At(x, 11)[1] > 200;
  EXPECT_EQ(lit, 19);
}

TEST_F(GLGraphicsModule, JpegFromBytes) {
  TempTree tree;
  std::string ppm = "P6\n8 6\n255\n";
  // 48 is 8 * 6 pixels of three bytes each. Appending a C string works here only because none of
  // the bytes is zero.
  for (int i = 0; i < 48; ++i) ppm += "\xC0\x60\x30";
  tree.WriteFile("p.ppm", ppm);
  // The test needs the cjpeg tool on the path; without it the exit status is not 0 and the test
  // fails rather than skips.
  ASSERT_EQ(std::system(("cjpeg -quality 100 -outfile " + tree.At("p.jpg") + " " + tree.At("p.ppm")).c_str()), 0);
  std::ifstream in(tree.At("p.jpg"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  Load("loadMemoryJPG", bytes.str(), "j");
  Eval("j.position = {x = 10, y = 10} graphics.drawSprite(j)");
  // The tolerance is wider than for PNG because JPEG is lossy, even at quality 100.
  ExpectNear(At(13, 12), {0xC0, 0x60, 0x30, 255}, 6, "decoded JPEG");
}

// Lends scripts the font manager that `fonts` points to, without owning it.
struct TFontServices final : luatest::TRecordingScriptServices {
  TRect GetGameDisplayRect() override { return TRect(); }
  TFontManager* GetFontManager() override { return fonts; }
  TFontManager* fonts = nullptr;
};

TEST_F(GLGraphicsModule, FontTextInTheCurrentFont) {
  InstallPictureHooks();
  gametest::TGameDb db;
  TKesObjRef sans = db.Make(schema::table::Fonts, u"Sans");
  sans.SetBool(schema::id::FontTrueTypeFont, true, kSetSilent);
  // Relies on the DejaVu Sans font being installed on the system.
  sans.SetPath(schema::id::FontTrueTypeFontPath,
               TString::ConstructFromUtf8("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), kSetSilent);
  sans.SetFloat(schema::id::FontSize, 20, kSetSilent);
  sans.SetInt(schema::id::FontColor, 0x00FF00, kSetSilent);
  sans.SetInt(schema::id::FontLetterSpacing, 0, kSetSilent);
  TFontManager fonts;
  fonts.SetCurrentFont(sans, true);
  TFontServices services;
  services.fonts = &fonts;
  InstallScriptGameServices(&services);
  // The font colour 0x00FF00 comes back as three floats from 0 to 1, so full green reads 1.0.
  EXPECT_EQ(Eval("local r, g, b = graphics.fontColor() return r .. ',' .. g .. ',' .. b"), "0.0,1.0,0.0");
  // Only lower bounds, since exact metrics depend on the installed font file.
  EXPECT_EQ(Eval("return graphics.fontLineHeight() > 10 and graphics.fontDimension('HH').x > 10"), "true");
  Eval("graphics.drawFont('HH', 8, 8)");
  const std::vector<TPixelRgba> p = ReadFramebufferTopDown(kWidth, kHeight);
  // Nothing may land outside a 40 x 30 box at (8, 8). Inside it only nearly pure green counts, so
  // the glyphs' softened edges are skipped and a modest 20 pixels are enough.
  int green = 0, elsewhere = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const TPixelRgba& t = p[static_cast<size_t>(y) * kWidth + x];
      if (t[3] == 0) continue;
      const bool near = x >= 8 && x < 8 + 40 && y >= 8 && y < 8 + 30;
      if (!near) ++elsewhere;
      if (near && t[1] > 200 && t[0] < 30 && t[2] < 30) ++green;
    }
  EXPECT_GT(green, 20);
  EXPECT_EQ(elsewhere, 0);
  // `services` and `fonts` are locals, so the global pointer is cleared before they go. The checks
  // above are all EXPECTs, so a failed one does not skip this.
  InstallScriptGameServices(nullptr);
}

// A script shader drawing its own triangle from script buffers into a
// script framebuffer; its colour comes from a vec4 uniform.
TEST_F(GLGraphicsModule, ScriptShaderTriangleIntoAFramebuffer) {
  // Deletes the shaders in the global list on every way out of the test, a failed ASSERT included,
  // and before TearDown takes the device down.
  struct TShaders {
    ~TShaders() {
      for (TShader* shader : scriptShaders) delete shader;
      scriptShaders.clear();
    }
  } owned;
  TShader* shader = GraphicsDevice->CreateShader();
  // As the first entry of scriptShaders, it is the shader the script addresses as 1.
  scriptShaders.push_back(shader);
  // The fragment source comes first, then the vertex source. OpenGL ES has no default float
  // precision in fragment shaders, hence the guarded line.
  ASSERT_TRUE(shader->CompileSource("#ifdef GL_ES\nprecision mediump float;\n#endif\n"
                                    "uniform vec4 tint;\nvoid main() { gl_FragColor = tint; }\n",
                                    "attribute vec2 position;\n"
                                    "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n",
                                    nullptr, nullptr));
  // The six floats are the corners (-1, -1), (-1, 1) and (0, 0) in clip space: two components
  // each, a stride of 8 bytes, 24 in all. The buffers are bound before setupOffsets because OpenGL
  // ties an attribute to the vertex buffer bound at that moment. `fb` stays bound, so the reads
  // below see it.
  ASSERT_EQ(Eval("fb = graphics.createFramebuffer(64, 48) fb:bind()"
                 " graphics.clear(0, 0, 0, 1)"
                 " vb = graphics.createBuffer(false, 24) vb:update({-1, -1, -1, 1, 0, 0})"
                 " ib = graphics.createIndexBuffer(false, 12) ib:update({0, 1, 2})"
                 " graphics.shaderUse(1) graphics.shaderUniform(1, 'tint', {0.0, 1.0, 0.5, 1.0})"
                 " graphics.transferMode(2, 1, 2, 1)"
                 " vb:bind() ib:bind()"
                 " local at = graphics.shaderAttrib(1, 'position')"
                 " graphics.setupOffsets(at, 2, 8, 0) graphics.drawIndexed(0, 3) return at"),
            "0");
  // The triangle's left edge spans the height; its tip is the centre.
  ExpectNear(At(3, 24), {0, 255, 128, 255}, 2, "inside the triangle");
  // The centre of pixel (3, 6) is about (-0.89, 0.73) in clip space, and the triangle holds points
  // with |y| <= -x, so it is inside. Pixel (28, 3), at about (-0.11, 0.85), is not.
  ExpectNear(At(3, 6), {0, 255, 128, 255}, 2, "near its top corner");
  ExpectNear(At(48, 24), {0, 0, 0, 255}, 0, "right of its tip");
  ExpectNear(At(28, 3), {0, 0, 0, 255}, 0, "above its slope");
  // Dropping the globals and collecting at once releases the buffers and the framebuffer here,
  // while the device is still up.
  Eval("vb = nil ib = nil fb = nil collectgarbage()");
}

}  // namespace gl_graphics_module_test
