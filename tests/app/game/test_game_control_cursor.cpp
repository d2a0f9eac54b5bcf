// The game control's cursor and placement wiring over a recording device:
// the cursors of the game data registered, the per-frame cursor state, the
// frame's cursor or wait cursor, the held item through the game control,
// and the interfaces of the current character made active and placed when
// the game loads, when an interface asks, and when its character's
// interface list changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/game/game_control.h"
#include "app/screen/cursor_control.h"
#include "app/shell/player_clock.h"
#include "app/support/game_objects_fixture.h"
#include "foundation/text/text_convert.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/support/font_config.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "runtime/actions/game_services.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/interaction/interaction_state.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_world.h"
#include "scene/interfaces/button.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_game_services.h"
#include "scene/scenes/scene_item.h"
#include "scene/support/recording_manager.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"

namespace game_control_cursor_test {

namespace {

using namespace schema::id;
namespace table = schema::table;

// The fixture runs this in place of the plain game control. The using declarations open the steps
// the tests call one at a time, and the flags are read at each call, so a test can change an
// answer between two UpdateCursorState calls.
class TCursorGameControl : public THGameControl {
 public:
  // With `real` (or `own`) the interaction's and the dialog panel's own answers.
  bool HasUsableSelection() override { return real || own ? THGameControl::HasUsableSelection() : usable; }
  // Only `real` leads to the base class here. With `own` alone the plain flag still answers, so
  // the selection can be tested with no dialog taking part.
  bool IsMouseOverDialogChoice() override { return real ? THGameControl::IsMouseOverDialogChoice() : overChoice; }
  using TGameControl::LoadInterfacesCreateInterfaces;
  using TGameControl::RefreshHoverWhenCursorReturns;
  using TGameControl::RegisterCursors;
  using TGameControl::UpdateCursorState;
  // Runs the cursor step of a frame without a whole Tick. `drawnBefore` says that the cursor was
  // drawn earlier in the same frame, and the step must then not draw it a second time.
  void DrawFrameCursor(bool drawnBefore) { TickDrawCursor(drawnBefore); }
  // Keeps the words and the place in a list instead of drawing them. The brackets make a trailing
  // space visible, as in "[Look at ]".
  void DrawActionText(const TString& text, const TPoint& position) override {
    actionTexts.push_back("[" + Utf8FromWide(text) + "] at " + std::to_string(position.x) + "," +
                          std::to_string(position.y));
  }
  // Grows with every call and is not emptied by Tick, so a test that ticks twice clears it in
  // between.
  std::vector<std::string> actionTexts;
  // Takes precedence over `usable` and `overChoice`, which are then not read.
  bool real = false;
  bool usable = false;
  bool overChoice = false;
  // The game control's own answer instead of `usable`.
  bool own = false;
};

// The control and the graphics manager are new for each test, but the services and the tick source
// are set through free functions and would outlast it. TearDown therefore has to take them back.
class GameControlCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recording = new TRecordingDevice();
    // A failure here ends SetUp and skips the test body, but TearDown still runs, with `control`
    // and `cursor` still null.
    ASSERT_TRUE(scenetest::StartRecordingManager(recording, manager));
    // The clock stands still at 1000, so nothing that reads this tick source moves on between two
    // calls of a test.
    SetPlayerTickSource([] { return 1000u; });
    control = std::make_unique<TCursorGameControl>();
    // The services need the finished control, and they come before the test body because several
    // tests reach the control only through them.
    InstallGameControlServices(*control);
    // The placing test depends on this size: an interface 50 wide can stand no further right than
    // 640 - 50 = 590.
    control->SetResolution(TPoint(640, 480));
    // Borrowed from the control and left dangling once `control` is reset. Tests that end the
    // control early copy the entity they need beforehand.
    cursor = control->GetCursorControl();
  }
  // The order matters: the services go before the control they lead to, and the graphics manager
  // stops last, after the control and the animations that may use it. A test may have reset the
  // control already; resetting the empty pointer again does nothing.
  void TearDown() override {
    UninstallGameControlServices();
    control.reset();
    DeleteAllAnimations();
    SetPlayerTickSource(nullptr);
    scenetest::StopRecordingManager(manager);
  }

