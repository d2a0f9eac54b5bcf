// Behaviours end to end: a script class overriding one hook of
// GameBehaviour, raised by the engine through the host and by scripts
// through the forwarding natives; a failing hook; the mouse record; and the
// handler lists with handlers that change their own list.
#include <gtest/gtest.h>

#include <vector>

#include "support/log_capture.h"
#include "tavro/compiler/class_records.h"
#include "tavro/containers/struct_header.h"
#include "tavro/runtime/core/behaviours.h"
#include "tavro/runtime/core/object_counts.h"
#include "tavro/runtime/tavro_runtime_fixture.h"

namespace behaviours_test {

namespace {

using namespace tavro_runtime_test;

// Stands for a native that fails partway. There is no return statement because ScriptFail does not
// come back; its message later appears in the log as "fail: boom".
TavroWord FailNative() { ScriptFail("boom"); }

// Three script classes each override one hook, and a fourth, P, makes them and holds the static
// through which they report. A test raises a hook and then reads that static to see whether the
// script ran and with what values.
class Behaviours : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // Four 4-byte ints at offsets 0, 4, 8 and 12 fill the 16 bytes. The class must exist before
    // the behaviour class below, whose mouse hook names it as a parameter type.
    ClassDef* mouse = builtins.AddValueClass(
        "MouseEvent", 16,
        {{"Type", TypeKind::Int, 0}, {"X", TypeKind::Int, 4}, {"Y", TypeKind::Int, 8}, {"Button", TypeKind::Int, 12}});
    (void)mouse;
    BehaviourParameterTypes types;
    types.mouseEvent = ClassType("MouseEvent");
    builtins.AddBuiltinClass(NewBehaviourClass(BehaviourKind::kGame, types));
    // Declared as returning int so that the crashing script can use it as the initial value of a
    // local.
    AddNative("Fail", reinterpret_cast<TavroWord>(&FailNative), kInt, {});

    // Builds the assignment to P.seen that the hooks report through. The class name passed first
    // is ignored and merely labels the call.
    auto record = [](const std::string&, INode* value) { return Assign(Member(Var("P"), "seen"), value); };
    ClassDef* mover = Class("Mover", {"GameBehaviour"});
    FunctionDef* update =
        Method("Update", "Mover", kVoid, {Param("delta", kInt)}, Block({record("Mover", Var("delta"))}));
    // Marks the method as replacing the inherited hook, not as a new one beside it. The flag is
    // set before the class is loaded.
    update->isOverride = 1;
    mover->functions = {update};

    ClassDef* crasher = Class("Crasher", {"GameBehaviour"});
    FunctionDef* crash =
        Method("Update", "Crasher", kVoid, {Param("delta", kInt)}, Block({Let("x", kInt, Static("Host", "Fail"))}));
    crash->isOverride = 1;
    crasher->functions = {crash};

    ClassDef* clicker = Class("Clicker", {"GameBehaviour"});
    // Packs the whole record into one int: type * 1000000 + x * 1000 + y * 10 + button. The digits
    // stay apart while x is below 1000, y below 100 and the button below 10, so a swapped or
    // misplaced field changes the sum.
    FunctionDef* click = Method("MouseEvent", "Clicker", kVoid, {Param("e", ClassType("MouseEvent"))},
                                Block({record("Clicker", Op(Op(Op(Op(Member(Var("e"), "Type"), "Mul", Int(1000000)),
                                                                  "Add", Op(Member(Var("e"), "X"), "Mul", Int(1000))),
                                                               "Add", Op(Member(Var("e"), "Y"), "Mul", Int(10))),
                                                            "Add", Member(Var("e"), "Button")))}));
    click->isOverride = 1;
    clicker->functions = {click};

