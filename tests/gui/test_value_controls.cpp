// Value controls: the scroll bar's thumb, pages and drags; the spinner's
// steps, drags, text and its checked reading; the progress fraction; the
// resizer's drag; the inert slider.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "gui/base_container.h"
#include "gui/skin_model.h"
#include "gui/value_controls.h"
#include "pictures/fonts/freetype_font.h"

namespace value_controls_test {

namespace {

// Only the type and the position are set, so the held-button flags keep what Event's constructor
// gives them. The tests pass coordinates relative to the control that gets the event.
Event PointerAt(int32_t type, int32_t x, int32_t y) {
  Event e(type);
  e.x = x;
  e.y = y;
  return e;
}

// A vertical bar 100 long over 100 units with a page of 25, in a parent
// that takes its pointer capture.
struct BarFixture {
  // Any orientation other than horizontal gets the upright rectangle, which the test with
  // orientation 2 relies on. The handler captures this, so a fixture must stay where it was built
  // and not be copied.
  BarFixture(int32_t orientation = ScrollBar::kVertical) {
    bar = new ScrollBar(orientation);
    if (orientation == ScrollBar::kHorizontal) {
      bar->SetRect(0, 0, 100, 10);
    } else {
      bar->SetRect(0, 0, 10, 100);
    }
    bar->total = 100;
    bar->page = 25;
    bar->AddChangeHandler([this](int32_t v) { changes.push_back(v); });
    parent.AddChild(bar);
  }
  // The position runs along the bar, and the other coordinate is fixed at 5, the middle of its
  // 10-pixel thickness. Each call also checks that the bar took the event.
  void Send(int32_t type, int32_t along) {
    Event e = bar->GetOrientation() == ScrollBar::kHorizontal ? PointerAt(type, along, 5) : PointerAt(type, 5, along);
    EXPECT_TRUE(bar->HandleEvent(&e));
  }
  Container parent{"panel"};
  ScrollBar* bar;
  std::vector<int32_t> changes;
};

TEST(ScrollBar, PagesClampAndTheThumbFollows) {
  BarFixture f;
  // Starting from -1 shows that ThumbGeometry writes both results. With 100 units on 100 pixels,
  // one unit is one pixel, so a page of 25 gives a thumb of 25.
  int32_t start = -1, length = -1;
  f.bar->ThumbGeometry(start, length);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, 25);
  struct Step {
    // The steps build on each other, as the bar keeps its position. The first press at 90 finds
    // the thumb at 25..50 and pages to 50, the second finds it at 50..75 and pages to 75, and a
    // press at 10 then lies above it and pages back.
    int32_t press, position, thumbStart;
  };
  // Below the thumb a page down, clamped at total - page; above it a page up.
  for (const Step& s : {Step{50, 25, 25}, Step{90, 50, 50}, Step{90, 75, 75}, Step{10, 50, 50}, Step{10, 25, 25}}) {
    f.Send(EventType::LeftDown, s.press);
    EXPECT_EQ(f.bar->position, s.position) << s.press;
    f.bar->ThumbGeometry(start, length);
    EXPECT_EQ(start, s.thumbStart);
    // No release is sent between the steps, so a press beside the thumb must not leave a drag
    // open.
    EXPECT_FALSE(f.bar->IsDragging());
  }
  // The parentheses matter: they make five zeros, where braces would make the two elements 5 and
  // 0. The handler's argument is not the position, so a listener has to read that from the bar.
  EXPECT_EQ(f.changes, (std::vector<int32_t>(5, 0))) << "every user change, with 0";
  // A page down from 60 clamps at 75.
  f.bar->position = 60;
  // The thumb covers 60..85 here, so 99 lies below it. The page would lead to 85, past the last
  // position of 100 - 25 = 75.
  f.Send(EventType::LeftDown, 99);
  EXPECT_EQ(f.bar->position, 75);
  // The owner's writes are clamped only when it asks.
  f.bar->position = 500;
  f.bar->ClampPosition();
  EXPECT_EQ(f.bar->position, 75);
  f.bar->position = -3;
  f.bar->ClampPosition();
  EXPECT_EQ(f.bar->position, 0);
  // Now total - page is -100, so the lower limit of 0 has to win over the upper one.
  f.bar->page = 200;  // a page past the total: at 0
  f.bar->position = 10;
  f.bar->ClampPosition();
  EXPECT_EQ(f.bar->position, 0);
}

TEST(ScrollBar, DragsBeyondBothEndsStopAtThem) {
  for (int32_t orientation : {ScrollBar::kVertical, ScrollBar::kHorizontal}) {
    BarFixture f(orientation);
    f.bar->position = 25;
    // The grab offset of 10 is kept for the whole drag: a move to 60 puts the thumb's start at 60
    // - 10 = 50, one to -40 would put it at -50 and is held to 0, and one to 400 is held to 75.
    f.Send(EventType::LeftDown, 35);  // on the thumb (25..50), 10 into it
    EXPECT_TRUE(f.bar->IsDragging());
    EXPECT_TRUE(f.bar->HasCapture());
    EXPECT_EQ(f.bar->position, 25) << "grabbing moves nothing";
    EXPECT_TRUE(f.changes.empty());
    f.Send(EventType::MouseMove, 60);
    EXPECT_EQ(f.bar->position, 50);
    f.Send(EventType::MouseMove, -40);
    EXPECT_EQ(f.bar->position, 0) << "above the bar's start";
    f.Send(EventType::MouseMove, 400);
    EXPECT_EQ(f.bar->position, 75) << "beyond its end: total - page";
    // One report for each of the three moves, and none for the grab.
    EXPECT_EQ(f.changes.size(), 3u);
    f.Send(EventType::LeftUp, 400);
    EXPECT_FALSE(f.bar->IsDragging());
    EXPECT_FALSE(f.bar->HasCapture());
    f.Send(EventType::MouseMove, 0);
    EXPECT_EQ(f.bar->position, 75) << "no drag after the release";
  }
  // A bar of another orientation ignores the mouse, yet takes every event.
  BarFixture odd(2);
  // On a vertical bar a press at 90 would page to 25. Send also checks that the event still counts
  // as handled.
  odd.Send(EventType::LeftDown, 90);
  EXPECT_EQ(odd.bar->position, 0);
  EXPECT_TRUE(odd.changes.empty());
  // A bar without a total never divides by it.
  BarFixture empty;
  // With nothing to scroll the thumb fills the whole bar, all 100 pixels of it.
  empty.bar->total = 0;
  int32_t start = -1, length = -1;
  empty.bar->ThumbGeometry(start, length);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, 100);
}

