#include "objectmodel/project_tools.h"

#include <cstdio>

#include "foundation/text_convert.h"
#include "objectmodel/data_group.h"
#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"

namespace {

class TNameResolver : public TLinkNameResolver {
 public:
  explicit TNameResolver(const TKestralune& db) : db_(db) {}
  bool GetObjectName(const TObjectId& target, TString& name) const override {
    const TKestraluneObject* object = db_.FindObject(target);
    if (!object || !object->IsUsable()) return false;
    name = object->GetName().ToWide();
    return true;
  }

 private:
  const TKestralune& db_;
};

// One value per line: line breaks are shown, not written.
std::string OneLine(const TString& text) {
  std::string s = WideToUtf8(text);
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

bool ParseId(const std::string& text, int32_t& out) {
  if (text.empty() || text.size() > 9) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  int32_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  out = text[0] == '-' ? -v : v;
  return true;
}

// -1 for the game object, -2 when there is no such table.
int32_t FindTable(const TKestralune& db, const std::string& name) {
  int32_t index = 0;
  if (ParseId(name, index)) return index == -1 || db.TableAt(index) ? index : -2;
  const TString wide = WideFromUtf8(name.c_str());
  for (int32_t found : {db.GetTableIndexByPlural(wide, false), db.GetTableIndexBySingular(wide, false),
                        db.GetTableIndexByEnumName(wide, false)}) {
    if (found != -2) return found;
  }
  return -2;
}

std::string FieldName(int32_t fieldId) {
  const char* name = GetXMLName(fieldId);
  if (name && *name) return name;
  return "T" + std::to_string(fieldId);
}

void DumpObject(const TKestralune& db, const TKestraluneObject& object, std::string& out) {
  out += "id " + std::to_string(object.GetId().GetObjectId()) + "\n";
  out += "name " + OneLine(object.GetName().ToWide()) + "\n";
  out += "order " + std::to_string(object.GetOrder()) + "\n";
  out += "parent " + FormatObjectId(object.GetParentId()) + "\n";
  out += "revision " + std::to_string(object.GetRevision()) + "\n";
  const TNameResolver names(db);
  const TDataGroup* group = object.GetDataGroup();
  for (const TFieldDescriptor& d : object.GetTypeGroup()->Fields()) {
    if (d.IsLegacy()) continue;
    const void* slot = group->GetSlot(d);
    if (!slot) continue;
    out += FieldName(d.GetFieldId()) + " " + OneLine(ValueToText(d.GetKind(), slot, &names)) + "\n";
  }
}

}  // namespace

bool DumpDatabase(const TKestralune& db, std::string& out, const std::string& table, const std::string& object,
                  std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  if (table.empty()) {
    out += "-1 Game " + std::to_string(db.GameObject() ? 1 : 0) + "\n";
    for (int32_t i = 0; i < db.GetTableSlotCount(); ++i) {
      if (!db.TableAt(i)) continue;
      out += std::to_string(i) + " " + db.GetTablePluralName(i, false) + " " + std::to_string(db.GetObjectCount(i)) +
             "\n";
    }
    return true;
  }
  const int32_t index = FindTable(db, table);
  if (index == -2) return fail("no table '" + table + "'");

  TKesObjRefList objects;
  if (index == -1) {
    if (db.GameObject()) objects.PushBackObject(db.GameObject());
  } else {
    db.GetTableObjects(index, objects, false);
  }
  if (object.empty()) {
    for (const TKesObjRef& h : objects) {
      out += std::to_string(h.GetId().GetObjectId()) + " " + std::to_string(h.GetOrder()) + " " +
             FormatObjectId(h->GetParentId()) + " " + OneLine(h->GetName().ToWide()) + "\n";
    }
    return true;
  }
  int32_t id = 0;
  const bool byId = ParseId(object, id);
  const TCompactString name(WideFromUtf8(object.c_str()));
  for (const TKesObjRef& h : objects) {
    if (h.IsEmpty()) continue;
    if (byId ? h.GetId().GetObjectId() == id : h->GetName().Compare(name) == 0) {
      DumpObject(db, *h.Get(), out);
      return true;
    }
  }
  return fail("table '" + table + "' has no object '" + object + "'");
}
