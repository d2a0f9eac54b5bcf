// The running-animation list: owners, preloading, handlers that change the
// list while it is walked, menu suspension, save and restore, the console.
#include <gtest/gtest.h>

#include "lua/host/lua_host.h"
#include "runtime/animations/animation_test_fixture.h"
#include "scene/entities/entity_components.h"
#include "support/log_capture.h"

namespace animtest {
namespace {

// What the handlers registered as Lua globals do.
struct HandlerState {
  // One entry per handler call, so its size tells how often Lua was called.
  std::vector<std::string> calls;
  std::vector<TKesObjRef> hide;   // data objects to hide
  std::vector<TKesObjRef> start;  // data objects to start
  bool hideEverything = false;
};
// A Lua C function has no object to work on, so the fixture leaves the address of its state here
// for the duration of a test.
HandlerState* handlerState = nullptr;

// Starts come before hides, and hiding everything comes last, so it also takes in animations
// started in the same call. Hiding from here can stop another animation and so enter this handler
// again before the first call has returned.
int Handler(lua_State*) {
  HandlerState& s = *handlerState;
  s.calls.push_back("called");
  for (const TKesObjRef& data : s.start) AddAnimation(data, kNoEntity, false, 100.0f, -1);
  for (const TKesObjRef& data : s.hide) HideAnimation(data);
  if (s.hideEverything) {
    // The data objects are copied out first, because hiding an animation changes the list that the
    // loop walks.
    std::vector<TKesObjRef> all;
    for (TGAnimation* a : GetRunningAnimations()) all.push_back(a->GetAnimationData());
    for (const TKesObjRef& data : all) HideAnimation(data);
  }
  return 0;
}

// An owner entity that counts the events it hears.
struct Owner : EComponent {
  int32_t started = 0;
  int32_t stopped = 0;
};
// The cast holds because SetUp registers these two functions for the Owner component type.
void HearStarted(EComponent* r, void*) { ++static_cast<Owner*>(r)->started; }
void HearStopped(EComponent* r, void*) { ++static_cast<Owner*>(r)->stopped; }

class RunningAnimationsTest : public AnimationTest {
 public:
  void SetUp() override {
    AnimationTest::SetUp();
    // The Lua state has to exist before a global can be registered in it; the tests then name that
    // global as their started or stopped handler.
    InitLuaState(&db, TString(u"/tmp/app"), TString(u"/tmp/res"));
    lua_register(GetLuaState(), "onAnimation", Handler);
    handlerState = &state;
    TEntityWorld& world = GetEntityWorld();
    world.SetEventHandler(ComponentTypeId<Owner>(), EventTypeId<TAnimationStartedEvent>(), HearStarted);
    world.SetEventHandler(ComponentTypeId<Owner>(), EventTypeId<TAnimationStoppedEvent>(), HearStopped);
  }
  void TearDown() override {
    // The base goes first, while owners, Lua state and handler state still exist, so an animation
    // deleted there can still reach them. Each entity is destroyed before the Owner that holds its
    // id is deleted.
    AnimationTest::TearDown();
    for (Owner* o : owners) {
      GetEntityWorld().DestroyEntity(o->entity);
      delete o;
    }
    CloseLuaState();
    handlerState = nullptr;
  }
  // Creates an entity that receives animation events. Given a game object, it also stores that
  // object's pointer on the entity, which is how AttachRunningAnimations can match the two. The
  // fixture owns the result and deletes it in TearDown.
  Owner* MakeOwner(const TKesObjRef& gameObject = TKesObjRef()) {
    auto* o = new Owner();
    o->entity = GetEntityWorld().CreateEntity();
    o->AddEventReceiver(ComponentTypeId<Owner>());
    if (!gameObject.IsNull()) GetEntityWorld().Emplace<TKestraluneObject*>(o->entity, gameObject.Get());
    owners.push_back(o);
    return o;
  }

