// The type check of statements: blocks, branches, loops, switches, returns,
// loop exits, local definitions and assignments.
#include "tavro/compiler/check_support.h"

namespace {

// Checks a node in a scope of its own (results ignored).
void CheckScoped(CheckContext& ctx, INode* node) {
  if (node == nullptr) return;
  ScopeGuard scope(ctx, false);
  node->Check(ctx);
}

// The outcome of an is-test known at check time: 1 true, 0 false, -1 open.
int32_t FixedOutcome(const INode* condition) {
  // Only an is-test can be decided here. Each other condition, and an absent one, stays open, so
  // BranchNode::Check then looks at both branches.
  if (condition == nullptr || condition->kind != kIsNode) return -1;
  auto* test = static_cast<const IsNode*>(condition);
  if (test->type == nullptr || test->initializer == nullptr) return -1;
  const bpType& operand = TypeOfNode(test->initializer);
  const ClassDef* tested = test->type->classDef;
  // A type operand is decided both ways: the tested class itself gives 1, a different class or
  // none gives 0.
  if (operand.kind == TypeKind::Type) return operand.classDef != nullptr && operand.classDef == tested ? 1 : 0;
  // For a value only the positive answer is fixed: its static class is the tested one or derives
  // from it. Otherwise the object may still turn out to be of a derived class at run time, so the
  // answer stays open.
  if (tested != nullptr && ClassDef::IsSameOrDerived(tested, operand.classDef)) return 1;
  return -1;
}

// The constant is recognised by its bound form, a member access whose member is an integer node.
// SwitchNode::Check therefore asks only after it has checked the value.
bool IsEnumConstant(const INode* value) {
  if (value == nullptr || value->kind != kIndexNode) return false;
  const INode* member = static_cast<const IndexNode*>(value)->member;
  return member != nullptr && member->kind == kIntNode;
}

}  // namespace

bool BlockNode::Check(CheckContext& ctx) {
  for (INode* s : statements) {
    if (s == nullptr) continue;
    // A failed check ends the block and is passed on, while a node that checks but is no statement
    // is reported and the loop goes on.
    if (!s->Check(ctx)) return false;
    if (!s->isStatement) ctx.Error(s, "statement is not executable");
  }
  return true;
}

bool BranchNode::Check(CheckContext& ctx) {
  if (condition == nullptr) return false;
  condition->Check(ctx);
  // The condition is checked first because FixedOutcome reads the type of its operand. With a
  // fixed outcome only the branch that can run is checked: for 1 the elseBlock is not visited, so
  // it may hold code that would not type-check.
  const int32_t fixed = FixedOutcome(condition);
  if (fixed == 1) {
    CheckScoped(ctx, thenBlock);
  } else if (fixed == 0) {
    CheckScoped(ctx, elseBlock);
  } else {
    CheckScoped(ctx, thenBlock);
    CheckScoped(ctx, elseBlock);
    ctx.CheckTypeMatch(SharedType(TypeKind::Bool), TypeOfNode(condition), condition, false);
  }
  return true;
}

bool WhileNode::Check(CheckContext& ctx) {
  if (condition == nullptr) return false;
  StatementGuard onStack(ctx, this);
  condition->Check(ctx);
  CheckScoped(ctx, body);
  return true;
}

bool ForNode::Check(CheckContext& ctx) {
  StatementGuard onStack(ctx, this);
  // One scope spans the whole loop, so names defined in init are visible to the condition, the
  // step and the body.
  ScopeGuard scope(ctx, false);
  for (INode* s : init) {
    if (s != nullptr && !s->Check(ctx)) return false;
  }
  if (condition != nullptr && !condition->Check(ctx)) return false;
  // The step runs after the body but is checked before it. BlockNode::Check opens no scope of its
  // own, so in the other order the body's locals would be visible to the step.
  if (step != nullptr && !step->Check(ctx)) return false;
  if (condition != nullptr) ctx.CheckTypeMatch(SharedType(TypeKind::Bool), TypeOfNode(condition), condition, false);
  if (body != nullptr) body->Check(ctx);
  return true;
}

