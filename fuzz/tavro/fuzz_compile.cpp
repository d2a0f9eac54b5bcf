// Arbitrary bytes as a script block's node stream, through the whole load:
// read, register, declare, check and generate, with no run time installed,
// so nothing is linked or run. Every input starts from fresh built-ins.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/log.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/support/builtins_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SetLogLevel(-1);  // the compile messages of garbage trees
    return true;
  }();
  (void)quiet;
  const std::string stream(reinterpret_cast<const char*>(data), size);
  {
    TavroBuiltins builtins;
    ClearVarNodeIndex();
    LoadCompiledScriptTexts({PackCodeText(stream)});
    ForgetLoadedScripts();
    ClearVarNodeIndex();
  }
  return 0;
}
