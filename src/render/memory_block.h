#pragma once
// Pre-allocated byte areas in which pictures place their pixel buffers
// without owning them, and the pixel layout the renderer wants pictures to
// decode into. Blocks are owned by the graphics manager (texture memory,
// light maps, captures) and by the picture preloader's workers (staging).
#include <cstdint>
#include <memory>

struct TMemoryBlock {
  TMemoryBlock() = default;
  // `capacity` bytes, not zero-filled: pictures overwrite what they use.
  // When the bytes cannot be had (or `capacity` is negative) the block stays
  // empty with capacity 0 and an Error naming `what` is logged.
  TMemoryBlock(int32_t capacity, const char* what);

  // Null when empty.
  std::unique_ptr<uint8_t[]> buffer;
  int32_t capacity = 0;
  // Pictures place their buffer at buffer + fillOffset; only the block's
  // owner advances it.
  int32_t fillOffset = 0;
};

// What pictures copy into their pixel buffers: colour bytes in red, green,
// blue order (rgbOrder true) and rows top-down (bottomUp false). The graphics
// manager answers the same.
void GetPixelLayout(bool& rgbOrder, bool& bottomUp);
