// Emission of calls, member access and properties: calls of function
// values and of methods through members (static, member, virtual,
// interface), the short-circuit operators the checker leaves as calls,
// field and property reads and stores, index operators, and the receiver
// copies that are written back after the call.
#include "tavro/compiler/call_holds.h"
#include "tavro/compiler/check_support.h"
#include "tavro/compiler/class_records.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/value_delivery.h"

namespace {

constexpr int32_t kWord = static_cast<int32_t>(sizeof(TavroWord));

template <class F>
TavroWord Address(F f) {
  return reinterpret_cast<TavroWord>(f);
}

bool NeedsNullTest(const bpType& t) { return t.IsRefCounted() || t.kind == TypeKind::PObject; }

void EmitAsBool(Generator& gen, INode* operand) {
  ResultDest asBool;
  asBool.type = &SharedType(TypeKind::Bool);
  if (operand != nullptr) operand->Emit(gen, nullptr, asBool);
}

ResultDest Of(const bpType& type) {
  ResultDest d;
  d.type = &type;
  d.wide = type.IsWide() && type.isRef == 0;
  return d;
}

void EmitValue(Generator& gen, INode* node, const bpType& type) {
  if (node == nullptr) return;
  ResultDest d = Of(type);
  EmitMatchedValue(gen, node, node, d);
}

bool NativeCallee(const INode* callee) {
  if (callee != nullptr && callee->kind == kOverloadNode) callee = static_cast<const OverloadNode*>(callee)->chosen;
  return callee != nullptr && callee->kind == kFunctionDef && static_cast<const FunctionDef*>(callee)->native != 0;
}

void EmitAny(Generator& gen, INode* node) {
  if (node == nullptr) return;
  ResultDest none;
  node->Emit(gen, nullptr, none);
}

const bpType& Arg(const bpType& signature, size_t i) {
  return i < signature.args.size() ? signature.args[i] : SharedType(TypeKind::Void);
}

const bpType& Last(const bpType& signature) {
  return signature.args.empty() ? SharedType(TypeKind::Void) : signature.args.back();
}

bool TakesReceiver(const bpType& signature) {
  return signature.kind == TypeKind::MemFuncPtr || signature.kind == TypeKind::Func;
}

bool NullSafe(const INode* member) {
  if (member == nullptr || member->kind != kFunctionDef) return false;
  const TavroWord n = static_cast<const FunctionDef*>(member)->native;
  return n == Address(&ObjectsEqual) || n == Address(&ObjectsDiffer) || n == Address(&ObjectToString);
}

bool IsVirtualMember(const INode* member) {
  if (member == nullptr) return false;
  if (member->kind == kIFunctionDef) return true;
  if (member->kind != kFunctionDef) return false;
  const auto* f = static_cast<const FunctionDef*>(member);
  return f->native == 0 && (f->isVirtual != 0 || f->isOverride != 0) && f->vtableSlot >= 0;
}

bool VirtualAccessors(const FieldDef* p) {
  return (p->isVirtual != 0 || p->isOverride != 0) && p->vtableSlot >= 0 && p->getterNative == 0;
}

// An engine field's id, the accessors' word after the receiver.
void PushFieldId(Generator& gen, const FieldDef* p) {
  if (p->fieldId < 0) return;
  gen.EmitValue(p->fieldId);
  gen.EmitPush();
}

// The accessor's callee address (receiver in the value register when virtual).
void EmitAccessor(Generator& gen, const FieldDef* p, bool setter) {
  if (VirtualAccessors(p)) {
    gen.EmitLoadMemOffset(0, false);
    gen.EmitLoadMemOffset((setter ? p->setterVtableSlot : p->vtableSlot) * kWord, false);
    return;
  }
  const TavroWord native = setter ? p->setterNative : p->getterNative;
  if (native != 0) {
    gen.EmitValuePtr(native);
    return;
  }
  FunctionDef* f = setter ? p->setter : p->getter;
  if (f != nullptr) gen.EmitFuncRef(f);
}

const INode* ResolvedMember(const INode* member) {
  if (member != nullptr && member->kind == kOverloadNode) return static_cast<const OverloadNode*>(member)->chosen;
  return member;
}

// A receiver that is a copy: a property value or an index access through
// Index and Newindex. Its copy is written back after the call.
bool NeedsReceiverCopy(const INode* j) {
  if (j == nullptr || j->kind != kIndexNode) return false;
  const auto* n = static_cast<const IndexNode*>(j);
  if (n->getter != nullptr) return true;
  return n->isMember && n->member != nullptr && n->member->kind == kFieldDef && n->isWritten && n->wantsStore;
}

// The receiver copy that holds `j`'s place: `j` itself, or the copy whose
// fields of wide values lead to it (`h.Box.lower.x` lies in a copy of h.Box),
// with `j`'s offset in it; null when the place is in no copy.
INode* CopyHolding(INode* j, int32_t* offset) {
  *offset = 0;
  for (INode* n = j; n != nullptr;) {
    if (NeedsReceiverCopy(n)) return n;
    if (n->kind != kIndexNode) return nullptr;
    auto* access = static_cast<IndexNode*>(n);
    const INode* field = ResolvedMember(access->member);
    if (!access->isMember || field == nullptr || field->kind != kVariableDef ||
        static_cast<const VariableDef*>(field)->isStatic || !TypeOfNode(access->object).IsWide())
      return nullptr;
    *offset += static_cast<const VariableDef*>(field)->offset;
    n = access->object;
  }
  return nullptr;
}

void WriteBack(Generator& gen, INode* j, int32_t slot, const bpType& type) {
  LocalNode copy(slot, new bpType(type));
  j->EmitStore(gen, &copy);
}

}  // namespace

