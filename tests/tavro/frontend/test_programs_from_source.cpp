// Programs end to end from source text: built by the project-compile entry,
// stored and loaded as a game's script block (checked by the compile
// phases, generated, linked by the test run time), run through Interpret.
// Each gives the result of its tree-built twin in the loader's tests and
// leaves no object alive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "support/log_capture.h"
#include "tavro/compiler/generator.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/frontend/tree_creator.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/test_runtime.h"

namespace {

// One row of a program table. RunPrograms loads the source, runs P.Run once and compares both the
// result and whether the run was abandoned.
struct Program {
  const char* name;
  const char* source;  // the class P has "Run"
  // Run's result as a raw 32-bit word: an int as itself, a bool as 0 or 1, a float as its bit
  // pattern, so 1.0 is written 0x3f800000.
  uint32_t expected;
  // True when the run must end in a failure. SourcePrograms::Run gives 0 for a failed run, so such
  // a row has 0 as its expected value, and this flag tells it from a program that really returns
  // 0.
  bool fails = false;
};

// Loads one program at a time into process-wide state: loadedScriptClasses, ScriptClassTable() and
// scriptExtensionList. Two programs may both define P or Node, so the row loops call TearDown and
// SetUp between rows instead of leaving the cleanup to the end of the test.
class SourcePrograms : public ::testing::Test {
 protected:
  // The builtins and the runtime are members, so they exist before SetUp and outlive TearDown,
  // which still runs script code in the static destructors. They are built once per test and
  // shared by all of its rows.
  TavroBuiltins builtins;
  TestRuntime runtime;
  int32_t savedLevel = 0;
  // The process class count before an in-memory load, or SIZE_MAX when no such load is waiting to
  // be undone.
  size_t inMemoryMark = SIZE_MAX;

