/*
 * Checks how the loading screen lays out its two pictures and turns progress into a visible part
 * of the status bar. The fixture writes pictures of known size and builds the settings, Setup
 * places them, and SetProgress then changes the clip and position that Paint uses. In cover mode
 * the bar is revealed from the left; otherwise it shrinks towards its right end. Drawing is judged
 * by the number of draw calls on the device.
 */
#include <gtest/gtest.h>

#include "app/loading_control.h"
#include "pictures/support/picture_io_fixture.h"

namespace {

class LoadingControl : public PictureTest {
 protected:
  // A 640 × 480 screen, a 400 × 300 background and a 200 × 20 status bar at
  // (100, 250) inside it.
  TLoadingSettings Settings(bool cover, TPoint background = {400, 300}) {
    Make();
    WritePictureFile(tree.At("back.png"), PatternImage(background.x, background.y, false, 3), false);
    WritePictureFile(tree.At("bar.png"), PatternImage(200, 20, true, 5), false);
    TLoadingSettings settings;
    settings.background = Sprite("back.png");
    settings.status = Sprite("bar.png");
    settings.cover = cover;
    settings.statusPosition = {100, 250};
    settings.screenSize = {640, 480};
    return settings;
  }
  int Draws() const { return device->Count("DrawTriangles") + device->Count("DrawIndexedTriangles"); }
};

// The background is centred: (640 - 400) / 2 = 120 and (480 - 300) / 2 = 90. The status position
// counts from the background's corner, so (100, 250) becomes (220, 340) on the screen.
TEST_F(LoadingControl, SetupCentresTheBackgroundAndPlacesTheStatusInsideIt) {
  TLoadingControl control;
  control.Setup(Settings(true), nullptr);
  EXPECT_EQ(control.GetBackground().GetPosition(), TPoint(120, 90));
  EXPECT_EQ(control.GetStatusPosition(), TPoint(220, 340));
  EXPECT_EQ(control.GetStatusPicture().GetPosition(), TPoint(220, 340));
  EXPECT_TRUE(control.GetStatusArea() == TRect(100, 250, 200, 20));
  EXPECT_TRUE(control.GetClip() == TRect(0, 0, 0, 20));
}

TEST_F(LoadingControl, ABackgroundAsLargeAsTheScreenSitsAtTheOrigin) {
  TLoadingControl control;
  control.Setup(Settings(false, {640, 480}), nullptr);
  EXPECT_EQ(control.GetBackground().GetPosition(), TPoint(0, 0));
  EXPECT_EQ(control.GetStatusPosition(), TPoint(100, 250));
  EXPECT_TRUE(control.GetClip() == TRect(0, 0, 200, 20));
}

TEST_F(LoadingControl, ProgressRevealsOrShrinksTheStatusPicture) {
  struct Row {
    bool cover;
    int32_t done, total;
    int32_t clipWidth;
    int32_t statusX;
  } rows[] = {
      {true, 0, 12, 0, 220},     {true, 6, 12, 100, 220},  {true, 12, 12, 200, 220},
      {true, 5, 12, 83, 220},    {false, 0, 12, 200, 220}, {false, 3, 12, 150, 270},
      {false, 12, 12, 0, 420},   {false, 7, 12, 83, 336},
      // Counts from the loader outside 0..total: held to the ends.
      {true, 20, 12, 200, 220},  {true, -3, 12, 0, 220},   {false, 20, 12, 0, 420},
      // No total shows no progress rather than dividing by zero.
      {true, 5, 0, 0, 220},      {false, 5, 0, 200, 220},  {false, 5, -4, 200, 220},
  };
  // In cover mode 5 of 12 shows 200 * 5 / 12 = 83 pixels at a fixed x. Without it 7 of 12 moves
  // the bar right by 116, to 336, and leaves 83. Both values drop their fraction, so they add up
  // to 199 and not 200.
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.cover << " " << row.done << "/" << row.total);
    TLoadingControl control;
    control.Setup(Settings(row.cover), nullptr);
    control.SetProgress(row.done, row.total);
    EXPECT_EQ(control.GetClip().width, row.clipWidth);
    EXPECT_EQ(control.GetClip().height, 20);
    EXPECT_EQ(control.GetStatusPosition(), TPoint(row.statusX, 340));
    EXPECT_EQ(control.GetStatusPicture().GetPosition(), TPoint(row.statusX, 340));
  }
}

TEST_F(LoadingControl, PaintDrawsBothPicturesAndMissingPicturesDrawNothing) {
  {
    TLoadingControl control;
    control.Setup(Settings(false), nullptr);
    // The counter keeps running, so only the difference across Paint counts.
    const int before = Draws();
    control.Paint();
    EXPECT_GE(Draws() - before, 2);
  }
  TLoadingSettings settings = Settings(false);
  settings.background = Sprite("missing.png");
  settings.status = TSprite();
  TLoadingControl control;
  control.Setup(settings, nullptr);
  // A missing background has no size, so centring puts its corner at half the screen, 640 / 2 and
  // 480 / 2.
  EXPECT_EQ(control.GetBackground().GetPosition(), TPoint(320, 240));
  EXPECT_TRUE(control.GetClip() == TRect(0, 0, 0, 0));
  const int before = Draws();
  control.Paint();
  // Progress without a status picture must be harmless too, and it must not draw by itself.
  control.SetProgress(3, 4);
  EXPECT_EQ(Draws(), before);
}

}  // namespace
