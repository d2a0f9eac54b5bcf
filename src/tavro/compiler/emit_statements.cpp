// Emission of blocks, local variables, variables, if, loops, return,
// break and continue.
#include "tavro/compiler/check_support.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/value_delivery.h"

namespace {

// A condition is delivered as 0 or 1.
void EmitCondition(Generator& gen, INode* condition) {
  ResultDest asBool;
  asBool.type = &SharedType(TypeKind::Bool);
  if (condition != nullptr) condition->Emit(gen, nullptr, asBool);
  ConvertResult(gen, false, SharedType(TypeKind::Bool), asBool, true, -1);
}

// The jump to `label` taken when the condition is false.
void EmitJumpUnless(Generator& gen, INode* condition, int32_t label) {
  // EmitIntCompareJump returns true when it has emitted both the comparison and the jump, so no
  // separate 0 or 1 is needed; anything it declines takes the general path.
  if (EmitIntCompareJump(gen, condition, label)) return;
  EmitCondition(gen, condition);
  gen.EmitJumpIfFalse(label);
}

void EmitScoped(Generator& gen, INode* body) {
  gen.BeginScope();
  if (body != nullptr) {
    ResultDest none;
    body->Emit(gen, nullptr, none);
  }
  gen.EndScope();
}

// Callers cast the declaration to VarDefNode after this test to reach slot and refMode, so a kind
// added here must derive from VarDefNode.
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
  // The slot number is kept in the node, where later VarNode loads and stores read it, so the
  // definition has to be emitted before its uses. The release function is picked with the same
  // weak flag as the incref below, which keeps the two counts paired.
  slot = gen.AllocLocal(type->SizeOf(), reinterpret_cast<TavroWord>(type->GetReleaseFunction(false, weak)),
                        type->IsWide());
  ResultDest into;
  into.kind = ResultDest::kSlot;
  into.type = type;
  into.slot = slot;
  into.wide = type->IsWide();
  if (initializer == nullptr) {
    EmitDefaultValue(gen, *type, into);
    return;
  }
  EmitMatchedValue(gen, initializer, this, into);
  // The variable owns its own reference.
  if (type->IsRefCounted()) {
    if (weak) {
      gen.EmitIncrefWeak();
    } else {
      gen.EmitIncref();
    }
  }
}

// Loads the variable from wherever it lives: a redirect, a local slot, a foreach slot, a fixed
// address or an argument. The first matching case wins, and a name that matches none emits
// nothing, not even a conversion.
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
  } else if (symbolNode != nullptr && symbolNode->kind == kForeachNode) {
    const auto* loop = static_cast<const ForeachNode*>(symbolNode);
    const bpType& element = loop->elementType;
    // A wide element is read by address and, like a wide local, copied
    // into a destination slot (a local, the shared slot of a conditional).
    if (element.IsWide() && element.isRef == 0) {
      gen.EmitLoadLocalPtr(loop->loopSlot);
    } else {
      gen.EmitLoadLocal(loop->loopSlot, element.IsFourByte());
    }
  } else if (globalValue != 0 && t.kind != TypeKind::Type) {
    gen.EmitValuePtr(globalValue);
  } else if (classRef != nullptr && t.kind == TypeKind::Type) {
    gen.EmitValuePtr(reinterpret_cast<TavroWord>(classRef));
  } else if (symbolNode != nullptr && symbolNode->kind == kParam) {
    const bpType& declared = static_cast<const bpParam*>(symbolNode)->type;
    // A ref parameter's word is the address: read through it unless the
    // checked use is itself a reference (passed on by ref, or the receiver
    // of a member that writes, like +=).
    gen.EmitLoadArg(symbolIndex, declared.IsFourByte() && t.isRef == 0 && declared.isRef == 0);
    // For a ref parameter of a four-byte type, the full word is loaded as an address and four
    // bytes are then read at offset 0. If the use is itself a ref, the address is left as it is; a
    // wide type also stays an address.
    if (declared.isRef && !declared.IsWide() && t.isRef == 0) gen.EmitLoadMemOffset(0, declared.IsFourByte());
  } else {
    return;
  }
  ConvertResult(gen, dest.wide, t, dest, false, -1);
}