  TKesObjRef Game() { return control->GetGameObject(); }
  // `field` is the parent's list that takes the new object. Tests pass -1 where they name no such
  // list and link the object themselves or only hold the reference.
  TKesObjRef Make(int32_t tableIndex, const TKesObjRef& parent, int32_t field, const char16_t* name) {
    return gameobjects::MakeNamed(*control, tableIndex, parent, field, name);
  }
  // Builds an animation of a single sprite. The tests look at the animation objects and their
  // positions, not at drawn pixels, so the picture behind the path plays no part.
  TKesObjRef Animation(const TKesObjRef& parent, int32_t field, const char16_t* name) {
    TKesObjRef a = Make(table::Animations, parent, field, name);
    TSpriteList sprites(1);
    sprites[0].SetPath(TCompactString("missing.png"));
    a.SetSprites(AnimationSprites, sprites, kSetSilent);
    a.SetInt(AnimationPause, 100, kSetSilent);
    return a;
  }
  // The cursor joins the game's list, but the cursor control learns of it through RegisterCursors.
  // Tests create their cursors first and register again after adding a late one.
  TKesObjRef Cursor(const char16_t* name) {
    TKesObjRef c = Make(table::Cursors, Game(), GameCursors, name);
    // Two separate animations let a test tell which of the two states was drawn, as the wait
    // cursor's check does by comparing with the inactive one.
    Animation(c, CursorActiveAnimation, u"on");
    Animation(c, CursorInactiveAnimation, u"off");
    return c;
  }
  // Makes a visible interface of w by h pixels. Those with displacement 0 are laid out by the game
  // control; the placing test uses another value for one that follows the mouse.
  TKesObjRef Interface(const char16_t* name, int32_t displacement, int32_t w, int32_t h) {
    TKesObjRef i = Make(table::Interfaces, Game(), GameInterfaces, name);
    i.SetInt(InterfaceDisplacement, displacement, kSetSilent);
    i.SetBool(InterfaceVisible, true, kSetSilent);
    TPointList border;
    // The corners are the last pixels inside, hence the -1. A size of 100 by 40 gives (0,0),
    // (99,0), (99,39) and (0,39), and the next interface below starts at y = 40.
    for (TPoint p : {TPoint(0, 0), TPoint(w - 1, 0), TPoint(w - 1, h - 1), TPoint(0, h - 1)}) border.push_back(p);
    i.SetPoints(InterfaceBorder, border, kSetSilent);
    // One button each gives the interface a command that the character can take over, and an
    // entity whose EActive mark shows whether the interface is active.
    TKesObjRef button = Make(table::Buttons, i, InterfaceButtons, name);
    button.SetInt(ButtonType, 3, kSetSilent);
    return i;
  }
  // Leads from the data object to its running counterpart, so it is of use only after
  // LoadInterfacesCreateInterfaces has made the interfaces.
  TGInterface* Runtime(const TKesObjRef& object) { return control->FindInterface(object); }

  TRecordingDevice* recording = nullptr;
  // Declared before `control`, so member destruction also ends the control first, should TearDown
  // not have reset it.
  std::unique_ptr<TGraphicsManager> manager;
  std::unique_ptr<TCursorGameControl> control;
  TCursorControl* cursor = nullptr;
};

TEST_F(GameControlCursorTest, TheMasterControlOwnsOneCursor) {
  ASSERT_NE(cursor, nullptr);
  EXPECT_TRUE(cursor->IsCursorShown());
  EXPECT_TRUE(GetEntityWorld().IsAlive(cursor->entity));
  control->MouseMove(TPoint(21, 43));
  EXPECT_EQ(cursor->GetPosition(), TPoint(21, 43)) << "the cursor takes the mouse position";
  // Copied out because `cursor` dangles after the reset, while the entity world lives on and can
  // still be asked about the entity.
  const TEntity entity = cursor->entity;
  UninstallGameControlServices();
  control.reset();
  EXPECT_FALSE(GetEntityWorld().IsAlive(entity)) << "deleted with the master control";
}

