// The skin: loading the style sheet and the document, colours, the default
// font, document faces and what they draw, and damaged documents.
#include <gtest/gtest.h>

#include <memory>

#include "gui/component.h"
#include "gui/gui_skin.h"
#include "gui/skin_faces.h"
#include "gui/skin_model.h"
#include "gui/style_sheet.h"
#include "pictures/fonts/freetype_font.h"
#include "render/support/manager_fixture.h"
#include "support/log_capture.h"
#include "pictures/picture_io.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace gui_skin_test {

namespace {

// Loading a skin changes the process-wide style sheet and UI scale, so both are put back after
// each test. The default font is shared too, and each test that checks it loads its own first.
class SkinTest : public ::testing::Test {
 public:
  void TearDown() override {
    GetStyleSheet().Clear();
    SetUiScale(1.0f);
  }
  // A skin over a folder with these two files; "" leaves a file out.
  std::unique_ptr<GuiSkin> Load(const std::string& css, const std::string& xml, int32_t variant = 0, float scale = 1) {
    // Leaving a file out means only that it is not written: one from an earlier call in the same
    // test stays in the folder and is read again.
    if (!css.empty()) tree.WriteFile("skin.css", css);
    if (!xml.empty()) tree.WriteFile("skin.xml", xml);
    auto skin = std::make_unique<GuiSkin>();
    skin->directory = tree.Wide("") + u"/";
    // Scale, variant and folder go in before Load, which uses them while it reads.
    skin->SetScale(scale);
    skin->SetVariant(variant);
    skin->Load(tree.Wide("skin.xml"));
    return skin;
  }
  TempTree tree;
};

TEST_F(SkinTest, VariantsAndPartsChooseWhatIsRead) {
  // Read for variant 1. A section without a fitting id is skipped, yet id "10" is accepted for 1,
  // so the match is not on the whole id. A section's part attribute admits later parts of that
  // name: the "10" section admits "a", whose own attribute then admits "b". The earlier "b" came
  // too soon.
  auto skin = Load("", R"(<plist>
    <part name=""><color name="first">#000001</color></part>
    <skin id="0" part="a"><color name="zero">#000002</color></skin>
    <part name="b"><color name="early">#000003</color></part>
    <skin id="10" part="a"><color name="ten">#000004</color></skin>
    <skin id="1"><color name="one">#000005</color></skin>
    <part name="a" part="b"><color name="a">#000006</color></part>
    <part name="b"><color name="b">#000007</color></part>
  </plist>)",
                   1);
  EXPECT_EQ(skin->GetColor("first"), 0x010000);  // empty name before any part was named
  // 0 is the answer for a colour the skin does not know, so it stands for "not read" here.
  EXPECT_EQ(skin->GetColor("zero"), 0);
  EXPECT_EQ(skin->GetColor("early"), 0);  // before the part that names it
  EXPECT_EQ(skin->GetColor("ten"), 0x040000);
  EXPECT_EQ(skin->GetColor("one"), 0x050000);
  EXPECT_EQ(skin->GetColor("a"), 0x060000);
  EXPECT_EQ(skin->GetColor("b"), 0x070000);
}

TEST_F(SkinTest, ColoursByValueAndByName) {
  // Entries are resolved in document order, and a name works only if it is already defined: "copy"
  // finds "base", "later" does not.
  auto skin = Load("", R"(<plist><skin id="0">
    <color name="later">base</color>
    <color name="base">#f80</color>
    <color name="copy">base</color>
    <color name="long">#102030</color>
    <color name="alpha">#10203040</color>
    <color name="bad">#12345g</color>
  </skin></plist>)");
  EXPECT_EQ(skin->GetColor("later"), 0);  // named before its definition
  // Each short digit is doubled and red ends up in the low byte: #f80 is ff, 88, 00 and becomes
  // 0x0088ff.
  EXPECT_EQ(skin->GetColor("base"), 0x0088ff);
  EXPECT_EQ(skin->GetColor("copy"), 0x0088ff);
  EXPECT_EQ(skin->GetColor("long"), 0x302010);
  EXPECT_EQ(skin->GetColor("alpha"), 0);  // no alpha form here
  EXPECT_EQ(skin->GetColor("bad"), 0);
  // The second argument is returned only when the text is neither a known name nor a valid colour.
  EXPECT_EQ(skin->ParseColor("nothing", 7), 7);
  EXPECT_EQ(skin->ParseColor("#fff", 7), 0xffffff);
}

