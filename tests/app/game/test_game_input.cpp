// The game control's input: mouse codes, the mouse slots, keys, bindings,
// controller events and the script handler lists.
#include <gtest/gtest.h>

#include "app/support/game_control_fixture.h"
#include "app/support/game_objects_fixture.h"
#include "foundation/text/text_convert.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_api.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/support/font_config.h"
#include "render/vector_math.h"
#include "runtime/actions/running_actions.h"
#include "runtime/characters/character.h"
#include "runtime/characters/character_services.h"
#include "runtime/interaction/interaction_state.h"
#include "scene/entities/entity_components.h"
#include "scene/interfaces/text_scroll_pane.h"
#include "scene/scenes/scene.h"
#include "schema/texts.h"
#include "support/log_capture.h"

namespace game_input_test {

using namespace apptest;

namespace {

// Gives each test a game with a room, a door in it and a hero who is the current character, with
// the control's services installed. Tests send mouse codes or keys to the control and then read
// the marks it left, the running actions or the game's fields. The running actions are shared by
// the whole process, so TearDown empties them.
class InputTest : public GameControlTest {
 public:
  void SetUp() override {
    GameControlTest::SetUp();
    InstallGameControlServices(*control);
    room = Make(table::Scenes, Game(), GameSceneLinks, u"Room");
    door = Make(table::Objects, room, SceneObjects, u"Door");
    hero = Make(table::Characters, Game(), GameCharacterLinks, u"Hero");
    // The hero's links have to be set before CreateCharacters below, which makes the runtime
    // characters; tests then reach the hero through GetCurrentCharacter.
    hero.SetLink(CharacterStartObject, door, false);
    Game().SetLink(GameFirstCharacter, hero, false);
    ASSERT_TRUE(control->CreateCharacters());
    control->cursorShown = true;
    control->realTexts = true;
    // Makes the control leave a mark such as "move 5,6" or "button 4" when a mouse slot is
    // reached. Tests that care about script marks alone turn it off.
    control->markMouse = true;
    // Drops whatever marks the setup itself left, so a test starts with an empty list.
    Reset();
  }
  void TearDown() override {
    // Goes first, while the control and the game objects that the actions refer to still exist.
    DeleteAllActions();
    GameControlTest::TearDown();
  }
  // Makes an action of the game without parts. It does nothing by itself, but Running can tell
  // whether it was started.
  TKesObjRef Action(const char16_t* name) { return Make(table::Actions, Game(), GameActions, name); }
  // Searches the global list of running actions, so the answer holds whichever part of the control
  // started the action.
  static bool Running(const TKesObjRef& action) { return FindRunningAction(action) != nullptr; }
  void Lua(const char* code) { ASSERT_TRUE(RunLuaString(code)) << code; }
  // Two interfaces side by side: Bar on x 0-99, Bag on x 100-199.
  void MakeInterfaces() {
    bar = Make(table::Interfaces, Game(), GameInterfaces, u"Bar");
    bag = Make(table::Interfaces, Game(), GameInterfaces, u"Bag");
    // The runtime interfaces are created from the two objects above, so those must exist before
    // this call, and FindInterface works only after it.
    control->LoadInterfacesCreateInterfaces();
    auto* b = static_cast<TFakeInterface*>(control->FindInterface(bar));
    auto* g = static_cast<TFakeInterface*>(control->FindInterface(bag));
    ASSERT_TRUE(b && g);
    b->area = TRect(0, 0, 100, 50);
    // The entity the fake reports under the cursor. Its value is arbitrary but differs from Bag's
    // 8, so a test can tell which interface was asked.
    b->entityAt = 7;
    g->area = TRect(100, 0, 100, 50);
    g->entityAt = 8;
  }
  // Names of the hovered interfaces in the control's order, so a failed check prints words instead
  // of object references.
  std::vector<std::string> Hovered() {
    std::vector<std::string> out;
    for (const TKesObjRef& i : control->GetHoveredInterfaces()) out.push_back(i.GetName().c_str());
    return out;
  }
  TKesObjRef room, door, hero, bar, bag;
};

// ---- tables ----------------------------------------------------------------------

TEST(MouseTables, GameAndObjectBehaviourRecords) {
  // Each row gives a mouse code and the type and button that the two sorts of behaviour receive
  // for it. They differ at 5, 6 and 7: code 7 is {1, 0} for the game but {5, 1} for an object.
  // Codes outside the table, such as 0 and 99, fall back to {1, 0} and {2, 0}.
  struct Row {
    int32_t code;
    TMouseRecordKind game, object;
  } rows[] = {
      {1, {2, 0}, {2, 0}},  {2, {5, 0}, {5, 0}},  {3, {3, 0}, {3, 0}},  {4, {4, 0}, {4, 0}},
      {5, {4, 0}, {2, 0}},  {6, {1, 0}, {2, 0}},  {7, {1, 0}, {5, 1}},  {8, {3, 1}, {3, 1}},
      {9, {4, 1}, {4, 1}},  {10, {3, 2}, {3, 2}}, {11, {4, 2}, {4, 2}}, {12, {6, 0}, {6, 0}},
      {13, {7, 0}, {7, 0}}, {0, {1, 0}, {2, 0}},  {99, {1, 0}, {2, 0}},
  };
  for (const Row& r : rows) {
    const TMouseRecordKind g = GameBehaviourMouseRecord(r.code), o = ObjectBehaviourMouseRecord(r.code);
    EXPECT_EQ(g.type, r.game.type) << r.code;
    EXPECT_EQ(g.button, r.game.button) << r.code;
    EXPECT_EQ(o.type, r.object.type) << r.code;
    EXPECT_EQ(o.button, r.object.button) << r.code;
  }
}

TEST(MouseTables, InteractionEvents) {
  // Indexed by mouse code, so code 2 gives event 3 and code 5 gives event 4. Some codes share an
  // event: 3 and 4 give 1, 8 and 9 give 2, 10 and 11 give 7. Code 14 lies past the last one and
  // gives 0.
  const int32_t expected[] = {0, 0, 3, 1, 1, 4, 0, 0, 2, 2, 7, 7, 8, 9, 0};
  for (int32_t code = 0; code <= 14; ++code) EXPECT_EQ(InteractionEventOfMouseCode(code), expected[code]) << code;
}

// The two halves of the range scale separately, as 16-bit values reach -32768 but only 32767: both
// ends must give a full 100. Fractions are cut towards zero: 327 * 100 / 32767 is just under 1 and
// gives 0, while 328 gives 1; -327 and -328 behave alike on the other side.
TEST(ControllerAxis, PercentScaling) {
  const std::pair<int16_t, int32_t> rows[] = {{-32768, -100}, {32767, 100}, {0, 0},     {-16384, -50},
                                              {16384, 50},    {1, 0},       {-1, 0},    {-328, -1},
                                              {327, 0},       {328, 1},     {-327, 0}};
  for (const auto& [value, percent] : rows) EXPECT_EQ(ControllerAxisPercent(value), percent) << value;
}

// ---- MouseMoveHandler --------------------------------------------------------------

TEST_F(InputTest, MouseMoveHandlerRoutesEachCode) {
  // Indexed by code, with entry 0 unused. An empty string means that the code reaches no slot, as
  // for 3, 7, 8 and 10.
  const char* expected[] = {"",          "move 5,6",  "button 2",  "",          "button 4",
                            "button 5",  "hold 6",    "",          "",          "button 9",
                            "",          "button 11", "button 12", "button 13"};
  for (int32_t code = 1; code <= 13; ++code) {
    // Marks add up over calls, so they are cleared before each code.
    Reset();
    control->MouseMoveHandler(code, TPoint(5, 6));
    std::vector<std::string> slots;
    for (const std::string& m : Marks())
      if (m.rfind("move", 0) == 0 || m.rfind("button", 0) == 0 || m.rfind("hold", 0) == 0) slots.push_back(m);
    if (expected[code][0] == 0)
      EXPECT_TRUE(slots.empty()) << code;
    else
      EXPECT_EQ(slots, std::vector<std::string>{expected[code]}) << code;
    // The position is stored for each code, even for those that reach no slot.
    EXPECT_EQ(control->GetMousePosition(), TPoint(5, 6));
  }
}

TEST_F(InputTest, WhileAVideoPlaysOnlyTheScriptHandlersHearTheMouse) {
  Lua("function onMouse(code, p) mark('script ' .. code) end");
  control->AddMouseEventHandler(TString(u"onMouse"), {1, 4});
  // A known position other than the one sent below, so the last check can show that the handler
  // left it alone during the video.
  control->GetMousePosition() = TPoint(1, 1);
  control->SetVideoPlaying(true, 1);
  control->MouseMoveHandler(4, TPoint(30, 40));
  control->MouseMoveHandler(1, TPoint(30, 40));
  // Slot marks are switched on in this fixture, so a list with script marks alone proves that
  // neither the move slot nor the button slot was reached.
  EXPECT_EQ(Marks(), (std::vector<std::string>{"script 4", "script 1"}));
  EXPECT_EQ(control->GetMousePosition(), TPoint(1, 1));
  control->SetVideoPlaying(false, 0);
}

// Handlers are known by name and called in the order they were added, each for the codes it asked
// for.
TEST_F(InputTest, MouseHandlersByCodeAndTheirList) {
  Lua("function a(code) mark('a ' .. code) end function b(code) mark('b ' .. code) end");
  control->AddMouseEventHandler(TString(u"a"), {3});
  control->AddMouseEventHandler(TString(u"a"), {4});  // the same name: not added again
  control->AddMouseEventHandler(TString(u"b"), {3, 4});
  control->markMouse = false;
  control->MouseMoveHandler(3, TPoint(0, 0));
  control->MouseMoveHandler(4, TPoint(0, 0));
  // Code 4 reaches b alone: the second adding of a was dropped whole and did not extend its codes
  // from {3} to {3, 4}.
  EXPECT_EQ(Marks(), (std::vector<std::string>{"a 3", "b 3", "b 4"}));
  EXPECT_TRUE(control->RemoveMouseEventHandler(TString(u"a")));
  EXPECT_FALSE(control->RemoveMouseEventHandler(TString(u"a")));
  // Names are compared with their case, so "B" does not remove b, and the list still holds one
  // handler.
  EXPECT_FALSE(control->RemoveMouseEventHandler(TString(u"B")));
  ASSERT_EQ(control->GetMouseEventHandlers().size(), 1u);
  Reset();
  Lua("function t(code, p, f1, f2, i) mark('t ' .. code .. ' ' .. f1 .. ' ' .. f2 .. ' ' .. i) end");
  control->AddMouseEventHandler(TString(u"t"), {3});
  // A touch goes to the same handler list with two more numbers and an id after the point. The
  // function b takes one parameter, and Lua drops the arguments it has no name for.
  control->MouseEventHandlerTouch(3, TPoint(1, 2), 0.5f, 0.25f, 9);
  control->MouseEventHandlerTouch(4, TPoint(1, 2), 0.5f, 0.25f, 9);  // t did not ask for 4
  // b asked for both codes too.
  EXPECT_EQ(Marks(), (std::vector<std::string>{"b 3", "t 3 0.5 0.25 9", "b 4"}));
}

// ---- MouseMove -------------------------------------------------------------------------

TEST_F(InputTest, MouseMoveHoversInterfacesAndRunsLeaveActions) {
  // Bar covers x 0 to 99 and Bag x 100 to 199, so the move from 10 to 150 leaves one and enters
  // the other in a single step.
  MakeInterfaces();
  TKesObjRef leaveBar = Action(u"LeaveBar");
  bar.SetLink(InterfaceLeaveAction, leaveBar, false);
  control->MouseMove(TPoint(10, 10));
  EXPECT_EQ(Hovered(), std::vector<std::string>{"Bar"});
  EXPECT_EQ(control->GetInteraction().GetHoveredEntity(), 7u);
  EXPECT_EQ(control->GetRefreshPosition(), TPoint(10, 10));
  // Entering an interface does not start its leave action; that waits for the move that goes off
  // it.
  EXPECT_FALSE(Running(leaveBar));
  control->MouseMove(TPoint(150, 10));
  EXPECT_EQ(Hovered(), std::vector<std::string>{"Bag"});
  EXPECT_EQ(control->GetInteraction().GetHoveredEntity(), 8u);
  EXPECT_TRUE(Running(leaveBar));
  // Hidden interfaces are hovered by nothing.
  Game().SetBool(GameHideInterfaces, true, kSetSilent);
  control->MouseMove(TPoint(150, 10));
  EXPECT_TRUE(Hovered().empty());
}

// In both cases the hover stays empty while the last mouse position is still stored, so later code
// knows where the cursor is.
TEST_F(InputTest, MouseMoveWithAHiddenCursorOrADialogLeavesTheHoverAlone) {
  MakeInterfaces();
  control->cursorShown = false;
  control->MouseMove(TPoint(10, 10));
  EXPECT_TRUE(Hovered().empty());
  EXPECT_EQ(control->GetLastMousePosition(), TPoint(10, 10));
  control->cursorShown = true;
  TKesObjRef dialog = Make(table::Dialogs, Game(), -1, u"Talk");
  control->StartDialog(dialog);
  ASSERT_TRUE(control->IsDialogRunning());
  control->MouseMove(TPoint(150, 10));
  EXPECT_TRUE(Hovered().empty());
  EXPECT_EQ(control->GetLastMousePosition(), TPoint(150, 10));
  control->EndDialog();
  // The same point as the move before. It must be handled again and not skipped as unchanged,
  // since the dialog that held it back has ended.
  control->MouseMove(TPoint(150, 10));
  EXPECT_EQ(Hovered(), std::vector<std::string>{"Bag"});
}

// ---- MouseButton ------------------------------------------------------------------

TEST_F(InputTest, ButtonCodesRunTheirGameActions) {
  // Pairs each button code with the game field that holds its action. Left, right and middle
  // clicks, the double click, the left hold and both wheel directions have fields of their own.
  struct Row {
    int32_t code;
    int32_t field;
  } rows[] = {{4, GameLeftClickAction},    {2, GameLeftDblClickAction}, {5, GameLeftHoldAction},
              {9, GameRightClickAction},   {11, GameMiddleClickAction}, {12, GameMouseWheelUpAction},
              {13, GameMouseWheelDownAction}};
  for (const Row& r : rows) {
    TKesObjRef action = Action(u"A");
    Game().SetLink(r.field, action, false);
    control->MouseButton(TPoint(3, 3), r.code);
    EXPECT_TRUE(Running(action)) << r.code;
    // Takes the link away again, so that an action from one row cannot be started by a later one.
    Game().SetLink(r.field, TKesObjRef(), false);
    // Another code does not run it.
    DeleteAllActions();
    control->MouseButton(TPoint(3, 3), r.code == 4 ? 2 : 4);
    EXPECT_FALSE(Running(action)) << r.code;
  }
  // Codes without a slot in the table run nothing.
  TKesObjRef left = Action(u"Left");
  Game().SetLink(GameLeftClickAction, left, false);
  for (int32_t code : {3, 6, 7, 8, 10}) control->MouseButton(TPoint(3, 3), code);
  // Looks at the whole list instead of one action, so an action started by any of these codes
  // would be noticed.
  EXPECT_TRUE(GetRunningActions().empty());
}

// Putting the picked item back uses up the first right click. The second finds no item and runs
// the action as usual.
TEST_F(InputTest, RightClickWithAPickedItemResetsTheItemInstead) {
  TKesObjRef right = Action(u"Right");
  Game().SetLink(GameRightClickAction, right, false);
  TKesObjRef key = Make(table::Objects, Game(), GameItems, u"Key");
  Game().SetLink(GameUsedItem, key, false);
  Game().SetBool(GameUsedItemPicked, true, kSetSilent);
  control->MouseButton(TPoint(3, 3), 9);
  EXPECT_FALSE(Running(right));
  EXPECT_TRUE(Game().GetLink(GameUsedItem).IsEmpty());
  control->MouseButton(TPoint(3, 3), 9);
  EXPECT_TRUE(Running(right));
}

TEST_F(InputTest, InteractionDuringAnimationsIsDisabledByTheSetting) {
  TKesObjRef left = Action(u"Left");
  Game().SetLink(GameLeftClickAction, left, false);
  TGCharacter* h = control->GetCurrentCharacter();
  // Each row gives the setting, the character's animation state and whether the click still runs
  // its action. Setting 0 blocks nothing, 1 blocks state 4, and 2 blocks states 4 and 5 but not 3.
  // The value 3 blocks nothing either, so values beyond 2 act like 0.
  struct Row {
    int32_t setting, animState;
    bool runs;
  } rows[] = {{0, 4, true}, {1, 4, false}, {1, 5, true}, {2, 4, false}, {2, 5, false}, {2, 3, true}, {3, 4, true}};
  for (const Row& r : rows) {
    // Removes the action that an earlier row may have started; otherwise Running would report the
    // old run.
    DeleteAllActions();
    Game().SetInt(GameDisableInteractionDuringAnim, r.setting, kSetSilent);
    h->SetInt(CharacterAnimState, r.animState, kSetSilent);
    control->MouseButton(TPoint(3, 3), 4);
    EXPECT_EQ(Running(left), r.runs) << r.setting << " " << r.animState;
  }
}

// With the cursor hidden, neither the click nor the right button may start the game's action.
TEST_F(InputTest, AHiddenCursorOnlyPagesTheText) {
  TKesObjRef left = Action(u"Left");
  Game().SetLink(GameLeftClickAction, left, false);
  control->cursorShown = false;
  control->MouseButton(TPoint(3, 3), 4);
  control->MouseButton(TPoint(3, 3), 9);
  EXPECT_FALSE(Running(left));
}

TEST_F(InputTest, ClicksOnNothingWalkTheCharacterByTheBehaviour) {
  THScene shown(room);
  // The control holds a plain pointer to this local scene, so it is set back to null at the end,
  // before the scene is destroyed and TearDown uses the control.
  control->scene = &shown;
  TGCharacter* h = control->GetCurrentCharacter();
  // Walking needs the character to be in the shown scene; the last part of the test moves him
  // elsewhere to show it.
  h->SetLink(CharacterScene, room, false);
  // Behaviour 1 walks, while 0 and 2 do not. The double click, code 2, goes by the field of the
  // left click, but the left hold has a field of its own.
  struct Row {
    int32_t code, behaviourField, behaviour;
    bool walks;
  } rows[] = {{4, GameLeftClickBehaviour, 1, true},   {4, GameLeftClickBehaviour, 0, false},
              {4, GameLeftClickBehaviour, 2, false},  {2, GameLeftClickBehaviour, 1, true},
              {5, GameLeftHoldBehaviour, 1, true},    {9, GameRightClickBehaviour, 1, true},
              {11, GameMiddleClickBehaviour, 1, true}, {11, GameMiddleClickBehaviour, 0, false}};
  for (const Row& r : rows) {
    // Back to a point that no click here gives, so a walk from an earlier row cannot pass for one
    // from this row.
    h->SetPoint(CharacterDestination, TPoint(0, 0), kSetSilent);
    Game().SetInt(r.behaviourField, r.behaviour, kSetSilent);
    control->MouseButton(TPoint(20, 30), r.code);
    EXPECT_EQ(h->GetPoint(CharacterDestination) == TPoint(1020, 1030), r.walks) << r.code << " " << r.behaviour;
    Game().SetInt(r.behaviourField, 0, kSetSilent);
  }
  // Not while the engine update is paused, nor off the shown scene.
  Game().SetInt(GameLeftClickBehaviour, 1, kSetSilent);
  h->SetPoint(CharacterDestination, TPoint(0, 0), kSetSilent);
  // Behaviour 1 is set and the hero is in the shown scene, so the pause alone can keep the
  // destination at (0, 0).
  control->SetEngineUpdatePaused(true);
  control->MouseButton(TPoint(20, 30), 4);
  EXPECT_EQ(h->GetPoint(CharacterDestination), TPoint(0, 0));
  control->SetEngineUpdatePaused(false);
  h->SetLink(CharacterScene, Make(table::Scenes, Game(), GameSceneLinks, u"Elsewhere"), false);
  control->MouseButton(TPoint(20, 30), 4);
  EXPECT_EQ(h->GetPoint(CharacterDestination), TPoint(0, 0));
  control->scene = nullptr;
}

// Code 6 has its own slot and its own action field, apart from the left hold of code 5, and it
// depends on the visible cursor as well.
TEST_F(InputTest, MouseHoldRunsTheHoldingActionWhileTheCursorShows) {
  TKesObjRef holding = Action(u"Holding");
  Game().SetLink(GameLeftHoldingAction, holding, false);
  control->cursorShown = false;
  control->MouseHold(6);
  EXPECT_FALSE(Running(holding));
  control->cursorShown = true;
  control->MouseHold(6);
  EXPECT_TRUE(Running(holding));
}

// Panes are asked before the control's slots and before the interfaces. A code that a pane takes
// goes no further, and a code it leaves is handled as if no pane were there.
TEST_F(InputTest, TextPanesTakeTheCodesFirstInTheOrderShown) {
  MakeInterfaces();
  // Both lie over Bar; the second reaches further right, over Bag.
  TextScrollPane first, second;
  first.rect = TRect(0, 0, 50, 50);
  second.rect = TRect(0, 0, 150, 50);
  // The order of these two calls is the order in which the panes are asked, on which the dragging
  // checks below depend.
  first.Show();
  second.Show();
  // A pane takes the scroll bar's codes: they reach no slot. Hold, right and
  // middle it leaves to the slots.
  const struct {
    int32_t code;
    const char* slot;
  } rows[] = {{2, ""}, {4, ""}, {5, ""}, {12, ""}, {13, ""}, {6, "hold 6"}, {9, "button 9"}, {11, "button 11"}};
  // Keeps the marks of the three slots and drops others, so the comparison is about routing alone.
  const auto slots = [this] {
    std::vector<std::string> out;
    for (const std::string& m : Marks())
      if (m.rfind("move", 0) == 0 || m.rfind("button", 0) == 0 || m.rfind("hold", 0) == 0) out.push_back(m);
    return out;
  };
  for (const auto& r : rows) {
    Reset();
    control->MouseMoveHandler(r.code, TPoint(10, 10));
    EXPECT_EQ(slots(), r.slot[0] ? std::vector<std::string>{r.slot} : std::vector<std::string>{}) << r.code;
  }
  Reset();
  control->MouseMoveHandler(4, TPoint(300, 300));
  EXPECT_EQ(slots(), std::vector<std::string>{"button 4"}) << "outside every pane";

  // The first pane that takes a code ends the dispatch. A dragging pane
  // takes codes anywhere.
  first.dragging = true;
  second.dragging = true;
  // The first pane takes the click and stops dragging. The second is still dragging, which proves
  // that it was not asked.
  control->MouseMoveHandler(4, TPoint(10, 10));
  EXPECT_FALSE(first.dragging);
  EXPECT_TRUE(second.dragging) << "not offered after the first took it";
  // This point lies outside both panes. The click still ends the drag of the second one, while the
  // first, no longer dragging, lets it pass.
  control->MouseMoveHandler(4, TPoint(400, 400));
  EXPECT_FALSE(second.dragging);

  // A move reaches MouseMove, where the panes take the hover before the
  // interfaces do.
  Reset();
  control->MouseMoveHandler(1, TPoint(10, 10));
  EXPECT_EQ(slots(), std::vector<std::string>{"move 10,10"});
  EXPECT_TRUE(Hovered().empty());
  // At x 160 the point is past the right edge of the second pane, at 150, and inside Bag, so the
  // interface gets the hover.
  control->MouseMoveHandler(1, TPoint(160, 10));
  EXPECT_EQ(Hovered(), std::vector<std::string>{"Bag"});

  // While a video plays no pane hears the mouse.
  first.dragging = true;
  control->SetVideoPlaying(true, 1);
  control->MouseMoveHandler(4, TPoint(10, 10));
  EXPECT_TRUE(first.dragging);
  control->SetVideoPlaying(false, 0);
}

// The auto-hide setting counts only in a menu scene, while the hide setting works in any scene.
// When the hover is lost, the entity is cleared and the leave action runs, even though the cursor
// has not moved.
TEST_F(InputTest, InterfacesAreHoveredUnlessHiddenOrAutoHiddenInAMenu) {
  MakeInterfaces();
  TKesObjRef leaveBar = Action(u"LeaveBar");
  bar.SetLink(InterfaceLeaveAction, leaveBar, false);
  THScene shown(room);
  control->scene = &shown;
  const struct {
    bool menu, autoHide, hide, hovered;
  } rows[] = {{false, false, false, true}, {false, true, false, true},  {true, false, false, true},
              {true, true, false, false},  {false, false, true, false}, {true, false, true, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.menu) + std::to_string(r.autoHide) + std::to_string(r.hide));
    // Hovered first, so that leaving shows in the leave action.
    room.SetBool(SceneIsMenu, false, kSetSilent);
    Game().SetBool(GameAutoHideInterfacesInMenu, false, kSetSilent);
    Game().SetBool(GameHideInterfaces, false, kSetSilent);
    control->MouseMove(TPoint(10, 10));
    ASSERT_EQ(Hovered(), std::vector<std::string>{"Bar"});
    // Clears a leave action that an earlier step may have started, so the check at the end speaks
    // for the second move.
    DeleteAllActions();
    room.SetBool(SceneIsMenu, r.menu, kSetSilent);
    Game().SetBool(GameAutoHideInterfacesInMenu, r.autoHide, kSetSilent);
    Game().SetBool(GameHideInterfaces, r.hide, kSetSilent);
    control->MouseMove(TPoint(10, 10));
    EXPECT_EQ(Hovered(), r.hovered ? std::vector<std::string>{"Bar"} : std::vector<std::string>{});
    // 7 is the entity that Bar's fake reports; without a hovered interface nothing is under the
    // cursor.
    EXPECT_EQ(control->GetInteraction().GetHoveredEntity(), r.hovered ? 7u : kNoEntity);
    EXPECT_EQ(Running(leaveBar), !r.hovered);
  }
  control->scene = nullptr;
}

// The second walking rule: a walkable scene object under the cursor walks
// the character there with the standard command, whatever the behaviour.
TEST_F(InputTest, AWalkableObjectUnderTheCursorWalksWithTheStandardCommand) {
  // The interface supplies two commands, of which Walk is the standard one. The rows switch
  // between them to show that another active command stops the walk.
  TKesObjRef verbs = Make(table::Interfaces, Game(), GameInterfaces, u"Verbs");
  TKesObjRef walk = Make(table::Buttons, verbs, InterfaceButtons, u"Walk");
  TKesObjRef look = Make(table::Buttons, verbs, InterfaceButtons, u"Look");
  verbs.SetLink(InterfaceStandardCommand, walk, false);
  TKesObjRef key = Make(table::Objects, Game(), GameItems, u"Key");
  // What the interaction runs when it gets the click instead.
  TKesObjRef clicked = Make(table::Actions, door, ObjectActions, u"Clicked");
  clicked.SetInt(ActionExecutionType, eExecutionTypeLeftMouseClickIm, kSetSilent);
  THScene shown(room);
  // Gives the door its entity; FindEntity below depends on it.
  shown.BuildObjects();
  control->scene = &shown;
  TGCharacter* h = control->GetCurrentCharacter();
  h->SetLink(CharacterScene, room, false);
  // With behaviour 0 a click on nothing does not walk, so any walk in this test comes from the
  // object under the cursor.
  Game().SetInt(GameLeftClickBehaviour, 0, kSetSilent);
  const TEntity doorEntity = shown.FindEntity(door);
  ASSERT_NE(doorEntity, kNoEntity);
  // The first row meets each condition, and every other row breaks exactly one of them, so a
  // failing row names the condition that is not kept.
  const struct {
    const char* what;
    bool walkable, item, standard, picked, interfaceHovered, paused, offScene;
    bool walks;
  } rows[] = {
      {"walkable", true, false, true, false, false, false, false, true},
      {"not walkable", false, false, true, false, false, false, false, false},
      {"an item", true, true, true, false, false, false, false, false},
      {"another command", true, false, false, false, false, false, false, false},
      {"an item picked", true, false, true, true, false, false, false, false},
      {"over an interface", true, false, true, false, true, false, false, false},
      {"paused", true, false, true, false, false, true, false, false},
      {"character elsewhere", true, false, true, false, false, false, true, false},
  };
  TKesObjRef elsewhere = Make(table::Scenes, Game(), GameSceneLinks, u"Elsewhere");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    DeleteAllActions();
    door.SetBool(ObjectIsWalkable, r.walkable, kSetSilent);
    door.SetBool(ObjectIsItem, r.item, kSetSilent);
    Game().SetLink(GameActiveCommand, r.standard ? walk : look, false);
    Game().SetLink(GameUsedItem, r.picked ? key : TKesObjRef(), false);
    Game().SetBool(GameUsedItemPicked, r.picked, kSetSilent);
    h->SetLink(CharacterScene, r.offScene ? elsewhere : room, false);
    control->SetEngineUpdatePaused(r.paused);
    // The hover is set directly instead of by a mouse move, which keeps the fixture's interfaces
    // and the door's place on screen out of the test.
    control->GetInteraction().SetHoveredEntity(doorEntity);
    ASSERT_FALSE(control->GetInteraction().NothingUnderCursor());
    // The list is filled by hand too, and emptied first so that the row with a hovered interface
    // does not affect the rows after it.
    control->GetHoveredInterfaces().Clear();
    if (r.interfaceHovered) control->GetHoveredInterfaces().PushBack(verbs, false);
    h->SetPoint(CharacterDestination, TPoint(0, 0), kSetSilent);
    control->MouseButton(TPoint(20, 30), 4);
    // (1020, 1030) is the click at (20, 30) moved by the fixture's 1000, as in the test of the
    // behaviours.
    EXPECT_EQ(h->GetPoint(CharacterDestination) == TPoint(1020, 1030), r.walks);
    // The rule either walks or hands the click on; only the walkable cases
    // that fail on the pause or the scene do neither.
    if (!r.paused && !r.offScene && !r.picked) {
      EXPECT_EQ(Running(clicked), !r.walks);
    }
  }
  // The pause and the hovered list would outlast the loop, and the scene pointer refers to a local
  // object, so all three are put back.
  control->SetEngineUpdatePaused(false);
  control->GetHoveredInterfaces().Clear();
  control->scene = nullptr;
}