// Hand is both in the game's list and linked from the Take button, yet it counts once: Arrow, Hand
// and Hourglass make three. The Plain button has no cursor and must add nothing.
TEST_F(GameControlCursorTest, RegistersTheGamesCursorsButtonsAndWaitCursor) {
  TKesObjRef arrow = Cursor(u"Arrow");
  TKesObjRef hand = Cursor(u"Hand");
  TKesObjRef hourglass = Cursor(u"Hourglass");
  TKesObjRef take = Make(table::Buttons, Game(), -1, u"Take");
  take.SetLink(ButtonCursor, hand, false);
  Make(table::Buttons, Game(), -1, u"Plain");
  Game().SetLink(GameWaitCursor, hourglass, false);
  control->RegisterCursors();
  ASSERT_EQ(cursor->GetCursors().size(), 3u);
  EXPECT_TRUE(cursor->GetWaitCursor().Equals(hourglass));
  // Registering selects nothing; the current cursor stays null until a call chooses one.
  EXPECT_TRUE(cursor->GetCurrentCursor().IsNull());
  // SetCursor is given a button here and follows its ButtonCursor link. The dialog test passes a
  // cursor object to the same method.
  control->SetCursor(take);
  EXPECT_TRUE(cursor->GetCurrentCursor().Equals(hand)) << "the button's cursor";
  // The scene's call selects through the services.
  GetSceneGameServices().SelectCursor(true, arrow);
  EXPECT_TRUE(cursor->GetCurrentCursor().Equals(arrow));
  EXPECT_TRUE(cursor->IsActive());
}

TEST_F(GameControlCursorTest, CursorStateAndTheFramesCursor) {
  TKesObjRef arrow = Cursor(u"Arrow");
  TKesObjRef hourglass = Cursor(u"Hourglass");
  Game().SetLink(GameWaitCursor, hourglass, false);
  control->RegisterCursors();
  cursor->SelectCursor(false, arrow);
  // The cursor is active when either answer is true. The row with both false follows an active
  // one, so it proves that the state is also taken back and not only set.
  const struct {
    bool usable, overChoice, active;
  } cases[] = {{true, false, true}, {false, false, false}, {false, true, true}, {true, true, true}};
  for (const auto& c : cases) {
    control->usable = c.usable;
    control->overChoice = c.overChoice;
    control->UpdateCursorState();
    EXPECT_EQ(cursor->IsActive(), c.active) << c.usable << c.overChoice;
  }
  // The position reaches the animation when the cursor is drawn, so the check comes after
  // DrawFrameCursor.
  cursor->SetPosition(12, 34);
  control->DrawFrameCursor(false);
  ASSERT_NE(cursor->GetCurrentAnimation(), nullptr);
  EXPECT_EQ(cursor->GetCurrentAnimation()->GetPoint(AnimationCurrentPosition), TPoint(12, 34));
  // With the cursor hidden, the wait cursor takes its place in the frame. The call with true must
  // leave it undrawn; the next call with false creates it from the hourglass's inactive animation.
  cursor->SetCursorShown(false);
  control->DrawFrameCursor(true);
  EXPECT_EQ(cursor->GetWaitAnimation(), nullptr) << "drawn with the action text already";
  control->DrawFrameCursor(false);
  ASSERT_NE(cursor->GetWaitAnimation(), nullptr);
  EXPECT_EQ(cursor->GetWaitAnimation()->AnimationData().Get(), hourglass.GetLink(CursorInactiveAnimation).Get());
}

// The cursor goes active over a usable scene object, and over a dialog line
// while a dialog runs; over nothing, a line's gap, or after the dialog it
// goes inactive.
TEST_F(GameControlCursorTest, TheCursorStateFollowsTheInteractionAndTheDialogChoice) {
  TKesObjRef arrow = Cursor(u"Arrow");
  control->RegisterCursors();
  cursor->SelectCursor(false, arrow);
  control->real = true;
  TKesObjRef room = Make(table::Scenes, Game(), GameSceneLinks, u"Room");
  TKesObjRef door = Make(table::Objects, room, SceneObjects, u"Door");
  TKesObjRef hero = Make(table::Characters, Game(), GameCharacterLinks, u"Hero");
  hero.SetLink(CharacterStartObject, door, false);
  // The first character is linked before CreateCharacters runs, the order kept by every test here
  // that creates characters.
  Game().SetLink(GameFirstCharacter, hero, false);
  ASSERT_TRUE(control->CreateCharacters());
  THScene shown(room);
  shown.BuildObjects();
  // The hover is set by hand on the interaction, so no hit test of the mouse against the scene
  // takes part.
  control->GetInteraction().SetHoveredEntity(shown.FindEntity(door));
  control->UpdateCursorState();
  EXPECT_TRUE(cursor->IsActive()) << "a usable object under the cursor";
  control->GetInteraction().SetHoveredEntity(kNoEntity);
  control->UpdateCursorState();
  EXPECT_FALSE(cursor->IsActive());

  // A dialog of two lines in DejaVu Sans.
  gameobjects::GiveDialogFont(*control, hero, TRect(10, 300, 300, 100));
  TKesObjRef talk = Cursor(u"Talk");
  // Talk was created after the first registration, so the cursors are registered again before the
  // dialog selects it.
  control->RegisterCursors();
  hero.SetLink(CharacterDialogCursor, talk, false);
  TKesObjRef dialog = Make(table::Dialogs, hero, -1, u"Talk");
  for (const char* line : {"Hello", "Bye"}) gameobjects::AddDialogLine(*control, dialog, line);
  control->StartDialog(dialog);
  ASSERT_TRUE(cursor->GetCurrentCursor().Equals(talk));
  ASSERT_EQ(control->GetDialogPanel().GetLines().size(), 2u);
  // A copy of the second line's rectangle, so it can still be used after the dialog has ended.
  const TRect line = control->GetDialogPanel().GetLineRects()[1];
  // One pixel in from the left and halfway down is inside the line. The later point at x + width +
  // 5 keeps the same height, so only the horizontal distance makes it miss.
  control->MouseMove(TPoint(line.x + 1, line.y + line.height / 2));
  control->UpdateCursorState();
  EXPECT_TRUE(cursor->IsActive()) << "over a choice";
  control->MouseMove(TPoint(line.x + line.width + 5, line.y + line.height / 2));
  control->UpdateCursorState();
  EXPECT_FALSE(cursor->IsActive()) << "beside it";
  // The mouse goes back onto the line before the dialog ends. The inactive state then comes from
  // the missing dialog and not from the position.
  control->MouseMove(TPoint(line.x + 1, line.y + line.height / 2));
  control->EndDialog();
  control->UpdateCursorState();
  EXPECT_FALSE(cursor->IsActive()) << "no dialog runs";
}

