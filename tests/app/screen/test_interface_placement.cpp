// Interface placement over real runtime interfaces (their size from a
// border polygon) with the scene library's recording stand-ins: each
// displacement and what it leaves of the free area, hidden interfaces, the
// free interface held inside the screen, the menu, the active set of the
// current character and its active command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/screen/interface_placement.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "scene/entities/entity_components.h"
#include "scene/interfaces/button.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/scene_item.h"
#include "scene/support/recording_manager.h"
#include "scene/support/scene_fakes.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"

namespace interface_placement_test {

using namespace schema::id;
namespace table = schema::table;

namespace {

// Records the changed field ids in order. Comparing the whole vector therefore proves both which
// field was written and that it was written just once.
class Listener : public TEventHandlerInterface {
 public:
  void OnFieldChanged(int32_t fieldId, TKestraluneObject*) override { fields.push_back(fieldId); }
  std::vector<int32_t> fields;
};

// Tests place real interfaces on a screen of 640 x 480, from which the expected coordinates
// follow. Some tests run TearDown and SetUp again between cases, which renews the interfaces and
// the manager but not db, fakes and state.
class InterfacePlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = new TRecordingDevice();
    ASSERT_TRUE(scenetest::StartRecordingManager(device, manager));
    fakes.game.game = db.GetGameObject();
    character = db.Make(table::Characters, u"Hero", TKesObjRef(), GameCharacterLinks);
    state.game = db.GetGameObject();
    state.character = character;
    // The state points at the fixture's vectors, so a test may change a list afterwards without
    // setting the state again.
    state.characterInterfaces = &characterList;
    state.activeInterfaces = &active;
    state.resolution = TPoint(640, 480);
  }
  // The two lists hold plain pointers into interfaces, so they are emptied before the interfaces
  // are destroyed, and those go before the manager stops.
  void TearDown() override {
    characterList.clear();
    active.clear();
    interfaces.clear();
    scenetest::StopRecordingManager(manager);
  }

  // A visible interface of w x h (its border polygon) with one command button.
  TGInterface* Make(int32_t displacement, int32_t size, int32_t w, int32_t h, TPoint offset = TPoint(0, 0),
                    bool showAlways = false) {
    // The letter comes from the number of interfaces so far: ia, ib, ic. The count starts again at
    // ia after TearDown.
    const std::u16string name = u"i" + std::u16string(1, static_cast<char16_t>(u'a' + interfaces.size()));
    TKesObjRef object = db.Make(table::Interfaces, name.c_str(), TKesObjRef(), GameInterfaces);
    object.SetInt(InterfaceDisplacement, displacement, kSetSilent);
    object.SetInt(InterfaceSize, size, kSetSilent);
    object.SetPoint(InterfaceOffset, offset, kSetSilent);
    object.SetBool(InterfaceVisible, true, kSetSilent);
    object.SetBool(InterfaceShowAlways, showAlways, kSetSilent);
    // Bounds count both edge pixels.
    TPointList border;
    border.push_back(TPoint(0, 0));
    // For w = 100 the corners lie at x = 0 and x = 99, which counts as 99 - 0 + 1 = 100 pixels.
    border.push_back(TPoint(w - 1, 0));
    border.push_back(TPoint(w - 1, h - 1));
    border.push_back(TPoint(0, h - 1));
    object.SetPoints(InterfaceBorder, border, kSetSilent);
    TKesObjRef button = db.Make(table::Buttons, (name + u"-use").c_str(), object, InterfaceButtons);
    button.SetInt(ButtonType, 3, kSetSilent);
    // Built after its fields, border and button are set, since those were written silently and an
    // interface built earlier would not be told of them.
    interfaces.push_back(std::make_unique<THInterface>(object));
    // Checked here because the expected places in the tests rest on these sizes.
    EXPECT_EQ(interfaces.back()->GetBorderWidth(), w);
    EXPECT_EQ(interfaces.back()->GetBorderHeight(), h);
    return interfaces.back().get();
  }
  // Gives both lists the same interfaces in the same order; the order counts, because an earlier
  // interface takes its space first.
  void Activate(std::vector<TGInterface*> list) {
    characterList = list;
    active = list;
  }
  static TKesObjRef Obj(const TGInterface* i) { return i->GetInterface(); }
  // Transforms the origin as a homogeneous point. The 1 in the third place lets the translation
  // take effect, so the result is where the entity was moved to.
  static TPoint TransformOrigin(const TGInterface* i) {
    const RTransform& t = GetEntityWorld().Get<RTransform>(i->entity);
    const TVector3 v = TMatrix3::Transform(t.matrix, TVector3(0, 0, 1));
    return TPoint(static_cast<int32_t>(v.x), static_cast<int32_t>(v.y));
  }
  // Looks at the first button, so the interface needs at least one; Make adds one.
  static bool ButtonShown(const TGInterface* i) {
    return GetEntityWorld().Has<EActive>(i->GetAllButtons().front()->entity);
  }

  TRecordingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  gametest::TGameDb db;
  std::vector<std::string> log;
  // Takes the address of log, which is therefore declared before it.
  scenetest::TInstalledFakes fakes{&log};
  TKesObjRef character;
  // Owns the interfaces; characterList and active merely refer to them.
  std::vector<std::unique_ptr<THInterface>> interfaces;
  std::vector<TGInterface*> characterList, active;
  TInterfacePlacementState state;
};

// Each displacement with three followers that show the free area it leaves:
// a left one (x = left), a top one (y = top) and a bottom one of height 10
// (y = bottom - 10).
TEST_F(InterfacePlacementTest, EachDisplacementAndTheFreeAreaItLeaves) {
  // Size 0 reserves the interface's own extent, another size replaces it: top with 60 puts the
  // next top at y = 60, not 40. Bottom with height 80 and size 100 stands at 480 - 80 = 400 and
  // leaves the area ending at 380, so the follower of height 10 stands at 370. Right, absolute,
  // free and unknown reserve nothing.
  const struct {
    const char* what;
    int32_t displacement, size, w, h;
    TPoint offset, current;
    TPoint expected, left, top, bottom;
  } cases[] = {
      {"top", 0, 0, 100, 40, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 40}, {0, 470}},
      {"top reserving its size", 0, 60, 100, 40, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 60}, {0, 470}},
      {"bottom", 1, 0, 100, 40, {0, 0}, {0, 0}, {0, 440}, {0, 0}, {0, 0}, {0, 430}},
      // 80 pixels above the bottom, 100 reserved.
      {"bottom reserving its size", 1, 100, 100, 80, {0, 0}, {0, 0}, {0, 400}, {0, 0}, {0, 0}, {0, 370}},
      {"left", 2, 0, 100, 40, {0, 0}, {0, 0}, {0, 0}, {100, 0}, {0, 0}, {0, 470}},
      {"left reserving its size", 2, 30, 100, 40, {0, 0}, {0, 0}, {0, 0}, {30, 0}, {0, 0}, {0, 470}},
      {"right stands at its offset", 3, 0, 100, 40, {540, 100}, {0, 0}, {540, 100}, {0, 0}, {0, 0}, {0, 470}},
      {"absolute", 4, 0, 100, 40, {200, 150}, {0, 0}, {200, 150}, {0, 0}, {0, 0}, {0, 470}},
      {"free keeps its place", 5, 0, 100, 40, {7, 7}, {300, 200}, {300, 200}, {0, 0}, {0, 0}, {0, 470}},
      {"unknown", 9, 0, 100, 40, {200, 150}, {300, 200}, {0, 0}, {0, 0}, {0, 0}, {0, 470}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh interfaces for each case, so that no place or list entry carries over from the case
    // before.
    TearDown();
    SetUp();
    TGInterface* first = Make(c.displacement, c.size, c.w, c.h, c.offset);
    // A place set beforehand shows which displacements keep it: free stays at (300, 200), while
    // the unknown one goes to (0, 0).
    first->SetPosition(c.current);
    TGInterface* left = Make(2, 0, 10, 10);
    TGInterface* top = Make(0, 0, 10, 10);
    TGInterface* bottom = Make(1, 0, 10, 10);
    // The tested interface comes first, so the three after it see the area it leaves. The left one
    // reserves width, yet top and bottom stay at x = 0: the reserved edges do not shift the other
    // direction.
    Activate({first, left, top, bottom});
    Listener listener;
    // Attached after the preparation, so that just the write made by the placement is recorded,
    // and removed before the listener leaves its scope.
    Obj(first).AddListener(&listener);
    PlaceInterfaces(state, false, nullptr);
    Obj(first).RemoveListener(&listener);
    EXPECT_EQ(first->GetPosition(), c.expected);
    EXPECT_EQ(first->GetInterface().GetPoint(InterfacePosition), c.expected);
    // One notification is expected even where the place stays the same, as for the free interface.
    EXPECT_EQ(listener.fields, std::vector<int32_t>{InterfacePosition}) << "written with notification";
    EXPECT_EQ(TransformOrigin(first), c.expected) << "the entity is translated";
    EXPECT_EQ(left->GetPosition(), c.left);
    EXPECT_EQ(top->GetPosition(), c.top);
    EXPECT_EQ(bottom->GetPosition(), c.bottom);
  }
}

