// The author's reference that kestool writes (and the build keeps in
// docs/reference.md), held row by row to the tables it is made from: the
// interpreter's commands, the execution types and key bindings the player
// runs actions by, the values the player compares fields with and the
// constants scripts see for them, the project layouts and, through the
// project reader and writer, the examples of how values are written.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/sprite.h"
#include "lua/bindings/plugins.h"
#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "objectmodel/data_group.h"
#include "objectmodel/field_value.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/project_tools.h"
#include "objectmodel/project_writer.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"
#include "objectmodel/xml_writer.h"
#include "runtime/actions/action_interpreter.h"
#include "runtime/interaction/interaction_state.h"
#include "scene/interfaces/button.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/component_description.h"
#include "scene/scenes/scene.h"
#include "schema/debug_dumps.h"
#include "schema/game_database.h"
#include "schema/object_defaults.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"
#include "support/log_capture.h"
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

// The word a kind's heading starts with.
const char* KindWord(int32_t kind) {
  switch (kind) {
    case kFieldPoint:
      return "point";
    case kFieldRect:
      return "rect";
    case kFieldSprite:
      return "sprite";
    case kFieldLink:
      return "link";
    case kFieldLinkList:
      return "link list";
    case kFieldTextList:
      return "text list";
    case kFieldRectList:
      return "rect list";
    case kFieldPointList:
      return "point list";
    case kFieldSpriteList:
      return "sprite list";
    case kFieldIntList:
      return "int list";
    case kFieldStringList:
      return "string list";
    case kFieldPathList:
      return "path list";
    case kFieldFloatList:
      return "float list";
    case kFieldBoolList:
      return "bool list";
    default:
      return "?";
  }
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

// The execution types are the constants scripts see for them, name and value;
// the types scripts have no name for are those the interaction logic runs
// by, marked "at once" as its table says.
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
  std::set<int32_t> unnamed;
  for (const std::vector<std::string>& row : sections["Execution types"]) {
    ASSERT_EQ(row.size(), 4u);
    const int32_t value = std::stoi(row[0]);
    EXPECT_FALSE(row[3].empty()) << value;
    if (row[1].empty()) {
      unnamed.insert(value);
      EXPECT_EQ(row[2] == "yes", value >= 0 && IsSearchEndingExecutionType(value)) << value;
      continue;
    }
    const std::string name = row[1].substr(1, row[1].size() - 2);  // in backquotes
    lua_getglobal(L, name.c_str());
    EXPECT_TRUE(lua_isnumber(L, -1)) << name << " is no constant scripts see";
    EXPECT_EQ(int32_t(lua_tointeger(L, -1)), value) << name;
    lua_pop(L, 1);
    listed[name] = value;
    // "Im" in the name: without walking first.
    EXPECT_EQ(row[2] == "yes", name.find("Im") != std::string::npos) << name;
  }
  CloseLuaState();
  for (const auto& [name, value] : constants) EXPECT_EQ(listed.count(name) ? listed[name] : -1, value) << name;
  EXPECT_EQ(listed.size(), 26u);
  EXPECT_EQ(listed["eAtBeginningOfScene"], kActionAtSceneStart);
  EXPECT_EQ(listed["eAtEndOfScene"], kActionAtSceneEnd);
  EXPECT_EQ(unnamed, (std::set<int32_t>{-1, kExecutionTypeMiddleMouseClick, kExecutionTypeMiddleMouseClickIm,
                                        kExecutionTypeMouseWheelUp, kExecutionTypeMouseWheelDown}));
}

