// The colour picker: the two colour conversions and the text form, the
// per-channel blend, opening the popup, dragging in the square and the hue
// bar, and reading six typed digits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gui/base_container.h"
#include "gui/color_picker.h"
#include "gui/text_box.h"
#include "support/gui_probe.h"

namespace color_picker_test {

namespace {

// Shift 0 gives red, 8 green and 16 blue. The mask also drops the sign bits that a colour with a
// set top byte drags along.
int32_t Channel(int32_t colour, int shift) { return (colour >> shift) & 0xFF; }

TEST(ColorConversions, KnownColoursAndTheirTextForms) {
  struct Case {
    int32_t colour;  // red in the low byte
    // The hue is a position on the bar, which runs against the degrees: green at 120 degrees is 1
    // - 120 / 360, the same as 1 - 85 / 255. For grey, -1 degree gives 1 + 1 / 360 = 1.0027778.
    float hue, saturation, value;
    const char* text;
  };
  const Case cases[] = {
      {0xFFFFFF, 1.0027778f, 0, 1, "ffffff"},  // grey: the hue counts as -1 degree
      {0x0000FF, 1, 1, 1, "ff0000"},
      {0x008000, 1 - 85.0f / 255, 1, 128.0f / 255, "008000"},
      {0xFF0000, 1 - 170.0f / 255, 1, 1, "0000ff"},
      {0x000000, 1.0027778f, 0, 0, "000000"},
      {0x0A0B0C, 0, 0, 0, "0c0b0a"},
  };
  for (const Case& c : cases) {
    ColorPicker picker;
    picker.SetColor(c.colour);
    // A row with both hue and value 0 checks just the colour and its text. Black has value 0 too,
    // but its hue is set, so it is still compared.
    if (c.hue != 0 || c.value != 0) {
      EXPECT_NEAR(picker.GetHuePosition(), c.hue, 1e-4) << c.text;
      EXPECT_NEAR(picker.GetSaturation(), c.saturation, 1e-4) << c.text;
      EXPECT_NEAR(picker.GetValue(), c.value, 1e-4) << c.text;
    }
    const int32_t back = picker.GetColor();
    // The colours went in with a zero top byte; GetColor() fills it with 0xFF.
    EXPECT_EQ(uint32_t(back) >> 24, 0xFFu) << c.text;
    EXPECT_EQ(ColorText(Channel(back, 0), Channel(back, 8), Channel(back, 16)), c.text);
  }
  // A new picker is white.
  ColorPicker fresh;
  // This white has hue 0, while white given through SetColor() has 1.0027778. With saturation 0
  // both give the same colour.
  EXPECT_EQ(fresh.GetHuePosition(), 0);
  EXPECT_EQ(fresh.GetSaturation(), 0);
  EXPECT_EQ(fresh.GetValue(), 1);
  EXPECT_EQ(uint32_t(fresh.GetColor()), 0xFFFFFFFFu);
}

TEST(ColorConversions, EverySectorOfTheCircleComesBack) {
  // The first six put red, green and blue in each of their six orders of size, one for each
  // sector. The last two are a dark colour and one close to white.
  const int32_t colours[] = {0x3366CC, 0xCC6633, 0x33CC66, 0x66CC33, 0xCC3366, 0x6633CC, 0x102030, 0xFEFDFC};
  for (int32_t c : colours) {
    ColorPicker picker;
    picker.SetColor(c);
    const int32_t back = picker.GetColor();
    // The way through hue, saturation and value is in floats, so a channel may come back one step
    // off.
    for (int shift : {0, 8, 16})
      EXPECT_LE(std::abs(Channel(back, shift) - Channel(c, shift)), 1) << std::hex << c << " " << shift;
  }
  float r, g, b;
  GuiHsvToRgb(255, 255, 255, r, g, b);  // the bottom of the hue bar is red again
  EXPECT_GT(r, 254);
  EXPECT_LT(g, 1);
  EXPECT_LT(b, 1);
}

TEST(ColorConversions, LerpBlendsEachByte) {
  // Half of 255 is 127.5, which is cut down to 0x7F, not rounded up.
  EXPECT_EQ(LerpColor(0x00000000, int32_t(0xFFFFFFFF), 0.5f), 0x7F7F7F7F);
  EXPECT_EQ(LerpColor(0x10203040, 0x50607080, 0), 0x10203040);
  EXPECT_EQ(LerpColor(0x10203040, 0x50607080, 1), 0x50607080);
  // Each byte moves by a quarter of 0x40, so 0x10 becomes 0x20 and 0x40 becomes 0x50.
  EXPECT_EQ(LerpColor(0x10203040, 0x50607080, 0.25f), 0x20304050);
  // The top byte must be blended as 255, not as the sign of a negative number.
  EXPECT_EQ(uint32_t(LerpColor(int32_t(0xFF000000), 0, 0.5f)), 0x7F000000u);
}

class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.SetSize(800, 600);
    picker = new ColorPicker();
    picker->SetRect(50, 40, 30, 20);
    root.AddChild(picker);
    picker->AddChangeHandler([this](int32_t) { ++changes; });
  }
  // A left release on the swatch opens the popup, without a press before it. The point is in the
  // picker's own coordinates.
  ColorPickerPopup* Open() {
    Event release = At(EventType::LeftUp, 5, 5);
    picker->HandleEvent(&release);
    return picker->GetPopup();
  }
  // Goes straight to the popup, past the root's routing, so the coordinates are the popup's own
  // and may lie outside it. `left` says whether the button is held.
  static void Send(ColorPickerPopup* popup, int32_t type, int32_t x, int32_t y, bool left) {
    Event e = At(type, x, y);
    e.leftButton = left;
    popup->HandleEvent(&e);
  }
  BaseContainer root;
  ColorPicker* picker = nullptr;
  int32_t changes = 0;
};

