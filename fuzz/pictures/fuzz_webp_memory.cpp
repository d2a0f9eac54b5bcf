// TPictureWebP's memory loads (pictures from script strings) over untrusted bytes.
#include "decode_one.h"
#include "pictures/picture_webp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_pictures::DecodeMemory<TPictureWebP>(data, size);
}
