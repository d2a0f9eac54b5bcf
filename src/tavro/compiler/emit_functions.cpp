// Function code: the callee values of functions and overload sets, the
// parameter prologue, default values, and the code the language adds to
// constructors, destructors and the static members.
#include <set>
#include <string>

#include "foundation/log.h"
#include "tavro/compiler/check_support.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/value_delivery.h"

namespace {

// Word size used for parameter slots, vtable entries and the stride of the word-by-word clear in
// EmitDefaultValue.
constexpr int32_t kWord = static_cast<int32_t>(sizeof(TavroWord));
constexpr int32_t kRefWordOffset = kWord;  // after the vtable pointer

// Turns a runtime function's pointer into the plain word that the generator's call operations take
// as their target.
template <class F>
TavroWord Address(F f) {
  return reinterpret_cast<TavroWord>(f);
}

// A parameter word travels in 32 bits only for a 4-byte kind passed by value.
bool FourByteWord(const bpType& t) { return t.IsFourByte() && t.isRef == 0; }

// Float is tested first, so its zero is loaded through the float form whatever IsFourByte says.
// The value is only loaded here; the caller picks the matching store width.
void EmitZero(Generator& gen, const bpType& type) {
  if (type.kind == TypeKind::Float) {
    gen.EmitValueFloat(0.0f);
  } else if (type.IsFourByte()) {
    gen.EmitValue(0);
  } else {
    gen.EmitValuePtr(0);
  }
}

// The destination's storage address into the value register.
void EmitStorageAddress(Generator& gen, const ResultDest& dest) {
  // dest.slot means two things: for kSlot it is a frame slot id, for kField it is a byte offset
  // added to the object pointer held in baseSlot. Other kinds fall to the absolute address, so
  // callers must pass only destinations that have storage.
  switch (dest.kind) {
    case ResultDest::kSlot:
      gen.EmitLoadLocalPtr(dest.slot);
      break;
    case ResultDest::kField:
      gen.EmitLoadLocal(dest.baseSlot, false);
      gen.EmitAdd(dest.slot);
      break;
    default:
      gen.EmitValuePtr(dest.address);
      break;
  }
}

// The level-3 line of a generated member: its format, its name and its parameter count.
#define KES_LOG_MEMBER(format, owner, count) KES_LOG(kLogMax, format, (owner).c_str(), static_cast<int32_t>(count))

void EmitBody(Generator& gen, BlockNode* body) {
  if (body == nullptr) return;
  ResultDest none;
  body->Emit(gen, nullptr, none);
}

// Must come after the last emitted instruction. It also sets f->code, which GenerateConstructor
// needs for the jump in its allocating entry.
void Finish(FunctionDef* f, Generator& gen) {
  gen.EmitEnd();
  f->code = gen.Generate(&f->codeSize);
}

// Emits the steps in a fixed order: base or delegated constructor, vtable pointers and reference
// word, field values, member entries, written body. A second, separate piece of code then becomes
// the allocating entry.
void GenerateConstructor(FunctionDef* f, Generator& gen, x86GeneratorFactory& factory) {
  ClassDef* cls = f->owner;
  if (LogLevel > kLogInfo) KES_LOG_MEMBER(" %s::.ctor(%d)", cls->name, f->params.size());
  gen.EmitInitMask();
  BindParameters(gen, f->params, f->returnType, true);
  // The receiver is slot 0; the body's "this" names it.
  if (f->thisNode != nullptr) f->thisNode->slot = 0;

  ClassDef* base = cls->baseClass;
  bool delegates = false, baseHandled = false;
  const bpType classType = ClassTypeOf(cls);
  // This pass takes only the entries that run another constructor. A class member with the same
  // name as the base wins, so such an entry is left for the member pass further down.
  for (ConstructorCall& call : f->constructorCalls) {
    ClassDef* target = nullptr;
    if (call.name == "this") {
      target = cls;
      // The constructor delegated to belongs to the same class and stores the vtables and fields
      // itself. Doing it again here would overwrite what its body assigned.
      delegates = true;
    } else if (base != nullptr && call.name == base->name && cls->FindMember(call.name) == nullptr) {
      target = base;
    } else {
      continue;
    }
    // Also set for a "this" entry, because the constructor delegated to already deals with the
    // base. Without it the base would be constructed a second time.
    baseHandled = true;
    ResultDest none;
    EmitObjectCreation(target, gen, call.arguments, nullptr, none, ClassTypeOf(target), true);
    gen.EndStatement();
  }
  // No entry named the base, so it is constructed without arguments. The root class "object" gets
  // no call.
  if (!baseHandled && base != nullptr && base->name != "object") {
    ResultDest none;
    EmitObjectCreation(base, gen, {}, nullptr, none, ClassTypeOf(base), true);
    gen.EndStatement();
  }

  // This comes after the base constructor because a generated base stores its own vtable pointer
  // in the same place. The later store wins, so virtual calls made from this class's field
  // initializers and body find this class's entries.
  if (!delegates) {
    gen.EmitLoadArg(0, false);
    // The store pattern used throughout: load an address, EmitSave to keep it, load the value,
    // then EmitSaveToP to write through the kept address. The address must come first, since
    // loading the value replaces it in the value register.
    gen.EmitSave();
    gen.EmitValuePtr(reinterpret_cast<TavroWord>(ClassVtable(cls, 0)));
    gen.EmitSaveToP(false);
    gen.EmitLoadArg(0, false);
    gen.EmitAdd(kRefWordOffset);
    gen.EmitSave();
    gen.EmitValue(1);
    gen.EmitSaveToP(true);  // the 32-bit reference word
    // Vtable 0 is the class's own, so the interface tables are shifted by one: with three tables,
    // k = 1 goes to interfaceOffsets[0] and k = 2 to interfaceOffsets[1]. Checking both lengths
    // keeps k - 1 inside the offset list.
    for (size_t k = 1; k < cls->vtableStorage.size() && k - 1 < cls->interfaceOffsets.size(); ++k) {
      gen.EmitLoadArg(0, false);
      gen.EmitAdd(cls->interfaceOffsets[k - 1]);
      gen.EmitSave();
      gen.EmitValuePtr(reinterpret_cast<TavroWord>(ClassVtable(cls, k)));
      gen.EmitSaveToP(false);
    }
    for (VariableDef* v : cls->fields) {
      if (v == nullptr || v->isStatic || v->type == nullptr) continue;
      const bpType& t = *v->type;
      ResultDest into;
      into.kind = ResultDest::kField;
      // Slot 0 holds the receiver because BindParameters gives it the first slot.
      into.baseSlot = 0;
      into.slot = v->offset;
      into.type = &t;
      into.wide = t.IsWide();
      if (v->initializer != nullptr) {
        v->initializer->Emit(gen, nullptr, into);
      } else {
        EmitDefaultValue(gen, t, into);
      }
      // Only a string written by an initializer is counted; one that got the default value skips
      // this call. The routine receives the address of the field, not its contents.
      if (t.kind == TypeKind::String && v->initializer != nullptr) {
        gen.EmitBeginCall();
        gen.EmitLoadArg(0, false);
        gen.EmitAdd(v->offset);
        gen.EmitPush();
        gen.EmitCall(Address(&CountHeldString), 0);
      }
      // The initializer's reference is stored first and then counted through the field. A weak
      // field takes a weak count, which must agree with the StructDerefWeak that
      // GenerateDestructor uses for refMode 2.
      if (t.IsRefCounted() && v->initializer != nullptr) {
        gen.EmitLoadArg(0, false);
        gen.EmitLoadMemOffset(v->offset, false);
        if (v->refMode == 2) {
          gen.EmitIncrefWeak();
        } else {
          gen.EmitIncref();
        }
      }
      gen.EndStatement();
    }
  }

  // Entries that name a member were turned into one assignment each.
  for (ConstructorCall& call : f->constructorCalls) {
    // The same test as in the first pass, so each entry is handled by exactly one of the two
    // loops. Change both together, or an entry will run twice or not at all.
    if (call.name == "this" || (base != nullptr && call.name == base->name && cls->FindMember(call.name) == nullptr))
      continue;
    if (call.arguments.empty() || call.arguments.front() == nullptr) continue;
    ResultDest none;
    call.arguments.front()->Emit(gen, nullptr, none);
    gen.EndStatement();
  }
  EmitBody(gen, f->body);
  gen.EmitLoadArg(0, false);  // a constructor's value is its receiver
  Finish(f, gen);

  // The allocating entry: a zeroed instance becomes the receiver, then the
  // constructor runs in the same run. It takes the constructor's words; its
  // receiver word is consumed and ignored.
  Generator* entry = factory.Create();
  // Stored in the class's generator list before anything is emitted, so the early return below
  // leaves it there as well.
  cls->generators.emplace_back(entry);
  // A class without a layout has no usable instance size, so its entry consists of the failure
  // call alone. When the check returns false it has emitted nothing, and the same generator
  // carries on.
  if (EmitUnlaidClassFailure(*entry, cls)) {
    f->allocatingEntry = entry->Generate(nullptr);
    return;
  }
  entry->EmitBeginCall();
  entry->EmitValue(cls->InstanceSize(true));
  entry->EmitPush();
  entry->EmitCall(Address(&TavroAllocate), 0);
  // Puts the pointer returned by TavroAllocate in the receiver's place, before the constructor
  // reads it.
  entry->Emit0(ir::oSetThis);
  // A jump, not a call: the constructor finds the caller's argument words where it expects them
  // and returns straight to the caller with the receiver as its value. f->code must already be set
  // by Finish.
  entry->EmitJmp(f->code);
  f->allocatingEntry = entry->Generate(nullptr);
}

}  // namespace

