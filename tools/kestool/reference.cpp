/*
 * Writes the author's reference as one Markdown text, taking numbers, names and layouts from the
 * tables the player itself uses and the meanings from hand-kept lines. MakeReference first holds
 * those lines against the tables: commands against handlers, constants against a live Lua state,
 * field meanings against the layouts. A mismatch ends the run with a reason before `out` is
 * touched. After that the sections are appended in the order of the contents list, with small
 * helpers producing cells, value tables and XML examples. The database involved is a newly made
 * game with no project loaded, used for its layouts and table names.
 */
#include "reference.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "foundation/values/sprite.h"
#include "lua/bindings/plugins.h"
#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "objectmodel/field_value.h"
#include "objectmodel/project_writer.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"
#include "objectmodel/xml_writer.h"
#include "runtime/actions/action_interpreter.h"
#include "runtime/interaction/interaction_state.h"
#include "schema/debug_dumps.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/object_defaults.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

namespace {

// Numbers the interpreter runs as nothing: else, end-if and 170.
bool IsStructureCommand(int32_t id) { return id == 5 || id == 6 || id == 170; }

// The words serve both as a cell in the field tables and as the heading of a kind's example. A
// kind without a case here shows as "?" instead of stopping the run.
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
  // The search resumes two characters on, past the backslash and the bar just written; resuming
  // one character on would find the same bar again and never end. "a|b" becomes "a\|b".
  for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) text.replace(at, 1, "\\|");
  return text;
}

// The value scripts see for a constant; false when they see none.
bool ScriptConstant(lua_State* L, const char* name, int32_t& value) {
  // A global that does not exist arrives as nil, so it fails the type test below, and `value`
  // keeps what the caller put in it.
  lua_getglobal(L, name);
  // lua_type is stricter than lua_isnumber, which would also accept a string that reads as a
  // number.
  const bool found = lua_type(L, -1) == LUA_TNUMBER;
  if (found) value = int32_t(lua_tointeger(L, -1));
  // Lua pushed one value whatever its type, so it is popped on both outcomes; otherwise the stack
  // would grow with each constant checked.
  lua_pop(L, 1);
  return found;
}

// Each named constant of the rows against the value scripts see for it.
bool CheckConstants(lua_State* L, const std::vector<TValueDoc>& rows, std::string& problem) {
  for (const TValueDoc& row : rows) {
    // A row without a constant is a value that scripts have no name for, so there is nothing to
    // compare.
    if (!row.constant) continue;
    int32_t value = 0;
    if (!ScriptConstant(L, row.constant, value)) {
      problem = std::string("scripts see no constant ") + row.constant;
      return false;
    }
    if (value != row.value) {
      problem = std::string("scripts see ") + row.constant + " as " + std::to_string(value) + ", the player uses " +
                std::to_string(row.value);
      return false;
    }
  }
  return true;
}

// "Im" as a word of the name: the action runs at once, without walking first.
bool RunsAtOnce(const std::string& name) {
  // The two letters count when the name ends there or a capital follows. In "Image" an 'a'
  // follows, so the search moves on and the result is false.
  for (size_t at = name.find("Im"); at != std::string::npos; at = name.find("Im", at + 1)) {
    const size_t next = at + 2;
    if (next == name.size() || (name[next] >= 'A' && name[next] <= 'Z')) return true;
  }
  return false;
}

// A null name gives an empty cell; building a std::string from a null pointer is not allowed.
std::string Code(const char* name) { return name ? std::string("`") + name + "`" : std::string(); }

void AddValueRows(std::string& out, const std::vector<TValueDoc>& rows) {
  out += "| value | constant | meaning |\n|---|---|---|\n";
  for (const TValueDoc& row : rows)
    out += "| " + std::to_string(row.value) + " | " + Code(row.constant) + " | " + Cell(row.meaning) + " |\n";
  // The blank line ends the Markdown table, so that whatever the caller appends next is not taken
  // as another row.
  out += "\n";
}

