// Loading compiled scripts: code texts made from trees by the test, read,
// registered, checked, generated over worklists, linked by the test run
// time, static constructors run under the failure guard, code ranges kept.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"
#include "support/log_capture.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/test_runtime.h"
#include "tavro/support/tree_builder.h"

namespace script_loading_test {

using namespace tavro_test;

namespace {

// Builds class trees in code, packs them into code texts, loads these and runs the resulting
// functions, so that the tests cover the path from text to result. Text packs and frees the trees;
// loading fills loadedScriptClasses, ScriptClassTable and codeRangeTable; Run finds a function
// there and interprets its code under the failure guard. These tables outlive a single load, so
// scripts must be forgotten before a load that expects to find them empty. One fixture has a run
// time that links and runs classes, the other one that stops the work after code generation.
const bpType kInt(TypeKind::Int);
const bpType kString(TypeKind::String);
const bpType kBool(TypeKind::Bool);

// An operator is a call of a member on its left operand: Op(Int(6), "Mul", Int(7)) builds
// 6.Mul(7).
INode* Op(INode* left, const char* op, INode* right) { return Call(Member(left, op), {right}); }
INode* Static(const std::string& cls, const std::string& f, std::vector<INode*> args = {}) {
  return Call(Member(Var(cls), f), std::move(args));
}
// Allocates its own copy of the type, so a caller may pass a temporary.
VarDefNode* Let(const std::string& name, const bpType& type, INode* init = nullptr) {
  return Define(name, new bpType(type), init);
}
// Carries just a name, which is resolved when the program is checked. It can therefore stand for a
// class defined in the same text or for a template parameter such as "T".
bpType ClassType(const std::string& name) { return bpType(name, 0); }

// The code text of the nodes; the nodes are deleted, as a game's blocks
// hold only text.
std::string Text(std::vector<INode*> nodes) {
  // The text has to be complete before the nodes are deleted. Callers lose their trees here and
  // must not pass them a second time.
  std::string text = CodeText(nodes);
  for (INode* n : nodes) delete n;
  // The loader skips an empty text silently, so a failed packing would otherwise show up far from
  // its cause.
  EXPECT_FALSE(text.empty());
  return text;
}

// Searches by name through the class table, so of two loaded classes with one name it sees the
// later. Returns null when either the class or the function is missing.
FunctionDef* Function(const std::string& cls, const std::string& name) {
  ClassDef* c = ScriptClassTable().Lookup(cls);
  if (c == nullptr) return nullptr;
  for (FunctionDef* f : c->functions)
    if (f->name == name) return f;
  return nullptr;
}

// Common ground of the loading tests. It installs no run time itself; derived fixtures hold one as
// a member, which is constructed before SetUp and destroyed after TearDown, so static destructors
// can still run there.
class ScriptLoading : public ::testing::Test {
 protected:
  TavroBuiltins builtins;
  int32_t savedLevel = 0;

