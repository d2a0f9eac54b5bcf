/*
 * Keeps the index in a function-local static and empties it on request.
 */
#include "tavro/compiler/var_node_index.h"

TVarNodeIndex& VarNodeIndex() {
  static TVarNodeIndex index;
  return index;
}

void ClearVarNodeIndex() { VarNodeIndex().Clear(); }