// The codes of the key bindings are the ones the game control binds: every
// code a row names, pressed or released, and no other.
TEST_F(AuthorReference, TheKeyBindingsAreTheCodesTheGameControlBinds) {
  const std::vector<std::vector<std::string>>& rows = sections["Key bindings"];
  ASSERT_EQ(rows.size(), 4u);
  std::set<int32_t> pressed, released;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::istringstream runs(rows[r][0]);
    for (std::string run; std::getline(runs, run, ',');) {
      const size_t dash = run.find('-');
      ASSERT_NE(dash, std::string::npos) << run;
      const int32_t first = std::stoi(run.substr(0, dash)), last = std::stoi(run.substr(dash + 1));
      for (int32_t code = first; code <= last; ++code) (r % 2 == 0 ? pressed : released).insert(code);
    }
  }
  std::set<int32_t> bound;
  for (int32_t code = 0; code <= kKeyBindingControllerLast; ++code)
    if (IsBindableKeyCode(code)) bound.insert(code);
  EXPECT_EQ(pressed, bound);
  std::set<int32_t> releasedBound;
  for (int32_t code : bound) releasedBound.insert(code + kKeyBindingReleaseOffset);
  EXPECT_EQ(released, releasedBound);
  EXPECT_TRUE(pressed.count('m') && pressed.count('0') && pressed.count(kKeyBindingControllerFirst));
}

// Each fixed set lists the values the player compares the field with, and
// the constants scripts see for them; where the player reads a number the
// set names, the set has its row.
TEST_F(AuthorReference, TheFixedSetsAreTheValuesThePlayerComparesWith) {
  TKestraluneGame db;
  InitLuaState(&db, TString(), TString());
  lua_State* L = GetLuaState();
  ASSERT_NE(L, nullptr);
  size_t sets = 0;
  std::map<std::string, std::map<int32_t, std::string>> values;
  for (const auto& [heading, rows] : sections) {
    if (heading.rfind("`", 0) != 0) continue;
    ++sets;
    for (const std::vector<std::string>& row : rows) {
      ASSERT_EQ(row.size(), 3u) << heading;
      const int32_t value = std::stoi(row[0]);
      EXPECT_TRUE(values[heading].emplace(value, row[1]).second) << heading << " lists " << value << " twice";
      EXPECT_FALSE(row[2].empty()) << heading << " " << value;
      if (row[1].empty()) continue;
      const std::string name = row[1].substr(1, row[1].size() - 2);
      lua_getglobal(L, name.c_str());
      EXPECT_TRUE(lua_isnumber(L, -1)) << name << " is no constant scripts see";
      EXPECT_EQ(int32_t(lua_tointeger(L, -1)), value) << name;
      lua_pop(L, 1);
    }
  }
  CloseLuaState();
  EXPECT_GE(sets, 14u);
  // The sets the issue of authors asked for first, with the values the
  // player's code names.
  const std::map<int32_t, std::string> buttons = values["`ButtonType`"];
  for (int32_t v : {eButtonPlaceholder, eButtonScrollUp, eButtonScrollDown, eButtonCommand, eButtonActionArea,
                    eButtonCommandGroup, eButtonCommandInGroup})
    EXPECT_TRUE(buttons.count(v)) << "ButtonType " << v;
  const std::map<int32_t, std::string> components = values["`ComponentType`"];
  for (int32_t v :
       {kTransformComponent, kTextComponent, kParticlesComponent, kBodyComponent, kShaderComponent, kBehaviourComponent,
        kMovieComponent, kBoxShapeComponent, kCircleShapeComponent, kEdgeChainComponent})
    EXPECT_TRUE(components.count(v)) << "ComponentType " << v;
  EXPECT_EQ(kGameBehaviourComponentType, kBehaviourComponent);
  const std::map<int32_t, std::string> displacement = values["`InterfaceDisplacement`"];
  for (int32_t v : {eInterfaceDisplacementTop, eInterfaceDisplacementBottom, eInterfaceDisplacementLeft,
                    eInterfaceDisplacementRight, eInterfaceDisplacementAbsolute, eInterfaceDisplacementRelative})
    EXPECT_TRUE(displacement.count(v)) << "InterfaceDisplacement " << v;
  EXPECT_EQ(values["`ScriptType`"].count(kLuaScriptType), 1u);
  for (int32_t v : {eTransparencyUndefined, eTransparencyNone, eTransparencyColorKey, eTransparencyAlpha})
    EXPECT_TRUE(values["`Transparency` of a sprite"].count(v)) << "Transparency " << v;
}

