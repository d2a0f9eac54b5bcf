// The interaction logic over a fixture game: a shown scene with a door and a
// walkable floor, an inventory interface with the hero's items, a verb
// interface with four commands, the hero and two other characters. Clicks run
// through the real characters, scene and interfaces; the game control and the
// cursor are recording stand-ins.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lua/host/host_hooks.h"
#include "lua/host/lua_host.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "runtime/actions/running_actions.h"
#include "runtime/characters/character_test_fixture.h"
#include "runtime/interaction/interaction_state.h"
#include "scene/interfaces/button.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/component_description.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_game_services.h"
#include "scene/scenes/scene_item.h"
#include "scene/support/recording_manager.h"
#include "schema/texts.h"

namespace {

using namespace chartest;

// The characters' callbacks reach the interaction state, as the game control
// forwards them.
struct ForwardingCharacterServices : RecordingCharacterServices {
  // The call is recorded first and then handed to the interaction state, so a test can check the
  // log as well as the effect. The state is used without a null check; SetUp therefore assigns it
  // before these services are installed.
  void ExecuteDestinationCommand(const TKesObjRef& character, const TKesObjRef& target) override {
    RecordingCharacterServices::ExecuteDestinationCommand(character, target);
    state->ExecuteDestinationCommand(character, target);
  }
  void RememberDestinationCommand(const TKesObjRef& character, int32_t event) override {
    RecordingCharacterServices::RememberDestinationCommand(character, event);
    state->RememberDestinationCommand(character, event);
  }
  TInteractionState* state = nullptr;
};

// One object answers both the interaction state and the scene. The scene, character and interface
// pointers are borrowed from the test fixture, which has to clear them before it destroys what
// they point to. Cursor changes go no further than the log, as "hold" with the item name or
// "drop".
struct GameStandIn : TInteractionServices, TSceneGameServices {
  TKesObjRef GetGame() override { return game; }
  TGCharacter* GetCurrentCharacter() override { return current; }
  TGScene* GetShownScene() override { return scene; }
  void GetActiveInterfaces(std::vector<TGInterface*>& out) override { out = interfaces; }
  // Looks in the shown scene alone, so an object of an interface gives no entity here. Without a
  // shown scene the answer is kNoEntity.
  TEntity GetEntityOfObject(const TKesObjRef& object) override {
    return scene ? scene->FindEntity(object) : kNoEntity;
  }
  TPoint GetMousePosition() override { return mouse; }
  void SetHeldItem(const TKesObjRef& item) override { log.push_back("hold " + std::string(item.GetName().c_str())); }
  void DropItem() override { log.push_back("drop"); }
  // Scene objects report through this call when they are destroyed, which is how the state drops a
  // hovered or saved entity that is about to vanish.
  void ForgetObject(TEntity entity) override {
    if (state) state->ForgetObject(entity);
  }
  void RefreshMousePosition() override {}

  TKesObjRef game;
  TGCharacter* current = nullptr;
  TGScene* scene = nullptr;
  std::vector<TGInterface*> interfaces;
  TPoint mouse{7, 9};
  TInteractionState* state = nullptr;
  std::vector<std::string> log;
};

// The compiled-script run time as far as behaviours hear the mouse: one
// class "Hover" whose instances record their mouse events.
class MouseScriptHost : public TCompiledScriptHost {
 public:
  // Any class name but "Hover" is refused, so an instance can exist only if the component data
  // named that class.
  bool FindConstructor(const std::string& name, TConstructor& out) override {
    if (name != "Hover") return false;
    out.parameters = {{"", TypeKind::Void}, {"", TypeKind::Void}, {"", TypeKind::Int}};
    return true;
  }
  TavroWord CreateScriptObject(const TKesObjRef&) override { return 0; }
  // The handle is counted up before it is returned. Starting from 40, the first two instances are
  // 41 and 42, the numbers the hover test expects.
  TavroWord CallConstructor(const TConstructor&, const std::vector<TavroWord>&) override { return ++next; }
  void CallAwake(TavroWord) override {}
  void AddGameBehaviour(TavroWord) override {}
  // Records the event even when it then reports that it could not deliver it, so a test can count
  // the attempts with deliver set to false.
  bool CallBehaviourMouseEvent(TavroWord instance, int32_t type, const TPoint& p) override {
    log.push_back(std::to_string(instance) + " type " + std::to_string(type) + " at " + std::to_string(p.x) + "," +
                  std::to_string(p.y));
    return deliver;
  }
  TavroWord next = 40;
  bool deliver = true;
  std::vector<std::string> log;
};

// The corners run around the square in order, starting at x, y, so that consecutive points are
// joined by its sides.
TPointList Square(int32_t x, int32_t y, int32_t size) {
  return {TPoint(x, y), TPoint(x + size, y), TPoint(x + size, y + size), TPoint(x, y + size)};
}

class InteractionTest : public CharacterTest {
 public:
  // The order matters. The recording graphics manager has to run before the base fixture is set
  // up, the services are installed before characters or scenes can call them, and the language is
  // set before the first text is made, because Text stamps entries with the current language.
  void SetUp() override {
    device = new TRecordingDevice();
    ASSERT_TRUE(scenetest::StartRecordingManager(device, manager));
    CharacterTest::SetUp();
    BuildRoom(false);
    forwarding.state = &state;
    SetCharacterServices(&forwarding);
    game.game = db().GetGameObject();
    game.state = &state;
    SetInteractionServices(&game);
    SetSceneGameServices(&game);
    TKesObjRef g = db().GetGameObject();
    g.SetInt(GameLeftClickBehaviour, eMouseActionBehaviourSendCharacterToObjects, kSetSilent);
    g.SetInt(GameRightClickBehaviour, 0, kSetSilent);
    g.SetInt(GameLeftHoldBehaviour, 0, kSetSilent);
    g.SetInt(GameMiddleClickBehaviour, 0, kSetSilent);
    // With this behaviour a finished click puts the active command back to Walk. Tests that click
    // several times therefore set their command again before each click.
    g.SetInt(GameCommandBehaviour, eSetStdCommandAlways, kSetSilent);
    g.SetBool(GameDraggableItems, false, kSetSilent);
    g.SetBool(GameAlignCharacterOnImExecution, false, kSetSilent);
    g.SetLink(GameCurrentCharacter, character, false);
    language = db().Make(table::Languages, u"English", g, GameLanguages);
    SetCurrentLanguage(language);
    Text(character, CharacterName, "Hero");

    // The verbs: Walk (the standard command), Look, Use ... with, Give ... to.
    verbs = db().Make(table::Interfaces, u"Verbs", db().GetGameObject(), GameInterfaces);
    // An empty conjunction leaves the conjunction field without a text. Walk and Look are made
    // that way; Use and Give name the word that joins item and target.
    walk = Verb(u"Walk", "Walk to", "", eButtonNormal);
    look = Verb(u"Look", "Look at", "", eButtonNormal);
    use = Verb(u"Use", "Use", "with", eButtonCombined);
    give = Verb(u"Give", "Give", "to", eButtonGive);
    verbs.SetLink(InterfaceStandardCommand, walk, false);
    // The hero and Sam get the verb interface and the guard below gets none. The giving test
    // depends on this difference: a character without interfaces does not count as playable.
    character.SetLinks(CharacterInterfaces, Refs({verbs}), false);

    // With a zero offset the place to stand at the door is 300, 150, the point many tests use as
    // the hero's start or goal.
    door = SceneObject(u"door", "Door", TPoint(300, 150), TPoint(0, 0));
    floor = SceneObject(u"floor", "Floor", TPoint(50, 50), TPoint(0, 0));
    floor.SetBool(ObjectIsWalkable, true, kSetSilent);
    key = Item(u"key", "Key");
    rope = Item(u"rope", "Rope");

    sam = &Other(u"Sam", f.scene, TPoint(200, 100));
    sam->SetLinks(CharacterInterfaces, Refs({verbs}), false);
    Text(*sam, CharacterName, "Sam");
    guard = &Other(u"Guard", f.scene, TPoint(250, 100));
  }
  // Takes down in the reverse direction: running actions first, then the borrowed interface
  // pointers before the interfaces themselves, then the scene. The services stay installed until
  // the base fixture is done, because the scene's objects call ForgetObject while they go. The
  // recording manager was started first and stops last.
  void TearDown() override {
    DeleteAllActions();
    game.interfaces.clear();
    inventory.reset();
    verbsShown.reset();
    game.scene = nullptr;
    shown.reset();
    CharacterTest::TearDown();
    SetSceneGameServices(nullptr);
    SetInteractionServices(nullptr);
    scenetest::StopRecordingManager(manager);
  }