// Each code reaches the object under the cursor as its interaction event:
// the object's action of the matching immediate type runs.
TEST_F(InputTest, TheObjectUnderTheCursorGetsTheInteractionEventOfTheCode) {
  // Pairs each mouse code with the execution type of the action it must start on the object.
  const struct {
    int32_t code, type;
  } rows[] = {{4, eExecutionTypeLeftMouseClickIm},    {2, eExecutionTypeLeftMouseDblClickIm},
              {5, eExecutionTypeLeftMouseHoldIm},     {9, eExecutionTypeRightMouseClickIm},
              {11, kExecutionTypeMiddleMouseClickIm}, {12, kExecutionTypeMouseWheelUp},
              {13, kExecutionTypeMouseWheelDown}};
  // Holds one action on the door for each row, at the same index, so the loop below can compare
  // rows and actions by number.
  std::vector<TKesObjRef> actions;
  for (const auto& r : rows) {
    actions.push_back(Make(table::Actions, door, ObjectActions, u"On"));
    actions.back().SetInt(ActionExecutionType, r.type, kSetSilent);
  }
  THScene shown(room);
  shown.BuildObjects();
  control->scene = &shown;
  control->GetCurrentCharacter()->SetLink(CharacterScene, room, false);
  control->GetInteraction().SetHoveredEntity(shown.FindEntity(door));
  for (size_t i = 0; i < std::size(rows); ++i) {
    DeleteAllActions();
    control->MouseButton(TPoint(20, 30), rows[i].code);
    // Goes through all the door's actions, so a code that started a second one besides its own
    // would fail too.
    for (size_t j = 0; j < actions.size(); ++j)
      EXPECT_EQ(Running(actions[j]), i == j) << "code " << rows[i].code << ", action " << j;
  }
  control->scene = nullptr;
}

