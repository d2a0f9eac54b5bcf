#pragma once
// Picture files made by the tests for picture objects (PNG and WebP through
// the engine's own savers, SVG as text) and a graphics manager over the
// recording device with the picture layer's hooks installed.
#include <gtest/gtest.h>

#include <string>

#include "pictures/picture_io.h"
#include "pictures/support/picture_fixtures.h"
#include "render/support/manager_fixture.h"
#include "support/temp_tree.h"

// Writes the image as PNG (lossless) or WebP (lossy) at `posixPath`.
void WritePictureFile(const std::string& posixPath, const TRgbaImage& image, bool webp);
// An SVG of width x height pixels: a red rectangle over its left half.
std::string SvgText(int32_t width, int32_t height);
// Polls until `done` or about five seconds have passed; the last answer.
bool WaitUntil(const std::function<bool()>& done);

class PictureTest : public ManagerTest {
 public:
  void SetUp() override { InstallPictureHooks(); }
  TString Path(const std::string& name) const { return tree.Wide(name); }
  // A sprite value for the file.
  TSprite Sprite(const std::string& name, int32_t mode = eTransparencyAlpha, uint32_t colour = 0) const;

  TempTree tree;
};