void EmitCallArgument(Generator& gen, INode* value, const bpType& type, const INode* callee,
                      const std::vector<const INode*>& operands) {
  if (value == nullptr) return;
  // A native takes its words as the engine's own arguments, read before
  // anything it calls back runs.
  if (type.IsWide() && type.isRef == 0 && !NativeCallee(callee) && SharedWithCall(value, operands)) {
    const int32_t copy = gen.AllocTempFor(type);
    ResultDest into = Of(type);
    into.kind = ResultDest::kSlot;
    into.slot = copy;
    EmitMatchedValue(gen, value, value, into);
    gen.EmitLoadLocalPtr(copy);
    return;
  }
  EmitValue(gen, value, type);
}

namespace {

// The operands of a binary operator member call: the receiver and the
// argument, or both arguments of a call through the class.
bool BinaryOperands(IndexNode* index, FunctionCallNode* call, bool throughClass, INode** left, INode** right) {
  if (call->arguments.size() != (throughClass ? 2u : 1u)) return false;
  *left = throughClass ? call->arguments.front() : index->object;
  *right = call->arguments.back();
  return *left != nullptr && *right != nullptr;
}

bool IntConstant(const INode* n, int32_t* value) {
  if (n == nullptr || n->kind != kIntNode || static_cast<const IntNode*>(n)->isFloat != 0) return false;
  *value = static_cast<const IntNode*>(n)->value;
  return true;
}

// The slot of a plain int local, which VarNode reads with one load; -1 for
// anything else.
int32_t IntLocalSlot(const INode* n) {
  if (n == nullptr || n->kind != kVarNode) return -1;
  const auto* v = static_cast<const VarNode*>(n);
  if (v->redirect != nullptr || v->declaration == nullptr || v->declaration->kind != kVarDefNode) return -1;
  const auto* local = static_cast<const VarDefNode*>(v->declaration);
  const bpType& t = TypeOfNode(n);
  if (t.kind != TypeKind::Int || t.isRef != 0 || local->type == nullptr || local->type->kind != TypeKind::Int ||
      local->type->isRef != 0 || local->refMode == 2)
    return -1;
  return local->slot;
}

// A literal, an int local or an int parameter: read without side effects,
// temporaries or calls, so the order of reading does not matter.
bool PlainInt(const INode* n) {
  int32_t constant = 0;
  if (IntConstant(n, &constant) || IntLocalSlot(n) >= 0) return true;
  if (n == nullptr || n->kind != kVarNode) return false;
  const auto* v = static_cast<const VarNode*>(n);
  // The order of VarNode's own cases: a parameter is read as one only when
  // it is no local and no global.
  if (v->redirect != nullptr || v->declaration != nullptr || v->globalValue != 0 || v->symbolNode == nullptr ||
      v->symbolNode->kind != kParam)
    return false;
  const bpType& declared = static_cast<const bpParam*>(v->symbolNode)->type;
  const bpType& t = TypeOfNode(n);
  return declared.kind == TypeKind::Int && declared.isRef == 0 && t.kind == TypeKind::Int && t.isRef == 0;
}

// PlainInt values joined by the int natives' +, - and *: no side effects
// and no failures, so reading them after another plain int changes nothing.
bool PureIntArithmetic(INode* n, int32_t depth = 0) {
  if (PlainInt(n)) return true;
  if (depth > 4 || n == nullptr || n->kind != kFunctionCallNode) return false;
  auto* call = static_cast<FunctionCallNode*>(n);
  if (call->override != nullptr || call->callee == nullptr || call->callee->kind != kIndexNode) return false;
  auto* index = static_cast<IndexNode*>(call->callee);
  const INode* m = ResolvedMember(index->member);
  if (index->closure != nullptr || m == nullptr || m->kind != kFunctionDef) return false;
  const TavroWord f = static_cast<const FunctionDef*>(m)->native;
  if (f != Address(&IntAdd) && f != Address(&IntSub) && f != Address(&IntMul)) return false;
  const bpType& t = TypeOfNode(n);
  if (t.kind != TypeKind::Int || t.isRef != 0) return false;
  INode *left = nullptr, *right = nullptr;
  const bool throughClass = TypeOfNode(index->object).kind == TypeKind::Type;
  return BinaryOperands(index, call, throughClass, &left, &right) && PureIntArithmetic(left, depth + 1) &&
         PureIntArithmetic(right, depth + 1);
}

// x + c, c + x and x - c of the int natives: the value register plus a
// constant, which wraps in the low 32 bits exactly as the native does.
bool EmitConstantStep(Generator& gen, INode* left, INode* right, bool subtract, ResultDest& dest) {
  int32_t constant = 0;
  INode* x = nullptr;
  if (IntConstant(right, &constant)) {
    x = left;
  } else if (!subtract && IntConstant(left, &constant)) {
    x = right;
  } else {
    return false;
  }
  const uint32_t step = subtract ? 0u - static_cast<uint32_t>(constant) : static_cast<uint32_t>(constant);
  EmitValue(gen, x, SharedType(TypeKind::Int));
  if (step == 1) {
    gen.EmitInc();
  } else if (step == 0xFFFFFFFFu) {
    gen.Emit0(ir::oDec);
  } else {
    gen.EmitAdd(static_cast<int32_t>(step));
  }
  ConvertResult(gen, false, SharedType(TypeKind::Int), dest, false, -1);
  return true;
}

}  // namespace

