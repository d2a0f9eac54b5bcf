// The engine-object natives and their safe forms: KesObjPtr after the
// object is gone, listeners kept by a reference, the attached behaviour
// replaced, the Kes lists, delayed calls, list removal, Refcount, enum
// members and sprite.SetPath.
#include "bridge_fixture.h"
#include "effects/tweens/field_tween.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"
#include "tavro/compiler/code_natives.h"

namespace tavro_bridge_test {
namespace engine_natives_test {

namespace tbl = schema::table;

// A counted object standing for a function object (its call entry in
// slot 1, its target in the first word after the header) or a behaviour.
struct FakeCallable {
  // The header has to stay the first member: the runtime is handed the object's word and reads a
  // Struct there, while Destroy and Call cast the same word back to FakeCallable.
  Struct header;
  TavroWord target = 0;
  // Both pointers aim at locals of the test, so those locals must outlive the last reference. A
  // null destroyed is allowed and means nobody watches this object's end; calls is used without a
  // check.
  int32_t* calls = nullptr;
  bool* destroyed = nullptr;

  // Reached through slot 0 of the table. It only raises the flag and does not free the memory
  // itself.
  static TavroWord Destroy(TavroWord object, TavroWord) {
    auto* self = reinterpret_cast<FakeCallable*>(object);
    if (self->destroyed != nullptr) *self->destroyed = true;
    return 0;
  }
  static TavroWord Call(TavroWord object) {
    ++*reinterpret_cast<FakeCallable*>(object)->calls;
    return 0;
  }
  // Function statics give the two locators fixed, different addresses, and the address is all that
  // tells the classes apart here.
  static TavroObjectLocator& Locator(int which) {
    static TavroObjectLocator l[2];
    return l[which];
  }
  // Two "classes": the word before the table tells them apart.
  static const TavroWord* Table(int which) {
    // Each row holds the locator, then Destroy, then Call.
    static const TavroWord t[2][3] = {{reinterpret_cast<TavroWord>(&Locator(0)), reinterpret_cast<TavroWord>(&Destroy),
                                       reinterpret_cast<TavroWord>(&Call)},
                                      {reinterpret_cast<TavroWord>(&Locator(1)), reinterpret_cast<TavroWord>(&Destroy),
                                       reinterpret_cast<TavroWord>(&Call)}};
    // Stepping over the first word makes Destroy slot 0 and Call slot 1, with the locator at slot
    // -1. Returning the row itself would put the locator where the destroy entry is looked for.
    return t[which] + 1;
  }
  // Returns an object with one strong reference that belongs to the caller, who gives it back with
  // DerefObject. No constructor runs on the allocated memory, so the member initialisers do
  // nothing and each field has to be set here.
  static TavroWord Make(int32_t& calls, bool* destroyed = nullptr, int which = 0, TavroWord target = 0) {
    auto* self = static_cast<FakeCallable*>(AllocateObjectMemory(sizeof(FakeCallable)));
    self->header.vtable = Table(which);
    self->header.refWord = 1;
    self->target = target;
    self->calls = &calls;
    self->destroyed = destroyed;
    return reinterpret_cast<TavroWord>(self);
  }
};

// The reference word also carries the weak count above the strong one, so it is masked before a
// test compares it.
uint32_t Strong(TavroWord object) { return ReferenceWordOf(object) & kStrongMask; }

TEST_F(BridgeTest, AKeptPointerFindsNothingOnceTheObjectIsDeleted) {
  TKesObjRef hero = First(tbl::Characters);
  ASSERT_FALSE(hero.IsNull());
  // The pointer is a plain 32-bit number, so holding it does not keep the object alive.
  const uint32_t pointer = KesObjPtrOf(hero.Get());
  {
    // The scope ends before the deletion, so no Held made from the living object is left when it
    // goes.
    Held found(KesObjPtrGetObj(pointer));
    EXPECT_TRUE(found.as<KesObj>()->handle.Equals(hero));
    EXPECT_EQ(found.as<Struct>()->vtable, TableClassVtable(tbl::Characters));
  }
  TKesObjRef doomed = hero;
  // The copy in doomed was taken first; letting hero go leaves doomed as the test's one handle to
  // the object it deletes.
  hero.Release();
  doomed.DeleteObject();
  Held gone(KesObjPtrGetObj(pointer));
  // A failed lookup still gives an object back. What marks the loss is its null handle and the id
  // -1, so a caller has to test those and not the returned pointer.
  ASSERT_NE(gone.as<KesObj>(), nullptr);
  EXPECT_TRUE(gone.as<KesObj>()->handle.IsNull());
  EXPECT_EQ(KesObjId(gone.as<KesObj>()), -1);
  // A null pointer value, the all-ones identity: the game's class, no object.
  Held none(KesObjPtrGetObj(0xFFFFFFFFu));
  EXPECT_TRUE(none.as<KesObj>()->handle.IsNull());
  EXPECT_EQ(none.as<Struct>()->vtable, TableClassVtable(-1));
}

TEST_F(BridgeTest, AListenerTheScriptDroppedLivesUntilItIsRemoved) {
  const int32_t field = GetXMLNameId(u"GameFadeDelay");
  ASSERT_GE(field, 0);
  Held game(KesGetGame());
  std::vector<Heard> heard;
  bool destroyed = false;
  const TavroWord listener = FakeListener::Make(heard, &destroyed);
  KesObjAddListener(game.as<KesObj>(), listener);
  // Added again: still one registration and one reference for it.
  KesObjAddListener(game.as<KesObj>(), listener);
  EXPECT_EQ(ListenerRegistrationCount(), 1);
  // One reference comes from Make and one from the registration; a second counted registration
  // would make it 3.
  EXPECT_EQ(Strong(listener), 2u);
  DerefObject(listener);  // the script lets go
  EXPECT_FALSE(destroyed);
  kes_set::Int(game.as<KesObj>(), field, 750);
  // One change is heard once, although the listener was added twice.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].field, field);
  // The pointer names the game object by its identity.
  Held named(KesObjPtrGetObj(heard[0].pointer));
  EXPECT_TRUE(KesObjEq(named.as<KesObj>(), game.as<KesObj>()));
  // The script's reference is already gone, so the registration holds the last one and removing it
  // destroys the listener at once.
  KesObjRemoveListener(game.as<KesObj>(), listener);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(ListenerRegistrationCount(), 0);
  // 800 differs from the 750 set before, so the silence cannot be put down to an unchanged value.
  kes_set::Int(game.as<KesObj>(), field, 800);
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(BridgeTest, DeletionAndUnloadingReleaseListeners) {
  TKesObjRef hero = First(tbl::Characters);
  Held wrapper(CreateKesObj(hero));
  std::vector<Heard> heard;
  bool firstGone = false, secondGone = false;
  const TavroWord first = FakeListener::Make(heard, &firstGone);
  KesObjAddListener(wrapper.as<KesObj>(), first);
  // From here the registration is the sole owner, so the flag can rise only when the registration
  // is given up.
  DerefObject(first);
  TKesObjRef doomed = hero;
  hero.Release();
  doomed.DeleteObject();
  // The flag is read after both the deletion and the sweep, so this test does not tell which of
  // the two lets the listener go.
  SweepListeners();
  EXPECT_TRUE(firstGone);
  EXPECT_EQ(ListenerRegistrationCount(), 0);

  Held game(KesGetGame());
  const TavroWord second = FakeListener::Make(heard, &secondGone);
  KesObjAddListener(game.as<KesObj>(), second);
  DerefObject(second);
  // The test still holds the game wrapper here, so the listener goes because of the unloading and
  // not because its object went away.
  ReleaseBridge();
  EXPECT_TRUE(secondGone);
}

TEST_F(BridgeTest, ASecondAttachedBehaviourReleasesTheFirst) {
  int32_t calls = 0;
  bool firstGone = false, secondGone = false;
  const TavroWord first = FakeCallable::Make(calls, &firstGone);
  const TavroWord second = FakeCallable::Make(calls, &secondGone);
  Held game(KesGetGame());
  GameAttachBehaviour(game.as<KesObj>(), first);
  DerefObject(first);
  // Attaching took a reference of its own, which keeps the first behaviour alive after the test's
  // was dropped.
  EXPECT_FALSE(firstGone);
  GameAttachBehaviour(game.as<KesObj>(), second);
  DerefObject(second);
  EXPECT_TRUE(firstGone);
  EXPECT_FALSE(secondGone);
  // The slot's reference is the only one left to the second behaviour, so this word is valid just
  // until the release below.
  EXPECT_EQ(AttachedGameBehaviour(), second);
  ReleaseEngineHeldScripts();
  EXPECT_TRUE(secondGone);
}

TEST_F(BridgeTest, MainLoopIsOneListNeverCalledAndSaysSoOnce) {
  HandlerList* seen = nullptr;
  for (int i = 0; i < 1000; ++i) {
    HandlerList* value = nullptr;
    // The native writes the list pointer into the variable whose address it receives; there is no
    // return value to read.
    KesMainLoop(reinterpret_cast<TavroWord>(&value));
    if (i == 0) seen = value;
    ASSERT_EQ(value, seen);
  }
  HandlerList* ii = nullptr;
  KesIIEvent(reinterpret_cast<TavroWord>(&ii));
  // The other event has a list of its own, so handlers added to one do not show up in the other.
  EXPECT_NE(ii, seen);
  ASSERT_NE(seen, nullptr);
  EXPECT_TRUE(seen->items.empty());
  int32_t calls = 0;
  bool gone = false;
  const TavroWord handler = FakeCallable::Make(calls, &gone);
  // The capture starts after the thousand reads above, so the single line counted below comes from
  // the two additions.
  TLogCapture log(kLogWarning);
  HandlerListAddAssign(reinterpret_cast<TavroWord>(&seen), handler);
  HandlerListAddAssign(reinterpret_cast<TavroWord>(&seen), handler);
  EXPECT_EQ(log.lines.size(), 1u) << log.Joined();
  DerefObject(handler);
  EXPECT_EQ(calls, 0);
  // Unloading frees the list and its handlers.
  ReleaseEngineHeldScripts();
  ReleaseBridge();
  EXPECT_TRUE(gone);
  // The address in seen is dead after the release, so the list is asked for again through a new
  // variable.
  HandlerList* fresh = nullptr;
  KesMainLoop(reinterpret_cast<TavroWord>(&fresh));
  EXPECT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->items.empty());
}

TEST_F(BridgeTest, ADelayedCallWaitsForItsTimeOfFrames) {
  int32_t calls = 0;
  bool gone = false;
  const TavroWord callback = FakeCallable::Make(calls, &gone);
  KesSetDelay(0.5f, callback);
  DerefObject(callback);
  EXPECT_FALSE(gone);
  for (int frame = 0; frame < 24; ++frame) RunDelayedCalls(0.02f);  // 480 ms
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(PendingDelayedCalls(), 1);
  // The 25th frame brings the total from 480 to 500 ms. The call runs once, and the last reference
  // to the callback is dropped with it.
  RunDelayedCalls(0.02f);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(gone);
  RunDelayedCalls(1.0f);
  EXPECT_EQ(calls, 1);
  // Still waiting at unloading: released, never called.
  int32_t late = 0;
  bool lateGone = false;
  const TavroWord waiting = FakeCallable::Make(late, &lateGone);
  KesSetDelay(10.0f, waiting);
  DerefObject(waiting);
  ReleaseBridge();
  EXPECT_TRUE(lateGone);
  EXPECT_EQ(late, 0);
  EXPECT_EQ(PendingDelayedCalls(), 0);
}

TEST_F(BridgeTest, RemovingAHandlerRemovesEveryCopyAndItsTwins) {
  int32_t calls = 0;
  bool gone = false;
  const TavroWord h = FakeCallable::Make(calls, &gone, 0, 42);
  const TavroWord twin = FakeCallable::Make(calls, nullptr, 0, 42);  // same class, same target
  const TavroWord otherTarget = FakeCallable::Make(calls, nullptr, 0, 7);
  const TavroWord otherClass = FakeCallable::Make(calls, nullptr, 1, 42);
  HandlerList* list = nullptr;
  const TavroWord variable = reinterpret_cast<TavroWord>(&list);
  // All four objects share one counter, and h goes in twice with another handler between, so the
  // removal has to search past its first match.
  for (TavroWord x : {h, otherTarget, h, twin, otherClass}) HandlerListAddAssign(variable, x);
  // Make's reference plus one for each of the two list entries.
  EXPECT_EQ(Strong(h), 3u);
  // A match needs the same class and the same target, so both entries of h and the twin go, while
  // target 7 and class 1 stay in their order.
  HandlerListSubAssign(variable, h);
  EXPECT_EQ(list->items, (std::vector<TavroWord>{otherTarget, otherClass}));
  EXPECT_EQ(Strong(h), 1u);
  EXPECT_EQ(Strong(twin), 1u);
  HandlerListSubAssign(variable, h);  // the second removal finds nothing
  EXPECT_EQ(list->items.size(), 2u);
  EXPECT_EQ(Strong(h), 1u);
  // Two handlers remain, so the shared counter goes from 0 to 2.
  EventHandlerCall(variable);
  EXPECT_EQ(calls, 2);

  // Hook lists: identity only.
  HandlerList* hooks = &TextTextHooks();
  const TavroWord hooksWord = reinterpret_cast<TavroWord>(&hooks);
  AppendHandler(TextTextHooks(), h);
  AppendHandler(TextTextHooks(), twin);
  // Unlike HandlerListSubAssign above, the twin with equal class and target stays.
  HookListSubAssign(hooksWord, h);
  EXPECT_EQ(TextTextHooks().items, (std::vector<TavroWord>{twin}));
  EXPECT_EQ(Strong(h), 1u);
  // Only h carries a flag. Its list and hook entries are gone by now, so Make's reference is its
  // last.
  for (TavroWord x : {h, twin, otherTarget, otherClass}) DerefObject(x);
  EXPECT_TRUE(gone);
}

TEST_F(BridgeTest, SmallNatives) {
  Held game(KesGetGame());
  EXPECT_EQ(ObjectRefcount(game.word), 1);
  IncrefObject(game.word);
  IncrefWeakObject(game.word);
  // The weak count starts at bit 16: one weak reference gives 0x10000 and two strong ones give 2.
  EXPECT_EQ(ObjectRefcount(game.word), 0x10002);
  // Each increment is undone, so the wrapper is back at one reference before Held lets go of it.
  DerefWeakObject(game.word);
  DerefObject(game.word);

  EXPECT_TRUE(EnumEq(9, 9));
  EXPECT_FALSE(EnumNeq(9, 9));
  EXPECT_TRUE(EnumNeq(9, 10));
  EXPECT_EQ(EnumToString(-3), "-3");
  // IndexString is the compiler's lookup, exact in case.
  EnumDef ease{"Ease", {{"CubicIn", 9}, {"CubicOut", 10}}, {}};
  const std::string exact = "CubicIn", otherCase = "cubicin";
  EXPECT_EQ(
      static_cast<int32_t>(EnumValueByName(reinterpret_cast<TavroWord>(&exact), reinterpret_cast<TavroWord>(&ease))),
      9);
  EXPECT_EQ(static_cast<int32_t>(
                EnumValueByName(reinterpret_cast<TavroWord>(&otherCase), reinterpret_cast<TavroWord>(&ease))),
            -1);

  TSprite s;
  SpriteSetPath(s, "pics/lamp.png");
  EXPECT_STREQ(s.GetPath().c_str(), "pics/lamp.png");

  // The To overloads hand their tween of the receiver's field to the sink.
  struct Sink : IFieldTweenSink {
    // The tween arrives by reference, so it is copied to be looked at after the native has
    // returned.
    std::vector<TFieldTween> started;
    void AddFieldTween(const TFieldTween& t) override { started.push_back(t); }
  } sink;
  SetFieldTweenSink(&sink);
  const int32_t fade = GetXMLNameId(u"GameFadeDelay");
  const int32_t position = GetXMLNameId(u"GameVideoSubtitlePosition");
  KesObjToIntNative(game.as<KesObj>(), fade, 900, 0.5f, 9);
  KesObjToPointNative(game.as<KesObj>(), position, TPoint(10, 20), 0.5f, 9);
  // The sink is a local, so it is taken away before the ASSERT below, which can leave the test
  // early with the pointer still set.
  SetFieldTweenSink(nullptr);
  ASSERT_EQ(sink.started.size(), 2u);
  EXPECT_EQ(sink.started[0].Field(), fade);
  EXPECT_TRUE(sink.started[0].Object().Equals(game.as<KesObj>()->handle));
  EXPECT_EQ(sink.started[1].Field(), position);
}

}  // namespace engine_natives_test
}  // namespace tavro_bridge_test
