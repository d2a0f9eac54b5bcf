// Emission of the conditional and fallback operators, type tests and
// casts with boxing, array and map constructors, lambdas, ranges and
// object creation.
#include "tavro/compiler/call_holds.h"
#include "tavro/compiler/check_support.h"
#include "tavro/compiler/class_records.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/value_delivery.h"

namespace {

// Each node's Emit produces code that leaves its result in the generator's value register, or in
// the place the ResultDest names, with ConvertResult doing most of the final delivery. Calls
// follow one push order: result address if there is one, receiver, container words, arguments, and
// then the callee address in the value register. A nested call is opened and finished before its
// result is pushed for the outer one. Since a call replaces the value register, anything needed
// afterwards is first kept in a slot and reloaded. Classes met on the way are added to the
// factory's classWorklist.
constexpr int32_t kWord = static_cast<int32_t>(sizeof(TavroWord));
// The count word comes right after the vtable pointer at offset 0; boxing in AsNode::Emit fills
// both by hand.
constexpr int32_t kRefWordOffset = kWord;

template <class F>
TavroWord Address(F f) {
  return reinterpret_cast<TavroWord>(f);
}

ResultDest Of(const bpType& type) {
  ResultDest d;
  d.type = &type;
  // A reference to a wide type is not wide itself: it travels as one word, so isRef has to be zero
  // before the storage rules for wide values apply.
  d.wide = type.IsWide() && type.isRef == 0;
  return d;
}

ResultDest InSlot(int32_t slot, const bpType& type) {
  ResultDest d = Of(type);
  d.kind = ResultDest::kSlot;
  d.slot = slot;
  return d;
}

void EmitCondition(Generator& gen, INode* condition) {
  ResultDest asBool = Of(SharedType(TypeKind::Bool));
  if (condition != nullptr) condition->Emit(gen, nullptr, asBool);
}

// The run-time cast of an object to `target`'s class: the call of the cast
// native with the object, inside the open call block of the caller.
void EmitCast(Generator& gen, INode* x, const bpType& target) {
  // Pushes five words: the object, a null, the descriptor of the operand's static class, the
  // descriptor of the target class and another null. The result stays in the value register with
  // no reference added, so whoever keeps it must count it, as BindCastResult does.
  gen.EmitBeginCall();
  ResultDest none;
  x->Emit(gen, nullptr, none);
  gen.EmitPush();
  gen.EmitValuePtr(0);
  gen.EmitPush();
  gen.EmitValuePtr(reinterpret_cast<TavroWord>(TypeDescriptorOf(ClassOfType(TypeOfNode(x)))));
  gen.EmitPush();
  gen.EmitValuePtr(reinterpret_cast<TavroWord>(TypeDescriptorOf(ClassOfType(target))));
  gen.EmitPush();
  gen.EmitValuePtr(0);
  gen.EmitPush();
  gen.EmitValuePtr(Address(&TavroDynamicCast));
  gen.EmitCallValue(0);
}

// The cast's result into the bound variable of `is` or `as`.
void BindCastResult(Generator& gen, VarDefNode* node, const bpType& target) {
  // The slot is allocated with a release function, so the variable must own a reference: the
  // increment below balances that release. IsNode and AsNode go on using the value register after
  // this returns, so it must still hold the object.
  node->slot = gen.AllocLocal(kWord, Address(target.GetReleaseFunction(true, false)), false);
  gen.EmitSaveLocal(node->slot, false);
  if (target.IsRefCounted()) gen.EmitIncref();
}

// Tells whether the class relation is settled at compile time, so that no run-time cast is needed.
// An operand that is itself a class, or a type without a classDef, gives false and falls through
// to the other cases of the callers.
bool StaticallyDerived(const bpType& target, const bpType& from) {
  return from.kind != TypeKind::Type && target.classDef != nullptr && from.classDef != nullptr &&
         ClassDef::IsSameOrDerived(target.classDef, from.classDef);
}

}  // namespace

