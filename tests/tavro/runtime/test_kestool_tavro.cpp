// kestool's Tavro command: a source becomes the code text of a script block,
// checked against the run time's built-ins (a game behaviour included),
// which the player's loader then loads and runs; an error is named by its
// line and column and nothing is written.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "lua/support/lua_session.h"
#include "support/temp_tree.h"
#include "tavro/compiler/name_map.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/runtime/tavro_runtime_fixture.h"
#include "tools/kestool_run.h"

namespace kestool_tavro_test {

namespace {

using namespace tavro_runtime_test;

class KestoolTavro : public ::testing::Test {
 protected:
  luatest::TLuaSession session;
  TempTree tree;
  int32_t savedLevel = 0;

  void SetUp() override {
    ClearVarNodeIndex();
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
    InstallTavroRuntime();
  }
  void TearDown() override {
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
  }
  ToolRun Compile(const std::string& source) {
    std::ofstream(tree.At("script.tav"), std::ios::binary) << source;
    return RunKestool(tree.At(""), {"tavro", "script.tav", "code.txt"});
  }
};

TEST_F(KestoolTavro, ASourceBecomesACodeTextThatLoadsAndRuns) {
  const ToolRun run = Compile(
      "// A behaviour and a class beside it.\n"
      "class Swell : GameBehaviour {\n"
      "  int elapsed = 0;\n"
      "  override void Update(int delta) { elapsed = elapsed + delta; }\n"
      "}\n"
      "class P { static int Run() { int[] a = [6, 7]; return a[0] * a[1]; } }\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string code = ReadWholeFile(tree.At("code.txt"));
  ASSERT_EQ(code.substr(0, 1), "#");

  DeclareBuiltins(session.Db());
  LoadCompiledScriptTexts({code});
  ClassDef* swell = ScriptClassTable().Lookup("Swell");
  ASSERT_NE(swell, nullptr);
  EXPECT_EQ(swell->baseNames, std::vector<std::string>{"GameBehaviour"});
  const TavroWord runCode = Code("P", "Run");
  ASSERT_NE(runCode, 0u);
  TavroWord result = 0;
  EXPECT_TRUE(RunGuardedScript([&] { result = Interpret(runCode).e; }));
  EXPECT_EQ(result, 42u);
}

TEST_F(KestoolTavro, ErrorsAreNamedByLineAndColumnAndNothingIsWritten) {
  struct TRow {
    const char* name;
    const char* source;
    const char* place;  // "LINE:COLUMN: error: "
  } const rows[] = {
      {"a syntax error", "class P {\n  static int Run() { return 1 }\n}\n", "script.tav:2:"},
      {"an unknown name", "class P {\n  static int Run() {\n    return nope;\n  }\n}\n", "script.tav:3:12: error: "},
      {"an unknown base", "\n\nclass B : NoSuchBehaviour { }\n", "script.tav:3:"},
      {"an engine member that does not exist",
       "class B : GameBehaviour {\n  override void Update(int delta) { Objects.IndexString(\"Buoy\").Wobble = 1; }\n}\n",
       "script.tav:2:"},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.name);
    std::remove(tree.At("code.txt").c_str());
    const ToolRun run = Compile(r.source);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(r.place), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": error: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
    EXPECT_FALSE(std::ifstream(tree.At("code.txt")).good());
  }
  // A source that cannot be read, and a command without its two paths.
  EXPECT_EQ(RunKestool(tree.At(""), {"tavro", "missing.tav", "code.txt"}).status, 1);
  EXPECT_EQ(RunKestool(tree.At(""), {"tavro", "script.tav"}).status, 2);
}

}  // namespace

}  // namespace kestool_tavro_test
