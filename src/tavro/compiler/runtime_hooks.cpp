#include "tavro/compiler/runtime_hooks.h"

#include "foundation/log.h"
#include "tavro/compiler/declaration_nodes.h"

namespace {

// Thrown by the failure routines and caught only by the guard. It is no
// std::exception, so the native boundary's handler lets it pass.
struct TavroScriptFailure {};

// Constant-initialised, so the count natives read it without a guard.
TavroRuntimeHooks gHooks;

inline TavroRuntimeHooks& Hooks() { return gHooks; }

// One line per process: reference counts are not kept while no run time
// is installed.
void ReportMissing() {
  static bool reported = false;
  if (reported) return;
  reported = true;
  if (LogLevel >= kLogWarning) KES_LOG(kLogWarning, "Tavro run time not installed: reference counts are not kept");
}

[[noreturn]] void Fail(const char* line) {
  if (Hooks().reportFailure != nullptr) {
    Hooks().reportFailure(line);
  } else if (LogLevel >= kLogError) {
    KES_LOG(kLogError, "%s", line);
  }
  throw TavroScriptFailure();
}

}  // namespace

void InstallTavroRuntimeHooks(const TavroRuntimeHooks& hooks) { Hooks() = hooks; }

const TavroRuntimeHooks& InstalledTavroRuntimeHooks() { return Hooks(); }

bool TavroRuntimeLinksClasses() { return Hooks().linkNatives != nullptr; }

// Without a run time the loader reports once that nothing is linked.
void ClassDef::LinkNatives() {
  if (Hooks().linkNatives != nullptr) Hooks().linkNatives(this);
}

#define KES_TAVRO_FORWARD(Name, field)                          \
  TavroWord Name(TavroWord object) {                            \
    if (Hooks().field != nullptr) return Hooks().field(object); \
    ReportMissing();                                            \
    return 0;                                                   \
  }

KES_TAVRO_FORWARD(StructIncref, structIncref)
KES_TAVRO_FORWARD(StructDeref, structDeref)
KES_TAVRO_FORWARD(StructIncrefWeak, structIncrefWeak)
KES_TAVRO_FORWARD(StructDerefWeak, structDerefWeak)

TavroWord CompleteObject(TavroWord object) {
  if (Hooks().completeObject != nullptr) return Hooks().completeObject(object);
  ReportMissing();
  return object;
}

void NullCheckFail() { Fail("nullcheck fail"); }

void RangeCheckFail() { Fail("rangecheck fail"); }

void ScriptFail(const char* text) {
  std::string line = "fail: ";
  line += text != nullptr ? text : "";
  Fail(line.c_str());
}

void ScriptFailUnlogged() { throw TavroScriptFailure(); }

TavroWord NullCheckFailNative() { NullCheckFail(); }

TavroWord RangeCheckFailNative() { RangeCheckFail(); }

TavroWord ScriptFailNative(TavroWord text) { ScriptFail(reinterpret_cast<const char*>(text)); }

bool RunGuardedScript(const std::function<void()>& body) {
  try {
    body();
  } catch (const TavroScriptFailure&) {
    return false;
  }
  return true;
}
