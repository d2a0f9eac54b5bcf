// The overlays' colours and alphas as OpenGL draws them: the performance
// header's box and a way-system triangle, plain and under the mouse.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devtools/console/debug_console.h"
#include "devtools/console/debug_overlays.h"
#include "devtools/console/overlay_canvas.h"
#include "devtools/console/performance_overlay.h"
#include "devtools/console/recording_canvas.h"
#include "foundation/platform/process_statistics.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "runtime/characters/character_test_fixture.h"
#include "support/log_capture.h"

namespace chartest {
namespace {

constexpr int32_t kWidth = 400, kHeight = 300;

class GLOverlays : public CharacterTest {
 public:
  void SetUp() override {
    CharacterTest::SetUp();
    ASSERT_TRUE(context.Open(kWidth, kHeight)) << context.error;
    MainWindow = context.window;
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, true, 1024, 0, 1024, false, false, false, kWidth, kHeight);
    GraphicsManager = manager.get();
    TPoint render{kWidth, kHeight};
    TRect viewport;
    TLogCapture log(kLogError);
    ASSERT_TRUE(manager->Init({kWidth, kHeight}, render, viewport)) << log.Joined();
  }
  void TearDown() override {
    hero.reset();
    if (manager) manager->ClearTextureCache();
    GraphicsManager = nullptr;
    manager.reset();
    delete GraphicsDevice;
    GraphicsDevice = nullptr;
    MainWindow = nullptr;
    CharacterTest::TearDown();
  }
  template <class F>
  void Frame(F draw) {
    manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    manager->BeginFrame(false, 0);
    draw();
    glFinish();
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  TPixelRgba At(int x, int y) const { return pixels[static_cast<size_t>(y * kWidth + x)]; }

  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
  std::vector<TPixelRgba> pixels;
};

// Premultiplied channels within the rounding of an 8-bit target.
void ExpectNear(const TPixelRgba& got, const TPixelRgba& want, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 2) << what << " channel " << i;
}

TEST_F(GLOverlays, HeaderBoxAndWayTriangleInTheirColours) {
  TFakeDevToolsServices services;
  TGraphicsCanvas canvas(manager.get(), nullptr);
  Frame([&] { DrawPerformanceOverlay(services, canvas); });
  ExpectNear(At(150, 15), {0x34, 0x34, 0x34, 255}, "header box");
  ExpectNear(At(150, 35), {0, 0, 0, 0}, "below the header");

  BuildRoom(false);
  THCharacter& h = Place({60, 150});
  const std::vector<const TWayTriangle*>& triangles = h.GetWaySystem().GetTriangles();
  ASSERT_FALSE(triangles.empty());
  const TWayTriangle& t = *triangles.front();
  const TPoint centre(int32_t((t.p1.x + t.p2.x + t.p3.x) / 3), int32_t((t.p1.y + t.p2.y + t.p3.y) / 3));
  const std::vector<TGCharacter*> characters = {&h};
  // Red at 0.1 where the mouse is elsewhere, green under it.
  for (const auto& [mouse, want] :
       {std::pair{TPoint(-50, -50), TPixelRgba{26, 0, 0, 26}}, std::pair{centre, TPixelRgba{0, 26, 0, 26}}}) {
    Frame([&] { DrawWaySystemOverlay(canvas, nullptr, characters, mouse); });
    ExpectNear(At(centre.x, centre.y), want, "triangle centre with the mouse at " + std::to_string(mouse.x));
  }
}

// The real device's rectangles with a fixed line height and no glyphs, so
// that only the console's fills reach the pixels.
class TFixedLineCanvas : public TGraphicsCanvas {
 public:
  using TGraphicsCanvas::TGraphicsCanvas;
  int32_t SelectFont(int32_t) override { return 16; }
  int32_t MeasureText(const TString& text) override { return int32_t(text.size()) * 8; }
  void DrawText(const TString&, const TPoint&) override {}
  void DrawTextAlpha(const TString&, const TPoint&, float) override {}
};

TEST_F(GLOverlays, ConsoleBarOutputAndSelectedCandidateInTheirColours) {
  TDebugConsole console;
  console.SetVisible(true);
  // One refusal line, and the verbs offered again under it.
  ConsoleInputEvent text;
  text.kind = 3;
  text.text = TString(u"ADD NOTHING");
  console.HandleInput(text);
  ConsoleInputEvent key;
  key.kind = 1;
  key.key = 27;  // drop the list so Return executes
  console.HandleInput(key);
  key.key = 13;
  console.HandleInput(key);
  ASSERT_EQ(console.GetOutputLines().size(), 1u);
  ASSERT_GT(console.GetCandidateCount(), 0);
  TFixedLineCanvas canvas(manager.get(), nullptr);
  Frame([&] { console.Draw(nullptr, canvas, kWidth, kHeight); });
  // Dark blue at 0.7, blue at 0.6, and the red selection at 0.9 over the blue.
  ExpectNear(At(200, 18), {0, 0, 112, 179}, "command bar");
  ExpectNear(At(200, 34), {0, 0, 153, 153}, "output background");
  // The list opens under the answer's row, so the answer stays readable:
  // the red selection at 0.9 lies on nothing but the cleared frame, whose
  // alpha follows the renderer's blend rule; the colour tells the selection.
  const TPixelRgba selected = At(38, 52);
  ExpectNear({selected[0], selected[1], selected[2], 0}, {187, 0, 0, 0}, "selected candidate below the answer");
  ExpectNear(At(200, 100), {0, 0, 0, 0}, "below the output");
}

}  // namespace
}  // namespace chartest
