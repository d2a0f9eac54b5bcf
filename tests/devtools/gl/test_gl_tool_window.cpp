// The tool window built on a live OpenGL device with its own skin: the
// statistics bar and the tab column in the skin's colours, the bar alone
// while hidden with "always show stats", nothing while hidden without it;
// the Textures page's preview of a texture page; the Overview page's check
// boxes with their captions past their glyphs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devtools/toolwindow/developer_tool.h"
#include "devtools/toolwindow/resource_pages.h"
#include "devtools/toolwindow/small_components.h"
#include "gui/list_box.h"
#include "gui/dialog.h"
#include "gui/gui_skin.h"
#include "gui/tabs.h"
#include "gui/widgets.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "render/texture_pages.h"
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

// The glyph of a check box sits 2 px into its left edge, 12 px wide within a
// 1 px border; its caption follows it and does not run over it.
TEST_F(GLToolWindow, OverviewCheckBoxCaptionsStartPastTheirGlyphs) {
  tool->SetVisible(true);
  Frame();
  Frame();
  std::vector<CheckBox*> boxes;
  std::function<void(Component*)> walk = [&](Component* component) {
    if (auto* box = dynamic_cast<CheckBox*>(component)) boxes.push_back(box);
    if (auto* container = dynamic_cast<Container*>(component))
      for (Component* child : container->GetChildren()) walk(child);
  };
  ASSERT_NE(tool->GetPageSwitcher(), nullptr);
  walk(tool->GetPageSwitcher()->GetContent());
  ASSERT_EQ(boxes.size(), 4u);
  auto caption = [](const TPixelRgba& p) { return p[0] > 0xB0 && p[1] > 0xB0 && p[2] > 0xB0; };
  auto border = [](const TPixelRgba& p) {
    return std::abs(p[0] - 0x90) <= 8 && std::abs(p[1] - 0x90) <= 8 && std::abs(p[2] - 0x90) <= 8;
  };
  for (CheckBox* box : boxes) {
    SCOPED_TRACE(box->GetText());
    int32_t x = 0, y = 0;
    box->ToScreen(x, y);
    const GuiRect rect = box->GetRect();
    int inGlyph = 0, glyphBorder = 0, after = 0;
    for (int32_t row = y; row < y + int32_t(rect.height); ++row) {
      for (int32_t column = x; column < x + int32_t(rect.width); ++column) {
        const TPixelRgba p = At(column, row);
        if (column < x + 16) {
          inGlyph += caption(p);
          glyphBorder += border(p);
        } else {
          after += caption(p);
        }
      }
    }
    EXPECT_EQ(inGlyph, 0);
    EXPECT_GE(glyphBorder, 30);
    EXPECT_GE(after, 40);
  }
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

TEST_F(GLToolWindow, TexturesPreviewDrawsThePageOverItsBackdropInsideThePreview) {
  tool->SetVisible(true);
  Frame();
  // One opaque green picture, from the corner of a page of its own (the
  // window's own pictures fill the first).
  std::vector<uint8_t> green(64 * 64 * 4);
  for (size_t i = 0; i < green.size(); i += 4) {
    green[i + 1] = 255;
    green[i + 3] = 255;
  }
  TTextureEntry* entry = nullptr;
  ASSERT_TRUE(manager->CreateTextureEntry(entry, green.data(), 64, 64, 4, 64 * 4, false));
  ASSERT_FALSE(entry->tiles.empty());
  const int32_t shown = entry->tiles[0].pageIndex;
  ASSERT_EQ(shown, GetTexturePageCount() - 1);
  tool->OpenTab(10);
  auto* page = dynamic_cast<PreviewPage*>(tool->GetPage());
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->rows->GetItems().size(), size_t(GetTexturePageCount()));
  EXPECT_EQ(page->rows->GetItems().back(), std::to_string(shown));
  page->rows->OnSelectionChanged({shown});
  Frame();
  int32_t x = 0, y = 0;
  page->preview->ToScreen(x, y);
  ASSERT_GT(page->preview->GetWidth(), 12.0f);
  const int32_t pageHeight = int32_t(GetTexturePages()[size_t(shown)]->textureHeight);
  ASSERT_GT(page->preview->GetHeight(), float(pageHeight + 4));
  const int32_t tileX = entry->tiles[0].pageX0, tileY = entry->tiles[0].pageY0;
  ASSERT_LT(tileX, 4);
  ASSERT_LT(tileY, 4);
  auto near = [this](int px, int py, int r, int g, int b, const char* what) {
    const TPixelRgba got = At(px, py);
    EXPECT_NEAR(got[0], r, 8) << what << " " << Text(got);
    EXPECT_NEAR(got[1], g, 8) << what << " " << Text(got);
    EXPECT_NEAR(got[2], b, 8) << what << " " << Text(got);
  };
  // The picture's tile: green, with the grey of a singly used entry over it.
  near(x + tileX + 8, y + tileY + 8, 102, 229, 102, "tile");
  // The backdrop reaches one row past the page: its frame, blue at 0.6 over
  // the dialog's grey, which shows untouched below it.
  const TPixelRgba below = At(x + 8, y + pageHeight + 3);
  EXPECT_EQ(below[0], below[2]) << Text(below);
  const int grey = below[0];
  near(x + 8, y + pageHeight, grey * 4 / 10, grey * 4 / 10, 153 + grey * 4 / 10, "backdrop frame");
  EXPECT_EQ(page->label->GetText().rfind("Ratio: ", 0), 0u) << page->label->GetText();
  manager->FreeTextureEntry(entry);
}

}  // namespace
