// Programs end to end: trees built as the reader makes them, checked,
// generated class by class, linked, and run through the interpreter with
// the test run time. Each row checks its result and that no object is
// left alive.
#include <cstring>
#include <functional>

#include "tavro/compiler/class_records.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/support/check_fixture.h"
#include "tavro/support/ir_listing.h"
#include "tavro/support/test_runtime.h"

using namespace tavro_test;

namespace {

const bpType kInt(TypeKind::Int);
const bpType kBool(TypeKind::Bool);
const bpType kFloat(TypeKind::Float);
const bpType kDouble(TypeKind::Double);
const bpType kString(TypeKind::String);
const bpType kVoid(TypeKind::Void);
const bpType kRange(TypeKind::Range);

INode* Op(INode* left, const char* op, INode* right) { return Call(Member(left, op), {right}); }
INode* Static(const std::string& cls, const std::string& f, std::vector<INode*> args = {}) {
  return Call(Member(Var(cls), f), std::move(args));
}
VarDefNode* Let(const std::string& name, const bpType& type, INode* init = nullptr) {
  return Define(name, new bpType(type), init);
}
VarDefNode* Weak(VarDefNode* v) {
  v->refMode = 2;
  return v;
}
FunctionDef* Ctor(std::vector<bpParam*> params, BlockNode* body, std::vector<ConstructorCall> calls = {}) {
  auto* f = new FunctionDef(TokenSpan());
  f->specialKind = kConstructor;
  f->params = std::move(params);
  f->body = body;
  f->constructorCalls = std::move(calls);
  return f;
}
FunctionDef* Virtual(FunctionDef* f) {
  f->isVirtual = 1;
  return f;
}
FunctionDef* Overriding(FunctionDef* f) {
  f->isOverride = 1;
  return f;
}
// A text long enough to live on the heap, so a copy that is never
// destroyed is a leak the sanitizer reports.
const char* kLongA = "a subject that does not fit a small string";
const char* kLongB = "another subject that does not fit either";

class ProgramTest : public CheckTest {
 public:
  ClassDef* Add(ClassDef* c) { return builtins.AddScriptClass(c); }

 protected:
  TestRuntime runtime;
  x86GeneratorFactory factory;
  std::vector<ClassDef*> compiled;

  ClassDef* Node() {
    if (ClassDef* c = ScriptClassTable().Lookup("Node")) return c;
    ClassDef* c = Script("Node");
    c->fields = {Field("v", &kInt)};
    return c;
  }

