// The text, dialog, animation, interface and display commands against the
// fixture game, and a skipped cutscene made of the scene and text commands.
#include "runtime/actions/command_fixture.h"
#include "scene/entities/entity_components.h"
#include "scene/interfaces/button.h"
#include "scene/interfaces/interface.h"
#include "support/log_capture.h"

namespace actiontest {
namespace text_commands_test {

using TextCommands = CommandTest;

// Takes only the object part of the id and gives it as decimal text, which is how the log messages
// checked below print a data id.
std::string DataIdOf(const TKesObjRef& o) { return std::to_string(o.GetId().GetObjectId()); }

// The list is 14 (end), 13 (start), 30 (pause of 0), 13 (start). The start that shares a call with
// the end is passed over without starting the dialog, so it is the second 13, after the pause,
// that gets it running.
TEST_F(TextCommands, StartDialogAfterEndDialogWaitsForTheNextCall) {
  TKesObjRef dialog = db.CreateObject(tb::Dialogs, GameObject(), -1, false);
  // The fake game records its calls as text with object names in them, so an object needs a name
  // before a test can look for its call.
  dialog.SetName(TString(u"Chat"));
  TGAction* a = Start({{14}, {13, 0, 0, 0, dialog}, {30, 0}, {13, 0, 0, 0, dialog}});
  EXPECT_TRUE(game.Called("EndDialog"));
  EXPECT_FALSE(game.Called("StartDialog Chat"));
  EXPECT_FALSE(game.dialogRunning);
  EXPECT_EQ(Index(a), 2);  // the pause
  Run(a, 10);              // the next call: the pause ends, the dialog starts
  EXPECT_TRUE(game.Called("StartDialog Chat"));
  EXPECT_TRUE(game.dialogRunning);
}

// Background display is chosen by the first Int of command 23 but by the third Int of command 71,
// whose first two are the position. The mark part behind them must already have run when Start
// returns.
TEST_F(TextCommands, DisplayTextInTheBackgroundNeverWaits) {
  // The two alignments differ so that a mix-up shows. Command 23 takes GameTextAlignment even when
  // it has a speaker, giving 2, and command 71 takes GameSpeakerTextAlignment, giving 1.
  GameObject().SetInt(id::GameTextAlignment, 2, kSetSilent);
  GameObject().SetInt(id::GameSpeakerTextAlignment, 1, kSetSilent);
  TKesObjRef font = db.CreateObject(tb::Fonts, GameObject(), -1, false);
  font.SetName(TString(u"Serif"));
  Start({{23, 1, 0, 0, text, *mia}, {71, 40, 50, 1, text, font}, {kMark, 1}});
  // A recorded text call reads: text, speaker, position, alignment, font. A dash stands for a
  // speaker or font that was not given.
  EXPECT_TRUE(game.Called("AddBackgroundText Hello Mia 0,0 2 -"));
  EXPECT_TRUE(game.Called("AddBackgroundText Hello - 40,50 1 Serif"));
  EXPECT_EQ(Marks(), std::vector<int32_t>{1});
  // Skipped, background texts are not shown at all.
  game.calls.clear();
  // The second argument of Start runs the parts in skip mode.
  Start({{23, 1, 0, 0, text, *mia}, {71, 0, 0, 1, text}}, true);
  EXPECT_TRUE(game.calls.empty());
}

// Each case shows a text in the foreground, checks that the mark part stays blocked, makes the
// text go away and checks that the mark then runs. The commands are covered together because they
// differ only in where position and alignment come from.
TEST_F(TextCommands, DisplayTextInTheForegroundWaitsUntilTheTextIsGone) {
  struct Case {
    P part;
    const char* shown;
    // How the text disappears: through the game's own skip, or by the shown text simply becoming
    // null. The wait has to end in both cases.
    void (*end)(FakeGame&);
  } cases[] = {
      {{23, 0, 0, 0, TKesObjRef(), TKesObjRef()}, "ShowText Hello - 0,0 3 -", [](FakeGame& g) { g.SkipText(); }},
      {{71, 5, 6, 0}, "ShowText Hello - 5,6 4 -", [](FakeGame& g) { g.shownText = TKesObjRef(); }},
  };
  GameObject().SetInt(id::GameTextAlignment, 3, kSetSilent);
  GameObject().SetInt(id::GameSpeakerTextAlignment, 4, kSetSilent);
  for (Case& c : cases) {
    SCOPED_TRACE(c.shown);
    game.calls.clear();
    Marks().clear();
    c.part.link = text;
    TGAction* a = Start({c.part, {kMark, 2}});
    EXPECT_TRUE(game.Called(c.shown)) << (game.calls.empty() ? "" : game.calls[0]);
    EXPECT_TRUE(Marks().empty());
    // A waiting part is entered again on every run. Two further runs with the text still up must
    // neither pass it nor show the text again, which the count of exactly one call confirms.
    Run(a, 100);
    Run(a, 100);
    EXPECT_TRUE(Marks().empty());
    EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), std::string(c.shown)), 1);
    c.end(game);
    Run(a, 100);
    EXPECT_EQ(Marks(), std::vector<int32_t>{2});
    // The started flag tells a part being waited for from one not yet begun. Left set, it would
    // make a later part look as if it had already started.
    EXPECT_FALSE(a->GetActiveObject().GetBool(id::ActionActionPartStarted));
    RemoveFinishedActions();
  }
  // Skipped while it shows, the text is removed; not started, nothing happens.
  game.calls.clear();
  TGAction* a = Start({{23, 0, 0, 0, text}});
  // Here the text is already up when the skip comes, so the part has something to undo. In the
  // next Start the skip is on from the beginning and no game call may be made.
  Run(a, 0, true);
  EXPECT_TRUE(game.Called("RemoveText Hello"));
  EXPECT_TRUE(game.shownText.IsNull());
  game.calls.clear();
  Start({{23, 0, 0, 0, text}}, true);
  EXPECT_TRUE(game.calls.empty());
}

