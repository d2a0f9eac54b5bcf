#include "reference.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "objectmodel/field_value.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"
#include "runtime/actions/action_interpreter.h"
#include "schema/debug_dumps.h"
#include "schema/game_database.h"
#include "schema/schema_data.h"

namespace {

// Numbers the interpreter runs as nothing: else, end-if and 170.
bool IsStructureCommand(int32_t id) { return id == 5 || id == 6 || id == 170; }

const char* KindName(int32_t kind) {
  switch (kind) {
    case kFieldBool:
      return "bool (T or F)";
    case kFieldInt:
      return "int";
    case kFieldString:
      return "string";
    case kFieldPath:
      return "path";
    case kFieldFloat:
      return "float";
    case kFieldRectList:
      return "rect list";
    case kFieldSpriteList:
      return "sprite list";
    case kFieldPointList:
      return "point list";
    case kFieldStringList:
      return "string list";
    case kFieldIntList:
      return "int list";
    case kFieldPathList:
      return "path list";
    case kFieldFloatList:
      return "float list";
    case kFieldPoint:
      return "point (x, y)";
    case kFieldRect:
      return "rect (top, left, bottom, right)";
    case kFieldSprite:
      return "sprite";
    case kFieldLink:
      return "link (id, tableId)";
    case kFieldLinkList:
      return "link list";
    case kFieldTextList:
      return "text list";
    case kFieldBoolList:
      return "bool list";
    default:
      return "?";
  }
}

// A table cell: '|' would end it.
std::string Cell(std::string text) {
  for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) text.replace(at, 1, "\\|");
  return text;
}

// The script constants that name execution types, by value.
std::vector<std::pair<int32_t, std::string>> ExecutionTypes(TKestralune& db) {
  std::vector<std::pair<int32_t, std::string>> types;
  InitLuaState(&db, TString(), TString());
  lua_State* L = GetLuaState();
  if (!L) return types;
  lua_pushglobaltable(L);
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TNUMBER) {
      const std::string name = lua_tostring(L, -2);
      if (name.rfind("eExecutionType", 0) == 0 || name == "eAtBeginningOfScene" || name == "eAtEndOfScene")
        types.emplace_back(int32_t(lua_tointeger(L, -1)), name);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  CloseLuaState();
  std::sort(types.begin(), types.end());
  return types;
}

// "Im" as a word of the name: the action runs at once, without walking first.
bool RunsAtOnce(const std::string& name) {
  for (size_t at = name.find("Im"); at != std::string::npos; at = name.find("Im", at + 1)) {
    const size_t next = at + 2;
    if (next == name.size() || (name[next] >= 'A' && name[next] <= 'Z')) return true;
  }
  return false;
}

void AddFields(std::string& out, const TKestralune& db, const TTypeGroup& layout) {
  std::string rows;
  for (const TFieldDescriptor& d : layout.Fields()) {
    // An author writes projects: what only savegames hold is left out.
    if (d.IsLegacy() || !d.IsForFileKind(false)) continue;
    const char* name = GetXMLName(d.GetFieldId());
    if (!name || !*name) continue;
    std::string children;
    if (d.GetKind() == kFieldLinkList && d.GetLinkTable() >= 0 && db.TableAt(d.GetLinkTable()))
      children = db.GetTablePluralName(d.GetLinkTable(), false) + " (tableId " + std::to_string(d.GetLinkTable()) + ")";
    rows += "| `" + Cell(name) + "` | " + KindName(d.GetKind()) + " | " + Cell(children) + " | " +
            (d.mode == kStoredInBoth ? "project and savegame" : "project") + " |\n";
  }
  if (rows.empty()) {
    out += "No fields beyond `name`, `id` and `order`.\n\n";
    return;
  }
  out += "| field | kind | children in | stored |\n|---|---|---|---|\n" + rows + "\n";
}

}  // namespace