// A dragged interface stands at the mouse minus its offset, then is held within 0 to 640 - 100 =
// 540 in x and 0 to 480 - 40 = 440 in y. The mouse at (200, 470) gives (190, 465), held to (190,
// 440).
TEST_F(InterfacePlacementTest, FreeInterfaceFollowsTheMouseInsideTheScreen) {
  const struct {
    const char* what;
    TPoint mouse, expected;
  } cases[] = {
      {"inside", {200, 100}, {190, 95}},
      {"past the left edge", {-50, 100}, {0, 95}},
      {"past the right edge", {700, 100}, {540, 95}},
      {"past the top edge", {200, -30}, {190, 0}},
      {"past the bottom edge", {200, 470}, {190, 440}},
      {"past a corner", {900, 900}, {540, 440}},
  };
  TGInterface* free = Make(5, 0, 100, 40, TPoint(10, 5));
  TGInterface* other = Make(5, 0, 100, 40);
  Activate({free, other});
  // Lies inside the screen, so holding it in does not move it and a change could come only from
  // the mouse.
  other->SetPosition(TPoint(20, 30));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state.mouse = c.mouse;
    PlaceInterfaces(state, true, free);
    EXPECT_EQ(free->GetPosition(), c.expected);
    EXPECT_EQ(other->GetPosition(), TPoint(20, 30)) << "only the dragged one follows";
  }
  // Not dragging: the mouse is not followed, an outside place is held in.
  free->SetPosition(TPoint(-20, 1000));
  state.mouse = TPoint(300, 300);
  PlaceInterfaces(state, false, free);
  EXPECT_EQ(free->GetPosition(), TPoint(0, 440));
}

// Two top interfaces compete for the upper edge. Shown, the first takes 40 pixels and the second
// stands at y = 40; with the game flag set, the first is skipped and the second moves up to 0.
TEST_F(InterfacePlacementTest, HiddenInterfacesAndShowAlways) {
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "GameHideInterfaces" : "shown");
    TearDown();
    SetUp();
    TGInterface* plain = Make(0, 0, 100, 40);
    TGInterface* always = Make(0, 0, 100, 40, TPoint(0, 0), true);
    // A place that the placement would not choose, so an untouched interface can be told from a
    // placed one.
    plain->SetPosition(TPoint(5, 5));
    Activate({plain, always});
    // Written in both passes, because db is not renewed by SetUp.
    db.GetGameObject().SetBool(GameHideInterfaces, hide, kSetSilent);
    PlaceInterfaces(state, false, nullptr);
    EXPECT_EQ(plain->GetPosition(), hide ? TPoint(5, 5) : TPoint(0, 0)) << "left where it was";
    EXPECT_EQ(always->GetPosition(), hide ? TPoint(0, 0) : TPoint(0, 40)) << "the hidden one reserves nothing";
  }
}

