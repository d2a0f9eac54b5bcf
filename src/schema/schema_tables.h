#pragma once
// Builds a database's layouts from the schema data: the 44 game tables with
// their type groups, and the fields of a table (or the game object) for a
// loaded data version. Callbacks are left to the caller.
#include <cstdint>

#include "objectmodel/database.h"
#include "objectmodel/type_group.h"
#include "schema/schema_data.h"

namespace schema {

// A type group with the table's element id, group id, mode and ranges.
TTypeGroup* NewTableTypeGroup(const TableDef& def, TFieldIdTable* owner);
// Registers the 44 tables in registration order. False when one was refused.
bool AddGameTables(TKestralune& db);
// Resets the layout and adds the table's fields in definition order.
void LayOutTableFields(TTypeGroup& group, const TableDef& def, int32_t loadedVersion);
// Lays out every registered game table for the loaded version.
void LayOutGameTables(TKestralune& db, int32_t loadedVersion);

}  // namespace schema
