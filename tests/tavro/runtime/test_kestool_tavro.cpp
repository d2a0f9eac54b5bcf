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

// A game with one script block whose code names a Tavro source beside the
// project, and the game behaviour that names the source's class.
std::string BehaviourProject(const std::string& code) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestraluneAdventure version=\"198\">\n"
         "<Game name=\"\" id=\"1\" order=\"1\" GameGameName=\"Swell\">\n"
         "<GameSceneLinks><Link parentLink=\"T\" id=\"0\" tableId=\"4\"/></GameSceneLinks>\n"
         "<GameFirstScene id=\"0\" tableId=\"4\"/>\n"
         "<GameBlockContainers><Link parentLink=\"T\" id=\"0\" tableId=\"40\"/></GameBlockContainers>\n"
         "<GameBehaviours><Link parentLink=\"T\" id=\"0\" tableId=\"43\"/></GameBehaviours>\n</Game>\n"
         "<Scenes newId=\"1\" tableId=\"4\">\n<Scene name=\"Sea\" id=\"0\" order=\"0\"/>\n</Scenes>\n"
         "<BlockContainers newId=\"1\" tableId=\"40\">\n<BlockContainer name=\"Swell\" id=\"0\" order=\"0\" "
         "BlockContainerCode=\"" +
         code +
         "\"/>\n</BlockContainers>\n<Components newId=\"1\" tableId=\"43\">\n"
         "<Component name=\"On the swell\" id=\"0\" order=\"0\" ComponentType=\"8\" "
         "ComponentData=\"{'sh':'Swell'}\"/>\n"
         "</Components>\n</KestraluneAdventure>\n";
}

// The code a packed project's one script block holds.
std::string PackedBlockCode(const std::string& packedProject) {
  const std::string mark = "BlockContainerCode=\"";
  const size_t at = packedProject.find(mark);
  if (at == std::string::npos) return std::string();
  const size_t end = packedProject.find('"', at + mark.size());
  return packedProject.substr(at + mark.size(), end - at - mark.size());
}

// kestool pack compiles a block's "tavro:NAME" source (relative to the
// project) into the packed project, where the player's loader loads it; the
// project on disk keeps the source's name.
TEST_F(KestoolTavro, PackCompilesTheSourceABlockNamesIntoThePackedProject) {
  tree.MakeDir("game/scripts");
  tree.WriteFile("game/scripts/swell.tav",
                 "class Swell : GameBehaviour {\n  int elapsed = 0;\n"
                 "  override void Update(int delta) { elapsed = elapsed + delta; }\n}\n");
  const std::string project = BehaviourProject("tavro:scripts/swell.tav");
  tree.WriteFile("game/game.xod", project);
  const ToolRun pack = RunKestool(tree.At("game"), {"pack", "../game.kes", "game.xod:16"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(pack.err, "");
  ASSERT_EQ(RunKestool(tree.At(""), {"extract", "game.kes", "0", "packed.xod"}).status, 0);
  const std::string code = PackedBlockCode(ReadWholeFile(tree.At("packed.xod")));
  ASSERT_EQ(code.substr(0, 1), "#") << code;
  EXPECT_EQ(ReadWholeFile(tree.At("game/game.xod")), project);
  DeclareBuiltins(session.Db());
  LoadCompiledScriptTexts({code});
  ClassDef* swell = ScriptClassTable().Lookup("Swell");
  ASSERT_NE(swell, nullptr);
  EXPECT_EQ(swell->baseNames, std::vector<std::string>{"GameBehaviour"});
  // validate compiles it the same way and has nothing to say.
  const ToolRun validate = RunKestool(tree.At("game"), {"validate", "game.xod"});
  EXPECT_EQ(validate.status, 0) << validate.err;
  EXPECT_EQ(validate.err, "");
}

// A source that does not compile or is not there stops pack (nothing is
// written) and fails validate, each naming the block, the project and, for
// an error, the source's line and column.
TEST_F(KestoolTavro, ASourceThatDoesNotCompileOrIsMissingStopsPackAndFailsValidate) {
  tree.MakeDir("game");
  tree.WriteFile("game/broken.tav",
                 "class Swell : GameBehaviour {\n  override void Update(int delta) { nope = 1; }\n}\n");
  const struct {
    const char* code;
    std::vector<std::string> lines;
  } cases[] = {
      {"tavro:broken.tav",
       {"kestool: error: the script block 'Swell' (BlockContainers, id 0) in 'game.xod' names the Tavro source "
        "'broken.tav', which does not compile: 1 error(s) in 'broken.tav'",
        "broken.tav:2:"}},
      {"tavro:gone.tav",
       {"kestool: error: the script block 'Swell' (BlockContainers, id 0) in 'game.xod' names the Tavro source "
        "'gone.tav', which cannot be read (" +
        tree.At("game/gone.tav") + ")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    tree.WriteFile("game/game.xod", BehaviourProject(c.code));
    const ToolRun pack = RunKestool(tree.At("game"), {"pack", "../game.kes", "game.xod:16"});
    EXPECT_EQ(pack.status, 1) << pack.err;
    EXPECT_FALSE(std::ifstream(tree.At("game.kes")).good());
    const ToolRun validate = RunKestool(tree.At("game"), {"validate", "game.xod"});
    EXPECT_EQ(validate.status, 1) << validate.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(pack.err.find(line), std::string::npos) << pack.err;
      EXPECT_NE(validate.err.find(line), std::string::npos) << validate.err;
    }
    EXPECT_NE(pack.err.find("kestool: 'game.xod' is not packed: a script block's Tavro source is missing or does "
                            "not compile"),
              std::string::npos)
        << pack.err;
  }
}

}  // namespace

}  // namespace kestool_tavro_test
