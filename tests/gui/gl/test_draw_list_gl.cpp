// A root's draw list on a live OpenGL device: what it collects lands on the
// same pixels as the renderer's own calls, in a handful of draws.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/base_container.h"
#include "gui/draw_list.h"
#include "gui/gui_skin.h"
#include "gui/scroll_pane.h"
#include "gui/sizer.h"
#include "gui/style_sheet.h"
#include "gui/text_box.h"
#include "gui/widgets.h"
#include "pictures/fonts/freetype_font.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "support/test_paths.h"

namespace draw_list_gl_test {

namespace {

// Each test paints the same content twice, once straight through the device and once through the
// draw list, and requires both read-backs to match pixel for pixel. The device's running draw
// counter, read before and after a paint, shows how far the list cut the number of draws. The
// fixture opens the manager with a pixel-sized projection, and on the way out puts back the list
// switch and the style sheet, which outlive a test.
constexpr int32_t kWidth = 320, kHeight = 200;

// A running total, so callers subtract a reading taken before the paint. The cast is unchecked:
// GraphicsDevice has to be the OpenGL device, which holds once gl.Open has succeeded.
int64_t Draws() { return static_cast<TGraphicsSubSystemGL*>(GraphicsDevice)->drawCalls; }

// Both paints of a pair need this same start, or translucent faces would blend over the previous
// image. The clear alpha of 0 also lets the line test count touched pixels by their alpha.
void ClearFrame() {
  GraphicsDevice->SetClearColor(0, 0, 0, 0);
  GraphicsDevice->Clear(false);
}

// The first pixel where the two read-backs differ, and how many do.
std::string Differences(const std::vector<TPixelRgba>& a, const std::vector<TPixelRgba>& b) {
  size_t count = 0, first = 0;
  // The counter goes up for each differing pixel, but the index is kept only while the count was
  // still 0. The loop runs over the size of the first image, so the second must be at least as
  // long.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && count++ == 0) first = i;
  // An empty result means equal images; the tests compare against "" so that a failure prints the
  // description.
  if (count == 0) return "";
  const TPixelRgba& p = a[first];
  const TPixelRgba& q = b[first];
  // Turns the index back into a position: with a width of 320, index 3210 is (10, 10).
  return std::to_string(count) + " pixels differ, first at (" + std::to_string(first % kWidth) + ", " +
         std::to_string(first / kWidth) + "): " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
         std::to_string(p[2]) + "," + std::to_string(p[3]) + " one by one, " + std::to_string(q[0]) + "," +
         std::to_string(q[1]) + "," + std::to_string(q[2]) + "," + std::to_string(q[3]) + " listed";
}

class DrawListGL : public ::testing::Test {
 public:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test paints without a device.
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  }
  void TearDown() override {
    // Runs after failed tests too, so a test that stopped with the list switched off does not
    // change the next one.
    SetGuiDrawListEnabled(true);
    GetStyleSheet().Clear();
  }