// Runs each spinner test with a real default font in place. The font is a member of the fixture,
// so TearDown has to put the previous one back before the fixture and its font are destroyed.
class SpinnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test needs this font file on the machine. A failed load is a fatal failure in SetUp, and
    // gtest then skips the test body.
    ASSERT_TRUE(font.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14, 0xFFFFFF, false, 0, 0, false,
                          TPoint(0, 0)));
    previous = GetGuiDefaultFont();
    SetGuiDefaultFont(&font);
  }
  void TearDown() override { SetGuiDefaultFont(previous); }
  // The spinner in a root that routes its capture.
  Spinner* Make(int32_t a, int32_t b, int32_t value) {
    auto* spinner = new Spinner(a, b, value);
    spinner->SetRect(0, 0, 100, 30);
    spinner->AddValueHandler([this](int32_t v) { reported.push_back(v); });
    root.AddChild(spinner);
    return spinner;
  }
  static void Send(Spinner* s, Event e) { EXPECT_TRUE(s->HandleEvent(&e)); }
  // One event goes out for each character, so the spinner reads its text after every key and
  // intermediate values can be reported. The result of HandleEvent is not checked here.
  static void Type(Spinner* s, const std::string& text) {
    for (char c : text) {
      Event e(EventType::Char);
      e.key = c;
      s->HandleEvent(&e);
    }
  }
  // Selects the whole text, so that the next typed character replaces it instead of being added to
  // it.
  static void SelectAll(Spinner* s) { s->GetCaret() = TextCursor{int32_t(s->GetWidgetText().size()), 0,
                                                                  int32_t(s->GetWidgetText().size()), 0}; }

  TFreetypeFont font;
  TFreetypeFont* previous = nullptr;
  BaseContainer root;
  std::vector<int32_t> reported;
};