TEST_F(InputTest, TheWalkTargetIsTheScenePointUnderTheClick) {
  control->realWalkTarget = true;
  THScene shown(room);
  control->scene = &shown;
  TGCharacter* h = control->GetCurrentCharacter();
  h->SetLink(CharacterScene, room, false);
  Game().SetInt(GameLeftClickBehaviour, 1, kSetSilent);
  // The scene scrolled by (100, 20): the screen shows it moved up and left.
  RTransform* transform = GetEntityWorld().TryGet<RTransform>(shown.entity);
  ASSERT_NE(transform, nullptr);
  SetTranslation(transform->matrix, -100.0f, -20.0f);
  // The inverse is stored beside the matrix and has to be renewed with it: it is copied here and
  // inverted in place on the next line, because the conversion from screen to scene needs it.
  transform->inverse = transform->matrix;
  Invert(transform->inverse);
  control->MouseButton(TPoint(20, 30), 4);
  // Undoing the shift of (-100, -20) turns the click at (20, 30) into the scene point (120, 50).
  EXPECT_EQ(h->GetPoint(CharacterDestination), TPoint(120, 50));
  control->scene = nullptr;
}

// The selection lasts from one click to the next, so each row expects either its own area or the
// value left by the row before it.
TEST_F(InputTest, AClickInAMenuSelectsTheSavegameAreaUnderIt) {
  TKesObjRef menu = Make(table::Scenes, Game(), GameSceneLinks, u"Menu");
  menu.SetBool(SceneIsMenu, true, kSetSilent);
  TRectList areas;
  // The place in this list is the savegame index: the area at x 10 to 59 is 0 and the one at x 100
  // to 149 is 1.
  areas.push_back(TRect(10, 10, 50, 40));
  areas.push_back(TRect(100, 10, 50, 40));
  menu.SetRects(SceneSavegameAreas, areas, kSetSilent);
  TLogCapture log(kLogError);  // no savegame list is installed here
  THScene shown(menu);
  shown.BuildObjects();
  control->scene = &shown;
  ASSERT_EQ(shown.GetSelectedSavegameIndex(), -1);
  // Both areas cover y 10 to 49, so x alone decides. The left, right and middle buttons, the
  // double click and the hold all select.
  const struct {
    int32_t code;
    TPoint at;
    int32_t selected;
  } rows[] = {
      {4, {120, 20}, 1},  {4, {300, 300}, 1},  // outside every area: unchanged
      {2, {20, 20}, 0},   {12, {120, 20}, 0},  // the wheel stops before the scene hears it
      {13, {120, 20}, 0}, {9, {120, 20}, 1},  {11, {20, 20}, 0}, {5, {120, 20}, 1},
  };
  for (const auto& r : rows) {
    control->MouseButton(r.at, r.code);
    EXPECT_EQ(shown.GetSelectedSavegameIndex(), r.selected) << r.code << " at " << r.at.x;
  }
  // A scrolled menu: the areas are hit in scene coordinates.
  RTransform* transform = GetEntityWorld().TryGet<RTransform>(shown.entity);
  ASSERT_NE(transform, nullptr);
  SetTranslation(transform->matrix, -100.0f, 0.0f);
  transform->inverse = transform->matrix;
  Invert(transform->inverse);
  // The screen point (20, 20) is the scene point (120, 20) after the shift by 100, so area 1 is
  // hit. Taken as it stands, the point would lie in area 0.
  control->MouseButton(TPoint(20, 20), 4);
  EXPECT_EQ(shown.GetSelectedSavegameIndex(), 1);
  // Not while a dialog runs, and not in a scene that is no menu.
  control->StartDialog(Make(table::Dialogs, Game(), -1, u"Talk"));
  // This is the scene point (20, 20), in area 0. The selection must stay 1 while the dialog runs;
  // the same click selects 0 at the end of the test, once nothing holds it back.
  control->MouseButton(TPoint(-80, 20), 4);
  EXPECT_EQ(shown.GetSelectedSavegameIndex(), 1);
  control->EndDialog();
  menu.SetBool(SceneIsMenu, false, kSetSilent);
  control->MouseButton(TPoint(-80, 20), 4);
  EXPECT_EQ(shown.GetSelectedSavegameIndex(), 1);
  menu.SetBool(SceneIsMenu, true, kSetSilent);
  control->MouseButton(TPoint(-80, 20), 4);
  EXPECT_EQ(shown.GetSelectedSavegameIndex(), 0);
  control->scene = nullptr;
}

