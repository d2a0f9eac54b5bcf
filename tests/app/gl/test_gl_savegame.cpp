// Savegame slots drawn on a live OpenGL device and read back: a shown slot
// shows the new screenshot and name right after a write, a file without a
// password shows its screenshot with an empty caption, and a broken file
// draws nothing, for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/savegames/savegame.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/memory_buffer.h"
#include "objectmodel/xml_writer.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/picture_io.h"
#include "pictures/picture_webp.h"
#include "pictures/support/font_config.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace gl_savegame_test {

namespace {

using namespace schema::id;
namespace table = schema::table;

constexpr int32_t kWidth = 320, kHeight = 240;
// Covers x 100 to 139 and y 40 to 69, so its middle is the pixel (120, 55) and the rows below it
// start at 70.
const TRect kArea(100, 40, 40, 30);

// Starts inside out, with left at 320 and right at -1, so the first pixel found sets all four
// edges through min and max. The edges are inclusive: left 110 and right 129 give a width of 20.
struct TBox {
  int left = kWidth, top = kHeight, right = -1, bottom = -1;  // inclusive
  bool Empty() const { return right < 0; }
  int Width() const { return Empty() ? 0 : right - left + 1; }
};

// Gives the slots the scene and the font manager they draw with. The font manager belongs to the
// fixture, so the display must be unregistered before it is destroyed.
class TestDisplay : public TSavegameDisplay {
 public:
  TKesObjRef GetShownScene() override { return scene; }
  TFontManager* GetFontManager() override { return fonts; }
  TKesObjRef scene;
  TFontManager* fonts = nullptr;
};

class GLSavegame : public ::testing::Test {
 public:
  void SetUp() override {
    InstallPictureHooks();
    ASSERT_TRUE(gl.Open(kWidth, kHeight, TGLManagerOptions{true, 0, 4096})) << gl.error;
    manager = gl.manager.get();
    fonts = std::make_unique<TFontManager>();
    TKesObjRef font = db.CreateObject(table::Fonts, db.GetGameObject(), GameFontLinks, true);
    font.SetBool(FontTrueTypeFont, true, kSetSilent);
    font.SetPath(FontTrueTypeFontPath, TString::ConstructFromUtf8(kDejaVuSans), kSetSilent);
    font.SetFloat(FontSize, 20, kSetSilent);
    // The name is drawn in white because NameBox finds it by looking for pixels that are bright in
    // all three channels.
    font.SetInt(FontColor, 0xFFFFFF, kSetSilent);
    font.SetInt(FontLetterSpacing, 0, kSetSilent);
    font.SetInt(VerticalLetterSpacing, 0, kSetSilent);
    menu = db.CreateObject(table::Scenes, db.GetGameObject(), GameSceneLinks, true);
    // The slot's font hangs on the scene that the display reports as shown, so the link and
    // display.scene have to name the same object.
    menu.SetLink(SceneSavegameFont, font, false);
    display.scene = menu;
    display.fonts = fonts.get();
    SetSavegameDisplay(&display);
    SetSavegameDirectory(tree.Wide("saves"));
  }
  void TearDown() override {
    // Teardown runs from user to owner: the display goes first because it points to the fonts, the
    // fonts go while the device is still open, and the manager pointer is dropped before gl closes
    // what it refers to.
    SetSavegameDisplay(nullptr);
    fonts.reset();
    manager = nullptr;
    gl.Close();
  }
  // The screen cleared to one colour and captured, as the manager does
  // before a menu opens.
  void CaptureScreen(float r, float g, float b) {
    manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(r, g, b, 1);
    GraphicsDevice->Clear(false);
    glFinish();
    ASSERT_TRUE(manager->CaptureScreenshot(false));
  }
  // The name travels inside the saved state, so it is set on the game object before the database
  // is written out. The picture is the one last captured, so CaptureScreen has to come before
  // this. If writing the state fails, the slot's file is not touched.
  bool Save(TMSavegame& slot, const char16_t* name) {
    db.GetGameObject().SetStr(GameSaveGameName, TString(name), kSetSilent);
    TXMLStringWriter writer;
    return db.WriteSavegame(writer) && slot.Write(writer);
  }
  // One frame of the menu: the slot's screenshot, then its name.
  void Frame(TMSavegame& slot) {
    manager->GetCurrentFramebuffer()->BindAsTarget();
    // Clearing to alpha 0 lets a test tell "nothing drawn" from "black drawn": a pixel no slot
    // touched reads back with alpha 0.
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    manager->BeginFrame(false, 0);
    slot.SetRect(kArea);
    slot.DrawScreenshot(TMatrix3());
    // Set again so that the name is laid out from kArea, whatever drawing the screenshot did with
    // the rectangle.
    slot.SetRect(kArea);
    slot.DrawName();
    glFinish();
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  // Rows lie one after another from the top, so (120, 55) is entry 55 * 320 + 120 = 17720. There
  // is no range check, and pixels is empty until Frame has run once.
  const TPixelRgba& At(int x, int y) const { return pixels[static_cast<size_t>(y * kWidth + x)]; }
  // The screenshot's middle is about this colour.
  ::testing::AssertionResult Shows(int r, int g, int b) const {
    const TPixelRgba& p = At(kArea.x + kArea.width / 2, kArea.y + kArea.height / 2);
    // Each colour channel may be off by 12: for an expected 255, 243 passes and 242 fails. The
    // alpha limit makes a pixel that was never drawn fail even when black is expected.
    if (std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12 && p[3] >= 240)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << p[0] << "," << p[1] << "," << p[2] << "," << p[3];
  }
  // The bright pixels below the screenshot: the drawn name.
  TBox NameBox() const {
    TBox box;
    // The scan starts at row 70, just under the screenshot, so a bright picture cannot be taken
    // for the name.
    for (int y = kArea.y + kArea.height; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const TPixelRgba& p = At(x, y);
        // Soft glyph edges of 200 or less are left out, so the box may be slightly narrower than
        // the text.
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
          box.left = std::min(box.left, x);
          box.right = std::max(box.right, x);
          box.top = std::min(box.top, y);
          box.bottom = std::max(box.bottom, y);
        }
      }
    return box;
  }

