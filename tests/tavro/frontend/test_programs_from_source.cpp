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

class SourcePrograms : public ::testing::Test {
 protected:
  TavroBuiltins builtins;
  TestRuntime runtime;
  int32_t savedLevel = 0;

  void SetUp() override {
    ClearVarNodeIndex();
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
  }
  void TearDown() override {
    for (ClassDef* c : loadedScriptClasses)
      if (c->staticDestructor != nullptr && c->staticDestructor->code != 0)
        RunGuardedScript([&] { Interpret(c->staticDestructor->code); });
    ForgetLoadedScripts();
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
  }
  // The code text of a source; the built trees are deleted, as a game's
  // blocks hold only text.
  std::string CodeTextOf(const std::string& source) {
    CheckContext ctx;
    CompileResult result;
    EXPECT_TRUE(BuildProjectTrees(source, ctx, result)) << source;
    for (const CompileError& e : ctx.errors) ADD_FAILURE() << e.message;
    std::vector<INode*> nodes(result.classes.begin(), result.classes.end());
    std::string text, error;
    EXPECT_TRUE(WriteCodeText(nodes, text, error)) << error;
    DeleteCompileResult(result);
    return text;
  }
  TavroWord Run(const std::string& cls, const std::string& name, bool* ok) {
    ClassDef* c = ScriptClassTable().Lookup(cls);
    if (c == nullptr) return 0;
    for (FunctionDef* f : c->functions) {
      if (f->name != name || f->code == 0) continue;
      TavroWord result = 0;
      *ok = RunGuardedScript([&] { result = Interpret(f->code).e; });
      return *ok ? result : 0;
    }
    ADD_FAILURE() << cls << "." << name << " has no code";
    return 0;
  }
};

struct Program {
  const char* name;
  const char* source;  // the class P has "Run"
  uint32_t expected;
  bool fails = false;
};

TEST_F(SourcePrograms, GiveTheirTreeBuiltTwinsResults) {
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
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    const int32_t liveBefore = TestRuntime::LiveObjects();
    {
      TLogCapture log(kLogWarning);
      LoadCompiledScriptTexts({CodeTextOf(program.source)});
      for (const std::string& line : log.lines) EXPECT_TRUE(line.find("nullcheck fail") != std::string::npos) << line;
    }
    ASSERT_FALSE(loadedScriptClasses.empty());
    bool ok = false;
    EXPECT_EQ(static_cast<uint32_t>(Run("P", "Run", &ok)), program.expected);
    EXPECT_EQ(ok, !program.fails);
    TearDown();
    SetUp();
    EXPECT_EQ(TestRuntime::LiveObjects(), liveBefore);
  }
}

}  // namespace
