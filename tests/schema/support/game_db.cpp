/*
 * Builds a game database whose tables are laid out by the schema, and makes objects in it for
 * tests. The constructor registers the tables before it calls SetDataVersion, because that call
 * defines fields only for the tables it finds. SetDataVersion can be called again to lay the same
 * type groups out for another version.
 */
#include "schema/support/game_db.h"

#include "objectmodel/field_value.h"
#include "objectmodel/table.h"
#include "schema/game_ids.h"
#include "schema/game_layouts.h"
#include "schema/schema_data.h"

namespace gametest {

TGameDb::TGameDb() : TKestralune(new TTypeGroup(), schema::kProgramDataVersion) {
  schema::ConstructGameTypeGroup(*GetGameTypeGroup(), schema::table::Game, &GetFieldIdTable());
  schema::RegisterGameTables(*this);
  SetDataVersion(schema::kProgramDataVersion);
  ResetDatabase();
}

void TGameDb::SetDataVersion(int32_t version) {
  GetFieldIdTable().Reset(schema::kFieldIdTableSize);
  schema::DefineGameFields(*GetGameTypeGroup(), schema::table::Game, version, schema::kProgramDataVersion);
  for (int8_t index : schema::TableRegistrationOrder()) {
    // An index in the registration order may have no table yet; it is passed over.
    if (TTable* table = TableAt(index))
      schema::DefineGameFields(*table->GetTypeGroup(), index, version, schema::kProgramDataVersion);
  }
  SetDataVersionField(version);
}

TKesObjRef TGameDb::Make(int32_t table, const char16_t* name, const TKesObjRef& parent, int32_t field) {
  TKesObjRef o = CreateObject(table, parent.IsNull() ? GetGameObject() : parent, field, false);
  // With a null name the object keeps the one CreateObject gave it.
  if (name) o.SetName(TString(name));
  return o;
}

TKesObjRef MakeText(TGameDb& db, const TKesObjRef& parent, int32_t field, const char* text) {
  TKesObjRef t = db.CreateObject(schema::table::Texts, parent, field, false);
  TTextList entries(1);
  entries[0].text = TCompactString(text);
  entries[0].language = 0;
  t.SetTexts(schema::id::TextTextLanguages, entries, kSetSilent);
  return t;
}

}  // namespace gametest