// The fields some fixed set covers, by id.
std::map<int32_t, bool> FixedSetFields() {
  // The map serves as a set: its values are all true, and AddFields just asks whether an id is
  // present.
  std::map<int32_t, bool> fields;
  for (const TValueSetDoc& set : ValueSetDocs())
    for (int32_t id : set.fields) fields[id] = true;
  return fields;
}

// The runs of codes IsBindableKeyCode takes, as "FIRST-LAST" texts.
std::vector<std::pair<int32_t, int32_t>> BindableRuns() {
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (int32_t code = 0; code <= kKeyBindingControllerLast; ++code) {
    if (!IsBindableKeyCode(code)) continue;
    // A code directly after the last run's end extends that run, and a gap starts a new one. Codes
    // 48, 49, 50 and 97 would give the runs 48-50 and 97-97.
    if (!runs.empty() && runs.back().second == code - 1) {
      runs.back().second = code;
    } else {
      runs.emplace_back(code, code);
    }
  }
  return runs;
}

// `add` shifts both ends, which turns the codes for pressing into those for releasing. The run
// 48-57 with an `add` of 1000 would read "1048-1057".
std::string RunText(const std::pair<int32_t, int32_t>& run, int32_t add) {
  return std::to_string(run.first + add) + "-" + std::to_string(run.second + add);
}

// One value of each kind written as the project writer writes it, with the
// field it is shown for.
struct TKindExample {
  // Selects the case in ExampleText that builds the value, so a new entry needs a case there as
  // well.
  int32_t kind;
  int32_t table;  // -1 the game object
  int32_t field;
  // MakeReference sets this after a colon and adds the full stop itself, so the note carries none
  // at its end.
  const char* note;
};

// The order here is the order of the sections in the reference. Bool, int, string, path and float
// have no entry because they are written as attributes, which the text before the examples
// describes.
const TKindExample kKindExamples[] = {
    {kFieldPoint, schema::table::Objects, schema::id::ObjectPosition, "x, then y"},
    {kFieldRect, -1, schema::id::GameActionTextRect, "the edges, inclusive: 640 x 23 pixels here"},
    {kFieldSprite, schema::table::Scenes, schema::id::SceneSprite,
     "`path` relative to the project; `Transparency` (see Fixed values); `position` where it is drawn; `name` "
     "and `pause` may be left out"},
    {kFieldLink, schema::table::Objects, schema::id::ObjectCondition,
     "the object by its `id` and its table's number; `parentLink=\"T\"` when the object belongs to this one"},
    {kFieldLinkList, schema::table::Scenes, schema::id::SceneObjects,
     "one `Link` each; `parentLink=\"T\"` for the objects that belong to this one"},
    {kFieldTextList, schema::table::Texts, schema::id::TextTextLanguages,
     "one `text` per language: `Text` the text, `path` its spoken sound, `int` the language's id"},
    {kFieldRectList, schema::table::Scenes, schema::id::SceneSavegameAreas, "one `rect` each"},
    {kFieldPointList, schema::table::Objects, schema::id::ObjectPolygon, "one `point` each, in order round the shape"},
    {kFieldSpriteList, schema::table::Animations, schema::id::AnimationSprites, "one `sprite` each"},
    {kFieldIntList, schema::table::Animations, schema::id::AnimationPauses, "one `int` each"},
    {kFieldStringList, -1, schema::id::GameContainers, "one `path` each (string lists are written as path lists)"},
    {kFieldPathList, schema::table::Outfits, schema::id::OutfitModelTextures, "one `path` each"},
    {kFieldFloatList, schema::table::Animations, schema::id::AnimationWalkSteps, "one `float` each"},
    {kFieldBoolList, schema::table::Conditions, schema::id::ConditionConditionsNegate, "one `bool` each"},
};

