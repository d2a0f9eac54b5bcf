/*
 * Connects the Tavro run time to the compiler, the Lua host and the text display through their
 * hooks, and disconnects it again. Shutdown unloads the scripts before uninstalling, so that
 * releases made while unloading still find the counting and memory hooks in place.
 */
#include "tavro/runtime/core/install.h"

#include "lua/host/host_hooks.h"
#include "tavro/compiler/class_records.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/core/class_linking.h"
#include "tavro/runtime/core/object_counts.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/script_host.h"
#include "tavro/runtime/core/text_hooks.h"
#include "tavro/runtime/core/unloading.h"

void InstallTavroRuntime() {
  TavroRuntimeHooks hooks;
  hooks.structIncref = IncrefObject;
  hooks.structDeref = DerefObject;
  hooks.structIncrefWeak = IncrefWeakObject;
  hooks.structDerefWeak = DerefWeakObject;
  hooks.completeObject = CompleteObjectOf;
  hooks.reportFailure = ReportScriptFailure;
  hooks.reportSlowRun = ReportSlowScriptRun;
  hooks.allocate = AllocateObjectMemory;
  hooks.deallocate = FreeObjectMemory;
  hooks.linkNatives = LinkClassNatives;
  InstallTavroRuntimeHooks(hooks);
  LuaHostHooks().compiledScripts = &TavroHost();
  InstallTextScriptHooks();
}

void UninstallTavroRuntime() {
  UninstallTextScriptHooks();
  InstallTavroRuntimeHooks(TavroRuntimeHooks());
  // Cleared only while it still points to this host, so a different host set since then stays.
  if (LuaHostHooks().compiledScripts == &TavroHost()) LuaHostHooks().compiledScripts = nullptr;
}

void ShutdownTavroRuntime() {
  UnloadScripts();
  UninstallTavroRuntime();
}
