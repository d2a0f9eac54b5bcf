// 3D-model and skeleton animations over fakes of the effects hooks, the
// fallback to frames without them, and skeleton time with frame pauses.
#include <gtest/gtest.h>

#include "runtime/animations/animation_test_fixture.h"
#include "runtime/effects_hooks.h"
#include "support/log_capture.h"

namespace animtest {
namespace {

// Skeleton time advances in frames of 0.03334 s, and the pause list gives the milliseconds for
// which single frames are held, -1 meaning the default. LengthenSkeletonDuration maps animation
// time to playing time, and ToSkeletonTime maps playing time back. With an empty list 1.0 s stays
// 1.0 s, and a duration of zero becomes 0.01 s.
TEST(SkeletonTime, DurationsAndTimesWithPauses) {
  const struct {
    double seconds;
    std::vector<int32_t> pauses;
    double lengthened, skeletonTime;
  } cases[] = {
      {0.0, {}, 0.01, 0.0},
      {0.0, {100}, 0.01, 0.0},
      {1.0, {}, 1.0, 1.0},
      // Two whole frames fit in 0.1 s: the first held 100 ms, the second default.
      {0.1, {100, -1}, 0.13334, 0.03334},
      // 0.12 s holds three whole frames; as real time, frame 0 (100 ms)
      // passes and frame 1 does not.
      {0.12, {100, -1}, 0.16668, 0.03334},
      {0.05, {100}, 0.1, 0.0},
      // Past the list every frame is 0.03334 s.
      {0.2, {100}, 0.1 + 4 * 0.03334, 3 * 0.03334},
  };
  // For 0.2 s and one pause of 100 ms, five whole frames fit, so the length is 0.1 + 4 * 0.03334.
  // Going back, frame 0 uses up 0.1 s and two more frames fit in the rest, which makes three
  // frames passed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_NEAR(LengthenSkeletonDuration(c.seconds, c.pauses), c.lengthened, 1e-9);
    EXPECT_NEAR(ToSkeletonTime(c.seconds, c.pauses), c.skeletonTime, 1e-9);
  }
  // A very long duration from data is counted, not walked frame by frame.
  EXPECT_NEAR(LengthenSkeletonDuration(1.0e6, {50}), 1.0e6 + 0.05 - 0.03334, 0.04);
  // The tolerance of 0.04 is a little more than one frame, because the result is cut to whole
  // frames.
  EXPECT_NEAR(ToSkeletonTime(1.0e6, {50}), 1.0e6 - 0.05, 0.04);
}

// Stands in for a 3D model whose frames the test sets by hand. The animation reads length, frame
// count and pose from here, so the numbers below decide what the test expects.
struct FakeModel : TAnimationModel {
  // Doubling makes the call visible: a speed of 3 in the data must read 6 once the animation has
  // been added.
  int32_t NormalizeSpeed(int32_t speed) override { return speed * 2; }
  bool PlaysOwnAnimation() const override { return false; }
  void SelectOwnAnimation() override { ++selected; }
  int32_t GetDurationMs(int32_t) const override { return 300; }
  int32_t GetFrameCount() const override { return 10; }
  int32_t GetCurrentFrame() const override { return current; }
  int32_t GetPreviousFrame() const override { return previous; }
  void SetDrawRect(const TRect&) override {}
  // One frame per 30 ms, so 300 ms gives frame 10, one past the last index of a model with 10
  // frames.
  int32_t Pose(int32_t ms, int32_t) override { return ms / 30; }
  TPictureIO* GetPicture() override { return nullptr; }
  TPoint GetCentre() const override { return TPoint(0, 0); }
  bool GetScreenRect(const TRect& frame, TRect& out) const override {
    out = TRect(frame.x, frame.y, 5, 5);
    return true;
  }
  // Succeeds on the first call and fails on a repeated one; the counter lets the test demand
  // exactly one load.
  bool Load() override { return ++loads == 1; }
  void ApplyViewAngle(int32_t angle) override { angles.push_back(angle); }
  int32_t selected = 0;
  int32_t loads = 0;
  std::vector<int32_t> angles;
  int32_t current = 0;
  int32_t previous = 0;
};

// Records what the animation asks of a skeleton. The two select methods return different handles,
// 7 and 8, so the handle released at the end also tells which of them was used.
struct FakeSkeleton : TAnimationSkeleton {
  int32_t SelectAnimation(const TString& name) override {
    selectedName = Utf8FromWide(name);
    return 7;
  }
  int32_t SelectAnimationFromFile(const TString& file, const TString& name) override {
    selectedName = Utf8FromWide(file) + "/" + Utf8FromWide(name);
    return 8;
  }
  float GetDuration(int32_t) const override { return 0.5f; }
  float GetTrackTime(int32_t) const override { return track; }
  void SetTrackTime(int32_t, float seconds) override { track = seconds; }
  // Kept as text with whole numbers: a scale of 0.5 at (95, 190) is stored as "95,190 50". The
  // casts drop fractions.
  void Draw(float x, float y, float sx, float, int32_t, float) override {
    drawn = std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) + " " +
            std::to_string(static_cast<int>(sx * 100));
  }
  bool GetBounds(int32_t, TRect& out) const override {
    out = TRect(1, 2, 3, 4);
    return true;
  }
  void ReleaseHandle(int32_t handle) override { released.push_back(handle); }
  std::string selectedName;
  std::string drawn;
  float track = 0.0f;
  std::vector<int32_t> released;
};

