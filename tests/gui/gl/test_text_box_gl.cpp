// Text boxes on a live OpenGL device, read back: the caret and the selection
// of a focused box, none for an unfocused one, and a wrapped multi-line box
// scrolled in a pane and clipped to it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui/base_container.h"
#include "gui/gui_skin.h"
#include "gui/scroll_pane.h"
#include "gui/skin_model.h"
#include "gui/style_sheet.h"
#include "gui/text_box.h"
#include "gui/value_controls.h"
#include "pictures/fonts/freetype_font.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "support/test_paths.h"

namespace text_box_gl_test {

namespace {

constexpr int32_t kWidth = 200, kHeight = 120;
// The text's colour, and blue (red is the low byte) for caret and selection.
constexpr int32_t kGreen = 0x00FF00, kBlue = 0xFF0000;

class TextBoxGL : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    ASSERT_TRUE(
        font.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14, kGreen, false, 0, 0, false, TPoint(0, 0)));
    // The glyphs first, then the metrics frozen: rows keep one height.
    font.GetTextWidth("hello world mi|");
    font.fixedLineHeight = true;
    previous = GetGuiDefaultFont();
    SetGuiDefaultFont(&font);
  }
  void TearDown() override { SetGuiDefaultFont(previous); }
  void Clear() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void Read() { pixels = ReadFramebufferTopDown(kWidth, kHeight); }
  // Paints with the caret's blink phase at `phaseMs` (below 500 the caret shows, from 500 to 1000 it does not)
  // and reads back. A loaded machine can carry the paint into the other half; then it paints again, so what the
  // test sees never depends on how fast it ran.
  void PaintAtBlinkPhase(BaseContainer& root, TextBox* box, int32_t phaseMs) {
    const int64_t halfEnd = phaseMs < 500 ? 500 : 1000;
    for (int attempt = 0; attempt < 50; ++attempt) {
      const auto start = std::chrono::steady_clock::now();
      box->RestartBlink();
      box->GetBlinkTimer().AddToStart(-phaseMs);
      Clear();
      root.Paint();
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (phaseMs + took.count() + 1 < halfEnd) break;
    }
    Read();
  }
  const TPixelRgba& At(int32_t x, int32_t y) const { return pixels[size_t(y) * kWidth + size_t(x)]; }
  bool Blue(int32_t x, int32_t y) const { return At(x, y)[2] > 200 && At(x, y)[0] < 60 && At(x, y)[1] < 60; }
  bool Lit(int32_t x, int32_t y) const { return At(x, y)[0] + At(x, y)[1] + At(x, y)[2] > 90; }
  int32_t Count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool (TextBoxGL::*test)(int32_t, int32_t) const) {
    int32_t n = 0;
    for (int32_t y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
      for (int32_t x = std::max(0, x0); x < std::min(kWidth, x1); ++x) n += (this->*test)(x, y);
    return n;
  }
  TextBox* MakeBox(BaseContainer& root, const std::string& text) {
    auto* box = new TextBox();
    box->SetRect(10, 10, 150, 30);
    root.AddChild(box);
    box->Layout();
    box->SetText(text);
    box->GetSelectionStyle().textColours[0] = kBlue;
    box->GetSelectionStyle().opacity = 1.0f;
    return box;
  }

  TGLManagerSetup gl;
  TFreetypeFont font;
  TFreetypeFont* previous = nullptr;
  std::vector<TPixelRgba> pixels;
};

