// Walking of a runtime character on its way system: distances per frame in
// slide and step mode, arrival, unreachable destinations, a way system
// without border, going around a hole, approaching and following.
#include "runtime/characters/character_test_fixture.h"

namespace chartest {
namespace {

// The expected x is 100 plus speed times size / 100, truncated, divided by 1000 and multiplied by
// the frame time, then truncated again. For 150, 33 and 100 ms that is 49 / 1000 x 100 = 4.9, so
// 104.9 reads as 104; a rounded position would read 105. The row with size 0 still has to report
// walking, because asking for the walk sets the state before any distance is covered.
TEST_F(CharacterTest, SlideModeMovesSpeedTimesSizeOverTheFrameTime) {
  struct Case {
    int32_t speed, size, ms;
    int32_t x;  // after one frame from x 100
  } cases[] = {
      {200, 50, 40, 104},   // truncate(100) / 1000 x 40
      {200, 100, 40, 108},  //
      {150, 33, 100, 104},  // truncate(49.5) = 49 -> 4.9 pixels, truncated position
      {100, 0, 1000, 100},  // size 0 does not move
  };
  BuildRoom(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + " " + std::to_string(c.size) + " " + std::to_string(c.ms));
    outfit.SetInt(OutfitCharacterSpeed, c.speed, kSetSilent);
    character.SetFloat(CharacterSize, static_cast<float>(c.size), kSetSilent);
    THCharacter& h = Place({100, 150});
    character.SetPoint(CharacterDestination, TPoint(300, 150), kSetNotify);
    EXPECT_EQ(h.GetWalkState(), kWalkWalking);
    Frame(c.ms);
    EXPECT_EQ(h.GetPosition(), TPoint(c.x, 150));
    EXPECT_EQ(character.GetPoint(CharacterPosition), TPoint(c.x, 150));
  }
}

// With slide mode off, the distance comes from the step list of the walk animation and is paid out
// when an animation frame ends. Three frames of 100 ms with steps 10, 0 and 12 give 100, 110, 110,
// 122 and then 132, as the list starts over with the animation.
TEST_F(CharacterTest, StepModeMovesByTheStepsOfTheFramesThatEnded) {
  BuildRoom(false);
  outfit.SetBool(OutfitSlideWalkAnimation, false, kSetSilent);
  TKesObjRef walk = MakeAnimation(u"walk", OutfitWalkAnimations, 0, 3, 100);
  walk.SetFloats(AnimationWalkSteps, TFloatList{10, 0, 12}, kSetSilent);
  THCharacter& h = Place({100, 150});
  character.SetPoint(CharacterDestination, TPoint(300, 150), kSetNotify);
  ASSERT_NE(h.GetCurrentAnimation(), nullptr);
  // Each entry pairs the frame index after the update with the x reached. "0:122" therefore shows
  // the wrap to frame 0 and the step of frame 2 taking effect in the same update.
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    Frame(100);
    seen.push_back(std::to_string(h.GetCurrentAnimation()->GetCurrentFrameIndex()) + ":" +
                   std::to_string(h.GetPosition().x));
  }
  // Frame 0 ends: 10 pixels; frame 1 ends: none; frame 2 ends: 12.
  EXPECT_EQ(seen, (std::vector<std::string>{"1:110", "2:110", "0:122", "1:132"}));
}

