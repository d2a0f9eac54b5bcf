// Interfaces over the test database with the recording stand-ins of the game
// runtime: item slots and scrolling, the scroll write-back, fades, the
// active command, hit tests against what Draw places, button-list changes
// and the entity world's current parent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/interfaces/button.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/scene_item.h"
#include "scene/support/recording_manager.h"
#include "scene/support/scene_fakes.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"

namespace interface_test {

using namespace schema::id;
namespace table = schema::table;

namespace {

// Time stands still unless a test assigns to this variable, which makes fades exact. It counts in
// the same unit as the fade durations, and SetUp puts it back to 1000 because it outlives each
// fixture.
uint64_t fakeNow = 1000;
uint64_t FakeClock() { return fakeNow; }

// The corners go round from the top left. The far edge lies at x + size and belongs to the square,
// so Square(0, 0, 300) has bounds 301 wide.
TPointList Square(int32_t x, int32_t y, int32_t size) {
  return {TPoint(x, y), TPoint(x + size, y), TPoint(x + size, y + size), TPoint(x, y + size)};
}

// Tests first prepare the rows and then call Build, because the interface reads its buttons and
// fields when it is constructed. Whatever changes later reaches it only through a notified write,
// NotifyFieldChanged or a direct call.
class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = new TRecordingDevice();
    ASSERT_TRUE(scenetest::StartRecordingManager(device, manager));
    // The clock is replaced before an interface exists and taken away again only after the
    // interface has been destroyed, so no fade mixes two time sources.
    SetInterfaceTickSource(FakeClock);
    fakeNow = 1000;
    fakes.game.game = db.GetGameObject();
    hero = db.Make(table::Characters, u"Hero", db.GetGameObject(), GameCharacterLinks);
    // The active command is passed on to the game and to its current character, so the game needs
    // a character linked here for that to be observed.
    db.GetGameObject().SetLink(GameCurrentCharacter, hero, false);
    panel = db.Make(table::Interfaces, u"Panel", db.GetGameObject(), GameInterfaces);
    panel.SetBool(InterfaceVisible, true, kSetSilent);
    // The step equals the five slots of AddSlotsAndScroll, so one step moves by a full row.
    panel.SetInt(InterfaceScrollStepSize, 5, kSetSilent);
  }
  void TearDown() override {
    // The interface has to go while the manager still runs. Left to the fixture's own destruction,
    // it would be released after StopRecordingManager.
    built.reset();
    SetInterfaceTickSource(nullptr);
    scenetest::StopRecordingManager(manager);
  }

  // Makes the row under the panel's button list, in calling order, which later decides depth and
  // position in the lists. An interface that is already built is told by the test itself, through
  // NotifyFieldChanged on the list.
  TKesObjRef AddButton(const char16_t* name, int32_t type, const TPointList& area) {
    TKesObjRef b = db.Make(table::Buttons, name, panel, InterfaceButtons);
    b.SetInt(ButtonType, type, kSetSilent);
    b.SetInt(ButtonVisibility, 100, kSetSilent);
    b.SetFloat(ButtonScaleX, 1, kSetSilent);
    b.SetFloat(ButtonScaleY, 1, kSetSilent);
    b.SetFloat(ButtonRotation, 0, kSetSilent);
    b.SetPoint(ButtonRotationCenter, TPoint(-1, -1), kSetSilent);
    b.SetPoints(ButtonPolygon, area, kSetSilent);
    return b;
  }
  // Five slots in a row, 30 px squares 40 px apart from (10, 10), and the
  // two scroll buttons below them.
  void AddSlotsAndScroll() {
    // The squares begin at x = 10, 50, 90, 130 and 170, so the middle of slot k is at x = 25 + 40
    // * k, y = 25. The hit tests rely on these numbers.
    for (int32_t i = 0; i < 5; ++i) slots.push_back(AddButton(u"Slot", eButtonPlaceholder, Square(10 + 40 * i, 10, 30)));
    up = AddButton(u"Up", eButtonScrollUp, Square(10, 60, 20));
    down = AddButton(u"Down", eButtonScrollDown, Square(40, 60, 20));
  }
  // Each call makes new rows under the hero, so two calls never share an item. The rows are
  // returned for SetItems and also appended to the items member; tests that call this in a loop
  // clear that member first.
  TKesObjRefList MakeItems(int32_t n) {
    TKesObjRefList list;
    for (int32_t i = 0; i < n; ++i) {
      TKesObjRef item = db.Make(table::Objects, u"Item", hero, CharacterItems);
      item.SetBool(ObjectIsItem, true, kSetSilent);
      item.SetInt(ObjectVisibility, 100, kSetSilent);
      item.SetInt(ObjectDestVisibility, 100, kSetSilent);
      item.SetFloat(ObjectScaleX, 1, kSetSilent);
      item.SetFloat(ObjectScaleY, 1, kSetSilent);
      list.PushBack(item, false);
      items.push_back(item);
    }
    return list;
  }
  // The returned reference is good until built is reset, at the latest in TearDown.
  THInterface& Build() {
    built = std::make_unique<THInterface>(panel);
    return *built;
  }
  bool Active(TEntity e) const { return GetEntityWorld().Has<EActive>(e); }
  // The indices of the shown items that are active.
  std::vector<int32_t> ActiveItems() const {
    std::vector<int32_t> out;
    // GetShownItems holds the whole list given to SetItems, also the items scrolled out of view.
    // The indices are therefore places in that list: 12 items at scroll position 5 give 5 to 9.
    const auto& shown = built->GetShownItems();
    for (size_t i = 0; i < shown.size(); ++i)
      if (Active(shown[i]->entity)) out.push_back(static_cast<int32_t>(i));
    return out;
  }

  TRecordingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  gametest::TGameDb db;
  std::vector<std::string> log;
  scenetest::TInstalledFakes fakes{&log};
  TKesObjRef hero, panel, up, down;
  std::vector<TKesObjRef> slots, items;
  std::unique_ptr<THInterface> built;
};

TEST_F(InterfaceTest, ButtonsAreFiledByTypeWithTheFirstListedOnTop) {
  AddSlotsAndScroll();
  TKesObjRef look = AddButton(u"Look", eButtonCommand, Square(200, 60, 20));
  // Both command types end up in the command list, in the order of the rows.
  TKesObjRef take = AddButton(u"Take", eButtonCommandInGroup, Square(230, 60, 20));
  TKesObjRef area = AddButton(u"Area", eButtonActionArea, Square(260, 60, 20));
  TKesObjRef group = AddButton(u"Group", eButtonCommandGroup, Square(290, 60, 20));
  THInterface& i = Build();
  TEntityWorld& world = GetEntityWorld();
  // Five slots, two scroll buttons and the four buttons added above.
  ASSERT_EQ(i.GetAllButtons().size(), 11u);
  EXPECT_EQ(i.GetSlotButtons().size(), 5u);
  for (TButton* slot : i.GetSlotButtons()) EXPECT_TRUE(world.Has<EPlaceholder>(slot->entity));
  ASSERT_TRUE(i.GetScrollUpButton() && i.GetScrollDownButton());
  EXPECT_TRUE(i.GetScrollUpButton()->button.Equals(up));
  EXPECT_TRUE(i.GetScrollDownButton()->button.Equals(down));
  ASSERT_EQ(i.GetCommandButtons().size(), 2u);
  EXPECT_TRUE(i.GetCommandButtons()[0]->button.Equals(look));
  EXPECT_TRUE(i.GetCommandButtons()[1]->button.Equals(take));
  ASSERT_EQ(i.GetActionAreaButtons().size(), 1u);
  EXPECT_TRUE(i.GetActionAreaButtons()[0]->button.Equals(area));
  // The group button belongs to none of the lists checked here, but it can still be found by its
  // row.
  EXPECT_NE(i.FindButton(group), nullptr);
  const auto& all = i.GetAllButtons();
  for (size_t k = 0; k < all.size(); ++k) {
    const EParent& parent = world.Get<EParent>(all[k]->entity);
    EXPECT_EQ(parent.Parent, static_cast<int32_t>(i.entity));
    // Depth falls along the list: of the 11 buttons the first gets 10 and the last 0. The larger
    // depth lies on top.
    EXPECT_FLOAT_EQ(parent.Depth, static_cast<float>(all.size() - 1 - k));
  }
  EXPECT_EQ(i.GetVisibleSlots(), 5);
  // No standard command: the first command button becomes the active one.
  EXPECT_TRUE(panel.GetLink(InterfaceActiveCommand).Equals(look));
  EXPECT_EQ(i.GetActiveCommandButton(), i.GetCommandButtons()[0]);
}

