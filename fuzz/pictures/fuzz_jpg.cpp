// TPictureJPG over untrusted files; the first byte picks the transparency
// mode, so that the colour-key and alpha paths are reached too.
#include "decode_one.h"
#include "pictures/picture_jpg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  return fuzz_pictures::DecodeFile<TPictureJPG>(data + 1, size - 1, int32_t(data[0] % 3));
}