TEST_F(SpinnerTest, StepsByClickDoubleClickWheelAndKeys) {
  // The limits may come in either order: 10 and 0 give a minimum of 0 and a maximum of 10.
  Spinner* s = Make(10, 0, 10);
  EXPECT_EQ(s->GetMinimum(), 0);
  EXPECT_EQ(s->GetMaximum(), 10);
  EXPECT_EQ(s->GetWidgetText(), "10");
  EXPECT_EQ(s->HitTest(5, 5), s);
  EXPECT_EQ(s->HitTest(90, 25), s) << "the step area is no part of its own";
  // A click in the upper half of the step area at the maximum keeps it and
  // still reports it.
  Send(s, PointerAt(EventType::LeftDown, 70, 5));
  EXPECT_TRUE(s->HasCapture());
  Send(s, PointerAt(EventType::LeftUp, 70, 5));
  EXPECT_FALSE(s->HasCapture());
  EXPECT_EQ(s->GetValue(), 10);
  EXPECT_EQ(reported, (std::vector<int32_t>{10}));
  Send(s, PointerAt(EventType::LeftDown, 70, 20));
  Send(s, PointerAt(EventType::LeftUp, 70, 20));
  EXPECT_EQ(s->GetValue(), 9);
  EXPECT_EQ(s->GetWidgetText(), "9");
  // A double click in the text area steps too.
  Send(s, PointerAt(EventType::DoubleClick, 10, 5));
  EXPECT_EQ(s->GetValue(), 10);
  Send(s, PointerAt(EventType::DoubleClick, 10, 25));
  EXPECT_EQ(s->GetValue(), 9);
  // Two notches back lead from 9 to 7, one forward to 8, key 73 up to 9 and key 74 down to 8.
  Send(s, PointerAt(EventType::WheelBackward, 10, 5));
  Send(s, PointerAt(EventType::WheelBackward, 10, 5));
  EXPECT_EQ(s->GetValue(), 7);
  Send(s, PointerAt(EventType::WheelForward, 10, 5));
  Event up(EventType::KeyDown);
  up.key = 73;
  Send(s, up);
  EXPECT_EQ(s->GetValue(), 9);
  Event down = up;
  down.key = 74;
  Send(s, down);
  EXPECT_EQ(s->GetValue(), 8);
  // A press in the text area is the text box's: no step.
  reported.clear();
  Send(s, PointerAt(EventType::LeftDown, 30, 5));
  Send(s, PointerAt(EventType::LeftUp, 30, 5));
  EXPECT_TRUE(reported.empty());
  // Pointer shapes: the hand over the step area, the text beam elsewhere.
  CustomPointer* custom = nullptr;
  // The shape follows the last pointer position the spinner was told of, so a move has to come
  // before each query.
  Send(s, PointerAt(EventType::MouseMove, 70, 5));
  EXPECT_EQ(s->GetCursor(custom), 12);
  Send(s, PointerAt(EventType::MouseMove, 20, 5));
  EXPECT_EQ(s->GetCursor(custom), 2);
  // Disabled, the text box gets everything.
  s->Disable();
  Event wheel = PointerAt(EventType::WheelForward, 10, 5);
  s->HandleEvent(&wheel);
  EXPECT_EQ(s->GetValue(), 8);
}

TEST_F(SpinnerTest, ADragChangesByThePointerTravelAndIsNoClick) {
  Spinner* s = Make(0, 100, 50);
  // One pixel of upward travel is one unit. From 50 at y = 30, a move to 20 gives 50 + 10 = 60,
  // one to 25 gives 55, and one to 500 would give -420 and is held to 0.
  Send(s, PointerAt(EventType::LeftDown, 80, 30));
  Send(s, PointerAt(EventType::MouseMove, 80, 20));
  EXPECT_EQ(s->GetValue(), 60);
  Send(s, PointerAt(EventType::MouseMove, 80, 25));
  EXPECT_EQ(s->GetValue(), 55);
  Send(s, PointerAt(EventType::MouseMove, 80, 500));
  EXPECT_EQ(s->GetValue(), 0) << "clamped";
  // At y = 5 a plain click would have stepped up to 1, so the 0 shows that the drag cancels the
  // click.
  Send(s, PointerAt(EventType::LeftUp, 80, 5));
  EXPECT_EQ(s->GetValue(), 0) << "a release after a drag steps nothing";
  EXPECT_EQ(reported, (std::vector<int32_t>{60, 55, 0}));
}