TEST_F(CharacterTest, DestinationOutcomes) {
  struct Case {
    const char* name;
    bool hole;
    bool border;
    TPoint destination;
    int32_t state;           // right after the walk was asked for
    // A point of -1, -1 means that no destination was recorded as unreachable.
    TPoint unreachable;      // the recorded unreachable destination
    TPoint finalDestination; // CharacterDestination after the request
  } cases[] = {
      {"equal to the position", false, true, {100, 150}, kWalkStanding, {-1, -1}, {100, 150}},
      {"outside without way points", false, true, {600, 150}, kWalkStanding, {600, 150}, {100, 150}},
      {"direct", false, true, {300, 150}, kWalkWalking, {-1, -1}, {300, 150}},
      // Without a border every walk goes to the nearest way point.
      {"borderless", false, false, {390, 40}, kWalkWalking, {-1, -1}, {300, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.RenewWaySystem();
    // The last unreachable destination is kept per class and not per character, so the 600, 150 of
    // the second row would otherwise still be there in the third.
    TGCharacter::ResetLastUnreachableDestination();
    if (c.border) BuildRoom(c.hole);
    if (!c.border) {
      // The two related points are the whole way system of this row. From 390, 40 the point 300,
      // 50 is about 91 pixels away and 100, 50 about 290, so the walk is redirected to 300, 50 and
      // the destination field shows that point.
      TKesObjRef a = f.AddPoint({100, 50}), b = f.AddPoint({300, 50});
      f.Relate(a, b);
    }
    THCharacter& h = Place({100, 150});
    EXPECT_EQ(h.HasUsableBorder(), c.border);
    character.SetPoint(CharacterDestination, c.destination, kSetNotify);
    EXPECT_EQ(h.GetWalkState(), c.state);
    EXPECT_EQ(character.GetInt(CharacterState), c.state);
    EXPECT_EQ(TGCharacter::GetLastUnreachableDestination(), c.unreachable);
    EXPECT_EQ(character.GetPoint(CharacterDestination), c.finalDestination);
    // At most 200 frames of 50 ms, ten seconds, so a walk that does not end fails the checks below
    // instead of hanging. Rows that stay standing skip the loop, and their final destination is
    // the start position.
    for (int i = 0; i < 200 && h.GetWalkState() == kWalkWalking; ++i) Frame(50);
    EXPECT_EQ(h.GetWalkState(), kWalkStanding);
    EXPECT_EQ(h.GetPosition(), c.finalDestination);
  }
}

TEST_F(CharacterTest, WalksAroundTheHole) {
  BuildRoom(true);
  THCharacter& h = Place({60, 150});
  character.SetPoint(CharacterDestination, TPoint(340, 150), kSetNotify);
  ASSERT_EQ(h.GetWalkState(), kWalkWalking);
  int frames = 0;
  // The limit of 1000 frames ends the loop if the walk does not arrive; the position check after
  // it then fails.
  while (h.GetWalkState() == kWalkWalking && frames < 1000) {
    Frame(40);
    ++frames;
    const TPoint p = h.GetPosition();
    // Positions from 152 to 248 across and 102 to 198 down are forbidden, which leaves the rim of
    // that box open to a path running along it.
    ASSERT_FALSE(p.x > 151 && p.x < 249 && p.y > 101 && p.y < 199) << p.x << "," << p.y;
  }
  EXPECT_EQ(h.GetPosition(), TPoint(340, 150));
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
  // Straight through would be 280 pixels at 4 a frame.
  EXPECT_GT(frames, 70);
}

TEST_F(CharacterTest, ArrivalAtAnObjectTurnsThenCarriesOutTheCommand) {
  BuildRoom(false);
  // The place to stand is the object's position plus its offset: 280 + 20 and 140 + 10 give the
  // 300, 150 checked below.
  TKesObjRef door = db().Make(table::Objects, u"door", f.scene, SceneObjects);
  door.SetPoint(ObjectPosition, TPoint(280, 140), kSetSilent);
  door.SetPoint(ObjectOffset, TPoint(20, 10), kSetSilent);
  door.SetInt(ObjectDirection, 90, kSetSilent);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  // Facing right (0) to facing up (90), two frames played once.
  TKesObjRef turn = MakeAnimation(u"turn", OutfitTurnAnimations, 0, 2, 100);
  turn.SetInt(AnimationEndDirection, 90, kSetSilent);
  outfit.SetInt(OutfitCharacterSpeed, 1000, kSetSilent);
  THCharacter& h = Place({100, 150}, 0);
  character.SetLink(CharacterDestinationObject, door, true);
  EXPECT_EQ(character.GetPoint(CharacterDestination), TPoint(300, 150));
  std::vector<std::string> states;
  // Only changes are recorded, each as the walk state followed by the newest service call. The
  // expected run is 3 while walking, 5 while turning and 2 when standing. The first two carry no
  // log text, which proves the command waits for the turn. Room for a fourth entry lets an
  // unexpected further change show up.
  for (int i = 0; i < 20 && states.size() < 4; ++i) {
    Frame(50);
    const std::string s = std::to_string(h.GetWalkState()) + (services.log.empty() ? "" : " " + services.log.back());
    if (states.empty() || states.back() != s) states.push_back(s);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"3", "5", "2 execute Hero on door"}));
  EXPECT_EQ(character.GetInt(CharacterDirection), 90);
  // The destination object is cleared once its command was carried out, and the log must still
  // hold a single call after the remaining frames.
  EXPECT_TRUE(character.GetLink(CharacterDestinationObject).IsEmpty());
  EXPECT_EQ(services.log.size(), 1u);
}