namespace dialogtest {
// A clock that moves only when the test moves it, so the wheel's timing does not depend on how
// fast the test runs.
uint64_t ticks = 1000;
uint64_t Ticks() { return ticks; }
}  // namespace dialogtest

TEST_F(InputTest, DialogClicksAndTheWheelGoToTheDialogPanel) {
  // The text area is 40 high, too low for the four lines added below, which gives the panel
  // something to scroll.
  gameobjects::GiveDialogFont(*control, hero, TRect(10, 20, 300, 40), 0xFFFFFF);
  TKesObjRef dialog = Make(table::Dialogs, hero, -1, u"Talk");
  for (const char* line : {"one", "two", "three", "four"}) gameobjects::AddDialogLine(*control, dialog, line);
  // While the dialog runs no game mouse action runs.
  std::vector<TKesObjRef> actions;
  for (int32_t field : {GameLeftClickAction, GameLeftDblClickAction, GameRightClickAction, GameMouseWheelUpAction,
                        GameMouseWheelDownAction}) {
    actions.push_back(Action(u"Mouse"));
    Game().SetLink(field, actions.back(), false);
  }
  // Set before the dialog starts, so the panel does not take a time from the real clock first.
  TDialogPanel::SetTickSource(dialogtest::Ticks);
  control->StartDialog(dialog);
  TDialogPanel& panel = control->GetDialogPanel();
  ASSERT_EQ(panel.GetLines().size(), 4u);
  ASSERT_TRUE(panel.IsScrollDownShown()) << "four lines overflow the area";

  // The point is far outside the dialog's area: the wheel scrolls the panel wherever the cursor
  // is.
  control->MouseButton(TPoint(400, 400), 13);
  EXPECT_EQ(panel.GetScrollOffset(), 1);
  // Moves the clock on by one wheel interval, so the next turn counts as a new step instead of
  // falling into the interval of the last.
  dialogtest::ticks += TDialogPanel::kWheelIntervalMs;
  control->MouseButton(TPoint(400, 400), 12);
  EXPECT_EQ(panel.GetScrollOffset(), 0);

  // Hovering a line selects it; a right click does not choose it, a left
  // click does, which ends the dialog.
  const TRect first = panel.GetLineRects()[0];
  control->MouseMove(TPoint(first.x + 2, first.y + first.height / 2));
  ASSERT_TRUE(panel.HasSelection());
  // Right click, middle click and left hold, none of which may choose. The point (0, 0) is not on
  // the line; the choice goes by the selection the move made and not by where the click lands.
  for (int32_t code : {9, 11, 5}) control->MouseButton(TPoint(0, 0), code);
  EXPECT_TRUE(control->IsDialogRunning());
  EXPECT_EQ(panel.GetLastChoiceRun(), nullptr);
  for (const TKesObjRef& a : actions) EXPECT_FALSE(Running(a));
  control->MouseButton(TPoint(0, 0), 4);
  EXPECT_FALSE(control->IsDialogRunning());
  EXPECT_NE(panel.GetLastChoiceRun(), nullptr);
  // The left click action is linked to the game, yet the click that ended the dialog must not
  // start it as well.
  EXPECT_FALSE(Running(actions[0])) << "the click went to the dialog alone";
  // The tick source is static and would stay in place for later tests, so it is taken out again.
  TDialogPanel::SetTickSource(nullptr);
}