// The example value of a kind, written by the project writer: the text of
// the field's element, lines indented by two blanks a level.
std::string ExampleText(const TKindExample& example) {
  // Each case builds one value and passes its address together with the kind, so the object has to
  // be of the type that kind stands for.
  TXMLStringWriter writer;
  const auto sprite = [](const char* path, int32_t transparency, TPoint at) {
    TSprite s;
    s.SetPath(TCompactString(path));
    s.SetTransparency(transparency, 0);
    s.SetPosition(at);
    return s;
  };
  // `parent` says that the linked object belongs to the one holding the link. The single link
  // passes false and the link list true, so the reference shows both forms.
  const auto link = [](int32_t id, int32_t table, bool parent) {
    TLink l;
    l.Set(TObjectId(id, table), -1, parent);
    return l;
  };
  switch (example.kind) {
    case kFieldPoint: {
      TPoint p(320, 420);
      WriteCompositeValue(writer, example.kind, example.field, &p);
      break;
    }
    case kFieldRect: {
      // The last two numbers are the width and height that the note in kKindExamples quotes as 640
      // x 23; a change here has to be made there too.
      TRect r(0, 396, 640, 23);
      WriteCompositeValue(writer, example.kind, example.field, &r);
      break;
    }
    case kFieldSprite: {
      TSprite s = sprite("scenes/room.png", eTransparencyAlpha, TPoint(0, 0));
      WriteCompositeValue(writer, example.kind, example.field, &s);
      break;
    }
    case kFieldLink: {
      TLink l = link(0, schema::table::Conditions, false);
      WriteCompositeValue(writer, example.kind, example.field, &l);
      break;
    }
    case kFieldLinkList: {
      TLinkList list;
      list.push_back(link(0, schema::table::Objects, true));
      list.push_back(link(1, schema::table::Objects, true));
      WriteCompositeValue(writer, example.kind, example.field, &list);
      break;
    }
    case kFieldTextList: {
      TTextList texts;
      texts.push_back({TCompactString("Welcome to my game."), TCompactString("voices/welcome.ogg"), 0});
      // This entry has an empty sound path, so the example also shows a text without a spoken
      // sound.
      texts.push_back({TCompactString("Willkommen in meinem Spiel."), TCompactString(), 1});
      WriteCompositeValue(writer, example.kind, example.field, &texts);
      break;
    }
    case kFieldRectList: {
      TRectList rects;
      rects.push_back(TRect(100, 100, 200, 40));
      rects.push_back(TRect(100, 160, 200, 40));
      WriteCompositeValue(writer, example.kind, example.field, &rects);
      break;
    }
    case kFieldPointList: {
      TPointList points;
      // The four corners are taken in order round a rectangle, as the note on this kind asks;
      // swapping two of them would make the outline cross itself.
      for (const TPoint& p : {TPoint(260, 180), TPoint(380, 180), TPoint(380, 260), TPoint(260, 260)})
        points.push_back(p);
      WriteCompositeValue(writer, example.kind, example.field, &points);
      break;
    }
    case kFieldSpriteList: {
      TSpriteList sprites;
      sprites.push_back(sprite("animations/walk1.png", eTransparencyAlpha, TPoint(-20, -90)));
      sprites.push_back(sprite("animations/walk2.png", eTransparencyAlpha, TPoint(-20, -90)));
      WriteCompositeValue(writer, example.kind, example.field, &sprites);
      break;
    }
    case kFieldIntList: {
      TIntList ints;
      for (int32_t v : {100, 100, 250}) ints.push_back(v);
      WriteCompositeValue(writer, example.kind, example.field, &ints);
      break;
    }
    case kFieldStringList: {
      TStringList names;
      names.push_back(TCompactString("music"));
      names.push_back(TCompactString("voices"));
      WriteCompositeValue(writer, example.kind, example.field, &names);
      break;
    }
    case kFieldPathList: {
      // Paths are held in the same list type as strings, so it is the kind passed to the writer
      // that tells the two apart.
      TStringList paths;
      paths.push_back(TCompactString("models/cat.png"));
      paths.push_back(TCompactString("models/cat_eyes.png"));
      WriteCompositeValue(writer, example.kind, example.field, &paths);
      break;
    }
    case kFieldFloatList: {
      TFloatList floats;
      for (float v : {4.5f, 5.0f}) floats.push_back(v);
      WriteCompositeValue(writer, example.kind, example.field, &floats);
      break;
    }
    case kFieldBoolList: {
      TBoolList bits;
      bits.PushBack(true);
      bits.PushBack(false);
      WriteCompositeValue(writer, example.kind, example.field, &bits);
      break;
    }
    default:
      break;
  }
  const TMemoryBuffer& buffer = writer.GetOutput();
  // The length is passed explicitly, so the copy does not depend on a closing zero in the buffer.
  std::string written(reinterpret_cast<const char*>(buffer.GetData()), size_t(buffer.GetLength()));
  // The document's declaration comes first; the field's element follows it.
  written.erase(0, written.find('<', written.find("?>")));
  std::string text;
  // Carriage returns are dropped and each tab becomes two blanks, so an element two levels deep
  // starts after four blanks.
  for (char c : written) {
    if (c == '\r') continue;
    text += c == '\t' ? std::string("  ") : std::string(1, c);
  }
  return text;
}

