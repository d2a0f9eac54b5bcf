// The scene, camera and character commands against the fixture game.
#include "runtime/actions/command_fixture.h"
#include "support/log_capture.h"

namespace actiontest {
namespace {

using SceneCommands = CommandTest;

// Ids are handed out at run time, so expected log lines are put together from the object's current
// id.
std::string DataIdOf(const TKesObjRef& o) { return std::to_string(o.GetId().GetObjectId()); }

// Parts are written by position: command, three numbers, two links, then a path. Start already
// runs the action once, so the scene change is requested before the first GameFrame.
TEST_F(SceneCommands, ChangeSceneWaitsForTheFadeAndTheActionGoesOnIntoAMenu) {
  game.fadeFrames = 3;
  TGAction* a = Start({{10, 1, 90, 0, door, *mia}, {kMark, 1}});
  EXPECT_TRUE(game.Called("ChangeSceneToObject Mia Door 1 90"));
  EXPECT_EQ(Index(a), 0);
  EXPECT_TRUE(a->GetActiveObject().GetBool(id::ActionActionPartStarted));
  // This flag is what exempts the run from SuspendActionsForMenu below. Without it, an action that
  // opens a menu scene would be suspended by its own scene change.
  EXPECT_TRUE(a->HasChangedScene());
  // The new scene is a menu: the action that changed it is not suspended.
  SuspendActionsForMenu();
  EXPECT_FALSE(a->IsSuspended());
  // With fadeFrames at 3, two frames still find the fade running. The third ends it, and the mark
  // part runs in that same frame.
  GameFrame(20);
  GameFrame(20);
  EXPECT_TRUE(Marks().empty());
  GameFrame(20);  // the fade has ended
  EXPECT_EQ(Marks(), std::vector<int32_t>{1});
  EXPECT_TRUE(GetRunningActions().empty());
}

// An empty character is passed on as "-", and any non-zero first number of command 46 becomes 1,
// as the 7 shows. Command 54 takes a character and changes to the scene that character is on.
TEST_F(SceneCommands, SceneChangesWithoutFadeAndTheirArguments) {
  struct Case {
    P part;
    const char* call;
  } cases[] = {
      {{10, 0, -1, 0, crate}, "ChangeSceneToObject - Crate 0 -1"},
      {{46, 0, 0, 0, market}, "ChangeScene Market 0 0"},
      {{46, 7, 0, 0, menu}, "ChangeScene Menu 1 0"},
      {{54, 0, 0, 0, *mia}, "ChangeScene Harbour 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    game.calls.clear();
    Marks().clear();
    TGAction* a = Start({c.part, {kMark, 2}});
    EXPECT_TRUE(game.Called(c.call));
    EXPECT_EQ(Marks(), std::vector<int32_t>{2});
    // 54 leaves the action's flags alone.
    EXPECT_EQ(a->HasChangedScene(), c.part.command != 54);
    // Deletes the finished run, so the pointer may not be used after this line.
    RemoveFinishedActions();
  }
}

// While a scene change runs, a refused command is logged and counts as done, so the next part
// follows at once instead of waiting for the fade. Command 12 is refused with a warning, the three
// scene commands with an error.
TEST_F(SceneCommands, RefusalsWhileASceneChangeRuns) {
  struct Case {
    int32_t command;
    int32_t level;
    const char* name;
  } cases[] = {
      {10, kLogError, "Change scene"},
      {46, kLogError, "Show scene"},
      {54, kLogError, "Show character"},
      {12, kLogWarning, "Change character"},
  };
  game.transitionRunning = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game.calls.clear();
    Marks().clear();
    TLogCapture log(c.level);
    TGAction* a = Start({{c.command, 0, 0, 0, market}, {kMark, 3}});
    const std::string line = std::string("'") + c.name + "' action part of action 'Scene' (data id: " +
                             DataIdOf(a->Action()) + ") was not executed because scene is currently faded.";
    EXPECT_TRUE(log.Has(line)) << log.Joined();
    if (c.level == kLogWarning) {
      TLogCapture errors(kLogError);
      EXPECT_FALSE(errors.Has(line));
    }
    EXPECT_TRUE(game.calls.empty());
    EXPECT_EQ(Marks(), std::vector<int32_t>{3});
    // No scene change took place, so the run must not carry the flag that would exempt it from
    // suspension in a menu.
    EXPECT_FALSE(a->HasChangedScene());
    RemoveFinishedActions();
  }
}

TEST_F(SceneCommands, SkipModeRecordsSceneAndCharacterChanges) {
  // One context is handed to all the runs, so each step shows what a command overwrites and what
  // it leaves. Command 12, for example, sets the character and keeps the scene recorded by command
  // 54.
  TActionSkipContext context;
  Start({{46, 1, 0, 0, market}}, true, &context);
  EXPECT_TRUE(context.scene.Equals(market));
  Start({{54, 1, 0, 0, *mia}}, true, &context);
  EXPECT_TRUE(context.scene.Equals(harbour));
  Start({{12, 0, 0, 0, *mia}}, true, &context);
  EXPECT_TRUE(context.character.Equals(*mia));
  EXPECT_TRUE(context.scene.Equals(harbour));
  // 10 puts the character at the object at once and records its scene.
  Start({{10, 1, 270, 0, crate, *mia}}, true, &context);
  EXPECT_TRUE(context.scene.Equals(market));
  EXPECT_TRUE(mia->GetLink(id::CharacterScene).Equals(market));
  EXPECT_EQ(mia->GetPoint(id::CharacterPosition), TPoint(50, 100));
  // In skip mode the changes are only recorded. Searching for "ChangeScene" also catches
  // ChangeSceneToObject, so neither kind of scene change may have reached the game.
  for (const std::string& call : game.calls) {
    EXPECT_EQ(call.find("ChangeScene"), std::string::npos) << call;
    EXPECT_EQ(call.find("SetCurrentCharacter"), std::string::npos) << call;
  }
}

// A shown text or a running dialog is each enough to block the change. Any non-zero mode is passed
// on as 1, as the 4 shows.
TEST_F(SceneCommands, ChangeCharacterOnlyWithoutTextOrDialog) {
  struct Case {
    bool text, dialog;
    int32_t mode;
    bool changes;
  } cases[] = {{false, false, 0, true}, {false, false, 4, true}, {true, false, 0, false}, {false, true, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.text) + std::to_string(c.dialog));
    game.calls.clear();
    game.shownText = c.text ? text : TKesObjRef();
    game.dialogRunning = c.dialog;
    Marks().clear();
    Start({{12, c.mode, 0, 0, *mia}, {kMark, 4}});
    // The comparison works both ways: the call has to be there when the change is allowed and
    // absent when it is blocked. The mark follows in either case.
    EXPECT_EQ(game.Called("SetCurrentCharacter Mia " + std::to_string(c.mode ? 1 : 0) + " -"), c.changes);
    // It never waits.
    EXPECT_EQ(Marks(), std::vector<int32_t>{4});
    RemoveFinishedActions();
  }
}

TEST_F(SceneCommands, SendCharacterToObjectWithoutAndWithWaiting) {
  // Without waiting the next part runs at once while the character walks.
  Start({{31, 0, 0, 0, *mia, door}, {kMark, 5}});
  EXPECT_EQ(Marks(), std::vector<int32_t>{5});
  EXPECT_EQ(mia->GetWalkState(), kWalkWalking);
  // The door stands at (300, 150), but the walk goes to its position plus its offset, which gives
  // (310, 150).
  EXPECT_EQ(mia->GetPoint(id::CharacterDestination), TPoint(310, 150));
  // Ends the walk by hand, because the action did not wait for it and Mia would still be walking
  // in the next part of the test.
  mia->JumpToDestination();
  RemoveFinishedActions();

  Marks().clear();
  // The empty first link means the current character, here the hero. The 1 makes the action wait
  // until he arrives.
  TGAction* a = Start({{97, 1, 0, 0, TKesObjRef(), door}, {kMark, 6}});
  EXPECT_EQ(hero->GetWalkState(), kWalkWalking);
  EXPECT_TRUE(a->GetActiveObject().GetBool(id::ActionActionPartStarted));
  int32_t frames = 0;
  // The limit on frames turns a walk that never arrives into a failed check instead of an endless
  // loop.
  while (Marks().empty() && frames < 100) {
    GameFrame(100);
    ++frames;
  }
  EXPECT_EQ(Marks(), std::vector<int32_t>{6});
  EXPECT_EQ(hero->GetPosition(), TPoint(310, 150));
  EXPECT_FALSE(hero->IsBusy());
  // 210 pixels at 100 pixels a second.
  EXPECT_GE(frames, 20);
  EXPECT_LE(frames, 23);
}

// Commands 31 and 97 aim at the door's position plus offset, (310, 150), while 119 aims at the
// bare position, (300, 150). Commands 47 and 96 take the point from their numbers.
TEST_F(SceneCommands, WalkingCommandsInSkipModeStandAtTheTarget) {
  struct Case {
    P part;
    TPoint target;
  } cases[] = {
      {{31, 1, 0, 0, TKesObjRef(), door}, {310, 150}},
      {{97, 0, 0, 0, TKesObjRef(), door}, {310, 150}},
      {{47, 120, 80, 1}, {120, 80}},
      {{96, 130, 90, 0}, {130, 90}},
      {{119, 0, 0, 0, TKesObjRef(), door}, {300, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part.command);
    Marks().clear();
    TGAction* a = Start({c.part, {kMark, 7}}, true);
    EXPECT_EQ(hero->GetPosition(), c.target);
    EXPECT_EQ(hero->GetWalkState(), kWalkStanding);
    EXPECT_EQ(Marks(), std::vector<int32_t>{7});
    // The started flag belongs to a part that is waiting. A skipped walk is complete at once,
    // whatever its wait setting, so the flag must not be left set.
    EXPECT_FALSE(a->GetActiveObject().GetBool(id::ActionActionPartStarted));
    RemoveFinishedActions();
  }
}

TEST_F(SceneCommands, AWaitedWalkSkippedHalfWayEndsAtItsTarget) {
  Marks().clear();
  TGAction* a = Start({{47, 300, 150, 1}, {kMark, 17}});
  // Half a second covers about 50 of the 200 pixels, so the skip finds the part started and the
  // hero still on his way.
  GameFrame(500);
  ASSERT_TRUE(hero->IsBusy());
  // Running the waiting part again in skip mode has to put the hero at the target, end the walk
  // and go on to the next part.
  Run(a, 0, true);
  EXPECT_EQ(hero->GetPosition(), TPoint(300, 150));
  EXPECT_FALSE(hero->IsBusy());
  EXPECT_EQ(Marks(), std::vector<int32_t>{17});
}

// For 47 the third number decides, and 96 waits with a 2 there. Command 31 does not wait with a 0
// as its first number, while 119 waits although all its numbers are 0.
TEST_F(SceneCommands, WhichWalksWait) {
  struct Case {
    P part;
    bool waits;
  } cases[] = {
      {{47, 300, 150, 0}, false}, {{47, 300, 150, 1}, true}, {{96, 300, 150, 2}, true},
      {{31, 0, 0, 0, TKesObjRef(), door}, false}, {{119, 0, 0, 0, TKesObjRef(), door}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part.command);
    // Puts the hero back at the start and standing. Otherwise a case would begin with the walk
    // left over from the one before.
    hero->MoveTo(TPoint(100, 150));
    hero->StopWalking();
    Marks().clear();
    Start({c.part, {kMark, 8}});
    EXPECT_EQ(Marks().empty(), c.waits);
    // Holds for both kinds: a command that does not wait still sets the walk going.
    EXPECT_TRUE(hero->IsBusy());
    // RemoveFinishedActions would not be enough here, because the runs that wait are not finished.
    DeleteAllActions();
  }
}

TEST_F(SceneCommands, WaitForCharacter) {
  // Setting the destination with notification starts the walk without any action, so command 32
  // finds a character already on his way.
  hero->SetPoint(id::CharacterDestination, TPoint(150, 150), kSetNotify);
  TGAction* a = Start({{32}, {kMark, 9}});
  EXPECT_TRUE(Marks().empty());
  Run(a, 0, true);  // skipped: done at once
  EXPECT_EQ(Marks(), std::vector<int32_t>{9});
  Marks().clear();
  DeleteAllActions();
  Start({{32, 0, 0, 0, *mia}, {kMark, 10}});
  EXPECT_EQ(Marks(), std::vector<int32_t>{10});  // Mia stands
}

TEST_F(SceneCommands, TurnCharacter) {
  // A walking character is not turned and the part is done.
  hero->SetPoint(id::CharacterDestination, TPoint(300, 150), kSetNotify);
  Start({{58, 90}, {kMark, 11}});
  EXPECT_EQ(Marks(), std::vector<int32_t>{11});
  EXPECT_EQ(hero->GetWalkState(), kWalkWalking);
  hero->JumpToDestination();
  DeleteAllActions();

  // A standing one turns with its turn animation; the part waits for it.
  Marks().clear();
  Start({{58, 90}, {kMark, 12}});
  EXPECT_EQ(hero->GetWalkState(), kWalkTurning);
  EXPECT_TRUE(Marks().empty());
  // At most ten frames, so a turn that never ends fails the check below instead of hanging the
  // test.
  for (int i = 0; i < 10 && Marks().empty(); ++i) GameFrame(100);
  EXPECT_EQ(Marks(), std::vector<int32_t>{12});
  EXPECT_EQ(hero->GetInt(id::CharacterDirection), 90);
  EXPECT_EQ(hero->GetWalkState(), kWalkStanding);

  // Toward an object: the direction from the character to position + offset.
  Marks().clear();
  Start({{58, 0, 0, 0, *mia, door}, {kMark, 13}}, true);
  // Mia stands at (200, 200) and the door's position plus offset is (310, 150), so the direction
  // is that of the delta (110, -50). The second link decides it here, not the first number.
  EXPECT_EQ(mia->GetInt(id::CharacterDirection), DirectionFromDelta(310 - 200, 150 - 200));
  EXPECT_EQ(Marks(), std::vector<int32_t>{13});
}

TEST_F(SceneCommands, SkippedTurnEndsFacingItsDirection) {
  // Starts from a known other direction, so the 90 at the end can only come from the skipped turn.
  hero->SetInt(id::CharacterDirection, 0, kSetNotify);
  Start({{58, 90}, {kMark, 14}}, true);
  EXPECT_EQ(Marks(), std::vector<int32_t>{14});
  EXPECT_EQ(hero->GetInt(id::CharacterDirection), 90);
  EXPECT_NE(hero->GetWalkState(), kWalkTurning);
}

TEST_F(SceneCommands, ScrollCommands) {
  Start({{48, 0, 0, 0, door}});
  // Centring subtracts half the screen, 320 by 240, from the door's position without its offset:
  // (300, 150) becomes (-20, -90). Negative scroll points are stored as they are.
  EXPECT_EQ(GameObject().GetPoint(id::GameScrollToPoint), TPoint(300 - 320, 150 - 240));
  Start({{49, 12, 34}});
  EXPECT_EQ(GameObject().GetPoint(id::GameScrollToPoint), TPoint(12, 34));
  // Without a shown scene there is no screen size to centre by.
  game.runtimeScene = nullptr;
  TLogCapture log(kLogWarning);
  TGAction* a = Start({{48, 0, 0, 0, door}, {kMark, 15}});
  EXPECT_TRUE(log.Has("'Scroll to object' action part of action 'Scene' (data id: " + DataIdOf(a->Action()) +
                      ") was not executed because no scene is shown."))
      << log.Joined();
  // The refused scroll leaves the point set by command 49 in place.
  EXPECT_EQ(GameObject().GetPoint(id::GameScrollToPoint), TPoint(12, 34));
  EXPECT_EQ(Marks(), std::vector<int32_t>{15});
}

// The edge is inclusive, so the size is edge - start + 1: for 126, 109 - 10 + 1 = 100. An edge
// before the start gives 0 instead of a negative size. The last row would give 2^32, which does
// not fit, so the width stops at INT32_MAX. Command 126 changes x and width and leaves y and
// height; 127 does the reverse.
TEST_F(SceneCommands, ScrollAreaEdges) {
  struct Case {
    int32_t command, start, edge;
    TRect expected;
  } cases[] = {
      {126, 10, 109, {10, 5, 100, 50}},
      {126, 10, 10, {10, 5, 1, 50}},
      {126, 10, 9, {10, 5, 0, 50}},    // an edge just before the start
      {126, 10, -500, {10, 5, 0, 50}}, // far before it
      {127, 20, 219, {1, 20, 100, 200}},
      {127, 20, 0, {1, 20, 100, 0}},
      {126, INT32_MIN, INT32_MAX, {INT32_MIN, 5, INT32_MAX, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " " + std::to_string(c.start) + " " + std::to_string(c.edge));
    const TRect before = c.command == 126 ? TRect(1, 5, 100, 50) : TRect(1, 5, 100, 50);
    // Both scenes get the same rectangle again for each case, because the commands change it in
    // place and the untouched axis is checked too.
    market.SetRect(id::SceneScrollableArea, before, kSetSilent);
    harbour.SetRect(id::SceneScrollableArea, before, kSetSilent);
    Start({{c.command, c.start, c.edge, 0, market}});
    // With no link the command works on the shown scene, Harbour, and must give the same result as
    // the explicit link to Market.
    Start({{c.command, c.start, c.edge}});  // the shown scene
    for (const TKesObjRef& s : {market, harbour}) {
      const TRect r = s.GetRect(id::SceneScrollableArea);
      EXPECT_EQ(r.x, c.expected.x);
      EXPECT_EQ(r.y, c.expected.y);
      EXPECT_EQ(r.width, c.expected.width);
      EXPECT_EQ(r.height, c.expected.height);
    }
    DeleteAllActions();
  }
}

TEST_F(SceneCommands, PlacingCharacters) {
  // 50 on the same scene: the position of the object, the object's direction for -1.
  Start({{50, -1, 0, 0, *mia, door}});
  EXPECT_EQ(mia->GetPoint(id::CharacterPosition), TPoint(300, 150));
  EXPECT_EQ(mia->GetInt(id::CharacterDirection), 180);
  // On another scene: placed through the scene services with the offset.
  Start({{50, 45, 0, 0, TKesObjRef(), crate}});
  EXPECT_EQ(sceneServices.placed.back(), "Hero Market 50,100 45");
  EXPECT_TRUE(hero->GetLink(id::CharacterScene).Equals(market));
  // 132: a point of a scene (the shown one when AltLink is empty).
  Start({{132, 70, 80, 270, *mia}});
  EXPECT_EQ(mia->GetPoint(id::CharacterPosition), TPoint(70, 80));
  EXPECT_EQ(mia->GetInt(id::CharacterDirection), 270);
  Start({{132, 20, 30, 90, *mia, market}});
  EXPECT_EQ(sceneServices.placed.back(), "Mia Market 20,30 90");
  // Directions of parts are whole degrees; -1 keeps the direction.
  struct Case {
    int32_t given, expected;
  } directions[] = {{450, 90}, {-90, 270}, {INT32_MAX, 127}, {INT32_MIN, 232}, {-1, -1}};
  // Values are wrapped into 0 to 359: 450 - 360 = 90 and -90 + 360 = 270. INT32_MAX leaves 127,
  // and INT32_MIN leaves -128, which becomes 232. The -1 has to be tested before wrapping, or it
  // would turn into 359.
  for (const Case& c : directions) {
    // Takes Mia to Harbour first, so that the next command moves her to another scene and goes
    // through the scene services, whose last entry is checked.
    Start({{132, 10, 10, c.given, *mia, harbour}});
    Start({{132, 10, 10, c.given, *mia, market}});
    EXPECT_EQ(sceneServices.placed.back(), "Mia Market 10,10 " + std::to_string(c.expected)) << c.given;
  }
}

TEST_F(SceneCommands, CharacterFieldCommands) {
  TKesObjRef g = GameObject();
  TKesObjRef font = db.CreateObject(tb::Fonts, g, -1, false);
  TKesObjRef comments = db.CreateObject(tb::CommentSets, g, -1, false);
  TKesObjRef follow = Make(tb::Actions, u"Arrive");
  TKesObjRef fade = MakeValue(u"Fade", 40);
  TKesObjRef item = db.CreateObject(tb::Objects, g, -1, false);
  // Nine parts in one action, none of which waits, so a single Start runs them all. Parts with an
  // empty character link act on the hero, the others on Mia.
  Start({{52, 0, 0, 0, comments}, {89, 0, 0, 0, font, *mia}, {98, 1, 0, 0, *mia}, {124, 3}, {82, 250},
         {88, 0, 0, 0, *mia, TKesObjRef(), u"steps.ogg"}, {116, 0, 500, 0, *mia, fade}, {116, 60, 0},
         {60, 0, 0, 0, *mia}});
  EXPECT_TRUE(hero->GetLink(id::CharacterCurrentCommentSet).Equals(comments));
  EXPECT_TRUE(mia->GetLink(id::CharacterFont).Equals(font));
  // The number works in reverse here: 1 clears CharacterActive.
  EXPECT_FALSE(mia->GetBool(id::CharacterActive));
  EXPECT_EQ(hero->GetInt(id::CharacterAnimIndex), 3);
  // The speed is written to the hero's current outfit, not to the character, so another outfit
  // keeps its own.
  EXPECT_EQ(hero->GetLink(id::CharacterCurrentOutfit).GetInt(id::OutfitCharacterSpeed), 250);
  EXPECT_EQ(WideToUtf8(mia->GetPath(id::CharacterWalkingSound)), "steps.ogg");
  // A linked value object takes the place of the number: the part gives 0, but the value object's
  // 40 is stored. The second 116 has no such link and uses its 60.
  EXPECT_EQ(mia->GetInt(id::CharacterDestVisibility), 40);
  EXPECT_EQ(mia->GetInt(id::CharacterTimeToDestVisibility), 500);
  EXPECT_EQ(hero->GetInt(id::CharacterDestVisibility), 60);
  EXPECT_TRUE(g.GetLink(id::GameScrollCharacter).Equals(*mia));
  EXPECT_TRUE(g.GetBool(id::GameScrollCenterCharacter));

  // 85: Int 1 the current character follows; otherwise the other follows.
  Start({{85, 1, 30, 0, *mia, follow}});
  EXPECT_TRUE(hero->GetLink(id::CharacterFollowCharacter).Equals(*mia));
  EXPECT_EQ(hero->GetInt(id::CharacterFollowReachDistance), 30);
  EXPECT_TRUE(hero->GetLink(id::CharacterFollowAction).Equals(follow));
  Start({{86}});
  EXPECT_TRUE(hero->GetLink(id::CharacterFollowCharacter).IsEmpty());
  // With 0 the roles are swapped: Mia, named in the link, follows the current character.
  Start({{85, 0, 20, 0, *mia}});
  EXPECT_TRUE(mia->GetLink(id::CharacterFollowCharacter).Equals(*hero));
  Start({{86, 0, 0, 0, *mia}});
  EXPECT_TRUE(mia->GetLink(id::CharacterFollowCharacter).IsEmpty());

  // Items: 150 adds and removes, dropping the used item; 81 gives; 80 empties.
  Start({{150, 0, 0, 0, item}});
  EXPECT_TRUE(TCharacterRef(*hero).HasItem(item));
  // Sets up the item as the one being used, so that removing it from the hero has to clear both
  // fields and drop it.
  g.SetLink(id::GameUsedItem, item, false);
  g.SetBool(id::GameUsedItemPicked, true, kSetSilent);
  Start({{150, 1, 0, 0, item}});
  EXPECT_FALSE(TCharacterRef(*hero).HasItem(item));
  EXPECT_TRUE(g.GetLink(id::GameUsedItem).IsEmpty());
  EXPECT_FALSE(g.GetBool(id::GameUsedItemPicked));
  EXPECT_TRUE(game.Called("DropItem"));
  // Mia receives the item first. Command 81 then moves what she carries to the hero, from the
  // first link to the second.
  Start({{150, 0, 0, 0, item, *mia}, {81, 0, 0, 0, *mia, *hero}});
  EXPECT_TRUE(TCharacterRef(*hero).HasItem(item));
  EXPECT_FALSE(TCharacterRef(*mia).HasItem(item));
  Start({{80}});
  EXPECT_FALSE(TCharacterRef(*hero).HasItem(item));
  EXPECT_TRUE(game.Called("DropUsedItem"));
}

TEST_F(SceneCommands, OutfitsWaySystemsLightAndStopping) {
  TKesObjRef coat = db.CreateObject(tb::Outfits, *mia, id::CharacterOutfits, false);
  coat.SetName(TString(u"Coat"));
  // The part names only the outfit. The character who puts it on is the outfit's owner, Mia,
  // although the hero is the current one.
  Start({{51, 1, 0, 0, coat}});
  EXPECT_TRUE(mia->GetLink(id::CharacterCurrentOutfit).Equals(coat));
  EXPECT_TRUE(mia->GetOutfit().Equals(coat));

  TKesObjRef second = db.CreateObject(tb::WaySystems, market, id::SceneWaySystems, false);
  // The scene is likewise found from the way system itself, so Market is changed while Harbour is
  // shown.
  Start({{133, 0, 0, 0, second}});
  EXPECT_TRUE(market.GetLink(id::SceneCurrentWaySystem).Equals(second));

  Start({{114, 700, 0, 0, TKesObjRef(), TKesObjRef(), u"light.png"}, {115, 60, 0, 0, market}});
  EXPECT_EQ(shownScene->GetLightMapFadeTime(), 700);
  EXPECT_EQ(WideToUtf8(harbour.GetPath(id::SceneLightMap)), "light.png");
  EXPECT_EQ(market.GetInt(id::SceneBrightness), 60);
  // Market is not shown, so its path is stored but the fade time of the shown scene stays at 700.
  // Taking over the 900 would change a fade that belongs to Harbour.
  Start({{114, 900, 0, 0, market, TKesObjRef(), u"night.png"}});
  EXPECT_EQ(shownScene->GetLightMapFadeTime(), 700);  // another scene's light map
  EXPECT_EQ(WideToUtf8(market.GetPath(id::SceneLightMap)), "night.png");

  hero->SetPoint(id::CharacterDestination, TPoint(300, 150), kSetNotify);
  // With an empty link the command stops the current character, who was set walking just before.
  Start({{87}});
  EXPECT_FALSE(hero->IsBusy());
}

TEST_F(SceneCommands, SnoopAnimations) {
  Start({{153, 0, 400}});
  EXPECT_EQ(shownScene->GetSnoopState(), kSnoopFadingIn);
  // With 1 and a time of 0 the state goes straight to hidden, without a fade. The skipped run
  // below begins from this state and must leave it alone.
  Start({{153, 1, 0}});
  EXPECT_EQ(shownScene->GetSnoopState(), kSnoopHidden);
  // Skipped, the fade-in is left out.
  Start({{153, 0, 400}}, true);
  EXPECT_EQ(shownScene->GetSnoopState(), kSnoopHidden);
}

TEST_F(SceneCommands, PreloadCharacterOnlyOffTheShownScene) {
  // A character on the shown scene has its outfit preloaded; it stays so.
  const TKesObjRef walk = OutfitAnimation(*mia, id::OutfitWalkAnimations);
  // The entry is looked up anew on each call, because it can be gone after an unload. One that is
  // still listed but being removed counts as not preloaded.
  auto preloaded = [&] {
    TGAnimation* entry = FindRunningAnimation(walk);
    return entry && entry->IsPreloaded() && !IsAnimationBeingRemoved(entry);
  };
  // Without a preloaded outfit at the start, the later check that the refused unload changed
  // nothing would prove nothing.
  ASSERT_TRUE(preloaded());
  SetConsoleTraceFlags(kTraceActions);
  {
    TLogCapture log(kLogInfo);
    // The 1 asks for an unload. It is refused because the shown scene still needs the animations
    // of a character standing on it.
    TGAction* a = Start({{154, 1, 0, 0, *mia}});
    EXPECT_TRUE(log.Has("'Preload/Unload character' action part of action 'Scene' (data id: " +
                        DataIdOf(a->Action()) + ") was not executed because character 'Mia' (id: " + DataIdOf(*mia) +
                        ") is on current scene."))
        << log.Joined();
    EXPECT_TRUE(preloaded());
  }
  SetConsoleTraceFlags(0);
  // Off the shown scene the same unload goes through, and the 0 further down preloads the outfit
  // again.
  mia->SetLink(id::CharacterScene, market, false);
  Start({{154, 1, 0, 0, *mia}});
  UpdateAnimations(0);
  EXPECT_FALSE(preloaded());
  Start({{154, 0, 0, 0, *mia}}, true);  // skipped: no preload
  EXPECT_FALSE(preloaded());
  Start({{154, 0, 0, 0, *mia}});
  EXPECT_TRUE(preloaded());
}

TEST_F(SceneCommands, MissingSceneControlRefusesWithAnError) {
  // Makes the fixture game answer like a control that cannot change scenes. The command then has
  // to report an error and count as done, so the action does not wait for a fade that never
  // starts.
  game.useDefaults = true;
  TLogCapture log(kLogError);
  TGAction* a = Start({{46, 0, 0, 0, market}, {kMark, 16}});
  EXPECT_TRUE(log.Has("'Show scene' action part of action 'Scene' (data id: " + DataIdOf(a->Action()) +
                      ") was not executed because the game control cannot do it"))
      << log.Joined();
  EXPECT_FALSE(a->HasChangedScene());
  EXPECT_EQ(Marks(), std::vector<int32_t>{16});
}

}  // namespace
}  // namespace actiontest
