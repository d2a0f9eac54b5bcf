// Programs compiled from stored trees against the start-up declarations:
// strings built, searched, split, edited and formatted through the basic
// kinds' members, and the int operators that emission lowers giving what
// their natives give.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "lua/support/lua_session.h"
#include "support/log_capture.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/containers/script_array.h"
#include "tavro/containers/script_memory.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/runtime/registry/native_registry.h"
#include "tavro/support/tree_builder.h"

namespace basic_programs_test {

namespace {

using namespace tavro_test;

// Field takes the address of one of these types while Let copies its type, so they sit at
// namespace scope, where they outlive the trees built from them.
const bpType kIntT(TypeKind::Int);
const bpType kBoolT(TypeKind::Bool);
const bpType kVoidT(TypeKind::Void);
const bpType kStringT(TypeKind::String);

// An operator in these trees is a member call on its left operand, so Op(Var("a"), "Add",
// Var("b")) stands for a.Add(b). The operator's name must therefore be one that the left operand's
// class declares.
INode* Op(INode* left, const char* op, INode* right) { return Call(Member(left, op), {right}); }
INode* On(INode* receiver, const char* name, std::vector<INode*> args = {}) {
  return Call(Member(receiver, name), std::move(args));
}
// The type is copied to the heap for the new node, so a caller may pass a local or one of the
// constants above.
VarDefNode* Let(const std::string& name, const bpType& type, INode* init) {
  return Define(name, new bpType(type), init);
}

class BasicPrograms : public ::testing::Test {
 protected:
  luatest::TLuaSession session;
  int32_t savedLevel = 0;