TEST_F(InterfaceTest, SlotsShowTheItemsAtTheScrollPosition) {
  AddSlotsAndScroll();
  THInterface& i = Build();
  i.SetItems(MakeItems(12));
  // Up is active at every position above 0. Down is active while the last slot stops short of the
  // last item: position 6 reaches 6 + 5 - 1 = 10, one below index 11, whereas 7 reaches 11 and
  // switches it off.
  const struct {
    int32_t scroll;
    std::vector<int32_t> shown;
    bool upActive;
    bool downActive;
  } cases[] = {
      {0, {0, 1, 2, 3, 4}, false, true},
      {5, {5, 6, 7, 8, 9}, true, true},
      // 10 + 5 - 1 >= 11: nothing more below.
      {10, {10, 11}, true, false},
      {7, {7, 8, 9, 10, 11}, true, false},
      {6, {6, 7, 8, 9, 10}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scroll);
    // The notified write alone moves the items and switches the scroll buttons; neither SetItems
    // nor Draw is called in between.
    panel.SetInt(InterfaceItemsScrollPosition, c.scroll, kSetNotify);
    EXPECT_EQ(ActiveItems(), c.shown);
    EXPECT_EQ(Active(i.GetScrollUpButton()->entity), c.upActive);
    EXPECT_EQ(Active(i.GetScrollDownButton()->entity), c.downActive);
  }
}

TEST_F(InterfaceTest, ScrollPositionsOutOfRangeAreWrittenBack) {
  AddSlotsAndScroll();
  THInterface& i = Build();
  // A written position is held between 0 and the last index, so with 12 items both 12 and 20
  // become 11. Without items the last index would be -1, and the position has to stay at 0
  // instead.
  const struct {
    int32_t items;
    int32_t written;
    int32_t kept;
  } cases[] = {{12, -3, 0}, {12, 20, 11}, {12, 12, 11}, {12, 11, 11}, {12, 4, 4}, {0, 3, 0}, {0, -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " items, " + std::to_string(c.written));
    // Put back to 0 silently, so that SetItems starts from a position that needs no correction and
    // only the notified write below is under test.
    panel.SetInt(InterfaceItemsScrollPosition, 0, kSetSilent);
    items.clear();
    i.SetItems(MakeItems(c.items));
    panel.SetInt(InterfaceItemsScrollPosition, c.written, kSetNotify);
    // The handler stores the corrected value in the row itself, which is why the field is read
    // back rather than the interface.
    EXPECT_EQ(panel.GetInt(InterfaceItemsScrollPosition), c.kept);
  }
}

TEST_F(InterfaceTest, SetItemsPullsTheScrollBackByWholeSteps) {
  AddSlotsAndScroll();
  THInterface& i = Build();
  // SetItems takes whole steps off a position beyond the last item until it is in range: with 7
  // items, 10 - 5 = 5, and 5 is not above 6. This differs from a written position, which goes
  // straight to the last index. A step of 0 or less could never bring the position into range, so
  // it is left alone.
  const struct {
    int32_t items;
    int32_t scroll;
    int32_t step;
    int32_t expected;
  } cases[] = {
      {7, 10, 5, 5},   // the Part's case
      {7, 3, 5, 3},    // in range: unchanged
      {2, 13, 5, 0},   // 13, 8, 3, -2: held at 0
      {3, 10, 0, 10},  // no step: left as it is
      {3, 10, -2, 10},
      {0, 10, 5, 0},   // no items
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " at " + std::to_string(c.scroll) + " step " + std::to_string(c.step));
    panel.SetInt(InterfaceScrollStepSize, c.step, kSetSilent);
    // Written silently, as a notified write would be corrected at once against the items of the
    // case before and SetItems would have nothing left to pull back.
    panel.SetInt(InterfaceItemsScrollPosition, c.scroll, kSetSilent);
    items.clear();
    i.SetItems(MakeItems(c.items));
    EXPECT_EQ(panel.GetInt(InterfaceItemsScrollPosition), c.expected);
    // Every item given gets an entry, whether or not a slot shows it.
    EXPECT_EQ(i.GetShownItems().size(), static_cast<size_t>(c.items));
  }
}

