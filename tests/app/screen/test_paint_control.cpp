/*
 * Checks the scroll arithmetic of TPaintControl on plain values, without a fixture or a drawing
 * device. Each case builds a fresh control, gives it a view and a size or scroll range, moves the
 * scroll offset and reads the result back as whole pixels. The order of calls matters: Init resets
 * position, scroll and range, so a larger size has to be set after it. Some setters hold the
 * offset inside the range and others store it as given, and the cases keep the two apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/screen/paint_control.h"

namespace paint_control_test {

namespace {

bool SameRect(const TRect& a, const TRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(PaintControl, StartsVisibleAtTheOriginAndInitSetsEverySize) {
  TPaintControl control;
  EXPECT_TRUE(control.IsVisible());
  EXPECT_FALSE(control.GetSecondFlag());
  EXPECT_TRUE(SameRect(control.GetScrollRange(), TRect(0, 0, 0, 0)));
  // Position and scroll start away from zero so that the checks after Init prove a reset and not
  // just the initial values.
  control.SetPosition(7, 9);
  control.SetScrollPosition(TPoint(30, 40));
  control.Init(1024, 768);
  EXPECT_EQ(control.GetPosition(), TPoint(0, 0));
  EXPECT_EQ(control.GetScrollPosition(), TPoint(0, 0));
  EXPECT_EQ(control.GetScrollX(), 0.0f);
  EXPECT_EQ(control.GetViewSize(), TPoint(1024, 768));
  EXPECT_EQ(control.GetWidth(), 1024);
  EXPECT_EQ(control.GetHeight(), 768);
  EXPECT_TRUE(SameRect(control.GetScrollRange(), TRect(0, 0, 1024, 768)));
}

TEST(PaintControl, SetSizeKeepsViewAndScroll) {
  TPaintControl control;
  control.Init(640, 480);
  control.SetScrollPosition(TPoint(5, 6));
  control.SetSize(2000, 900);
  EXPECT_EQ(control.GetViewSize(), TPoint(640, 480));
  EXPECT_EQ(control.GetScrollPosition(), TPoint(5, 6));
  EXPECT_TRUE(SameRect(control.GetScrollRange(), TRect(0, 0, 2000, 900)));
}

TEST(PaintControl, FloatAndWholeScrollDescribeOneOffset) {
  struct Row {
    float x, y;
    TPoint whole;
  } rows[] = {
      {12.9f, -0.5f, {12, 0}},
      {-12.9f, 3.0f, {-12, 3}},
      {1e20f, -1e20f, {INT32_MAX, INT32_MIN}},
      {std::numeric_limits<float>::quiet_NaN(), 2.5f, {0, 2}},
  };
  // Whole offsets drop the fraction toward zero, so -12.9 gives -12 where rounding down would give
  // -13. Values beyond 32 bits stop at the integer limits and NaN becomes 0, since a plain cast of
  // either is undefined in C++.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x);
    TPaintControl control;
    control.SetScrollPosition(row.x, row.y);
    EXPECT_EQ(control.GetScrollPosition(), row.whole);
  }
  TPaintControl control;
  control.SetScrollPosition(TPoint(-3, 8));
  EXPECT_EQ(control.GetScrollX(), -3.0f);
  EXPECT_EQ(control.GetScrollY(), 8.0f);
}

TEST(PaintControl, ScrollingIsClampedToTheRange) {
  // A 1200 × 900 picture seen through a 1024 × 768 view.
  struct Row {
    float x, y;
    TPoint whole;
  } rows[] = {
      {500, 50, {176, 50}},  // the far edge holds the view
      {176, 132, {176, 132}},
      {-20, -1, {0, 0}},
      {100.75f, 200, {100, 132}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x);
    TPaintControl control;
    control.Init(1024, 768);
    control.SetSize(1200, 900);
    // The largest offset is the size minus the view: 1200 - 1024 = 176 across and 900 - 768 = 132
    // down.
    control.SetScrollX(row.x);
    control.SetScrollY(row.y);
    EXPECT_EQ(control.GetScrollPosition(), row.whole);
  }
}

TEST(PaintControl, ARangeSmallerThanTheViewAlwaysGivesItsNearEdge) {
  TPaintControl control;
  control.Init(1024, 768);
  // The far limit would be 40 + 500 - 1024 = -484, which lies before the near edge 40, so the near
  // edge has to win.
  control.SetScrollRange(TRect(40, 30, 500, 400), 1200, 900);
  for (float x : {-100.0f, 0.0f, 40.0f, 300.0f, 5000.0f}) {
    control.SetScrollX(x);
    control.SetScrollY(x);
    EXPECT_EQ(control.GetScrollPosition(), TPoint(40, 30)) << x;
  }
}

TEST(PaintControl, SetScrollPositionDoesNotClampUntilTheNextClampingCall) {
  TPaintControl control;
  control.Init(100, 100);
  control.SetSize(300, 200);
  control.SetScrollPosition(TPoint(900, -50));
  EXPECT_EQ(control.GetScrollPosition(), TPoint(900, -50));
  // The range is unchanged; the call is made for its clamping, which brings 900 back to 300 - 100
  // = 200 and -50 up to 0.
  control.SetScrollRange(TRect(0, 0, 300, 200), 300, 200);
  EXPECT_EQ(control.GetScrollPosition(), TPoint(200, 0));
}

TEST(PaintControl, ScrollRangeEdgesOutsideTheSizeAreReplaced) {
  struct Row {
    TRect given;
    TRect kept;
  } rows[] = {
      {{10, 20, 100, 50}, {10, 20, 100, 50}},
      {{-5, 20, 100, 50}, {0, 20, 100, 50}},
      {{900, 20, 100, 50}, {0, 20, 100, 50}},
      // A right edge past the width keeps x and takes the full width.
      {{300, 20, 600, 50}, {300, 20, 800, 50}},
      {{10, -1, 100, 700}, {10, 0, 100, 600}},
      {{10, 700, 100, 50}, {10, 0, 100, 50}},
      {{0, 0, 0, 0}, {0, 0, 800, 600}},
      {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, {0, 0, 800, 600}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.given.x << "," << row.given.y << " " << row.given.width);
    TPaintControl control;
    // The origin is corrected before the extent is tested: x 900 becomes 0, and then width 100
    // fits within 800 and stays.
    control.SetScrollRange(row.given, 800, 600);
    EXPECT_EQ(control.GetWidth(), 800);
    EXPECT_EQ(control.GetHeight(), 600);
    EXPECT_TRUE(SameRect(control.GetScrollRange(), row.kept));
  }
}

TEST(PaintControl, ScreenToControlAddsScrollAndTakesPosition) {
  TPaintControl control;
  control.SetPosition(100, 50);
  control.SetScrollPosition(TPoint(30, 7));
  EXPECT_EQ(control.ScreenToControl(TPoint(100, 50)), TPoint(30, 7));
  // The result is point - position + scroll, here 0 - 100 + 30 = -70, and it may be negative.
  EXPECT_EQ(control.ScreenToControl(TPoint(0, 0)), TPoint(-70, -43));
}

}  // namespace

}  // namespace paint_control_test
