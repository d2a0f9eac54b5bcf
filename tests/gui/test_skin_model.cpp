// The skin model: faces built from declarations, styling a component from
// the one style sheet, text colours, shared fonts and what faces draw.
#include <gtest/gtest.h>

#include <memory>

#include "gui/base_container.h"
#include "gui/skin_model.h"
#include "gui/style_sheet.h"
#include "pictures/fonts/freetype_font.h"
#include "render/support/manager_fixture.h"

namespace skin_model_test {

namespace {

// Declarations are parsed, queried and turned into faces, and the tests then check the face
// fields, the component styled with them, or the device calls made when they draw. FaceOf does
// this for a single rule on a private sheet. Tests with components use the one shared style sheet
// instead, and some also set the shared default font, so each of them has to clean up what it
// changed. A component must be under a root before it can be styled, and styling must precede
// reading its faces, fonts or colours.
std::unique_ptr<CssFace> FaceOf(const std::string& declarations) {
  // The sheet ends with this function while the face lives on, so a face must not refer back into
  // the declarations it was built from.
  StyleSheet sheet;
  sheet.Parse("x { " + declarations + " }");
  return CssFace::Build(sheet.Query({{"x", 0}}));
}

TEST(CssFaceBuild, PropertiesSetTheirFields) {
  auto face = FaceOf(
      "background_color: #102030; border_top: 1px solid #ff0000; border_left: solid; color: #00ff00;"
      " right: 4.7px; top: -3; width: 20; height: 10px; opacity: 0.25; font_family: Liberation Sans;"
      " font_size: 13; text_background_color: #010203; background_repeat: no-repeat; border_radius: 5;"
      " background_image: url(a.png);");
  // Colours are stored with red in the lowest byte, so #102030 reads back as 0x302010.
  EXPECT_EQ(face->fill, 0x302010);
  EXPECT_EQ(face->topLine, 0x0000ff);
  // The left border names a style but no colour, so its line stays unset like the undeclared
  // bottom one.
  EXPECT_EQ(face->leftLine, -1);
  EXPECT_EQ(face->bottomLine, -1);
  EXPECT_EQ(face->textColour, 0x00ff00);
  // Positions are cut to whole pixels, 4.7 to 4, while opacity keeps its fraction.
  EXPECT_EQ(face->right, 4);
  EXPECT_EQ(face->top, -3);
  // Offsets may be negative, as top is here, so an unset one needs its own marker; sizes and
  // colours use -1 for that.
  EXPECT_EQ(face->left, kUnsetPosition);
  EXPECT_EQ(face->width, 20);
  EXPECT_EQ(face->height, 10);
  EXPECT_FLOAT_EQ(face->opacity, 0.25f);
  EXPECT_EQ(face->fontFamily, "Liberation Sans");
  EXPECT_EQ(face->fontSize, 13);
  EXPECT_EQ(face->textBackground, 0x030201);
  EXPECT_TRUE(face->tiled);
  EXPECT_EQ(face->picturePath, "a.png");
  auto empty = FaceOf("");
  EXPECT_EQ(empty->fill, -1);
  EXPECT_EQ(empty->width, -1);
  EXPECT_EQ(empty->fontSize, -1.0);
  EXPECT_FALSE(empty->tiled);
}

TEST(CssFaceBuild, NineRectAndGradients) {
  struct Case {
    const char* value;
    float insets[4];
  };
  // One value fills all four insets, two are repeated as a pair, four are taken in order. Three
  // values fit no form and leave the insets at zero.
  for (Case c : {Case{"4 8", {4, 8, 4, 8}}, Case{"1 2 3", {0, 0, 0, 0}}, Case{"5", {5, 5, 5, 5}},
                 Case{"1 2 3 4", {1, 2, 3, 4}}}) {
    auto face = FaceOf(std::string("ninerect: ") + c.value + ";");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(face->insets[i], c.insets[i]) << c.value << " " << i;
  }
  auto two = FaceOf("background_image: linear-gradient(#ff0000, #0000ff);");
  ASSERT_EQ(two->stops.size(), 2u);
  EXPECT_EQ(two->stops[0].colour, 0x0000ff);
  EXPECT_EQ(two->stops[1].colour, 0xff0000);
  // With two stops and no positions given, the last one lands at the end of the range.
  EXPECT_EQ(two->stops[1].position, 1.0f);
  EXPECT_EQ(FaceOf("background_image: linear-gradient(#ff0000);")->stops.size(), 1u);
  // An empty gradient still yields a face, just without stops.
  EXPECT_TRUE(FaceOf("background_image: linear-gradient();")->stops.empty());
}

TEST(CssFacePlacement, PositionsInOrder) {
  CssFace face;
  EXPECT_EQ(face.PlaceRect({10, 20, 100, 50}), (GuiRect{10, 20, 100, 50}));
  face.right = 4;
  face.width = 16;
  face.height = 8;
  face.top = 2;
  // The right edge fixes x at 10 + 100 - 4 - 16 = 90, and top moves y from 20 to 22.
  EXPECT_EQ(face.PlaceRect({10, 20, 100, 50}), (GuiRect{90, 22, 16, 8}));
  face.top = kUnsetPosition;
  face.bottom = 5;
  face.left = 3;
  // Left is added on top of the position that right gave, 90 + 3, rather than replacing it. Bottom
  // gives y as 20 + 50 - 5 - 8 = 57.
  EXPECT_EQ(face.PlaceRect({10, 20, 100, 50}), (GuiRect{93, 57, 16, 8}));
}

TEST(SkinColours, AverageAndFirstColour) {
  // Each channel is halved before adding, so nothing carries into its neighbour: 0xff and 0x03
  // give 0x7f + 0x01 = 0x80. The price is a lost low bit, which is why two 0xff channels average
  // to 0xfe.
  EXPECT_EQ(AverageColor(0x00ff00ff, 0x00010003), 0x007f0080);
  EXPECT_EQ(AverageColor(int32_t(0xffffffff), int32_t(0xffffffff)), int32_t(0xfefefefe));
  StyleValue number, colour;
  colour.kind = StyleValueKind::Color;
  colour.colour = 0x123456;
  EXPECT_EQ(FirstColor({number, colour}), 0x123456);
  // A list without a colour gives -1, the same value that marks an unset colour in a face.
  EXPECT_EQ(FirstColor({number}), -1);
}

// A skinned leaf as widgets are: a component and a skinned object.
class SkinnedLeaf : public Component, public CssSkinnedObject {
 public:
  // The component type is the name that selectors match, so the string chosen here decides which
  // rules apply.
  explicit SkinnedLeaf(const std::string& type) : Component(type) {}
};

// The style sheet is shared by the whole process. It is emptied before each test so that no
// earlier rules apply, and again afterwards, once the components are gone.
class SkinnedTest : public ::testing::Test {
 public:
  void SetUp() override {
    GetStyleSheet().Clear();
    root = std::make_unique<BaseContainer>();
  }
  void TearDown() override {
    root.reset();
    GetStyleSheet().Clear();
  }
  SkinnedLeaf* Add(const std::string& type) {
    auto* leaf = new SkinnedLeaf(type);
    root->AddChild(leaf);
    return leaf;
  }
  std::unique_ptr<BaseContainer> root;
};

TEST_F(SkinnedTest, StylingGivesSevenFacesOnceUnderTheRoot) {
  GetStyleSheet().Parse(
      "checkbox { padding: 3px; margin_left: 2; line_height: 17.9; min_height: 21; background_color: #111111; }"
      " checkbox glyph:checked { background_image: url(check.png); }"
      " checkbox:hover { color: #ff0000; } .big { } big { padding_top: 9; }");
  SkinnedLeaf loose("checkbox");
  loose.ApplyStyle();
  EXPECT_FALSE(loose.IsStyled());  // not under the root: tried again later
  SkinnedLeaf* box = Add("checkbox");
  // The class name is matched like a component type, so the rule for big adds its padding_top of 9
  // over the 3 on all sides.
  box->SetStyleClass("big");
  box->Layout();
  ASSERT_TRUE(box->IsStyled());
  for (int f = 0; f < CssSkinnedObject::kFaceCount; ++f) EXPECT_NE(box->GetFace(CssSkinnedObject::Face(f)), nullptr);
  // Paddings are held as left, top, right, bottom, so the 9 is at index 1.
  EXPECT_EQ(std::vector<float>(box->padding, box->padding + 4), std::vector<float>({3, 9, 3, 3}));
  EXPECT_EQ(box->margin[0], 2);
  EXPECT_EQ(box->lineSpacing, 17);
  EXPECT_EQ(box->minimumHeight, 21);
  // States without rules of their own carry the stateless rules.
  EXPECT_EQ(box->GetFace(CssSkinnedObject::Disabled)->fill, 0x111111);
  EXPECT_EQ(box->GetFace(CssSkinnedObject::GlyphChecked)->picturePath, "check.png");
  // Only the checked glyph has a rule, so its picture must not leak into the other glyph faces.
  EXPECT_TRUE(box->GetFace(CssSkinnedObject::Glyph)->picturePath.empty());
  EXPECT_TRUE(box->GetFace(CssSkinnedObject::Glyph2)->picturePath.empty());
  // Styled once: a later rule change needs a restyle.
  GetStyleSheet().Clear();
  GetStyleSheet().Parse("checkbox { background_color: #222222; }");
  box->Layout();
  EXPECT_EQ(box->GetFace(CssSkinnedObject::Normal)->fill, 0x111111);
  // A skin change from the root restyles components that are already styled, which Layout does not
  // do.
  root->ApplySkin();
  EXPECT_EQ(box->GetFace(CssSkinnedObject::Normal)->fill, 0x222222);
  // The paddings the new style does not declare stay.
  EXPECT_EQ(std::vector<float>(box->padding, box->padding + 4), std::vector<float>({3, 9, 3, 3}));
}

TEST_F(SkinnedTest, TextColoursFallBackToTheDefaultFont) {
  TFreetypeFont defaultFont;
  defaultFont.colour = 0x445566;
  SetGuiDefaultFont(&defaultFont);
  GetStyleSheet().Parse("button:hover { color: #ff0000; } button:down { color: #00ff00; }");
  SkinnedLeaf* button = Add("button");
  button->ApplyStyle();
  EXPECT_EQ(button->GetFont(), &defaultFont);
  // The flags are enabled, hover and down. Without a plain button rule the normal colour comes
  // from the default font, and a disabled button ignores both other flags.
  EXPECT_EQ(button->GetTextColor(true, false, false), 0x445566);
  EXPECT_EQ(button->GetTextColor(true, true, false), 0x0000ff);
  EXPECT_EQ(button->GetTextColor(true, true, true), 0x0000ff);  // hover before down
  EXPECT_EQ(button->GetTextColor(true, false, true), 0x00ff00);
  EXPECT_EQ(button->GetTextColor(false, true, true), 0x445566);
  // The default font is a local of this test, so the shared pointer has to be dropped before it
  // goes out of scope.
  SetGuiDefaultFont(nullptr);
}

TEST_F(SkinnedTest, ObjectsOfOneFamilyAndSizeShareAFont) {
  GetStyleSheet().Parse("label { font_family: DejaVu Sans; font_size: 14px; } other { font_family: DejaVu Sans; }");
  // Shared fonts are counted relative to this point, since other tests in the process may have
  // created some already.
  const size_t before = StyleFontCount();
  SkinnedLeaf* a = Add("label");
  SkinnedLeaf* b = Add("label");
  SkinnedLeaf* c = Add("other");
  a->ApplyStyle();
  b->ApplyStyle();
  c->ApplyStyle();
  ASSERT_NE(a->GetFont(), nullptr);
  EXPECT_EQ(a->GetFont(), b->GetFont());
  // The key is the family, a semicolon and the size printed with six decimals, so differing sizes
  // get separate fonts.
  EXPECT_EQ(a->GetFont(), FindStyleFont("DejaVu Sans;14.000000"));
  EXPECT_TRUE(a->GetFont()->loaded);
  EXPECT_EQ(a->GetFont()->pixelSize, 14);
  EXPECT_TRUE(a->GetFont()->pixelSnap);
  // An unset size keys as -1 and loads at 12.
  EXPECT_EQ(c->GetFont(), FindStyleFont("DejaVu Sans;-1.000000"));
  // Three components but two distinct keys, hence two new fonts.
  EXPECT_EQ(StyleFontCount(), before + 2);
}

class SkinDrawTest : public ManagerTest {
 public:
  void SetUp() override { Make(); }
  // A filled face may be drawn with either call, so both are counted together.
  int Draws() const { return device->Count("DrawIndexedTriangles") + device->Count("DrawTriangles"); }
};

TEST_F(SkinDrawTest, EachFaceKindDraws) {
  struct Case {
    const char* declarations;
    int triangles;
    int lines;
  };
  for (Case c : {Case{"", 0, 0}, Case{"background_color: #102030;", 1, 0},
                 Case{"background_image: linear-gradient(#ff0000, #00ff00);", 1, 0},
                 Case{"background_image: linear-gradient(#ff0000);", 1, 0},
                 // A full border: its four lines in one draw.
                 Case{"background_image: linear-gradient();", 0, 0}, Case{"border: 1px #ffffff;", 0, 1},
                 Case{"border_top: #ffffff; background_color: #000000;", 1, 1}}) {
    auto face = FaceOf(c.declarations);
    device->calls.clear();
    face->Draw(10, 10, 50, 20);
    // Ending the batch before counting makes sure that held-back triangles have reached the
    // device.
    manager->EndBatch();
    EXPECT_EQ(Draws(), c.triangles) << c.declarations;
    EXPECT_EQ(device->Count("DrawLines"), c.lines) << c.declarations;
  }
  // The batched border still carries every line.
  auto border = FaceOf("border: 1px #ffffff;");
  device->calls.clear();
  border->Draw(10, 10, 50, 20);
  // Four sides with two end points each make up the 8 in this call.
  EXPECT_EQ(device->Count("DrawLines 0 8"), 1);
}

TEST_F(SkinDrawTest, DrawFaceSetsTheFontAndPicksTheStateFace) {
  // This fixture does not clear the shared sheet, so the test does it at both ends.
  GetStyleSheet().Clear();
  GetStyleSheet().Parse("b { background_color: #101010; color: #010101; opacity: 0.5; }"
                        " b:down { background_image: linear-gradient(#000010, #000030); }"
                        " b:disabled { text_background_color: #abcdef; }");
  TFreetypeFont font;
  font.colour = 0x777777;
  SetGuiDefaultFont(&font);
  {
    // The inner scope destroys the components while the font they use still exists and is still
    // the default.
    BaseContainer root;
    auto* b = new SkinnedLeaf("b");
    root.AddChild(b);
    b->ApplyStyle();
    b->DrawFace({0, 0, 10, 10}, true, false, false);
    // With no text background declared, the fill of the face serves as the background behind the
    // text.
    EXPECT_EQ(b->GetTextBackground(), 0x101010);
    EXPECT_EQ(font.lcdBackground, 0x101010);
    // DrawFace changes the shared font itself and keeps the colour it replaced in previousColour.
    EXPECT_EQ(font.previousColour, 0x777777);
    EXPECT_EQ(font.colour, 0x010101);
    b->DrawFace({0, 0, 10, 10}, true, true, true);  // down before hover
    // A gradient takes precedence over the fill inherited from the stateless rule. The stops
    // average to 0x200000.
    EXPECT_EQ(b->GetTextBackground(), AverageColor(0x100000, 0x300000));
    b->DrawFace({0, 0, 10, 10}, false, true, true);
    // Disabled outranks both other states, and a declared text background outranks the fill.
    EXPECT_EQ(b->GetTextBackground(), 0xefcdab);
  }
  SetGuiDefaultFont(nullptr);
  GetStyleSheet().Clear();
}

}  // namespace

}  // namespace skin_model_test
