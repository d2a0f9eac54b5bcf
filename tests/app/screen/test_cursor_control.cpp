// The cursor control over the recording device and the real running-
// animation list: registration, selection by cursor and by button, the held
// item, the wait cursor, the action-text anchor, and the list deleting the
// cursor's animations underneath it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/screen/cursor_control.h"
#include "app/support/cursor_fixture.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "scene/scenes/scene_item.h"
#include "scene/support/recording_manager.h"
#include "support/log_capture.h"

namespace cursor_control_test {

namespace {

using namespace cursortest;

constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// The fixture gives each test a fresh control, but the running-animation list and the service
// pointers are global, so TearDown has to leave them clean for the next test.
class CursorControlTest : public ::testing::Test {
 protected:
  // The recording manager and the scene services are in place before the control is built, and
  // TearDown removes them after it is gone, so the control has them for its whole life.
  void SetUp() override {
    device = new TRecordingDevice();
    ASSERT_TRUE(scenetest::StartRecordingManager(device, manager));
    SetSceneRuntimeServices(&runtime);
    SetSceneGameServices(&game);
    cursor = std::make_unique<TCursorControl>();
    // The lambda reads the member at the time of the call, so a test can set usable later and the
    // next DropItem sees the new value.
    cursor->SetUsableSelectionQuery([this] { return usable; });
  }
  // The order matters: the control goes first, while the list and the services it works with still
  // exist, then the leftover animations, then the global pointers to fixture members, and the
  // manager last.
  void TearDown() override {
    cursor.reset();
    DeleteAllAnimations();
    SetSceneGameServices(nullptr);
    SetSceneRuntimeServices(nullptr);
    scenetest::StopRecordingManager(manager);
  }

  // The data object the current animation plays; null when none.
  TKestraluneObject* Shown() const {
    // Asks the control anew each time instead of keeping a pointer, because the list may have
    // deleted or replaced the animation since the last call.
    TGAnimation* a = cursor->GetCurrentAnimation();
    return a ? a->AnimationData().Get() : nullptr;
  }
  TKestraluneObject* ActiveOf(const TKesObjRef& c) const { return c.GetLink(CursorActiveAnimation).Get(); }
  TKestraluneObject* InactiveOf(const TKesObjRef& c) const { return c.GetLink(CursorInactiveAnimation).Get(); }
  // Stricter than FindRunningAnimation: a preloaded animation that stays in the list without being
  // active, or one already marked for removal, does not count. Tests pair the two calls to tell
  // hidden from deleted.
  bool Running(TKestraluneObject* data) const {
    for (TGAnimation* a : GetRunningAnimations())
      if (a->AnimationData().Get() == data && a->IsActive() && !IsAnimationBeingRemoved(a)) return true;
    return false;
  }
  // Where the cursor's animation was last put for drawing.
  TPoint DrawnAt(TGAnimation* a) const { return a->GetPoint(AnimationCurrentPosition); }

