// Random text through the tree creator: the first byte picks the entry
// (project compile, colouring, snippet, type text, signature text), the
// rest is the source. Every tree built is deleted again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/log.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/name_map.h"
#include "tavro/frontend/tree_creator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool keywords = [] {
    RegisterTypeKeywords();
    SetLogLevel(-1);  // the caret lines would slow the run down
    return true;
  }();
  (void)keywords;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckContext ctx;
  CompileResult result;
  switch (data[0] % 5) {
    case 0:
      BuildProjectTrees(text, ctx, result);
      break;
    case 1:
      BuildColouringTrees(text, ctx, result);
      break;
    case 2:
      delete BuildSnippetTree(text, ctx);
      break;
    case 3:
      BuildTypeText(text, ctx);
      break;
    default:
      BuildSignatureText(text);
      break;
  }
  DeleteCompileResult(result);
  return 0;
}
