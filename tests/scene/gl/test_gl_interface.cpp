// Interfaces and text scroll panes on a live OpenGL device, read back: the
// selected command drawn from its active sprite, items centred in their
// slots, the action text in its rectangle, and a pane clipped to its inner
// rectangle with its scroll bar.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pictures/fonts/font_manager.h"
#include "pictures/picture_io.h"
#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/interfaces/button.h"
#include "scene/interfaces/interface.h"
#include "scene/interfaces/text_scroll_pane.h"
#include "scene/scenes/scene_item.h"
#include "scene/support/scene_fakes.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "schema/texts.h"
#include "support/temp_tree.h"

namespace gl_interface_test {

using namespace schema::id;
namespace table = schema::table;

namespace {

constexpr int32_t kWidth = 160, kHeight = 120;

class GLInterface : public ::testing::Test {
 public:
  void SetUp() override {
    InstallPictureHooks();
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    manager = gl.manager.get();
    SetupEntityWorld();
    fakes.game.game = db.GetGameObject();
    fonts = std::make_unique<TFontManager>();
    fakes.game.fonts = fonts.get();
    language = db.Make(table::Languages, u"English");
    SetCurrentLanguage(language);
    // Letters a and b: 6 x 10 white cells.
    TRgbaImage letters(12, 10);
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 12; ++x) letters.Set(x, y, 255, 255, 255, 255);
    WritePictureFile(tree.At("letters.png"), letters, false);
    TSprite sprite;
    sprite.SetPath(TCompactString(tree.Wide("letters.png")));
    sprite.SetTransparency(eTransparencyAlpha, 0);
    font = db.Make(table::Fonts, u"F");
    font.SetRects(FontLetters, TRectList{TRect(0, 0, 6, 10), TRect(6, 0, 6, 10)}, kSetSilent);
    font.SetStr(FontAlphabet, u"ab", kSetSilent);
    font.SetSprite(FontSprite, sprite, kSetSilent);
    font.SetInt(FontSpaceWidth, 4, kSetSilent);
    font.SetInt(FontLetterSpacing, 0, kSetSilent);
    font.SetInt(VerticalLetterSpacing, 2, kSetSilent);
    TKesObjRefList list;
    list.PushBack(font, false);
    fonts->CreateFonts(list);
  }
  void TearDown() override {
    built.reset();
    fonts.reset();
    fakes.game.fonts = nullptr;
    GetEntityWorld().SetCurrentParent(kNoEntity);
    manager = nullptr;
    gl.Close();
  }
  TSprite Solid(const std::string& name, const TPoint& at, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    TRgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) image.Set(x, y, r, g, b, 255);
    WritePictureFile(tree.At(name), image, false);
    TSprite sprite;
    sprite.SetPath(TCompactString(tree.Wide(name)));
    sprite.SetPosition(at);
    return sprite;
  }
  TKesObjRef SpriteObject(const TSprite& sprite) {
    TKesObjRef o = db.Make(table::Sprites, u"S");
    o.SetSprite(SpriteSprite, sprite, kSetSilent);
    return o;
  }
  TKesObjRef Button(const TKesObjRef& owner, int32_t type, const TPointList& area) {
    TKesObjRef b = db.Make(table::Buttons, u"B", owner, InterfaceButtons);
    b.SetInt(ButtonType, type, kSetSilent);
    b.SetInt(ButtonVisibility, 100, kSetSilent);
    b.SetFloat(ButtonScaleX, 1, kSetSilent);
    b.SetFloat(ButtonScaleY, 1, kSetSilent);
    b.SetFloat(ButtonRotation, 0, kSetSilent);
    b.SetPoint(ButtonRotationCenter, TPoint(-1, -1), kSetSilent);
    b.SetPoints(ButtonPolygon, area, kSetSilent);
    return b;
  }
  TKesObjRef Item(const TSprite& sprite) {
    TKesObjRef o = db.Make(table::Objects, u"I");
    o.SetBool(ObjectIsItem, true, kSetSilent);
    o.SetInt(ObjectVisibility, 100, kSetSilent);
    o.SetInt(ObjectDestVisibility, 100, kSetSilent);
    o.SetFloat(ObjectScaleX, 1, kSetSilent);
    o.SetFloat(ObjectScaleY, 1, kSetSilent);
    o.SetFloat(ObjectRotation, 0, kSetSilent);
    o.SetPoint(ObjectRotationCenter, TPoint(-1, -1), kSetSilent);
    o.SetLink(ObjectSprite, SpriteObject(sprite), false);
    return o;
  }
  TKesObjRef Text(const char* text) {
    TKesObjRef t = db.CreateObject(table::Texts, TKesObjRef(), -1, false);
    TTextList entries(1);
    entries[0].text = TCompactString(text);
    entries[0].language = GetCurrentLanguage();
    t.SetTexts(TextTextLanguages, entries, kSetSilent);
    return t;
  }
  static TPointList Square(int32_t x, int32_t y, int32_t size) {
    return {TPoint(x, y), TPoint(x + size, y), TPoint(x + size, y + size), TPoint(x, y + size)};
  }
  void Read() { pixels = ReadFramebufferTopDown(kWidth, kHeight); }
  std::string At(int x, int y) const {
    const TPixelRgba& p = pixels[static_cast<size_t>(y * kWidth + x)];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
  }