  // A text in the current language, owned by `owner` in the link field.
  TKesObjRef Text(const TKesObjRef& owner, int32_t field, const char* text) {
    // The text becomes a child of its owner, linked through the given field, and holds a single
    // entry in the language current at this moment.
    TKesObjRef t = db().CreateObject(table::Texts, owner, field, false);
    TTextList entries(1);
    entries[0].text = TCompactString(text);
    entries[0].language = GetCurrentLanguage();
    t.SetTexts(TextTextLanguages, entries, kSetSilent);
    return t;
  }
  static TKesObjRefList Refs(std::initializer_list<TKesObjRef> list) {
    TKesObjRefList out;
    for (const TKesObjRef& r : list) out.PushBack(r, false);
    return out;
  }
  // The button is created inside the verb interface, so that interface must exist before the first
  // call. It starts out usable on everything; tests that need a narrower use change the field
  // later.
  TKesObjRef Verb(const char16_t* name, const char* text, const char* conjunction, int32_t commandType) {
    TKesObjRef b = db().Make(table::Buttons, name, verbs, InterfaceButtons);
    b.SetInt(ButtonType, eButtonCommand, kSetSilent);
    b.SetInt(ButtonCommandType, commandType, kSetSilent);
    b.SetInt(ButtonUse, eUseOnAll, kSetSilent);
    Text(b, ButtonName, text);
    if (*conjunction) Text(b, ButtonConjunction, conjunction);
    Plain(b);
    return b;
  }
  // Gives a button full visibility, unit scale and no rotation, so that none of these affects the
  // result of a test.
  static void Plain(TKesObjRef& b) {
    b.SetInt(ButtonVisibility, 100, kSetSilent);
    b.SetFloat(ButtonScaleX, 1, kSetSilent);
    b.SetFloat(ButtonScaleY, 1, kSetSilent);
    b.SetFloat(ButtonRotation, 0, kSetSilent);
    b.SetPoint(ButtonRotationCenter, TPoint(-1, -1), kSetSilent);
  }
  static void PlainObject(TKesObjRef& o) {
    o.SetInt(ObjectScrollFactorX, 100, kSetSilent);
    o.SetInt(ObjectScrollFactorY, 100, kSetSilent);
    o.SetInt(ObjectVisibility, 100, kSetSilent);
    o.SetInt(ObjectDestVisibility, 100, kSetSilent);
    o.SetFloat(ObjectScaleX, 1, kSetSilent);
    o.SetFloat(ObjectScaleY, 1, kSetSilent);
    o.SetFloat(ObjectRotation, 0, kSetSilent);
    // -1 means the object asks for no facing, so arriving there causes no turn. Tests that want a
    // turn set a direction afterwards.
    o.SetInt(ObjectDirection, -1, kSetSilent);
  }
  TKesObjRef SceneObject(const char16_t* name, const char* text, const TPoint& at, const TPoint& offset) {
    TKesObjRef o = db().Make(table::Objects, name, f.scene, SceneObjects);
    PlainObject(o);
    o.SetPoint(ObjectPosition, at, kSetSilent);
    o.SetPoint(ObjectOffset, offset, kSetSilent);
    Text(o, ObjectName, text);
    return o;
  }
  TKesObjRef Item(const char16_t* name, const char* text) {
    // Items live on a scene of their own and are linked to the carrier.
    if (!props) props = db().Make(table::Scenes, u"props", db().GetGameObject(), GameSceneLinks);
    TKesObjRef o = db().Make(table::Objects, name, props, SceneObjects);
    // Each item made goes to the hero's list as well. Start reads that list once for the
    // inventory, so a test that makes items later has to pass the list to the interface again.
    TCharacterRef(character).AddItem(o, false);
    PlainObject(o);
    o.SetBool(ObjectIsItem, true, kSetSilent);
    Text(o, ObjectName, text);
    return o;
  }
  TKesObjRef Action(const TKesObjRef& owner, int32_t field, const char16_t* name, int32_t type,
                    const TKesObjRef& command = TKesObjRef(), const TKesObjRef& fixture = TKesObjRef()) {
    TKesObjRef a = db().Make(table::Actions, name, owner, field);
    a.SetInt(ActionExecutionType, type, kSetSilent);
    // Empty references leave the link unset. An action without a command can then be reached by
    // its mouse event alone, and one without a fixture names no item or target.
    if (command) a.SetLink(ActionCommand, command, false);
    if (fixture) a.SetLink(ActionFixture, fixture, false);
    return a;
  }
  // Shows the scene, the verbs and the inventory with the hero's items in
  // five slots, and places the hero.
  void Start(const TPoint& heroAt, int32_t direction = 0) {
    Place(heroAt, direction);
    game.current = hero.get();
    shown = std::make_unique<THScene>(f.scene);
    shown->BuildObjects();
    game.scene = shown.get();
    verbs.SetBool(InterfaceVisible, true, kSetSilent);
    verbsShown = std::make_unique<THInterface>(verbs);
    bag = db().Make(table::Interfaces, u"Bag", db().GetGameObject(), GameInterfaces);
    bag.SetBool(InterfaceVisible, true, kSetSilent);
    // The step of 5 equals the number of slots, so one scroll click moves the item list by a full
    // row.
    bag.SetInt(InterfaceScrollStepSize, 5, kSetSilent);
    // The slots are 30 pixels wide at x 10, 50, 90, 130 and 170. With the two items from SetUp,
    // the key and the rope, the last three stay empty.
    for (int32_t i = 0; i < 5; ++i) {
      TKesObjRef slot = db().Make(table::Buttons, u"Slot", bag, InterfaceButtons);
      slot.SetInt(ButtonType, eButtonPlaceholder, kSetSilent);
      slot.SetPoints(ButtonPolygon, Square(10 + 40 * i, 200, 30), kSetSilent);
      Plain(slot);
    }
    inventory = std::make_unique<THInterface>(bag);
    TKesObjRefList items;
    character.GetLinks(CharacterItems, items, false);
    inventory->SetItems(items);
    game.interfaces = {verbsShown.get(), inventory.get()};
    SetCommand(walk);
  }
  // Through the interface, as a click on the command does.
  void SetCommand(const TKesObjRef& command) {
    // The active command is kept twice, in the verb interface and in the game. Active reads the
    // first and a click on the hovered object reads the second, so both have to be set together.
    // The interface is skipped while it does not exist yet.
    if (verbsShown) verbs.SetLink(InterfaceActiveCommand, command, true);
    db().GetGameObject().SetLink(GameActiveCommand, command, false);
  }
  // Searches the scene, then the inventory, the running characters and last the verbs. It uses the
  // scene and the inventory without a null check, so it can be called only after Start and before
  // the scene is taken down.
  TEntity Entity(const TKesObjRef& object) const {
    if (TEntity e = shown->FindEntity(object); e != kNoEntity) return e;
    if (TEntity e = inventory->FindEntity(object); e != kNoEntity) return e;
    if (TGCharacter* c = FindRuntimeCharacter(object)) return c->entity;
    return verbsShown->FindEntity(object);
  }
  // Builds an event by hand, with command and item given directly instead of read from the game's
  // fields. The character is the one the state regards as current on the shown scene, which needs
  // Start to have run.
  TInteractionEvent Event(int32_t kind, const TKesObjRef& command, const TKesObjRef& item = TKesObjRef(),
                          bool picked = false) {
    TInteractionEvent e;
    e.Kind = kind;
    e.Command = command;
    e.Item = item;
    e.ItemPicked = picked;
    e.Character = state.GetCurrentCharacterOnScene();
    return e;
  }
  // An action counts as running until it is removed, which is why tests with several cases call
  // DeleteAllActions between them: a run from an earlier case would otherwise be taken for a new
  // one.
  static bool Runs(const TKesObjRef& action) { return FindRunningAction(action) != nullptr; }
  TKesObjRef Used() const { return db().GetGameObject().GetLink(GameUsedItem); }
  TKesObjRef Active() const { return verbs.GetLink(InterfaceActiveCommand); }
  // The cast lets the const helpers below and above reach the database, which the base fixture
  // offers only through a member that is not const.
  gametest::TGameDb& db() const { return const_cast<InteractionTest*>(this)->f.db; }
  // Frames until the hero stands, at most `limit`.
  void WalkUntilStanding(int32_t limit = 200) {
    // The default limit of 200 frames is ten seconds of game time. Reaching it does not fail by
    // itself; the checks after the call have to notice that the hero still moves.
    for (int32_t i = 0; i < limit && hero->GetWalkState() != kWalkStanding; ++i) Frame(50);
  }

  TRecordingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  ForwardingCharacterServices forwarding;
  GameStandIn game;
  TInteractionState state;
  TKesObjRef props, language, verbs, bag, walk, look, use, give, door, floor, key, rope;
  THCharacter* sam = nullptr;
  THCharacter* guard = nullptr;
  std::unique_ptr<THScene> shown;
  std::unique_ptr<THInterface> verbsShown, inventory;
};

TEST_F(InteractionTest, CommandClickWalksFirstAndActsOnArrival) {
  // This execution type needs the hero at the object. The click only stores the destination, the
  // command and the event. On arrival the hero calls his services, which forward to the state, and
  // that call starts the action.
  TKesObjRef open = Action(door, ObjectActions, u"open", eExecutionTypeActionCommand, look);
  Start({100, 150});
  SetCommand(look);
  state.CommandOnObject(Entity(door), Event(kInteractionLeftClick, look));
  EXPECT_FALSE(Runs(open));
  EXPECT_TRUE(character.GetLink(CharacterDestinationObject).Equals(door));
  const TKesObjRef g = db().GetGameObject();
  // Command and event are stored in the game because the click is long over when the hero arrives.
  EXPECT_TRUE(g.GetLink(GameDestinationCommand).Equals(look));
  EXPECT_EQ(g.GetInt(GameDestinationEvent), kInteractionLeftClick);
  EXPECT_EQ(hero->GetWalkState(), kWalkWalking);
  WalkUntilStanding();
  EXPECT_EQ(hero->GetPosition(), TPoint(300, 150));
  EXPECT_TRUE(Runs(open));
  // The action ran with the behaviour's follow-up: back to the standard command.
  EXPECT_TRUE(Active().Equals(walk));
}

TEST_F(InteractionTest, WithoutSendingTheCharacterNothingRuns) {
  TKesObjRef open = Action(door, ObjectActions, u"open", eExecutionTypeActionCommand, look);
  // Same click and action as in the test before, with the one difference that the game may not
  // send the hero. An action that needs him at the door then neither runs nor leaves a destination
  // behind.
  db().GetGameObject().SetInt(GameLeftClickBehaviour, eMouseActionBehaviourDoNotSendCharacter, kSetSilent);
  Start({100, 150});
  SetCommand(look);
  state.CommandOnObject(Entity(door), Event(kInteractionLeftClick, look));
  EXPECT_FALSE(Runs(open));
  EXPECT_TRUE(character.GetLink(CharacterDestinationObject).IsEmpty());
  EXPECT_EQ(hero->GetWalkState(), kWalkStanding);
}

TEST_F(InteractionTest, AtTheTargetTheActionRunsAtOnceAndTurnsFirst) {
  TKesObjRef open = Action(door, ObjectActions, u"open", eExecutionTypeActionCommand, look);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  // The turn leads from direction 0 to 90 in two frames of 100 ms, so it spans several updates of
  // 50 ms and the waiting state can be seen.
  TKesObjRef turn = MakeAnimation(u"turn", OutfitTurnAnimations, 0, 2, 100);
  turn.SetInt(AnimationEndDirection, 90, kSetSilent);
  // No direction: it runs where the hero stands.
  Start({300, 150}, 0);
  SetCommand(look);
  state.CommandOnObject(Entity(door), Event(kInteractionLeftClick, look));
  EXPECT_TRUE(Runs(open));
  DeleteAllActions();
  // With a direction the hero turns, and the action waits for the turn.
  door.SetInt(ObjectDirection, 90, kSetSilent);
  // The first run has put the command back to Walk, so Look has to be chosen again for the second
  // click.
  SetCommand(look);
  state.CommandOnObject(Entity(door), Event(kInteractionLeftClick, look));
  EXPECT_EQ(hero->GetWalkState(), kWalkTurning);
  EXPECT_FALSE(Runs(open));
  // The hero carries a flag that an action is due after his turn, and the game still holds the
  // command for it. Both are needed because the click itself has returned without running
  // anything.
  EXPECT_TRUE(hero->GetActAfterTurn());
  EXPECT_TRUE(db().GetGameObject().GetLink(GameDestinationCommand).Equals(look));
  // 40 frames are two seconds, ample for a turn of 200 ms.
  WalkUntilStanding(40);
  EXPECT_EQ(character.GetInt(CharacterDirection), 90);
  EXPECT_TRUE(Runs(open));
}

TEST_F(InteractionTest, ImmediateTypesRunWithoutWalking) {
  const struct {
    int32_t kind;
    int32_t type;
    bool needsCommand;
  } cases[] = {
      {kInteractionLeftClick, eExecutionTypeLeftMouseClickIm, false},
      {kInteractionLeftClick, eExecutionTypeActionCommandIm, true},
      {kInteractionRightClick, eExecutionTypeRightMouseClickIm, false},
      {kInteractionDoubleClick, eExecutionTypeLeftMouseDblClickIm, false},
      {kInteractionLeftHold, eExecutionTypeLeftMouseHoldIm, false},
      {kInteractionMiddleClick, kExecutionTypeMiddleMouseClickIm, false},
      {kInteractionWheelUp, kExecutionTypeMouseWheelUp, false},
      {kInteractionWheelDown, kExecutionTypeMouseWheelDown, false},
  };
  Start({100, 150});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " / " + std::to_string(c.type));
    // Only the command type is linked to Look. The others stay without a command and must run
    // although the event carries Look.
    TKesObjRef a = Action(door, ObjectActions, u"now", c.type, c.needsCommand ? look : TKesObjRef());
    state.CommandOnObject(Entity(door), Event(c.kind, look));
    EXPECT_TRUE(Runs(a));
    // The hero stands at 100, 150, far from the door at 300, 150. That he is still standing shows
    // the immediate types do not send him.
    EXPECT_EQ(hero->GetWalkState(), kWalkStanding);
    DeleteAllActions();
    // The action is removed from the door as well as stopped, so each row finds a single action
    // there.
    a.DeleteObject();
  }
}