// The game object's GameBehaviours links the components the player starts
// as game behaviours, whatever table its layout names.
TEST_F(AuthorReference, GameBehavioursLinkComponentsOfTheBehaviourType) {
  std::string row;
  for (const std::vector<std::string>& cells : sections["The game object (`Game`)"])
    if (cells[0] == "`GameBehaviours`") row = cells[2];
  EXPECT_EQ(row, "Components (tableId " + std::to_string(schema::table::Components) + ") of `ComponentType` " +
                     std::to_string(kGameBehaviourComponentType));
}

// The commands that save, load, test or delete a numbered savegame say which
// file they mean: a quick save (bookmarkNN.dat) by number, a menu savegame
// (savegameNN.dat, the one -s reads) by the menu's place.
TEST_F(AuthorReference, TheSavegameCommandsNameTheirFiles) {
  std::map<int32_t, std::string> rows;
  for (const std::vector<std::string>& row : sections["Action-part commands"]) rows[std::stoi(row[0])] = row[3];
  for (int32_t quick : {121, 123, 145}) {
    EXPECT_NE(rows[quick].find("the quick save AltInt ("), std::string::npos) << quick;
    EXPECT_NE(rows[quick].find("bookmarkNN.dat"), std::string::npos) << quick;
  }
  for (int32_t menu : {123, 146}) EXPECT_NE(rows[menu].find("savegameNN.dat"), std::string::npos) << menu;
  EXPECT_EQ(rows[146].find("bookmark"), std::string::npos);
}

// Each table's rows are the fields of the layout the project reader reads
// objects of that table by, with their kinds, those savegames hold included
// (a project gives their start); each row of every table says what the
// field means.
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
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::vector<std::string>& row : sections[heading]) {
      ASSERT_EQ(row.size(), 5u);
      rows[row[0].substr(1, row[0].size() - 2)] = row;
    }
    size_t fields = 0;
    for (const TFieldDescriptor& d : layout.Fields()) {
      if (d.IsLegacy()) continue;
      ++fields;
      const std::string name = GetXMLName(d.GetFieldId());
      ASSERT_TRUE(rows.count(name)) << name << " has no row";
      const std::vector<std::string>& row = rows[name];
      EXPECT_EQ(row[1].rfind(kinds.at(d.GetKind()), 0), 0u) << name << ": " << row[1];
      const char* stored = d.mode == kStoredInBoth        ? "project and savegame"
                           : d.mode == kStoredInSavegames ? "savegame"
                                                          : "project";
      EXPECT_EQ(row[3].rfind(stored, 0), 0u) << name << ": " << row[3];
      EXPECT_GT(row[4].size(), 8u) << name << " has no line of meaning";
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
  // Fields the demo writes that savegames hold, which the reference once left out.
  for (const char* field : {"| `DialogPartAvailable` |", "| `ObjectVisibility` |", "| `CharacterActiveCommand` |",
                            "| `InterfaceActiveCommand` |"})
    EXPECT_NE(text.find(field), std::string::npos) << field;
}

// The step of a table's state defaults that sets the field when the game
// starts, or null.
const schema::DefaultStep* StartStep(int32_t table, int32_t field) {
  const schema::TableDefaults* defaults = schema::FindTableDefaults(table);
  if (!defaults) return nullptr;
  const schema::DefaultStep* found = nullptr;
  for (const schema::DefaultStep& step : defaults->stateDefaults)
    if (step.op == schema::StepOp::kSet && step.target == schema::StepTarget::kSelf && step.field == field)
      found = &step;
  return found;
}