    ClassDef* p = Class("P");
    // Starts at -1, which none of the values raised by these tests produces, so an untouched
    // static can be told from a hook that ran.
    p->fields = {Field("seen", &kInt, Int(-1), true)};
    const bpType gb = ClassType("GameBehaviour");
    // The Make functions pass a null game and return the new object as its base type. Drive calls
    // both hooks through that base type: Update is overridden in Mover, Awake is not, so one call
    // must reach the script and the other the native default.
    p->functions = {
        StaticFunction("MakeMover", gb, {},
                       Block({Let("g", ClassType("Game"), Null()), Let("b", gb, New(ClassType("Mover"), {Var("g")})),
                              Return(Var("b"))})),
        StaticFunction("MakeCrasher", gb, {},
                       Block({Let("g", ClassType("Game"), Null()), Let("b", gb, New(ClassType("Crasher"), {Var("g")})),
                              Return(Var("b"))})),
        StaticFunction("MakeClicker", gb, {},
                       Block({Let("g", ClassType("Game"), Null()), Let("b", gb, New(ClassType("Clicker"), {Var("g")})),
                              Return(Var("b"))})),
        StaticFunction("Drive", kInt, {Param("b", gb), Param("d", kInt)},
                       Block({Call(Member(Var("b"), "Update"), {Var("d")}), Call(Member(Var("b"), "Awake"), {}),
                              Return(Var("seen"))})),
    };
    Load({mover, crasher, clicker, p});
  }
  // Reads the first static slot, which is right because seen is P's one static field. Another
  // static declared before it would move it.
  static int32_t Seen() { return static_cast<int32_t>(ScriptClassTable().Lookup("P")->staticData[0]); }
  // The object comes back with a reference that the test owns and must release or hand on. A zero
  // result fails the test but is still returned.
  TavroWord Make(const char* name) {
    const TavroWord b = CallScriptFunction(Code("P", name), {});
    EXPECT_NE(b, 0u) << name;
    return b;
  }
};

TEST_F(Behaviours, OverridingOnlyUpdateReachesTheDefaultAwakeAndTheScriptUpdate) {
  const TavroWord mover = Make("MakeMover");
  TavroScriptHost& host = TavroHost();
  TLogCapture log(kLogWarning);
  host.CallAwake(mover);  // the native default: nothing happens, nothing fails
  EXPECT_EQ(Seen(), -1);
  // Hook number 3 arrives in the script's Update with 25 as its delta.
  host.CallBehaviourHook(mover, 3, 25);
  EXPECT_EQ(Seen(), 25);
  // A script calling Update on a GameBehaviour value reaches the override.
  EXPECT_EQ(static_cast<int32_t>(CallScriptFunction(Code("P", "Drive"), {mover, 31})), 31);
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  StructDeref(mover);
}

// The crasher is called first on purpose: that the mover still records 40 shows that the failure
// ended with its own call.
TEST_F(Behaviours, AFailingUpdateLogsItsTraceAndTheNextBehaviourRuns) {
  const std::vector<TavroWord> behaviours = {Make("MakeCrasher"), Make("MakeMover")};
  TLogCapture log(kLogWarning);
  for (TavroWord b : behaviours) TavroHost().CallBehaviourHook(b, 3, 40);
  EXPECT_EQ(Seen(), 40);
  // Two lines are expected, the message and a single trace frame, since the failing hook was
  // entered straight from the host.
  ASSERT_EQ(log.lines.size(), 2u) << log.Joined();
  EXPECT_EQ(log.lines[0], "fail: boom");
  // Just the start of the line is compared, because the offset after 0x depends on the generated
  // code.
  EXPECT_EQ(log.lines[1].rfind("Crasher::Update+0x", 0), 0u) << log.lines[1];
  for (TavroWord b : behaviours) StructDeref(b);
}

TEST_F(Behaviours, TheMouseRecordCarriesTypePositionAndButton) {
  const TavroWord clicker = Make("MakeClicker");
  EXPECT_TRUE(TavroHost().CallBehaviourMouseRecord(clicker, 3, TPoint(12, 34), 1));
  // For type 3 at (12, 34) with button 1 the packed value is 3012341.
  EXPECT_EQ(Seen(), 3000000 + 12000 + 340 + 1);
  // This form takes no button, and the sum 5060 shows that the script finds 0 in that field as
  // well as in the type.
  EXPECT_TRUE(TavroHost().CallBehaviourMouseEvent(clicker, 0, TPoint(5, 6)));
  EXPECT_EQ(Seen(), 5000 + 60);
  // A null behaviour is refused with false and does not crash.
  EXPECT_FALSE(TavroHost().CallBehaviourMouseRecord(0, 3, TPoint(1, 1), 0));
  StructDeref(clicker);
}

TEST_F(Behaviours, TheHostFindsAndCallsAConstructorWithItsParameters) {
  TCompiledScriptHost::TConstructor constructor;
  EXPECT_FALSE(TavroHost().FindConstructor("NoSuchClass", constructor));
  ASSERT_TRUE(TavroHost().FindConstructor("Mover", constructor));
  // Scripts write New with the game alone, yet the constructor lists two parameters with the game
  // second. CallConstructor is given a word for both.
  ASSERT_EQ(constructor.parameters.size(), 2u);
  EXPECT_EQ(constructor.parameters[1].name, "game");
  const TavroWord mover = TavroHost().CallConstructor(constructor, {0, 0});
  ASSERT_NE(mover, 0u);
  // A new object starts with one reference. This test has no StructDeref because AddGameBehaviour
  // below takes that reference over.
  EXPECT_EQ(ReferenceWordOf(mover), 1u);
  TavroHost().CallBehaviourHook(mover, 3, 8);
  EXPECT_EQ(Seen(), 8);
  TavroHost().AddGameBehaviour(mover);  // kept, released with the scripts
}