TEST_F(SkinTest, SpritePicturesNamedBareAreTheSkinFolders) {
  auto skin = Load("", R"(<plist><skin id="0">
    <sprite src="icons.png"><face name="own" x="0" y="0" w="4" h="4"/></sprite>
    <sprite src="/elsewhere/abs.png"><face name="absolute" x="0" y="0" w="4" h="4"/></sprite>
  </skin></plist>)");
  auto* own = dynamic_cast<SkinFaceSprite*>(skin->FindFace("own"));
  auto* absolute = dynamic_cast<SkinFaceSprite*>(skin->FindFace("absolute"));
  ASSERT_NE(own, nullptr);
  ASSERT_NE(absolute, nullptr);
  // The folder already ends in a separator, so a bare name is simply appended; a path that starts
  // with a slash is kept as it is.
  EXPECT_EQ(own->sourcePath, Utf8FromWide(skin->directory) + "icons.png");
  EXPECT_EQ(absolute->sourcePath, "/elsewhere/abs.png");
}

TEST_F(SkinTest, FacesOfTheDocument) {
  // Must exist before Load, because the messages counted below are written while the document is
  // read.
  TLogCapture log(kLogInfo);
  auto skin = Load("", R"(<plist><skin id="0">
    <color name="red">#ff0000</color>
    <face name="grad" gradient="#ff0000,#00ff00,#0000ff"/>
    <face name="blank" gradient="#ff0000, #00ff00"/>
    <face solid="red" name="second" outline="#00ff00"/>
    <face name="lines" solid="#000000" outline="#ffffff" topline="#111111" bottomline="#222222" extra="1"/>
    <face name="sprite" x="1" y="2" w="8" h="9"><innerrect x="2" y="3" w="-1"/></face>
    <face name="tinted" w="4" color="red"/>
    <face name="odd" wibble="1"/>
    <face solid="#ffffff"/>
  </skin></plist>)");
  std::vector<std::string> names;
  for (const auto& face : skin->GetFaces()) names.push_back(face->name);
  // Faces are kept in document order. "second", "odd" and the nameless one are missing: two had an
  // unrecognized type and the third was malformed.
  EXPECT_EQ(names, std::vector<std::string>({"grad", "blank", "lines", "sprite", "tinted"}));
  auto* grad = dynamic_cast<SkinFaceGradient*>(skin->FindFace("grad"));
  ASSERT_NE(grad, nullptr);
  EXPECT_EQ(grad->gradientColours, std::vector<int32_t>({0x0000ff, 0x00ff00, 0xff0000}));
  EXPECT_EQ(grad->GetColor(), 0x0000ff);
  auto* blank = dynamic_cast<SkinFaceGradient*>(skin->FindFace("blank"));
  // The space after the comma belongs to the second entry, which then does not parse as a colour
  // and reads as 0.
  EXPECT_EQ(blank->gradientColours, std::vector<int32_t>({0x0000ff, 0}));
  // With "solid" before "name" the third attribute is taken as the type.
  EXPECT_EQ(log.Count("outline face type unrecognized"), 1);
  auto* lines = dynamic_cast<SkinFaceGradient*>(skin->FindFace("lines"));
  EXPECT_TRUE(lines->outline && lines->topLine && lines->bottomLine);
  EXPECT_EQ(lines->bottomLineColour, 0x222222);
  auto* sprite = dynamic_cast<SkinFaceSprite*>(skin->FindFace("sprite"));
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->sprite, (GuiRect{1, 2, 8, 9}));
  // The height is missing in the document and reads as -1, the same value the width was given.
  // Drawing replaces both later.
  EXPECT_EQ(sprite->inner, (GuiRect{2, 3, -1, -1}));
  // Without a colour attribute the tint is white. A sprite's GetColor gives -1, while a gradient
  // face gives its first colour.
  EXPECT_EQ(sprite->tint, 0xffffff);
  EXPECT_EQ(sprite->GetColor(), -1);
  EXPECT_EQ(dynamic_cast<SkinFaceSprite*>(skin->FindFace("tinted"))->tint, 0x0000ff);
  // An unknown extra attribute is only logged and the face survives, unlike an unknown type, which
  // drops the face.
  EXPECT_EQ(log.Count("extra unrecognized"), 1);
  EXPECT_EQ(log.Count("wibble face type unrecognized"), 1);
  EXPECT_EQ(log.Count("skinxml: malformed face node"), 1);
}