TEST_F(InterfaceTest, SetItemsKeepsTheItemsStillListedAndForgetsTheOthers) {
  AddSlotsAndScroll();
  THInterface& i = Build();
  TKesObjRefList first = MakeItems(3);
  i.SetItems(first);
  // Entities are noted before the second SetItems, since the entry of a dropped item is gone
  // afterwards.
  const TEntity kept = i.GetShownItems()[1]->entity;
  const TEntity dropped = i.GetShownItems()[0]->entity;
  TKesObjRefList second;
  // The second list turns the order round and leaves out item 0. Items 2 and 1 must follow the new
  // order, and item 1 must keep the entity it had rather than get a new one.
  second.PushBack(first.At(2), false);
  second.PushBack(first.At(1), false);
  // From here the log holds only what the change of lists causes.
  log.clear();
  i.SetItems(second);
  ASSERT_EQ(i.GetShownItems().size(), 2u);
  EXPECT_TRUE(i.GetShownItems()[0]->GetItem().Equals(first.At(2)));
  EXPECT_EQ(i.GetShownItems()[1]->entity, kept);
  EXPECT_EQ(i.FindEntity(first.At(1)), kept);
  EXPECT_EQ(i.FindEntity(first.At(0)), kNoEntity);
  // The dropped item let go of its entity while the id was still its own.
  EXPECT_NE(std::find(log.begin(), log.end(), "forget " + std::to_string(dropped) + " alive"), log.end());
  // New items fade with the interface and lie above the buttons.
  TKesObjRefList third = MakeItems(1);
  // The interface is set to 40 percent before the new item exists. The item's own row says 100, so
  // an alpha of 0.4 shows that a new item takes on the fade of its interface.
  i.SetVisibility(40, 0);
  i.SetItems(third);
  const TEntity added = i.GetShownItems()[0]->entity;
  EXPECT_FLOAT_EQ(GetEntityWorld().Get<RColor>(added).alpha, 0.4f);
  // Button depths count up from 0 to the number of buttons less one, here 6, so 10000 lies far
  // above them.
  EXPECT_FLOAT_EQ(GetEntityWorld().Get<EParent>(added).Depth, 10000.0f);
  EXPECT_EQ(GetEntityWorld().Get<EParent>(added).Parent, static_cast<int32_t>(i.entity));
}

TEST_F(InterfaceTest, MakingButtonsAndItemsLeavesTheCurrentParentAlone) {
  AddSlotsAndScroll();
  TEntityWorld& world = GetEntityWorld();
  const TEntity outer = world.CreateEntity();
  // The world gives the current parent to every entity created from now on. The interface needs
  // itself as parent for its children, so each of its ways to make children has to leave this
  // setting as it found it.
  world.SetCurrentParent(outer);
  THInterface& i = Build();
  EXPECT_EQ(world.GetCurrentParent(), outer);
  EXPECT_EQ(world.Get<EParent>(i.entity).Parent, static_cast<int32_t>(outer));
  i.SetItems(MakeItems(2));
  EXPECT_EQ(world.GetCurrentParent(), outer);
  AddButton(u"Door", eButtonActionArea, Square(100, 100, 10));
  // The third way to make children, after construction and SetItems: a button that arrives through
  // a change of the list.
  panel.NotifyFieldChanged(InterfaceButtons, TObjectId());
  EXPECT_EQ(world.GetCurrentParent(), outer);
  // A plain entity is the final proof. Had the interface left itself as the current parent, this
  // unrelated entity would have become its child.
  const TEntity later = world.CreateEntity();
  EXPECT_EQ(world.Get<EParent>(later).Parent, static_cast<int32_t>(outer));
  // The current parent is cleared before outer is destroyed, so no later entity is given a dead
  // parent. The children go first, then outer.
  world.SetCurrentParent(kNoEntity);
  built.reset();
  world.DestroyEntity(later);
  world.DestroyEntity(outer);
}

