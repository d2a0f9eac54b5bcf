// A dialog-sized tree of widgets in the toolkit's own skin on a live OpenGL
// device, read back where its widgets were placed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/base_container.h"
#include "gui/gui_skin.h"
#include "gui/sizer.h"
#include "gui/style_sheet.h"
#include "gui/widgets.h"
#include "pictures/fonts/freetype_font.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "support/test_paths.h"

namespace dialog_gl_test {

namespace {

constexpr int32_t kWidth = 200, kHeight = 120;

TEST(DialogGL, ButtonsLabelsAndACheckBoxShowInTheSkinAtTheirPlaces) {
  TGLManagerSetup gl;
  ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
  gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  GuiSkin skin;
  skin.directory = TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/");
  skin.Load(TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/skin.xml"));
  ASSERT_TRUE(GuiDefaultFont().loaded);

  GuiRect button, check, label;
  {
    BaseContainer root;
    root.SetSize(kWidth, kHeight);
    auto* dialog = new CssContainer("dialog");
    dialog->SetRect(10, 5, kWidth - 20, kHeight - 10);
    auto* sizer = new AlignSizer(AlignSizer::kVertical);
    dialog->SetSizer(sizer);
    root.AddChild(dialog);
    auto* name = new Label("Name of the save");
    auto* sound = new CheckBox("Sound");
    sound->SetChecked(true);
    auto* ok = new Button("&OK");
    sizer->Add(name);
    sizer->Add(sound);
    sizer->Add(ok);
    root.Layout();
    dialog->Measure();  // as a parent's sizer does: the paddings reach its sizer
    dialog->Layout();
    // In window coordinates.
    auto inWindow = [&](Component* c) {
      GuiRect r = c->GetRect();
      r.x += dialog->GetX();
      r.y += dialog->GetY();
      return r;
    };
    button = inWindow(ok);
    check = inWindow(sound);
    label = inWindow(name);
    EXPECT_EQ(button.x, 14);  // the dialog's padding
    ASSERT_GT(button.height, 0) << button.y << " " << check.y << " " << check.height << " " << label.height;
    ASSERT_GT(check.height, 0);
    root.Paint();
  }
  GetStyleSheet().Clear();
  const std::vector<TPixelRgba> pixels = ReadFramebufferTopDown(kWidth, kHeight);
  auto at = [&](float x, float y) { return pixels[size_t(y) * kWidth + size_t(x)]; };
  auto near = [](const TPixelRgba& p, int32_t grey) {
    return std::abs(int32_t(p[0]) - grey) <= 3 && std::abs(int32_t(p[1]) - grey) <= 3 &&
           std::abs(int32_t(p[2]) - grey) <= 3;
  };
  auto bright = [&](const GuiRect& r) {
    int32_t lit = 0;
    for (float y = r.y; y < r.y + r.height && y < kHeight; ++y)
      for (float x = r.x; x < r.x + r.width && x < kWidth; ++x) lit += at(x, y)[0] > 0xA0;
    return lit;
  };
  // The button's fill at its left inside, its border and a light caption in
  // the middle.
  const float midY = button.y + button.height / 2;
  EXPECT_TRUE(near(at(button.x + 3, midY), 0x40)) << int(at(button.x + 3, midY)[0]);
  // The left line lands on the column before the rectangle on this device.
  EXPECT_TRUE(near(at(button.x, midY), 0x60) || near(at(button.x - 1, midY), 0x60)) << int(at(button.x, midY)[0]);
  EXPECT_TRUE(near(at(button.x + button.width - 1, midY), 0x60)) << int(at(button.x + button.width - 1, midY)[0]);
  EXPECT_GT(bright({button.x + button.width / 2 - 15, button.y, 30, button.height}), 5);
  EXPECT_EQ(bright({button.x + 2, button.y + 2, 20, button.height - 4}), 0);
  // The checked glyph's fill, and the caption right of the glyph.
  EXPECT_TRUE(near(at(check.x + 8, check.y + 8), 0xC0)) << int(at(check.x + 8, check.y + 8)[0]);
  EXPECT_GT(bright({check.x + 16, check.y, 60, check.height}), 5);
  // The label's text, and none of it past its width.
  EXPECT_GT(bright({label.x, label.y, 120, 20}), 10);
  EXPECT_EQ(bright({label.x + 140, label.y, 30, 20}), 0);
  // Outside the widgets: the dialog's gradient.
  const TPixelRgba corner = at(12, 7);
  EXPECT_GE(corner[0], 0x2A - 2);
  EXPECT_LE(corner[0], 0x3A + 2);
}

}  // namespace

}  // namespace dialog_gl_test