// Must run inside the open creator call, after a receiver and before the arguments. A
// non-container pushes nothing, a container with structSize 0 pushes only its vtable, and one with
// structSize 12 pushes five words: vtable, 12, then destroy, assign and copy in that order.
void PushContainerCreatorWords(Generator& gen, ClassDef* cls) {
  if (cls == nullptr || cls->isContainer == 0) return;
  gen.EmitValuePtr(ContainerVtable(cls));
  gen.EmitPush();
  if (cls->structSize <= 0) return;
  gen.EmitValue(cls->structSize);
  gen.EmitPush();
  for (TavroWord routine : {Address(cls->destroyValue), Address(cls->assignValue), Address(cls->copyValue)}) {
    gen.EmitValuePtr(routine);
    gen.EmitPush();
  }
}

void EmitMatchedValue(Generator& gen, INode* value, const INode* mark, ResultDest& dest) {
  if (value == nullptr) return;
  const bpType* expected = dest.type;
  ClassDef* target = expected != nullptr ? ClassOfType(*expected) : nullptr;
  // All conditions are needed for a cast: the checker marked the node, the expected type is a
  // container class, and the value's own class is a different one. Without an expected type the
  // value is emitted as it is.
  const bool cast = mark != nullptr && mark->needsRuntimeCast != 0 && target != nullptr && target->isContainer != 0 &&
                    target != ClassOfType(TypeOfNode(value));
  if (!cast) {
    value->Emit(gen, nullptr, dest);
    return;
  }
  // The value as `value as T`: borrowed, its temporary released as usual.
  EmitCast(gen, value, *expected);
  ConvertResult(gen, false, *expected, dest, false, -1);
}

void TernaryNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  // The destination is copied because a wide result with no place of its own is redirected to a
  // shared temporary. Otherwise each branch could choose its own storage, and the code after the
  // join would not know which address to use.
  ResultDest d = dest;
  int32_t shared = -1;
  // Both branches write the same storage.
  if (dest.kind == ResultDest::kAnywhere && dest.wide && dest.type != nullptr) {
    shared = gen.AllocTempFor(*dest.type);
    d.kind = ResultDest::kSlot;
    d.slot = shared;
  }
  gen.BeginGroup();
  const int32_t end = gen.NewLabel();
  const int32_t otherwise = gen.NewLabel();
  EmitCondition(gen, condition);
  gen.EmitJumpIfFalse(otherwise);
  gen.BeginRegion();
  if (thenValue != nullptr) thenValue->Emit(gen, nullptr, d);
  gen.EndRegion();
  gen.EmitJump(end);
  gen.EmitLabel(otherwise);
  gen.BeginRegion();
  if (elseValue != nullptr) elseValue->Emit(gen, nullptr, d);
  gen.EndRegion();
  gen.EmitLabel(end);
  gen.EndGroup();
  // Loaded after the end label, so both paths arrive with the same address in the value register.
  if (shared >= 0) gen.EmitLoadLocalPtr(shared);
}

// Assigns through whichever branch the condition picks. The code for the value is generated twice,
// once in each branch, but only one copy runs, and it runs after the condition.
void TernaryNode::EmitStore(Generator& gen, INode* value) {
  gen.BeginGroup();
  const int32_t end = gen.NewLabel();
  const int32_t otherwise = gen.NewLabel();
  EmitCondition(gen, condition);
  gen.EmitJumpIfFalse(otherwise);
  gen.BeginRegion();
  if (thenValue != nullptr) thenValue->EmitStore(gen, value);
  gen.EndRegion();
  gen.EmitJump(end);
  gen.EmitLabel(otherwise);
  gen.BeginRegion();
  if (elseValue != nullptr) elseValue->EmitStore(gen, value);
  gen.EndRegion();
  gen.EmitLabel(end);
  gen.EndGroup();
}

