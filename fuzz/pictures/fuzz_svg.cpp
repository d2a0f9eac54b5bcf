// TPictureSVG over untrusted files; the first byte picks the transparency
// mode, so that the colour-key and alpha paths are reached too.
#include "decode_one.h"
#include "pictures/picture_svg.h"

// librsvg sets up fontconfig on some drawings, which keeps it for the
// life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  return fuzz_pictures::DecodeFile<TPictureSVG>(data + 1, size - 1, int32_t(data[0] % 3));
}
