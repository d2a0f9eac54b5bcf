// The root: popups and their modal bits, deferred deletion, clipping, paint
// callbacks and the pointer shape.
#include <gtest/gtest.h>

#include <memory>

#include "gui/base_container.h"
#include "gui/support/gui_probe.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

namespace root_container_test {

namespace {

// Stands in for the system pointer and writes down each call in order, so a test can see a
// repeated call as well as a wrong one.
class CountingCursors : public CursorSink {
 public:
  void SetSystemCursor(int32_t kind) override { calls.push_back("cursor" + std::to_string(kind)); }
  void ShowSystemPointer(bool shown) override { calls.push_back(shown ? "show" : "hide"); }
  std::vector<std::string> calls;
};

// Sends events into a logging root and compares the log, whose lines read name:type@x,y in the
// coordinates of the receiver. Besides the types named in the tests, 14 is sent to a component the
// pointer enters and 15 to one it leaves. The child fills the root, so whatever the popups let
// through shows up under its name. The cursor sink and the graphics device are globals, set here
// and cleared again in TearDown.
class RootTest : public ::testing::Test {
 public:
  void SetUp() override {
    root = std::make_unique<ProbeRoot>(log);
    root->SetSize(400, 300);
    child = new ProbeLeaf(log, "child", 0, 0, 400, 300);
    root->AddChild(child);
    SetCursorSink(&cursors);
  }
  void TearDown() override {
    // The root goes first, while the sink and the device that its components might still use
    // exist.
    root.reset();
    SetCursorSink(nullptr);
    // Frees the device made by Record; in tests that made none the pointer is null and delete does
    // nothing.
    delete GraphicsDevice;
    GraphicsDevice = nullptr;
  }
  bool Send(Event e) { return root->HandleEvent(&e); }
  void MoveTo(int32_t x, int32_t y) { Send(At(EventType::MouseMove, x, y)); }
  // The global pointer holds the device until TearDown deletes it, and the returned one is for
  // reading its calls. Call it once per test, since a second call would overwrite the pointer to
  // the first device.
  TRecordingDevice* Record() {
    auto* device = new TRecordingDevice();
    GraphicsDevice = device;
    return device;
  }