  // The log level is saved before it is changed, so that TearDown can put it back. The runtime is
  // installed before the built-in classes are declared from the session's database.
  void SetUp() override {
    ClearVarNodeIndex();
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
    InstallTavroRuntime();
    DeclareBuiltins(session.Db());
  }
  // Undoes SetUp from the inside out: scripts go while the runtime is still installed, and the
  // runtime goes before the node index is emptied.
  void TearDown() override {
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
  }
  // Turns the tree into code text, loads that text and then deletes the tree. The caller's pointer
  // is dead afterwards, so tests look functions and fields up again by name. A warning logged
  // while loading fails the test.
  static void Load(ClassDef* cls) {
    TLogCapture log(kLogWarning);
    LoadCompiledScriptTexts({CodeText({cls})});
    delete cls;
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
  // Finds a function in the loaded class by name alone, so of several overloads the first one
  // listed is returned. Null means that the class or the function did not load, which callers
  // check before using the code address.
  static FunctionDef* Function(const std::string& cls, const std::string& name) {
    ClassDef* c = ScriptClassTable().Lookup(cls);
    if (c == nullptr) return nullptr;
    for (FunctionDef* f : c->functions)
      if (f->name == name) return f;
    return nullptr;
  }
  // Finds a field by name in the loaded class, or null. It does not check that the field is
  // static; callers ask for static ones and then read through staticAddress.
  static const VariableDef* Static(const std::string& cls, const std::string& name) {
    ClassDef* c = ScriptClassTable().Lookup(cls);
    if (c == nullptr) return nullptr;
    for (const VariableDef* v : c->fields)
      if (v->name == name) return v;
    return nullptr;
  }
};

// Each step leaves its mark in one result string. Join's receiver is the separator, so the parts
// become alpha+beta+gamma, and Replace capitalises each a. IndexOf finds beta at 6, printed by
// %03d as 006; parts[1] gives BETA; Substring(6, 4) gives beta; and the last a of the 16
// characters is at 15.
TEST_F(BasicPrograms, AProgramBuildsSearchesSplitsAndFormatsStrings) {
  ClassDef* probe = Class("Probe");
  probe->fields = {Field("text", &kStringT, Str(""), true)};
  const bpType strings = ArrayT(kStringT);
  probe->functions = {StaticFunction(
      "Run", kVoidT, {},
      Block({
          Let("s", kStringT, Str("alpha,beta,gamma")),
          Let("parts", strings, On(Var("s"), "Split", {Str(",")})),
          Let("joined", kStringT, On(Str("+"), "Join", {Var("parts")})),
          Let("at", kIntT, On(Var("s"), "IndexOf", {Str("beta")})),
          Let("out", kStringT, On(Var("joined"), "Replace", {Str("a"), Str("A")})),
          Assign(Var("out"), Op(Var("out"), "Add", Str("|"))),
          Assign(Var("out"), Op(Var("out"), "Add", On(Var("at"), "ToString", {Str("%03d")}))),
          Assign(Var("out"), Op(Var("out"), "Add", Str("|"))),
          Assign(Var("out"), Op(Var("out"), "Add", Member(Index(Var("parts"), Int(1)), "Uppercased"))),
          Assign(Var("out"), Op(Var("out"), "Add", Str("|"))),
          Assign(Var("out"), Op(Var("out"), "Add", On(Var("s"), "Substring", {Int(6), Int(4)}))),
          Assign(Var("out"), Op(Var("out"), "Add", On(On(Var("s"), "LastIndexOf", {Str("a")}), "ToString"))),
          Assign(Member(Var("Probe"), "text"), Var("out")),
      }))};
  Load(probe);
  const FunctionDef* run = Function("Probe", "Run");
  ASSERT_NE(run, nullptr);
  // A code address of zero means there is nothing to call, so the test stops here instead of
  // jumping to it.
  ASSERT_NE(run->code, 0u);
  // Run returns nothing, so a failure inside it shows up as a logged error. The capture starts
  // after loading and covers just this call.
  TLogCapture failures(kLogError);
  CallScriptFunction(run->code, {});
  EXPECT_TRUE(failures.lines.empty()) << failures.Joined();
  const VariableDef* field = Static("Probe", "text");
  ASSERT_NE(field, nullptr);
  // The static's storage holds the string object itself, so its address can be read as a
  // std::string directly.
  EXPECT_EQ(*reinterpret_cast<const std::string*>(field->staticAddress), "AlphA+betA+gAmmA|006|BETA|beta15");
}

// A string in an object's field, in a static or in a box counts against the
// scripts' memory while it is held: stores take its heap block, overwrites and the
// holder's end give it back. A string grown in place by `+=` is not counted
// and cannot give back more than the held strings took.
TEST_F(BasicPrograms, StringsInFieldsAndStaticsCountWhileHeldAndGoBackWhenReleased) {
  ClassDef* probe = Class("Probe");
  const bpType probeType = ClassT("Probe");
  const bpType objectType = ClassT("object");
  probe->fields = {Field("text", &kStringT), Field("keep", &probeType, nullptr, true),
                   Field("kept", &kStringT, Str(std::string(40, 'k')), true),
                   Field("boxed", &objectType, nullptr, true)};
  // Doubling a one-character string 16 times gives 2^16 = 65536 characters, large enough that a
  // block missed or counted twice stands out from the small objects around it.
  std::vector<INode*> hold = {Let("big", kStringT, Str("x"))};
  for (int i = 0; i < 16; ++i) hold.push_back(Assign(Var("big"), Op(Var("big"), "Add", Var("big"))));  // 64 KiB
  // The field first takes 65537 characters and is then overwritten with 65536. If the overwrite
  // did not give the first block back, the exact comparison after Release would be about 64 KiB
  // too high.
  for (INode* n : std::vector<INode*>{
           Let("p", probeType, New(probeType)), Assign(Member(Var("p"), "text"), Op(Var("big"), "Add", Str("y"))),
           Assign(Member(Var("p"), "text"), Var("big")),  // an overwrite of the same size
           Assign(Member(Var("Probe"), "keep"), Var("p")), Assign(Member(Var("Probe"), "kept"), Var("big")),
           Assign(Member(Var("Probe"), "boxed"), As(Var("big"), objectType)),  // a box holds a copy
       })
    hold.push_back(n);
  // 17 doublings give 128 KiB, twice what the static still holds when this function runs. Giving
  // that much back for a text that was never counted would pull the total well below the lower
  // bound checked at the end.
  std::vector<INode*> grow = {Let("big", kStringT, Str("x"))};
  for (int i = 0; i < 17; ++i) grow.push_back(Assign(Var("big"), Op(Var("big"), "Add", Var("big"))));  // 128 KiB
  grow.push_back(Assign(Member(Var("Probe"), "keep"), New(probeType)));
  // AddAssign grows the text inside the object's field without a store to the field, which is the
  // uncounted path. Dropping the object on the next line then destroys a string far larger than
  // the one it was counted with.
  grow.push_back(Call(Member(Member(Member(Var("Probe"), "keep"), "text"), "AddAssign"), {Var("big")}));
  grow.push_back(Assign(Member(Var("Probe"), "keep"), Null()));
  probe->functions = {
      StaticFunction("Hold", kVoidT, {}, Block(hold)),
      StaticFunction(
          "Release", kVoidT, {},
          Block({Assign(Member(Member(Var("Probe"), "keep"), "text"), Str("short")),
                 Assign(Member(Var("Probe"), "keep"), Null()), Assign(Member(Var("Probe"), "boxed"), Null())})),
      StaticFunction("GrowInPlace", kVoidT, {}, Block(grow)),
  };
  // Taken before loading, so that the static's initial string falls into the difference.
  const size_t before = ScriptMemoryHeld();
  Load(probe);
  const FunctionDef* holdRun = Function("Probe", "Hold");
  const FunctionDef* release = Function("Probe", "Release");
  const FunctionDef* growRun = Function("Probe", "GrowInPlace");
  const VariableDef* kept = Static("Probe", "kept");
  ASSERT_TRUE(holdRun != nullptr && release != nullptr && growRun != nullptr && kept != nullptr);
  // Bound once and read after later calls: the reference names the static's storage, so it shows
  // whatever string the scripts last stored there.
  const auto& keptText = *reinterpret_cast<const std::string*>(kept->staticAddress);
  const size_t loaded = ScriptMemoryHeld();
  // 41 bytes are the 40 characters and their terminator. At that length the string no longer fits
  // inside the string object and needs a heap block, which is what gets counted.
  EXPECT_GE(loaded, before + 41);  // the static's initializer
  TLogCapture failures(kLogError);
  CallScriptFunction(holdRun->code, {});
  EXPECT_TRUE(failures.lines.empty()) << failures.Joined();
  const size_t held = ScriptMemoryHeld();
  // The object's text, the static's text and the box's, 64 KiB each.
  EXPECT_GE(held, loaded + (192u << 10)) << held - loaded;
  // Release gives memory back in two ways: the object's large text goes by being overwritten with
  // a short one, and then the object and the box go by clearing the statics that hold them.
  CallScriptFunction(release->code, {});
  EXPECT_TRUE(failures.lines.empty()) << failures.Joined();
  // The object, its text and the box are back; the static's text stays counted.
  ASSERT_EQ(keptText.size(), 64u << 10);
  // Hold replaced the static's first string, so its 41 bytes come off the loaded total and the
  // block of the new 64 KiB string is added. The comparison is exact, so a leaked block fails it
  // as surely as one given back twice.
  EXPECT_EQ(ScriptMemoryHeld(), loaded - 41 + StringHeapBytes(keptText));
  CallScriptFunction(growRun->code, {});
  EXPECT_TRUE(failures.lines.empty()) << failures.Joined();
  // The grown text gave back at most what the held strings took: never
  // below what the other values hold, never above what was held before.
  const size_t after = ScriptMemoryHeld();
  // The static's text may have been partly or wholly uncounted by the release of the grown string,
  // so the total may lie between the two bounds, but not outside them.
  EXPECT_GE(after, loaded - 41);
  EXPECT_LE(after, loaded - 41 + StringHeapBytes(keptText));
}

// The arrays natives return are made by the declared array classes, so
// compiled code can index and release them.
TEST_F(BasicPrograms, ReturnedArraysAreOfTheirDeclaredClasses) {
  // Walks one class's method table, which ends at an entry whose name is null. A missing name
  // gives null, so the tests below assert before calling the entry.
  auto method = [](int32_t cls, const char* name) -> const NativeMethod* {
    for (const NativeMethod* m = NativeClasses()[cls].methods; m->name != nullptr; ++m)
      if (std::string(m->name) == name) return m;
    return nullptr;
  };
  using One = TavroWord (*)(TavroWord);
  using Two = TavroWord (*)(TavroWord, TavroWord);
  const TString wide = u"x,y,z";
  const TString comma = u",";
  const NativeMethod* split = method(1, "Split");
  ASSERT_NE(split, nullptr);
  // Strings are passed by address, so both must stay alive until the call returns.
  const TavroWord pieces = reinterpret_cast<Two>(split->native.entry)(reinterpret_cast<TavroWord>(&wide),
                                                                      reinterpret_cast<TavroWord>(&comma));
  ASSERT_NE(pieces, 0u);
  const auto* blocks = reinterpret_cast<const ValueBlockArray*>(pieces);
  // Splitting x,y,z at the comma gives three elements, and the last one is read to show that
  // elements are spaced by the string's real size.
  ASSERT_EQ(blocks->storage.Count(), 3u);
  EXPECT_EQ(*reinterpret_cast<const TString*>(blocks->storage.At(2)), u"z");
  // Comparing the vtable word with that of the declared array type proves which class made the
  // array; its contents alone would not show that.
  EXPECT_EQ(reinterpret_cast<TavroWord>(reinterpret_cast<const Struct*>(pieces)->vtable),
            ContainerVtable(TypeTable().Lookup("wstring[]")));
  // The array came back with a reference that belongs to the caller, and this gives it up.
  StructDeref(pieces);

  // The text has three bytes but two characters: C3 A9 is the UTF-8 form of U+00E9. The expected
  // array is therefore h and 0xE9, and a byte-by-byte split would give three elements.
  const std::string text = "h\xC3\xA9";
  const NativeMethod* chars = method(0, "ToCharArray");
  ASSERT_NE(chars, nullptr);
  const TavroWord units = reinterpret_cast<One>(chars->native.entry)(reinterpret_cast<TavroWord>(&text));
  ASSERT_NE(units, 0u);
  EXPECT_EQ(reinterpret_cast<const IntArray*>(units)->storage, (std::vector<int32_t>{'h', 0xE9}));
  EXPECT_EQ(reinterpret_cast<TavroWord>(reinterpret_cast<const Struct*>(units)->vtable),
            ContainerVtable(TypeTable().Lookup("char[]")));
  StructDeref(units);
}

// a + b, a - b, a * b and the orderings, as emission lowers them, against
// the natives the records bind.
TEST_F(BasicPrograms, LoweredIntOperatorsGiveTheNativesResults) {
  ClassDef* probe = Class("Ops");
  // name is the script function to generate and op the member it calls, so the function Le calls
  // Leq while Lt calls Le. The native on the same row is the reference result for that member.
  const struct {
    const char* name;
    const char* op;
    bool ordering;
    TavroWord (*native)(TavroWord, TavroWord);
  } ops[] = {{"Sum", "Add", false, &IntAdd}, {"Diff", "Sub", false, &IntSub}, {"Prod", "Mul", false, &IntMul},
             {"Lt", "Le", true, &IntLe},     {"Le", "Leq", true, &IntLeq},    {"Gt", "Ge", true, &IntGe},
             {"Ge", "Geq", true, &IntGeq},   {"Eq", "Eq", true, &IntEq},      {"Ne", "Neq", true, &IntNeq}};
  for (const auto& o : ops) {
    // An ordering is used as the condition of an If, which turns it into 1 or 0 through a branch;
    // arithmetic returns its value directly. Lowered comparisons are thus tested where they steer
    // control flow.
    INode* body =
        o.ordering
            ? static_cast<INode*>(If(Op(Var("a"), o.op, Var("b")), Block({Return(Int(1))}), Block({Return(Int(0))})))
            : static_cast<INode*>(Return(Op(Var("a"), o.op, Var("b"))));
    probe->functions.push_back(StaticFunction(o.name, kIntT, {Param("a", kIntT), Param("b", kIntT)}, Block({body})));
  }
  Load(probe);
  // Every value is paired with every other and itself, 64 pairs per operator. The extremes make
  // sums and differences leave the 32-bit range, and 65536 * 65536 = 2^32 leaves zero in the low
  // 32 bits.
  const int32_t values[] = {0, 1, -1, 7, -7, 65536, INT32_MAX, INT32_MIN};
  for (const auto& o : ops) {
    const FunctionDef* f = Function("Ops", o.name);
    ASSERT_NE(f, nullptr) << o.name;
    for (int32_t a : values) {
      for (int32_t b : values) {
        // Going through uint32_t keeps the upper half of the word clear: -1 is passed as
        // 0xFFFFFFFF and not as 64 set bits.
        const TavroWord wa = static_cast<uint32_t>(a), wb = static_cast<uint32_t>(b);
        // Both results are cut to 32 bits before comparing, so whatever either side leaves in the
        // upper half of the word does not matter.
        const int32_t got = static_cast<int32_t>(CallScriptFunction(f->code, {wa, wb}));
        const int32_t want = static_cast<int32_t>(o.native(wa, wb));
        EXPECT_EQ(got, want) << a << " " << o.op << " " << b;
      }
    }
  }
}

}  // namespace

}  // namespace basic_programs_test
