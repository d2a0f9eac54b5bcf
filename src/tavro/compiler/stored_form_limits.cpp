// What the stored code text cannot carry, refused where a text is written
// (and where the editor stands in for one), so that no game ships a script
// whose loaded form would fail or silently lose a write.
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/statement_nodes.h"

bool ReportUnstorableConstructs(CompileResult& built, CheckContext& ctx) {
  const size_t before = ctx.errors.size();
  for (const EnumDef* e : built.enums) {
    if (e == nullptr) continue;
    ctx.errors.push_back({FormatCompileMessage("enum %s: a script's own enum cannot be stored with the compiled "
                                               "scripts; use int constants",
                                               e->name),
                          kCompileError, e->span});
  }
  // The tree creator marks only a `ref` argument as written; the checks
  // have not run yet.
  auto visit = [&](INode*, INode* node) {
    if (node == nullptr) return;
    // The stored form of a property has no initializer: it would be lost.
    if (node->kind == kFieldDef && static_cast<FieldDef*>(node)->defaultValue != nullptr) {
      auto* property = static_cast<FieldDef*>(node);
      ctx.Error(property->defaultValue,
                FormatCompileMessage("property %s: the initializer of a property cannot be stored with the compiled "
                                     "scripts; set it in a constructor",
                                     property->name));
      return;
    }
    // The stored string literal has no wide flag: it would load as a string.
    if (node->kind == kStringNode && static_cast<StringNode*>(node)->isWide != 0) {
      auto* literal = static_cast<StringNode*>(node);
      const std::string shown = literal->parts.empty() ? "L\"" + literal->text + "\"" : std::string("L\"...\"");
      ctx.Error(literal, FormatCompileMessage("wstring literal %s: a wide string literal cannot be stored with the "
                                              "compiled scripts; convert a string with wstring(\"...\")",
                                              shown));
      return;
    }
    if (node->kind != kIndexNode || static_cast<IndexNode*>(node)->isWritten == 0) return;
    auto* access = static_cast<IndexNode*>(node);
    ctx.Error(access, FormatCompileMessage("ref %s: only a local or a parameter can be passed by ref; copy the %s to a "
                                           "local and back",
                                           access->ToString(0), access->isMember ? "field" : "element"));
  };
  for (ClassDef* c : built.classes)
    if (c != nullptr) c->Traverse(nullptr, visit);
  for (ExtensionDef* x : built.extensions)
    if (x != nullptr) x->Traverse(nullptr, visit);
  return ctx.errors.size() == before;
}
