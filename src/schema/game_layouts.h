#pragma once
// The game's data model applied to the object model: the game XML names in
// the name registry, and the type groups of the game object and the 44 tables
// built and laid out from the schema data.
#include <cstdint>

#include "objectmodel/type_group.h"

class TKestralune;

namespace schema {

// Registers the generic names and then the game's names for ids 100..905,
// once per process; later calls do nothing. False when the registry refused
// a name (another list got there first), which leaves the ids unusable.
bool RegisterGameXMLNames();

// Builds the type group of a table (-1: the game object) with its element
// name id, group id, range mode and both version ranges. False for an index
// outside -1..43.
bool ConstructGameTypeGroup(TTypeGroup& group, int32_t tableIndex, TFieldIdTable* owner);

// Resets the type group to the two versions and adds the table's fields in
// definition order. Returns the number of fields the layout kept, -1 for an
// index outside -1..43. Callbacks are left to the caller.
int32_t DefineGameFields(TTypeGroup& group, int32_t tableIndex, int32_t loadedVersion, int32_t programVersion);

// Registers the 44 game tables on a database in registration order, each
// with its constructed (still empty) type group, names, active-object field
// and flag, and the game's file layout (root and game elements, the table of
// the first load phase, the table order of "ordered" mode). False when the
// database refused a table.
bool RegisterGameTables(TKestralune& db);

}  // namespace schema