TEST_F(InteractionTest, ImmediateActionsCanAlignTheCharacter) {
  // The door keeps its direction of -1, so the 90 expected below cannot come from the object. It
  // follows from the places: the hero at 300, 250 looks up to 300, 150.
  TKesObjRef now = Action(door, ObjectActions, u"now", eExecutionTypeActionCommandIm, look);
  db().GetGameObject().SetBool(GameAlignCharacterOnImExecution, true, kSetSilent);
  // Facing right towards a door above: 90 once aligned.
  Start({300, 250}, 0);
  state.CommandOnObject(Entity(door), Event(kInteractionLeftClick, look));
  EXPECT_TRUE(Runs(now));
  EXPECT_EQ(character.GetInt(CharacterDirection), 90);
}

TEST_F(InteractionTest, DoubleClickAndHoldFallBackToALeftClick) {
  TKesObjRef open = Action(door, ObjectActions, u"open", eExecutionTypeActionCommandIm, look);
  Start({100, 150});
  // The door has no action for a double click or a hold. Both are then answered as a left click,
  // which finds the command action.
  for (int32_t kind : {kInteractionDoubleClick, kInteractionLeftHold}) {
    SetCommand(look);
    state.CommandOnObject(Entity(door), Event(kind, look));
    EXPECT_TRUE(Runs(open)) << kind;
    DeleteAllActions();
  }
  // A right click has no fallback.
  state.CommandOnObject(Entity(door), Event(kInteractionRightClick, look));
  EXPECT_FALSE(Runs(open));
}

