// Emission of blocks, local variables, variables, if, loops, return,
// break and continue.
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/value_delivery.h"

namespace {

// A condition is delivered as 0 or 1.
void EmitCondition(Generator& gen, INode* condition) {
  ResultDest asBool;
  asBool.type = &SharedType(TypeKind::Bool);
  if (condition != nullptr) condition->Emit(gen, nullptr, asBool);
  ConvertResult(gen, false, SharedType(TypeKind::Bool), asBool, true, -1);
}

void EmitScoped(Generator& gen, INode* body) {
  gen.BeginScope();
  if (body != nullptr) {
    ResultDest none;
    body->Emit(gen, nullptr, none);
  }
  gen.EndScope();
}

bool IsLocalDeclaration(const INode* n) {
  return n != nullptr && (n->kind == kVarDefNode || n->kind == kIsNode || n->kind == kAsNode);
}

}  // namespace

void BlockNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  for (INode* s : statements) {
    if (s == nullptr) continue;
    gen.EmitLine(s->span.firstToken);
    s->Emit(gen, nullptr, dest);
    gen.EndStatement();
  }
}

void VarDefNode::Emit(Generator& gen, INode*, ResultDest&) {
  if (type == nullptr) return;
  const bool weak = refMode == 2;
  slot = gen.AllocLocal(type->SizeOf(), reinterpret_cast<TavroWord>(type->GetReleaseFunction(false, weak)),
                        type->IsWide());
  if (initializer == nullptr) {
    // Wide defaults are constructed by the function generator's default values.
    if (!type->IsWide()) {
      gen.EmitValue(0);
      gen.EmitSaveLocal(slot, type->IsFourByte());
    }
    return;
  }
  ResultDest into;
  into.kind = ResultDest::kSlot;
  into.type = type;
  into.slot = slot;
  into.wide = type->IsWide();
  initializer->Emit(gen, nullptr, into);
  // The variable owns its own reference.
  if (type->IsRefCounted()) {
    if (weak) {
      gen.EmitIncrefWeak();
    } else {
      gen.EmitIncref();
    }
  }
}

void VarNode::Emit(Generator& gen, INode* call, ResultDest& dest) {
  if (redirect != nullptr) {
    redirect->Emit(gen, call, dest);
    return;
  }
  const bpType& t = *GetType();
  if (IsLocalDeclaration(declaration)) {
    const auto* local = static_cast<const VarDefNode*>(declaration);
    const bpType* declared = LocalDeclarationType(declaration);
    if ((declared != nullptr && declared->IsWide()) || t.isRef) {
      gen.EmitLoadLocalPtr(local->slot);
    } else {
      gen.EmitLoadLocal(local->slot, declared != nullptr && declared->IsFourByte());
      if (local->refMode == 2) gen.EmitCheckWeak();
    }
  } else if (classRef != nullptr && t.kind == TypeKind::Type) {
    gen.EmitValuePtr(reinterpret_cast<TavroWord>(classRef));
  } else if (symbolNode != nullptr && symbolNode->kind == kParam) {
    const bpType& declared = static_cast<const bpParam*>(symbolNode)->type;
    gen.EmitLoadArg(symbolIndex, declared.IsFourByte() && isRef == 0 && declared.isRef == 0);
    if (declared.isRef && !declared.IsWide() && isRef == 0) gen.EmitLoadMemOffset(0, declared.IsFourByte());
  } else {
    return;
  }
  ConvertResult(gen, dest.wide, t, dest, false, -1);
}

void BranchNode::Emit(Generator& gen, INode*, ResultDest&) {
  bool decided = false;
  if (condition != nullptr && condition->kind == kIsNode &&
      static_cast<IsNode*>(condition)->TryEvaluate(&decided)) {
    if (decided) {
      EmitScoped(gen, thenBlock);
    } else if (elseBlock != nullptr) {
      EmitScoped(gen, elseBlock);
    }
    return;
  }
  const int32_t end = gen.NewLabel();
  const int32_t otherwise = elseBlock != nullptr ? gen.NewLabel() : end;
  gen.BeginScope();
  EmitCondition(gen, condition);
  gen.EmitJumpIfFalse(otherwise);
  EmitScoped(gen, thenBlock);
  if (elseBlock != nullptr) {
    gen.EmitJump(end);
    gen.EmitLabel(otherwise);
    EmitScoped(gen, elseBlock);
  }
  gen.EmitLabel(end);
  gen.EndScope();
}

void WhileNode::Emit(Generator& gen, INode*, ResultDest&) {
  breakLabel = gen.NewLabel();
  continueLabel = gen.NewLabel();
  const int32_t top = gen.NewLabel();
  gen.EmitLabel(top);
  if (isDoWhile != 0) {
    EmitScoped(gen, body);
    gen.EmitLabel(continueLabel);
    EmitCondition(gen, condition);
    gen.EmitJumpIfFalse(breakLabel);
  } else {
    gen.EmitLabel(continueLabel);
    EmitCondition(gen, condition);
    gen.EmitJumpIfFalse(breakLabel);
    EmitScoped(gen, body);
  }
  gen.EmitJump(top);
  gen.EmitLabel(breakLabel);
}

