/*
 * Turns text into object handles and objects back into text. ResolveObjectReference reads the
 * identity form itself and hands other text to ResolveObjectPath, which finds the starting object
 * and passes the rest to ResolveFieldPath. That function moves the handle along one link per step,
 * so a failure part way leaves it on an intermediate object, and its callers here clear it. Path
 * syntax errors are logged whatever `report` says; a name that is not found is logged only when it
 * is set.
 */
#include "objectmodel/object_path.h"

#include <cstdint>
#include <string>

#include "foundation/log.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"

namespace {

// A malformed path is an error; only the "can't find" lines are warnings.
void Fail(const char16_t* message) { KES_LOG(kLogError, u"%s", message); }

// One signed decimal as %d reads it (leading blanks, optional sign); false
// when there is none or it does not fit.
bool ScanInt(const TString& text, size_t& pos, int32_t& out) {
  while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
  // Blanks stay consumed even when the scan fails, but sign and digits advance `pos` only once the
  // number is accepted.
  size_t p = pos;
  bool negative = false;
  if (p < text.size() && (text[p] == u'-' || text[p] == u'+')) negative = text[p++] == u'-';
  int64_t value = 0;
  size_t digits = 0;
  while (p < text.size() && text[p] >= u'0' && text[p] <= u'9') {
    value = value * 10 + (text[p++] - u'0');
    // 2147483648 may pass here because it is valid after a minus sign; the range check below
    // refuses it without one. Stopping at the first larger value also keeps the 64-bit sum from
    // overflowing on long digit runs.
    if (value > int64_t(INT32_MAX) + 1) return false;
    ++digits;
  }
  if (!digits) return false;
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  out = int32_t(value);
  pos = p;
  return true;
}

}  // namespace

TString ObjectToText(const TKestraluneObject* object) {
  if (!object) return FormatObjectIdWide(TObjectId::None());
  if (object->IsFlagged()) return u"(-2,-2)";
  return FormatObjectIdWide(object->GetId());
}

TString ObjectRefToText(const TKesObjRef& handle) { return ObjectToText(handle.Get()); }

bool ResolveObjectReference(const TKestralune& db, const TString& text, TKesObjRef& handle, bool report) {
  if (text.empty()) return false;
  bool found = false;
  if (text.front() == u'(' && text.back() == u')') {
    int32_t table = -1, id = -1;
    size_t pos = 1;
    if (ScanInt(text, pos, table) && pos < text.size() && text[pos] == u',') {
      ++pos;
      if (!ScanInt(text, pos, id)) id = -1;
    }
    if (id == -1 && table == -1) return true;
    // The id is not compared for this table: (-1,7) gives the game object just as (-1,1) does.
    if (table == -1) {
      handle = db.GetGameObject();
      return true;
    }
    // The text has the table first, the constructor the object id first: "(3,12)" becomes
    // TObjectId(12, 3).
    found = db.FindObjectRef(TObjectId(id, table), handle, !report);
  } else {
    found = ResolveObjectPath(db, text, handle, report);
  }
  if (!found) handle.Clear();
  return found;
}

bool ResolveObjectPath(const TKestralune& db, const TString& text, TKesObjRef& handle, bool report) {
  // For Rooms[Hall].RoomThings[Lamp] `end` is 5 and the table name is "Rooms". Without a bracket
  // or dot `end` is npos and the whole text is the table name.
  size_t end = text.find_first_of(u"[.");
  TString table = text.substr(0, end);
  // Clears the handle on each failing exit; a null message means the reason was already reported
  // or deliberately kept quiet.
  auto fail = [&](const char16_t* message) {
    if (message) Fail(message);
    handle.Clear();
    return false;
  };
  if (table == u"Game") {
    if (end != TString::npos && text[end] == u'[') {
      return fail(u"Table \"Game\" must not be indexed. There is only one game-object.");
    }
    handle = db.GetGameObject();
    // The npos test must come first, since substr would throw on that position. "Game" alone is a
    // complete path.
    return end == TString::npos || ResolveFieldPath(db, text.substr(end), handle, report) || fail(nullptr);
  }
  int32_t index = db.GetTableIndexByPlural(table, true);
  if (index < 0) return fail(u"Path must start with a valid table-name.");
  if (end == TString::npos || text[end] != u'[') {
    return fail(u"Table is missing \"index\". You must give an object-name or a number in square-brackets.");
  }
  // The name ends at the first closing bracket, so it cannot contain one itself. In the example
  // `close` is 10, the name is "Hall", and ".RoomThings[Lamp]" is left for the field steps.
  size_t close = text.find(u']', end + 1);
  if (close == TString::npos) return fail(u"Missing closing bracket.");
  TString name = text.substr(end + 1, close - end - 1);
  if (!db.FindObjectByName(index, name, handle)) {
    if (report) KES_LOG(kLogWarning, u"Can't find object \"%s\" in table \"%s\".", name.c_str(), table.c_str());
    return fail(nullptr);
  }
  return ResolveFieldPath(db, text.substr(close + 1), handle, report) || fail(nullptr);
}