TEST_F(InterfaceTest, HitTestGivesTheItemThatDrawPlacesInTheSlot) {
  AddSlotsAndScroll();
  THInterface& i = Build();
  i.SetItems(MakeItems(12));
  // With 12 items, position 0 and position 3 fill all five slots, while 10 fills only the first
  // two with items 10 and 11.
  for (int32_t scroll : {0, 10, 3}) {
    SCOPED_TRACE(scroll);
    panel.SetInt(InterfaceItemsScrollPosition, scroll, kSetNotify);
    // Draw is what places the items on the slots, so it runs after each scroll and before the
    // positions are compared.
    i.Draw();
    PropagateEntityTransforms();
    for (size_t k = 0; k < slots.size(); ++k) {
      const TPoint centre(10 + 40 * static_cast<int32_t>(k) + 15, 25);
      const TEntity hit = i.GetEntityAt(centre);
      const int32_t index = scroll + static_cast<int32_t>(k);
      // At position 10 the third slot would show index 12, which does not exist. A hit there gives
      // the slot button itself, not an item.
      if (index < 12) {
        const TItem& item = *i.GetShownItems()[size_t(index)];
        EXPECT_EQ(hit, item.entity) << "slot " << k;
        // Draw centred this very item on this very slot.
        EXPECT_EQ(item.GetPosition(), centre) << "slot " << k;
        EXPECT_EQ(i.GetSlotOfItem(item.entity), i.GetSlotButtons()[k]->entity);
      } else {
        EXPECT_EQ(hit, i.GetSlotButtons()[k]->entity) << "empty slot " << k;
      }
    }
    // An item scrolled out of view has no slot; outside every area nothing.
    if (scroll > 0) {
      // Item 0 is out of view at both positions above 0, 10 and 3.
      EXPECT_EQ(i.GetSlotOfItem(i.GetShownItems()[0]->entity), kNoEntity);
    }
    // The slots end at x = 200 and the scroll buttons at y = 80, so this point lies outside every
    // area.
    EXPECT_EQ(i.GetEntityAt(TPoint(300, 200)), kNoEntity);
  }
  // A slot made inactive by its condition is skipped by both counts.
  TKesObjRef off = db.Make(table::Conditions, u"Off");
  off.SetBool(ConditionIsVariable, true, kSetSilent);
  off.SetBool(ConditionValue, false, kSetSilent);
  slots[1].SetLinkValue(ButtonCondition, off.GetId(), true);
  panel.SetInt(InterfaceItemsScrollPosition, 0, kSetNotify);
  // The slots are filled again from those that are still active: 5 - 1 = 4 remain, namely slots 0,
  // 2, 3 and 4.
  i.UpdateButtons(false);
  EXPECT_EQ(i.GetVisibleSlots(), 4);
  i.Draw();
  // Item 1 moves on to slot 2, the next active one, around x = 105. The old place of slot 1 at x =
  // 65 hits neither an item nor the inactive button. Hit test, Draw and GetSlotOfItem must count
  // slots alike, or a click would reach the wrong item.
  EXPECT_EQ(i.GetEntityAt(TPoint(10 + 40 * 2 + 15, 25)), i.GetShownItems()[1]->entity);
  EXPECT_EQ(i.GetEntityAt(TPoint(10 + 40 * 1 + 15, 25)), kNoEntity);
  EXPECT_EQ(i.GetSlotOfItem(i.GetShownItems()[1]->entity), i.GetSlotButtons()[2]->entity);
}

