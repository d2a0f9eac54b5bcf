#include "tavro/compiler/call_holds.h"

#include <unordered_set>

#include "tavro/compiler/check_support.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/generator.h"
#include "tavro/containers/script_array.h"
#include "tavro/containers/script_map.h"

namespace call_holds {

const INode* Resolved(const INode* member) {
  if (member != nullptr && member->kind == kOverloadNode) return static_cast<const OverloadNode*>(member)->chosen;
  return member;
}

bool IsLocalDeclaration(const INode* n) {
  return n != nullptr && (n->kind == kVarDefNode || n->kind == kIsNode || n->kind == kAsNode);
}

// Whether one of the operands names the local `declaration` as a place (a
// `ref` argument, a receiver passed by reference): the call can then store
// another value into it while an operand read from it is on its way in.
bool NamedAsPlace(const INode* declaration, const CallOperands& operands) {
  bool found = false;
  const NodeVisitor visit = [&](INode*, INode* node) {
    if (found || node->kind != kVarNode) return;
    const auto* v = static_cast<const VarNode*>(node);
    found = v->declaration == declaration && v->GetType() != nullptr && v->GetType()->isRef != 0;
  };
  for (const INode* root : operands) {
    if (root != nullptr && !found) const_cast<INode*>(root)->Traverse(nullptr, visit);
  }
  return found;
}

bool HeldName(const VarNode* v, const CallOperands& operands) {
  if (v->redirect != nullptr) return HeldThroughCall(v->redirect, operands);
  if (IsLocalDeclaration(v->declaration)) {
    // A local owns its reference unless it is weak or unowned.
    const auto* local = static_cast<const VarDefNode*>(v->declaration);
    const bpType* declared = LocalDeclarationType(local);
    if (local->refMode != 0 || declared == nullptr || declared->isRef != 0) return false;
    return !NamedAsPlace(local, operands);
  }
  // The loop owns its variable's reference, and nothing assigns it.
  if (v->symbolNode != nullptr && v->symbolNode->kind == kForeachNode) return true;
  // An engine global lives as long as the player.
  if (v->globalValue != 0 || v->classRef != nullptr) return true;
  // A parameter passed by value is held by the caller's call, and a
  // parameter is never assigned; a `ref` parameter's place can change.
  if (v->symbolNode != nullptr && v->symbolNode->kind == kParam)
    return static_cast<const bpParam*>(v->symbolNode)->type.isRef == 0;
  return false;
}

bool HeldAccess(const IndexNode* n, const CallOperands& operands) {
  // A bound method's delegate is a new closure.
  if (n->closure != nullptr) return true;
  const INode* m = Resolved(n->member);
  if (m == nullptr) return false;
  switch (m->kind) {
    case kVariableDef: {
      // A closure's fields are written only by its constructor, and a call
      // of the closure holds it: a strong capture read by its own code
      // stays. Any other field or static can be stored to by the callee.
      const auto* v = static_cast<const VariableDef*>(m);
      const ClassDef* owner = ClassOfType(TypeOfNode(n->object));
      return v->isStatic == 0 && v->refMode == 0 && owner != nullptr && owner->isClosure != 0 &&
             HeldThroughCall(n->object, operands);
    }
    case kFieldDef:
      // A getter's result is a temporary of the statement, or the receiver
      // copy that an enclosing call owns.
      return true;
    case kFunctionDef:
    case kIFunctionDef:
      // An index member's element is a temporary; Refindex gives an address.
      return !n->isMember;
    default:
      return false;
  }
}

// The kinds an inert body may handle: reading, copying or returning one of
// them runs no script code (a value class's copy may).
bool InertKind(const bpType& t) {
  switch (t.kind) {
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Char:
    case TypeKind::Float:
    case TypeKind::Double:
    case TypeKind::Long:
    case TypeKind::Enum:
    case TypeKind::String:
    case TypeKind::Class:
    case TypeKind::Array:
    case TypeKind::Map:
    case TypeKind::Func:
    case TypeKind::Void:
    case TypeKind::Type:
      return true;
    default:
      return false;
  }
}

bool InertNative(TavroWord native) {
  static const std::unordered_set<TavroWord> operators = {
      reinterpret_cast<TavroWord>(&IntAdd), reinterpret_cast<TavroWord>(&IntSub), reinterpret_cast<TavroWord>(&IntMul),
      reinterpret_cast<TavroWord>(&IntLe),  reinterpret_cast<TavroWord>(&IntLeq), reinterpret_cast<TavroWord>(&IntGe),
      reinterpret_cast<TavroWord>(&IntGeq), reinterpret_cast<TavroWord>(&IntEq),  reinterpret_cast<TavroWord>(&IntNeq)};
  return operators.count(native) != 0;
}

// Whether evaluating `n` only reads: names, fields and statics, literals,
// and calls of the natives that run no script code giving no counted
// value. No store, no new object, no temporary whose release could end
// one; `budget` bounds the walk.
bool Inert(const INode* n, int32_t& budget) {
  if (n == nullptr) return true;
  if (--budget < 0 || !InertKind(TypeOfNode(n))) return false;
  switch (n->kind) {
    case kIntNode:
    case kBoolNode:
    case kCharNode:
    case kFloatNode:
    case kDoubleNode:
    case kInt64Node:
    case kNullNode:
      return true;
    case kStringNode:
      return static_cast<const StringNode*>(n)->parts.empty();
    case kVarNode: {
      const auto* v = static_cast<const VarNode*>(n);
      return v->redirect == nullptr || Inert(v->redirect, budget);
    }
    case kIndexNode: {
      const auto* i = static_cast<const IndexNode*>(n);
      const INode* m = Resolved(i->member);
      if (i->closure != nullptr || !i->isMember || i->isWritten != 0 || m == nullptr) return false;
      return (m->kind == kVariableDef || m->kind == kIntNode) && Inert(i->object, budget);
    }
    case kFunctionCallNode: {
      const auto* c = static_cast<const FunctionCallNode*>(n);
      if (c->override != nullptr || c->callee == nullptr || c->callee->kind != kIndexNode) return false;
      if (TypeOfNode(n).IsRefCounted()) return false;
      const auto* callee = static_cast<const IndexNode*>(c->callee);
      const INode* m = Resolved(callee->member);
      if (callee->closure != nullptr || m == nullptr || m->kind != kFunctionDef) return false;
      const TavroWord native = static_cast<const FunctionDef*>(m)->native;
      if (!InertNative(native) && !RunsNoScriptCode(m)) return false;
      if (TypeOfNode(callee->object).kind != TypeKind::Type && !Inert(callee->object, budget)) return false;
      for (const INode* a : c->arguments)
        if (!Inert(a, budget)) return false;
      return true;
    }
    case kReturnNode:
      return Inert(static_cast<const ReturnNode*>(n)->value, budget);
    case kBlockNode:
      for (const INode* s : static_cast<const BlockNode*>(n)->statements)
        if (!Inert(s, budget)) return false;
      return true;
    default:
      return false;
  }
}

// A script function that runs nothing but its own reads: not dispatched
// (an override could do anything), its body inert. Nothing it does can
// drop a holder, so the receiver it is called on needs no hold.
bool InertScriptCallee(const INode* callee) {
  const INode* m = Resolved(callee);
  if (m == nullptr || m->kind != kFunctionDef) return false;
  const auto* f = static_cast<const FunctionDef*>(m);
  if (f->native != 0 || f->isVirtual != 0 || f->isOverride != 0 || f->specialKind != kOrdinaryFunction ||
      !f->templateParams.empty() || f->body == nullptr)
    return false;
  int32_t budget = 64;
  return Inert(f->body, budget);
}

}  // namespace call_holds

