/*
 * Opens real SDL windows and checks which graphics device ends up behind them, what the log says
 * on the way, and how window and render sizes are chosen, limited and refused. A test picks a
 * device by its code, derives the window flags from that choice, then opens the window with a
 * manager; a device that fails on opening hands over to the next one. Direct3D is played by
 * recording back ends that a test installs and can make fail. The window, the device and the
 * player's state are globals, so a test that opens twice must first release the manager and
 * destroy the window and device.
 */
#include <gtest/gtest.h>
#include <SDL.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/player_state.h"
#include "app/shell/window_device.h"
#include "render/d3d/d3d_facade.h"
#include "render/d3d/recording_d3d11.h"
#include "render/d3d/recording_d3d9.h"
#include "render/d3d11/d3d11_device.h"
#include "render/d3d9/d3d9_device.h"
#include "render/graphics_manager.h"
#include "support/log_capture.h"

namespace {

class WindowDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One rasteriser thread fewer to race the leak check at exit.
    setenv("LP_NUM_THREADS", "0", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Takes the message boxes, so that none has to be answered during a test.
    SetD3DMessageBoxHook([](const std::string&, const std::string&) {});
  }
  void TearDown() override {
    // The reverse of the opening: the manager goes before the device it was opened with, and the
    // recording back ends are removed only once no device is left that could call them.
    manager_.reset();
    DestroyWindowAndDevice();
    d3d11::RemoveRecordingD3D11();
    d3d9::RemoveRecordingD3D9();
    SetD3DMessageBoxHook(nullptr);
    // Video stays up until the process ends: unloading the GL driver would
    // turn its lasting allocations into leaks of an unknown module.
  }

  // Start-up's order: the device, then the flags it asks for, then the
  // window and the manager on it.
  bool Open(int32_t code, std::vector<std::string>* info = nullptr, bool fullscreen = false,
            TPoint size = {320, 240}, int32_t brightness = 100) {
    // Begins before the device is chosen, because some of the expected lines, such as a missing
    // DX11, are already logged by the choice and not by the opening.
    TLogCapture capture(kLogInfo);
    ChooseGraphicsDevice(code);
    // IsOpenGLDevice answers for the choice just made. A later fallback does not change these
    // flags, which is how the tests tell a fallback at the choice from one at the opening.
    PlayerState.WindowFlags = WindowFlagsFor(fullscreen, false, IsOpenGLDevice());
    manager_ = std::make_unique<TGraphicsManager>(false, false, 4096, 1, 1024, fullscreen, false, false,
                                                  320, 240);
    const bool opened = OpenWindowAndDevice(size, TPoint{320, 240}, brightness, code, *manager_);
    if (info) {
      for (const std::string& line : capture.lines) {
        // Keeps just the lines about the choice of device and its fallbacks, in their order, so
        // that a test can compare the whole list without the rest of the log.
        if (line.find("Subsystem") != std::string::npos || line.find("failed to initialize") != std::string::npos ||
            line.find("Cant load") != std::string::npos || line.find("Metal") != std::string::npos) {
          info->push_back(line);
        }
      }
    }
    // Replaces the lines of an earlier call, so Logged searches the latest opening only.
    logged_ = capture.lines;
    return opened;
  }

  bool Logged(const std::string& part) const {
    for (const std::string& line : logged_) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<TGraphicsManager> manager_;
  std::vector<std::string> logged_;
};

}  // namespace

