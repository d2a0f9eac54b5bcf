#pragma once
// Temporary folders and small files for the file and container tests.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"

namespace container_fixtures {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // POSIX path of a file inside the folder.
  std::string Posix(const std::string& name) const { return root_ + "/" + name; }
  // The same path as the engine holds it.
  TString Path(const std::string& name) const;

 private:
  std::string root_;
};

void WriteBytes(const std::string& posixPath, const Bytes& bytes);
Bytes ReadBytes(const std::string& posixPath);
// Deterministic bytes; compressible when text is set.
Bytes MakeBytes(size_t n, uint32_t seed, bool text = false);
TString Wide(const std::string& ascii);
uint32_t BE32(const uint8_t* p);
void PutBE32(Bytes& out, size_t at, uint32_t v);

}  // namespace container_fixtures