// A behaviour component's class must be a behaviour of the component's kind.
TEST_F(Behaviours, ABehaviourClassIsFoundOnlyWhenItDerivesFromTheBehaviourOfItsKind) {
  // Mover appears twice, so one class is accepted for one kind and refused for the other.
  // GameBehaviour itself is refused as not compiled: it is a built-in class, although it is of the
  // right kind.
  struct TRow {
    const char* name;
    bool objectBehaviour;
    const char* refusal;  // null when found
  } const rows[] = {
      {"Mover", false, nullptr},
      {"NoSuchClass", false, "no compiled class of that name"},
      {"P", false, "the class is not derived from GameBehaviour"},
      {"GameBehaviour", false, "no compiled class of that name"},
      {"Mover", true, "the class is not derived from ObjectBehaviour"},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(std::string(r.name) + (r.objectBehaviour ? " as an object behaviour" : ""));
    TCompiledScriptHost::TConstructor constructor;
    std::string refusal;
    EXPECT_EQ(TavroHost().FindBehaviourConstructor(r.name, r.objectBehaviour, constructor, refusal),
              r.refusal == nullptr);
    // Success must leave the refusal text empty, so a caller can show it without looking at the
    // result first.
    EXPECT_EQ(refusal, r.refusal == nullptr ? "" : r.refusal);
    if (r.refusal == nullptr) {
      EXPECT_EQ(constructor.parameters.size(), 2u);
    }
  }
}

// Native function objects for the handler lists: the vtable's entry 1 is
// the call, entry 0 the destructor; each object counts its calls.
struct Handler {
  Struct header;
  int32_t calls = 0;
  int32_t kind = 0;    // 0 plain, 1 removes itself, 2 adds a plain handler
  TavroWord last = 0;  // the first argument word
  TavroWord second = 0;
};

// The natives below receive nothing but words, so what they share with the tests sits in globals
// that a test resets before using them. gMade keeps plain pointers without holding references, so
// an entry may be read only while something else keeps its handler alive.
int gDestroyed = 0;
HandlerList* gList = nullptr;
std::vector<Handler*> gMade;

TavroWord DestroyHandler(TavroWord, TavroWord) {
  ++gDestroyed;
  return 0;
}
// Declared early because the vtable needs its address, while its body calls NewHandler, which
// needs the vtable.
TavroWord CallHandler(TavroWord self, TavroWord a, TavroWord b);

// Objects point at the second word, so the locator lies just before entry 0, the destructor is
// entry 0 and the call is entry 1. The first word points into this same object, which is why one
// constant instance serves all handlers.
struct HandlerVtable {
  TavroObjectLocator locator;
  TavroWord words[3];
  HandlerVtable()
      : words{reinterpret_cast<TavroWord>(&locator), reinterpret_cast<TavroWord>(&DestroyHandler),
              reinterpret_cast<TavroWord>(&CallHandler)} {}
};
const HandlerVtable kHandlerVtable;

TavroWord NewHandler(int32_t kind) {
  auto* h = static_cast<Handler*>(AllocateObjectMemory(sizeof(Handler)));
  h->header.vtable = kHandlerVtable.words + 1;
  // The one reference belongs to the caller. After adding the handler to a list, which takes its
  // own, the caller must release this one.
  h->header.refWord = 1;
  h->kind = kind;
  gMade.push_back(h);
  return reinterpret_cast<TavroWord>(h);
}

TavroWord CallHandler(TavroWord self, TavroWord a, TavroWord b) {
  auto* h = reinterpret_cast<Handler*>(self);
  if (h->kind == 1) {
    // Removes itself: the list held its only reference.
    auto& items = gList->items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == self) {
        // The word is erased before the reference is released, so the list never holds a handler
        // that may be gone. The loop ends at once, since the erasure has shifted the remaining
        // entries.
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        StructDeref(self);
        break;
      }
  } else if (h->kind == 2) {
    const TavroWord added = NewHandler(0);
    // The list takes its own reference, so the one from NewHandler is released right after.
    AppendHandler(*gList, added);
    StructDeref(added);
  }
  ++h->calls;  // after the removal: ASan sees a freed handler here
  h->last = a;
  h->second = b;
  return 0;
}

