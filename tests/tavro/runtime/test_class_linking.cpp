// Class linking: which vtable slots get trampolines, native defaults or
// bytecode; the trampoline table's limits; trampolines reached through
// interface pointers; and the word entries typed natives get.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tavro/compiler/code_generation.h"
#include "tavro/runtime/core/behaviours.h"
#include "tavro/runtime/core/class_linking.h"
#include "tavro/runtime/core/native_entry.h"
#include "tavro/runtime/tavro_runtime_fixture.h"

namespace class_linking_test {

namespace {

using namespace tavro_runtime_test;

TavroWord FloatWord(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}
float WordFloat(TavroWord w) {
  const uint32_t bits = static_cast<uint32_t>(w);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

TEST(Trampolines, TheTableHoldsElevenSlotsOfUpToEightArguments) {
  const struct {
    int32_t slot, params;
    bool wide, found;
    int32_t words;  // the argument words it takes, when found
  } cases[] = {
      {2, 9, false, true, 8},                            // 8 parameters besides the receiver
      {2, 10, false, false, 0},                          // 9: none
      {2, 8, true, true, 8},                             // a wide result's address takes the receiver's place
      {2, 9, true, false, 0},   {0, 2, false, true, 1},  // the destructor with its flags word
      {10, 1, false, true, 0},  {11, 1, false, false, 0},
      {-1, 1, false, false, 0}, {3, 0, false, false, 0},  // no receiver: no member
  };
  for (const auto& c : cases) {
    const TavroWord t = GetInterfaceTrampoline(c.slot, c.params, c.wide);
    EXPECT_EQ(t != 0, c.found) << c.slot << " " << c.params << " " << c.wide;
    if (c.found) {
      EXPECT_EQ(t, TrampolineFor(c.slot, c.words));
    }
  }
  // Each slot and count has its own trampoline.
  EXPECT_NE(TrampolineFor(1, 0), TrampolineFor(1, 1));
  EXPECT_NE(TrampolineFor(1, 0), TrampolineFor(2, 0));
}

// Typed natives and the words their entries take.
std::string Substring(const std::string& s, int32_t from, int32_t count) {
  return s.substr(static_cast<size_t>(from), static_cast<size_t>(count));
}
struct Rect {
  int32_t x, y, w, h;
};
struct Animation {
  Rect size;
};
Rect GetSize(Animation* a) { return a->size; }
bool Not(bool b) { return !b; }
float Half(float f) { return f / 2; }
int32_t Negate(int32_t v) { return -v; }
int64_t Twice(const int64_t& v) { return v * 2; }
void Store(int32_t* into, int32_t v) { *into = v; }
Rect* Grow(Rect* out, const Rect& r, int32_t by) {
  *out = {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by};
  return out;
}

TEST(NativeEntries, EachKindTravelsByTheCallingRule) {
  using S3 = TavroWord (*)(TavroWord, TavroWord, TavroWord, TavroWord);
  using W2 = TavroWord (*)(TavroWord, TavroWord);
  using W1 = TavroWord (*)(TavroWord);

  // A wide result: the storage comes first, before the declared arguments.
  const NativeEntryInfo sub = NativeEntry<&Substring>();
  EXPECT_EQ(sub.words, 4);
  EXPECT_TRUE(sub.wideResult);
  const std::string subject = "abcdef";
  alignas(std::string) unsigned char storage[sizeof(std::string)];
  const TavroWord at = reinterpret_cast<TavroWord>(storage);
  EXPECT_EQ(reinterpret_cast<S3>(sub.entry)(at, reinterpret_cast<TavroWord>(&subject), 1, 3), at);
  auto* made = reinterpret_cast<std::string*>(storage);
  EXPECT_EQ(*made, "bcd");
  made->~basic_string();

  // A member with a wide result: the object, then the storage.
  const NativeEntryInfo size = MemberEntry<&GetSize>();
  EXPECT_EQ(size.words, 2);
  Animation animation{{1, 2, 30, 40}};
  Rect out{};
  reinterpret_cast<W2>(size.entry)(reinterpret_cast<TavroWord>(&animation), reinterpret_cast<TavroWord>(&out));
  EXPECT_EQ(out.w, 30);
  EXPECT_EQ(out.h, 40);

  // A bool is read from bit 0 and returned as 0 or 1.
  const TavroWord notEntry = NativeEntry<&Not>().entry;
  EXPECT_EQ(reinterpret_cast<W1>(notEntry)(0x100), 1u);
  EXPECT_EQ(reinterpret_cast<W1>(notEntry)(0xFF01), 0u);
  // A float travels as its bit pattern; an int in the low 32 bits, whatever the high ones hold.
  EXPECT_FLOAT_EQ(WordFloat(reinterpret_cast<W1>(NativeEntry<&Half>().entry)(FloatWord(3.0f))), 1.5f);
  EXPECT_EQ(reinterpret_cast<W1>(NativeEntry<&Negate>().entry)(0xFFFFFFFF00000005ull), 0xFFFFFFFBu);
  // A long is wide both ways; a ref parameter is the variable's address.
  const NativeEntryInfo twice = NativeEntry<&Twice>();
  EXPECT_EQ(twice.words, 2);
  const int64_t big = int64_t{1} << 40;
  int64_t result = 0;
  reinterpret_cast<W2>(twice.entry)(reinterpret_cast<TavroWord>(&result), reinterpret_cast<TavroWord>(&big));
  EXPECT_EQ(result, int64_t{1} << 41);
  int32_t variable = 0;
  EXPECT_EQ(reinterpret_cast<W2>(NativeEntry<&Store>().entry)(reinterpret_cast<TavroWord>(&variable), 17), 0u);
  EXPECT_EQ(variable, 17);
  EXPECT_FALSE(NativeEntry<&Store>().wideResult);

  // A native that stores its wide result itself takes the words of one
  // returning it: the storage, then the declared arguments.
  using W3 = TavroWord (*)(TavroWord, TavroWord, TavroWord);
  const NativeEntryInfo grow = ResultFirstEntry<&Grow>();
  EXPECT_EQ(grow.words, 3);
  EXPECT_TRUE(grow.wideResult);
  EXPECT_EQ(grow.paramCount, 2);
  EXPECT_EQ(grow.params[0], WordShape::kAddress);
  EXPECT_EQ(grow.params[1], WordShape::kInt32);
  EXPECT_EQ(grow.result, WordShape::kAddress);
  const Rect from{10, 20, 30, 40};
  Rect grown{};
  EXPECT_EQ(reinterpret_cast<W3>(grow.entry)(reinterpret_cast<TavroWord>(&grown), reinterpret_cast<TavroWord>(&from),
                                             0xFFFFFFFF00000003ull),
            reinterpret_cast<TavroWord>(&grown));
  EXPECT_EQ(grown.x, 7);
  EXPECT_EQ(grown.y, 17);
  EXPECT_EQ(grown.w, 36);
  EXPECT_EQ(grown.h, 46);
}

// A native interface: its operations are interface functions.
ClassDef* NativeInterface(TavroBuiltins& builtins, const std::string& name, bool leadingDestructor,
                          const std::string& operation, const bpType& returns, const std::vector<bpType>& params) {
  auto* c = new ClassDef();
  c->name = name;
  c->isInterface = 1;
  c->hasDestructorSlot = leadingDestructor ? 1 : 0;
  auto* f = new IFunctionDef();
  f->name = operation;
  f->returnType = returns;
  f->params.push_back(Param("this", ClassType(name)));
  for (size_t i = 0; i < params.size(); ++i) f->params.push_back(Param("p" + std::to_string(i), params[i]));
  c->interfaceFunctions = {f};
  return builtins.AddBuiltinClass(c);
}

class Linking : public RuntimeTest {
 protected:
  ClassDef* behaviour = nullptr;
  void SetUp() override {
    RuntimeTest::SetUp();
    behaviour = builtins.AddBuiltinClass(NewBehaviourClass(BehaviourKind::kGame));
    ClassDef* object = new ClassDef();
    object->name = "Object";
    object->baseNames.push_back("object");
    builtins.AddBuiltinClass(object);
    builtins.AddBuiltinClass(NewBehaviourClass(BehaviourKind::kObject));
    NativeInterface(builtins, "b2RayCastCallback", true, "ReportFixture", kFloat, {kInt, kInt, kInt, kFloat});
    NativeInterface(builtins, "Eight", false, "Pack", kInt, std::vector<bpType>(8, kInt));

    ClassDef* mover = Class("Mover", {"GameBehaviour"});
    FunctionDef* update = Method("Update", "Mover", kVoid, {Param("delta", kInt)}, Block({}));
    update->isOverride = 1;
    FunctionDef* extra = Method("Extra", "Mover", kInt, {}, Block({Return(Int(3))}));
    extra->isVirtual = 1;
    mover->functions = {update, extra};

    ClassDef* toucher = Class("Toucher", {"ObjectBehaviour"});
    FunctionDef* contact = Method("OnContact", "Toucher", kVoid, {Param("contact", ClassType("pobject"))}, Block({}));
    contact->isOverride = 1;
    toucher->functions = {contact};

    ClassDef* ray = Class("Ray", {"b2RayCastCallback"});
    ray->fields = {Field("bias", &kFloat, Float(0.5f))};
    ray->functions = {
        Method("ReportFixture", "Ray", kFloat,
               {Param("fixture", kInt), Param("point", kInt), Param("normal", kInt), Param("fraction", kFloat)},
               Block({Return(Op(Member(Var("this"), "bias"), "Add", Var("fraction")))}))};

    ClassDef* packer = Class("Packer", {"Eight"});
    std::vector<bpParam*> bits;
    INode* packed = Int(0);
    for (const char* n : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
      bits.push_back(Param(n, kInt));
      packed = Op(Op(packed, "Mul", Int(2)), "Add", Var(n));
    }
    packer->functions = {Method("Pack", "Packer", kInt, bits, Block({Return(packed)}))};

    ClassDef* p = Class("P");
    p->functions = {
        StaticFunction("MakeRay", ClassType("b2RayCastCallback"), {},
                       Block({Let("r", ClassType("b2RayCastCallback"), New(ClassType("Ray"))), Return(Var("r"))})),
        StaticFunction("MakePacker", ClassType("Eight"), {},
                       Block({Let("r", ClassType("Eight"), New(ClassType("Packer"))), Return(Var("r"))})),
    };
    Load({mover, toucher, ray, packer, p});
  }
  static const TavroWord* VtableOfObject(TavroWord object) {
    return *reinterpret_cast<const TavroWord* const*>(object);
  }
};

TEST_F(Linking, ABehaviourOverridingOnlyUpdateKeepsTheNativeDefaultsElsewhere) {
  ClassDef* mover = ScriptClassTable().Lookup("Mover");
  ASSERT_NE(mover, nullptr);
  const TavroWord* table = ClassVtable(mover, 0);
  ASSERT_NE(table, nullptr);
  const TavroWord* defaults = BehaviourDefaults(BehaviourKind::kGame);
  EXPECT_EQ(table[0], TrampolineFor(0, 1));  // the destructor with its flags word
  EXPECT_EQ(table[3], TrampolineFor(3, 1));  // Update with its delta
  for (int32_t s : {1, 2, 4, 5, 6, 7, 8, 9}) EXPECT_EQ(table[s], defaults[s]) << s;
  // A slot only the script declares keeps its bytecode entry.
  FunctionDef* extra = Function("Mover", "Extra");
  ASSERT_GE(extra->vtableSlot, 10);
  EXPECT_EQ(table[extra->vtableSlot], extra->code);
  EXPECT_TRUE(IsBytecodeEntry(table[extra->vtableSlot]));
  EXPECT_EQ(NativeDeclaredSlots(mover), 10);

  // The same for an object behaviour's contact hook.
  const TavroWord* touches = ClassVtable(ScriptClassTable().Lookup("Toucher"), 0);
  ASSERT_NE(touches, nullptr);
  const TavroWord* objectDefaults = BehaviourDefaults(BehaviourKind::kObject);
  EXPECT_EQ(touches[6], TrampolineFor(6, 1));
  for (int32_t s : {1, 2, 3, 4, 5, 7, 8}) EXPECT_EQ(touches[s], objectDefaults[s]) << s;
}

TEST_F(Linking, ANativeCallbackInterfaceGetsItsDestructorAndItsOperationAsTrampolines) {
  ClassDef* ray = ScriptClassTable().Lookup("Ray");
  ASSERT_NE(ray, nullptr);
  ASSERT_EQ(ray->interfaces.size(), 1u);
  const TavroWord* table = ClassVtable(ray, 1);
  EXPECT_EQ(table[0], TrampolineFor(0, 1));
  EXPECT_EQ(table[1], TrampolineFor(1, 4));  // four parameters after the receiver, float result

  // The interface pointer sits inside the object; the method sees the
  // complete object (its field) as this.
  const TavroWord pointer = CallScriptFunction(Code("P", "MakeRay"), {});
  ASSERT_NE(pointer, 0u);
  EXPECT_NE(CompleteObject(pointer), pointer);
  using Report = TavroWord (*)(TavroWord, TavroWord, TavroWord, TavroWord, TavroWord);
  TavroWord result = 0;
  ASSERT_TRUE(RunGuardedScript(
      [&] { result = reinterpret_cast<Report>(VtableOfObject(pointer)[1])(pointer, 0, 0, 0, FloatWord(1.25f)); }));
  EXPECT_FLOAT_EQ(WordFloat(result), 1.75f);
  StructDeref(pointer);  // through slot 0's trampoline: LSan sees the object go
}

TEST_F(Linking, EightArgumentWordsReachTheMethodInOrder) {
  const TavroWord pointer = CallScriptFunction(Code("P", "MakePacker"), {});
  ASSERT_NE(pointer, 0u);
  ClassDef* packer = ScriptClassTable().Lookup("Packer");
  EXPECT_EQ(ClassVtable(packer, 1)[0], TrampolineFor(0, 8));  // no leading destructor: slot 0 is Pack
  using Pack =
      TavroWord (*)(TavroWord, TavroWord, TavroWord, TavroWord, TavroWord, TavroWord, TavroWord, TavroWord, TavroWord);
  TavroWord result = 0;
  ASSERT_TRUE(RunGuardedScript(
      [&] { result = reinterpret_cast<Pack>(VtableOfObject(pointer)[0])(pointer, 1, 0, 1, 1, 0, 0, 1, 0); }));
  EXPECT_EQ(static_cast<int32_t>(result), 0b10110010);
  // Nothing to do at its end (int fields, an interface without a leading
  // destructor): no destructor code, an empty primary slot; the object still
  // goes at its last release (LSan would see it stay).
  EXPECT_EQ(packer->destructor->code, 0u);
  EXPECT_EQ(ClassVtable(packer, 0)[0], 0u);
  // A native base's destructor or a leading interface destructor still runs.
  EXPECT_EQ(ClassVtable(ScriptClassTable().Lookup("Mover"), 0)[0], TrampolineFor(0, 1));
  EXPECT_EQ(ClassVtable(ScriptClassTable().Lookup("Ray"), 0)[0], TrampolineFor(0, 1));
  StructDeref(pointer);
}

TEST_F(Linking, AGenericTemplateIsNotLinkedAndAnEmptyInterfaceSlotHoldsZero) {
  ClassDef generic;
  generic.name = "Box";
  generic.templateParams = {"T"};
  generic.vtableStorage = {{7, 7}};
  LinkClassNatives(&generic);
  EXPECT_EQ(generic.vtableStorage[0][0], 7u);
  EXPECT_EQ(generic.vtableStorage[0][1], 7u);

  // A native interface slot that no function fills.
  ClassDef* iface = TypeTable().Lookup("Eight");
  ClassDef holder;
  holder.name = "Holder";
  holder.isBuiltIn = 0;
  holder.interfaces = {iface};
  holder.interfaceOffsets = {16};
  holder.vtableEntries = {{nullptr}};
  holder.vtableStorage = {{0, 0}, {0, 5}};
  LinkClassNatives(&holder);
  EXPECT_EQ(holder.vtableStorage[1][1], 0u);
  EXPECT_NE(holder.vtableStorage[1][0], 0u);  // the locator in front
}

}  // namespace

}  // namespace class_linking_test