bool MakeReference(std::string& out, std::string& problem) {
  // The command table: every number with a built-in handler.
  std::set<int32_t> handled;
  for (int32_t id = 0; id <= 255; ++id) {
    if (GetActionCommandHandler(id) || IsStructureCommand(id)) handled.insert(id);
  }
  std::set<int32_t> documented;
  for (const TCommandDoc& doc : CommandDocs()) {
    if (!handled.count(doc.id)) {
      problem = "command " + std::to_string(doc.id) + " (" + doc.name + ") has a line but no handler";
      return false;
    }
    if (!documented.insert(doc.id).second) {
      problem = "command " + std::to_string(doc.id) + " has two lines";
      return false;
    }
  }
  for (int32_t id : handled) {
    if (!documented.count(id)) {
      problem = "command " + std::to_string(id) + " has a handler but no line";
      return false;
    }
  }

  TKestraluneGame db;
  out.clear();
  out +=
      "# Author's reference\n\n"
      "Made by `kestool reference` from the player's own tables (the action-part interpreter's commands, the "
      "constants scripts see and the layouts the project reader reads by); a test holds it to them.\n\n"
      "- [Action-part commands](#action-part-commands)\n"
      "- [Execution types](#execution-types)\n"
      "- [Fields](#fields)\n\n";

  out +=
      "## Action-part commands\n\n"
      "An action (table Actions, tableId 7) lists its parts in `ActionActionParts`. A part (table ActionParts, "
      "tableId 8) names its command by number in `ActionPartCommand` and takes its arguments from its own fields: "
      "Link `ActionPartLink`, AltLink `ActionPartAltLink`, Int `ActionPartInt`, AltInt `ActionPartAltInt`, AltInt2 "
      "`ActionPartAltInt2`, Path `ActionPartPath`, String `ActionPartString`. A condition opens a block that EndIf "
      "(6) closes, with Else (5) between; with AltInt2 1 (except 160) it is an else-if, which continues the block "
      "before it. A number without a command here is run by a plugin.\n\n"
      "| number | command | condition | arguments |\n|---|---|---|---|\n";
  std::vector<TCommandDoc> docs = CommandDocs();
  std::sort(docs.begin(), docs.end(), [](const TCommandDoc& a, const TCommandDoc& b) { return a.id < b.id; });
  for (const TCommandDoc& doc : docs) {
    out += "| " + std::to_string(doc.id) + " | " + Cell(doc.name) + " | " +
           (IsConditionalActionPartCommand(doc.id) ? "yes" : "") + " | " + Cell(doc.arguments) + " |\n";
  }
  out += "\n";

  out +=
      "## Execution types\n\n"
      "An action's `ActionExecutionType` says what starts it; the names are the constants scripts see. An action "
      "of a type marked \"at once\" runs without the character walking to the object first.\n\n"
      "| value | name | at once |\n|---|---|---|\n";
  for (const auto& [value, name] : ExecutionTypes(db)) {
    out += "| " + std::to_string(value) + " | `" + name + "` | " + (RunsAtOnce(name) ? "yes" : "") + " |\n";
  }
  out += "\n";

  out +=
      "## Fields\n\n"
      "A project's root `KestraluneAdventure` holds the game object's element `Game` and one element per table "
      "(its plural name, with `tableId`), which holds one element per object (with `name`, `id` and `order`). A "
      "field of kind bool, int, string, path or float is an attribute of the object's element; every other kind is "
      "an element of its own inside it. A link list that holds children names the objects of its table that "
      "belong to this one (`parentLink=\"T\"`). Items are objects (table Objects) with `ObjectIsItem=\"T\"`.\n\n";
  const TTypeGroup* game = db.GetGameTypeGroup();
  if (game) {
    out += "### The game object (`Game`)\n\n";
    AddFields(out, db, *game);
  }
  // The tables a first game needs come first, then the others by number.
  std::vector<int32_t> order = {schema::table::Scenes, schema::table::Objects, schema::table::Characters,
                                schema::table::Interfaces};
  for (int32_t i = 0; i < db.GetTableSlotCount(); ++i) {
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  }
  for (int32_t index : order) {
    const TTable* table = db.TableAt(index);
    if (!table || table->IsSavegameOnly() || !table->GetTypeGroup()) continue;
    const char* element = GetXMLName(table->GetTypeGroup()->GetElementNameId());
    out += "### " + db.GetTablePluralName(index, false) + " (tableId " + std::to_string(index) + ", element `" +
           (element ? element : "") + "`)\n\n";
    AddFields(out, db, *table->GetTypeGroup());
  }
  return true;
}
