// Programs end to end: trees built as the reader makes them, checked,
// generated class by class, linked, and run through the interpreter with
// the test run time. Each row checks its result and that no object is
// left alive.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "foundation/log.h"
#include "support/log_capture.h"
#include "tavro/compiler/class_records.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/interpreter_generator.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/support/check_fixture.h"
#include "tavro/support/ir_listing.h"
#include "tavro/support/test_runtime.h"

namespace emit_programs_test {

using namespace tavro_test;

namespace {

// These constants are named objects because Field takes its type by address, and a temporary has
// none. Class types are made with ClassT in the test bodies and kept in named locals for the same
// reason wherever a field uses them.
const bpType kInt(TypeKind::Int);
const bpType kBool(TypeKind::Bool);
const bpType kFloat(TypeKind::Float);
const bpType kDouble(TypeKind::Double);
const bpType kString(TypeKind::String);
const bpType kVoid(TypeKind::Void);
const bpType kRange(TypeKind::Range);

// An operator is a call of a member function on its left side, so x + 1 becomes Call(Member(x,
// "Add"), {1}). The comparison names mislead: "Le" is <, "Leq" is <=, "Ge" is > and "Geq" is >=,
// as the table in ComparisonsAsConditionsAndAsValuesAgree states. Many expected values here depend
// on the strict reading of Le and Ge.
INode* Op(INode* left, const char* op, INode* right) { return Call(Member(left, op), {right}); }
// The class name goes in as a plain Var, the same node kind a local uses. It is left to the check
// to find that the name means a class, so these trees also cover that lookup.
INode* Static(const std::string& cls, const std::string& f, std::vector<INode*> args = {}) {
  return Call(Member(Var(cls), f), std::move(args));
}
// Define gets a heap copy of the type, so a caller may pass a temporary or a local of the test
// body without thinking of its lifetime.
VarDefNode* Let(const std::string& name, const bpType& type, INode* init = nullptr) {
  return Define(name, new bpType(type), init);
}
// The entries of `calls` are constructor calls made from this one, each a name with its arguments:
// {"this", {Int(5)}} delegates to another constructor of the same class, {"Base", {Int(7)}} calls
// the base. In the body a bare Var("v") reaches the field v of the object under construction.
FunctionDef* Ctor(std::vector<bpParam*> params, BlockNode* body, std::vector<ConstructorCall> calls = {}) {
  auto* f = new FunctionDef(TokenSpan());
  f->specialKind = kConstructor;
  f->params = std::move(params);
  f->body = body;
  f->constructorCalls = std::move(calls);
  return f;
}
// Returns the function it was given, so it can wrap a Method(...) inside a list of functions.
// Overriding works the same way for the derived side. A pair needs both: Virtual on the base's
// method, Overriding on the derived one.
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
// The two texts have different lengths, 42 and 40 characters. Rows compute their expected lengths
// with strlen, so the wording can change as long as both stay too long for a small string and stay
// different from each other.
const char* kLongB = "another subject that does not fit either";

// The steps depend on their order: register the classes, Compile them, run functions with Run0,
// then call RunStaticDestructors before comparing the count of live objects. What a static still
// holds counts as alive until then. The test framework makes a new fixture for each TEST_F, but
// the rows inside one test share the fixture, its factory and its context.
class ProgramTest : public CheckTest {
 public:
  // Public, unlike the other helpers, because the row lambdas and the free function Maker reach
  // the fixture through a ProgramTest reference, and from there a protected member of the base is
  // not accessible.
  ClassDef* Add(ClassDef* c) { return builtins.AddScriptClass(c); }

 protected:
  TestRuntime runtime;
  // One factory serves the whole test. A test with a table of rows calls Compile once per row, and
  // each of those calls generates with this same object.
  x86GeneratorFactory factory;
  // Classes whose static destructors are still to run. Compile fills it and RunStaticDestructors
  // empties it, so a second call of the latter does nothing.
  std::vector<ClassDef*> compiled;
  int32_t savedLevel = 0;

  ClassDef* Node() {
    if (ClassDef* c = ScriptClassTable().Lookup("Node")) return c;
    ClassDef* c = Script("Node");
    c->fields = {Field("v", &kInt)};
    return c;
  }

  // Checks, generates and links the classes; false (with the messages) on errors.
  bool Compile(const std::vector<ClassDef*>& classes) {
    // The check has to come first: generation works on the trees and class layouts that it
    // completes. Nothing is generated when it reports errors.
    Run(classes);
    // Warnings don't stop the compile. LooseClassMatchesPassTheCast expects a true result here and
    // afterwards counts its warnings in ctx.errors, so ctx.errors being non-empty is not by itself
    // a failure.
    if (!ErrorMessages().empty()) {
      for (const auto& m : ErrorMessages()) ADD_FAILURE() << m;
      return false;
    }
    // Generation, worklists and linking are separate passes over the whole list. A class may call
    // into another one, as the hosts call Maker.Make, so the first link waits until the code of
    // all of them has been generated. Merging the loops would link a class while code it refers to
    // may still be absent.
    for (ClassDef* c : classes) GenerateClassCode(c, factory);
    GenerateWorklists(factory);
    for (ClassDef* c : classes) LinkClassCode(c);
    // The factory gathers classes of its own while generating. They are linked as well, besides
    // the ones the caller passed.
    for (ClassDef* c : factory.classWorklist) LinkClassCode(c);
    LinkFactoryCode(factory);
    // Set before the static constructors run, so that RunStaticDestructors releases whatever they
    // stored even when one of them fails part of the way.
    compiled = classes;
    // Static constructors run in the order of the list. A class whose static initializer makes
    // objects of another class therefore belongs behind it, as Keep stands behind Animal and Dog.
    // Classes without a static constructor, or with one that has no code, are passed over. A
    // failure in one is recorded by the EXPECT, yet Compile still returns true.
    for (ClassDef* c : classes) {
      if (c->staticConstructor != nullptr && c->staticConstructor->code != 0) {
        EXPECT_TRUE(RunGuardedScript([&] { Interpret(c->staticConstructor->code); }));
      }
    }
    return true;
  }
  void SetUp() override {
    // The base runs first here and last in TearDown, so the changed log level lies entirely inside
    // the base fixture's own set-up and tear-down.
    CheckTest::SetUp();
    // The level-3 lines of every generated member are not this test's subject.
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
  }
  void TearDown() override {
    SetLogLevel(savedLevel);
    CheckTest::TearDown();
  }
  // Releases what the statics of the compiled classes hold.
  void RunStaticDestructors() {
    // Runs in list order, the same order as the static constructors, and without the guard that
    // Run0 uses, so a failure here is not caught by this function.
    for (ClassDef* c : compiled) {
      if (c->staticDestructor != nullptr && c->staticDestructor->code != 0) Interpret(c->staticDestructor->code);
    }
    compiled.clear();
  }
  // Runs a static function; `ok` tells whether it ran without a failure.
  TavroWord Run0(FunctionDef* f, bool* ok = nullptr, std::initializer_list<TavroWord> args = {}) {
    // Stays 0 when the script fails, and the return below gives 0 for a failed run too. A caller
    // that has to tell a failure from a genuine 0 must pass `ok`.
    TavroWord result = 0;
    const bool ran = RunGuardedScript([&] { result = Interpret(f->code, args).e; });
    if (ok != nullptr) *ok = ran;
    return ran ? result : 0;
  }
};

// A row holds a recipe and not finished classes. Rows reuse names such as P and Node, and the
// class table is cleared between them, so the classes can only be built when the row's turn comes.
struct Row {
  const char* name;
  // Builds the classes; the last one's function "Run" is run.
  std::function<std::vector<ClassDef*>(ProgramTest&)> make;
  // Compared with the low 32 bits of the result word. A float result is therefore given as its bit
  // pattern: 0x3f800000 stands for 1.0f.
  uint32_t expected;
  // A failing row must expect 0, because Run0 returns 0 for a run that did not finish.
  bool fails = false;
};

// Runs tables of rows through RunRow. A new row should leave no object behind on its success path,
// and a row that is meant to fail must hold its objects in statics or have made none, since a
// failure skips the releases of the call.
class Programs : public ProgramTest {
 public:
  // The ASSERT macros return only from this function, so after a broken row the loop in the test
  // still clears the class table and goes on with the next one.
  void RunRow(const Row& r) {
    SCOPED_TRACE(r.name);
    // The context outlives the row. Errors left in it by an earlier row would make Compile reject
    // this one.
    ctx.errors.clear();
    // Taken before the classes are built, because Compile already runs the static constructors,
    // and the objects they make have to be gone again at the end.
    const int32_t liveBefore = TestRuntime::LiveObjects();
    std::vector<ClassDef*> classes = r.make(*this);
    ASSERT_TRUE(Compile(classes));
    FunctionDef* run = nullptr;
    // Only the last class in the list is searched, so the host must stand at the end. With several
    // functions named Run, the last one would win, as the loop doesn't stop at the first.
    for (FunctionDef* f : classes.back()->functions)
      if (f->name == "Run") run = f;
    ASSERT_NE(run, nullptr);
    bool ok = false;
    // Initialising `ok` to false doesn't decide anything by itself, as Run0 overwrites it. Result
    // and outcome are checked separately, so a script that returned 0 by accident cannot pass for
    // one that failed.
    const TavroWord result = Run0(run, &ok);
    EXPECT_EQ(ok, !r.fails);
    EXPECT_EQ(static_cast<uint32_t>(result), r.expected);
    // Must come before the count below: objects held by static fields, such as those of a Keep
    // class, are alive until the static destructors have run.
    RunStaticDestructors();
    EXPECT_EQ(TestRuntime::LiveObjects(), liveBefore);
  }
  // Makes the class that RunRow looks for: its only function is a static Run without parameters.
  // Rows that return a truth value pass kBool for `returns`; the others keep the int default.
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
         // Le is a strict <, so the recursion ends at n < 2 with Fib(0) = 0 and Fib(1) = 1, which
         // gives 55 for 10. A test of n <= 2 would return 2 for Fib(2) and end at 89.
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
         // The declared type of f makes the literal convert. Without the conversion the result
         // word would be 0x00000001, the int's bits, and not 0x3f800000.
         c->functions = {StaticFunction("Run", kFloat, {}, Block({Let("f", kFloat, Int(1)), Return(Var("f"))}))};
         return std::vector<ClassDef*>{c};
       },
       0x3f800000u},
      {"a string returned through the hidden result address",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         // Text joins its parameter with the second literal, 42 + 40 = 82 characters. The result
         // is built where the caller asked for it and becomes t. Argument, result and local are
         // all heap texts, so a missed or doubled destructor shows under the sanitizer even when
         // the length is right.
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
         // The right side would build a joined string and compare it. As the left side is false,
         // that string is never constructed, so the clean-up at the end of the statement must not
         // destroy it either.
         c->functions = {StaticFunction("Run", kBool, {},
                                        Block({Return(Op(Bool(false), "And",
                                                         Op(Op(Str(kLongA), "Add", Str(kLongB)), "Eq", Str(kLongA))))}))};
         return std::vector<ClassDef*>{c};
       },
       0},
      {"a || b with temporaries in b, b run",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         // The counterpart of the row above: a false left side of Or makes the right side run, so
         // here the joined string does exist and has to be destroyed after the comparison has used
         // it.
         c->functions = {StaticFunction(
             "Run", kBool, {},
             Block({Return(Op(Bool(false), "Or", Op(Op(Str(kLongA), "Add", Str("")), "Eq", Str(kLongA))))}))};
         return std::vector<ClassDef*>{c};
       },
       1},
      {"?: picks its branch",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         // Ge is a strict >, and 1 > 2 is false, so the third operand, 9, is taken.
         c->functions = {StaticFunction("Run", kInt, {}, Block({Return(Ternary(Op(Int(1), "Ge", Int(2)), Int(7), Int(9)))}))};
         return std::vector<ClassDef*>{c};
       },
       9},
  };
  // The table of script classes is cleared after each row because the rows register the same names
  // again. The other tables of rows in this file end with the same loop.
  for (const Row& r : rows) {
    RunRow(r);
    ScriptClassTable().Clear();
  }
}