bool ForeachNode::Check(CheckContext& ctx) {
  if (collection == nullptr || !collection->Check(ctx)) return false;
  StatementGuard onStack(ctx, this);
  const bpType& collectionType = TypeOfNode(collection);
  elementType = collectionType;
  // Cleared first, so that a repeated check keeps no function from an earlier one. Which of the
  // four are set afterwards tells how the loop is driven.
  enumeratorFunction = moveNextFunction = lenFunction = indexFunction = nullptr;
  switch (collectionType.kind) {
    case TypeKind::String:
    case TypeKind::Class:
    case TypeKind::Array:
    case TypeKind::Map:
    case TypeKind::Type: {
      const ClassDef* cls = ClassOfType(collectionType);
      enumeratorFunction = cls != nullptr ? cls->FindMember("GetEnumerator") : nullptr;
      const bpType* enumerator = nullptr;
      if (enumeratorFunction != nullptr) {
        const bpType& s = TypeOfNode(enumeratorFunction);
        // A signature's args end with the result type, so back() is what GetEnumerator returns.
        // Its class must offer MoveNext, or the loop falls back to Len and IndexInt.
        if (!s.args.empty()) {
          enumerator = &s.args.back();
          if (enumerator->classDef != nullptr) moveNextFunction = enumerator->classDef->FindMember("MoveNext");
        }
      }
      if (enumeratorFunction != nullptr && moveNextFunction != nullptr) {
        // On this path the loop variable has the enumerator's type. It is declared with the
        // address of the node's own elementType, not of a local copy.
        elementType = *enumerator;
        ctx.DeclareLoopVariable(&elementType, this, variable);
        break;
      }
      lenFunction = cls != nullptr ? cls->FindMember("Len") : nullptr;
      indexFunction = cls != nullptr ? cls->FindMember("IndexInt") : nullptr;
      const bpType* element = nullptr;
      if (indexFunction != nullptr && !TypeOfNode(indexFunction).args.empty())
        element = &TypeOfNode(indexFunction).args.back();
      // Indexed iteration needs both members: Len for the bound and IndexInt, whose result type
      // becomes the element type.
      if (lenFunction != nullptr && element != nullptr) {
        elementType = *element;
        ctx.DeclareLoopVariable(&elementType, this, variable);
      } else {
        ctx.Error(collection, "can't enumerate: no Len or no IndexInt member");
      }
      break;
    }
    case TypeKind::Range:
      elementType = SharedType(TypeKind::Int);
      ctx.DeclareLoopVariable(&elementType, this, variable);
      break;
    default:
      ctx.Error(collection, "can't enumerate");
      break;
  }
  CheckScoped(ctx, body);
  // The loop variable is seen only inside the loop.
  if (!ctx.symbolScopes.empty()) ctx.symbolScopes.back()->Remove(variable);
  return true;
}

bool SwitchNode::Check(CheckContext& ctx) {
  StatementGuard onStack(ctx, this);
  if (subject == nullptr) {
    ctx.Error(this, "requires a value");
    return false;
  }
  if (!subject->Check(ctx)) return false;
  // The node owns this copy of the subject's type, so the copy of an earlier check is freed before
  // it is replaced.
  delete subjectType;
  subjectType = new bpType(TypeOfNode(subject));
  const TypeKind k = subjectType->kind;
  if (k != TypeKind::Int && k != TypeKind::Enum && k != TypeKind::String)
    ctx.Error(subject, FormatCompileMessage("can't switch on type %s", subjectType->ToString(false)));
  for (std::vector<INode*>& values : caseValues) {
    for (INode* v : values) {
      if (v == nullptr) {
        ctx.Error(this, "case requires a value");
        continue;
      }
      if (!v->Check(ctx)) return false;
      ctx.CheckTypeMatch(*subjectType, TypeOfNode(v), v, false);
      // Literals are told by node kind, not by value: an Int subject takes integer and character
      // literals, but no other expression, even a constant one. For a subject type that can't be
      // switched on, this stays false and each value is reported too.
      bool literal = false;
      if (k == TypeKind::Int) literal = v->kind == kIntNode || v->kind == kCharNode;
      if (k == TypeKind::String) literal = v->kind == kStringNode;
      if (k == TypeKind::Enum) literal = IsEnumConstant(v);
      if (!literal) ctx.Error(v, "switch value must not be calculated");
    }
  }
  // Each body gets its own scope, so two cases may define a local of the same name.
  for (BlockNode* b : caseBodies) CheckScoped(ctx, b);
  CheckScoped(ctx, defaultBody);
  return true;
}

