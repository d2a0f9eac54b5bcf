// The tool window built on a live OpenGL device with its own skin: the
// statistics bar and the tab column in the skin's colours, the bar alone
// while hidden with "always show stats", nothing while hidden without it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devtools/toolwindow/developer_tool.h"
#include "gui/dialog.h"
#include "gui/gui_skin.h"
#include "gui/widgets.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "support/log_capture.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;

class GLToolWindow : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(context.Open(kWidth, kHeight)) << context.error;
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, true, 1024, 0, 1024, false, false, false, kWidth, kHeight);
    GraphicsManager = manager.get();
    TPoint render{kWidth, kHeight};
    TRect viewport;
    TLogCapture log(kLogError);
    ASSERT_TRUE(manager->Init({kWidth, kHeight}, render, viewport)) << log.Joined();
    ResetToolInputState();
    tool = std::make_unique<TDeveloperTool>();
  }
  void TearDown() override {
    tool.reset();
    if (manager) manager->ClearTextureCache();
    GraphicsManager = nullptr;
    manager.reset();
    delete GraphicsDevice;
    GraphicsDevice = nullptr;
    MainWindow = nullptr;
  }
  void Frame() {
    manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    manager->BeginFrame(false, 0);
    tool->Update();
    glFinish();
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  TPixelRgba At(int x, int y) const { return pixels[static_cast<size_t>(y * kWidth + x)]; }
  static std::string Text(const TPixelRgba& p) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d", p[0], p[1], p[2], p[3]);
    return buffer;
  }
  void ExpectNear(const TPixelRgba& got, int r, int g, int b, const std::string& what) {
    EXPECT_NEAR(got[0], r, 3) << what << " " << Text(got);
    EXPECT_NEAR(got[1], g, 3) << what << " " << Text(got);
    EXPECT_NEAR(got[2], b, 3) << what << " " << Text(got);
  }

  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
  std::unique_ptr<TDeveloperTool> tool;
  std::vector<TPixelRgba> pixels;
};

TEST_F(GLToolWindow, BuildDrawsTheBarAndTheTabColumnInTheSkinsColours) {
  tool->SetVisible(true);
  Frame();
  ASSERT_TRUE(tool->IsBuilt());
  ASSERT_NE(GetGuiSkin(), nullptr);
  EXPECT_EQ(tool->GetShownTab(), 0);
  // The statistics labels in their formats.
  const std::string frame = tool->GetFrameTimeLabel()->GetText();
  EXPECT_EQ(frame.substr(frame.size() - 2), "ms");
  EXPECT_EQ(tool->GetMemoryLabel()->GetText().back(), 'M');
  EXPECT_EQ(tool->GetCpuLabel()->GetText().substr(tool->GetCpuLabel()->GetText().size() - 2), "% ");
  ExpectNear(At(2, 22), 0x18, 0x18, 0x18, "statistics bar");
  const GuiRect dialog = tool->GetDialog()->GetRect();
  ExpectNear(At(int(dialog.x) + 12, int(dialog.y + dialog.height) - 12), 0x26, 0x26, 0x26, "tab column");
}

TEST_F(GLToolWindow, OwnPointerOnlyOverTheWindowsControls) {
  tool->SetVisible(true);
  Frame();
  // The pointer starts at the origin, on the statistics bar.
  ExpectNear(At(3, 6), 255, 255, 255, "pointer over the bar");
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 10;
  move.motion.y = kHeight - 10;
  EXPECT_FALSE(tool->HandleSdlEvent(move));
  Frame();
  ExpectNear(At(13, kHeight - 4), 0, 0, 0, "no pointer over the game area");
  ExpectNear(At(3, 6), 0x18, 0x18, 0x18, "bar without the pointer");
}

TEST_F(GLToolWindow, HiddenDrawsOnlyTheBarAndOnlyWithAlwaysShowStats) {
  tool->SetVisible(true);
  Frame();
  tool->SetVisible(false);
  Frame();
  ExpectNear(At(2, 12), 0, 0, 0, "hidden");
  tool->SetAlwaysShowStats(true);
  Frame();
  ExpectNear(At(2, 12), 0x18, 0x18, 0x18, "bar while hidden");
  ExpectNear(At(3, 6), 0x18, 0x18, 0x18, "no pointer while hidden");
  ExpectNear(At(kWidth / 2, kHeight / 2), 0, 0, 0, "no dialog while hidden");
}

}  // namespace
