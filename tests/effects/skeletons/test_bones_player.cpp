// The skeletal animation player: handles, seeking, mixing, queries and the
// handles that mean none.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/skeletons/bones_system.h"
#include "effects/skeletons/skeleton_fixture.h"
#include "effects/spine/animation_state.h"
#include "effects/spine/skeleton.h"
#include "support/log_capture.h"

namespace {

using namespace skeletontest;

// Plays, seeks and mixes animations on rigs made by the fixture, then reads the result from the
// bones. A rig's animation moves its bone evenly from x 0 to 10 over its length, so ArmX and LegX
// tell the time that was applied: 5 is halfway. The helpers read the bone's local x. Handles on
// one skeleton share its pose, so what a test reads depends on the order of the seeks before it.
// Log messages are caught from the point where a TLogCapture is made.
float ArmX(BonesSystem_Spine& player, int skeleton = 0) { return player.GetSkeleton(skeleton)->findBone("arm")->x; }
float LegX(BonesSystem_Spine& player, int skeleton = 0) { return player.GetSkeleton(skeleton)->findBone("leg")->x; }

TEST(BonesPlayer, NumbersNamesAndLengthsOverTwoSkeletons) {
  BonesSystem_Spine player;
  EXPECT_TRUE(player.GetAnimations().empty());
  // With no skeleton loaded, a length is 0 and a play gives -1 instead of failing.
  EXPECT_EQ(player.GetAnimationLength(0), 0);
  EXPECT_EQ(player.PlayAnimation("a0", false), -1);
  LoadText(player, "one.json", RigText(Rig(Animations("a", 3))));
  LoadText(player, "two.json", RigText(Rig(Animations("b", 2))));
  ASSERT_EQ(player.GetSkeletonCount(), 2);
  const auto all = player.GetAnimations();
  std::vector<int32_t> numbers;
  std::vector<std::string> names;
  for (const auto& a : all) numbers.push_back(a.number), names.push_back(a.name);
  // A number is the skeleton's index times 1000 plus the animation's index within it, so b1, the
  // second animation of skeleton 1, is 1001.
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2, 1000, 1001}));
  EXPECT_EQ(names, (std::vector<std::string>{"a0", "a1", "a2", "b0", "b1"}));
  EXPECT_EQ(player.GetAnimationNames(1), (std::vector<std::string>{"b0", "b1"}));
  EXPECT_TRUE(player.GetAnimationNames(2).empty());
  EXPECT_TRUE(player.GetAnimationNames(-1).empty());
  // The fixture makes animation i last i + 1 seconds, so a2 lasts 3. Number 3 falls in the gap
  // between the last animation of skeleton 0 and 1000, and gives 0 like a negative one.
  EXPECT_FLOAT_EQ(player.GetAnimationLength(2), 3);
  EXPECT_EQ(player.GetAnimationLength(3), 0);
  EXPECT_EQ(player.GetAnimationLength(-1), 0);
}

TEST(BonesPlayer, StartErrorsAndNameLookups) {
  BonesSystem_Spine player;
  LoadText(player, "one.json", RigText(Rig(Animations("a", 2))));
  LoadText(player, "two.json", RigText(Rig(Animations("b", 1))));
  TLogCapture log;
  EXPECT_EQ(player.StartAnimation(2, 0, false), -1);
  EXPECT_TRUE(log.Has("Id 2 is not in container"));
  EXPECT_EQ(player.StartAnimation(-1, 0, false), -1);
  EXPECT_TRUE(log.Has("Id -1 is not in container"));
  // Skeleton 1 exists but has b0 alone, so index 1 is one past its end. The failed start still
  // makes that skeleton the current one.
  EXPECT_EQ(player.StartAnimation(1, 1, false), -1);
  EXPECT_TRUE(log.Has("Animation 1 is not in spine file"));
  // The current skeleton is now 1; a name is still looked up where it starts.
  EXPECT_EQ(player.PlayAnimation("a1", true), 0);
  EXPECT_EQ(player.GetPlayingDuration(0), 2);
  // A bare name is not searched for in the second skeleton, although b0 is there;
  // PlayFileAnimation reaches it by naming the file.
  EXPECT_EQ(player.PlayAnimation("b0", true), -1);
  EXPECT_EQ(player.PlayFileAnimation("two.json", "missing", false), -1);
  EXPECT_TRUE(log.Has("Animation missing is not in spine file"));
  EXPECT_EQ(player.PlayFileAnimation("three.json", "b0", false), -1);
  EXPECT_TRUE(log.Has("File three.json is not in container"));
  // Container-qualified names find the bare one.
  const int32_t h = player.PlayFileAnimation("two.json#s#001#00042#", "b0", false);
  // Handle 0 went to a1 above. The failed starts took no handle, so this one is 1.
  EXPECT_EQ(h, 1);
  EXPECT_EQ(player.handleSkeletons[1], 1u);
}

