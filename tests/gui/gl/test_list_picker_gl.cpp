// Dialogs, lists and the colour picker in the toolkit's own skin on a live
// OpenGL device, read back: a modal message dialog centred over its root, a
// list with a selected and a hovered row, and the corners of the picker's
// saturation-value square.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/base_container.h"
#include "gui/color_picker.h"
#include "gui/dialog.h"
#include "gui/gui_skin.h"
#include "gui/list_box.h"
#include "gui/style_sheet.h"
#include "pictures/fonts/freetype_font.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "support/test_paths.h"

namespace list_picker_gl_test {

namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

class PopupsGL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    skin = std::make_unique<GuiSkin>();
    skin->directory = TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/");
    skin->Load(TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/skin.xml"));
    ASSERT_TRUE(GuiDefaultFont().loaded);
  }
  void TearDown() override { GetStyleSheet().Clear(); }
  void ReadBack() { pixels = ReadFramebufferTopDown(kWidth, kHeight); }
  const TPixelRgba& At(float x, float y) const { return pixels[size_t(y) * kWidth + size_t(x)]; }
  // Within `tolerance` of the colour 0xRRGGBB in every channel.
  bool Near(float x, float y, uint32_t rgb, int32_t tolerance = 3) const {
    const TPixelRgba& p = At(x, y);
    return std::abs(int32_t(p[0]) - int32_t(rgb >> 16 & 0xFF)) <= tolerance &&
           std::abs(int32_t(p[1]) - int32_t(rgb >> 8 & 0xFF)) <= tolerance &&
           std::abs(int32_t(p[2]) - int32_t(rgb & 0xFF)) <= tolerance;
  }
  std::string Text(float x, float y) const {
    const TPixelRgba& p = At(x, y);
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", p[0], p[1], p[2]);
    return text;
  }

  TGLManagerSetup gl;
  std::unique_ptr<GuiSkin> skin;
  std::vector<TPixelRgba> pixels;
};

TEST_F(PopupsGL, AModalMessageDialogIsCentredOverItsRoot) {
  GuiRect shown;
  {
    BaseContainer root;
    root.SetSize(kWidth, kHeight);
    MessageDialog::SetButtonCaptions("OK", "Yes", "No");
    auto* dialog = new MessageDialog("Saved.", "Note", false);
    dialog->SetScaledRect(0, 0, 200, 100);
    dialog->ShowModal(&root, nullptr);
    shown = dialog->GetRect();
    ASSERT_TRUE(root.HasVisibleModalPopup());
    root.Paint();
  }
  MessageDialog::SetButtonCaptions("", "", "");
  ReadBack();
  EXPECT_EQ(shown.x, (kWidth - 200) / 2);
  EXPECT_EQ(shown.y, std::trunc(kHeight * 0.5f - shown.height * 0.5f));
  ASSERT_GT(shown.height, 30);
  ASSERT_LT(shown.height, kHeight);
  const float midY = shown.y + 40;  // below the title, right of the message
  // The dialog's gradient just inside both side edges, nothing just outside.
  for (float x : {shown.x + 2, shown.x + shown.width - 3, shown.x + 150}) {
    const TPixelRgba& p = At(x, midY);
    EXPECT_GE(p[0], 0x28) << x << " " << Text(x, midY);
    EXPECT_LE(p[0], 0x3C) << x << " " << Text(x, midY);
  }
  EXPECT_TRUE(Near(shown.x - 3, midY, 0)) << Text(shown.x - 3, midY);
  EXPECT_TRUE(Near(shown.x + shown.width + 2, midY, 0)) << Text(shown.x + shown.width + 2, midY);
  // The title bar's fill inside the dialog's padding, at the top.
  EXPECT_TRUE(Near(shown.x + 6, shown.y + 6, 0x303030)) << Text(shown.x + 6, shown.y + 6);
  // The close picture's light cross in the top right corner.
  int32_t lit = 0;
  for (float y = shown.y + 6; y < shown.y + 18; ++y)
    for (float x = shown.x + shown.width - 18; x < shown.x + shown.width - 6; ++x) lit += At(x, y)[0] > 0x90;
  EXPECT_GT(lit, 3);
}