// A dialog shows its character's dialog cursor, or keeps the game's pointer
// when the character has none; its end gives the pointer back unless a
// command's cursor or a script's choice takes its place.
TEST_F(GameControlCursorTest, TheDialogGivesThePointerBackWhenItEnds) {
  TKesObjRef arrow = Cursor(u"Arrow");
  TKesObjRef talk = Cursor(u"Talk");
  TKesObjRef hand = Cursor(u"Hand");
  TKesObjRef take = Make(table::Buttons, Game(), -1, u"Take");
  take.SetLink(ButtonCursor, hand, false);
  TKesObjRef plain = Make(table::Buttons, Game(), -1, u"Plain");
  TKesObjRef room = Make(table::Scenes, Game(), GameSceneLinks, u"Room");
  TKesObjRef door = Make(table::Objects, room, SceneObjects, u"Door");
  TKesObjRef hero = Make(table::Characters, Game(), GameCharacterLinks, u"Hero");
  hero.SetLink(CharacterStartObject, door, false);
  Game().SetLink(GameFirstCharacter, hero, false);
  ASSERT_TRUE(control->CreateCharacters());
  control->RegisterCursors();
  TKesObjRef dialog = Make(table::Dialogs, hero, -1, u"Talk");
  const TKesObjRef none;
  // `during` is the cursor expected while the dialog runs and `after` the one once it has ended.
  // In the third row arrow gives way to talk, and at the end the active Take command brings hand.
  // Plain has no cursor, so the fourth row falls back to arrow.
  const struct {
    const char* name;
    TKesObjRef dialogCursor, command, chosenDuring, during, after;
  } cases[] = {
      {"no dialog cursor, no command", none, none, none, arrow, arrow},
      {"a dialog cursor, no command", talk, none, none, talk, arrow},
      {"a command with a cursor", talk, take, none, talk, hand},
      {"a command without a cursor", talk, plain, none, talk, arrow},
      {"a script's choice during the dialog", talk, none, hand, hand, hand},
  };
  for (const auto& c : cases) {
    // Each row starts from arrow again, since the row before may have left hand selected.
    cursor->SelectCursor(false, arrow);
    hero.SetLink(CharacterDialogCursor, c.dialogCursor, false);
    // The active command stays on the game object from row to row, so a row without one has to
    // clear it. Otherwise the last row would still run with Plain.
    if (c.command.IsEmpty())
      Game().ClearLink(GameActiveCommand, false);
    else
      Game().SetLink(GameActiveCommand, c.command, false);
    // This dialog has no lines and still counts as running until EndDialog, so the pointer's
    // change does not depend on there being choices.
    control->StartDialog(dialog);
    ASSERT_TRUE(control->IsDialogRunning()) << c.name;
    if (!c.chosenDuring.IsEmpty()) control->SetCursor(c.chosenDuring);
    EXPECT_TRUE(cursor->GetCurrentCursor().Equals(c.during)) << c.name;
    control->EndDialog();
    EXPECT_TRUE(cursor->GetCurrentCursor().Equals(c.after))
        << c.name << ": " << Utf8FromWide(cursor->GetCurrentCursor().GetName().ToWide());
  }
}

