#pragma once
// Walks over a table's objects for the upgrade steps. Each walk takes a copy
// of the handle list first, so a step may create or delete objects on the way.
#include <cstdint>

#include "objectmodel/database.h"
#include "objectmodel/object_ref.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace schema::upgrade {

inline TKesObjRefList Objects(const TKestralune& db, int32_t table) {
  TKesObjRefList list;
  db.GetTableObjects(table, list, false);
  return list;
}

template <class Fn>
void ForEach(const TKestralune& db, int32_t table, Fn&& fn) {
  TKesObjRefList list = Objects(db, table);
  for (TKesObjRef& o : list) fn(o);
}

// The command is read once per part, before the step changes it, so a part
// renumbered by a step is never matched again by the same step.
template <class Fn>
void ForEachCommand(const TKestralune& db, Fn&& fn) {
  ForEach(db, table::ActionParts, [&](TKesObjRef& part) { fn(part, part.GetInt(id::ActionPartCommand)); });
}

}  // namespace schema::upgrade