  // Handed to StartRecordingManager in SetUp; the fixture does not delete it itself.
  TRecordingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  gametest::TGameDb db;
  // Built from db, so it must stay declared after it: members are constructed in declaration
  // order.
  CursorObjects objects{db};
  RunningListServices runtime;
  ForgettingGameServices game;
  std::unique_ptr<TCursorControl> cursor;
  bool usable = false;
};

// AddCursor is expected to prepare both animations of a cursor and to leave the selection empty
// until SelectCursor is called.
TEST_F(CursorControlTest, RegistrationNamesPreloadsAndSelectsNothing) {
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen);
  TKesObjRef hand = objects.Cursor("Hand", kBlue, kWhite);
  cursor->AddCursor(arrow);
  cursor->AddCursor(hand);
  ASSERT_EQ(cursor->GetCursors().size(), 2u);
  EXPECT_EQ(std::string(arrow.GetLink(CursorActiveAnimation).GetName().c_str()), "Arrow (active)");
  EXPECT_EQ(std::string(arrow.GetLink(CursorInactiveAnimation).GetName().c_str()), "Arrow (inactive)");
  EXPECT_EQ(arrow.GetLink(CursorActiveAnimation).GetInt(AnimationNumberOfLoops), 0);
  EXPECT_EQ(hand.GetLink(CursorInactiveAnimation).GetInt(AnimationNumberOfLoops), 0);
  // Two cursors with two animations each give four list entries, and being found in the list is
  // not the same as being shown.
  for (TKestraluneObject* data : {ActiveOf(arrow), InactiveOf(arrow), ActiveOf(hand), InactiveOf(hand)}) {
    TGAnimation* a = FindRunningAnimation(TKesObjRef(data));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsPreloaded());
    EXPECT_FALSE(a->IsActive()) << "preloaded, not shown";
  }
  EXPECT_TRUE(cursor->GetCurrentCursor().IsNull());
  EXPECT_FALSE(cursor->IsActive());
  // A position alone must not start anything; Draw needs a current cursor.
  cursor->SetPosition(40, 50);
  cursor->Draw();
  EXPECT_EQ(cursor->GetCurrentAnimation(), nullptr) << "nothing drawn before a selection";

  cursor->SelectCursor(true, hand);
  ASSERT_TRUE(cursor->GetCurrentCursor().Equals(hand));
  // A second registration keeps one entry and the current cursor.
  cursor->AddCursor(hand);
  // The count stays at 2 and the shown animation is still the active one of hand, so adding a
  // cursor twice neither duplicates its entry nor resets the selection.
  EXPECT_EQ(cursor->GetCursors().size(), 2u);
  EXPECT_TRUE(cursor->GetCurrentCursor().Equals(hand));
  EXPECT_EQ(Shown(), ActiveOf(hand));
}

// SelectCursor accepts a cursor or a button. A button is resolved to its registered cursor, and
// whatever cannot be resolved clears the selection instead of keeping the old one.
TEST_F(CursorControlTest, SelectionTable) {
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen);
  TKesObjRef hand = objects.Cursor("Hand", kBlue, kWhite);
  // Not passed to AddCursor on purpose, so that selecting it directly or through the look button
  // finds no entry.
  TKesObjRef unregistered = objects.Cursor("Loose", kRed, kRed);
  TKesObjRef take = objects.Button(u"Take", hand);
  TKesObjRef look = objects.Button(u"Look", unregistered);
  TKesObjRef plain = objects.Button(u"Plain", TKesObjRef());
  TKesObjRef scene = db.Make(table::Scenes, u"hall");
  cursor->AddCursor(arrow);
  cursor->AddCursor(hand);
  // Links the button to an entry that AddCursor has already made; the order of these calls
  // matters, as the next call shows for a cursor without an entry.
  cursor->AddButtonCursor(hand, take);
  cursor->AddButtonCursor(unregistered, look);  // no entry: ignored

  struct Case {
    const char* what;
    bool active;
    TKesObjRef object;
    TKesObjRef expectCursor;  // null: none current
    bool expectActive;
  } cases[] = {
      {"cursor, active", true, arrow, arrow, true},
      {"cursor, inactive", false, arrow, arrow, false},
      {"a button with a registered cursor", true, take, hand, true},
      {"a button whose cursor was never registered", true, look, TKesObjRef(), false},
      {"a button without a cursor", false, plain, TKesObjRef(), false},
      {"an unregistered cursor", true, unregistered, TKesObjRef(), false},
      {"another table", true, scene, TKesObjRef(), false},
      {"an empty handle", true, TKesObjRef(), TKesObjRef(), false},
  };
  // For example, take with active set resolves to hand, so the active animation of hand is
  // expected; look resolves to a cursor without an entry, so nothing may be current or running.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this reset a case that expects no cursor could pass merely because the case before
    // it had already cleared the selection.
    cursor->SelectCursor(true, hand);  // something shows before
    cursor->SelectCursor(c.active, c.object);
    if (c.expectCursor.IsNull()) {
      EXPECT_TRUE(cursor->GetCurrentCursor().IsNull());
      EXPECT_FALSE(cursor->IsActive());
      // The old cursor's animation is gone: nothing is drawn.
      EXPECT_EQ(cursor->GetCurrentAnimation(), nullptr);
      EXPECT_FALSE(Running(ActiveOf(hand)));
      // Drawing again must not bring the old animation back.
      cursor->Draw();
      EXPECT_EQ(cursor->GetCurrentAnimation(), nullptr);
    } else {
      EXPECT_TRUE(cursor->GetCurrentCursor().Equals(c.expectCursor));
      EXPECT_EQ(cursor->IsActive(), c.expectActive);
      EXPECT_EQ(Shown(), c.expectActive ? ActiveOf(c.expectCursor) : InactiveOf(c.expectCursor));
      EXPECT_TRUE(Running(Shown()));
      // The take button resolves to hand itself, whose active animation then has to keep running,
      // so the check applies to the other cursors.
      if (!c.expectCursor.Equals(hand)) {
        EXPECT_FALSE(Running(ActiveOf(hand))) << "the old one is hidden";
      }
    }
  }
}