// Emits the value, compares it with null and takes the fallback when they are equal. S is a single
// word, so the value has to fit in one, as an object pointer does.
void OptNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  if (value == nullptr || fallback == nullptr) return;
  const bpType& v = TypeOfNode(value);
  gen.BeginGroup();
  const int32_t end = gen.NewLabel();
  const int32_t useFallback = gen.NewLabel();
  // The value is evaluated once, into S.
  const int32_t s = gen.AllocSlot(kWord, true);
  ResultDest first = Of(v);
  value->Emit(gen, nullptr, first);
  ConvertResult(gen, false, v, InSlot(s, v), false, -1);
  gen.EmitBeginCall();
  gen.EmitLoadLocal(s, false);
  gen.EmitPush();
  gen.EmitValuePtr(0);
  gen.EmitPush();
  // The operand's own equality function decides when there is one; otherwise ObjectsEqual compares
  // the value with null. Both are called with the same two pushed words and no receiver.
  if (eqFunction != nullptr) {
    ResultDest callee;
    eqFunction->Emit(gen, nullptr, callee);
  } else {
    gen.EmitValuePtr(Address(&ObjectsEqual));
  }
  gen.EmitCallValue(0);
  ConvertResult(gen, false, SharedType(TypeKind::Bool), Of(SharedType(TypeKind::Bool)), true, -1);
  gen.EmitJumpIfTrue(useFallback);
  // The comparison left its bool in the value register, so the value is read back from S rather
  // than evaluated again. Both paths then deliver to the same destination.
  gen.EmitLoadLocal(s, false);
  ConvertResult(gen, false, v, dest, false, -1);
  gen.EmitJump(end);
  gen.EmitLabel(useFallback);
  gen.BeginRegion();
  fallback->Emit(gen, nullptr, dest);
  gen.EndRegion();
  gen.EmitLabel(end);
  gen.EndGroup();
}

// Tries the cheapest answer first: a class operand is compared at compile time, a known base class
// gives a constant, a boxed value is tested by its boxOps, and only the rest needs a run-time
// cast.
void IsNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  if (initializer == nullptr || type == nullptr) return;
  const bpType& x = TypeOfNode(initializer);
  const bpType& t = *type;
  const bpType& result = SharedType(TypeKind::Bool);
  if (x.kind == TypeKind::Type) {
    gen.EmitValue(x.classDef != nullptr && x.classDef == t.classDef ? 1 : 0);
    ConvertResult(gen, false, result, dest, false, -1);
    return;
  }
  if (StaticallyDerived(t, x)) {
    // Known to hold. A bound variable still receives the value.
    if (!name.empty()) {
      ResultDest none;
      initializer->Emit(gen, nullptr, none);
      BindCastResult(gen, this, t);
    }
    gen.EmitValue(1);
    ConvertResult(gen, false, result, dest, false, -1);
    return;
  }
  if (unboxes != 0 && boxOps != nullptr) {
    gen.EmitBeginCall();
    ResultDest none;
    initializer->Emit(gen, nullptr, none);
    gen.EmitPush();
    gen.EmitValuePtr(reinterpret_cast<TavroWord>(boxOps));
    gen.EmitPush();
    gen.EmitValuePtr(Address(&IsBoxOf));
    gen.EmitCallValue(0);
    ConvertResult(gen, false, result, Of(result), true, -1);
    if (!name.empty()) {
      const int32_t skip = gen.NewLabel();
      gen.BeginGroup();
      // On a failed test the register still holds false and the jump keeps it. On success Unbox
      // overwrites it, so 1 is loaded again before the label; both paths then meet with the right
      // bool.
      gen.EmitJumpIfFalse(skip);
      gen.BeginRegion();
      // The slot is never smaller than a word: with 8-byte words, a 4-byte int gets 8 bytes. Its
      // release function is that of the unboxed type, since Unbox fills the variable itself and
      // not a pointer to the box.
      slot = gen.AllocLocal(t.SizeOf() < kWord ? kWord : t.SizeOf(), Address(t.GetReleaseFunction(false, false)),
                            t.IsWide());
      gen.EmitBeginCall();
      gen.EmitLoadLocalPtr(slot);
      gen.EmitPush();
      initializer->Emit(gen, nullptr, none);
      gen.EmitPush();
      gen.EmitValuePtr(reinterpret_cast<TavroWord>(boxOps));
      gen.EmitPush();
      gen.EmitValuePtr(Address(&Unbox));
      gen.EmitCallValue(0);
      gen.EmitValue(1);
      gen.EndRegion();
      gen.EmitLabel(skip);
      gen.EndGroup();
    }
    ConvertResult(gen, false, result, dest, false, -1);
    return;
  }
  // This opens the ObjectsDiffer call; EmitCast opens and finishes its own call inside it. The
  // cast result becomes the first argument and null the second, so the answer is true when the
  // cast gave an object.
  gen.EmitBeginCall();
  EmitCast(gen, initializer, t);
  if (!name.empty()) BindCastResult(gen, this, t);
  gen.EmitPush();
  gen.EmitValuePtr(0);
  gen.EmitPush();
  gen.EmitValuePtr(Address(&ObjectsDiffer));
  gen.EmitCallValue(0);
  ConvertResult(gen, false, result, dest, false, -1);
}

void AsNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  if (initializer == nullptr || type == nullptr) return;
  const bpType& x = TypeOfNode(initializer);
  const bpType& t = *type;
  if (boxes == 0 && unboxes == 0 && StaticallyDerived(t, x)) {
    // Only the type changes: the pointer is delivered straight to the caller's destination,
    // described as the target type, with no run-time call.
    ResultDest retyped = dest;
    retyped.type = &t;
    initializer->Emit(gen, nullptr, retyped);
    return;
  }
  if (boxes != 0 && boxOps != nullptr) {
    const ValueOps* ops = boxOps;
    const bool counted = ops->isCountedPointer != 0;
    // A counted pointer is tested before the box exists, so a null leaves
    // nothing behind.
    int32_t held = -1;
    if (counted) {
      ResultDest none;
      initializer->Emit(gen, nullptr, none);
      gen.EmitNullCheck();
      held = gen.AllocSlot(kWord, true);
      gen.EmitSaveLocal(held, false);
    }
    gen.EmitBeginCall();
    // The allocation covers the box header and the payload together. The header is then written
    // field by field: vtable at 0, count after it, the ops pointer at kBoxOpsOffset, and the value
    // from kBoxPayloadOffset on.
    gen.EmitValue(ops->size + kBoxPayloadOffset);
    gen.EmitPush();
    gen.EmitCall(Address(&TavroAllocate), 0);
    const int32_t box = gen.AllocSlot(kWord, true);
    gen.EmitSaveLocal(box, false);
    gen.SaveAsTemp();
    gen.EmitLoadLocal(box, false);
    // EmitSave keeps the address from the value register, which frees the register for the word
    // that EmitSaveToP then writes there. The header stores below repeat this pair.
    gen.EmitSave();
    gen.EmitValuePtr(reinterpret_cast<TavroWord>(BoxClassVtable()));
    gen.EmitSaveToP(false);
    gen.EmitLoadLocal(box, false);
    gen.EmitAdd(kRefWordOffset);
    gen.EmitSave();
    // The count starts at 1, for the temporary recorded above, and is stored as four bytes even
    // where a word is eight.
    gen.EmitValue(1);
    gen.EmitSaveToP(true);
    gen.EmitLoadLocal(box, false);
    gen.EmitAdd(kBoxOpsOffset);
    gen.EmitSave();
    gen.EmitValuePtr(reinterpret_cast<TavroWord>(ops));
    gen.EmitSaveToP(false);
    if (counted) {
      // The box owns a reference of its own, which its destructor releases.
      gen.EmitLoadLocal(box, false);
      gen.EmitAdd(kBoxPayloadOffset);
      gen.EmitSave();
      gen.EmitLoadLocal(held, false);
      gen.EmitSaveToP(false);
      // The value register still holds the payload object here, so this counts the boxed object
      // and not the box.
      gen.EmitIncref();
    } else if (ops->copyConstruct != nullptr || ops->assign != nullptr) {
      // The payload is raw storage: constructed when the value has a copy constructor.
      gen.EmitBeginCall();
      // The routine takes the destination first and the source second, so the payload address is
      // pushed before the value is evaluated.
      gen.EmitLoadLocal(box, false);
      gen.EmitAdd(kBoxPayloadOffset);
      gen.EmitPush();
      ResultDest value = Of(x);
      initializer->Emit(gen, nullptr, value);
      gen.EmitPush();
      // A boxed string counts against the scripts' memory, as a field's does.
      const ValueRoutine2 copy = ops->copyConstruct == &CopyString ? &CopyHeldString
                                 : ops->copyConstruct != nullptr   ? ops->copyConstruct
                                                                   : ops->assign;
      gen.EmitValuePtr(Address(copy));
      gen.EmitCallValue(0);
    } else {
      gen.EmitLoadLocal(box, false);
      gen.EmitAdd(kBoxPayloadOffset);
      gen.EmitSave();
      ResultDest value = Of(x);
      initializer->Emit(gen, nullptr, value);
      // A value without copy routines is stored directly: a size of 4 or less uses a four-byte
      // store, anything larger a whole word.
      gen.EmitSaveToP(ops->size <= 4);
    }
    gen.EmitLoadLocal(box, false);
    ConvertResult(gen, false, t, dest, false, -1);
    return;
  }
  if (unboxes != 0 && boxOps != nullptr) {
    const ValueOps* ops = boxOps;
    const bool wide = t.IsWide();
    const bool four = t.IsFourByte();
    int32_t temp = -1;
    gen.EmitBeginCall();
    // Unbox writes through an address, so a slot or field destination is filled directly. Other
    // destinations get a temporary, from which ConvertResult delivers at the end.
    switch (dest.kind) {
      case ResultDest::kSlot:
        gen.EmitLoadLocalPtr(dest.slot);
        break;
      case ResultDest::kField:
        gen.EmitLoadLocal(dest.baseSlot, false);
        gen.EmitAdd(dest.slot);
        break;
      default:
        // Rounded up to a word because a value that is not four bytes is later read back with a
        // whole-word load. The temporary carries the ops' destroy routine for its cleanup.
        temp = gen.AllocTemp(ops->size < kWord ? kWord : ops->size, Address(ops->destroy), wide);
        gen.EmitLoadLocalPtr(temp);
        break;
    }
    gen.EmitPush();
    ResultDest none;
    initializer->Emit(gen, nullptr, none);
    gen.EmitPush();
    gen.EmitValuePtr(reinterpret_cast<TavroWord>(ops));
    gen.EmitPush();
    gen.EmitValuePtr(Address(&Unbox));
    gen.EmitCallValue(0);
    if (dest.kind == ResultDest::kSlot) {
      if (wide) {
        gen.EmitLoadLocalPtr(dest.slot);
      } else {
        gen.EmitLoadLocal(dest.slot, four);
      }
    } else if (dest.kind == ResultDest::kField) {
      // The value, not the field's address, is what a 4-byte or reference result delivers.
      if (!wide) {
        // For a field, baseSlot holds the object pointer and dest.slot is the offset inside that
        // object, not a local slot.
        gen.EmitLoadLocal(dest.baseSlot, false);
        gen.EmitLoadMemOffset(dest.slot, four);
      }
    } else if (temp >= 0) {
      if (wide) {
        gen.EmitLoadLocalPtr(temp);
      } else {
        gen.EmitLoadLocal(temp, four);
      }
    }
    if (dest.kind == ResultDest::kSlot || dest.kind == ResultDest::kField) {
      if (wide) return;
      // Already stored by Unbox; the value register holds it.
      return;
    }
    ConvertResult(gen, wide, t, dest, true, temp);
    return;
  }
  EmitCast(gen, initializer, t);
  if (!name.empty()) BindCastResult(gen, this, t);
  ConvertResult(gen, false, t, dest, false, -1);
}