TEST_F(InterfaceTest, HiddenInterfacesDeactivateEverythingAndHitNothing) {
  AddSlotsAndScroll();
  THInterface& i = Build();
  i.SetItems(MakeItems(3));
  log.clear();
  panel.SetBool(InterfaceVisible, false, kSetNotify);
  EXPECT_FALSE(i.IsVisible());
  for (const auto& b : i.GetAllButtons()) EXPECT_FALSE(Active(b->entity));
  EXPECT_TRUE(ActiveItems().empty());
  // The point is the middle of the first slot, which hits something as long as the interface is
  // visible, as the last check of this test shows.
  EXPECT_EQ(i.GetEntityAt(TPoint(25, 25)), kNoEntity);
  EXPECT_FALSE(i.ContainsPoint(TPoint(25, 25)));
  // Hiding also asks the game control to place the interfaces, with a log entry that differs from
  // the plain "place interfaces" of the placement fields.
  EXPECT_NE(std::find(log.begin(), log.end(), "place interfaces dragging"), log.end());
  panel.SetBool(InterfaceVisible, true, kSetNotify);
  // The items were kept while hidden: nobody calls SetItems again, and all three are back in their
  // slots.
  EXPECT_EQ(ActiveItems(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_NE(i.GetEntityAt(TPoint(25, 25)), kNoEntity);
}

TEST_F(InterfaceTest, HideDeactivatesAndStopsAnimationsRestartBringsThemBack) {
  AddSlotsAndScroll();
  TKesObjRef spin = db.Make(table::Animations, u"Spin");
  // Linked before Build, so the slot's animation is already running once the interface is
  // constructed.
  slots[0].SetLinkValue(ButtonAnimation, spin.GetId(), false);
  THInterface& i = Build();
  i.SetItems(MakeItems(2));
  TButton* animated = i.GetSlotButtons()[0];
  ASSERT_NE(animated->MainAnimation, nullptr);
  log.clear();
  // Hide switches the children off but is not lasting: a plain UpdateButtons undoes it, without a
  // write to the visible field.
  i.Hide();
  EXPECT_EQ(animated->MainAnimation, nullptr);
  // The animation is let go while the button's entity still exists; the button itself lives on and
  // can start a new one.
  EXPECT_NE(std::find(log.begin(), log.end(), "release " + std::to_string(animated->entity) + " alive"), log.end());
  for (const auto& b : i.GetAllButtons()) EXPECT_FALSE(Active(b->entity));
  EXPECT_TRUE(ActiveItems().empty());
  // UpdateButtons brings the buttons back, and with them the animation.
  i.UpdateButtons(false);
  EXPECT_TRUE(Active(animated->entity));
  EXPECT_NE(animated->MainAnimation, nullptr);
  EXPECT_EQ(ActiveItems(), (std::vector<int32_t>{0, 1}));
}

TEST_F(InterfaceTest, FadesRunFromSetVisibilityAndReachEveryChild) {
  AddSlotsAndScroll();
  THInterface& i = Build();
  i.SetItems(MakeItems(2));
  i.SetVisibility(0, 1000);
  EXPECT_EQ(i.GetTargetVisibility(), 0);
  // The fade runs evenly from 100 to 0 over 1000 ticks, so the alpha is 1 - elapsed / 1000: 0.75
  // after 250 and 0.001 after 999. Past the end, at 5000, it stays at 0 and does not run below it.
  const struct {
    uint64_t elapsed;
    float alpha;
  } steps[] = {{0, 1.0f}, {250, 0.75f}, {500, 0.5f}, {999, 0.001f}, {1000, 0.0f}, {5000, 0.0f}};
  const uint64_t start = fakeNow;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.elapsed);
    // The time is set from the start, not added up, and has no effect until UpdateFade reads the
    // clock.
    fakeNow = start + s.elapsed;
    i.UpdateFade();
    EXPECT_NEAR(i.GetAlpha(), s.alpha, 1e-4);
  }
  // A duration of 0 applies at once, without dividing by it.
  i.SetVisibility(60, 0);
  // The value must reach the interface, its buttons and its items alike, each of which carries an
  // alpha of its own.
  EXPECT_FLOAT_EQ(i.GetAlpha(), 0.6f);
  EXPECT_FLOAT_EQ(GetEntityWorld().Get<RColor>(i.GetAllButtons()[0]->entity).alpha, 0.6f);
  EXPECT_FLOAT_EQ(GetEntityWorld().Get<RColor>(i.GetShownItems()[1]->entity).alpha, 0.6f);
  // The fields start fades through the handler.
  panel.SetInt(InterfaceTimeToDestVisibility, 400, kSetSilent);
  panel.SetInt(InterfaceDestVisibility, 100, kSetNotify);
  fakeNow += 200;
  i.UpdateFade();
  // Half of the 400 ticks have passed on the way from 60 to 100, which gives 80 percent.
  EXPECT_NEAR(i.GetAlpha(), 0.8f, 1e-4);
  // Written while that fade is only half done: the new value applies at once, without waiting for
  // the fade or for UpdateFade.
  panel.SetInt(InterfaceVisibility, 10, kSetNotify);
  EXPECT_FLOAT_EQ(i.GetAlpha(), 0.1f);
}

TEST_F(InterfaceTest, ShowAppliesTheStoredVisibilityThenFadesToTheDestination) {
  AddSlotsAndScroll();
  panel.SetInt(InterfaceVisibility, 20, kSetSilent);
  panel.SetInt(InterfaceDestVisibility, 100, kSetSilent);
  panel.SetInt(InterfaceTimeToDestVisibility, 800, kSetSilent);
  THInterface& i = Build();
  log.clear();
  i.Show();
  // The clock has not moved since Show, so this is still the stored 20 percent, although the
  // target is already 100.
  EXPECT_FLOAT_EQ(i.GetAlpha(), 0.2f);
  EXPECT_EQ(i.GetTargetVisibility(), 100);
  fakeNow += 400;
  i.UpdateFade();
  // Half of the 800 ticks: 20 + 80 / 2 = 60 percent.
  EXPECT_NEAR(i.GetAlpha(), 0.6f, 1e-4);
  // Every button's running animations are attached again.
  size_t attached = 0;
  // Searching backwards from position 0 can only match at the start of the line, so this counts
  // the lines that begin with "attach ". No items were set, so the seven buttons are the only ones
  // expected to add to it.
  for (const auto& line : log) attached += line.rfind("attach ", 0) == 0;
  EXPECT_EQ(attached, i.GetAllButtons().size());
}