// A choice runs its dialog action, which shows the dialog again: the panel is
// built afresh, without the removed part and with the part whose condition
// the action made true.
TEST_F(InputTest, AChoiceShowsTheDialogAgainWithTheRemovalAndConditionsApplied) {
  gameobjects::GiveDialogFont(*control, hero, TRect(10, 20, 300, 200));

  TKesObjRef knows = Make(table::Conditions, Game(), -1, u"Knows");
  // Starts false, so the line that depends on it is missing from the first list.
  knows.SetBool(ConditionValue, false, kSetSilent);
  TKesObjRef dialog = Make(table::Dialogs, hero, -1, u"Talk");
  // Adds a line with the given DialogPartReturn value. The test shows its effect: choosing "who",
  // with 0, brings the dialog back after the action.
  const auto part = [&](const char* line, int32_t way) {
    TKesObjRef p = gameobjects::AddDialogLine(*control, dialog, line);
    p.SetInt(DialogPartReturn, way, kSetSilent);
    // Nothing is spoken (the alternative line is used and empty), so the
    // action goes straight on to its own parts.
    p.SetBool(DialogPartUseAltText, true, kSetSilent);
    return p;
  };
  TKesObjRef who = part("who", 0);
  who.SetBool(DialogPartRemove, true, kSetSilent);
  TKesObjRef learn = Action(u"Learn");
  TKesObjRef set = Make(table::ActionParts, learn, ActionActionParts, u"set");
  // Command 139 with Int 0 makes the linked condition true, which the test checks after the
  // actions have run.
  set.SetInt(ActionPartCommand, 139, kSetSilent);
  set.SetInt(ActionPartInt, 0, kSetSilent);
  set.SetLink(ActionPartLink, knows, false);
  who.SetLink(DialogPartAction, learn, false);
  // This line is listed only while its condition holds, so it appears when the dialog returns and
  // not before.
  part("yours", 2).SetLink(DialogPartCondition, knows, false);
  part("bye", 2);

  const auto listed = [&] {
    std::vector<std::string> out;
    for (const TString& line : control->GetDialogPanel().GetLines()) out.push_back(WideToUtf8(line));
    return out;
  };
  control->StartDialog(dialog);
  ASSERT_EQ(listed(), (std::vector<std::string>{"who", "bye"}));
  const TRect first = control->GetDialogPanel().GetLineRects()[0];
  control->MouseMove(TPoint(first.x + 2, first.y + first.height / 2));
  control->MouseButton(TPoint(0, 0), 4);
  EXPECT_FALSE(control->IsDialogRunning()) << "a choice ends the dialog";
  // The game's link to the dialog is cleared along with the panel, and it is set again when the
  // dialog comes back.
  EXPECT_TRUE(Game().GetLink(GameDialog).IsEmpty());

  // The choice started an action that needs some updates to reach its end. The loop stops as soon
  // as the dialog is back, and the limit of ten keeps a failure from looping for ever.
  for (int i = 0; i < 10 && !control->IsDialogRunning(); ++i) RunActions(20, false);
  EXPECT_TRUE(knows.GetBool(ConditionValue));
  ASSERT_TRUE(control->IsDialogRunning()) << "the dialog action shows the dialog again";
  EXPECT_TRUE(Game().GetLink(GameDialog).Equals(dialog));
  // "who" is gone because it is marked for removal once chosen, and "yours" is new because the
  // action made its condition true.
  EXPECT_EQ(listed(), (std::vector<std::string>{"yours", "bye"}));
}