// The hook lambdas capture nothing, so they reach the fakes through these globals. A test points
// them at objects on its own stack, which is why the release hooks count and do not delete.
FakeModel* liveModel = nullptr;
int32_t modelsReleased = 0;
FakeSkeleton* liveSkeleton = nullptr;
int32_t skeletonsReleased = 0;

class EffectsAnimationTest : public AnimationTest {
 public:
  void SetUp() override {
    AnimationTest::SetUp();
    // The counters outlive a single test, so they start from zero each time.
    modelsReleased = skeletonsReleased = 0;
    TRuntimeEffectsHooks hooks;
    // While liveModel is null this hook returns no model, which is the state the fallback test
    // relies on. The skeleton hook works the same way.
    hooks.createModelInstance = [](const TKesObjRef&, int32_t) -> TAnimationModel* { return liveModel; };
    hooks.releaseModelInstance = [](TAnimationModel*) { ++modelsReleased; };
    hooks.loadSkeleton = [](const TKesObjRef&) -> TAnimationSkeleton* { return liveSkeleton; };
    hooks.releaseSkeleton = [](TAnimationSkeleton*) { ++skeletonsReleased; };
    SetRuntimeEffectsHooks(hooks);
    character = db.Make(table::Characters, u"hero");
    outfit = db.Make(table::Outfits, u"coat", character, CharacterOutfits);
  }
  void TearDown() override {
    // The base is torn down while the counting hooks are still installed; after that the default
    // hooks return and the pointers to the dead stack objects are dropped.
    AnimationTest::TearDown();
    SetRuntimeEffectsHooks(TRuntimeEffectsHooks());
    liveModel = nullptr;
    liveSkeleton = nullptr;
  }
  TKesObjRef character;
  TKesObjRef outfit;
};

// The animation has no sprite frames of its own, so length and frame count come from the model.
// One loop of 300 ms is still active at exactly 300 ms and is deleted, with its model released, at
// 301 ms.
TEST_F(EffectsAnimationTest, ModelAnimationLoopsByTheModelsDuration) {
  FakeModel model;
  liveModel = &model;
  outfit.SetPath(OutfitModel, TString(u"hero.glb"), kSetSilent);
  TKesObjRef data = MakeAnimation(u"wave", 0, 100, 1, outfit, OutfitCharacterAnimations);
  data.SetInt(AnimationModelAnimSpeed, 3, kSetSilent);
  TKesObjRef frame = db.Make(table::AnimationFrames, u"f", data, AnimationPropertyFrames);
  // The action hangs on frame index 4, the frame the fake reports as current. With the previous
  // frame also 4 the start fires nothing; setting it to 3 makes the next update see a change.
  frame.SetInt(AnimationFrameIndex, 4, kSetSilent);
  frame.SetLink(AnimationFrameAction, db.Make(table::Actions, u"clap"), false);
  model.current = 4;
  model.previous = 4;
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->IsModelAnimation());
  EXPECT_EQ(data.GetInt(AnimationModelAnimSpeed), 6);
  EXPECT_EQ(model.selected, 1);
  EXPECT_EQ(model.loads, 1);
  EXPECT_EQ(a->GetFrameCount(), 10);
  // The same model frame as before fires nothing; a new one fires.
  EXPECT_TRUE(services.actions.empty());
  model.previous = 3;
  UpdateAnimations(300);
  EXPECT_EQ(services.actions.size(), 1u);
  EXPECT_TRUE(a->IsActive());
  // Index 12 is past the 10 frames and falls back to 0, while 5 is accepted. Drawing then replaces
  // the 5 with the posed frame.
  a->SetModelFrame(12);
  EXPECT_EQ(a->GetModelFrameIndex(), 0);
  a->SetModelFrame(5);
  EXPECT_EQ(a->GetCurrentFrameIndex(), 5);
  TMatrix3 identity;
  SetIdentity(identity);
  a->Draw(identity, 1.0f, -1, 135, nullptr);
  // Turned to the draw pass's direction before it is posed.
  EXPECT_EQ(model.angles, (std::vector<int32_t>{135}));
  // Posed at 300 ms: frame 10 lies past the model's 10 frames and becomes 0.
  EXPECT_EQ(a->GetModelFrameIndex(), 0);
  TRect out;
  EXPECT_TRUE(a->GetModelScreenRect(TRect(9, 9, 1, 1), out));
  UpdateAnimations(1);
  EXPECT_EQ(FindRunningAnimation(data), nullptr);
  EXPECT_EQ(modelsReleased, 1);
}