// Node: a class with an int field v; Maker counts the objects it makes.
ClassDef* Maker(ProgramTest& t, ClassDef* node) {
  // Each call of Make adds 1 to the static field `made` before it creates the object. A script can
  // thus return `made` to show how often an expression containing Make() was evaluated, which the
  // returned object alone would not tell. The class must be in the list given to Compile, together
  // with the node class it creates.
  ClassDef* m = t.Add(Class("Maker"));
  m->fields = {Field("made", &kInt, nullptr, true)};
  const bpType nodeType = ClassT(node->name);
  m->functions = {StaticFunction("Make", nodeType, {},
                                 Block({Assign(Member(Var("Maker"), "made"), Op(Member(Var("Maker"), "made"), "Add", Int(1))),
                                        Return(New(nodeType))}))};
  return m;
}
// Made and Make build new nodes at each call, so a tree that needs one of them twice calls the
// helper twice and shares no node between two places.
INode* Made() { return Member(Var("Maker"), "made"); }
INode* Make() { return Static("Maker", "Make"); }
INode* IsNull(INode* x) { return Op(x, "Eq", Null()); }
// The kind decides whether the end belongs to the range: 0 includes it, 1 leaves it out.
// RangeOf(2, 5, 1) therefore visits 2, 3 and 4, while RangeOf(0, 0, 0) visits the single value 0.
RangeNode* RangeOf(INode* from, INode* to, int32_t kind) {
  RangeNode* r = Range(from, to);
  r->rangeKind = kind;
  return r;
}

// Object lifetime is checked in two ways here: by the returned value, and by RunRow's count of
// live objects, which catches a reference that was kept or a temporary that was not released.
TEST_F(Programs, ObjectsFieldsAndMembers) {
  const bpType nodeT = ClassT("Node");
  const Row rows[] = {
      {"a new object's field, assigned and read",
       [&](ProgramTest& t) {
         t.Add(Class("Node"))->fields = {Field("v", &kInt)};
         return std::vector<ClassDef*>{ScriptClassTable().Lookup("Node"),
                                       Host("P", Block({Let("n", nodeT, New(nodeT)), Assign(Member(Var("n"), "v"), Int(5)),
                                                        Return(Op(Member(Var("n"), "v"), "Add", Int(1)))}))};
       },
       6},
      {"x ?? y evaluates x once",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         ClassDef* maker = Maker(t, node);
         // If the emitted code evaluated the left side once for the null test and again for the
         // value, `made` would be 2. The object on the right side doesn't go through Maker and
         // would not be counted.
         return std::vector<ClassDef*>{node, maker,
                                       Host("P", Block({Let("n", nodeT, Fallback(Make(), New(nodeT))), Return(Made())}))};
       },
       1},
      {"x ?? y takes y for a null x",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         node->fields = {Field("v", &kInt, Int(3))};
         // The 3 comes from the initializer of v in the object made on the right side. Variable a
         // is null, so reading v through it would fail instead of giving a number.
         return std::vector<ClassDef*>{node, Host("P", Block({Let("a", nodeT, Null()), Let("n", nodeT, Fallback(Var("a"), New(nodeT))),
                                                              Return(Member(Var("n"), "v"))}))};
       },
       3},
      {"a method returning an object, not stored, is released at statement end",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         ClassDef* maker = Maker(t, node);
         // Neither result is stored, so each object has to be released when its own statement
         // ends. The value 2 only proves that both calls ran; the release is proved by the live
         // count in RunRow.
         return std::vector<ClassDef*>{node, maker, Host("P", Block({Make(), Make(), Return(Made())}))};
       },
       2},
      {"x == null on a null x does not fail",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         // The comparison is written as a member call on a null value, yet it has to answer true
         // and must not go through the receiver check that makes the last row of this table fail.
         return std::vector<ClassDef*>{node, Host("P", Block({Let("a", nodeT, Null()), Return(IsNull(Var("a")))}), kBool)};
       },
       1},
      {"a weak field is null after its object died",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         ClassDef* holder = t.Add(Class("Holder"));
         VariableDef* w = Field("w", &nodeT);
         // Mode 2 makes the field weak: it refers to the object without keeping it alive.
         w->refMode = 2;
         holder->fields = {w};
         const bpType holderT = ClassT("Holder");
         // The inner block exists to end the life of n while h lives on. Inside it the field must
         // not be null, or the script returns false and the row gives 0. After the block, n's
         // reference is gone, so the field must read null. The row thus catches both a weak field
         // that is cleared too early and one that is not cleared.
         return std::vector<ClassDef*>{
             node, holder,
             Host("P", Block({Let("h", holderT, New(holderT)),
                              If(Bool(true), Block({Let("n", nodeT, New(nodeT)), Assign(Member(Var("h"), "w"), Var("n")),
                                                    If(IsNull(Member(Var("h"), "w")), Block({Return(Bool(false))}))})),
                              Return(IsNull(Member(Var("h"), "w")))}),
                  kBool)};
       },
       1},
      {"a double field without initializer reads 0",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         node->fields = {Field("d", &kDouble)};
         // Nothing assigns d, so the result depends on the new object's memory or its constructor
         // giving the field all eight bytes of a zero double.
         return std::vector<ClassDef*>{
             node, Host("P", Block({Let("n", nodeT, New(nodeT)), Let("x", kDouble, Member(Var("n"), "d")),
                                    Return(Op(Var("x"), "Eq", Double(0.0)))}),
                        kBool)};
       },
       1},
      {"a null receiver fails with nullcheck fail",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         node->fields = {Field("v", &kInt)};
         // No object has been made when the read fails, so the live count still balances although
         // a failure skips the releases of the call.
         return std::vector<ClassDef*>{node, Host("P", Block({Let("a", nodeT, Null()), Return(Member(Var("a"), "v"))}))};
       },
       0, true},
  };
  for (const Row& r : rows) {
    RunRow(r);
    ScriptClassTable().Clear();
  }
}


IFunctionDef* InterfaceFunction(const std::string& iface, const std::string& name, const bpType& returns,
                                int32_t slot) {
  // Method is given its owner's name and a body, while this builds a function that has no body.
  // The receiver is put in by hand as the first parameter, typed as the interface, and the slot in
  // the interface's table is the caller's choice: 0 for a first function.
  auto* f = new IFunctionDef();
  f->name = name;
  f->returnType = returns;
  f->params.push_back(Param("this", ClassT(iface)));
  f->vtableSlot = slot;
  return f;
}