  // Runs before the test and again after each row. The level saved by a later call is the one
  // TearDown has just put back, so the test's own setting never replaces the original.
  void SetUp() override {
    ClearVarNodeIndex();
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
  }
  // Must stand being called more than once: the row loops call it after each program and gtest
  // calls it at the end. When an ASSERT leaves a row early, that last call does the cleanup.
  void TearDown() override {
    // Objects held in static fields live until here. The destructors go first because they need
    // the loaded classes and their code, and each has its own guard, so a failure in one doesn't
    // keep the next from running.
    for (ClassDef* c : loadedScriptClasses)
      if (c->staticDestructor != nullptr && c->staticDestructor->code != 0)
        RunGuardedScript([&] { Interpret(c->staticDestructor->code); });
    ForgetLoadedScripts();
    // Only LoadInMemory sets the mark. Setting it back to SIZE_MAX afterwards keeps a second
    // TearDown from releasing the same range again.
    if (inMemoryMark != SIZE_MAX) ReleaseProcessClassesSince(inMemoryMark);
    inMemoryMark = SIZE_MAX;
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
  }
  // The code text of a source; the built trees are deleted, as a game's
  // blocks hold only text.
  std::string CodeTextOf(const std::string& source) {
    CheckContext ctx;
    CompileResult result;
    // EXPECT is used here because gtest's ASSERT macros return without a value and can't stand in
    // a function that returns a string.
    EXPECT_TRUE(BuildProjectTrees(source, ctx, result)) << source;
    for (const CompileError& e : ctx.errors) ADD_FAILURE() << e.message;
    // The vector only borrows the class pointers, as the node type that WriteCodeText takes. The
    // text has to be written before DeleteCompileResult frees the trees.
    std::vector<INode*> nodes(result.classes.begin(), result.classes.end());
    std::string text, error;
    EXPECT_TRUE(WriteCodeText(nodes, text, error)) << error;
    DeleteCompileResult(result);
    return text;
  }
  // Runs the first function of that name that has generated code, whatever its parameters. An
  // unknown class gives 0 and leaves *ok as the caller set it; otherwise *ok says whether the
  // guarded run finished. A missing function is reported as a test failure.
  TavroWord Run(const std::string& cls, const std::string& name, bool* ok) {
    ClassDef* c = ScriptClassTable().Lookup(cls);
    if (c == nullptr) return 0;
    for (FunctionDef* f : c->functions) {
      // A function without code can't be run, so the search goes on past it and ends in the
      // failure below if nothing else fits.
      if (f->name != name || f->code == 0) continue;
      TavroWord result = 0;
      *ok = RunGuardedScript([&] { result = Interpret(f->code).e; });
      return *ok ? result : 0;
    }
    ADD_FAILURE() << cls << "." << name << " has no code";
    return 0;
  }
  // The built trees themselves, registered, checked and generated as the
  // loader does, without the stored form between.
  void LoadInMemory(const std::string& source) {
    CheckContext ctx;
    CompileResult result;
    // A failed ASSERT returns from this method only, not from the test. Nothing has been
    // registered yet at this point, so the caller's check for an empty class list is what ends the
    // test.
    ASSERT_TRUE(BuildProjectTrees(source, ctx, result)) << source;
    // Taken before the new classes are registered and checked, so that TearDown can release what
    // the process gained from here on.
    inMemoryMark = ProcessClassCount();
    // All classes are entered in the table before any phase runs, so a class can name another one
    // wherever it stands in the source.
    for (ClassDef* c : result.classes) {
      loadedScriptClasses.push_back(c);
      ScriptClassTable().GetOrInsert(c->name) = c;
    }
    for (ExtensionDef* e : result.extensions) scriptExtensionList.push_back(e);
    // The class and extension trees now belong to the loaded lists. Emptying the result's own
    // lists first keeps DeleteCompileResult from freeing trees that are still in use.
    result.classes.clear();
    result.extensions.clear();
    DeleteCompileResult(result);
    // A second result that only borrows the registered trees for the phases and the generator. It
    // is never passed to DeleteCompileResult.
    CompileResult run;
    run.classes = loadedScriptClasses;
    run.extensions = scriptExtensionList;
    ASSERT_TRUE(RunCompilePhases(run, ctx));
    for (const CompileError& e : ctx.errors) ADD_FAILURE() << e.message;
    x86GeneratorFactory factory;
    GenerateRunCode(run.classes, factory);
    // Static constructors wait until code exists for every class, since an initializer may call
    // into another class. Each runs under its own guard, so a failing one leaves its statics unset
    // and the rest still run.
    for (ClassDef* c : run.classes)
      if (c->staticConstructor != nullptr && c->staticConstructor->code != 0)
        RunGuardedScript([&] { Interpret(c->staticConstructor->code); });
  }
  // Which way a program reaches the class table: written to code text and loaded again, or
  // registered directly from the built trees.
  enum class Path { kStored, kInMemory };
  // Each program through the stored form, as a game loads it, and straight
  // from its built trees.
  template <size_t N>
  void RunPrograms(const Program (&programs)[N], std::initializer_list<Path> paths = {Path::kStored}) {
    // Runs the whole table once per path. The array's size comes from the template argument, and a
    // caller that names no path gets the stored form only.
    for (Path path : paths)
      for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        SCOPED_TRACE(path == Path::kStored ? "stored" : "in memory");
        // Counted before loading, because loading already runs static constructors that may create
        // objects.
        const int32_t liveBefore = TestRuntime::LiveObjects();
        {
          // The capture covers loading only and closes before Run is called. A line with
          // "nullcheck fail" is accepted, as a static constructor may fail by design; any other
          // captured line fails the row.
          TLogCapture log(kLogWarning);
          if (path == Path::kStored)
            LoadCompiledScriptTexts({CodeTextOf(program.source)});
          else
            LoadInMemory(program.source);
          for (const std::string& line : log.lines)
            EXPECT_TRUE(line.find("nullcheck fail") != std::string::npos) << line;
        }
        // Stops the test when nothing was loaded, as there would be no P to run.
        ASSERT_FALSE(loadedScriptClasses.empty());
        // Starts as false, so a row that should succeed passes only if the guard reports a
        // finished run.
        bool ok = false;
        EXPECT_EQ(static_cast<uint32_t>(Run("P", "Run", &ok)), program.expected);
        EXPECT_EQ(ok, !program.fails);
        // The live count is compared only after TearDown, since objects in static fields are
        // released by the static destructors there. SetUp then makes the fixture ready for the
        // next row.
        TearDown();
        SetUp();
        EXPECT_EQ(TestRuntime::LiveObjects(), liveBefore);
      }
  }
};

