/*
 * Gives project tests byte-exact file access, with process-specific names in the build folder, so
 * test processes running side by side don't overwrite each other's files.
 */
#include "objectmodel/support/project_files.h"
#include "support/test_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace projfiles {

std::string TempPath(const std::string& name) {
  return std::string(KES_BINARY_DIR) + "/" + std::to_string(getpid()) + "_" + name;
}

void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Takes a file or an empty folder: unlink fails on a folder and rmdir on a file, so the call that
// doesn't fit does nothing. Errors are ignored.
void Remove(const std::string& path) {
  ::unlink(path.c_str());
  ::rmdir(path.c_str());
}

TString Wide(const std::string& utf8) { return WideFromUtf8(utf8.c_str()); }

}  // namespace projfiles