TEST(BonesPlayer, ReleasedHandleIsReusedWithItsState) {
  BonesSystem_Spine player;
  LoadText(player, "one.json", RigText(Rig(Animations("a", 3))));
  EXPECT_EQ(player.PlayAnimation("a0", false), 0);
  EXPECT_EQ(player.PlayAnimation("a1", false), 1);
  EXPECT_EQ(player.PlayAnimation("a2", false), 2);
  spine::AnimationState* second = player.GetState(1);
  // The seek leaves a time of 0.5 on the handle, so that the 0 expected after its reuse proves a
  // reset.
  player.SeekAnimation(1, 0.5f, false);
  player.ReleaseHandle(1);
  // The freed number 1 is given out again before a new number 3 would be, with the same state
  // object behind it. Time and duration are those of the new animation, and the handle count stays
  // at 3.
  EXPECT_EQ(player.PlayAnimation("a2", true), 1);
  EXPECT_EQ(player.GetState(1), second);
  EXPECT_EQ(player.GetPlayTime(1), 0);
  EXPECT_FLOAT_EQ(player.GetPlayingDuration(1), 3);
  EXPECT_EQ(player.GetHandleCount(), 3);
}

TEST(BonesPlayer, SeeksAdvanceByTheDifferenceAndResetForAnotherHandle) {
  BonesSystem_Spine player;
  // a0 keys the arm over 1 s, a1 the leg over 2 s.
  TRigSpec spec = Rig({{"a0", 1, "arm"}, {"a1", 2, "leg"}});
  LoadText(player, "one.json", RigText(spec));
  const int32_t arm = player.PlayAnimation("a0", false);
  const int32_t leg = player.PlayAnimation("a1", false);
  player.SeekAnimation(arm, 0.25f, false);
  player.SeekAnimation(arm, 0.5f, false);
  // The second seek adds 0.5 - 0.25. Had it added its whole time, the track would stand at 0.75.
  EXPECT_FLOAT_EQ(player.GetState(arm)->getTracks()[0]->getTrackTime(), 0.5f);
  EXPECT_NEAR(ArmX(player), 5, 1e-4);
  EXPECT_FLOAT_EQ(player.GetSkeleton(0)->getTime(), 0.5f);
  // The leg's handle resets the pose: the arm goes back to its set-up.
  player.SeekAnimation(leg, 1, false);
  EXPECT_NEAR(ArmX(player), 0, 1e-4);
  EXPECT_NEAR(LegX(player), 5, 1e-4);
  // Back on the arm: reset again, then advanced only by 0.75 - 0.5.
  player.SeekAnimation(arm, 0.75f, false);
  // The track kept its 0.5 while the leg's handle was in use, so 0.25 more brings it to 0.75 and
  // the arm to 7.5.
  EXPECT_FLOAT_EQ(player.GetState(arm)->getTracks()[0]->getTrackTime(), 0.75f);
  EXPECT_NEAR(ArmX(player), 7.5, 1e-4);
  EXPECT_NEAR(LegX(player), 0, 1e-4);
  // resetPose resets even for the last applied handle, and mixing lays the
  // leg over the arm.
  player.MixAnimation(leg, 2);
  EXPECT_NEAR(LegX(player), 10, 1e-4);
  EXPECT_NEAR(ArmX(player), 7.5, 1e-4);
  // The time is the same as before, so the track advances by 0; the leg returns to 0 through the
  // reset alone.
  player.SeekAnimation(arm, 0.75f, true);
  EXPECT_NEAR(LegX(player), 0, 1e-4);
}

TEST(BonesPlayer, SetAnimationTimeStepsFromTheLastTimeOrFromZero) {
  BonesSystem_Spine player;
  LoadText(player, "one.json", RigText(Rig({{"a0", 1, "arm"}, {"a1", 2, "leg"}})));
  const int32_t arm = player.PlayAnimation("a0", false);
  const int32_t leg = player.PlayAnimation("a1", false);
  player.SetAnimationTime(arm, 0.4f);
  player.SetAnimationTime(arm, 0.6f);
  EXPECT_NEAR(ArmX(player), 6, 1e-4);
  // The skeleton's time shows where the last step began, not where it ended: the step from 0.4 to
  // 0.6 leaves 0.4. The leg's first step starts from 0 and leaves 0.
  EXPECT_FLOAT_EQ(player.GetSkeleton(0)->getTime(), 0.4f);
  player.SetAnimationTime(leg, 1);
  EXPECT_FLOAT_EQ(player.GetSkeleton(0)->getTime(), 0);
  EXPECT_NEAR(ArmX(player), 0, 1e-4);
  EXPECT_NEAR(LegX(player), 5, 1e-4);
  EXPECT_FLOAT_EQ(player.GetPlayTime(leg), 1);
}