  ProbeLog log;
  std::unique_ptr<ProbeRoot> root;
  ProbeLeaf* child = nullptr;
  CountingCursors cursors;
};

TEST_F(RootTest, ModalPopupSwallowsOutsideClicksAndTakesTheKeys) {
  auto* dialog = new ProbeLeaf(log, "dialog", 100, 100, 100, 50);
  // The pointer is put where the dialog will open, so the dialog is hovered from the moment it is
  // added.
  MoveTo(150, 120);
  root->AddModalPopup(dialog);
  EXPECT_EQ(root->GetHoveredChild(), dialog);
  EXPECT_EQ(root->GetFocused(), dialog);
  EXPECT_TRUE(root->HasVisibleModalPopup());
  log.Clear();
  // Outside the dialog the press still counts as taken. All the dialog hears is that the pointer
  // left it.
  EXPECT_TRUE(Send(At(EventType::LeftDown, 10, 10)));
  // The child tree saw nothing, and the popup is hovered no longer.
  EXPECT_EQ(log.lines, std::vector<std::string>({"root:5@10,10", "dialog:15@0,0"}));
  EXPECT_EQ(root->GetHoveredChild(), nullptr);
  log.Clear();
  EXPECT_TRUE(Send(MakeKeyEvent(EventType::KeyDown, 0, false, false, false, false)));
  EXPECT_EQ(log.lines, std::vector<std::string>({"root:2@0,0", "dialog:2@0,0"}));
  // Inside, in its coordinates.
  log.Clear();
  EXPECT_TRUE(Send(At(EventType::LeftDown, 120, 130)));
  // The dialog stands at 100,100, so 120,130 arrives as 20,30. The enter event comes before the
  // press.
  EXPECT_EQ(log.lines, std::vector<std::string>({"root:5@120,130", "dialog:14@0,0", "dialog:5@20,30"}));
  // Hidden, it stops nothing.
  dialog->SetVisible(false);
  EXPECT_FALSE(root->HasVisibleModalPopup());
  log.Clear();
  Send(At(EventType::MouseMove, 10, 10));
  EXPECT_EQ(log.OfType(13).back(), "child:13@10,10");
}

TEST_F(RootTest, OutsideANonModalPopupEventsFallThroughToTheOneBelowAndTheTree) {
  // Parks the pointer away from both popups, so that adding them hovers neither.
  MoveTo(390, 290);
  auto* lower = new ProbeLeaf(log, "lower", 0, 0, 100, 100);
  auto* upper = new ProbeLeaf(log, "upper", 200, 200, 50, 50);
  root->AddPopup(lower);
  root->AddPopup(upper);
  log.Clear();
  // The upper popup covers 200 to 250 and does not contain the point, so the move goes on to the
  // lower one. The old component is told it is left before the new one is entered, and the move
  // itself comes last.
  MoveTo(50, 50);
  EXPECT_EQ(root->GetHoveredChild(), lower);
  EXPECT_EQ(log.lines,
            std::vector<std::string>({"root:13@50,50", "child:15@0,0", "lower:14@0,0", "lower:13@50,50"}));
  log.Clear();
  MoveTo(300, 50);
  // Neither popup: the tree, and the lower popup is left.
  EXPECT_EQ(log.lines, std::vector<std::string>({"root:13@300,50", "lower:15@0,0", "child:14@0,0", "child:13@300,50"}));
  EXPECT_EQ(root->GetHoveredChild(), child);
  // Other types go to every popup from the top down, then the tree.
  log.Clear();
  // A wheel event is not matched against positions: both popups get it although the pointer is at
  // 300,50, outside them.
  Send(Event(EventType::WheelForward));
  EXPECT_EQ(log.lines, std::vector<std::string>({"root:16@0,0", "upper:16@0,0", "lower:16@0,0", "child:16@0,0"}));
  EXPECT_EQ(root->HitTest(210, 210), upper);
  EXPECT_EQ(root->HitTest(50, 50), lower);
  EXPECT_EQ(root->HitTest(300, 50), child);
}

TEST_F(RootTest, AHandlerRemovingAPopupLetsTheSameEventReachTheTree) {
  MoveTo(390, 290);
  auto* menu = new ProbeLeaf(log, "menu", 0, 0, 100, 100);
  auto* modal = new ProbeLeaf(log, "modal", 200, 0, 100, 100);
  root->AddModalPopup(modal);
  // Added last and therefore on top, so the menu hears the wheel before the modal popup does.
  root->AddPopup(menu);
  // The menu closes itself on the wheel and says it did not take it.
  menu->AddHandler(EventType::WheelForward, [&](Event*) {
    // Changes the popup list while the root is still walking it for this event.
    root->RemovePopup(menu);
    return false;
  });
  log.Clear();
  Send(Event(EventType::WheelForward));
  // The modal popup below would have stopped the event; the tree gets it.
  EXPECT_EQ(log.lines, std::vector<std::string>({"root:16@0,0", "menu:16@0,0", "child:16@0,0"}));
  EXPECT_FALSE(root->IsPopup(menu));
  EXPECT_EQ(menu->GetParent(), nullptr);
  // Removed while hovered: nothing may point at it once it is deleted.
  auto* hovered = new ProbeLeaf(log, "hovered", 0, 0, 100, 100);
  root->AddPopup(hovered);
  MoveTo(10, 10);
  ASSERT_EQ(root->GetHoveredChild(), hovered);
  root->RemovePopup(hovered);
  EXPECT_EQ(root->GetHoveredChild(), nullptr);
  delete hovered;
  delete menu;
  // A move is when the old hovered component would be told it is left, so a pointer still kept to
  // the deleted popup would be used here.
  MoveTo(20, 20);
}

TEST_F(RootTest, PopupsAreKeptInsideTheRootEvenWhenWider) {
  struct Case {
    float x, y, w, h, wantX, wantY;
  };
  // The far edge decides: 350 + 100 passes 400, so x becomes 400 - 100 = 300, and y becomes 300 -
  // 50 = 250. A popup 500 wide gets 400 - 500 = -100, keeping its right edge in the root and
  // letting the left one stick out. The last popup fits exactly and stays.
  for (Case c : {Case{350, 280, 100, 50, 300, 250}, Case{10, 10, 500, 20, -100, 10}, Case{0, 0, 400, 300, 0, 0}}) {
    auto* popup = new ProbeLeaf(log, "p", c.x, c.y, c.w, c.h);
    root->AddPopup(popup);
    EXPECT_EQ(popup->GetX(), c.wantX);
    EXPECT_EQ(popup->GetY(), c.wantY);
    root->AddPopup(popup);  // a second time changes nothing
    EXPECT_EQ(std::count(root->GetPopups().begin(), root->GetPopups().end(), popup), 1);
    root->RemovePopup(popup);
    delete popup;
  }
}

TEST_F(RootTest, NewPopupUnderThePointerIsHoveredAndToldWhereItIs) {
  MoveTo(120, 130);
  log.Clear();
  auto* popup = new ProbeLeaf(log, "popup", 100, 100, 50, 50);
  // The pointer has not moved, yet the popup gets a move event with the position in its own
  // coordinates: 120,130 less 100,100.
  root->AddPopup(popup);
  EXPECT_EQ(log.lines, std::vector<std::string>({"child:15@0,0", "popup:13@20,30"}));
  EXPECT_EQ(root->GetHoveredChild(), popup);
}

TEST_F(RootTest, DeletedPopupLeavesTheListAndItsModalBit) {
  MoveTo(390, 290);
  auto* first = new ProbeLeaf(log, "first", 0, 0, 10, 10);
  auto* modal = new ProbeLeaf(log, "modal", 0, 0, 10, 10);
  auto* last = new ProbeLeaf(log, "last", 0, 0, 10, 10);
  root->AddPopup(first);
  root->AddModalPopup(modal);
  root->AddPopup(last);
  // Deleted without RemovePopup, so the destructor has to take it off the list. Its modal bit must
  // go too, or the last popup, which moves into its place, would become modal.
  delete modal;
  EXPECT_EQ(root->GetPopups(), std::vector<Component*>({first, last}));
  EXPECT_FALSE(root->HasVisibleModalPopup());
  // Events now walk past where the modal popup was.
  log.Clear();
  Send(Event(EventType::WheelForward));
  EXPECT_EQ(log.OfType(16).back(), "child:16@0,0");
}

TEST_F(RootTest, DeletionRequestedDuringRoutingHappensBeforeTheNextEvent) {
  auto* victim = new ProbeLeaf(log, "victim", 0, 0, 50, 50);
  root->AddPopup(victim);
  // The popup asks for its own deletion from inside its handler, with the root still busy
  // delivering the event, so it has to outlive that call.
  victim->AddHandler(EventType::LeftDown, [&](Event*) {
    root->RemovePopup(victim);
    root->DeleteLater(victim);
    root->DeleteLater(victim);  // once only
    // Still alive while its own event is handled.
    victim->SetCursor(3);
    return true;
  });
  MoveTo(10, 10);
  Send(At(EventType::LeftDown, 10, 10));
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "victim:deleted"), 0);
  // Focus and relayout events do not flush the lists.
  Send(Event(EventType::Resized));
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "victim:deleted"), 0);
  // An ordinary event empties the list before it is routed. The count of one also shows that the
  // second request was dropped.
  MoveTo(11, 11);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "victim:deleted"), 1);
  // A component of the tree deferred while it is hovered and focused.
  child->SetFocus();
  MoveTo(100, 100);
  root->DeleteLater(child);
  // Deletion has to clear the hover and the focus before the key is routed, since both point at
  // the child. The fixture's own child pointer is stale from here on.
  Send(MakeKeyEvent(EventType::KeyDown, 1, false, false, false, false));
  EXPECT_EQ(root->GetHoveredChild(), nullptr);
  EXPECT_EQ(root->GetFocusedChild(), nullptr);
  EXPECT_TRUE(root->GetChildren().empty());
  // Objects of any class, once each.
  struct Counted {
    // Not a component, and the virtual destructor does the counting. Two deletions of the same
    // object would be undefined behaviour, so the duplicate has to be recognised.
    explicit Counted(int& n) : count(n) {}
    virtual ~Counted() { ++count; }
    int& count;
  };
  int deleted = 0;
  auto* object = new Counted(deleted);
  DeleteLaterGlobal(object);
  DeleteLaterGlobal(object);
  MoveTo(1, 1);
  EXPECT_EQ(deleted, 1);
}