  HandlerState state;
  std::vector<Owner*> owners;
};

// Adding data that already runs returns the existing animation and adds the entity as an owner,
// once even if it asks twice. The animation goes when the last owner releases it. An owner that
// lets go itself is not told: both stopped counters stay at 0.
TEST_F(RunningAnimationsTest, TwoOwnersShareOneAnimation) {
  TKesObjRef data = MakeAnimation(u"flag", 2, 100, 0);
  Owner* first = MakeOwner();
  Owner* second = MakeOwner();
  TGAnimation* a = AddAnimation(data, first->entity, false, 100.0f, -1);
  EXPECT_EQ(AddAnimation(data, second->entity, false, 100.0f, -1), a);
  EXPECT_EQ(AddAnimation(data, second->entity, false, 100.0f, -1), a);
  EXPECT_EQ(a->GetOwners().size(), 2u);
  EXPECT_EQ(GetRunningAnimationCount(), 1);
  {
    TLogCapture capture;
    ReleaseAnimationOwner(a, first->entity);
    EXPECT_EQ(capture.Count("not hidden because there are still other owners of this animation."), 1);
  }
  EXPECT_TRUE(IsAnimationRunning(data));
  // Released through the base class pointer this time, which has to find the same list entry.
  ReleaseAnimationOwner(static_cast<TDrawableAnimation*>(a), second->entity);
  EXPECT_EQ(FindRunningAnimation(data), nullptr);
  EXPECT_EQ(ActiveObjectCount(), 0);
  // Only the owner left at the deletion hears that it stopped.
  EXPECT_EQ(first->stopped, 0);
  EXPECT_EQ(second->stopped, 0);
  TLogCapture capture;
  ReleaseAnimationOwner(a, second->entity);  // gone: known by pointer, not read
  EXPECT_EQ(capture.Count("because it is not running."), 1);
}

// The new entity compares equal to the destroyed one, so the entity value alone cannot tell the
// two apart. The owner list still has two entries, yet the stop must reach the surviving owner and
// not the newcomer.
TEST_F(RunningAnimationsTest, OwnersDestroyedOrReusedHearNothing) {
  TKesObjRef data = MakeAnimation(u"flag", 2, 100, 1);
  Owner* kept = MakeOwner();
  Owner* gone = MakeOwner();
  TGAnimation* a = AddAnimation(data, kept->entity, false, 100.0f, -1);
  AddAnimation(data, gone->entity, false, 100.0f, -1);
  // The index is freed and handed to a new entity with a receiver of its own.
  const TEntity old = gone->entity;
  GetEntityWorld().DestroyEntity(old);
  Owner* reused = MakeOwner();
  ASSERT_EQ(reused->entity, old);
  // Gives this owner an entity of its own again; otherwise TearDown would destroy the reused one
  // twice.
  gone->entity = GetEntityWorld().CreateEntity();
  EXPECT_EQ(a->GetOwners().size(), 2u);
  UpdateAnimations(100);
  UpdateAnimations(100);  // ends; the destructor tells the owners
  EXPECT_EQ(FindRunningAnimation(data), nullptr);
  EXPECT_EQ(kept->stopped, 1);
  EXPECT_EQ(reused->stopped, 0);
}

// Two frames of 100 ms with one loop: the first update shows the second frame, the second ends the
// loop. Action, handler call and removal from the list all belong to that second update.
TEST_F(RunningAnimationsTest, EndActionAndStoppedHandlerInOneUpdate) {
  TKesObjRef data = MakeAnimation(u"open", 2, 100, 1);
  data.SetLink(AnimationAction, db.Make(table::Actions, u"opened"), false);
  SetAnimationStoppedHandler(TString(u"onAnimation"));
  AddAnimation(data, kNoEntity, false, 100.0f, -1);
  UpdateAnimations(100);
  EXPECT_TRUE(state.calls.empty());
  UpdateAnimations(100);
  EXPECT_EQ(services.actions, (std::vector<std::string>{"opened"}));
  EXPECT_EQ(state.calls.size(), 1u);
  EXPECT_EQ(GetRunningAnimationCount(), 0);
}

// The handler runs inside AddAnimation, so by the time the call returns the animation may already
// be gone. Callers have to check the result for null even when the data is valid.
TEST_F(RunningAnimationsTest, StartedHandlerRunsAfterTheStartAndMayEndIt) {
  TKesObjRef data = MakeAnimation(u"door", 3, 100, 1);
  SetAnimationStartedHandler(TString(u"onAnimation"));
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(state.calls.size(), 1u);
  // A preloaded animation shown again whose handler unloads it: the caller
  // gets nothing rather than an animation about to be deleted.
  TKesObjRef preloaded = MakeAnimation(u"gate", 3, 100, 1);
  PreloadAnimation(preloaded);
  struct Unload {
    static int Run(lua_State*) {
      // Takes its target from the fixture's state, so the entry has to be pushed before the
      // handler is installed and the animation is added.
      UnloadAnimation(handlerState->hide.front());
      return 0;
    }
  };
  lua_register(GetLuaState(), "unloadIt", Unload::Run);
  state.hide.push_back(preloaded);
  SetAnimationStartedHandler(TString(u"unloadIt"));
  EXPECT_EQ(AddAnimation(preloaded, kNoEntity, false, 100.0f, -1), nullptr);
  EXPECT_EQ(FindRunningAnimation(preloaded), nullptr);
  // Unloading one animation from the handler leaves the other entry in place, under the same
  // pointer.
  EXPECT_EQ(FindRunningAnimation(data), a);
}

// A preloaded animation is listed but inactive until it is added. Running out or being hidden
// makes it inactive and keeps the same object in the list, so later starts return the same
// pointer; UnloadAnimation is what removes it.
TEST_F(RunningAnimationsTest, PreloadedAnimationStaysAndRestartsFromItsStartFrame) {
  TKesObjRef data = MakeAnimation(u"door", 3, 100, 1);
  Owner* owner = MakeOwner();
  PreloadAnimation(data);
  TGAnimation* a = FindRunningAnimation(data);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->IsActive());
  EXPECT_EQ(AddAnimation(data, owner->entity, false, 100.0f, -1), a);
  EXPECT_EQ(a->GetCurrentSpriteIndex(), 0);
  UpdateAnimations(100);
  UpdateAnimations(100);
  UpdateAnimations(100);
  // Ended: listed, inactive, its owners told.
  EXPECT_EQ(FindRunningAnimation(data), a);
  EXPECT_FALSE(a->IsActive());
  EXPECT_EQ(owner->stopped, 1);
  EXPECT_TRUE(a->GetOwners().empty());
  // The last argument picks the start frame: 1 begins at the second sprite, while the -1 used
  // before began at index 0.
  EXPECT_EQ(AddAnimation(data, kNoEntity, false, 100.0f, 1), a);
  EXPECT_TRUE(a->IsActive());
  EXPECT_EQ(a->GetCurrentSpriteIndex(), 1);
  HideAnimation(data);
  EXPECT_EQ(FindRunningAnimation(data), a);
  UnloadAnimation(data);
  EXPECT_EQ(FindRunningAnimation(data), nullptr);
  TLogCapture capture;
  UnloadAnimation(data);
  EXPECT_EQ(capture.Count("Animation could not be unloaded because it is not preloaded: \"door\""), 1);
}

// A null data object and one without frames are both refused with null and leave the list empty.
// Both ways of starting log the missing frames, which makes two lines.
TEST_F(RunningAnimationsTest, RefusedAndMissingAnimations) {
  TLogCapture capture;
  EXPECT_EQ(AddAnimation(TKesObjRef(), kNoEntity, false, 100.0f, -1), nullptr);
  TKesObjRef empty = MakeAnimation(u"none", 0, 100, 1);
  EXPECT_EQ(AddAnimation(empty, kNoEntity, false, 100.0f, -1), nullptr);
  EXPECT_EQ(StartAnimationInstance(empty, false, 100.0f), nullptr);
  EXPECT_EQ(capture.Count("Animation has no frames: \"none\""), 2);
  HideAnimation(empty);
  EXPECT_EQ(capture.Count("Cannot hide animation \"none\""), 1);
  EXPECT_EQ(GetRunningAnimationCount(), 0);
  // The scripts' start makes a new instance each time.
  TKesObjRef data = MakeAnimation(u"spark", 2, 100, 0);
  // Unlike AddAnimation, this call does not look for a running animation with the same data. Two
  // instances then share one data object, and the lookups by object and by name return the first,
  // while a lookup by active object tells them apart.
  TGAnimation* one = StartAnimationInstance(data, false, 100.0f);
  TGAnimation* two = StartAnimationInstance(data, false, 100.0f);
  EXPECT_NE(one, two);
  EXPECT_EQ(GetRunningAnimationCount(), 2);
  EXPECT_EQ(FindRunningAnimationByActiveObject(*two), two);
  EXPECT_TRUE(FindActiveAnimationOfObject(TKestraluneObject::PackIdentity(data.GetId())).Equals(*one));
  EXPECT_TRUE(FindActiveAnimationByName(TString(u"spark")).Equals(*one));
  TKesObjRefList objects;
  CollectRunningAnimationObjects(objects);
  EXPECT_EQ(objects.size(), 2u);
}

// The target and an endless bystander run in each case. That leaves 1 animation when the target
// alone goes, 2 when the handler starts another, and 0 when it hides everything.
struct ReentryCase {
  const char* name;
  bool fromUpdate;  // the handler runs at a loop end, else from HideAnimation
  bool hideSelf;
  bool startOther;
  bool hideEverything;
  int32_t runningAfter;
};

// The stopped handler runs while the list is being changed or walked, and itself adds or removes
// entries. Hiding the target again from its own stop must neither call the handler a second time
// nor delete the entry twice.
TEST_F(RunningAnimationsTest, HandlersThatChangeTheListDeleteEachEntryOnce) {
  const ReentryCase cases[] = {
      {"hide itself, from a hide", false, true, false, false, 1},
      {"start another, from a hide", false, false, true, false, 2},
      {"hide everything, from a hide", false, false, false, true, 0},
      {"hide itself, at the loop end", true, true, false, false, 1},
      {"start another, at the loop end", true, false, true, false, 2},
      {"hide everything, at the loop end", true, false, false, true, 0},
  };
  for (const ReentryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so the pointer in handlerState stays valid from case to case.
    state = HandlerState();
    TKesObjRef target = MakeAnimation(u"target", 2, 100, 1);
    TKesObjRef bystander = MakeAnimation(u"bystander", 2, 100, 0);
    TKesObjRef other = MakeAnimation(u"other", 2, 100, 0);
    Owner* owner = MakeOwner();
    AddAnimation(bystander, owner->entity, false, 100.0f, -1);
    AddAnimation(target, owner->entity, false, 100.0f, -1);
    if (c.hideSelf) state.hide.push_back(target);
    if (c.startOther) state.start.push_back(other);
    state.hideEverything = c.hideEverything;
    SetAnimationStoppedHandler(TString(u"onAnimation"));
    if (c.fromUpdate) {
      // Two updates of 100 ms use up the target's two frames and its one loop; the bystander has
      // no loop limit and runs on.
      UpdateAnimations(100);
      UpdateAnimations(100);
    } else {
      HideAnimation(target);
    }
    SetAnimationStoppedHandler(TString());
    EXPECT_EQ(FindRunningAnimation(target), nullptr);
    EXPECT_EQ(GetRunningAnimationCount(), c.runningAfter);
    // The database must agree with the list: an active record left behind by a deletion would show
    // up here.
    EXPECT_EQ(ActiveObjectCount(), c.runningAfter);
    // Hiding everything makes two calls: the target's stop runs the handler, which hides the
    // bystander, whose stop runs it again.
    EXPECT_EQ(state.calls.size(), c.hideEverything ? 2u : 1u);
    // The owner heard each deletion once.
    EXPECT_EQ(owner->stopped, c.hideEverything ? 2 : 1);
    // Clears what is left, as the expected counts of the next case start from an empty list.
    DeleteAllAnimations();
  }
}

// An animation started without an owner is taken over by the entity that carries the object it
// belongs to. Attaching a second time adds no owner and sends no second event, and an entity
// carrying the scene instead gets nothing.
TEST_F(RunningAnimationsTest, AttachGivesRunningAnimationsToTheObjectsEntity) {
  TKesObjRef data = MakeAnimation(u"flag", 2, 100, 0);
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  Owner* shown = MakeOwner(object);
  Owner* stranger = MakeOwner(scene);
  AttachRunningAnimations(shown->entity);
  AttachRunningAnimations(shown->entity);
  AttachRunningAnimations(stranger->entity);
  EXPECT_EQ(a->GetOwners().size(), 1u);
  EXPECT_EQ(shown->started, 1);
  EXPECT_EQ(stranger->started, 0);
}

// While suspended, animations of a scene marked as menu advance and the others stand still. The
// time spent in the menu is not made up afterwards: the scene's animation is at sprite 1 after the
// resume, not at 2.
TEST_F(RunningAnimationsTest, MenuSuspensionAdvancesOnlyTheMenuScene) {
  TKesObjRef menu = db.Make(table::Scenes, u"menu");
  menu.SetBool(SceneIsMenu, true, kSetSilent);
  TKesObjRef button = db.Make(table::Objects, u"load", menu, SceneObjects);
  TKesObjRef inMenu = MakeAnimation(u"glow", 3, 100, 0, button);
  TKesObjRef inScene = MakeAnimation(u"torch", 3, 100, 0);
  TGAnimation* m = AddAnimation(inMenu, kNoEntity, false, 100.0f, -1);
  TGAnimation* s = AddAnimation(inScene, kNoEntity, false, 100.0f, -1);
  TLogCapture capture;
  SuspendAnimationsForMenu();
  UpdateAnimations(100);
  EXPECT_EQ(m->GetCurrentSpriteIndex(), 1);
  EXPECT_EQ(s->GetCurrentSpriteIndex(), 0);
  ResumeAnimationsAfterMenu();
  UpdateAnimations(100);
  EXPECT_EQ(s->GetCurrentSpriteIndex(), 1);
  // Named once in the list of stopped animations and once in the list of continued ones; the
  // menu's animation is in neither.
  EXPECT_EQ(capture.Count("\"torch\" (active id:"), 2);
  EXPECT_EQ(capture.Count("\"glow\" (active id:"), 0);
  EXPECT_EQ(capture.Count("---end of stopped animations---"), 1);
  EXPECT_EQ(capture.Count("---end of continued animations---"), 1);
}

// Saving clears the temporary mark for an animation started by the user or preloaded, and leaves
// it on one that was simply added. The time written is what has passed within the current frame:
// 100 + 40 ms with frames of 100 ms gives 40.
TEST_F(RunningAnimationsTest, SaveMarksOnlyScriptStartedAndPreloadedAnimations) {
  TKesObjRef scripted = MakeAnimation(u"rain", 3, 100, 0);
  TKesObjRef objects = MakeAnimation(u"torch", 3, 100, 0);
  TKesObjRef preloaded = MakeAnimation(u"door", 3, 100, 1);
  TGAnimation* r = AddAnimation(scripted, kNoEntity, false, 100.0f, -1);
  r->SetStartedByUser(true);
  TGAnimation* t = AddAnimation(objects, kNoEntity, false, 100.0f, -1);
  PreloadAnimation(preloaded);
  UpdateAnimations(100);
  UpdateAnimations(40);
  PrepareAnimationsForSave();
  EXPECT_FALSE(r->IsTemporary());
  EXPECT_EQ(r->GetInt(AnimationCalledTime), 40);
  EXPECT_TRUE(t->IsTemporary());
  EXPECT_FALSE(FindRunningAnimation(preloaded)->IsTemporary());
}

// The saved 40 ms count towards the frame: 59 more make 99 and the sprite stays, 1 more makes 100
// and it moves on. The sprite index counts from 0, while first and last frame count from 1, so 1
// and 3 cover all three frames.
TEST_F(RunningAnimationsTest, RestoredAnimationContinuesAtItsFrameAndTime) {
  TKesObjRef data = MakeAnimation(u"rain", 3, 100, 0);
  // What a savegame leaves in the table: the running animation's state.
  TKesObjRef active = db.CreateActiveObject(table::ActiveAnimations, data);
  active.SetBool(AnimationActive, true, kSetSilent);
  active.SetInt(AnimationLoops, 0, kSetSilent);
  active.SetInt(AnimationCurrentSpriteIndex, 1, kSetSilent);
  active.SetInt(AnimationCalledTime, 40, kSetSilent);
  active.SetInt(AnimationFirstFrame, 1, kSetSilent);
  active.SetInt(AnimationLastFrame, 3, kSetSilent);
  active.SetFloat(AnimationSize, 100.0f, kSetSilent);
  LoadRunningAnimations(db);
  TGAnimation* a = FindRunningAnimation(data);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetCurrentSpriteIndex(), 1);
  EXPECT_EQ(a->GetElapsed(), 40);
  EXPECT_EQ(a->GetPicture(), a->GetFrames()[1]);
  UpdateAnimations(59);
  EXPECT_EQ(a->GetCurrentSpriteIndex(), 1);
  UpdateAnimations(1);
  EXPECT_EQ(a->GetCurrentSpriteIndex(), 2);
}

