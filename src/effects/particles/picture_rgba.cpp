/*
 * Copies a picture into tightly packed four-byte pixels by walking its rows through the picture's
 * own pixel reader, and leaves the output empty on every failure.
 */
#include "effects/particles/picture_rgba.h"

#include "pictures/picture_mem.h"

bool CopyPictureAsRgba(const TPictureMEM& picture, std::vector<uint8_t>& rgba) {
  rgba.clear();
  const int32_t width = picture.GetPixelWidth();
  const int32_t height = picture.GetPixelHeight();
  const int32_t bytesPerPixel = picture.GetBytesPerPixel();
  if (!picture.GetPixels() || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return false;
  // Multiplied in 64 bits so a huge width cannot overflow; a row must fit its stride.
  if (int64_t(width) * bytesPerPixel > picture.GetStride()) return false;
  rgba.resize(size_t(width) * size_t(height) * 4);
  uint8_t* out = rgba.data();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = picture.GetRow(y);
    if (!p) {
      rgba.clear();
      return false;
    }
    // ReadPixel returns the position of the next pixel.
    for (int32_t x = 0; x < width; ++x, out += 4) p = picture.ReadPixel(p, out[0], out[1], out[2], out[3]);
  }
  return true;
}