// Each pass consumes one field step and replaces the handle with the object it leads to. Empty
// text succeeds at once and keeps the starting object.
bool ResolveFieldPath(const TKestralune& db, const TString& rest, TKesObjRef& handle, bool report) {
  size_t pos = 0;
  while (pos < rest.size()) {
    if (rest[pos] != u'.') {
      Fail(u"Expecting '.' before next field-name in path.");
      return false;
    }
    ++pos;
    size_t end = rest.find_first_of(u"[.", pos);
    if (end == TString::npos) end = rest.size();
    std::string name;
    for (size_t i = pos; i < end; ++i) name += char(rest[i] & 0xFF);
    // The prefix of the script field constants: KSceneObjects.
    if (name.size() >= 2 && name[0] == 'K' && name[1] >= 'A' && name[1] <= 'Z') name.erase(0, 1);
    pos = end;
    // Checked before a step rather than after one, so a path may end on an empty link and succeed
    // with a null handle; only going on from there is an error.
    if (!handle) {
      Fail(u"Path leads through an empty link.");
      return false;
    }
    const int32_t tableIndex = handle.GetId().GetTableIndex();
    const TTypeGroup* group = tableIndex < 0 ? db.GetGameTypeGroup() : db.GetTableTypeGroup(tableIndex);
    int32_t fieldId = -1;
    if (group) {
      // The game object's singular name is "Game": Game.FirstScene names GameFirstScene.
      std::string singular = db.GetTableSingularName(tableIndex, false);
      int32_t prefixed = FindXMLNameId((singular + name).c_str());
      // The prefixed name wins only when this object's type has such a field. Otherwise the name
      // is looked up as written, so full field names work too.
      fieldId = prefixed != -1 && group->GetFieldKind(prefixed, false) != -1 ? prefixed : FindXMLNameId(name.c_str());
    }
    const TFieldDescriptor* field = group && fieldId != -1 ? group->FindField(fieldId) : nullptr;
    TString wideName = WideFromUtf8(name.c_str());
    if (!field) {
      KES_LOG(kLogError, u"Unknown data-field \"%s\".", wideName.c_str());
      return false;
    }
    const int32_t kind = group->GetFieldKind(fieldId, false);
    const bool indexed = pos < rest.size() && rest[pos] == u'[';
    if (kind == kFieldLink) {
      if (indexed) {
        KES_LOG(kLogError, u"Field \"%s\" must not be indexed.", wideName.c_str());
        return false;
      }
      // The temporary already holds the target when the assignment releases the object it was
      // reached through.
      handle = handle.GetLink(fieldId);
    } else if (kind == kFieldLinkList) {
      if (!indexed) {
        Fail(u"Field is missing \"index\". You must give an object-name or a number in square-brackets.");
        return false;
      }
      size_t close = rest.find(u']', pos + 1);
      if (close == TString::npos) {
        Fail(u"Missing closing bracket.");
        return false;
      }
      TString index = rest.substr(pos + 1, close - pos - 1);
      TKesObjRef next;
      if (!handle.FindLinkedByName(index, fieldId, next)) {
        if (report) KES_LOG(kLogWarning, u"Can't find object \"%s\" in field \"%s\".", index.c_str(), wideName.c_str());
        return false;
      }
      handle = next;
      // Continues behind the bracket: for ".RoomThings[Lamp]" `close` is 16 and `pos` becomes 17,
      // the text's length, which ends the loop.
      pos = close + 1;
    } else {
      KES_LOG(kLogError, u"Field \"%s\" is not a link-field.", wideName.c_str());
      return false;
    }
  }
  return true;
}