bool HeldThroughCall(const INode* value, const CallOperands& operands) {
  using namespace call_holds;
  if (value == nullptr) return true;
  switch (value->kind) {
    case kVarNode:
      return HeldName(static_cast<const VarNode*>(value), operands);
    case kIndexNode:
      return HeldAccess(static_cast<const IndexNode*>(value), operands);
    case kLocalNode:
      // A receiver copy, the receiver of a constructor, an object in creation.
    case kFunctionCallNode:
    case kNewNode:
    case kNewClassNode:
    case kArrayConstructor:
    case kMapConstructor:
    case kFunctionNode:
    case kNullNode:
      // A result, a new object or a closure: a temporary of the statement.
      return true;
    case kTernaryNode: {
      const auto* t = static_cast<const TernaryNode*>(value);
      return HeldThroughCall(t->thenValue, operands) && HeldThroughCall(t->elseValue, operands);
    }
    case kOptNode: {
      const auto* o = static_cast<const OptNode*>(value);
      return HeldThroughCall(o->value, operands) && HeldThroughCall(o->fallback, operands);
    }
    case kAsNode: {
      // A cast gives the object it was given; a box is new.
      const auto* a = static_cast<const AsNode*>(value);
      return a->boxes != 0 || HeldThroughCall(a->initializer, operands);
    }
    default:
      return false;
  }
}