void BranchNode::Emit(Generator& gen, INode*, ResultDest&) {
  bool decided = false;
  // A test decided statically is left out, unless it binds a name: the
  // name is then assigned by the test's own code.
  if (condition != nullptr && condition->kind == kIsNode && static_cast<IsNode*>(condition)->name.empty() &&
      static_cast<IsNode*>(condition)->TryEvaluate(&decided)) {
    if (decided) {
      EmitScoped(gen, thenBlock);
    } else if (elseBlock != nullptr) {
      EmitScoped(gen, elseBlock);
    }
    return;
  }
  const int32_t end = gen.NewLabel();
  // Without an else, both names stand for one label, so a false test lands directly at the end.
  const int32_t otherwise = elseBlock != nullptr ? gen.NewLabel() : end;
  // This outer scope covers the test and both branches, so a name bound by the condition stays
  // usable in them. It closes after the end label, which both paths reach.
  gen.BeginScope();
  EmitJumpUnless(gen, condition, otherwise);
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
  // The labels are stored in the node before the body is emitted, because break and continue
  // inside it read them from there.
  breakLabel = gen.NewLabel();
  continueLabel = gen.NewLabel();
  const int32_t top = gen.NewLabel();
  gen.EmitLabel(top);
  if (isDoWhile != 0) {
    EmitScoped(gen, body);
    // In a do-while, continue goes to the test after the body, not back to the top, so the
    // condition is still checked.
    gen.EmitLabel(continueLabel);
    EmitJumpUnless(gen, condition, breakLabel);
  } else {
    gen.EmitLabel(continueLabel);
    EmitJumpUnless(gen, condition, breakLabel);
    EmitScoped(gen, body);
  }
  gen.EmitJump(top);
  gen.EmitLabel(breakLabel);
}

void ForNode::Emit(Generator& gen, INode*, ResultDest&) {
  breakLabel = gen.NewLabel();
  continueLabel = gen.NewLabel();
  const int32_t top = gen.NewLabel();
  // Layout is init, top, condition, body, continue, step, jump to top. The scope holds the init's
  // variables and closes after the break label, so a failed condition and a break both pass its
  // end.
  gen.BeginScope();
  for (INode* s : init) {
    ResultDest none;
    if (s != nullptr) s->Emit(gen, nullptr, none);
  }
  // The init runs once: its temporaries are released here, not at the end of
  // the condition or of a statement inside the loop, which run every round.
  if (!init.empty()) gen.EndStatement();
  gen.EmitLabel(top);
  if (condition != nullptr) {
    EmitJumpUnless(gen, condition, breakLabel);
  }
  EmitScoped(gen, body);
  gen.EmitLabel(continueLabel);
  if (step != nullptr) {
    ResultDest none;
    step->Emit(gen, nullptr, none);
    // Released every round: the code after the loop would release them once.
    gen.EndStatement();
  }
  gen.EmitJump(top);
  gen.EmitLabel(breakLabel);
  gen.EndScope();
}

void ReturnNode::Emit(Generator& gen, INode*, ResultDest&) {
  if (value != nullptr) {
    // A loosely matched object is delivered as the function's own type,
    // through the cast.
    // An object of a class is delivered as the declared class too, which
    // turns it into an interface's view when the function returns one.
    const bpType* own = value->GetType();
    const bool asDeclared = resultType != nullptr &&
                            (needsRuntimeCast != 0 ||
                             (own != nullptr && own->kind == TypeKind::Class && resultType->kind == TypeKind::Class));
    const bpType* t = asDeclared ? resultType : own;
    ResultDest result;
    result.kind = ResultDest::kResultStorage;
    result.type = t;
    // A returned reference is a single word, even when the type it refers to is wide.
    result.wide = t != nullptr && t->IsWide() && !t->isRef;
    EmitMatchedValue(gen, value, this, result);
    // The caller receives a reference of its own.
    if (t != nullptr && t->IsRefCounted()) gen.EmitIncref();
  }
  gen.Emit0(ir::oRet);
}

