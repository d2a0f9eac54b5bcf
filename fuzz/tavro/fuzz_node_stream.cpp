// Arbitrary bytes as a node stream: read, and what reads must write and read
// back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavro/compiler/tree_serialize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string stream(reinterpret_cast<const char*>(data), size);
  std::vector<INode*> nodes;
  std::string error;
  if (!ReadNodeStream(stream, nodes, error)) return 0;
  std::string first, second;
  if (!WriteNodeStream(nodes, first, error)) abort();
  std::vector<INode*> again;
  if (!ReadNodeStream(first, again, error)) abort();
  if (!WriteNodeStream(again, second, error) || second != first) abort();
  DeleteNodes(nodes);
  DeleteNodes(again);
  return 0;
}