// ---- keys ------------------------------------------------------------------------------

TEST_F(InputTest, KeyBindingsByCodesKindsAndTextRules) {
  TKestraluneGame& db = *control->GetGame();
  TKesObjRef game = Game();
  // An action's execution type holds both the key and the kind of event. Plain codes are presses,
  // kind 1, and 10000 more means a release: 10097 gives code 97, kind 2. Controller buttons
  // 1000001 to 1000015 are kind 4, and 10000 more gives kind 5. A number outside these ranges
  // stays whole with kind 1, such as 10065, 10123 and 1000016.
  struct Row {
    int32_t type;
    int32_t code, kind;
  } rows[] = {{48, 48, 1},         {57, 57, 1},         {97, 97, 1},           {122, 122, 1},
              {1000001, 1000001, 4}, {1000015, 1000015, 4}, {10097, 97, 2},      {10048, 48, 2},
              {1010001, 1000001, 5}, {1010015, 1000015, 5}, {10065, 10065, 1},   {1000016, 1000016, 1},
              {1010016, 1010016, 1}, {5, 5, 1},            {10122, 122, 2},      {10123, 10123, 1}};
  for (const Row& r : rows) {
    TKesObjRef action = db.CreateObject(table::Actions, game, GameActions, true);
    action.SetInt(ActionExecutionType, r.type, kSetSilent);
  }
  // Allowed during texts: a part 107, or 153 with Int 1; 153 with Int 0 is not.
  TKesObjRef plain = db.CreateObject(table::Actions, game, GameActions, true);
  TKesObjRef with107 = db.CreateObject(table::Actions, game, GameActions, true);
  TKesObjRef with153 = db.CreateObject(table::Actions, game, GameActions, true);
  TKesObjRef with153zero = db.CreateObject(table::Actions, game, GameActions, true);
  const auto part = [&db](TKesObjRef action, int32_t command, int32_t value) {
    TKesObjRef p = db.CreateObject(table::ActionParts, action, ActionActionParts, true);
    p.SetInt(ActionPartCommand, command, kSetSilent);
    p.SetInt(ActionPartInt, value, kSetSilent);
  };
  // Another command with Int 1, so the value alone does not allow the action during texts.
  part(plain, 5, 1);
  // An unrelated part comes first, so the search for command 107 has to look past the first part.
  part(with107, 3, 0);
  part(with107, 107, 0);
  part(with153, 153, 1);
  part(with153zero, 153, 0);

  control->BuildKeyBindings();
  const std::vector<TKeyBinding>& bindings = control->GetKeyBindings();
  // There is one binding for each action of the game, in the order the actions were made: the rows
  // first, then the four actions with text rules.
  ASSERT_EQ(bindings.size(), std::size(rows) + 4);
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(bindings[i].code, rows[i].code) << rows[i].type;
    EXPECT_EQ(bindings[i].kind, rows[i].kind) << rows[i].type;
    EXPECT_FALSE(bindings[i].allowedDuringText);
  }
  // Index of the action `plain`; the three made after it follow in order.
  const size_t base = std::size(rows);
  EXPECT_FALSE(bindings[base].allowedDuringText);
  EXPECT_TRUE(bindings[base + 1].allowedDuringText);
  EXPECT_TRUE(bindings[base + 2].allowedDuringText);
  EXPECT_FALSE(bindings[base + 3].allowedDuringText);
  EXPECT_TRUE(bindings[base + 1].action.Equals(with107));
}