void BreakNode::Emit(Generator& gen, INode*, ResultDest&) {
  if (target == nullptr) return;
  // Labels are read at this moment, so the target must already have created its own; loops and
  // switches do so before emitting their bodies.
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
  if (value == nullptr) return;
  if (declaration == nullptr && symbolNode != nullptr && symbolNode->kind == kParam) {
    // A ref parameter: stored through the address it holds.
    const bpType& param = static_cast<const bpParam*>(symbolNode)->type;
    if (!param.isRef) return;
    bpType plain = param;
    plain.isRef = 0;
    ResultDest of;
    of.type = &plain;
    value->Emit(gen, nullptr, of);
    // Loading the parameter's address would replace the value just computed, so it is saved first,
    // written through the address at four or eight bytes, and restored afterwards as the result of
    // the store.
    gen.EmitSave();
    gen.EmitLoadArg(symbolIndex, false);
    gen.Emit0(plain.IsFourByte() ? ir::oSavePToE4 : ir::oSavePToE8);
    gen.Emit0(ir::oRestore);
    return;
  }
  if (!IsLocalDeclaration(declaration)) return;
  const bpType* declared = LocalDeclarationType(declaration);
  if (declared == nullptr) return;
  ResultDest of;
  of.type = declared;
  value->Emit(gen, nullptr, of);
  gen.EmitSaveLocal(static_cast<const VarDefNode*>(declaration)->slot, declared->IsFourByte());
}

namespace {

// `a + b` of two strings, or of a string and a char: the sum is a temporary
// of the statement, ended after the store.
bool IsStringSum(const INode* value) {
  if (value->kind != kFunctionCallNode) return false;
  const auto* call = static_cast<const FunctionCallNode*>(value);
  // The sum appears in the tree as a call of the member named Add, so `a + b` is matched as
  // a.Add(b). A call with an override is left out, and the right operand is not looked at.
  if (call->override != nullptr || call->callee == nullptr || call->callee->kind != kIndexNode) return false;
  const auto* member = static_cast<const IndexNode*>(call->callee);
  if (member->isMember == 0 || member->key == nullptr || member->key->kind != kStringNode ||
      static_cast<const StringNode*>(member->key)->text != "Add")
    return false;
  const INode* receiver = member->GetReceiver();
  const bpType* left = receiver != nullptr ? receiver->GetType() : nullptr;
  const bpType* sum = call->GetType();
  return left != nullptr && left->kind == TypeKind::String && sum != nullptr && sum->kind == TypeKind::String &&
         sum->isRef == 0;
}

}  // namespace

