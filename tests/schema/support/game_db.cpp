#include "schema/support/game_db.h"

#include "foundation/log.h"
#include "objectmodel/field_value.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/schema_tables.h"

namespace gametest {

TGameDb::TGameDb()
    : TKestralune(schema::NewTableTypeGroup(schema::GameObjectDef(), nullptr), schema::kProgramDataVersion) {
  GetFieldIdTable().Reset(schema::kFieldIdTableSize + 1);
  GetGameTypeGroup()->Construct(&GetFieldIdTable(), schema::GameObjectDef().elementId, -1, 2, -1, -1, -1, -1);
  schema::AddGameTables(*this);
  SetDataVersion(schema::kProgramDataVersion);
  ResetDatabase();
}

void TGameDb::SetDataVersion(int32_t version) {
  GetFieldIdTable().Reset(schema::kFieldIdTableSize + 1);
  schema::LayOutTableFields(*GetGameTypeGroup(), schema::GameObjectDef(), version);
  schema::LayOutGameTables(*this, version);
  SetDataVersionField(version);
}

TKesObjRef TGameDb::Make(int32_t table, const char16_t* name, const TKesObjRef& parent, int32_t field) {
  TKesObjRef o = CreateObject(table, parent.IsNull() ? GetGameObject() : parent, field, false);
  if (name) o.SetName(TString(name));
  return o;
}

TKesObjRef MakeText(TGameDb& db, const TKesObjRef& parent, int32_t field, const char* text) {
  TKesObjRef t = db.CreateObject(schema::table::Texts, parent, field, false);
  TTextList entries(1);
  entries[0].text = TCompactString(text);
  entries[0].language = 0;
  t.SetTexts(schema::id::TextTextLanguages, entries, 2);
  return t;
}

TLogLines::TLogLines() {
  SetLogHook([this](int32_t, const std::string& line) { lines.push_back(line); });
}
TLogLines::~TLogLines() { SetLogHook(nullptr); }

}  // namespace gametest