// The first group of numbers is written into the record, and the group ending in 2 is what must be
// read back after the load.
struct DamagedCase {
  const char* name;
  bool withData;
  int32_t index, first, last, loops, elapsed;
  // Expected after the restore.
  bool listed;
  int32_t index2, first2, last2, loops2, elapsed2;
  bool picture;
};

// A bad value is replaced and the animation kept, except when the record has no data object. An
// index outside the frames becomes -1, which means no picture. Negative loops and times become 0.
// First and last are limited to 1..3 separately and not swapped, so 9 and 2 become 3 and 2.
TEST_F(RunningAnimationsTest, DamagedSavedStateIsHeldToTheFrames) {
  const DamagedCase cases[] = {
      {"no data object", false, 0, 1, 3, 0, 0, false, 0, 0, 0, 0, 0, false},
      {"index -5", true, -5, 1, 3, 0, 0, true, -1, 1, 3, 0, 0, false},
      {"index 99", true, 99, 1, 3, 0, 0, true, -1, 1, 3, 0, 0, false},
      {"first above last", true, 0, 9, 2, 0, 0, true, 0, 3, 2, 0, 0, true},
      {"loops -1", true, 2, 1, 3, -1, 0, true, 2, 1, 3, 0, 0, true},
      {"elapsed -1", true, 1, 1, 3, 0, -1, true, 1, 1, 3, 0, 0, true},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKesObjRef data = MakeAnimation(u"rain", 3, 100, 0);
    TKesObjRef active = db.CreateActiveObject(table::ActiveAnimations, c.withData ? data : TKesObjRef());
    // Without a data object there is no name to take over, so the record gets one that the log
    // line can be checked for.
    if (!c.withData) active.SetName(TString(u"orphan"));
    active.SetBool(AnimationActive, true, kSetSilent);
    active.SetInt(AnimationCurrentSpriteIndex, c.index, kSetSilent);
    active.SetInt(AnimationFirstFrame, c.first, kSetSilent);
    active.SetInt(AnimationLastFrame, c.last, kSetSilent);
    active.SetInt(AnimationLoops, c.loops, kSetSilent);
    active.SetInt(AnimationCalledTime, c.elapsed, kSetSilent);
    TLogCapture capture;
    LoadRunningAnimations(db);
    TGAnimation* a = FindRunningAnimation(data);
    ASSERT_EQ(a != nullptr, c.listed);
    if (!a) {
      EXPECT_EQ(capture.Count("Failed to load animation: \"orphan\""), 1);
      EXPECT_EQ(GetRunningAnimationCount(), 0);
      // The refused record is deleted by hand, so that the load in the next case does not meet it
      // again.
      active.DeleteObject();
      continue;
    }
    EXPECT_EQ(a->GetCurrentSpriteIndex(), c.index2);
    EXPECT_EQ(a->GetInt(AnimationFirstFrame), c.first2);
    EXPECT_EQ(a->GetInt(AnimationLastFrame), c.last2);
    EXPECT_EQ(a->GetInt(AnimationLoops), c.loops2);
    EXPECT_EQ(a->GetElapsed(), c.elapsed2);
    EXPECT_EQ(a->GetPicture() != nullptr, c.picture);
    // Stepping on never leaves the frames.
    for (int32_t i = 0; i < 10; ++i) {
      UpdateAnimations(100);
      // An animation restored at index -1 has no picture at first, so the index is checked once
      // there is one. The pointer stays valid through the ten steps because each listed case ends
      // up with endless loops.
      if (a->GetPicture()) {
        ASSERT_TRUE(a->HasValidSpriteIndex());
      }
    }
    DeleteAllAnimations();
  }
}

