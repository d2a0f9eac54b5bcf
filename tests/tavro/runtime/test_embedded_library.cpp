// The library compiled into the player: its text is what the generator
// makes of the trees, start-up declares it without complaint, and a game
// script that sorts arrays and draws random numbers gets the library's code
// generated and linked when it loads.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "library_tree.h"
#include "lua/support/lua_session.h"
#include "support/log_capture.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/containers/script_array.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/support/tree_builder.h"

namespace embedded_library_test {

namespace {

using namespace tavro_test;

// Builds small script classes as syntax trees, turns them into code text, loads that text like a
// game's script and runs the resulting functions to test the library's array and Random code. Case
// bodies write their results into the static string Probe.out, which the tests read back by
// address; doubles go through Probe.sample in the same way. The helpers at the top shorten tree
// building, and ReferenceRandom computes in C++ the numbers the script generator must give. A tree
// handed to Load is deleted there, while the loaded functions are found afterwards by name until
// UnloadScripts runs.
const bpType kIntT(TypeKind::Int);
const bpType kFloatT(TypeKind::Float);
const bpType kDoubleT(TypeKind::Double);
const bpType kStringT(TypeKind::String);
const bpType kBoolT(TypeKind::Bool);
const bpType kVoidT(TypeKind::Void);

// Operators are written as member calls, so a + b is built as a.Add(b); nesting Op to the left
// gives (a + b) + c.
INode* Op(INode* left, const char* op, INode* right) { return Call(Member(left, op), {right}); }
INode* On(INode* receiver, const char* name, std::vector<INode*> args = {}) {
  return Call(Member(receiver, name), std::move(args));
}
VarDefNode* Let(const std::string& name, const bpType& type, INode* init) {
  return Define(name, new bpType(type), init);
}
// A new node at each call, so no two trees share one when their class is deleted.
INode* Out() { return Member(Var("Probe"), "out"); }
// Probe.out += e.ToString() + "," for each element of `array`.
INode* Emit(INode* array, bool strings = false) {
  // A string element is added as it is; other elements are turned into text first.
  INode* text = strings ? static_cast<INode*>(Var("e")) : On(Var("e"), "ToString");
  return Foreach("e", array, Block({Assign(Out(), Op(Op(Out(), "Add", text), "Add", Str(",")))}));
}

// 32-bit arithmetic that wraps, as the script's int operators do.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// An independent subtractive generator with the library's seeding.
class ReferenceRandom {
 public:
  explicit ReferenceRandom(int32_t seed) {
    // INT32_MIN has no positive counterpart in 32 bits, so -seed would overflow; it is seeded like
    // INT32_MAX.
    const int32_t num = seed == INT32_MIN ? INT32_MAX : (seed < 0 ? -seed : seed);
    int32_t num2 = Wrap(int64_t{161803398} - num);
    table_[55] = num2;
    int32_t num3 = 1;
    for (int32_t i = 1; i < 55; ++i) {
      // 21 and 55 have no common factor, so k visits the slots 1 to 54 once each: 21, 42, 8, 29
      // and so on. Slot 55 is filled ahead of the loop and slot 0 stays unused.
      const int32_t k = 21 * i % 55;
      table_[k] = num3;
      num3 = Wrap(int64_t{num2} - num3);
      // A negative difference is moved up by INT32_MAX: -1 becomes 2147483646.
      if (num3 < 0) num3 += INT32_MAX;
      num2 = table_[k];
    }
    for (int32_t round = 1; round < 5; ++round)
      for (int32_t k = 1; k < 56; ++k) {
        // The partner lies 31 slots further on, wrapped within 1 to 55: slot 1 uses 32, slot 24
        // uses 55 and slot 25 uses 1. Slots changed earlier in a round feed the later ones, so the
        // direction of the loop matters.
        table_[k] = Wrap(int64_t{table_[k]} - table_[1 + (k + 30) % 55]);
        if (table_[k] < 0) table_[k] += INT32_MAX;
      }
  }
  int32_t Next() {
    // The positions move before they are used and go from 55 back to 1, so the first draw takes
    // slot 1 less slot 22.
    if (++a_ >= 56) a_ = 1;
    if (++b_ >= 56) b_ = 1;
    int32_t v = Wrap(int64_t{table_[a_]} - table_[b_]);
    // INT32_MAX is brought down by one, which keeps draws at 2147483646 or less and Sample below
    // 1.
    if (v == INT32_MAX) --v;
    if (v < 0) v += INT32_MAX;
    // The draw replaces the slot it came from, so later draws depend on it.
    table_[a_] = v;
    return v;
  }
  double Sample() { return double(Next()) * 4.656612875245797e-10; }
  double LargeRangeSample() {
    int32_t v = Next();
    // A second draw is used up for the sign. The signed value lies within 2147483646 of 0, so
    // adding that number gives 0 to 4294967292, and the quotient stays below 1.
    if (Next() % 2 == 0) v = -v;
    return (double(v) + 2147483646.0) / 4294967293.0;
  }