// Tells whether destroying the cls part of an object would have no effect, so that
// GenerateDestructor can leave out the call. It walks up to "object" and answers false as soon as
// one class has something to do.
bool DestructorDoesNothing(const ClassDef* cls) {
  int32_t steps = 0;
  for (const ClassDef* c = cls; c != nullptr && c->name != "object"; c = c->baseClass) {
    // Bounds the walk if the base chain is a loop or overlong. False is the cautious answer, since
    // it keeps the destructor call.
    if (++steps > kMaxBaseChain) return false;
    const FunctionDef* f = c->destructor;
    if (f == nullptr) continue;
    if (c->isBuiltIn || c->isValueType || f->native != 0) return false;
    if (f->body != nullptr && !f->body->statements.empty()) return false;
    for (const ClassDef* i : c->interfaces)
      if (i == nullptr || i->hasDestructorSlot) return false;
    for (const VariableDef* v : c->fields) {
      if (v == nullptr || v->isStatic || v->type == nullptr) continue;
      const bpType& t = *v->type;
      // Mirrors the field releases in GenerateDestructor: strings, wide types with a release
      // function, and counted references. A new kind of release there must be added here too, or
      // the base call that performs it would be dropped.
      if (t.IsWide() ? t.kind == TypeKind::String || t.GetReleaseFunction(false, false) != nullptr : t.IsRefCounted())
        return false;
    }
  }
  return true;
}