TEST_F(WindowDeviceTest, DeviceChoiceWithoutDirect3D) {
  struct Row {
    int32_t code;
    std::vector<std::string> info;
  };
  // Code 0 chooses automatically, and 5 ends the same way after a notice. Code 3 finds no DX11
  // while choosing, so its flags are already OpenGL's; code 2 fails only while opening, so its
  // window is OpenGL's but the flags in the state are not.
  const Row rows[] = {
      {0, {"Using GL Subsystem as fallback"}},
      {1, {"Using GL Subsystem"}},
      {2, {"Using DX9 Subsystem", "DX9 failed to initialize, trying GL"}},
      {3, {"Using DX11 Subsystem", "Cant load DX11, falling back to GL"}},
      {5,
       {"There is no Metal device on this system; choosing the device automatically",
        "Using GL Subsystem as fallback"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> info;
    ASSERT_TRUE(Open(row.code, &info)) << row.code;
    EXPECT_EQ(info, row.info) << row.code;
    EXPECT_TRUE(IsOpenGLDevice()) << row.code;
    ASSERT_NE(MainWindow, nullptr);
    EXPECT_EQ(MainWindow, PlayerState.Window);
    const uint32_t flags = SDL_GetWindowFlags(MainWindow);
    EXPECT_TRUE(flags & SDL_WINDOW_OPENGL) << row.code;
    EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN) << row.code;
    EXPECT_TRUE(Logged("red, green, blue, alpha, depth size: <8, 8, 8, ")) << row.code;
    // The window flags of the state stay as start-up made them.
    EXPECT_EQ((PlayerState.WindowFlags & SDL_WINDOW_OPENGL) != 0, row.code != 2) << row.code;
    // The next row opens anew, so nothing of this one may remain; the manager goes first, as in
    // TearDown.
    manager_.reset();
    DestroyWindowAndDevice();
    EXPECT_EQ(MainWindow, nullptr);
  }
}

TEST_F(WindowDeviceTest, RefusingDirect3DBackEndsFallBackToOpenGLInANewWindow) {
  d3d11::InstallRecordingD3D11();
  // DX11 can be loaded here but refuses to make a device. That leads on to DX9, unlike a DX11 that
  // cannot be loaded, which goes straight to OpenGL.
  d3d11::RecordingD3D11.createResult = d3d11::kInvalidCall;
  d3d9::InstallRecordingD3D9();
  d3d9::RecordingD3D9.moduleExists = false;
  std::vector<std::string> info;
  ASSERT_TRUE(Open(0, &info));
  EXPECT_EQ(info, (std::vector<std::string>{"Using DX11 Subsystem", "DX11 failed to initialize, trying DX9",
                                            "DX9 failed to initialize, trying GL"}));
  EXPECT_TRUE(IsOpenGLDevice());
  ASSERT_NE(MainWindow, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(MainWindow) & SDL_WINDOW_OPENGL);
  // The flags were made for DX11, so the OpenGL bit seen on the window can only come from the
  // fallback.
  EXPECT_FALSE(PlayerState.WindowFlags & SDL_WINDOW_OPENGL);
  int w = 0, h = 0;
  SDL_GetWindowSize(MainWindow, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

TEST_F(WindowDeviceTest, Direct3D11FailingEndsAsDirect3D9WhenThatWorks) {
  d3d11::InstallRecordingD3D11();
  d3d11::RecordingD3D11.createResult = d3d11::kInvalidCall;
  d3d9::InstallRecordingD3D9();
  std::vector<std::string> info;
  ASSERT_TRUE(Open(3, &info));
  EXPECT_EQ(info, (std::vector<std::string>{"Using DX11 Subsystem", "DX11 failed to initialize, trying DX9"}));
  // The log tells only what was tried; the type of the global device shows what was kept.
  EXPECT_NE(dynamic_cast<TGraphicsSubSystemDX9*>(GraphicsDevice), nullptr);
  EXPECT_FALSE(SDL_GetWindowFlags(MainWindow) & SDL_WINDOW_OPENGL);
}

TEST_F(WindowDeviceTest, AWorkingDirect3D11IsKept) {
  d3d11::InstallRecordingD3D11();
  std::vector<std::string> info;
  ASSERT_TRUE(Open(0, &info));
  EXPECT_EQ(info, std::vector<std::string>{"Using DX11 Subsystem"});
  EXPECT_NE(dynamic_cast<TGraphicsSubSystemDX11*>(GraphicsDevice), nullptr);
}

TEST(WindowSize, ResolutionModesWindowedAndFullscreen) {
  const TPoint game{320, 240}, desktop{1280, 1024}, custom{800, 600};
  struct Row {
    int32_t mode;
    bool fullscreen;
    TPoint size;
  };
  // Mode 0 keeps the game's size even in fullscreen, 1 and 2 take the desktop's size in fullscreen
  // and the game's in a window, and 3 takes the custom size in both.
  const Row rows[] = {
      {0, false, game},   {0, true, game},     {1, false, game},   {1, true, desktop},
      {2, false, game},   {2, true, desktop},  {3, false, custom}, {3, true, custom},
  };
  for (const Row& row : rows) {
    const TPoint size = WindowSizeForMode(row.mode, row.fullscreen, custom, game, desktop);
    EXPECT_EQ(size.x, row.size.x) << row.mode << " " << row.fullscreen;
    EXPECT_EQ(size.y, row.size.y) << row.mode << " " << row.fullscreen;
  }
  // The arguments are fullscreen, resizable and OpenGL, in that order; the shown and high-DPI
  // flags are set whatever they are.
  EXPECT_EQ(WindowFlagsFor(false, false, false), uint32_t(SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI));
  EXPECT_EQ(WindowFlagsFor(true, true, true), uint32_t(SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI |
                                                       SDL_WINDOW_FULLSCREEN | SDL_WINDOW_RESIZABLE |
                                                       SDL_WINDOW_OPENGL));
}

TEST_F(WindowDeviceTest, FullscreenDesktopModeFillsTheScreen) {
  SDL_DisplayMode desktop{};
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
  // Mode 2 in fullscreen uses neither the custom size nor the game's, so the zero custom size does
  // no harm.
  const TPoint size = WindowSizeForMode(2, true, TPoint{0, 0}, TPoint{320, 240}, TPoint{desktop.w, desktop.h});
  ASSERT_TRUE(Open(1, nullptr, true, size));
  int w = 0, h = 0;
  SDL_GetWindowSize(MainWindow, &w, &h);
  EXPECT_EQ(w, desktop.w);
  EXPECT_EQ(h, desktop.h);
  EXPECT_TRUE(SDL_GetWindowFlags(MainWindow) & SDL_WINDOW_FULLSCREEN);
}

TEST_F(WindowDeviceTest, Brightness) {
  ASSERT_TRUE(Open(1, nullptr, false, {320, 240}, 100));
  EXPECT_FALSE(Logged("Unable to set brightness"));
  EXPECT_FLOAT_EQ(SDL_GetWindowBrightness(MainWindow), 1.0f);
  manager_.reset();
  DestroyWindowAndDevice();
  ASSERT_TRUE(Open(1, nullptr, false, {320, 240}, 50));
  // A display may not let its brightness be set. That is logged and the window still opens, so the
  // value is compared only when no such line came; 50 percent is 0.5 to SDL.
  if (!Logged("Unable to set brightness: ")) {
    EXPECT_FLOAT_EQ(SDL_GetWindowBrightness(MainWindow), 0.5f);
  }
}

TEST_F(WindowDeviceTest, AWindowThatCannotBeMadeIsReported) {
  ChooseGraphicsDevice(1);
  PlayerState.WindowFlags = WindowFlagsFor(false, false, true);
  // A local manager, which is gone before TearDown destroys what the failed opening may have left.
  TGraphicsManager manager(false, false, 4096, 1, 1024, false, false, false, 320, 240);
  TLogCapture capture(kLogError);
  EXPECT_FALSE(OpenWindowAndDevice(TPoint{-5, 100000000}, TPoint{320, 240}, 100, 1, manager));
  ASSERT_FALSE(capture.lines.empty());
  // The capture takes errors only, so the first line must be this one. Finding it at position 0
  // tests the start and leaves the reason after the colon open.
  EXPECT_EQ(capture.lines[0].rfind("problem with SDL_SetVideoMode (-5, 100000000): ", 0), 0u) << capture.lines[0];
}

TEST_F(WindowDeviceTest, AResizeReachesTheDeviceSizeAndTheViewport) {
  ASSERT_TRUE(Open(1));
  // A value unlike the one passed below, so that the check proves the resize writes the
  // resolution.
  PlayerState.GameResolution = TPoint{1, 1};
  ResizeWindowDevice(*manager_, 640, 360, false, TPoint{320, 240});
  EXPECT_EQ(GraphicsDevice->width, 640);
  EXPECT_EQ(GraphicsDevice->height, 360);
  EXPECT_EQ(PlayerState.GameResolution.x, 320);
  EXPECT_EQ(PlayerState.GameResolution.y, 240);
  // 4:3 in 16:9: pillars of 80 pixels on either side.
  EXPECT_EQ(PlayerState.GameViewport.x, 80);
  EXPECT_EQ(PlayerState.GameViewport.y, 0);
  // The smaller of the scales 640/320 = 2 and 360/240 = 1.5 applies, so the picture is 320 * 1.5 =
  // 480 wide and fills the height.
  EXPECT_EQ(PlayerState.GameViewport.width, 480);
  EXPECT_EQ(PlayerState.GameViewport.height, 360);
}

// A custom window size beyond the display (16384 x 16384 took 2.8 GB and gave
// no frame) is brought within it, and within 16384 when the display tells nothing.
TEST(WindowSizeLimit, TheWindowStaysWithinTheDisplay) {
  struct Row {
    TPoint requested, display, expected;
  };
  // Each axis is cut on its own without keeping the proportions: 2000x300 becomes 1280x300. The
  // cap of 16384 also holds on a larger display, as the last row shows.
  const Row rows[] = {
      {{640, 480}, {1280, 1024}, {640, 480}},           {{1280, 1024}, {1280, 1024}, {1280, 1024}},
      {{16384, 16384}, {1280, 1024}, {1280, 1024}},     {{2000, 300}, {1280, 1024}, {1280, 300}},
      {{16384, 16384}, {0, 0}, {16384, 16384}},         {{40000, 5}, {0, 0}, {16384, 5}},
      {{20000, 20000}, {32768, 32768}, {16384, 16384}},
  };
  for (const Row& row : rows) {
    TLogCapture capture(kLogWarning);
    const TPoint limited = LimitWindowSize(row.requested, row.display);
    EXPECT_EQ(limited.x, row.expected.x) << row.requested.x << "x" << row.requested.y;
    EXPECT_EQ(limited.y, row.expected.y) << row.requested.x << "x" << row.requested.y;
    // One warning for a size that was cut, even when both axes were, and none for a size left
    // alone.
    EXPECT_EQ(capture.lines.size(), row.requested == row.expected ? 0u : 1u);
  }
}

// The game's resolution is the render size: a size the device cannot make
// render targets of is refused before any target is made, and no other
// device is tried for it.
TEST_F(WindowDeviceTest, AGameResolutionTheDeviceCannotRenderIsRefused) {
  ASSERT_TRUE(Open(1));
  // The device can be asked for its limit only while it is open, so a first opening serves just
  // for this and is closed again before the rows.
  const int32_t limit = std::min(GraphicsDevice->GetMaxTextureSize(), kLargestRenderAxis);
  ASSERT_GT(limit, 16);
  manager_.reset();
  DestroyWindowAndDevice();
  struct Row {
    TPoint resolution;
    bool opens;
  };
  // One pixel past the limit on either axis, zero, a negative side and both sides far too large
  // are refused; exactly the limit is still accepted.
  const Row rows[] = {
      {{limit + 1, 240}, false}, {{240, limit + 1}, false}, {{0, 240}, false},
      {{320, -2}, false},        {{40000, 40000}, false},  {{limit, 16}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.resolution.x) + "x" + std::to_string(row.resolution.y));
    ChooseGraphicsDevice(1);
    PlayerState.WindowFlags = WindowFlagsFor(false, false, true);
    manager_ = std::make_unique<TGraphicsManager>(false, false, 4096, 1, 1024, false, false, false, 320, 240);
    TLogCapture capture(kLogInfo);
    EXPECT_EQ(OpenWindowAndDevice(TPoint{320, 240}, row.resolution, 100, 1, *manager_), row.opens);
    const std::string refusal = "The game's resolution " + std::to_string(row.resolution.x) + "x" +
                                std::to_string(row.resolution.y) +
                                " cannot be rendered: the graphics device takes 1 to " + std::to_string(limit) +
                                " pixels per side.";
    EXPECT_EQ(capture.Count(refusal), row.opens ? 0 : 1) << capture.Joined();
    // This line is missing on a refusal, which shows that the size is checked before the graphics
    // interface is set up.
    EXPECT_EQ(capture.Count("Initializing graphics interface"), row.opens ? 1 : 0);
    manager_.reset();
    DestroyWindowAndDevice();
  }
  // Direct3D's limit is refused the same way, without falling back to another device.
  d3d11::InstallRecordingD3D11();
  std::vector<std::string> info;
  ChooseGraphicsDevice(3);
  PlayerState.WindowFlags = WindowFlagsFor(false, false, false);
  manager_ = std::make_unique<TGraphicsManager>(false, false, 4096, 1, 1024, false, false, false, 320, 240);
  TLogCapture capture(kLogInfo);
  // One pixel more than the 16384 that a side may have at most.
  EXPECT_FALSE(OpenWindowAndDevice(TPoint{320, 240}, TPoint{16385, 240}, 100, 3, *manager_));
  // A fallback would log this text, so its absence shows that no second device was tried.
  EXPECT_EQ(capture.Count("failed to initialize"), 0) << capture.Joined();
  EXPECT_EQ(capture.Count("cannot be rendered"), 1) << capture.Joined();
}

TEST(RenderSize, WithinTheDeviceLimitAndAtMost16384PerAxis) {
  struct Row {
    TPoint size;
    int32_t limit;
    bool fits;
  };
  // A side must lie between 1 and the smaller of the device's limit and 16384: 16385 fails even
  // where the device would take 32768, and a limit of 0 refuses 1x1 too.
  const Row rows[] = {
      {{1, 1}, 8192, true},        {{8192, 8192}, 8192, true},   {{8193, 10}, 8192, false},
      {{10, 8193}, 8192, false},   {{0, 10}, 8192, false},       {{10, -1}, 8192, false},
      {{16384, 16384}, 32768, true}, {{16385, 1}, 32768, false}, {{1, 1}, 0, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RenderSizeFitsDevice(row.size, row.limit), row.fits)
        << row.size.x << "x" << row.size.y << " limit " << row.limit;
  }
}