// The rows pick their numbers so that a step done twice, skipped or done in the wrong order
// changes the result. Several combine two values in one number, the first times 10 or 100 plus the
// second, so both can be read off a failing result.
TEST_F(Programs, ClassesConstructorsAndDispatch) {
  const bpType nodeT = ClassT("Node");
  const bpType animalT = ClassT("Animal");
  const bpType dogT = ClassT("Dog");
  // Animal.Speak is virtual (1), Dog overrides it (2); Maker.Make counts
  // the dogs it makes and returns them as animals.
  auto animals = [&](ProgramTest& t) {
    // Base classes come before derived ones in the returned list, and Host is appended last by
    // `with`, as RunRow expects to find Run in the last class.
    ClassDef* animal = t.Add(Class("Animal"));
    animal->functions = {Virtual(Method("Speak", "Animal", kInt, {}, Block({Return(Int(1))})))};
    ClassDef* dog = t.Add(Class("Dog", {"Animal"}));
    dog->functions = {Overriding(Method("Speak", "Dog", kInt, {}, Block({Return(Int(2))})))};
    ClassDef* maker = t.Add(Class("Maker"));
    maker->fields = {Field("made", &kInt, nullptr, true)};
    maker->functions = {StaticFunction(
        "Make", animalT, {},
        Block({Assign(Made(), Op(Made(), "Add", Int(1))), Return(New(dogT))}))};
    return std::vector<ClassDef*>{animal, dog, maker};
  };
  auto with = [](std::vector<ClassDef*> v, ClassDef* last) {
    v.push_back(last);
    return v;
  };
  const Row rows[] = {
      {"a virtual call dispatches and evaluates its receiver once",
       [&](ProgramTest& t) {
         // Make's declared type is Animal but the object is a Dog, so dispatch gives r = 2. One
         // evaluation of the receiver leaves `made` at 1, and 2 + 1 * 10 = 12. Fetching the vtable
         // through one call of Make and the receiver through a second would give 22.
         return with(animals(t), Host("P", Block({Let("r", kInt, Call(Member(Make(), "Speak"), {})),
                                                  Return(Op(Var("r"), "Add", Op(Made(), "Mul", Int(10))))})));
       },
       12},
      {"the base method on a base object",
       [&](ProgramTest& t) {
         return with(animals(t), Host("P", Block({Let("a", animalT, New(animalT)), Return(Call(Member(Var("a"), "Speak"), {}))})));
       },
       1},
      {"a constructor with a parameter sets a field",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         node->fields = {Field("v", &kInt)};
         node->constructors = new OverloadNode(Ctor({Param("x", kInt)}, Block({Assign(Var("v"), Var("x"))})));
         return std::vector<ClassDef*>{node, Host("P", Block({Let("n", nodeT, New(nodeT, {Int(41)})),
                                                              Return(Op(Member(Var("n"), "v"), "Add", Int(1)))}))};
       },
       42},
      {"a delegating constructor: the delegate sets the header and the fields once",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         node->fields = {Field("v", &kInt), Field("w", &kInt, Int(3))};
         // new Node() picks the constructor without parameters, which first calls this(5). The
         // delegate initialises w to 3 and sets v = 3 + 5 = 8. Only then does the shortcut's own
         // body run and make w 3 * 10 = 30, so the result is 8 * 100 + 30 = 830. With the body
         // before the delegate, w would be set back to 3 and the result would be 803.
         FunctionDef* full = Ctor({Param("x", kInt)}, Block({Assign(Var("v"), Op(Var("w"), "Add", Var("x")))}));
         FunctionDef* shortcut = Ctor({}, Block({Assign(Var("w"), Op(Var("w"), "Mul", Int(10)))}), {{"this", {Int(5)}}});
         node->constructors = new OverloadNode(full);
         node->constructors->Add(shortcut);
         return std::vector<ClassDef*>{
             node, Host("P", Block({Let("n", nodeT, New(nodeT)),
                                    Return(Op(Op(Member(Var("n"), "v"), "Mul", Int(100)), "Add", Member(Var("n"), "w")))}))};
       },
       830},
      {"a base constructor runs in place on the derived object",
       [&](ProgramTest& t) {
         ClassDef* base = t.Add(Class("Base"));
         base->fields = {Field("a", &kInt)};
         base->constructors = new OverloadNode(Ctor({Param("x", kInt)}, Block({Assign(Var("a"), Var("x"))})));
         ClassDef* derived = t.Add(Class("Derived", {"Base"}));
         derived->fields = {Field("b", &kInt, Int(2))};
         // The derived constructor has an empty body, so a = 7 can only come from the call of
         // Base(7), and b = 2 only from the field initializer. That gives 7 * 10 + 2 = 72. Both
         // must act on the same object, as both fields are read through d.
         derived->constructors = new OverloadNode(Ctor({}, Block({}), {{"Base", {Int(7)}}}));
         const bpType derivedT = ClassT("Derived");
         return std::vector<ClassDef*>{
             base, derived,
             Host("P", Block({Let("d", derivedT, New(derivedT)),
                              Return(Op(Op(Member(Var("d"), "a"), "Mul", Int(10)), "Add", Member(Var("d"), "b")))}))};
       },
       72},
      {"new C() { v = 1 } assigns after the constructor ran",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         node->fields = {Field("v", &kInt, Int(5)), Field("w", &kInt)};
         // The constructor copies v into w while v still has its initial 5, and the braces set v
         // to 1 afterwards: 1 * 10 + 5 = 15. If the assignment came before the constructor's body,
         // w would be 1 as well and the result 11.
         node->constructors = new OverloadNode(Ctor({}, Block({Assign(Var("w"), Var("v"))})));
         NewNode* created = New(nodeT);
         created->initializers.push_back({"v", Int(1)});
         return std::vector<ClassDef*>{
             node, Host("P", Block({Let("n", nodeT, created),
                                    Return(Op(Op(Member(Var("n"), "v"), "Mul", Int(10)), "Add", Member(Var("n"), "w")))}))};
       },
       15},
      {"an object field initialised in the constructor is released with its holder",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         node->fields = {Field("v", &kInt, Int(4))};
         ClassDef* holder = t.Add(Class("Holder"));
         // The holder owns an object and a heap string, both created by field initializers. The
         // script reads through h.n before h goes out of scope; afterwards the holder's destructor
         // must release the one and destroy the other.
         holder->fields = {Field("n", &nodeT, New(nodeT)), Field("s", &kString, Str(kLongA))};
         const bpType holderT = ClassT("Holder");
         return std::vector<ClassDef*>{node, holder,
                                       Host("P", Block({Let("h", holderT, New(holderT)),
                                                        Return(Member(Member(Var("h"), "n"), "v"))}))};
       },
       4},
      {"an auto-property stores and reads through its accessors",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         FieldDef* prop = Property("P", kInt);
         // No getter or setter body is given. The flag asks for both accessors and their storage
         // to be made, and the assignment and the read in the host go through them: 6 is stored, 6
         // + 1 = 7 is returned.
         prop->isAutoProperty = 1;
         node->properties = {prop};
         return std::vector<ClassDef*>{node, Host("P", Block({Let("n", nodeT, New(nodeT)), Assign(Member(Var("n"), "P"), Int(6)),
                                                              Return(Op(Member(Var("n"), "P"), "Add", Int(1)))}))};
       },
       7},
      {"a virtual property reads through the object's vtable",
       [&](ProgramTest& t) {
         // Builds the same read-only property for both classes. `base` decides whether it is
         // marked as virtual or as an override, since the two flags sit on different sides of the
         // pair.
         auto property = [](const std::string& owner, int32_t value, bool base) {
           FieldDef* p = Property("P", kInt);
           p->getter = Method("get_P", owner, kInt, {}, Block({Return(Int(value))}));
           p->isReadOnly = 1;
           (base ? p->isVirtual : p->isOverride) = 1;
           return p;
         };
         ClassDef* animal = t.Add(Class("Animal"));
         animal->properties = {property("Animal", 1, true)};
         ClassDef* dog = t.Add(Class("Dog", {"Animal"}));
         dog->properties = {property("Dog", 2, false)};
         // Both variables have the static type Animal. The one holding a Dog must read 2 and the
         // one holding an Animal 1, which gives 21. A getter chosen by static type would give 11.
         return std::vector<ClassDef*>{
             animal, dog,
             Host("P", Block({Let("a", animalT, New(dogT)), Let("b", animalT, New(animalT)),
                              Return(Op(Op(Member(Var("a"), "P"), "Mul", Int(10)), "Add", Member(Var("b"), "P")))}))};
       },
       21},
      {"an interface call reaches the class's method through the interface table",
       [&](ProgramTest& t) {
         ClassDef* iface = t.Add(Class("IGet"));
         iface->isInterface = 1;
         iface->interfaceFunctions = {InterfaceFunction("IGet", "Get", kInt, 0)};
         ClassDef* impl = t.Add(Class("Impl", {"IGet"}));
         impl->fields = {Field("v", &kInt, Int(8))};
         // Get reads the field v, so 9 also shows that the method received the object itself. An
         // interface reference points into the object, at the interface's own table pointer, and
         // would have to be moved back first.
         impl->functions = {Method("Get", "Impl", kInt, {}, Block({Return(Op(Var("v"), "Add", Int(1)))}))};
         const bpType ifaceT = ClassT("IGet"), implT = ClassT("Impl");
         return std::vector<ClassDef*>{iface, impl,
                                       Host("P", Block({Let("f", ifaceT, New(implT)), Return(Call(Member(Var("f"), "Get"), {}))}))};
       },
       9},
      {"null converted to an interface stays null",
       [&](ProgramTest& t) {
         ClassDef* iface = t.Add(Class("IGet"));
         iface->isInterface = 1;
         const bpType ifaceT = ClassT("IGet");
         // Conversion to an interface normally adds the interface's offset to the address. Null
         // must be left out of that, or the result would be a small non-zero address and the
         // comparison with null would fail.
         return std::vector<ClassDef*>{iface, Host("P", Block({Let("f", ifaceT, Null()), Return(IsNull(Var("f")))}), kBool)};
       },
       1},
  };
  for (const Row& r : rows) {
    RunRow(r);
    ScriptClassTable().Clear();
  }
}


// Covers is, as and boxes. A failed `as` to a class gives null and lets the script go on, while
// unboxing something that is no box of the wanted kind fails the run.
TEST_F(Programs, TestsCastsAndBoxes) {
  const bpType objectT = ClassT("object");
  const bpType animalT = ClassT("Animal");
  const bpType dogT = ClassT("Dog");
  const bpType catT = ClassT("Cat");
  auto animals = [&](ProgramTest& t) {
    ClassDef* animal = t.Add(Class("Animal"));
    animal->fields = {Field("legs", &kInt, Int(4))};
    ClassDef* dog = t.Add(Class("Dog", {"Animal"}));
    ClassDef* cat = t.Add(Class("Cat", {"Animal"}));
    return std::vector<ClassDef*>{animal, dog, cat};
  };
  auto with = [](std::vector<ClassDef*> v, ClassDef* last) {
    v.push_back(last);
    return v;
  };
  const Row rows[] = {
      {"is: a dog seen as an animal is a dog, not a cat",
       [&](ProgramTest& t) {
         // The nested choice gives each wrong answer its own number: 1 for a dog and not a cat, 2
         // if the cat test also held, 3 if the dog test failed.
         return with(animals(t), Host("P", Block({Let("a", animalT, New(dogT)),
                                                  Let("d", kBool, Is(Var("a"), dogT)), Let("c", kBool, Is(Var("a"), catT)),
                                                  Return(Ternary(Var("d"), Ternary(Var("c"), Int(2), Int(1)), Int(3)))})));
       },
       1},
      {"is with a bound variable reads through it",
       [&](ProgramTest& t) {
         // The field legs is declared in Animal and read through the bound variable of type Dog,
         // so d must refer to the same object. The 0 at the end is reached only when the test
         // fails.
         return with(animals(t), Host("P", Block({Let("a", animalT, New(dogT)),
                                                  If(Is(Var("a"), dogT, "d"), Block({Return(Member(Var("d"), "legs"))})),
                                                  Return(Int(0))})));
       },
       4},
      {"a failed as to a class gives null",
       [&](ProgramTest& t) {
         return with(animals(t), Host("P", Block({Let("a", animalT, New(catT)), Let("d", dogT, As(Var("a"), dogT)),
                                                  Return(IsNull(Var("d")))}),
                                      kBool));
       },
       1},
      {"as up the chain keeps the object",
       [&](ProgramTest& t) {
         return with(animals(t), Host("P", Block({Let("d", dogT, New(dogT)), Let("a", animalT, As(Var("d"), animalT)),
                                                  Return(Member(Var("a"), "legs"))})));
       },
       4},
      {"an int boxed and unboxed",
       [&](ProgramTest& t) {
         return std::vector<ClassDef*>{t.Add(Class("Q")), Host("P", Block({Let("o", objectT, As(Int(41), objectT)),
                                                                          Let("i", kInt, As(Var("o"), kInt)),
                                                                          Return(Op(Var("i"), "Add", Int(1)))}))};
       },
       42},
      {"a string boxed is constructed in the box, unboxed into a fresh string",
       [&](ProgramTest& t) {
         // Three strings exist at the end: s, the copy inside the box, and u taken out of the box.
         // Each has to be destroyed once. The result is 1000 for an equal text plus its length,
         // 1000 + 42 = 1042, so a copy of the right length but with other characters is caught
         // too.
         return std::vector<ClassDef*>{
             t.Add(Class("Q")),
             Host("P", Block({Let("s", kString, Str(kLongA)), Let("o", objectT, As(Var("s"), objectT)),
                              Let("u", kString, As(Var("o"), kString)),
                              Return(Op(Call(Member(Var("u"), "Len"), {}), "Add",
                                        Ternary(Op(Var("u"), "Eq", Var("s")), Int(1000), Int(0))))}))};
       },
       static_cast<uint32_t>(1000 + std::strlen(kLongA))},
      {"is on a box of the right and the wrong kind",
       [&](ProgramTest& t) {
         // The string test comes first and must say no to an int box, or the script returns 1. The
         // int test then binds the unboxed value, 3. A result of 0 means that neither matched.
         return std::vector<ClassDef*>{
             t.Add(Class("Q")),
             Host("P", Block({Let("o", objectT, As(Int(3), objectT)),
                              If(Is(Var("o"), kString), Block({Return(Int(1))})),
                              If(Is(Var("o"), kInt, "i"), Block({Return(Var("i"))})), Return(Int(0))}))};
       },
       3},
      // A failure abandons the run and skips its releases: these rows keep
      // their objects in statics, which the static destructor releases.
      {"unboxing an object that is no box fails with nullcheck fail",
       [&](ProgramTest& t) {
         std::vector<ClassDef*> v = animals(t);
         ClassDef* keep = t.Add(Class("Keep"));
         // The last argument makes the field static, so the dog is created by Keep's static
         // constructor during Compile and is not a local of the run that fails.
         keep->fields = {Field("o", &objectT, New(dogT), true)};
         v.push_back(keep);
         return with(v, Host("P", Block({Return(As(Member(Var("Keep"), "o"), kInt))})));
       },
       0, true},
      {"unboxing a box of another kind fails",
       [&](ProgramTest& t) {
         ClassDef* keep = t.Add(Class("Keep"));
         // The box itself is valid but holds a string. Here unboxing has to look at the kind of
         // the content, and not only at whether the object is a box.
         keep->fields = {Field("o", &objectT, As(Str(kLongA), objectT), true)};
         return std::vector<ClassDef*>{keep, Host("P", Block({Return(As(Member(Var("Keep"), "o"), kInt))}))};
       },
       0, true},
  };
  for (const Row& r : rows) {
    RunRow(r);
    ScriptClassTable().Clear();
  }
}