TEST_F(TextBoxGL, AFocusedBoxShowsItsCaretAndSelection) {
  BaseContainer root;
  root.SetSize(kWidth, kHeight);
  TextBox* box = MakeBox(root, "hello world");
  const int32_t lh = box->GetLineHeight();
  const int32_t hello = font.GetTextWidth("hello");
  ASSERT_GT(hello, 20);

  // Unfocused: the text and nothing blue.
  Clear();
  root.Paint();
  Read();
  EXPECT_GT(Count(10, 10, 160, 10 + lh + 4, &TextBoxGL::Lit), 30) << "the text is drawn";
  EXPECT_EQ(Count(0, 0, kWidth, kHeight, &TextBoxGL::Blue), 0);

  // Focused with the caret after "hello": one blue column one line high.
  box->SetFocus();
  ASSERT_TRUE(box->HasFocus());
  box->GetCaret() = TextCursor{5, 5, 5, 0};
  PaintAtBlinkPhase(root, box, 0);
  const int32_t caretX = 10 + hello;
  const int32_t column = Count(caretX - 1, 0, caretX + 2, kHeight, &TextBoxGL::Blue);
  EXPECT_GE(column, lh - 2);
  EXPECT_LE(column, lh + 2);
  EXPECT_EQ(Count(0, 0, caretX - 1, kHeight, &TextBoxGL::Blue), 0);
  EXPECT_EQ(Count(caretX + 2, 0, kWidth, kHeight, &TextBoxGL::Blue), 0);
  EXPECT_GE(Count(caretX - 1, 10, caretX + 2, 10 + lh, &TextBoxGL::Blue), lh - 2) << "from the row's top";

  // Outside the blink's visible half no caret is drawn.
  PaintAtBlinkPhase(root, box, 700);
  EXPECT_EQ(Count(0, 0, kWidth, kHeight, &TextBoxGL::Blue), 0);

  // A selection of "hello" fills its width and one line, and nothing of "world".
  box->GetCaret() = TextCursor{5, 0, 5, 0};
  PaintAtBlinkPhase(root, box, 0);
  EXPECT_GE(Count(11, 11, 10 + hello - 1, 10 + lh - 1, &TextBoxGL::Blue), (hello - 2) * (lh - 2) * 9 / 10);
  EXPECT_EQ(Count(caretX + 2, 0, kWidth, kHeight, &TextBoxGL::Blue), 0);
  EXPECT_EQ(Count(0, 10 + lh + 1, kWidth, kHeight, &TextBoxGL::Blue), 0);
  EXPECT_EQ(root.GetClipDepth(), 0u);
}

TEST_F(TextBoxGL, ThePlaceholderShowsOnlyInAnEmptyUnfocusedBox) {
  BaseContainer root;
  root.SetSize(kWidth, kHeight);
  TextBox* box = MakeBox(root, "");
  box->SetPlaceholder("search");
  const int32_t lh = box->GetLineHeight();
  Clear();
  root.Paint();
  Read();
  EXPECT_GT(Count(10, 10, 160, 10 + lh + 4, &TextBoxGL::Lit), 30);
  // Focused: only the caret at the text origin.
  box->SetFocus();
  PaintAtBlinkPhase(root, box, 0);
  EXPECT_EQ(Count(12, 0, kWidth, kHeight, &TextBoxGL::Lit), 0);
  EXPECT_GE(Count(9, 10, 12, 10 + lh, &TextBoxGL::Blue), lh - 2);
  // Not empty: the text, not the placeholder.
  Event lost(EventType::FocusLost);
  root.HandleEvent(&lost);
  ASSERT_FALSE(box->HasFocus());
  box->SetText("i");
  Clear();
  root.Paint();
  Read();
  EXPECT_EQ(Count(10 + font.GetTextWidth("i") + 2, 0, kWidth, kHeight, &TextBoxGL::Lit), 0);
}

TEST_F(TextBoxGL, AWrappedBoxScrolledInAPaneShowsItsRowsInsideThePane) {
  BaseContainer root;
  root.SetSize(kWidth, kHeight);
  auto* box = new TextBox();
  box->SetMultiLine();
  std::string text;
  for (int32_t i = 0; i < 12; ++i) text += "mmmm ";
  text += "\nii";
  box->SetText(text);
  auto* pane = new ScrollPane(box);
  root.AddChild(pane);
  const int32_t lh = box->GetLineHeight();
  pane->SetRect(0, 0, 150, float(3 * lh));
  pane->Layout();
  ASSERT_TRUE(pane->IsVerticalBarShown());
  const float contentWidth = box->GetWidth();
  EXPECT_EQ(contentWidth, 140) << "less the bar";

  // At the top: full rows in the pane, none of the rows below it.
  Clear();
  root.Paint();
  Read();
  ASSERT_GT(box->GetRows().size(), 4u) << "wrapped";
  for (const TextRow& row : box->GetRows()) {
    const auto* b = reinterpret_cast<const uint8_t*>(text.data()) + row.start;
    EXPECT_LE(font.GetRangeWidth(b, b + row.length), int32_t(contentWidth) + font.GetTextWidth(" ")) << row.start;
  }
  EXPECT_GT(Count(0, 0, 140, lh, &TextBoxGL::Lit), 40);
  EXPECT_EQ(Count(0, 3 * lh + 1, kWidth, kHeight, &TextBoxGL::Lit), 0) << "clipped to the pane";
  EXPECT_EQ(Count(141, 0, kWidth, kHeight, &TextBoxGL::Lit), 0) << "wrapped inside the box";

  // At the bottom: the short last row lies in the lowest band, on the left.
  pane->ScrollTo(-1, 100000);
  int32_t ox = 0, oy = 0;
  pane->GetContentOffset(ox, oy);
  const int32_t rows = int32_t(box->GetRows().size());
  EXPECT_EQ(oy, -(rows * lh - 3 * lh));
  Clear();
  root.Paint();
  Read();
  const int32_t lastTop = 2 * lh;
  EXPECT_GT(Count(0, lastTop + 2, 30, 3 * lh, &TextBoxGL::Lit), 5) << "\"ii\"";
  EXPECT_EQ(Count(30, lastTop + 3, 140, 3 * lh, &TextBoxGL::Lit), 0) << "nothing right of \"ii\"";
  EXPECT_GT(Count(0, lh + 2, 140, 2 * lh, &TextBoxGL::Lit), 20) << "the row above it";
  EXPECT_EQ(Count(0, 3 * lh + 1, kWidth, kHeight, &TextBoxGL::Lit), 0);
  EXPECT_EQ(root.GetClipDepth(), 0u);
}

