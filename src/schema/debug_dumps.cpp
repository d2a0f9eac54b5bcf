/*
 * Turns database objects into readable text. The dump functions append one listing per table to
 * the caller's lines, sorted by name, or a single line when the table is empty. Action parts get
 * their text from a shared list of command names, which has to be filled through
 * AddActionPartCommandName before ActionPartToText can show a command. RenumberActionParts works
 * on names that already exist and rewrites only their number and indentation.
 */
#include "schema/debug_dumps.h"

#include <algorithm>

#include "foundation/io/paths.h"
#include "foundation/text/format.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

using namespace schema::id;

namespace {

// The position in this list is the command id, so the order of registration matters. The
// function-local static is built on first use, which makes it usable from other files' static
// initialisers too.
std::vector<TCompactString>& CommandNames() {
  static std::vector<TCompactString> names;
  return names;
}

// The stable sort leaves objects with equal names in the order in which the table returned them.
TKesObjRefList ByName(const TKestralune& db, int32_t table) {
  TKesObjRefList list;
  db.GetTableObjects(table, list, false);
  std::stable_sort(list.begin(), list.end(),
                   [](const TKesObjRef& a, const TKesObjRef& b) { return a.GetName().Compare(b.GetName()) < 0; });
  return list;
}

TString NameOf(const TKesObjRef& o) { return o.GetName().ToWide(); }
int32_t IdOf(const TKesObjRef& o) { return o.IsNull() ? -1 : o.GetId().GetObjectId(); }
const char16_t* TrueFalse(bool v) { return v ? u"True" : u"False"; }

}  // namespace

void DumpScenes(std::vector<TString>& lines, const TKestralune& db) {
  const TKesObjRefList scenes = ByName(db, schema::table::Scenes);
  if (scenes.empty()) {
    lines.emplace_back(u"This Game Has No Scenes");
    return;
  }
  lines.emplace_back(u"All Scenes:");
  for (const TKesObjRef& s : scenes) {
    lines.push_back(FormatWide(u"Scene: \"%s\" (Id: %d), %s, Brightness: %d%%", NameOf(s).c_str(), IdOf(s),
                               s.GetBool(SceneIsMenu) ? u"Menu" : u"Playable Scene", s.GetInt(SceneBrightness)));
    lines.push_back(FormatWide(u"Background Music: %s, Volume: %d, Balance: %d",
                               GetFullPath(s.GetPath(SceneBackgroundMusic)).c_str(), s.GetInt(SceneMusicVolume),
                               s.GetInt(SceneMusicBalance)));
    lines.emplace_back();
  }
}

void DumpCharacters(std::vector<TString>& lines, const TKestralune& db) {
  const TKesObjRefList characters = ByName(db, schema::table::Characters);
  if (characters.empty()) {
    lines.emplace_back(u"This Game Has No Characters");
    return;
  }
  lines.emplace_back(u"All Characters:");
  for (const TKesObjRef& c : characters) {
    const TKesObjRef scene = c.GetLink(CharacterScene);
    // The string returned by NameOf lives until the end of this whole statement, so its c_str()
    // stays valid while FormatWide reads it. Without a scene the line shows an empty name and id
    // -1.
    lines.push_back(FormatWide(u"Character: \"%s\" (Id: %d), Current Scene: \"%s\" (Id: %d)", NameOf(c).c_str(),
                               IdOf(c), scene.IsEmpty() ? u"" : NameOf(scene).c_str(),
                               scene.IsEmpty() ? -1 : IdOf(scene)));
    lines.push_back(FormatWide(u"Active: %s, Visibility: %d%%", TrueFalse(c.GetBool(CharacterActive)),
                               c.GetInt(CharacterVisibility)));
    lines.emplace_back();
  }
}

void DumpConditions(std::vector<TString>& lines, const TKestralune& db) {
  const TKesObjRefList conditions = ByName(db, schema::table::Conditions);
  if (conditions.empty()) {
    lines.emplace_back(u"This Game Has No Conditions");
    return;
  }
  lines.emplace_back(u"All Conditions:");
  for (const TKesObjRef& c : conditions) {
    lines.push_back(FormatWide(u"Condition: \"%s\" (Id: %d), Value: %s", NameOf(c).c_str(), IdOf(c),
                               TrueFalse(c.GetBool(ConditionValue))));
  }
}