TEST_F(Programs, LoopsAndSwitches) {
  // Returns the number of rounds a foreach makes over `collection`, and doesn't use the loop
  // variable.
  auto counting = [](INode* collection) {
    return Block({Let("n", kInt, Int(0)), Foreach("x", collection, Block({Assign(Var("n"), Op(Var("n"), "Add", Int(1)))})),
                  Return(Var("n"))});
  };
  auto q = [](ProgramTest& t) { return t.Add(Class("Q")); };
  const bpType nodeT = ClassT("Node");
  // Node with v = 1, Maker, and P running `body`.
  auto withMaker = [&](ProgramTest& t, BlockNode* body) {
    ClassDef* node = t.Add(Class("Node"));
    node->fields = {Field("v", &kInt, Int(1))};
    ClassDef* maker = Maker(t, node);
    return std::vector<ClassDef*>{node, maker, Host("P", body)};
  };
  // switch (s) { case kLongA: return 1; case kLongB: break; default: return 3; } return 2
  auto textSwitch = [](const char* subject) {
    return Block({Let("s", kString, Str(subject)),
                  Switch(Var("s"), {{{Str(kLongA)}, Block({Return(Int(1))})}, {{Str(kLongB)}, Block({Break()})}},
                         Block({Return(Int(3))})),
                  Return(Int(2))});
  };
  const Row rows[] = {
      {"foreach over 0..<0 runs no iteration",
       [&](ProgramTest& t) { return std::vector<ClassDef*>{q(t), Host("P", counting(RangeOf(Int(0), Int(0), 1)))}; }, 0},
      {"foreach over 0...0 runs one",
       [&](ProgramTest& t) { return std::vector<ClassDef*>{q(t), Host("P", counting(RangeOf(Int(0), Int(0), 0)))}; }, 1},
      {"foreach over 2..<5 sums its values",
       [&](ProgramTest& t) {
         return std::vector<ClassDef*>{
             q(t), Host("P", Block({Let("n", kInt, Int(0)),
                                    Foreach("x", RangeOf(Int(2), Int(5), 1), Block({Assign(Var("n"), Op(Var("n"), "Add", Var("x")))})),
                                    Return(Var("n"))}))};
       },
       9},
      {"foreach over an empty array runs no iteration",
       [&](ProgramTest& t) {
         const bpType ints = ArrayT(kInt);
         return std::vector<ClassDef*>{
             q(t), Host("P", Block({Let("a", ints, ArrayLiteral({})), Let("n", kInt, Int(0)),
                                    Foreach("x", Var("a"), Block({Assign(Var("n"), Op(Var("n"), "Add", Int(1)))})),
                                    Return(Var("n"))}))};
       },
       0},
      {"foreach over an array literal sums its elements",
       [&](ProgramTest& t) {
         return std::vector<ClassDef*>{
             q(t), Host("P", Block({Let("n", kInt, Int(0)),
                                    Foreach("x", ArrayLiteral({Int(5), Int(6), Int(7)}),
                                            Block({Assign(Var("n"), Op(Var("n"), "Add", Var("x")))})),
                                    Return(Var("n"))}))};
       },
       18},
      {"an index store and read on an array",
       [&](ProgramTest& t) {
         // The store must replace the first element only: 5 + 2 = 7. Without it the sum would be 1
         // + 2 = 3.
         const bpType ints = ArrayT(kInt);
         return std::vector<ClassDef*>{
             q(t), Host("P", Block({Let("a", ints, ArrayLiteral({Int(1), Int(2)})), Assign(Index(Var("a"), Int(0)), Int(5)),
                                    Return(Op(Index(Var("a"), Int(0)), "Add", Index(Var("a"), Int(1))))}))};
       },
       7},
      {"a map literal read by key",
       [&](ProgramTest& t) {
         const bpType map = MapT(kString, kInt);
         return std::vector<ClassDef*>{
             q(t), Host("P", Block({Let("m", map, MapLiteral({Str(kLongA), Str("b")}, {Int(3), Int(4)})),
                                    Return(Op(Index(Var("m"), Str(kLongA)), "Mul", Index(Var("m"), Str("b"))))}))};
       },
       12},
      {"foreach over a map walks its enumerator",
       [&](ProgramTest& t) {
         // Multiplying key and value shows that each entry's two halves belong together: 1 * 10 +
         // 2 * 20 + 3 * 30 = 140. The sum doesn't depend on the order in which the entries are
         // visited.
         const bpType map = MapT(kInt, kInt);
         return std::vector<ClassDef*>{
             q(t), Host("P", Block({Let("m", map, MapLiteral({Int(1), Int(2), Int(3)}, {Int(10), Int(20), Int(30)})),
                                    Let("n", kInt, Int(0)),
                                    Foreach("e", Var("m"),
                                            Block({Assign(Var("n"), Op(Var("n"), "Add",
                                                                       Op(Member(Var("e"), "Key"), "Mul", Member(Var("e"), "Value"))))})),
                                    Return(Var("n"))}))};
       },
       140},
      {"foreach over an empty string runs no iteration",
       [&](ProgramTest& t) { return std::vector<ClassDef*>{q(t), Host("P", counting(Str("")))}; }, 0},
      {"foreach over a string visits each character",
       [&](ProgramTest& t) {
         // Shifts the characters into one number, so their order counts: 0x61, then 0x6162, then
         // 0x616263. A plain sum would not notice a wrong order.
         return std::vector<ClassDef*>{
             q(t), Host("P", Block({Let("n", kInt, Int(0)),
                                    Foreach("c", Str("abc"), Block({Assign(Var("n"), Op(Op(Var("n"), "Mul", Int(256)), "Add", Var("c")))})),
                                    Return(Var("n"))}))};
       },
       0x616263},
      {"int switch with several values per case",
       [&](ProgramTest& t) {
         return std::vector<ClassDef*>{
             q(t), Host("P", Block({Let("i", kInt, Int(4)),
                                    Switch(Var("i"), {{{Int(1), Int(2)}, Block({Return(Int(10))})},
                                                      {{Int(3), Int(4)}, Block({Return(Int(20))})}}),
                                    Return(Int(30))}))};
       },
       20},
      {"int switch without a match and without default",
       [&](ProgramTest& t) {
         return std::vector<ClassDef*>{
             q(t), Host("P", Block({Switch(Int(9), {{{Int(1)}, Block({Return(Int(10))})}}), Return(Int(30))}))};
       },
       30},
      {"string switch: the matching case", [&](ProgramTest& t) { return std::vector<ClassDef*>{q(t), Host("P", textSwitch(kLongA))}; },
       1},
      {"string switch: break leaves the switch and destroys the subject copy",
       [&](ProgramTest& t) { return std::vector<ClassDef*>{q(t), Host("P", textSwitch(kLongB))}; }, 2},
      {"string switch: the default", [&](ProgramTest& t) { return std::vector<ClassDef*>{q(t), Host("P", textSwitch("none"))}; },
       3},
      {"break from nested loops releases the locals of every scope left",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         // Ge is a strict >, so the outer loop goes on at i = 2 and breaks at i = 3. In the three
         // rounds, three objects a and three objects b are made. The inner break may release only
         // b; the a of the round is released at the end of the body, and in the last round by the
         // outer break.
         return std::vector<ClassDef*>{
             node, Host("P", Block({Let("i", kInt, Int(0)),
                                    While(Bool(true),
                                          Block({Let("a", nodeT, New(nodeT)), Assign(Var("i"), Op(Var("i"), "Add", Int(1))),
                                                 While(Bool(true), Block({Let("b", nodeT, New(nodeT)), Break()})),
                                                 If(Op(Var("i"), "Ge", Int(2)), Block({Break()}))})),
                                    Return(Var("i"))}))};
       },
       3},
      {"a temporary of a for loop's init is released once, before the first round",
       [&](ProgramTest& t) {
         // The init takes x = 1 from a temporary object and `made` stays 1 from then on. With Le
         // as <, x runs through 1, 2 and 3, and n grows by x + 1 each time: 2 + 3 + 4 = 9. If the
         // init's call ran again in a later round, `made` would raise the sum.
         return withMaker(t, Block({Let("n", kInt, Int(0)),
                                    For({Let("x", kInt, Member(Make(), "v"))}, Op(Var("x"), "Le", Int(4)),
                                        Assign(Var("x"), Op(Var("x"), "Add", Int(1))),
                                        Block({Assign(Var("n"), Op(Var("n"), "Add", Var("x"))),
                                               Assign(Var("n"), Op(Var("n"), "Add", Made()))})),
                                    Return(Var("n"))}));
       },
       9},
      {"an if condition's temporary is released on the path not taken",
       [&](ProgramTest& t) {
         // Make().v is 1 and 1 < 0 is false, so the else block runs. The object made for the
         // condition is needed only until the comparison is done, and must be released whichever
         // branch follows.
         return withMaker(t, Block({Let("n", kInt, Int(0)),
                                    If(Op(Member(Make(), "v"), "Le", Int(0)), Block({Assign(Var("n"), Int(1))}),
                                       Block({Assign(Var("n"), Int(2))})),
                                    Return(Var("n"))}));
       },
       2},
      {"a loop condition's temporary is released every round and at the exit",
       [&](ProgramTest& t) {
         // The condition is 1 + i < 4, true while i < 3. The while loop tests it four times, at i
         // = 0 to 3; the do-while three times, as its body runs first; the for loop four times.
         // With i = 3 at the end and 11 objects made, the result is 14. Condition and step are
         // lambdas so that the three loops don't share nodes.
         auto condition = [] { return Op(Op(Member(Make(), "v"), "Add", Var("i")), "Le", Int(4)); };
         auto step = [] { return Block({Assign(Var("i"), Op(Var("i"), "Add", Int(1)))}); };
         return withMaker(t, Block({Let("i", kInt, Int(0)), While(condition(), step()), Assign(Var("i"), Int(0)),
                                    While(condition(), step(), true), Assign(Var("i"), Int(0)),
                                    For({}, condition(), nullptr, step()), Return(Op(Var("i"), "Add", Made()))}));
       },
       14},
      {"return from inside a loop releases its locals",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         return std::vector<ClassDef*>{
             node, Host("P", Block({Foreach("x", RangeOf(Int(0), Int(9), 1),
                                            Block({Let("a", nodeT, New(nodeT)), Let("s", kString, Str(kLongA)),
                                                   If(Op(Var("x"), "Ge", Int(3)), Block({Return(Var("x"))}))})),
                                    Return(Int(0))}))};
       },
       4},
  };
  for (const Row& r : rows) {
    RunRow(r);
    ScriptClassTable().Clear();
  }
}