namespace {

// Runs in the reverse sense of construction: written body, this class's fields, base destructor,
// then the memory if asked. The body comes first so that it can still use the fields.
void GenerateDestructor(FunctionDef* f, Generator& gen) {
  ClassDef* cls = f->owner;
  if (LogLevel > kLogInfo) KES_LOG(kLogMax, " %s::.dtor()", cls->name.c_str());
  gen.EmitInitMask();
  BindParameters(gen, f->params, f->returnType, true);
  EmitBody(gen, f->body);
  for (VariableDef* v : cls->fields) {
    if (v == nullptr || v->isStatic || v->type == nullptr) continue;
    const bpType& t = *v->type;
    if (t.IsWide()) {
      ValueRoutine1 release = t.kind == TypeKind::String ? &DestroyHeldString : t.GetReleaseFunction(false, false);
      // A wide type without a release function holds nothing to give back.
      if (release == nullptr) continue;
      gen.EmitBeginCall();
      gen.EmitLoadArg(0, false);
      gen.EmitAdd(v->offset);
      gen.EmitPush();
      gen.EmitCall(Address(release), 0);
    } else if (t.IsRefCounted()) {
      gen.EmitBeginCall();
      gen.EmitLoadArg(0, false);
      // A counted reference is passed by value, unlike the wide case above, which passes the
      // field's address. The field itself is not cleared, as the object is going away.
      gen.EmitLoadMemOffset(v->offset, false);
      gen.EmitPush();
      gen.EmitCall(v->refMode == 2 ? Address(&StructDerefWeak) : Address(&StructDeref), 0);
    }
  }
  ClassDef* base = cls->baseClass;
  // DestructorDoesNothing looks at the whole chain above the base, so skipping the call here loses
  // no release further up.
  if (base != nullptr && base->name != "object" && base->destructor != nullptr && !DestructorDoesNothing(base)) {
    gen.EmitBeginCall();
    gen.EmitLoadArg(0, false);
    gen.EmitPushThis();
    gen.EmitValue(0);  // the base part is never freed on its own
    gen.EmitPush();
    // The base destructor is named directly instead of being looked up in the receiver's vtable,
    // where the entry could lead back to the derived destructor.
    if (base->destructor->native != 0) {
      gen.EmitValuePtr(base->destructor->native);
    } else {
      gen.EmitFuncRef(base->destructor);
    }
    gen.EmitCallValue(1);
  }
  // Argument 1 says whether to free the memory. Destroying a derived object with 1 passes 0 to the
  // base, whose code jumps over the deallocation; the derived code then frees the block once,
  // after all parts have used it.
  gen.EmitLoadArg(1, true);
  const int32_t kept = gen.NewLabel();
  gen.EmitJumpIfFalse(kept);
  gen.EmitBeginCall();
  gen.EmitLoadArg(0, false);
  gen.EmitPush();
  gen.EmitCall(Address(&TavroDeallocate), 0);
  gen.EmitLabel(kept);
  Finish(f, gen);
}

// A closure's Call is `return lambda(parameters..., this.captures...)`. Where
// every word it passes is a plain value (no wide, ref or weak word) and the
// lambda's result type is its own, it is generated as the lambda's body
// itself: the lambda's parameter slots filled from its own words and the
// fields, so a call of the closure enters one frame, not two. False, with
// nothing emitted, for any other function.
bool GenerateClosureCallAsLambda(FunctionDef* f, Generator& gen) {
  const ClassDef* cls = f->owner;
  // All checks come before the first emitted instruction, because on false GenerateFunction goes
  // on with the same generator and emits the ordinary form.
  if (cls == nullptr || f->name != "Call" || f->isStatic != 0 || f->body == nullptr ||
      f->body->statements.size() != 1 || f->params.empty())
    return false;
  const INode* statement = f->body->statements.front();
  if (statement == nullptr || statement->kind != kReturnNode) return false;
  const INode* value = static_cast<const ReturnNode*>(statement)->value;
  if (value == nullptr || value->kind != kFunctionCallNode) return false;
  const auto* call = static_cast<const FunctionCallNode*>(value);
  if (call->override != nullptr || call->callee == nullptr || call->callee->kind != kFunctionNode) return false;
  auto* lambda = static_cast<FunctionNode*>(call->callee);
  if (lambda->isLowered == 0 || !lambda->captures.empty() || lambda->body == nullptr) return false;
  const bpType& result = f->returnType;
  // The lambda's body returns directly to the closure's caller, so both result types must be
  // equal. A wide result by value is refused, which is why wideResult can be set to false below.
  if (!lambda->returnType.Equals(result) || (result.IsWide() && result.isRef == 0)) return false;
  std::vector<const VariableDef*> fields;
  for (const VariableDef* v : cls->fields)
    if (v != nullptr && !v->isStatic) fields.push_back(v);
  // The first parameter of Call is the receiver. With a receiver, two parameters and two instance
  // fields, own is 2 and the lambda must take four parameters: 0 and 1 from the call, 2 and 3 from
  // the fields.
  const size_t own = f->params.size() - 1;
  if (lambda->params.size() != own + fields.size() || call->arguments.size() != lambda->params.size()) return false;
  auto plain = [](const bpType& t) { return !t.IsWide() && t.isRef == 0; };
  for (size_t i = 0; i < lambda->params.size(); ++i) {
    const bpParam* p = lambda->params[i];
    if (p == nullptr || !plain(p->type)) return false;
    if (i < own) {
      if (f->params[i + 1] == nullptr || !f->params[i + 1]->type.Equals(p->type)) return false;
    } else {
      const VariableDef* v = fields[i - own];
      // Captures are matched to the lambda's last parameters by field order. A reference field
      // with any refMode other than 0 is refused, since its word is copied here without further
      // handling.
      if (v->type == nullptr || v->refMode != 0 || !plain(*v->type) || !v->type->Equals(p->type)) return false;
    }
  }

  gen.EmitInitMask();
  gen.wideResult = false;
  gen.hasThis = true;
  // The lambda's body reads its parameter k from slot k.
  std::vector<int32_t> slots;
  // Allocated before any other slot so that the numbering starts with the lambda's parameters; the
  // receiver's slot follows them and does not shift them.
  for (size_t i = 0; i < lambda->params.size(); ++i) slots.push_back(gen.AllocSlot(kWord, false));
  const int32_t self = gen.AllocSlot(kWord, false);
  gen.Emit2(ir::oStoreParam8, self, 1);
  for (size_t i = 0; i < own; ++i) {
    const bool four = FourByteWord(lambda->params[i]->type);
    // Same positions as BindParameters gives for a method without a wide result: the first
    // parameter after the receiver is at 8, the second at 12.
    gen.Emit2(four ? ir::oStoreParam4 : ir::oStoreParam8, slots[i], static_cast<int32_t>(i + 1) * 4 + 4);
  }
  for (size_t j = 0; j < fields.size(); ++j) {
    const bool four = FourByteWord(*fields[j]->type);
    // The fields are read on each call and copied into slots, so an assignment to a captured
    // parameter in the body changes the slot and not the closure's field.
    gen.EmitLoadLocal(self, false);
    gen.EmitLoadMemOffset(fields[j]->offset, four);
    gen.EmitSaveLocal(slots[own + j], four);
  }
  ResultDest none;
  lambda->body->Emit(gen, nullptr, none);
  Finish(f, gen);
  return true;
}

// Follows the field loop of GenerateConstructor, but writes to absolute addresses. Initializers
// run in field order and before the written body, which can therefore read the statics.
void GenerateStaticConstructor(FunctionDef* f, Generator& gen) {
  ClassDef* cls = f->owner;
  if (LogLevel > kLogInfo) KES_LOG_MEMBER(" %s::.sctor(%d)", cls->name, f->params.size());
  gen.EmitInitMask();
  BindParameters(gen, f->params, f->returnType, true);
  for (VariableDef* v : cls->fields) {
    if (v == nullptr || !v->isStatic || v->type == nullptr) continue;
    const bpType& t = *v->type;
    ResultDest into;
    into.kind = ResultDest::kStatic;
    into.address = v->staticAddress;
    into.type = &t;
    into.wide = t.IsWide();
    if (v->initializer != nullptr) {
      v->initializer->Emit(gen, nullptr, into);
    } else {
      EmitDefaultValue(gen, t, into);
    }
    if (t.kind == TypeKind::String && v->initializer != nullptr) {
      gen.EmitBeginCall();
      gen.EmitValuePtr(v->staticAddress);
      gen.EmitPush();
      gen.EmitCall(Address(&CountHeldString), 0);
    }
    if (t.IsRefCounted() && v->initializer != nullptr) {
      gen.EmitValuePtr(v->staticAddress);
      // Offset 0, because the value register already holds the address of the static itself.
      gen.EmitLoadMemOffset(0, false);
      // A weak static holds a weak reference, as its assignments and its release expect.
      if (v->refMode == 2) {
        gen.EmitIncrefWeak();
      } else {
        gen.EmitIncref();
      }
    }
    gen.EndStatement();
  }
  EmitBody(gen, f->body);
  Finish(f, gen);
}

// Passes the address of each static, also for counted references, so that the release routine can
// empty the storage. GenerateDestructor passes the reference itself instead.
void GenerateStaticDestructor(FunctionDef* f, Generator& gen) {
  ClassDef* cls = f->owner;
  if (LogLevel > kLogInfo) KES_LOG_MEMBER(" %s::.sdtor(%d)", cls->name, f->params.size());
  gen.EmitInitMask();
  BindParameters(gen, f->params, f->returnType, true);
  for (VariableDef* v : cls->fields) {
    if (v == nullptr || !v->isStatic || v->type == nullptr) continue;
    const bpType& t = *v->type;
    // A destructor that a release runs may read or store to a static of a
    // class released before: strings and references are left empty.
    if (t.IsWide()) {
      ValueRoutine1 release =
          t.kind == TypeKind::String ? &EmptyHeldString : t.GetReleaseFunction(false, v->refMode == 2);
      if (release == nullptr) continue;
      gen.EmitBeginCall();
      gen.EmitValuePtr(v->staticAddress);
      gen.EmitPush();
      gen.EmitCall(Address(release), 0);
    } else if (t.IsRefCounted()) {
      gen.EmitBeginCall();
      gen.EmitValuePtr(v->staticAddress);
      gen.EmitPush();
      gen.EmitCall(v->refMode == 2 ? Address(&ReleaseHeldWeakReference) : Address(&ReleaseHeldReference), 0);
    }
  }
  // The written body is not emitted: the unload step replaces it.
  Finish(f, gen);
}

// The callee of a virtual or interface call: entry `slot` of the vtable of
// the receiver in the value register.
void EmitVtableEntry(Generator& gen, int32_t slot) {
  // Two loads: the vtable pointer from the start of the receiver, then the entry. With eight-byte
  // words, slot 3 is read at offset 24.
  gen.EmitLoadMemOffset(0, false);
  gen.EmitLoadMemOffset(slot * kWord, false);
}

}  // namespace