// Adds two bindings to the input fixture: the press of a, which a text holds back, and the release
// of s, whose part 107 allows it during texts. Together they show which rule let a key through or
// stopped it.
class KeyTest : public InputTest {
 public:
  void SetUp() override {
    InputTest::SetUp();
    onA = Action(u"OnA");
    onA.SetInt(ActionExecutionType, 'a', kSetSilent);
    skipper = Action(u"Skipper");
    // 10000 more than the key means its release, so this action answers to kind 2 and not to kind
    // 1.
    skipper.SetInt(ActionExecutionType, 10000 + 's', kSetSilent);
    TKesObjRef part = Make(table::ActionParts, skipper, ActionActionParts, u"p");
    part.SetInt(ActionPartCommand, 107, kSetSilent);
    // Bindings are a snapshot of the actions, so this comes after their types and parts are set. A
    // test that adds more actions has to build them again.
    control->BuildKeyBindings();
  }
  // Sends a key with an empty name, no modifiers and no repeat. The result tells whether the
  // console or a script took the key, and not whether a binding ran.
  bool Key(int32_t kind, int32_t code) { return control->KeyEventHandler(kind, TString(), code, 0, false); }
  // A foreground text that stays active.
  void ShowAText() {
    TKesObjRef language = Make(table::Languages, Game(), GameLanguages, u"en");
    // The text below is written for the current language, so one has to be set before it is made.
    SetCurrentLanguage(language);
    Game().SetInt(GameTextSpeed, 100, kSetSilent);
    TKesObjRef text = Make(table::Texts, Game(), -1, u"line");
    TLanguageText e;
    e.text = TCompactString("Hello there");
    e.language = GetCurrentLanguage();
    text.Get()->SetTexts(TextTextLanguages, TTextList{e}, kSetSilent);
    control->ShowText(text, nullptr, TPoint(10, 10), 0, TKesObjRef());
    // Without a current text the rows about texts would pass or fail for the wrong reason, so it
    // is checked here.
    ASSERT_NE(control->GetCurrentText(), nullptr);
  }
  TKesObjRef onA, skipper;
};

// A key goes to the console first, then to the script handlers, and last to the bindings. The
// first two stop it by returning true.
TEST_F(KeyTest, TheConsoleAndAConsumingScriptHandlerComeFirst) {
  control->consoleTakesKeys = true;
  EXPECT_TRUE(Key(1, 'a'));
  EXPECT_FALSE(Running(onA));
  control->consoleTakesKeys = false;
  Lua("function keys(kind, name, code, mods, rep) mark('key ' .. kind .. ' ' .. name .. ' ' .. code) "
      "return code == 97 end");
  control->AddKeyEventHandler(TString(u"keys"));
  // The name is already in the list, so this adds nothing and the handler is called once for a
  // key.
  control->AddKeyEventHandler(TString(u"keys"));
  ASSERT_EQ(control->GetKeyEventHandlers().size(), 1u);
  Reset();
  EXPECT_TRUE(Key(1, 'a'));
  EXPECT_FALSE(Running(onA));
  // The console is asked even though it does not take the key. The handler gets the name A for
  // code 97 although Key passes an empty one.
  EXPECT_EQ(Marks(), (std::vector<std::string>{"console 1 97", "key 1 A 97"}));
  // Not consumed: the binding runs.
  EXPECT_FALSE(Key(1, 'b'));
  EXPECT_TRUE(control->RemoveKeyEventHandler(TString(u"keys")));
  EXPECT_FALSE(control->RemoveKeyEventHandler(TString(u"keys")));
  // The binding runs, and still the result is false, since neither the console nor a script took
  // the key.
  EXPECT_FALSE(Key(1, 'a'));
  EXPECT_TRUE(Running(onA));
}

// An error in a script must not swallow the key: the error is caught, the key counts as not taken
// and the binding runs.
TEST_F(KeyTest, AFailingHandlerCountsAsNotConsumed) {
  Lua("function broken() error('no') end");
  control->AddKeyEventHandler(TString(u"broken"));
  TLogCapture log(kLogError);
  EXPECT_FALSE(Key(1, 'a'));
  EXPECT_TRUE(Running(onA));
}

TEST_F(KeyTest, NothingRunsDuringATransitionOrAVideo) {
  control->transition = true;
  Key(1, 'a');
  EXPECT_FALSE(Running(onA));
  control->transition = false;
  control->SetVideoPlaying(true, 1);
  Key(1, 'a');
  EXPECT_FALSE(Running(onA));
  // With both obstacles gone the same key works, which shows that the earlier silence came from
  // them and not from the binding.
  control->SetVideoPlaying(false, 0);
  Key(1, 'a');
  EXPECT_TRUE(Running(onA));
}

TEST_F(KeyTest, EscapeReleasedSkipsTheCutscenePressedDoesNot) {
  TKesObjRef cutscene = Action(u"Cutscene");
  TGAction* run = AddAction(cutscene);
  ASSERT_NE(run, nullptr);
  // The cutscene is the action that is actually running, so the link takes the active object of
  // the run and not the action it was made from.
  Game().SetLink(GameCutsceneAction, run->GetActiveObject(), false);
  TLogCapture log(kLogWarning);
  // Code 27 is Escape. Kind 1 is the press, which leaves the cutscene in place; the release on
  // kind 2 skips it.
  Key(1, 27);
  EXPECT_FALSE(Game().GetLink(GameCutsceneAction).IsEmpty());
  Key(2, 27);
  // Skipping ran the cutscene to its end, which left it unterminated.
  EXPECT_TRUE(Game().GetLink(GameCutsceneAction).IsEmpty());
}

TEST_F(KeyTest, BlockedAndFreeBindingRules) {
  // The first six fields set the state, and the last two tell whether the press of a and the
  // release of s run. Normally a text or a dialog stops a but not s, and
  // GameExecuteActionsDuringDialog lets a through in a dialog. With the cursor hidden or a
  // cutscene running, a is stopped, and s needs both a shown text and GameAlwaysAllowSkipText.
  struct Row {
    bool cutscene, hideCursor, alwaysSkip, text, dialog, duringDialog;
    bool aRuns, skipperRuns;
  } rows[] = {
      // free
      {false, false, false, false, false, false, true, true},
      {false, false, false, true, false, false, false, true},
      {false, false, false, false, true, false, false, true},
      {false, false, false, false, true, true, true, true},
      // blocked by the hidden cursor or a cutscene
      {false, true, false, true, false, false, false, false},
      {false, true, true, true, false, false, false, true},
      {false, true, true, false, false, false, false, false},
      {true, false, true, true, false, false, false, true},
      {true, false, false, true, false, false, false, false},
  };
  TKesObjRef dialog = Make(table::Dialogs, Game(), -1, u"Talk");
  TKesObjRef cutscene = Action(u"Cutscene");
  for (const Row& r : rows) {
    // Rows share one game, so the actions, texts and dialog of the row before are removed first.
    DeleteAllActions();
    control->ClearAllTexts();
    control->EndDialog();
    Game().SetLink(GameCutsceneAction, r.cutscene ? cutscene : TKesObjRef(), false);
    Game().SetBool(GameHideCursor, r.hideCursor, kSetSilent);
    Game().SetBool(GameAlwaysAllowSkipText, r.alwaysSkip, kSetSilent);
    Game().SetBool(GameExecuteActionsDuringDialog, r.duringDialog, kSetSilent);
    if (r.text) ShowAText();
    if (r.dialog) control->StartDialog(dialog);
    Key(1, 'a');
    Key(2, 's');
    // The difference between the row's address and the array gives its index, which names the
    // failing row.
    EXPECT_EQ(Running(onA), r.aRuns) << &r - rows;
    EXPECT_EQ(Running(skipper), r.skipperRuns) << &r - rows;
  }
  control->EndDialog();
}