TEST_F(InterfaceTest, TheActiveCommandSelectsItsButtonAndTheGame) {
  TKesObjRef look = AddButton(u"Look", eButtonCommand, Square(10, 10, 20));
  TKesObjRef use = AddButton(u"Use", eButtonCommand, Square(40, 10, 20));
  // Without a standard command the first one listed, Look, would become active. Naming the second
  // shows that the link takes precedence.
  panel.SetLink(InterfaceStandardCommand, use, false);
  THInterface& i = Build();
  EXPECT_TRUE(panel.GetLink(InterfaceActiveCommand).Equals(use));
  TButton* lookButton = i.FindButton(look);
  TButton* useButton = i.FindButton(use);
  // Tells the state of a button by the address its sprite component points to, one of the button's
  // two pictures.
  auto picture = [](TButton* b) { return GetEntityWorld().Get<RSprite>(b->entity).picture; };
  EXPECT_EQ(picture(useButton), &useButton->ActivePicture);
  EXPECT_EQ(picture(lookButton), &lookButton->InactivePicture);
  // The field selects the button and tells the game and the character.
  panel.SetLink(InterfaceActiveCommand, look, true);
  EXPECT_EQ(i.GetActiveCommandButton(), lookButton);
  EXPECT_TRUE(i.GetActiveCommandObject().Equals(look));
  EXPECT_EQ(picture(lookButton), &lookButton->ActivePicture);
  EXPECT_EQ(picture(useButton), &useButton->InactivePicture);
  EXPECT_TRUE(db.GetGameObject().GetLink(GameActiveCommand).Equals(look));
  EXPECT_TRUE(hero.GetLink(CharacterActiveCommand).Equals(look));
  // A command whose condition fails hands over to the next one.
  TKesObjRef off = db.Make(table::Conditions, u"Off");
  off.SetBool(ConditionIsVariable, true, kSetSilent);
  // The condition holds when it is linked, so Look stays the active command. Only the notified
  // change to false below takes it away.
  off.SetBool(ConditionValue, true, kSetSilent);
  look.SetLinkValue(ButtonCondition, off.GetId(), true);
  off.SetBool(ConditionValue, false, kSetNotify);
  // The choice is written back to the panel's field, so the row and the interface's own active
  // button agree.
  EXPECT_TRUE(panel.GetLink(InterfaceActiveCommand).Equals(use));
  EXPECT_EQ(i.GetActiveCommandButton(), useButton);
  // ResetActiveCommand goes back to the standard command.
  panel.SetLink(InterfaceActiveCommand, look, true);
  i.ResetActiveCommand();
  EXPECT_TRUE(panel.GetLink(InterfaceActiveCommand).Equals(use));
}

TEST_F(InterfaceTest, ButtonListChangesAddAndRemoveButtons) {
  AddSlotsAndScroll();
  TKesObjRef look = AddButton(u"Look", eButtonCommand, Square(200, 10, 20));
  THInterface& i = Build();
  // Five slots, two scroll buttons and Look.
  ASSERT_EQ(i.GetAllButtons().size(), 8u);
  TKesObjRef door = AddButton(u"Door", eButtonActionArea, Square(100, 100, 10));
  TKesObjRef extra = AddButton(u"Extra", eButtonCommand, Square(130, 100, 10));
  // One notification covers both new rows: the interface compares the list with the buttons it has
  // and makes those it lacks.
  panel.NotifyFieldChanged(InterfaceButtons, TObjectId());
  ASSERT_EQ(i.GetAllButtons().size(), 10u);
  // Either is an action-area button from now on, even the wrong type.
  ASSERT_EQ(i.GetActionAreaButtons().size(), 2u);
  EXPECT_NE(i.FindEntity(door), kNoEntity);
  EXPECT_EQ(i.FindEntity(door), i.FindButton(door)->entity);
  // AllButtons is in the buttons' order.
  for (size_t k = 1; k < i.GetAllButtons().size(); ++k)
    EXPECT_LT(i.GetAllButtons()[k - 1]->button.GetOrder(), i.GetAllButtons()[k]->button.GetOrder());
  // Removing the active command and a scroll button leaves no dangling role.
  ASSERT_EQ(i.GetActiveCommandButton(), i.FindButton(look));
  // The first removal is silent and the second notifies, so both buttons have to go in a single
  // pass over the list, 10 - 2 = 8.
  ASSERT_TRUE(panel.RemoveLinkTo(InterfaceButtons, look.GetId(), false));
  ASSERT_TRUE(panel.RemoveLinkTo(InterfaceButtons, up.GetId(), true));
  EXPECT_EQ(i.GetAllButtons().size(), 8u);
  EXPECT_EQ(i.FindButton(look), nullptr);
  // The interface keeps pointers to the buttons in these roles. They must be cleared when a button
  // is destroyed, or the next use would reach freed memory.
  EXPECT_EQ(i.GetActiveCommandButton(), nullptr);
  EXPECT_EQ(i.GetScrollUpButton(), nullptr);
  // Extra has the command type, yet it was filed under the action areas when it was added later.
  // With Look gone, no command is left.
  EXPECT_TRUE(i.GetCommandButtons().empty());
  // After the removals every remaining button must still be found by its row, so the lookup and
  // the list agree.
  for (size_t k = 0; k < i.GetAllButtons().size(); ++k)
    EXPECT_EQ(i.FindButton(i.GetAllButtons()[k]->button), i.GetAllButtons()[k].get());
}