void AssignNode::Emit(Generator& gen, INode*, ResultDest&) {
  if (target == nullptr || value == nullptr) return;
  const bpType* t = target->GetType();
  if (t == nullptr) return;
  // The flags below are asked of the value itself, so the reference mark is dropped from a copy
  // and the node's type stays unchanged.
  bpType plain = *t;
  plain.isRef = 0;
  // Index operators and properties store through their own members.
  const INode* access = target;
  // The redirect is followed just to classify the target; the store still goes through target,
  // whose EmitStore and Emit follow the redirect themselves.
  if (access->kind == kVarNode && static_cast<const VarNode*>(access)->redirect != nullptr)
    access = static_cast<const VarNode*>(access)->redirect;
  if (access->kind == kIndexNode) {
    const auto* n = static_cast<const IndexNode*>(access);
    const INode* m = n->member;
    if (m != nullptr && (m->kind == kFieldDef || (!n->isMember && m->kind != kVariableDef))) {
      target->EmitStore(gen, value);
      return;
    }
  }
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
  EmitMatchedValue(gen, value, this, of);
  gen.EmitPush();
  // Checks whether the chosen function is the native AssignStrong; that one is swapped below for
  // AssignWeak when the target holds a weak reference.
  const bool strong =
      assignFunction != nullptr && assignFunction->kind == kFunctionDef &&
      static_cast<const FunctionDef*>(assignFunction)->native == reinterpret_cast<TavroWord>(&AssignStrong);
  bool weakTarget = false;
  if (target->kind == kVarNode) {
    const INode* d = static_cast<const VarNode*>(target)->declaration;
    weakTarget = IsLocalDeclaration(d) && static_cast<const VarDefNode*>(d)->refMode == 2;
  }
  if (access->kind == kIndexNode) {
    const INode* m = static_cast<const IndexNode*>(access)->member;
    weakTarget =
        weakTarget || (m != nullptr && m->kind == kVariableDef && static_cast<const VariableDef*>(m)->refMode == 2);
  }
  // A string in a field or a static counts against the scripts' memory.
  const INode* place = access->kind == kIndexNode ? static_cast<const IndexNode*>(access)->member
                       : access->kind == kVarNode ? static_cast<const VarNode*>(access)->declaration
                                                  : nullptr;
  const bool heldString = plain.kind == TypeKind::String && place != nullptr && place->kind == kVariableDef;
  bool member = false;
  // The order matters: `field = a + b` is a string sum as well, but has to go through
  // AssignHeldString to be counted. TakeString is left for sums stored elsewhere, and other
  // assignment functions emit themselves as the callee.
  if (heldString) {
    gen.EmitValuePtr(reinterpret_cast<TavroWord>(&AssignHeldString));
  } else if (plain.kind == TypeKind::String && IsStringSum(value)) {
    gen.EmitValuePtr(reinterpret_cast<TavroWord>(&TakeString));
  } else if (strong || assignFunction == nullptr) {
    gen.EmitValuePtr(reinterpret_cast<TavroWord>(weakTarget ? &AssignWeak : &AssignStrong));
  } else {
    ResultDest callee;
    assignFunction->Emit(gen, nullptr, callee);
    const bpType* f = assignFunction->GetType();
    member = f != nullptr && f->kind == TypeKind::MemFuncPtr;
  }
  gen.EmitCallValue(member ? 1 : 0);
}

namespace {

constexpr int32_t kWord = static_cast<int32_t>(sizeof(TavroWord));

ResultDest InSlot(int32_t slot, const bpType& type) {
  ResultDest d;
  d.kind = ResultDest::kSlot;
  d.slot = slot;
  d.type = &type;
  d.wide = type.IsWide() && type.isRef == 0;
  return d;
}

// The last entry of a function type's args is its result type: for (int, String) this gives
// String. An empty list counts as Void. The reference points into the signature, which must stay
// alive while it is used.
const bpType& Last(const bpType& signature) {
  return signature.args.empty() ? SharedType(TypeKind::Void) : signature.args.back();
}

// CloseReceiver and the flag given to EmitCallValue both rely on this answer. They have to agree,
// or the receiver would be pushed one way and looked for in another.
bool TakesReceiver(const INode* member) {
  const TypeKind k = TypeOfNode(member).kind;
  return k == TypeKind::MemFuncPtr || k == TypeKind::Func;
}

void EmitCallee(Generator& gen, INode* member) {
  ResultDest callee;
  member->Emit(gen, nullptr, callee);
}

void CloseReceiver(Generator& gen, const INode* member) {
  if (TakesReceiver(member)) {
    gen.EmitPushThis();
  } else {
    gen.EmitPush();
  }
}

}  // namespace