// One program for each main language feature, run through the stored form only. Many results are
// built so that a wrong step changes a digit: the else-if chain gives 1 * 100 + 2 * 10 + 3 = 123.
TEST_F(SourcePrograms, GiveTheirTreeBuiltTwinsResults) {
  // Some results traced: 0...10 includes 10, so its sum 55 plus 100 and 200 is 355. The characters
  // of "abc" shift in as bytes, giving 0x616263. In the last row Of gives 3, 1, 1, 2, 3 for 0 to
  // 4, hence 31123, which also shows that a case doesn't run on into the next one. Bad's static
  // constructor fails on the null none, so x stays 0 and the sum is 5 + 0.
  const Program programs[] = {
      {"arithmetic", "class P { static int Run() { return 6 * 7 - 2; } }", 40},
      {"strings and interpolation",
       "class P { static int Run() { string s = \"a subject long enough for the heap\" + \"!\"; string t = \"<${s}>\";"
       " return t.Len(); } }",
       static_cast<uint32_t>(std::strlen("a subject long enough for the heap!") + 2)},
      {"foreach over 0...10 and over int[]",
       "class P { static int Run() { int n = 0; for i in 0...10 { n = n + i; } int[] a = [100, 200];"
       " for x in a { n = n + x; } return n; } }",
       355},
      {"virtual members and an interface",
       "class Animal : Legged { virtual int Speak() { return 1; } int Legs() { return 4; } }"
       "class Dog : Animal { override int Speak() { return 20; } }"
       "interface Legged { int Legs(); }"
       "class P { static int Run() { Animal a = new Dog(); Legged l = a; return a.Speak() + l.Legs(); } }",
       24},
      {"foreach over Map<string,int>",
       "class P { static int Run() { Map<string,int> m = [\"a key long enough for the heap\": 3, \"b\": 4]; int n = 0;"
       " for e in m { n = n + e.Key.Len() * e.Value; } return n; } }",
       static_cast<uint32_t>(std::strlen("a key long enough for the heap") * 3 + 4)},
      {"a generic class and a generic function",
       "class Holder<T> { T value; }"
       "class P { static U Same<U>(U v) { return v; }"
       " static int Run() { Holder<int> h = new Holder<int>(); h.value = 30; return h.value + P.Same(12); } }",
       42},
      {"a closure capturing a local",
       "class P { static int Run() { int k = 40; Func<int,int> f = [k] (int x) { return x + k; }; return f(2); } }",
       42},
      {"an int boxed into object and unboxed",
       "class P { static int Run() { object o = 41 as object; int i = o as int; return i + 1; } }", 42},
      {"a static field set by the static constructor",
       "class P { static int counter = 11; static int Get() { return counter; } static int Run() { return counter + 1; "
       "} }",
       12},
      {"a failing static constructor leaves its static unset, the others run",
       "class Node { int v; }"
       "class Bad { static Node none; static int x = none.v; static int Peek() { return x; } }"
       "class P { static int counter = 5; static int Get() { return counter; }"
       " static int Run() { return counter + Bad.Peek(); } }",
       5},
      {"a called function that fails returns 0",
       "class Node { int v; } class P { static int Run() { Node n = null; return n.v; } }", 0, true},
      // Shapes the tree creator wraps: an else-if chain and an arrow getter.
      {"an else-if chain",
       "class P { static int Pick(int n) { if n == 0 { return 1; } else if n == 1 { return 2; } else { return 3; } }"
       " static int Run() { return P.Pick(0) * 100 + P.Pick(1) * 10 + P.Pick(7); } }",
       123},
      {"an arrow getter and an auto property",
       "class Box { int Twice => size * 2; int size { get; set; } }"
       "class P { static int Run() { Box b = new Box(); b.size = 21; return b.Twice; } }",
       42},
      // Twins of the compiler's own program rows (calls, values, loops, switches).
      {"a static call through the class name",
       "class P { static int Twice(int x) { return x + x; } static int Run() { return P.Twice(21); } }", 42},
      {"recursion: fib(10)",
       "class P { static int Fib(int n) { if n < 2 { return n; } return P.Fib(n - 1) + P.Fib(n - 2); }"
       " static int Run() { return P.Fib(10); } }",
       55},
      {"1 where a float is expected is the float 1.0", "class P { static float Run() { float f = 1; return f; } }",
       0x3f800000u},
      {"a && b with temporaries in b, b not run",
       "class P { static bool Run() { return false && \"a subject that does not fit a small string\" + \"x\" == \"y\"; "
       "} }",
       0},
      {"a || b with temporaries in b, b run",
       "class P { static bool Run() { return false || \"a subject that does not fit a small string\" + \"\" =="
       " \"a subject that does not fit a small string\"; } }",
       1},
      {"?: picks its branch", "class P { static int Run() { return 1 > 2 ? 7 : 9; } }", 9},
      {"foreach over 0..<0 runs no iteration",
       "class P { static int Run() { int n = 0; for x in 0..<0 { n = n + 1; } return n; } }", 0},
      {"foreach over 2..<5 sums its values",
       "class P { static int Run() { int n = 0; for x in 2..<5 { n = n + x; } return n; } }", 9},
      {"an index store and read on an array",
       "class P { static int Run() { int[] a = [1, 2]; a[0] = 5; return a[0] + a[1]; } }", 7},
      {"a map literal read by key",
       "class P { static int Run() { Map<string,int> m = [\"a subject that does not fit a small string\": 3, \"b\": 4];"
       " return m[\"a subject that does not fit a small string\"] * m[\"b\"]; } }",
       12},
      {"foreach over a string visits each character",
       "class P { static int Run() { int n = 0; for c in \"abc\" { n = n * 256 + c; } return n; } }", 0x616263},
      {"string switch: break leaves the switch",
       "class P { static int Run() { string s = \"another subject that does not fit either\";"
       " switch s { case \"a subject that does not fit a small string\": return 1;"
       " case \"another subject that does not fit either\": break; default: return 3; } return 2; } }",
       2},
      {"break from nested loops",
       "class Node { } class P { static int Run() { int i = 0; while true { Node a = new Node(); i = i + 1;"
       " while true { Node b = new Node(); break; } if i > 2 { break; } } return i; } }",
       3},
      {"a counting loop and a switch over ints",
       "class P { static int Of(int v) { int r = 0; switch v { case 1, 2: r = 1; case 3: r = 2; default: r = 3; } "
       "return r; }"
       " static int Run() { int n = 0; for (int i = 0; i < 5; i = i + 1) { n = n * 10 + P.Of(i); } return n; } }",
       31123},
  };
  RunPrograms(programs);
}

