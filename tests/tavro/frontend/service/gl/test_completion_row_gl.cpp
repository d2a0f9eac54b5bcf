// A completion row as the list box draws it through its data provider: the
// entry's icon at the row's left, then the name, and the detail in grey.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "gui/base_container.h"
#include "gui/gui_skin.h"
#include "gui/list_box.h"
#include "gui/style_sheet.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "tavro/frontend/service/tavro_lang_interface.h"
#include "support/test_paths.h"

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
    rows.entries.push_back({"Length", "int() and more", 4, nullptr, ""});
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

}  // namespace