namespace {

// A container literal: the creator's result in a slot of its own, delivered
// to `dest`; `fill(slot)` stores the items through it, and the container
// stays a temporary of the statement.
template <class Fill>
void EmitContainerLiteral(Generator& gen, ClassDef* cls, FunctionDef* create, const bpType& type, ResultDest& dest,
                          bool countedSlot, Fill fill) {
  gen.BeginGroup();
  const int32_t slot = gen.AllocSlot(kWord, countedSlot);
  gen.EmitBeginCall();
  PushContainerCreatorWords(gen, cls);
  gen.EmitCall(create->native, 0);
  gen.EmitSaveLocal(slot, false);
  // Delivery comes before the items are stored, while the value register still holds the new
  // container. The fill calls overwrite the register, so they work through the slot, and the
  // pointer is reloaded before it is recorded as a temporary.
  ConvertResult(gen, false, type, dest, false, -1);
  fill(slot);
  gen.EmitLoadLocal(slot, false);
  gen.SaveAsTemp();
  gen.EndGroup();
}

// Opens the call of a container member native on the container in `slot`.
void BeginMemberCall(Generator& gen, int32_t slot) {
  // Leaves the call open: the caller pushes the arguments and closes it with EmitCall and a
  // receiver flag of 1, which matches the EmitPushThis here.
  gen.EmitBeginCall();
  gen.EmitLoadLocal(slot, false);
  gen.EmitPushThis();
}

}  // namespace

