/*
 * Writes RGBA test images to disk through the engine's PNG or WebP saver, builds a half-red SVG,
 * polls a condition and makes sprite values. The ASSERT checks in the writer leave just that
 * function, so after a failed save the calling test goes on.
 */
#include "pictures/support/picture_io_fixture.h"

#include <cstring>

#include "foundation/platform/system_time.h"
#include "pictures/picture_png.h"
#include "pictures/picture_webp.h"

void WritePictureFile(const std::string& posixPath, const TRgbaImage& image, bool webp) {
  TPictureMEM picture;
  picture.SetSize(image.width, image.height);
  ASSERT_TRUE(picture.Reserve(true));
  // Reserved with alpha, the picture has four bytes per pixel, as `rgba` has, so one copy moves
  // all rows.
  std::memcpy(picture.GetPixels(), image.rgba.data(), image.rgba.size());
  TPicturePNG png;
  TPictureWebP lossy;
  TPictureFormat& format = webp ? static_cast<TPictureFormat&>(lossy) : png;
  ASSERT_TRUE(format.Save(W(posixPath), picture, image.width, image.height, 4, true)) << posixPath;
}

std::string SvgText(int32_t width, int32_t height) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\"><rect x=\"0\" y=\"0\" width=\"" + std::to_string(width / 2) + "\" height=\"" +
         std::to_string(height) + "\" fill=\"#ff0000\"/></svg>";
}

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2500; ++i) {
    if (done()) return true;
    MilliSleep(2);
  }
  // Catches a change made during the last sleep.
  return done();
}

TSprite PictureTest::Sprite(const std::string& name, int32_t mode, uint32_t colour) const {
  TSprite sprite;
  sprite.SetPath(TCompactString(Path(name)));
  sprite.SetTransparency(mode, colour);
  return sprite;
}
