#include "tavro/runtime/core/class_linking.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tavro/compiler/class_records.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/type_record.h"
#include "tavro/runtime/core/behaviours.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/trampolines.h"

namespace {

int32_t ParameterCount(const FunctionDef* f) {
  return f->signature.args.empty() ? static_cast<int32_t>(f->params.size())
                                   : static_cast<int32_t>(f->signature.args.size()) - 1;
}

bool WideResult(const FunctionDef* f) { return f->returnType.IsWide() && f->returnType.isRef == 0; }

TavroWord TrampolineOf(int32_t slot, const FunctionDef* f) {
  return GetInterfaceTrampoline(slot, ParameterCount(f), WideResult(f));
}

// A destructor that only releases its fields, and whose bases' do no more: no
// body, no engine interface with a destructor of its own, no built-in base
// but the root. A closure's is one.
bool OnlyReleasesFields(const ClassDef* cls) {
  int32_t steps = 0;
  for (const ClassDef* c = cls; c != nullptr && c->name != "object"; c = c->baseClass) {
    if (++steps > kMaxBaseChain || c->isBuiltIn || c->isValueType) return false;
    const FunctionDef* f = c->destructor;
    if (f != nullptr && (f->native != 0 || (f->body != nullptr && !f->body->statements.empty()))) return false;
    for (const ClassDef* i : c->interfaces)
      if (i == nullptr || i->hasDestructorSlot) return false;
  }
  return true;
}

// The destructor of such a class's objects, releasing what its generated
// code would, in the same order: each class's fields, the object's own class
// first, then its memory when bit 0 of the flags asks for it. A last release
// runs it without a script run of its own.
TavroWord ReleaseFields(TavroWord object, TavroWord flags) {
  const TavroObjectLocator* locator = LocatorOf(object);
  for (const ClassDef* c = locator != nullptr ? locator->cls : nullptr; c != nullptr && !c->isBuiltIn;
       c = c->baseClass) {
    for (const VariableDef* v : c->fields) {
      if (v == nullptr || v->isStatic || v->type == nullptr) continue;
      const bpType& t = *v->type;
      if (t.IsWide()) {
        ValueRoutine1 release = t.kind == TypeKind::String ? &DestroyHeldString : t.GetReleaseFunction(false, false);
        if (release != nullptr) release(object + static_cast<TavroWord>(v->offset));
      } else if (t.IsRefCounted()) {
        TavroWord held = 0;
        std::memcpy(&held, reinterpret_cast<const void*>(object + static_cast<TavroWord>(v->offset)), sizeof held);
        if (v->refMode == 2) {
          StructDerefWeak(held);
        } else {
          StructDeref(held);
        }
      }
    }
  }
  if ((flags & 1) != 0) TavroDeallocate(object);
  return 0;
}

}  // namespace

int32_t NativeDeclaredSlots(const ClassDef* cls) {
  int32_t slots = 1;
  int32_t steps = 0;
  for (const ClassDef* c = cls; c != nullptr && steps < kMaxBaseChain; c = c->baseClass, ++steps) {
    if (c->isBuiltIn != 0) slots = std::max(slots, c->vtableSlotCount);
  }
  return slots;
}

void LinkClassNatives(ClassDef* cls) {
  if (cls == nullptr || !cls->templateParams.empty()) return;
  LinkClassCode(cls);
  RecordClassCodeRanges(cls);
  RecordAnonymousRanges(cls);
  if (cls->isContainer != 0 || cls->vtableStorage.empty()) return;

  std::vector<FunctionDef*> table;
  cls->BuildVirtualTable(table);
  std::vector<TavroWord>& own = cls->vtableStorage[0];
  const int32_t nativeSlots = NativeDeclaredSlots(cls);
  for (size_t s = 0; s < table.size() && s + 1 < own.size(); ++s) {
    const FunctionDef* f = table[s];
    if (f == nullptr) continue;
    const int32_t slot = static_cast<int32_t>(s);
    if (f->native != 0) {
      own[s + 1] = NativeDefaultFor(f->native, slot);
    } else if (f->code != 0 && slot < nativeSlots) {
      const TavroWord trampoline = TrampolineOf(slot, f);
      if (trampoline != 0) own[s + 1] = trampoline;
    }
  }
  // The generated destructor stays, for a derived class's to call.
  if (own.size() > 1 && own[1] != 0 && OnlyReleasesFields(cls)) own[1] = reinterpret_cast<TavroWord>(&ReleaseFields);
  SetOwnTableFunctions(cls, std::move(table));

  for (size_t j = 0; j < cls->interfaces.size() && j < cls->vtableEntries.size(); ++j) {
    const ClassDef* iface = cls->interfaces[j];
    if (iface == nullptr || iface->isBuiltIn == 0 || j + 1 >= cls->vtableStorage.size()) continue;
    std::vector<TavroWord>& words = cls->vtableStorage[j + 1];
    const auto& entries = cls->vtableEntries[j];
    for (size_t s = 0; s < entries.size() && s + 1 < words.size(); ++s) {
      const FunctionDef* f = entries[s];
      words[s + 1] = (f != nullptr && f->code != 0) ? TrampolineOf(static_cast<int32_t>(s), f) : 0;
    }
  }
}
