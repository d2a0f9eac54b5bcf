// Routing in containers: handlers, focus path, hover, capture, hit tests and
// coordinates, on small trees made here.
#include <gtest/gtest.h>

#include <memory>

#include "gui/component.h"
#include "gui/sizer.h"
#include "gui/support/gui_probe.h"

namespace component_routing_test {

namespace {

// box (10,10 100x100) holding a (0,0 40x40) and b (30,30 40x40): they
// overlap on 30..40.
struct Tree {
  ProbeLog log;
  std::unique_ptr<ProbeBox> box = std::make_unique<ProbeBox>(log, "box", 10, 10, 100, 100);
  ProbeLeaf* a = new ProbeLeaf(log, "a", 0, 0, 40, 40);
  ProbeLeaf* b = new ProbeLeaf(log, "b", 30, 30, 40, 40);
  Tree() {
    box->AddChild(a);
    box->AddChild(b);
  }
  bool Send(Event e) { return box->HandleEvent(&e); }
};

TEST(ContainerRouting, OverlappingChildrenHoverTheFirstAndHitTheLast) {
  Tree t;
  // Point (35, 35) in box coordinates lies in both.
  EXPECT_EQ(t.box->HitTest(35, 35), t.b);
  t.Send(At(EventType::MouseMove, 35, 35));
  EXPECT_EQ(t.box->GetHoveredChild(), t.a);
  EXPECT_TRUE(t.a->IsHovered());
  EXPECT_EQ(t.log.lines, std::vector<std::string>({"box:13@35,35", "a:14@0,0", "a:13@35,35"}));
  EXPECT_EQ(t.box->HitTest(90, 90), t.box.get());
  // An invisible child is neither hit nor hovered.
  t.a->SetVisible(false);
  EXPECT_EQ(t.box->HitTest(5, 5), t.box.get());
}

TEST(ContainerRouting, EdgesCountAsInside) {
  struct Case {
    int32_t x, y;
    bool inside;
  };
  for (Case c : {Case{40, 40, true}, Case{0, 0, true}, Case{40, 20, true}, Case{41, 20, false}, Case{20, 41, false}}) {
    ProbeLog log;
    Container box("box");
    box.SetRect(0, 0, 200, 200);
    auto* leaf = new ProbeLeaf(log, "leaf", 0, 0, 40, 40);
    box.AddChild(leaf);
    Event move = At(EventType::MouseMove, c.x, c.y);
    box.HandleEvent(&move);
    EXPECT_EQ(box.GetHoveredChild() == leaf, c.inside) << c.x << "," << c.y;
    EXPECT_EQ(box.HitTest(float(c.x), float(c.y)) == leaf, c.inside) << c.x << "," << c.y;
  }
}

TEST(ContainerRouting, MovingOffAChildSendsLeaveAndMovingOnSwitchesHover) {
  Tree t;
  t.Send(At(EventType::MouseMove, 5, 5));
  t.log.Clear();
  t.Send(At(EventType::MouseMove, 60, 60));  // in b only
  EXPECT_EQ(t.log.lines, std::vector<std::string>({"box:13@60,60", "a:15@0,0", "b:14@0,0", "b:13@30,30"}));
  t.log.Clear();
  t.Send(At(EventType::MouseMove, 95, 95));  // in neither
  EXPECT_EQ(t.log.lines, std::vector<std::string>({"box:13@95,95", "b:15@0,0"}));
  EXPECT_EQ(t.box->GetHoveredChild(), nullptr);
}

TEST(ContainerRouting, CoordinatesAreRestoredAfterEveryDelivery) {
  Tree t;
  t.Send(At(EventType::MouseMove, 60, 60));
  for (int32_t type : {5, 6, 7, 8, 9, 10, 12, 13}) {
    Event e = At(type, 61, 62);
    t.box->HandleEvent(&e);
    EXPECT_EQ(e.x, 61) << type;
    EXPECT_EQ(e.y, 62) << type;
  }
  t.b->CapturePointer();
  Event e = At(EventType::LeftUp, 3, 4);
  // A child that lets go of the capture while it handles the event.
  t.b->AddHandler(EventType::LeftUp, [&](Event*) {
    t.b->ReleasePointer();
    return true;
  });
  EXPECT_TRUE(t.box->HandleEvent(&e));
  EXPECT_EQ(t.box->GetCapturedChild(), nullptr);
  EXPECT_EQ(e.x, 3);
  EXPECT_EQ(e.y, 4);
  // A scrolled content subtracts its offset for its children and adds it back.
  ProbeLog log;
  Container content("content");
  content.SetScroller(reinterpret_cast<ScrollPane*>(&content));
  content.SetContentOffset(-5, -7);
  content.SetRect(0, 0, 100, 100);
  content.AddChild(new ProbeLeaf(log, "c", 10, 10, 50, 50));
  Event m = At(EventType::MouseMove, 20, 20);
  content.HandleEvent(&m);
  EXPECT_EQ(log.lines, std::vector<std::string>({"c:14@0,0", "c:13@15,17"}));
  EXPECT_EQ(m.x, 20);
  EXPECT_EQ(m.y, 20);
}

TEST(ContainerRouting, LeftPressFocusesLeavesButNotContainersWithChildren) {
  ProbeLog log;
  auto root = std::make_unique<ProbeBox>(log, "root", 0, 0, 300, 300);
  auto* leaf = new ProbeLeaf(log, "leaf", 0, 0, 50, 50);
  auto* inner = new ProbeBox(log, "inner", 100, 100, 100, 100);
  auto* innerLeaf = new ProbeLeaf(log, "innerLeaf", 60, 60, 10, 10);
  auto* empty = new ProbeBox(log, "empty", 0, 200, 50, 50);
  root->AddChild(leaf);
  root->AddChild(inner);
  root->AddChild(empty);
  inner->AddChild(innerLeaf);
  auto press = [&](int32_t x, int32_t y) {
    Event move = At(EventType::MouseMove, x, y);
    root->HandleEvent(&move);
    Event down = At(EventType::LeftDown, x, y);
    root->HandleEvent(&down);
  };
  press(10, 10);
  EXPECT_EQ(root->GetFocusedChild(), leaf);
  EXPECT_EQ(root->GetFocused(), leaf);
  // On the container itself, not on its leaf: the hovered container with
  // children does not take the focus, and with nothing hovered inside it
  // takes the focus itself.
  press(110, 110);
  EXPECT_EQ(root->GetFocusedChild(), inner);
  EXPECT_EQ(inner->GetFocusedChild(), nullptr);
  EXPECT_EQ(root->GetFocused(), inner);
  // The leaf inside: the path runs down root -> inner -> innerLeaf.
  press(165, 165);
  EXPECT_EQ(root->GetFocusedChild(), inner);
  EXPECT_EQ(inner->GetFocusedChild(), innerLeaf);
  EXPECT_EQ(root->GetFocused(), innerLeaf);
  // A container without children is focused like a leaf.
  press(10, 210);
  EXPECT_EQ(root->GetFocused(), empty);
  // Nothing hovered: the container under the pointer takes the focus; the
  // top one has no parent to tell, so the path below it stays.
  press(290, 10);
  EXPECT_EQ(root->GetHoveredChild(), nullptr);
  EXPECT_EQ(root->GetFocused(), empty);
}

TEST(ContainerRouting, FocusPathUpAndDownAndKeysFollowIt) {
  ProbeLog log;
  ProbeBox root(log, "root", 0, 0, 300, 300);
  auto* mid = new ProbeBox(log, "mid", 0, 0, 200, 200);
  auto* x = new ProbeLeaf(log, "x", 0, 0, 10, 10);
  auto* y = new ProbeLeaf(log, "y", 20, 0, 10, 10);
  auto* z = new ProbeLeaf(log, "z", 250, 0, 10, 10);
  root.AddChild(mid);
  root.AddChild(z);
  mid->AddChild(x);
  mid->AddChild(y);
  x->SetFocus();
  EXPECT_EQ(root.GetFocused(), x);
  EXPECT_TRUE(x->HasFocus());
  EXPECT_TRUE(mid->HasFocus());
  log.Clear();
  Event key = MakeKeyEvent(EventType::KeyDown, 3, false, false, false, false);
  root.HandleEvent(&key);
  EXPECT_EQ(log.lines, std::vector<std::string>({"root:2@0,0", "mid:2@0,0", "x:2@0,0"}));
  // Moving to a sibling tells the old one it lost the focus.
  log.Clear();
  y->SetFocus();
  EXPECT_EQ(log.OfType(EventType::FocusLost), std::vector<std::string>({"x:1@0,0"}));
  EXPECT_EQ(root.GetFocused(), y);
  // Moving to another branch: the old branch loses it down to its leaf.
  log.Clear();
  z->SetFocus();
  EXPECT_EQ(log.OfType(EventType::FocusLost), std::vector<std::string>({"mid:1@0,0", "y:1@0,0"}));
  EXPECT_EQ(mid->GetFocusedChild(), nullptr);
  EXPECT_EQ(root.GetFocused(), z);
  for (int32_t type : {3, 4, 22}) {
    log.Clear();
    Event k(type);
    root.HandleEvent(&k);
    EXPECT_EQ(log.lines.back(), "z:" + std::to_string(type) + "@0,0");
  }
  // Removing the focused child: keys go nowhere afterwards.
  root.RemoveChild(z);
  EXPECT_EQ(root.GetFocusedChild(), nullptr);
  log.Clear();
  root.HandleEvent(&key);
  EXPECT_EQ(log.lines, std::vector<std::string>({"root:2@0,0"}));
  delete z;
}

TEST(ContainerRouting, CaptureTakesPointerEventsUntilReleased) {
  ProbeLog log;
  ProbeBox root(log, "root", 0, 0, 300, 300);
  auto* mid = new ProbeBox(log, "mid", 100, 100, 100, 100);
  auto* leaf = new ProbeLeaf(log, "leaf", 10, 10, 20, 20);
  auto* other = new ProbeLeaf(log, "other", 0, 0, 50, 50);
  root.AddChild(other);
  root.AddChild(mid);
  mid->AddChild(leaf);
  leaf->CapturePointer();
  EXPECT_EQ(mid->GetCapturedChild(), leaf);
  EXPECT_EQ(root.GetCapturedChild(), mid);
  EXPECT_TRUE(leaf->HasCapture());
  log.Clear();
  // Far outside the leaf, over `other`: still the leaf's, in its coordinates.
  Event move = At(EventType::MouseMove, 5, 5);
  EXPECT_TRUE(root.HandleEvent(&move));
  Event down = At(EventType::RightDown, 5, 5);
  EXPECT_TRUE(root.HandleEvent(&down));
  EXPECT_EQ(log.lines, std::vector<std::string>({"root:13@5,5", "mid:13@-95,-95", "leaf:13@-105,-105", "root:9@5,5",
                                                 "mid:9@-95,-95", "leaf:9@-105,-105"}));
  EXPECT_EQ(root.GetHoveredChild(), nullptr);
  leaf->ReleasePointer();
  EXPECT_EQ(mid->GetCapturedChild(), nullptr);
  EXPECT_EQ(root.GetCapturedChild(), nullptr);
  log.Clear();
  root.HandleEvent(&move);
  EXPECT_EQ(root.GetHoveredChild(), other);
}

TEST(ContainerRouting, HandlerRecordsInLeavesAndContainers) {
  // In a leaf the first true ends the walk and decides the result; type -1
  // sees every event.
  Component leaf("leaf");
  std::vector<std::string> calls;
  leaf.AddHandler(-1, [&](Event* e) {
    calls.push_back("any" + std::to_string(e->type));
    return false;
  });
  leaf.AddHandler(EventType::KeyDown, [&](Event*) {
    calls.push_back("key");
    return true;
  });
  leaf.AddHandler(EventType::KeyDown, [&](Event*) {
    calls.push_back("never");
    return true;
  });
  Event key(EventType::KeyDown), up(EventType::KeyUp);
  EXPECT_TRUE(leaf.HandleEvent(&key));
  EXPECT_FALSE(leaf.HandleEvent(&up));
  EXPECT_EQ(calls, std::vector<std::string>({"any2", "key", "any4"}));
  leaf.RemoveHandlers(EventType::KeyDown);
  calls.clear();
  EXPECT_FALSE(leaf.HandleEvent(&key));
  EXPECT_EQ(calls, std::vector<std::string>({"any2"}));

  // In a container a true handler does not stop the routing to children.
  ProbeLog log;
  Container box("box");
  box.SetRect(0, 0, 100, 100);
  auto* child = new ProbeLeaf(log, "child", 0, 0, 10, 10);
  box.AddChild(child);
  child->SetFocus();
  int seen = 0;
  box.AddHandler(-1, [&](Event*) {
    ++seen;
    return true;
  });
  log.Clear();
  EXPECT_FALSE(box.HandleEvent(&key));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(log.lines, std::vector<std::string>({"child:2@0,0"}));
}

TEST(ContainerRouting, WheelDropAndRelayoutGoWhereTheySay) {
  Tree t;
  t.Send(At(EventType::MouseMove, 60, 60));
  for (int32_t type : {16, 17, 25, 26, 28}) {
    t.log.Clear();
    Event e(type);
    t.box->HandleEvent(&e);
    EXPECT_EQ(t.log.lines, std::vector<std::string>({"box:" + std::to_string(type) + "@0,0",
                                                     "b:" + std::to_string(type) + "@0,0"}));
  }
  t.log.Clear();
  t.Send(Event(EventType::Resized));
  EXPECT_EQ(t.log.lines, std::vector<std::string>({"box:18@0,0", "a:18@0,0", "b:18@0,0"}));
  for (int32_t type : {11, 19, 20, 21, 27, 29, 30}) {
    t.log.Clear();
    EXPECT_FALSE(t.Send(Event(type)));
    EXPECT_EQ(t.log.lines.size(), 1u) << type;
  }
}

TEST(ContainerRouting, DeletingAChildClearsEveryPointerOnIt) {
  Tree t;
  t.Send(At(EventType::MouseMove, 5, 5));
  t.a->SetFocus();
  t.a->CapturePointer();
  delete t.a;
  EXPECT_EQ(t.box->GetHoveredChild(), nullptr);
  EXPECT_EQ(t.box->GetFocusedChild(), nullptr);
  EXPECT_EQ(t.box->GetCapturedChild(), nullptr);
  EXPECT_EQ(t.box->GetChildren(), std::vector<Component*>({t.b}));
  t.Send(At(EventType::MouseMove, 6, 6));
  t.Send(Event(EventType::KeyDown));
}

class FixedSizer : public Sizer {
 public:
  void Measure() override {
    ++measured;
    preferredWidth_ = 120;
    preferredHeight_ = 80;
  }
  void Place() override { ++placed; }
  void DebugPaint() override {}
  int measured = 0, placed = 0;
};

TEST(ContainerLayout, MeasureAndLayoutThroughTheSizer) {
  ProbeLog log;
  ProbeBox box(log, "box", 0, 0, 10, 10);
  auto* sizer = new FixedSizer();
  box.SetSizer(sizer);
  EXPECT_EQ(sizer->GetOwner(), &box);
  box.Measure();
  float w, h;
  box.GetPreferredSize(w, h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(120.0f, 80.0f));
  box.SetSize(50, 60);
  EXPECT_EQ(sizer->placed, 1);
  EXPECT_EQ(box.GetWidth(), 50);
  EXPECT_EQ(log.lines, std::vector<std::string>({"box:18@0,0"}));
  // A scrolled content grows to its preferred size before placing.
  box.SetScroller(reinterpret_cast<ScrollPane*>(&box));
  box.Layout();
  EXPECT_EQ(box.GetWidth(), 120);
  EXPECT_EQ(box.GetHeight(), 80);
  // A fixed size is kept when measured.
  box.SetPreferredSize(kFreeSize, 40);
  box.Measure();
  box.GetPreferredSize(w, h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(kFreeSize, 40.0f));
}

TEST(ComponentBasics, PreferredSizeScalesOnlyGivenSides) {
  SetUiScale(1.5f);
  Component c("c");
  c.SetPreferredSize(kFreeSize, 40);
  float w, h;
  c.GetPreferredSize(w, h);
  EXPECT_EQ(w, kFreeSize);
  EXPECT_EQ(h, 60.0f);
  EXPECT_TRUE(c.IsFixedSize());
  SetUiScale(1.0f);
}

TEST(ComponentBasics, EnabledNeedsEveryAncestorAndPathsAndScreenPositions) {
  Container outer("outer");
  outer.SetRect(5, 6, 100, 100);
  auto* inner = new Container("inner");
  inner->SetRect(10, 20, 50, 50);
  auto* leaf = new Component("leaf");
  leaf->SetRect(1, 2, 3, 4);
  outer.AddChild(inner);
  inner->AddChild(leaf);
  EXPECT_TRUE(leaf->IsEnabled());
  outer.Disable();
  EXPECT_FALSE(leaf->IsEnabled());
  outer.SetEnabled(true);
  inner->SetEnabled(false);
  EXPECT_FALSE(leaf->IsEnabled());
  EXPECT_TRUE(outer.IsEnabled());
  std::vector<std::string> path;
  leaf->GetPath(path);
  EXPECT_EQ(path, std::vector<std::string>({"outer", "inner", "leaf"}));
  int32_t x = 0, y = 0;
  leaf->ToScreen(x, y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(16, 28));
  // The hovered child's shape wins unless it is 0.
  auto* hovered = new Component("h");
  hovered->SetRect(0, 0, 200, 200);
  outer.AddChild(hovered);
  Event move = At(EventType::MouseMove, 90, 90);
  outer.HandleEvent(&move);
  ASSERT_EQ(outer.GetHoveredChild(), hovered);
  outer.SetCursor(4);
  CustomPointer* custom = nullptr;
  EXPECT_EQ(outer.GetCursor(custom), 4);
  hovered->SetCursor(8);
  EXPECT_EQ(outer.GetCursor(custom), 8);
  CustomPointer picture;
  hovered->SetCustomCursor(&picture);
  EXPECT_EQ(outer.GetCursor(custom), 13);
  EXPECT_EQ(custom, &picture);
}

}  // namespace

}  // namespace component_routing_test