// Twins of the compiler's object, class, cast and write-back rows. Node has
// an int field v; Maker counts the objects it makes.
#define KES_NODE "class Node { int v; }"
// Made for rows that must show how often an expression is evaluated. It needs a Node class in the
// same source, so it follows KES_NODE.
#define KES_MAKER \
  "class Maker { static int made; static Node Make() { Maker.made = Maker.made + 1; return new Node(); } }"
// Spliced between escaped quotes inside script source, so it must not contain a quote or a
// backslash. Expected lengths are taken with strlen of the same macro and follow any change of the
// text.
#define KES_LONG_A "a subject that does not fit a small string"

TEST_F(SourcePrograms, ObjectsFieldsAndMembers) {
  const Program programs[] = {
      {"a new object's field, assigned and read",
       KES_NODE "class P { static int Run() { Node n = new Node(); n.v = 5; return n.v + 1; } }", 6},
      {"x ?? y evaluates x once",
       KES_NODE KES_MAKER "class P { static int Run() { Node n = Maker.Make() ?? new Node(); return Maker.made; } }",
       1},
      {"x ?? y takes y for a null x",
       "class Node { int v = 3; }"
       "class P { static int Run() { Node a = null; Node n = a ?? new Node(); return n.v; } }",
       3},
      {"a method returning an object, not stored, is released at statement end",
       KES_NODE KES_MAKER "class P { static int Run() { Maker.Make(); Maker.Make(); return Maker.made; } }", 2},
      {"x == null on a null x does not fail",
       KES_NODE "class P { static bool Run() { Node a = null; return a == null; } }", 1},
      {"a weak field is null after its object died",
       KES_NODE "class Holder { weak Node w; }"
                "class P { static bool Run() { Holder h = new Holder();"
                " if true { Node n = new Node(); h.w = n; if h.w == null { return false; } }"
                " return h.w == null; } }",
       1},
      {"a double field without initializer reads 0",
       "class Node { double d; }"
       "class P { static bool Run() { Node n = new Node(); double x = n.d; return x == 0.0d; } }",
       1},
      {"a null receiver fails with nullcheck fail",
       KES_NODE "class P { static int Run() { Node a = null; return a.v; } }", 0, true},
  };
  // Both paths must give the same results, so a difference between them points to the stored form
  // and not to the checker or the generator.
  RunPrograms(programs, {Path::kStored, Path::kInMemory});
}

// Make returns a Dog typed as an Animal, so a call on its result gives 2 only if it is dispatched
// by the object's own class. The counter shows how often the receiver was evaluated.
#define KES_ANIMALS                                           \
  "class Animal { virtual int Speak() { return 1; } }"        \
  "class Dog : Animal { override int Speak() { return 2; } }" \
  "class Maker { static int made;"                            \
  " static Animal Make() { Maker.made = Maker.made + 1; return new Dog(); } }"