TEST_F(RootTest, ShowAtMouseKeepsAMenuUntilItLeavesThePopupLayer) {
  MoveTo(30, 40);
  auto* menu = new ProbeLeaf(log, "menu", 0, 0, 60, 20);
  log.Clear();
  // Places the menu at the last known pointer position and sends it a press at its own 0,0.
  root->ShowAtMouse(menu);
  EXPECT_EQ(menu->GetX(), 30);
  EXPECT_EQ(menu->GetY(), 40);
  EXPECT_EQ(menu->GetParent(), root.get());
  EXPECT_EQ(log.lines, std::vector<std::string>({"menu:5@0,0"}));
  root->AddPopup(menu);
  // A menu shown this way belongs to the root, so leaving the popup layer schedules its deletion.
  // It is still alive until the next event.
  root->RemovePopup(menu);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "menu:deleted"), 0);
  MoveTo(0, 0);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "menu:deleted"), 1);
  // A menu still shown when the root goes is deleted with it.
  auto* open = new ProbeLeaf(log, "open", 0, 0, 60, 20);
  root->ShowAtMouse(open);
  root->AddPopup(open);
  // Resetting the root here is fine for TearDown, whose own reset then finds nothing to do.
  root.reset();
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "open:deleted"), 1);
}

TEST_F(RootTest, RootTearDownBelongsToThatRootAndClearsTheGlobal) {
  EXPECT_EQ(BaseContainer::GetGlobalRoot(), root.get());
  auto* orphan = new Component("orphan");
  // The component has no parent and falls back to the global root.
  EXPECT_EQ(orphan->GetRoot(), root.get());
  root.reset();
  EXPECT_EQ(BaseContainer::GetGlobalRoot(), nullptr);
  EXPECT_EQ(orphan->GetRoot(), nullptr);
  // With no root left there is nothing to mark, and the call must cope with that.
  orphan->Invalidate();
  // A later root still takes popups off its layer.
  BaseContainer second;
  second.SetSize(100, 100);
  EXPECT_EQ(orphan->GetRoot(), &second);
  second.AddPopup(orphan);
  second.RemovePopup(orphan);
  EXPECT_FALSE(second.IsPopup(orphan));
  delete orphan;
}