TEST_F(SpinnerTest, DecimalsShowAndReadTheText) {
  // The value is kept in units of the last decimal: 150 with two decimals is 1.50, shown without
  // its trailing zero.
  Spinner* s = Make(0, 1000, 150);
  s->SetDecimals(2);
  EXPECT_EQ(s->GetWidgetText(), "1.5");
  SelectAll(s);
  Type(s, "2");
  EXPECT_EQ(s->GetValue(), 200);
  // A point at the end stops the reading. Rewriting the text from the value at this moment would
  // turn "2." back into "2", and the user could never type a fraction.
  Type(s, ".");
  EXPECT_EQ(s->GetValue(), 200) << "still typing";
  EXPECT_EQ(s->GetWidgetText(), "2.") << "the text is not rewritten";
  // The two keys are read separately, "2.2" as 220 and "2.25" as 225, which is why 220 is among
  // the reports. The point itself reported nothing.
  Type(s, "25");
  EXPECT_EQ(s->GetValue(), 225);
  EXPECT_EQ(reported, (std::vector<int32_t>{200, 220, 225}));
  // Focus lost reads the text without the trailing-point rule and shows it.
  s->SetText("3.");
  Event lost(EventType::FocusLost);
  s->HandleEvent(&lost);
  EXPECT_EQ(s->GetValue(), 300);
  EXPECT_EQ(s->GetWidgetText(), "3");
  // Only the display changes: the 300 units stay, now shown without a decimal point.
  s->SetDecimals(0);
  EXPECT_EQ(s->GetWidgetText(), "300");
}

TEST_F(SpinnerTest, TextThatIsNoNumberOrOverflowsIsReadSafely) {
  // The full integer range keeps the spinner's own limits from hiding how the reading treats
  // numbers that are too large.
  Spinner* s = Make(INT_MIN, INT_MAX, 5);
  struct Case {
    int32_t decimals;
    std::string text;
    bool read;
    int32_t units;
  };
  // Leading blanks are skipped and letters after a number are ignored. Fractions are cut toward
  // zero: -0.019 is -1.9 units and becomes -1. Numbers out of range stop at the integer limits,
  // while infinity and not-a-number are refused. Nine decimals make 1 into 1000000000, which still
  // fits; ten would not.
  const Case cases[] = {
      {0, "42", true, 42},
      {0, "  -7x", true, -7},
      {0, "abc", false, 0},
      {0, "", false, 0},
      {0, "99999999999999999999999", true, INT_MAX},
      {0, "-99999999999999999999999", true, INT_MIN},
      {2, "1.5", true, 150},
      {2, "-0.019", true, -1},
      {2, "1e300", true, INT_MAX},
      {2, "-1e300", true, INT_MIN},
      {2, "inf", false, 0},
      {2, "nan", false, 0},
      {2, ".", false, 0},
      {40, "1", true, 1000000000},  // at most nine decimals
  };
  for (const Case& c : cases) {
    s->SetDecimals(c.decimals);
    // Setting the value first gives a known 5 to fall back on, and the text has to come after it,
    // because the spinner shows its value in that same text.
    s->SetValue(5);
    s->SetText(c.text);
    int32_t units = 0;
    EXPECT_EQ(s->ReadText(units), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(units, c.units) << c.text;
    }
    s->ParseText(0);
    // Testing c.read first also keeps back() from being called on the empty text, which would be
    // undefined.
    EXPECT_EQ(s->GetValue(), c.read && !(c.decimals > 0 && c.text.back() == '.') ? c.units : 5) << c.text;
  }
}