// The frame's action text: the interaction's words for the active command
// and the object under the cursor, at the cursor's anchor, above the cursor.
TEST_F(GameControlCursorTest, TheFrameDrawsTheInteractionsActionTextAtTheCursor) {
  TKesObjRef language = Make(table::Languages, Game(), GameLanguages, u"en");
  // Must come before the first use of the lambda below, which stores its words under the current
  // language.
  SetCurrentLanguage(language);
  // Gives `owner` a text object with one entry in the current language and links it through
  // `field`. Both the object's and the button's name are made this way.
  const auto text = [this](const TKesObjRef& owner, int32_t field, const char* words) {
    TKesObjRef t = Make(table::Texts, owner, -1, u"text");
    TLanguageText e;
    e.text = TCompactString(words);
    e.language = GetCurrentLanguage();
    t.Get()->SetTexts(TextTextLanguages, TTextList{e}, kSetSilent);
    // The temporary copy refers to the same object as the const reference, so the link is set on
    // the owner itself.
    TKesObjRef(owner).SetLink(field, t, false);
  };
  TKesObjRef room = Make(table::Scenes, Game(), GameSceneLinks, u"Room");
  TKesObjRef door = Make(table::Objects, room, SceneObjects, u"Door");
  text(door, ObjectName, "door");
  TKesObjRef look = Make(table::Buttons, Game(), -1, u"Look");
  text(look, ButtonName, "Look at");
  Game().SetLink(GameActiveCommand, look, false);
  Game().SetInt(GameDrawActionText, 1, kSetSilent);
  THScene shown(room);
  shown.BuildObjects();
  control->GetInteraction().SetHoveredEntity(shown.FindEntity(door));
  cursor->SetPosition(100, 120);
  // The whole Tick is run here, to show that the frame itself asks the interaction for its words
  // and passes on the cursor's position.
  control->Tick(true);
  EXPECT_EQ(control->actionTexts, std::vector<std::string>{"[Look at door] at 100,120"});
  // Nothing under the cursor: the command alone.
  control->actionTexts.clear();
  control->GetInteraction().SetHoveredEntity(kNoEntity);
  control->Tick(true);
  // The space after the command's words stays even when no object follows.
  EXPECT_EQ(control->actionTexts, std::vector<std::string>{"[Look at ] at 100,120"});
}

// The game's fields that hide the cursor: the frame then shows the wait
// cursor, and the cursor is drawn again once both are clear.
TEST_F(GameControlCursorTest, AHiddenCursorOrACurrentTextShowsTheWaitCursor) {
  // The rows below change only fields of the game object and never call the control about it. It
  // has to be attached first to react to those changes.
  control->Attach();
  TKesObjRef arrow = Cursor(u"Arrow");
  TKesObjRef hourglass = Cursor(u"Hourglass");
  Game().SetLink(GameWaitCursor, hourglass, false);
  control->RegisterCursors();
  cursor->SelectCursor(false, arrow);
  TKesObjRef text = Make(table::Texts, Game(), -1, u"line");
  // The cursor is shown only when neither field hides it. The clear row comes twice, once after
  // hiding alone and once after both, so that coming back is tested from each.
  const struct {
    bool hide, text, shown;
  } rows[] = {
      {true, false, false}, {false, false, true}, {false, true, false}, {true, true, false}, {false, false, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.hide) + std::to_string(r.text));
    Game().SetBool(GameHideCursor, r.hide, kSetNotify);
    if (r.text)
      Game().SetLink(GameCurrentText, text, true);
    else
      Game().ClearLink(GameCurrentText, true);
    EXPECT_EQ(cursor->IsCursorShown(), r.shown);
    control->DrawFrameCursor(false);
    // The two animations exclude each other: drawing one cursor must also let go of the other's
    // animation from the row before.
    EXPECT_EQ(cursor->GetWaitAnimation() != nullptr, !r.shown);
    EXPECT_EQ(cursor->GetCurrentAnimation() != nullptr, r.shown);
  }
}