// The third Int of command 19 turns waiting on. With an endless animation only hiding it or
// skipping can release the action, so both ways are tried, followed by the variant that does not
// wait.
TEST_F(TextCommands, ShowHideAnimationWaitsForALoopingAnimationAndIsSkipped) {
  TKesObjRef flag = MakeAnimation(door, id::ObjectAnimations, u"Flag", 2, 0);  // loops for ever
  TGAction* a = Start({{19, 0, 0, 1, flag}, {kMark, 3}});
  EXPECT_TRUE(IsAnimationRunning(flag));
  // Animation time and action time advance together, 20 times 100, far enough to show that the
  // wait does not end by itself.
  for (int i = 0; i < 20; ++i) {
    UpdateAnimations(100);
    Run(a, 100);
  }
  EXPECT_TRUE(Marks().empty());
  HideAnimation(flag);
  // The hide is followed by an animation update and then a run with no time passing, so the
  // release comes from the animation being gone and not from elapsed time.
  UpdateAnimations(0);
  Run(a, 0);
  EXPECT_EQ(Marks(), std::vector<int32_t>{3});
  DeleteAllActions();

  // Skipped: not started and not waited for.
  Marks().clear();
  // A fresh animation, so that what happened to the flag cannot affect the result.
  TKesObjRef smoke = MakeAnimation(door, id::ObjectAnimations, u"Smoke", 2, 0);
  Start({{19, 0, 0, 1, smoke}, {kMark, 4}}, true);
  EXPECT_FALSE(IsAnimationRunning(smoke));
  EXPECT_EQ(Marks(), std::vector<int32_t>{4});

  // Without waiting the part is done at once; Int 1 hides.
  Marks().clear();
  // The smoke loops for ever too, yet the mark is set within the same Start, which shows that the
  // third Int alone decides about waiting.
  Start({{19, 0, 1, 0, smoke}, {kMark, 5}});
  EXPECT_TRUE(IsAnimationRunning(smoke));
  EXPECT_EQ(Marks(), std::vector<int32_t>{5});
  Start({{19, 1, 0, 0, smoke}});
  UpdateAnimations(0);
  EXPECT_FALSE(IsAnimationRunning(smoke));
}