TEST(ProgressBar, FractionIsHeldToZeroToOne) {
  struct Case {
    int32_t maximum, value;
    float fraction;
  };
  // A maximum of 0 must not be divided by: a value of 0 then counts as empty and a value of 5 as
  // full.
  for (const Case& c : {Case{100, 50, 0.5f}, Case{100, 150, 1}, Case{100, -5, 0}, Case{0, 0, 0}, Case{0, 5, 1},
                        Case{4, 1, 0.25f}}) {
    ProgressBar bar;
    bar.SetMaximum(c.maximum);
    bar.SetValue(c.value);
    EXPECT_FLOAT_EQ(bar.Fraction(), c.fraction) << c.maximum << " " << c.value;
  }
  ProgressBar bar;
  float w = 0, h = 0;
  bar.GetPreferredSize(w, h);
  EXPECT_EQ(w, kFreeSize);
  EXPECT_EQ(h, 20 * GetUiScale());
  EXPECT_TRUE(bar.IsFixedSize());
}

// A target whose preferred width the handle changes, and a parent that
// counts its layouts.
class CountingPanel : public Container {
 public:
  CountingPanel() : Container("panel") {}
  // Counts the call and then passes it on, so the children are still laid out as usual.
  void Layout() override {
    ++layouts;
    Container::Layout();
  }
  int32_t layouts = 0;
};

TEST(ResizerHandle, AppliesTheDragOnReleaseHeldToTheMinimum) {
  // The expected width is 100 plus the drag, or minus it when reversed, but at least 50: a
  // reversed drag of 80 would leave 20 and gives 50.
  struct Case {
    bool reversed;
    int32_t drag;
    float width;
  };
  for (const Case& c : {Case{false, 30, 130}, Case{true, 30, 70}, Case{true, 80, 50}, Case{false, -10, 90}}) {
    CountingPanel panel;
    auto* target = new Container("target");
    target->ResizePreferredWidth(100);
    target->SetMinimumSize(50, 0);
    auto* handle = new ResizerHandle(target, false, c.reversed);
    handle->SetRect(100, 0, 3, 50);
    panel.AddChild(target);
    panel.AddChild(handle);
    EXPECT_EQ(handle->GetDirection(), c.reversed ? -1 : 1);
    Event press = PointerAt(EventType::LeftDown, 1, 5);
    handle->HandleEvent(&press);
    EXPECT_TRUE(handle->IsDragging());
    Event move = PointerAt(EventType::MouseMove, c.drag, 5);
    handle->HandleEvent(&move);
    // The displacement is the pointer's x as given in the event: after a press at 1 and a move to
    // 30 it is 30, not 29.
    EXPECT_EQ(handle->GetDisplacement(), c.drag);
    float w = 0, h = 0;
    target->GetPreferredSize(w, h);
    EXPECT_EQ(w, 100) << "nothing changes before the release";
    Event release = PointerAt(EventType::LeftUp, c.drag, 5);
    handle->HandleEvent(&release);
    target->GetPreferredSize(w, h);
    EXPECT_EQ(w, c.width) << c.reversed << " " << c.drag;
    // Counts from the panel's creation, so neither adding the children nor the move caused a
    // layout; only the release did.
    EXPECT_EQ(panel.layouts, 1);
    EXPECT_FALSE(handle->IsDragging());
    EXPECT_EQ(handle->GetDisplacement(), 0);
    CustomPointer* custom = nullptr;
    EXPECT_EQ(handle->GetCursor(custom), 8);
  }
  ResizerHandle thin(nullptr, true, false);
  float w = 0, h = 0;
  thin.GetMinimumSize(w, h);
  EXPECT_EQ(h, 3);
  // This release comes without a press and with a null target, and still counts as handled.
  Event release = PointerAt(EventType::LeftUp, 0, 0);
  EXPECT_TRUE(thin.HandleEvent(&release)) << "no target: nothing to widen";
}

TEST(Slider, HoldsItsValuesAndHandlesNothing) {
  Slider slider(5, 0, 10);
  // Unlike the other controls tested here, the slider returns false for a press, so its caller
  // sees the event as not handled.
  Event e = PointerAt(EventType::LeftDown, 1, 1);
  EXPECT_FALSE(slider.HandleEvent(&e));
  slider.SetRange(-5, 5);
  slider.SetValue(3);
  EXPECT_EQ(slider.GetValue(), 3);
  EXPECT_EQ(slider.GetMinimum(), -5);
  EXPECT_EQ(slider.GetMaximum(), 5);
}

}  // namespace

}  // namespace value_controls_test
