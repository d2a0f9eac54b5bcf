// The author's reference that kestool writes (and the build keeps in
// docs/reference.md), held row by row to the tables it is made from: the
// interpreter's commands, the constants scripts see and the project layouts.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "objectmodel/field_value.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"
#include "runtime/actions/action_interpreter.h"
#include "schema/debug_dumps.h"
#include "schema/game_database.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"
#include "tools/kestool_run.h"

namespace author_reference_test {
namespace {

// The cells of a Markdown table row, trimmed; empty for any other line.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  if (line.size() < 2 || line.front() != '|' || line.back() != '|') return cells;
  std::string cell;
  for (size_t i = 1; i + 1 < line.size(); ++i) {
    if (line[i] == '\\' && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (line[i] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  cells.push_back(cell);
  for (std::string& c : cells) {
    const size_t first = c.find_first_not_of(' '), last = c.find_last_not_of(' ');
    c = first == std::string::npos ? std::string() : c.substr(first, last - first + 1);
  }
  return cells;
}

// The data rows of each section ("## X" or "### X"), by its heading.
std::map<std::string, std::vector<std::vector<std::string>>> Sections(const std::string& text) {
  std::map<std::string, std::vector<std::vector<std::string>>> sections;
  std::string heading;
  std::istringstream in(text);
  bool header = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#", 0) == 0) {
      heading = line.substr(line.find(' ') + 1);
      header = true;
      continue;
    }
    std::vector<std::string> cells = Cells(line);
    if (cells.empty()) continue;
    // The first row of a table names its columns, the second underlines them.
    if (header || cells[0].rfind("---", 0) == 0) {
      header = false;
      continue;
    }
    sections[heading].push_back(cells);
  }
  return sections;
}

class AuthorReference : public ::testing::Test {
 protected:
  void SetUp() override {
    const ToolRun run = RunKestool(tree.Root(), {"reference", "reference.md"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    text = TempTree::ReadFile(tree.At("reference.md"));
    sections = Sections(text);
  }

  TempTree tree;
  std::string text;
  std::map<std::string, std::vector<std::vector<std::string>>> sections;
};

// One row per command the interpreter runs, with its number, a name, the
// condition mark the interpreter's block rules go by, and its arguments.
TEST_F(AuthorReference, EveryCommandOfTheInterpreterHasItsRow) {
  std::set<int32_t> expected;
  for (int32_t id = 0; id <= 255; ++id) {
    if (GetActionCommandHandler(id) || id == 5 || id == 6 || id == 170) expected.insert(id);
  }
  ASSERT_GT(expected.size(), 100u);
  std::set<int32_t> listed;
  for (const std::vector<std::string>& row : sections["Action-part commands"]) {
    ASSERT_EQ(row.size(), 4u);
    const int32_t id = std::stoi(row[0]);
    EXPECT_TRUE(listed.insert(id).second) << "twice: " << id;
    EXPECT_FALSE(row[1].empty()) << id;
    EXPECT_EQ(row[2] == "yes", IsConditionalActionPartCommand(id)) << id;
    EXPECT_FALSE(row[3].empty()) << id;
  }
  EXPECT_EQ(listed, expected);
}

// The execution types are the constants scripts see for them, name and value.
TEST_F(AuthorReference, TheExecutionTypesAreTheScriptConstants) {
  TKestraluneGame db;
  InitLuaState(&db, TString(), TString());
  lua_State* L = GetLuaState();
  ASSERT_NE(L, nullptr);
  std::map<std::string, int32_t> constants;
  for (const char* name : {"eExecutionTypeRightMouseClick", "eExecutionTypeLeftMouseClickIm",
                           "eExecutionTypeFixtureDroppedImOther", "eAtBeginningOfScene", "eAtEndOfScene"}) {
    lua_getglobal(L, name);
    EXPECT_TRUE(lua_isnumber(L, -1)) << name;
    constants[name] = int32_t(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  std::map<std::string, int32_t> listed;
  for (const std::vector<std::string>& row : sections["Execution types"]) {
    ASSERT_EQ(row.size(), 3u);
    const std::string name = row[1].substr(1, row[1].size() - 2);  // in backquotes
    lua_getglobal(L, name.c_str());
    EXPECT_TRUE(lua_isnumber(L, -1)) << name << " is no constant scripts see";
    EXPECT_EQ(int32_t(lua_tointeger(L, -1)), std::stoi(row[0])) << name;
    lua_pop(L, 1);
    listed[name] = std::stoi(row[0]);
    // "Im" in the name: without walking first.
    EXPECT_EQ(row[2] == "yes", name.find("Im") != std::string::npos) << name;
  }
  CloseLuaState();
  for (const auto& [name, value] : constants) EXPECT_EQ(listed.count(name) ? listed[name] : -1, value) << name;
  EXPECT_EQ(listed.size(), 26u);
}

// Each table's rows are the fields of the layout the project reader reads
// objects of that table by, with their kinds; what only savegames hold is left
// out.
TEST_F(AuthorReference, EveryTableListsTheFieldsItsLayoutReads) {
  TKestraluneGame db;
  const std::map<int32_t, std::string> kinds = {{kFieldBool, "bool"},
                                                {kFieldInt, "int"},
                                                {kFieldString, "string"},
                                                {kFieldPath, "path"},
                                                {kFieldFloat, "float"},
                                                {kFieldPoint, "point"},
                                                {kFieldRect, "rect"},
                                                {kFieldSprite, "sprite"},
                                                {kFieldLink, "link (id"},
                                                {kFieldLinkList, "link list"},
                                                {kFieldTextList, "text list"},
                                                {kFieldRectList, "rect list"},
                                                {kFieldPointList, "point list"},
                                                {kFieldSpriteList, "sprite list"},
                                                {kFieldIntList, "int list"},
                                                {kFieldStringList, "string list"},
                                                {kFieldPathList, "path list"},
                                                {kFieldFloatList, "float list"},
                                                {kFieldBoolList, "bool list"}};
  auto check = [&](const std::string& heading, const TTypeGroup& layout) {
    SCOPED_TRACE(heading);
    ASSERT_NE(text.find("\n### " + heading + "\n"), std::string::npos) << "no section";
    std::map<std::string, std::string> rows;
    for (const std::vector<std::string>& row : sections[heading]) {
      ASSERT_EQ(row.size(), 4u);
      rows[row[0].substr(1, row[0].size() - 2)] = row[1];
    }
    size_t fields = 0;
    for (const TFieldDescriptor& d : layout.Fields()) {
      if (d.IsLegacy() || !d.IsForFileKind(false)) continue;
      ++fields;
      const std::string name = GetXMLName(d.GetFieldId());
      ASSERT_TRUE(rows.count(name)) << name << " has no row";
      EXPECT_EQ(rows[name].rfind(kinds.at(d.GetKind()), 0), 0u) << name << ": " << rows[name];
    }
    EXPECT_EQ(rows.size(), fields);
  };
  check("The game object (`Game`)", *db.GetGameTypeGroup());
  EXPECT_GT(sections["Scenes (tableId 4, element `Scene`)"].size(), 20u);
  int32_t tables = 0;
  for (int32_t index = 0; index < db.GetTableSlotCount(); ++index) {
    const TTable* table = db.TableAt(index);
    if (!table || table->IsSavegameOnly()) continue;
    ++tables;
    check(db.GetTablePluralName(index, false) + " (tableId " + std::to_string(index) + ", element `" +
              GetXMLName(table->GetTypeGroup()->GetElementNameId()) + "`)",
          *table->GetTypeGroup());
  }
  EXPECT_GT(tables, 30);
  for (const char* first : {"### Scenes", "### Objects", "### Characters", "### Interfaces"})
    EXPECT_NE(text.find(first), std::string::npos) << first;
}

// The build's copy is the reference as the tool makes it now.
TEST_F(AuthorReference, TheBuildKeepsTheSameReference) {
  const std::string built = TempTree::ReadFile(std::string(KES_BINARY_DIR) + "/docs/reference.md");
  EXPECT_EQ(built, text) << "docs/reference.md is not the reference kestool makes";
}

}  // namespace
}  // namespace author_reference_test