bool EmitIntCompareJump(Generator& gen, INode* condition, int32_t otherwise) {
  if (condition == nullptr || condition->kind != kFunctionCallNode) return false;
  auto* call = static_cast<FunctionCallNode*>(condition);
  if (call->override != nullptr || call->callee == nullptr || call->callee->kind != kIndexNode) return false;
  auto* index = static_cast<IndexNode*>(call->callee);
  const INode* m = ResolvedMember(index->member);
  if (index->closure != nullptr || m == nullptr || m->kind != kFunctionDef) return false;
  const TavroWord n = static_cast<const FunctionDef*>(m)->native;
  const bool less = n == Address(&IntLe), atMost = n == Address(&IntLeq);
  const bool greater = n == Address(&IntGe), atLeast = n == Address(&IntGeq);
  if (!less && !atMost && !greater && !atLeast) return false;
  INode *left = nullptr, *right = nullptr;
  const bool throughClass = TypeOfNode(index->object).kind == TypeKind::Type;
  if (!BinaryOperands(index, call, throughClass, &left, &right)) return false;
  // The jumps compare the value register with a slot, signed: oJmpIfLeq
  // jumps when E <= slot, oJmpIfGe when E > slot. a < b is false when
  // b <= a and a >= b when b > a: b goes to the register, a to the slot.
  // a <= b is false when a > b and a > b when a <= b: the other way round.
  const bool leftInSlot = less || atLeast;
  INode* inSlot = leftInSlot ? left : right;
  INode* inRegister = leftInSlot ? right : left;
  if (!PlainInt(inSlot) || !PureIntArithmetic(inRegister)) return false;
  int32_t slot = IntLocalSlot(inSlot);
  if (slot < 0) {
    slot = gen.AllocSlot(4, true);
    EmitValue(gen, inSlot, SharedType(TypeKind::Int));
    gen.EmitSaveLocal(slot, true);
  }
  EmitValue(gen, inRegister, SharedType(TypeKind::Int));
  if (less || greater) {
    gen.EmitJumpIfLeq(slot, otherwise);
  } else {
    gen.EmitJumpIfGe(slot, otherwise);
  }
  return true;
}

void FunctionCallNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  if (override != nullptr) {
    override->Emit(gen, nullptr, dest);
    return;
  }
  if (callee == nullptr) return;
  // A member function emits the whole call; an element or a map value
  // (`fs[0](1)`) is a function value like a field's.
  if (callee->kind == kIndexNode && static_cast<IndexNode*>(callee)->isMember) {
    const INode* m = static_cast<IndexNode*>(callee)->member;
    if (m == nullptr || (m->kind != kVariableDef && m->kind != kFieldDef)) {
      callee->Emit(gen, this, dest);
      return;
    }
  }
  const bpType f = TypeOfNode(callee);
  const bpType& r = Last(f);
  const CallOperands operands = {this};
  gen.EmitBeginCall();
  int32_t temp = -1;
  PushResultAddress(gen, r, dest, &temp);
  int32_t closure = -1;
  if (f.kind == TypeKind::Func) {
    closure = gen.AllocLocal(kWord, 0, false);
    ResultDest into;
    into.kind = ResultDest::kSlot;
    into.slot = closure;
    into.type = &f;
    callee->Emit(gen, nullptr, into);
    gen.EmitNullCheck();
    // The closure runs on its own fields: it is held like a receiver.
    HoldForCall(gen, callee, f, nullptr, operands);
    gen.EmitPushThis();
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    EmitCallArgument(gen, arguments[i], Arg(f, i), nullptr, operands);
    HoldForCall(gen, arguments[i], Arg(f, i), nullptr, operands);
    if (f.kind == TypeKind::MemFuncPtr && i == 0) {
      gen.EmitPushThis();
    } else {
      gen.EmitPush();
    }
  }
  if (f.kind == TypeKind::Func) {
    // The closure's call entry is its second vtable entry.
    gen.EmitLoadLocal(closure, false);
    gen.EmitLoadMemOffset(0, false);
    gen.EmitLoadMemOffset(kWord, false);
  } else {
    ResultDest asFunction = Of(f);
    callee->Emit(gen, nullptr, asFunction);
    if (callee->kind == kVarNode || callee->kind == kIndexNode) gen.EmitNullCheck();
  }
  gen.EmitCallValue(TakesReceiver(f) ? 1 : 0);
  ConvertResult(gen, r.IsWide() && r.isRef == 0, r, dest, true, temp);
  if (r.IsRefCounted() && r.isRef == 0) gen.SaveAsTemp();
}

