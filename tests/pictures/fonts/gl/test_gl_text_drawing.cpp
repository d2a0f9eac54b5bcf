// TrueType text drawn on a live OpenGL device and read back: glyph placement
// against FreeType's own bitmap, shadows, colour ranges, scale and blanks.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pictures/fonts/freetype_font.h"
#include "pictures/support/font_config.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "support/log_capture.h"

namespace gl_text_drawing_test {

namespace {

constexpr int32_t kWidth = 160, kHeight = 96;
constexpr float kSize = 20;
// A pixel counts as ink from this alpha on; the atlas is sampled linearly, so
// an edge may move by one pixel against FreeType's bitmap.
constexpr int kInk = 128;
constexpr int kEdgeTolerance = 1;
// Channel tolerance for colours of fully covered pixels.
constexpr int kColourTolerance = 3;

using TPixel = TPixelRgba;

struct TBox {
  int left = kWidth, top = kHeight, right = -1, bottom = -1;  // inclusive
  bool Empty() const { return right < left; }
};

// Where FreeType alone puts the ink of a glyph whose pen is at (penX, baseline).
TBox FreetypeInk(uint32_t code, int penX, int baseline) {
  TBox box;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return box;
  if (FT_New_Face(library, kDejaVuSans, 0, &face) == 0) {
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(kSize * 64), 0, 0);
    if (FT_Load_Char(face, code, FT_LOAD_RENDER) == 0) {
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& b = slot->bitmap;
      for (unsigned r = 0; r < b.rows; ++r)
        for (unsigned c = 0; c < b.width; ++c)
          if (b.buffer[r * b.pitch + c] >= kInk) {
            const int x = penX + slot->bitmap_left + static_cast<int>(c);
            const int y = baseline - slot->bitmap_top + static_cast<int>(r);
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
          }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return box;
}

class GLTextDrawing : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(gl.Open(kWidth, kHeight, TGLManagerOptions{false, 1, 1024})) << gl.error;
    manager = gl.manager.get();
    manager->GetCurrentFramebuffer()->BindAsTarget();
    Clear();
    font = std::make_unique<TFreetypeFont>();
    ASSERT_TRUE(font->Load(TString::ConstructFromUtf8(kDejaVuSans), kSize, 0xFFFFFF, false, 0, 0, false, TPoint()));
  }
  void TearDown() override {
    // The font's buffers live on the device.
    font.reset();
    manager = nullptr;
    gl.Close();
  }
  void Clear() {
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
  }
  // The target, rows top-down as render coordinates have them.
  void Read() {
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  const TPixel& At(int x, int y) const { return pixels[static_cast<size_t>(y * kWidth + x)]; }
  // The box of pixels whose channel `k` reaches kInk, within columns [x0, x1).
  TBox Ink(size_t k, int x0 = 0, int x1 = kWidth) const {
    TBox box;
    for (int y = 0; y < kHeight; ++y)
      for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x)
        if (At(x, y)[k] >= kInk) {
          box.left = std::min(box.left, x);
          box.right = std::max(box.right, x);
          box.top = std::min(box.top, y);
          box.bottom = std::max(box.bottom, y);
        }
    return box;
  }