TEST_F(SkinTest, StyleSheetPathsScaleColoursAndTheDefaultFont) {
  auto skin = Load(
      "global { font_family: DejaVu Sans; font_size: 15px; } x { background: url(pic.png); padding: 3px; "
      "opacity: 0.5; border_radius: 4; }"
      " script { background_color: #010203; caret: #ffffff; caret: #000010; empty; bad: 12; }"
      " actionparts { condition: #102030; nothing; }",
      "", 0, 2.0f);
  const StyleDeclarations& x = GetStyleSheet().Query({{"x", 0}});
  for (const StyleDeclaration& d : x) {
    if (d.id == StyleProperty::BackgroundImage) {
      // The sheet's relative path gets its own separator in front, even though the folder already
      // ends in one; document sprites above do not.
      EXPECT_EQ(d.values[0].text, Utf8FromWide(skin->directory) + "/pic.png");
    }
    if (d.id == StyleProperty::PaddingLeft) {
      // Lengths in px are multiplied by the scale, 3 x 2 = 6. The opacity and the radius below
      // have no unit and stay as written.
      EXPECT_EQ(d.values[0].number, 6);
    }
    if (d.id == StyleProperty::Opacity) {
      EXPECT_EQ(d.values[0].number, 0.5);
    }
    if (d.id == StyleProperty::BorderRadius) {
      EXPECT_EQ(d.values[0].number, 4);
    }
  }
  EXPECT_EQ(GetUiScale(), 2.0f);
  EXPECT_EQ(skin->GetScriptColor("background"), 0x030201);
  EXPECT_EQ(skin->GetScriptColor("caret"), 0x100000);  // the last one wins
  EXPECT_EQ(skin->GetScriptColor("bad"), 0);
  EXPECT_EQ(skin->GetScriptColor("empty"), 0);
  EXPECT_EQ(skin->GetScriptColor("missing"), 0);
  // The "actionparts" rule feeds the colours read by GetColor, while the "script" rule feeds those
  // read by GetScriptColor.
  EXPECT_EQ(skin->GetColor("condition"), 0x302010);
  TFreetypeFont& font = GuiDefaultFont();
  // The loaded font is installed by address as the default, so both functions must lead to the
  // same object.
  EXPECT_EQ(GetGuiDefaultFont(), &font);
  EXPECT_TRUE(font.loaded);
  EXPECT_EQ(font.pixelSize, 30);  // 15 at scale 2
  EXPECT_NE(font.path.find("DejaVuSans"), std::string::npos);
  EXPECT_EQ(font.lcdBackground, 0xFFFFFF);
  EXPECT_TRUE(font.fixedLineHeight);
  EXPECT_TRUE(font.pixelSnap);
  EXPECT_EQ(skin->GetTextBoxColor(), 0xFFFFFF);
}