// Covers a value that is changed in a copy and stored back, functions used as values, and a
// failure whose timing matters for what is left alive.
TEST_F(Programs, WriteBacksAndFailures) {
  const bpType nodeT = ClassT("Node");
  const bpType objectT = ClassT("object");
  const Row rows[] = {
      {"a method with a ref receiver on a string property works on a copy that is stored back",
       [&](ProgramTest& t) {
         ClassDef* node = t.Add(Class("Node"));
         FieldDef* prop = Property("S", kString);
         prop->isAutoProperty = 1;
         prop->defaultValue = Str(kLongA);
         node->properties = {prop};
         // A property offers no address that Push could change, so the text is read into a copy,
         // Push works on the copy, and the setter stores it back. The new length is 42 + 1 = 43;
         // it would stay 42 if the last step were left out.
         return std::vector<ClassDef*>{
             node, Host("P", Block({Let("n", nodeT, New(nodeT)), Call(Member(Member(Var("n"), "S"), "Push"), {Char('!')}),
                                    Return(Call(Member(Member(Var("n"), "S"), "Len"), {}))}))};
       },
       static_cast<uint32_t>(std::strlen(kLongA) + 1)},
      {"a closure capturing a local, called through its value",
       [&](ProgramTest& t) {
         const bpType f = FuncT(TypeKind::Func, {kInt, kInt});
         FunctionNode* lambda = Lambda({Param("x", kInt)}, Block({Return(Op(Var("x"), "Add", Var("k")))}));
         // The capture list is written by hand, as a part of the tree. The lambda's body names k,
         // a local of Run, and gets its value 40 through this entry: 40 + 2 = 42.
         lambda->captures = {new bpCapture("k", false, 0)};
         return std::vector<ClassDef*>{t.Add(Class("Q")), Host("P", Block({Let("k", kInt, Int(40)), Let("f", f, lambda),
                                                                          Return(Call(Var("f"), {Int(2)}))}))};
       },
       42},
      {"a lambda without captures as a function pointer",
       [&](ProgramTest& t) {
         // Unlike the row above, the value has the type of a function pointer. That suits a lambda
         // that captures nothing, as it needs no more than its argument: 5 * 3 = 15.
         const bpType f = FuncT(TypeKind::FuncPtr, {kInt, kInt});
         FunctionNode* lambda = Lambda({Param("x", kInt)}, Block({Return(Op(Var("x"), "Mul", Int(3)))}));
         return std::vector<ClassDef*>{t.Add(Class("Q")), Host("P", Block({Let("g", f, lambda), Return(Call(Var("g"), {Int(5)}))}))};
       },
       15},
      {"boxing a null closure fails with nullcheck fail before any box exists",
       [&](ProgramTest& t) {
         const bpType f = FuncT(TypeKind::Func, {kInt});
         // The order inside the conversion is what this row checks. If the box were created before
         // the null test, the failure would skip its release and RunRow's live count would be one
         // too high.
         return std::vector<ClassDef*>{t.Add(Class("Q")), Host("P", Block({Let("f", f, Null()), Let("o", objectT, As(Var("f"), objectT)),
                                                                          Return(Int(1))}))};
       },
       0, true},
  };
  for (const Row& r : rows) {
    RunRow(r);
    ScriptClassTable().Clear();
  }
}

// Records: a class with two interfaces gets locators 0, 1 and 2 with the
// interfaces' offsets; the cast answers up, down, across and to an
// unrelated class; the complete object is found from an interface pointer.
TEST_F(ProgramTest, RecordsAndCasts) {
  // The interfaces are registered and compiled before the class that names them, and Both names
  // its base class first. The expected indices and offsets below follow that order of the bases.
  ClassDef* i1 = Add(Class("I1"));
  i1->isInterface = 1;
  ClassDef* i2 = Add(Class("I2"));
  i2->isInterface = 1;
  ClassDef* base = Add(Class("Base"));
  base->fields = {Field("a", &kInt)};
  ClassDef* both = Add(Class("Both", {"Base", "I1", "I2"}));
  both->fields = {Field("b", &kInt)};
  ClassDef* other = Add(Class("Other"));
  ClassDef* plain = Add(Class("Plain"));
  ASSERT_TRUE(Compile({i1, i2, base, both, other, plain}));

  ASSERT_EQ(both->locators.size(), 3u);
  ASSERT_EQ(both->interfaceOffsets.size(), 2u);
  // Index 0 describes the object as itself, at offset 0. Index k from 1 on describes it as seen
  // through interface k - 1, hence the shift between the two arrays. All three locators share one
  // class and one hierarchy record.
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(both->locators[k]->index, k);
    EXPECT_EQ(both->locators[k]->offset, k == 0 ? 0 : both->interfaceOffsets[k - 1]);
    EXPECT_EQ(both->locators[k]->cls, both);
    EXPECT_EQ(both->locators[k]->hierarchy, both->hierarchyDescriptor);
    // The word in front of each vtable points to its locator.
    EXPECT_EQ(ClassVtable(both, k)[-1], reinterpret_cast<TavroWord>(both->locators[k]));
  }
  EXPECT_EQ(both->interfaceOffsets[0], 24);  // after Base's field
  // Each interface takes one table pointer of 8 bytes in the object, so the second follows the
  // first directly: 24 + 8 = 32.
  EXPECT_EQ(both->interfaceOffsets[1], 32);
  // Base chain nearest first (Both, Base, object), then the interfaces.
  const TavroClassHierarchy* h = both->hierarchyDescriptor;
  // The five entries are Both, Base, object, I1 and I2. Here object counts although no class in
  // this test names it as a base. ASSERT is needed because the lines below index the array up to
  // 4.
  ASSERT_EQ(h->count, 5);
  EXPECT_EQ(h->bases[0]->type->cls, both);
  EXPECT_EQ(h->bases[1]->type->cls, base);
  EXPECT_EQ(h->bases[2]->type->cls->name, "object");
  EXPECT_EQ(h->bases[3]->type->cls, i1);
  EXPECT_EQ(h->bases[3]->offset, 24);
  EXPECT_EQ(h->bases[4]->type->cls, i2);
  // A class without interfaces: one locator, a chain-length array, one vtable.
  EXPECT_EQ(plain->locators.size(), 1u);
  // Two entries: Plain itself and object.
  EXPECT_EQ(plain->hierarchyDescriptor->count, 2);
  EXPECT_EQ(plain->vtableStorage.size(), 1u);

  // An instance made through the allocating entry of the constructor; its
  // receiver word is consumed and ignored.
  FunctionDef* ctor = both->constructors->functions.front();
  // The class declares no constructor, so this one was supplied by the check. Its allocating entry
  // is a second way in, apart from the plain code: it makes the memory and then constructs in it.
  ASSERT_NE(ctor->allocatingEntry, 0u);
  const TavroWord object = Interpret(ctor->allocatingEntry, {0}).e;
  ASSERT_NE(object, 0u);
  // A new object starts with one reference, which belongs to this test and is given back by the
  // StructDeref at the end.
  EXPECT_EQ(TestRuntime::RefWord(object), 1u);
  auto descriptor = [](ClassDef* c) { return reinterpret_cast<TavroWord>(TypeDescriptorOf(c)); };
  // Only the address and the target class differ between the cases. The address may point at the
  // object or at one of its interface table pointers; the cast has to find out from the memory
  // behind it.
  auto cast = [&](TavroWord from, ClassDef* to) { return TavroDynamicCast(from, 0, 0, descriptor(to), 0); };
  const TavroWord asI1 = object + 24, asI2 = object + 32;
  // The word at an interface address is the table pointer for that interface, so Both's second
  // table, index 1, is found at offset 24 and its third at offset 32.
  EXPECT_EQ(*reinterpret_cast<const TavroWord* const*>(asI1), ClassVtable(both, 1));
  EXPECT_EQ(*reinterpret_cast<const TavroWord* const*>(asI2), ClassVtable(both, 2));
  // Expected values are exact addresses and not just null or non-null. A cast that finds the right
  // class but forgets to move the pointer, for example from I1 at offset 24 to I2 at offset 32, is
  // caught.
  const struct {
    const char* name;
    TavroWord from;
    ClassDef* to;
    TavroWord expected;
  } casts[] = {
      {"up to the base", object, base, object},
      {"to its own class", object, both, object},
      {"to an interface", object, i2, asI2},
      {"down from an interface", asI1, both, object},
      {"across interfaces", asI1, i2, asI2},
      {"to an unrelated class", object, other, 0},
      {"a null object", 0, base, 0},
  };
  for (const auto& c : casts) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cast(c.from, c.to), c.expected);
  }
  EXPECT_EQ(CompleteObjectOf(asI2), object);
  EXPECT_EQ(CompleteObjectOf(0), 0u);
  StructDeref(object);
}

