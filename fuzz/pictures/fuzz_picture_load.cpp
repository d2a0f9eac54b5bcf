// Arbitrary bytes as a picture file, loaded through TPictureIO::Load as the
// player loads pictures: the first byte picks the file's extension (so every
// format is reached, and the magic bytes may still overrule it), the
// transparency mode, the scale and the load mode. Pixels go into a 64 MB
// block, as they go into the texture memory block.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/log.h"
#include "pictures/picture_io.h"
#include "render/memory_block.h"

namespace {

const std::string& Folder() {
  static std::string folder = [] {
    char name[] = "/tmp/kes-fuzz-load-XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (SetLogLevel(-1), true);
  static TMemoryBlock block(64 << 20, "fuzz");
  (void)quiet;
  if (size == 0) return 0;
  static const char* const kExtensions[] = {"png", "webp", "jpg", "gif", "pcx", "svg", "jpeg", "bin"};
  const uint8_t choice = data[0];
  const std::string path = Folder() + "/input." + kExtensions[choice % 8];
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data + 1, 1, size - 1, out);
  std::fclose(out);

  TPictureIO picture;
  picture.SetTransparency(int32_t((choice >> 3) % 3), 0xFF00FF);
  picture.SetScale((choice & 0x40) ? 0.5f : 1.0f);
  picture.SetMemoryBlock(&block);
  const TString wide = TString::ConstructFromUtf8(path);
  if (picture.Load(wide, (choice & 0x80) ? 2 : 0) && picture.GetPixels()) {
    // What a loaded picture offers without a device.
    picture.GetColorAt(TPoint(picture.GetPixelWidth() / 2, picture.GetPixelHeight() / 2), 1.0f);
  }
  picture.ReadSize();
  picture.GetCacheKey();
  return 0;
}
