// The cursor drawn on a live OpenGL device and read back: at the mouse
// position in its active and inactive pictures, the held item in its place,
// and the wait cursor while the cursor-shown flag is clear (as the scene
// control leaves it during a scene change).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/screen/cursor_control.h"
#include "app/support/cursor_fixture.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "scene/entities/entity_systems.h"

namespace gl_cursor_control_test {

namespace {

using namespace cursortest;

constexpr int32_t kWidth = 160, kHeight = 120;
constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
const char* const kClear = "0,0,0,0";
const char* const kRedPixel = "255,0,0,255";
const char* const kGreenPixel = "0,255,0,255";
const char* const kBluePixel = "0,0,255,255";
const char* const kWhitePixel = "255,255,255,255";

class GLCursorControl : public ::testing::Test {
 public:
  void SetUp() override {
    InstallPictureHooks();
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    manager = gl.manager.get();
    SetupEntityWorld();
    SetSceneRuntimeServices(&runtime);
    SetSceneGameServices(&game);
    cursor = std::make_unique<TCursorControl>();
    cursor->SetUsableSelectionQuery([] { return false; });
    arrow = objects.Cursor("Arrow", kRed, kGreen, 8, 8, 1);
    hourglass = objects.Cursor("Hourglass", kBlue, kWhite, 6, 6, 1);
    cursor->AddCursor(arrow);
    cursor->AddCursor(hourglass);
  }
  void TearDown() override {
    cursor.reset();
    DeleteAllAnimations();
    SetSceneGameServices(nullptr);
    SetSceneRuntimeServices(nullptr);
    manager = nullptr;
    gl.Close();
  }
  // One frame with the cursor as the master control draws it last.
  void Frame() {
    manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    manager->BeginFrame(false, 0);
    cursor->DrawShownCursor();
    glFinish();
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  std::string At(int x, int y) const {
    const TPixelRgba& p = pixels[static_cast<size_t>(y * kWidth + x)];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
  }
  struct Probe {
    int x, y;
    const char* rgba;
  };
  void Expect(const std::vector<Probe>& probes) const {
    for (const Probe& p : probes) EXPECT_EQ(At(p.x, p.y), p.rgba) << p.x << "," << p.y;
  }

  TGLManagerSetup gl;
  TGraphicsManager* manager = nullptr;
  gametest::TGameDb db;
  CursorObjects objects{db};
  RunningListServices runtime;
  ForgettingGameServices game;
  std::unique_ptr<TCursorControl> cursor;
  TKesObjRef arrow, hourglass;
  std::vector<TPixelRgba> pixels;
};

TEST_F(GLCursorControl, FollowsTheMouseInItsActiveAndInactivePictures) {
  cursor->SetPosition(30, 40);
  Frame();
  Expect({{34, 44, kClear}});  // nothing selected: nothing drawn
  cursor->SelectCursor(false, arrow);
  Frame();
  Expect({{30, 40, kGreenPixel}, {37, 47, kGreenPixel}, {38, 44, kClear}, {29, 40, kClear}, {34, 48, kClear}});
  cursor->Activate();
  cursor->SetPosition(100, 70);
  Frame();
  Expect({{100, 70, kRedPixel}, {107, 77, kRedPixel}, {34, 44, kClear}, {99, 70, kClear}});
  cursor->Deactivate();
  Frame();
  Expect({{104, 74, kGreenPixel}});
}

TEST_F(GLCursorControl, TheHeldItemTakesTheCursorsPlace) {
  cursor->SelectCursor(true, arrow);
  cursor->SetHeldItem(objects.Item("Key", 20, 10, kBlue));
  cursor->SetPosition(80, 60);
  Frame();
  // Centred on the cursor position: (70, 55) to (90, 65).
  Expect({{70, 55, kBluePixel}, {89, 64, kBluePixel}, {80, 60, kBluePixel}, {69, 60, kClear}, {80, 65, kClear}});
  // The cursor picture (80..88, 60..68) is not drawn below the item.
  Expect({{84, 67, kClear}});
  cursor->DropItem();
  Frame();
  Expect({{84, 67, kGreenPixel}, {70, 55, kClear}});
}

TEST_F(GLCursorControl, WaitCursorWhileTheCursorIsNotShown) {
  cursor->SelectCursor(true, arrow);
  cursor->SetWaitCursor(hourglass);
  cursor->SetPosition(50, 50);
  // A scene change clears the flag while it runs.
  cursor->SetCursorShown(false);
  Frame();
  Expect({{50, 50, kWhitePixel}, {55, 55, kWhitePixel}, {56, 53, kClear}, {57, 57, kClear}});
  cursor->SetCursorShown(true);
  Frame();
  Expect({{50, 50, kRedPixel}, {57, 57, kRedPixel}});
  // Without a wait cursor nothing shows while the flag is clear.
  cursor->SetWaitCursor(TKesObjRef());
  cursor->SetCursorShown(false);
  Frame();
  Expect({{50, 50, kClear}, {57, 57, kClear}});
}

}  // namespace

}  // namespace gl_cursor_control_test