TEST(BonesPlayer, MixingOntoAnotherSkeletonChangesNothing) {
  BonesSystem_Spine player;
  LoadText(player, "one.json", RigText(Rig(Animations("a", 1))));
  LoadText(player, "two.json", RigText(Rig(Animations("b", 1))));
  const int32_t other = player.PlayFileAnimation("two.json", "b0", false);
  const int32_t first = player.PlayAnimation("a0", false);
  // This seek makes skeleton 0 the one last applied, which the mix is then compared with. The
  // other handle belongs to skeleton 1, so it is refused before its time or pose moves; half of b0
  // would have put that arm at 5.
  player.SeekAnimation(first, 0.5f, false);
  TLogCapture log;
  player.MixAnimation(other, 0.5f);
  EXPECT_TRUE(log.Has("Cannot mix in spine animation because it's not the same skeleton"));
  EXPECT_EQ(player.GetPlayTime(other), 0);
  EXPECT_NEAR(ArmX(player, 1), 0, 1e-4);
}

TEST(BonesPlayer, NoHandlesAndNegativeHandlesMeanNone) {
  BonesSystem_Spine player;
  EXPECT_FLOAT_EQ(player.GetPlayingDuration(0), 0.001f);
  EXPECT_FLOAT_EQ(player.GetPlayingDuration(-1), 0.001f);
  LoadText(player, "one.json", RigText(Rig(Animations("a", 1))));
  EXPECT_FLOAT_EQ(player.GetPlayingDuration(0), 0.001f);
  ASSERT_EQ(player.PlayAnimation("a0", false), 0);
  player.SeekAnimation(0, 0.5f, false);
  // One handle exists, so 1 and 7 lie past the end. Handle 0 stands at 0.5 beforehand, and the
  // checks after the loop show that no call fell through to it.
  for (int32_t h : {-1, -2, -1000, 1, 7}) {
    SCOPED_TRACE(h);
    player.SeekAnimation(h, 1, true);
    player.MixAnimation(h, 1);
    player.SetAnimationTime(h, 1);
    player.SetPosition(h, 100, 100);
    player.SetScale(h, 3, 3);
    player.ReleaseHandle(h);
    EXPECT_EQ(player.GetPlayTime(h), 0);
    EXPECT_FLOAT_EQ(player.GetPlayingDuration(h), 0.001f);
    if (h < 0) {
      EXPECT_EQ(player.GetBounds(h).width, 0);
    }
  }
  EXPECT_FLOAT_EQ(player.GetPlayTime(0), 0.5f);
  EXPECT_FALSE(player.freeHandles[0]);
  EXPECT_EQ(player.GetSkeleton(0)->getX(), 0);
  EXPECT_EQ(player.GetSkeleton(0)->getRootBone()->getScaleX(), 1);
}

TEST(BonesPlayer, PositionScaleSkinAndAttachmentReachTheSkeleton) {
  BonesSystem_Spine player;
  TRigSpec spec = Rig(Animations("a", 1));
  spec.paths = {"arm", "leg"};
  LoadText(player, "one.json", RigText(spec));
  const int32_t h = player.PlayAnimation("a0", false);
  player.SetPosition(h, 12, 34);
  player.SetScale(h, -1, 2);
  spine::Skeleton& skeleton = *player.GetSkeleton(0);
  EXPECT_EQ(skeleton.getX(), 12);
  EXPECT_EQ(skeleton.getY(), 34);
  EXPECT_EQ(skeleton.getRootBone()->getScaleX(), -1);
  EXPECT_EQ(skeleton.getRootBone()->getScaleY(), 2);
  // r1 belongs to s1: s0 keeps what it shows.
  player.SetAttachment("s0", "r1");
  // The skin lists r1 under s1, so looking it up for s0 finds nothing, and a failed lookup leaves
  // the slot alone.
  ASSERT_NE(skeleton.findSlot("s0")->getAttachment(), nullptr);
  EXPECT_EQ(skeleton.findSlot("s0")->getAttachment()->getName(), "r0");
  // An empty name is no failed lookup: it clears the slot.
  player.SetAttachment("s1", "");
  EXPECT_EQ(skeleton.findSlot("s1")->getAttachment(), nullptr);
  player.SetAttachment("s1", "r1");
  ASSERT_NE(skeleton.findSlot("s1")->getAttachment(), nullptr);
  EXPECT_EQ(skeleton.findSlot("s1")->getAttachment()->getName(), "r1");
}

}  // namespace
