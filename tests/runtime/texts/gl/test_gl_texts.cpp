// Under OpenGL with DejaVu Sans: a speaker's text read back just above the
// speaker's frame (or beside it at the top edge), and the dialog panel with
// the hovered line in the active font's colour and the others in the
// inactive one's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pictures/fonts/font_manager.h"
#include "pictures/picture_io.h"
#include "pictures/support/font_config.h"
#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "runtime/actions/running_actions.h"
#include "runtime/characters/character_test_fixture.h"
#include "runtime/texts/dialog_panel.h"
#include "runtime/texts/text_presentation.h"
#include "schema/texts.h"
#include "support/temp_tree.h"

namespace chartest {
namespace {

// The framebuffer, the resolution the services report, the projection and the readback share this
// one size, so a screen coordinate is also an index into the pixels read back.
constexpr int32_t kWidth = 320, kHeight = 240;
// Fills the last two blend factors in Clear, where just the first pair is chosen.
constexpr TBlendFactor kNoFactor = static_cast<TBlendFactor>(0);

// Starts inside out, with left at 320 and right at -1, so the first matching pixel sets all four
// edges through min and max. If nothing matches, right stays at -1, which is what Empty looks for.
struct TBox {
  int left = kWidth, top = kHeight, right = -1, bottom = -1;  // inclusive
  bool Empty() const { return right < 0; }
};

// Answers the text code with fixed data: the same character whatever object is passed in, and view
// and scene rectangles that both span the screen, so neither is shifted or scaled against the
// other. The font manager is borrowed from the fixture.
struct GLServices : TTextServices {
  TSignalSlot* GetSoundInterface() override { return nullptr; }
  TFontManager* GetFontManager() override { return fonts; }
  TPoint GetResolution() override { return {kWidth, kHeight}; }
  TKesObjRef GetCurrentCharacter(const TKesObjRef&) override { return character; }
  bool GetSceneView(const TKesObjRef&, TRect& v, TRect& s) override {
    v = s = TRect(0, 0, kWidth, kHeight);
    return true;
  }
  TFontManager* fonts = nullptr;
  TKesObjRef character;
};

class GLTexts : public CharacterTest {
 public:
  void SetUp() override {
    CharacterTest::SetUp();
    InstallPictureHooks();
    // The framebuffer, the matrix and the fonts set up below need an open context, so a failure
    // leaves SetUp here.
    ASSERT_TRUE(gl.Open(kWidth, kHeight, TGLManagerOptions{false, 1, 4096})) << gl.error;
    gl.manager->GetCurrentFramebuffer()->BindAsTarget();
    // Passing kHeight before 0 puts y = 0 at the top, the same direction as the frame rectangles
    // and the rows of the readback.
    gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
    fonts = std::make_unique<TFontManager>();
    services.fonts = fonts.get();
    services.character = character;
    SetTextServices(&services);
    // Text tags its strings with the current language, so one has to be selected before a test
    // creates texts.
    language = db().Make(table::Languages, u"en", db().GetGameObject(), GameLanguages);
    SetCurrentLanguage(language);
    db().GetGameObject().SetInt(GameTextSpeed, 100, kSetSilent);
    db().GetGameObject().SetInt(GameTextOutput, eOnlyTextOutput, kSetSilent);
    white = Font(u"white", 0xFFFFFF);
    green = Font(u"green", 0x00FF00);
  }
  void TearDown() override {
    // The text was built with the address of the placed character, so it is destroyed before hero
    // is reset. The fonts are released further down while the GL context is still open.
    text.reset();
    panel.Reset();
    DeleteAllActions();
    hero.reset();
    DeleteAllAnimations();
    fonts.reset();
    gl.Close();
    SetTextServices(nullptr);
    CharacterTest::TearDown();
  }
  TKesObjRef Font(const char16_t* name, int32_t colour) {
    TKesObjRef f = db().Make(table::Fonts, name, db().GetGameObject(), -1);
    f.SetBool(FontTrueTypeFont, true, kSetSilent);
    f.SetPath(FontTrueTypeFontPath, TString::ConstructFromUtf8(kDejaVuSans), kSetSilent);
    f.SetFloat(FontSize, 20, kSetSilent);
    f.SetInt(FontColor, colour, kSetSilent);
    // With both spacings at 0, the measured size of a text comes from the font and its size of 20
    // alone.
    f.SetInt(FontLetterSpacing, 0, kSetSilent);
    f.SetInt(VerticalLetterSpacing, 0, kSetSilent);
    return f;
  }
  // Builds a text with a single entry in the current language; the parent decides where it hangs
  // in the object tree.
  TKesObjRef Text(const TKesObjRef& parent, const char* line) {
    TKesObjRef t = db().Make(table::Texts, u"line", parent, -1);
    TLanguageText e;
    e.text = TCompactString(line);
    e.language = GetCurrentLanguage();
    t.Get()->SetTexts(TextTextLanguages, TTextList{e}, kSetSilent);
    return t;
  }
  // A 10 x 20 frame of one colour for the talk and standing animations.
  void Frames() {
    TRgbaImage image(10, 20);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 10; ++x) image.Set(x, y, 255, 0, 0);
    WritePictureFile(tree.At("frame.png"), image, false);
    // Both animations share the one picture, so the frame measures 10 x 20 whichever of them is
    // playing.
    for (int32_t field : {OutfitTalkAnimations, OutfitStandingAnimations}) {
      TKesObjRef a = MakeAnimation(field == OutfitTalkAnimations ? u"talk" : u"stand", field, 0, 1);
      TSpriteList sprites;
      TSprite sprite;
      sprite.SetPath(TCompactString(tree.Wide("frame.png")));
      sprites.push_back(sprite);
      a.SetSprites(AnimationSprites, sprites, kSetSilent);
    }
  }
  void Clear() {
    // Alpha starts at 0, so afterwards the alpha channel tells how far a pixel was covered. The
    // blend adds the source as it is and fades the destination by the source's alpha, which suits
    // premultiplied colours.
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    GraphicsDevice->SetBlendFunc(BlendOne, BlendInvSrcAlpha, kNoFactor, kNoFactor);
  }
  void Read() {
    glFinish();
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  // The box of the fully covered pixels of about this colour.
  TBox BoxOf(int r, int g, int b) const {
    TBox box;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const TPixelRgba& p = pixels[static_cast<size_t>(y * kWidth + x)];
        // The alpha limit drops the smoothed edges of the letters: a half covered pixel has an
        // alpha near 128 and is skipped. The box can therefore be slightly smaller than the
        // visible text, but never larger.
        if (std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3 && p[3] >= 252) {
          box.left = std::min(box.left, x);
          box.right = std::max(box.right, x);
          box.top = std::min(box.top, y);
          box.bottom = std::max(box.bottom, y);
        }
      }
    return box;
  }

