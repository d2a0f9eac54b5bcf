#pragma once
// What picture memory takes from the graphics manager: the memory block that
// pixel buffers may borrow and the pixel layout the manager wants. A stand-in
// with the manager's field names until the manager itself is built.
#include <cstdint>

struct TMemoryBlock {
  uint8_t* buffer = nullptr;
  int32_t capacity = 0;
  int32_t fillOffset = 0;
};

// The byte order and row order that pictures give their buffers: RGB order,
// rows top-down.
void GetPicturePixelLayout(bool& rgbOrder, bool& bottomUp);
