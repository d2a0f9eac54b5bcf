#pragma once
// The runtime's one outside service: reading a whole file. The program may
// install its own extension; without one the default reads through the game's
// file layer (plain files and container entries alike).
#include <string>

namespace spine {

class SpineExtension {
 public:
  virtual ~SpineExtension();
  // out becomes the file's bytes; false (and out empty) when it cannot be read.
  virtual bool readFile(const std::string& path, std::string& out) = 0;

  // Null goes back to the default extension. The caller keeps ownership.
  static void setInstance(SpineExtension* extension);
  static SpineExtension* getInstance();
};

class DefaultSpineExtension : public SpineExtension {
 public:
  bool readFile(const std::string& path, std::string& out) override;
};

}  // namespace spine