  TGLManagerSetup gl;
  TempTree tree;
  TGraphicsManager* manager = nullptr;
  gametest::TGameDb db;
  std::vector<std::string> log;
  scenetest::TInstalledFakes fakes{&log};
  std::unique_ptr<TFontManager> fonts;
  TKesObjRef language, font;
  std::unique_ptr<THInterface> built;
  std::vector<TPixelRgba> pixels;
};

struct TProbe {
  int x, y;
  const char* rgba;
};

TEST_F(GLInterface, SelectedCommandItemsInSlotsAndTheActionText) {
  TKesObjRef panel = db.Make(table::Interfaces, u"Panel", db.GetGameObject(), GameInterfaces);
  panel.SetBool(InterfaceVisible, true, kSetSilent);
  panel.SetInt(InterfaceScrollStepSize, 2, kSetSilent);
  panel.SetSprite(InterfaceSprite, Solid("back.png", TPoint(0, 0), 120, 80, 60, 60, 60), kSetSilent);
  // Two commands: red when not selected, green when selected.
  TKesObjRef look = Button(panel, eButtonCommand, Square(10, 10, 20));
  TKesObjRef use = Button(panel, eButtonCommand, Square(40, 10, 20));
  for (auto [command, x] : {std::pair{look, 10}, std::pair{use, 40}}) {
    TKesObjRef b = command;
    b.SetLink(ButtonInactiveSprite, SpriteObject(Solid("off" + std::to_string(x) + ".png", TPoint(x, 10), 20, 20, 255, 0, 0)), false);
    b.SetLink(ButtonActiveSprite, SpriteObject(Solid("on" + std::to_string(x) + ".png", TPoint(x, 10), 20, 20, 0, 255, 0)), false);
  }
  panel.SetLink(InterfaceStandardCommand, use, false);
  // Two slots of 20 x 20 (bounds 21 x 21 with both edges).
  Button(panel, eButtonPlaceholder, Square(10, 40, 20));
  Button(panel, eButtonPlaceholder, Square(40, 40, 20));
  panel.SetBool(InterfaceDrawActionText, true, kSetSilent);
  panel.SetLink(InterfaceActionTextFont, font, false);
  panel.SetRect(InterfaceActionTextRect, TRect(70, 60, 40, 12), kSetSilent);
  fakes.game.actionText = u"ab";

  built = std::make_unique<THInterface>(panel);
  THInterface& i = *built;
  TKesObjRefList items;
  // Scrolled by one: the first item is not shown.
  items.PushBack(Item(Solid("hidden.png", TPoint(), 6, 6, 255, 0, 255)), false);
  items.PushBack(Item(Solid("blue.png", TPoint(), 6, 6, 0, 0, 255)), false);
  items.PushBack(Item(Solid("yellow.png", TPoint(), 6, 6, 255, 255, 0)), false);
  i.SetItems(items);
  panel.SetInt(InterfaceItemsScrollPosition, 1, kSetNotify);
  // Placed at (20, 10), as the game control places it.
  i.SetPosition(TPoint(20, 10));
  RTransform& placed = GetEntityWorld().Get<RTransform>(i.entity);
  SetTranslation(placed.matrix, 20, 10);
  SetTranslation(placed.inverse, -20, -10);
  RunEntitySystems(0, TPoint(0, 0));

  manager->BeginFrame(false, 0);
  i.Draw();
  glFinish();
  Read();
  const TProbe probes[] = {
      {25, 15, "60,60,60,255"},  // background at the interface's place
      {19, 9, "0,0,0,0"},        // outside it
      {35, 25, "255,0,0,255"},   // Look, not selected
      {65, 25, "0,255,0,255"},   // Use, the standard command, selected
      // The slots' centres (20, 50) and (50, 50) plus the place (20, 10):
      // items 1 and 2, 6 x 6 from the centre less 3.
      {37, 57, "0,0,255,255"},   {42, 62, "0,0,255,255"},   {36, 57, "60,60,60,255"},
      {67, 57, "255,255,0,255"}, {72, 62, "255,255,0,255"}, {73, 63, "60,60,60,255"},
      // The action text "ab", 12 wide, centred in (70, 60, 40, 12): from x 84.
      {110, 75, "255,255,255,255"}, {104, 75, "255,255,255,255"}, {103, 75, "60,60,60,255"},
      {116, 75, "60,60,60,255"},
  };
  for (const TProbe& p : probes) EXPECT_EQ(At(p.x, p.y), p.rgba) << p.x << "," << p.y;
  // What is drawn is what the hit test answers.
  EXPECT_EQ(i.GetEntityAt(TPoint(40, 60)), i.GetShownItems()[1]->entity);
  EXPECT_EQ(i.GetEntityAt(TPoint(70, 60)), i.GetShownItems()[2]->entity);
  EXPECT_EQ(i.GetEntityAt(TPoint(65, 25)), i.FindEntity(use));
}