// The value the game gives a field when it starts, whatever a project gave
// it (the table's state defaults, run after an object is read); empty for a
// field it leaves as read.
std::string StartValue(int32_t tableIndex, int32_t fieldId) {
  const schema::TableDefaults* defaults = schema::FindTableDefaults(tableIndex);
  if (!defaults) return std::string();
  std::string value;
  // The loop does not stop at the first match. When several steps set the field, the last one that
  // can be shown gives the result, just as the last assignment would stand. Steps that do
  // something other than set, or act on another object, are passed over.
  for (const schema::DefaultStep& step : defaults->stateDefaults) {
    if (step.op != schema::StepOp::kSet || step.target != schema::StepTarget::kSelf || step.field != fieldId) continue;
    switch (step.kind) {
      case schema::kBool:
        value = step.i ? "T" : "F";
        break;
      case schema::kInt:
        value = std::to_string(step.i);
        break;
      case schema::kFloat: {
        // "%g" drops trailing zeros, so 1.0 reads "1" and 0.5 reads "0.5"; 32 characters are ample
        // for that form.
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(step.f));
        value = text;
        break;
      }
      case schema::kPoint:
        value = std::to_string(step.i) + "," + std::to_string(step.y);
        break;
      case schema::kString:
        // An empty result means that the game leaves the field alone, so a field set to the empty
        // string is reported with the word "empty" instead.
        value = step.text.empty() ? std::string("empty") : "\"" + std::string(step.text) + "\"";
        break;
      case schema::kLink:
        value = "any object";
        break;
      default:
        break;
    }
  }
  return value;
}