// An invisible interface and one without an object are skipped one by one, while a menu scene or a
// dragged interface outside the active set stops the whole placement.
TEST_F(InterfacePlacementTest, WhatIsNotPlaced) {
  TGInterface* invisible = Make(0, 0, 100, 40);
  TGInterface* shown = Make(0, 0, 100, 40);
  auto empty = std::make_unique<TGInterface>(TKesObjRef());
  // Set with notification, so that the existing interface hears of it; the assertion after it
  // makes sure that it did.
  Obj(invisible).SetBool(InterfaceVisible, false, kSetNotify);
  ASSERT_FALSE(invisible->IsVisible());
  invisible->SetPosition(TPoint(3, 3));
  empty->SetPosition(TPoint(4, 4));
  Activate({invisible, empty.get(), shown});
  PlaceInterfaces(state, false, nullptr);
  EXPECT_EQ(invisible->GetPosition(), TPoint(3, 3));
  EXPECT_EQ(empty->GetPosition(), TPoint(4, 4));
  // It comes last in the list, so space reserved by the invisible one would have pushed it down to
  // y = 40.
  EXPECT_EQ(shown->GetPosition(), TPoint(0, 0)) << "neither reserved space";

  // A menu scene: nothing is moved; a dragged interface that is not active
  // stops placement too.
  TGInterface* outsider = Make(0, 0, 10, 10);
  // Marks a place away from (0, 0), where a placement would put it.
  shown->SetPosition(TPoint(9, 9));
  state.menuShown = true;
  PlaceInterfaces(state, false, nullptr);
  EXPECT_EQ(shown->GetPosition(), TPoint(9, 9));
  state.menuShown = false;
  // Passing outsider stops placement even though the dragging flag is false.
  PlaceInterfaces(state, false, outsider);
  EXPECT_EQ(shown->GetPosition(), TPoint(9, 9));
  // The same call with an active interface does place it, which shows that membership in the
  // active set made the difference.
  PlaceInterfaces(state, false, shown);
  EXPECT_EQ(shown->GetPosition(), TPoint(0, 0));
  // The local interface empty is still listed, so the lists are cleared before it is destroyed.
  characterList.clear();
  active.clear();
  empty.reset();
}

// The items of the current character are handed to the interfaces in its list, in their own order;
// an interface outside that list gets none.
TEST_F(InterfacePlacementTest, TheCharactersItemsGoToItsInterfacesFirst) {
  TGInterface* own = Make(0, 0, 100, 40);
  TGInterface* foreign = Make(0, 0, 100, 40);
  TKesObjRefList items;
  for (const char16_t* name : {u"key", u"coin"}) {
    TKesObjRef item = db.Make(table::Objects, name);
    item.SetBool(ObjectIsItem, true, kSetSilent);
    items.PushBack(item, false);
  }
  character.SetLinks(CharacterItems, items, false);
  characterList = {own};
  active = {own};
  state.menuShown = true;  // the items come before the menu check
  PlaceInterfaces(state, false, nullptr);
  // Asserted, because the next two checks index the list.
  ASSERT_EQ(own->GetShownItems().size(), 2u);
  EXPECT_TRUE(own->GetShownItems()[0]->GetItem().Equals(items.At(0)));
  EXPECT_TRUE(own->GetShownItems()[1]->GetItem().Equals(items.At(1)));
  EXPECT_TRUE(foreign->GetShownItems().empty());
}