// Loose class matches: an array or map whose element, key or value class
// is unrelated to the expected one goes through the cast of `as` where it
// is passed, stored or assigned. One of the right class (a Both[] seen as
// I1[] passed for I2[]) arrives unchanged; one of another class arrives as
// null, and its use fails the call.
TEST_F(ProgramTest, LooseClassMatchesPassTheCast) {
  const bpType i1T = ClassT("I1"), i2T = ClassT("I2"), bothT = ClassT("Both"), otherT = ClassT("Other");
  ClassDef* i1 = Add(Class("I1"));
  i1->isInterface = 1;
  ClassDef* i2 = Add(Class("I2"));
  i2->isInterface = 1;
  ClassDef* base = Add(Class("Base"));
  ClassDef* both = Add(Class("Both", {"Base", "I1", "I2"}));
  ClassDef* other = Add(Class("Other"));
  const bpType onlyT = ClassT("OnlyI1");
  ClassDef* only = Add(Class("OnlyI1", {"I1"}));
  const bpType onlys = ArrayT(onlyT);
  const bpType i1s = ArrayT(i1T), i2s = ArrayT(i2T), boths = ArrayT(bothT), others = ArrayT(otherT);
  const bpType i1Keys = MapT(i1T, kInt), i2Keys = MapT(i2T, kInt), bothKeys = MapT(bothT, kInt),
               otherKeys = MapT(otherT, kInt);
  const bpType i1Values = MapT(kInt, i1T), i2Values = MapT(kInt, i2T), bothValues = MapT(kInt, bothT),
               otherValues = MapT(kInt, otherT);
  // The objects live in statics: a failure skips the releases of a call.
  ClassDef* keep = Add(Class("Keep"));
  // Filled by Keep's static constructor inside Compile, and each under its exact type. A case then
  // views one of them as I1, which is allowed without a cast, or passes it straight to a place
  // that wants I2.
  keep->fields = {
      Field("boths", &boths, ArrayLiteral({New(bothT), New(bothT)}), true),
      Field("others", &others, ArrayLiteral({New(otherT)}), true),
      Field("onlys", &onlys, ArrayLiteral({New(onlyT)}), true),
      Field("bothKeys", &bothKeys, MapLiteral({New(bothT), New(bothT)}, {Int(1), Int(2)}), true),
      Field("otherKeys", &otherKeys, MapLiteral({New(otherT)}, {Int(1)}), true),
      Field("bothValues", &bothValues, MapLiteral({Int(1), Int(2)}, {New(bothT), New(bothT)}), true),
      Field("otherValues", &otherValues, MapLiteral({Int(1)}, {New(otherT)}), true),
  };
  // Asking for the length is what turns a null container into a failure. A case that only passed
  // the value along could not tell null from the right container.
  auto len = [](INode* of) { return Call(Member(of, "Len"), {}); };
  auto kept = [](const char* name) { return Member(Var("Keep"), name); };
  ClassDef* h = Add(Class("H"));
  // The parameters of the first three functions and the return of the fourth are typed with I2.
  // The cast happens where a value meets one of these types, so the bodies only need to use what
  // arrives.
  h->functions = {StaticFunction("Elements", kInt, {Param("a", i2s)}, Block({Return(len(Var("a")))})),
                  StaticFunction("Keys", kInt, {Param("m", i2Keys)}, Block({Return(len(Var("m")))})),
                  StaticFunction("Values", kInt, {Param("m", i2Values)}, Block({Return(len(Var("m")))})),
                  StaticFunction("AsI2", i2s, {Param("a", i1s)}, Block({Return(Var("a"))}))};
  // The return in AsI2 is the one loose match outside the cases.
  const int32_t matchesOutsideCases = 1;
  // An expected 2 is the length of the two-entry containers in Keep. 0 can't be a valid length
  // here, since the containers hold at least one entry, so it is free to stand for a failure.
  struct Case {
    const char* name;
    std::vector<INode*> body;
    uint32_t expected;  // 0 with a failure
  };
  std::vector<Case> cases;
  cases.push_back({"an argument of element class I1 for I2, a Both[]",
                   {Let("v", i1s, kept("boths")), Return(Static("H", "Elements", {Var("v")}))}, 2});
  cases.push_back({"an argument of element class Other for I2", {Return(Static("H", "Elements", {kept("others")}))}, 0});
  cases.push_back({"an argument of key class I1 for I2, a Map<Both,int>",
                   {Let("m", i1Keys, kept("bothKeys")), Return(Static("H", "Keys", {Var("m")}))}, 2});
  cases.push_back({"an argument of key class Other for I2", {Return(Static("H", "Keys", {kept("otherKeys")}))}, 0});
  cases.push_back({"an argument of value class I1 for I2, a Map<int,Both>",
                   {Let("m", i1Values, kept("bothValues")), Return(Static("H", "Values", {Var("m")}))}, 2});
  cases.push_back({"an argument of value class Other for I2", {Return(Static("H", "Values", {kept("otherValues")}))}, 0});
  cases.push_back({"a variable of element class I2 from I1, a Both[]",
                   {Let("v", i1s, kept("boths")), Let("w", i2s, Var("v")), Return(len(Var("w")))}, 2});
  cases.push_back({"a variable of element class I2 from Other", {Let("w", i2s, kept("others")), Return(len(Var("w")))}, 0});
  cases.push_back({"an assignment of element class I1 to I2, a Both[]",
                   {Let("v", i1s, kept("boths")), Let("w", i2s, Null()), Assign(Var("w"), Var("v")), Return(len(Var("w")))},
                   2});
  cases.push_back({"an assignment of element class Other to I2",
                   {Let("w", i2s, Null()), Assign(Var("w"), kept("others")), Return(len(Var("w")))}, 0});
  cases.push_back({"a returned value of element class I1 as I2, a Both[]",
                   {Let("v", i1s, kept("boths")), Return(len(Static("H", "AsI2", {Var("v")})))}, 2});
  // Viewing OnlyI1[] as I1[] is fine, so the argument passes unchanged. Inside AsI2 the return
  // casts to I2[], which OnlyI1 doesn't implement, so the caller gets null and asking for its
  // length fails.
  cases.push_back({"a returned value of element class I1 as I2, an OnlyI1[]",
                   {Return(len(Static("H", "AsI2", {kept("onlys")})))}, 0});
  cases.push_back({"a map variable of value class I2 from Other",
                   {Let("m", i2Values, kept("otherValues")), Return(len(Var("m")))}, 0});
  ClassDef* p = Add(Class("P"));
  for (size_t i = 0; i < cases.size(); ++i)
    p->functions.push_back(StaticFunction("Run" + std::to_string(i), kInt, {}, Block(cases[i].body)));
  // Has to precede Compile, which fills the containers of Keep.
  const int32_t liveBefore = TestRuntime::LiveObjects();
  ASSERT_TRUE(Compile({i1, i2, base, both, other, only, keep, h, p}));
  // Each loose match was marked and warned about, and nothing else.
  int32_t warnings = 0;
  // Counts the messages that begin with "unrelated "; find() == 0 means at the very start. There
  // are 13 cases. The two that go through AsI2 have no loose match of their own, as theirs is the
  // return inside AsI2, which is counted once: 13 - 2 + 1 = 12.
  for (const CompileError& e : ctx.errors) warnings += e.message.find("unrelated ") == 0 ? 1 : 0;
  EXPECT_EQ(warnings, static_cast<int32_t>(cases.size()) - 2 + matchesOutsideCases);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Made anew for each case, so the count below belongs to this run alone.
    TLogCapture log(kLogWarning);
    bool ok = false;
    // The three checks together pin down the kind of failure. A failing case must return 0, report
    // that it failed, and log exactly one null check; a cast that raised a different error would
    // not pass.
    EXPECT_EQ(static_cast<uint32_t>(Run0(p->functions[i], &ok)), cases[i].expected);
    EXPECT_EQ(ok, cases[i].expected != 0);
    EXPECT_EQ(log.Count("nullcheck fail"), cases[i].expected != 0 ? 0 : 1) << log.Joined();
  }
  // The container records: Both[] is also I1[] and I2[], never Other[].
  ClassDef* bothArray = TypeTable().Lookup("Both[]");
  ASSERT_NE(bothArray, nullptr);
  auto descriptor = [](const char* name) { return reinterpret_cast<TavroWord>(TypeDescriptorOf(TypeTable().Lookup(name))); };
  // Makes an array directly with the constructor's native function and the vtable of Both[],
  // without a script. No element is put into it here, so the casts below are answered from the
  // container's record and not from what it holds.
  const TavroWord array = TestRuntime::Adopt(
      reinterpret_cast<TavroWord (*)(TavroWord)>(bothArray->constructors->functions[0]->native)(ContainerVtable(bothArray)));
  EXPECT_EQ(TavroDynamicCast(array, 0, 0, descriptor("I2[]"), 0), array);
  EXPECT_EQ(TavroDynamicCast(array, 0, 0, descriptor("I1[]"), 0), array);
  EXPECT_EQ(TavroDynamicCast(array, 0, 0, descriptor("Both[]"), 0), array);
  EXPECT_EQ(TavroDynamicCast(array, 0, 0, descriptor("Other[]"), 0), 0u);
  StructDeref(array);
  RunStaticDestructors();
  EXPECT_EQ(TestRuntime::LiveObjects(), liveBefore);
}