 private:
  int32_t table_[56] = {};
  int32_t a_ = 0, b_ = 21;
};

class EmbeddedLibrary : public ::testing::Test {
 protected:
  luatest::TLuaSession session;
  int32_t savedLevel = 0;

  void SetUp() override {
    ClearVarNodeIndex();
    savedLevel = LogLevel;
    // Fixes the level for the test, so that what the captures see does not depend on the level
    // left by earlier code; TearDown puts the saved one back.
    SetLogLevel(kLogInfo);
    InstallTavroRuntime();
    TLogCapture log(kLogWarning);
    DeclareBuiltins(session.Db());
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
  void TearDown() override {
    // Unloading comes first, while the runtime that the script code needs is still installed.
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
  }
  // Takes over cls: the class is written out as text, loaded from that text and then deleted, so
  // the caller must keep no pointers into it. Look the loaded class up through Function instead.
  static void Load(ClassDef* cls) {
    TLogCapture log(kLogWarning);
    LoadCompiledScriptTexts({CodeText({cls})});
    delete cls;
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
  static FunctionDef* Function(const std::string& cls, const std::string& name) {
    ClassDef* c = ScriptClassTable().Lookup(cls);
    if (c == nullptr) return nullptr;
    for (FunctionDef* f : c->functions)
      if (f->name == name) return f;
    return nullptr;
  }
  static TavroWord Run(const std::string& name, std::vector<TavroWord> args = {}) {
    const FunctionDef* f = Function("Probe", name);
    EXPECT_NE(f, nullptr) << name;
    if (f == nullptr || f->code == 0) return 0;
    // A failing script does not throw here but returns and logs, so the captured lines show
    // whether the call succeeded.
    TLogCapture failures(kLogError);
    const TavroWord r = CallScriptFunction(f->code, args);
    EXPECT_TRUE(failures.lines.empty()) << name << ": " << failures.Joined();
    return r;
  }
  static std::string OutText() {
    for (const VariableDef* v : ScriptClassTable().Lookup("Probe")->fields)
      if (v->name == "out") return *reinterpret_cast<const std::string*>(v->staticAddress);
    return "<no field>";
  }
  static ClassDef* Probe() {
    ClassDef* probe = Class("Probe");
    probe->fields = {Field("out", &kStringT, Str(""), true)};
    probe->functions = {Case("Clear", {Assign(Out(), Str(""))})};
    return probe;
  }
  static FunctionDef* Case(const std::string& name, std::vector<INode*> body) {
    return StaticFunction(name, kVoidT, {}, Block(std::move(body)));
  }
};

TEST_F(EmbeddedLibrary, TheCompiledTextIsWhatTheGeneratorMakes) {
  const std::string text = BuildLibraryText();
  // Without this, two empty texts would compare equal below.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(EmbeddedLibraryText(), text);
  std::vector<INode*> nodes;
  ASSERT_EQ(ReadCodeText("#" + EmbeddedLibraryText(), nodes), CodeTextResult::kUnpacked);
  ASSERT_EQ(nodes.size(), 2u);
  ASSERT_EQ(nodes[0]->kind, kExtensionDef);
  ASSERT_EQ(nodes[1]->kind, kClassDef);
  auto* array = static_cast<ExtensionDef*>(nodes[0]);
  std::vector<std::string> names;
  for (const FunctionDef* f : array->functions) names.push_back(f->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Reverse", "ToDictionary", "ToDictionary", "Cast", "Select", "Where",
                                             "Sort", "Sort", "Sort", "Sort", "combsort", "qsort", "qsort", "Max",
                                             "new_gap"}));
  EXPECT_EQ(static_cast<ClassDef*>(nodes[1])->name, "Random");
  // ReadCodeText leaves the nodes to its caller, so they are freed here.
  for (INode* n : nodes) delete n;
}

TEST_F(EmbeddedLibrary, StartUpDeclaresTheLibrary) {
  ClassDef* random = TypeTable().Lookup("Random");
  ASSERT_NE(random, nullptr);
  EXPECT_TRUE(random->isChecked);
  ASSERT_EQ(LibraryExtensions().size(), 1u);
  for (const char* name : {"Sort", "Reverse", "Max", "new_gap", "ToDictionary", "qsort", "combsort"})
    EXPECT_NE(ArrayClass()->FindMember(name), nullptr) << name;
  // Start-up declares and checks; code comes with the first script that uses it.
  for (const FunctionDef* f : random->functions) EXPECT_EQ(f->code, 0u) << f->name;
}

ArrayConstructor* Ints(std::vector<int32_t> values) {
  std::vector<INode*> nodes;
  for (int32_t v : values) nodes.push_back(Int(v));
  return ArrayLiteral(nodes);
}
ArrayConstructor* Strings(std::vector<std::string> values) {
  std::vector<INode*> nodes;
  for (const std::string& v : values) nodes.push_back(Str(v));
  return ArrayLiteral(nodes);
}
// Calls the function through the class name, Array.name(args), for those that take their arrays as
// arguments rather than working on a receiver.
INode* Library(const char* name, std::vector<INode*> args) { return Call(Member(Var("Array"), name), std::move(args)); }
// Probe.out = text.
INode* Put(INode* text) { return Assign(Out(), text); }
INode* PutInt(INode* value) { return Put(On(value, "ToString")); }

// Each case runs in one loaded script and leaves its text in Probe.out.
TEST_F(EmbeddedLibrary, AGameScriptSortsAndSearchesArraysThroughTheLibrary) {
  const bpType ints = ArrayT(kIntT), strings = ArrayT(kStringT), floats = ArrayT(kFloatT), doubles = ArrayT(kDoubleT);
  const bpType longs = ArrayT(bpType(TypeKind::Long)), bools = ArrayT(kBoolT);
  // The body's nodes are moved into the probe before loading; name and expected stay behind for
  // the second loop.
  struct Row {
    const char* name;
    std::vector<INode*> body;
    std::string expected;
  };
  std::vector<Row> rows;
  // Duplicates and both ends of the int range are included: a comparison by subtraction would
  // overflow between them.
  rows.push_back({"IntSort", {Let("a", ints, Ints({5, -3, 9, 0, -3, 2, INT32_MIN, INT32_MAX})), On(Var("a"), "Sort"), Emit(Var("a"))},
                  "-2147483648,-3,-3,0,2,5,9,2147483647,"});
  rows.push_back({"FloatSort",
                  {Let("a", floats, ArrayLiteral({Float(2.5f), Float(-1.0f), Float(0.25f), Float(-7.5f)})),
                   On(Var("a"), "Sort"), Emit(Var("a"))},
                  "-7.5,-1,0.25,2.5,"});
  rows.push_back({"StringSort", {Let("a", strings, Strings({"pear", "apple", "fig", "Zed", "apple"})), On(Var("a"), "Sort"), Emit(Var("a"), true)},
                  "Zed,apple,apple,fig,pear,"});
  // Arrays of the other ordered kinds sort too; bool[] has no order.
  rows.push_back({"DoubleSort",
                  {Let("a", doubles, ArrayLiteral({Double(3.5), Double(-2.0), Double(1.0), Double(0.5)})),
                   On(Var("a"), "Sort"), Emit(Var("a"))},
                  "-2,0.5,1,3.5,"});
  rows.push_back({"LongSort",
                  {Let("a", longs, ArrayLiteral({Long(40000000000), Long(-5), Long(7)})), On(Var("a"), "Sort"),
                   Emit(Var("a"))},
                  "-5,7,40000000000,"});
  rows.push_back({"CharSort",
                  {Let("a", ArrayT(bpType(TypeKind::Char)), ArrayLiteral({Char('q'), Char('b'), Char('z'), Char('a')})),
                   On(Var("a"), "Sort"), Emit(Var("a"))},
                  "a,b,q,z,"});
  rows.push_back({"BoolSortLeavesTheOrder",
                  {Let("a", bools, ArrayLiteral({Bool(true), Bool(false), Bool(true)})), On(Var("a"), "Sort"),
                   Emit(Var("a"))},
                  "true,false,true,"});
  // The comparer says whether x belongs before y, so greater-first gives descending order.
  rows.push_back({"ComparerSortsDescending",
                  {Let("a", ints, Ints({4, 1, 8, 1, 3})),
                   On(Var("a"), "Sort",
                      {Lambda({Param("x", kIntT), Param("y", kIntT)}, Block({Return(Op(Var("x"), "Ge", Var("y")))}))}),
                   Emit(Var("a"))},
                  "8,4,3,1,1,"});
  // One parameter makes the lambda a selector: the strings are ordered by the key it returns, here
  // 1 to 4.
  rows.push_back({"SelectorSortsByLength",
                  {Let("a", strings, Strings({"ccc", "a", "dddd", "bb"})),
                   On(Var("a"), "Sort", {Lambda({Param("s", kStringT)}, Block({Return(On(Var("s"), "Len"))}))}),
                   Emit(Var("a"), true)},
                  "a,bb,ccc,dddd,"});
  // Items follow their keys, with and without a comparer.
  rows.push_back({"KeysMoveTheirItems",
                  {Let("k", ints, Ints({3, 1, 2, 0})), Let("v", strings, Strings({"c", "a", "b", "z"})),
                   Library("Sort", {Var("k"), Var("v"), Int(0), Int(3), Null()}), Emit(Var("k")), Emit(Var("v"), true)},
                  "1,2,3,0,a,b,c,z,"});
  // The 0 and 3 cover the first three entries. Here that is the whole array; in the case above the
  // fourth pair, 0 and z, lies outside and stays last. Null there takes the place of a comparer.
  rows.push_back({"KeysMoveTheirItemsWithAComparer",
                  {Let("k", strings, Strings({"b", "c", "a"})), Let("v", ints, Ints({2, 3, 1})),
                   Library("Sort", {Var("k"), Var("v"), Int(0), Int(3),
                                    Lambda({Param("x", kStringT), Param("y", kStringT)},
                                           Block({Return(Op(Var("x"), "Ge", Var("y")))}))}),
                   Emit(Var("k"), true), Emit(Var("v"))},
                  "c,b,a,3,2,1,"});
  // The gaps after 13, 1 and 100 are 11, 1 and 76, the last two written without a separator. A gap
  // of 1 stays 1 and does not drop to 0.
  rows.push_back({"NewGap",
                  {Put(Op(Op(Op(On(Library("new_gap", {Int(13)}), "ToString"), "Add", Str(",")), "Add",
                             On(Library("new_gap", {Int(1)}), "ToString")),
                          "Add", On(Library("new_gap", {Int(100)}), "ToString")))},
                  "11,176"});
  rows.push_back({"ReverseOfEmptyAndOfThree",
                  {Let("e", ints, New(ints)), PutInt(On(On(Var("e"), "Reverse"), "Len")),
                   Emit(On(Ints({1, 2, 3}), "Reverse"))},
                  "03,2,1,"});
  // The empty array gives the smallest int, and the 9 of the second array follows it directly.
  rows.push_back({"MaxOfEmptyAndOfThree",
                  {Let("e", ints, New(ints)), PutInt(On(Var("e"), "Max")), Emit(ArrayLiteral({On(Ints({4, -2, 9}), "Max")}))},
                  "-21474836489,"});
  // Elements are keyed by length, so m[2] is bb, m[3] is ccc and the map holds 3.
  rows.push_back({"ToDictionaryKeysTheElements",
                  {Let("m", MapT(kIntT, kStringT),
                       On(Strings({"a", "bb", "ccc"}), "ToDictionary",
                          {Lambda({Param("s", kStringT)}, Block({Return(On(Var("s"), "Len"))}))})),
                   Put(Op(Op(Index(Var("m"), Int(2)), "Add", Index(Var("m"), Int(3))), "Add",
                          On(On(Var("m"), "Len"), "ToString")))},
                  "bbccc3"});
  // 2 is kept because Geq accepts equality, and the kept elements stay in their order.
  rows.push_back({"SelectAndWhere",
                  {Emit(On(Ints({1, 2, 3, 4}), "Select",
                           {Lambda({Param("x", kIntT)}, Block({Return(Op(Var("x"), "Mul", Var("x")))}))})),
                   Emit(On(Ints({5, 2, 8, 1}), "Where",
                           {Lambda({Param("x", kIntT)}, Block({Return(Op(Var("x"), "Geq", Int(2)))}))}))},
                  "1,4,9,16,5,2,8,"});
  // The target type has to be set on the member node before it is wrapped in the call, which the
  // lambdas do in place. Both casts print alike, since a whole float shows no decimals.
  rows.push_back({"CastConverts",
                  {Emit(Call([] {
                     IndexNode* cast = Member(Ints({3, -4}), "Cast");
                     cast->typeArguments = {kFloatT};
                     return cast;
                   }(), {})),
                   Emit(Call([] {
                     IndexNode* cast = Member(Ints({3, -4}), "Cast");
                     cast->typeArguments = {kStringT};
                     return cast;
                   }(), {}), true)},
                  "3,-4,3,-4,"});
  ClassDef* probe = Probe();
  for (Row& row : rows) probe->functions.push_back(Case(row.name, std::move(row.body)));
  Load(probe);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Run(row.name);
    EXPECT_EQ(OutText(), row.expected);
    // Emit appends to Probe.out, so without clearing, the next row would begin with this row's
    // text.
    Run("Clear");
  }
}

// The k-th value (from 0) of Next or Sample of a Random made with `seed`
// (the first argument) or without one; a sample is left in Probe.sample.
FunctionDef* Draw(const char* name, const char* draw, const bpType& result, bool seeded) {
  std::vector<bpParam*> params;
  if (seeded) params.push_back(Param("seed", kIntT));
  params.push_back(Param("k", kIntT));
  const bpType random = ClassT("Random");
  std::vector<INode*> args;
  if (seeded) args.push_back(Var("seed"));
  // The loop runs while i is below k and discards that many values, so k = 0 gives the first one.
  // A double is stored in Probe.sample by a void function, because the test reads what a call
  // returns as an integer word.
  return StaticFunction(
      name, result.kind == TypeKind::Double ? kVoidT : result, params,
      Block({Let("r", random, New(random, args)),
             For({Let("i", kIntT, Int(0))}, Op(Var("i"), "Le", Var("k")),
                 Assign(Var("i"), Op(Var("i"), "Add", Int(1))), Block({On(Var("r"), "Next")})),
             result.kind == TypeKind::Double ? Assign(Member(Var("Probe"), "sample"), On(Var("r"), draw))
                                             : static_cast<INode*>(Return(On(Var("r"), draw)))}));
}

TEST_F(EmbeddedLibrary, RandomGivesTheSequencesOfAnIndependentGenerator) {
  ClassDef* probe = Probe();
  // Starts outside the range of a sample, so an unassigned field cannot pass as one.
  probe->fields.push_back(Field("sample", &kDoubleT, Double(-1), true));
  probe->functions.push_back(Draw("Next", "Next", kIntT, true));
  probe->functions.push_back(Draw("Sample", "Sample", kDoubleT, true));
  probe->functions.push_back(Draw("Large", "GetSampleForLargeRange", kDoubleT, true));
  probe->functions.push_back(Draw("DefaultNext", "Next", kIntT, false));
  probe->functions.push_back(Draw("DefaultSample", "Sample", kDoubleT, false));
  Load(probe);
  for (const FunctionDef* f : TypeTable().Lookup("Random")->functions)
    if (f->name == "Next" || f->name == "Sample" || f->name == "InternalSample") {
      EXPECT_NE(f->code, 0u) << f->name;
    }
  // Goes through uint32_t so that a negative seed fills the low 32 bits and leaves the upper ones
  // 0: -7 becomes 0xFFFFFFF9.
  auto word = [](int32_t v) { return static_cast<TavroWord>(static_cast<uint32_t>(v)); };
  const VariableDef* sampleField = nullptr;
  for (const VariableDef* v : ScriptClassTable().Lookup("Probe")->fields)
    if (v->name == "sample") sampleField = v;
  ASSERT_NE(sampleField, nullptr);
  // Ignores its argument: writing the run as the argument makes it finish before the field is
  // read.
  auto asDouble = [&](TavroWord) { return *reinterpret_cast<const double*>(sampleField->staticAddress); };
  // Without a seed, the generator starts from 239846235; int.MinValue
  // stands for int.MaxValue, whose absolute value does not exist.
  for (int32_t seed : {7, INT32_MIN, 239846235, -7, 0}) {
    SCOPED_TRACE(seed);
    // Each script call makes a new Random and skips k values, whereas these two carry on from one
    // k to the next; both arrive at value k. They are separate because a Next and a Sample each
    // use up a draw.
    ReferenceRandom nexts(seed), samples(seed);
    for (int32_t k = 0; k < 10; ++k) {
      EXPECT_EQ(static_cast<int32_t>(Run("Next", {word(seed), word(k)})), nexts.Next()) << k;
      EXPECT_EQ(asDouble(Run("Sample", {word(seed), word(k)})), samples.Sample()) << k;
      // Two draws: the value and its sign.
      ReferenceRandom large(seed);
      // Skipping takes single draws, but LargeRangeSample uses two, so this reference is made anew
      // for each k.
      for (int32_t skip = 0; skip < k; ++skip) large.Next();
      EXPECT_EQ(asDouble(Run("Large", {word(seed), word(k)})), large.LargeRangeSample()) << k;
    }
  }
  ReferenceRandom nexts(239846235), samples(239846235), maxSeed(INT32_MAX);
  for (int32_t k = 0; k < 10; ++k) {
    EXPECT_EQ(static_cast<int32_t>(Run("DefaultNext", {word(k)})), nexts.Next()) << k;
    EXPECT_EQ(asDouble(Run("DefaultSample", {word(k)})), samples.Sample()) << k;
    EXPECT_EQ(static_cast<int32_t>(Run("Next", {word(INT32_MIN), word(k)})), maxSeed.Next()) << k;
  }
}

// Arrays of script objects: a selector and a comparer order them, Sort()
// leaves them as they are (objects have no order), and the swaps keep every
// object counted (the sanitizer's leak check sees one that is not freed).
TEST_F(EmbeddedLibrary, ArraysOfObjectsSortBySelectorAndComparer) {
  const bpType item = ClassT("Item"), items = ArrayT(ClassT("Item"));
  ClassDef* itemClass = Class("Item");
  itemClass->fields = {Field("v", &kIntT, Int(0)), Field("name", &kStringT, Str(""))};
  ClassDef* probe = Probe();
  probe->functions.push_back(StaticFunction(
      "Make", item, {Param("v", kIntT), Param("name", kStringT)},
      Block({Let("t", item, New(item)), Assign(Member(Var("t"), "v"), Var("v")),
             Assign(Member(Var("t"), "name"), Var("name")), Return(Var("t"))})));
  auto names = [] {
    return Foreach("e", Var("a"), Block({Assign(Out(), Op(Op(Out(), "Add", Member(Var("e"), "name")), "Add", Str(",")))}));
  };
  auto fill = [&] {
    std::vector<INode*> adds = {Let("a", items, New(items))};
    // The values come in the order 3, 1, 4, 2, so ascending, descending and untouched results read
    // differently.
    const std::pair<int32_t, const char*> entries[] = {{3, "c"}, {1, "a"}, {4, "d"}, {2, "b"}};
    for (const auto& [v, name] : entries)
      adds.push_back(On(Var("a"), "Add", {Call(Member(Var("Probe"), "Make"), {Int(v), Str(name)})}));
    return adds;
  };
  auto body = [&](INode* sort) {
    std::vector<INode*> b = fill();
    if (sort != nullptr) b.push_back(sort);
    b.push_back(names());
    return b;
  };
  probe->functions.push_back(
      Case("BySelector", body(On(Var("a"), "Sort", {Lambda({Param("x", item)}, Block({Return(Member(Var("x"), "v"))}))}))));
  probe->functions.push_back(Case(
      "ByComparer", body(On(Var("a"), "Sort",
                            {Lambda({Param("x", item), Param("y", item)},
                                    Block({Return(Op(Member(Var("x"), "v"), "Ge", Member(Var("y"), "v")))}))}))));
  probe->functions.push_back(Case("Unordered", body(On(Var("a"), "Sort"))));
  TLogCapture log(kLogWarning);
  // Both classes go into one text, as Probe names Item; the shared Load takes a single class. The
  // trees can be deleted once the text is made.
  LoadCompiledScriptTexts({CodeText({itemClass, probe})});
  delete itemClass;
  delete probe;
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  const std::pair<const char*, const char*> cases[] = {
      {"BySelector", "a,b,c,d,"}, {"ByComparer", "d,c,b,a,"}, {"Unordered", "c,a,d,b,"}};
  for (const auto& [name, expected] : cases) {
    Run(name);
    EXPECT_EQ(OutText(), expected) << name;
    Run("Clear");
  }
}

// An int array sorted with a comparer runs its comparisons from the run
// time's native: a step limit still reaches them, the failure unwinds
// through the sort to the guard, and with the limit lifted the same sort
// runs to its end.
TEST_F(EmbeddedLibrary, AStepLimitStopsAComparerSortPartWayAndUnwinds) {
  const bpType ints = ArrayT(kIntT);
  ClassDef* probe = Probe();
  probe->fields.push_back(Field("calls", &kIntT, Int(0), true));
  auto calls = [] { return Member(Var("Probe"), "calls"); };
  // Fills the array with 3000 down to 1 and sorts it upwards, counting comparisons in Probe.calls.
  // The result joins both ends: 1 * 10000 + 3000.
  probe->functions.push_back(StaticFunction(
      "SortMany", kIntT, {},
      Block({Let("a", ints, New(ints)),
             For({Let("i", kIntT, Int(0))}, Op(Var("i"), "Le", Int(3000)), Assign(Var("i"), Op(Var("i"), "Add", Int(1))),
                 Block({On(Var("a"), "Add", {Op(Int(3000), "Sub", Var("i"))})})),
             On(Var("a"), "Sort",
                {Lambda({Param("x", kIntT), Param("y", kIntT)},
                        Block({Assign(calls(), Op(calls(), "Add", Int(1))), Return(Op(Var("x"), "Le", Var("y")))}))}),
             Return(Op(Op(Index(Var("a"), Int(0)), "Mul", Int(10000)), "Add", Index(Var("a"), Int(2999))))})));
  Load(probe);
  // Points at the static field itself, so the count can be read even after a run that failed and
  // returned nothing useful.
  int32_t* counted = nullptr;
  for (const VariableDef* v : ScriptClassTable().Lookup("Probe")->fields)
    if (v->name == "calls") counted = reinterpret_cast<int32_t*>(v->staticAddress);
  ASSERT_NE(counted, nullptr);
  const TavroWord code = Function("Probe", "SortMany")->code;
  {
    TLogCapture log(kLogError);
    SetTavroStepLimit(20000);
    // A call that fails returns 0, which a finished sort would not give.
    EXPECT_EQ(CallScriptFunction(code, {}), 0u);
    SetTavroStepLimit(0);
    // The spent limit fails the closure's release in the unwinding too.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "fail: step limit") << log.Joined();
    // More than 1000 comparisons show that the limit struck inside the sort and not while the
    // array was being filled.
    EXPECT_GT(*counted, 1000);
    EXPECT_LT(*counted, 20000);
    EXPECT_EQ(InnermostTavroRun(), nullptr);
  }
  const int32_t stopped = *counted;
  *counted = 0;
  TLogCapture log(kLogError);
  EXPECT_EQ(static_cast<int32_t>(CallScriptFunction(code, {})), 1 * 10000 + 3000);
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  // The full sort needs more comparisons than the stopped one, so the limit did cut it short.
  EXPECT_GT(*counted, stopped);
}

}  // namespace

}  // namespace embedded_library_test