  TGLManagerSetup gl;
};

TEST_F(DrawListGL, ABusyWindowGivesTheSamePixelsAsOneDrawAtATimeInAFewDraws) {
  GuiSkin skin;
  skin.directory = TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/");
  skin.Load(TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/skin.xml"));
  ASSERT_TRUE(GuiDefaultFont().loaded);
  // Translucent faces and text, a picture between the shapes, a fill too
  // large for the list.
  GetStyleSheet().Parse(
      "halfpanel { background_color: #a04020; opacity: 0.5; border: 1px #f0f0f0; padding: 2px; }\n"
      "fadedlabel { color: #ff8000; opacity: 0.6; background_color: #204080; }\n"
      "picbox { background: url(" +
      std::string(KES_GUI_SKIN_DIR) +
      "/close_small.png); border_bottom: 1px #00ff00; }\n"
      "bigpanel { background_color: #305030; }\n");

  BaseContainer root;
  root.SetSize(kWidth, kHeight);
  auto* dialog = new CssContainer("dialog");
  dialog->SetRect(3, 2, kWidth - 8, kHeight - 5);
  auto* rows = new AlignSizer(AlignSizer::kVertical);
  dialog->SetSizer(rows);
  root.AddChild(dialog);
  // Appends a horizontal sizer to the dialog's vertical one and returns it to be filled, so each
  // call starts a new row.
  auto row = [&] {
    auto* sizer = new AlignSizer(AlignSizer::kHorizontal);
    rows->AddSizer(sizer);
    return sizer;
  };
  AlignSizer* first = row();
  auto* ok = new Button("&OK");
  first->Add(ok);
  auto* cancel = new Button("Cancel");
  cancel->Disable();
  first->Add(cancel);
  auto* on = new CheckBox("On");
  on->SetChecked(true);
  first->Add(on);
  first->Add(new CheckBox("Off"));
  AlignSizer* second = row();
  auto* twoLines = new Label("two lines\nof text");
  second->Add(twoLines);
  second->Add(new Label("faded", "fadedlabel"));
  auto* half = new CssContainer("halfpanel");
  auto* inside = new AlignSizer(AlignSizer::kHorizontal);
  half->SetSizer(inside);
  inside->Add(new Label("inside"));
  second->Add(half);
  second->Add(new CssContainer("picbox"));
  AlignSizer* third = row();
  auto* box = new TextBox();
  box->SetMultiLine();
  box->SetText("a text box\nin a pane\nthat scrolls\nfour rows\nfive");
  auto* pane = new ScrollPane(box);
  pane->SetPreferredSize(120, 40);
  third->Add(pane);
  auto* group = new StaticBox("Group");
  auto* grouped = new AlignSizer(AlignSizer::kVertical);
  group->SetSizer(grouped);
  grouped->Add(new Button("in the group"));
  third->Add(group);
  auto* big = new CssContainer("bigpanel");
  big->SetPreferredSize(90, 60);
  third->Add(big);
  // The dialog was placed by SetRect and has no parent sizer to measure it, so the test does both
  // steps, measuring first.
  dialog->Measure();
  dialog->Layout();
  ASSERT_GT(pane->GetHeight(), 0);
  // Guards the premise of the draw count below: the preferred 90 by 60 gives 5400, but a layout
  // that shrank the panel to 64 by 64 would fail here.
  ASSERT_GT(big->GetWidth() * big->GetHeight(), 4096) << "a fill the list leaves out";

  // Each round: one draw at a time, then listed.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The texts change once, before both paints of the round, so geometry kept from the first
    // round would show up as a difference.
    if (round == 1) {
      // New texts are laid out again.
      ok->SetText("Apply");
      twoLines->SetText("one line");
      on->SetChecked(false);
      dialog->Measure();
      dialog->Layout();
    }
    SetGuiDrawListEnabled(false);
    ClearFrame();
    const int64_t before = Draws();
    root.Paint();
    const int64_t oneByOne = Draws() - before;
    // Has to be read before the second ClearFrame wipes the reference image.
    const std::vector<TPixelRgba> expected = ReadFramebufferTopDown(kWidth, kHeight);
    SetGuiDrawListEnabled(true);
    ClearFrame();
    const int64_t start = Draws();
    root.Paint();
    const int64_t listed = Draws() - start;
    const std::vector<TPixelRgba> pixels = ReadFramebufferTopDown(kWidth, kHeight);
    EXPECT_EQ(Differences(expected, pixels), "");
    // Together with the limit of 12 below, this shows that the switch took effect; two identical
    // paints could not meet both.
    EXPECT_GT(oneByOne, 30);
    // The gradient, the picture, the large fill, the pane's clips and the text
    // box's own drawing come between listed quads.
    EXPECT_LE(listed, 12) << oneByOne << " one by one";
    EXPECT_EQ(root.GetClipDepth(), 0u);
  }
}

struct LineCase {
  const char* name;
  TPoint a, b;
};

// Lines along an axis in both directions, without length and on the window's
// edges, through the list and through the device, under projections that map
// a unit onto a pixel and under ones that do not.
TEST_F(DrawListGL, LinesAlongAnAxisLightTheDevicesPixels) {
  GuiSkin skin;  // the default font's atlas holds the white patch
  skin.directory = TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/");
  skin.Load(TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/skin.xml"));
  ASSERT_TRUE(GuiDefaultFont().loaded);
  GuiDefaultFont().GetTextWidth("x");  // makes its atlas
  const LineCase cases[] = {
      {"rightwards", {10, 10}, {40, 10}},
      {"leftwards", {40, 14}, {10, 14}},
      {"downwards", {50, 5}, {50, 35}},
      {"upwards", {56, 35}, {56, 5}},
      {"one long", {60, 20}, {61, 20}},
      {"one high", {64, 20}, {64, 21}},
      {"no length", {70, 20}, {70, 20}},
      {"top edge", {80, 0}, {120, 0}},
      {"bottom edge", {80, kHeight}, {120, kHeight}},
      {"left edge", {0, 40}, {0, 80}},
      {"right edge", {kWidth, 40}, {kWidth, 80}},
      {"slanted", {130, 10}, {160, 30}},
  };
  const TMatrix4 oneToOne = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  // Unit (10, 10) lands on pixel (17, 7): seven to the right and three up.
  const TMatrix4 shifted = MakeOrthoMatrix(*GraphicsDevice, -7, kWidth - 7, kHeight + 3, 3);
  // Spreads 160 by 100 units over the window, so x 40 lands on pixel 80 and the cases on the right
  // and bottom edges fall outside it.
  const TMatrix4 doubled = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth / 2, kHeight / 2, 0);
  // Moves everything half a pixel left: x 10 lands at 9.5, between pixel centres and edges as
  // whole units see them.
  const TMatrix4 halfPixel = MakeOrthoMatrix(*GraphicsDevice, 0.5f, kWidth + 0.5f, kHeight, 0);
  const struct {
    const char* name;
    const TMatrix4* mvp;
  } projections[] = {
      {"one to one", &oneToOne}, {"shifted", &shifted}, {"doubled", &doubled}, {"half a pixel", &halfPixel}};
  for (const auto& projection : projections) {
    for (float alpha : {1.0f, 0.5f}) {
      SCOPED_TRACE(std::string(projection.name) + " alpha " + std::to_string(alpha));
      gl.manager->SetProjection(0, 0);
      // Assigned after SetProjection, so that the matrix of this case is the one that stays.
      gl.manager->mvp = *projection.mvp;
      for (TShader* shader : {gl.manager->vertexColourShader, gl.manager->colourShader})
        shader->SetMat4("mvp_mat", *projection.mvp);
      std::vector<TPixelRgba> images[2];
      for (int listed = 0; listed < 2; ++listed) {
        ClearFrame();
        {
          // Left null in the first pass, so the lines go to the device directly. The inner block
          // ends the scope before the read-back.
          std::unique_ptr<GuiPaintScope> scope;
          if (listed) scope = std::make_unique<GuiPaintScope>();
          for (const LineCase& c : cases) GuiDrawLine(c.a, c.b, 0x40C0FF, alpha);
        }
        images[listed] = ReadFramebufferTopDown(kWidth, kHeight);
      }
      EXPECT_EQ(Differences(images[0], images[1]), "");
      int32_t lit = 0;
      for (const TPixelRgba& p : images[1]) lit += p[3] > 0;
      // Two blank images would match as well. The first four cases alone cover about 4 * 30 = 120
      // pixels one to one.
      EXPECT_GT(lit, 100);
    }
  }
}

// The list's program and the atlas it drew with belong to one manager; the
// next manager's painting makes its own.
TEST_F(DrawListGL, AManagerAfterAnotherPaintsAsWell) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    if (run == 1) {
      gl.Close();
      ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
      // The projection belongs to the manager, so the reopened one needs it set again.
      gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    }
    GuiSkin skin;
    skin.directory = TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/");
    skin.Load(TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/skin.xml"));
    ASSERT_TRUE(GuiDefaultFont().loaded);
    BaseContainer root;
    root.SetSize(kWidth, kHeight);
    auto* button = new Button("Press");
    button->SetRect(20, 20, 80, 24);
    root.AddChild(button);
    std::vector<TPixelRgba> images[2];
    int64_t draws = 0;
    for (int listed = 0; listed < 2; ++listed) {
      SetGuiDrawListEnabled(listed == 1);
      ClearFrame();
      const int64_t start = Draws();
      root.Paint();
      // Overwritten in each pass, so the check below sees the count of the listed paint.
      draws = Draws() - start;
      images[listed] = ReadFramebufferTopDown(kWidth, kHeight);
    }
    EXPECT_EQ(Differences(images[0], images[1]), "");
    EXPECT_EQ(draws, 1) << "face, borders and caption in one draw";
    // TearDown comes only after both runs; clearing here lets the second run load its skin into an
    // empty sheet.
    GetStyleSheet().Clear();
  }
}

}  // namespace

}  // namespace draw_list_gl_test