// Update's step after the actions: a cursor that came back evaluates the
// hover at the last mouse position and takes its state at once.
TEST_F(GameControlCursorTest, TheCursorComingBackRefreshesTheHover) {
  TKesObjRef arrow = Cursor(u"Arrow");
  control->RegisterCursors();
  cursor->SelectCursor(false, arrow);
  control->usable = true;
  // While the cursor is hidden, a mouse move does not change its state, although `usable` is
  // already true.
  cursor->SetCursorShown(false);
  control->MouseMove(TPoint(70, 80));
  EXPECT_FALSE(cursor->IsActive());
  // Moves the cursor away from the last mouse position. The later (70, 80) can then only come from
  // the refresh and not from a value left over.
  cursor->SetPosition(0, 0);
  cursor->SetCursorShown(true);
  // The argument tells whether the cursor was shown before the actions. With true there was no
  // return, so neither state nor position may change.
  control->RefreshHoverWhenCursorReturns(true);  // it was shown all along
  EXPECT_FALSE(cursor->IsActive());
  EXPECT_EQ(cursor->GetPosition(), TPoint(0, 0));
  control->RefreshHoverWhenCursorReturns(false);
  EXPECT_TRUE(cursor->IsActive());
  EXPECT_EQ(cursor->GetPosition(), TPoint(70, 80));
  // Still hidden: nothing.
  control->usable = false;
  cursor->SetCursorShown(false);
  control->RefreshHoverWhenCursorReturns(false);
  // A refresh would have asked `usable`, now false, and made the cursor inactive. That it is still
  // active proves the step was skipped.
  EXPECT_TRUE(cursor->IsActive());
}

TEST_F(GameControlCursorTest, TheUsedItemIsDroppedFromTheCursor) {
  TKesObjRef key = Make(table::Objects, Game(), -1, u"Key");
  key.SetBool(ObjectIsItem, true, kSetSilent);
  control->SetHeldItem(key);
  EXPECT_TRUE(cursor->HasHeldItem());
  Game().SetLink(GameUsedItem, key, false);
  Game().SetBool(GameUsedItemPicked, true, kSetSilent);
  // One call has to clear three things together: the item at the cursor, the game's link to the
  // used item and its picked flag.
  GetSceneGameServices().DropUsedItem();
  EXPECT_FALSE(cursor->HasHeldItem());
  EXPECT_TRUE(Game().GetLink(GameUsedItem).IsEmpty());
  EXPECT_FALSE(Game().GetBool(GameUsedItemPicked));
}

// The player shuts down with its services in place (as ShutdownPlayer
// does): an item still held at the cursor tells the interaction that it
// goes while the game control is whole, not from the master control's end
// after the interaction is gone.
TEST_F(GameControlCursorTest, AnItemHeldWhenTheGameEndsGoesWhileTheGameControlIsWhole) {
  TKesObjRef key = Make(table::Objects, Game(), -1, u"Key");
  key.SetBool(ObjectIsItem, true, kSetSilent);
  control->SetHeldItem(key);
  ASSERT_TRUE(cursor->HasHeldItem());
  // The entity is copied first, because the held item is gone after the reset.
  const TEntity entity = cursor->GetHeldItem()->entity;
  // Unlike the first test, the services are still installed at this point; TearDown removes them
  // afterwards.
  control.reset();
  EXPECT_FALSE(GetEntityWorld().IsAlive(entity));
}