TEST_F(PickerTest, OpensBelowTheSwatchWithTheColoursText) {
  picker->SetColor(0x0000FF);
  ColorPickerPopup* popup = Open();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(picker->IsOpen());
  EXPECT_TRUE(root.IsPopup(popup));
  // It starts at the swatch's left edge and right under it: 40 + 20 = 60.
  EXPECT_EQ(popup->GetRect(), (GuiRect{50, 60, 230, 230}));
  EXPECT_EQ(popup->GetTextBox().GetWidgetText(), "ff0000");
  EXPECT_EQ(root.GetFocusedChild(), popup);
  // Neither SetColor() nor opening the popup counts as a change by the user.
  EXPECT_EQ(changes, 0);
  // Losing the focus closes it; the popup is kept for the next opening.
  Event lost(EventType::FocusLost);
  popup->HandleEvent(&lost);
  EXPECT_FALSE(picker->IsOpen());
  EXPECT_FALSE(root.IsPopup(popup));
  picker->SetColor(0x008000);
  EXPECT_EQ(Open(), popup);
  EXPECT_EQ(popup->GetTextBox().GetWidgetText(), "008000");
}

TEST_F(PickerTest, DragsInTheSquareAreHeldInsideIt) {
  ColorPickerPopup* popup = Open();
  // Saturation grows to the right, 50 / 200 = 0.25, and value falls downwards, 1 - 150 / 200 =
  // 0.25.
  Send(popup, EventType::LeftDown, 50, 150, true);
  EXPECT_NEAR(picker->GetSaturation(), 0.25f, 1e-6);
  EXPECT_NEAR(picker->GetValue(), 0.25f, 1e-6);
  EXPECT_EQ(changes, 1);
  Send(popup, EventType::MouseMove, 500, -40, true);  // beyond the right edge and above the top
  EXPECT_EQ(picker->GetSaturation(), 1);
  EXPECT_EQ(picker->GetValue(), 1);
  EXPECT_EQ(picker->GetHuePosition(), 0);
  EXPECT_EQ(popup->GetTextBox().GetWidgetText(), "ff0000");
  Send(popup, EventType::LeftUp, 500, -40, false);
  // Without the button nothing follows the pointer.
  Send(popup, EventType::MouseMove, 10, 10, false);
  EXPECT_EQ(picker->GetSaturation(), 1);
  // The press and the drag made one change each; the release and the move without the button made
  // none.
  EXPECT_EQ(changes, 2);
}