// Emits one of three loops: a counted one for a range, an enumerator one when both of its
// functions are set, and an indexed one built on length and index functions. The node's loopSlot
// is set before the body is emitted, since VarNode reads the loop variable from it.
void ForeachNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  if (collection == nullptr) return;
  const bpType& collectionType = TypeOfNode(collection);
  breakLabel = gen.NewLabel();
  continueLabel = gen.NewLabel();
  endLabel = breakLabel;
  gen.BeginScope();

  if (collectionType.kind == TypeKind::Range) {
    const int32_t v = gen.AllocSlot(4, false);
    loopSlot = v;
    const int32_t r = gen.AllocSlot(16, false);
    const int32_t last = gen.AllocSlot(4, false);
    ResultDest into = InSlot(r, collectionType);
    collection->Emit(gen, nullptr, into);
    // The bounds' temporaries go before the loop, not at the end of each
    // statement of the body.
    gen.EndStatement();
    const int32_t top = gen.NewLabel();
    gen.EmitBeginCall();
    gen.EmitLoadLocalPtr(r);
    gen.EmitPush();
    gen.EmitCall(reinterpret_cast<TavroWord>(&RangeLast), 0);
    gen.EmitSaveLocal(last, true);
    gen.EmitLoadLocalPtr(r);
    gen.EmitLoadMemOffset(0, true);
    gen.EmitSaveLocal(v, true);
    gen.EmitJumpIfGe(last, breakLabel);
    gen.EmitLabel(top);
    gen.BeginScope();
    if (body != nullptr) body->Emit(gen, nullptr, dest);
    gen.EndScope();
    // continue lands on the increment. With last at 2, a counter of 1 becomes 2 and loops again,
    // then becomes 3 and falls out.
    gen.EmitLabel(continueLabel);
    gen.EmitLoadLocal(v, true);
    gen.EmitInc();
    gen.EmitSaveLocal(v, true);
    gen.EmitJumpIfLeq(last, top);
    gen.EmitLabel(breakLabel);
    gen.EndStatement();
    gen.EndScope();
    return;
  }

  if (enumeratorFunction != nullptr && moveNextFunction != nullptr) {
    const int32_t n = gen.AllocSlot(kWord, false);
    loopSlot = n;
    const int32_t s = gen.AllocSlot(kWord, false);
    gen.EmitBeginCall();
    ResultDest none;
    collection->Emit(gen, nullptr, none);
    // The collection's word is kept in s with a reference of its own, because the temporaries of
    // this statement end before the first round.
    gen.EmitIncref();
    gen.EmitSaveLocal(s, false);
    CloseReceiver(gen, enumeratorFunction);
    EmitCallee(gen, enumeratorFunction);
    gen.EmitCallValue(TakesReceiver(enumeratorFunction) ? 1 : 0);
    // The loop counts its own reference to the enumerator; the one that came with the call goes to
    // the temporaries and is released by EndStatement.
    gen.EmitIncref();
    gen.EmitSaveLocal(n, false);
    gen.SaveAsTemp();
    gen.EndStatement();
    const int32_t top = gen.NewLabel();
    gen.EmitLabel(top);
    // Both labels sit before the move-next call, so each round, continued or not, starts by
    // advancing the enumerator.
    gen.EmitLabel(continueLabel);
    gen.EmitBeginCall();
    gen.EmitLoadLocal(n, false);
    CloseReceiver(gen, moveNextFunction);
    EmitCallee(gen, moveNextFunction);
    gen.EmitCallValue(TakesReceiver(moveNextFunction) ? 1 : 0);
    gen.EmitAnd(1);
    gen.EmitJumpIfFalse(breakLabel);
    gen.BeginScope();
    if (body != nullptr) body->Emit(gen, nullptr, dest);
    gen.EndScope();
    gen.EmitJump(top);
    gen.EmitLabel(breakLabel);
    // AllocSlot was given no release function for these two slots, so their references are handed
    // over as temporaries here, after the break label where the normal end and a break meet.
    gen.EmitLoadLocal(n, false);
    gen.SaveAsTemp();
    gen.EmitLoadLocal(s, false);
    gen.SaveAsTemp();
    gen.EndScope();
    return;
  }

  if (lenFunction == nullptr || indexFunction == nullptr) {
    gen.EndScope();
    return;
  }
  const bpType& indexType = TypeOfNode(indexFunction);
  // A static index function with fewer than three type entries, such as (int, String), takes the
  // index alone, so the collection is neither evaluated nor passed. With three, such as (T, int,
  // String), the collection goes in as the first argument.
  const bool isStatic = indexFunction->kind == kFunctionDef &&
                        static_cast<FunctionDef*>(indexFunction)->isStatic != 0 && indexType.args.size() < 3;
  const bpType& element = Last(indexType);
  const int32_t i = gen.AllocSlot(4, false);
  const int32_t zero = gen.AllocSlot(4, false);
  const int32_t last = gen.AllocSlot(4, false);
  int32_t k = -1;
  // The copy without the reference mark makes slot k hold the collection itself, which the calls
  // below then use in each round instead of evaluating the expression again.
  bpType collectionCopy = collectionType;
  collectionCopy.isRef = 0;
  if (!isStatic) k = gen.AllocLocalFor(collectionCopy);
  gen.EmitValue(0);
  gen.EmitSaveLocal(zero, true);
  if (!isStatic) {
    ResultDest into = InSlot(k, collectionCopy);
    collection->Emit(gen, nullptr, into);
    if (collectionCopy.IsRefCounted()) {
      gen.EmitIncref();
      gen.EmitSaveLocal(k, false);
    }
    gen.EndStatement();
  }
  // The length and index functions may differ in how they take the collection, so the member about
  // to be called decides the form of the push.
  auto pushCollection = [&](const INode* member) {
    if (isStatic) return;
    if (collectionCopy.IsWide()) {
      gen.EmitLoadLocalPtr(k);
    } else {
      gen.EmitLoadLocal(k, false);
    }
    CloseReceiver(gen, member);
  };
  gen.EmitBeginCall();
  pushCollection(lenFunction);
  EmitCallee(gen, lenFunction);
  gen.EmitCallValue(TakesReceiver(lenFunction) ? 1 : 0);
  // The length becomes the last index: 3 elements give 2, none gives -1.
  gen.Emit0(ir::oDec);
  gen.EmitSaveLocal(last, true);
  const int32_t top = gen.NewLabel();
  gen.EmitLoadLocal(zero, true);
  gen.EmitSaveLocal(i, true);
  gen.EmitJumpIfGe(last, breakLabel);
  gen.EmitLabel(top);
  gen.BeginScope();
  // The element's slot is declared inside the body's scope, so its release belongs to the round
  // and not to the code after the loop.
  const int32_t x = gen.AllocLocalFor(element);
  loopSlot = x;
  gen.EmitBeginCall();
  int32_t unused = -1;
  PushResultAddress(gen, element, InSlot(x, element), &unused);
  pushCollection(indexFunction);
  gen.EmitLoadLocal(i, true);
  gen.EmitPush();
  EmitCallee(gen, indexFunction);
  gen.EmitCallValue(TakesReceiver(indexFunction) ? 1 : 0);
  // The element's own kind decides the store's width.
  if (!element.IsWide() || element.isRef) gen.EmitSaveLocal(x, element.IsFourByte() && element.isRef == 0);
  gen.EndStatement();
  if (body != nullptr) body->Emit(gen, nullptr, dest);
  gen.EndScope();
  gen.EmitLabel(continueLabel);
  gen.EndStatement();
  gen.EmitLoadLocal(i, true);
  gen.EmitInc();
  gen.EmitSaveLocal(i, true);
  gen.EmitJumpIfLeq(last, top);
  gen.EmitLabel(breakLabel);
  gen.EndStatement();
  gen.EndScope();
}

void SwitchNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  if (subject == nullptr || subjectType == nullptr) return;
  const TypeKind k = subjectType->kind;
  if (k != TypeKind::Int && k != TypeKind::Enum && k != TypeKind::String) return;
  const bool text = k == TypeKind::String;
  gen.BeginScope();
  int32_t local = -1;
  if (text) {
    // A string subject is built once in a local that DestroyString releases, and each comparison
    // reads it by address.
    local =
        gen.AllocLocal(static_cast<int32_t>(sizeof(std::string)), reinterpret_cast<TavroWord>(&DestroyString), true);
    ResultDest into = InSlot(local, *subjectType);
    subject->Emit(gen, nullptr, into);
  } else {
    ResultDest asValue;
    asValue.type = subjectType;
    subject->Emit(gen, nullptr, asValue);
  }
  int32_t next = gen.NewLabel();
  endLabel = gen.NewLabel();
  const size_t cases = caseBodies.size();
  // The constant of a case value; false for a string, which is compared by call.
  auto constant = [](const INode* v, int32_t& out) {
    if (v->kind == kIntNode) {
      out = static_cast<const IntNode*>(v)->value;
      return true;
    }
    if (v->kind == kCharNode) {
      out = static_cast<const CharNode*>(v)->value;
      return true;
    }
    if (v->kind == kIndexNode) {
      const INode* m = static_cast<const IndexNode*>(v)->member;
      if (m != nullptr && m->kind == kIntNode) {
        out = static_cast<const IntNode*>(m)->value;
        return true;
      }
    }
    return false;
  };
  // Emits StringEqualsText(subject, text) and keeps the lowest bit, so the jumps below compare
  // with 0 for unequal.
  auto compareText = [&](const INode* v) {
    gen.EmitBeginCall();
    gen.EmitLoadLocalPtr(local);
    gen.EmitPush();
    gen.EmitValuePtr(reinterpret_cast<TavroWord>(static_cast<const StringNode*>(v)->text.c_str()));
    gen.EmitPush();
    gen.EmitCall(reinterpret_cast<TavroWord>(&StringEqualsText), 0);
    gen.EmitAnd(1);
  };
  const int32_t subjectSlot = text ? -1 : gen.AllocSlot(4, false);
  // Stored before EndStatement, while the subject is still the current value; each case then
  // reloads it.
  if (!text) gen.EmitSaveLocal(subjectSlot, true);
  // The subject's temporaries go before the cases, each of which would
  // otherwise release them only where the first one begins.
  gen.EndStatement();
  for (size_t c = 0; c < cases; ++c) {
    if (c > 0) {
      gen.EmitLabel(next);
      // next is the label of the following test or of the default. With two cases and no default,
      // the first jumps to next on a mismatch and the second straight to endLabel, so no further
      // label is made.
      if (!(c + 1 == cases && defaultBody == nullptr)) next = gen.NewLabel();
    }
    const int32_t noMatch = (c + 1 == cases && defaultBody == nullptr) ? endLabel : next;
    const std::vector<INode*>& values = c < caseValues.size() ? caseValues[c] : std::vector<INode*>();
    // A single value needs one inverted test that skips the body. Several values each jump to
    // matched, and a list with no values always jumps past the body.
    if (values.size() == 1 && values[0] != nullptr) {
      int32_t value = 0;
      if (!text && constant(values[0], value)) {
        gen.EmitLoadLocal(subjectSlot, true);
        gen.EmitJumpIfNeq(value, noMatch);
      } else if (text && values[0]->kind == kStringNode) {
        compareText(values[0]);
        gen.EmitJumpIfEq(0, noMatch);
      }
    } else {
      const int32_t matched = gen.NewLabel();
      for (const INode* v : values) {
        if (v == nullptr) continue;
        int32_t value = 0;
        if (!text && constant(v, value)) {
          gen.EmitLoadLocal(subjectSlot, true);
          gen.EmitJumpIfEq(value, matched);
        } else if (text && v->kind == kStringNode) {
          compareText(v);
          gen.EmitJumpIfNeq(0, matched);
        }
      }
      gen.EmitJump(noMatch);
      gen.EmitLabel(matched);
    }
    gen.BeginScope();
    if (caseBodies[c] != nullptr) caseBodies[c]->Emit(gen, nullptr, dest);
    gen.EndScope();
    gen.EmitJump(endLabel);
  }
  // The default comes after all the cases and is reached through the last next label; with no
  // cases it is simply run.
  if (defaultBody != nullptr) {
    if (cases > 0) gen.EmitLabel(next);
    gen.BeginScope();
    defaultBody->Emit(gen, nullptr, dest);
    gen.EndScope();
  }
  // Placed inside the scope, so that breaks and finished cases all pass the release of the string
  // subject.
  gen.EmitLabel(endLabel);
  gen.EndScope();
}
