// Dialogs: resizing by the edges with their minimums, moving by the title,
// the close button judged by the last pointer move, fitting to the content,
// and the message and option dialogs' buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/base_container.h"
#include "gui/dialog.h"
#include "gui/skin_model.h"
#include "gui/style_sheet.h"
#include "pictures/fonts/freetype_font.h"
#include "render/support/manager_fixture.h"
#include "support/gui_probe.h"

namespace dialogs_test {

namespace {

// GetCursor hands back a number and, through its reference argument, a custom pointer; the tests
// compare only the number, so the custom pointer is dropped.
int32_t CursorOf(BaseContainer& root) {
  CustomPointer* custom = nullptr;
  return root.GetCursor(custom);
}

// Looks only at the direct children of the content and keeps their order, so the index of a button
// in the result is its place in the dialog. The tests pick buttons by that index.
std::vector<Button*> ButtonsOf(Dialog& dialog) {
  std::vector<Button*> buttons;
  for (Component* child : dialog.GetContent()->GetChildren())
    if (auto* button = dynamic_cast<Button*>(child)) buttons.push_back(button);
  return buttons;
}

// Sends a release with no press before it, straight to the button at (2, 2) in its own
// coordinates, so the tests count on the release alone to trigger it.
void Click(Button* button) {
  Event release = At(EventType::LeftUp, 2, 2);
  button->HandleEvent(&release);
}

// The style sheet is shared by the whole process, so it is cleared before and after each test; a
// leftover rule could change a title height or a close button. The root is 1000 x 800, and the
// rectangles expected below follow from that size.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetStyleSheet().Clear();
    root.SetSize(1000, 800);
  }
  void TearDown() override { GetStyleSheet().Clear(); }
  // Shown at (200, 100), 600 x 600.
  Dialog* Shown() {
    auto* dialog = new Dialog();
    dialog->Show(&root);
    return dialog;
  }
  // Bypasses the root and hands the event to the dialog itself, so x and y count from the dialog's
  // top left corner at the time of the call, not from the root's.
  static void Send(Dialog* dialog, int32_t type, int32_t x, int32_t y) {
    Event e = At(type, x, y);
    dialog->HandleEvent(&e);
  }
  BaseContainer root;
};

TEST_F(DialogTest, ShowingCentresOnTheRoot) {
  Dialog* dialog = Shown();
  // (1000 - 600) / 2 = 200 and (800 - 600) / 2 = 100. The small form is 400 x 200, which gives 300
  // and 300.
  EXPECT_EQ(dialog->GetRect(), (GuiRect{200, 100, 600, 600}));
  EXPECT_TRUE(root.IsPopup(dialog));
  auto* small = new Dialog();
  small->ShowModalSmall(&root, nullptr);
  EXPECT_EQ(small->GetRect(), (GuiRect{300, 300, 400, 200}));
  EXPECT_TRUE(root.HasVisibleModalPopup());
}

TEST_F(DialogTest, EdgeDragsKeepTheirMinimums) {
  struct Case {
    const char* what;
    int32_t pressX, pressY, moveX, moveY;
    int32_t mode;
    GuiRect want;
  };
  // A dragged edge lands on the pointer; the offset of the press within the edge is not
  // subtracted. Outwards on the left, 200 - 50 puts x at 150 and the right edge stays at 800, so
  // the width is 650. On the right the pointer's x is the new width: 700 stays, 120 is raised to
  // 300. For the top, y would be 550 with the bottom at 700, only 150 high, so y backs up to 400.
  const Case cases[] = {
      // Inwards past the minimum: 100 wide with the right edge kept (x 700),
      // then raised to 300 without moving x, so the right edge moves out.
      {"left edge past the minimum", 1, 300, 550, 300, Dialog::kLeftEdge, {700, 100, 300, 600}},
      {"left edge outwards", 1, 300, -50, 300, Dialog::kLeftEdge, {150, 100, 650, 600}},
      {"right edge", 598, 300, 700, 300, Dialog::kRightEdge, {200, 100, 700, 600}},
      {"right edge below the minimum", 598, 300, 120, 300, Dialog::kRightEdge, {200, 100, 300, 600}},
      // The top stops at 300 high with the bottom kept.
      {"top edge past the minimum", 300, 1, 300, 450, Dialog::kTopEdge, {200, 400, 600, 300}},
      {"bottom edge", 300, 598, 300, 100, Dialog::kBottomEdge, {200, 100, 600, 300}},
  };
  for (const Case& c : cases) {
    Dialog* dialog = Shown();
    Send(dialog, EventType::LeftDown, c.pressX, c.pressY);
    EXPECT_EQ(dialog->GetDragMode(), c.mode) << c.what;
    // Checked on its own because Send would reach the dialog even without the capture. For real
    // input the capture matters once the pointer leaves the dialog in mid-drag.
    EXPECT_EQ(root.GetCapturedChild(), dialog) << c.what;
    Send(dialog, EventType::MouseMove, c.moveX, c.moveY);
    EXPECT_EQ(dialog->GetRect(), c.want) << c.what;
    Send(dialog, EventType::LeftUp, c.moveX, c.moveY);
    EXPECT_EQ(dialog->GetDragMode(), Dialog::kNoDrag) << c.what;
    EXPECT_EQ(root.GetCapturedChild(), nullptr) << c.what;
    EXPECT_EQ(CursorOf(root), 1) << c.what;
    // Removing the popup does not delete it, so the test does that itself, after the root has let
    // go of the pointer. The next case then starts from a new dialog at the default place.
    root.RemovePopup(dialog);
    delete dialog;
  }
}