// SetCursor takes no state of its own: it changes the cursor and carries the active or inactive
// state over, whereas SelectCursor sets both.
TEST_F(CursorControlTest, SetCursorKeepsTheStateAndWorksThroughButtons) {
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen);
  TKesObjRef hand = objects.Cursor("Hand", kBlue, kWhite);
  TKesObjRef take = objects.Button(u"Take", hand);
  cursor->AddCursor(arrow);
  cursor->AddCursor(hand);
  cursor->AddButtonCursor(hand, take);
  // Without a current cursor the state is inactive.
  cursor->SetCursor(arrow);
  EXPECT_FALSE(cursor->IsActive());
  EXPECT_EQ(Shown(), InactiveOf(arrow));
  // Makes the state active first, so that the switch to hand through the button can be seen to
  // carry it over.
  cursor->Activate();
  cursor->SetCursor(take);
  EXPECT_TRUE(cursor->GetCurrentCursor().Equals(hand));
  EXPECT_TRUE(cursor->IsActive());
  EXPECT_EQ(Shown(), ActiveOf(hand));
  EXPECT_FALSE(Running(ActiveOf(arrow)));
  cursor->Deactivate();
  // The same switch from the inactive state, which shows that the state is carried over both ways.
  cursor->SetCursor(arrow);
  EXPECT_FALSE(cursor->IsActive());
  EXPECT_EQ(Shown(), InactiveOf(arrow));
}

// Activate and Deactivate do nothing when the state is already the requested one; otherwise they
// hide one animation of the current cursor and start the other.
TEST_F(CursorControlTest, ActivateAndDeactivateSwitchOnlyOnAChange) {
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen, 8, 8, 3);
  cursor->AddCursor(arrow);
  cursor->Activate();  // no current cursor: nothing
  EXPECT_EQ(cursor->GetCurrentAnimation(), nullptr);
  cursor->SelectCursor(false, arrow);
  TGAnimation* inactive = cursor->GetCurrentAnimation();
  ASSERT_NE(inactive, nullptr);
  // Time passes before the index is read, so the later comparison is made on an animation that has
  // already been playing.
  UpdateAnimations(100);
  const int32_t frame = inactive->GetCurrentSpriteIndex();
  cursor->Deactivate();
  // Both the object and its picture index are compared, because a restart could keep the same
  // object and reset just the index.
  EXPECT_EQ(cursor->GetCurrentAnimation(), inactive);
  EXPECT_EQ(inactive->GetCurrentSpriteIndex(), frame) << "not restarted";
  cursor->Activate();
  EXPECT_EQ(Shown(), ActiveOf(arrow));
  // Hidden but still in the list: a preloaded animation outlives the switch and is there for the
  // next one.
  EXPECT_FALSE(Running(InactiveOf(arrow))) << "released";
  EXPECT_TRUE(FindRunningAnimation(arrow.GetLink(CursorInactiveAnimation))) << "still preloaded";
  cursor->Deactivate();
  EXPECT_EQ(Shown(), InactiveOf(arrow));
  EXPECT_FALSE(Running(ActiveOf(arrow)));
}