TEST_F(RootTest, ClipStackReachesTheDeviceWithYFromTheBottom) {
  TRecordingDevice* device = Record();
  // A component two levels down pushes its own rectangle.
  auto* panel = new Container("panel");
  panel->SetRect(50, 40, 200, 100);
  auto* inner = new Component("inner");
  inner->SetRect(10, 20, 30, 40);
  panel->AddChild(inner);
  root->AddChild(panel);
  // The call pushes the component's rectangle, in root coordinates, as a clip. The device counts y
  // from the bottom: 300 - 39 - 102 = 159 for the panel, and 300 - 60 - 40 = 200 for the inner
  // one. The outermost clip alone is grown; the nested one keeps its size.
  panel->NotifyParent();        // (50,40 200x100), grown: (49,39 201x102)
  inner->NotifyParent();        // (60,60 30x40) inside it
  EXPECT_EQ(root->GetClipDepth(), 2u);
  TRect top = root->GetDeviceClipRect();
  EXPECT_EQ(std::vector<int32_t>({top.x, top.y, top.width, top.height}), std::vector<int32_t>({60, 200, 30, 40}));
  root->PopClipRect();
  // Sends the current box again without changing the stack, which is why the panel's box appears
  // twice in a row in the calls.
  root->ReapplyClip();
  // Removing the last clip turns the scissor off and does not send a box the size of the root.
  root->PopClipRect();
  root->PopClipRect();  // nothing left: nothing happens
  TRect whole = root->GetDeviceClipRect();
  EXPECT_EQ(std::vector<int32_t>({whole.x, whole.y, whole.width, whole.height}), std::vector<int32_t>({0, 0, 400, 300}));
  EXPECT_EQ(device->calls, std::vector<std::string>({"EnableScissor 49 159 201 102", "EnableScissor 60 200 30 40",
                                                     "EnableScissor 49 159 201 102", "EnableScissor 49 159 201 102",
                                                     "DisableScissor"}));
}