// Command 19 also accepts a character's outfit animation and then acts on the character wearing
// it. Stopping works through either link, the character itself or the animation.
TEST_F(TextCommands, CharacterAnimationsPlayStopAndAreWaitedFor) {
  const TKesObjRef wave = OutfitAnimation(*mia, id::OutfitCharacterAnimations);
  TGAction* a = Start({{19, 0, 0, 0, wave}, {22, 0, 0, 0, *mia}, {kMark, 6}});
  EXPECT_TRUE(mia->IsPlayingCharacterAnimation());
  EXPECT_TRUE(Marks().empty());  // 22 waits while Mia plays it
  Run(a, 0, true);               // skipped: done
  EXPECT_EQ(Marks(), std::vector<int32_t>{6});
  Start({{19, 1, 0, 0, *mia}});
  EXPECT_FALSE(mia->IsPlayingCharacterAnimation());
  // Start and stop sit in one action and run in the same call, so the stop must work on an
  // animation that has only just begun.
  Start({{19, 0, 0, 0, wave}, {19, 1, 0, 0, wave}});
  EXPECT_FALSE(mia->IsPlayingCharacterAnimation());
}

// Command 157 blocks while the linked character is in the game's list of talking characters. The
// second half leaves the hero in that list, so only skip mode can let the mark through.
TEST_F(TextCommands, WaitForCharacterTalking) {
  game.talking.PushBack(*mia, false);
  TGAction* a = Start({{157, 0, 0, 0, *mia}, {kMark, 7}});
  EXPECT_TRUE(Marks().empty());
  game.talking.Clear();
  Run(a);
  EXPECT_EQ(Marks(), std::vector<int32_t>{7});
  Marks().clear();
  game.talking.PushBack(*hero, false);
  Start({{157}, {kMark, 8}}, true);
  EXPECT_EQ(Marks(), std::vector<int32_t>{8});
}

// The buttons' owner over an empty interface object.
struct TestInterface : TGInterface {
  TestInterface() : TGInterface(TKesObjRef()) {}
  void UpdateButtons(bool) override {}
};

// Command 105 sets a button's picture, with one exception: a button whose command is the active
// one cannot be deselected. The fixture's active command is look, so deselecting lookButton
// changes nothing, while useButton goes from active to inactive.
TEST_F(TextCommands, SetButtonSelectedLeavesTheActiveCommandSelected) {
  // Declared before the buttons that receive its address, so that it is destroyed after them.
  TestInterface owner;
  TButton lookButton(look, &owner);
  TButton useButton(use, &owner);
  TEntityWorld& world = GetEntityWorld();
  // Creates the sprite component if the entity has none yet, then returns a copy of its picture
  // pointer. Comparing pointers is enough, as each button has its own active and inactive picture.
  auto picture = [&](TButton& b) { return world.GetOrEmplace<RSprite>(b.entity)->picture; };
  struct Case {
    TButton* button;
    int32_t selected;
    bool before;
    bool after;
  } cases[] = {
      {&lookButton, 0, true, true},  // the active command stays selected
      {&useButton, 0, true, false},
      {&useButton, 1, false, true},
      {&lookButton, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button->GetButton().GetName().c_str()) + " " + std::to_string(c.selected));
    // Called for its side effect: the entity must have a sprite before SetSelected and the command
    // can change its picture.
    picture(*c.button);
    c.button->SetSelected(c.before);
    // The fake game hands this entity to the command as the one belonging to the button, so it
    // must be set anew for each case.
    game.entity = c.button->entity;
    Start({{105, c.selected, 0, 0, c.button->GetButton()}});
    EXPECT_EQ(picture(*c.button), c.after ? &c.button->ActivePicture : &c.button->InactivePicture);
  }
  game.entity = kNoEntity;
  Start({{105, 1, 0, 0, use}});  // no entity: nothing
}