TEST_F(GameControlCursorTest, TheCurrentCharactersInterfacesAreActiveAndPlaced) {
  TKesObjRef top = Interface(u"top", 0, 100, 40);
  TKesObjRef second = Interface(u"second", 0, 100, 20);
  TKesObjRef free = Interface(u"free", 5, 50, 50);
  TKesObjRef hero = Make(table::Characters, Game(), GameCharacterLinks, u"Hero");
  TKesObjRefList own;
  own.PushBack(top, false);
  own.PushBack(second, false);
  own.PushBack(free, false);
  hero.SetLinks(CharacterInterfaces, own, false);
  Game().SetLink(GameFirstCharacter, hero, false);
  ASSERT_TRUE(control->CreateCharacters());
  control->LoadInterfacesCreateInterfaces();
  ASSERT_EQ(control->GetAllInterfaces().size(), 3u);
  // The active interfaces keep the order of the character's list, which also decides who is placed
  // first.
  EXPECT_EQ(control->GetActiveInterfaces(),
            (std::vector<TGInterface*>{Runtime(top), Runtime(second), Runtime(free)}));
  // The first interface's command (its first command button) is not the
  // character's yet: the character takes it.
  EXPECT_TRUE(hero.GetLink(CharacterActiveCommand).Equals(top.GetLink(InterfaceActiveCommand)));
  // Two empty links could also compare as equal, so this makes sure a command was really taken.
  EXPECT_FALSE(hero.GetLink(CharacterActiveCommand).IsEmpty());

  control->PlaceInterfaces();
  EXPECT_EQ(Runtime(top)->GetPosition(), TPoint(0, 0));
  // Interfaces with displacement 0 stack downwards: top is 40 high and starts at 0, so second
  // starts at 40.
  EXPECT_EQ(Runtime(second)->GetPosition(), TPoint(0, 40));

  // A dragged free interface asks through the scene services.
  control->GetMousePosition() = TPoint(630, 200);
  GetSceneGameServices().PlaceInterfaces(true, Runtime(free));
  // The free interface goes to the mouse but is kept on the screen. 630 + 50 would pass the width
  // of 640, so x becomes 590; 200 + 50 fits into 480, so y stays.
  EXPECT_EQ(Runtime(free)->GetPosition(), TPoint(590, 200));

  // The character's interface list changes: the one that left is hidden,
  // the others are placed again.
  ASSERT_TRUE(GetEntityWorld().Has<EActive>(Runtime(top)->GetAllButtons().front()->entity));
  TKesObjRefList fewer;
  fewer.PushBack(second, false);
  // The last argument announces the change, and the control reacts at once, with no call to
  // PlaceInterfaces by the test.
  hero.SetLinks(CharacterInterfaces, fewer, true);
  EXPECT_EQ(control->GetActiveInterfaces(), std::vector<TGInterface*>{Runtime(second)});
  EXPECT_FALSE(GetEntityWorld().Has<EActive>(Runtime(top)->GetAllButtons().front()->entity));
  // With top gone, second moves up from y = 40 to 0.
  EXPECT_EQ(Runtime(second)->GetPosition(), TPoint(0, 0));
}

TEST_F(GameControlCursorTest, GameFieldsOfTheCursorAndTheInterfaces) {
  control->Attach();
  TKesObjRef arrow = Cursor(u"Arrow");
  TKesObjRef hand = Cursor(u"Hand");
  TKesObjRef panel = Interface(u"panel", 0, 100, 40);
  TKesObjRef take = Make(table::Buttons, panel, InterfaceButtons, u"Take");
  take.SetInt(ButtonType, 3, kSetSilent);
  take.SetLink(ButtonCursor, hand, false);
  TKesObjRef look = Make(table::Buttons, panel, InterfaceButtons, u"Look");
  look.SetInt(ButtonType, 3, kSetSilent);
  TKesObjRef hero = Make(table::Characters, Game(), GameCharacterLinks, u"Hero");
  TKesObjRefList own;
  own.PushBack(panel, false);
  hero.SetLinks(CharacterInterfaces, own, false);
  Game().SetLink(GameFirstCharacter, hero, false);
  ASSERT_TRUE(control->CreateCharacters());
  control->LoadInterfacesCreateInterfaces();
  control->RegisterCursors();
  // Selected as active, so that the command's change of cursor below can be seen to keep the
  // state.
  cursor->SelectCursor(true, arrow);

  Game().SetLink(GameWaitCursor, hand, true);
  EXPECT_TRUE(cursor->GetWaitCursor().Equals(hand));

  // A command with a cursor: the interface takes it, the cursor becomes
  // its cursor in the same state, a used item that is not picked is dropped.
  TKesObjRef key = Make(table::Objects, Game(), -1, u"Key");
  Game().SetLink(GameUsedItem, key, false);
  Game().SetLink(GameActiveCommand, take, true);
  EXPECT_TRUE(panel.GetLink(InterfaceActiveCommand).Equals(take));
  EXPECT_TRUE(cursor->GetCurrentCursor().Equals(hand));
  EXPECT_TRUE(cursor->IsActive());
  EXPECT_TRUE(Game().GetLink(GameUsedItem).IsEmpty());

  // A picked item stays with a draggable command; a command without a
  // cursor keeps the cursor.
  look.SetBool(ButtonDraggable, true, kSetSilent);
  // Held item, used item and picked flag are set together to form a picked item, and it must
  // outlast the change to a draggable command.
  control->SetHeldItem(key);
  Game().SetLink(GameUsedItem, key, false);
  Game().SetBool(GameUsedItemPicked, true, kSetSilent);
  Game().SetLink(GameActiveCommand, look, true);
  EXPECT_TRUE(panel.GetLink(InterfaceActiveCommand).Equals(look));
  EXPECT_TRUE(cursor->GetCurrentCursor().Equals(hand));
  EXPECT_TRUE(cursor->HasHeldItem());
  EXPECT_TRUE(Game().GetLink(GameUsedItem).Equals(key));
  look.SetBool(ButtonDraggable, false, kSetSilent);
  // Take was never made draggable, so changing to it drops even a picked item.
  Game().SetLink(GameActiveCommand, take, true);
  EXPECT_FALSE(cursor->HasHeldItem()) << "not draggable: dropped";
  EXPECT_FALSE(Game().GetBool(GameUsedItemPicked));

  // Hiding the interfaces places them again: only those shown always.
  TGInterface* runtime = Runtime(panel);
  // A position that the layout would not choose serves as a marker. It survives the hiding,
  // because this interface is not among those still placed, and showing the interfaces again
  // brings it back to (0, 0).
  runtime->SetPosition(TPoint(7, 7));
  Game().SetBool(GameHideInterfaces, true, kSetNotify);
  EXPECT_EQ(runtime->GetPosition(), TPoint(7, 7));
  Game().SetBool(GameHideInterfaces, false, kSetNotify);
  EXPECT_EQ(runtime->GetPosition(), TPoint(0, 0));
}