namespace {

// The declared result type of the innermost function or lambda, null while
// it is still to be inferred.
bpType* DeclaredResult(CheckContext& ctx) {
  // The search runs from the innermost entry outwards, so a return inside a lambda meets the
  // lambda before the function around it. The pointer leads into that node; nothing is copied.
  for (auto it = ctx.statementStack.rbegin(); it != ctx.statementStack.rend(); ++it) {
    INode* n = *it;
    if (n == nullptr) continue;
    if (n->kind == kFunctionNode) {
      auto* lambda = static_cast<FunctionNode*>(n);
      return lambda->returnTypeKnown ? &lambda->returnType : nullptr;
    }
    if (n->kind == kFunctionDef) {
      auto* function = static_cast<FunctionDef*>(n);
      return function->returnType.kind == TypeKind::Infer ? nullptr : &function->returnType;
    }
  }
  return nullptr;
}

}  // namespace

bool ReturnNode::Check(CheckContext& ctx) {
  if (value != nullptr) {
    // The value is checked against what the function returns, as an
    // initializer against its variable's type.
    ExpectedTypeGuard expected(ctx, DeclaredResult(ctx));
    if (!value->Check(ctx)) return false;
  }
  // For a return without a value TypeOfNode gives void, so both forms go through the same check.
  ctx.CheckReturn(this, TypeOfNode(value));
  return true;
}

bool BreakNode::Check(CheckContext& ctx) {
  target = ctx.FindBreakTarget(this);
  return true;
}

bool ContinueNode::Check(CheckContext& ctx) {
  target = ctx.FindContinueTarget(this);
  return true;
}

bool VarDefNode::Check(CheckContext& ctx) {
  // The name is defined before the initializer is checked, so the initializer is checked with the
  // name already entered.
  ctx.DefineLocal(this, name);
  // Void stands for "no type yet". A definition with neither type nor initializer is given Void
  // below, and dropping it here lets a repeated check start afresh.
  if (type != nullptr && type->kind == TypeKind::Void) {
    delete type;
    type = nullptr;
  }
  if (type != nullptr) {
    type->Resolve(ctx, this);
    ExpectedTypeGuard expected(ctx, type);
    if (initializer != nullptr && !initializer->Check(ctx)) return false;
  } else if (initializer != nullptr && !initializer->Check(ctx)) {
    return false;
  }
  if (type == nullptr) {
    if (initializer != nullptr) {
      const bpType* t = initializer->GetType();
      if (t == nullptr || t->kind == TypeKind::Void) {
        ctx.Error(this, "type can't be infered");
        return false;
      }
      // A copy, because this node deletes its type while *t belongs to the initializer.
      type = new bpType(*t);
      type->Resolve(ctx, this);
    } else {
      type = new bpType(TypeKind::Void);
    }
  }
  if (initializer != nullptr) {
    ctx.CheckTypeMatch(*type, TypeOfNode(initializer), this, false);
  } else if (type->kind == TypeKind::Struct && type->classDef != nullptr) {
    // A struct without an initializer still has to be constructed, so a constructor is resolved
    // with empty argument lists.
    std::vector<NamedInitializer> none;
    type->classDef->ResolveConstructor(ctx, {}, none, this);
  }
  return true;
}

bool AssignNode::Check(CheckContext& ctx) {
  if (value == nullptr || target == nullptr) return false;
  if (target->kind == kIndexNode && static_cast<IndexNode*>(target)->isMember) {
    auto* access = static_cast<IndexNode*>(target);
    // The access is checked once just to bind its member. Only then is it known whether a property
    // is the target, which is not marked as written; the check below then sees the final flag.
    if (!access->Check(ctx)) return false;
    if (access->member == nullptr || access->member->kind != kFieldDef) access->isWritten = 1;
  } else if (target->kind == kVarNode) {
    static_cast<VarNode*>(target)->isWritten = 1;
  }
  if (!target->Check(ctx)) return false;
  if (!target->CheckRef(ctx, false)) return false;
  // The value is stored through the reference: it is compared as a value.
  bpType expected = TypeOfNode(target);
  expected.isRef = 0;
  {
    ExpectedTypeGuard guard(ctx, &expected);
    if (!value->Check(ctx)) return false;
  }
  ctx.CheckTypeMatch(expected, TypeOfNode(value), this, false);
  const TypeKind k = expected.kind;
  // Values of these types are stored through their class's Assign member, which is kept on the
  // node; without one the assignment is an error.
  if (expected.IsWide() || k == TypeKind::Class || k == TypeKind::Array || k == TypeKind::Map || k == TypeKind::Func) {
    const ClassDef* cls = ClassOfType(expected);
    assignFunction = cls != nullptr ? cls->FindMember("Assign") : nullptr;
    if (assignFunction == nullptr) ctx.Error(this, "left has no assign operator");
  }
  return true;
}