// The cases run in order on the same game object and build on each other: once 131 has stored 2,
// the values 3 and -1 must leave that 2 in place, while 0 is valid and overwrites it.
TEST_F(TextCommands, GameObjectFieldsAndTheirEdgeValues) {
  TKesObjRef g = GameObject();
  struct Case {
    P part;
    int32_t field;
    int32_t expected;
  } cases[] = {
      {{131, 2}, id::GameTextOutput, 2},
      {{131, 3}, id::GameTextOutput, 2},  // 3 changes nothing
      {{131, -1}, id::GameTextOutput, 2},
      {{131, 0}, id::GameTextOutput, 0},
      {{136, 150}, id::GameTextSpeed, 150},
      {{110, 3, 700}, id::GameFadeEffect, 3},
      {{110, 3, 700}, id::GameFadeDelay, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.part.command) + " " + std::to_string(c.part.i));
    Start({c.part});
    EXPECT_EQ(g.GetInt(c.field), c.expected);
  }
  // A linked value object takes precedence over the Int, so the speed becomes 80 and not 0.
  Start({{136, 0, 0, 0, MakeValue(u"Speed", 80)}});
  EXPECT_EQ(g.GetInt(id::GameTextSpeed), 80);
  Start({{141, 1}, {142, 1}});
  EXPECT_TRUE(g.GetBool(id::GameHideCursor));
  EXPECT_TRUE(g.GetBool(id::GameHideInterfaces));
  // The commands encode "show again" differently: 141 uses 2 where 142 uses 0.
  Start({{141, 2}, {142, 0}});
  EXPECT_FALSE(g.GetBool(id::GameHideCursor));
  EXPECT_FALSE(g.GetBool(id::GameHideInterfaces));
  TKesObjRef language = db.CreateObject(tb::Languages, g, -1, false);
  Start({{53, 0, 0, 0, language}});
  EXPECT_TRUE(g.GetLink(id::GameStandardLanguage).Equals(language));
}

// For command 143 the first Int is 0 to start and 1 to stop, the second is the force and the third
// the speed. A start with force 0 is refused as a whole, so the speed stays as it was. Stopping
// clears only the flag and keeps force 5.
TEST_F(TextCommands, Earthquake) {
  TKesObjRef g = GameObject();
  const int32_t speed = g.GetInt(id::GameQuakeSpeed);
  Start({{143, 0, 0, 9}});  // force 0: no quake
  EXPECT_FALSE(g.GetBool(id::GameQuake));
  EXPECT_EQ(g.GetInt(id::GameQuakeSpeed), speed);
  Start({{143, 0, 5, 9}});
  EXPECT_TRUE(g.GetBool(id::GameQuake));
  EXPECT_EQ(g.GetInt(id::GameQuakeForce), 5);
  EXPECT_EQ(g.GetInt(id::GameQuakeSpeed), 9);
  Start({{143, 1}});
  EXPECT_FALSE(g.GetBool(id::GameQuake));
  EXPECT_EQ(g.GetInt(id::GameQuakeForce), 5);
}

