#pragma once
// Files for the project-file tests.
#include <cstdint>
#include <string>

#include "foundation/text/tstring.h"

namespace projfiles {

// The root element of the test projects, which the test databases register.
constexpr int32_t kProjectRootId = 100;

// A path under the build folder that no other test process uses.
std::string TempPath(const std::string& name);
void WriteText(const std::string& path, const std::string& bytes);
// Empty when the file does not exist.
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);
void Remove(const std::string& path);
TString Wide(const std::string& utf8);

}  // namespace projfiles
