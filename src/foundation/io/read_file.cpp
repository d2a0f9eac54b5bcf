#include "foundation/io/read_file.h"

#include <new>
#include <string>

#include "foundation/io/file_handle.h"
#include "foundation/text/tstring.h"

// Through the engine's file layer, so a file served by the editor reads the
// same as a local one. Read in chunks until the end instead of trusting a
// size up front, so files that report no size or change are still read whole.
std::string ReadFileToString(const char* utf8Path) {
  if (utf8Path == nullptr || *utf8Path == 0) return std::string();
  TFileHandle file;
  if (!file.OpenKind(WideFromUtf8(utf8Path), kOpenRead)) return std::string();
  std::string content;
  try {
    const int64_t size = file.GetSize();
    if (size > 0 && size < (int64_t{1} << 31)) content.reserve(static_cast<size_t>(size));
    char chunk[65536];
    int32_t got;
    while ((got = file.Read(chunk, sizeof chunk)) > 0) content.append(chunk, static_cast<size_t>(got));
  } catch (const std::bad_alloc&) {
    content = std::string();
  }
  return content;
}

FILE* OpenStream(const std::string& posixPath, const char* mode) {
  // "e": glibc's O_CLOEXEC for fopen.
  return std::fopen(posixPath.c_str(), (std::string(mode != nullptr ? mode : "r") + "e").c_str());
}

bool ReadLocalFile(const std::string& posixPath, std::string& bytes) {
  bytes.clear();
  FILE* file = OpenStream(posixPath, "rb");
  if (file == nullptr) return false;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const bool whole = std::ferror(file) == 0;
  std::fclose(file);
  return whole;
}

int SeekFile64(FILE* stream, int64_t offset, int origin) {
  if (stream == nullptr) return -1;
  return fseeko(stream, static_cast<off_t>(offset), origin);
}
