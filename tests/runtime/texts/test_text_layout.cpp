// A text's lines in its font on the recording device: line breaks and the
// font's own wrapping, drawing at the anchor by alignment, laying out again
// when a script writes the page, and the entity that shows the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/text_convert.h"
#include "pictures/support/game_font_fixture.h"
#include "runtime/texts/text_presentation.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/entity_world.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"

namespace {

namespace id = schema::id;
namespace tb = schema::table;

// Without a sound interface the texts here are silent; the font manager is set by the fixture once
// its base has made one.
struct FontServices : TTextServices {
  TSignalSlot* GetSoundInterface() override { return nullptr; }
  TFontManager* GetFontManager() override { return fonts; }
  TFontManager* fonts = nullptr;
};

// Shows one text at a time in a font whose letters a and b are each 10 wide, so that widths and
// positions can be worked out by hand.
class TextLayout : public GameFontTest {
 public:
  void SetUp() override {
    // The base comes first because the database, the device and the font manager used below belong
    // to it.
    GameFontTest::SetUp();
    SetupEntityWorld();
    const TSprite letters = WriteLetterPicture("ab.png", 20, 10,
                                               {{{0, 0, 10, 10}, {0, 0, 10, 10}, 0xFFFFFF},
                                                {{10, 0, 10, 10}, {0, 0, 10, 10}, 0xFFFFFF}});
    // Each letter takes its own 10 by 10 half of the picture. A space also measures 10, which is
    // why "ba ab" comes to 50.
    font = MakeBitmapFont(u"plain", u"ab", {{0, 0, 10, 10}, {10, 0, 10, 10}}, letters, 10, 0);
    services.fonts = fonts.get();
    SetTextServices(&services);
    db.GetGameObject().SetInt(id::GameTextSpeed, 100, kSetSilent);
    db.GetGameObject().SetInt(id::GameTextOutput, eOnlyTextOutput, kSetSilent);
  }
  void TearDown() override {
    // The text goes while the services, fonts and database still exist. The services pointer is
    // cleared next, because it points into this fixture.
    text.reset();
    SetTextServices(nullptr);
    GameFontTest::TearDown();
  }
  // Replaces the text of the previous call, so a reference returned earlier dangles afterwards
  // unless the test has released the text. The constructor starts the text, and its first page is
  // already laid out on return.
  THText& Show(const char* line, int32_t alignment, const TPoint& at) {
    TKesObjRef t = db.Make(tb::Texts, u"line");
    TLanguageText e;
    e.text = TCompactString(line);
    e.language = GetCurrentLanguage();
    t.Get()->SetTexts(id::TextTextLanguages, TTextList{e}, kSetSilent);
    text = std::make_unique<THText>(db.Make(tb::ActiveTexts, u"state"), t, nullptr, TKesObjRef(), alignment, font, at,
                                    false, true);
    return *text;
  }
  static std::vector<std::string> Narrow(const std::vector<TString>& lines) {
    std::vector<std::string> out;
    for (const TString& l : lines) out.push_back(WideToUtf8(l));
    return out;
  }
  std::vector<TPoint> Corners() const {
    std::vector<TPoint> all;
    for (const TTextDevice::TDraw& d : device->draws)
      for (const TPoint& p : QuadCorners(d)) all.push_back(p);
    return all;
  }
  // Matches a corner of any drawn quad exactly, so a letter is found by its top left point
  // whatever the order of drawing.
  static bool Has(const std::vector<TPoint>& corners, const TPoint& p) {
    return std::find(corners.begin(), corners.end(), p) != corners.end();
  }