  TempTree tree;
  TGLManagerSetup gl;
  TGraphicsManager* manager = nullptr;
  TKestraluneGame db;
  TKesObjRef menu;
  std::unique_ptr<TFontManager> fonts;
  TestDisplay display;
  std::vector<TPixelRgba> pixels;
};

TEST_F(GLSavegame, AfterAWriteAShownSlotShowsTheNewScreenshotAndName) {
  TMSavegame slot(false, 5, kArea.width, kArea.height, &db);
  CaptureScreen(1, 0, 0);
  ASSERT_TRUE(Save(slot, u"Il"));
  slot.SetActive(true);
  Frame(slot);
  EXPECT_TRUE(Shows(255, 0, 0));
  const TBox first = NameBox();
  ASSERT_FALSE(first.Empty());
  EXPECT_GE(first.top, kArea.y + kArea.height - 1);
  EXPECT_EQ(U(slot.GetSavedName()), "Il");

  CaptureScreen(0, 1, 0);
  // The same slot object is written again without another SetActive, so the new picture and name
  // must replace what it has already loaded and drawn.
  ASSERT_TRUE(Save(slot, u"A much longer name"));
  Frame(slot);
  EXPECT_TRUE(Shows(0, 255, 0));
  const TBox second = NameBox();
  EXPECT_EQ(U(slot.GetSavedName()), "A much longer name");
  EXPECT_GT(second.Width(), first.Width() + 40);
  // Centred under the screenshot, as far as the width allows.
  EXPECT_LT(second.left, kArea.x);
  // The slot is only 40 pixels wide, so a longer centred name has to stick out on both sides, left
  // of x 100 and right of x 140.
  EXPECT_GT(second.right, kArea.x + kArea.width);
}

TEST_F(GLSavegame, AFileWithoutAPasswordShowsItsScreenshotWithAnEmptyCaption) {
  // Entry 0 is the state, entry 1 a blue picture, the container open to all.
  TPictureMEM blue;
  blue.SetSize(kArea.width, kArea.height);
  ASSERT_TRUE(blue.Reserve(false));
  for (int32_t y = 0; y < kArea.height; ++y) {
    uint8_t* row = blue.GetRow(y);
    // WritePixel returns the position of the next pixel, which is why row is assigned back on each
    // step.
    for (int32_t x = 0; x < kArea.width; ++x) row = blue.WritePixel(row, 0, 0, 255, 255);
  }
  TMemoryBuffer picture;
  ASSERT_TRUE(TPictureWebP::EncodeToMemory(blue, kArea.width, kArea.height, picture));
  db.GetGameObject().SetStr(GameSaveGameName, TString(u"Open to all"), kSetSilent);
  TXMLStringWriter writer;
  ASSERT_TRUE(db.WriteSavegame(writer));
  TComposedFile builder;
  builder.BeginBuild(-1, kContainerSavegame, true);
  TString qualified;
  // The builder is handed pointers to the buffers, so writer and picture have to stay alive until
  // Write below.
  builder.AddBuffer(&writer.GetBuffer(), W("ktp_savedata8.xml"), 0, qualified);
  builder.AddBuffer(&picture, W("ktp_savepic8.webp"), 0, qualified);
  TMSavegame slot(false, 8, kArea.width, kArea.height, &db);
  // The slot is created first because it supplies the path for its number; its contents are loaded
  // only after the file is in place.
  ASSERT_TRUE(builder.Write(slot.GetFileName(), TString()));

  TLogCapture quiet;
  slot.SetActive(true);
  // The stored state does carry the name "Open to all", so the empty result shows that the slot
  // withholds it, not that it was missing.
  EXPECT_TRUE(slot.GetSavedName().empty());
  Frame(slot);
  EXPECT_TRUE(Shows(0, 0, 255));
  EXPECT_FALSE(slot.IsBroken());
  // The caption stays empty in the drawn frame too, while the slot still counts as intact and
  // shows its picture.
  EXPECT_TRUE(NameBox().Empty());
}

TEST_F(GLSavegame, ABrokenSlotDrawsNothingAndDoesNotTryAgain) {
  tree.MakeDir("saves");
  tree.WriteFile("saves/savegame09.dat", "no container in here");
  TMSavegame slot(false, 9, kArea.width, kArea.height, &db);
  TLogCapture quiet;
  slot.SetActive(true);
  Frame(slot);
  EXPECT_TRUE(slot.IsBroken());
  // The middle of the slot keeps the alpha 0 of the clear, so not even a placeholder was drawn.
  EXPECT_EQ(At(kArea.x + 20, kArea.y + 15)[3], 0);
  EXPECT_TRUE(NameBox().Empty());

  // A good file in its place: the slot stays broken.
  TMSavegame writer(false, 9, kArea.width, kArea.height, &db);
  CaptureScreen(1, 1, 0);
  // Saving goes through a second object for the same number, so the broken slot itself is not
  // involved in the write.
  ASSERT_TRUE(Save(writer, u"Good again"));
  Frame(slot);
  EXPECT_EQ(At(kArea.x + 20, kArea.y + 15)[3], 0);
  // A fresh slot of the same file shows it.
  TMSavegame fresh(false, 9, kArea.width, kArea.height, &db);
  // Being broken belongs to the slot object and not to the file, so a new object for number 9
  // loads it normally.
  fresh.SetActive(true);
  Frame(fresh);
  EXPECT_TRUE(Shows(255, 255, 0));
}

TEST_F(GLSavegame, ASlotDrawnBeforeItsFileExistsShowsItOnceWritten) {
  // The new place after the last slot, as a menu may draw it before saving.
  TMSavegame slot(false, 4, kArea.width, kArea.height, &db);
  TLogCapture quiet;
  // Drawing with no file must leave the slot usable: a missing file is not a broken one, or the
  // save below would never show.
  Frame(slot);
  EXPECT_EQ(At(kArea.x + 20, kArea.y + 15)[3], 0);
  CaptureScreen(0, 1, 1);
  ASSERT_TRUE(Save(slot, u"Fresh"));
  // The slot was never set active in this test; the write alone is enough to make the next frame
  // show it.
  Frame(slot);
  EXPECT_TRUE(Shows(0, 255, 255));
  EXPECT_FALSE(slot.IsBroken());
}

}  // namespace

}  // namespace gl_savegame_test