// One interface leaves, one enters and one stays: a must be hidden, c shown, and the result takes
// the order of the new list, not of the old set.
TEST_F(InterfacePlacementTest, RebuildFollowsTheCharactersList) {
  TGInterface* a = Make(0, 0, 100, 40);
  TGInterface* b = Make(0, 0, 100, 40);
  TGInterface* c = Make(0, 0, 100, 40);
  active = {a, b};
  a->UpdateButtons(false);
  ASSERT_TRUE(ButtonShown(a));
  // Hidden first, so that its button showing afterwards has to come from the rebuild.
  c->Hide();
  ASSERT_FALSE(ButtonShown(c));
  characterList = {c, b};
  RebuildActiveInterfaces(&characterList, active);
  EXPECT_EQ(active, (std::vector<TGInterface*>{c, b})) << "in the character's order";
  EXPECT_FALSE(ButtonShown(a)) << "the interface that left is hidden";
  EXPECT_TRUE(ButtonShown(c)) << "buttons evaluated again";
  EXPECT_TRUE(ButtonShown(b));
  // No current character: every active interface goes.
  RebuildActiveInterfaces(nullptr, active);
  EXPECT_TRUE(active.empty());
  EXPECT_FALSE(ButtonShown(b));
  EXPECT_FALSE(ButtonShown(c));
}

// The command travels in two steps: one call passes it from the interface to the character, and
// the next, finding it there already, passes it on to the game. In the list order first comes
// before second, so look wins over other.
TEST_F(InterfacePlacementTest, ActiveCommandFromTheFirstInterfaceThatHasOne) {
  TGInterface* none = Make(0, 0, 10, 10);
  TGInterface* first = Make(0, 0, 10, 10);
  TGInterface* second = Make(0, 0, 10, 10);
  // Cleared explicitly, so the search has to go past this interface.
  Obj(none).SetLink(InterfaceActiveCommand, TKesObjRef(), false);
  const TKesObjRef look = first->GetAllButtons().front()->button;
  const TKesObjRef other = second->GetAllButtons().front()->button;
  Obj(first).SetLink(InterfaceActiveCommand, look, false);
  Obj(second).SetLink(InterfaceActiveCommand, other, false);
  TKesObjRef game = db.GetGameObject();
  characterList = {none, first, second};

  // Not the character's yet: the character takes it, the game keeps its own.
  game.SetLink(GameActiveCommand, other, false);
  character.SetLink(CharacterActiveCommand, TKesObjRef(), false);
  Listener listener;
  character.AddListener(&listener);
  // Just the character's field may change in this call; the listener confirms a single write.
  UpdateActiveCommand(game, character, &characterList);
  character.RemoveListener(&listener);
  EXPECT_TRUE(character.GetLink(CharacterActiveCommand).Equals(look));
  EXPECT_TRUE(game.GetLink(GameActiveCommand).Equals(other));
  EXPECT_EQ(listener.fields, std::vector<int32_t>{CharacterActiveCommand});

  // The character's already: the game takes it.
  UpdateActiveCommand(game, character, &characterList);
  EXPECT_TRUE(game.GetLink(GameActiveCommand).Equals(look));

  // No interface with a command, or no current character: nothing.
  game.SetLink(GameActiveCommand, other, false);
  characterList = {none};
  UpdateActiveCommand(game, character, &characterList);
  EXPECT_TRUE(game.GetLink(GameActiveCommand).Equals(other));
  // With a usable command in the list again, only the empty character or the null list can stop
  // the two calls below.
  characterList = {first};
  UpdateActiveCommand(game, TKesObjRef(), &characterList);
  UpdateActiveCommand(game, character, nullptr);
  EXPECT_TRUE(game.GetLink(GameActiveCommand).Equals(other));
  EXPECT_TRUE(character.GetLink(CharacterActiveCommand).Equals(look));
}

}  // namespace

}  // namespace interface_placement_test