TEST_F(DialogTest, TheTitleBarMovesTheDialog) {
  GetStyleSheet().Parse("dialogtitle { height: 24px; }");
  Dialog* dialog = Shown();
  // Layout runs before the title height is read and before the press, since the press at y 10
  // counts as the title only if the title reaches that far down.
  dialog->Layout();
  EXPECT_EQ(dialog->GetTitleHeight(), 24);
  Send(dialog, EventType::LeftDown, 100, 10);
  ASSERT_EQ(dialog->GetDragMode(), Dialog::kMoving);
  Send(dialog, EventType::MouseMove, 130, 5);
  // Unlike an edge, the title keeps the grip point: the pointer went from (100, 10) to (130, 5),
  // so the dialog shifts by (30, -5) from (200, 100).
  EXPECT_EQ(dialog->GetRect(), (GuiRect{230, 95, 600, 600}));
  Send(dialog, EventType::LeftUp, 130, 5);
  // Below the title a press goes to the content.
  Send(dialog, EventType::LeftDown, 100, 40);
  EXPECT_EQ(dialog->GetDragMode(), Dialog::kNoDrag);
}

TEST_F(DialogTest, EdgeZonesShowResizePointersUnlessFittingTheContent) {
  Dialog* dialog = Shown();
  // Positions inside a 600 x 600 dialog: 2 from the left edge, 2 from the bottom edge, and well
  // away from both.
  const std::pair<int32_t, int32_t> left{2, 300}, bottom{300, 598}, inside{300, 300};
  Send(dialog, EventType::MouseMove, left.first, left.second);
  EXPECT_EQ(CursorOf(root), 8);
  Send(dialog, EventType::MouseMove, bottom.first, bottom.second);
  EXPECT_EQ(CursorOf(root), 9);
  Send(dialog, EventType::MouseMove, inside.first, inside.second);
  EXPECT_EQ(CursorOf(root), 1);

  auto* fitted = new Dialog();
  fitted->SetFitToContent();
  fitted->Show(&root);
  // Sets a known pointer first, so that the 1 expected after the move means the fitted dialog left
  // it alone.
  root.SetCursor(1);
  Send(fitted, EventType::MouseMove, left.first, left.second);
  EXPECT_EQ(CursorOf(root), 1);
  Send(fitted, EventType::LeftDown, left.first, left.second);
  EXPECT_EQ(fitted->GetDragMode(), Dialog::kNoDrag);
  EXPECT_EQ(root.GetCapturedChild(), nullptr);
  Send(fitted, EventType::MouseMove, 500, 300);
  // Had the press started a left edge drag, the move to x 500 would have given {700, 100, 300,
  // 600}; the unchanged rectangle shows that it did not.
  EXPECT_EQ(fitted->GetRect(), (GuiRect{200, 100, 600, 600}));
}

// Shows a modal dialog with a close button and records what its callback receives. Tests send the
// pointer events themselves and then read the record.
class CloseButtonTest : public DialogTest {
 protected:
  void SetUp() override {
    // The base set-up clears the style sheet, so it has to run before the close button's rule is
    // parsed.
    DialogTest::SetUp();
    // The close button at (586, 2), 12 x 12.
    GetStyleSheet().Parse("dialog close { right: 2px; top: 2px; width: 12px; height: 12px; }");
    dialog = new Dialog();
    dialog->ShowModal(&root, [this](bool result) { results.push_back(result); });
  }
  Dialog* dialog = nullptr;
  // One entry for each call of the callback: empty means the dialog has not closed, and a single
  // false means it closed once without acceptance.
  std::vector<bool> results;
};