TEST_F(GLInterface, PaneIsClippedToItsInnerRectangleWithItsScrollBar) {
  TextScrollPane pane;
  pane.rect = TRect(20, 10, 100, 40);
  pane.padding = 5;
  pane.upPicture = Solid("up.png", TPoint(), 10, 8, 255, 0, 0);
  pane.downPicture = Solid("down.png", TPoint(), 10, 8, 0, 255, 0);
  pane.thumbPicture = Solid("thumb.png", TPoint(), 10, 12, 0, 0, 255);
  for (int32_t k = 0; k < 10; ++k) pane.AddText(Text("ab"), font, -1, 0, 0, TString(), TPoint(), 0);
  pane.Refresh();
  const TextScrollPane::TThumb thumb = pane.GetThumb();
  ASSERT_GT(thumb.length, 0);

  manager->BeginFrame(false, 0);
  pane.Draw();
  glFinish();
  Read();
  // Inner rectangle (25, 15)-(115, 45); rows of "ab" every 12 pixels from 15.
  const int32_t thumbY = 15 + 8 + thumb.offset + thumb.length / 2;
  const TProbe probes[] = {
      {25, 15, "255,255,255,255"},  // first row, first pixel
      {36, 24, "255,255,255,255"},  // first row, last pixel of "ab"
      {37, 20, "0,0,0,0"},          // after the text
      {30, 44, "255,255,255,255"},  // the third row, cut at the inner bottom
      {30, 45, "0,0,0,0"},          // clipped
      {30, 48, "0,0,0,0"},
      {25, 14, "0,0,0,0"},          // above the inner rectangle
      {110, 16, "255,0,0,255"},     // the up button at the inner top right
      {110, 41, "0,255,0,255"},     // the down button at the inner bottom right
      {110, thumbY, "0,0,255,255"}, // the thumb on the track
      {110, 22, "255,0,0,255"},     // the short thumb stays off the up button
      {110, 23 + thumb.length, "0,0,0,0"},
      {104, 16, "0,0,0,0"},         // left of the bar
  };
  for (const TProbe& p : probes) EXPECT_EQ(At(p.x, p.y), p.rgba) << p.x << "," << p.y;
}

}  // namespace

}  // namespace gl_interface_test