// Unlike Activate on an active cursor, SelectCursor starts the animation from the beginning even
// when cursor and state stay the same.
TEST_F(CursorControlTest, SelectingTheActiveCursorRestartsItsAnimation) {
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen, 8, 8, 4);
  cursor->AddCursor(arrow);
  cursor->SelectCursor(true, arrow);
  TGAnimation* active = cursor->GetCurrentAnimation();
  ASSERT_NE(active, nullptr);
  // The first index is read from the animation rather than assumed to be 0.
  const int32_t first = active->GetCurrentSpriteIndex();
  UpdateAnimations(100);
  UpdateAnimations(100);
  // Asserted before the second selection: if the animation had not moved on, a return to the first
  // index would prove nothing.
  ASSERT_NE(active->GetCurrentSpriteIndex(), first);
  cursor->SelectCursor(true, arrow);
  ASSERT_NE(cursor->GetCurrentAnimation(), nullptr);
  EXPECT_TRUE(cursor->IsActive());
  // Read through the control and not through the older pointer, since a restart may have replaced
  // the animation.
  EXPECT_EQ(cursor->GetCurrentAnimation()->GetCurrentSpriteIndex(), first);
}

TEST_F(CursorControlTest, DrawPlacesTheAnimationAtTheCursor) {
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen);
  cursor->AddCursor(arrow);
  cursor->SelectCursor(true, arrow);
  // SetPosition stores the point; the animation is moved there by the Draw that follows.
  cursor->SetPosition(33, 44);
  cursor->Draw();
  ASSERT_NE(cursor->GetCurrentAnimation(), nullptr);
  EXPECT_EQ(DrawnAt(cursor->GetCurrentAnimation()), TPoint(33, 44));
  EXPECT_EQ(cursor->GetPosition(), TPoint(33, 44));
}

// A held item takes over the drawing, while the current cursor and its state go on being tracked,
// so that the right animation can appear as soon as the item is dropped.
TEST_F(CursorControlTest, HeldItemHidesTheCursorButSwitchingGoesOn) {
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen);
  TKesObjRef key = objects.Item("Key", 20, 10, kBlue);
  cursor->AddCursor(arrow);
  cursor->SelectCursor(false, arrow);
  cursor->SetPosition(10, 10);
  // Puts the animation at a known place, (10, 10), so that a later draw at (70, 80) would be
  // noticed.
  cursor->Draw();
  TGAnimation* inactive = cursor->GetCurrentAnimation();
  ASSERT_NE(inactive, nullptr);

  cursor->SetHeldItem(key);
  ASSERT_TRUE(cursor->HasHeldItem());
  TItem* held = cursor->GetHeldItem();
  EXPECT_EQ(GetEntityWorld().Get<EParent>(held->entity).Parent, -1) << "under no scene or interface";
  cursor->SetPosition(70, 80);
  cursor->Draw();
  EXPECT_EQ(held->GetPosition(), TPoint(70, 80));
  EXPECT_EQ(DrawnAt(inactive), TPoint(10, 10)) << "the cursor animation is not drawn";
  // Activating and deactivating with the item held leaves the state inactive, so the active state
  // after the drop below can come only from the query.
  cursor->Activate();
  EXPECT_EQ(Shown(), ActiveOf(arrow)) << "switching goes on underneath";
  cursor->Deactivate();

  // Dropping shows the state of the selection under the mouse at once.
  usable = true;
  // The entity is copied before the drop, because the item behind the held pointer may not be used
  // after it.
  const TEntity heldEntity = held->entity;
  cursor->DropItem();
  EXPECT_FALSE(cursor->HasHeldItem());
  // The game services must be told exactly once, and with the entity of the dropped item.
  EXPECT_EQ(game.forgotten, std::vector<TEntity>{heldEntity});
  EXPECT_TRUE(cursor->IsActive());
  EXPECT_EQ(Shown(), ActiveOf(arrow));
  cursor->Draw();
  // The position was set while the item was held; the cursor picks it up at its next draw.
  EXPECT_EQ(DrawnAt(cursor->GetCurrentAnimation()), TPoint(70, 80));
  cursor->DropItem();  // nothing held: nothing changes
  EXPECT_TRUE(cursor->IsActive());

  // A held item is drawn without any current cursor; an empty one drops.
  cursor->SelectCursor(true, TKesObjRef());
  cursor->SetHeldItem(key);
  cursor->SetPosition(5, 6);
  cursor->Draw();
  EXPECT_EQ(cursor->GetHeldItem()->GetPosition(), TPoint(5, 6));
  // An empty handle works as a way to let go of the item.
  cursor->SetHeldItem(TKesObjRef());
  EXPECT_FALSE(cursor->HasHeldItem());
}

