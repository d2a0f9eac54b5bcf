// Outfit tables, the choice of an animation by direction, turning (turn
// animations, picture rotations, model turns), random animations and talk
// synchronisation of a runtime character.
#include <cmath>

#include "lua/host/lua_host.h"
#include "runtime/animations/animation.h"
#include "runtime/characters/character_test_fixture.h"
#include "support/log_capture.h"

namespace chartest {
namespace {

using Ints = std::vector<int32_t>;

// OppositeDirection adds 180 below 360 and subtracts it from 360 on, so 359 gives 539: the result
// isn't brought back below 360. MirrorDirection swaps right and left and leaves 90 and 270 alone.
// AngleDistance takes the shorter way, so 350 and 10 are 20 apart, not 340.
TEST(CharacterDirections, Helpers) {
  EXPECT_EQ(OppositeDirection(90), 270);
  EXPECT_EQ(OppositeDirection(359), 539);
  EXPECT_EQ(OppositeDirection(360), 180);
  EXPECT_EQ(MirrorDirection(0), 180);
  EXPECT_EQ(MirrorDirection(270), 270);
  EXPECT_EQ(MirrorDirection(90), 90);
  EXPECT_EQ(AngleDistance(350, 10), 20);
  EXPECT_EQ(AngleDistance(10, 350), 20);
  EXPECT_EQ(AngleDistance(0, 180), 180);
}

// The circle is divided into equal steps counted from the base direction, and the offset is
// rounded down. With 8 frames a step is 45 degrees: 44 stays in frame 0, 45 enters frame 1, and 10
// from base 20 is -10, or 350, which is frame 7. With 720 frames a step is half a degree, so a
// whole-number step would be 0.
TEST(CharacterDirections, RotationFrames) {
  struct Case {
    int32_t d, base, frames, frame;
  } cases[] = {
      {0, 0, 8, 0},     {270, 0, 8, 6},   {44, 0, 8, 0},   {45, 0, 8, 1},     {10, 20, 8, 7},
      {359, 0, 720, 718},  // a step below 1 degree
      {5, 0, 0, -1},       // no frames: no frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.d) + " " + std::to_string(c.frames));
    EXPECT_EQ(RotationFrame(c.d, c.base, c.frames), c.frame);
  }
}

// At speed 100 a turn takes 5 ms per degree, so 90 degrees take 450 ms, and doubling the speed
// halves that. A speed of zero or less gives no duration instead of a division by zero or a
// negative time. The easing is slow at both ends, hence below the straight line at 0.25 and above
// it at 0.75.
TEST(CharacterDirections, ModelTurnEasing) {
  EXPECT_DOUBLE_EQ(ModelTurnDuration(90, 100), 450.0);
  EXPECT_DOUBLE_EQ(ModelTurnDuration(90, 200), 225.0);
  EXPECT_EQ(ModelTurnDuration(90, 0), 0.0);
  EXPECT_EQ(ModelTurnDuration(90, -50), 0.0);
  EXPECT_DOUBLE_EQ(TurnEasing(0), 0.0);
  EXPECT_DOUBLE_EQ(TurnEasing(0.5), 0.5);
  EXPECT_DOUBLE_EQ(TurnEasing(1), 1.0);
  // Past the end the fraction is held: the easing would swing back.
  EXPECT_DOUBLE_EQ(TurnEasing(1.5), 1.0);
  EXPECT_DOUBLE_EQ(TurnEasing(-0.5), 0.0);
  EXPECT_LT(TurnEasing(0.25), 0.25);
  EXPECT_GT(TurnEasing(0.75), 0.75);
}

TEST_F(CharacterTest, DirectionTables) {
  BuildRoom(false);
  // The names run from walka to walkd, as 90 / 90 = 1 turns 'a' into 'b'. The table index is the
  // direction divided by 90.
  for (int32_t d : {0, 90, 180, 270}) MakeAnimation((u"walk" + std::u16string(1, u'a' + d / 90)).c_str(), OutfitWalkAnimations, d);
  // The two entries facing 90 form one group at indexes 0 and 1; 270 is a group of its own at
  // index 2.
  for (int32_t d : {90, 90, 270}) MakeAnimation(u"stand", OutfitStandingAnimations, d);
  THCharacter& h = Place({100, 150});
  // The nearest direction selects a group, and animIndex then selects within it. For standing at
  // 100, animIndex 1 gives entry 1, while 5 and -2 lie outside the group of two and fall back to
  // its first entry. At 300 the group has one entry, so animIndex 1 also falls back and gives
  // index 2.
  struct Case {
    int32_t kind, animIndex, direction, index;
  } cases[] = {
      {kAnimWalk, 0, 44, 0},  {kAnimWalk, 0, 46, 1},  {kAnimWalk, 0, 45, 0},       // ties go to the lower entry
      {kAnimWalk, 0, 350, 0}, {kAnimWalk, 0, 300, 3}, {kAnimWalk, 0, 0, 0},
      {kAnimWalk, 0, 200, 2}, {kAnimWalk, 3, 200, 2},                              // groups of one
      {kAnimStanding, 1, 100, 1}, {kAnimStanding, 5, 100, 0}, {kAnimStanding, -2, 100, 0},
      {kAnimStanding, 1, 300, 2}, {kAnimStanding, 1, 10, 1},                       // 10 is nearer 90 than 270
      {kAnimTalk, 0, 100, -1},                                                     // no talk animations
      // Directions are data: the ends of the range are compared without overflow.
      {kAnimWalk, 0, INT32_MIN, 3}, {kAnimWalk, 0, INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.animIndex) + " " + std::to_string(c.direction));
    character.SetInt(CharacterAnimIndex, c.animIndex, kSetSilent);
    // The extreme directions aren't reduced to 0 to 359 before the comparison: INT32_MAX would
    // reduce to 127 and choose entry 1, where entry 0 is expected.
    EXPECT_EQ(h.DirectionIndex(c.direction, c.kind), c.index);
  }
}

TEST_F(CharacterTest, AnotherCharacterTurnsToFaceThisOne) {
  BuildRoom(false);
  THCharacter& h = Place({100, 150}, 0);
  // The first field is where the other character stands and the second the direction it must take
  // to look at (100, 150). Screen y grows downwards, so from (100, 250) it looks up, which is 90,
  // and from (200, 250) up and left, which is 135.
  struct Case {
    TPoint at;
    int32_t direction;
  } cases[] = {
      {{200, 150}, 180}, {{0, 150}, 0}, {{100, 250}, 90}, {{100, 50}, 270}, {{200, 250}, 135},
      {{100, 150}, 33},  // on the point itself: the direction stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.y));
    THCharacter& o = Other(u"Smith", f.scene, c.at);
    // 33 is not the answer to any of the other positions, so a turn that didn't happen shows up,
    // and the case on the point itself can tell "unchanged" from "set to 0".
    o.SetInt(CharacterDirection, 33, kSetSilent);
    h.FaceCharacterTowardsPoint(o);
    EXPECT_EQ(o.GetInt(CharacterDirection), c.direction);
    // Drops the character just made, so that each case works with a single new one.
    others.clear();
  }
  // Not itself.
  h.FaceCharacterTowardsPoint(character);
  EXPECT_EQ(character.GetInt(CharacterDirection), 0);
}

TEST_F(CharacterTest, DirectionHookAnswersWithinTheTableOnly) {
  BuildRoom(false);
  for (int32_t d : {0, 90, 180, 270}) MakeAnimation(u"walk", OutfitWalkAnimations, d);
  THCharacter& h = Place({100, 150});
  InitLuaState(&db(), TString(), TString());
  // The function reads a global each time it is called, so a case changes the answer by assigning
  // that variable and need not define the function again.
  ASSERT_TRUE(RunLuaString("answer = 2 function pick(c, kind, d) return answer end"));
  SetCharacterDirectionHandler(u"pick");
  // For direction 80 the built-in choice is index 1, the animation facing 90. Only an answer from
  // 0 to 3 replaces it: 2 is taken, while -1 and 4, just outside the four entries, and the distant
  // values all leave 1.
  struct Case {
    const char* answer;
    int32_t index;
  } cases[] = {{"2", 2}, {"-1", 1}, {"4", 1}, {"99", 1}, {"-7", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(RunLuaString((std::string("answer = ") + c.answer).c_str()));
    EXPECT_EQ(h.DirectionIndex(80, kAnimWalk), c.index);
  }
  // The handler is removed before the Lua state closes, so no later direction choice calls into a
  // state that is gone.
  SetCharacterDirectionHandler(TString());
  CloseLuaState();
}

TEST_F(CharacterTest, SmallChangesWhileWalkingPlayNoTurn) {
  BuildRoom(false);
  MakeAnimation(u"walk", OutfitWalkAnimations, 0);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  TKesObjRef turn = MakeAnimation(u"turn", OutfitTurnAnimations, 0, 2);
  // The turn runs from 0, its own direction, to 90. A change of direction can use it only if it
  // ends near the target: 80 is 10 degrees away and accepted, 180 is 90 away and isn't.
  turn.SetInt(AnimationEndDirection, 90, kSetSilent);
  // ignoreSmall suppresses the turn for 45 but not for 90.
  struct Case {
    int32_t to;
    bool ignoreSmall;
    int32_t state;
    const char* shown;
  } cases[] = {
      {45, true, kWalkStanding, "stand"},
      {90, true, kWalkTurning, "turn"},
      {80, false, kWalkTurning, "turn"},   // within 30 degrees of the end
      {180, false, kWalkStanding, "stand"}, // no turn animation ends near 180
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    THCharacter& h = Place({100, 150}, 0);
    ASSERT_NE(h.GetCurrentAnimation(), nullptr);
    h.SetDirection(c.to, c.ignoreSmall);
    // The direction field takes the target at once, even in the cases where the turn animation has
    // only begun.
    EXPECT_EQ(character.GetInt(CharacterDirection), c.to);
    EXPECT_EQ(h.GetWalkState(), c.state);
    ASSERT_NE(h.GetCurrentAnimation(), nullptr);
    EXPECT_STREQ(h.GetCurrentAnimation()->AnimationData().GetName().c_str(), c.shown);
  }
}

TEST_F(CharacterTest, PictureRotationRunsTheShorterWay) {
  BuildRoom(false);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  TKesObjRef rotation = MakeAnimation(u"spin", OutfitTurnAnimations, 0, 8, 100);
  // An end direction equal to the start marks a rotation through the full circle, not a turn
  // between two directions. Its eight frames stand 45 degrees apart, so 90 is frame 2 and 270 is
  // frame 6.
  rotation.SetInt(AnimationEndDirection, 0, kSetSilent);
  struct Case {
    int32_t from, to;
    std::vector<std::string> frames;
  } cases[] = {
      // The frames as the animations show them; the turn ends on the target.
      {0, 270, {"0", "7", "6", "stand"}},  // forward distance 6 exceeds 4: backwards
      {0, 90, {"0", "1", "2", "stand"}},
      {10, 20, {"stand"}},                 // the same frame: no rotation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    THCharacter& h = Place({100, 150}, c.from);
    h.SetDirection(c.to, false);
    std::vector<std::string> seen;
    // Each pass notes what is shown, advances the animations, then lets the character react. Six
    // passes are more than the longest sequence needs.
    for (int i = 0; i < 6; ++i) {
      TCAnimation* a = h.GetCurrentAnimation();
      ASSERT_NE(a, nullptr);
      const std::string name = a->AnimationData().GetName().c_str();
      seen.push_back(name == "spin" ? std::to_string(a->GetCurrentFrameIndex()) : name);
      if (name != "spin") break;
      UpdateAnimations(100);
      // Notes the frame reached before the character can react to it. In the turn to 270, the
      // frame goes from 7 to 6 here and Update then switches to standing; without this entry,
      // frame 6 would be missing from the list.
      if (h.GetCurrentAnimation() == a) seen.push_back(std::to_string(a->GetCurrentFrameIndex()));
      h.Update(100);
      // If the rotation goes on, the next pass notes the same frame at its start, so the entry is
      // taken back to avoid a duplicate.
      if (h.GetCurrentAnimation() == a) seen.pop_back();
    }
    EXPECT_EQ(seen, c.frames);
    EXPECT_EQ(h.GetWalkState(), kWalkStanding);
  }
}

TEST_F(CharacterTest, RotationWithoutFramesIsNotUsed) {
  BuildRoom(false);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  TKesObjRef rotation = MakeAnimation(u"spin", OutfitTurnAnimations, 0, 0);
  rotation.SetInt(AnimationEndDirection, 0, kSetSilent);
  THCharacter& h = Place({100, 150}, 0);
  // A rotation with no frames is still found when the tables are built. It is refused only when a
  // turn is wanted, as no frame can be worked out for it, and the character stands straight away.
  EXPECT_FALSE(h.GetRotationAnimation().IsEmpty());
  h.SetDirection(270, false);
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
}

TEST_F(CharacterTest, ModelTurnEasesAndEndsWithinFiveDegrees) {
  BuildRoom(false);
  // With a model on the outfit the turn changes the direction gradually by time and speed, instead
  // of stepping through the rotation's pictures.
  outfit.SetPath(OutfitModel, u"hero.x", kSetSilent);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  TKesObjRef rotation = MakeAnimation(u"spin", OutfitTurnAnimations, 0, 4);
  rotation.SetInt(AnimationEndDirection, 0, kSetSilent);
  // The two limits pin the end to one millisecond. The numbers fit a half-cosine easing, (1 -
  // cos(pi * f)) / 2: it reaches 85 of 90 degrees at f = 0.848, which is 381.8 of 450 ms, so the
  // turn ends in the 382nd step. At speed 200 it is 190.9 of 225 ms, the 191st. Without a positive
  // speed the first step ends it.
  struct Case {
    int32_t speed;
    int32_t endsBy;  // ms
    int32_t endsAfter;
  } cases[] = {{100, 382, 381}, {200, 191, 190}, {0, 1, 0}, {-5, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    TLogCapture quiet;
    outfit.SetInt(OutfitModelTurnSpeed, c.speed, kSetSilent);
    THCharacter& h = Place({100, 150}, 0);
    h.SetDirection(90, false);
    ASSERT_EQ(h.GetWalkState(), kWalkTurning);
    int32_t t = 0;
    int32_t last = h.GetDirection();
    // The limit of 1000 steps keeps a turn that never ends from hanging the test; the checks after
    // the loop then fail.
    while (h.GetWalkState() == kWalkTurning && t < 1000) {
      Frame(1);
      ++t;
      // Checked only while still turning, because the last step jumps over the remaining degrees
      // to the target.
      if (h.GetWalkState() == kWalkTurning) {
        EXPECT_GE(h.GetDirection(), last);  // never swings back
        last = h.GetDirection();
      }
    }
    EXPECT_LE(t, c.endsBy);
    EXPECT_GT(t, c.endsAfter);
    EXPECT_EQ(h.GetWalkState(), kWalkStanding);
    // The turn stops within five degrees of the target but must leave the direction exactly on it.
    EXPECT_EQ(h.GetDirection(), 90);
  }
}

TEST_F(CharacterTest, RandomAnimationsWaitForTheIdleTime) {
  BuildRoom(false);
  MakeAnimation(u"walk", OutfitWalkAnimations, 0);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  // Direction -1 lets it play whichever way the character faces, unlike "wave", which is tied to
  // 180 while the character faces 0.
  TKesObjRef yawn = MakeAnimation(u"yawn", OutfitRandomAnimations, -1, 2);
  yawn.SetInt(AnimationNumberOfLoops, 1, kSetSilent);
  MakeAnimation(u"talk", OutfitTalkAnimations, 0);
  MakeAnimation(u"wave", OutfitRandomAnimations, 180, 2);  // faces elsewhere: never chosen
  outfit.SetInt(OutfitRandomMinTime, 2000, kSetSilent);
  outfit.SetInt(OutfitRandomMaxTime, 3000, kSetSilent);
  struct Case {
    const char* name;
    bool walking, talking, dialog;
    bool played;
  } cases[] = {
      {"idle", false, false, false, true},
      {"walking", true, false, false, false},
      {"talking", false, true, false, false},
      {"dialog", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A dialog is represented by the services reporting that the character isn't free.
    services.free = !c.dialog;
    THCharacter& h = Place({100, 150}, 0);
    // Starts a new delay, drawn from the 2000 and 3000 set on the outfit; the upper bound itself
    // is never drawn.
    h.RestartRandomAnimTimer();
    EXPECT_GE(h.GetRandomDelay(), 2000);
    EXPECT_LT(h.GetRandomDelay(), 3000);
    if (c.walking) character.SetPoint(CharacterDestination, TPoint(399, 150), kSetNotify);
    if (c.talking) h.StartTalking({}, -1);
    int32_t firstRandom = -1;
    // 4000 ms is longer than any possible delay, so in the blocked cases an absent yawn means it
    // was held back, not that time ran out. The loop ends at the first yawn.
    for (int32_t t = 0; t < 4000 && firstRandom < 0; t += 50) {
      Frame(50);
      TCAnimation* a = h.GetCurrentAnimation();
      // Records the time at the end of the step, as t is the time before it.
      if (a && std::string(a->AnimationData().GetName().c_str()) == "yawn") firstRandom = t + 50;
      ASSERT_FALSE(a && std::string(a->AnimationData().GetName().c_str()) == "wave");
    }
    EXPECT_EQ(firstRandom >= 0, c.played);
    if (c.played) {
      EXPECT_GT(firstRandom, 2000);
      EXPECT_EQ(character.GetInt(CharacterAnimState), kAnimRandom);
      // It plays once, then the character stands again.
      for (int i = 0; i < 5; ++i) Frame(100);
      ASSERT_NE(h.GetCurrentAnimation(), nullptr);
      EXPECT_STREQ(h.GetCurrentAnimation()->AnimationData().GetName().c_str(), "stand");
    }
  }
  // The last case left this false.
  services.free = true;
}

TEST_F(CharacterTest, RandomDelaySpans) {
  // The delay is the minimum plus a remainder by the span. With 4000 and 1000 the span is -3000,
  // whose remainders run from 0 to 2999, giving 4000 to 6999. Equal bounds use a span of 1, which
  // avoids a division by zero and always gives 500. Two zeros select the defaults.
  struct Case {
    int32_t min, max;
    int32_t low, high;  // the delay lies in [low, high)
  } cases[] = {
      {0, 0, 10000, 30000},     // defaults
      {500, 500, 500, 501},     // equal bounds: span 1
      {4000, 1000, 4000, 7000},  // a negative span gives a remainder below its size
  };
  BuildRoom(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + " " + std::to_string(c.max));
    outfit.SetInt(OutfitRandomMinTime, c.min, kSetSilent);
    outfit.SetInt(OutfitRandomMaxTime, c.max, kSetSilent);
    THCharacter& h = Place({100, 150});
    // The delay is random, so a single draw could lie in range by chance; twenty make a wrong
    // bound likely to show.
    for (int i = 0; i < 20; ++i) {
      h.RestartRandomAnimTimer();
      EXPECT_GE(h.GetRandomDelay(), c.low);
      EXPECT_LT(h.GetRandomDelay(), c.high);
      EXPECT_EQ(h.GetRandomTimer(), 0);
    }
  }
}

TEST_F(CharacterTest, TalkAnimationFollowsTheSpeech) {
  BuildRoom(false);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  MakeAnimation(u"talk", OutfitTalkAnimations, 0, 6);
  THCharacter& h = Place({100, 150}, 0);
  // Pairs of a start time in seconds and a frame, in rising order of time. Each frame holds until
  // the next start.
  h.StartTalking({{0.0f, 3}, {0.5f, 1}, {1.2f, 5}}, 9);
  ASSERT_NE(h.GetCurrentAnimation(), nullptr);
  EXPECT_STREQ(h.GetCurrentAnimation()->AnimationData().GetName().c_str(), "talk");
  // Positions are in milliseconds. 400 is 0.4 s, still before 0.5, so frame 3 stays; 500 is
  // exactly the second start and already shows frame 1; 1300 is past 1.2 s and shows frame 5,
  // which is held to the end.
  struct Step {
    int32_t positionMs;
    int32_t frame;
  } steps[] = {{0, 3}, {400, 3}, {500, 1}, {1100, 1}, {1300, 5}, {9000, 5}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.positionMs);
    // The test moves the sound position itself, while each Frame adds only 16 ms. The picture must
    // therefore follow the sound and not the time the animation has run.
    sound.position = s.positionMs;
    Frame(16);
    EXPECT_EQ(h.GetCurrentAnimation()->GetCurrentFrameIndex(), s.frame);
  }
  h.SetStanding();
  EXPECT_STREQ(h.GetCurrentAnimation()->AnimationData().GetName().c_str(), "stand");
}

TEST_F(CharacterTest, TalkWithoutPositionOrAnimationFallsBack) {
  BuildRoom(false);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  THCharacter& h = Place({100, 150}, 0);
  TLogCapture log;
  // No talk animation: standing is chosen.
  h.StartTalking({{0.0f, 0}}, 9);
  // A frame is run with the speech data present but no talk animation to apply it to; the
  // character has to go on standing.
  Frame(16);
  ASSERT_NE(h.GetCurrentAnimation(), nullptr);
  EXPECT_STREQ(h.GetCurrentAnimation()->AnimationData().GetName().c_str(), "stand");
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
}

TEST_F(CharacterTest, OutfitChangeBuildsTablesAndSpeedEmptiesWalkSteps) {
  BuildRoom(false);
  TKesObjRef w0 = MakeAnimation(u"w0", OutfitWalkAnimations, 90);
  TKesObjRef w1 = MakeAnimation(u"w1", OutfitWalkAnimations, 270);
  // The lists are filled silently, with different lengths, so that a count of zero later can only
  // come from the speed change.
  w0.SetFloats(AnimationWalkSteps, TFloatList{4, 5}, kSetSilent);
  w1.SetFloats(AnimationWalkSteps, TFloatList{6}, kSetSilent);
  // Starts and ends at 0, so it becomes the rotation animation and is given two loops. The next
  // one ends at 90, so it is an ordinary turn with one loop.
  TKesObjRef spin = MakeAnimation(u"spin", OutfitTurnAnimations, 0, 8);
  spin.SetInt(AnimationEndDirection, 0, kSetSilent);
  TKesObjRef turn = MakeAnimation(u"turn", OutfitTurnAnimations, 0, 2);
  turn.SetInt(AnimationEndDirection, 90, kSetSilent);
  THCharacter& h = Place({100, 150});
  EXPECT_EQ(h.WalkTable().directions, (Ints{90, 270}));
  EXPECT_TRUE(h.GetRotationAnimation().Equals(spin));
  EXPECT_EQ(spin.GetInt(AnimationNumberOfLoops), 2);
  EXPECT_EQ(turn.GetInt(AnimationNumberOfLoops), 1);
  // A notified change of speed empties the walk steps of all the outfit's walk animations, not
  // only of the one in use.
  outfit.SetInt(OutfitCharacterSpeed, 300, kSetNotify);
  EXPECT_EQ(w0.GetListCount(AnimationWalkSteps), 0);
  EXPECT_EQ(w1.GetListCount(AnimationWalkSteps), 0);
  // A second outfit replaces the tables and is listened to instead.
  TKesObjRef coat = db().Make(table::Outfits, u"Coat", character, CharacterOutfits);
  TKesObjRef c0 = MakeAnimation(u"c0", OutfitWalkAnimations, 180, 3, 100, coat);
  c0.SetFloats(AnimationWalkSteps, TFloatList{1}, kSetSilent);
  // Linked with a notification, which is what makes the character build its tables from the new
  // outfit.
  character.SetLink(CharacterCurrentOutfit, coat, true);
  EXPECT_TRUE(h.GetOutfit().Equals(coat));
  EXPECT_EQ(h.WalkTable().directions, (Ints{180}));
  // The coat has no turn animation, so the rotation found in the first outfit must be cleared and
  // not carried over.
  EXPECT_TRUE(h.GetRotationAnimation().IsEmpty());
  // A speed change on the outfit no longer worn must leave the coat's walk steps alone; the count
  // stays at 1 until the coat's own speed changes.
  outfit.SetInt(OutfitCharacterSpeed, 50, kSetNotify);
  EXPECT_EQ(c0.GetListCount(AnimationWalkSteps), 1);
  coat.SetInt(OutfitCharacterSpeed, 50, kSetNotify);
  EXPECT_EQ(c0.GetListCount(AnimationWalkSteps), 0);
}

TEST_F(CharacterTest, HarmonisedWalkAnimationsContinueAtTheFrame) {
  BuildRoom(false);
  MakeAnimation(u"right", OutfitWalkAnimations, 0, 4);
  MakeAnimation(u"left", OutfitWalkAnimations, 180, 4);
  int32_t shown[2] = {-1, -1};
  // The same walk is run twice, and only the harmonise setting differs between the runs.
  for (bool harmonise : {true, false}) {
    SCOPED_TRACE(harmonise);
    character.SetBool(CharacterHarmonizeWalkAnimations, harmonise, kSetSilent);
    THCharacter& h = Place({200, 150}, 0);
    character.SetPoint(CharacterDestination, TPoint(390, 150), kSetNotify);
    // Two steps of 100 ms bring the walk to frame 2 of 4. Stopping on a frame other than 0
    // matters: from frame 0, continuing and starting over would look the same.
    for (int i = 0; i < 2; ++i) Frame(100);
    ASSERT_STREQ(h.GetCurrentAnimation()->AnimationData().GetName().c_str(), "right");
    ASSERT_EQ(h.GetCurrentAnimation()->GetCurrentFrameIndex(), 2);
    // The new destination lies on the other side, so the walk to the right gives way to the one to
    // the left in the middle of its cycle.
    character.SetPoint(CharacterDestination, TPoint(10, 150), kSetNotify);
    Frame(100);
    ASSERT_STREQ(h.GetCurrentAnimation()->AnimationData().GetName().c_str(), "left");
    UpdateAnimations(1);
    // Both runs advance by the same times after the switch, so their difference is just the frame
    // at which the new animation started: 2 if it continued, 0 if it began again.
    shown[harmonise ? 0 : 1] = h.GetCurrentAnimation()->GetCurrentFrameIndex();
    // Removes the first run's animations so that the second run starts its walk from the
    // beginning.
    DeleteAllAnimations();
  }
  // Harmonised, the new animation is two frames further: it went on at frame 2.
  EXPECT_EQ(shown[0] - shown[1], 2);
}

// Under stick walking a new walk animation must be chosen three times in a row before it is shown.
// In an ordinary walk, as in the harmonising test above, it is visible after a single frame.
TEST_F(CharacterTest, StickWalkingChangesTheWalkAnimationAfterThreeEqualChoices) {
  BuildRoom(false);
  MakeAnimation(u"right", OutfitWalkAnimations, 0);
  MakeAnimation(u"up", OutfitWalkAnimations, 90);
  THCharacter& h = Place({200, 150}, 0);
  h.SetStickWalking(true);
  character.SetPoint(CharacterDestination, TPoint(390, 150), kSetNotify);
  ASSERT_STREQ(h.GetCurrentAnimation()->AnimationData().GetName().c_str(), "right");
  // Now walking up: the walk itself and the first frame pick "up" without
  // showing it; the second frame is the third choice in a row.
  h.WalkTo(TPoint(200, 10), false, false, true);
  std::vector<std::string> shown;
  for (int i = 0; i < 4; ++i) {
    Frame(20);
    shown.push_back(h.GetCurrentAnimation()->AnimationData().GetName().c_str());
  }
  // Only the first recorded frame still shows the old animation, and once changed it must not go
  // back.
  EXPECT_EQ(shown, (std::vector<std::string>{"right", "up", "up", "up"}));
}

}  // namespace
}  // namespace chartest