bool SharedWithCall(const INode* value, const CallOperands& operands) {
  using namespace call_holds;
  if (value == nullptr) return false;
  switch (value->kind) {
    case kVarNode: {
      const auto* v = static_cast<const VarNode*>(value);
      if (v->redirect != nullptr) return SharedWithCall(v->redirect, operands);
      if (v->GetType() != nullptr && v->GetType()->isRef != 0) return true;
      if (IsLocalDeclaration(v->declaration)) {
        const bpType* declared = LocalDeclarationType(static_cast<const VarDefNode*>(v->declaration));
        return (declared != nullptr && declared->isRef != 0) || NamedAsPlace(v->declaration, operands);
      }
      if (v->symbolNode != nullptr && v->symbolNode->kind == kParam)
        return static_cast<const bpParam*>(v->symbolNode)->type.isRef != 0;
      return false;
    }
    case kIndexNode: {
      const auto* n = static_cast<const IndexNode*>(value);
      const INode* m = Resolved(n->member);
      if (n->closure != nullptr || !n->isMember || m == nullptr || m->kind != kVariableDef) return false;
      const auto* v = static_cast<const VariableDef*>(m);
      if (v->isStatic != 0) return true;
      // A value-class field lies in its holder's bytes; a capture is written
      // only by its closure's constructor.
      const bpType holder = TypeOfNode(n->object);
      if (holder.IsWide() && holder.isRef == 0) return SharedWithCall(n->object, operands);
      const ClassDef* owner = ClassOfType(holder);
      return owner == nullptr || owner->isClosure == 0;
    }
    case kTernaryNode: {
      const auto* t = static_cast<const TernaryNode*>(value);
      return SharedWithCall(t->thenValue, operands) || SharedWithCall(t->elseValue, operands);
    }
    default:
      // Results, literals and element or map reads are copies of their own.
      return false;
  }
}

bool RunsNoScriptCode(const INode* callee) {
  const INode* m = call_holds::Resolved(callee);
  if (m == nullptr || m->kind != kFunctionDef) return false;
  const TavroWord native = static_cast<const FunctionDef*>(m)->native;
  if (native == 0) return false;
  // Reads and stores that release nothing and call nothing back: identity
  // tests, lengths, element reads (a counted element is given with a
  // reference of its own), appends, and stores of plain elements.
  static const std::unordered_set<TavroWord> natives = [] {
    std::unordered_set<TavroWord> s = {reinterpret_cast<TavroWord>(&ObjectsEqual),
                                       reinterpret_cast<TavroWord>(&ObjectsDiffer)};
    const auto reads = [&](auto entries) {
      using E = decltype(entries);
      s.insert({E::Len(), E::IndexInt(), E::Add()});
    };
    reads(ArrayNativeEntries<ByteArray>());
    reads(ArrayNativeEntries<IntArray>());
    reads(ArrayNativeEntries<PointerArray>());
    reads(ArrayNativeEntries<StringArray>());
    reads(ArrayNativeEntries<ObjectArray>());
    s.insert(ArrayNativeEntries<ValueBlockArray>::Len());
    s.insert({ArrayNativeEntries<ByteArray>::NewindexInt(), ArrayNativeEntries<IntArray>::NewindexInt()});
    const auto lookups = [&](auto entries) {
      using E = decltype(entries);
      s.insert({E::Len(), E::Index(), E::ContainsKey()});
    };
    lookups(MapNativeEntries<MapOf<std::string, int32_t>>());
    lookups(MapNativeEntries<MapOf<std::string, unsigned char>>());
    lookups(MapNativeEntries<MapOf<std::string, void*>>());
    return s;
  }();
  return natives.count(native) != 0;
}

void HoldForCall(Generator& gen, const INode* value, const bpType& type, const INode* callee,
                 const CallOperands& operands, CallOperand role) {
  if (!type.IsRefCounted() || type.isRef != 0) return;
  const bpType& own = TypeOfNode(value);
  if (!own.IsRefCounted() || own.isRef != 0) return;
  if (RunsNoScriptCode(callee) || HeldThroughCall(value, operands)) return;
  // A receiver is read last, right before the call: only the callee runs
  // after it. An argument is read before the operands in front of it.
  if (role == CallOperand::kReceiver && call_holds::InertScriptCallee(callee)) return;
  gen.EmitIncref();
  gen.SaveAsTemp();
}