// With no query to ask, DropItem falls back to the inactive state and logs a warning.
TEST_F(CursorControlTest, DropWithoutAnInteractionGoesInactiveAndSaysSo) {
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen);
  cursor->AddCursor(arrow);
  cursor->SelectCursor(true, arrow);
  cursor->SetUsableSelectionQuery(nullptr);
  TKesObjRef key = objects.Item("Key", 4, 4, kBlue);
  // Must exist before the first drop, or the warning would be written before the capture listens.
  TLogCapture log(kLogWarning);
  cursor->SetHeldItem(key);
  cursor->DropItem();
  EXPECT_FALSE(cursor->IsActive());
  EXPECT_EQ(Shown(), InactiveOf(arrow));
  // Active again, so the second drop has a state to change and the check after it is not met
  // beforehand.
  cursor->Activate();
  cursor->SetHeldItem(key);
  cursor->DropItem();
  EXPECT_FALSE(cursor->IsActive());
  // Two drops, one message: the warning is not repeated for later drops.
  EXPECT_EQ(log.Count("no interaction state"), 1) << log.Joined();
}

// The wait cursor borrows the screen from the current cursor. Its drawing ends the current
// animation but keeps the selection and its state, so the next Draw can bring them back.
TEST_F(CursorControlTest, WaitCursorShowsItsInactiveAnimationAndSwitchesBack) {
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen);
  TKesObjRef hourglass = objects.Cursor("Hourglass", kBlue, kWhite);
  cursor->AddCursor(arrow);
  cursor->AddCursor(hourglass);
  cursor->SelectCursor(true, arrow);
  cursor->SetPosition(12, 13);

  // No wait cursor set: nothing is drawn, the current cursor is kept.
  cursor->SetCursorShown(false);
  cursor->DrawWaitCursor();
  EXPECT_EQ(cursor->GetWaitAnimation(), nullptr);
  EXPECT_EQ(Shown(), ActiveOf(arrow));

  cursor->SetWaitCursor(hourglass);
  cursor->DrawWaitCursor();
  ASSERT_NE(cursor->GetWaitAnimation(), nullptr);
  EXPECT_EQ(cursor->GetWaitAnimation()->AnimationData().Get(), InactiveOf(hourglass)) << "always inactive";
  EXPECT_EQ(cursor->GetCurrentAnimation(), nullptr);
  EXPECT_FALSE(Running(ActiveOf(arrow)));
  EXPECT_EQ(DrawnAt(cursor->GetWaitAnimation()), TPoint(12, 13));
  // The wait cursor is drawn repeatedly while it shows, so a second call must reuse the animation;
  // a new one per call would keep it at its beginning.
  TGAnimation* wait = cursor->GetWaitAnimation();
  cursor->DrawWaitCursor();
  EXPECT_EQ(cursor->GetWaitAnimation(), wait) << "kept while it shows";

  cursor->SetCursorShown(true);
  // Draw is what ends the wait animation and restarts the selected one.
  cursor->Draw();
  EXPECT_EQ(cursor->GetWaitAnimation(), nullptr);
  EXPECT_FALSE(Running(InactiveOf(hourglass)));
  EXPECT_EQ(Shown(), ActiveOf(arrow)) << "restarted in its state";
  EXPECT_TRUE(cursor->IsActive());

  // A wait cursor without an entry shows nothing.
  cursor->SetWaitCursor(objects.Cursor("Loose", kRed, kRed));
  cursor->DrawWaitCursor();
  EXPECT_EQ(cursor->GetWaitAnimation(), nullptr);
  // A wait cursor that is set but not registered still takes the current animation away, unlike
  // the case above with no wait cursor set, where it stayed.
  EXPECT_EQ(cursor->GetCurrentAnimation(), nullptr);
}