// Returns true when it has emitted a failing call in place of code that needs the layout; the
// caller must then stop. For a null, built-in or checked class it emits nothing and returns false.
bool EmitUnlaidClassFailure(Generator& gen, const ClassDef* cls) {
  if (cls == nullptr || cls->isBuiltIn != 0 || cls->isChecked != 0) return false;
  // The failure's text is read when it runs: kept for the process.
  static std::set<std::string> texts;
  // Elements of a std::set do not move when others are added, so the pointer placed in the code
  // stays valid. A repeated class name reuses the text already there.
  const std::string& text = *texts.insert("class " + cls->name + " has no layout").first;
  gen.EmitBeginCall();
  gen.EmitValuePtr(reinterpret_cast<TavroWord>(text.c_str()));
  gen.EmitPush();
  gen.EmitCall(Address(&ScriptFailNative), 0);
  return true;
}

// Leaves the callee's address in the value register. For the virtual case the receiver must
// already be in that register, as it is replaced by the entry. A native function is taken first,
// even if it is virtual, and a virtual one without a slot is referred to directly.
void FunctionDef::Emit(Generator& gen, INode*, ResultDest&) {
  if (native != 0) {
    gen.EmitValuePtr(native);
  } else if ((isVirtual != 0 || isOverride != 0) && vtableSlot >= 0) {
    EmitVtableEntry(gen, vtableSlot);
  } else {
    gen.EmitFuncRef(this);
  }
}

