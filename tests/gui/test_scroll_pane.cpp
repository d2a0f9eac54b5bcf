// Scroll panes: when the bars show and where, the offsets they give the
// content, ScrollTo, the wheel (with alt, and taken by a nested pane), and
// hit tests against routed pointer events.
#include <gtest/gtest.h>

#include <memory>

#include "gui/base_container.h"
#include "gui/scroll_pane.h"
#include "gui/support/gui_probe.h"
#include "gui/value_controls.h"

namespace scroll_pane_test {

namespace {

// Content of a given preferred size; a new size shows at its next measuring.
class Sheet : public Container {
 public:
  Sheet(float w, float h) : Container("sheet") { SetPreferredSize(w, h); }
  void Resize(float w, float h) {
    nextWidth_ = w;
    nextHeight_ = h;
  }
  void Measure() override {
    if (nextWidth_ >= 0) SetPreferredSize(nextWidth_, nextHeight_);
    nextWidth_ = -1;
  }

 private:
  float nextWidth_ = -1, nextHeight_ = -1;
};

Event Wheel(int32_t amount, bool alt = false) {
  Event e(amount > 0 ? EventType::WheelForward : EventType::WheelBackward);
  e.wheel = amount;
  e.alt = alt;
  return e;
}

class ScrollPaneTest : public ::testing::Test {
 protected:
  // A 100 x 100 pane at (20, 30) in the root over a sheet of w x h.
  ScrollPane* Make(float w, float h) {
    sheet = new Sheet(w, h);
    pane = new ScrollPane(sheet);
    pane->SetRect(20, 30, 100, 100);
    root.AddChild(pane);
    pane->Layout();
    return pane;
  }
  void Send(Event e) { EXPECT_TRUE(pane->HandleEvent(&e)); }
  int32_t OffsetX() const { return sheet->GetContentOffsetX(); }
  int32_t OffsetY() const { return sheet->GetContentOffsetY(); }

