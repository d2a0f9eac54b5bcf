/*
 * Runs a picture format over fuzz bytes in two ways: DecodeFile writes them to a file and reads
 * that back through Decode, while DecodeMemory hands them to the format directly. Both take the
 * size from the header and decode only if the picture's reservation succeeds. Format and picture
 * are made anew for each input, while the memory block and the file's path last for the whole
 * process.
 */
#pragma once
// What every picture fuzz target does with its input: a file (or memory)
// through header, reservation in a 64 MB block and decode, as the player
// loads pictures.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/io/file.h"
#include "foundation/log.h"
#include "pictures/picture_format.h"
#include "pictures/picture_mem.h"
#include "render/memory_block.h"

namespace fuzz_pictures {

inline TMemoryBlock& Block() {
  static TMemoryBlock block(64 << 20, "fuzz");
  return block;
}

// One file per process, rewritten for every input.
inline const std::string& InputPath() {
  static std::string path = [] {
    char name[] = "/tmp/kes-fuzz-picture-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

inline void Decode(TPictureFormat& format, TPictureMEM& picture, TFile& file) {
  int32_t w = 0, h = 0;
  if (!format.ReadHeader(file, w, h)) return;
  picture.SetMemoryBlock(&Block());
  picture.SetSize(w, h);
  if (picture.Reserve(true)) format.Decode(file, picture);
  // Also runs when the reservation failed, but not after a refused header.
  format.Finish();
}

template <class TFormat>
int DecodeFile(const uint8_t* data, size_t size, int32_t transparency) {
  static bool quiet = (SetLogLevel(-1), true);
  (void)quiet;
  FILE* out = std::fopen(InputPath().c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  TFile file;
  TString path;
  // Widening char by char is enough for this ASCII path; its slashes become backslashes, so /tmp/a
  // turns into \tmp\a.
  for (char c : InputPath()) path.push_back(char16_t(c == '/' ? '\\' : c));
  if (!file.OpenForRead(path)) return 0;
  TFormat format;
  TPictureMEM picture;
  picture.SetTransparency(transparency, 0x00FF00);
  Decode(format, picture, file);
  return 0;
}

template <class TFormat>
int DecodeMemory(const uint8_t* data, size_t size) {
  static bool quiet = (SetLogLevel(-1), true);
  (void)quiet;
  TFormat format;
  int32_t w = 0, h = 0;
  if (!format.ReadHeaderFromMemory(data, size, w, h)) return 0;
  TPictureMEM picture;
  picture.SetMemoryBlock(&Block());
  picture.SetSize(w, h);
  if (picture.Reserve(true)) format.DecodeFromMemory(picture);
  format.Finish();
  return 0;
}

}  // namespace fuzz_pictures