TEST(ScrollBarGL, TheSkinnedBarShowsItsTrackAndAThumbThatFollowsThePositionAndAProgressItsFraction) {
  TGLManagerSetup gl;
  ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
  gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  GuiSkin skin;
  skin.directory = TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/");
  skin.Load(TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/skin.xml"));
  ASSERT_TRUE(GuiDefaultFont().loaded);
  std::vector<TPixelRgba> top, bottom;
  {
    BaseContainer root;
    root.SetSize(kWidth, kHeight);
    auto* box = new TextBox();
    box->SetMultiLine();
    std::string text;
    for (int32_t i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
    box->SetText(text);
    auto* pane = new ScrollPane(box);
    root.AddChild(pane);
    pane->SetRect(0, 0, 150, 100);
    pane->Layout();
    ASSERT_TRUE(pane->IsVerticalBarShown());
    EXPECT_EQ(pane->GetVerticalBar()->GetRect(), (GuiRect{140, 0, 10, 100}));
    // The box and its selection took their rules.
    EXPECT_EQ(box->padding[0], 3);
    EXPECT_EQ(box->GetSelectionStyle().textColours[0], 0xd8783c);
    EXPECT_FLOAT_EQ(box->GetSelectionStyle().opacity, 0.45f);
    root.Paint();
    top = ReadFramebufferTopDown(kWidth, kHeight);
    pane->ScrollTo(-1, 100000);
    // A progress bar a quarter full below the pane.
    auto* progress = new ProgressBar();
    root.AddChild(progress);
    progress->SetRect(0, 105, 100, 10);
    progress->Layout();
    progress->SetMaximum(8);
    progress->SetValue(2);
    root.Paint();
    bottom = ReadFramebufferTopDown(kWidth, kHeight);
  }
  GetStyleSheet().Clear();
  auto grey = [](const std::vector<TPixelRgba>& image, int32_t x, int32_t y) {
    return int32_t(image[size_t(y) * kWidth + size_t(x)][0]);
  };
  // Track #262626, thumb #5a5a5a: at the top first, at the bottom after.
  EXPECT_NEAR(grey(top, 145, 2), 0x5a, 3);
  EXPECT_NEAR(grey(top, 145, 97), 0x26, 3);
  EXPECT_NEAR(grey(bottom, 145, 2), 0x26, 3);
  EXPECT_NEAR(grey(bottom, 145, 97), 0x5a, 3);
  // The progress glyph (#3c78d8, red in the low byte) over the first quarter only.
  const TPixelRgba filled = bottom[size_t(110) * kWidth + 10], empty = bottom[size_t(110) * kWidth + 60];
  EXPECT_NEAR(int32_t(filled[2]), 0xd8, 4);
  EXPECT_NEAR(int32_t(filled[0]), 0x3c, 4);
  EXPECT_NEAR(int32_t(empty[0]), 0x26, 3);
  EXPECT_NEAR(int32_t(bottom[size_t(110) * kWidth + 27][0]), 0x26, 3);
  // The box's own background left of the bar.
  EXPECT_NEAR(grey(top, 135, 50), 0x18, 3);
}

}  // namespace

}  // namespace text_box_gl_test