TEST_F(Behaviours, HandlerListsCallWhatWasThereWhenTheCallStarted) {
  gDestroyed = 0;
  gMade.clear();
  TavroWord value = 0;  // an EventHandler variable: no list yet
  // A variable without a list and, on the next line, a null variable address must both be accepted
  // and call nothing.
  EventHandlerCall(reinterpret_cast<TavroWord>(&value));
  IIEventHandlerCall(0, 1, 2);
  // The order fixes the indices used later: the self-remover is gMade[0], the adder gMade[1] and
  // the plain handler gMade[2]. The removal thus happens ahead of two handlers that must still be
  // called once each.
  for (int32_t kind : {1, 2, 0}) {
    const TavroWord h = NewHandler(kind);
    HandlerListAddAssign(reinterpret_cast<TavroWord>(&value), h);
    StructDeref(h);  // the list holds the only reference
  }
  // The first addition created the list, and the variable's word is now its address.
  gList = reinterpret_cast<HandlerList*>(value);
  ASSERT_NE(gList, nullptr);
  TavroWord copy = 0;
  HandlerListCopy(reinterpret_cast<TavroWord>(&copy), reinterpret_cast<TavroWord>(&value));
  EXPECT_EQ(copy, value);  // copies share the list

  IIEventHandlerCall(reinterpret_cast<TavroWord>(&value), 30, 12);
  EXPECT_EQ(gDestroyed, 1);  // the self-remover, once the call let it go
  // Three handlers from the loop and one made by the adder during the call. Entry 0 has been
  // destroyed by now and must not be read.
  ASSERT_EQ(gMade.size(), 4u);
  Handler* adder = gMade[1];
  Handler* plain = gMade[2];
  Handler* added = gMade[3];
  EXPECT_EQ(adder->calls, 1);
  EXPECT_EQ(plain->calls, 1);
  EXPECT_EQ(plain->last, 30u);
  EXPECT_EQ(plain->second, 12u);
  EXPECT_EQ(added->calls, 0);  // added during the call: from the next one on

  IEventHandlerCall(reinterpret_cast<TavroWord>(&copy), 5);  // through the copy: the same list
  EXPECT_EQ(adder->calls, 2);
  EXPECT_EQ(plain->calls, 2);
  EXPECT_EQ(added->calls, 1);
  EXPECT_EQ(added->last, 5u);
  // The first call left adder, plain and added; the adder then ran again and appended one more.
  EXPECT_EQ(gList->items.size(), 4u);  // adder, plain, added, and the second call's addition

  HandlerListDestroy(reinterpret_cast<TavroWord>(&value));  // leaves the list
  EXPECT_EQ(gList->items.size(), 4u);
  ReleaseEngineHeldScripts();
  // The self-remover went during the first call, and the release lets go of the four handlers
  // still in the list: 1 + 4 = 5.
  EXPECT_EQ(gDestroyed, 5);
}

TEST_F(Behaviours, TextHooksAndTheAttachedBehaviourAreHeldUntilReleased) {
  gDestroyed = 0;
  gMade.clear();
  TavroWord list = 0;
  // The list's address is written into the variable passed, and it is the engine's own list, not a
  // copy. The second lookup overwrites the first, so the handler added below joins the render
  // hooks.
  GameTextTextHookList(0, reinterpret_cast<TavroWord>(&list));
  EXPECT_EQ(list, reinterpret_cast<TavroWord>(&TextTextHooks()));
  GameTextRenderHookList(0, reinterpret_cast<TavroWord>(&list));
  EXPECT_EQ(list, reinterpret_cast<TavroWord>(&TextRenderHooks()));
  const TavroWord hook = NewHandler(0);
  HandlerListAddAssign(reinterpret_cast<TavroWord>(&list), hook);
  StructDeref(hook);
  const TavroWord first = NewHandler(0);
  const TavroWord second = NewHandler(0);
  AttachGameBehaviour(first);
  // Attaching takes a reference and drops the one held on the previous behaviour. The test's own
  // references go next, which destroys the first handler and leaves the second alive through the
  // attachment.
  AttachGameBehaviour(second);  // the first is let go
  StructDeref(first);
  StructDeref(second);
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(AttachedGameBehaviour(), second);
  ReleaseEngineHeldScripts();
  // The first handler is already counted; the release adds the render hook and the attached second
  // handler.
  EXPECT_EQ(gDestroyed, 3);
  EXPECT_EQ(AttachedGameBehaviour(), 0u);
  EXPECT_TRUE(TextRenderHooks().items.empty());
}

}  // namespace

}  // namespace behaviours_test
