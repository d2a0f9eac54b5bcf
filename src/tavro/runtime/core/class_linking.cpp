#include "tavro/runtime/core/class_linking.h"

#include <algorithm>
#include <vector>

#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/script_loading.h"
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