// An action that joins two objects can belong to the target or to the used item. The Both types
// are found on either side, the Other types just on the item. In each row the fixture of the
// action is the respective other object.
TEST_F(InteractionTest, BothTypesFireFromEitherSideAndOtherOnlyFromTheItem) {
  Start({100, 150});
  const struct {
    const char* name;
    bool onDoor;  // the action belongs to the door (else to the key)
    int32_t type;
    bool fires;
  } cases[] = {
      {"Both on the target", true, eExecutionTypeActionCommandBoth, true},
      {"Both on the item", false, eExecutionTypeActionCommandBoth, true},
      {"Other on the item", false, eExecutionTypeActionCommandOther, true},
      {"Other on the target", true, eExecutionTypeActionCommandOther, false},
      {"ImBoth on the item", false, eExecutionTypeActionCommandImBoth, true},
      {"ImOther on the target", true, eExecutionTypeActionCommandImOther, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hero stands at the door, so walking types run too.
    hero->MoveTo(TPoint(300, 150));
    // MoveTo changes the running character and this line brings the stored position in step. It is
    // silent because a notified change of this field would itself act on the character.
    character.SetPoint(CharacterPosition, TPoint(300, 150), kSetSilent);
    TKesObjRef a = c.onDoor ? Action(door, ObjectActions, u"combo", c.type, use, key)
                            : Action(key, ObjectActions, u"combo", c.type, use, door);
    SetCommand(use);
    // Command and used item are set anew for each row, as a click that falls back to the standard
    // command also clears the used item.
    db().GetGameObject().SetLink(GameUsedItem, key, false);
    state.CommandOnObject(Entity(door), Event(kInteractionLeftClick, use, key));
    EXPECT_EQ(Runs(a), c.fires);
    DeleteAllActions();
    a.DeleteObject();
  }
}

// Both actions are of the same type on the same door and differ in their fixture alone. Dropping
// the key has to pick the first and leave the rope's action alone.
TEST_F(InteractionTest, DroppedItemsMatchTheFixtureDroppedTypes) {
  TKesObjRef drop = Action(door, ObjectActions, u"drop", eExecutionTypeFixtureDroppedIm, TKesObjRef(), key);
  TKesObjRef other = Action(door, ObjectActions, u"other", eExecutionTypeFixtureDroppedIm, TKesObjRef(), rope);
  Start({100, 150});
  SetCommand(use);
  db().GetGameObject().SetLink(GameUsedItem, key, false);
  db().GetGameObject().SetBool(GameUsedItemPicked, true, kSetSilent);
  state.CommandOnObject(Entity(door), Event(kInteractionLeftClick, use, key, true));
  EXPECT_TRUE(Runs(drop));
  EXPECT_FALSE(Runs(other));
  // Dropped from the cursor onto the door: the item falls from the cursor
  // as the command falls back.
  EXPECT_NE(std::find(game.log.begin(), game.log.end(), "drop"), game.log.end());
  // The fallback covers the whole click: cursor, used item, picked flag and active command are
  // reset together, so no part of the finished drop can affect the next click.
  EXPECT_TRUE(Used().IsEmpty());
  EXPECT_FALSE(db().GetGameObject().GetBool(GameUsedItemPicked));
  EXPECT_TRUE(Active().Equals(walk));
  // The any-object as fixture takes whatever is dropped.
  TKesObjRef anything = Action(floor, ObjectActions, u"anything", eExecutionTypeFixtureDroppedIm);
  anything.SetLinkAny(ActionFixture, false);
  DeleteAllActions();
  // The game's used item was emptied by the click before, so here the event alone names the rope
  // and says that it was picked up.
  state.CommandOnObject(Entity(floor), Event(kInteractionLeftClick, use, rope, true));
  EXPECT_TRUE(Runs(anything));
}

// A click on an item makes it the used one if the command joins two objects, as Use and Give do,
// or if it is dragged. Dragging needs the game setting and the command's own flag together: Look
// with both picks the key up, while Use in a draggable game without its flag uses the key but
// leaves it off the cursor.
TEST_F(InteractionTest, ClickingAnInventoryItem) {
  Start({100, 150});
  const struct {
    const char* name;
    TKesObjRef* command;
    bool draggable;
    bool buttonDraggable;
    bool used;
    bool picked;
  } cases[] = {
      {"combined command", &use, false, false, true, false},
      {"give command", &give, false, false, true, false},
      {"normal command", &look, false, false, false, false},
      {"dragged with a normal command", &look, true, true, true, true},
      {"draggable game, fixed command", &use, true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Item, flags and log are put back for each row, because the row before may have left the key
    // used or on the cursor.
    db().GetGameObject().ClearLink(GameUsedItem, false);
    db().GetGameObject().SetBool(GameUsedItemPicked, false, kSetSilent);
    db().GetGameObject().SetBool(GameDraggableItems, c.draggable, kSetSilent);
    c.command->SetBool(ButtonDraggable, c.buttonDraggable, kSetSilent);
    game.log.clear();
    SetCommand(*c.command);
    state.CommandOnObject(Entity(key), Event(kInteractionLeftClick, *c.command));
    EXPECT_EQ(Used().Equals(key), c.used);
    EXPECT_EQ(db().GetGameObject().GetBool(GameUsedItemPicked), c.picked);
    // A picked item must cause exactly one "hold" call and nothing else on the cursor.
    EXPECT_EQ(game.log == std::vector<std::string>{"hold key"}, c.picked);
  }
}

TEST_F(InteractionTest, AnItemClickAlsoRunsTheActionsOfItsSlot) {
  Start({100, 150});
  const TEntity slot = inventory->GetSlotOfItem(Entity(key));
  ASSERT_NE(slot, kNoEntity);
  // Start keeps no reference to the slots it makes. The slot's entity carries a pointer to its
  // database object, and a reference built from that pointer is enough to attach an action.
  TKesObjRef slotObject(*GetEntityWorld().TryGet<TKestraluneObject*>(slot));
  TKesObjRef clicked = Action(slotObject, ButtonActions, u"slot", eExecutionTypeLeftMouseClickIm);
  // The click goes to the item's entity, not to the slot, and still has to reach the action of the
  // slot that shows the item.
  state.CommandOnObject(Entity(key), Event(kInteractionLeftClick, use));
  EXPECT_TRUE(Runs(clicked));
}

TEST_F(InteractionTest, CommandAndScrollButtons) {
  Start({100, 150});
  // The event carries Walk, the command active before the click. Clicking the Look button changes
  // both the interface's and the game's active command to Look.
  state.CommandOnObject(Entity(look), Event(kInteractionLeftClick, walk));
  EXPECT_TRUE(Active().Equals(look));
  EXPECT_TRUE(db().GetGameObject().GetLink(GameActiveCommand).Equals(look));
  // Hovering a command changes nothing.
  state.CommandOnObject(Entity(use), Event(kInteractionMouseEnters, look));
  EXPECT_TRUE(Active().Equals(look));

  // These buttons join the bag after its interface was built. The test gives them entities of its
  // own below, each with the pointer to its database object, and clicks on those.
  TKesObjRef up = db().Make(table::Buttons, u"Up", bag, InterfaceButtons);
  up.SetInt(ButtonType, eButtonScrollUp, kSetSilent);
  TKesObjRef down = db().Make(table::Buttons, u"Down", bag, InterfaceButtons);
  down.SetInt(ButtonType, eButtonScrollDown, kSetSilent);
  for (TKesObjRef* b : {&up, &down}) {
    Plain(*b);
    b->SetPoints(ButtonPolygon, Square(300, 10, 10), kSetSilent);
  }
  TEntityWorld& world = GetEntityWorld();
  TEntity upEntity = world.CreateEntity(), downEntity = world.CreateEntity();
  world.Emplace<TKestraluneObject*>(upEntity, up.Get());
  world.Emplace<TKestraluneObject*>(downEntity, down.Get());
  // Ten more items with the key and the rope make twelve. The inventory does not learn of them by
  // itself, so the list is handed over again.
  for (int32_t i = 0; i < 10; ++i) Item(u"junk", "Junk");
  TKesObjRefList items;
  character.GetLinks(CharacterItems, items, false);
  inventory->SetItems(items);
  ASSERT_EQ(inventory->GetShownItems().size(), 12u);
  // Each row continues from the scroll position of the one before. With twelve items and a step of
  // 5, down goes 0, 5, 10 and then stops at 11, the last item, instead of 15. Up goes 11, 6, 1 and
  // stops at 0 instead of -4. Left, double and hold clicks scroll; a right click does not.
  const struct {
    TEntity button;
    int32_t kind;
    int32_t scroll;
  } steps[] = {{downEntity, kInteractionLeftClick, 5},   {downEntity, kInteractionDoubleClick, 10},
               {downEntity, kInteractionLeftClick, 11},  {upEntity, kInteractionRightClick, 11},
               {upEntity, kInteractionLeftHold, 6},      {upEntity, kInteractionLeftClick, 1},
               {upEntity, kInteractionLeftClick, 0}};
  for (const auto& s : steps) {
    state.CommandOnObject(s.button, Event(s.kind, look));
    EXPECT_EQ(bag.GetInt(InterfaceItemsScrollPosition), s.scroll);
  }
  // The two entities were created by hand, so neither the scene nor an interface destroys them.
  world.DestroyEntity(upEntity);
  world.DestroyEntity(downEntity);
}

// Always returns to Walk after any click, Never keeps the command, and OnSuccess returns only if
// an action ran. The table takes each of them with Look, which has an action on the door, and with
// Use, which has none.
TEST_F(InteractionTest, TheCommandBehaviourDecidesTheFallback) {
  TKesObjRef open = Action(door, ObjectActions, u"open", eExecutionTypeActionCommandIm, look);
  Start({300, 150});
  const struct {
    int32_t behaviour;
    bool actionRuns;
    bool fallsBack;
  } cases[] = {
      {eSetStdCommandAlways, true, true},     {eSetStdCommandAlways, false, true},
      {eSetStdCommandNever, true, false},     {eSetStdCommandNever, false, false},
      {eSetStdCommandOnSuccess, true, true},  {eSetStdCommandOnSuccess, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.behaviour) + (c.actionRuns ? " with a run" : " without"));
    db().GetGameObject().SetInt(GameCommandBehaviour, c.behaviour, kSetSilent);
    // Use has no action on the door: the click at the door is answered by a
    // comment.
    const TKesObjRef command = c.actionRuns ? look : use;
    SetCommand(command);
    state.CommandOnObject(Entity(door), Event(kInteractionLeftClick, command));
    EXPECT_EQ(Runs(open), c.actionRuns);
    EXPECT_TRUE(Active().Equals(c.fallsBack ? walk : command));
    DeleteAllActions();
  }
}

TEST_F(InteractionTest, GivingGoesToAnotherPlayableCharacter) {
  Start({100, 150});
  // The hero starts on Sam's spot and the receiver is put 5 pixels beside him, within reach, so
  // the gift is settled in the click itself without a walk.
  hero->MoveTo(TPoint(200, 100));
  character.SetPoint(CharacterPosition, TPoint(200, 100), kSetSilent);
  const struct {
    const char* name;
    THCharacter** target;
    bool given;
  } cases[] = {{"a playable character", &sam, true}, {"a character without interfaces", &guard, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first row hands the key to Sam. Taking it from him and adding it to the hero gives each
    // row the same start.
    TCharacterRef(*sam).RemoveItem(key);
    TCharacterRef(character).AddItem(key, false);
    (*c.target)->SetPoint(CharacterPosition, TPoint(205, 100), kSetSilent);
    SetCommand(give);
    db().GetGameObject().SetLink(GameUsedItem, key, false);
    state.CommandOnObject((*c.target)->entity, Event(kInteractionLeftClick, give, key));
    // The key changes hands as a whole: exactly one of the two characters holds it afterwards. The
    // guard has no interfaces, so with him the hero keeps it.
    EXPECT_EQ(TCharacterRef(**c.target).HasItem(key), c.given);
    EXPECT_EQ(TCharacterRef(character).HasItem(key), !c.given);
    // Either way the click is done: the item is no longer used.
    EXPECT_TRUE(Used().IsEmpty());
  }
  // Giving to oneself is no give.
  TCharacterRef(character).AddItem(rope, false);
  state.CommandOnObject(hero->entity, Event(kInteractionLeftClick, give, rope));
  EXPECT_TRUE(TCharacterRef(character).HasItem(rope));
}

TEST_F(InteractionTest, ACharacterTargetFarAwayIsWalkedTo) {
  TKesObjRef talk = Action(*sam, CharacterActions, u"talk", eExecutionTypeActionCommand, look);
  // From 100, 250 to Sam at 200, 100 it is 100 across and 150 down, well beyond the reach of 50,
  // so the click has to start a walk.
  Start({100, 250});
  SetCommand(look);
  state.CommandOnObject(sam->entity, Event(kInteractionLeftClick, look));
  EXPECT_FALSE(Runs(talk));
  EXPECT_TRUE(character.GetLink(CharacterActionCharacter).Equals(*sam));
  // The number after the name is the event handed over with the walk. It lets the arrival be
  // answered as the same kind of click.
  EXPECT_NE(std::find(forwarding.log.begin(), forwarding.log.end(), "remember Hero 1"), forwarding.log.end());
  // Waits for the action and not for the hero to stand, with at most 200 frames, so a talk that
  // does not start fails the check below.
  for (int32_t i = 0; i < 200 && !Runs(talk); ++i) Frame(50);
  EXPECT_TRUE(Runs(talk));
}

// A character that says where one stands to act on it (its
// CharacterActionDestPosition) is acted on from there, however far from it
// that is: the hero walks there and the action runs on arrival, and a click
// while he stands there runs it at once.
TEST_F(InteractionTest, ACharacterIsActedOnFromItsOwnActionPlace) {
  TKesObjRef talk = Action(*sam, CharacterActions, u"talk", eExecutionTypeActionCommand, look);
  // 100 to the left of Sam, beyond the reach of a character without one.
  sam->SetPoint(CharacterActionDestPosition, TPoint(100, 100), kSetSilent);
  Start({100, 250});
  SetCommand(look);
  state.CommandOnObject(sam->entity, Event(kInteractionLeftClick, look));
  EXPECT_FALSE(Runs(talk));
  for (int32_t i = 0; i < 200 && !Runs(talk); ++i) Frame(50);
  EXPECT_EQ(hero->GetPosition(), TPoint(100, 100));
  EXPECT_TRUE(Runs(talk));
  DeleteAllActions();

  // Walk is the active command again after the first run. The hero stands 100 pixels from Sam, too
  // far for plain nearness, so this click can only run at once because he is on Sam's action
  // place.
  SetCommand(look);
  state.CommandOnObject(sam->entity, Event(kInteractionLeftClick, look));
  EXPECT_TRUE(Runs(talk));
  EXPECT_EQ(hero->GetWalkState(), kWalkStanding);
}

TEST_F(InteractionTest, HoverEventsAndTheCurrentObject) {
  TKesObjRef enters = Action(door, ObjectActions, u"enters", eExecutionTypeMouseEntersArea);
  TKesObjRef leaves = Action(door, ObjectActions, u"leaves", eExecutionTypeMouseLeavesArea);
  Start({100, 150});
  const TEntity d = Entity(door);
  // Setting the hovered entity is itself the event: moving from nothing to the door runs the
  // door's enter action and fills the game's current object.
  state.SetHoveredEntity(d);
  EXPECT_TRUE(Runs(enters));
  EXPECT_FALSE(Runs(leaves));
  EXPECT_TRUE(db().GetGameObject().GetLink(GameCurrentObject).Equals(door));
  EXPECT_TRUE(state.GetHoveredObject().Equals(door));
  DeleteAllActions();
  state.SetHoveredEntity(d);  // the same: nothing happens
  EXPECT_FALSE(Runs(enters));
  // Leaving for nothing has to run the leave action of the object that was hovered before, and
  // only afterwards is there no current object.
  state.SetHoveredEntity(kNoEntity);
  EXPECT_TRUE(Runs(leaves));
  EXPECT_TRUE(db().GetGameObject().GetLink(GameCurrentObject).IsEmpty());
  EXPECT_TRUE(state.NothingUnderCursor());
  EXPECT_FALSE(state.HasUsableSelection());
}

TEST_F(InteractionTest, BehavioursHearTheMouseEnterAndLeave) {
  MouseScriptHost host;
  // The host has to be in place before Start, since the door's behaviours are created while the
  // scene is built.
  LuaHostHooks().compiledScripts = &host;
  TKesObjRefList components;
  for (int32_t k = 0; k < 2; ++k) {
    TKesObjRef component = db().Make(table::Components, u"c");
    component.SetInt(ComponentType, kBehaviourComponent, kSetSilent);
    component.SetStr(ComponentData, u"{'sh':'Hover'}", kSetSilent);
    components.PushBack(component, false);
  }
  door.SetLinks(ObjectComponents, components, false);
  Start({100, 150});
  const TEntity d = Entity(door);
  state.SetHoveredEntity(d);
  // Moving the mouse between the two changes shows that the leave events carry the position at the
  // time of leaving and not the one stored on entering.
  game.mouse = TPoint(30, 40);
  state.SetHoveredEntity(Entity(floor));
  // Type 0 is entering and type 1 leaving. Each of the two behaviours hears both, in the order of
  // the components. The floor has no components and so adds no entry.
  EXPECT_EQ(host.log, (std::vector<std::string>{"41 type 0 at 7,9", "42 type 0 at 7,9", "41 type 1 at 30,40",
                                                "42 type 1 at 30,40"}));
  // A run time that cannot deliver them is asked for each and the game goes on.
  host.deliver = false;
  host.log.clear();
  state.SetHoveredEntity(d);
  // The first refusal must not end the round: the second behaviour is still asked, and the hover
  // changes all the same.
  EXPECT_EQ(host.log.size(), 2u);
  EXPECT_EQ(state.GetHoveredEntity(), d);
  // The scene goes first, because its behaviours belong to a host that is a local variable of this
  // test. The global hook is emptied last, before that host ceases to exist.
  shown.reset();
  game.scene = nullptr;
  LuaHostHooks().compiledScripts = nullptr;
}

TEST_F(InteractionTest, ClickOnHoveredTakesTheGamesCommandAndItem) {
  // The two actions differ in what they ask for: Use with the key, or Look alone. Which one runs
  // shows what command and item the state took from the game's fields.
  TKesObjRef combo = Action(door, ObjectActions, u"combo", eExecutionTypeActionCommandIm, use, key);
  TKesObjRef plain = Action(door, ObjectActions, u"plain", eExecutionTypeActionCommandIm, look);
  Start({100, 150});
  // Nothing hovered: nothing happens.
  SetCommand(look);
  state.ClickOnHovered(kInteractionLeftClick);
  EXPECT_FALSE(Runs(plain));
  state.SetHoveredEntity(Entity(door));
  state.ClickOnHovered(kInteractionLeftClick);
  EXPECT_TRUE(Runs(plain));
  EXPECT_FALSE(Runs(combo));
  DeleteAllActions();
  SetCommand(use);
  db().GetGameObject().SetLink(GameUsedItem, key, false);
  // The hover outlives a click, so the second click needs no new hover, just the other command and
  // the used item.
  state.ClickOnHovered(kInteractionLeftClick);
  EXPECT_TRUE(Runs(combo));
  EXPECT_FALSE(Runs(plain));
  // Clearing forgets the hover and the game's current object.
  state.ClearHoveredObject();
  EXPECT_EQ(state.GetHoveredEntity(), kNoEntity);
  EXPECT_TRUE(db().GetGameObject().GetLink(GameCurrentObject).IsEmpty());
}

// Walkable and usable are separate answers. The floor is both, the door and a command button are
// usable but not walkable, and an empty slot is neither although an entity is under the cursor.
TEST_F(InteractionTest, SelectionQueries) {
  Start({100, 150});
  const struct {
    const char* name;
    TEntity hovered;
    bool walkable;
    bool usable;
  } cases[] = {
      {"the floor", Entity(floor), true, true},
      {"the door", Entity(door), false, true},
      {"a slot", inventory->GetSlotButtons()[4]->entity, false, false},
      {"a command", Entity(look), false, true},
      {"nothing", kNoEntity, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.SetHoveredEntity(c.hovered);
    EXPECT_EQ(state.IsWalkableUnderCursor(), c.walkable);
    EXPECT_EQ(state.HasUsableSelection(), c.usable);
  }
  // The floor is walkable only with the standard command and no held item.
  state.SetHoveredEntity(Entity(floor));
  SetCommand(look);
  EXPECT_FALSE(state.IsWalkableUnderCursor());
  SetCommand(walk);
  db().GetGameObject().SetBool(GameUsedItemPicked, true, kSetSilent);
  EXPECT_FALSE(state.IsWalkableUnderCursor());
}

// The text is built from command name, item, conjunction and target. Item and conjunction appear
// only if the command has a conjunction: Look leaves the used key out. Without a target, or over a
// button, the text ends after the command name and its space.
TEST_F(InteractionTest, ActionTexts) {
  Start({100, 150});
  const TEntity d = Entity(door);
  const struct {
    const char* name;
    TKesObjRef* command;
    TKesObjRef* item;
    TEntity hovered;
    std::string text;
  } cases[] = {
      {"command, item and target", &use, &key, d, "Use Key with Door"},
      {"no conjunction", &look, &key, d, "Look at Door"},
      {"a character", &give, &rope, sam->entity, "Give Rope to Sam"},
      {"nothing hovered", &look, nullptr, kNoEntity, "Look at "},
      {"a button target", &look, nullptr, Entity(use), "Look at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Texts are read from the game's state and not from an event, so every row sets the command,
    // the used item and the hover first.
    SetCommand(*c.command);
    if (c.item) db().GetGameObject().SetLink(GameUsedItem, *c.item, false);
    else db().GetGameObject().ClearLink(GameUsedItem, false);
    state.SetHoveredEntity(c.hovered);
    EXPECT_EQ(Utf8FromWide(state.BuildActionText()), c.text);
  }
  // With an empty command name the text begins with the item part.
  use.ClearLink(ButtonName, false);
  SetCommand(use);
  db().GetGameObject().SetLink(GameUsedItem, key, false);
  state.SetHoveredEntity(d);
  EXPECT_EQ(Utf8FromWide(state.BuildActionText()), "Key with Door");
  // The saved entity wins over the hovered one.
  state.SaveHoveredObject();
  // The hover moves to Sam while the door is saved. The text still names the door, which shows
  // that the saved entity is looked at first.
  state.SetHoveredEntity(sam->entity);
  EXPECT_EQ(Utf8FromWide(state.BuildActionText()), "Key with Door");
  // A menu scene shows no text.
  f.scene.SetBool(SceneIsMenu, true, kSetSilent);
  EXPECT_EQ(Utf8FromWide(state.BuildActionText()), "");
  f.scene.SetBool(SceneIsMenu, false, kSetSilent);
}

TEST_F(InteractionTest, TheActionTextHookAsksTheScript) {
  Start({100, 150});
  InitLuaState(&db(), TString(), TString());
  // One function returns a text and one raises an error; the third name in the table is not
  // defined at all. An error or a missing function must give an empty text and leave the game
  // running.
  ASSERT_TRUE(RunLuaScript("function actionText(p) return 'over here' end\n"
                           "function brokenText(p) error('no') end\n",
                           "hooks"));
  const struct {
    const char16_t* hook;
    std::string text;
  } cases[] = {{u"actionText", "over here"}, {u"brokenText", ""}, {u"missingText", ""}};
  for (const auto& c : cases) {
    state.SetActionTextHook(c.hook);
    EXPECT_EQ(Utf8FromWide(state.BuildActionText()), c.text) << Utf8FromWide(c.hook);
  }
  // The script state was opened by this test alone, so it is closed here and not in TearDown.
  CloseLuaState();
}

// Areas are tested for commands that work on objects, animation pixels for those that work on
// characters, and both for a use on everything. The hero is left out of the test unless the
// command may be used on himself, or characters are not tested at all.
TEST_F(InteractionTest, HitTestOptionsFollowTheCommandsUse) {
  Start({100, 150});
  const struct {
    TKesObjRef* command;
    int32_t use;
    bool onSelf;
    bool areas;
    bool pixels;
    bool ignoresHero;
  } cases[] = {
      {nullptr, 0, false, true, false, false},   {&look, eUseOnAll, false, true, true, true},
      {&look, eUseOnAll, true, true, true, false}, {&look, eUseOnCharacters, false, false, true, true},
      {&look, eUseOnObjects, false, true, false, false},
  };
  for (const auto& c : cases) {
    if (c.command) {
      c.command->SetInt(ButtonUse, c.use, kSetSilent);
      c.command->SetBool(ButtonUseOnCurrentCharacter, c.onSelf, kSetSilent);
      SetCommand(*c.command);
    } else {
      // Only the game's field is emptied and the interface keeps its command, so this row also
      // shows that the options come from the game.
      db().GetGameObject().ClearLink(GameActiveCommand, false);
    }
    const THitTestOptions o = state.GetHitTestOptions();
    EXPECT_EQ(o.testAreas, c.areas);
    EXPECT_EQ(o.testAnimationPixels, c.pixels);
    EXPECT_EQ(o.ignore, c.ignoresHero ? hero->entity : kNoEntity);
  }
}

TEST_F(InteractionTest, ForgettingAndTheSavedObject) {
  TKesObjRef open = Action(door, ObjectActions, u"open", eExecutionTypeLeftMouseClickIm);
  Start({100, 150});
  const TEntity d = Entity(door);
  state.SetHoveredEntity(d);
  // Saving keeps the entity in the state and writes the object to the game's field. The entity is
  // valid just for the running scene; the field is what a later restore works from.
  state.SaveHoveredObject();
  EXPECT_TRUE(db().GetGameObject().GetLink(GameSavedObject).Equals(door));
  // A button that is neither hovered nor saved changes neither.
  state.ForgetObject(Entity(look));
  EXPECT_EQ(state.GetHoveredEntity(), d);
  EXPECT_EQ(state.GetSavedEntity(), d);
  // A restore finds the entity again from the field.
  state.ForgetObject(d);
  EXPECT_EQ(state.GetSavedEntity(), kNoEntity);
  EXPECT_EQ(state.GetHoveredEntity(), kNoEntity);
  EXPECT_TRUE(db().GetGameObject().GetLink(GameSavedObject).IsEmpty());
  // Writes the field by hand, as if it came from an earlier state of the game. The restore then
  // has to look up the entity for that object in the shown scene.
  db().GetGameObject().SetLink(GameSavedObject, door, false);
  state.RestoreSavedObject();
  EXPECT_EQ(state.GetSavedEntity(), d);
  // Acting on the saved object clicks it.
  state.ExecuteOnSavedObject();
  // Acting on the saved object makes it the hovered one and then clicks it with the left button,
  // so the door is hovered again after having been forgotten.
  EXPECT_EQ(state.GetHoveredEntity(), d);
  EXPECT_TRUE(Runs(open));
  // The scene's own objects forget themselves when they go.
  shown.reset();
  game.scene = nullptr;
  EXPECT_EQ(state.GetHoveredEntity(), kNoEntity);
  EXPECT_EQ(state.GetSavedEntity(), kNoEntity);
}

// The steps form one sequence and each starts from what the one before left. The flag of
// ResetUsedItem limits the reset to picked items: it clears the picked key in the second step but
// leaves the plain key alone in the fourth.
TEST_F(InteractionTest, UsedItems) {
  Start({100, 150});
  TKesObjRef g = db().GetGameObject();
  const struct {
    const char* name;
    std::function<void()> step;
    bool used;
    bool picked;
    std::vector<std::string> cursor;
  } steps[] = {
      {"set picked", [&] { state.SetUsedItem(key, true); }, true, true, {"hold key"}},
      {"reset only when picked", [&] { state.ResetUsedItem(true); }, false, false, {"drop"}},
      {"set plain", [&] { state.SetUsedItem(key, false); }, true, false, {"drop"}},
      {"reset plain only when picked", [&] { state.ResetUsedItem(true); }, true, false, {}},
      {"reset plain", [&] { state.ResetUsedItem(false); }, false, false, {}},
      {"picked empty item", [&] { state.SetUsedItem(TKesObjRef(), true); }, false, false, {"drop"}},
      {"set again", [&] { state.SetUsedItem(key, true); }, true, true, {"hold key"}},
      {"drop if another", [&] { state.DropUsedItemIfEqual(rope); }, true, true, {}},
      {"drop if equal", [&] { state.DropUsedItemIfEqual(key); }, false, false, {"drop"}},
      {"set and drop", [&] { state.SetUsedItem(rope, false); state.DropUsedItem(); }, false, false, {"drop", "drop"}},
  };
  // The cursor log is compared whole. Setting a plain item drops whatever the cursor holds, so
  // "set and drop" logs two drops: one from setting the rope and one from dropping it.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    game.log.clear();
    s.step();
    EXPECT_EQ(!g.GetLink(GameUsedItem).IsEmpty(), s.used);
    EXPECT_EQ(g.GetBool(GameUsedItemPicked), s.picked);
    EXPECT_EQ(game.log, s.cursor);
  }
}

TEST_F(InteractionTest, DestinationsOnlyForTheCurrentCharacterOnTheShownScene) {
  TKesObjRef open = Action(door, ObjectActions, u"open", eExecutionTypeActionCommand, look);
  Start({300, 150});
  SetCommand(look);
  // Stores the active command, Look, with the event, as a click would before a walk. The calls
  // below play the part of an arriving character.
  state.StoreDestination(kInteractionLeftClick);
  state.ExecuteDestinationCommand(*sam, door);
  EXPECT_FALSE(Runs(open));
  // A current character on another scene does not act either.
  TKesObjRef cellar = db().Make(table::Scenes, u"cellar", db().GetGameObject(), GameSceneLinks);
  // The link is changed without notification, so only the stored scene differs from the shown one
  // while the hero stays where he is.
  character.SetLink(CharacterScene, cellar, false);
  state.ExecuteDestinationCommand(character, door);
  EXPECT_FALSE(Runs(open));
  character.SetLink(CharacterScene, f.scene, false);
  // The stored destination is still valid after the two refused calls, so the same command runs as
  // soon as the hero belongs to the shown scene again.
  state.ExecuteDestinationCommand(character, door);
  EXPECT_TRUE(Runs(open));
}

}  // namespace
