#include "schema/game_layouts.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "foundation/log.h"
#include "foundation/text/tstring.h"
#include "objectmodel/database.h"
#include "objectmodel/xml_names.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace schema {

bool RegisterGameXMLNames() {
  static const bool registered = [] {
    try {
      RegisterGenericXMLNames();
      int32_t id = kFirstGameXmlId;
      bool ok = XMLNameCount() == kFirstGameXmlId - 1;
      for (std::string_view name : GameXmlNames()) {
        // Names are plain ASCII words.
        TString word(name.begin(), name.end());
        ok = AddXMLName(word, id++) && ok;
      }
      return ok;
    } catch (const std::exception& e) {
      // Out of memory half way: the name table now gives ids that no game
      // file uses, so nothing could be read or saved correctly. The program
      // cannot go on and ends here.
      KES_LOG(kLogError, u"TKestraluneGame: Problem with Creating the XML Names ");
      KES_LOG(kLogError, u"%s", e.what());
      std::exit(-1);
    }
  }();
  return registered;
}

bool ConstructGameTypeGroup(TTypeGroup& group, int32_t tableIndex, TFieldIdTable* owner) {
  const TableDef* def = FindTableDef(tableIndex);
  if (!def) return false;
  group.Construct(owner, def->elementId, def->groupId, def->mode, def->project.from, def->project.to,
                  def->savegame.from, def->savegame.to);
  return true;
}

int32_t DefineGameFields(TTypeGroup& group, int32_t tableIndex, int32_t loadedVersion, int32_t programVersion) {
  const TableDef* def = FindTableDef(tableIndex);
  if (!def) return -1;
  group.Reset(loadedVersion, programVersion);
  int32_t kept = 0;
  for (const FieldDef& f : def->fields) {
    const TFieldDescriptor d = TFieldDescriptor::ConstructFull(f.id, f.kind, f.mode, f.project.from, f.project.to,
                                                               f.savegame.from, f.savegame.to, f.linkTable);
    if (group.AddField(d)) ++kept;
  }
  return kept;
}

bool RegisterGameTables(TKestralune& db) {
  // Names are plain ASCII words.
  auto wide = [](std::string_view text) { return TString(text.begin(), text.end()); };
  TKestralune::TFileLayout files;
  files.projectRootId = id::KestraluneAdventure;
  files.gameElementId = id::Game;
  files.firstPhaseTable = table::Loadings;
  // Table indices in the order of "ordered" mode; -1 holds the game object's place.
  files.tableOrder = {3,  16, -1, 0,  25, 1,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 31, 14,
                      15, 17, 18, 19, 20, 21, 34, 22, 23, 24, 26, 35, 27, 28, 29, 30, 32, 33};
  db.SetFileLayout(std::move(files));
  db.Reserve(kGameTableCount);
  bool ok = true;
  for (int8_t index : TableRegistrationOrder()) {
    const TableDef* def = FindTableDef(index);
    if (!def) return false;
    auto* group = new TTypeGroup();
    ConstructGameTypeGroup(*group, index, &db.GetFieldIdTable());
    ok = db.AddTable(def->descriptionId, index, wide(def->enumName), wide(def->singular), wide(def->plural), group,
                     def->activeObjectField, def->flag != 0) &&
         ok;
  }
  return ok;
}

}  // namespace schema