TEST_F(SkinTest, ArialAndTheEmptyFamilyGetAMetricCompatibleFont) {
  // One sheet asks for Arial and the other names no family; both must end at the same substitute.
  // Neither gives a size, so 12 is the default at scale 1.
  for (const char* css : {"global { font_family: Arial; }", "global { }"}) {
    auto skin = Load(css, "");
    EXPECT_TRUE(GuiDefaultFont().loaded) << css;
    EXPECT_NE(GuiDefaultFont().path.find("LiberationSans"), std::string::npos) << css << GuiDefaultFont().path;
    EXPECT_EQ(GuiDefaultFont().pixelSize, 12) << css;
  }
}

TEST_F(SkinTest, TheDocumentIsReadOnceAndDamageReadsAsMissing) {
  auto skin = Load("", R"(<plist><skin id="0"><color name="c">#000001</color></skin></plist>)");
  EXPECT_EQ(skin->GetColor("c"), 0x010000);
  tree.WriteFile("skin.xml", R"(<plist><skin id="0"><color name="c">#000002</color></skin></plist>)");
  tree.WriteFile("skin.css", "actionparts { d: #000003; }");
  // The same skin loads again after both files changed on disk. It keeps the document it parsed
  // the first time but rereads the sheet.
  skin->Load(tree.Wide("skin.xml"));
  EXPECT_EQ(skin->GetColor("c"), 0x010000);  // the kept document
  EXPECT_EQ(skin->GetColor("d"), 0x030000);  // the sheet is read again
  {
    TLogCapture log(kLogError);
    auto broken = Load("", "<plist><skin id=\"0\"><color name=\"c\">#000001</skin>");
    EXPECT_EQ(broken->GetColor("c"), 0);
    EXPECT_EQ(log.Count("skinxml:"), 1);
    // The failed parse is remembered as well, so the second Load adds no further message.
    broken->Load(tree.Wide("skin.xml"));
    EXPECT_EQ(log.Count("skinxml:"), 1);  // once
  }
  // Well-formed XML, but the root element is not a plist, so nothing inside it is read.
  auto other = Load("", "<notplist><skin id=\"0\"><color name=\"c\">#000001</color></skin></notplist>");
  EXPECT_EQ(other->GetColor("c"), 0);
  auto bom = Load("", "\xEF\xBB\xBF<plist><skin id=\"0\"><color name=\"c\">#000009</color></skin></plist>");
  EXPECT_EQ(bom->GetColor("c"), 0x090000);
}

TEST_F(SkinTest, OurOwnSkinLoads) {
  auto skin = std::make_unique<GuiSkin>();
  const std::string folder = std::string(KES_TEST_DATA_DIR) + "/../../src/gui/skin/";
  skin->directory = TString::ConstructFromUtf8(folder);
  skin->Load(TString::ConstructFromUtf8(folder + "skin.xml"));
  EXPECT_EQ(skin->GetScriptColor("caret"), 0xffffff);
  EXPECT_EQ(skin->GetColor("selection"), 0xd8783c);
  EXPECT_NE(skin->FindFace("titlebar"), nullptr);
  EXPECT_NE(skin->FindFace("frame"), nullptr);
  EXPECT_TRUE(GuiDefaultFont().loaded);
  // Asks for a button in the hover state inside a base container, so the answer depends on nested
  // selectors as well as on the state.
  EXPECT_FALSE(GetStyleSheet().Query({{"basecontainer", 0}, {"button", StyleState::Hover}}).empty());
}

// Faces draw through the render manager, so Make runs before each test to give it a recording
// device.
class SkinFaceDrawTest : public ManagerTest {
 public:
  void SetUp() override { Make(); }
};

// The document's own pictures are found in the skin folder, given with or
// without its last separator.
TEST_F(SkinFaceDrawTest, OurOwnSkinsPicturesLoadFromItsFolder) {
  for (const char* end : {"", "/"}) {
    auto skin = std::make_unique<GuiSkin>();
    const std::string folder = std::string(KES_TEST_DATA_DIR) + "/../../src/gui/skin" + end;
    skin->directory = TString::ConstructFromUtf8(folder);
    skin->Load(TString::ConstructFromUtf8(folder + "/skin.xml"));
    EXPECT_NE(skin->GetImage("close_small.png"), nullptr) << end;
  }
}

