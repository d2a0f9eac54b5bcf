// Arbitrary bytes as a script block's node stream, loaded with the run time
// installed, so that what the stored tree compiles to is linked and run: the
// static constructors, then every static function without parameters of
// every class loaded, each under the failure guard. The runs are held by the
// interpreter's limits (call depth, machine stack) and a step limit, so a
// loop or a recursion without end is a failure line and not a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/runtime/core/handler_lists.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/script_host.h"
#include "tavro/runtime/core/trampolines.h"
#include "tavro/support/builtins_fixture.h"

namespace {

constexpr uint64_t kStepsPerInput = 200000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SetLogLevel(-1);  // the compile messages and failure lines of garbage trees
    return true;
  }();
  (void)quiet;
  const std::string stream(reinterpret_cast<const char*>(data), size);
  ClearVarNodeIndex();
  InstallTavroRuntime();
  {
    TavroBuiltins builtins;
    SetTavroStepLimit(kStepsPerInput);
    LoadCompiledScriptTexts({PackCodeText(stream)});
    const std::vector<ClassDef*> classes = loadedScriptClasses;
    for (ClassDef* cls : classes) {
      for (FunctionDef* function : cls->functions) {
        if (function == nullptr || !function->isStatic || !function->params.empty() || function->code == 0) continue;
        SetTavroStepLimit(kStepsPerInput);
        CallScriptFunction(function->code, {});
      }
    }
    SetTavroStepLimit(kStepsPerInput);
    for (ClassDef* cls : classes) {
      if (cls->staticDestructor != nullptr && cls->staticDestructor->code != 0) {
        RunGuardedScript([&] { Interpret(cls->staticDestructor->code); });
      }
    }
    SetTavroStepLimit(0);
    ReleaseEngineHeldScripts();
    TavroHost().ReleaseKept();
    ForgetLoadedScripts();
    ForgetOwnTableFunctions();
  }
  UninstallTavroRuntime();
  ClearVarNodeIndex();
  return 0;
}