void ForNode::Emit(Generator& gen, INode*, ResultDest&) {
  breakLabel = gen.NewLabel();
  continueLabel = gen.NewLabel();
  const int32_t top = gen.NewLabel();
  gen.BeginScope();
  for (INode* s : init) {
    ResultDest none;
    if (s != nullptr) s->Emit(gen, nullptr, none);
  }
  gen.EmitLabel(top);
  if (condition != nullptr) {
    EmitCondition(gen, condition);
    gen.EmitJumpIfFalse(breakLabel);
  }
  EmitScoped(gen, body);
  gen.EmitLabel(continueLabel);
  if (step != nullptr) {
    ResultDest none;
    step->Emit(gen, nullptr, none);
  }
  gen.EmitJump(top);
  gen.EmitLabel(breakLabel);
  gen.EndScope();
}

void ReturnNode::Emit(Generator& gen, INode*, ResultDest&) {
  if (value != nullptr) {
    const bpType* t = value->GetType();
    ResultDest result;
    result.kind = ResultDest::kResultStorage;
    result.type = t;
    result.wide = t != nullptr && t->IsWide() && !t->isRef;
    value->Emit(gen, nullptr, result);
    // The caller receives a reference of its own.
    if (t != nullptr && t->IsRefCounted()) gen.EmitIncref();
  }
  gen.Emit0(ir::oRet);
}

void BreakNode::Emit(Generator& gen, INode*, ResultDest&) {
  if (target == nullptr) return;
  switch (target->kind) {
    case kSwitchNode:
      gen.EmitJump(static_cast<SwitchNode*>(target)->endLabel);
      break;
    case kWhileNode:
      gen.EmitJump(static_cast<WhileNode*>(target)->breakLabel);
      break;
    case kForNode:
      gen.EmitJump(static_cast<ForNode*>(target)->breakLabel);
      break;
    case kForeachNode:
      gen.EmitJump(static_cast<ForeachNode*>(target)->breakLabel);
      break;
    default:
      break;
  }
}

void ContinueNode::Emit(Generator& gen, INode*, ResultDest&) {
  if (target == nullptr) return;
  switch (target->kind) {
    case kWhileNode:
      gen.EmitJump(static_cast<WhileNode*>(target)->continueLabel);
      break;
    case kForNode:
      gen.EmitJump(static_cast<ForNode*>(target)->continueLabel);
      break;
    case kForeachNode:
      gen.EmitJump(static_cast<ForeachNode*>(target)->continueLabel);
      break;
    default:
      break;
  }
}

void VarNode::EmitStore(Generator& gen, INode* value) {
  if (redirect != nullptr) {
    redirect->EmitStore(gen, value);
    return;
  }
  if (!IsLocalDeclaration(declaration) || value == nullptr) return;
  const bpType* declared = LocalDeclarationType(declaration);
  if (declared == nullptr) return;
  ResultDest of;
  of.type = declared;
  value->Emit(gen, nullptr, of);
  gen.EmitSaveLocal(static_cast<const VarDefNode*>(declaration)->slot, declared->IsFourByte());
}

void AssignNode::Emit(Generator& gen, INode*, ResultDest&) {
  if (target == nullptr || value == nullptr) return;
  const bpType* t = target->GetType();
  if (t == nullptr) return;
  bpType plain = *t;
  plain.isRef = 0;
  if (!plain.IsWide() && !plain.IsRefCounted()) {
    target->EmitStore(gen, value);
    return;
  }
  // Wide and counted values are stored by a call: (target address, value).
  gen.EmitBeginCall();
  ResultDest address;
  target->Emit(gen, nullptr, address);
  gen.EmitPush();
  ResultDest of;
  of.type = &plain;
  value->Emit(gen, nullptr, of);
  gen.EmitPush();
  const bool strong = assignFunction != nullptr && assignFunction->kind == kFunctionDef &&
                      static_cast<const FunctionDef*>(assignFunction)->native == reinterpret_cast<TavroWord>(&AssignStrong);
  bool weakTarget = false;
  if (target->kind == kVarNode) {
    const INode* d = static_cast<const VarNode*>(target)->declaration;
    weakTarget = IsLocalDeclaration(d) && static_cast<const VarDefNode*>(d)->refMode == 2;
  }
  bool member = false;
  if (strong || assignFunction == nullptr) {
    gen.EmitValuePtr(reinterpret_cast<TavroWord>(weakTarget ? &AssignWeak : &AssignStrong));
  } else {
    ResultDest callee;
    assignFunction->Emit(gen, nullptr, callee);
    const bpType* f = assignFunction->GetType();
    member = f != nullptr && f->kind == TypeKind::MemFuncPtr;
  }
  gen.EmitCallValue(member ? 1 : 0);
}