// The modes act on the state left by the case before: 1 hides and may be repeated, 2 toggles
// (hidden to visible, then back to hidden), 0 shows, and the unknown mode 7 leaves the interface
// visible.
TEST_F(TextCommands, ShowHideInterfaceOfTheCurrentCharacter) {
  struct Case {
    int32_t mode;
    bool visible;
  } cases[] = {{1, false}, {1, false}, {2, true}, {2, false}, {0, true}, {7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Start({{56, c.mode, 0, 0, inventory}});
    EXPECT_EQ(bag.GetBool(id::InterfaceVisible), c.visible);
    EXPECT_TRUE(spareBag.GetBool(id::InterfaceVisible));  // not the hero's
    EXPECT_TRUE(verbs.GetBool(id::InterfaceVisible));
  }
}

// A failed class lookup is reported only at the most detailed log level. The level is global and
// restored by hand on the last line, so keep to EXPECT in here: a failing ASSERT would return
// early and leave the level changed for later tests.
TEST_F(TextCommands, InterfaceClassNotFoundAtMax) {
  const int32_t level = LogLevel.load();
  SetLogLevel(kLogMax);
  TLogCapture log(kLogMax);
  TKesObjRef stray = db.CreateObject(tb::InterfaceClasses, GameObject(), -1, false);
  stray.SetName(TString(u"Map"));
  TGAction* a = Start({{56, 0, 0, 0, stray}, {56, 0}});
  TGAction* b = Start({{112, 0, 0}, {112, 0, 0, 0, stray}});
  // Both actions are called 'Scene', so only the data id tells their messages apart.
  const std::string idA = DataIdOf(a->Action()), idB = DataIdOf(b->Action());
  EXPECT_TRUE(log.Has("Could not find interface with class 'Map' for action part SHOW_HIDE_INTERFACE in action "
                      "'Scene' (data id: " + idA + "). Current character is 'Hero' (id: " + DataIdOf(*hero) + ")."))
      << log.Joined();
  // An empty link is reported under the class name 'Empty'.
  EXPECT_TRUE(log.Has("Could not find interface with class 'Empty' for action part SHOW_HIDE_INTERFACE in action "
                      "'Scene' (data id: " + idA + ")."));
  EXPECT_TRUE(log.Has("Could not find interface with class 'Empty' for action part FADE_INTERFACE in action "
                      "'Scene' (data id: " + idB + "). "));
  EXPECT_TRUE(log.Has("Could not find interface with class 'Map' for action part FADE_INTERFACE in action 'Scene' "
                      "(data id: " + idB + "). "));
  // The same failing lookup at the info level must log nothing.
  SetLogLevel(kLogInfo);
  TLogCapture quiet(kLogInfo);
  Start({{56, 0, 0, 0, stray}});
  EXPECT_FALSE(quiet.Has("Could not find interface"));
  SetLogLevel(level);
}

// Command 112 finds its target by class among the game's active interfaces, whereas 90 edits the
// character's own interface list. An interface of another class must stay untouched by both.
TEST_F(TextCommands, FadeInterfaceAndSetInterfaceOfClass) {
  game.activeInterfaces.PushBack(bag, false);
  game.activeInterfaces.PushBack(verbs, false);
  Start({{112, 30, 250, 0, inventory}});
  EXPECT_EQ(bag.GetInt(id::InterfaceDestVisibility), 30);
  EXPECT_EQ(bag.GetInt(id::InterfaceTimeToDestVisibility), 250);
  EXPECT_NE(verbs.GetInt(id::InterfaceTimeToDestVisibility), 250);

  // 90 replaces the bag by the spare bag at the end, with the bag's scroll.
  bag.SetInt(id::InterfaceItemsScrollPosition, 4, kSetSilent);
  Start({{90, 0, 0, 0, spareBag}});
  TKesObjRefList now;
  hero->GetLinks(id::CharacterInterfaces, now, false);
  ASSERT_EQ(now.size(), 2u);
  // The bag is taken out and the spare bag appended, so verbs moves up to the first place.
  EXPECT_TRUE(now[0].Equals(verbs));
  EXPECT_TRUE(now[1].Equals(spareBag));
  EXPECT_EQ(spareBag.GetInt(id::InterfaceItemsScrollPosition), 4);
  // An empty Link removes the interfaces without a class.
  Start({{90}});
  hero->GetLinks(id::CharacterInterfaces, now, false);
  // Both remaining interfaces have a class, so the count stays at 2.
  EXPECT_EQ(now.size(), 2u);
}

TEST_F(TextCommands, CommandsCursorAndUsedItem) {
  TKesObjRef g = GameObject();
  Start({{45, 0, 0, 0, use}});
  EXPECT_TRUE(g.GetLink(id::GameActiveCommand).Equals(use));
  // A different command is planted on the verbs interface first, so that the return to look is
  // visible.
  verbs.SetLink(id::InterfaceActiveCommand, use, false);
  Start({{45, 1}});
  EXPECT_TRUE(verbs.GetLink(id::InterfaceActiveCommand).Equals(look));

  // 94 with an empty Link: the menu's cursor, else the active command's.
  TKesObjRef arrow = db.CreateObject(tb::Cursors, g, -1, false);
  arrow.SetName(TString(u"Arrow"));
  menu.SetLink(id::SceneCursor, arrow, false);
  Start({{94}});
  EXPECT_TRUE(game.Called("SetCursor Use"));
  game.shownScene = menu;
  Start({{94}});
  EXPECT_TRUE(game.Called("SetCursor Arrow"));
  // Without clearing, the arrow call recorded just before would satisfy the next check.
  game.calls.clear();
  Start({{94, 0, 0, 0, arrow}});
  EXPECT_TRUE(game.Called("SetCursor Arrow"));

  TKesObjRef key = db.CreateObject(tb::Objects, g, -1, false);
  key.SetName(TString(u"Key"));
  Start({{117, 1, 0, 0, key}});
  EXPECT_TRUE(g.GetLink(id::GameUsedItem).Equals(key));
  EXPECT_TRUE(g.GetBool(id::GameUsedItemPicked));
  EXPECT_TRUE(game.Called("SetHeldItem Key"));
  // For command 117 an Int of 1 picks the item up and 0 drops it. Each changes the picked flag and
  // also tells the game, so both effects are checked.
  Start({{117, 0, 0, 0, key}});
  EXPECT_FALSE(g.GetBool(id::GameUsedItemPicked));
  EXPECT_TRUE(game.Called("DropItem"));
  Start({{117, 1}});
  EXPECT_FALSE(g.GetBool(id::GameUsedItemPicked));  // nothing to hold

  game.interactionObject = door;
  Start({{99}});
  EXPECT_TRUE(g.GetLink(id::GameSavedObject).Equals(door));
  EXPECT_TRUE(game.Called("SaveInteractionObject"));
  // The saved object must still be there for 100 to restore; after both parts the link is empty.
  Start({{100}, {106}});
  EXPECT_TRUE(game.Called("RestoreInteractionObject"));
  EXPECT_TRUE(g.GetLink(id::GameSavedObject).IsEmpty());
}

// These commands are given the animation but change its active object, the run-time state that
// exists once the animation has been added. The stored animation is only the key for finding it.
TEST_F(TextCommands, RunningAnimationFields) {
  TKesObjRef flag = MakeAnimation(door, id::ObjectAnimations, u"Flag", 6, 0);
  AddAnimation(flag, kNoEntity, false, 100.0f, -1);
  const TKesObjRef active = db.GetActiveObject(tb::ActiveAnimations, flag);
  ASSERT_FALSE(active.IsEmpty());
  Start({{134, 2, 0, 0, flag}, {135, 4, 0, 0, flag}});
  EXPECT_EQ(active.GetInt(id::AnimationFirstFrame), 2);
  EXPECT_EQ(active.GetInt(id::AnimationLastFrame), 4);
  struct Case {
    int32_t mode, x, y;
    TPoint expected;
  } cases[] = {{0, 10, 20, {10, 20}}, {1, 5, -5, {15, 15}}, {2, 20, 20, {-5, -5}}, {9, 1, 1, {-5, -5}}};
  // Each case starts from the position the previous one left. Mode 0 sets (10,20), mode 1 adds
  // (5,-5) to give (15,15), mode 2 subtracts (20,20) to give (-5,-5), and the unknown mode 9
  // changes nothing.
  for (const Case& c : cases) {
    Start({{152, c.x, c.y, c.mode, flag}});
    EXPECT_EQ(active.GetPoint(id::AnimationCurrentPosition), c.expected) << c.mode;
  }
  // A frame's action moves the animation of its frame.
  TKesObjRef frame = db.CreateObject(tb::AnimationFrames, flag, id::AnimationFrames, false);
  TKesObjRef frameAction = db.CreateObject(tb::Actions, frame, -1, false);
  // The part has no link, so the animation has to be found through the frame that owns the action.
  AddParts(frameAction, {{152, 7, 8, 0}});
  TActionSkipContext context;
  ExecuteActionParts(AddAction(frameAction), 0, false, context);
  EXPECT_EQ(active.GetPoint(id::AnimationCurrentPosition), TPoint(7, 8));
  // 149: unload, and preload outside skip mode.
  TKesObjRef smoke = MakeAnimation(door, id::ObjectAnimations, u"Smoke", 2, 0);
  Start({{149, 0, 0, 0, smoke}}, true);
  EXPECT_EQ(FindRunningAnimation(smoke), nullptr);
  Start({{149, 0, 0, 0, smoke}});
  ASSERT_NE(FindRunningAnimation(smoke), nullptr);
  EXPECT_TRUE(FindRunningAnimation(smoke)->IsPreloaded());
  Start({{149, 1, 0, 0, smoke}});
  // The unloaded animation is looked for only after an update with no time passing.
  UpdateAnimations(0);
  EXPECT_EQ(FindRunningAnimation(smoke), nullptr);
}

// The object font must win over the game's font list, which is why serif is linked there and plain
// is set as the object font. Alignments are translated on the way: 1 is passed on as 2, 2 as 1,
// and values outside 0 to 2 become 0 with a warning.
TEST_F(TextCommands, ObjectTexts) {
  TKesObjRef g = GameObject();
  TKesObjRef serif = db.CreateObject(tb::Fonts, g, id::GameFontLinks, false);
  serif.SetName(TString(u"Serif"));
  TKesObjRef plain = db.CreateObject(tb::Fonts, g, -1, false);
  plain.SetName(TString(u"Plain"));
  g.SetLink(id::GameObjectFont, plain, false);
  struct Case {
    int32_t alignment;
    int32_t given;
    bool invalid;
  } cases[] = {{0, 0, false}, {1, 2, false}, {2, 1, false}, {3, 0, true}, {-1, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    game.calls.clear();
    // Created inside the loop, so that a warning from one case cannot count for the next.
    TLogCapture log(kLogWarning);
    TGAction* a = Start({{155, 4, 5, c.alignment, text, door}});
    EXPECT_TRUE(game.Called("AddObjectText Hello Door 4,5 " + std::to_string(c.given) + " Plain"));
    EXPECT_EQ(log.Has("Invalid alignment for text in 'Display object text' action part of action '" +
                      WideToUtf8(a->Action().GetQualifiedName(3)) + "' (data id: " + DataIdOf(a->Action()) + ")."),
              c.invalid)
        << log.Joined();
  }
  // Without any font the text is still shown, with a warning.
  g.ClearLink(id::GameObjectFont, false);
  TLogCapture log(kLogWarning);
  game.calls.clear();
  TGAction* a = Start({{155, 0, 0, 0, text, door}});
  EXPECT_TRUE(log.Has("No object font set. The text in 'Display object text' action part of action '" +
                      WideToUtf8(a->Action().GetQualifiedName(3)) + "' (data id: " + DataIdOf(a->Action()) +
                      ") will not be visible."))
      << log.Joined();
  // Serif is still in the game's font list but is not used as a substitute, so the call carries a
  // dash for the font.
  EXPECT_TRUE(game.Called("AddObjectText Hello Door 0,0 0 -"));
  Start({{156, 0, 0, 0, door}});
  EXPECT_TRUE(game.Called("RemoveObjectText Door"));
}

// The fake only records the tweens, so the start values (offset 10,0 and visibility 20) are the
// same in every case. Command 158 adds to the offset: (10,0) plus (5,-7) gives (15,-7). Command
// 159 names the final place instead. Durations of 0 and -5 are both raised to 1.
TEST_F(TextCommands, TweensAreLinearFieldTweensOfAtLeastOneMillisecond) {
  door.SetPoint(id::ObjectOffset, TPoint(10, 0), kSetSilent);
  GameObject().SetInt(id::GameOverlayVisibility, 20, kSetSilent);
  const std::string offset = std::to_string(id::ObjectOffset);
  const std::string overlay = std::to_string(id::GameOverlayVisibility);
  struct Case {
    P part;
    std::string call;
  } cases[] = {
      {{158, 5, -7, 300, door}, "AddPointFieldTween Door " + offset + " 10,0 15,-7 300"},
      {{158, 5, -7, 0, door}, "AddPointFieldTween Door " + offset + " 10,0 15,-7 1"},
      // Position (300, 150) plus the new offset ends at (320, 100).
      {{159, 320, 100, -5, door}, "AddPointFieldTween Door " + offset + " 10,0 20,-50 1"},
      {{162, 400, 80, 0}, "AddFieldTween " + FakeGame::Name(GameObject()) + " " + overlay + " 20 80 400"},
      {{162, 0, 80, 0}, "AddFieldTween " + FakeGame::Name(GameObject()) + " " + overlay + " 20 80 1"},
  };
  for (const Case& c : cases) {
    game.calls.clear();
    Start({c.part});
    EXPECT_TRUE(game.Called(c.call)) << c.call << " / " << (game.calls.empty() ? "" : game.calls[0]);
  }
  // The overlay colour is not tweened: the third Int of 162 goes straight into the field.
  Start({{162, 10, 0, 0xFF00FF}});
  EXPECT_EQ(GameObject().GetInt(id::GameOverlayColor), 0xFF00FF);
  Start({{111, 25, 300, 0, door}});
  EXPECT_EQ(door.GetInt(id::ObjectDestVisibility), 25);
  EXPECT_EQ(door.GetInt(id::ObjectTimeToDestVisibility), 300);
}

TEST_F(TextCommands, MissingGameControlOperationsRefuseWithAnError) {
  // Lets the fake fall back to the default operations, which refuse, in place of its recording
  // ones.
  game.useDefaults = true;
  TLogCapture log(kLogError);
  TGAction* a = Start({{23, 0, 0, 0, text}, {107}, {kMark, 9}});
  const std::string id = DataIdOf(a->Action());
  EXPECT_TRUE(log.Has("'Display text' action part of action 'Scene' (data id: " + id +
                      ") was not executed because the game control cannot do it"))
      << log.Joined();
  EXPECT_TRUE(log.Has("'Skip text' action part of action 'Scene' (data id: " + id +
                      ") was not executed because the game control cannot do it"));
  // Nothing waits for a text that was never shown.
  EXPECT_EQ(Marks(), std::vector<int32_t>{9});
  EXPECT_FALSE(a->GetActiveObject().GetBool(id::ActionActionPartStarted));
  // The missing operation itself is named once, however often it is asked for.
  Start({{23, 0, 0, 0, text}, {23, 0, 0, 0, text}});
  EXPECT_EQ(log.Count("Actions: the game control does not offer \"ShowText\" yet"), 1);
  // One refusal from the first action and two from the second make 3. The error per part is
  // repeated, unlike the message naming the missing operation.
  EXPECT_EQ(log.Count("'Display text' action part of action 'Scene'"), 3);
}

// A cutscene skipped while its text shows ends in the end state of every
// part: positions, directions, the recorded character and scene, and
// nothing left running.
TEST_F(TextCommands, SkippedCutsceneEndsInTheEndState) {
  // The fake does not move anyone by itself, so the test supplies the jump that puts both
  // characters at their destinations when the cutscene is skipped.
  game.onJump = [this] {
    hero->JumpToDestination();
    mia->JumpToDestination();
  };
  TKesObjRef flag = MakeAnimation(door, id::ObjectAnimations, u"Flag", 2, 0);
  // The text part blocks the action, so the parts from 47 on are reached only through the skip.
  // Commands 47 and 58 have no link and take effect on the hero, because the change to Mia by 12
  // comes after them.
  TKesObjRef action = MakeAction(u"Cutscene", {{144, 0},
                                               {31, 0, 0, 0, *mia, door},
                                               {19, 0, 0, 0, flag},
                                               {23, 0, 0, 0, text, *mia},
                                               {47, 300, 150, 1},
                                               {58, 90},
                                               {12, 0, 0, 0, *mia},
                                               {46, 1, 0, 0, market},
                                               {144, 1},
                                               {kMark, 10}});
  AddAction(action);
  GameFrame(50);
  // These assertions establish the situation to be skipped: text showing, Mia walking, flag
  // running. Without them the end state could be reached without anything having been interrupted.
  ASSERT_TRUE(game.shownText.Equals(text));
  ASSERT_TRUE(mia->IsBusy());
  ASSERT_TRUE(IsAnimationRunning(flag));
  SkipCutscene(db);
  UpdateAnimations(0);

  EXPECT_EQ(hero->GetPosition(), TPoint(300, 150));
  EXPECT_EQ(hero->GetInt(id::CharacterDirection), 90);
  EXPECT_EQ(mia->GetPosition(), TPoint(310, 150));
  EXPECT_FALSE(hero->IsBusy());
  EXPECT_FALSE(mia->IsBusy());
  EXPECT_TRUE(game.shownText.IsNull());
  EXPECT_FALSE(IsAnimationRunning(flag));
  // The character change and the scene change are merged into one call that carries both, so no
  // separate ChangeScene may appear.
  EXPECT_TRUE(game.Called("SetCurrentCharacter Mia 0 Market"));
  EXPECT_FALSE(game.Called("ChangeScene Market 1 0"));
  EXPECT_TRUE(GameObject().GetLink(id::GameCutsceneAction).IsEmpty());
  EXPECT_FALSE(GameObject().GetBool(id::GameHideCursor));
  // The part after the cutscene runs at the next frame.
  EXPECT_TRUE(Marks().empty());
  // The skip stops at the part that ends the cutscene; what follows it is left to the normal
  // frame.
  GameFrame(10);
  EXPECT_EQ(Marks(), std::vector<int32_t>{10});
}

}  // namespace text_commands_test
}  // namespace actiontest