  ProbeLog log;  // outlives the root's probes
  BaseContainer root;
  Sheet* sheet = nullptr;
  ScrollPane* pane = nullptr;
};

TEST_F(ScrollPaneTest, BarsShowForOverflowingContentAndNeverForAFreeOne) {
  Make(kFreeSize, kFreeSize);
  EXPECT_FALSE(pane->IsVerticalBarShown());
  EXPECT_FALSE(pane->IsHorizontalBarShown());
  EXPECT_EQ(pane->GetChildren().size(), 1u);
  EXPECT_EQ(sheet->GetRect(), (GuiRect{20, 30, 100, 100})) << "content and pane share one place";
  EXPECT_EQ(sheet->GetScroller(), pane);
  float w = 0, h = 0;
  pane->GetPreferredSize(w, h);
  EXPECT_EQ(w, kFreeSize) << "the pane took the content's preferred size";

  sheet->Resize(300, 500);
  pane->Layout();
  ASSERT_TRUE(pane->IsVerticalBarShown());
  ASSERT_TRUE(pane->IsHorizontalBarShown());
  ScrollBar* v = pane->GetVerticalBar();
  ScrollBar* hz = pane->GetHorizontalBar();
  // Both in front of the content, and each along a whole edge.
  ASSERT_EQ(pane->GetChildren().size(), 3u);
  EXPECT_EQ(pane->GetChildren().back(), sheet);
  EXPECT_EQ(v->GetRect(), (GuiRect{110, 30, 10, 100}));
  EXPECT_EQ(hz->GetRect(), (GuiRect{20, 120, 100, 10}));
  EXPECT_EQ(v->GetParent(), pane);
  EXPECT_EQ(v->page, 100);
  EXPECT_EQ(v->total, 500);
  EXPECT_EQ(hz->total, 300);
  EXPECT_EQ(sheet->GetRect(), (GuiRect{20, 30, 90, 90})) << "less the bars";

  // Only one axis overflowing: one bar.
  sheet->Resize(kFreeSize, 500);
  pane->Layout();
  EXPECT_TRUE(pane->IsVerticalBarShown());
  EXPECT_FALSE(pane->IsHorizontalBarShown());
  EXPECT_EQ(pane->GetChildren().size(), 2u);
}

TEST_F(ScrollPaneTest, ScrollToClampsAndLeavesAMinusOneAxisAlone) {
  Make(300, 500);
  pane->ScrollTo(50, -1);
  EXPECT_EQ(OffsetX(), -50);
  EXPECT_EQ(OffsetY(), 0);
  pane->ScrollTo(-1, 200);
  EXPECT_EQ(pane->GetVerticalBar()->position, 200);
  EXPECT_EQ(OffsetY(), -200);
  EXPECT_EQ(OffsetX(), -50) << "x stays";
  EXPECT_EQ(pane->GetHorizontalBar()->position, 50);
  pane->ScrollTo(-1, 9999);
  EXPECT_EQ(OffsetY(), -400) << "total 500 less the page of 100";
  pane->ScrollTo(-5, -1);
  EXPECT_EQ(OffsetX(), 0);
  int32_t x = 1, y = 1;
  pane->GetContentOffset(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, -400);
}

TEST_F(ScrollPaneTest, ShrinkingTheContentHidesTheBarAndResetsTheOffset) {
  Make(300, 500);
  pane->ScrollTo(60, 300);
  sheet->Resize(300, 80);
  pane->Paint();  // a changed preferred size relays the pane out
  EXPECT_FALSE(pane->IsVerticalBarShown());
  EXPECT_EQ(pane->GetVerticalBar()->position, 0);
  EXPECT_EQ(OffsetY(), 0);
  EXPECT_EQ(OffsetX(), -60) << "the other bar still shows";
  EXPECT_EQ(pane->GetChildren().size(), 2u);
  EXPECT_EQ(root.GetClipDepth(), 0u);
  // Still overflowing but shorter: no offset past the new end.
  sheet->Resize(150, 80);
  pane->Layout();
  EXPECT_EQ(OffsetX(), -50);
}

TEST_F(ScrollPaneTest, TheWheelScrollsTheVerticalBarUnlessAltFindsAHorizontalOne) {
  Make(80, 500);  // no horizontal bar
  Send(Wheel(-1));
  EXPECT_EQ(OffsetY(), -50) << "50 pixels per notch";
  Send(Wheel(-3, true));
  EXPECT_EQ(OffsetY(), -200) << "alt without a horizontal bar: vertical";
  Send(Wheel(1));
  EXPECT_EQ(OffsetY(), -150);
  Send(Wheel(20));
  EXPECT_EQ(OffsetY(), 0) << "clamped";
  sheet->Resize(300, 500);
  pane->Layout();
  pane->SetWheelStep(7);
  Send(Wheel(-2, true));
  EXPECT_EQ(OffsetX(), -14);
  EXPECT_EQ(OffsetY(), 0);
}

TEST_F(ScrollPaneTest, ANestedPaneTakesTheWheelFirst) {
  for (bool between : {false, true}) {
    SCOPED_TRACE(between);
    BaseContainer nestRoot;
    auto* inner = new ScrollPane(new Sheet(50, 400));
    Component* content = inner;
    if (between) {
      // A plain container between the two panes reports nothing itself.
      auto* holder = new Container("holder");
      holder->SetPreferredSize(100, 600);
      holder->AddChild(inner);
      content = holder;
    }
    auto* outer = new ScrollPane(content);
    nestRoot.AddChild(outer);
    outer->SetRect(0, 0, 100, 100);
    outer->Layout();
    inner->SetRect(0, 0, 80, 100);
    inner->Layout();
    ASSERT_TRUE(inner->IsVerticalBarShown());
    // Hover down to the inner pane, then turn the wheel at the outer one.
    Event move = At(EventType::MouseMove, 10, 10);
    outer->HandleEvent(&move);
    Event wheel = Wheel(-1);
    EXPECT_TRUE(outer->HandleEvent(&wheel));
    EXPECT_EQ(inner->GetVerticalBar()->position, 50);
    EXPECT_EQ(outer->GetVerticalBar()->position, 0) << "not scrolled as well";
  }
}

TEST_F(ScrollPaneTest, HitTestsIgnoreTheScrollPositionPointerEventsHonourIt) {
  Make(300, 500);
  auto* leaf = new ProbeLeaf(log, "leaf", 0, 150, 50, 20);
  sheet->AddChild(leaf);
  pane->ScrollTo(-1, 100);
  // On screen the leaf is now 50 pixels below the pane's top.
  Send(At(EventType::MouseMove, 10, 55));
  Send(At(EventType::LeftDown, 10, 55));
  EXPECT_EQ(log.OfType(EventType::LeftDown), (std::vector<std::string>{"leaf:5@10,5"}));
  log.Clear();
  Send(At(EventType::MouseMove, 10, 155));
  Send(At(EventType::LeftDown, 10, 155));
  EXPECT_TRUE(log.OfType(EventType::LeftDown).empty()) << "the unscrolled place is empty on screen";
  EXPECT_EQ(pane->HitTest(10, 155), leaf) << "the unscrolled place";
  EXPECT_EQ(pane->HitTest(10, 55), sheet);
  // Screen positions do follow the scroll.
  int32_t x = 0, y = 0;
  leaf->ToScreen(x, y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 30 + 150 - 100);
  // Keys reach the content even without a focused child.
  Event key(EventType::KeyDown);
  Send(key);
}

TEST_F(ScrollPaneTest, SetContentSwapsTheContentAndItsBars) {
  Make(300, 500);
  Sheet* old = sheet;
  auto* next = new Sheet(50, 50);
  pane->SetContent(next);
  EXPECT_EQ(pane->GetContent(), next);
  EXPECT_EQ(pane->GetChildren(), (std::vector<Component*>{next}));
  EXPECT_FALSE(pane->IsVerticalBarShown());
  EXPECT_EQ(old->GetParent(), nullptr);
  delete old;  // detached, not deleted by the pane
  pane->SetContent(nullptr);
  EXPECT_TRUE(pane->GetChildren().empty());
  EXPECT_EQ(pane->GetVerticalBar(), nullptr);
  pane->ScrollTo(5, 5);  // nothing to scroll
  pane->Paint();
  delete next;
  // A pane made empty and completed later.
  auto* late = new ScrollPane();
  root.AddChild(late);
  late->SetContent(new Sheet(10, 900));
  late->SetRect(0, 0, 50, 50);
  late->Layout();
  EXPECT_TRUE(late->IsVerticalBarShown());
}

}  // namespace

}  // namespace scroll_pane_test
