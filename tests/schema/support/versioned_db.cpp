/*
 * Lays out a game database straight from the schema's table definitions for a chosen data version.
 * The constructor makes one type group and one table per definition, and SetDataVersion then fills
 * those groups with fields. All groups are constructed on the database's one field id table, which
 * is reset before the first of them is defined.
 */
#include "schema/support/versioned_db.h"

#include "schema/game_upgrade.h"
#include "schema/schema_data.h"

namespace upgradetest {
namespace {
// Adds every field of the definition whatever the version is: the version goes only to Reset, and
// each field carries its own project and savegame ranges.
void Define(TTypeGroup& group, const schema::TableDef& def, int32_t version) {
  group.Reset(version, schema::kProgramDataVersion);
  for (const schema::FieldDef& f : def.fields) {
    group.AddField(TFieldDescriptor::ConstructFull(f.id, f.kind, f.mode, f.project.from, f.project.to, f.savegame.from,
                                                   f.savegame.to, f.linkTable));
  }
}
void Construct(TTypeGroup& group, const schema::TableDef& def, TFieldIdTable* owner) {
  group.Construct(owner, def.elementId, def.groupId, def.mode, def.project.from, def.project.to, def.savegame.from,
                  def.savegame.to);
}
// Widens byte by byte, which is right only for ASCII names.
TString Wide(std::string_view s) { return TString(s.begin(), s.end()); }
}  // namespace

TGameDb::TGameDb(int32_t version) : TKestralune(new TTypeGroup(), schema::kProgramDataVersion) {
  Construct(*GetGameTypeGroup(), schema::GameObjectDef(), &GetFieldIdTable());
  Reserve(static_cast<int32_t>(schema::GameTableDefs().size()));
  for (const schema::TableDef& def : schema::GameTableDefs()) {
    auto* group = new TTypeGroup();
    Construct(*group, def, &GetFieldIdTable());
    AddTable(def.descriptionId, def.index, Wide(def.enumName), Wide(def.singular), Wide(def.plural), group,
             def.activeObjectField, def.flag != 0);
  }
  SetDataVersion(version);
  ResetDatabase();
}

void TGameDb::SetDataVersion(int32_t version) {
  GetFieldIdTable().Reset(906);
  Define(*GetGameTypeGroup(), schema::GameObjectDef(), version);
  for (const schema::TableDef& def : schema::GameTableDefs()) {
    TTable* table = TableAt(def.index);
    if (table) Define(*table->GetTypeGroup(), def, version);
  }
  SetDataVersionField(version);
}

}  // namespace upgradetest