// A project that gives every scalar field the reference lists for a table
// its value as an attribute is read without a warning, each value as given,
// except where the reference says the game gives the field its start: the
// reference's rows are fields the reader takes.
TEST_F(AuthorReference, TheReaderTakesEveryScalarFieldTheReferenceLists) {
  TKestraluneGame names;
  std::string objects;
  struct TWritten {
    int32_t table;
    std::string field;
    std::string kind;
    std::string stored;
  };
  std::vector<TWritten> written;
  const std::map<std::string, std::string> samples = {
      {"bool", "T"}, {"int", "7"}, {"string", "a text"}, {"path", "scenes/room.png"}, {"float", "1.5"}};
  std::string game;
  for (int32_t index = -1; index < names.GetTableSlotCount(); ++index) {
    const TTable* table = index < 0 ? nullptr : names.TableAt(index);
    if (index >= 0 && (!table || table->IsSavegameOnly())) continue;
    const std::string heading = index < 0
                                    ? std::string("The game object (`Game`)")
                                    : names.GetTablePluralName(index, false) + " (tableId " + std::to_string(index) +
                                          ", element `" + GetXMLName(table->GetTypeGroup()->GetElementNameId()) + "`)";
    std::string attributes;
    for (const std::vector<std::string>& row : sections[heading]) {
      // "int, a fixed set", "bool (T or F)", "string list": the kind's own words.
      const std::string kind = row[1].substr(0, std::min(row[1].find(','), row[1].find(" (")));
      if (!samples.count(kind)) continue;
      const std::string field = row[0].substr(1, row[0].size() - 2);
      attributes += " " + field + "=\"" + samples.at(kind) + "\"";
      written.push_back({index, field, kind, row[3]});
    }
    if (index < 0) {
      game = attributes;
    } else if (!attributes.empty()) {
      const std::string plural = names.GetTablePluralName(index, false);
      const char* element = GetXMLName(table->GetTypeGroup()->GetElementNameId());
      objects += "<" + plural + " newId=\"1\" tableId=\"" + std::to_string(index) + "\"><" + element +
                 " name=\"x\" id=\"0\" order=\"0\"" + attributes + "/></" + plural + ">\n";
    }
  }
  ASSERT_GT(written.size(), 300u);
  tree.WriteFile("scalars.xod",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestraluneAdventure version=\"198\">\n"
                 "<Game name=\"\" id=\"1\" order=\"1\"" +
                     game + "/>\n" + objects + "</KestraluneAdventure>\n");
  TKestraluneGame db;
  TConvertOptions options;
  options.kind = TProjectKind::Project;
  bool savegame = false;
  std::string problem;
  TLogCapture log(kLogWarning);
  ASSERT_TRUE(LoadProjectFile(db, WideFromUtf8(tree.At("scalars.xod").c_str()), options, savegame, &problem))
      << problem;
  EXPECT_EQ(log.Joined(), "");
  for (const TWritten& w : written) {
    SCOPED_TRACE(w.field);
    TKesObjRef object = w.table < 0 ? db.GetGameObject() : TKesObjRef(db.FindObject(TObjectId(0, w.table)));
    ASSERT_FALSE(object.IsEmpty());
    const int32_t id = FindXMLNameId(w.field.c_str(), w.field.size());
    if (const schema::DefaultStep* start = StartStep(w.table, id)) {
      // The game's own start wins over the project's value.
      EXPECT_NE(w.stored.find("; starts at "), std::string::npos) << w.stored;
      if (w.kind == "bool") {
        EXPECT_EQ(object.GetBool(id), start->i != 0);
      }
      if (w.kind == "int") {
        EXPECT_EQ(object.GetInt(id), start->i);
      }
      if (w.kind == "float") {
        EXPECT_EQ(object.GetFloat(id), start->f);
      }
      continue;
    }
    EXPECT_EQ(w.stored.find("starts at"), std::string::npos) << w.stored;
    if (w.kind == "bool") {
      EXPECT_TRUE(object.GetBool(id));
    }
    if (w.kind == "int") {
      EXPECT_EQ(object.GetInt(id), 7);
    }
    if (w.kind == "string") {
      EXPECT_EQ(Utf8FromWide(object.GetStr(id)), "a text");
    }
    if (w.kind == "path") {
      EXPECT_FALSE(object.GetPath(id).empty());
    }
    if (w.kind == "float") {
      EXPECT_EQ(object.GetFloat(id), 1.5f);
    }
  }
}

