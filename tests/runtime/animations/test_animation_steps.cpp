// Frame stepping of one animation: loops, reverse, ranges, random order and
// waits, pauses, frame events and the frame helpers.
#include <gtest/gtest.h>

#include "runtime/animations/animation_test_fixture.h"
#include "support/log_capture.h"

namespace animtest {
namespace {

// The frame shown after the start and after each update of `step` ms, "-"
// when nothing is shown, "end" once the animation left the list.
std::vector<std::string> Play(TGAnimation* a, const TKesObjRef& data, int32_t steps, int32_t step) {
  std::vector<std::string> shown;
  // The animation is looked up by its data object first, and `a` is dereferenced only if the
  // lookup still returns it, since an animation that has ended may no longer exist.
  auto record = [&] {
    TGAnimation* now = FindRunningAnimation(data);
    if (now != a) {
      shown.emplace_back("end");
      return false;
    }
    shown.push_back(a->GetPicture() ? std::to_string(a->GetCurrentSpriteIndex()) : "-");
    return true;
  };
  if (!record()) return shown;
  // `steps` is an upper limit. A run that goes on gives steps + 1 entries, the first from before
  // any update, while one that ends stops early with "end" as its last entry.
  for (int32_t i = 0; i < steps; ++i) {
    UpdateAnimations(step);
    if (!record()) break;
  }
  return shown;
}

using Frames = std::vector<std::string>;

// `replay` goes into AnimationReplay, where 0 plays forwards and 1 backwards; `reverse` is the
// start argument that flips either one.
struct PlayCase {
  const char* name;
  int32_t replay;
  bool reverse;
  int32_t loops;
  int32_t steps;
  Frames expected;
};

TEST_F(AnimationTest, ThreeFramesPlayInOrder) {
  const PlayCase cases[] = {
      {"forwards once", 0, false, 1, 5, {"0", "1", "2", "end"}},
      {"backwards once", 1, false, 1, 5, {"2", "1", "0", "end"}},
      // A reverse start of a backwards animation plays forwards.
      {"reverse of backwards", 1, true, 1, 5, {"0", "1", "2", "end"}},
      {"reverse of forwards", 0, true, 1, 5, {"2", "1", "0", "end"}},
      {"twice", 0, false, 2, 7, {"0", "1", "2", "0", "1", "2", "end"}},
      {"endless", 0, false, 0, 6, {"0", "1", "2", "0", "1", "2", "0"}},
  };
  // Each update lasts exactly one pause, so it shows the next frame. Two loops of three frames
  // give six entries, and the sixth update then adds "end".
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKesObjRef data = MakeAnimation(u"walk", 3, 100, c.loops);
    // Set before AddAnimation, because the order of play already decides which frame the start
    // shows.
    data.SetInt(AnimationReplay, c.replay, kSetSilent);
    TGAnimation* a = AddAnimation(data, kNoEntity, c.reverse, 100.0f, -1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Play(a, data, c.steps, 100), c.expected);
    // The endless case would otherwise keep running, and each case starts from an empty list.
    DeleteAllAnimations();
  }
}

TEST_F(AnimationTest, FramesHoldForTheirPause) {
  TKesObjRef data = MakeAnimation(u"walk", 3, 100, 1);
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(a, nullptr);
  // Two updates of 50 ms fill one pause of 100 ms, so each frame is recorded twice and the sixth
  // update ends the only loop.
  EXPECT_EQ(Play(a, data, 6, 50), (Frames{"0", "0", "1", "1", "2", "2", "end"}));
}

TEST_F(AnimationTest, FrameRangeAndItsClamping) {
  TKesObjRef data = MakeAnimation(u"walk", 3, 100, 0);
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(a, nullptr);
  // Written by a script: the listener holds the values and steps at once.
  a->SetInt(AnimationFirstFrame, 2, kSetNotify);
  a->SetInt(AnimationLastFrame, 10, kSetNotify);
  EXPECT_EQ(a->GetInt(AnimationLastFrame), 3);
  EXPECT_EQ(Play(a, data, 4, 100), (Frames{"1", "2", "1", "2", "1"}));
  a->SetInt(AnimationFirstFrame, -4, kSetNotify);
  EXPECT_EQ(a->GetInt(AnimationFirstFrame), 1);
}

TEST_F(AnimationTest, AnimationWithoutFramesShowsNothingAndEnds) {
  // Preloading does not refuse a data object without frames.
  TKesObjRef data = MakeAnimation(u"empty", 0, 100, 0);
  PreloadAnimation(data);
  TGAnimation* a = FindRunningAnimation(data);
  ASSERT_NE(a, nullptr);
  // Preloading lists the animation; the test starts it itself, so that the start meets a data
  // object with no sprites.
  a->Start(false, 100.0f);
  // First 1 and last 0 form the empty range, with the last frame equal to the sprite count.
  EXPECT_EQ(a->GetInt(AnimationFirstFrame), 1);
  EXPECT_EQ(a->GetInt(AnimationLastFrame), 0);
  // Clamping into the empty range changes nothing.
  a->SetInt(AnimationLastFrame, 5, kSetNotify);
  EXPECT_EQ(a->GetInt(AnimationLastFrame), 5);
  // Written silently, so the listener does not run and the empty range is simply put back.
  a->SetInt(AnimationLastFrame, 0, kSetSilent);
  a->SetFrame(-1);
  EXPECT_EQ(a->GetPicture(), nullptr);
  // Endless loops of nothing do not go on: the animation has ended.
  EXPECT_FALSE(a->IsActive());
  UpdateAnimations(100);
  EXPECT_EQ(FindRunningAnimation(data), a);  // preloaded: stays listed
}

TEST_F(AnimationTest, RandomOrderWithOneFrameCountsLoopsByFrameCount) {
  TKesObjRef data = MakeAnimation(u"blink", 1, 100, 2);
  data.SetInt(AnimationReplay, 2, kSetSilent);
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(a, nullptr);
  // One frame makes a loop one frame long. Two loops therefore show index 0 at the start and after
  // the first update, and the second update ends the animation.
  EXPECT_EQ(Play(a, data, 3, 100), (Frames{"0", "0", "end"}));
}

TEST_F(AnimationTest, RandomOrderNeverRepeatsAFrame) {
  TKesObjRef data = MakeAnimation(u"blink", 4, 10, 0);
  data.SetInt(AnimationReplay, 2, kSetSilent);
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(a, nullptr);
  int32_t previous = a->GetCurrentSpriteIndex();
  for (int32_t i = 0; i < 200; ++i) {
    // The counter is read before the update so that an ordinary step, which raises it by exactly
    // one, can be told from a step that began a new loop. Only ordinary steps promise a different
    // frame.
    const int32_t count = a->GetInt(FrameCount);
    UpdateAnimations(10);
    const int32_t now = a->GetCurrentSpriteIndex();
    ASSERT_GE(now, 0);
    ASSERT_LT(now, 4);
    // A new loop starts with a reset, which may show the last frame again.
    if (a->GetInt(FrameCount) == count + 1) {
      EXPECT_NE(now, previous);
    }
    previous = now;
  }
}

TEST_F(AnimationTest, RandomWaitsOfFiveToTwentySeconds) {
  for (uint32_t seed : {1u, 7u, 12345u}) {
    SCOPED_TRACE(seed);
    SeedRandom15(seed);
    // This repeats the animation's own calculation: the remainder is 0 to 14999, so the wait is
    // 5000 to 19999 ms.
    const int32_t first = NextRandom15() % 15000 + 5000;
    // Seeding again rewinds the generator so that the start draws the same number as `first`.
    // Another draw in between would shift the expected wait.
    SeedRandom15(seed);
    TKesObjRef data = MakeAnimation(u"idle", 2, 100, 0);
    data.SetBool(AnimationLoopRandom, true, kSetSilent);
    TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
    ASSERT_NE(a, nullptr);
    const int32_t wait = a->GetInt(AnimationWaitingTime);
    EXPECT_EQ(wait, first);
    EXPECT_GE(wait, 5000);
    EXPECT_LT(wait, 20000);
    EXPECT_TRUE(a->IsWaiting());
    EXPECT_EQ(a->GetPicture(), nullptr);
    // Stopping one millisecond short and then adding it pins the exact moment at which the first
    // frame appears.
    UpdateAnimations(wait - 1);
    EXPECT_EQ(a->GetPicture(), nullptr);
    UpdateAnimations(1);
    ASSERT_NE(a->GetPicture(), nullptr);
    EXPECT_EQ(a->GetCurrentSpriteIndex(), 0);
    UpdateAnimations(100);
    EXPECT_EQ(a->GetCurrentSpriteIndex(), 1);
    // The loop ends: invisible again for a new wait.
    UpdateAnimations(100);
    EXPECT_TRUE(a->IsWaiting());
    EXPECT_EQ(a->GetPicture(), nullptr);
    EXPECT_GE(a->GetInt(AnimationWaitingTime), 5000);
    EXPECT_LT(a->GetInt(AnimationWaitingTime), 20000);
    DeleteAllAnimations();
  }
}

TEST_F(AnimationTest, IndividualAndNegativePauses) {
  // Frame 1 has its own pause of 0: it gives way at the next step.
  TKesObjRef data = MakeAnimation(u"walk", 3, 100, 0);
  data.SetBool(AnimationUseIndividualPause, true, kSetSilent);
  TSpriteList sprites;
  data.GetSprites(AnimationSprites, sprites);
  // The index counts from 0, so this is the middle of the three frames. The changed list is stored
  // before the start.
  sprites[1].SetPause(0);
  data.SetSprites(AnimationSprites, sprites, kSetSilent);
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Play(a, data, 4, 100), (Frames{"0", "1", "2", "0", "1"}));
  // No time passes, yet the frame gives way: its pause of 0 is already used up. A frame with the
  // common pause of 100 would have stayed.
  UpdateAnimations(0);
  EXPECT_EQ(a->GetCurrentSpriteIndex(), 2);
  DeleteAllAnimations();