  // Also called directly by ProgramsEndToEnd between programs, so it has to stay the counterpart
  // of TearDown.
  void SetUp() override {
    ClearVarNodeIndex();
    // The log level is global; TearDown puts this value back.
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);  // the level-3 lines of generated members are not the subject
  }
  void TearDown() override {
    // Static destructors run before the scripts are forgotten, since they need the classes and
    // their code. Code is 0 after a load with errors, and a run time that does not link classes
    // cannot run them. Each call has its own guard, so one failure does not keep the others from
    // running.
    for (ClassDef* c : loadedScriptClasses)
      if (c->staticDestructor != nullptr && c->staticDestructor->code != 0 && TavroRuntimeLinksClasses())
        RunGuardedScript([&] { Interpret(c->staticDestructor->code); });
    ForgetLoadedScripts();
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
  }
  // Runs a static function of a loaded class; 0 and ok false after a failure.
  TavroWord Run(const std::string& cls, const std::string& name, bool* ok = nullptr) {
    FunctionDef* f = Function(cls, name);
    EXPECT_NE(f, nullptr) << cls << "." << name;
    // Leaves *ok as the caller set it, so a caller that wants to notice a function without code
    // must start with false.
    if (f == nullptr || f->code == 0) return 0;
    TavroWord result = 0;
    // The assignment happens only if Interpret returns normally; after a failure result is still
    // 0.
    const bool ran = RunGuardedScript([&] { result = Interpret(f->code).e; });
    if (ok != nullptr) *ok = ran;
    return ran ? result : 0;
  }
  // A class whose static "counter" starts at `init` and whose "Get" returns it.
  static ClassDef* Counter(const std::string& name, int32_t init) {
    ClassDef* c = Class(name);
    // The initial value is stored by the static constructor, so a "Get" that returns it shows that
    // the constructor was generated, linked and run.
    c->fields = {Field("counter", &kInt, Int(init), true)};
    c->functions = {StaticFunction("Get", kInt, {}, Block({Return(Var("counter"))}))};
    return c;
  }
};

class WithRuntime : public ScriptLoading {
 protected:
  TestRuntime runtime;
};

TEST_F(WithRuntime, EmptyAndUnmarkedTextsAreSkippedSilently) {
  TLogCapture log(kLogWarning);
  // None of the three begins with "#", the mark of a code text, so they are passed over instead of
  // being reported as damaged.
  LoadCompiledScriptTexts({"", "return 1", "Zm9v"});
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  EXPECT_TRUE(loadedScriptClasses.empty());
  EXPECT_TRUE(codeRangeTable.empty());
}

TEST_F(WithRuntime, ABadBlockLogsOneLineAndTheOthersLoad) {
  const std::string good = Text({Counter("Good", 7)});
  std::string cut = Text({Counter("Cut", 1)});
  cut.resize(cut.size() - 6);  // the zlib stream comes up short
  const std::string lying = PackCodeText(std::string(3, '\0')).substr(0, 1) + "AAAA";  // under 4 bytes
  // The damaged text comes first, so the good one loads only if the loader goes on after the
  // failure.
  for (const std::string& bad : {std::string("#!!!!"), cut, lying}) {
    SCOPED_TRACE(bad);
    // Without this the classes of the previous round would still be counted below.
    ForgetLoadedScripts();
    TLogCapture log(kLogWarning);
    LoadCompiledScriptTexts({bad, good});
    EXPECT_EQ(log.lines.size(), 1u) << log.Joined();
    EXPECT_EQ(log.Count("decompressing code failed"), 1);
    ASSERT_EQ(loadedScriptClasses.size(), 1u);
    EXPECT_EQ(Run("Good", "Get"), 7u);
  }
}

TEST_F(WithRuntime, ALengthOfZeroReadsNoNode) {
  TLogCapture log(kLogWarning);
  // Unlike an empty text this one carries the mark and unpacks correctly, but to no bytes, so it
  // yields no class and no error.
  LoadCompiledScriptTexts({PackCodeText(std::string())});
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  EXPECT_TRUE(loadedScriptClasses.empty());
}

TEST_F(WithRuntime, TheLaterOfTwoClassesOfOneNameIsInTheTable) {
  LoadCompiledScriptTexts({Text({Counter("Twin", 1)}), Text({Counter("Twin", 2)})});
  ASSERT_EQ(loadedScriptClasses.size(), 2u);
  // The list keeps both classes in load order, while the table has one entry per name and the
  // later load replaces it.
  EXPECT_EQ(ScriptClassTable().Lookup("Twin"), loadedScriptClasses[1]);
  // Both were compiled and both static constructors ran.
  for (ClassDef* c : loadedScriptClasses) {
    ASSERT_NE(c->staticConstructor, nullptr);
    EXPECT_NE(c->staticConstructor->code, 0u);
  }
  // Run goes through the table and so reaches the second class, whose counter starts at 2.
  EXPECT_EQ(Run("Twin", "Get"), 2u);
}

TEST_F(WithRuntime, OneErrorKeepsTheWholeRunFromCode) {
  ClassDef* broken = Class("Broken");
  broken->functions = {StaticFunction("F", kInt, {}, Block({Return(Var("nowhere"))})),
                       StaticFunction("G", kInt, {}, Block({Return(Var("elsewhere"))}))};
  TLogCapture log(kLogWarning);
  // "Fine" has no error and comes first, yet must get no code: generation waits until the whole
  // run has been checked.
  LoadCompiledScriptTexts({Text({Counter("Fine", 3)}), Text({broken})});
  ASSERT_EQ(loadedScriptClasses.size(), 2u);
  // Every error of the run is logged, one line each.
  EXPECT_GE(log.lines.size(), 2u) << log.Joined();
  // The texts unpacked correctly; the logged lines come from checking the names.
  EXPECT_EQ(log.Count("decompressing"), 0);
  ClassDef* fine = ScriptClassTable().Lookup("Fine");
  ASSERT_NE(fine, nullptr);
  ASSERT_NE(fine->staticConstructor, nullptr);
  // The constructor exists because its class was registered, but code 0 marks it as not generated.
  // TearDown relies on the same mark for static destructors.
  EXPECT_EQ(fine->staticConstructor->code, 0u);
  EXPECT_EQ(Function("Fine", "Get")->code, 0u);
  EXPECT_TRUE(codeRangeTable.empty());
}

TEST_F(WithRuntime, AClassWithoutStaticsRunsNothingAndALoneFunctionTakesNoPart) {
  ClassDef* plain = Class("Plain");
  plain->functions = {StaticFunction("One", kInt, {}, Block({Return(Int(1))}))};
  // The undeclared name would cause an error line if this function were checked.
  FunctionDef* lone = StaticFunction("Lone", kInt, {}, Block({Return(Var("undeclared"))}));
  TLogCapture log(kLogWarning);
  LoadCompiledScriptTexts({Text({plain, lone})});
  EXPECT_TRUE(log.lines.empty()) << log.Joined();  // the lone function was never checked
  ASSERT_EQ(loadedScriptClasses.size(), 1u);
  EXPECT_EQ(loadedScriptClasses[0]->staticConstructor, nullptr);
  EXPECT_EQ(Run("Plain", "One"), 1u);
}

TEST_F(WithRuntime, CodeRangesOneSortedRangePerFunction) {
  ClassDef* a = Class("A");
  a->functions = {StaticFunction("F", kInt, {}, Block({Return(Int(1))})),
                  StaticFunction("G", kInt, {}, Block({Return(Static("A", "F"))}))};
  LoadCompiledScriptTexts({Text({a, Counter("B", 4)})});
  // A lower bound, so further generated functions do not break the test.
  ASSERT_GE(codeRangeTable.size(), 4u);  // F, G, B.Get, B's static constructor
  for (size_t i = 1; i < codeRangeTable.size(); ++i) {
    // Strictly ascending start addresses also mean that no two ranges begin at the same place.
    EXPECT_LT(codeRangeTable[i - 1].code, codeRangeTable[i].code);
    EXPECT_NE(codeRangeTable[i - 1].function, codeRangeTable[i].function);
  }
  for (const CodeRange& r : codeRangeTable) {
    EXPECT_EQ(FindCodeRange(r.code), &r);
    // A range covers its start up to, but not including, start plus size: code at 0x100 with size
    // 16 is found up to 0x10F.
    EXPECT_EQ(FindCodeRange(r.code + static_cast<TavroWord>(r.codeSize) - 1), &r);
    // The range points into its function instead of copying the lines, so it must not be used
    // after that function is gone.
    EXPECT_EQ(r.lines, &r.function->lines);
  }
  EXPECT_EQ(FindCodeRange(0), nullptr);
  EXPECT_EQ(Run("A", "G"), 1u);
}

// The array and map classes a load makes for its classes go with them when
// the scripts are forgotten, so the process does not keep them (a fuzzer's
// or a reloading game's memory would grow with each load) and a later load
// builds them anew for its own classes.
TEST_F(WithRuntime, ForgettingReleasesTheClassesTheLoadMade) {
  const bpType nodeT = ClassType("Node");
  // Builds new trees for each load, because Text deletes the ones it packs.
  auto program = [&] {
    ClassDef* node = Class("Node");
    node->fields = {Field("v", &kInt, Int(3))};
    ClassDef* p = Class("P");
    const bpType nodes(TypeKind::Array, nodeT);
    const bpType byName(TypeKind::Map, kString, nodeT);
    // The array has 2 elements and the node stored under "k" has v = 3, so the result is 2 + 3 =
    // 5. Using both containers makes the load create their classes.
    p->functions = {StaticFunction(
        "Run", kInt, {},
        Block({Let("a", nodes, ArrayLiteral({New(nodeT), New(nodeT)})),
               Let("m", byName, MapLiteral({Str("k")}, {New(nodeT)})),
               Return(Op(Call(Member(Var("a"), "Len"), {}), "Add", Member(Index(Var("m"), Str("k")), "v")))}))};
    return Text({node, p});
  };
  // Taken before the first load, so that it counts the classes that exist without any script.
  const size_t before = ProcessClassCount();
  // The second round shows that the container classes are made again after having been released.
  for (int32_t load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    LoadCompiledScriptTexts({program()});
    EXPECT_GT(ProcessClassCount(), before);
    ClassDef* array = TypeTable().Lookup("Node[]");
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->containerArgs.size(), 1u);
    // The element must be the Node of this load; an array class kept from the first round would
    // refer to a class already released.
    EXPECT_EQ(array->containerArgs[0].classDef, ScriptClassTable().Lookup("Node"));
    EXPECT_EQ(Run("P", "Run"), 5u);
    ForgetLoadedScripts();
    EXPECT_EQ(ProcessClassCount(), before);
    EXPECT_FALSE(TypeTable().Contains("Node[]"));
    EXPECT_FALSE(TypeTable().Contains("Map<string,Node>"));
    // The map brings an enumerator class with it, which has to go as well.
    EXPECT_FALSE(TypeTable().Contains("DictEnumerator<string,Node>"));
  }
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

// A game database of script blocks: one table whose objects hold their
// code text in the block's code field, as the game's block list links them.
class BlockDatabase : public TKestralune {
 public:
  static constexpr int32_t kBlocks = 0;
  // The table must be added before SetDataVersion, which fetches it by index, and the fields must
  // be defined before ResetDatabase.
  BlockDatabase() : TKestralune(new TTypeGroup(), 198) {
    GetGameTypeGroup()->ConstructShort(&GetFieldIdTable(), 116, -1, -1, -1);
    Reserve(1);
    auto* blocks = new TTypeGroup();
    blocks->ConstructShort(&GetFieldIdTable(), 102, kBlocks, -1, -1);
    AddTable(101, kBlocks, u"eBlocks", u"Block", u"Blocks", blocks, -1, false);
    SetDataVersion(198);
    ResetDatabase();
  }
  // Resets the field ids and both type groups before adding the field, so a repeated call starts
  // the definitions over.
  void SetDataVersion(int32_t version) override {
    GetFieldIdTable().Reset(1000);
    GetGameTypeGroup()->Reset(version, 198);
    TTypeGroup* blocks = TableAt(kBlocks)->GetTypeGroup();
    blocks->Reset(version, 198);
    blocks->AddField(TFieldDescriptor::Construct(kBlockContainerCodeField, kFieldString, -1, -1));
    SetDataVersionField(version);
  }
  // The blocks in order, each holding one text; a null handle where the
  // text is null.
  TKesObjRefList Blocks(const std::vector<const std::string*>& texts) {
    TKesObjRefList list;
    for (const std::string* text : texts) {
      if (text == nullptr) {
        list.PushBack(TKesObjRef(), true);
        continue;
      }
      TKesObjRef block = CreateObject(kBlocks, TKesObjRef(), -1, false);
      // An empty text leaves the field unset, which makes the block's value empty as well.
      EXPECT_TRUE(text->empty() || block.SetStrValue(kBlockContainerCodeField, TCompactString(text->c_str()), kSetSilent));
      // The field's bytes come with their terminator, which the loader reads past.
      EXPECT_EQ(block.GetStringValue(kBlockContainerCodeField).ToStdString(),
                text->empty() ? std::string() : *text + std::string(1, '\0'));
      list.PushBack(block, false);
    }
    return list;
  }
};

// The loader's cases over blocks of a database the test makes: each row
// loads its blocks and is checked for its log, its classes, what ran and
// its code ranges.
TEST_F(WithRuntime, BlocksOfADatabase) {
  ClassDef* broken = Class("Broken");
  broken->functions = {StaticFunction("F", kInt, {}, Block({Return(Var("nowhere"))})),
                       StaticFunction("G", kInt, {}, Block({Return(Var("elsewhere"))}))};
  ClassDef* plain = Class("Plain");
  plain->functions = {StaticFunction("One", kInt, {}, Block({Return(Int(1))}))};
  FunctionDef* lone = StaticFunction("Lone", kInt, {}, Block({Return(Var("undeclared"))}));
  const std::string good = Text({Counter("Good", 7)});
  // Has the same class name as the text above but another value, so the result 7 instead of 1
  // tells which of the two is in the table.
  const std::string first = Text({Counter("Good", 1)});
  std::string cut = Text({Counter("Cut", 1)});
  cut.resize(cut.size() - 6);
  const std::string empty, unmarked = "return 1", noNodes = PackCodeText(std::string());
  const std::string bad = "#!!!!", errors = Text({broken}), plainText = Text({plain, lone});
  struct Row {
    const char* name;
    // Points to the strings above, which must outlive the rows; a null pointer asks for a null
    // handle.
    std::vector<const std::string*> blocks;
    int32_t lines;        // warning and error lines
    int32_t decompress;   // of them "decompressing code failed"
    size_t classes;       // loaded
    const char* cls;      // run cls.function when set
    const char* function;
    uint32_t result;
    bool generated;  // code ranges recorded
  } rows[] = {
      {"an empty field, one without \"#\" and a null handle are skipped", {&empty, &unmarked, nullptr, &good},
       0, 0, 1, "Good", "Get", 7, true},
      {"a bad block logs one line, the others load", {&bad, &good}, 1, 1, 1, "Good", "Get", 7, true},
      {"a cut stream logs one line, the others load", {&good, &cut}, 1, 1, 1, "Good", "Get", 7, true},
      {"a length of 0 reads no node", {&noNodes}, 0, 0, 0, nullptr, nullptr, 0, false},
      {"of two classes of one name the later is in the table", {&first, &good}, 0, 0, 2, "Good", "Get", 7, true},
      {"one error keeps the whole run from code", {&good, &errors}, 2, 0, 2, nullptr, nullptr, 0, false},
      {"a class without statics runs nothing, a lone function takes no part", {&plainText}, 0, 0, 1, "Plain", "One",
       1, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ForgetLoadedScripts();
    BlockDatabase db;
    // Declared after db, so the handles are destroyed before the database they refer to.
    TKesObjRefList list = db.Blocks(r.blocks);
    {
      // The capture ends with this block, so lines logged later by running functions do not enter
      // the counts.
      TLogCapture log(kLogWarning);
      LoadCompiledScripts(list);
      EXPECT_EQ(static_cast<int32_t>(log.lines.size()), r.lines) << log.Joined();
      EXPECT_EQ(log.Count("decompressing code failed"), r.decompress);
    }
    EXPECT_EQ(loadedScriptClasses.size(), r.classes);
    EXPECT_EQ(codeRangeTable.empty(), !r.generated);
    for (ClassDef* c : loadedScriptClasses) {
      // A static constructor has code exactly when the run generated code.
      if (c->staticConstructor != nullptr) {
        EXPECT_EQ(c->staticConstructor->code != 0, r.generated);
      }
      if (c->name == "Plain") {
        EXPECT_EQ(c->staticConstructor, nullptr);
      }
    }
    if (r.cls != nullptr) {
      // Where two classes share the name, the last one loaded must be the one in the table.
      EXPECT_EQ(ScriptClassTable().Lookup(r.cls), loadedScriptClasses.back());
      EXPECT_EQ(Run(r.cls, r.function), r.result);
    }
  }
}

// Programs end to end: loaded from their code texts, run through
// Interpret, with nothing left alive afterwards.
struct Program {
  const char* name;
  // A function instead of finished trees, since Text deletes what it is given and each program
  // should be built just before its load.
  std::function<std::vector<INode*>()> make;  // the last class has "Run"
  uint32_t expected;
  // Expects Run to report a failure, which sets it apart from a program whose regular result is 0.
  bool fails = false;
};

TEST_F(WithRuntime, ProgramsEndToEnd) {
  const bpType ints = ArrayT(kInt);
  const bpType animalT = ClassType("Animal");
  const bpType nodeT = ClassType("Node");
  const Program programs[] = {
      {"arithmetic",
       [] {
         ClassDef* p = Class("P");
         // 6 * 7 - 2 = 40.
         p->functions = {StaticFunction("Run", kInt, {}, Block({Return(Op(Op(Int(6), "Mul", Int(7)), "Sub", Int(2)))}))};
         return std::vector<INode*>{p};
       },
       40},
      {"strings and interpolation",
       [] {
         ClassDef* p = Class("P");
         // The string has 34 characters, the added "!" makes 35 and the two brackets 37.
         p->functions = {StaticFunction(
             "Run", kInt, {},
             Block({Let("s", kString, Op(Str("a subject long enough for the heap"), "Add", Str("!"))),
                    Let("t", kString, Interpolated({Str("<"), Var("s"), Str(">")}, {"", "", ""})),
                    Return(Call(Member(Var("t"), "Len"), {}))}))};
         return std::vector<INode*>{p};
       },
       static_cast<uint32_t>(std::strlen("a subject long enough for the heap!") + 2)},
      {"foreach over 0...10 and over int[]",
       [ints] {
         ClassDef* p = Class("P");
         // The range includes its upper end: 0 to 10 adds up to 55, and the array adds 300, which
         // gives 355.
         p->functions = {StaticFunction(
             "Run", kInt, {},
             Block({Let("n", kInt, Int(0)),
                    Foreach("i", Range(Int(0), Int(10)), Block({Assign(Var("n"), Op(Var("n"), "Add", Var("i")))})),
                    Let("a", ints, ArrayLiteral({Int(100), Int(200)})),
                    Foreach("x", Var("a"), Block({Assign(Var("n"), Op(Var("n"), "Add", Var("x")))})),
                    Return(Var("n"))}))};
         return std::vector<INode*>{p};
       },
       355},
      {"virtual members and an interface",
       [animalT] {
         ClassDef* legs = Class("Legged");
         legs->isInterface = 1;
         auto* count = new IFunctionDef();
         count->name = "Legs";
         count->returnType = kInt;
         // The receiver is listed as an explicit first parameter, typed as the interface itself.
         count->params.push_back(Param("this", ClassType("Legged")));
         legs->interfaceFunctions = {count};
         ClassDef* animal = Class("Animal", {"Legged"});
         FunctionDef* speak = Method("Speak", "Animal", kInt, {}, Block({Return(Int(1))}));
         speak->isVirtual = 1;
         animal->functions = {speak, Method("Legs", "Animal", kInt, {}, Block({Return(Int(4))}))};
         ClassDef* dog = Class("Dog", {"Animal"});
         // The variable in "Run" has the type Animal but holds a Dog, so Speak must give 20 and
         // not 1. Dog defines no Legs, so the call through the interface reaches Animal's and
         // gives 4; together 24.
         FunctionDef* bark = Method("Speak", "Dog", kInt, {}, Block({Return(Int(20))}));
         bark->isOverride = 1;
         dog->functions = {bark};
         ClassDef* p = Class("P");
         p->functions = {StaticFunction(
             "Run", kInt, {},
             Block({Let("a", animalT, New(ClassType("Dog"))), Let("l", ClassType("Legged"), Var("a")),
                    Return(Op(Call(Member(Var("a"), "Speak"), {}), "Add", Call(Member(Var("l"), "Legs"), {})))}))};
         return std::vector<INode*>{legs, animal, dog, p};
       },
       24},
      {"foreach over Map<string,int>",
       [] {
         ClassDef* p = Class("P");
         // Sums key length times value: 30 * 3 + 1 * 4 = 94. A sum does not depend on the order in
         // which the map hands out its entries.
         p->functions = {StaticFunction(
             "Run", kInt, {},
             Block({Let("m", MapT(kString, kInt), MapLiteral({Str("a key long enough for the heap"), Str("b")}, {Int(3), Int(4)})),
                    Let("n", kInt, Int(0)),
                    Foreach("e", Var("m"), Block({Assign(Var("n"), Op(Var("n"), "Add", Op(Call(Member(Member(Var("e"), "Key"), "Len"), {}), "Mul", Member(Var("e"), "Value"))))})),
                    Return(Var("n"))}))};
         return std::vector<INode*>{p};
       },
       static_cast<uint32_t>(std::strlen("a key long enough for the heap") * 3 + 4)},
      {"a generic class and a generic function",
       [] {
         ClassDef* box = Class("Holder");
         box->templateParams = {"T"};
         const bpType t = ClassType("T");
         box->fields = {Field("value", &t)};
         ClassDef* p = Class("P");
         FunctionDef* same = StaticFunction("Same", ClassType("U"), {Param("v", ClassType("U"))}, Block({Return(Var("v"))}));
         same->templateParams = {"U"};
         const bpType holderT = GenericT("Holder", {kInt});
         // Holder is given its type argument explicitly, while the call of Same names none and U
         // has to follow from the argument 12. The result is 30 + 12 = 42.
         p->functions = {same, StaticFunction("Run", kInt, {},
                                              Block({Let("h", holderT, New(holderT)), Assign(Member(Var("h"), "value"), Int(30)),
                                                     Return(Op(Member(Var("h"), "value"), "Add", Static("P", "Same", {Int(12)})))}))};
         return std::vector<INode*>{box, p};
       },
       42},
      {"a closure capturing a local",
       [] {
         ClassDef* p = Class("P");
         const bpType f = FuncT(TypeKind::Func, {kInt, kInt});
         FunctionNode* lambda = Lambda({Param("x", kInt)}, Block({Return(Op(Var("x"), "Add", Var("k")))}));
         lambda->captures = {new bpCapture("k", false, 0)};  // stored trees carry their captures
         // The local k is 40 when the lambda is made and the call passes 2, so the result is 42.
         p->functions = {StaticFunction("Run", kInt, {},
                                        Block({Let("k", kInt, Int(40)), Let("f", f, lambda), Return(Call(Var("f"), {Int(2)}))}))};
         return std::vector<INode*>{p};
       },
       42},
      {"an int boxed into object and unboxed",
       [] {
         ClassDef* p = Class("P");
         const bpType objectT = ClassType("object");
         // The first conversion boxes 41 into an object and the second takes the int out again;
         // adding 1 gives 42.
         p->functions = {StaticFunction("Run", kInt, {},
                                        Block({Let("o", objectT, As(Int(41), objectT)), Let("i", kInt, As(Var("o"), kInt)),
                                               Return(Op(Var("i"), "Add", Int(1)))}))};
         return std::vector<INode*>{p};
       },
       42},
      {"a static field set by the static constructor",
       [] {
         // The static constructor sets the counter to 11, so Run returns 12.
         ClassDef* p = Counter("P", 11);
         p->functions.push_back(StaticFunction("Run", kInt, {}, Block({Return(Op(Var("counter"), "Add", Int(1)))})));
         return std::vector<INode*>{p};
       },
       12},
      {"a failing static constructor leaves its static unset, the others run",
       [nodeT] {
         ClassDef* node = Class("Node");
         node->fields = {Field("v", &kInt)};
         ClassDef* bad = Class("Bad");
         // The static "none" has no initial value and is null, so reading its v fails and x keeps
         // 0. P's static constructor must still run, which makes the sum 5 + 0 = 5.
         bad->fields = {Field("none", &nodeT, nullptr, true), Field("x", &kInt, Member(Var("none"), "v"), true)};
         ClassDef* p = Counter("P", 5);
         p->functions.push_back(StaticFunction("Run", kInt, {}, Block({Return(Op(Var("counter"), "Add", Static("Bad", "Peek")))})));
         bad->functions = {StaticFunction("Peek", kInt, {}, Block({Return(Var("x"))}))};
         return std::vector<INode*>{node, bad, p};
       },
       5},
      {"a called function that fails returns 0",
       [nodeT] {
         ClassDef* node = Class("Node");
         node->fields = {Field("v", &kInt)};
         ClassDef* p = Class("P");
         // Reading v through null fails inside the guard, so Run gives 0 and reports the failure.
         p->functions = {StaticFunction("Run", kInt, {}, Block({Let("n", nodeT, Null()), Return(Member(Var("n"), "v"))}))};
         return std::vector<INode*>{node, p};
       },
       0, true},
  };
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    // The count after the clean-up is compared with this one, so objects that were alive before
    // the program do not matter.
    const int32_t liveBefore = TestRuntime::LiveObjects();
    {
      TLogCapture log(kLogWarning);
      LoadCompiledScriptTexts({Text(program.make())});
      // Failing null checks are part of one program's static constructor; any other warning means
      // the load itself went wrong.
      for (const std::string& line : log.lines)
        EXPECT_TRUE(line.find("nullcheck fail") != std::string::npos) << line;
    }
    ASSERT_FALSE(loadedScriptClasses.empty());
    // Starts as false because Run leaves it alone when a function has no code; such a program must
    // not pass as a success.
    bool ok = false;
    EXPECT_EQ(static_cast<uint32_t>(Run("P", "Run", &ok)), program.expected);
    EXPECT_EQ(ok, !program.fails);
    // Done by hand so that static destructors run and the scripts are forgotten before the live
    // objects are counted. SetUp follows at once, since the framework calls TearDown once more at
    // the end of the test.
    TearDown();
    SetUp();
    EXPECT_EQ(TestRuntime::LiveObjects(), liveBefore);
  }
}

// Has a run time that does not link classes, so loading stops after code generation and TearDown
// runs no static destructors.
class WithoutLinking : public ScriptLoading {
 protected:
  TestRuntime runtime{false};
};

TEST_F(WithoutLinking, ChecksAndGeneratesButLinksAndRunsNothing) {
  TLogCapture log(kLogWarning);
  LoadCompiledScriptTexts({Text({Counter("P", 9)})});
  ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
  EXPECT_EQ(log.Count("not linked or run: no Tavro run time"), 1);
  ClassDef* p = ScriptClassTable().Lookup("P");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->staticConstructor, nullptr);
  EXPECT_NE(p->staticConstructor->code, 0u);  // generated
  EXPECT_TRUE(p->locators.empty());           // never linked
  // Starts at a value other than the expected 0, so the check depends on what is copied from the
  // static data.
  int32_t stored = -1;
  // The counter is the only static field of the class and lies at the start of its static data. It
  // would read 9 if the static constructor had run.
  std::memcpy(&stored, p->staticData.data(), 4);
  EXPECT_EQ(stored, 0);  // the static constructor never ran
}

}  // namespace

}  // namespace script_loading_test
