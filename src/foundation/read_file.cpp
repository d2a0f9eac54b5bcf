#include <cstdio>
#include <string>

#include "foundation/tstring.h"

// Reads in chunks until the end instead of trusting a size up front, so
// files that grow, shrink or report no size are still read whole.
std::string ReadFileToString(const char* utf8Path) {
  if (utf8Path == nullptr || *utf8Path == 0) return std::string();
  std::string path(utf8Path);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::string();
  std::string content;
  try {
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) content.append(chunk, got);
    if (std::ferror(f)) content.clear();
  } catch (const std::bad_alloc&) {
    content = std::string();
  }
  std::fclose(f);
  return content;
}