  TGLManagerSetup gl;
  TempTree tree;
  std::unique_ptr<TFontManager> fonts;
  GLServices services;
  TKesObjRef language, white, green;
  std::unique_ptr<THText> text;
  TDialogPanel panel;
  std::vector<TPixelRgba> pixels;
};

TEST_F(GLTexts, ASpeakersTextAboveItAndBesideItAtTheTop) {
  character.SetLink(CharacterFont, white, false);
  Frames();
  struct Case {
    const char* name;
    TPoint at;
  };
  for (const Case& c : {Case{"room above", {200, 150}}, Case{"top edge", {200, 4}}}) {
    SCOPED_TRACE(c.name);
    // The text of the previous case refers to the previous character and has to go before it.
    text.reset();
    hero.reset();
    THCharacter& h = Place(c.at);
    text = std::make_unique<THText>(db().Make(table::ActiveTexts, u"state", db().GetGameObject(), -1),
                                    Text(db().GetGameObject(), "Hi"), &h, TKesObjRef(), 2, TKesObjRef(), TPoint(),
                                    false, true);
    // The expected position is relative to the frame shown while talking, so that state is
    // confirmed before the frame is read.
    ASSERT_EQ(h.GetWalkState(), kWalkTalking);
    const TRect frame = h.GetFrameRect();
    ASSERT_EQ(frame.width, 10);
    ASSERT_EQ(frame.height, 20);
    Clear();
    text->Draw(TMatrix3(), 1.0f);
    Read();
    int32_t tw = 0, th = 0;
    // Measured in the font linked to the character, so tw and th describe the same lines that were
    // drawn.
    fonts->SetCurrentFont(white, true);
    fonts->MeasureLines(text->GetLines(), tw, th);
    const TBox box = BoxOf(255, 255, 255);
    ASSERT_FALSE(box.Empty());
    // The measured height picks the branch, not the case's name. A frame whose top is at 4 has no
    // room for a line of this font above it.
    if (frame.y - th >= 0) {
      // Centred over the frame, ending above its top.
      EXPECT_LT(box.bottom, frame.y);
      EXPECT_GE(box.top, frame.y - th);
      // The slack of 3 pixels absorbs the integer halving and the blank margins around the
      // letters.
      EXPECT_NEAR((box.left + box.right) / 2, frame.x + frame.width / 2, 3);
    } else {
      // More room to the left: beside the frame, level with its top.
      EXPECT_LT(box.right, frame.x);
      EXPECT_GE(box.left, frame.x - tw);
      EXPECT_GE(box.top, frame.y);
    }
  }
}

TEST_F(GLTexts, TheHoveredDialogLineInTheActiveFont) {
  // The two fonts differ in colour alone, so the colour of a pixel tells which font drew it.
  character.SetLink(CharacterActiveDialogFont, green, false);
  character.SetLink(CharacterInactiveDialogFont, white, false);
  character.SetRect(CharacterDialogArea, TRect(20, 20, 280, 120), kSetSilent);
  character.SetInt(CharacterDialogVerticalSpace, 6, kSetSilent);
  TKesObjRef dialog = db().Make(table::Dialogs, u"Talk", db().GetGameObject(), -1);
  for (const char* line : {"Hello", "World"}) {
    TKesObjRef part = db().Make(table::DialogParts, u"part", dialog, DialogDialogParts);
    part.SetBool(DialogPartAvailable, true, kSetSilent);
    part.SetLink(DialogPartText, Text(part, line), false);
  }
  panel.Start(dialog);
  ASSERT_EQ(panel.GetLineRects().size(), 2u);
  // Each line is hovered in turn, with 1 - hovered naming the other one, so a panel that
  // highlights a fixed line fails one of the passes.
  for (size_t hovered : {0u, 1u}) {
    SCOPED_TRACE(hovered);
    const TRect& r = panel.GetLineRects()[hovered];
    // A point 2 pixels inside the left edge at half height lies on the line however wide its text
    // is. The move comes before Draw, because the selection decides the fonts.
    panel.MouseMove({r.x + 2, r.y + r.height / 2});
    ASSERT_EQ(panel.GetSelected(), static_cast<int32_t>(hovered));
    Clear();
    panel.Draw();
    Read();
    const TRect& other = panel.GetLineRects()[1 - hovered];
    const TBox active = BoxOf(0, 255, 0);
    const TBox inactive = BoxOf(255, 255, 255);
    ASSERT_FALSE(active.Empty());
    ASSERT_FALSE(inactive.Empty());
    // Green has to stay within the hovered line's rectangle and white within the other's, so
    // swapped fonts fail even though both colours are present.
    for (const auto& [box, rect] : {std::pair{active, r}, std::pair{inactive, other}}) {
      EXPECT_GE(box.left, rect.x);
      EXPECT_LE(box.right, rect.x + rect.width);
      EXPECT_GE(box.top, rect.y);
      EXPECT_LE(box.bottom, rect.y + rect.height);
    }
  }
}

}  // namespace
}  // namespace chartest