// Rows are gathered first and the table's header is written afterwards, so a layout with nothing
// to show gets a sentence rather than an empty table. `tableIndex` is -1 for the game object and
// serves to find the start values.
void AddFields(std::string& out, const TKestralune& db, const TTypeGroup& layout, int32_t tableIndex,
               const std::map<int32_t, const char*>& meanings) {
  const std::map<int32_t, bool> fixed = FixedSetFields();
  std::string rows;
  for (const TFieldDescriptor& d : layout.Fields()) {
    // Fields only older files have are read into their own block and left there.
    if (d.IsLegacy()) continue;
    const char* name = GetXMLName(d.GetFieldId());
    // A field without an XML name cannot be shown by the name an author would write, so it gets no
    // row.
    if (!name || !*name) continue;
    std::string children;
    if (d.GetFieldId() == schema::id::GameBehaviours) {
      // The player starts the components this list links, whatever table the layout names.
      children = db.GetTablePluralName(schema::table::Components, false) + " (tableId " +
                 std::to_string(schema::table::Components) + ") of `ComponentType` " +
                 std::to_string(kGameBehaviourComponentType);
    } else if (d.GetKind() == kFieldLinkList && d.GetLinkTable() >= 0 && db.TableAt(d.GetLinkTable())) {
      // Reached for a link list whose layout names an existing table; for other fields the cell
      // stays empty.
      children = db.GetTablePluralName(d.GetLinkTable(), false) + " (tableId " + std::to_string(d.GetLinkTable()) + ")";
    }
    std::string kind = KindName(d.GetKind());
    if (fixed.count(d.GetFieldId())) kind += ", a fixed set";
    const std::string start = StartValue(tableIndex, d.GetFieldId());
    // Any mode other than the two tested here is shown as "project".
    std::string stored = d.mode == kStoredInBoth        ? "project and savegame"
                         : d.mode == kStoredInSavegames ? "savegame"
                                                        : "project";
    if (!start.empty()) {
      // A start value takes precedence over the hint below. A savegame field that starts at F
      // reads "savegame; starts at F", and one without a start value reads "savegame (a project
      // gives its start)".
      stored += "; starts at " + start;
    } else if (d.mode == kStoredInSavegames) {
      stored += " (a project gives its start)";
    }
    // MakeReference has already refused a layout field without a meaning, so the empty fallback
    // merely keeps end() from being dereferenced.
    auto meaning = meanings.find(d.GetFieldId());
    rows += "| `" + Cell(name) + "` | " + kind + " | " + Cell(children) + " | " + stored + " | " +
            Cell(meaning == meanings.end() ? "" : meaning->second) + " |\n";
  }
  if (rows.empty()) {
    out += "No fields beyond `name`, `id` and `order`.\n\n";
    return;
  }
  out += "| field | kind | children in | stored | meaning |\n|---|---|---|---|---|\n";
  out += rows + "\n";
}

}  // namespace