void IndexNode::Emit(Generator& gen, INode* call, ResultDest& dest) {
  if (closure != nullptr) {
    closure->Emit(gen, nullptr, dest);
    return;
  }
  const INode* m = ResolvedMember(member);
  if (m == nullptr) return;
  if (m->kind == kIntNode) {
    const_cast<INode*>(m)->Emit(gen, nullptr, dest);
    return;
  }
  const bpType objectType = TypeOfNode(object);
  const bool throughClass = objectType.kind == TypeKind::Type;

  if (call != nullptr && call->kind == kFunctionCallNode && (m->kind == kFunctionDef || m->kind == kIFunctionDef)) {
    auto* c = static_cast<FunctionCallNode*>(call);
    const bpType& s = TypeOfNode(m);
    if (m->kind == kFunctionDef) {
      const TavroWord n = static_cast<const FunctionDef*>(m)->native;
      if ((n == Address(&LogicalAnd) || n == Address(&LogicalOr)) && !c->arguments.empty()) {
        // The right operand runs only when the left one does not decide.
        INode* left = c->arguments.size() == 1 ? object : c->arguments.front();
        INode* right = c->arguments.back();
        const int32_t done = gen.NewLabel();
        gen.BeginGroup();
        EmitAsBool(gen, left);
        if (n == Address(&LogicalAnd)) {
          gen.EmitJumpIfFalse(done);
        } else {
          gen.EmitJumpIfTrue(done);
        }
        gen.BeginRegion();
        EmitAsBool(gen, right);
        gen.EndRegion();
        gen.EmitLabel(done);
        gen.EndGroup();
        // The deciding operand's value is the result, delivered like any
        // other (into a local's slot, a field, a static).
        ConvertResult(gen, false, SharedType(TypeKind::Bool), dest, false, -1);
        return;
      }
      INode *left = nullptr, *right = nullptr;
      if ((n == Address(&IntAdd) || n == Address(&IntSub)) && BinaryOperands(this, c, throughClass, &left, &right) &&
          !NeedsReceiverCopy(left) && EmitConstantStep(gen, left, right, n == Address(&IntSub), dest))
        return;
    }
    const bool receiverFlag = TakesReceiver(s);
    const bool nullSafe = NullSafe(m);
    INode* j = throughClass ? (c->arguments.empty() ? nullptr : c->arguments.front()) : object;
    // The node copied and written back: the receiver itself, or the wide
    // value whose field it is (`h.p.y += 5` changes a copy of h.p).
    INode* copied = j;
    int32_t fieldOffset = -1;
    if (int32_t offset = 0; !NeedsReceiverCopy(j)) {
      if (INode* holder = CopyHolding(j, &offset); holder != nullptr) {
        copied = holder;
        fieldOffset = offset;
      }
    }
    int32_t copy = -1;
    bpType copyType;
    if (NeedsReceiverCopy(copied)) {
      copyType = TypeOfNode(copied);
      copyType.isRef = 0;
      copy = gen.AllocLocalFor(copyType);
      ResultDest into;
      into.kind = ResultDest::kSlot;
      into.slot = copy;
      into.type = &copyType;
      into.wide = copyType.IsWide();
      copied->Emit(gen, nullptr, into);
      if (NeedsNullTest(copyType) && !nullSafe) {
        gen.EmitLoadLocal(copy, false);
        gen.EmitNullCheck();
      }
    }
    auto pushCopy = [&] {
      gen.EmitLoadLocalPtr(copy);
      if (fieldOffset >= 0) gen.EmitAdd(fieldOffset);
    };
    const bpType& r = Last(s);
    gen.EmitBeginCall();
    int32_t temp = -1;
    PushResultAddress(gen, r, dest, &temp);
    const bool isVirtual = IsVirtualMember(m);
    const CallOperands operands = {c};
    // The receiver is evaluated once: kept for the vtable lookup.
    const int32_t receiverSlot = isVirtual ? gen.AllocSlot(kWord, true) : -1;
    auto pushReceiver = [&](INode* node, const bpType& type) {
      if (copy >= 0 && node == j) {
        pushCopy();
      } else {
        EmitAny(gen, node);
        if (NeedsNullTest(type) && !nullSafe) gen.EmitNullCheck();
        HoldForCall(gen, node, type, m, operands, CallOperand::kReceiver);
      }
      if (isVirtual) gen.EmitSaveLocal(receiverSlot, false);
      // An interface table's entries are the class's own methods: they
      // receive the complete object, not the interface pointer.
      if (m->kind == kIFunctionDef) {
        gen.EmitBeginCall();
        gen.EmitPush();
        gen.EmitCall(Address(&CompleteObjectOf), 0);
      }
    };
    if (!throughClass) {
      pushReceiver(object, objectType);
      if (receiverFlag) {
        gen.EmitPushThis();
      } else {
        gen.EmitPush();
      }
    }
    if (m->kind == kFunctionDef && static_cast<const FunctionDef*>(m)->hasBoundArgument != 0) {
      gen.EmitValue(static_cast<const FunctionDef*>(m)->boundArgument);
      gen.EmitPush();
    }
    for (size_t i = 0; i < c->arguments.size(); ++i) {
      INode* a = c->arguments[i];
      const size_t p = throughClass ? i : i + 1;
      if (throughClass && receiverFlag && i == 0) {
        pushReceiver(a, TypeOfNode(a));
        gen.EmitPushThis();
        continue;
      }
      if (copy >= 0 && a == j) {
        pushCopy();
      } else {
        EmitCallArgument(gen, a, Arg(s, p), m, operands);
        HoldForCall(gen, a, Arg(s, p), m, operands);
      }
      gen.EmitPush();
    }
    if (isVirtual) gen.EmitLoadLocal(receiverSlot, false);
    ResultDest callee;
    const_cast<INode*>(m)->Emit(gen, nullptr, callee);
    gen.EmitCallValue(receiverFlag ? 1 : 0);
    ConvertResult(gen, r.IsWide() && r.isRef == 0, r, dest, true, temp);
    if (r.IsRefCounted() && r.isRef == 0) gen.SaveAsTemp();
    if (copy >= 0) WriteBack(gen, copied, copy, copyType);
    return;
  }

  if (m->kind == kVariableDef) {
    const auto* v = static_cast<const VariableDef*>(m);
    const bpType& t = *GetType();
    bpType plain = v->type != nullptr ? *v->type : SharedType(TypeKind::Void);
    if (v->isStatic) {
      gen.EmitValuePtr(v->staticAddress);
      if (!plain.IsWide() && isWritten == 0) gen.EmitLoadMemOffset(0, plain.IsFourByte());
    } else {
      EmitAny(gen, object);
      if (NeedsNullTest(objectType)) gen.EmitNullCheck();
      if (plain.IsWide() || isWritten != 0) {
        gen.EmitAdd(v->offset);
      } else {
        gen.EmitLoadMemOffset(v->offset, plain.IsFourByte());
      }
    }
    if (v->refMode == 2 && isWritten == 0) gen.EmitCheckWeak();
    ConvertResult(gen, dest.wide, t, dest, false, -1);
    return;
  }

  if (m->kind == kFieldDef) {
    const auto* p = static_cast<const FieldDef*>(m);
    // An enclosing receiver copy owns the reference the getter returns.
    const bool copied = isWritten != 0 && wantsStore != 0;
    bpType t = p->type;
    t.isRef = 0;
    gen.EmitBeginCall();
    int32_t temp = -1;
    PushResultAddress(gen, t, dest, &temp);
    const bool isVirtual = VirtualAccessors(p);
    const int32_t receiverSlot = isVirtual ? gen.AllocSlot(kWord, true) : -1;
    if (p->isStatic == 0) {
      EmitAny(gen, object);
      if (NeedsNullTest(objectType)) gen.EmitNullCheck();
      HoldForCall(gen, object, objectType, isVirtual ? nullptr : p->getter, {this}, CallOperand::kReceiver);
      if (isVirtual) gen.EmitSaveLocal(receiverSlot, false);
      if (p->hasThis != 0) {
        gen.EmitPushThis();
      } else {
        gen.EmitPush();
      }
    }
    PushFieldId(gen, p);
    if (isVirtual) gen.EmitLoadLocal(receiverSlot, false);
    EmitAccessor(gen, p, false);
    gen.EmitCallValue(p->hasThis != 0 ? 1 : 0);
    ConvertResult(gen, t.IsWide(), t, dest, true, temp);
    if (t.IsRefCounted() && !copied) gen.SaveAsTemp();
    return;
  }

  if (!isMember && (m->kind == kFunctionDef || m->kind == kIFunctionDef)) {
    // a[k]: the Index member, or the getter of a written access.
    const INode* reader = getter != nullptr ? ResolvedMember(getter) : m;
    if (reader == nullptr) return;
    const bpType& s = TypeOfNode(reader);
    bpType t = Last(s);
    // Refindex answers the element's address: no result slot to push, and
    // nothing owned to release.
    const bool address = getter == nullptr && t.isRef != 0;
    if (!address) t.isRef = 0;
    const bool receiverFlag = TakesReceiver(s);
    gen.EmitBeginCall();
    int32_t temp = -1;
    PushResultAddress(gen, t, dest, &temp);
    const CallOperands operands = {this};
    if (!throughClass) {
      EmitAny(gen, object);
      if (NeedsNullTest(objectType)) gen.EmitNullCheck();
      HoldForCall(gen, object, objectType, reader, operands, CallOperand::kReceiver);
      if (receiverFlag) {
        gen.EmitPushThis();
      } else {
        gen.EmitPush();
      }
    }
    EmitCallArgument(gen, key, Arg(s, throughClass ? 0 : 1), reader, operands);
    HoldForCall(gen, key, Arg(s, throughClass ? 0 : 1), reader, operands);
    gen.EmitPush();
    if (reader->kind == kFunctionDef && static_cast<const FunctionDef*>(reader)->native == Address(&EnumValueByName)) {
      gen.EmitValuePtr(reinterpret_cast<TavroWord>(objectType.extra));
      gen.EmitPush();
    }
    ResultDest callee;
    const_cast<INode*>(reader)->Emit(gen, nullptr, callee);
    gen.EmitCallValue(receiverFlag ? 1 : 0);
    if (address) {
      ConvertResult(gen, t.IsWide(), t, dest, false, -1);
      return;
    }
    ConvertResult(gen, t.IsWide(), t, dest, true, temp);
    if (t.IsRefCounted()) gen.SaveAsTemp();
    return;
  }

  // A member that is not called: its function value.
  if (m->kind == kFunctionDef || m->kind == kIFunctionDef) {
    ResultDest callee;
    const_cast<INode*>(m)->Emit(gen, nullptr, callee);
    ConvertResult(gen, false, TypeOfNode(m), dest, false, -1);
  }
}