  FontServices services;
  TKesObjRef font;
  std::unique_ptr<THText> text;
};

// The p tag ends the page, so "next" is not among the first lines. At a width of 30 the 20 wide
// "ab" stays whole, while "ba ab" with 50 is split at its space, which is dropped.
TEST_F(TextLayout, LineBreaksAndTheFontsOwnWrapping) {
  THText& t = Show("ab<br/>ba ab<p>next", 2, {100, 50});
  EXPECT_EQ(Narrow(t.GetLines()), (std::vector<std::string>{"ab", "ba ab"}));
  EXPECT_EQ(t.GetLineWidths(), (std::vector<int32_t>{20, 50}));
  font.SetBool(id::FontAutoLineBreak, true, kSetSilent);
  font.SetInt(id::FontLineWidth, 30, kSetSilent);
  // The font was changed silently, so the lines are made anew by a direct call.
  t.Layout();
  EXPECT_EQ(Narrow(t.GetLines()), (std::vector<std::string>{"ab", "ba", "ab"}));
  t.ShowNextPage();
  EXPECT_EQ(Narrow(t.GetLines()), (std::vector<std::string>{"next"}));
}

struct AlignCase {
  int32_t alignment;
  TPoint first, second;  // the first letters of the two lines
};

// Lines are 20 and 50 wide and 10 apart. Alignment 0 starts them at the anchor x of 100, 1 ends
// them there (100 - 20 = 80, 100 - 50 = 50) and 2 centres them (100 - 10 = 90, 100 - 25 = 75).
TEST_F(TextLayout, DrawnAtTheAnchorByAlignment) {
  const std::vector<AlignCase> cases = {
      {0, {100, 50}, {100, 60}},
      {1, {80, 50}, {50, 60}},
      {2, {90, 50}, {75, 60}},
  };
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.alignment);
    THText& t = Show("ab<br/>ba ab", c.alignment, {100, 50});
    // Draws left from the previous case could otherwise satisfy the search for a corner.
    device->draws.clear();
    const TMatrix3 identity;
    t.Draw(identity, 1.0f);
    const std::vector<TPoint> corners = Corners();
    EXPECT_TRUE(Has(corners, c.first)) << ::testing::PrintToString(corners.size());
    EXPECT_TRUE(Has(corners, c.second));
  }
}

TEST_F(TextLayout, AScriptWritingThePageLaysItOutAgain) {
  THText& t = Show("ab", 0, {0, 0});
  ASSERT_EQ(Narrow(t.GetLines()), (std::vector<std::string>{"ab"}));
  t.SetStr(id::TextCurrentText, u"ba<br/>ab", kSetNotify);
  EXPECT_EQ(Narrow(t.GetLines()), (std::vector<std::string>{"ba", "ab"}));
  // The text's own writes are silent and change nothing here.
  t.SetStr(id::TextCurrentText, u"a", kSetSilent);
  // The lines still come from "ba<br/>ab", although the stored page is now "a".
  EXPECT_EQ(t.GetLines().size(), 2u);
}

TEST_F(TextLayout, TheEntityThatShowsTheText) {
  TEntityWorld& world = GetEntityWorld();
  THText& t = Show("ab", 0, {0, 0});
  const TEntity e = world.CreateEntity();
  // The link has two sides: the component points to the text and the text holds the entity. Both
  // must be set, and detaching has to undo both.
  world.Emplace<RText>(e, RText{&t});
  t.SetEntity(e);
  t.DetachFromEntity();
  EXPECT_FALSE(world.Has<RText>(e));
  EXPECT_EQ(t.GetEntity(), TGText::kNoTextEntity);

  // An entity destroyed under the text: its removal tells the text.
  world.Emplace<RText>(e, RText{&t});
  t.SetEntity(e);
  world.DestroyEntity(e);
  EXPECT_EQ(t.GetEntity(), TGText::kNoTextEntity);

  // Another text's component is left alone.
  const TEntity other = world.CreateEntity();
  // Released so that Show does not delete it when it stores the second text; the test now owns it
  // and deletes it below.
  THText* first = text.release();
  THText& second = Show("ba", 0, {0, 0});
  world.Emplace<RText>(other, RText{&second});
  // The first text names an entity whose component points to the second. Its destructor must
  // compare that pointer before it removes anything.
  first->SetEntity(other);
  delete first;
  EXPECT_TRUE(world.Has<RText>(other));
  // The entity world outlives this test, so the component is taken away before the text it points
  // to is deleted in TearDown.
  world.Remove<RText>(other);
  world.DestroyEntity(other);
}

}  // namespace