  TGLManagerSetup gl;
  TGraphicsManager* manager = nullptr;
  std::unique_ptr<TFreetypeFont> font;
  std::vector<TPixel> pixels;
};

void ExpectBoxNear(const TBox& got, const TBox& want, int tolerance, const std::string& what) {
  ASSERT_FALSE(got.Empty()) << what << ": nothing drawn";
  ASSERT_FALSE(want.Empty()) << what << ": no reference ink";
  EXPECT_NEAR(got.left, want.left, tolerance) << what << " left";
  EXPECT_NEAR(got.top, want.top, tolerance) << what << " top";
  EXPECT_NEAR(got.right, want.right, tolerance) << what << " right";
  EXPECT_NEAR(got.bottom, want.bottom, tolerance) << what << " bottom";
}

TEST_F(GLTextDrawing, GlyphsSitWhereFreetypePlacesThem) {
  struct Case {
    uint32_t code;
    int x, y;
  };
  for (const Case& c :
       {Case{'A', 10, 20}, Case{'g', 40, 10}, Case{'j', 70, 30}, Case{'T', 100, 5}, Case{'.', 130, 40}}) {
    Clear();
    const std::string text(1, static_cast<char>(c.code));
    // The baseline is placed by the ascent of the glyphs known before the call.
    const int baseline = c.y + font->ascent;
    font->DrawText(static_cast<float>(c.x), static_cast<float>(c.y), text, 1, 0, 0, nullptr, false);
    Read();
    ExpectBoxNear(Ink(3), FreetypeInk(c.code, c.x, baseline), kEdgeTolerance, text);
  }
}

TEST_F(GLTextDrawing, AShadowIsOffsetBehindTheText) {
  struct Case {
    int dx, dy;
  };
  font->GetGlyph('H');  // so both draws share one ascent
  for (const Case& c : {Case{3, 4}, Case{-2, 5}, Case{6, -3}}) {
    Clear();
    font->shadow = false;
    font->DrawText(60, 30, "H", 1, 0, 0, nullptr, false);
    Read();
    const TBox plain = Ink(3);
    Clear();
    font->shadow = true;
    font->shadowOffset = TPoint(c.dx, c.dy);
    font->DrawText(60, 30, "H", 1, 0, 0, nullptr, false);
    Read();
    const std::string what = "offset " + std::to_string(c.dx) + "," + std::to_string(c.dy);
    // The white text covers the black shadow where they overlap.
    ExpectBoxNear(Ink(0), plain, 0, what + " text");
    const TBox both{std::min(plain.left, plain.left + c.dx), std::min(plain.top, plain.top + c.dy),
                    std::max(plain.right, plain.right + c.dx), std::max(plain.bottom, plain.bottom + c.dy)};
    ExpectBoxNear(Ink(3), both, 0, what + " text and shadow");
    // A pixel of the shadow's left or right stem outside the text is opaque black.
    const int y = (plain.top + plain.bottom) / 2 + c.dy;
    const int x = c.dx > 0 ? plain.right + c.dx : plain.left + c.dx;
    const TPixel& p = At(x, y);
    EXPECT_LE(p[0], kColourTolerance) << what;
    EXPECT_GE(p[3], 255 - kColourTolerance) << what;
  }
}

TEST_F(GLTextDrawing, AColourRangeDrawsItsCodePointsInItsColour) {
  const std::string text = "abcdef";
  const std::vector<TTextColourRange> ranges = {{2, 4, 255}};
  const auto* b = reinterpret_cast<const uint8_t*>(text.data());
  for (char c : text) font->GetGlyph(c);
  font->DrawTextRange(8, 30, b, b + text.size(), 1, &ranges, 0, nullptr, false);
  Read();
  int pen = 8;
  for (size_t i = 0; i < text.size(); ++i) {
    const TGlyphRecord g = font->GetGlyph(static_cast<uint32_t>(text[i]));
    const int left = pen + g.bearingX, right = left + (g.x1 - g.x0);
    pen += g.advance + static_cast<int>(font->letterSpacing);
    const bool red = i == 2 || i == 3;
    // Inner columns only, so a neighbour's edge does not count.
    int covered = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = left + 1; x < right - 1; ++x) {
        const TPixel& p = At(x, y);
        if (p[3] < 255 - kColourTolerance) continue;
        ++covered;
        EXPECT_GE(p[0], 255 - kColourTolerance) << text[i] << " at " << x << "," << y;
        const int want = red ? 0 : 255;
        EXPECT_NEAR(p[1], want, kColourTolerance) << text[i] << " at " << x << "," << y;
        EXPECT_NEAR(p[2], want, kColourTolerance) << text[i] << " at " << x << "," << y;
      }
    EXPECT_GT(covered, 5) << text[i] << " has fully covered pixels";
  }
}

TEST_F(GLTextDrawing, ScaleTwoDoublesTheInk) {
  for (const char* text : {"H", "o", "W"}) {
    font->GetGlyph(text[0]);  // so both draws share one ascent
    Clear();
    font->DrawText(10, 10, text, 1, 0, 0, nullptr, false);
    Read();
    const TBox single = Ink(3);
    Clear();
    font->DrawText(10, 10, text, 2, 0, 0, nullptr, false);
    Read();
    const TBox twice = Ink(3);
    ASSERT_FALSE(single.Empty()) << text;
    ASSERT_FALSE(twice.Empty()) << text;
    // Edges of a doubled bitmap sit within a doubled pixel of twice the size.
    EXPECT_NEAR(twice.right - twice.left + 1, 2 * (single.right - single.left + 1), 2) << text;
    EXPECT_NEAR(twice.bottom - twice.top + 1, 2 * (single.bottom - single.top + 1), 2) << text;
    EXPECT_NEAR(twice.left - 10, 2 * (single.left - 10), 2) << text;
    EXPECT_NEAR(twice.top - 10, 2 * (single.top - 10), 2) << text;
  }
}

TEST_F(GLTextDrawing, SpacesAloneDrawNothing) {
  for (const char* text : {" ", " \t  \t", "    "}) {
    Clear();
    font->shadow = true;
    font->DrawText(10, 10, text, 1, 0, 0, nullptr, false);
    Read();
    EXPECT_TRUE(Ink(3).Empty()) << '"' << text << '"';
    int touched = 0;
    for (const TPixel& p : pixels) touched += p[3] != 0 || p[0] != 0;
    EXPECT_EQ(touched, 0) << '"' << text << '"';
  }
  // The same target does show a letter, so the read-back sees drawing.
  font->DrawText(10, 10, "x", 1, 0, 0, nullptr, false);
  Read();
  EXPECT_FALSE(Ink(3).Empty());
}

}  // namespace

}  // namespace gl_text_drawing_test