TEST_F(SkinFaceDrawTest, GradientFacesDrawTheirFlagsInOrder) {
  struct Case {
    std::vector<int32_t> colours;
    bool gradient, solid, outline, top, bottom;
    int triangles, lines;
  };
  // Expected counts cover Draw and DrawAt together. One colour or three make a single triangle
  // call, an empty gradient makes none; the outline is one line call, and the top and bottom lines
  // are one each.
  for (const Case& c : {Case{{1, 2, 3}, true, false, false, false, false, 1, 0},
                        Case{{1}, true, false, false, false, false, 1, 0},
                        Case{{}, true, false, false, false, false, 0, 0},
                        Case{{}, false, true, true, false, false, 1, 1},
                        Case{{}, false, true, false, true, true, 1, 2}, Case{{}, false, false, false, false, false, 0, 0}}) {
    SkinFaceGradient face;
    face.gradientColours = c.colours;
    face.gradient = c.gradient;
    face.solid = c.solid;
    face.outline = c.outline;
    face.topLine = c.top;
    face.bottomLine = c.bottom;
    device->calls.clear();
    face.Draw({5, 5, 20, 10});
    face.DrawAt(1, 1);
    // Ends the batch before the recorded calls are counted, so that drawing still held in it is
    // included.
    manager->EndBatch();
    // Either kind of triangle call counts, so the test does not depend on which one the renderer
    // picks.
    EXPECT_EQ(device->Count("DrawIndexedTriangles") + device->Count("DrawTriangles"), c.triangles);
    EXPECT_EQ(device->Count("DrawLines") + device->Count("DrawLineLoop"), c.lines);
  }
}

}  // namespace

namespace {

TEST_F(SkinFaceDrawTest, SpriteFacesStretchOrSliceTheirRegion) {
  const std::string icon = std::string(KES_TEST_DATA_DIR) + "/../../src/gui/skin/close_small.png";
  struct Case {
    GuiRect inner;
    int draws;
    GuiRect completed;
  };
  // An all-zero inner rectangle stretches the region in one draw; otherwise it is cut into three
  // by three cells, hence 9. A size of -1 leaves one texel at the far side: 12 - 2 - 1 = 9 wide
  // and 12 - 3 - 1 = 8 high.
  for (const Case& c : {Case{{0, 0, 0, 0}, 1, {0, 0, 0, 0}}, Case{{2, 3, -1, -1}, 9, {2, 3, 9, 8}},
                        Case{{4, 4, 4, 4}, 9, {4, 4, 4, 4}}}) {
    SkinFaceSprite face;
    face.sourcePath = icon;
    face.sprite = {0, 0, 12, 12};
    face.inner = c.inner;
    device->calls.clear();
    face.Draw({10, 10, 40, 30});
    manager->EndBatch();
    // The face was given only a path, so the picture and its texture must have been loaded by the
    // time the draw has finished.
    ASSERT_NE(face.picture, nullptr);
    ASSERT_NE(face.picture->GetTextureEntry(), nullptr);
    const int draws = device->Count("DrawIndexedTriangles") + device->Count("DrawTriangles");
    // Cells one texel wide at the picture's edge may be left out by the
    // renderer's border handling; a slice still draws more than one cell.
    if (c.inner.width < 0)
      EXPECT_GT(draws, 1);
    else
      EXPECT_EQ(draws, c.draws);
    // The completed size is written back into the face, so later draws start from real numbers and
    // not from -1.
    EXPECT_EQ(face.inner, c.completed);
    // At a point the region is drawn whole, whatever the inner rectangle.
    device->calls.clear();
    face.DrawAt(3, 4);
    manager->EndBatch();
    EXPECT_EQ(device->Count("DrawIndexedTriangles") + device->Count("DrawTriangles"), 1);
  }
}

}  // namespace

}  // namespace gui_skin_test