// The fake's duration of 0.5 s counts as 15 frames and as 500 ms of playing time: the animation is
// active at 500 ms and gone at 501 ms, when both the handle and the skeleton are released.
TEST_F(EffectsAnimationTest, SkeletonAnimationEndsAfterItsDuration) {
  FakeSkeleton skeleton;
  liveSkeleton = &skeleton;
  object.SetPath(ObjectModel, TString(u"bird.json"), kSetSilent);
  TKesObjRef data = MakeAnimation(u"fly", 0, 100, 1);
  data.SetStr(AnimationModelName, TString(u"flap"), kSetSilent);
  data.SetPoint(AnimationCenter, TPoint(10, 20), kSetSilent);
  data.SetPoint(AnimationPosition, TPoint(100, 200), kSetSilent);
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 50.0f, -1);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->IsSkeletonAnimation());
  EXPECT_EQ(skeleton.selectedName, "flap");
  EXPECT_EQ(a->GetFrameCount(), 15);
  UpdateAnimations(250);
  TMatrix3 identity;
  SetIdentity(identity);
  // The centre (10, 20) is scaled by the size of 50 percent before it is subtracted: 100 - 5 = 95
  // and 200 - 10 = 190.
  a->Draw(identity, 1.0f, -1, -1, nullptr);
  EXPECT_FLOAT_EQ(skeleton.track, 0.25f);
  // Position minus the centre at half size.
  EXPECT_EQ(skeleton.drawn, "95,190 50");
  TRect bounds;
  ASSERT_TRUE(a->GetSkeletonBounds(bounds));
  EXPECT_EQ(bounds.width, 3);
  UpdateAnimations(250);
  EXPECT_TRUE(a->IsActive());
  UpdateAnimations(1);
  EXPECT_EQ(FindRunningAnimation(data), nullptr);
  EXPECT_EQ(skeleton.released, (std::vector<int32_t>{7}));
  EXPECT_EQ(skeletonsReleased, 1);
}

TEST_F(EffectsAnimationTest, WithoutModelOrSkeletonTheFramesPlay) {
  outfit.SetPath(OutfitModel, TString(u"hero.glb"), kSetSilent);
  object.SetPath(ObjectModel, TString(u"bird.json"), kSetSilent);
  TKesObjRef wave = MakeAnimation(u"wave", 2, 100, 0, outfit, OutfitCharacterAnimations);
  TKesObjRef fly = MakeAnimation(u"fly", 2, 100, 0);
  // Opened before the first start, so the counts at the end cover both starts of each animation.
  TLogCapture capture(kLogWarning);
  TGAnimation* w = AddAnimation(wave, kNoEntity, false, 100.0f, -1);
  TGAnimation* f = AddAnimation(fly, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(w->IsPictureAnimation());
  EXPECT_TRUE(f->IsPictureAnimation());
  UpdateAnimations(100);
  EXPECT_EQ(w->GetCurrentSpriteIndex(), 1);
  EXPECT_EQ(f->GetCurrentSpriteIndex(), 1);
  // One line per kind, however many animations.
  StartAnimationInstance(wave, false, 100.0f);
  StartAnimationInstance(fly, false, 100.0f);
  EXPECT_EQ(capture.Count("no 3D model instance"), 1);
  EXPECT_EQ(capture.Count("no skeleton"), 1);
}

}  // namespace
}  // namespace animtest