TEST_F(SourcePrograms, ClassesConstructorsAndDispatch) {
  // The first row gives 2 + 1 * 10 = 12; evaluating the receiver twice would give 22. In the
  // delegating row w starts as 3, this(5) sets v to 3 + 5 = 8, then the outer body makes w 30, so
  // 8 * 100 + 30 = 830. In the row with { v = 1 } the constructor copies 5 into w before v becomes
  // 1, giving 15.
  const Program programs[] = {
      {"a virtual call dispatches and evaluates its receiver once",
       KES_ANIMALS "class P { static int Run() { int r = Maker.Make().Speak(); return r + Maker.made * 10; } }", 12},
      {"the base method on a base object",
       KES_ANIMALS "class P { static int Run() { Animal a = new Animal(); return a.Speak(); } }", 1},
      {"a constructor with a parameter sets a field",
       "class Node { int v; Node(int x) { v = x; } }"
       "class P { static int Run() { Node n = new Node(41); return n.v + 1; } }",
       42},
      {"a delegating constructor: the delegate sets the header and the fields once",
       "class Node { int v; int w = 3; Node(int x) { v = w + x; } Node() : this(5) { w = w * 10; } }"
       "class P { static int Run() { Node n = new Node(); return n.v * 100 + n.w; } }",
       830},
      {"a base constructor runs in place on the derived object",
       "class Base { int a; Base(int x) { a = x; } }"
       "class Derived : Base { int b = 2; Derived() : Base(7) { } }"
       "class P { static int Run() { Derived d = new Derived(); return d.a * 10 + d.b; } }",
       72},
      {"new C() { v = 1 } assigns after the constructor ran",
       "class Node { int v = 5; int w; Node() { w = v; } }"
       "class P { static int Run() { Node n = new Node() { v = 1 }; return n.v * 10 + n.w; } }",
       15},
      {"an object field initialised in the constructor is released with its holder",
       "class Node { int v = 4; }"
       "class Holder { Node n = new Node(); string s = \"" KES_LONG_A "\"; }"
       "class P { static int Run() { Holder h = new Holder(); return h.n.v; } }",
       4},
      {"an auto-property stores and reads through its accessors",
       "class Node { int P { get; set; } }"
       "class P { static int Run() { Node n = new Node(); n.P = 6; return n.P + 1; } }",
       7},
      {"a virtual property reads through the object's vtable",
       "class Animal { virtual int P => 1; } class Dog : Animal { override int P => 2; }"
       "class P { static int Run() { Animal a = new Dog(); Animal b = new Animal(); return a.P * 10 + b.P; } }",
       21},
      {"an interface call reaches the class's method through the interface table",
       "interface IGet { int Get(); } class Impl : IGet { int v = 8; int Get() { return v + 1; } }"
       "class P { static int Run() { IGet f = new Impl(); return f.Get(); } }",
       9},
      {"null converted to an interface stays null",
       "interface IGet { int Get(); } class P { static bool Run() { IGet f = null; return f == null; } }", 1},
  };
  RunPrograms(programs, {Path::kStored, Path::kInMemory});
}

// Dog and Cat are siblings, so neither converts to the other, and both read the legs value 4 that
// Animal initialises.
#define KES_PETS "class Animal { int legs = 4; } class Dog : Animal { } class Cat : Animal { }"