void DumpValues(std::vector<TString>& lines, const TKestralune& db) {
  const TKesObjRefList values = ByName(db, schema::table::Values);
  if (values.empty()) {
    lines.emplace_back(u"This Game Has No Values");
    return;
  }
  lines.emplace_back(u"All Values:");
  for (const TKesObjRef& v : values) {
    lines.push_back(FormatWide(u"Value: \"%s\" (Id: %d), Value: %d", NameOf(v).c_str(), IdOf(v), v.GetInt(ValueInt)));
  }
}

// ---- action parts --------------------------------------------------------------------

void AddActionPartCommandName(bool keep, const TCompactString& name) {
  if (!keep) CommandNames().clear();
  CommandNames().push_back(name);
}

TString ActionPartToText(const TKesObjRef& part) {
  if (part.IsEmpty()) return TString();
  TString text;
  const int32_t command = part.GetInt(ActionPartCommand);
  const auto& names = CommandNames();
  // Checking for a negative command first matters, because the cast to size_t would turn it into a
  // huge index.
  if (command >= 0 && static_cast<size_t>(command) < names.size()) text = names[static_cast<size_t>(command)].ToWide();
  for (int32_t field : {static_cast<int32_t>(ActionPartLink), static_cast<int32_t>(ActionPartAltLink)}) {
    const TKesObjRef linked = part.GetLink(field);
    if (!linked.IsEmpty()) text += u" '" + NameOf(linked) + u"'";
  }
  const TString path = part.GetPath(ActionPartPath);
  if (!path.empty()) text += u" '" + GetFullName(path) + u"'";
  return text;
}

void TActionPartRef::NameFromText() {
  if (IsEmpty()) return;
  SetName(ActionPartToText(*this));
}

// The quotes stay when no link is set: "Show" and "now" give "Show 'Door' now" with a link to
// Door, and "Show '' now" without one.
TString TActionPartRef::LinkText(const TString& before, const TString& after) const {
  TString text = before + u" '";
  const TKesObjRef linked = GetLink(ActionPartLink);
  if (!linked.IsEmpty()) text += NameOf(linked);
  return text + u"' " + after;
}

TString TActionPartRef::PathText(const TString& before) const {
  return before + u" '" + GetFullName(GetPath(ActionPartPath)) + u"'";
}

// Walks the parts in order while `depth` counts the open conditional blocks, each worth two
// spaces. Commands 69, 24, 5, 24, 6 get levels 0, 1, 0, 1, 1, and the part after them is back at
// 0. With `numbered` false only the indentation is written.
void TActionRef::RenumberActionParts(bool numbered) const {
  if (IsEmpty()) return;
  TKesObjRefList parts;
  GetLinks(ActionActionParts, parts, true);
  int32_t depth = 0;
  int32_t k = 1;
  for (TKesObjRef& part : parts) {
    TString name = numbered ? FormatWide(u"%2d ", k) : TString();
    const int32_t command = part.GetInt(ActionPartCommand);
    // Command 5 stands one level further out than the parts around it but leaves `depth` as it is.
    // The lower bound of 0 covers a 5 outside any block, where -1 cast to size_t would ask for an
    // enormous indentation.
    const int32_t levels = std::max(0, command == 5 ? depth - 1 : depth);
    name.append(static_cast<size_t>(levels) * 2, u' ');
    const TString old = NameOf(part);
    // Leading spaces and digits are taken to be the prefix of an earlier run and dropped, so " 3
    // Wait" becomes "Wait" before the new prefix goes on. A name made of nothing else is kept
    // whole.
    size_t skip = 0;
    while (skip < old.size() && (old[skip] == u' ' || (old[skip] >= u'0' && old[skip] <= u'9'))) ++skip;
    name += skip < old.size() ? TString(old.substr(skip)) : old;
    part.SetName(name);
    // Depth changes after the part has been named: the opening part stays outside its block, and
    // the closing command 6 is still indented with the contents. A 6 without an open block is
    // ignored.
    if (IsConditionalActionPartCommand(command)) {
      ++depth;
    } else if (command == 6 && depth > 0) {
      --depth;
    }
    ++k;
  }
}

// These commands open a block that RenumberActionParts indents until the matching command 6. A
// command missing here leaves its contents unindented, and its 6 then closes an outer block too
// early.
bool IsConditionalActionPartCommand(int32_t command) {
  switch (command) {
    case 69:
    case 79:
    case 84:
    case 92:
    case 95:
    case 103:
    case 122:
    case 123:
    case 140:
    case 160:
    case 161:
    case 163:
      return true;
    default:
      return false;
  }
}

bool IsMarkedActionPartCommand(int32_t command) {
  return command == 24 || command == 59 || command == 72 || command == 166;
}
