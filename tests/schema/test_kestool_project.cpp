#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "objectmodel/project_tools.h"
#include "schema/game_database.h"
#include "schema/schema_data.h"
#include "tools/kestool_run.h"
#include "support/test_paths.h"

namespace kestool_project_test {

namespace {

// A folder of its own under the build tree, removed with its files.
struct Folder {
  std::string path;
  Folder() {
    std::string pattern = std::string(KES_BINARY_DIR) + "/kestool_project_XXXXXX";
    path = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~Folder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

ToolRun Kestool(const Folder& dir, const std::vector<std::string>& args) { return RunKestool(dir.path, args); }

TString Wide(const std::string& s) { return WideFromUtf8(s.c_str()); }

// A game with two scenes, saved as a project file.
std::string SaveGameProject(const Folder& dir) {
  TKestraluneGame db;
  // The binary form keeps no name for the game object.
  db.GetGameObject()->SetName(TString());
  for (const char16_t* name : {u"Harbour", u"Lighthouse"}) {
    TKesObjRef scene = db.CreateObject(schema::table::Scenes, db.GetGameObject(), -1, false);
    scene->SetName(TString(name));
  }
  std::string error;
  const std::string path = dir / "game.xod";
  EXPECT_TRUE(WriteProjectFile(db, Wide(path), false, TProjectForm::Xml, &error)) << error;
  return path;
}

TEST(KestoolProject, DumpShowsTablesObjectsAndFields) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string project = SaveGameProject(dir);

  ToolRun tables = Kestool(dir, {"dump", "game.xod"});
  ASSERT_EQ(tables.status, 0) << tables.err;
  EXPECT_NE(tables.out.find("-1 Game 1\n"), std::string::npos) << tables.out;
  EXPECT_NE(tables.out.find("\n4 Scenes 2\n"), std::string::npos) << tables.out;

  ToolRun objects = Kestool(dir, {"dump", "game.xod", "Scenes"});
  ASSERT_EQ(objects.status, 0) << objects.err;
  EXPECT_NE(objects.out.find(" Harbour\n"), std::string::npos) << objects.out;
  EXPECT_NE(objects.out.find(" Lighthouse\n"), std::string::npos) << objects.out;

  ToolRun fields = Kestool(dir, {"dump", "game.xod", "Scenes", "Lighthouse"});
  ASSERT_EQ(fields.status, 0) << fields.err;
  EXPECT_EQ(fields.out.rfind("id 1\nname Lighthouse\n", 0), 0u) << fields.out;
  // Fields appear by their names in the project file, never as bare ids.
  EXPECT_EQ(fields.out.find("\nT"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("\nSceneSprite {path="), std::string::npos) << fields.out;

  ToolRun missing = Kestool(dir, {"dump", "game.xod", "Scenes", "Attic"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("table 'Scenes' has no object 'Attic'"), std::string::npos) << missing.err;
}

TEST(KestoolProject, ConvertBetweenTheFormsAndFromAContainer) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  SaveGameProject(dir);
  const std::string original = ReadWholeFile(dir / "game.xod");

  ToolRun toBinary = Kestool(dir, {"convert", "game.xod", "game.xob"});
  ASSERT_EQ(toBinary.status, 0) << toBinary.err;
  EXPECT_EQ(ReadWholeFile(dir / "game.xob").substr(0, 4), "KBIN");
  ToolRun toXml = Kestool(dir, {"convert", "game.xob", "back.xod"});
  ASSERT_EQ(toXml.status, 0) << toXml.err;
  EXPECT_EQ(ReadWholeFile(dir / "back.xod"), original);

  // The project file packed as entry 1 of a container, chunked and scrambled.
  ToolRun pack = Kestool(dir, {"pack", "data.kes", "game.xob", "game.xod:18"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  ToolRun fromEntry = Kestool(dir, {"dump", "data.kes", "--entry", "1", "Scenes"});
  ASSERT_EQ(fromEntry.status, 0) << fromEntry.err;
  EXPECT_NE(fromEntry.out.find(" Lighthouse\n"), std::string::npos) << fromEntry.out;
  ToolRun badEntry = Kestool(dir, {"dump", "data.kes", "--entry", "7"});
  EXPECT_EQ(badEntry.status, 1);
  EXPECT_NE(badEntry.err.find("has 2 entries"), std::string::npos) << badEntry.err;

  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"convert", "game.xod"}, 2},
      {{"convert", "game.xod", "x.xod", "--xml", "--binary"}, 2},
      {{"dump", "game.xod", "--savegame", "--project"}, 2},
      {{"dump", "missing.xod"}, 1},
      {{"convert", "missing.xod", "x.xod"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(Kestool(dir, c.args).status, c.status);
  }
}

}  // namespace

}  // namespace kestool_project_test