TEST_F(RootTest, DisjointNestedClipsGiveAnEmptyBox) {
  TRecordingDevice* device = Record();
  // As the outermost clip it is grown to -1,-1 51x52, and 300 + 1 - 52 gives the 249. The second
  // clip shares no area with it, so the box has no size but keeps the second one's corner.
  root->PushClipRect({0, 0, 50, 50});
  root->PushClipRect({100, 100, 20, 20});
  root->PushClipRect({0, 0, 400, 300});  // stays empty inside an empty one
  EXPECT_EQ(device->calls, std::vector<std::string>({"EnableScissor -1 249 51 52", "EnableScissor 100 200 0 0",
                                                     "EnableScissor 100 200 0 0"}));
  GuiRect a{0, 0, 10, 10};
  IntersectRect(a, {10, 10, 5, 5});  // touching corners only
  EXPECT_EQ(a, (GuiRect{10, 10, 0, 0}));
  GuiRect b{0, 0, 10, 10};
  // The first argument is changed in place. In x the overlap is 5 to 10 and in y it is 0 to 5,
  // hence 5,0 5x5.
  IntersectRect(b, {5, -5, 10, 10});
  EXPECT_EQ(b, (GuiRect{5, 0, 5, 5}));
}

// Writes the global paint origin it finds into a list shared with the other leaves and the
// callbacks, so one comparison covers both order and position.
class PaintingLeaf : public Component {
 public:
  PaintingLeaf(std::vector<std::string>& out, std::string name) : Component("p"), out_(out), name_(std::move(name)) {}
  void Paint() override {
    out_.push_back(name_ + "@" + std::to_string(int(PaintOrigin.x)) + "," + std::to_string(int(PaintOrigin.y)));
  }

 private:
  std::vector<std::string>& out_;
  std::string name_;
};

TEST_F(RootTest, PaintOrderOriginsCallbacksAndAfterPaintActions) {
  std::vector<std::string> out;
  auto* panel = new Container("panel");
  panel->SetRect(10, 20, 100, 100);
  auto* a = new PaintingLeaf(out, "a");
  a->SetRect(5, 6, 10, 10);
  auto* hidden = new PaintingLeaf(out, "hidden");
  hidden->Hide();
  panel->AddChild(a);
  panel->AddChild(hidden);
  root->AddChild(panel);
  auto* popup = new PaintingLeaf(out, "popup");
  popup->SetRect(70, 80, 10, 10);
  root->AddPopup(popup);
  int key1 = 0, key2 = 0;
  // Just the address of the key matters. Setting the callback for key1 again drops the old one and
  // puts the new one at the end, so cb2 runs before cb1.
  root->SetPaintCallback(&key1, [&] { out.push_back("cb1-old"); });
  root->SetPaintCallback(&key2, [&] { out.push_back("cb2"); });
  root->SetPaintCallback(&key1, [&] { out.push_back("cb1"); });
  root->RunAfterPaint([&] { out.push_back("after1"); });
  root->RunAfterPaint([&] {
    out.push_back("after2");
    // Registered while the actions are already running, so it waits for the next paint. Actions
    // run once, the latest first, whereas callbacks run on every paint.
    root->RunAfterPaint([&] { out.push_back("next"); });
  });
  root->Invalidate();
  EXPECT_TRUE(root->IsDirty());
  root->Paint();
  EXPECT_FALSE(root->IsDirty());
  // The origin of a is the sum of its parents' and its own position, 10 + 5 and 20 + 6. The popup
  // comes after the tree, and the hidden leaf is absent.
  EXPECT_EQ(out, std::vector<std::string>({"a@15,26", "popup@70,80", "cb2", "cb1", "after2", "after1"}));
  out.clear();
  root->Paint();
  EXPECT_EQ(out, std::vector<std::string>({"a@15,26", "popup@70,80", "cb2", "cb1", "next"}));
  EXPECT_EQ(PaintOrigin.x, 0);
}