TEST_F(SourcePrograms, TestsCastsAndBoxes) {
  // The first row's number tells what went wrong: 1 is a dog and no cat, 2 is both, 3 is no dog.
  // The boxed string adds 1000 to its length only if the unboxed text equals the original, so both
  // the length and the contents are checked, 1042 for the 42 characters.
  const Program programs[] = {
      {"is: a dog seen as an animal is a dog, not a cat",
       KES_PETS "class P { static int Run() { Animal a = new Dog(); bool d = a is Dog; bool c = a is Cat;"
                " return d ? (c ? 2 : 1) : 3; } }",
       1},
      {"is with a bound variable reads through it",
       KES_PETS "class P { static int Run() { Animal a = new Dog(); if a is Dog d { return d.legs; } return 0; } }", 4},
      {"a failed as to a class gives null",
       KES_PETS "class P { static bool Run() { Animal a = new Cat(); Dog d = a as Dog; return d == null; } }", 1},
      {"as up the chain keeps the object",
       KES_PETS "class P { static int Run() { Dog d = new Dog(); Animal a = d as Animal; return a.legs; } }", 4},
      {"a string boxed is constructed in the box, unboxed into a fresh string",
       "class P { static int Run() { string s = \"" KES_LONG_A "\"; object o = s as object; string u = o as string;"
       " return u.Len() + (u == s ? 1000 : 0); } }",
       static_cast<uint32_t>(1000 + std::strlen(KES_LONG_A))},
      {"is on a box of the right and the wrong kind",
       "class P { static int Run() { object o = 3 as object; if o is string { return 1; }"
       " if o is int i { return i; } return 0; } }",
       3},
      // A failure abandons the run and skips its releases: these rows keep
      // their objects in statics, which the static destructor releases.
      {"unboxing an object that is no box fails with nullcheck fail",
       KES_PETS "class Keep { static object o = new Dog(); }"
                "class P { static int Run() { return Keep.o as int; } }",
       0, true},
      {"unboxing a box of another kind fails",
       "class Keep { static object o = \"" KES_LONG_A "\" as object; }"
       "class P { static int Run() { return Keep.o as int; } }",
       0, true},
  };
  RunPrograms(programs, {Path::kStored, Path::kInMemory});
}

TEST_F(SourcePrograms, WriteBacksAndFailures) {
  // Push adds one character to the copy of the property's value. Reading S again gives the old
  // length plus 1 only if the copy went back through the setter; a lost write-back would give the
  // old length.
  const Program programs[] = {
      {"a method with a ref receiver on a string property works on a copy that is stored back",
       "class Node { string S { get; set; } }"
       "class P { static int Run() { Node n = new Node(); n.S = \"" KES_LONG_A
       "\"; n.S.Push('!'); return n.S.Len(); } }",
       static_cast<uint32_t>(std::strlen(KES_LONG_A) + 1)},
      {"a lambda without captures as a function pointer",
       "class P { static int Run() { FuncPtr<int,int> g = (int x) => x * 3; return g(5); } }", 15},
      {"boxing a null closure fails with nullcheck fail before any box exists",
       "class P { static int Run() { Func<int> f = null; object o = f as object; return 1; } }", 0, true},
  };
  RunPrograms(programs, {Path::kStored, Path::kInMemory});
  // The stored form carries no property default, so the compiler's own row
  // (the default as the string) runs from the built trees only.
  const Program defaulted[] = {
      {"the same on a property with a default",
       "class Node { string S { get; set; } = \"" KES_LONG_A "\"; }"
       "class P { static int Run() { Node n = new Node(); n.S.Push('!'); return n.S.Len(); } }",
       static_cast<uint32_t>(std::strlen(KES_LONG_A) + 1)},
  };
  RunPrograms(defaulted, {Path::kInMemory});
}

#define KES_LONG_B "another subject that does not fit either"
// Brings its own Node, so it is not combined with KES_NODE. The value 1 in v lets a condition read
// a field of the temporary, which therefore has to stay alive until the read is done.
#define KES_COUNTING_MAKER         \
  "class Node { int v = 1; }"      \
  "class Maker { static int made;" \
  " static Node Make() { Maker.made = Maker.made + 1; return new Node(); } }"
// The subject must be a string literal, since it is joined to its neighbours by the preprocessor's
// literal concatenation. The result names the branch: 1 for the first case, 2 after the break, 3
// for the default.
#define KES_TEXT_SWITCH(subject)                                      \
  "class P { static int Run() { string s = \"" subject                \
  "\";"                                                               \
  " switch s { case \"" KES_LONG_A "\": return 1; case \"" KES_LONG_B \
  "\": break;"                                                        \
  " default: return 3; } return 2; } }"

