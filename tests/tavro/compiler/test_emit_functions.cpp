// Function code as intermediate lists: the parameter prologue, default
// values, the code added to special members and the box destructor.
#include <cstring>
#include <functional>

#include "foundation/log.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/support/check_fixture.h"
#include "tavro/support/ir_listing.h"
#include "tavro/support/test_runtime.h"

namespace emit_functions_test {

using namespace tavro_test;

namespace {

// Rows and destinations below keep pointers to these types, so they are given static storage.
const bpType kInt(TypeKind::Int);
const bpType kFloat(TypeKind::Float);
const bpType kDouble(TypeKind::Double);
const bpType kString(TypeKind::String);
const bpType kVoid(TypeKind::Void);

// Prints the word as signed, so a word with its top bit set comes out negative.
std::string W(TavroWord w) { return std::to_string(static_cast<int64_t>(w)); }
template <class F>
std::string A(F f) {
  return W(reinterpret_cast<TavroWord>(f));
}

TEST(FunctionCode, BindParameters) {
  const bpType refInt = [] {
    // Built in a lambda so that the flag can be set and the result still be const. The flag
    // changes how the int travels: its row expects an 8-byte store where a plain int has a 4-byte
    // one.
    bpType t(TypeKind::Int);
    t.isRef = 1;
    return t;
  }();
  // The first operand is the slot, counted up in binding order. Declared parameters start at
  // offset 8, or at 12 when a wide result adds its address, and an int advances the offset by 4:
  // {int, string} gives 8 and then 12.
  const struct {
    const char* name;
    std::vector<bpType> params;
    bpType returns;
    // When this is set, the receiver is already the first entry of params; BindParameters is not
    // expected to add one.
    bool hasThis;
    std::string expected;
    bool wide;
  } rows[] = {
      {"static: a 4-byte and a word parameter",
       {kInt, kString},
       kInt,
       false,
       "oStoreParam4 0 8\noStoreParam8 1 12\n",
       false},
      {"static with a wide result: the result address first",
       {kInt},
       kString,
       false,
       "oStoreParam8 0 0\noStoreParam4 1 12\n",
       true},
      {"member with a wide result: receiver, result address, parameters",
       {ClassT("C"), kInt},
       kDouble,
       true,
       "oStoreParam8 0 1\noStoreParam8 1 4\noStoreParam4 2 12\n",
       true},
      {"member with only its receiver", {ClassT("C")}, kVoid, true, "oStoreParam8 0 1\n", false},
      {"a ref int travels as an address", {refInt}, kVoid, false, "oStoreParam8 0 8\n", false},
      {"a float parameter in 32 bits", {kFloat}, kVoid, false, "oStoreParam4 0 8\n", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    std::vector<bpParam*> params;
    // BindParameters takes pointers, so the test allocates the parameters itself and deletes them
    // at the end of the row.
    for (const bpType& t : r.params) params.push_back(new bpParam("p", t));
    BindParameters(g, params, r.returns, r.hasThis);
    EXPECT_EQ(IrListing(g.code), r.expected);
    EXPECT_EQ(g.wideResult, r.wide);
    EXPECT_EQ(g.hasThis, r.hasThis);
    // Every incoming word has a word slot: even frame words.
    for (int32_t offset : g.slotOffsets) EXPECT_EQ(offset % 8, 0);
    for (bpParam* p : params) delete p;
  }
}

// Kinds as the rows use them: 0 anywhere, 1 a slot, 2 the function result, 3 a field, 4 a static
// address. For a field, base is the slot holding the object and slot is the byte offset, so (3,
// &kFloat, 20, 0) loads slot 0 and adds 20. The type is dereferenced here and must not be null.
ResultDest Dest(int32_t kind, const bpType* type, int32_t slot = 0, int32_t base = 0, TavroWord address = 0) {
  ResultDest d;
  d.kind = kind;
  d.type = type;
  d.slot = slot;
  d.baseSlot = base;
  d.address = address;
  d.wide = type->IsWide();
  return d;
}

TEST(FunctionCode, DefaultValues) {
  TavroBuiltins builtins;
  const bpType object = ClassT("object");
  // An arbitrary address: the code is compared as text and not run, so nothing is stored there.
  constexpr TavroWord kStatic = 0x7000;
  // A double is cleared with a word store of a null pointer, which works because 0.0 has all bits
  // zero. A string cannot be cleared like that; it needs its constructor called on the slot's
  // address.
  const struct {
    const char* name;
    const bpType* type;
    ResultDest dest;
    std::string expected;
  } rows[] = {
      {"int into a slot", &kInt, Dest(1, &kInt, 3), "oValue 0\noSaveLocal4 3\n"},
      {"float into a field: the float zero", &kFloat, Dest(3, &kFloat, 20, 0),
       "oLoadLocal8 0\noAdd 20\noSave 0\noValueFloat 0\noSaveToP4 1\n"},
      {"object into a static: a word", &object, Dest(4, &object, 0, 0, kStatic),
       "oValuePtr " + W(kStatic) + "\noSave 0\noValuePtr 0\noSaveToP8 1\n"},
      {"object into a slot", &object, Dest(1, &object, 2), "oValuePtr 0\noSaveLocal8 2\n"},
      {"string: an empty string constructed in place", &kString, Dest(1, &kString, 4),
       "oBeginCall 1\noLoadLocalPtr 4\noPush\noValuePtr " + A(&EmptyStringInit) + "\noCallValue 0\n"},
      {"double in a slot is cleared: the slot may hold an earlier scope's value", &kDouble, Dest(1, &kDouble, 2),
       "oLoadLocalPtr 2\noSave 0\noValuePtr 0\noSaveToP8 1\n"},
      {"double in a field: the instance is zeroed already", &kDouble, Dest(3, &kDouble, 24, 0), ""},
      {"anywhere: nothing", &kInt, Dest(0, &kInt), ""},
      {"the function result: nothing", &kString, Dest(2, &kString), ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    x86GeneratorFactory factory;
    InterpreterGenerator g(&factory);
    EmitDefaultValue(g, *r.type, r.dest);
    EXPECT_EQ(IrListing(g.code), r.expected);
  }
}

// Checks small class trees, generates their code and compares the listings of single functions.
// The log level is process-wide, so it is saved and put back around each test.
class SpecialMembers : public CheckTest {
 protected:
  x86GeneratorFactory factory;
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the level is changed and restored
    // while the base is in place.
    CheckTest::SetUp();
    saved = LogLevel;
    SetLogLevel(kLogInfo);
  }
  void TearDown() override {
    SetLogLevel(saved);
    CheckTest::TearDown();
  }
  // Call this after GenerateClassCode has run for the class, as the tests below do.
  std::string Listing(ClassDef* cls, const FunctionDef* f) { return FunctionListing(cls, f); }
  int32_t saved = 0;
};

TEST_F(SpecialMembers, WeakStaticsTakeAndReleaseWeakReferences) {
  ClassDef* node = Script("Node");
  ClassDef* host = Script("Host");
  const bpType nodeT = ClassT("Node");
  VariableDef* weak = Field("w", &nodeT, New(nodeT), true);
  // Mode 2 makes the reference weak; it is what turns the expected count operation into
  // oIncrefWeak.
  weak->refMode = 2;
  host->fields = {weak, Field("s", &kString, nullptr, true)};
  Run({node, host});
  // Stops the test here, since listings of a program that did not pass the checker would say
  // nothing.
  ASSERT_EQ(ErrorMessages(), std::vector<std::string>{});
  GenerateClassCode(node, factory);
  GenerateClassCode(host, factory);
  const std::string sctor = Listing(host, host->staticConstructor);
  const std::string sdtor = Listing(host, host->staticDestructor);
  // The count is taken on the value read back from the static, so the store must already have
  // happened when oIncrefWeak runs.
  const std::string reload = "oValuePtr " + W(weak->staticAddress) + "\noLoadMemOffset8 0\n";
  EXPECT_NE(sctor.find(reload + "oIncrefWeak\n"), std::string::npos) << sctor;
  // The newline in the pattern matters: without it oIncrefWeak would match as well.
  EXPECT_EQ(sctor.find("oIncref\n"), std::string::npos) << sctor;
  // The weak static is released by its address, weakly, and left null; the
  // string static gives its counted bytes back and is left empty in place:
  // a destructor that a later release runs may still read or store them.
  const std::string weakAt = "oValuePtr " + W(weak->staticAddress) + "\n";
  // The address itself is pushed with no load in between, which lets the native both release the
  // reference and null the static.
  EXPECT_NE(sdtor.find(weakAt + "oPush\noCall " + A(&ReleaseHeldWeakReference) + " 0\n"), std::string::npos) << sdtor;
  // The space ends the printed address, so a longer number that begins with the same digits does
  // not match. None of these releases may appear, as they are either strong or take the held
  // pointer instead of its address.
  EXPECT_EQ(sdtor.find(A(&StructDeref) + " "), std::string::npos) << sdtor;
  EXPECT_EQ(sdtor.find(A(&StructDerefWeak) + " "), std::string::npos) << sdtor;
  EXPECT_EQ(sdtor.find(A(&ReleaseHeldReference) + " "), std::string::npos) << sdtor;
  EXPECT_NE(sdtor.find("oCall " + A(&EmptyHeldString) + " 0\n"), std::string::npos) << sdtor;
  // Plain destruction would leave the static unusable for a destructor that runs later, so neither
  // destroying native may be called.
  EXPECT_EQ(sdtor.find(A(&DestroyString) + " "), std::string::npos) << sdtor;
  EXPECT_EQ(sdtor.find(A(&DestroyHeldString) + " "), std::string::npos) << sdtor;
  // The string static has no initializer, yet the static constructor must still construct it as an
  // empty string.
  EXPECT_NE(sctor.find(A(&EmptyStringInit)), std::string::npos) << sctor;
}

TEST_F(SpecialMembers, ConstructorShapes) {
  ClassDef* node = Script("Node");
  // The initializer 1 serves as a marker: finding "oValue 1" in a listing means that the
  // constructor initializes the fields itself.
  node->fields = {Field("v", &kInt, Int(1))};
  auto* full = new FunctionDef(TokenSpan());
  full->specialKind = kConstructor;
  full->params = {Param("x", kInt)};
  full->body = Block({});
  auto* shortcut = new FunctionDef(TokenSpan());
  shortcut->specialKind = kConstructor;
  shortcut->body = Block({});
  // Delegates to the constructor taking an int. The argument is 5 so that it cannot be mistaken
  // for the field's initial 1.
  shortcut->constructorCalls = {{"this", {Int(5)}}};
  // Both constructors hang off one overload node, from which this(5) is resolved to the one with a
  // parameter.
  node->constructors = new OverloadNode(full);
  node->constructors->Add(shortcut);
  Run({node});
  ASSERT_EQ(ErrorMessages(), std::vector<std::string>{});
  GenerateClassCode(node, factory);
  // The vtable's address is asked for after generation and compared as a listing operand.
  const std::string vtable = "oValuePtr " + W(reinterpret_cast<TavroWord>(ClassVtable(node, 0)));
  const std::string delegating = Listing(node, shortcut);
  const std::string own = Listing(node, full);
  // The delegated constructor writes the header and the fields.
  EXPECT_EQ(delegating.find(vtable), std::string::npos) << delegating;
  EXPECT_EQ(delegating.find("oValue 1\n"), std::string::npos) << delegating;
  // The operand of oFuncRef is the address of the FunctionDef, not of machine code, so the target
  // can be named before its code address is known.
  EXPECT_NE(delegating.find("oFuncRef " + W(reinterpret_cast<TavroWord>(full))), std::string::npos) << delegating;
  // A class derived directly from object calls no base constructor.
  EXPECT_EQ(own.find("oFuncRef"), std::string::npos) << own;
  // rfind with position 0 tests for a prefix: the listing has to begin with the prologue, receiver
  // in slot 0 and x in slot 1.
  EXPECT_EQ(own.rfind("oInitMask\noStoreParam8 0 1\noStoreParam4 1 8\n", 0), 0u) << own;
  // One unbroken pattern fixes the order: the vtable goes to offset 0 of the object first, then
  // the 4-byte initial value to the field at offset 8.
  EXPECT_NE(own.find("oLoadArg8 0\noSave 0\n" + vtable +
                     "\noSaveToP8 1\noLoadArg8 0\noAdd 8\noSave 0\noValue 1\noSaveToP4 1\n"),
            std::string::npos)
      << own;
}

TEST_F(SpecialMembers, BoxingAClosureTakesItsOwnReference) {
  ClassDef* host = Script("Host");
  const bpType f = FuncT(TypeKind::Func, {kInt});
  // In source terms: declare a closure f as null, then convert it to object. The box and f then
  // both refer to the closure, so the box needs a count of its own.
  host->functions = {
      StaticFunction("Run", kVoid, {},
                     Block({Define("f", new bpType(f), Null()),
                            Define("o", new bpType(ClassT("object")), As(Var("f"), ClassT("object")))}))};
  Run({host});
  ASSERT_EQ(ErrorMessages(), std::vector<std::string>{});
  GenerateClassCode(host, factory);
  const std::string run = Listing(host, host->functions.front());
  EXPECT_NE(run.find("oNullCheck\n"), std::string::npos) << run;
  EXPECT_NE(run.find("oAdd 24\noSave 0\n"), std::string::npos) << run;
  // Remembers where the payload address, 24 bytes into the box, is computed. The search for the
  // store and oIncref starts there, so an earlier count elsewhere in the function cannot satisfy
  // it.
  const size_t payload = run.find("oAdd 24\noSave 0\n");
  // Without this position the next search would have no valid starting point.
  ASSERT_NE(payload, std::string::npos);
  EXPECT_NE(run.find("oSaveToP8 1\noIncref\n", payload), std::string::npos) << run;
  // The null test comes before the allocation.
  EXPECT_LT(run.find("oNullCheck\n"), run.find(A(&TavroAllocate)));
}

// The box destructor releases its payload by the ValueOps.
TavroWord gReleased = 0;
// Counts calls, so a payload released twice is told apart from one released once. Globals are used
// because ValueOps holds a plain function pointer.
int32_t gReleases = 0;
// Records its argument without dereferencing it, which allows the test to use a made-up payload
// word.
TavroWord NoteRelease(TavroWord w) {
  gReleased = w;
  ++gReleases;
  return 0;
}

TEST(BoxDestructor, ReleasesThePayloadByItsValueOps) {
  TestRuntime runtime;
  // The destroy hook is left unset, as for a type whose values own nothing.
  ValueOps none;
  none.size = 4;
  ValueOps text;
  text.destroy = NoteRelease;
  text.size = 32;
  ValueOps closure;
  closure.destroy = NoteRelease;
  // This flag selects what the hook receives: the word stored in the payload instead of the
  // payload's address.
  closure.isCountedPointer = 1;
  closure.size = 8;
  const struct {
    const char* name;
    const ValueOps* ops;
    bool released;
    bool byValue;
  } rows[] = {
      {"a boxed int: nothing is released", &none, false, false},
      {"a boxed string: the destructor gets the payload's address", &text, true, false},
      {"a boxed closure: the release gets the closure pointer", &closure, true, true},
      {"a box without ValueOps", nullptr, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Taken before the allocation, so that the box itself accounts for the difference of one
    // checked below.
    const int32_t before = TestRuntime::LiveObjects();
    const TavroWord box = TavroAllocate(kBoxPayloadOffset + 8);
    // Boxes are handled as plain words, so their members are written by offset. In the last row
    // this stores a null pointer, which the destructor has to accept.
    std::memcpy(reinterpret_cast<void*>(box + kBoxOpsOffset), &r.ops, sizeof r.ops);
    const TavroWord payload = 0xC105;
    std::memcpy(reinterpret_cast<void*>(box + kBoxPayloadOffset), &payload, sizeof payload);
    // Reset for each row, because the counters still hold what the previous row's destructor calls
    // left.
    gReleases = 0;
    gReleased = 0;
    BoxDestructor(box, 0);
    EXPECT_EQ(gReleases, r.released ? 1 : 0);
    if (r.released) {
      // For the closure the hook must see 0xC105 itself; for the string it must see box +
      // kBoxPayloadOffset.
      EXPECT_EQ(gReleased, r.byValue ? payload : box + kBoxPayloadOffset);
    }
    EXPECT_EQ(TestRuntime::LiveObjects(), before + 1);  // flag 0: not freed
    // Flag 1 also frees the memory, bringing the count back to its starting value. The release
    // counters were checked before this second call, so whatever it releases does not disturb
    // them.
    BoxDestructor(box, 1);
    EXPECT_EQ(TestRuntime::LiveObjects(), before);
  }
}

TEST(BoxNatives, IsBoxOfAndUnbox) {
  TestRuntime runtime;
  // The types are temporaries, gone at the end of each statement, while the ValueOps pointers are
  // used to the end of the test; a type must therefore not own its ValueOps.
  const ValueOps* ints = bpType(TypeKind::Int).GetValueOps();
  const ValueOps* strings = bpType(TypeKind::String).GetValueOps();
  const TavroWord box = TavroAllocate(kBoxPayloadOffset + 8);
  // The box is put together by hand, with the vtable at offset 0, the ValueOps pointer and then
  // the payload, so the natives are tested apart from emitted boxing code.
  const TavroWord* vtable = BoxClassVtable();
  std::memcpy(reinterpret_cast<void*>(box), &vtable, sizeof vtable);
  std::memcpy(reinterpret_cast<void*>(box + kBoxOpsOffset), &ints, sizeof ints);
  const int32_t value = -7;
  std::memcpy(reinterpret_cast<void*>(box + kBoxPayloadOffset), &value, 4);
  EXPECT_EQ(IsBoxOf(box, reinterpret_cast<TavroWord>(ints)), 1u);
  EXPECT_EQ(IsBoxOf(box, reinterpret_cast<TavroWord>(strings)), 0u);
  // A null reference is simply not a box of the type; it gives 0 and raises nothing.
  EXPECT_EQ(IsBoxOf(0, reinterpret_cast<TavroWord>(ints)), 0u);
  // An int unboxes as its 4 bytes: the word after it is left alone.
  int32_t into[2] = {0, 0x5a5a5a5a};
  // RunGuardedScript returns true when the call completes, and false when it fails as in the two
  // cases below.
  EXPECT_TRUE(
      RunGuardedScript([&] { Unbox(reinterpret_cast<TavroWord>(into), box, reinterpret_cast<TavroWord>(ints)); }));
  EXPECT_EQ(into[0], -7);
  EXPECT_EQ(into[1], 0x5a5a5a5a);
  // Unlike IsBoxOf, Unbox has no result to report a mismatch with, so a wrong type or a null box
  // has to fail the script.
  EXPECT_FALSE(
      RunGuardedScript([&] { Unbox(reinterpret_cast<TavroWord>(into), box, reinterpret_cast<TavroWord>(strings)); }));
  EXPECT_FALSE(
      RunGuardedScript([&] { Unbox(reinterpret_cast<TavroWord>(into), 0, reinterpret_cast<TavroWord>(ints)); }));
  TavroDeallocate(box);
}

TEST(CodeNatives, RangesTextsAndEnums) {
  // The returned address points into one static buffer that the next call overwrites, so a range
  // has to be used before another is made, as each line below does.
  auto range = [](int32_t from, int32_t to, int32_t kind) {
    static int32_t words[4];
    words[0] = from;
    words[1] = to;
    words[2] = 1;
    words[3] = kind;
    return reinterpret_cast<TavroWord>(words);
  };
  EXPECT_EQ(static_cast<int32_t>(RangeLast(range(0, 5, 0))), 5);
  // Kind 1 excludes the end, so 0 to 5 ends at 4, where kind 0 gives 5.
  EXPECT_EQ(static_cast<int32_t>(RangeLast(range(0, 5, 1))), 4);
  // An empty range has its last value below its first, so a loop that counts up to it runs zero
  // times.
  EXPECT_EQ(static_cast<int32_t>(RangeLast(range(0, 0, 1))), -1);
  EXPECT_EQ(static_cast<int32_t>(RangeLast(range(0, INT32_MIN, 1))), INT32_MAX);  // wraps as 32 bits
  // The explicit length keeps the zero byte and the c after it. The C text "ab" stops at its
  // terminator, so the comparison must use the string's length, 4 against 2, and not stop at the
  // embedded zero.
  const std::string s("ab\0c", 4);
  EXPECT_EQ(StringEqualsText(reinterpret_cast<TavroWord>(&s), reinterpret_cast<TavroWord>("ab")), 0u);
  const std::string t("ab");
  EXPECT_EQ(StringEqualsText(reinterpret_cast<TavroWord>(&t), reinterpret_cast<TavroWord>("ab")), 1u);
  // A shared prefix is not enough; the text has to end where the string does.
  EXPECT_EQ(StringEqualsText(reinterpret_cast<TavroWord>(&t), reinterpret_cast<TavroWord>("abc")), 0u);
  EnumDef e;
  e.entries = {{"Red", 4}, {"Green", 9}};
  const std::string green("Green"), blue("Blue");
  EXPECT_EQ(EnumValueByName(reinterpret_cast<TavroWord>(&green), reinterpret_cast<TavroWord>(&e)), 9u);
  // An unknown name gives -1. The result arrives in a word, so it is narrowed to 32 bits before
  // the signed comparison.
  EXPECT_EQ(static_cast<int32_t>(EnumValueByName(reinterpret_cast<TavroWord>(&blue), reinterpret_cast<TavroWord>(&e))),
            -1);
  // Two nulls are equal. In the next check 8 and 16 are not real objects, so the answer has to
  // come from the words without reading through them.
  EXPECT_EQ(ObjectsEqual(0, 0), 1u);
  EXPECT_EQ(ObjectsEqual(8, 16), 0u);
}

// Expressions as the checker leaves them, one method body per row.
TEST_F(SpecialMembers, ExpressionListings) {
  const bpType nodeT = ClassT("Node");
  const struct {
    const char* name;
    // A function and not a finished tree: the table is built before the loop clears the variable
    // index, so each row must create its nodes after that.
    std::function<BlockNode*()> body;
    bpType returns;
    // In the weak row oCheckWeak precedes oIncref, so the object is known to be alive before the
    // returned reference is counted. In the virtual row the two loads fetch the vtable from offset
    // 0 and then V's entry at offset 8.
    std::string expected;
  } rows[] = {
      {"a field read tests its object", [] { return Block({Return(Member(Var("this"), "i"))}); }, kInt,
       "oInitMask\noStoreParam8 0 1\noStoreParam8 1 8\noLoadArg8 0\noNullCheck\noLoadMemOffset4 16\noRet\n"
       "oReleaseTemps\noEnd\n"},
      {"a weak field read checks its object is alive", [] { return Block({Return(Member(Var("this"), "w"))}); }, nodeT,
       "oInitMask\noStoreParam8 0 1\noStoreParam8 1 8\noLoadArg8 0\noNullCheck\noLoadMemOffset8 24\noCheckWeak\n"
       "oIncref\noRet\noReleaseTemps\noEnd\n"},
      {"a virtual call keeps its receiver in a slot for the vtable lookup",
       [] { return Block({Return(Call(Member(Var("n"), "V"), {}))}); }, kInt,
       "oInitMask\noStoreParam8 0 1\noStoreParam8 1 8\noBeginCall 1\noLoadArg8 1\noNullCheck\noSaveLocal8 2\n"
       "oPushThis\noLoadLocal8 2\noLoadMemOffset8 0\noLoadMemOffset8 8\noCallValue 1\noRet\noReleaseTemps\noEnd\n"},
      {"a test known to hold does not evaluate its value", [] { return Block({Return(Is(Var("n"), ClassT("Node")))}); },
       bpType(TypeKind::Bool),
       "oInitMask\noStoreParam8 0 1\noStoreParam8 1 8\noValue 1\noAnd 1\noRet\noReleaseTemps\noEnd\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Node and Host are declared again in each row, so the variable index, the class table and the
    // errors of the previous row have to go first.
    ClearVarNodeIndex();
    ScriptClassTable().Clear();
    ctx.errors.clear();
    ClassDef* node = Script("Node");
    auto* v = Method("V", "Node", kInt, {}, Block({Return(Int(1))}));
    // Makes the call go through the vtable, reading the receiver twice: once to push it and once
    // for the lookup. That is why the expected code keeps it in slot 2.
    v->isVirtual = 1;
    node->functions = {v};
    ClassDef* host = Script("Host");
    VariableDef* weak = Field("w", &nodeT);
    weak->refMode = 2;
    host->fields = {Field("i", &kInt), weak};
    host->functions = {Method("Run", "Host", r.returns, {Param("n", nodeT)}, r.body())};
    Run({node, host});
    ASSERT_EQ(ErrorMessages(), std::vector<std::string>{});
    GenerateClassCode(node, factory);
    GenerateClassCode(host, factory);
    // The complete listing is compared, prologue and epilogue included, so a change to either
    // shows up in each of these rows.
    EXPECT_EQ(Listing(host, host->functions.front()), r.expected);
  }
}

}  // namespace

namespace {

// Engine natives that serve many fields or tables take a hidden word: a
// property its field id after the receiver, a static its bound word ahead
// of the declared arguments.
TavroWord EngineGetter(TavroWord, TavroWord) { return 0; }
// Takes the receiver, the field id and the value, in that order. The bodies just return 0 because
// the calls are listed and not run; their addresses are what the test looks for.
TavroWord EngineSetter(TavroWord, TavroWord, TavroWord) { return 0; }
TavroWord EngineCount(TavroWord) { return 0; }
// Takes the bound word first and the declared argument second.
TavroWord EngineFind(TavroWord, TavroWord) { return 0; }

TEST_F(SpecialMembers, EngineFieldIdsAndBoundWordsArePushed) {
  auto* engine = new ClassDef();
  engine->name = "Engine";
  engine->baseNames.push_back("object");
  builtins.AddBuiltinClass(engine);
  auto* speed = new FieldDef("Speed", kInt, reinterpret_cast<TavroWord>(&EngineGetter),
                             reinterpret_cast<TavroWord>(&EngineSetter), true);
  // The numbers 77, 9, 5 and 3 all differ, so each push in a listing can be traced to its source.
  speed->fieldId = 77;
  // Shares its getter with Speed but has no field id, so the id is what accounts for the extra
  // push in the reading of Speed.
  auto* plain = new FieldDef("Plain", kInt, reinterpret_cast<TavroWord>(&EngineGetter), 0, true);
  engine->properties = {speed, plain};
  auto* count = new FunctionDef("Count", reinterpret_cast<TavroWord>(&EngineCount), kInt, {});
  count->isStatic = 1;
  // The bound word is not part of the declared parameters: the list above is empty, yet the call
  // is expected to push one word.
  count->hasBoundArgument = 1;
  count->boundArgument = 9;
  auto* find = new FunctionDef("Find", reinterpret_cast<TavroWord>(&EngineFind), kInt, {kInt});
  find->isStatic = 1;
  find->hasBoundArgument = 1;
  find->boundArgument = 9;
  engine->functions = {count, find};
  CheckContext declare;
  // Engine is not handed to Run with the script class, so it is resolved here, before Host's uses
  // of its members are checked.
  engine->Resolve(declare);

  const bpType e = ClassT("Engine");
  ClassDef* host = Script("Host");
  // The listings below pick these methods by index, so their order matters.
  host->functions = {
      StaticFunction("Read", kInt, {Param("o", e)}, Block({Return(Member(Var("o"), "Speed"))})),
      StaticFunction("Write", kVoid, {Param("o", e)}, Block({Assign(Member(Var("o"), "Speed"), Int(5))})),
      StaticFunction("ReadPlain", kInt, {Param("o", e)}, Block({Return(Member(Var("o"), "Plain"))})),
      StaticFunction("Tally", kInt, {}, Block({Return(Call(Member(Var("Engine"), "Count"), {}))})),
      StaticFunction("Seek", kInt, {}, Block({Return(Call(Member(Var("Engine"), "Find"), {Int(3)}))})),
  };
  Run({host});
  ASSERT_EQ(ErrorMessages(), std::vector<std::string>{});
  GenerateClassCode(host, factory);
  const std::string read = Listing(host, host->functions[0]);
  const std::string write = Listing(host, host->functions[1]);
  const std::string readPlain = Listing(host, host->functions[2]);
  const std::string tally = Listing(host, host->functions[3]);
  // A call's pushes are listed last first: the field id is the word after
  // the receiver, the value (of a store) the one after it.
  const std::string receiver = "oLoadArg8 0\noNullCheck\noPushThis\n";
  // The count of 2 covers the field id and the receiver. The final operand of oCallValue is 1 for
  // these calls with a receiver and 0 for the static ones.
  EXPECT_NE(
      read.find("oBeginCall 2\noValue 77\noPush\n" + receiver + "oValuePtr " + A(&EngineGetter) + "\noCallValue 1\n"),
      std::string::npos)
      << read;
  // A store pushes three words: 5, then 77, then the receiver, so the setter sees receiver, id and
  // value.
  EXPECT_NE(write.find("oBeginCall 3\noValue 5\noPush\noValue 77\noPush\n" + receiver + "oValuePtr " +
                       A(&EngineSetter) + "\noCallValue 1\n"),
            std::string::npos)
      << write;
  // Without a field id nothing more is pushed.
  EXPECT_NE(readPlain.find("oBeginCall 1\n" + receiver + "oValuePtr " + A(&EngineGetter) + "\noCallValue 1\n"),
            std::string::npos)
      << readPlain;
  EXPECT_NE(tally.find("oBeginCall 1\noValue 9\noPush\noValuePtr " + A(&EngineCount) + "\noCallValue 0\n"),
            std::string::npos)
      << tally;
  // The bound word comes first, the declared argument after it.
  const std::string seek = Listing(host, host->functions[4]);
  EXPECT_NE(
      seek.find("oBeginCall 2\noValue 3\noPush\noValue 9\noPush\noValuePtr " + A(&EngineFind) + "\noCallValue 0\n"),
      std::string::npos)
      << seek;
}

}  // namespace

}  // namespace emit_functions_test