TEST_F(InterfaceTest, BorderBoundsAndContainsPoint) {
  AddSlotsAndScroll();
  // A triangle over 100 x 50: the lower-left half is inside.
  panel.SetPoints(InterfaceBorder, {TPoint(0, 0), TPoint(0, 50), TPoint(100, 50)}, kSetSilent);
  THInterface& i = Build();
  // Bounds count both edge pixels.
  EXPECT_EQ(i.GetBorderWidth(), 101);
  EXPECT_EQ(i.GetBorderHeight(), 51);
  // The border is given relative to the interface, so a point is tested after this position is
  // taken off it.
  i.SetPosition(TPoint(200, 100));
  // The slanted edge follows y = x / 2. (210, 140) becomes (10, 40), below the edge at 5, so
  // inside; (290, 105) becomes (90, 5), above it at 45, so outside. The next two leave the bounds
  // with x = -50 and y = 70. (5, 40) would be inside an interface that had not been moved.
  const struct {
    TPoint p;
    bool inside;
  } cases[] = {{{210, 140}, true}, {{290, 105}, false}, {{150, 140}, false}, {{210, 170}, false}, {{5, 40}, false}};
  for (const auto& c : cases) EXPECT_EQ(i.ContainsPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
  // The border follows its field.
  panel.SetPoints(InterfaceBorder, Square(0, 0, 300), kSetNotify);
  EXPECT_EQ(i.GetBorderWidth(), 301);
  // The position is kept when the border changes: the point becomes (250, 250), inside the new
  // square of 300.
  EXPECT_TRUE(i.ContainsPoint(TPoint(450, 350)));
}

TEST_F(InterfaceTest, PlacementFieldsAskTheGameControl) {
  // The interface is built only so that something reacts to the panel's fields.
  THInterface& i = Build();
  (void)i;
  for (int32_t field : {InterfaceOffset, InterfaceDisplacement, InterfaceSize}) {
    log.clear();
    // No value is changed; the notification alone has to lead to one request for placement, and
    // the comparison with the full log rules out a second one.
    panel.NotifyFieldChanged(field, TObjectId());
    EXPECT_EQ(log, std::vector<std::string>{"place interfaces"}) << field;
  }
}

TEST_F(InterfaceTest, DestructionReleasesChildrenBeforeTheInterfaceEntity) {
  AddSlotsAndScroll();
  THInterface& i = Build();
  i.SetItems(MakeItems(2));
  const TEntity own = i.entity;
  // The ids are collected beforehand, because the buttons and items that hold them are gone after
  // the reset.
  std::vector<TEntity> children;
  for (const auto& b : i.GetAllButtons()) children.push_back(b->entity);
  for (const auto& item : i.GetShownItems()) children.push_back(item->entity);
  log.clear();
  built.reset();
  for (TEntity e : children) {
    // Each child must be forgotten while its entity still exists. The test leaves the order among
    // the children open and asks only that each one was forgotten alive and is gone at the end.
    EXPECT_NE(std::find(log.begin(), log.end(), "forget " + std::to_string(e) + " alive"), log.end()) << e;
    EXPECT_FALSE(GetEntityWorld().IsAlive(e));
  }
  EXPECT_FALSE(GetEntityWorld().IsAlive(own));
}

}  // namespace

}  // namespace interface_test