TEST_F(KeyTest, ControllerEventsReachTheKeyHandler) {
  Lua("function keys(kind, name, code, mods, rep) mark(kind .. ' ' .. name .. ' ' .. code .. ' ' .. mods) "
      "return false end");
  control->AddKeyEventHandler(TString(u"keys"));
  TKesObjRef onB = Action(u"OnB");
  // Controller buttons count from 1000001, so button 1 has code 1000002. The release action below
  // uses the same code plus 10000.
  onB.SetInt(ActionExecutionType, 1000002, kSetSilent);
  TKesObjRef onBUp = Action(u"OnBUp");
  onBUp.SetInt(ActionExecutionType, 1010002, kSetSilent);
  // The two actions were made after SetUp built the bindings, so these have to be built again to
  // include them.
  control->BuildKeyBindings();
  Reset();
  // The second argument is passed on in the place of the modifiers, which is why the handler
  // reports 3 at the end of its mark.
  control->ControllerButtonDown(1, 3);
  EXPECT_TRUE(Running(onB));
  EXPECT_FALSE(Running(onBUp));
  control->ControllerButtonUp(1, 3);
  EXPECT_TRUE(Running(onBUp));
  // An axis comes as kind 6 with its name and its value in percent: the lowest value gives -100
  // and the highest 100.
  control->ControllerAxisEvent(0, -32768, 2);
  control->ControllerAxisEvent(5, 32767, 2);
  control->ControllerAxisEvent(6, 100, 2);  // no such axis
  control->ControllerAxisEvent(-1, 100, 2);
  // Each event is offered to the console before the script. Axes 6 and -1 have left no marks, so
  // they were dropped before either was asked.
  EXPECT_EQ(Marks(), (std::vector<std::string>{"console 4 1000002", "4  1000002 3", "console 5 1000002",
                                               "5  1000002 3", "console 6 -100", "6 LEFTX -100 2",
                                               "console 6 100", "6 TRIGGERRIGHT 100 2"}));
}

// Runs a binding by its kind and code without an actual key event. The usual rules still apply: a
// text holds back the press of a as it would from the keyboard.
TEST_F(KeyTest, TriggerKeyBindingRunsTheFreePath) {
  control->TriggerKeyBinding(1, 'a');
  EXPECT_TRUE(Running(onA));
  DeleteAllActions();
  control->TriggerKeyBinding(2, 'a');  // no release binding of a
  EXPECT_FALSE(Running(onA));
  ShowAText();
  control->TriggerKeyBinding(1, 'a');
  EXPECT_FALSE(Running(onA));
}

// ---- destinations --------------------------------------------------------------------

TEST_F(InputTest, AWalkToACharacterRemembersTheCommandThroughTheCharacterServices) {
  // Sets an active command and a picked item, which the call has to copy to the destination
  // fields. Once there, they keep what the player meant until the character arrives, whatever
  // becomes active meanwhile.
  TKesObjRef panel = Make(table::Interfaces, Game(), GameInterfaces, u"Bar");
  TKesObjRef use = Make(table::Buttons, panel, InterfaceButtons, u"Use");
  TKesObjRef key = Make(table::Objects, room, SceneObjects, u"Key");
  Game().SetLink(GameActiveCommand, use, false);
  Game().SetLink(GameUsedItem, key, false);
  Game().SetBool(GameUsedItemPicked, true, kSetSilent);
  // The call goes through the services, as the runtime characters do, so the test also covers
  // their installation in SetUp. The 3 is the event to be remembered.
  GetCharacterServices().RememberDestinationCommand(hero, 3);
  EXPECT_TRUE(Game().GetLink(GameDestinationCommand).Equals(use));
  EXPECT_TRUE(Game().GetLink(GameDestinationItem).Equals(key));
  EXPECT_TRUE(Game().GetBool(GameDestinationItemPicked));
  EXPECT_EQ(Game().GetInt(GameDestinationEvent), 3);
}

// ---- action areas -------------------------------------------------------------------

TEST_F(InputTest, ActionAreaEventsCallTheHandlersThroughTheCharacterServices) {
  Lua("function area(what, a, c) mark(what .. ' ' .. a:getName() .. ' ' .. c:getName()) end");
  control->AddActionAreaHandler("area");
  // The name is already known, so it is not added twice; otherwise each event below would leave
  // two marks.
  control->AddActionAreaHandler("area");
  TKesObjRef porch = Make(table::ActionAreas, room, SceneActionAreas, u"Porch");
  // The first argument tells entering from leaving, and the handler gets it as the word ENTER or
  // LEAVE.
  GetCharacterServices().ActionAreaEvent(true, porch, hero);
  GetCharacterServices().ActionAreaEvent(false, porch, hero);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"ENTER Porch Hero", "LEAVE Porch Hero"}));
  EXPECT_TRUE(control->RemoveActionAreaHandler("area"));
  EXPECT_FALSE(control->RemoveActionAreaHandler("area"));
}

}  // namespace

namespace {

// A script run time that records the mouse records behaviours receive.
class TRecordingScripts final : public TCompiledScriptHost {
 public:
  // This method and the four after it have no work to do here; they exist because the interface
  // asks for them.
  bool FindConstructor(const std::string&, TConstructor&) override { return false; }
  TavroWord CreateScriptObject(const TKesObjRef&) override { return 0; }
  TavroWord CallConstructor(const TConstructor&, const std::vector<TavroWord>&) override { return 0; }
  void CallAwake(TavroWord) override {}
  void AddGameBehaviour(TavroWord) override {}
  // Turns the record into a mark with the instance first, so a test can check which behaviours
  // were called, in what order and with what values.
  bool CallBehaviourMouseRecord(TavroWord instance, int32_t type, const TPoint& p, int32_t button) override {
    Mark("behaviour " + std::to_string(instance) + " type " + std::to_string(type) + " button " +
         std::to_string(button) + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
    return true;
  }
};

TEST_F(InputTest, GameBehavioursHearEveryCodeFirstEvenDuringAVideo) {
  TRecordingScripts scripts;
  // The host hooks are shared by the whole process, so the former host is kept and put back at the
  // end, before the local `scripts` is destroyed.
  TCompiledScriptHost* before = LuaHostHooks().compiledScripts;
  LuaHostHooks().compiledScripts = &scripts;
  // The numbers stand for two script instances. Their order here is the order in which they must
  // hear each code.
  control->AddScriptListener(11);
  control->AddScriptListener(12);
  // Without the slot marks, the list below holds the behaviours' records alone.
  control->markMouse = false;
  control->MouseMoveHandler(9, TPoint(4, 5));
  control->MouseMoveHandler(8, TPoint(4, 5));
  control->SetVideoPlaying(true, 1);
  // During a video the slots get nothing, but the behaviours must still hear the code: 13 arrives
  // as type 7, button 0, as in the table for game behaviours.
  control->MouseMoveHandler(13, TPoint(6, 7));
  control->SetVideoPlaying(false, 0);
  EXPECT_EQ(Marks(), (std::vector<std::string>{
                         "behaviour 11 type 4 button 1 at 4,5", "behaviour 12 type 4 button 1 at 4,5",
                         "behaviour 11 type 3 button 1 at 4,5", "behaviour 12 type 3 button 1 at 4,5",
                         "behaviour 11 type 7 button 0 at 6,7", "behaviour 12 type 7 button 0 at 6,7"}));
  LuaHostHooks().compiledScripts = before;
}

}  // namespace

}  // namespace game_input_test
