// Result types, return analysis and call receivers: accessors over what the
// check recorded. They report nothing and allocate nothing.
#include "tavro/compiler/statement_nodes.h"

const bpType* ReturnNode::GetType() const { return value != nullptr ? value->GetType() : &SharedType(TypeKind::Void); }

const bpType* IndexNode::GetType() const { return closure != nullptr ? closure->GetType() : &type; }

INode* IndexNode::GetReceiver() const {
  if (object == nullptr) return nullptr;
  const bpType* t = object->GetType();
  if (t != nullptr && t->kind == TypeKind::Type) return nullptr;  // a static access through a class name
  return object;
}

// The type a local declaration gives its name: a type test or cast binds
// its name to the tested type, not to its own result.
const bpType* LocalDeclarationType(const INode* declaration) {
  const int32_t k = declaration->kind;
  if (k == kVarDefNode || k == kIsNode || k == kAsNode) return static_cast<const VarDefNode*>(declaration)->type;
  return declaration->GetType();
}

const bpType* VarNode::GetType() const {
  if (redirect != nullptr) return redirect->GetType();
  if (classRef != nullptr) return &type;
  if (declaration != nullptr && type.kind == TypeKind::Void) {
    const bpType* t = LocalDeclarationType(declaration);
    return t != nullptr ? t : &SharedType(TypeKind::Void);
  }
  if (declaration != nullptr || type.kind != TypeKind::Void) return &type;
  return &SharedType(TypeKind::Void);
}

const bpType* FunctionCallNode::GetType() const {
  if (override != nullptr) return override->GetType();
  if (signature.args.empty()) return &SharedType(TypeKind::Void);
  return &signature.args.back();
}

const bpType* StringNode::GetType() const { return isWide ? &WideStringType() : &SharedType(TypeKind::String); }

const bpType* TernaryNode::GetType() const {
  return thenValue != nullptr ? thenValue->GetType() : &SharedType(TypeKind::Void);
}

const bpType* OptNode::GetType() const { return value != nullptr ? value->GetType() : &SharedType(TypeKind::Void); }

bool BlockNode::AlwaysReturns() const {
  for (const INode* s : statements) {
    if (s == nullptr) continue;
    if (s->kind == kReturnNode || s->AlwaysReturns()) return true;
  }
  return false;
}

bool BranchNode::AlwaysReturns() const {
  return elseBlock != nullptr && thenBlock != nullptr && thenBlock->AlwaysReturns() && elseBlock->AlwaysReturns();
}