TEST_F(PickerTest, TheHueMarkerRunsTheWholeBarAndBothEndsAreRed) {
  ColorPickerPopup* popup = Open();
  const int32_t barX = popup->GetSquareWidth() + 5;
  Send(popup, EventType::LeftDown, barX, 0, true);
  EXPECT_EQ(popup->GetHuePosition(), 0);
  // The marker sits one pixel above its position, so it runs from -1 to the bar's height less 1.
  EXPECT_EQ(popup->BarMarker().y, -1);
  EXPECT_EQ(popup->GetHueColor(), 0x0000FF);
  Send(popup, EventType::MouseMove, barX, 1000, true);
  EXPECT_EQ(popup->GetHuePosition(), 1);
  EXPECT_EQ(popup->BarMarker().y, float(popup->GetBarHeight()) - 1);
  EXPECT_EQ(popup->GetHueColor(), 0x0000FF);
  // The division may round down and miss the exact third, so just the blue channel is checked; it
  // is full on either side of that point.
  Send(popup, EventType::MouseMove, barX, popup->GetBarHeight() / 3, true);
  EXPECT_EQ(Channel(popup->GetHueColor(), 16), 0xFF);  // a third down: blue
}

TEST_F(PickerTest, SixTypedDigitsSetTheColour) {
  ColorPickerPopup* popup = Open();
  struct Case {
    const char* text;
    int32_t colour;  // red in the low byte; -1: unchanged
  };
  // The pairs are swapped before reading, so that red lands in the low byte: "336699" is read as
  // "996633" and gives 0x996633.
  const Case cases[] = {
      {"00ff00", 0x00FF00}, {"12345", -1},  // not six characters yet
      {"1234567", -1},      {"336699", 0x996633},
      {"12g456", 0x000056},  // reordered to "56g412": only "56" is read, as red
  };
  int32_t last = picker->GetColor() & 0xFFFFFF;
  for (const Case& c : cases) {
    popup->GetTextBox().SetText(c.text);
    popup->ParseText();
    const int32_t now = picker->GetColor() & 0xFFFFFF;
    EXPECT_EQ(now, c.colour == -1 ? last : c.colour) << c.text;
    // A row with -1 is compared with the result of the row before it: "12345" must leave 0x00FF00
    // standing.
    last = now;
  }
}

TEST_F(PickerTest, DigitsTypedIntoTheBoxReachThePickerThroughItsChangeHandler) {
  ColorPickerPopup* popup = Open();
  TextBox& box = popup->GetTextBox();
  // The box opens with the current colour's text, so it is emptied to let the six digits stand
  // alone.
  box.SetText("");
  // The characters are sent to the root and follow the focus path, so without the focus they would
  // not reach the box.
  box.SetFocus();
  for (char c : std::string("0000ff")) {
    Event typed(EventType::Char);
    typed.key = c;
    root.HandleEvent(&typed);
  }
  EXPECT_EQ(box.GetWidgetText(), "0000ff");
  EXPECT_EQ(picker->GetColor() & 0xFFFFFF, 0xFF0000);
  EXPECT_EQ(changes, 1);  // only the sixth digit made a colour
  EXPECT_EQ(popup->GetHueColor(), 0xFF0000);
}

TEST_F(PickerTest, DestroyingAnOpenPickerTakesItsPopupAway) {
  ColorPickerPopup* popup = Open();
  ASSERT_TRUE(root.IsPopup(popup));
  // The picker is off the root before it is deleted, yet its destructor must still take the popup
  // away. After that, `popup` serves as an address to look up and must not be dereferenced.
  root.RemoveChild(picker);
  delete picker;
  EXPECT_FALSE(root.IsPopup(popup));
}

TEST(PickerLifetime, ARootGoingFirstTakesTheOpenPopupWithIt) {
  // Declared outside the block so that it outlives the root.
  ColorPicker picker;
  {
    BaseContainer root;
    root.SetSize(300, 300);
    root.AddChild(&picker);
    Event release = At(EventType::LeftUp, 1, 1);
    picker.HandleEvent(&release);
    ASSERT_NE(picker.GetPopup(), nullptr);
    // The picker lives on the stack, so it is taken out before the root goes, and its parent is
    // cleared. The open popup stays with the root.
    root.RemoveChild(&picker);
    picker.SetParent(nullptr);
  }
  // The picker must forget a popup that went with the root, or it would keep a dangling pointer.
  EXPECT_EQ(picker.GetPopup(), nullptr);
  EXPECT_FALSE(picker.IsOpen());
}

}  // namespace

}  // namespace color_picker_test
