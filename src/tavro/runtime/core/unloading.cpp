#include "tavro/runtime/core/unloading.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/runtime/bridge/declarations.h"
#include "tavro/runtime/bridge/engine_natives.h"
#include "tavro/runtime/core/handler_lists.h"
#include "tavro/runtime/core/script_host.h"
#include "tavro/runtime/core/trampolines.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/runtime/registry/physics_natives.h"

namespace {

template <class Map, class Each>
void ForEachValue(Map& map, Each each) {
  for (auto it = map.begin(); it != map.end(); ++it) each(it.value());
}

void RunStaticDestructors() {
  for (ClassDef* c : loadedScriptClasses) {
    FunctionDef* finaliser = c->staticDestructor;
    if (finaliser == nullptr || finaliser->code == 0) continue;
    // A failure is reported with its trace; the next class goes on.
    RunGuardedScript([&] { Interpret(finaliser->code); });
  }
}

// Whether a string or reference static that a static destructor releases
// holds a value: one a destructor stored after that release.
bool StaticsHoldValues() {
  const size_t emptyCapacity = std::string().capacity();
  for (const ClassDef* c : loadedScriptClasses) {
    if (c->staticDestructor == nullptr || c->staticDestructor->code == 0) continue;
    for (const VariableDef* v : c->fields) {
      if (v == nullptr || !v->isStatic || v->type == nullptr || v->staticAddress == 0) continue;
      if (v->type->kind == TypeKind::String) {
        const auto* s = reinterpret_cast<const std::string*>(v->staticAddress);
        if (!s->empty() || s->capacity() > emptyCapacity) return true;
      } else if (!v->type->IsWide() && v->type->IsRefCounted()) {
        if (*reinterpret_cast<const TavroWord*>(v->staticAddress) != 0) return true;
      }
    }
  }
  return false;
}

// Rounds of static destructors after the first: a destructor could store
// into statics on every round.
constexpr int kLaterReleaseRounds = 8;

}  // namespace

void UnloadScripts() {
  const std::lock_guard<std::recursive_mutex> compiling(TavroCompileLock());
  // The shared array class has static storage: never deleted.
  ClassDef* const shared = ArrayClass();
  ReleaseEngineHeldScripts();
  // The world would keep calling a filter whose class is about to go.
  physics_natives::ReleaseScriptContactFilter();
  ReleaseBridge();
  ReleaseDeclarations();
  TavroHost().ReleaseKept();

  RunStaticDestructors();
  // A destructor run by one class's release may have stored into the statics
  // of a class released before (they were left empty): those are released too.
  for (int round = 0; round < kLaterReleaseRounds && StaticsHoldValues(); ++round) RunStaticDestructors();

  std::unordered_set<const void*> gone(loadedScriptClasses.begin(), loadedScriptClasses.end());
  ForgetLoadedScripts();
  ReleaseLibrary();
  ForgetOwnTableFunctions();

  // The compiler's own classes (array and map classes, closure types,
  // generic instances) are its to delete; they leave the type table with it.
  ReleaseProcessClassesSince(0);

  // A class may stand in several tables (a basic kind's class is in both
  // the type table and the kind table): each is deleted once.
  std::vector<ClassDef*> classes;
  auto take = [&](ClassDef* c) {
    if (c != nullptr && c != shared && gone.insert(c).second) classes.push_back(c);
  };
  ForEachValue(ScriptClassTable(), take);
  ForEachValue(TypeTable(), take);
  ForEachValue(BasicTypeClassTable(), take);
  std::vector<EnumDef*> enums;
  ForEachValue(EnumTable(), [&](EnumDef* e) {
    if (e != nullptr && gone.insert(e).second) enums.push_back(e);
  });
  ScriptClassTable().Clear();
  TypeTable().Clear();
  BasicTypeClassTable().RemoveAll();
  EnumTable().Clear();
  // The global objects' types and values belong to whoever declared them.
  GlobalObjectTable().Clear();
  for (ClassDef* c : classes) delete c;
  for (EnumDef* e : enums) delete e;
  ArrayClass() = nullptr;
  ClearVarNodeIndex();
}
