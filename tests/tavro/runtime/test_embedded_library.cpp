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

namespace {

using namespace tavro_test;

const bpType kIntT(TypeKind::Int);
const bpType kFloatT(TypeKind::Float);
const bpType kDoubleT(TypeKind::Double);
const bpType kStringT(TypeKind::String);
const bpType kBoolT(TypeKind::Bool);
const bpType kVoidT(TypeKind::Void);

INode* Op(INode* left, const char* op, INode* right) { return Call(Member(left, op), {right}); }
INode* On(INode* receiver, const char* name, std::vector<INode*> args = {}) {
  return Call(Member(receiver, name), std::move(args));
}
VarDefNode* Let(const std::string& name, const bpType& type, INode* init) {
  return Define(name, new bpType(type), init);
}
INode* Out() { return Member(Var("Probe"), "out"); }
// Probe.out += e.ToString() + "," for each element of `array`.
INode* Emit(INode* array) {
  return Foreach("e", array,
                 Block({Assign(Out(), Op(Op(Out(), "Add", On(Var("e"), "ToString")), "Add", Str(",")))}));
}

// An independent subtractive generator with the library's seeding.
class ReferenceRandom {
 public:
  explicit ReferenceRandom(int32_t seed) {
    const int32_t num = seed == INT32_MIN ? INT32_MAX : (seed < 0 ? -seed : seed);
    int32_t num2 = 161803398 - num;
    table_[55] = num2;
    int32_t num3 = 1;
    for (int32_t i = 1; i < 55; ++i) {
      const int32_t k = 21 * i % 55;
      table_[k] = num3;
      num3 = num2 - num3;
      if (num3 < 0) num3 += INT32_MAX;
      num2 = table_[k];
    }
    for (int32_t round = 1; round < 5; ++round)
      for (int32_t k = 1; k < 56; ++k) {
        table_[k] -= table_[1 + (k + 30) % 55];
        if (table_[k] < 0) table_[k] += INT32_MAX;
      }
  }
  int32_t Next() {
    if (++a_ >= 56) a_ = 1;
    if (++b_ >= 56) b_ = 1;
    int32_t v = table_[a_] - table_[b_];
    if (v == INT32_MAX) --v;
    if (v < 0) v += INT32_MAX;
    table_[a_] = v;
    return v;
  }
  double Sample() { return double(Next()) * 4.656612875245797e-10; }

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
    SetLogLevel(kLogInfo);
    InstallTavroRuntime();
    TLogCapture log(kLogWarning);
    DeclareBuiltins(session.Db());
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
  void TearDown() override {
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
  }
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
    return probe;
  }
  static FunctionDef* Case(const std::string& name, std::vector<INode*> body) {
    return StaticFunction(name, kVoidT, {}, Block(std::move(body)));
  }
};

TEST_F(EmbeddedLibrary, TheCompiledTextIsWhatTheGeneratorMakes) {
  const std::string text = BuildLibraryText();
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
  for (INode* n : nodes) delete n;
}

TEST_F(EmbeddedLibrary, StartUpDeclaresTheLibrary) {
  ClassDef* random = TypeTable().Lookup("Random");
  ASSERT_NE(random, nullptr);
  EXPECT_TRUE(random->isChecked);
  ASSERT_EQ(LibraryExtensions().size(), 1u);
  for (const char* name : {"Sort", "Reverse", "Max", "new_gap", "ToDictionary", "qsort", "combsort"})
    EXPECT_NE(ArrayClass()->FindMember(name), nullptr) << name;
}

}  // namespace
