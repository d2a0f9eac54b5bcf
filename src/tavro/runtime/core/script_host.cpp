/*
 * Finds the constructors of compiled classes, calls them, and raises hooks on the resulting
 * behaviours. A lookup fills a TConstructor under the compile lock, and CallConstructor later runs
 * it under the failure guard. Awake, the other hooks and the mouse events all pass through
 * CallBehaviourSlot, which picks the function from the object's vtable. A behaviour handed over
 * goes to the installed sink, or stays in the host's own list until ReleaseKept.
 */
#include "tavro/runtime/core/script_host.h"

#include "foundation/log.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/bridge/engine_natives.h"
#include "tavro/runtime/bridge/kes_obj.h"
#include "tavro/runtime/core/behaviours.h"
#include "tavro/runtime/core/script_calls.h"

namespace {

using N2 = TavroWord (*)(TavroWord, TavroWord);

}  // namespace

// The object's first word is taken as its vtable pointer. Just negative slots are turned away, so
// the caller must pass one that the class's vtable has. An empty slot gives false, the same answer
// as a hook that failed.
bool CallBehaviourSlot(TavroWord instance, int32_t slot, TavroWord argument) {
  if (instance == 0 || slot < 0) return false;
  const TavroWord entry = (*reinterpret_cast<const TavroWord* const*>(instance))[slot];
  if (entry == 0) return false;
  // A hook without an argument ignores the second word.
  return RunGuardedScript([&] {
    // A vtable entry may be bytecode, which has to go through the interpreter, or machine code
    // that can be called directly.
    if (IsBytecodeEntry(entry)) {
      Interpret(entry, {instance, argument});
    } else {
      reinterpret_cast<N2>(entry)(instance, argument);
    }
  });
}

bool TavroScriptHost::FindConstructor(const std::string& className, TConstructor& out) {
  // The lock is recursive because FindBehaviourConstructor already holds it when it calls this
  // method.
  const std::lock_guard<std::recursive_mutex> compiling(TavroCompileLock());
  ClassDef* cls = ScriptClassTable().Lookup(className);
  if (cls == nullptr || cls->constructors == nullptr) return false;
  // The set lists the newest first: the constructor declared first is last.
  for (auto it = cls->constructors->functions.rbegin(); it != cls->constructors->functions.rend(); ++it) {
    const FunctionDef* f = *it;
    // Constructors without an allocating entry are passed over, so the choice is the earliest
    // declared one that has such an entry.
    if (f == nullptr || f->allocatingEntry == 0) continue;
    out.function = reinterpret_cast<const void*>(f->allocatingEntry);
    // `out` may hold an earlier result, whose parameters must not mix with these. When the search
    // fails, `out` is left as it was.
    out.parameters.clear();
    for (const bpParam* p : f->params) {
      if (p == nullptr) continue;
      TParameter parameter;
      parameter.name = p->name;
      parameter.type = p->type.kind;
      const ClassDef* value = p->type.classDef;
      // Size, destroy and default functions are filled in for struct values; other parameters keep
      // the defaults of TParameter.
      if (parameter.type == TypeKind::Struct && value != nullptr) {
        parameter.valueSize = value->structSize;
        parameter.destroy = value->destroyValue;
        // A native value class constructs its default in place (its Init
        // without arguments).
        const FunctionDef* init = value->constructors != nullptr ? value->constructors->FindConstructor({}) : nullptr;
        // makeDefault takes one word, the address to construct at. It stays unset if the class has
        // no native constructor without arguments.
        if (init != nullptr && init->native != 0 && init->specialKind != kNativeMember)
          parameter.makeDefault = reinterpret_cast<TavroWord (*)(TavroWord)>(init->native);
      }
      out.parameters.push_back(std::move(parameter));
    }
    return true;
  }
  return false;
}

bool TavroScriptHost::FindBehaviourConstructor(const std::string& className, bool objectBehaviour, TConstructor& out,
                                               std::string& refusal) {
  // Held over both steps, so the class whose base is checked is also the one whose constructor is
  // found.
  const std::lock_guard<std::recursive_mutex> compiling(TavroCompileLock());
  const ClassDef* cls = ScriptClassTable().Lookup(className);
  if (cls == nullptr) {
    refusal = "no compiled class of that name";
    return false;
  }
  const char* const base = objectBehaviour ? "ObjectBehaviour" : "GameBehaviour";
  const ClassDef* behaviour = TypeTable().Lookup(base);
  // The base class itself is refused, as is every class while the base is missing from the type
  // table; both get the same refusal text.
  if (behaviour == nullptr || cls == behaviour || !ClassDef::IsSameOrDerived(behaviour, cls)) {
    refusal = std::string("the class is not derived from ") + base;
    return false;
  }
  if (!FindConstructor(className, out)) {
    refusal = "the class has no constructor";
    return false;
  }
  return true;
}

TavroWord TavroScriptHost::CreateScriptObject(const TKesObjRef& object) {
  return reinterpret_cast<TavroWord>(CreateKesObj(object));
}

// Calls the guarded form directly, so the limit of five argument words does not apply. A result of
// 0 means no function, a failure, or a constructor that returned 0.
TavroWord TavroScriptHost::CallConstructor(const TConstructor& constructor, const std::vector<TavroWord>& arguments) {
  if (constructor.function == nullptr) return 0;
  return CallScriptFunctionGuarded(reinterpret_cast<TavroWord>(constructor.function), arguments);
}

void TavroScriptHost::CallAwake(TavroWord instance) { CallBehaviourSlot(instance, game_hook::kAwake, 0); }

// The caller's reference passes on with the instance. Installing a sink later does not move
// behaviours that are already kept.
void TavroScriptHost::AddGameBehaviour(TavroWord instance) {
  if (instance == 0) return;
  if (sink_ != nullptr) {
    sink_(instance);
  } else {
    kept_.push_back(instance);
  }
}

void TavroScriptHost::RunFrame(int32_t elapsedMs) {
  // A negative time counts as 0, and milliseconds become seconds: 16 gives 0.016.
  RunDelayedCalls(static_cast<float>(elapsedMs > 0 ? elapsedMs : 0) / 1000.0f);
}

void TavroScriptHost::CallBehaviourHook(TavroWord instance, int32_t slot, TavroWord argument) {
  CallBehaviourSlot(instance, slot, argument);
}

bool TavroScriptHost::CallBehaviourMouseEvent(TavroWord instance, int32_t type, const TPoint& position) {
  return CallBehaviourMouseRecord(instance, type, position, 0);
}

bool TavroScriptHost::CallBehaviourMouseRecord(TavroWord instance, int32_t type, const TPoint& position,
                                               int32_t button) {
  // The record lives on this stack frame, so its address is valid during the hook call and must
  // not be kept. The returned bool tells that the hook ran without failing, not that it used the
  // event.
  BehaviourMouseRecord record{type, position.x, position.y, button};
  return CallBehaviourSlot(instance, game_hook::kMouseEvent, reinterpret_cast<TavroWord>(&record));
}

void TavroScriptHost::ReleaseKept() {
  std::vector<TavroWord> kept;
  // The list is emptied before the releases. If one of them leads back to AddGameBehaviour, the
  // loop's vector stays unchanged and the new entry waits for the next call.
  kept.swap(kept_);
  for (TavroWord b : kept) StructDeref(b);
}

TavroScriptHost& TavroHost() {
  // Built on the first call and shared by the whole process.
  static TavroScriptHost host;
  return host;
}