// The rest of the compiler's call, loop and switch rows.
TEST_F(SourcePrograms, LoopsSwitchesAndReleases) {
  // In the for loop row made stays 1, so the rounds with x = 1, 2, 3 bring n to 2, 5 and 9;
  // running the init again would raise it. In the condition row the while loop tests 4 times, the
  // do loop 3 times and the for loop 4 times, so made is 11, and with i = 3 the result is 14.
  const Program programs[] = {
      {"a string returned through the hidden result address",
       "class P { static string Text(string s) { return s + \"" KES_LONG_B "\"; }"
       " static int Run() { string t = P.Text(\"" KES_LONG_A "\"); return t.Len(); } }",
       static_cast<uint32_t>(std::strlen(KES_LONG_A) + std::strlen(KES_LONG_B))},
      {"foreach over 0...0 runs one",
       "class P { static int Run() { int n = 0; for x in 0...0 { n = n + 1; } return n; } }", 1},
      {"foreach over an empty array runs no iteration",
       "class P { static int Run() { int[] a = []; int n = 0; for x in a { n = n + 1; } return n; } }", 0},
      {"foreach over an array literal sums its elements",
       "class P { static int Run() { int n = 0; for x in [5, 6, 7] { n = n + x; } return n; } }", 18},
      {"foreach over a map walks its enumerator",
       "class P { static int Run() { Map<int,int> m = [1: 10, 2: 20, 3: 30]; int n = 0;"
       " for e in m { n = n + e.Key * e.Value; } return n; } }",
       140},
      {"foreach over an empty string runs no iteration",
       "class P { static int Run() { int n = 0; for x in \"\" { n = n + 1; } return n; } }", 0},
      {"int switch with several values per case",
       "class P { static int Run() { int i = 4; switch i { case 1, 2: return 10; case 3, 4: return 20; } return 30; } "
       "}",
       20},
      {"int switch without a match and without default",
       "class P { static int Run() { switch 9 { case 1: return 10; } return 30; } }", 30},
      {"string switch: the matching case", KES_TEXT_SWITCH(KES_LONG_A), 1},
      {"string switch: the default", KES_TEXT_SWITCH("none"), 3},
      {"a temporary of a for loop's init is released once, before the first round",
       KES_COUNTING_MAKER "class P { static int Run() { int n = 0;"
                          " for (int x = Maker.Make().v; x < 4; x = x + 1) { n = n + x; n = n + Maker.made; }"
                          " return n; } }",
       9},
      {"an if condition's temporary is released on the path not taken",
       KES_COUNTING_MAKER "class P { static int Run() { int n = 0;"
                          " if Maker.Make().v < 0 { n = 1; } else { n = 2; } return n; } }",
       2},
      {"a loop condition's temporary is released every round and at the exit",
       KES_COUNTING_MAKER "class P { static int Run() { int i = 0;"
                          " while Maker.Make().v + i < 4 { i = i + 1; } i = 0;"
                          " do { i = i + 1; } while Maker.Make().v + i < 4; i = 0;"
                          " for (; Maker.Make().v + i < 4; ) { i = i + 1; }"
                          " return i + Maker.made; } }",
       14},
      {"return from inside a loop releases its locals",
       "class Node { } class P { static int Run() {"
       " for x in 0..<9 { Node a = new Node(); string s = \"" KES_LONG_A "\"; if x > 3 { return x; } }"
       " return 0; } }",
       4},
  };
  RunPrograms(programs, {Path::kStored, Path::kInMemory});
}

// A failure abandons every run between it and the guard; each abandoned run
// releases what its locals and temporaries held at that point, once. Node's
// destructor counts in P.gone; P.Fail fails a null check.
#define KES_COUNTED_NODE                                            \
  "class Node { int v = 1; ~Node { P.gone = P.gone + 1; } }"        \
  "class P { static int gone; static int Gone() { return P.gone; }" \
  " static void Fail() { Node n = null; n.v = 2; }"