  // A negative pause freezes the first frame.
  TKesObjRef frozen = MakeAnimation(u"still", 3, -1, 0);
  TGAnimation* f = AddAnimation(frozen, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(f, nullptr);
  // Each update is far longer than an ordinary pause, so a frame that could run out would have
  // changed.
  EXPECT_EQ(Play(f, frozen, 3, 100000), (Frames{"0", "0", "0", "0"}));
  EXPECT_EQ(f->GetPauseProgress(), 0.0f);
}

TEST_F(AnimationTest, NegativeLoopCountPlaysEndlesslyWithAWarning) {
  TKesObjRef data = MakeAnimation(u"walk", 2, 100, -3);
  // The capture has to be in place before the start, because the warning is logged while
  // AddAnimation runs.
  TLogCapture capture(kLogWarning);
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(capture.Count("has an invalid number of loops (-3)."), 1);
  EXPECT_TRUE(a->IsEndless());
  EXPECT_EQ(Play(a, data, 4, 100), (Frames{"0", "1", "0", "1", "0"}));
}

TEST_F(AnimationTest, SetFrameAndPauseProgress) {
  TKesObjRef data = MakeAnimation(u"walk", 3, 100, 0);
  // The last argument picks the first frame shown, counted from 0. The other tests pass -1 and
  // leave the choice to the direction of play.
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, 2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetCurrentSpriteIndex(), 2);
  a->SetFrame(1);
  EXPECT_EQ(a->GetCurrentSpriteIndex(), 1);
  // Not a frame: only the forced step, here to the next frame and then
  // round to the start of the loop.
  a->SetFrame(7);
  EXPECT_EQ(a->GetCurrentSpriteIndex(), 2);
  a->SetFrame(-1);
  EXPECT_EQ(a->GetCurrentSpriteIndex(), 0);
  // With the direction turned round, a valid index must still be shown as given, without a step
  // added to it.
  a->SetBool(PlayOppositeDirection, true, kSetSilent);
  a->SetFrame(1);
  EXPECT_EQ(a->GetCurrentSpriteIndex(), 1);