// A failed check leaves `out` as it was, but the two sections made last can still fail once it is
// filled. Callers should therefore use `out` only when the result is true.
bool MakeReference(std::string& out, std::string& problem) {
  // The command table: every number with a built-in handler.
  std::set<int32_t> handled;
  // Numbers outside 0 to 255 are not asked about, so a documentation line for one of them fails
  // the check that follows.
  for (int32_t id = 0; id <= 255; ++id) {
    // The structure commands are let in by number, so they too must have a documentation line,
    // whether or not a handler is registered for them.
    if (GetActionCommandHandler(id) || IsStructureCommand(id)) handled.insert(id);
  }
  std::set<int32_t> documented;
  for (const TCommandDoc& doc : CommandDocs()) {
    if (!handled.count(doc.id)) {
      problem = "command " + std::to_string(doc.id) + " (" + doc.name + ") has a line but no handler";
      return false;
    }
    // insert reports false in `second` when the number is present already, which exposes a second
    // line for the same command.
    if (!documented.insert(doc.id).second) {
      problem = "command " + std::to_string(doc.id) + " has two lines";
      return false;
    }
  }
  // The opposite direction of the check above: together they make the handled and documented
  // numbers the same set.
  for (int32_t id : handled) {
    if (!documented.count(id)) {
      problem = "command " + std::to_string(id) + " has a handler but no line";
      return false;
    }
  }

  TKestraluneGame db;
  // The constants scripts see, in the state the player makes.
  InitLuaState(&db, TString(), TString());
  lua_State* L = GetLuaState();
  bool constantsHold = L != nullptr;
  if (!L) problem = "no Lua state";
  // Each && stops at the first failure, so `problem` keeps the first reason and a null state is
  // not handed to CheckConstants.
  constantsHold = constantsHold && CheckConstants(L, ExecutionTypeDocs(), problem) &&
                  CheckConstants(L, TransparencyDocs(), problem);
  for (const TValueSetDoc& set : ValueSetDocs())
    constantsHold = constantsHold && CheckConstants(L, set.values, problem);
  // The state was given the address of `db`, so it is closed while `db` still exists, and before
  // the early return so that a mismatch does not leave it open.
  CloseLuaState();
  if (!constantsHold) return false;

  // A line for every field of every table the reader takes, and only for those.
  std::map<int32_t, const char*> meanings;
  for (const TFieldDoc& doc : FieldDocs()) {
    // emplace does not replace an existing entry, so a false `second` means that two lines
    // describe the same field.
    if (!meanings.emplace(doc.fieldId, doc.meaning).second) {
      problem = std::string("field ") + GetXMLName(doc.fieldId) + " has two lines";
      return false;
    }
  }
  // Being a set, it counts a field once even when several tables have it, which the comparison of
  // sizes below depends on.
  std::set<int32_t> covered;
  // Index -1 stands for the game object, whose layout comes from the database itself rather than
  // from a table slot.
  for (int32_t index = -1; index < db.GetTableSlotCount(); ++index) {
    const TTable* table = index < 0 ? nullptr : db.TableAt(index);
    if (index >= 0 && (!table || table->IsSavegameOnly())) continue;
    const TTypeGroup* layout = index < 0 ? db.GetGameTypeGroup() : table->GetTypeGroup();
    if (!layout) continue;
    for (const TFieldDescriptor& d : layout->Fields()) {
      if (d.IsLegacy()) continue;
      if (!meanings.count(d.GetFieldId())) {
        problem = std::string("field ") + GetXMLName(d.GetFieldId()) + " has no line of meaning";
        return false;
      }
      covered.insert(d.GetFieldId());
    }
  }
  // Each id in `covered` was found in `meanings`, so equal sizes mean equal sets. With 200
  // meanings and 199 covered fields, one line describes a field that no checked layout has.
  if (covered.size() != meanings.size()) {
    problem = "a line of meaning names a field that no table has";
    return false;
  }

  out.clear();
  // The links are anchors that Markdown viewers derive from the headings, in small letters with
  // hyphens for blanks. Renaming a section's heading means changing its link here as well.
  out +=
      "# Author's reference\n\n"
      "Made by `kestool reference` from the player's own tables (the action-part interpreter's commands, the "
      "values the player compares fields with and the constants scripts see for them, the project writer and the "
      "layouts the project reader reads by); a test holds it to them.\n\n"
      "- [Action-part commands](#action-part-commands)\n"
      "- [Execution types](#execution-types)\n"
      "- [Fixed values](#fixed-values)\n"
      "- [How values are written](#how-values-are-written)\n"
      "- [Fields](#fields)\n"
      "- [Lua functions](#lua-functions)\n"
      "- [Tavro classes](#tavro-classes)\n\n";

  out +=
      "## Action-part commands\n\n"
      "An action (table Actions, tableId 7) lists its parts in `ActionActionParts`. A part (table ActionParts, "
      "tableId 8) names its command by number in `ActionPartCommand` and takes its arguments from its own fields: "
      "Link `ActionPartLink`, AltLink `ActionPartAltLink`, Int `ActionPartInt`, AltInt `ActionPartAltInt`, AltInt2 "
      "`ActionPartAltInt2`, Path `ActionPartPath`, String `ActionPartString`. A condition opens a block that EndIf "
      "(6) closes, with Else (5) between; with AltInt2 1 (except 160) it is an else-if, which continues the block "
      "before it. A number without a command here is run by a plugin.\n\n"
      "| number | command | condition | arguments |\n|---|---|---|---|\n";
  // A copy is sorted, so the order in which the lines are kept does not matter; the numbers are
  // known to be unique by now, which leaves one possible order.
  std::vector<TCommandDoc> docs = CommandDocs();
  std::sort(docs.begin(), docs.end(), [](const TCommandDoc& a, const TCommandDoc& b) { return a.id < b.id; });
  for (const TCommandDoc& doc : docs) {
    out += "| " + std::to_string(doc.id) + " | " + Cell(doc.name) + " | " +
           (IsConditionalActionPartCommand(doc.id) ? "yes" : "") + " | " + Cell(doc.arguments) + " |\n";
  }
  out += "\n";

  out +=
      "## Execution types\n\n"
      "An action's `ActionExecutionType` says what starts it: an event on the object, character or button whose "
      "actions list it, or nothing but a link to it. The constants are the names scripts see. An action of a type "
      "marked \"at once\" runs without the character walking to the object first; the others walk first (as "
      "`GameLeftClickBehaviour` and its kin allow). A type that no row gives never starts the action.\n\n"
      "| value | constant | at once | what starts it |\n|---|---|---|---|\n";
  std::vector<TValueDoc> types = ExecutionTypeDocs();
  std::sort(types.begin(), types.end(), [](const TValueDoc& a, const TValueDoc& b) { return a.value < b.value; });
  // Where there is a constant, its name decides whether the type is at once. A nameless type is
  // looked up by number, and a negative one is not looked up and counts as not at once.
  for (const TValueDoc& type : types) {
    // Without a name the player's own table says whether it waits for a walk.
    const bool atOnce =
        type.constant ? RunsAtOnce(type.constant) : type.value >= 0 && IsSearchEndingExecutionType(type.value);
    out += "| " + std::to_string(type.value) + " | " + Code(type.constant) + " | " + (atOnce ? "yes" : "") + " | " +
           Cell(type.meaning) + " |\n";
  }
  out += "\n";
  const std::vector<std::pair<int32_t, int32_t>> keys = BindableRuns();
  std::string pressed, released, controllerPressed, controllerReleased;
  for (const auto& run : keys) {
    // The first code of a run decides whether the whole run is listed under keys or under
    // controller buttons.
    const bool controller = run.first >= kKeyBindingControllerFirst;
    std::string& p = controller ? controllerPressed : pressed;
    std::string& r = controller ? controllerReleased : released;
    // Each run is written twice, as it stands for pressing and shifted by the release offset for
    // letting go. The separator is left out before the first run.
    p += (p.empty() ? "" : ", ") + RunText(run, 0);
    r += (r.empty() ? "" : ", ") + RunText(run, kKeyBindingReleaseOffset);
  }
  // The code of "m", the release offset and the first controller number are inserted from the
  // program's own values, so the text follows when a constant changes.
  out +=
      "### Key bindings\n\n"
      "An action that the game object's `GameActions` lists is a key binding: its `ActionExecutionType` is a key's "
      "code, the character code of a digit or a small letter (\"m\" is " +
      std::to_string(int('m')) +
      "), or a game controller button's. It runs while no text is shown, no cutscene runs and no dialog is shown "
      "(unless `GameExecuteActionsDuringDialog`). A binding that skips texts (its parts hold command 107, or 153 "
      "with Int 1) runs also while a text is shown, and in a cutscene too when `GameAlwaysAllowSkipText` is set.\n\n"
      "| `ActionExecutionType` | runs the action when |\n|---|---|\n"
      "| " +
      pressed + " | that key is pressed |\n| " + released + " | that key is released (its code + " +
      std::to_string(kKeyBindingReleaseOffset) + ") |\n| " + controllerPressed + " | controller button " +
      "(the number - " + std::to_string(kKeyBindingControllerFirst) + ") is pressed |\n| " + controllerReleased +
      " | that button is released |\n\n";

  out +=
      "## Fixed values\n\n"
      "Fields whose number is one of a fixed set, with the constant scripts see for each value (where they see "
      "one).\n\n";
  for (const TValueSetDoc& set : ValueSetDocs()) {
    std::string heading;
    // One set may serve several fields with the same values; they then share a heading, their
    // names separated by commas.
    for (int32_t field : set.fields) heading += (heading.empty() ? "`" : ", `") + std::string(GetXMLName(field)) + "`";
    out += "### " + heading + "\n\n";
    if (set.about && *set.about) out += std::string(set.about) + "\n\n";
    AddValueRows(out, set.values);
  }
  // Transparency is part of a sprite value and not a field with an id of its own, so it gets its
  // section here, outside the loop over the sets.
  out += "### `Transparency` of a sprite\n\nHow a picture's pixels let what lies behind show.\n\n";
  AddValueRows(out, TransparencyDocs());

  // The colour numbers follow from 0xBBGGRR: green is 0x00FF00, 255 * 256 = 65280, and blue is
  // 0xFF0000, 255 * 65536 = 16711680.
  out +=
      "## How values are written\n\n"
      "A field of kind bool, int, string, path or float is an attribute of the object's element:\n\n"
      "- bool: `T` or `F` (`ObjectIsItem=\"T\"`);\n"
      "- int: a decimal number of 32 bits (`ActionPartInt=\"40\"`); a colour is the decimal value of 0xBBGGRR, "
      "red in the low byte: white `16777215`, red `255`, green `65280`, blue `16711680`;\n"
      "- float: a decimal number with a point (`FontSize=\"20.000000\"`);\n"
      "- string: any text, with XML's `&amp;`, `&lt;`, `&gt;` and `&quot;`; a script's line break is `&lt;br/&gt;`;\n"
      "- path: a file named relative to the project's folder, with `/` or `\\` between folders "
      "(`FontTrueTypeFontPath=\"fonts/DejaVuSans.ttf\"`).\n\n"
      "Every other kind is an element of its own inside the object's element, named by the field; as the project "
      "writer writes them:\n\n";
  // The closing fence is appended straight after the example, so the example's text has to end
  // with a line break for the fence to stand on its own line.
  for (const TKindExample& example : kKindExamples) {
    const std::string table = example.table < 0 ? std::string("the game") : db.GetTablePluralName(example.table, false);
    out += "### " + std::string(KindName(example.kind)) + "\n\n`" + GetXMLName(example.field) + "` of " + table + ": " +
           example.note + ".\n\n```xml\n" + ExampleText(example) + "```\n\n";
  }

  out +=
      "## Fields\n\n"
      "A project's root `KestraluneAdventure` holds the game object's element `Game` and one element per table "
      "(its plural name, with `tableId`), which holds one element per object (with `name`, `id` and `order`). A "
      "field left out reads as -1, empty or false (a few start otherwise, as their lines say). A link list that holds "
      "children names the objects of its "
      "table that belong to this one (`parentLink=\"T\"`). Items are objects (table Objects) with "
      "`ObjectIsItem=\"T\"`. A field stored in savegames only is the game's state while it runs; the reader "
      "takes it from a project too, as its value when the game starts, unless the game gives it a start of its "
      "own (\"starts at\").\n\n";
  const std::vector<int32_t>& first = DocumentedTables();
  if (const TTypeGroup* game = db.GetGameTypeGroup()) {
    out += "### The game object (`Game`)\n\n";
    AddFields(out, db, *game, -1, meanings);
  }
  // The tables a first game needs come first, then the others by number.
  std::vector<int32_t> order;
  // The list holds -1 for the game object, which has just been written, so negative entries are
  // dropped here.
  for (int32_t index : first)
    if (index >= 0) order.push_back(index);
  for (int32_t i = 0; i < db.GetTableSlotCount(); ++i) {
    // Tables already placed are not added again, so each slot gets one turn in the loop below.
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  }
  for (int32_t index : order) {
    const TTable* table = db.TableAt(index);
    // These are the same conditions as in the check of meanings above, so a table written here has
    // had its fields checked.
    if (!table || table->IsSavegameOnly() || !table->GetTypeGroup()) continue;
    const char* element = GetXMLName(table->GetTypeGroup()->GetElementNameId());
    out += "### " + db.GetTablePluralName(index, false) + " (tableId " + std::to_string(index) + ", element `" +
           (element ? element : "") + "`)\n\n";
    AddFields(out, db, *table->GetTypeGroup(), index, meanings);
  }
  // Both functions add to `out`. If the first fails the second is not called, so `problem` keeps
  // the first one's reason.
  return MakeLuaFunctionsReference(out, problem) && MakeTavroClassesReference(out, problem);
}

// The order of the list is the order of the first table sections, and -1 stands for the game
// object. The vector is static, so the returned reference stays valid after the call.
const std::vector<int32_t>& DocumentedTables() {
  namespace t = schema::table;
  static const std::vector<int32_t> tables = {-1,         t::Scenes,     t::Objects, t::Characters, t::ActionParts,
                                              t::Dialogs, t::Interfaces, t::Fonts,   t::Sprites,    t::Loadings};
  return tables;
}
