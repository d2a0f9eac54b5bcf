/*
 * Turns the constant table definitions into the tables of a live database. AddGameTables registers
 * the tables with their type groups, and LayOutGameTables then fills each group with its fields
 * for a loaded data version, so it needs the tables to exist and skips those that do not.
 */
#include "schema/schema_tables.h"

#include "foundation/text_convert.h"
#include "objectmodel/table.h"

namespace schema {

namespace {
// Widens byte by byte, which is right for ASCII names but does not decode UTF-8. The cast through
// unsigned char stops sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
TString Wide(std::string_view text) {
  TString out;
  for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

TTypeGroup* NewTableTypeGroup(const TableDef& def, TFieldIdTable* owner) {
  auto* group = new TTypeGroup();
  group->Construct(owner, def.elementId, def.groupId, def.mode, def.project.from, def.project.to,
                   def.savegame.from, def.savegame.to);
  return group;
}

bool AddGameTables(TKestralune& db) {
  if (db.GetFieldIdTable().Size() < kFieldIdTableSize + 1) db.GetFieldIdTable().Reset(kFieldIdTableSize + 1);
  db.Reserve(kGameTableCount);
  bool ok = true;
  for (int8_t index : TableRegistrationOrder()) {
    const TableDef* def = FindTableDef(index);
    if (!def) return false;
    // AddTable stands left of && ok, so it still runs after an earlier table failed, and one
    // failure makes the final result false.
    ok = db.AddTable(def->descriptionId, def->index, Wide(def->enumName), Wide(def->singular), Wide(def->plural),
                     NewTableTypeGroup(*def, &db.GetFieldIdTable()), def->activeObjectField, def->flag != 0) &&
         ok;
  }
  return ok;
}

void LayOutTableFields(TTypeGroup& group, const TableDef& def, int32_t loadedVersion) {
  group.Reset(loadedVersion, kProgramDataVersion);
  for (const FieldDef& f : def.fields) {
    group.AddField(TFieldDescriptor::ConstructFull(f.id, f.kind, f.mode, f.project.from, f.project.to,
                                                   f.savegame.from, f.savegame.to, f.linkTable));
  }
}

void LayOutGameTables(TKestralune& db, int32_t loadedVersion) {
  for (int8_t index : TableRegistrationOrder()) {
    const TableDef* def = FindTableDef(index);
    TTable* table = db.TableAt(index);
    if (def && table) LayOutTableFields(*table->GetTypeGroup(), *def, loadedVersion);
  }
}

}  // namespace schema
