/*
 * Makes a uniquely named folder for a test, removes it with its contents on destruction, and
 * converts between UTF-8 and the engine's TString. Files are written and read in binary mode, so
 * their bytes stay exact. Wide turns slashes into backslashes for paths handed to the engine.
 */
#include "support/temp_tree.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/platform/sys_bridge.h"

TString W(const std::string& utf8) { return sysbridge::FromUtf8(utf8); }
std::string U(const TString& text) { return sysbridge::ToUtf8(text); }

TempTree::TempTree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kes-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempTree::~TempTree() {
  // The error_code overload reports a failure instead of throwing, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

TString TempTree::Wide(const std::string& relative) const {
  std::string p = relative.empty() ? root_ : At(relative);
  for (char& c : p)
    if (c == '/') c = '\\';
  return W(p);
}

void TempTree::MakeDir(const std::string& relative) const { std::filesystem::create_directories(At(relative)); }

void TempTree::WriteFile(const std::string& relative, const std::string& bytes) const {
  std::ofstream out(At(relative), std::ios::binary);
  out << bytes;
}

std::string TempTree::ReadFile(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempTree::Exists(const std::string& posix) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink still counts as existing.
  return ::lstat(posix.c_str(), &st) == 0;
}
