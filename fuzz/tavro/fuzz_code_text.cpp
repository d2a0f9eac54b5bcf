// Arbitrary text as a script block's code text, through the wrapper and the
// node reader; and the same bytes packed, which must unpack unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavro/compiler/tree_serialize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<INode*> nodes;
  ReadCodeText(bytes, nodes);
  DeleteNodes(nodes);
  std::string back;
  if (UnpackCodeText(PackCodeText(bytes), back) != CodeTextResult::kUnpacked || back != bytes) abort();
  return 0;
}
