// A completion row as the list box draws it through its data provider: the
// entry's icon at the row's left, then the name, and the detail in grey; and
// the popup that typing in a script editor opens, drawn by the root under
// the caret.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "gui/base_container.h"
#include "gui/gui_skin.h"
#include "gui/list_box.h"
#include "gui/script_editor.h"
#include "gui/scroll_pane.h"
#include "gui/style_sheet.h"
#include "pictures/fonts/freetype_font.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "support/test_paths.h"
#include "tavro/frontend/service/tavro_lang_interface.h"
#include "tavro/support/builtins_fixture.h"

namespace {

constexpr int32_t kWidth = 320, kHeight = 120;

bool Near(const TPixelRgba& p, uint32_t rgb, int32_t tolerance) {
  return std::abs(int32_t(p[0]) - int32_t(rgb >> 16 & 0xFF)) <= tolerance &&
         std::abs(int32_t(p[1]) - int32_t(rgb >> 8 & 0xFF)) <= tolerance &&
         std::abs(int32_t(p[2]) - int32_t(rgb & 0xFF)) <= tolerance;
}

TEST(CompletionRowGL, IconNameAndGreyDetail) {
  TGLManagerSetup gl;
  ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
  gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  auto skin = std::make_unique<GuiSkin>();
  skin->directory = TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/");
  skin->Load(TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/skin.xml"));
  ASSERT_EQ(GetGuiSkin(), skin.get());
  int32_t top = 0, bottom = 0;
  {
    BaseContainer root;
    root.SetSize(kWidth, kHeight);
    AutocompleteData rows(nullptr, 1.0f);
    rows.entries.push_back({"Length", "int() and more", 4, nullptr, "", ""});
    auto* list = new ListBox(&rows);
    root.AddChild(list);
    list->SetRect(10, 10, 300, 100);
    list->Layout();
    top = 10 + list->RowTop(0);
    bottom = top + int32_t(list->RowHeight());
    root.Paint();
    root.RemoveChild(list);
    delete list;
  }
  const std::vector<TPixelRgba> pixels = ReadFramebufferTopDown(kWidth, kHeight);
  ASSERT_GT(bottom - top, 10);
  // The name is light, the detail after it grey: light pixels end where the
  // grey ones begin, so a detail drawn in the name's colour fails.
  int32_t icon = 0, bright = 0, lastBright = 0;
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = 10; x < 310; ++x) {
      const TPixelRgba& p = pixels[size_t(y) * kWidth + size_t(x)];
      if (x < 30 && Near(p, 0xa03070, 24)) ++icon;  // the method icon's fill
      if (x >= 30 && p[0] > 0xB0 && p[1] > 0xB0 && p[2] > 0xB0) {
        ++bright;
        lastBright = std::max(lastBright, x);
      }
    }
  }
  int32_t grey = 0;
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = lastBright + 4; x < 310; ++x) grey += Near(pixels[size_t(y) * kWidth + size_t(x)], 0x666666, 6);
  EXPECT_GT(icon, 20);
  EXPECT_GT(bright, 5);  // the name in the row's own colour
  EXPECT_GT(grey, 10);   // the detail's glyph stems, right of the name
}

TEST(CompletionRowGL, TypedDotOpensThePopupUnderTheCaret) {
  constexpr int32_t kW = 640, kH = 320;
  TGLManagerSetup gl;
  ASSERT_TRUE(gl.Open(kW, kH)) << gl.error;
  gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kW, kH, 0);
  auto skin = std::make_unique<GuiSkin>();
  skin->directory = TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/");
  skin->Load(TString::ConstructFromUtf8(std::string(KES_GUI_SKIN_DIR) + "/skin.xml"));
  TavroBuiltins builtins;
  TFreetypeFont font;
  ASSERT_TRUE(font.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 14, 0xFFFFFF, false, 0, 0, false,
                        TPoint(0, 0)));
  float popupX = 0, popupY = 0, rowHeight = 0;
  {
    BaseContainer root;
    root.SetSize(kW, kH);
    auto* editor = new ScriptEditor(false, nullptr);
    root.AddChild(editor);
    editor->SetTextFont(&font);
    editor->SetRect(0, 0, kW, kH);
    TavroLangInterface service(editor);
    editor->SetLangInterface(&service);
    editor->SetSource("class Foo { void alpha() { } }\nclass P { void Run(Foo o) {\n    o } }");
    const int32_t caret = int32_t(editor->GetText().find("o }")) + 1;
    editor->GetCaret() = TextCursor{caret, caret, caret, 0};
    Event dot(EventType::Char);
    dot.key = '.';
    editor->HandleEvent(&dot);
    ASSERT_TRUE(root.IsPopup(service.popup));
    ASSERT_EQ(service.completionData->entries.front().icon, 4);  // "alpha", a method
    popupX = service.popup->GetX();
    popupY = service.popup->GetY();
    rowHeight = service.popupList->RowHeight();
    // Below the third row, right of the typed dot.
    EXPECT_EQ(int32_t(popupY), 3 * editor->GetLineHeight());
    EXPECT_GT(int32_t(popupX), editor->GetTextLeftOffset() + 4 * font.GetTextWidth(" "));
    root.Paint();
    editor->SetLangInterface(nullptr);
  }
  const std::vector<TPixelRgba> pixels = ReadFramebufferTopDown(kW, kH);
  // The first row's method icon lies at the popup's left, and nowhere above it.
  int32_t inRow = 0, above = 0;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      if (!Near(pixels[size_t(y) * kW + size_t(x)], 0xa03070, 24)) continue;
      const bool inPopup = x >= int32_t(popupX) && x < int32_t(popupX) + 30;
      if (inPopup && y >= int32_t(popupY) && y < int32_t(popupY + 2 * rowHeight)) ++inRow;
      if (y < int32_t(popupY)) ++above;
    }
  }
  EXPECT_GT(inRow, 20);
  EXPECT_EQ(above, 0);
}

}  // namespace
