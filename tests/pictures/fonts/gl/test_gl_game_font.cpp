// Game fonts drawn on a live OpenGL device and read back: bitmap letters at
// their cropped places, TrueType text in the font's colour and a given one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/field_value.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/support/font_config.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace gl_game_font_test {

namespace fid = schema::id;

namespace {

constexpr int32_t kWidth = 128, kHeight = 64;
// Fills the last two arguments of SetBlendFunc, for which no factor is named here.
constexpr TBlendFactor kNoFactor = static_cast<TBlendFactor>(0);

// Starts inside out, so the first matching pixel sets all four edges through min and max. A box
// without any match keeps right at -1, which the TrueType test relies on.
struct TBox {
  int left = kWidth, top = kHeight, right = -1, bottom = -1;  // inclusive
  bool operator==(const TBox& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

// Lets a failed comparison print the box in readable form.
std::ostream& operator<<(std::ostream& out, const TBox& b) {
  return out << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

class GLGameFont : public ::testing::Test {
 public:
  void SetUp() override {
    InstallPictureHooks();
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs, so it
    // must cope with a half-finished setup.
    ASSERT_TRUE(gl.Open(kWidth, kHeight, TGLManagerOptions{false, 1, 4096})) << gl.error;
    graphics = gl.manager.get();
    graphics->GetCurrentFramebuffer()->BindAsTarget();
    // Bottom is kHeight and top is 0, so y grows downwards and one unit is one pixel. Draw
    // positions can then be compared directly with the rows read top-down.
    graphics->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    Clear();
    fonts = std::make_unique<TFontManager>();
  }
  void TearDown() override {
    // The fonts must go before the context closes, because they hold resources on the device.
    fonts.reset();
    graphics = nullptr;
    gl.Close();
  }
  void Clear() {
    // Clearing to transparent black means that a pixel with alpha above 0 was drawn since.
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    // Adds the source colour as it is and scales the target by one minus source alpha, which suits
    // premultiplied colours.
    GraphicsDevice->SetBlendFunc(BlendOne, BlendInvSrcAlpha, kNoFactor, kNoFactor);
  }
  void Read() { pixels = ReadFramebufferTopDown(kWidth, kHeight); }
  const TPixelRgba& At(int x, int y) const { return pixels[static_cast<size_t>(y * kWidth + x)]; }
  // The box of the pixels of about this colour, fully covered.
  TBox BoxOf(int r, int g, int b) const {
    TBox box;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const TPixelRgba& p = At(x, y);
        // Allows 3 of 255 levels of rounding per channel; the alpha limit drops partly covered
        // edge pixels.
        if (std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3 && p[3] >= 252) {
          box.left = std::min(box.left, x);
          box.right = std::max(box.right, x);
          box.top = std::min(box.top, y);
          box.bottom = std::max(box.bottom, y);
        }
      }
    return box;
  }
  // Counts a pixel with any alpha at all, so even faint stray ink would change the result.
  int CountOpaque() const {
    int n = 0;
    for (const TPixelRgba& p : pixels) n += p[3] > 0;
    return n;
  }

  TGLManagerSetup gl;
  TGraphicsManager* graphics = nullptr;
  std::unique_ptr<TFontManager> fonts;
  gametest::TGameDb db;
  TempTree tree;
  std::vector<TPixelRgba> pixels;
};

TEST_F(GLGameFont, BitmapLettersReadBackAtTheirPlaces) {
  // Three 12 x 12 cells; a's ink is inset, b fills its cell, c sits low right.
  TRgbaImage image(36, 12);
  auto fill = [&](int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) image.Set(x, y, r, g, b, 255);
  };
  // Covers columns 3 to 7 and rows 2 to 8 of the first cell. Drawn at (20, 30), that is the box
  // (23, 32) to (27, 38) expected below.
  fill(3, 2, 5, 7, 255, 0, 0);
  fill(12, 0, 12, 12, 0, 255, 0);
  fill(30, 9, 2, 3, 0, 0, 255);
  // The sprite refers to the picture by path only, so the file has to exist before CreateFonts.
  WritePictureFile(tree.At("letters.png"), image, false);
  TSprite sprite;
  sprite.SetPath(TCompactString(tree.Wide("letters.png")));
  sprite.SetTransparency(eTransparencyAlpha, 0);

  TKesObjRef object = db.Make(schema::table::Fonts, u"Letters");
  // Cells pair with the letters of the alphabet by position: the first is a, the second b, the
  // third c.
  TRectList cells{{0, 0, 12, 12}, {12, 0, 12, 12}, {24, 0, 12, 12}};
  object.SetRects(fid::FontLetters, cells, kSetSilent);
  object.SetStr(fid::FontAlphabet, u"abc", kSetSilent);
  object.SetSprite(fid::FontSprite, sprite, kSetSilent);
  object.SetInt(fid::FontSpaceWidth, 10, kSetSilent);
  object.SetInt(fid::FontLetterSpacing, 0, kSetSilent);
  object.SetInt(fid::VerticalLetterSpacing, 2, kSetSilent);
  TKesObjRefList list;
  list.PushBack(object, false);
  fonts->CreateFonts(list);
  fonts->SetCurrentFont(object, false);

  // The pen moves on by the full cell width, 12, not by the ink: b starts at 32 and the first c at
  // 44. The second line starts at 30 + 12 + 2 = 44, and its space moves the pen from 20 to 30. The
  // ink of c begins 6 columns into its cell, at 50 and at 36.
  fonts->DrawText(TMatrix3(), u"abc\r\n c", 0, TPoint(20, 30), 1);
  Read();
  EXPECT_EQ(BoxOf(255, 0, 0), (TBox{23, 32, 27, 38}));
  EXPECT_EQ(BoxOf(0, 255, 0), (TBox{32, 30, 43, 41}));
  // c twice: after b on the first line, after a space on the second (y 44).
  EXPECT_EQ(BoxOf(0, 0, 255), (TBox{36, 39, 51, 55}));
  // The box above spans both copies of c, so single pixels show that each is there and that the
  // gap between them is empty.
  EXPECT_EQ(At(50, 39)[3], 255);
  EXPECT_EQ(At(36, 53)[3], 255);
  EXPECT_EQ(At(40, 53)[3], 0);
  // Nothing but the four letters' ink is drawn.
  EXPECT_EQ(CountOpaque(), 5 * 7 + 12 * 12 + 2 * 2 * 3);
}

TEST_F(GLGameFont, TrueTypeTextInItsColourAndInAGivenOne) {
  TKesObjRef object = db.Make(schema::table::Fonts, u"Sans");
  object.SetBool(fid::FontTrueTypeFont, true, kSetSilent);
  object.SetPath(fid::FontTrueTypeFontPath, TString::ConstructFromUtf8(kDejaVuSans), kSetSilent);
  object.SetFloat(fid::FontSize, 28, kSetSilent);
  object.SetInt(fid::FontColor, 0x00FF00, kSetSilent);  // green
  object.SetInt(fid::FontLetterSpacing, 0, kSetSilent);
  // A local font, destroyed at the end of the test body and so before TearDown closes the device.
  TCFont font(object, fonts.get());
  ASSERT_TRUE(font.trueType && font.trueType->loaded);

  struct Case {
    int32_t colour;
    int r, g, b;
  };
  // A colour of -1 selects the font's own. Red sits in the low byte, so 0x0000FF draws red. The
  // third case repeats the first to show that a given colour does not stick to the font.
  for (const Case& c : {Case{-1, 0, 255, 0}, Case{0x0000FF, 255, 0, 0}, Case{-1, 0, 255, 0}}) {
    Clear();
    font.DrawText(TMatrix3(), u"H", 0, TPoint(20, 10), 1, c.colour);
    Read();
    const TBox box = BoxOf(c.r, c.g, c.b);
    // A box without matches gives -1 - 128 = -129, so this also fails when nothing was drawn.
    EXPECT_GE(box.right - box.left, 10) << c.colour;
    EXPECT_GE(box.bottom - box.top, 15) << c.colour;
    EXPECT_GE(box.left, 20) << c.colour;
    const TBox other = c.r ? BoxOf(0, 255, 0) : BoxOf(255, 0, 0);
    EXPECT_EQ(other.right, -1) << "no pixel in the other colour, " << c.colour;
  }
}

}  // namespace

}  // namespace gl_game_font_test