TEST_F(CharacterTest, ArrivalWithoutObjectDirectionCarriesOutAtOnce) {
  BuildRoom(false);
  TKesObjRef box = db().Make(table::Objects, u"box", f.scene, SceneObjects);
  box.SetPoint(ObjectPosition, TPoint(110, 150), kSetSilent);
  // A direction of -1 asks for no turn, so the walk of 10 pixels, the arrival and the command all
  // fit into the one frame below.
  box.SetInt(ObjectDirection, -1, kSetSilent);
  THCharacter& h = Place({100, 150}, 0);
  character.SetLink(CharacterDestinationObject, box, true);
  Frame(200);
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
  EXPECT_EQ(services.log, (std::vector<std::string>{"execute Hero on box"}));
}

// The distances in this table are horizontal plus vertical, not the straight line. 130, 170 is 30
// + 20 = 50 from the hero and near, while 140, 165 is 40 + 15 = 55 and not, although its straight
// line is under 43. With the follow reach, 140, 210 is 40 + 60 = 100 and near, and 141, 210 is 101
// and not.
TEST_F(CharacterTest, NearnessNeedsTheSameSceneAndReach) {
  BuildRoom(true);
  TKesObjRef cellar = db().Make(table::Scenes, u"cellar", db().GetGameObject(), GameSceneLinks);
  THCharacter& h = Place({100, 150});
  struct Case {
    const char* name;
    bool sameScene;
    TPoint at;
    bool following;
    bool near;
  } cases[] = {
      {"other scene, same spot", false, {100, 150}, false, false},
      {"within 50", true, {130, 170}, false, true},
      {"beyond 50", true, {140, 165}, false, false},
      {"across the hole", true, {260, 150}, true, false},
      {"follow reach 100, at its edge", true, {140, 210}, true, true},
      {"follow reach 100, beyond", true, {141, 210}, true, false},
  };
  // The longer follow reach counts just for rows that ask as a follower; the row at distance 55
  // stays out of reach although 100 is set here.
  character.SetInt(CharacterFollowReachDistance, 100, kSetSilent);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    others.clear();
    THCharacter& o = Other(u"Friend", c.sameScene ? f.scene : cellar, c.at);
    EXPECT_EQ(h.IsNearCharacter(o, c.following), c.near);
  }
}

