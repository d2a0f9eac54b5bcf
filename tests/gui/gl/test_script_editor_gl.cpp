// The script editor on a live OpenGL device, read back: the line numbers in
// the gutter, an indicator bar under its range, a highlighted line and the
// caret in the skin's caret colour.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui/base_container.h"
#include "gui/gui_skin.h"
#include "gui/script_editor.h"
#include "gui/skin_model.h"
#include "pictures/fonts/freetype_font.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"

namespace script_editor_gl_test {

namespace {

constexpr int32_t kWidth = 240, kHeight = 160;
// Colours keep red in the low byte.
constexpr int32_t kBlue = 0xFF0000, kRed = 0x0000FF, kYellow = 0x00FFFF;

class ScriptEditorGL : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    ASSERT_TRUE(font.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14, 0xFFFFFF, false, 0, 0, false,
                          TPoint(0, 0)));
    font.GetTextWidth("0123456789abcdef");
    font.fixedLineHeight = true;
    previous = GetGuiDefaultFont();
    SetGuiDefaultFont(&font);
    skin.SetScriptColor("background", 0x000000);
    skin.SetScriptColor("foreground", 0x00FF00);
    skin.SetScriptColor("caret", kRed);
  }
  void TearDown() override { SetGuiDefaultFont(previous); }
  const TPixelRgba& At(int32_t x, int32_t y) const { return pixels[size_t(y) * kWidth + size_t(x)]; }
  bool Is(int32_t x, int32_t y, int32_t colour) const {
    const TPixelRgba& p = At(x, y);
    const int32_t c[3] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};
    for (int i = 0; i < 3; ++i)
      if (std::abs(int32_t(p[size_t(i)]) - c[i]) > 40) return false;
    return true;
  }
  // Grey of the line numbers (anti-aliased: any clear grey).
  bool Grey(int32_t x, int32_t y) const {
    const TPixelRgba& p = At(x, y);
    return p[0] > 60 && std::abs(int32_t(p[0]) - p[1]) < 12 && std::abs(int32_t(p[1]) - p[2]) < 12;
  }
  int32_t Count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) const {
    int32_t n = 0;
    for (int32_t y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
      for (int32_t x = std::max(0, x0); x < std::min(kWidth, x1); ++x) n += Is(x, y, colour);
    return n;
  }
  int32_t CountGrey(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    int32_t n = 0;
    for (int32_t y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
      for (int32_t x = std::max(0, x0); x < std::min(kWidth, x1); ++x) n += Grey(x, y);
    return n;
  }

  TGLManagerSetup gl;
  GuiSkin skin;
  TFreetypeFont font;
  TFreetypeFont* previous = nullptr;
  std::vector<TPixelRgba> pixels;
};

TEST_F(ScriptEditorGL, GutterIndicatorHighlightAndCaretAreDrawn) {
  BaseContainer root;
  root.SetSize(kWidth, kHeight);
  auto* editor = new ScriptEditor(false, nullptr);
  editor->SetRect(0, 0, kWidth, kHeight);
  root.AddChild(editor);
  editor->SetSource("abcd\nef\ngh\n");
  const int32_t lh = editor->GetLineHeight();
  const int32_t left = editor->GetTextLeftOffset();
  ASSERT_EQ(left, font.GetTextWidth("00") + 30);
  editor->InsertIndicator({0, 4, kBlue, 1, "bar"});
  editor->SetLineColour(1, kYellow);
  editor->SetFocus();
  editor->GetCaret() = TextCursor{8, 8, 8, 0};
  // The caret shows for 500 ms after a restart: a paint slowed past that by a
  // loaded machine (the first one compiles programs and glyphs) is made again.
  glClearColor(0, 0, 0, 1);
  for (int attempt = 0; attempt < 50; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    editor->RestartBlink();
    glClear(GL_COLOR_BUFFER_BIT);
    root.Paint();
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(499)) break;
  }
  pixels = ReadFramebufferTopDown(kWidth, kHeight);
  const int32_t top = 2;  // rows start two pixels down

  // Line numbers 1 to 4 in the gutter, none of them in the text area.
  for (int32_t line = 0; line < 4; ++line)
    EXPECT_GT(CountGrey(0, top + line * lh, left, top + (line + 1) * lh), 3) << "number of line " << line + 1;
  // The bar: four pixels high along the bottom of the first row, over "abcd"
  // only (the glyphs drawn over it hide some of it).
  const int32_t abcd = font.GetTextWidth("abcd");
  EXPECT_GE(Count(left + 1, top + lh - 4, left + abcd - 1, top + lh, kBlue), (abcd - 2) * 4 * 2 / 3);
  EXPECT_EQ(Count(left + abcd + 2, 0, kWidth, kHeight, kBlue), 0);
  EXPECT_EQ(Count(0, top, kWidth, top + lh - 5, kBlue), 0);
  // The highlighted second line reaches the right edge.
  EXPECT_GE(Count(left + 40, top + lh + 1, kWidth - 2, top + 2 * lh - 1, kYellow), (kWidth - left - 42) * (lh - 2) * 9 / 10);
  // The caret at the start of the third line, in the caret colour.
  const int32_t column = Count(left - 1, 0, left + 2, kHeight, kRed);
  EXPECT_GE(column, lh - 2);
  EXPECT_GE(Count(left - 1, 2 * lh, left + 2, 3 * lh, kRed), lh - 2);
  EXPECT_EQ(root.GetClipDepth(), 0u);

  // The script's Replace shortens the text without a relayout: the stale
  // rows are clipped to the text when painted (the address checks watch).
  editor->GetText() = "ab";
  glClear(GL_COLOR_BUFFER_BIT);
  root.Paint();
  pixels = ReadFramebufferTopDown(kWidth, kHeight);
  EXPECT_EQ(Count(left + font.GetTextWidth("ab") + 2, top, kWidth, top + lh - 4, 0x00FF00), 0) << "nothing past the text";
  EXPECT_EQ(root.GetClipDepth(), 0u);
}

// Zooming loads the editor's own font again at the new size.
TEST_F(ScriptEditorGL, ZoomLoadsTheEditorFontAtTheNewSize) {
  TFreetypeFont own;
  ASSERT_TRUE(own.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 16, 0xFFFFFF, false, 0, 0, false,
                       TPoint(0, 0)));
  ScriptEditor editor(false, nullptr);
  editor.SetTextFont(&own);
  editor.SetSource("x\n");
  const int32_t before = own.GetTextWidth("mmmm");
  for (int i = 0; i < 8; ++i) {
    Event wheel(EventType::WheelForward);
    wheel.control = true;
    editor.HandleEvent(&wheel);
  }
  EXPECT_EQ(editor.GetFontSize(), 24);
  EXPECT_GT(own.GetTextWidth("mmmm"), before * 5 / 4);
  EXPECT_EQ(editor.GetTextFont(), &own);
  // The GUI's default font is left as it was.
  EXPECT_EQ(GetGuiDefaultFont(), &font);
}

}  // namespace

}  // namespace script_editor_gl_test