// There is no native or direct form here, so the receiver must be in the value register
// beforehand.
void IFunctionDef::Emit(Generator& gen, INode*, ResultDest&) { EmitVtableEntry(gen, vtableSlot); }

void OverloadNode::Emit(Generator& gen, INode* call, ResultDest& dest) {
  // A set with one function needs no choice. With several functions and none chosen, nothing is
  // emitted.
  FunctionDef* f = chosen != nullptr ? chosen : (functions.size() == 1 ? functions.front() : nullptr);
  if (f != nullptr) f->Emit(gen, call, dest);
}

// Slot 0 is the receiver when there is one, and a wide result adds a word of its own. For a method
// with a wide result, slot 0 is the receiver, slot 1 the extra word and slot 2 the first
// parameter; for a static function, slot 0 is the extra word.
void BindParameters(Generator& gen, const std::vector<bpParam*>& params, const bpType& returnType, bool hasThis) {
  gen.wideResult = returnType.IsWide() && returnType.isRef == 0;
  gen.hasThis = hasThis;
  // Every incoming word gets a word slot; slot ids follow the words' order.
  if (gen.wideResult && (!hasThis || params.empty())) gen.Emit2(ir::oStoreParam8, gen.AllocSlot(kWord, false), 0);
  int32_t i = hasThis ? 0 : 1;
  for (const bpParam* p : params) {
    // A null parameter still takes a slot and a position, so the parameters after it keep theirs.
    const bpType& t = p != nullptr ? p->type : SharedType(TypeKind::Void);
    const int32_t slot = gen.AllocSlot(kWord, false);
    const int32_t op = FourByteWord(t) ? ir::oStoreParam4 : ir::oStoreParam8;
    const bool receiver = hasThis && i == 0;
    // The first parameter after the receiver has i = 1 and so position 8, or 12 when the wide
    // result's word comes before it. A function without a receiver starts at i = 1 and gets the
    // same positions.
    const int32_t position = receiver ? 1 : (i + (gen.wideResult ? 1 : 0)) * 4 + 4;
    gen.Emit2(op, slot, position);
    if (receiver && gen.wideResult) gen.Emit2(ir::oStoreParam8, gen.AllocSlot(kWord, false), 4);
    ++i;
  }
}

