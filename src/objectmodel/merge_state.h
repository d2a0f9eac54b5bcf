#pragma once
// State of a merge of two databases of one project (this side and the other
// side) that the caller keeps between steps, and the identity maps used when
// the siblings of merged objects are put back in order.
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "objectmodel/data_group.h"
#include "objectmodel/object_id.h"
#include "objectmodel/object_ref.h"

struct TMergeState {
  // -1 before the first step and after the merge finished; else the table
  // index of the last conflict.
  int32_t Cursor = -1;
  // Position of the last conflict's object in the other side's table; -1 for
  // the game object and at the end of a table.
  int32_t Position = -1;
  // The conflicting objects of this side and of the other side; Mine is null
  // when the step reported no conflict.
  TKesObjRef Mine;
  TKesObjRef Theirs;
  // Field differences of the conflict, the name left out.
  std::vector<TFieldDifference> Differences;
  // The other side's revision of the object is not below this side's.
  bool TheirsNewer = false;

  bool HasConflict() const { return !Mine.IsNull(); }
};

// Identities as map keys: table index first, so the game object sorts first.
inline int64_t MergeKey(const TObjectId& id) {
  return (static_cast<int64_t>(id.GetTableIndex()) << 32) | static_cast<uint32_t>(id.GetObjectId());
}

// Identity on one side to identity on the other.
using TMergeIdMap = std::unordered_map<int64_t, TObjectId>;
// Objects of this side noted for order fix-up, in identity order.
using TMergeNoted = std::map<int64_t, TKesObjRef>;