void ArrayConstructor::Emit(Generator& gen, INode*, ResultDest& dest) {
  ClassDef* cls = type.classDef;
  if (cls == nullptr || cls->constructors == nullptr) return;
  FunctionDef* create = cls->constructors->FindConstructor({});
  INode* add = cls->FindMember("Add");
  if (create == nullptr || add == nullptr) return;
  // Elements are added one call at a time in source order, so a literal with three elements
  // becomes one creator call and three Add calls. An empty literal makes just the creator call.
  EmitContainerLiteral(gen, cls, create, type, dest, true, [&](int32_t a) {
    for (INode* e : elements) {
      BeginMemberCall(gen, a);
      ResultDest element = Of(elementType);
      EmitMatchedValue(gen, e, e, element);
      gen.EmitPush();
      gen.EmitCall(static_cast<FunctionDef*>(add)->native, 1);
    }
  });
}

void MapConstructor::Emit(Generator& gen, INode*, ResultDest& dest) {
  ClassDef* cls = type.classDef;
  if (cls == nullptr || cls->constructors == nullptr) return;
  FunctionDef* create = cls->constructors->FindConstructor({});
  // The store member is looked up by a name that depends on the key type, so maps with different
  // key types can use different natives.
  INode* store = cls->FindMember("Newindex" + IndexMemberSuffix(keyType));
  if (create == nullptr || store == nullptr || store->kind != kFunctionDef) return;
  EmitContainerLiteral(gen, cls, create, type, dest, false, [&](int32_t m) {
    // Pairs stop at the shorter list: three keys with two values emit two stores. Each pair
    // evaluates its key before its value.
    for (size_t i = 0; i < keys.size() && i < values.size(); ++i) {
      BeginMemberCall(gen, m);
      ResultDest key = Of(keyType);
      EmitMatchedValue(gen, keys[i], keys[i], key);
      gen.EmitPush();
      ResultDest value = Of(valueType);
      EmitMatchedValue(gen, values[i], values[i], value);
      gen.EmitPush();
      gen.EmitCall(static_cast<FunctionDef*>(store)->native, 1);
    }
  });
}

void FunctionNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  if (creation != nullptr) {
    ResultDest d = dest;
    creation->Emit(gen, nullptr, d);
    return;
  }
  if (closureClass != nullptr && gen.factory != nullptr) {
    auto& list = gen.factory->classWorklist;
    // The class is queued once however often the lambda is emitted; the search keeps the list free
    // of duplicates.
    bool known = false;
    for (ClassDef* c : list) known = known || c == closureClass;
    if (!known) list.push_back(closureClass);
  }
  // The instruction carries this node's address as its operand, so the node must stay alive until
  // the instruction has been resolved.
  gen.Emit(ir::oLambdaRef, static_cast<int64_t>(reinterpret_cast<TavroWord>(this)));
  ConvertResult(gen, false, signature, dest, false, -1);
}

void RangeNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  const bpType& intType = SharedType(TypeKind::Int);
  gen.EmitBeginCall();
  int32_t temp = -1;
  PushResultAddress(gen, type, dest, &temp);
  for (INode* bound : {from, to}) {
    if (bound != nullptr) {
      ResultDest asInt = Of(intType);
      bound->Emit(gen, nullptr, asInt);
    } else {
      // An omitted bound is passed as the smallest int, -2147483648, so RangeInit receives the
      // same number of words for open and closed ranges.
      gen.EmitValue(static_cast<int32_t>(0x80000000u));
    }
    gen.EmitPush();
  }
  gen.EmitValue(rangeKind);
  gen.EmitPush();
  gen.EmitValuePtr(Address(&RangeInit));
  gen.EmitCallValue(0);
  // RangeInit fills the storage whose address was pushed first. The value register is then loaded
  // with that same address, so these cases must agree with where PushResultAddress points for each
  // kind of destination.
  switch (dest.kind) {
    case ResultDest::kResultStorage:
      gen.EmitLoadResultPtr();
      break;
    case ResultDest::kField:
      gen.EmitLoadLocal(dest.baseSlot, false);
      gen.EmitAdd(dest.slot);
      break;
    case ResultDest::kSlot:
      gen.EmitLoadLocalPtr(dest.slot);
      break;
    case ResultDest::kStatic:
      gen.EmitValuePtr(dest.address);
      break;
    default:
      if (temp >= 0) gen.EmitLoadLocalPtr(temp);
      break;
  }
}

void NewNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  if (type.classDef == nullptr) return;
  EmitObjectCreation(type.classDef, gen, arguments, &initializers, dest, type, false);
}

void NewClassNode::Emit(Generator& gen, INode*, ResultDest& dest) {
  if (classDef == nullptr) return;
  if (gen.factory != nullptr) {
    auto& list = gen.factory->classWorklist;
    bool known = false;
    for (ClassDef* c : list) known = known || c == classDef;
    if (!known) list.push_back(classDef);
  }
  EmitObjectCreation(classDef, gen, {}, nullptr, dest, type, false);
}