// Initializes storage that has no initializer of its own, for locals, fields and statics alike. A
// destination of another kind is left alone, as it names no storage to fill.
void EmitDefaultValue(Generator& gen, const bpType& type, const ResultDest& dest) {
  if (dest.kind != ResultDest::kSlot && dest.kind != ResultDest::kField && dest.kind != ResultDest::kStatic) return;
  switch (type.kind) {
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Char:
    case TypeKind::Float:
    case TypeKind::Enum:
    case TypeKind::Class:
    case TypeKind::Array:
    case TypeKind::Map:
    case TypeKind::FuncPtr:
    case TypeKind::MemFuncPtr:
    case TypeKind::Func:
    case TypeKind::PObject: {
      const bool four = type.IsFourByte();
      if (dest.kind == ResultDest::kSlot) {
        EmitZero(gen, type);
        gen.EmitSaveLocal(dest.slot, four);
      } else {
        // The address is computed and saved before the zero is loaded, since both pass through the
        // value register.
        EmitStorageAddress(gen, dest);
        gen.EmitSave();
        EmitZero(gen, type);
        gen.EmitSaveToP(four);
      }
      return;
    }
    case TypeKind::String:
      // A string is set up by a runtime call on its address rather than by storing a zero word.
      gen.EmitBeginCall();
      EmitStorageAddress(gen, dest);
      gen.EmitPush();
      gen.EmitValuePtr(Address(&EmptyStringInit));
      gen.EmitCallValue(0);
      return;
    case TypeKind::Struct:
      if (type.classDef != nullptr) EmitObjectCreation(type.classDef, gen, {}, nullptr, dest, type, false);
      return;
    case TypeKind::Double:
    case TypeKind::Long:
    case TypeKind::Range:
      // Instances and statics start zeroed; a frame slot may hold what an
      // earlier scope left in its words, so it is cleared word by word.
      if (dest.kind == ResultDest::kSlot) {
        // For a 16-byte type and eight-byte words this makes two stores, at offsets 0 and 8. The
        // slot's address is loaded anew each time because the store sequence uses up the value
        // register.
        for (int32_t at = 0; at < type.SizeOf(); at += kWord) {
          gen.EmitLoadLocalPtr(dest.slot);
          if (at > 0) gen.EmitAdd(at);
          gen.EmitSave();
          gen.EmitValuePtr(0);
          gen.EmitSaveToP(false);
        }
      }
      return;
    default:
      return;
  }
}