TEST_F(CloseButtonTest, TheLastMoveDecidesNotThePressOrRelease) {
  GuiRect close;
  ASSERT_TRUE(dialog->GetCloseRect(close));
  EXPECT_EQ(close, (GuiRect{586, 2, 12, 12}));
  // Pressed and released over the button, but the pointer was last seen
  // elsewhere.
  Send(dialog, EventType::MouseMove, 300, 300);
  Send(dialog, EventType::LeftDown, 590, 6);
  Send(dialog, EventType::LeftUp, 590, 6);
  EXPECT_TRUE(results.empty());
  // Last seen over the button, pressed and released elsewhere.
  Send(dialog, EventType::MouseMove, 590, 6);
  Send(dialog, EventType::LeftDown, 300, 300);
  EXPECT_EQ(dialog->GetDragMode(), Dialog::kNoDrag);
  Send(dialog, EventType::LeftUp, 300, 300);
  // Compares the whole vector, so a second call of the callback would fail as well as a wrong
  // result.
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_FALSE(root.IsPopup(dialog));
}

TEST_F(CloseButtonTest, ANonClosableDialogStays) {
  dialog->SetClosable(false);
  Send(dialog, EventType::MouseMove, 590, 6);
  Send(dialog, EventType::LeftDown, 590, 6);
  Send(dialog, EventType::LeftUp, 590, 6);
  Event escape = MakeKeyEvent(EventType::KeyUp, 36, false, false, false, false);
  dialog->HandleEvent(&escape);
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(root.IsPopup(dialog));
  dialog->SetClosable(true);
  // The same key event is sent again once the dialog is closable. That it closes now shows that
  // the flag, not the event, held it open before.
  dialog->HandleEvent(&escape);
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_FALSE(root.IsPopup(dialog));
}

// Painted on the recording device: the close button's red fill is drawn only
// while the dialog is closable.
class DialogPaintTest : public ManagerTest {
 protected:
  void SetUp() override {
    // Make comes first because the paints are counted on the device it sets up.
    Make();
    GetStyleSheet().Clear();
    GetStyleSheet().Parse(
        "dialog close { background_color: #ff0000; right: 2px; top: 2px; width: 12px; height: 12px; }");
  }
  void TearDown() override {
    GetStyleSheet().Clear();
    ManagerTest::TearDown();
  }
  // Clears the recorded calls first, so the count covers this one paint. A recorded line adds one
  // if "Draw" occurs in it, however often.
  size_t DrawsOfAPaint(BaseContainer& root) {
    device->calls.clear();
    root.Paint();
    size_t draws = 0;
    for (const std::string& line : device->calls) draws += line.find("Draw") != std::string::npos;
    return draws;
  }
};

TEST_F(DialogPaintTest, ANonClosableDialogDrawsNoCloseButton) {
  BaseContainer root;
  root.SetSize(800, 700);
  auto* dialog = new Dialog();
  dialog->Show(&root);
  const size_t closable = DrawsOfAPaint(root);
  dialog->SetClosable(false);
  const size_t fixed = DrawsOfAPaint(root);
  // Only the difference is tested, not exact numbers, because the rest of the dialog may draw too.
  // Making it closable again must bring back the first count exactly.
  EXPECT_GT(closable, fixed);
  dialog->SetClosable(true);
  EXPECT_EQ(DrawsOfAPaint(root), closable);
}

// Message dialogs are measured and captioned through process-wide state: the default font and the
// static button captions. The fixture sets a real font and puts both back afterwards.
class MessageDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // A fatal failure here keeps the test body from running, so no test measures text with a font
    // that did not load.
    ASSERT_TRUE(
        font.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14, 0xFFFFFF, false, 0, 0, false, TPoint(0, 0)));
    previous = GetGuiDefaultFont();
    SetGuiDefaultFont(&font);
  }
  void TearDown() override {
    // The font is a member of the fixture and dies with it, so the global pointer must stop
    // referring to it before then.
    SetGuiDefaultFont(previous);
    // The captions are static and outlast the dialogs. The test that expects captionless buttons
    // relies on this reset when another test ran earlier in the process.
    MessageDialog::SetButtonCaptions("", "", "");
    DialogTest::TearDown();
  }
  TFreetypeFont font;
  TFreetypeFont* previous = nullptr;
};