// Each example of how a kind is written is read by the project reader into
// its field without a warning, and the writer writes that value back as the
// example shows it.
TEST_F(AuthorReference, EachExampleOfAKindIsReadAndWrittenAsShown) {
  const std::string marker = "## How values are written";
  const size_t from = text.find(marker), to = text.find("\n## Fields", from);
  ASSERT_NE(from, std::string::npos);
  const std::string part = text.substr(from, to - from);
  size_t examples = 0;
  for (size_t at = part.find("\n### "); at != std::string::npos; at = part.find("\n### ", at + 1)) {
    const size_t lineEnd = part.find('\n', at + 1);
    const std::string kind = part.substr(at + 5, lineEnd - at - 5);
    SCOPED_TRACE(kind);
    // "`Field` of Table: ..." then the fenced example.
    const size_t field = part.find('`', lineEnd) + 1;
    const std::string fieldName = part.substr(field, part.find('`', field) - field);
    const size_t of = part.find(" of ", field) + 4;
    const std::string owner = part.substr(of, part.find(':', of) - of);
    const size_t code = part.find("```xml\n", field);
    ASSERT_NE(code, std::string::npos);
    const size_t codeEnd = part.find("```\n", code + 7);
    const std::string example = part.substr(code + 7, codeEnd - code - 7);
    ++examples;

    TKestraluneGame db;
    std::string element, wrapped;
    int32_t table = -1;
    if (owner == "the game") {
      wrapped = "<Game name=\"\" id=\"1\" order=\"1\">\n" + example + "</Game>\n";
    } else {
      for (int32_t i = 0; i < db.GetTableSlotCount(); ++i)
        if (db.TableAt(i) && db.GetTablePluralName(i, false) == owner) table = i;
      ASSERT_GE(table, 0) << owner;
      element = GetXMLName(db.TableAt(table)->GetTypeGroup()->GetElementNameId());
      wrapped = "<Game name=\"\" id=\"1\" order=\"1\"/>\n<" + owner + " newId=\"1\" tableId=\"" +
                std::to_string(table) + "\"><" + element + " name=\"x\" id=\"0\" order=\"0\">\n" + example + "</" +
                element + "></" + owner + ">\n";
    }
    tree.WriteFile("example.xod",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestraluneAdventure version=\"198\">\n" + wrapped +
                       "</KestraluneAdventure>\n");
    TConvertOptions options;
    options.kind = TProjectKind::Project;
    bool savegame = false;
    std::string problem;
    TLogCapture log(kLogWarning);
    ASSERT_TRUE(LoadProjectFile(db, WideFromUtf8(tree.At("example.xod").c_str()), options, savegame, &problem))
        << problem;
    // The linked objects are not in this small project; nothing else is said.
    for (const std::string& line : log.lines) EXPECT_NE(line.find(" names no object: "), std::string::npos) << line;
    TKesObjRef object = table < 0 ? db.GetGameObject() : TKesObjRef(db.FindObject(TObjectId(0, table)));
    ASSERT_FALSE(object.IsEmpty());
    const int32_t id = FindXMLNameId(fieldName.c_str(), fieldName.size());
    const TTypeGroup* layout = object->GetTypeGroup();
    const TFieldDescriptor* d = layout->FindField(id);
    ASSERT_NE(d, nullptr) << fieldName;
    EXPECT_EQ(kind.rfind(KindWord(d->GetKind()), 0), 0u) << fieldName;
    TXMLStringWriter writer;
    WriteCompositeValue(writer, d->GetKind(), id, object->GetDataGroup()->GetSlot(*d));
    std::string back(reinterpret_cast<const char*>(writer.GetOutput().GetData()),
                     size_t(writer.GetOutput().GetLength()));
    back.erase(0, back.find('<', back.find("?>")));
    std::string shown;
    for (char c : back) {
      if (c == '\r') continue;
      shown += c == '\t' ? std::string("  ") : std::string(1, c);
    }
    EXPECT_EQ(shown, example);
  }
  // Every kind that is an element of its own has its example.
  EXPECT_EQ(examples, 14u);
}

// The build's copy is the reference as the tool makes it now.
TEST_F(AuthorReference, TheBuildKeepsTheSameReference) {
  const std::string built = TempTree::ReadFile(std::string(KES_BINARY_DIR) + "/docs/reference.md");
  EXPECT_EQ(built, text) << "docs/reference.md is not the reference kestool makes";
}

}  // namespace
}  // namespace author_reference_test