// Generates the code of one function, choosing the special member forms first. A template is
// skipped, so its code field stays as it was.
void GenerateFunction(FunctionDef* f, Generator& gen, x86GeneratorFactory& factory) {
  if (f == nullptr || !f->templateParams.empty()) return;
  // Set before anything is emitted, so that the line records of all the forms below go to this
  // function.
  gen.lineSink = &f->lines;
  if (f->owner != nullptr) {
    switch (f->specialKind) {
      case kConstructor:
        GenerateConstructor(f, gen, factory);
        return;
      case kDestructor:
        GenerateDestructor(f, gen);
        return;
      case kStaticConstructor:
        GenerateStaticConstructor(f, gen);
        return;
      case kStaticDestructor:
        GenerateStaticDestructor(f, gen);
        return;
      default:
        break;
    }
  }
  if (LogLevel > kLogInfo) KES_LOG_MEMBER(" ::%s(%d)", f->name, f->params.size());
  // Tried before EmitInitMask and BindParameters because the closure form emits its own mask and
  // lays out its slots differently.
  if (f->owner != nullptr && GenerateClosureCallAsLambda(f, gen)) return;
  gen.EmitInitMask();
  BindParameters(gen, f->params, f->returnType, f->isStatic == 0);
  EmitBody(gen, f->body);
  Finish(f, gen);
}