TEST_F(MessageDialogTest, ButtonsCloseWithTheirResults) {
  std::vector<Button*> buttons;
  {
    // Captions never set: buttons without captions.
    auto* plain = new MessageDialog("Saved.", "Note", false);
    buttons = ButtonsOf(*plain);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->GetText(), "");
    // This dialog was never shown, so no root holds it and the test deletes it. The pointers in
    // buttons dangle from here until the loop fills the vector again.
    delete plain;
  }
  // The ampersand in "&Yes" is not part of the button's text: the cases below expect "Yes".
  MessageDialog::SetButtonCaptions("OK", "&Yes", "No");
  struct Case {
    bool twoButtons;
    size_t pressed;
    std::vector<std::string> captions;
    bool result;
  };
  const Case cases[] = {
      {false, 0, {"OK"}, true},
      {true, 0, {"Yes", "No"}, true},
      {true, 1, {"Yes", "No"}, false},
  };
  for (const Case& c : cases) {
    auto* dialog = new MessageDialog("Overwrite the file?", "Save", c.twoButtons);
    EXPECT_EQ(dialog->GetTypeName(), "messagedialog");
    EXPECT_EQ(dialog->GetTitle(), "Save");
    std::vector<bool> results;
    dialog->ShowModal(&root, [&results](bool r) { results.push_back(r); });
    buttons = ButtonsOf(*dialog);
    std::vector<std::string> captions;
    for (Button* b : buttons) captions.push_back(b->GetText());
    EXPECT_EQ(captions, c.captions);
    Click(buttons[c.pressed]);
    // Read right after the click, so the callback must run during the release event and not later.
    EXPECT_EQ(results, std::vector<bool>{c.result});
    EXPECT_FALSE(root.IsPopup(dialog));
  }
}

TEST_F(MessageDialogTest, FittingTheContentSetsTheHeightAndIgnoresEdges) {
  auto* dialog = new MessageDialog("One line of text", "Fit", false);
  dialog->ShowModal(&root, nullptr);
  float w, h;
  dialog->GetContent()->GetPreferredSize(w, h);
  // With a content height between 0 and 600, the comparison below works on a real measurement, not
  // on an empty content.
  ASSERT_GT(h, 0);
  ASSERT_LT(h, 600);
  // Title, content and the two vertical paddings are added as floats and the fraction is cut off,
  // not rounded: a sum of 98.7 gives 98.
  EXPECT_EQ(dialog->GetHeight(),
            std::trunc(float(dialog->GetTitleHeight()) + h + dialog->padding[1] + dialog->padding[3]));
  EXPECT_EQ(dialog->GetWidth(), 600);
  // Centred by its fitted height.
  EXPECT_EQ(dialog->GetY(), 400 - dialog->GetHeight() / 2);
}

TEST_F(MessageDialogTest, OptionButtonsReportTheirCaptionsIndex) {
  for (size_t pressed : {size_t(0), size_t(1)}) {
    // Empty captions get no button but keep their index, so the two buttons stand for options 0
    // and 2. The second button must report 2, not its own place 1.
    auto* dialog = new OptionDialog("Which?", "Choose", "First", "", "Third", "");
    bool result = false;
    dialog->ShowModal(&root, [&result](bool r) { result = r; });
    std::vector<Button*> buttons = ButtonsOf(*dialog);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(dialog->GetChosenOption(), -1);
    Click(buttons[pressed]);
    EXPECT_TRUE(result);
    EXPECT_EQ(dialog->GetChosenOption(), pressed == 0 ? 0 : 2);
  }
  // Escape leaves no choice.
  auto* dialog = new OptionDialog("Which?", "Choose", "", "", "", "");
  EXPECT_TRUE(ButtonsOf(*dialog).empty());
  // Starts as true so that the false expected below can only come from the callback.
  bool result = true;
  dialog->ShowModal(&root, [&result](bool r) { result = r; });
  Event escape = MakeKeyEvent(EventType::KeyUp, 36, false, false, false, false);
  // Goes through the root, unlike the close button tests, so this also covers the root passing the
  // key on to its modal dialog.
  root.HandleEvent(&escape);
  EXPECT_FALSE(result);
  EXPECT_EQ(dialog->GetChosenOption(), -1);
}

}  // namespace

}  // namespace dialogs_test
