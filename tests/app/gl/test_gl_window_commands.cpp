// The window and screenshot commands on a live OpenGL window (Xvfb with
// llvmpipe, or SDL's offscreen driver): screenshots written as PNG and read
// back, the held screenshot and its lock, gamma, window mode, size and
// title, and the cursor warp.
#include <png.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "lua/commands/command_registration.h"
#include "lua/commands/command_registry.h"
#include "lua/host/lua_host.h"
#include "lua/support/recording_script_services.h"
#include "objectmodel/project_reader.h"
#include "pictures/picture_io.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_device.h"
#include "render/graphics_manager.h"
#include "schema/game_database.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace gl_window_commands_test {

namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

class GLWindowCommands : public ::testing::Test {
 public:
  void SetUp() override {
    InstallPictureHooks();
    ASSERT_TRUE(gl.Open(kWidth, kHeight, TGLManagerOptions{true, 0, 4096})) << gl.error;
    manager = gl.manager.get();
    const std::string path = std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml";
    db.Load(TString::ConstructFromUtf8(path), TString(), false, kLoadPhaseSingle, nullptr, nullptr, nullptr);
    RegisterScriptCommands(&db, u"/tmp/app", u"/tmp/res", u"/tmp/log");
    tree.MakeDir("user");
    services.userFolder = tree.Wide("user") + u"\\";
    InstallScriptGameServices(&services);
  }
  void TearDown() override {
    InstallScriptGameServices(nullptr);
    StopScriptSystem();
    manager = nullptr;
    gl.Close();
  }
  std::string Eval(const std::string& code) {
    lua_State* L = GetLuaState();
    const int top = lua_gettop(L);
    std::string out;
    if (luaL_loadbufferx(L, code.data(), code.size(), "=test", "t") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      out = std::string("error: ") + lua_tostring(L, -1);
    } else {
      out = luaL_tolstring(L, -1, nullptr);
    }
    lua_settop(L, top);
    return out;
  }
  // The frame: dark blue with a red square at the bottom left.
  void Paint() {
    manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0.5f, 1);
    GraphicsDevice->Clear(false);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 20, 10);
    GraphicsDevice->SetClearColor(1, 0, 0, 1);
    GraphicsDevice->Clear(false);
    glDisable(GL_SCISSOR_TEST);
    glFinish();
  }
  // RGB rows top-down; empty when the file is no PNG.
  static std::vector<uint8_t> ReadPng(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = int(image.width);
    height = int(image.height);
    return pixels;
  }

  TGLManagerSetup gl;
  TGraphicsManager* manager = nullptr;
  TKestraluneGame db;
  luatest::TRecordingScriptServices services;
  TempTree tree;
};

TEST_F(GLWindowCommands, AScreenshotFileIsTheFrameReadBack) {
  Paint();
  EXPECT_EQ(Eval("return createScreenshot('shots/Frame.PNG')"), "true");
  int w = 0, h = 0;
  const std::vector<uint8_t> png = ReadPng(tree.At("user/shots/Frame.PNG"), w, h);
  ASSERT_FALSE(png.empty());
  int32_t rw = 0, rh = 0;
  const uint8_t* frame = manager->ReadViewportPixels(rw, rh, false);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(w, rw);
  ASSERT_EQ(h, rh);
  // The read-back rows are bottom-up, the file's top-down.
  size_t differing = 0;
  for (int y = 0; y < h; ++y)
    differing += std::memcmp(&png[size_t(y) * size_t(w) * 3], frame + size_t(h - 1 - y) * size_t(w) * 3,
                             size_t(w) * 3) != 0;
  EXPECT_EQ(differing, 0u);
  const uint8_t* bottomLeft = &png[size_t(h - 1) * size_t(w) * 3];
  EXPECT_GT(bottomLeft[0], 200);
  EXPECT_LT(png[2 + size_t(w) * 3 * 0 + 3 * size_t(w - 1)], 160);  // top right is blue, not full
  EXPECT_GT(png[2], 100);

  // Written again over the old file.
  EXPECT_EQ(Eval("return createScreenshot('shots/Frame.PNG')"), "true");
  EXPECT_TRUE(TempTree::Exists(tree.At("user/shots/Frame.PNG")));
}

