/*
 * Defines the enumerators' shared failure text; the header's extern gives it external linkage.
 */
#include "tavro/containers/script_map.h"

const char kMapChangedDuringWalk[] = "map changed during its walk";
