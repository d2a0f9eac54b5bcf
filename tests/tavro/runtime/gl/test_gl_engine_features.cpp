// The engine feature natives on a live OpenGL device, read back: Font.Draw
// puts the text where Dimension says, a program from Shader.Compile draws
// in the colour ShaderUniform gave it, and Movie.Draw of a clip made with
// ffmpeg changes pixels while Time seeks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "audio/movie/graphics_movie_output.h"
#include "audio/movie/movie.h"
#include "audio/movie/support/movie_fixtures.h"
#include "foundation/text/base64.h"
#include "lua/modules/script_modules.h"
#include "lua/support/lua_session.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/picture_io.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "render/script_render_state.h"
#include "runtime/texts/text_presentation.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/object_counts.h"
#include "tavro/runtime/engine/engine_features.h"

namespace {

using namespace engine_features;
// The window, the render size and the read-back pixels share this size. The Lua framebuffer
// repeats it as literal 64 and 48, so the two must change together.
constexpr int32_t kWidth = 64, kHeight = 48;

// Hands the natives a font manager that it does not own. Both are locals of the test, so TearDown
// clears the global pointer to the services.
struct TFontServices final : TTextServices {
  TFontManager* GetFontManager() override { return fonts; }
  TFontManager* fonts = nullptr;
};

// Each text is preceded by its length, which lets it contain semicolons itself: stage "vs",
// description "a;" and code "xy" give "glsl;vs;2;a;2;xy;".
std::string Record(const std::string& stage, const std::string& desc, const std::string& code) {
  return "glsl;" + stage + ";" + std::to_string(desc.size()) + ";" + desc + std::to_string(code.size()) + ";" + code;
}

// An embedded pack of the two stages.
std::string EmbeddedPack(const std::string& pixel, const std::string& vertex) {
  const std::string pack = "KSBIN\n" + Record("ps", "", pixel) + Record("vs", "position;2;4;POSITION;", vertex);
  uLongf n = compressBound(pack.size());
  std::string z(n, '\0');
  // On entry n is the room in the buffer; on return it is the compressed size, to which z is then
  // cut.
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(pack.data()), pack.size(), 9);
  z.resize(n);
  std::string raw(4, '\0');
  // The uncompressed size goes in front as four bytes, lowest first: 300 becomes 2C 01 00 00.
  // Base64 covers these bytes and the compressed data, but not the "KSCBIN" prefix.
  for (int k = 0; k < 4; ++k) raw[size_t(k)] = static_cast<char>((pack.size() >> (8 * k)) & 0xFF);
  raw += z;
  return "KSCBIN" + Base64Encode(raw.data(), static_cast<int32_t>(raw.size()));
}

// Sets up the global device, window and graphics manager for each test, with a cleared framebuffer
// bound, and takes them down again while the GL context is still open.
class GLEngineFeatures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(context.Open(kWidth, kHeight)) << context.error;
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, false, 1024, 1, 1024, false, false, false, kWidth, kHeight);
    GraphicsManager = manager.get();
    TPoint render{kWidth, kHeight};
    TRect viewport;
    ASSERT_TRUE(manager->Init({kWidth, kHeight}, render, viewport));
    // Height is passed before 0 so that y grows downward, as in the rows Read returns.
    manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    manager->SetTextureFilters(1, 1);
    manager->GetCurrentFramebuffer()->BindAsTarget();
    // Transparent black everywhere means that a pixel with any colour was drawn by the test.
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    // Source colours are added as they are, so they must already be multiplied by their alpha.
    GraphicsDevice->SetBlendFunc(BlendOne, BlendInvSrcAlpha, BlendOne, BlendInvSrcAlpha);
    InstallTavroRuntime();
  }
  void TearDown() override {
    // The programs are deleted while the device and context still exist.
    for (TShader* s : scriptShaders) delete s;
    scriptShaders.clear();
    SetTextServices(nullptr);
    UninstallTavroRuntime();
    // TearDown also runs when an assertion stopped SetUp, possibly before the manager was made.
    if (manager) manager->ClearTextureCache();
    manager.reset();
    GraphicsManager = nullptr;
    MainWindow = nullptr;
  }
  std::vector<TPixelRgba> Read() {
    // Drawing may have left another target bound, so the manager's own framebuffer is bound again
    // before reading.
    manager->GetCurrentFramebuffer()->BindAsTarget();
    return ReadFramebufferTopDown(kWidth, kHeight);
  }

  // Declared before the manager, so that it is destroyed after it.
  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
};

