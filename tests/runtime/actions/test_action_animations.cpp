// The animation helpers of actions and scripts over the running animations.
#include "runtime/actions/action_animations.h"
#include "runtime/actions/action_fixture.h"
#include "runtime/animations/running_animations.h"
#include "scene/entities/entity_world.h"

namespace actiontest {
namespace {

// Counts the start events it hears. With `hide` set it also removes the animation while
// StartAnimation is still at work.
struct Listener : EComponent {
  int32_t started = 0;
  bool hide = false;
};
void HearStarted(EComponent* receiver, void* argument) {
  auto* listener = static_cast<Listener*>(receiver);
  ++listener->started;
  // The event passes its argument as void*, so the first cast has to name the type the sender
  // used. Casting straight to TGAnimation could give a wrong address if that base does not lie at
  // its start.
  if (listener->hide) HideAnimation(static_cast<TGAnimation*>(static_cast<TDrawableAnimation*>(argument))->GetAnimationData());
}

class ActionAnimations : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // Handlers belong to a pair of component type and event type. The listener itself hears
    // nothing until Listen gives it an entity.
    GetEntityWorld().SetEventHandler(ComponentTypeId<Listener>(), EventTypeId<TAnimationStartedEvent>(), HearStarted);
    door = Make(tb::Objects, u"Door");
  }
  void TearDown() override {
    DeleteAllAnimations();
    // The entity exists only in tests that called Listen. It goes after the animations, which may
    // still refer to it.
    if (listener.entity != kNoEntity) GetEntityWorld().DestroyEntity(listener.entity);
    ActionTest::TearDown();
  }
  TKesObjRef MakeAnimation(const TKesObjRef& parent, int32_t field, const char16_t* name) {
    TKesObjRef a = db.CreateObject(tb::Animations, parent, field, true);
    a.SetName(TString(name));
    TSpriteList sprites(2);
    sprites[0].SetPath(TCompactString("f0.png"));
    sprites[1].SetPath(TCompactString("f1.png"));
    a.SetSprites(id::AnimationSprites, sprites, kSetSilent);
    a.SetInt(id::AnimationPause, 100, kSetSilent);
    // The tests below let no time pass, so an animation ends only by being hidden or deleted.
    a.SetInt(id::AnimationNumberOfLoops, 0, kSetSilent);
    return a;
  }
  void Listen() {
    listener.entity = GetEntityWorld().CreateEntity();
    listener.AddEventReceiver(ComponentTypeId<Listener>());
    // The fake game returns this entity for any object, which is how the start event for the
    // door's animation reaches the listener.
    game.entity = listener.entity;
  }

  TKesObjRef door;
  Listener listener;
};

TEST_F(ActionAnimations, StartAnimationStartsOnceAndTellsTheEntity) {
  Listen();
  TKesObjRef wave = MakeAnimation(door, id::ObjectAnimations, u"Wave");
  TCAnimation* started = StartAnimation(wave, false);
  ASSERT_NE(started, nullptr);
  EXPECT_TRUE(started->GetBool(id::AnimationStartedByUser));
  // The lookup names the door, the parent of the animation, and not the animation itself.
  EXPECT_TRUE(game.Called("GetEntityOfObject Door"));
  EXPECT_EQ(listener.started, 1);
  EXPECT_TRUE(IsAnimationOrCharacterPlaying(wave));
  // Already running: nothing happens, it keeps running.
  EXPECT_EQ(StartAnimation(wave, false), nullptr);
  EXPECT_EQ(listener.started, 1);
  EXPECT_TRUE(IsAnimationRunning(wave));
  HideAnimationOrCharacterAnimation(wave);
  EXPECT_FALSE(IsAnimationOrCharacterPlaying(wave));
}

// A receiver that hides the animation it hears of: nothing is returned and
// nothing is deleted twice.
TEST_F(ActionAnimations, AReceiverHidingTheAnimationLeavesNoDanglingResult) {
  Listen();
  listener.hide = true;
  TKesObjRef wave = MakeAnimation(door, id::ObjectAnimations, u"Wave");
  // The animation is already gone when the event returns, so StartAnimation must not hand out the
  // pointer it had before sending it.
  EXPECT_EQ(StartAnimation(wave, false), nullptr);
  EXPECT_EQ(listener.started, 1);
  EXPECT_FALSE(IsAnimationRunning(wave));
}

// An outfit's animation plays only on its character; without a runtime
// character nothing starts. (The playing case is tested with characters.)
TEST_F(ActionAnimations, OutfitAnimationsNeedTheirRuntimeCharacter) {
  // The hero exists only as a database object: runtimeCharacters is empty, so the fake game has no
  // runtime character to offer.
  TKesObjRef hero = Make(tb::Characters, u"Hero");
  TKesObjRef outfit = db.CreateObject(tb::Outfits, hero, id::CharacterOutfits, true);
  TKesObjRef talk = MakeAnimation(outfit, id::OutfitTalkAnimations, u"Talk");
  EXPECT_EQ(StartAnimation(talk, false), nullptr);
  EXPECT_FALSE(IsAnimationRunning(talk));
  EXPECT_FALSE(IsAnimationOrCharacterPlaying(hero));
  // Hiding an animation that never ran has to be harmless.
  HideAnimationOrCharacterAnimation(talk);
  EXPECT_FALSE(IsAnimationRunning(talk));
}

TEST_F(ActionAnimations, PlayingTestsByTable) {
  // A null reference and an object from a table other than animations or characters both count as
  // not playing.
  EXPECT_FALSE(IsAnimationOrCharacterPlaying(TKesObjRef()));
  EXPECT_FALSE(IsAnimationOrCharacterPlaying(door));
  TKesObjRef wave = MakeAnimation(door, id::ObjectAnimations, u"Wave");
  EXPECT_FALSE(IsAnimationOrCharacterPlaying(wave));
  // Added directly, without StartAnimation, so neither the entity lookup nor the start event is
  // involved.
  AddAnimation(wave, kNoEntity, false, 100.0f, -1);
  EXPECT_TRUE(IsAnimationOrCharacterPlaying(wave));
  // A null reference must not be taken as a request to hide everything; the running animation
  // stays.
  HideAnimationOrCharacterAnimation(TKesObjRef());
  EXPECT_TRUE(IsAnimationOrCharacterPlaying(wave));
}

// Skipping a cutscene hides the animations its earlier parts showed.
TEST_F(ActionAnimations, SkipPreparationHidesShownAnimations) {
  TKesObjRef wave = MakeAnimation(door, id::ObjectAnimations, u"Wave");
  TKesObjRef kept = MakeAnimation(door, id::ObjectAnimations, u"Kept");
  AddAnimation(wave, kNoEntity, false, 100.0f, -1);
  AddAnimation(kept, kNoEntity, false, 100.0f, -1);
  // Both animations were started by hand above, since these parts never run. The two parts of
  // command 19 differ in their Int: the animation with 0 is hidden by the skip, the one with 1
  // stays.
  TGAction* a = AddAction(MakeAction(u"Show", {{.command = 19, .i = 0, .link = wave},
                                               {.command = 19, .i = 1, .link = kept},
                                               {.command = 30, .i = 1000}}));
  // Standing at the third part makes the first two count as earlier ones, which is what the skip
  // looks back over.
  SetIndex(a, 2);
  // With 0 ms no time passes, so it is the skip that hides the animation and not its running out.
  Run(a, 0, true);
  EXPECT_FALSE(IsAnimationRunning(wave));
  EXPECT_TRUE(IsAnimationRunning(kept));
}

}  // namespace
}  // namespace actiontest
