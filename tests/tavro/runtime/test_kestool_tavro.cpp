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
// project, and the game behaviour that names the source's class (or the
// data given).
std::string BehaviourProject(const std::string& code, const std::string& data = "{'sh':'Swell'}") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestraluneAdventure version=\"198\">\n"
         "<Game name=\"\" id=\"1\" order=\"1\" GameGameName=\"Swell\" GameHoldTime=\"600\">\n"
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
         "ComponentData=\"" +
         data +
         "\"/>\n"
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
  EXPECT_EQ(pack.err, kPackLeavesScriptsToValidate);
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

// validate warns of a behaviour the player would not start: its class is in
// no compiled block (with the nearest class as a hint), is not derived from
// the base its owner needs, or its data names none. A class the block
// defines with the right base is silent.
TEST_F(KestoolTavro, ValidateWarnsOfABehaviourWhoseClassThePlayerWouldRefuse) {
  tree.MakeDir("game");
  tree.WriteFile("game/swell.tav",
                 "class Swell : GameBehaviour {\n  override void Update(int delta) { }\n}\n"
                 "class Buoy : ObjectBehaviour { }\n"
                 "class Tide { int height = 0; }\n");
  const std::string component = "the component 'On the swell' (Components, id 0) of the game in 'game.xod'";
  const struct {
    const char* data;
    std::string warning;  // empty: validate says nothing
  } cases[] = {
      {"{'sh':'Swell'}", ""},
      {"{'sh':'Swel'}", component +
                            " names the class 'Swel', which no script block the game lists defines, so the player "
                            "does not start it; did you mean 'Swell'?"},
      {"{'sh':'Harbour'}",
       component + " names the class 'Harbour', which no script block the game lists defines, so the player does not "
                   "start it\n"},
      {"{'sh':'Tide'}",
       component + " names the class 'Tide', which is not derived from GameBehaviour, so the player does not start it"},
      {"{'sh':'Buoy'}",
       component + " names the class 'Buoy', which is not derived from GameBehaviour, so the player does not start it"},
      {"{'speed':3}", component + " names no class"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    tree.WriteFile("game/game.xod", BehaviourProject("tavro:swell.tav", c.data));
    const ToolRun validate = RunKestool(tree.At("game"), {"validate", "game.xod"});
    EXPECT_EQ(validate.status, 0) << validate.err;
    if (c.warning.empty()) {
      EXPECT_EQ(validate.err, "");
    } else {
      EXPECT_NE(validate.err.find("kestool: warning: " + c.warning), std::string::npos) << validate.err;
      EXPECT_NE(validate.err.find("loads with 1 warning(s)"), std::string::npos) << validate.err;
    }
  }

  // An object's behaviour needs ObjectBehaviour: a game behaviour's class is refused there.
  for (const char* name : {"Buoy", "Swell"}) {
    SCOPED_TRACE(name);
    std::string project = BehaviourProject("tavro:swell.tav");
    const std::string scene = "<Scene name=\"Sea\" id=\"0\" order=\"0\"/>";
    project.replace(project.find(scene), scene.size(),
                    "<Scene name=\"Sea\" id=\"0\" order=\"0\"><SceneObjects><Link parentLink=\"T\" id=\"0\" "
                    "tableId=\"6\"/></SceneObjects></Scene>");
    const std::string components = "</Components>";
    project.replace(project.find(components), components.size(),
                    "<Component name=\"Afloat\" id=\"1\" order=\"1\" ComponentType=\"8\" ComponentData=\"{'sh':'" +
                        std::string(name) +
                        "'}\"/>\n</Components>\n<Objects newId=\"1\" tableId=\"6\">\n<Object name=\"Rock\" id=\"0\" "
                        "order=\"0\"><ObjectComponents><Link parentLink=\"T\" id=\"1\" tableId=\"43\"/>"
                        "</ObjectComponents></Object>\n</Objects>");
    tree.WriteFile("game/game.xod", project);
    const ToolRun validate = RunKestool(tree.At("game"), {"validate", "game.xod"});
    EXPECT_EQ(validate.status, 0) << validate.err;
    if (std::string(name) == "Buoy") {
      EXPECT_EQ(validate.err, "");
    } else {
      EXPECT_NE(validate.err.find("kestool: warning: the component 'Afloat' (Components, id 1) of the object 'Rock' "
                                  "(Objects, id 0) in 'game.xod' names the class 'Swell', which is not derived from "
                                  "ObjectBehaviour, so the player does not start it"),
                std::string::npos)
          << validate.err;
    }
  }
}

}  // namespace

}  // namespace kestool_tavro_test
