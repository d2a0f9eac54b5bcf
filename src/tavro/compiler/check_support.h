#pragma once
// Small helpers the type checks share.
#include <string>

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/statement_nodes.h"

// The type of a node, void for an absent node or one without a type.
inline const bpType& TypeOfNode(const INode* node) {
  const bpType* t = node != nullptr ? node->GetType() : nullptr;
  return t != nullptr ? *t : SharedType(TypeKind::Void);
}

// The class of a type. The shared records of the basic kinds (the types of
// literals) are not bound to a class; their kind names it.
inline ClassDef* ClassOfType(const bpType& type) {
  if (type.classDef != nullptr) return type.classDef;
  switch (type.kind) {
    case TypeKind::Class:
    case TypeKind::Struct:
    case TypeKind::PObject:
    case TypeKind::Type:
    case TypeKind::Array:
    case TypeKind::Map:
    case TypeKind::Func:
    case TypeKind::FuncPtr:
    case TypeKind::MemFuncPtr:
    case TypeKind::Void:
    case TypeKind::Infer:
    case TypeKind::Placeholder:
      return nullptr;
    default:
      return BasicTypeClassTable().Lookup(type.kind);
  }
}

// Turns an expression into a reference before it is checked again: a
// member access or indexing is written and stored to, a name is written.
inline void MarkAsReference(INode* node) {
  if (node == nullptr) return;
  if (node->kind == kIndexNode) {
    auto* n = static_cast<IndexNode*>(node);
    n->isWritten = 1;
    n->wantsStore = 1;
  } else if (node->kind == kVarNode) {
    static_cast<VarNode*>(node)->isWritten = 1;
  }
}

// A Class type of that name, not yet resolved.
inline bpType NamedClassType(const std::string& name) { return bpType(name, 0); }

// The generic-function instantiation of a member access: replaces
// `function` by its instance for the access's type arguments or the top
// argument list; null (after an error) when that fails.
FunctionDef* InstantiateGenericFunction(CheckContext& ctx, IndexNode* access, FunctionDef* function,
                                        const bpType& objectType);

// The bound-method delegate of a member access `access` (object a name) for
// the method signature `method`; the result of checking it.
bool CheckBoundMethod(CheckContext& ctx, IndexNode* access, const bpType& method, bool singleFunction);
