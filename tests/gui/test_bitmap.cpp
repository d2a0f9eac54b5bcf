// Picture widgets: loading and sizing, the disabled look, events, and the
// icon list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gui/bitmap.h"
#include "pictures/picture_io.h"
#include "render/support/manager_fixture.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace bitmap_test {

namespace {

class BitmapTest : public ManagerTest {
 protected:
  void SetUp() override {
    Make();
    tree.WriteFile("pic.png", TempTree::ReadFile(std::string(KES_GUI_SKIN_DIR) + "/close_small.png"));  // 12 x 12
  }
  void TearDown() override {
    // The scale is shared by all widgets, so it is put back here, where a test that stops early
    // still passes through.
    SetUiScale(1.0f);
    ManagerTest::TearDown();
  }
  TempTree tree;
};

TEST_F(BitmapTest, SizesFromThePictureAndADisabledOneWithoutItsOwnPictureTurnsGrey) {
  Bitmap bitmap(tree.At("pic.png"), "");
  EXPECT_EQ(bitmap.GetPictureWidth(), 12);
  EXPECT_EQ(bitmap.GetPictureHeight(), 12);
  float w, h;
  bitmap.GetPreferredSize(w, h);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 12);

  Bitmap::Look look = bitmap.ChooseLook();
  ASSERT_NE(look.picture, nullptr);
  EXPECT_FALSE(look.grey);
  EXPECT_EQ(look.alpha, 1.0f);

  bitmap.opacity = 0.8f;
  bitmap.SetEnabled(false);
  look = bitmap.ChooseLook();
  ASSERT_NE(look.picture, nullptr);
  EXPECT_TRUE(look.grey);
  // Being disabled halves the opacity: 0.8 * 0.5 = 0.4.
  EXPECT_FLOAT_EQ(look.alpha, 0.4f);
  // Emptied so that the search below sees just what this Paint() causes; the greyscale shader has
  // to be loaded by it.
  device->calls.clear();
  bitmap.SetRect(0, 0, 12, 12);
  bitmap.Paint();
  EXPECT_TRUE(std::any_of(device->calls.begin(), device->calls.end(), [](const std::string& line) {
    return line.rfind("LoadShader", 0) == 0 && line.find("textured_grayscale.bin") != std::string::npos;
  }));

  // With a disabled picture of its own, that one in colour.
  Bitmap both(tree.At("pic.png"), tree.At("pic.png"));
  // The opacity stays at 1 here: with its own disabled picture the widget is neither greyed nor
  // faded.
  both.SetEnabled(false);
  look = both.ChooseLook();
  ASSERT_NE(look.picture, nullptr);
  EXPECT_FALSE(look.grey);
  EXPECT_EQ(look.alpha, 1.0f);
}

TEST_F(BitmapTest, AMissingPictureIsLoggedAndNotDrawnAndTheUiScaleApplies) {
  {
    // The capture lives only in this block, around the one load that is meant to fail.
    TLogCapture log(kLogError);
    Bitmap missing(tree.At("none.png"), "");
    EXPECT_EQ(log.Count("couldn't load"), 1);
    EXPECT_EQ(missing.ChooseLook().picture, nullptr);
    missing.SetEnabled(false);
    EXPECT_EQ(missing.ChooseLook().picture, nullptr);
  }
  // Set before the bitmap is made, so its 12 pixels are reported as 12 * 2 = 24.
  SetUiScale(2.0f);
  Bitmap scaled(tree.At("pic.png"), "");
  EXPECT_EQ(scaled.GetPictureWidth(), 24);
  EXPECT_EQ(scaled.GetPictureHeight(), 24);
}

TEST_F(BitmapTest, EventsHoverAndClickWhileEnabled) {
  Bitmap bitmap(tree.At("pic.png"), "");
  int clicks = 0;
  bitmap.AddClickHandler([&](Bitmap* b) {
    EXPECT_EQ(b, &bitmap);
    ++clicks;
  });
  Event enter(14), release(6), leave(15);
  EXPECT_TRUE(bitmap.HandleEvent(&enter));
  EXPECT_TRUE(bitmap.IsShownHovered());
  // The release alone makes the click; no press was sent before it.
  EXPECT_TRUE(bitmap.HandleEvent(&release));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(bitmap.HandleEvent(&leave));
  EXPECT_FALSE(bitmap.IsShownHovered());
  bitmap.SetEnabled(false);
  // A disabled bitmap still reports the release as handled, but the click handler is not run and
  // the count stays at 1.
  EXPECT_TRUE(bitmap.HandleEvent(&release));
  EXPECT_EQ(clicks, 1);
  // A general handler that takes the event ends it there.
  bitmap.SetEnabled(true);
  // This handler runs ahead of the click handlers. Its true result is what HandleEvent() returns,
  // and the click is not counted.
  bitmap.AddHandler(6, [](Event*) { return true; });
  EXPECT_TRUE(bitmap.HandleEvent(&release));
  EXPECT_EQ(clicks, 1);
}

TEST_F(BitmapTest, ImageListDrawsByIndexOnly) {
  ImageList list;
  list.Add(tree.At("pic.png"));
  EXPECT_EQ(list.GetCount(), 1u);
  device->calls.clear();
  // The list holds one picture, so 3 lies past its end and -1 before its start. Both must be
  // ignored without reaching the device.
  list.Draw(3, 0, 0);
  list.Draw(-1, 0, 0);
  EXPECT_TRUE(device->calls.empty());
  list.Draw(0, 10, 10);
  // The frame is ended before the check, so the draw is seen whether it reaches the device at once
  // or at the end of the frame.
  GraphicsManager->EndFrame(false, false);
  EXPECT_FALSE(device->calls.empty());
}

}  // namespace

}  // namespace bitmap_test
