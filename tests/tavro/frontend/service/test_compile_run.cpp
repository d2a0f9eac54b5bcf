// Compiling and running source text: the failures, their log lines, the
// static constructors, snippets, guarded calls and construction.
#include <string>

#include "tavro/compiler/name_map.h"
#include "tavro/frontend/service/service_fixture.h"

namespace {

using CompileRun = ServiceTest;

TEST_F(CompileRun, SyntaxErrorGivesNothingAndNoCheck) {
  TLogCapture log;
  EXPECT_TRUE(CompileSource("class P { int f( { } }").empty());
  // The text names class P before it breaks off, so this shows that a partly parsed class is not
  // registered.
  EXPECT_EQ(ScriptClassTable().Lookup("P"), nullptr);
  // The listener logged the syntax error; no check message follows it.
  EXPECT_GE(log.Count("line 1:"), 1);
  // This is the wording of a failed name check. A count of 0 shows that the checks did not run on
  // the broken tree.
  EXPECT_EQ(log.Count("can't resolve"), 0);
}

TEST_F(CompileRun, CheckErrorIsLoggedWithItsLineAndMarker) {
  struct Row {
    const char* name;
    std::string source;
    std::string line;
    std::string marker;
  };
  // In the first row, nope stands after four blanks and the seven characters of "return ", so the
  // marker has 11 blanks and then four signs, one for each letter of the name.
  const Row rows[] = {
      {"line 3", "class P {\n  static int f() {\n    return nope;\n  }\n}\n", "    return nope;", "           ####"},
      {"a tab before the column counts four", "class P {\n static int f() {\n\treturn nope;\n }\n}\n", "\treturn nope;",
       // The room left counts the line's bytes against the display column.
       "           ###"},
      {"the last line without a line break", "class P { static int f() { return 1; } }\nclass Q : Nope { }",
       "class Q : Nope { }", "##################"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TLogCapture log;
    EXPECT_TRUE(CompileSource(row.source).empty());
    bool found = false;
    for (const std::string& l : log.lines) {
      const size_t at = l.find("line ");
      // Entries of another shape are skipped, so found is needed below: without it, a log with no
      // marker at all would pass.
      if (at == std::string::npos || l.find(":\n") == std::string::npos) continue;
      const std::string body = l.substr(at);
      const size_t colon = body.find(":\n");
      // Skips the colon and the line break, which leaves the source line, a line break and the
      // marker. What stands before "line " was cut off above, so a prefix in the log does not
      // matter.
      const std::string rest = body.substr(colon + 2);
      EXPECT_EQ(rest, row.line + "\n" + row.marker) << body;
      found = true;
    }
    EXPECT_TRUE(found) << log.Joined();
  }
  {
    TLogCapture log;
    EXPECT_TRUE(CompileSource("class P {\n  static int f() {\n    return nope;\n  }\n}\n").empty());
    EXPECT_EQ(log.Count("line 3: "), 1) << log.Joined();
  }
}

TEST_F(CompileRun, ErrorWithoutSpanSaysUnknownAndQuietBelowInfo) {
  {
    TLogCapture log;
    EXPECT_TRUE(CompileSource("enum E { a } enum E { b } class P { }").empty());
    EXPECT_EQ(log.Count("enum E is declared more than once: <unknown>"), 1) << log.Joined();
  }
  // The level is raised before the capture starts. The compile below still fails and returns
  // nothing, but it does so without a log line.
  SetLogLevel(kLogWarning);
  TLogCapture log;
  EXPECT_TRUE(CompileSource("class P { static int f() { return nope; } }").empty());
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
}

TEST_F(CompileRun, FailedCompileLeavesNothingBehind) {
  const size_t classes = ProcessClassCount();
  for (int i = 0; i < 20; ++i) {
    // The lambda and the array come before the unknown name, so the compile has more than the
    // class P to clean up when it fails.
    EXPECT_TRUE(CompileSource("class P { static int f() { Func<int,int> g = (int x) { return x; }; int[] a = [1];"
                              " return nope; } }")
                    .empty());
    // This fails for another reason, a class declared twice, and has to clean up as well. Twenty
    // rounds make a leak in either case add up.
    EXPECT_TRUE(CompileSource("class A { } class A { }").empty());
  }
  EXPECT_EQ(ProcessClassCount(), classes);
  EXPECT_TRUE(loadedScriptClasses.empty());
}

TEST_F(CompileRun, GoodSourceRegistersAndRunsStaticConstructorsOnce) {
  const std::vector<ClassDef*> classes = CompileSource(
      "class Node { int v; }"
      "class Bad { static Node none; static int x = none.v; }"
      "class P { static int counter = 5; static void Bump() { counter = counter + 1; }"
      " static void Set(int a, int b) { counter = a * 10 + b; } static int Get() { return counter; } }");
  ASSERT_EQ(classes.size(), 3u);
  ClassDef* p = ScriptClassTable().Lookup("P");
  ASSERT_NE(p, nullptr);
  // Bad is counted too: its static constructor reads a field through a null reference, yet the
  // class stays loaded.
  EXPECT_EQ(loadedScriptClasses.size(), 3u);
  // P's static constructor ran once, Bad's failure did not stop it.
  EXPECT_EQ(RunSnippet("return P.Get();"), 5);
  // Bump has no parameters, and the two zeros passed along do not disturb it. The counter goes
  // from 5 to 6; a static constructor run again by a later snippet would have set it back to 5.
  CallFunctionByName(p, "Bump", 0, 0);
  EXPECT_EQ(RunSnippet("return P.Get();"), 6);
  // 4 * 10 + 2 gives 42, while swapped arguments would give 24.
  CallFunctionByName(p, "Set", 4, 2);
  EXPECT_EQ(RunSnippet("return P.Get();"), 42);
  // A field, or no member: nothing happens.
  CallFunctionByName(p, "counter", 1, 1);
  CallFunctionByName(p, "Missing", 1, 1);
  CallFunctionByName(nullptr, "Bump", 1, 1);
  EXPECT_EQ(RunSnippet("return P.Get();"), 42);
}

TEST_F(CompileRun, SnippetResults) {
  struct Row {
    const char* source;
    int32_t expected;
  } rows[] = {
      {"return 6 * 7;", 42},
      {"int a = 5; int b = a * 3; return b - 1;", 14},
      {"var s = \"abc\"; return s.Len();", 3},
      {"if (true) { return 1; }", 0},       // must return something
      {"return 1", 0},                      // a syntax error
      {"int[] a = null; return a[0];", 0},  // a run-time failure
      {"return nope;", 0},                  // a check error
      // Wider results have storage of their own, released after; a long
      // gives its low 32 bits.
      {"return \"a text long enough for the heap rather than the small buffer\";", 0},
      {"string s = \"a text long enough for the heap\"; return s + s;", 0},
      {"return 2.5d;", 0},
      {"return 5000000000L;", 705032704},
      {"return 0...3;", 0},
      {"return [1, 2, 3];", 0},  // a counted object, released
  };
  // A result of 0 stands for a failure as well as for a value that is not an int, so the rows
  // alone cannot show that such values were released. The count of live objects, taken before and
  // after, does.
  const int32_t live = TestRuntime::LiveObjects();
  // The long row keeps the low half: 5000000000 less 4294967296, which is 2 to the power 32,
  // leaves 705032704.
  for (const Row& row : rows) EXPECT_EQ(RunSnippet(row.source), row.expected) << row.source;
  EXPECT_EQ(TestRuntime::LiveObjects(), live);
}

TEST_F(CompileRun, InstancesThroughTheirConstructors) {
  ASSERT_EQ(CompileSource("class Arg { } class Box { int v; Box() { v = 7; } Box(Arg a) { v = 8; } }"
                          " class Takes { Takes(int n) { } }")
                .size(),
            3u);
  // Taken after the compile, so that only the instances made below count.
  const int32_t live = TestRuntime::LiveObjects();
  const TavroWord box = CreateInstance(ScriptClassTable().Lookup("Box"));
  ASSERT_NE(box, 0u);
  // Reads v straight from memory, 16 bytes into the object. A change to the object layout or to
  // the order of Box's fields breaks this line and the one for withArg.
  EXPECT_EQ(*reinterpret_cast<int32_t*>(box + 16), 7);
  const TavroWord arg = CreateInstance(ScriptClassTable().Lookup("Arg"));
  ASSERT_NE(arg, 0u);
  // The constructor is chosen by the name of its parameter's type. The value 8 shows that it was
  // this one and not the one without parameters, which sets 7.
  const TavroWord withArg = CreateInstanceWithArgument(ScriptClassTable().Lookup("Box"), "Arg", arg);
  ASSERT_NE(withArg, 0u);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(withArg + 16), 8);
  // No constructor of that signature: 0. (A failing one abandons its object,
  // whose release the unwinding skips, so it is not run here.)
  EXPECT_EQ(CreateInstance(ScriptClassTable().Lookup("Takes")), 0u);
  // The failed call leaves arg as it was, so the single release below is still enough for it.
  EXPECT_EQ(CreateInstanceWithArgument(ScriptClassTable().Lookup("Box"), "Nope", arg), 0u);
  EXPECT_EQ(CreateInstance(nullptr), 0u);
  // Each instance made here is released once by the test, including arg, which had also been
  // passed to a constructor. The count then returns to its start only if the three failed
  // creations left no object either.
  StructDeref(box);
  StructDeref(withArg);
  StructDeref(arg);
  EXPECT_EQ(TestRuntime::LiveObjects(), live);
}

}  // namespace
