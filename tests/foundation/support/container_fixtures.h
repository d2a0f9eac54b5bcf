#pragma once
// Temporary folders and small files for the file and container tests.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "support/temp_tree.h"

namespace container_fixtures {

using Bytes = std::vector<uint8_t>;

// A temporary folder (a TempTree) that names its files as the container
// tests use them: POSIX paths, and the same text widened as the engine gets it.
class TempDir : public TempTree {
 public:
  std::string Posix(const std::string& name) const { return At(name); }
  TString Path(const std::string& name) const;
};

void WriteBytes(const std::string& posixPath, const Bytes& bytes);
Bytes ReadBytes(const std::string& posixPath);
// Deterministic bytes; compressible when text is set.
Bytes MakeBytes(size_t n, uint32_t seed, bool text = false);
TString Wide(const std::string& ascii);
uint32_t BE32(const uint8_t* p);
void PutBE32(Bytes& out, size_t at, uint32_t v);

}  // namespace container_fixtures
