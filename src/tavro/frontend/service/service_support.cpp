/*
 * Enters the classes and enums of one compile result into the context's name tables, where the
 * last definition of a name wins.
 */
#include "tavro/frontend/service/service_support.h"

#include <algorithm>

#include "tavro/compiler/declaration_nodes.h"

std::vector<ClassDef*> RegisterRunDefinitions(CompileResult& result, CheckContext& ctx) {
  std::vector<ClassDef*> dropped;
  for (ClassDef* c : result.classes) {
    ClassDef*& slot = ctx.runClasses.GetOrInsert(c->name);
    if (slot != nullptr) {
      ctx.Error(c, FormatCompileMessage("class %s is declared more than once", c->name));
      // Of A1, A2 and A3 with one name, A1 and A2 are dropped and A3 stays. The erasing waits,
      // since it would break this loop's iterators.
      dropped.push_back(slot);
    }
    slot = c;
  }
  for (ClassDef* c : dropped) {
    // An occupied slot must point to a class of this result, or the find has nothing to erase.
    result.classes.erase(std::find(result.classes.begin(), result.classes.end(), c));
    delete c;
  }
  std::vector<EnumDef*> droppedEnums;
  for (EnumDef* e : result.enums) {
    EnumDef*& slot = ctx.enums.GetOrInsert(e->name);
    if (slot != nullptr) {
      ctx.errors.push_back({FormatCompileMessage("enum %s is declared more than once", e->name), kCompileError,
                            TokenSpan()});
      droppedEnums.push_back(slot);
    }
    slot = e;
  }
  for (EnumDef* e : droppedEnums) {
    result.enums.erase(std::find(result.enums.begin(), result.enums.end(), e));
    delete e;
  }
  std::vector<ClassDef*> table;
  for (auto it = ctx.runClasses.begin(); it != ctx.runClasses.end(); ++it)
    if (it.value() != nullptr) table.push_back(it.value());
  return table;
}
