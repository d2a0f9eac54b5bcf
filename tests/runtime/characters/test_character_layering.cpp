// Skeleton characters layer talk over walk and talk over character
// animations; other characters replace the current animation.
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/animations/animation.h"
#include "runtime/characters/character_test_fixture.h"
#include "runtime/effects_hooks.h"
#include "support/log_capture.h"

namespace chartest {
namespace character_layering_test {

// Accepts any animation name and answers with handle 1, so layering can be tested without a model
// file. It keeps no state, which lets all animations share one instance.
struct FakeSkeleton : TAnimationSkeleton {
  int32_t SelectAnimation(const TString&) override { return 1; }
  int32_t SelectAnimationFromFile(const TString&, const TString&) override { return 1; }
  float GetDuration(int32_t) const override { return 0.5f; }
  float GetTrackTime(int32_t) const override { return 0; }
  void SetTrackTime(int32_t, float) override {}
  void Draw(float, float, float, float, int32_t, float) override {}
  bool GetBounds(int32_t, TRect&) const override { return false; }
  void ReleaseHandle(int32_t) override {}
};

// Shared by every animation the fixture's load hook serves; the matching release hook must
// therefore not delete it.
FakeSkeleton skeleton;

// One seam per animation over one shared call log: the handle says which
// animation a call came from.
std::vector<std::string> calls;
struct RecordingSkeleton : TAnimationSkeleton {
  // The handle is derived from the name: walk gives 1, talk gives 2 and any other name 3. Expected
  // call strings rely on these numbers.
  int32_t SelectAnimation(const TString& name) override {
    const std::string n = Utf8FromWide(name);
    return n == "walk" ? 1 : n == "talk" ? 2 : 3;
  }
  int32_t SelectAnimationFromFile(const TString&, const TString& name) override { return SelectAnimation(name); }
  float GetDuration(int32_t) const override { return 5.0f; }
  float GetTrackTime(int32_t) const override { return 0; }
  void SetTrackTime(int32_t handle, float seconds) override { calls.push_back(Call("track", handle, seconds)); }
  void MixAnimation(int32_t handle, float seconds) override { calls.push_back(Call("mix", handle, seconds)); }
  void Draw(float, float, float, float, int32_t, float) override { calls.push_back("draw"); }
  bool GetBounds(int32_t, TRect&) const override { return false; }
  void ReleaseHandle(int32_t) override {}
  // Three decimals hide float noise, so 0.6f becomes "track 1 0.600" and can be compared as text.
  static std::string Call(const char* what, int32_t handle, float seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d %.3f", what, handle, double(seconds));
    return text;
  }
};

class LayeringTest : public CharacterTest {
 public:
  void SetUp() override {
    CharacterTest::SetUp();
    // The hooks go in before the room is built and before a test places a character, so skeletons
    // loaded later come from them.
    TRuntimeEffectsHooks hooks;
    hooks.loadSkeleton = [](const TKesObjRef&) -> TAnimationSkeleton* { return &skeleton; };
    hooks.releaseSkeleton = [](TAnimationSkeleton*) {};
    SetRuntimeEffectsHooks(hooks);
    BuildRoom(false);
  }
  void TearDown() override {
    // The base tears down first, while the release hook is still installed, so a skeleton released
    // during it still reaches the hook that matches its load. Only then are the hooks emptied.
    CharacterTest::TearDown();
    SetRuntimeEffectsHooks(TRuntimeEffectsHooks());
  }
};

// Writes the current animation, then each overlay as its name and kind: "walk +talk/2" is a walk
// with a talk of kind 2 over it. Without a current animation it writes "-".
std::string Names(const THCharacter& h) {
  std::string s = h.GetCurrentAnimation() ? h.GetCurrentAnimation()->AnimationData().GetName().c_str() : "-";
  // The kinds list has one entry more than the overlays: entry 0 belongs to the current animation,
  // so overlay i has kind i + 1.
  for (size_t i = 0; i < h.GetOverlays().size(); ++i)
    s += std::string(" +") + h.GetOverlays()[i]->AnimationData().GetName().c_str() + "/" +
         std::to_string(h.GetKinds()[i + 1]);
  return s;
}

TEST_F(LayeringTest, OverlayOrReplace) {
  // A skeleton model file on the outfit is what makes its animations skeleton animations, the
  // condition for layering. The assertion after Place checks that it took effect.
  outfit.SetPaths(OutfitModelFiles, TStringList{TCompactString("hero.json")}, kSetSilent);
  TKesObjRef stand = MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  TKesObjRef walk = MakeAnimation(u"walk", OutfitWalkAnimations, 0);
  TKesObjRef talk = MakeAnimation(u"talk", OutfitTalkAnimations, 0);
  TKesObjRef wave = MakeAnimation(u"wave", OutfitCharacterAnimations, -1);
  struct Case {
    TKesObjRef first;
    int32_t firstKind;
    TKesObjRef second;
    int32_t secondKind;
    const char* shown;
    // Not simply the kind of the current animation: with talk layered over a character animation
    // the state is talk, although "wave" stays current. Talk and walk together keep the state of
    // whichever started first.
    int32_t animState;
  } cases[] = {
      {walk, kAnimWalk, talk, kAnimTalk, "walk +talk/2", kAnimWalk},
      {talk, kAnimTalk, walk, kAnimWalk, "talk +walk/1", kAnimTalk},
      {wave, kAnimCharacter, talk, kAnimTalk, "wave +talk/2", kAnimTalk},
      {talk, kAnimTalk, wave, kAnimCharacter, "talk +wave/4", kAnimTalk},
      {stand, kAnimStanding, talk, kAnimTalk, "talk", kAnimTalk},        // standing is always replaced
      {walk, kAnimWalk, wave, kAnimCharacter, "wave", kAnimCharacter},   // a character animation over walking
      {wave, kAnimCharacter, walk, kAnimWalk, "walk", kAnimWalk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TLogCapture quiet;
    // Placed anew in each case, so layers from the previous case can't leak into the next.
    THCharacter& h = Place({100, 150}, 0);
    ASSERT_TRUE(h.GetCurrentAnimation() && h.GetCurrentAnimation()->IsSkeletonAnimation());
    h.PlayAnimation(c.first, c.firstKind, false, -1);
    h.PlayAnimation(c.second, c.secondKind, false, -1);
    EXPECT_EQ(Names(h), c.shown);
    EXPECT_EQ(character.GetInt(CharacterAnimState), c.animState);
  }
}

TEST_F(LayeringTest, StoppingAKindRemovesItsLayer) {
  outfit.SetPaths(OutfitModelFiles, TStringList{TCompactString("hero.json")}, kSetSilent);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  TKesObjRef walk = MakeAnimation(u"walk", OutfitWalkAnimations, 0);
  TKesObjRef talk = MakeAnimation(u"talk", OutfitTalkAnimations, 0);
  TLogCapture quiet;
  // Stopping the overlay's kind leaves the walk, stopping the current kind moves the talk up into
  // its place, and 0 stops every layer, leaving "-".
  struct Case {
    int32_t stop;
    const char* left;
  } cases[] = {{kAnimTalk, "walk"}, {kAnimWalk, "talk"}, {0, "-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    THCharacter& h = Place({100, 150}, 0);
    h.PlayAnimation(walk, kAnimWalk, false, -1);
    h.PlayAnimation(talk, kAnimTalk, false, -1);
    // Makes sure both layers exist first; otherwise a stop that did nothing could pass as having
    // removed one.
    ASSERT_EQ(Names(h), "walk +talk/2");
    h.StopCurrentAnimation(c.stop);
    EXPECT_EQ(Names(h), c.left);
  }
}

TEST_F(LayeringTest, TheCurrentSkeletonDrawsWithItsOverlaysMixedIn) {
  TRuntimeEffectsHooks hooks;
  // Each load creates its own skeleton, so ownership differs from the fixture's shared one and the
  // release hook deletes. The pair has to be installed together, before Place loads anything.
  hooks.loadSkeleton = [](const TKesObjRef&) -> TAnimationSkeleton* { return new RecordingSkeleton; };
  hooks.releaseSkeleton = [](TAnimationSkeleton* s) { delete s; };
  SetRuntimeEffectsHooks(hooks);
  outfit.SetPaths(OutfitModelFiles, TStringList{TCompactString("hero.json")}, kSetSilent);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  TKesObjRef walk = MakeAnimation(u"walk", OutfitWalkAnimations, 0);
  TKesObjRef talk = MakeAnimation(u"talk", OutfitTalkAnimations, 0);
  // The model names are what the recording skeleton turns into handles, so the walk is 1 and the
  // talk 2 in the log.
  walk.SetStr(AnimationModelName, TString(u"walk"), kSetSilent);
  talk.SetStr(AnimationModelName, TString(u"talk"), kSetSilent);
  TLogCapture quiet;
  THCharacter& h = Place({100, 150}, 0);
  h.PlayAnimation(walk, kAnimWalk, false, -1);
  h.PlayAnimation(talk, kAnimTalk, false, -1);
  ASSERT_EQ(Names(h), "walk +talk/2");
  TCAnimation* current = h.GetCurrentAnimation();
  // The two clocks differ on purpose: 600 ms on the walk and 100 ms on the talk. A mix at 0.600
  // can then only have come from the walk's clock, as the talk's own would give 0.100.
  current->SetElapsed(600);
  h.GetOverlays()[0]->SetElapsed(100);
  TMatrix3 identity;
  SetIdentity(identity);
  // Returns the calls of exactly one draw. It asks for the current animation each time, because
  // stopping a layer may have put another one there.
  auto drawn = [&] {
    calls.clear();
    h.GetCurrentAnimation()->Draw(identity, 1.0f, -1, -1, nullptr);
    std::string s;
    for (const std::string& c : calls) s += (s.empty() ? "" : "; ") + c;
    return s;
  };
  // The overlay is posed on the walk's clock, after the walk and before the draw.
  EXPECT_EQ(drawn(), "track 1 0.600; mix 2 0.600; draw");
  // Talk ends: the walk draws alone.
  h.StopCurrentAnimation(kAnimTalk);
  EXPECT_EQ(drawn(), "track 1 0.600; draw");
  // Walk ends under a talk: talk becomes current and mixes nothing, and the
  // released walk no longer mixes the character's overlays.
  h.PlayAnimation(talk, kAnimTalk, false, -1);
  ASSERT_EQ(Names(h), "walk +talk/2");
  h.StopCurrentAnimation(kAnimWalk);
  ASSERT_EQ(Names(h), "talk");
  // The promoted talk now runs on its own clock: 300 ms appears as a track time of 0.300 on handle
  // 2, with no mix call before the draw.
  h.GetCurrentAnimation()->SetElapsed(300);
  EXPECT_EQ(drawn(), "track 2 0.300; draw");
}

}  // namespace character_layering_test
}  // namespace chartest