  // Progress is elapsed time over the pause of 100 ms: 50 gives 0.5, and 250 is held at 1.
  const struct {
    int32_t elapsed;
    float progress;
  } progress[] = {{0, 0.0f}, {50, 0.5f}, {100, 1.0f}, {250, 1.0f}};
  for (const auto& p : progress) {
    a->SetElapsed(p.elapsed);
    EXPECT_FLOAT_EQ(a->GetPauseProgress(), p.progress) << p.elapsed;
  }
  // The elapsed time is still 250 here. A pause of 0 gives progress 0 instead of a division, and
  // the change to the data object takes effect on the running animation at once.
  data.SetInt(AnimationPause, 0, kSetSilent);
  EXPECT_EQ(a->GetPauseProgress(), 0.0f);
  a->SetElapsedSeconds(1.25f);
  EXPECT_EQ(a->GetElapsed(), 1250);
}

TEST_F(AnimationTest, FrameEventsPlaySoundOnlyOnTheCurrentScene) {
  const struct {
    const char* name;
    bool onCurrentScene;
    Frames sounds;
  } cases[] = {{"on the scene", true, {"play step.ogg 80 -20 0 1 0"}}, {"elsewhere", false, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases write to the same recorders, so what the first one left must go before the second
    // is compared.
    sounds.clear();
    services.actions.clear();
    TKesObjRef data = MakeAnimation(u"walk", 3, 100, 1);
    TKesObjRef frame = db.Make(table::AnimationFrames, u"f", data, AnimationPropertyFrames);
    // Counted from 0, so the event belongs to the second frame, which the action's recorded name
    // counts from 1 as #2.
    frame.SetInt(AnimationFrameIndex, 1, kSetSilent);
    frame.SetPath(AnimationFrameSound, TString(u"step.ogg"), kSetSilent);
    frame.SetInt(AnimationFrameSoundVolume, 80, kSetSilent);
    frame.SetInt(AnimationFrameSoundBalance, -20, kSetSilent);
    TKesObjRef action = db.Make(table::Actions, u"act");
    frame.SetLink(AnimationFrameAction, action, false);
    TKesObjRef other = db.Make(table::Scenes, u"cellar");
    // The animated object stands in `scene`. Making another scene current is what silences the
    // frame sound.
    db.GetGameObject().SetLink(GameCurrentScene, c.onCurrentScene ? scene : other, false);
    TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
    ASSERT_NE(a, nullptr);
    // The start shows frame 0, which has no event; the first update reaches frame 1 and sets off
    // its event.
    EXPECT_TRUE(sounds.empty());
    UpdateAnimations(100);
    EXPECT_EQ(sounds, c.sounds);
    // The frame action runs either way, named after the frame.
    EXPECT_EQ(services.actions, (Frames{"walk: Frame #2"}));
    UpdateAnimations(100);
    // Moving on to frame 2 adds nothing: the event runs once, when its frame is reached.
    EXPECT_EQ(services.actions.size(), 1u);
    DeleteAllAnimations();
  }
}

TEST_F(AnimationTest, EndActionStartsWhenTheLastLoopEnds) {
  TKesObjRef data = MakeAnimation(u"open", 2, 100, 1);
  TKesObjRef action = db.Make(table::Actions, u"opened");
  data.SetLink(AnimationAction, action, false);
  AddAnimation(data, kNoEntity, false, 100.0f, -1);
  // The first update only shows the second frame. The loop ends when that frame's pause has run
  // out too, and that second update both starts the action and takes the animation off the list.
  UpdateAnimations(100);
  EXPECT_TRUE(services.actions.empty());
  UpdateAnimations(100);
  EXPECT_EQ(services.actions, (Frames{"opened"}));
  EXPECT_EQ(FindRunningAnimation(data), nullptr);
}

TEST_F(AnimationTest, ShownFramesAreReleasedOnlyOnTheLastLoop) {
  TKesObjRef data = MakeAnimation(u"walk", 2, 100, 1);
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(a, nullptr);
  // One loop, no random waits and no preloading is the state in which shown frames are let go.
  // Each condition below is changed alone and put back before the next, so each proves by itself
  // that frames are kept.
  EXPECT_TRUE(a->ReleasesShownFrames());
  a->SetInt(AnimationLoops, 2, kSetSilent);
  EXPECT_FALSE(a->ReleasesShownFrames());
  a->SetInt(AnimationLoops, 1, kSetSilent);
  data.SetBool(AnimationLoopRandom, true, kSetSilent);
  EXPECT_FALSE(a->ReleasesShownFrames());
  data.SetBool(AnimationLoopRandom, false, kSetSilent);
  a->SetBool(AnimationPreloaded, true, kSetSilent);
  EXPECT_FALSE(a->ReleasesShownFrames());
}

}  // namespace
}  // namespace animtest