  // Checks, generates and links the classes; false (with the messages) on errors.
  bool Compile(const std::vector<ClassDef*>& classes) {
    Run(classes);
    if (!ErrorMessages().empty()) {
      for (const auto& m : ErrorMessages()) ADD_FAILURE() << m;
      return false;
    }
    for (ClassDef* c : classes) GenerateClassCode(c, factory);
    if (getenv("KES_IR") != nullptr)
      for (ClassDef* c : classes)
        for (auto& g : c->generators) printf("%s---\n", IrListing(g->code).c_str());
    GenerateWorklists(factory);
    for (ClassDef* c : classes) LinkClassCode(c);
    for (ClassDef* c : factory.classWorklist) LinkClassCode(c);
    LinkFactoryCode(factory);
    compiled = classes;
    for (ClassDef* c : classes) {
      if (c->staticConstructor != nullptr && c->staticConstructor->code != 0) {
        EXPECT_TRUE(RunGuardedScript([&] { Interpret(c->staticConstructor->code); }));
      }
    }
    return true;
  }
  void TearDown() override {
    for (ClassDef* c : compiled) {
      if (c->staticDestructor != nullptr && c->staticDestructor->code != 0) Interpret(c->staticDestructor->code);
    }
    CheckTest::TearDown();
  }
  // Runs a static function; `ok` tells whether it ran without a failure.
  TavroWord Run0(FunctionDef* f, bool* ok = nullptr, std::initializer_list<TavroWord> args = {}) {
    TavroWord result = 0;
    const bool ran = RunGuardedScript([&] { result = Interpret(f->code, args).e; });
    if (ok != nullptr) *ok = ran;
    return ran ? result : 0;
  }
};

struct Row {
  const char* name;
  // Builds the classes; the last one's function "Run" is run.
  std::function<std::vector<ClassDef*>(ProgramTest&)> make;
  uint32_t expected;
  bool fails = false;
};

class Programs : public ProgramTest {
 public:
  void RunRow(const Row& r) {
    SCOPED_TRACE(r.name);
    std::vector<ClassDef*> classes = r.make(*this);
    ASSERT_TRUE(Compile(classes));
    FunctionDef* run = nullptr;
    for (FunctionDef* f : classes.back()->functions)
      if (f->name == "Run") run = f;
    ASSERT_NE(run, nullptr);
    bool ok = false;
    const TavroWord result = Run0(run, &ok);
    EXPECT_EQ(ok, !r.fails);
    EXPECT_EQ(static_cast<uint32_t>(result), r.expected);
    if (!r.fails) {
      EXPECT_EQ(TestRuntime::LiveObjects(), 0);
    }
  }
  ClassDef* Host(const std::string& name, BlockNode* body, const bpType& returns = kInt) {
    ClassDef* c = Script(name);
    c->functions.push_back(StaticFunction("Run", returns, {}, body));
    return c;
  }
};

TEST_F(Programs, CallsAndValues) {
  const Row rows[] = {
      {"a static call through the class name",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         c->functions = {StaticFunction("Twice", kInt, {Param("x", kInt)}, Block({Return(Op(Var("x"), "Add", Var("x")))})),
                         StaticFunction("Run", kInt, {}, Block({Return(Static("P", "Twice", {Int(21)}))}))};
         return std::vector<ClassDef*>{c};
       },
       42},
      {"recursion: fib(10)",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         auto* fib = StaticFunction(
             "Fib", kInt, {Param("n", kInt)},
             Block({If(Op(Var("n"), "Le", Int(2)), Block({Return(Var("n"))})),
                    Return(Op(Static("P", "Fib", {Op(Var("n"), "Sub", Int(1))}), "Add",
                              Static("P", "Fib", {Op(Var("n"), "Sub", Int(2))})))}));
         c->functions = {fib, StaticFunction("Run", kInt, {}, Block({Return(Static("P", "Fib", {Int(10)}))}))};
         return std::vector<ClassDef*>{c};
       },
       55},
      {"1 where a float is expected is the float 1.0",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         c->functions = {StaticFunction("Run", kFloat, {}, Block({Let("f", kFloat, Int(1)), Return(Var("f"))}))};
         return std::vector<ClassDef*>{c};
       },
       0x3f800000u},
      {"a string returned through the hidden result address",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         c->functions = {
             StaticFunction("Text", kString, {Param("s", kString)}, Block({Return(Op(Var("s"), "Add", Str(kLongB)))})),
             StaticFunction("Run", kInt, {},
                            Block({Let("t", kString, Static("P", "Text", {Str(kLongA)})),
                                   Return(Call(Member(Var("t"), "Len"), {}))}))};
         return std::vector<ClassDef*>{c};
       },
       static_cast<uint32_t>(std::strlen(kLongA) + std::strlen(kLongB))},
      {"a && b with temporaries in b, b not run",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         c->functions = {StaticFunction("Run", kBool, {},
                                        Block({Return(Op(Bool(false), "And",
                                                         Op(Op(Str(kLongA), "Add", Str(kLongB)), "Eq", Str(kLongA))))}))};
         return std::vector<ClassDef*>{c};
       },
       0},
      {"a || b with temporaries in b, b run",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         c->functions = {StaticFunction(
             "Run", kBool, {},
             Block({Return(Op(Bool(false), "Or", Op(Op(Str(kLongA), "Add", Str("")), "Eq", Str(kLongA))))}))};
         return std::vector<ClassDef*>{c};
       },
       1},
      {"?: picks its branch",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         c->functions = {StaticFunction("Run", kInt, {}, Block({Return(Ternary(Op(Int(1), "Ge", Int(2)), Int(7), Int(9)))}))};
         return std::vector<ClassDef*>{c};
       },
       9},
  };
  for (const Row& r : rows) {
    RunRow(r);
    ScriptClassTable().Clear();
  }
}

}  // namespace