// The anchor's x depends on what stands at the cursor: the bare position, the right side of the
// cursor picture, or the right side of the held item. Its y stays 50 in the three cases.
TEST_F(CursorControlTest, ActionTextAnchor) {
  // The picture is 24 wide with its centre at x = 4, so at x = 100 it reaches to 100 + 24 - 4 =
  // 120.
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen, 24, 16, 2, TPoint(4, 2));
  cursor->AddCursor(arrow);
  cursor->SetPosition(100, 50);
  EXPECT_EQ(cursor->GetActionTextAnchor(), TPoint(100, 50)) << "neither a picture nor an item";
  cursor->SelectCursor(false, arrow);
  cursor->Draw();
  // x + picture width - the centre's x; y stays.
  EXPECT_EQ(cursor->GetActionTextAnchor(), TPoint(100 + 24 - 4, 50));
  cursor->SetHeldItem(objects.Item("Key", 30, 10, kBlue));
  cursor->Draw();
  // The item is centred on the cursor, so half of its width of 30 is added: 115.
  EXPECT_EQ(cursor->GetActionTextAnchor(), TPoint(100 + 15, 50)) << "the item's anchor";
}

// The control keeps pointers to animations that the list owns and may delete. It must drop such a
// pointer when the animation stops, and start a new animation when one is next needed.
TEST_F(CursorControlTest, TheListDeletingTheAnimationsIsNoticed) {
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen);
  TKesObjRef hourglass = objects.Cursor("Hourglass", kBlue, kWhite);
  cursor->AddCursor(arrow);
  cursor->AddCursor(hourglass);
  cursor->SetWaitCursor(hourglass);
  cursor->SelectCursor(true, arrow);
  ASSERT_NE(cursor->GetCurrentAnimation(), nullptr);

  // Unloading the preloaded current animation deletes it.
  UnloadAnimation(arrow.GetLink(CursorActiveAnimation));
  EXPECT_EQ(cursor->GetCurrentAnimation(), nullptr);
  EXPECT_EQ(FindRunningAnimation(arrow.GetLink(CursorActiveAnimation)), nullptr);
  // The selection survived the deletion, so drawing has enough to start the animation again.
  cursor->Draw();
  EXPECT_EQ(Shown(), ActiveOf(arrow)) << "started anew";

  // A restore deletes every running animation: the stopped events of the
  // destructors reach the cursor.
  DeleteAllAnimations();
  EXPECT_EQ(GetRunningAnimationCount(), 0);
  EXPECT_EQ(cursor->GetCurrentAnimation(), nullptr);
  // Nothing below may touch the deleted animations (the sanitizer build
  // reports any use).
  cursor->Deactivate();
  cursor->Activate();
  EXPECT_EQ(Shown(), ActiveOf(arrow)) << "started anew";
  cursor->SetCursorShown(false);
  cursor->DrawWaitCursor();
  ASSERT_NE(cursor->GetWaitAnimation(), nullptr);
  // The same deletion while the wait animation shows, which the control holds by a separate
  // pointer.
  DeleteAllAnimations();
  EXPECT_EQ(cursor->GetWaitAnimation(), nullptr);
  cursor->DrawWaitCursor();
  ASSERT_NE(cursor->GetWaitAnimation(), nullptr) << "started anew";
  cursor->SetCursorShown(true);
  cursor->Draw();
  ASSERT_NE(cursor->GetCurrentAnimation(), nullptr);
  // Switches from a freshly started animation to the other state, so that Reset has to end what
  // has been started since the deletions.
  cursor->SelectCursor(false, arrow);
  cursor->Draw();
  cursor->Reset();
  EXPECT_EQ(GetRunningAnimationCount(), 0);
}

