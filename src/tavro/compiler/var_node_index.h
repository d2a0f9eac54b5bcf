#pragma once
// The variable-reference index: for each variable reference the checker
// resolves, the VarNode that stands at its source position, keyed by the
// first token of the node's span, so that the language service finds the
// reference under a token. A later check at the same position replaces the
// entry; trees read from game data carry no spans, so all of theirs share the
// key -1. The player only fills it (VarNode's check); the nodes are not owned.
#include <cstdint>

#include "tavro/containers/dictionary.h"

class VarNode;

using TVarNodeIndex = Dictionary<int32_t, VarNode*>;

// The one process-wide index, created on first use and freed at exit.
TVarNodeIndex& VarNodeIndex();

// Drops every entry. Unloading the scripts calls it before their nodes are
// freed, so the index never points at a freed node.
void ClearVarNodeIndex();
