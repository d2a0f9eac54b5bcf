// The compiled text the analysis stores in its code object: written for a
// good script, which the player's loader then loads and runs, and kept when
// the text has errors.
#include <string>

#include "objectmodel/kes_object.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "tavro/compiler/name_map.h"
#include "tavro/frontend/service/service_fixture.h"

namespace {

namespace table = schema::table;

// Runs scripts through the service's analysis while it holds a database block as its code object,
// then reads back what was stored there. SetUp makes the block after the base fixture has built
// the service, since the service must exist before it can be given the block. The tests share one
// pattern: analyse a script, take Code() as the baseline, analyse another, and compare. Where a
// script should have been stored, its text is also loaded and run, so that a changed string alone
// does not count as success.
class CodeObject : public ServiceTest {
 protected:
  gametest::TGameDb db;
  TKesObjRef block;
  void SetUp() override {
    ServiceTest::SetUp();
    block = db.Make(table::BlockContainers, u"code");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // block.
    ASSERT_NE(block.Get(), nullptr);
    service->SetCodeObject(block.Get());
  }
  std::string Code() const { return block.GetStringValue(kBlockContainerCodeField).ToStdString(); }
};

TEST_F(CodeObject, GoodScriptIsStoredAndLoadsAndRuns) {
  Analyse("class P { static int Run() { return 6 * 7; } }");
  // Taking one character with substr also works on an empty text: it gives an empty string, so a
  // script that was not stored fails here instead of throwing.
  ASSERT_EQ(Code().substr(0, 1), "#");
  // Nothing of the analysis reached the engine's tables.
  EXPECT_EQ(ScriptClassTable().Lookup("P"), nullptr);
  LoadCompiledScriptTexts({Code()});
  // P was absent before the load, so the class found now can only come from the stored text.
  ClassDef* p = ScriptClassTable().Lookup("P");
  ASSERT_NE(p, nullptr);
  FunctionDef* run = nullptr;
  for (FunctionDef* f : p->functions)
    if (f->name == "Run") run = f;
  ASSERT_NE(run, nullptr);
  ASSERT_NE(run->code, 0u);
  // Starting from 0 keeps a run that stops early from passing as 42.
  TavroWord result = 0;
  EXPECT_TRUE(RunGuardedScript([&] { result = Interpret(run->code).e; }));
  EXPECT_EQ(result, 42u);
}

TEST_F(CodeObject, WarningsDoNotKeepTheTextBack) {
  Analyse("class P { static int Run() { return 1; } }");
  // The baseline is a script that returns 1. The next one returns 5, so both the changed text and
  // the result show which script was stored.
  const std::string before = Code();
  Analyse(
      "class A { } class B { }\n"
      "class P { static int Run() { B[] b = [new B()]; A[] a = b; return 5; } }");
  // Only warnings: an array of unrelated objects, cast when it is used.
  ASSERT_FALSE(service->Checks().errors.empty());
  // The list holds warnings as well as errors. The assertion before this loop matters, because an
  // empty list would pass it without checking anything.
  for (const CompileError& e : service->Checks().errors) EXPECT_EQ(e.severity, kCompileWarning) << e.message;
  EXPECT_EQ(CountIndicators("warning"), 1);
  EXPECT_EQ(CountIndicators("error"), 0);
  ASSERT_NE(Code(), before);
  LoadCompiledScriptTexts({Code()});
  ClassDef* p = ScriptClassTable().Lookup("P");
  ASSERT_NE(p, nullptr);
  FunctionDef* run = nullptr;
  for (FunctionDef* f : p->functions)
    if (f->name == "Run") run = f;
  ASSERT_NE(run, nullptr);
  TavroWord result = 0;
  EXPECT_TRUE(RunGuardedScript([&] { result = Interpret(run->code).e; }));
  EXPECT_EQ(result, 5u);
}

TEST_F(CodeObject, ErrorsKeepTheLastGoodText) {
  Analyse("class P { static int Run() { return 1; } }");
  // The rows below run one after another on the same block, so each also shows that the failures
  // before it left this text alone.
  const std::string good = Code();
  ASSERT_FALSE(good.empty());
  struct Row {
    const char* name;
    const char* text;
  } rows[] = {
      {"a check error", "class P { static int Run() { return nope; } }"},
      {"a syntax error", "class P { static int Run() { return 1 } }"},
      {"both", "class P { static int Run() { return nope; } } class Q { int F() { return 1 } }"},
      {"a class declared twice", "class P { } class P { }"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Analyse(row.text);
    // An indicator proves that the bad text was analysed. Without this check, an analysis that
    // never ran would leave the stored text equal too.
    EXPECT_FALSE(editor->GetIndicators().empty());
    EXPECT_EQ(Code(), good);
  }
}

TEST_F(CodeObject, WhatTheStoredTextCannotCarryIsAnErrorAtItsPlace) {
  Analyse("class P { static int Run() { return 1; } }");
  const std::string good = Code();
  ASSERT_FALSE(good.empty());
  // Rows that give four values leave second null, which means exactly one error is expected.
  struct Row {
    const char* name;
    const char* text;
    const char* message;
    const char* marked;  // the text under the error's indicator
    // A second error at the same place, or null.
    const char* second = nullptr;
  } rows[] = {
      {"a script's own enum",
       "enum Hue { Red, Green = 5 }\nclass P { static int Run() { Hue h = Hue.Green; return 1; } }",
       "enum Hue: a script's own enum cannot be stored", "Hue"},
      {"an enum named like a built-in class", "enum object { Red }\nclass P { static int Run() { return 1; } }",
       "enum object: a script's own enum cannot be stored", "object",
       "enum object: the built-in class object has this name and hides it"},
      {"ref of a field",
       "class B { int v; }\nclass P { static void Up(ref int x) { x = 1; }"
       " static int Run() { B b = new B(); P.Up(ref b.v); return b.v; } }",
       "ref b.v: only a local or a parameter can be passed by ref", "b.v"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Analyse(row.text);
    int errors = 0;
    // Warnings are left out of the count, so one standing beside the expected error would not
    // change it.
    for (const CompileError& e : service->Checks().errors) errors += e.severity == kCompileError ? 1 : 0;
    EXPECT_EQ(errors, row.second != nullptr ? 2 : 1) << service->Checks().errors.front().message;
    bool found = false;
    for (const Indicator& i : editor->GetIndicators()) {
      // The message is looked for inside the indicator's text, so that text may hold more than the
      // message.
      if (i.text.find(row.message) == std::string::npos) continue;
      found = true;
      // The end is exclusive: for b.v the range is three characters long, and a range one longer
      // would take in the bracket after it.
      EXPECT_EQ(Text().substr(static_cast<size_t>(i.start), static_cast<size_t>(i.end - i.start)), row.marked);
    }
    EXPECT_TRUE(found);
    // One indicator marks a place, however many errors stand there.
    if (row.second != nullptr) {
      const auto& errs = service->Checks().errors;
      ASSERT_EQ(errs.size(), 2u);
      EXPECT_NE(errs[1].message.find(row.second), std::string::npos) << errs[1].message;
      // Equal first tokens show that both errors stand at one place, which is why the loop above
      // looks for the first message only.
      EXPECT_EQ(errs[1].span.firstToken, errs[0].span.firstToken);
    }
    EXPECT_EQ(Code(), good);
  }
}

TEST_F(CodeObject, TreeTheStoredFormCannotHoldKeepsTheText) {
  Analyse("class P { static int Run() { return 1; } }");
  const std::string good = Code();
  ASSERT_FALSE(good.empty());
  std::string list;
  // Builds 300 ones, with a comma before each but the first. The script has no fault of its own;
  // only the size of its array literal is unusual.
  for (int i = 0; i < 300; ++i) list += i == 0 ? "1" : ", 1";
  std::string diagnostics;
  // Set after the first analysis, so the text captured belongs to the long script alone. Each call
  // replaces the text of the one before.
  service->onDiagnostics = [&](const std::string& d) { diagnostics = d; };
  Analyse("class P { static int Run() { int[] a = [" + list + "]; return 1; } }");
  EXPECT_EQ(Code(), good);
  // Only the fixed start of the message is compared; the reason that follows it is left open.
  EXPECT_NE(diagnostics.find("the compiled text was not stored: "), std::string::npos) << diagnostics;
}

}  // namespace