// Reset has to clear the registrations, the selection, the held item, the wait cursor and the
// position, and end the animations too, whether or not they are still preloaded.
TEST_F(CursorControlTest, ResetForgetsEverything) {
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen);
  TKesObjRef hourglass = objects.Cursor("Hourglass", kBlue, kWhite);
  cursor->AddCursor(arrow);
  cursor->AddCursor(hourglass);
  cursor->SetWaitCursor(hourglass);
  cursor->SelectCursor(true, arrow);
  cursor->SetPosition(9, 9);
  cursor->SetHeldItem(objects.Item("Key", 4, 4, kBlue));
  // A script's unload and a new start make the shown animation one that is
  // no longer preloaded, which unloading does not end.
  UnloadAnimation(arrow.GetLink(CursorActiveAnimation));
  // Although an item is held, Draw still starts the animation that was unloaded.
  cursor->Draw();
  ASSERT_NE(cursor->GetCurrentAnimation(), nullptr);
  ASSERT_FALSE(cursor->GetCurrentAnimation()->IsPreloaded());

  cursor->Reset();
  EXPECT_TRUE(cursor->GetCursors().empty());
  EXPECT_TRUE(cursor->GetCurrentCursor().IsNull());
  EXPECT_FALSE(cursor->HasHeldItem());
  EXPECT_TRUE(cursor->GetWaitCursor().IsNull());
  EXPECT_EQ(cursor->GetPosition(), TPoint(0, 0));
  EXPECT_EQ(cursor->GetCurrentAnimation(), nullptr);
  // This covers the restarted animation as well as the other three that registration had
  // preloaded.
  EXPECT_EQ(GetRunningAnimationCount(), 0) << "no cursor animation plays on";
  cursor->SelectCursor(true, arrow);
  EXPECT_TRUE(cursor->GetCurrentCursor().IsNull()) << "registered no longer";
}

// Destroying the control must clean up as Reset does, with an item held and an animation showing.
TEST_F(CursorControlTest, DestructionEndsTheCursorAnimations) {
  TKesObjRef arrow = objects.Cursor("Arrow", kRed, kGreen);
  TKesObjRef key = objects.Item("Key", 4, 4, kBlue);
  cursor->AddCursor(arrow);
  cursor->SelectCursor(true, arrow);
  cursor->SetHeldItem(key);
  // Copied while the control exists, to ask the entity world about it afterwards.
  const TEntity entity = cursor->entity;
  cursor.reset();
  EXPECT_FALSE(GetEntityWorld().IsAlive(entity));
  EXPECT_EQ(GetRunningAnimationCount(), 0);
  EXPECT_EQ(game.forgotten.size(), 1u) << "the held item is deleted";
}

}  // namespace

}  // namespace cursor_control_test
