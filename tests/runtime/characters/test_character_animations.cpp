// Character animations started by actions and scripts: an outfit's animation
// plays on the outfit's runtime character, the action helpers see and hide
// it, and the character's frame rectangle.
#include "runtime/actions/action_animations.h"
#include "runtime/animations/animation.h"
#include "runtime/characters/character_test_fixture.h"
#include "runtime/effects_hooks.h"
#include "support/log_capture.h"

namespace chartest {
namespace {

// Runs outfit animations on a placed character from outside its walk logic and follows who owns
// the current animation. `StartAnimation` replaces standing or walking with a character animation,
// the play and hide helpers look only at that kind, and once it is hidden or has ended the next
// `Frame` lets the state machine choose again. The last test replaces the frames with a skeleton
// to check where the frame rectangle comes from. This helper names the current animation, or gives
// "-" when there is none, so comparisons work without a null check.
std::string CurrentName(const THCharacter& h) {
  return h.GetCurrentAnimation() ? h.GetCurrentAnimation()->AnimationData().GetName().c_str() : "-";
}

class CharacterAnimationTest : public CharacterTest {
 public:
  // Only the data is built here. Each test places the character itself, after it has changed the
  // fields it needs.
  void SetUp() override {
    CharacterTest::SetUp();
    BuildRoom(false);
    stand = MakeAnimation(u"stand", OutfitStandingAnimations, 0);
    walk = MakeAnimation(u"walk", OutfitWalkAnimations, 0);
    wave = MakeAnimation(u"wave", OutfitCharacterAnimations, -1);
  }
  TKesObjRef stand, walk, wave;
};

TEST_F(CharacterAnimationTest, StartAnimationPlaysAnOutfitAnimationOnTheCharacter) {
  THCharacter& h = Place({100, 150}, 0);
  ASSERT_EQ(CurrentName(h), "stand");
  EXPECT_FALSE(IsAnimationOrCharacterPlaying(character));

  // The second argument comes back as `AnimationStartedByUser` on the running animation.
  TCAnimation* played = StartAnimation(wave, true);
  ASSERT_NE(played, nullptr);
  EXPECT_EQ(played, h.GetCurrentAnimation());
  EXPECT_TRUE(played->GetBool(AnimationStartedByUser));
  // The kind is held twice, in the runtime character and in its data field, and both must agree.
  EXPECT_EQ(h.GetKinds()[0], kAnimCharacter);
  EXPECT_EQ(character.GetInt(CharacterAnimState), kAnimCharacter);
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
  EXPECT_TRUE(IsAnimationOrCharacterPlaying(character));
  // Only animations and characters are asked.
  EXPECT_FALSE(IsAnimationOrCharacterPlaying(outfit));

  // Another animation of the outfit is not the one playing: nothing stops.
  HideAnimationOrCharacterAnimation(stand);
  EXPECT_EQ(CurrentName(h), "wave");
  EXPECT_TRUE(IsAnimationOrCharacterPlaying(character));

  // Hiding takes effect at once and leaves no animation at all; standing returns only with the
  // next frame.
  HideAnimationOrCharacterAnimation(wave);
  EXPECT_FALSE(IsAnimationOrCharacterPlaying(character));
  EXPECT_EQ(h.GetCurrentAnimation(), nullptr);
  EXPECT_EQ(character.GetInt(CharacterAnimState), kAnimNone);
  // The state machine chooses standing again.
  Frame(10);
  EXPECT_EQ(CurrentName(h), "stand");
  EXPECT_EQ(character.GetInt(CharacterAnimState), kAnimStanding);
}

TEST_F(CharacterAnimationTest, ACharacterAnimationStopsAWalk) {
  THCharacter& h = Place({100, 150}, 0);
  // The notifying write starts the walk, so there is something for the animation to interrupt.
  character.SetPoint(CharacterDestination, TPoint(300, 150), kSetNotify);
  ASSERT_EQ(h.GetWalkState(), kWalkWalking);
  ASSERT_NE(StartAnimation(wave, false), nullptr);
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
  // The destination is pulled back to the position. If it stayed at (300, 150), the character
  // would still have somewhere to go; the frame that follows shows that it does not move.
  EXPECT_EQ(character.GetPoint(CharacterDestination), character.GetPoint(CharacterPosition));
  Frame(40);
  EXPECT_EQ(CurrentName(h), "wave");
  EXPECT_EQ(h.GetPosition(), TPoint(100, 150));
}

// A character animation plays also off the shown scene; the other kinds do
// not.
TEST_F(CharacterAnimationTest, OffTheShownSceneOnlyCharacterAnimationsPlay) {
  TKesObjRef cellar = db().Make(table::Scenes, u"cellar", db().GetGameObject(), GameSceneLinks);
  THCharacter& h = Place({100, 150}, 0);
  // The room stays the shown scene, so the character is now in a place nobody sees and its
  // standing animation is gone.
  h.PlaceOnScene(cellar, {50, 50}, 0);
  EXPECT_EQ(h.GetCurrentAnimation(), nullptr);
  // Refused with null because of its kind; `wave` is accepted next under the same conditions.
  EXPECT_EQ(h.PlayAnimation(walk, kAnimWalk, false, -1), nullptr);
  TCAnimation* played = StartAnimation(wave, false);
  ASSERT_NE(played, nullptr);
  EXPECT_TRUE(IsAnimationOrCharacterPlaying(character));
  EXPECT_TRUE(IsAnimationRunning(wave));
}

TEST_F(CharacterAnimationTest, ACharacterAnimationEndsOnItsOwn) {
  // A single loop, so that the animation can run out without being hidden.
  wave.SetInt(AnimationNumberOfLoops, 1, kSetSilent);
  THCharacter& h = Place({100, 150}, 0);
  ASSERT_NE(StartAnimation(wave, false), nullptr);
  EXPECT_TRUE(IsAnimationOrCharacterPlaying(character));
  // Three frames of 100 ms, once.
  for (int i = 0; i < 10 && IsAnimationOrCharacterPlaying(character); ++i) Frame(100);
  EXPECT_FALSE(IsAnimationOrCharacterPlaying(character));
  EXPECT_FALSE(IsAnimationRunning(wave));
  // One more frame is needed for the state machine to pick standing after the end.
  Frame(10);
  EXPECT_EQ(CurrentName(h), "stand");
}

// Walking and standing are not character animations.
TEST_F(CharacterAnimationTest, OnlyKindFourCountsAsPlaying) {
  // `wave` appears twice with different kinds, which shows that the kind it was started with
  // decides, not the animation or the field it belongs to.
  struct Case {
    const char* name;
    TKesObjRef animation;
    int32_t kind;
    bool playing;
  } cases[] = {
      {"standing", stand, kAnimStanding, false},
      {"walking", walk, kAnimWalk, false},
      {"random", wave, kAnimRandom, false},
      {"character animation", wave, kAnimCharacter, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THCharacter& h = Place({100, 150}, 0);
    ASSERT_NE(h.PlayAnimation(c.animation, c.kind, false, -1), nullptr);
    EXPECT_EQ(IsAnimationOrCharacterPlaying(character), c.playing);
    // The helper stops only a character animation.
    HideAnimationOrCharacterAnimation(c.animation);
    // The two outcomes are opposite: what counted as playing is gone after the hide call, and the
    // rest is still current.
    EXPECT_EQ(h.GetCurrentAnimation() != nullptr, !c.playing);
    // Each case starts from a new character and no running animations, so no kind carries over to
    // the next.
    hero.reset();
    DeleteAllAnimations();
  }
}

struct BoundedSkeleton : TAnimationSkeleton {
  int32_t SelectAnimation(const TString&) override { return 1; }
  int32_t SelectAnimationFromFile(const TString&, const TString&) override { return 1; }
  float GetDuration(int32_t) const override { return 0.5f; }
  float GetTrackTime(int32_t) const override { return 0; }
  void SetTrackTime(int32_t, float) override {}
  void Draw(float, float, float, float, int32_t, float) override {}
  // Fills `out` even when it returns false, so a caller that ignored the result would report (70,
  // 80, 30, 60) instead of an empty rectangle.
  bool GetBounds(int32_t, TRect& out) const override {
    out = bounds;
    return has;
  }
  void ReleaseHandle(int32_t) override {}
  TRect bounds{70, 80, 30, 60};
  bool has = true;
};
// One shared instance handed out by the load hook, so the test can change `has` while the
// character is using it. The release hook leaves it alone.
BoundedSkeleton skeleton;

TEST_F(CharacterAnimationTest, FrameRectOfASkeletonIsItsBounds) {
  {
    // Frames that were never loaded have no size.
    const TRect unloaded = Place({100, 150}, 0).GetFrameRect();
    EXPECT_EQ(unloaded.width, 0);
    EXPECT_EQ(unloaded.height, 0);
  }
  // The character made from frames must go first; the next `Place` then builds one that uses the
  // skeleton.
  hero.reset();
  DeleteAllAnimations();
  // Set back even when an assertion ends the test early.
  struct ResetHooks {
    ~ResetHooks() { SetRuntimeEffectsHooks(TRuntimeEffectsHooks()); }
  } resetHooks;
  TRuntimeEffectsHooks hooks;
  hooks.loadSkeleton = [](const TKesObjRef&) -> TAnimationSkeleton* { return &skeleton; };
  hooks.releaseSkeleton = [](TAnimationSkeleton*) {};
  SetRuntimeEffectsHooks(hooks);
  // Written before `Place`, as the hooks were, so that the new character loads its skeleton.
  outfit.SetPaths(OutfitModelFiles, TStringList{TCompactString("hero.json")}, kSetSilent);
  {
    TLogCapture quiet;
    THCharacter& h = Place({100, 150}, 0);
    ASSERT_TRUE(h.HasSkeletonAnimation());
    EXPECT_EQ(h.GetFrameRect(), TRect(70, 80, 30, 60));
    // Without bounds the rectangle is empty, not the last known one.
    skeleton.has = false;
    EXPECT_EQ(h.GetFrameRect(), TRect(0, 0, 0, 0));
    skeleton.has = true;
    // The skeleton has bounds again, but with the animation stopped they are not used.
    h.StopCurrentAnimation(0);
    EXPECT_EQ(h.GetFrameRect(), TRect(0, 0, 0, 0));
    hero.reset();
    DeleteAllAnimations();
  }
}

}  // namespace
}  // namespace chartest
