#pragma once
// Pictures as 4-byte red, green, blue, alpha pixels, rows from the top,
// whatever their own layout (3 or 4 bytes a pixel, either channel order,
// either row order). Image emitters and the particle atlas read pictures
// through this, so no 3-byte buffer is ever read as if it had 4.
#include <cstdint>
#include <vector>

class TPictureMEM;

// width x height x 4 bytes into `rgba` (replaced); alpha 255 for pictures
// without an alpha channel. False, and `rgba` empty, without pixels.
bool CopyPictureAsRgba(const TPictureMEM& picture, std::vector<uint8_t>& rgba);