void IndexNode::EmitStore(Generator& gen, INode* value) {
  const INode* m = ResolvedMember(member);
  if (m == nullptr || value == nullptr) return;
  const bpType objectType = TypeOfNode(object);
  const bool throughClass = objectType.kind == TypeKind::Type;

  if (m->kind == kVariableDef) {
    const auto* v = static_cast<const VariableDef*>(m);
    const bpType& t = v->type != nullptr ? *v->type : SharedType(TypeKind::Void);
    int32_t copy = -1;
    bpType copyType;
    int32_t within = 0;
    INode* holder = v->isStatic ? nullptr : CopyHolding(object, &within);
    if (v->isStatic) {
      gen.EmitValuePtr(v->staticAddress);
    } else {
      if (holder != nullptr) {
        copyType = TypeOfNode(holder);
        copyType.isRef = 0;
        copy = gen.AllocLocalFor(copyType);
        ResultDest into;
        into.kind = ResultDest::kSlot;
        into.slot = copy;
        into.type = &copyType;
        into.wide = copyType.IsWide();
        holder->Emit(gen, nullptr, into);
        gen.EmitLoadLocalPtr(copy);
        if (within != 0) gen.EmitAdd(within);
      } else {
        EmitAny(gen, object);
        if (NeedsNullTest(objectType)) gen.EmitNullCheck();
      }
      gen.EmitAdd(v->offset);
    }
    gen.EmitSave();
    EmitValue(gen, value, t);
    gen.EmitSaveToP(t.IsFourByte());
    if (copy >= 0) WriteBack(gen, holder, copy, copyType);
    return;
  }

  if (m->kind == kFieldDef) {
    const auto* p = static_cast<const FieldDef*>(m);
    gen.EmitBeginCall();
    const bool isVirtual = VirtualAccessors(p);
    const int32_t receiverSlot = isVirtual ? gen.AllocSlot(kWord, true) : -1;
    const CallOperands operands = {this, value};
    if (!throughClass && p->isStatic == 0) {
      EmitAny(gen, object);
      if (NeedsNullTest(objectType)) gen.EmitNullCheck();
      HoldForCall(gen, object, objectType, isVirtual ? nullptr : p->setter, operands, CallOperand::kReceiver);
      if (isVirtual) gen.EmitSaveLocal(receiverSlot, false);
      if (p->hasThis != 0) {
        gen.EmitPushThis();
      } else {
        gen.EmitPush();
      }
    }
    PushFieldId(gen, p);
    bpType t = p->type;
    t.isRef = 0;
    if (p->setterNative != 0 && !isVirtual) {
      EmitValue(gen, value, t);
    } else {
      EmitCallArgument(gen, value, t, p->setter, operands);
    }
    HoldForCall(gen, value, t, p->setter, operands);
    gen.EmitPush();
    if (isVirtual) gen.EmitLoadLocal(receiverSlot, false);
    EmitAccessor(gen, p, true);
    gen.EmitCallValue(p->hasThis != 0 ? 1 : 0);
    return;
  }

  if (!isMember && m->kind == kFunctionDef) {
    const bpType& s = TypeOfNode(m);
    const bool plain = s.kind == TypeKind::FuncPtr;
    const CallOperands operands = {this, value};
    gen.EmitBeginCall();
    EmitAny(gen, object);
    if (NeedsNullTest(objectType)) gen.EmitNullCheck();
    HoldForCall(gen, object, objectType, m, operands, CallOperand::kReceiver);
    if (plain) {
      gen.EmitPush();
    } else {
      gen.EmitPushThis();
    }
    EmitCallArgument(gen, key, Arg(s, 1), m, operands);
    HoldForCall(gen, key, Arg(s, 1), m, operands);
    gen.EmitPush();
    EmitCallArgument(gen, value, Arg(s, 2), m, operands);
    HoldForCall(gen, value, Arg(s, 2), m, operands);
    gen.EmitPush();
    ResultDest callee;
    const_cast<INode*>(m)->Emit(gen, this, callee);
    gen.EmitCallValue(plain ? 0 : 1);
  }
}