TEST_F(GLEngineFeatures, FontDrawPutsTheTextWhereDimensionSays) {
  InstallPictureHooks();
  gametest::TGameDb db;
  TKesObjRef sans = db.Make(schema::table::Fonts, u"Sans");
  sans.SetBool(schema::id::FontTrueTypeFont, true, kSetSilent);
  sans.SetPath(schema::id::FontTrueTypeFontPath,
               TString::ConstructFromUtf8("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), kSetSilent);
  sans.SetFloat(schema::id::FontSize, 20, kSetSilent);
  // Pure green text on black lets the pixel loop look at the green channel alone.
  sans.SetInt(schema::id::FontColor, 0x00FF00, kSetSilent);
  TFontManager fonts;
  fonts.SetCurrentFont(sans, true);
  TFontServices services;
  services.fonts = &fonts;
  SetTextServices(&services);
  KesObj* font = FontCurrent();
  ASSERT_NE(font, nullptr);
  EXPECT_GT(FontLineHeight(font), 10);
  const TPoint size = FontDimension(font, "HH");
  ASSERT_GT(size.x, 10);
  ASSERT_GT(size.y, 10);
  const TPoint at{8, 10};
  FontDraw(font, "HH", at, 1.0f);
  const std::vector<TPixelRgba> p = Read();
  // The starting values lie beyond both edges, so the first lit pixel sets both minX and maxX.
  int lit = 0, outside = 0, minX = kWidth, maxX = -1;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const TPixelRgba& t = p[size_t(y) * kWidth + size_t(x)];
      // Faint edge pixels from smoothing are not counted as lit.
      if (t[1] < 100) continue;
      ++lit;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      // One pixel of slack is allowed on each side: with the text at x = 8, columns 7 to 8 +
      // size.x are inside.
      if (x < at.x - 1 || x > at.x + size.x || y < at.y - 1 || y > at.y + size.y) ++outside;
    }
  EXPECT_GT(lit, 20);
  EXPECT_EQ(outside, 0) << "every lit pixel lies in the measured box";
  // The span counts both end columns. For a measured width of 28 it must reach 18, as the division
  // drops the fraction.
  EXPECT_GE(maxX - minX + 1, size.x * 2 / 3) << "the text spans most of its measured width";
  DerefObject(reinterpret_cast<TavroWord>(font));
}

TEST_F(GLEngineFeatures, ACompiledProgramDrawsInTheUniformColour) {
  const int32_t number = ShaderCompile(EmbeddedPack(
      "#ifdef GL_ES\nprecision mediump float;\n#endif\nuniform vec4 tint;\nvoid main() { gl_FragColor = tint; }\n",
      "attribute vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n"));
  // Numbers start at 1, so program 1 is scriptShaders[0].
  ASSERT_EQ(number, 1);
  ASSERT_TRUE(scriptShaders[0]->IsValid());
  ScriptModuleHooks() = TScriptModuleHooks();
  luatest::TLuaSession session(luatest::TSessionData::kEmptyGame);
  OpenScriptModules(session.L());
  // A full-screen pair of triangles drawn with the program, its colour from
  // the native.
  ASSERT_EQ(session.Eval("fb = graphics.createFramebuffer(64, 48) fb:bind() graphics.clear(0, 0, 0, 1)"
                         " vb = graphics.createBuffer(false, 32) vb:update({-1, -1, -1, 1, 1, 1, 1, -1})"
                         " ib = graphics.createIndexBuffer(false, 24) ib:update({0, 1, 2, 0, 2, 3})"
                         " graphics.shaderUse(1) return 1"),
            "1");
  // The native is given 0 for the program that Lua's shaderUse takes as 1. The colour is set after
  // that program is in use and before the draw.
  GraphicsShaderUniform(0, "tint", 0.25f, 0.5f, 1.0f, 1.0f);
  // Four corners of two 4-byte floats fill the 32-byte vertex buffer, hence 2 components and a
  // step of 8 bytes; six 4-byte indices fill the other 24.
  ASSERT_EQ(session.Eval("graphics.transferMode(2, 1, 2, 1) vb:bind() ib:bind()"
                         " local at = graphics.shaderAttrib(1, 'position')"
                         " graphics.setupOffsets(at, 2, 8, 0) graphics.drawIndexed(0, 6) return at"),
            "0");
  // Read() is not used here, because it would bind the manager's framebuffer instead of the one
  // Lua created and drew into.
  const std::vector<TPixelRgba> p = ReadFramebufferTopDown(kWidth, kHeight);
  // The first point lies in the upper left triangle, the last in the lower right one, and the
  // middle one by their shared diagonal.
  for (const auto& [x, y] : {std::pair{2, 2}, {32, 24}, {60, 44}}) {
    const TPixelRgba& t = p[size_t(y) * kWidth + size_t(x)];
    // A channel is the uniform times 255: 0.25 gives 63.75, about 64, and 0.5 gives 127.5, about
    // 128. The tolerance of 2 covers rounding.
    EXPECT_NEAR(t[0], 64, 2) << x << "," << y;
    EXPECT_NEAR(t[1], 128, 2) << x << "," << y;
    EXPECT_NEAR(t[2], 255, 2) << x << "," << y;
  }
  // A number past the list changes nothing of the program.
  GraphicsShaderUniform(2, "tint", 1, 0, 0, 1);
  session.Eval("graphics.clear(0, 0, 0, 1) graphics.shaderUse(1) vb:bind() ib:bind()"
               " graphics.setupOffsets(graphics.shaderAttrib(1, 'position'), 2, 8, 0) graphics.drawIndexed(0, 6)");
  // Had the call reached this program, red would now read 255 instead of 64.
  const TPixelRgba t = ReadFramebufferTopDown(kWidth, kHeight)[size_t(24) * kWidth + 32];
  EXPECT_NEAR(t[0], 64, 2);
  session.Eval("vb = nil ib = nil fb = nil collectgarbage()");
}

TEST_F(GLEngineFeatures, MovieDrawChangesPixelsAndTimeSeeks) {
  TempTree tree;
  movietest::ChooseOpenALDriver(tree.Root());
  // With -g 1 every video frame is a key frame, so a seek can land close to the time asked for.
  ASSERT_TRUE(movietest::MakeMovie(tree.At("clip.webm"), "-c:v libvpx -g 1", "-c:a libvorbis"));
  SetMovieOutput(nullptr);
  TvMovie* m = MovieOpen(tree.At("clip.webm"));
  ASSERT_NE(m->movie->State, nullptr);
  bool drawn = false;
  int changed = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A frame may not be ready at once, so drawing is repeated until a pixel lights up or ten
  // seconds pass.
  while (changed == 0 && std::chrono::steady_clock::now() < until) {
    drawn = MovieDraw(m);
    // The comparison yields 0 or 1, so this counts the pixels that are not black.
    for (const TPixelRgba& t : Read()) changed += t[0] + t[1] + t[2] > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(drawn);
  EXPECT_GT(changed, kWidth * kHeight / 2) << "the 64 x 48 clip covers the window";
  MovieSetTime(m, 1.25f);
  // The seek position is in microseconds: 1.25 s is 1250000.
  EXPECT_EQ(m->movie->State->seek_pos, 1250000);
  const auto seeking = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Drawing goes on during the wait; 1.2 rather than 1.25 leaves room for a frame slightly before
  // the target.
  while (MovieTime(m) < 1.2f && std::chrono::steady_clock::now() < seeking) {
    MovieDraw(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(MovieTime(m), 1.2f);
  EXPECT_GT(MovieDuration(m), 1.5f);
  // Dropping the test's reference must also take the movie off the list of opened videos.
  DerefObject(reinterpret_cast<TavroWord>(m));
  EXPECT_TRUE(OpenedVideos().empty());
}

}  // namespace
