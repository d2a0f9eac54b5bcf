#include "tavro/compiler/runtime_hooks.h"

#include "foundation/log.h"

namespace {

TavroRuntimeHooks& Hooks() {
  static TavroRuntimeHooks hooks;
  return hooks;
}

// One line per process: reference counts are not kept while no run time
// is installed.
void ReportMissing() {
  static bool reported = false;
  if (reported) return;
  reported = true;
  if (LogLevel >= kLogWarning) KES_LOG(kLogWarning, "Tavro run time not installed: reference counts are not kept");
}

}  // namespace

void InstallTavroRuntimeHooks(const TavroRuntimeHooks& hooks) { Hooks() = hooks; }

const TavroRuntimeHooks& InstalledTavroRuntimeHooks() { return Hooks(); }

#define KES_TAVRO_FORWARD(Name, field) \
  TavroWord Name(TavroWord object) {   \
    if (Hooks().field == nullptr) {    \
      ReportMissing();                 \
    } else {                           \
      Hooks().field(object);           \
    }                                  \
    return 0;                          \
  }

KES_TAVRO_FORWARD(StructIncref, structIncref)
KES_TAVRO_FORWARD(StructDeref, structDeref)
KES_TAVRO_FORWARD(StructIncrefWeak, structIncrefWeak)
KES_TAVRO_FORWARD(StructDerefWeak, structDerefWeak)