// A class the check never laid out (it has no size, no tables) is never
// allocated: `new` of it fails naming it, and nothing is made.
TEST_F(ProgramTest, AClassWithoutALayoutIsNeverAllocated) {
  // Loose is registered and gets its fields declared but is left out of the list given to Compile.
  // The generated code for New therefore meets a class that is known by name and has no layout.
  ClassDef* loose = Add(Class("Loose"));
  loose->fields = {Field("v", &kInt)};
  const bpType looseT = ClassT("Loose");
  ClassDef* p = Script("P");
  p->functions.push_back(StaticFunction("Run", kInt, {}, Block({Let("o", looseT, New(looseT)), Return(Int(7))})));
  // Loose is declared, as a class first named while declaring was, but only
  // P is checked: Loose is never laid out.
  loose->Resolve(ctx);
  loose->ResolveFields(ctx);
  ASSERT_TRUE(Compile({p}));
  // The precondition of the whole test. If checking P also laid out Loose, the run below would
  // succeed with 7 and the test would prove nothing about the missing layout.
  ASSERT_EQ(loose->isChecked, 0);
  const int32_t liveBefore = TestRuntime::LiveObjects();
  TLogCapture log(kLogWarning);
  // Starts as true, so the false expected below must have come from Run0.
  bool ok = true;
  EXPECT_EQ(Run0(p->functions[0], &ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(log.Count("fail: class Loose has no layout"), 1) << log.Joined();
  // The refusal has to come before the allocation; an object made first would remain, as a failure
  // skips the releases.
  EXPECT_EQ(TestRuntime::LiveObjects(), liveBefore);
  RunStaticDestructors();
}

// The destructor's free flag: the run time passes 0 and frees itself; a
// call with 1 frees the memory in the destructor.
TEST_F(ProgramTest, DestructorFreeFlag) {
  ClassDef* node = Add(Class("Node"));
  node->fields = {Field("s", &kString, Str(kLongA))};
  ASSERT_TRUE(Compile({node}));
  const int32_t before = TestRuntime::LiveObjects();
  FunctionDef* ctor = node->constructors->functions.front();
  // Two equal objects, one for each value of the flag. They are called directly and not through a
  // reference count, so this test is responsible for ending each of them exactly once.
  const TavroWord a = Interpret(ctor->allocatingEntry, {0}).e;
  const TavroWord b = Interpret(ctor->allocatingEntry, {0}).e;
  // Both objects hold a heap string, yet the count rises by only 2. It counts objects and not the
  // strings inside them.
  EXPECT_EQ(TestRuntime::LiveObjects(), before + 2);
  // The arguments are the object and the flag. With 0 the fields are destroyed but the memory
  // remains, so TavroDeallocate must follow. With 1 the destructor does both, and a further
  // deallocation of b would free it twice.
  Interpret(node->destructor->code, {a, 0});
  EXPECT_EQ(TestRuntime::LiveObjects(), before + 2);  // the string is gone, the memory stays
  TavroDeallocate(a);
  Interpret(node->destructor->code, {b, 1});
  EXPECT_EQ(TestRuntime::LiveObjects(), before);
}

// Object text: the script class's name from the record in front of the
// vtable, "object" for boxes and containers, the complete object's address.
TEST_F(ProgramTest, ObjectText) {
  const bpType dogT = ClassT("Dog");
  const bpType objectT = ClassT("object");
  ClassDef* face = Add(Class("Face"));
  face->isInterface = 1;
  // Dog names "object" explicitly next to Face. Only Face may count as an interface, which the
  // check of interfaceOffsets further down relies on.
  ClassDef* dog = Add(Class("Dog", {"object", "Face"}));
  dog->fields = {Field("legs", &kInt, Int(4))};
  ClassDef* p = Add(Class("P"));
  p->functions = {StaticFunction("MakeDog", dogT, {}, Block({Return(New(dogT))})),
                  StaticFunction("MakeBox", objectT, {}, Block({Return(As(Int(3), objectT))})),
                  StaticFunction("MakeArray", ArrayT(kInt), {}, Block({Return(ArrayLiteral({Int(1)}))})),
                  // A null receiver passes through to the native.
                  StaticFunction("NullText", kBool, {},
                                 Block({Let("d", dogT, Null()),
                                        Return(Op(Call(Member(Var("d"), "ToString"), {}), "Eq", Str("{object:null}")))})),
                  StaticFunction("Length", kInt, {},
                                 Block({Let("d", dogT, New(dogT)),
                                        Return(Call(Member(Call(Member(Var("d"), "ToString"), {}), "Len"), {}))}))};
  ASSERT_TRUE(Compile({face, dog, p}));
  // Looks a function up by its script name, so the order of the list above can change freely.
  auto fn = [&](const char* name) {
    for (FunctionDef* f : p->functions)
      if (f->name == name) return f;
    return static_cast<FunctionDef*>(nullptr);
  };
  auto text = [](TavroWord object) {
    // ObjectToString constructs its result at the given address, in the manner of a hidden result
    // parameter. The storage must therefore be raw: a string already living there would be
    // overwritten without being destroyed. After the copy is taken, the constructed string is
    // destroyed by hand, as nothing else will do it.
    alignas(std::string) unsigned char place[sizeof(std::string)];
    ObjectToString(reinterpret_cast<TavroWord>(place), object);
    auto* s = reinterpret_cast<std::string*>(place);
    std::string out = *s;
    s->~basic_string();
    return out;
  };
  auto hex = [](TavroWord w) {
    char b[32];
    // Lower-case digits without a prefix or leading zeros, which is the form the texts below
    // expect for the address.
    std::snprintf(b, sizeof b, "%lx", static_cast<unsigned long>(w));
    return std::string(b);
  };
  const int32_t liveBefore = TestRuntime::LiveObjects();
  EXPECT_EQ(text(0), "{object:null}");

  bool ok = false;
  // The returned object comes with a reference that now belongs to the test, hence the StructDeref
  // once its text has been compared. The box and the array below follow the same rule.
  const TavroWord d = Run0(fn("MakeDog"), &ok);
  ASSERT_TRUE(ok);
  ASSERT_NE(d, 0u);
  EXPECT_EQ(text(d), "{Dog:" + hex(d) + "}");
  // Through its interface table it is still the same object.
  ASSERT_EQ(dog->interfaceOffsets.size(), 1u);
  // The address passed in lies inside the dog, but the text must show the start of the object.
  // Otherwise one object would have two different texts, depending on the type it is seen through.
  EXPECT_EQ(text(d + static_cast<TavroWord>(dog->interfaceOffsets[0])), "{Dog:" + hex(d) + "}");
  StructDeref(d);

  const TavroWord box = Run0(fn("MakeBox"), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(text(box), "{object:" + hex(box) + "}");
  StructDeref(box);

  // A container's record names a built-in class.
  const TavroWord array = Run0(fn("MakeArray"), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(text(array), "{object:" + hex(array) + "}");
  StructDeref(array);

  // The result is the script's own comparison, so 1 means that the text was equal. The call also
  // has to get past the receiver check that other members fail on.
  EXPECT_EQ(Run0(fn("NullText"), &ok), 1u);
  EXPECT_TRUE(ok);
  // "{Dog:" + the address digits + "}", called from script.
  EXPECT_EQ(Run0(fn("Length"), &ok), 6u + hex(d).size());
  EXPECT_TRUE(ok);
  RunStaticDestructors();
  EXPECT_EQ(TestRuntime::LiveObjects(), liveBefore);
}

// The int natives that emission lowers to the interpreter's own arithmetic
// and compare jumps: every form gives what the native gives, at the edges
// of the range, and the lowered forms call nothing.
class IntOperators : public ProgramTest {
 protected:
  // A missing name is reported without ending the test, as ADD_FAILURE doesn't return. Callers
  // that go on to use the result assert that it is not null.
  FunctionDef* Find(ClassDef* c, const std::string& name) {
    for (FunctionDef* f : c->functions)
      if (f->name == name) return f;
    ADD_FAILURE() << "no function " << name;
    return nullptr;
  }
  std::string Listing(ClassDef* c, const FunctionDef* f) { return FunctionListing(c, f); }
  // Drops the upper half of the result word and reads the rest as signed, the reverse of what W
  // does with an argument. Word 0xffffffff becomes -1.
  int32_t RunInt(FunctionDef* f, std::initializer_list<TavroWord> args) {
    bool ok = false;
    const TavroWord r = Run0(f, &ok, args);
    EXPECT_TRUE(ok);
    return static_cast<int32_t>(static_cast<uint32_t>(r));
  }
};

// Holds the values next to both ends of the range, where adding or subtracting wraps, and those
// around 0, where a sign mistake shows. The comparison test runs over all pairs of these 11
// values, 121 for each function.
const int32_t kEdges[] = {INT32_MIN, INT32_MIN + 1, -5, -3, -1, 0, 1, 2, 3, INT32_MAX - 1, INT32_MAX};
// Goes through uint32_t so the upper half of the word is zero: W(-1) is 0xffffffff. A plain
// conversion to a wider word would fill it with the sign.
TavroWord W(int32_t v) { return static_cast<uint32_t>(v); }
// The decimal form in which a listing shows a native's address after oValuePtr. Finding it in a
// listing means that the native is still called.
std::string Address(TavroWord (*native)(TavroWord, TavroWord)) { return std::to_string(reinterpret_cast<TavroWord>(native)); }

TEST_F(IntOperators, AddAndSubWithAConstantWrapAsTheNatives) {
  using Native = TavroWord (*)(TavroWord, TavroWord);
  struct Step {
    const char* name;
    std::function<INode*(INode* x)> make;
    Native native;
    // The native's operands for x; the constant side is fixed.
    std::function<std::pair<int32_t, int32_t>(int32_t)> operands;
    const char* lowered;  // the instruction that replaces the call, or null when the call stays
  };
  // A constant on either side of Add, or on the right side of Sub, can be folded into one
  // instruction. In 10 - x the variable is the one subtracted, and x + x has no constant, so both
  // keep their calls. For x - INT_MIN the negated constant doesn't fit an int and wraps to INT_MIN
  // itself, hence oAdd -2147483648, which still gives the right sum modulo 2^32.
  const Step steps[] = {
      {"x + 1", [](INode* x) { return Op(x, "Add", Int(1)); }, IntAdd, [](int32_t x) { return std::make_pair(x, 1); }, "oInc"},
      {"x - 1", [](INode* x) { return Op(x, "Sub", Int(1)); }, IntSub, [](int32_t x) { return std::make_pair(x, 1); }, "oDec"},
      {"x + -1", [](INode* x) { return Op(x, "Add", Int(-1)); }, IntAdd, [](int32_t x) { return std::make_pair(x, -1); }, "oDec"},
      {"x - -1", [](INode* x) { return Op(x, "Sub", Int(-1)); }, IntSub, [](int32_t x) { return std::make_pair(x, -1); }, "oInc"},
      {"x + INT_MAX", [](INode* x) { return Op(x, "Add", Int(INT32_MAX)); }, IntAdd,
       [](int32_t x) { return std::make_pair(x, INT32_MAX); }, "oAdd 2147483647"},
      {"x - INT_MIN", [](INode* x) { return Op(x, "Sub", Int(INT32_MIN)); }, IntSub,
       [](int32_t x) { return std::make_pair(x, INT32_MIN); }, "oAdd -2147483648"},
      {"7 + x", [](INode* x) { return Op(Int(7), "Add", x); }, IntAdd, [](int32_t x) { return std::make_pair(7, x); }, "oAdd 7"},
      {"10 - x keeps the call", [](INode* x) { return Op(Int(10), "Sub", x); }, IntSub,
       [](int32_t x) { return std::make_pair(10, x); }, nullptr},
      {"x + x keeps the call", [](INode* x) { return Op(x, "Add", Var("x")); }, IntAdd,
       [](int32_t x) { return std::make_pair(x, x); }, nullptr},
  };
  ClassDef* c = Add(Class("P"));
  // Builds two functions per step: R returns the result directly, L stores it in a local first.
  // They differ in where the result goes, so a lowering that leaves a correct register but stores
  // the wrong value would fail only in L.
  for (size_t k = 0; k < std::size(steps); ++k) {
    const std::string n = std::to_string(k);
    // Returned directly, and stored in a local first.
    c->functions.push_back(StaticFunction("R" + n, kInt, {Param("x", kInt)}, Block({Return(steps[k].make(Var("x")))})));
    c->functions.push_back(StaticFunction("L" + n, kInt, {Param("x", kInt)},
                                          Block({Let("y", kInt, steps[k].make(Var("x"))), Return(Var("y"))})));
  }
  ASSERT_TRUE(Compile({c}));
  for (size_t k = 0; k < std::size(steps); ++k) {
    const Step& s = steps[k];
    SCOPED_TRACE(s.name);
    FunctionDef* direct = Find(c, "R" + std::to_string(k));
    FunctionDef* stored = Find(c, "L" + std::to_string(k));
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(stored, nullptr);
    const std::string listing = Listing(c, direct);
    if (s.lowered != nullptr) {
      // The line break after the name keeps the match whole: "oAdd 7" would otherwise also be
      // found in an instruction such as "oAdd 70".
      EXPECT_NE(listing.find(std::string(s.lowered) + "\n"), std::string::npos) << listing;
      EXPECT_EQ(listing.find("oCallValue"), std::string::npos) << listing;
    } else {
      // The address must stand directly in front of the call, which ties this call to the native
      // of the step and not to some other one.
      EXPECT_NE(listing.find("oValuePtr " + Address(s.native) + "\noCallValue"), std::string::npos) << listing;
    }
    for (int32_t x : kEdges) {
      SCOPED_TRACE(x);
      // Gives the native its operands in source order. For 7 + x the constant is the left one, so
      // the pair is (7, x).
      const auto [a, b] = s.operands(x);
      const int32_t expected = static_cast<int32_t>(static_cast<uint32_t>(s.native(W(a), W(b))));
      EXPECT_EQ(RunInt(direct, {W(x)}), expected);
      EXPECT_EQ(RunInt(stored, {W(x)}), expected);
    }
  }
  // The wrap-around itself, not only agreement with the natives.
  EXPECT_EQ(RunInt(Find(c, "R0"), {W(INT32_MAX)}), INT32_MIN);
  // These lines refer to steps by position: R0 is x + 1, R1 is x - 1, R4 is x + INT_MAX and R5 is
  // x - INT_MIN. Reordering the table means renumbering them. For R4 with x = 2 the exact sum is
  // 2147483649; less 2^32 that is -2147483647, or INT_MIN + 1.
  EXPECT_EQ(RunInt(Find(c, "R1"), {W(INT32_MIN)}), INT32_MAX);
  EXPECT_EQ(RunInt(Find(c, "R0"), {W(-1)}), 0);
  EXPECT_EQ(RunInt(Find(c, "R4"), {W(2)}), INT32_MIN + 1);
  EXPECT_EQ(RunInt(Find(c, "R5"), {W(1)}), INT32_MIN + 1);
}

TEST_F(IntOperators, ComparisonsAsConditionsAndAsValuesAgree) {
  struct Comparison {
    const char* op;
    TavroWord (*native)(TavroWord, TavroWord);
    bool (*holds)(int32_t, int32_t);
  };
  // `holds` states in C++ what each name means. The natives are compared with it first, so that a
  // native and its lowered form being wrong in the same way would not pass.
  const Comparison comparisons[] = {
      {"Le", IntLe, [](int32_t a, int32_t b) { return a < b; }},
      {"Leq", IntLeq, [](int32_t a, int32_t b) { return a <= b; }},
      {"Ge", IntGe, [](int32_t a, int32_t b) { return a > b; }},
      {"Geq", IntGeq, [](int32_t a, int32_t b) { return a >= b; }},
  };
  // Each form of "a op b" with parameters a and b, giving 1 when it holds.
  // A form lowered `inRegister` becomes a compare jump only where its left
  // side goes to the value register (<= and >; < and >= read it from a slot).
  // kRightInRegister the same for its right side (< and >=).
  enum Lowering { kCall, kJump, kInRegister, kRightInRegister };
  struct Form {
    const char* name;
    std::function<BlockNode*(const char* op)> make;
    Lowering lowered;
  };
  // A lambda and not one shared block, so that each function gets its own nodes.
  auto one = [] { return Block({Return(Int(1))}); };
  const Form forms[] = {
      {"if on two parameters", [&](const char* op) { return Block({If(Op(Var("a"), op, Var("b")), one()), Return(Int(0))}); },
       kJump},
      {"if on two locals",
       [&](const char* op) {
         return Block({Let("x", kInt, Var("a")), Let("y", kInt, Var("b")), If(Op(Var("x"), op, Var("y")), one()), Return(Int(0))});
       },
       kJump},
      {"if on a local and a parameter",
       [&](const char* op) { return Block({Let("x", kInt, Var("a")), If(Op(Var("x"), op, Var("b")), one()), Return(Int(0))}); },
       kJump},
      {"if on a parameter and a local",
       [&](const char* op) { return Block({Let("y", kInt, Var("b")), If(Op(Var("a"), op, Var("y")), one()), Return(Int(0))}); },
       kJump},
      {"while",
       [&](const char* op) {
         // Neither x nor y changes in the loop, so the break is what ends it. k is 1 when the body
         // was entered and 0 when the first test already failed.
         return Block({Let("x", kInt, Var("a")), Let("y", kInt, Var("b")), Let("k", kInt, Int(0)),
                       While(Op(Var("x"), op, Var("y")), Block({Assign(Var("k"), Int(1)), Break()})), Return(Var("k"))});
       },
       kJump},
      {"do-while: the second round runs only when the condition holds",
       [&](const char* op) {
         // The body runs once whatever the condition says, leaving k at 1. It returns 1 only when
         // a second round brings k to 2, so the result depends on the test at the end of the loop
         // and not on the first entry.
         return Block({Let("k", kInt, Int(0)),
                       While(Op(Var("a"), op, Var("b")),
                             Block({Assign(Var("k"), Op(Var("k"), "Add", Int(1))), If(Op(Var("k"), "Geq", Int(2)), one())}), true),
                       Return(Int(0))});
       },
       kJump},
      {"for with a local from its init",
       [&](const char* op) {
         return Block({For({Let("x", kInt, Var("a"))}, Op(Var("x"), op, Var("b")), nullptr, one()), Return(Int(0))});
       },
       kJump},
      {"as a value stored in a bool",
       [&](const char* op) { return Block({Let("r", kBool, Op(Var("a"), op, Var("b"))), If(Var("r"), one()), Return(Int(0))}); },
       kCall},
      {"on a sum that wrapped",
       [&](const char* op) {
         // (a - 1) + 1 is a with its upper word bits changed by the steps.
         return Block({If(Op(Op(Op(Var("a"), "Sub", Int(1)), "Add", Int(1)), op, Var("b")), one()), Return(Int(0))});
       },
       kInRegister},
      {"for bound by a product",
       [&](const char* op) {
         // Here the right side is computed and so arrives in the register, while x sits in a slot.
         // The product 1 * b keeps the value of b, so the expected answers are the same as for the
         // plain forms.
         return Block(
             {For({Let("x", kInt, Var("a"))}, Op(Var("x"), op, Op(Int(1), "Mul", Var("b"))), nullptr, one()),
              Return(Int(0))});
       },
       kRightInRegister},
      {"on two products, the same values as a and b",
       [&](const char* op) {
         // Both sides are computed values, so neither can be read from a slot and the native call
         // stays for all four operators. Multiplying by 1 and subtracting 0 leave a and b
         // unchanged.
         return Block(
             {If(Op(Op(Var("a"), "Mul", Int(1)), op, Op(Var("b"), "Sub", Int(0))), one()), Return(Int(0))});
       },
       kCall},
  };
  ClassDef* c = Add(Class("P"));
  // Makes 4 * 11 = 44 functions, named F<comparison>_<form>. Running each on the 121 pairs of edge
  // values gives 5324 runs.
  for (size_t k = 0; k < std::size(comparisons); ++k)
    for (size_t f = 0; f < std::size(forms); ++f)
      c->functions.push_back(StaticFunction("F" + std::to_string(k) + "_" + std::to_string(f), kInt,
                                            {Param("a", kInt), Param("b", kInt)}, forms[f].make(comparisons[k].op)));
  ASSERT_TRUE(Compile({c}));
  for (size_t k = 0; k < std::size(comparisons); ++k) {
    const Comparison& cmp = comparisons[k];
    for (size_t f = 0; f < std::size(forms); ++f) {
      SCOPED_TRACE(std::string(cmp.op) + ", " + forms[f].name);
      FunctionDef* fn = Find(c, "F" + std::to_string(k) + "_" + std::to_string(f));
      ASSERT_NE(fn, nullptr);
      const std::string listing = Listing(c, fn);
      // Leq and Ge can take a left side from the register; Le and Geq need it in a slot and can
      // take the right side from the register instead. The two conditional lowerings are therefore
      // opposites: for a given operator exactly one of them applies.
      const bool sumInRegister = std::string(cmp.op) == "Leq" || std::string(cmp.op) == "Ge";
      const bool lowered = forms[f].lowered == kJump || (forms[f].lowered == kInRegister && sumInRegister) ||
                           (forms[f].lowered == kRightInRegister && !sumInRegister);
      // The comparison is lowered exactly when the native's address is absent from the listing.
      // Both directions are checked, so a form that begins to be lowered where a call is expected
      // fails here too, and its entry in the table must then be changed.
      EXPECT_EQ(listing.find(Address(cmp.native)) == std::string::npos, lowered) << listing;
      for (int32_t a : kEdges)
        for (int32_t b : kEdges) {
          // First the native is held against C++, then the compiled function against the native,
          // so a message shows which of the two went wrong. With ASSERT the first mismatch ends
          // the test and spares thousands of repeats.
          const int32_t native = static_cast<int32_t>(cmp.native(W(a), W(b)));
          ASSERT_EQ(native, cmp.holds(a, b) ? 1 : 0) << a << " " << cmp.op << " " << b;
          ASSERT_EQ(RunInt(fn, {W(a), W(b)}), native) << a << " " << cmp.op << " " << b;
        }
    }
  }
}

TEST_F(IntOperators, TheCountingLoopIsACompareJumpAndAnIncrement) {
  // static int count(int n) { int i = 0; while (i < n) i = i + 1; return i; }
  ClassDef* c = Add(Class("P"));
  c->functions = {StaticFunction("count", kInt, {Param("n", kInt)},
                                 Block({Let("i", kInt, Int(0)), While(Op(Var("i"), "Le", Var("n")), Assign(Var("i"), Op(Var("i"), "Add", Int(1)))),
                                        Return(Var("i"))}))};
  ASSERT_TRUE(Compile({c}));
  FunctionDef* count = Find(c, "count");
  ASSERT_NE(count, nullptr);
  // The whole listing is compared, so any change in the emitted instructions shows up here. The
  // condition i < n appears in its opposite form: n is loaded, and oJmpIfLeq 1 0 leaves for label
  // 0 when n <= i, with i in local 1. Otherwise the body runs, with oInc in place of an addition,
  // and oJmpLabel 2 goes back to the test.
  EXPECT_EQ(Listing(c, count),
            "oInitMask\noStoreParam4 0 8\noValue 0\noSaveLocal4 1\noReleaseTemps\noNewLabel 0\noNewLabel 1\noNewLabel 2\n"
            "oLabel 2\noLabel 1\noLoadArg4 0\noJmpIfLeq 1 0\noScopeBegin\noLoadLocal4 1\noInc\noSaveLocal4 1\noScopeEnd\n"
            "oJmpLabel 2\noLabel 0\noReleaseTemps\noLoadLocal4 1\noRet\noReleaseTemps\noEnd\n");
  // For -3 the first test already fails and i is returned as 0. The larger value takes the jump
  // back 1000 times.
  for (int32_t n : {-3, 0, 1, 1000}) EXPECT_EQ(RunInt(count, {W(n)}), n < 0 ? 0 : n);
}

// Lowering must go by which function is called and not by its name. The script functions here
// share the names Add and Le with the int natives but compute something else, so a lowering by
// name would change the result.
TEST_F(Programs, OperatorsThatAreNotTheIntNativesStayCalls) {
  const bpType numT = ClassT("Num");
  const Row rows[] = {
      {"a static Add of a script class",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         // Add returns a * 10 + b, so Add(5, 1) is 51. The int addition would give 6.
         c->functions = {StaticFunction("Add", kInt, {Param("a", kInt), Param("b", kInt)},
                                        Block({Return(Op(Op(Var("a"), "Mul", Int(10)), "Add", Var("b")))})),
                         StaticFunction("Run", kInt, {}, Block({Return(Static("P", "Add", {Int(5), Int(1)}))}))};
         return std::vector<ClassDef*>{c};
       },
       51},
      {"a member Add of a script class",
       [&](ProgramTest& t) {
         ClassDef* num = t.Add(Class("Num"));
         num->fields = {Field("v", &kInt)};
         num->functions = {Method("Add", "Num", kInt, {Param("k", kInt)},
                                  Block({Return(Op(Op(Var("v"), "Mul", Int(10)), "Add", Var("k")))}))};
         // The member Add uses the field as well: 5 * 10 + 1 = 51. The receiver is an object, so
         // treating it as an int operand would add 1 to an address.
         return std::vector<ClassDef*>{
             num, Host("P", Block({Let("n", numT, New(numT)), Assign(Member(Var("n"), "v"), Int(5)),
                                   Return(Call(Member(Var("n"), "Add"), {Int(1)}))}))};
       },
       51},
      {"a static Le of a script class as a condition",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         // This Le answers true for any arguments. As a condition with 5 and 1 it must enter the
         // branch and return 1, while a compare jump for 5 < 1 would skip it and return 0.
         c->functions = {StaticFunction("Le", kBool, {Param("a", kInt), Param("b", kInt)}, Block({Return(Bool(true))})),
                         StaticFunction("Run", kInt, {},
                                        Block({If(Static("P", "Le", {Int(5), Int(1)}), Block({Return(Int(1))})), Return(Int(0))}))};
         return std::vector<ClassDef*>{c};
       },
       1},
      {"float + 1",
       [](ProgramTest& t) {
         ClassDef* c = t.Add(Class("P"));
         // The receiver is a float, so the 1 is converted and the float addition is called: 2.5 +
         // 1 = 3.5, whose bits are 0x40600000. An integer increment would instead raise the bit
         // pattern of 2.5 by one.
         c->functions = {StaticFunction("Run", kFloat, {}, Block({Let("f", kFloat, Float(2.5f)), Return(Op(Var("f"), "Add", Int(1)))}))};
         return std::vector<ClassDef*>{c};
       },
       0x40600000u},
  };
  for (const Row& r : rows) {
    RunRow(r);
    ScriptClassTable().Clear();
  }
}

}  // namespace

}  // namespace emit_programs_test