TEST_F(CharacterTest, FollowerStopsWithinReachAndRetargetsOncePerSecond) {
  BuildRoom(false);
  character.SetInt(CharacterFollowReachDistance, 40, kSetSilent);
  TKesObjRef wave = db().Make(table::Actions, u"wave", character, CharacterActions);
  character.SetLink(CharacterFollowAction, wave, false);
  THCharacter& h = Place({50, 150});
  THCharacter& leader = Other(u"Leader", f.scene, {150, 150});
  // Setting this link with notification aims the follower at the leader's present position before
  // any frame has run.
  character.SetLink(CharacterFollowCharacter, leader, true);
  EXPECT_EQ(character.GetPoint(CharacterDestination), TPoint(150, 150));
  // The leader walks right at 100 pixels a second.
  leader.SetPoint(CharacterDestination, TPoint(390, 150), kSetNotify);
  std::vector<TPoint> targets;
  // 60 frames of 50 ms are three seconds. A target is noted when it differs from the one before
  // and the follower is walking, so the list counts changes of aim and not frames.
  for (int i = 0; i < 60; ++i) {
    Frame(50);
    const TPoint d = character.GetPoint(CharacterDestination);
    if (h.GetWalkState() == kWalkWalking && (targets.empty() || !(targets.back() == d))) targets.push_back(d);
  }
  // Three seconds: the first target, then one new one per second.
  ASSERT_GE(targets.size(), 2u);
  EXPECT_LE(targets.size(), 4u);
  for (size_t i = 1; i < targets.size(); ++i) EXPECT_GT(targets[i].x, targets[i - 1].x);
  // The leader stops; the follower closes in and starts its action once.
  leader.StopWalking();
  // Clearing the log here makes its first entry the first call after the leader stopped, which has
  // to be the follow action.
  services.log.clear();
  for (int i = 0; i < 80; ++i) Frame(50);
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
  EXPECT_TRUE(h.IsNearCharacter(leader, true));
  ASSERT_FALSE(services.log.empty()) << h.GetPosition().x << " " << leader.GetPosition().x;
  EXPECT_EQ(services.log.front(), "action wave");
}

TEST_F(CharacterTest, WalkToCharacterApproachesAndCarriesOutTheCommand) {
  BuildRoom(false);
  THCharacter& h = Place({50, 150});
  THCharacter& o = Other(u"Smith", f.scene, {200, 150});
  // The 7 is an arbitrary event number. It has to come back unchanged in the "remember" call,
  // which is made before the first frame.
  h.WalkToCharacter(o, 7);
  EXPECT_EQ(services.log, (std::vector<std::string>{"remember Hero 7"}));
  for (int i = 0; i < 100 && h.GetWalkState() == kWalkWalking; ++i) Frame(50);
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
  ASSERT_EQ(services.log.size(), 2u);
  EXPECT_EQ(services.log[1], "execute Hero on Smith");
  // Stopped within 50 pixels of the target, which is its reach without a frame.
  EXPECT_LE(200 - h.GetPosition().x, 50);
  EXPECT_TRUE(character.GetLink(CharacterActionCharacter).IsEmpty());
}

TEST_F(CharacterTest, PositionAndStateFieldsStopTheWalk) {
  BuildRoom(false);
  // Both fields end a running walk when set with notification, and both must leave the destination
  // equal to the position, so that no leftover target remains. Setting the position also moves the
  // character, which is checked for that field alone.
  for (int field : {int32_t{CharacterPosition}, int32_t{CharacterState}}) {
    SCOPED_TRACE(field);
    THCharacter& h = Place({100, 150});
    character.SetPoint(CharacterDestination, TPoint(300, 150), kSetNotify);
    Frame(100);
    ASSERT_EQ(h.GetWalkState(), kWalkWalking);
    if (field == CharacterPosition)
      character.SetPoint(CharacterPosition, TPoint(50, 60), kSetNotify);
    else
      character.SetInt(CharacterState, kWalkStanding, kSetNotify);
    EXPECT_EQ(h.GetWalkState(), kWalkStanding);
    EXPECT_EQ(character.GetPoint(CharacterDestination), character.GetPoint(CharacterPosition));
    if (field == CharacterPosition) {
      EXPECT_EQ(h.GetPosition(), TPoint(50, 60));
    }
  }
}

TEST_F(CharacterTest, JumpToDestinationFinishesTheWalkAtOnce) {
  BuildRoom(true);
  THCharacter& h = Place({60, 150});
  character.SetPoint(CharacterDestination, TPoint(340, 150), kSetNotify);
  // One frame puts the hero on his way around the hole. The jump then has to reach the end of the
  // whole route, not the next way point.
  Frame(40);
  h.JumpToDestination();
  EXPECT_EQ(h.GetPosition(), TPoint(340, 150));
  EXPECT_EQ(character.GetPoint(CharacterPosition), TPoint(340, 150));
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
}

}  // namespace
}  // namespace chartest