TEST_F(GameControlCursorTest, CommandsHoldAndDropItemsThroughTheServices) {
  TKesObjRef key = Make(table::Objects, Game(), -1, u"Key");
  key.SetBool(ObjectIsItem, true, kSetSilent);
  // The actions use their own service interface, apart from the scene's, and both must reach the
  // same cursor.
  TActionGameServices& services = GetActionGameServices();
  EXPECT_TRUE(services.SetHeldItem(key));
  ASSERT_TRUE(cursor->HasHeldItem());
  EXPECT_TRUE(services.DropItem());
  EXPECT_FALSE(cursor->HasHeldItem());
}

TEST_F(GameControlCursorTest, TheInteractionLogicReachesTheCursor) {
  TKesObjRef key = Make(table::Objects, Game(), -1, u"Key");
  key.SetBool(ObjectIsItem, true, kSetSilent);
  // A separate interaction state, not the control's own. It knows nothing of this control, so its
  // effects on the cursor and the game object must pass through the installed services.
  TInteractionState interaction;
  interaction.SetUsedItem(key, true);
  EXPECT_TRUE(cursor->HasHeldItem());
  EXPECT_TRUE(Game().GetLink(GameUsedItem).Equals(key));
  interaction.SetUsedItem(key, false);
  EXPECT_FALSE(cursor->HasHeldItem()) << "not picked: not at the cursor";
  interaction.SetUsedItem(key, true);
  interaction.DropUsedItem();
  EXPECT_FALSE(cursor->HasHeldItem());
  EXPECT_TRUE(Game().GetLink(GameUsedItem).IsEmpty());
  EXPECT_EQ(GetInteractionServices().GetMousePosition(), control->GetMousePosition());
}

TEST_F(GameControlCursorTest, TheCursorIsActiveOverWhatTheInteractionCanUse) {
  TKesObjRef arrow = Cursor(u"Arrow");
  control->RegisterCursors();
  cursor->SelectCursor(false, arrow);
  // Asks the real interaction about the selection, while the dialog choice stays at the false flag
  // and cannot make the cursor active.
  control->own = true;
  TKesObjRef shell = Make(table::Objects, Game(), -1, u"Shell");
  TEntityWorld& world = GetEntityWorld();
  const TEntity entity = world.CreateEntity();
  // An entity made by hand with only a pointer to its data object is enough to count as usable; no
  // scene is built. The component does not own the object, which `shell` refers to throughout the
  // test.
  world.Emplace<TKestraluneObject*>(entity, shell.Get());
  control->UpdateCursorState();
  EXPECT_FALSE(cursor->IsActive()) << "nothing under the mouse";
  control->GetInteraction().SetHoveredEntity(entity);
  control->UpdateCursorState();
  EXPECT_TRUE(cursor->IsActive()) << "over an object";
  // The hover is cleared before the entity is destroyed, so the interaction is not left pointing
  // at a dead one.
  control->GetInteraction().SetHoveredEntity(kNoEntity);
  control->UpdateCursorState();
  EXPECT_FALSE(cursor->IsActive());
  // The world is not part of the fixture and TearDown does not clear it, so the test removes its
  // own entity.
  world.DestroyEntity(entity);
}

}  // namespace

}  // namespace game_control_cursor_test