// An absolute name is saved there, and a relative one that climbs out of
// the per-user folder where it points.
TEST_F(GLWindowCommands, AnAbsoluteOrClimbingNameIsSavedWhereItPoints) {
  Paint();
  const std::string absolute = tree.At("elsewhere/shot.png");
  EXPECT_EQ(Eval("return createScreenshot('" + absolute + "')"), "true");
  int w = 0, h = 0;
  EXPECT_FALSE(ReadPng(absolute, w, h).empty());
  EXPECT_EQ(Eval("return createScreenshot('../beside.png')"), "true");
  EXPECT_FALSE(ReadPng(tree.At("beside.png"), w, h).empty());
}

TEST_F(GLWindowCommands, AFailedWriteIsFalseAndLogged) {
  Paint();
  tree.MakeDir("user/taken.png");  // a folder where the file would go
  TLogCapture log(kLogWarning);
  EXPECT_EQ(Eval("return createScreenshot('taken.png')"), "false");
  // The writer's own lines, then the command's.
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.back(), "Saving screenshot failed.") << log.Joined();
  EXPECT_TRUE(std::filesystem::is_directory(tree.At("user/taken.png")));
}

TEST_F(GLWindowCommands, TheHeldScreenshotAndItsLock) {
  Paint();
  EXPECT_EQ(Eval("return createScreenshot({flags=1, clear=false})"), "true");
  EXPECT_TRUE(manager->screenshotAttached);
  EXPECT_TRUE(manager->screenshotLocked);
  // The engine's own capture does not replace a locked one; clearing unlocks.
  EXPECT_FALSE(manager->CaptureScreenshot(false));
  EXPECT_EQ(Eval("return createScreenshot({flags=1, clr=true})"), "true");
  EXPECT_FALSE(manager->screenshotAttached);
  EXPECT_FALSE(manager->screenshotLocked);
  EXPECT_EQ(Eval("return createScreenshot()"), "true");
  EXPECT_TRUE(manager->screenshotLocked);
}

TEST_F(GLWindowCommands, Brightness) {
  const std::string current = Eval("return getWindowBrightness()");
  EXPECT_EQ(current, std::to_string(int(SDL_GetWindowBrightness(MainWindow) * 100.0f)));
  // The current value is no change.
  {
    TLogCapture log(kLogWarning);
    EXPECT_EQ(Eval("return setWindowBrightness(" + current + ")"), "true");
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
  // Desktops that refuse gamma answer false after one line.
  TLogCapture log(kLogWarning);
  const std::string result = Eval("return setWindowBrightness(150)");
  if (result == "true") {
    EXPECT_EQ(Eval("return getWindowBrightness()"), "150");
    Eval("setWindowBrightness(100)");
  } else {
    EXPECT_EQ(result, "false");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("Unable to set brightness: ", 0), 0u) << log.lines[0];
  }
}

TEST_F(GLWindowCommands, WindowModeSizeAndTitle) {
  EXPECT_EQ(Eval("return getWindowMode()"), "false");
  EXPECT_EQ(Eval("return select('#', setWindowSize({x=400, y=300}))"), "0");
  int w = 0, h = 0;
  SDL_GetWindowSize(MainWindow, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  Eval("toggleWindowMode()");
  const bool full = Eval("return getWindowMode()") == "true";
  if (full) {
    // In full screen a new size is only ignored.
    Eval("setWindowSize({x=500, y=350})");
  }
  Eval("toggleWindowMode()");
  EXPECT_EQ(Eval("return getWindowMode()"), "false");
  SDL_GetWindowSize(MainWindow, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  EXPECT_EQ(Eval("return setWindowSize({x=0, y=300})"), "error: test:1: Failed to execute command setWindowSize");

  Eval("setWindowTitle('Kestrel \\u{e9}')");
  EXPECT_STREQ(SDL_GetWindowTitle(MainWindow), "Kestrel \xC3\xA9");
  Eval("setWindowTitle('')");
  EXPECT_STREQ(SDL_GetWindowTitle(MainWindow), "Kestrel \xC3\xA9");
}

TEST_F(GLWindowCommands, SetCursorPosWarpsIntoTheViewportAndTheGameSeesTheMove) {
  services.resolution = TPoint(160, 100);
  services.displayRect = TRect(0, 40, 320, 200);
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  Eval("setCursorPos({x=30, y=20})");
  SDL_PumpEvents();
  std::vector<SDL_Event> events(64);
  const int n = SDL_PeepEvents(events.data(), 64, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION);
  bool seen = false;
  for (int i = 0; i < n; ++i) seen |= events[size_t(i)].motion.x == 60 && events[size_t(i)].motion.y == 80;
  EXPECT_TRUE(seen) << n << " motion events";
}

}  // namespace

}  // namespace gl_window_commands_test