TEST_F(PopupsGL, AListShowsItsSelectedAndHoveredRows) {
  float rowHeight = 0;
  int32_t selectedY = 0, hoveredY = 0, plainY = 0;
  {
    BaseContainer root;
    root.SetSize(kWidth, kHeight);
    StringVecDataProvider rows;
    rows.SetItems({"first", "second", "third", "fourth"});
    auto* list = new ListBox(&rows);
    root.AddChild(list);
    list->SetRect(20, 10, 200, 150);
    list->Layout();
    rowHeight = list->RowHeight();
    list->Select(1, false);
    Event move(EventType::MouseMove);
    move.x = 30;
    move.y = list->RowTop(3) + int32_t(rowHeight / 2);
    list->HandleEvent(&move);
    ASSERT_EQ(list->GetHoveredRow(), 3);
    selectedY = 10 + list->RowTop(1) + int32_t(rowHeight / 2);
    hoveredY = 10 + list->RowTop(3) + int32_t(rowHeight / 2);
    plainY = 10 + list->RowTop(2) + int32_t(rowHeight / 2);
    root.Paint();
    root.RemoveChild(list);
    delete list;
  }
  ReadBack();
  ASSERT_GT(rowHeight, 10);
  const float x = 20 + 200 - 6;  // right of every text
  EXPECT_TRUE(Near(x, selectedY, 0x3c78d8)) << Text(x, selectedY);
  EXPECT_TRUE(Near(x, hoveredY, 0x3a3a3a)) << Text(x, hoveredY);
  EXPECT_TRUE(Near(x, plainY, 0x181818)) << Text(x, plainY);
  // The selected row's text in light glyphs at its left.
  int32_t lit = 0;
  for (float px = 24; px < 80; ++px) lit += At(px, selectedY)[0] > 0xA0 || At(px, selectedY - 2)[0] > 0xA0;
  EXPECT_GT(lit, 2);
  // Outside the list nothing was drawn.
  EXPECT_TRUE(Near(250, selectedY, 0)) << Text(250, selectedY);
}

TEST_F(PopupsGL, ThePickersSquareRunsFromWhiteToTheHueAndDownToBlack) {
  GuiRect popup;
  int32_t side = 0;
  {
    BaseContainer root;
    root.SetSize(kWidth, kHeight);
    auto* picker = new ColorPicker();
    root.AddChild(picker);
    picker->SetRect(4, -16, 30, 20);  // the popup opens at (4, 4)
    picker->SetColor(0x00FF00);       // a pure green hue
    Event release(EventType::LeftUp);
    picker->HandleEvent(&release);
    ASSERT_NE(picker->GetPopup(), nullptr);
    popup = picker->GetPopup()->GetRect();
    side = picker->GetPopup()->GetSquareWidth();
    root.Paint();
  }
  ReadBack();
  EXPECT_EQ(popup.x, 4);
  EXPECT_EQ(popup.y, 4);
  const float left = popup.x + 4, right = popup.x + float(side) - 5, top = popup.y + 4,
              bottom = popup.y + float(side) - 5;
  EXPECT_TRUE(Near(left, top, 0xFFFFFF, 12)) << Text(left, top);
  EXPECT_TRUE(Near(right, top, 0x00FF00, 12)) << Text(right, top);
  EXPECT_TRUE(Near(left, bottom, 0x000000, 12)) << Text(left, bottom);
  EXPECT_TRUE(Near(right, bottom, 0x000000, 12)) << Text(right, bottom);
  // Half way down the left edge: a mid grey.
  const float mid = popup.y + float(side) / 2;
  EXPECT_TRUE(Near(left, mid, 0x808080, 12)) << Text(left, mid);
  // The popup's grey right of the hue bar, and the bar's red at its top.
  EXPECT_TRUE(Near(popup.x + float(side) + 25, popup.y + 100, 0xCCCCCC)) << Text(popup.x + side + 25, popup.y + 100);
  EXPECT_TRUE(Near(popup.x + float(side) + 10, popup.y + 1, 0xFF0000, 16)) << Text(popup.x + side + 10, popup.y + 1);
}

}  // namespace

}  // namespace list_picker_gl_test
