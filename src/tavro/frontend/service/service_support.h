#pragma once
// What the analysis and the compile entry share.
#include <vector>

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/script_loading.h"

// Enters the result's classes into ctx.runClasses and its enums into
// ctx.enums. A second definition of a name is an error at it; the earlier
// one is deleted and leaves the result, so nothing is lost track of. Returns
// the classes in the table's order.
std::vector<ClassDef*> RegisterRunDefinitions(CompileResult& result, CheckContext& ctx);