void EmitObjectCreation(ClassDef* cls, Generator& gen, const std::vector<INode*>& arguments,
                        std::vector<NamedInitializer>* initializers, const ResultDest& dest, const bpType& resultType,
                        bool inPlace) {
  // Creates an object, or constructs one in place when inPlace is set. The class layout check
  // applies just to fresh creation; when it emits its failure code, or no constructor matches the
  // arguments, nothing more is generated.
  if (!inPlace && EmitUnlaidClassFailure(gen, cls)) return;
  FunctionDef* ctor = cls->constructors != nullptr ? cls->constructors->FindConstructor(arguments) : nullptr;
  if (ctor == nullptr) return;
  gen.BeginGroup();
  const bpType& signature = ctor->signature;
  const bpType r = signature.args.empty() ? resultType : signature.args.back();
  const bool wide = r.IsWide() && r.isRef == 0;
  gen.EmitBeginCall();
  int32_t temp = -1;
  if (wide)
    PushResultAddressSized(gen, true, r.SizeOf(), Address(r.GetReleaseFunction(false, false)), dest, &temp);
  const bool special = ctor->specialKind == kNativeMember;
  // A script class that is not wide is constructed on a receiver, as is anything built by a
  // kNativeMember constructor. Other built-in and wide classes get none. The flag passed to
  // EmitCallValue below works out to the same condition, so the two must be changed together.
  const bool receiver = (!wide && cls->isBuiltIn == 0) || special;
  if (receiver) {
    if (inPlace) {
      // In place, the object already exists as argument 0 of the function being emitted, so
      // nothing is allocated.
      gen.EmitLoadArg(0, false);
    } else {
      gen.EmitBeginCall();
      gen.EmitValue(cls->InstanceSize(true));
      gen.EmitPush();
      gen.EmitCall(Address(&TavroAllocate), 0);
    }
    gen.EmitPushThis();
  }
  PushContainerCreatorWords(gen, cls);
  // A script constructor's first parameter is its receiver.
  const bool receiverParameter =
      !signature.args.empty() && signature.args[0].kind == TypeKind::Class && signature.args[0].Equals(signature.args.back());
  // With a signature of {C, int, C} the first entry is the receiver and the last the result, so
  // argument 0 is matched with entry 1, the int. Without a receiver parameter, matching starts at
  // entry 0.
  const size_t first = receiverParameter ? 1 : 0;
  const CallOperands operands(arguments.begin(), arguments.end());
  for (size_t i = 0; i < arguments.size(); ++i) {
    const size_t p = first + i;
    const bpType& pt = p < signature.args.size() ? signature.args[p] : SharedType(TypeKind::Void);
    EmitCallArgument(gen, arguments[i], pt, ctor, operands);
    // The hold is placed right after the argument is evaluated and before its push, and is given
    // the full operand list so that it can take the other arguments into account.
    HoldForCall(gen, arguments[i], pt, ctor, operands);
    gen.EmitPush();
  }
  if (ctor->native != 0) {
    gen.EmitValuePtr(ctor->native);
  } else {
    gen.EmitFuncRef(ctor);
  }
  gen.EmitCallValue(((cls->isBuiltIn != 0 || wide) && !special) ? 0 : 1);
  int32_t s = -1;
  const bool named = initializers != nullptr && !initializers->empty();
  if (named) {
    // One word: the object, or the address of a value class's storage.
    s = gen.AllocSlot(kWord, true);
    gen.EmitSaveLocal(s, false);
  }
  ConvertResult(gen, wide, resultType, dest, true, temp);
  // A counted object made here becomes a temporary of the statement; one constructed in place is
  // left to whoever supplied it.
  if (r.IsRefCounted() && !inPlace) gen.SaveAsTemp();
  if (named) {
    for (NamedInitializer& init : *initializers) {
      if (init.value == nullptr || init.value->kind != kAssignNode) continue;
      auto* assign = static_cast<AssignNode*>(init.value);
      if (assign->target != nullptr && assign->target->kind == kIndexNode) {
        INode* object = static_cast<IndexNode*>(assign->target)->object;
        // The initializers are ordinary assignments to members of a placeholder local. Pointing
        // that local at s just before emission makes `x = 5` store into the new object. They run
        // after the constructor and after delivery to the destination.
        if (object != nullptr && object->kind == kLocalNode) static_cast<LocalNode*>(object)->slot = s;
      }
      ResultDest none;
      assign->Emit(gen, nullptr, none);
    }
    // The assignments overwrote the value register, so the new object is loaded again as the
    // result of the expression.
    gen.EmitLoadLocal(s, false);
  }
  gen.EndGroup();
}