// Unlike RunPrograms, this runs two functions per load: Run, which must fail, then Gone, which
// reads the destructor count left in P's static field. The count catches a missed or repeated Node
// release, and the live object count covers the strings, arrays and maps too.
TEST_F(SourcePrograms, AFailureReleasesWhatEachAbandonedRunHeldOnce) {
  struct Row {
    const char* name;
    // KES_COUNTED_NODE leaves class P open, so each source goes on with more functions of P and
    // ends with the brace that closes it.
    const char* source;  // P.Run fails; P.Gone counts the destructor runs
    // How many Nodes must have been destroyed by the time the failure reaches the guard, including
    // those released normally before it.
    uint32_t gone;
  };
  // Loop row: rounds 0 and 1 release their own Node and round 2 holds one, giving 3. Later
  // initializer row: Make fails in round 2 before creating a Node, so the count stays 2. Break and
  // return row: keep, two Nodes of the first loop and two in Find make 5. Argument row: the 1
  // means that the Node, though the last argument, already exists when the first argument fails.
  const Row rows[] = {
      {"three calls deep: every frame's object, string, array and map",
       KES_COUNTED_NODE " static void C() { Node c = new Node(); P.Fail(); }"
                        " static void B() { Node b = new Node(); string s = \"" KES_LONG_A "\"; int[] a = [1, 2];"
                        " Map<string,int> m = [\"" KES_LONG_A "\": 1]; P.C(); }"
                        " static void Run() { Node r = new Node(); P.B(); } }",
       3},
      {"in a loop after two rounds released their own",
       KES_COUNTED_NODE " static void Run() { for i in 0..<5 { Node a = new Node(); string s = \"" KES_LONG_A "\";"
                        " int[] k = [i]; if i == 2 { P.Fail(); } } } }",
       3},
      {"in a later round's initializer: the slots still hold the last round's released values",
       KES_COUNTED_NODE " static Node Make(int i) { if i == 2 { P.Fail(); } return new Node(); }"
                        " static string Text(int i) { return \"" KES_LONG_A "\"; }"
                        " static void Run() { for i in 0..<5 { string s = P.Text(i); Node a = P.Make(i); } } }",
       2},
      {"after a continue released the round's local",
       KES_COUNTED_NODE " static void Run() { for i in 0..<3 { Node a = new Node(); string s = \"" KES_LONG_A "\";"
                        " if i == 0 { continue; } P.Fail(); } } }",
       2},
      {"after a break and after a return inside a loop",
       KES_COUNTED_NODE
       " static int Find() { for i in 0..<9 { Node a = new Node(); if i == 1 { return i; } } return 0; }"
       " static void Run() { Node keep = new Node();"
       " for i in 0..<4 { Node a = new Node(); if i == 1 { break; } }"
       " int f = P.Find(); P.Fail(); } }",
       5},
      {"in a call's argument: the temporaries made for the call so far",
       KES_COUNTED_NODE " static int Take(int k, string s, Node n) { return k; }"
                        " static int Boom() { P.Fail(); return 0; }"
                        " static void Run() { int k = P.Take(P.Boom(), \"" KES_LONG_A "\" + \"!\", new Node()); } }",
       1},
  };
  for (Path path : {Path::kStored, Path::kInMemory})
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(path == Path::kStored ? "stored" : "in memory");
      const int32_t liveBefore = TestRuntime::LiveObjects();
      if (path == Path::kStored) {
        LoadCompiledScriptTexts({CodeTextOf(row.source)});
      } else {
        LoadInMemory(row.source);
      }
      ASSERT_FALSE(loadedScriptClasses.empty());
      // Starts as true, so the EXPECT_FALSE below holds only if the guarded run itself reported
      // the failure.
      bool ok = true;
      {
        TLogCapture log(kLogError);
        Run("P", "Run", &ok);
        // The failure must be logged once, however many calls it passes through on its way to the
        // guard.
        EXPECT_EQ(log.Count("nullcheck fail"), 1) << log.Joined();
        // A line with "below 0" is taken as the sign of a value released once too often, which the
        // Node count alone would not show for strings, arrays or maps.
        EXPECT_EQ(log.Count("below 0"), 0) << log.Joined();
      }
      EXPECT_FALSE(ok);
      // Read before TearDown, while P and its statics are still loaded. The call also shows that
      // script code can still run after a failure, and it sets ok anew for the check below.
      EXPECT_EQ(static_cast<uint32_t>(Run("P", "Gone", &ok)), row.gone);
      EXPECT_TRUE(ok);
      TearDown();
      SetUp();
      EXPECT_EQ(TestRuntime::LiveObjects(), liveBefore);
    }
}

// Operators of other classes stay calls of their methods.
TEST_F(SourcePrograms, OperatorsThatAreNotTheIntNativesStayCalls) {
  // The methods give results that native int operators would not: Add(5, 1) is 51 instead of 6,
  // and Le(5, 1) is true although 5 is greater than 1. The float row guards the other side: 2.5 +
  // 1 must be the float 3.5, whose bits are 0x40600000.
  const Program programs[] = {
      {"a static Add of a script class",
       "class P { static int Add(int a, int b) { return a * 10 + b; } static int Run() { return P.Add(5, 1); } }", 51},
      {"a member Add of a script class, reached by +",
       "class Num { int v; int Add(int k) { return v * 10 + k; } }"
       "class P { static int Run() { Num n = new Num(); n.v = 5; return n + 1; } }",
       51},
      {"a static Le of a script class as a condition",
       "class P { static bool Le(int a, int b) { return true; } static int Run() { if P.Le(5, 1) { return 1; } return "
       "0; } }",
       1},
      {"float + 1", "class P { static float Run() { float f = 2.5; return f + 1; } }", 0x40600000u},
  };
  RunPrograms(programs, {Path::kStored, Path::kInMemory});
}

}  // namespace