TEST_F(RootTest, OffsetSwitchMovesTreePopupsAndClipsEightPixels) {
  TRecordingDevice* device = Record();
  std::vector<std::string> out;
  auto* a = new PaintingLeaf(out, "a");
  a->SetRect(5, 6, 10, 10);
  root->AddChild(a);
  auto* popup = new PaintingLeaf(out, "popup");
  popup->SetRect(70, 80, 10, 10);
  root->AddPopup(popup);
  int key = 0;
  root->SetPaintCallback(&key, [&] {
    out.push_back("cb@" + std::to_string(int(PaintOrigin.x)) + "," + std::to_string(int(PaintOrigin.y)));
  });
  struct Row {
    bool on;
    std::vector<std::string> painted;
    std::vector<int32_t> clip;  // device box of a clip at (20,30 40x50) in a 400x300 root
  } rows[] = {
      {true, {"a@13,14", "popup@78,88", "cb@0,0"}, {28, 212, 40, 50}},
      {false, {"a@5,6", "popup@70,80", "cb@0,0"}, {20, 220, 40, 50}},
  };
  for (const Row& row : rows) {
    GuiRootOffsetOn = row.on;
    out.clear();
    root->Paint();
    EXPECT_EQ(out, row.painted) << row.on;
    EXPECT_EQ(PaintOrigin.x, 0);
    // Forgets what painting sent to the device, so that the second recorded call is the inner
    // clip.
    device->calls.clear();
    // An outer clip comes first because the outermost one is grown; the inner one then keeps its
    // exact 40x50.
    root->PushClipRect({10, 10, 300, 200});
    root->PushClipRect({20, 30, 40, 50});
    const TRect box = root->GetDeviceClipRect();
    EXPECT_EQ(std::vector<int32_t>({box.x, box.y, box.width, box.height}), row.clip) << row.on;
    ASSERT_EQ(device->calls.size(), 2u);
    EXPECT_EQ(device->calls[1], "EnableScissor " + std::to_string(row.clip[0]) + " " + std::to_string(row.clip[1]) +
                                    " 40 50");
    root->PopClipRect();
    root->PopClipRect();
  }
  // The switch is a global, so it is left off for the tests that follow.
  GuiRootOffsetOn = false;
}

TEST_F(RootTest, PointerShapeIsAppliedOnlyWhenItChanges) {
  child->SetCursor(2);
  MoveTo(10, 10);
  // Painting is what passes the shape on. The second paint finds nothing changed and makes no
  // call.
  root->Paint();
  root->Paint();
  EXPECT_EQ(cursors.calls, std::vector<std::string>({"cursor2"}));
  child->SetCursor(0);
  root->Paint();
  EXPECT_EQ(cursors.calls.back(), "cursor0");
  // Kind 13 without a picture hides the pointer and draws nothing.
  child->SetCursor(13);
  root->Paint();
  root->Paint();
  // Coming back from the hidden pointer takes two calls, first showing it and then setting its
  // shape.
  child->SetCursor(12);
  root->Paint();
  EXPECT_EQ(cursors.calls, std::vector<std::string>({"cursor2", "cursor0", "hide", "show", "cursor12"}));
  EXPECT_EQ(root->GetShownCursor(), 12);
  // Another custom pointer of the same kind counts as a change.
  CustomPointer one, two;
  child->SetCustomCursor(&one);
  root->Paint();
  child->SetCustomCursor(&two);
  root->Paint();
  // One hide is enough for both custom pointers, as the system pointer is still hidden when the
  // second replaces the first.
  EXPECT_EQ(cursors.calls, std::vector<std::string>({"cursor2", "cursor0", "hide", "show", "cursor12", "hide"}));
  EXPECT_EQ(root->GetShownCursor(), 13);
}

}  // namespace

}  // namespace root_container_test
