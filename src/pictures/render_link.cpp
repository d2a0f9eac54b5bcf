/*
 * Hands back one constant layout, whatever the two arguments held before.
 */
#include "pictures/render_link.h"

void GetPicturePixelLayout(bool& rgbOrder, bool& bottomUp) {
  rgbOrder = true;
  bottomUp = false;
}