// Sizes switch unit at 10000 and at 10000000 bytes, but are divided by 1024 and cut down: 10000 /
// 1024 = 9.7 gives "9 KB", and 9999999 / 1024 = 9765.6 gives "9765 KB".
TEST_F(RunningAnimationsTest, ConsoleTexts) {
  const struct {
    int64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 bytes"},       {9999, "9999 bytes"},    {10000, "9 KB"},
               {9999999, "9765 KB"}, {10000000, "9 MB"}, {3LL << 30, "3072 MB"}};
  for (const auto& s : sizes) EXPECT_EQ(FormatAnimationMemorySize(s.bytes), s.text);

  std::vector<std::string> lines;
  PrintRunningAnimations(lines, false);
  EXPECT_EQ(lines, (std::vector<std::string>{"No Animations Running"}));
  TKesObjRef data = MakeAnimation(u"torch", 3, 100, 2);
  TGAnimation* a = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  // Set to a recognisable point, including a negative value, which must come out as "12 -7" in the
  // description.
  a->SetPoint(AnimationCurrentPosition, TPoint(12, -7), kSetSilent);
  lines.clear();
  PrintRunningAnimations(lines, false);
  const std::string header = "Animation \"torch\" (active id: " + std::to_string(a->GetId().GetObjectId()) +
                             ", data id: " + std::to_string(data.GetId().GetObjectId()) + ")";
  // The console counts sprites and loops from 1, so an animation just started at index 0 reads 1/3
  // and loop 1/2.
  EXPECT_EQ(lines, (std::vector<std::string>{"Running Animations:", header, "Sprite-index: 1/3, loop: 1/2",
                                             "active: true, stopped: false, preloaded: false",
                                             "Animation size in graphics memory: 0 bytes",
                                             "Animation type: object animation", "12 -7", ""}));
  lines.clear();
  PrintRunningAnimations(lines, true);
  // With the flag set this animation is left out, yet the heading stays, because the list itself
  // is not empty.
  EXPECT_EQ(lines, (std::vector<std::string>{"Running Animations:"}));
  lines.clear();
  // One animation runs, so index 5 is out of range and yields a single line instead of a
  // description.
  GetAnimationDebugFrame(5, TPoint(0, 0), 0, 1.0f, lines, false);
  EXPECT_EQ(lines, (std::vector<std::string>{"Invalid Animation"}));

  // The type by the list that holds the animation.
  TKesObjRef character = db.Make(table::Characters, u"hero");
  TKesObjRef outfit = db.Make(table::Outfits, u"coat", character, CharacterOutfits);
  TKesObjRef talk = MakeAnimation(u"talk", 1, 100, 0, outfit, OutfitTalkAnimations);
  TKesObjRef stand = MakeAnimation(u"stand", 1, 100, 0, outfit, OutfitStandingAnimations);
  AddAnimation(talk, kNoEntity, false, 100.0f, -1);
  lines.clear();
  // Index 1 is the talk animation, added after the torch. A description is six lines, starting
  // with the header.
  DescribeRunningAnimation(1, lines);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "Sprite-index: 1/1, endless loop");
  EXPECT_EQ(lines[4], "Animation type: talk animation");
  // The search goes through the character's outfits and needs no running animation, as this one
  // was never started. Names are compared with their case, so "Torch" finds nothing further down.
  EXPECT_TRUE(FindLinkedObjectByName(character, TString(u"stand")).Equals(stand));
  EXPECT_TRUE(FindLinkedObjectByName(character, TString(u"walk")).IsNull());
  EXPECT_TRUE(FindLinkedObjectByNames(scene, TString(u"door"), TString(u"torch")).Equals(data));
  EXPECT_TRUE(FindSceneAnimationByName(scene, TString(u"torch")).Equals(data));
  EXPECT_TRUE(FindSceneAnimationByName(scene, TString(u"Torch")).IsNull());
}

}  // namespace
}  // namespace animtest

namespace animtest {
namespace {

// Both messages depend on the animation bit, and other bits set beside it change nothing. The
// capture is opened inside the loop, so each case counts its own lines.
TEST_F(AnimationTest, TraceLinesFollowBitZeroOfTheConsoleFlags) {
  const struct {
    int32_t flags;
    int added;
    int noFrames;
  } cases[] = {{0, 0, 0}, {kTraceActions, 0, 0}, {kTraceAnimations, 1, 1}, {kTraceAnimations | kTraceActions, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    SetConsoleTraceFlags(c.flags);
    TLogCapture capture;
    TKesObjRef data = MakeAnimation(u"torch", 2, 100, 0);
    AddAnimation(data, kNoEntity, false, 100.0f, -1);
    AddAnimation(MakeAnimation(u"none", 0, 100, 0), kNoEntity, false, 100.0f, -1);
    EXPECT_EQ(capture.Count("Animation added: \"torch\""), c.added);
    EXPECT_EQ(capture.Count("Animation has no frames: \"none\""), c.noFrames);
    DeleteAllAnimations();
  }
}

}  // namespace
}  // namespace animtest
