// The text scroll pane over bitmap fonts of the test database and the
// recording device: layout, scrolling by every mouse code, panes that have
// nothing to scroll or no track, the shown list and button attachment, and
// the nine-slice split.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pictures/support/game_font_fixture.h"
#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_world.h"
#include "scene/interfaces/text_scroll_pane.h"
#include "scene/scenes/scene_game_services.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"
#include "schema/support/game_db.h"

namespace text_scroll_pane_test {

namespace {

// These values go to HandleMouse as raw codes. The table in MouseCodesScroll also sends a bare 8,
// which the pane must leave untaken even inside its rectangle.
constexpr int32_t kMove = 1, kDouble = 2, kDown = 3, kUp = 4, kHoldUp = 5, kWheelUp = 12, kWheelDown = 13;

// Answers the pane's two lookups from plain fields, so a test can swap the font manager, the
// button or its entities between two calls without rebuilding anything.
class FakeGame : public TSceneGameServices {
 public:
  TFontManager* GetFontManager() override { return fonts; }
  // The list is emptied before the comparison, so a pane with a different button gets no entities
  // rather than those of an earlier lookup.
  void FindButtonEntities(const TKesObjRef& b, std::vector<TEntity>& out) override {
    out.clear();
    if (b.Get() == button.Get()) out = entities;
  }
  TFontManager* fonts = nullptr;
  TKesObjRef button;
  std::vector<TEntity> entities;
};

class Pane : public GameFontTest {
 public:
  // The order matters: the base fixture supplies fonts and db, the font must be registered through
  // CreateFonts before a pane can measure with it, and Text() needs the id of the language created
  // here.
  void SetUp() override {
    GameFontTest::SetUp();
    // Letters 6 x 10, space 4, two pixels between lines.
    font = MakeBitmapFont(u"F", u"ab", {{0, 0, 6, 10}, {6, 0, 6, 10}}, TSprite(), 4, 0, 2);
    TKesObjRefList list;
    list.PushBack(font, false);
    fonts->CreateFonts(list);
    game.fonts = fonts.get();
    language = db.Make(schema::table::Languages, u"English");
    SetCurrentLanguage(language);
    SetSceneGameServices(&game);
    up = Picture("up.png", 10, 8);
    down = Picture("down.png", 10, 8);
    thumb = Picture("thumb.png", 10, 12);
  }
  // The global services pointer refers to the member game, so it is cleared before the fixture and
  // that member go away.
  void TearDown() override {
    SetSceneGameServices(nullptr);
    GameFontTest::TearDown();
  }
  // Writes one opaque colour to a file in the test's temporary tree and returns a sprite holding
  // only the path. Using a name twice in one test overwrites the earlier picture.
  TSprite Picture(const std::string& file, int32_t w, int32_t h) {
    TRgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) image.Set(x, y, 200, 100, 50, 255);
    WritePictureFile(tree.At(file), image, false);
    TSprite sprite;
    sprite.SetPath(TCompactString(tree.Wide(file)));
    return sprite;
  }
  // The single entry carries the id of the language that SetUp made current. Break tags in the
  // text are passed on as they are; splitting at them is the pane's work.
  TKesObjRef Text(const char* text) {
    TKesObjRef t = db.CreateObject(schema::table::Texts, TKesObjRef(), -1, false);
    TTextList entries(1);
    entries[0].text = TCompactString(text);
    entries[0].language = language.GetId().GetObjectId();
    t.SetTexts(schema::id::TextTextLanguages, entries, kSetSilent);
    return t;
  }
  // A pane at (100, 50) of the size with padding 5 and the bar pictures.
  void Build(TextScrollPane& pane, int32_t width, int32_t height) {
    pane.rect = TRect(100, 50, width, height);
    pane.padding = 5;
    pane.upPicture = up;
    pane.downPicture = down;
    pane.thumbPicture = thumb;
  }
  // The closing Refresh lays the rows out, so content height, track and thumb can be read at once.
  // Each row is one line without a gap and adds 14 pixels: ten rows make a content of 140.
  void AddLines(TextScrollPane& pane, int32_t rows) {
    for (int32_t i = 0; i < rows; ++i) pane.AddText(Text("ab"), font, -1, 0, 0, TString(), TPoint(), 0);
    pane.Refresh();
  }

  TKesObjRef font;
  TKesObjRef language;
  FakeGame game;
  TSprite up, down, thumb;
};

// Compares both the split lines and the width stored for each. At width 200 the text has 200 - 10
// - 10 = 180 pixels and stays on one line. At width 30 it has 10, less than the two 6-pixel
// letters of one word, which shows that a word too wide for the pane is kept whole.
TEST_F(Pane, BreakTagsWrapAndMeasure) {
  struct Case {
    const char* text;
    int32_t width;  // of the rectangle; padding 5, thumb 10
    std::vector<std::u16string> lines;
  };
  const Case cases[] = {
      {"ab<br/>ba", 200, {u"ab", u"ba"}},
      {"aa bb", 200, {u"aa bb"}},
      // 30 - 10 - 10 leaves 10 pixels: every word on its own line.
      {"aa bb", 30, {u"aa", u"bb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextScrollPane pane;
    Build(pane, c.width, 100);
    pane.AddText(Text(c.text), font, -1, 0, 0, TString(), TPoint(), 0);
    pane.LayoutRows();
    ASSERT_EQ(pane.rows.size(), 1u);
    std::vector<std::u16string> have;
    for (const TString& line : pane.rows[0].lines) have.push_back(line);
    EXPECT_EQ(have, c.lines);
    // The widths run parallel to the lines, one for each, so the sizes must agree before the loop
    // indexes both.
    ASSERT_EQ(pane.rows[0].lineWidths.size(), have.size());
    for (size_t i = 0; i < have.size(); ++i) {
      int32_t w = 0, h = 0;
      fonts->FindFont(font)->MeasureText(pane.rows[0].lines[i], w, h);
      EXPECT_EQ(pane.rows[0].lineWidths[i], w);
    }
  }
}

// A row whose font the manager does not know gets no lines, and its gap of 50 is left out as well.
// The content is 3 + 2 * 14 + 7 + 14 = 52, not 102. Row indices below 0 or past the last row give
// a line height of 0 instead of reading outside the list.
TEST_F(Pane, LineStepAndContentHeightCountOnlyRowsWithFonts) {
  TextScrollPane pane;
  Build(pane, 200, 100);
  const TKesObjRef stranger = db.Make(schema::table::Fonts, u"NotRegistered");
  pane.AddText(Text("ab<br/>ab"), font, -1, 0, 3, TString(), TPoint(), 0);
  pane.AddText(Text("ab"), stranger, -1, 0, 50, TString(), TPoint(), 0);
  pane.AddText(Text("ab"), font, -1, 0, 7, TString(), TPoint(), 0);
  pane.LayoutRows();
  // The font's line height has its two pixels already; the step adds them once more.
  const int32_t step = fonts->FindFont(font)->GetLineHeight() + 2;
  EXPECT_EQ(step, 14);
  const struct {
    int32_t row, step;
  } lineHeights[] = {{0, step}, {1, 0}, {2, step}, {-1, 0}, {3, 0}};
  for (const auto& c : lineHeights) EXPECT_EQ(pane.GetLineHeight(c.row), c.step) << c.row;
  EXPECT_TRUE(pane.rows[1].lines.empty());
  EXPECT_EQ(pane.GetContentHeight(), 3 + 2 * step + 7 + step);
}

// The largest scroll is content plus both paddings minus the pane height: 140 + 10 - 60 = 90.
// Positions 0 to 90 survive a Refresh, -3 becomes 0, and 91 or 1 << 30 become 90, so a caller may
// write the field freely as long as Refresh follows.
TEST_F(Pane, RefreshClampsTheScrollPosition) {
  TextScrollPane pane;
  Build(pane, 200, 60);
  AddLines(pane, 10);
  const int32_t end = pane.GetContentHeight() + 2 * 5 - 60;
  ASSERT_GT(end, 0);
  const struct {
    int32_t written, kept;
  } cases[] = {{-3, 0}, {0, 0}, {20, 20}, {end, end}, {end + 1, end}, {1 << 30, end}};
  for (const auto& c : cases) {
    pane.scrollPosition = c.written;
    pane.Refresh();
    EXPECT_EQ(pane.scrollPosition, c.kept) << c.written;
  }
}

// A pane at (100, 50), 200 x 60, padding 5: inner (105, 55, 190, 50); the
// scroll-bar column is x 286..294; up 55..63, track 63..97, down 97..105.
TEST_F(Pane, MouseCodesScroll) {
  // One wheel notch or button click moves three line steps, 3 * 14 = 42 pixels. From 43 the up
  // button therefore ends at 1, and from 85 the wheel would reach 127 but stops at 90.
  const int32_t step = 14;
  struct Event {
    int32_t code;
    TPoint at;
  };
  struct Case {
    const char* name;
    int32_t start;
    std::vector<Event> events;
    int32_t scroll;  // -1: the drag's own formula below
    bool taken;
  };
  // This pane is never scrolled. It supplies the geometry from which the table derives its
  // expected values, and each case then gets a fresh pane of the same shape.
  TextScrollPane probe;
  Build(probe, 200, 60);
  AddLines(probe, 10);
  const int32_t content = probe.GetContentHeight(), end = content + 10 - 60, track = probe.GetTrack();
  ASSERT_EQ(track, 50 - 16);
  const TextScrollPane::TThumb thumb = probe.GetThumb();
  // The thumb takes the visible share of the track: 50 / 140 * 34 = 12.14, cut to 12 pixels.
  EXPECT_EQ(thumb.length, int32_t(50.0 / content * track));
  EXPECT_EQ(thumb.offset, 0);
  // A click in the track beside the thumb scrolls by the content one thumb length stands for: 12 /
  // 34 * 140 = 49.4, cut to 49. The thumb covers 63 to 75 at scroll 0, so the click at y 95 lies
  // below it and still above the down button at 97.
  const int32_t page = int32_t(double(thumb.length) / track * content);
  const int32_t thumbMid = 63 + thumb.length / 2;
  const Case cases[] = {
      {"wheel down", 0, {{kWheelDown, {150, 70}}}, 3 * step, true},
      {"wheel up clamps", 10, {{kWheelUp, {150, 70}}}, 0, true},
      {"wheel down clamps", end - 5, {{kWheelDown, {150, 70}}}, end, true},
      {"down button", 0, {{kMove, {290, 100}}, {kUp, {290, 100}}}, 3 * step, true},
      {"down button after hold", 0, {{kMove, {290, 100}}, {kHoldUp, {290, 100}}}, 3 * step, true},
      {"up button", 3 * step + 1, {{kMove, {290, 58}}, {kUp, {290, 58}}}, 1, true},
      {"double click down", 0, {{kMove, {290, 100}}, {kDouble, {290, 100}}}, 3 * step, true},
      {"page below the thumb", 0, {{kMove, {290, 95}}, {kUp, {290, 95}}}, page, true},
      {"click on the thumb", 0, {{kMove, {290, thumbMid}}, {kUp, {290, thumbMid}}}, 0, true},
      {"click in the text", 20, {{kMove, {150, 70}}, {kUp, {150, 70}}}, 20, true},
      {"outside", 20, {{kWheelDown, {10, 10}}}, 20, false},
      {"right button", 20, {{8, {150, 70}}}, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScrollPane pane;
    Build(pane, 200, 60);
    AddLines(pane, 10);
    pane.scrollPosition = c.start;
    bool taken = false;
    // Only the answer to the last event is kept. The moves before it matter because they set the
    // hover state that a release, a hold or a double click then acts on.
    for (const Event& e : c.events) taken = pane.HandleMouse(e.code, e.at);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(pane.scrollPosition, c.scroll);
  }
}

// The scroll follows the distance from the point of the press, not from the previous move: 5
// pixels give 5 / 34 * 140 = 20, 12 give 49, 400 are held at 90 and -400 at 0. Large jumps in one
// direction therefore leave nothing behind for the next move.
TEST_F(Pane, DraggingTheThumbFollowsTheMouseAndEnds) {
  TextScrollPane pane;
  Build(pane, 200, 60);
  AddLines(pane, 10);
  const int32_t content = pane.GetContentHeight(), track = pane.GetTrack();
  const int32_t thumbMid = 63 + pane.GetThumb().length / 2;
  EXPECT_TRUE(pane.HandleMouse(kMove, {290, thumbMid}));
  EXPECT_TRUE(pane.thumbHover);
  EXPECT_FALSE(pane.upHover || pane.downHover);
  EXPECT_TRUE(pane.HandleMouse(kDown, {290, thumbMid}));
  EXPECT_TRUE(pane.dragging);
  // A drag goes on outside the pane.
  for (int32_t dy : {5, 12, 400, -400}) {
    EXPECT_TRUE(pane.HandleMouse(kMove, {10, thumbMid + dy}));
    const int32_t want = std::clamp(int32_t(double(dy) / track * content), 0, content + 10 - 60);
    EXPECT_EQ(pane.scrollPosition, want) << dy;
  }
  EXPECT_TRUE(pane.HandleMouse(kUp, {10, thumbMid}));
  EXPECT_FALSE(pane.dragging);
  // With the drag over, a move outside the pane is no longer taken, but it still has to clear the
  // hover flags.
  EXPECT_FALSE(pane.HandleMouse(kMove, {10, thumbMid}));
  EXPECT_FALSE(pane.thumbHover || pane.upHover || pane.downHover);
}

// Panes without anything to scroll, without content or without a track take
// every code without fault: the thumb fills the track (no thumb without
// one) and the scroll stays 0.
TEST_F(Pane, DegeneratePanesTakeEveryCode) {
  // With height 60 the track is 50 - 16 = 34 pixels. Height 20 leaves 10 - 16 = -6 and height 26
  // exactly 0, so the thumb length is compared with the track held at 0.
  struct Case {
    const char* name;
    int32_t height;
    int32_t rows;
    bool fonts;
  };
  const Case cases[] = {
      {"empty pane", 60, 0, true},
      {"rows without fonts", 60, 3, false},
      {"content that fits", 60, 1, true},
      {"shorter than its buttons", 20, 10, true},
      {"exactly its buttons", 26, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a font manager the three rows get no lines, so the content is empty although rows
    // exist.
    game.fonts = c.fonts ? fonts.get() : nullptr;
    TextScrollPane pane;
    Build(pane, 200, c.height);
    AddLines(pane, c.rows);
    const int32_t track = pane.GetTrack();
    const TextScrollPane::TThumb thumb = pane.GetThumb();
    EXPECT_EQ(thumb.length, std::max(0, track));
    EXPECT_EQ(thumb.offset, 0);
    const int32_t scrollable = std::max(0, pane.GetContentHeight() + 10 - c.height);
    // The last y stays inside the inner rectangle, whose bottom edge is at 50 + height - 5. With
    // height 20 the loop visits 56, 59 and 62.
    const int32_t bottom = 50 + c.height - 6;
    for (int32_t y = 56; y <= bottom; y += 3) {
      for (int32_t code : {kMove, kDown, kMove, kMove, kUp, kDouble, kHoldUp, kWheelDown, kWheelUp, kWheelDown}) {
        // While a drag runs, the moves go 30 pixels lower, so the thumb is really pulled and the
        // limits are checked on a changing scroll position, not just on one at rest.
        const int32_t dragY = code == kMove && pane.dragging ? y + 30 : y;
        EXPECT_TRUE(pane.HandleMouse(code, {290, dragY}));
        EXPECT_GE(pane.scrollPosition, 0);
        EXPECT_LE(pane.scrollPosition, scrollable);
      }
      // Without a track there is no thumb to point at or to grab, even where the two buttons
      // overlap.
      if (track <= 0) {
        EXPECT_FALSE(pane.thumbHover);
        EXPECT_FALSE(pane.dragging);
      }
    }
    if (scrollable == 0) {
      EXPECT_EQ(pane.scrollPosition, 0);
    }
  }
  game.fonts = fonts.get();
}

// Follows two panes through the global list of shown panes and the pointer component on the
// button's entities. Show may be called twice without a second entry. The destruction of a pane
// takes back only the components that still point to it.
TEST_F(Pane, ShowListsOnceAndAttachesToTheButtonEntities) {
  TEntityWorld& world = GetEntityWorld();
  const TEntity a = world.CreateEntity(), b = world.CreateEntity(), other = world.CreateEntity();
  game.button = db.Make(schema::table::Buttons, u"Journal");
  game.entities = {a, b};
  // Held by unique_ptr so that the test chooses when each pane dies, which is the step under test.
  auto first = std::make_unique<TextScrollPane>();
  first->button = game.button;
  first->Show();
  first->Show();
  EXPECT_EQ(std::count(ShownTextScrollPanes().begin(), ShownTextScrollPanes().end(), first.get()), 1);
  for (TEntity e : {a, b}) {
    ASSERT_NE(world.TryGet<TextScrollPane*>(e), nullptr);
    EXPECT_EQ(*world.TryGet<TextScrollPane*>(e), first.get());
    EXPECT_TRUE(world.Has<ERenderable>(e));
  }
  EXPECT_EQ(world.TryGet<TextScrollPane*>(other), nullptr);
  // A second pane on the same button replaces the first; destroying the
  // first then leaves the second in place.
  auto second = std::make_unique<TextScrollPane>();
  second->button = game.button;
  second->Show();
  first.reset();
  // No null entry may stay behind for the destroyed pane; the list has to shrink.
  EXPECT_EQ(std::count(ShownTextScrollPanes().begin(), ShownTextScrollPanes().end(), nullptr), 0);
  EXPECT_EQ(ShownTextScrollPanes().size(), 1u);
  EXPECT_EQ(*world.TryGet<TextScrollPane*>(a), second.get());
  second.reset();
  EXPECT_TRUE(ShownTextScrollPanes().empty());
  EXPECT_EQ(world.TryGet<TextScrollPane*>(a), nullptr);
  EXPECT_EQ(world.TryGet<TextScrollPane*>(b), nullptr);
  // The entity world outlives this test, so the entities made here are removed by hand.
  for (TEntity e : {a, b, other}) world.DestroyEntity(e);
}

TEST_F(Pane, DrawClipsToTheInnerRectangleAndShowsTheBarOnlyWhenNeeded) {
  const struct {
    const char* name;
    int32_t rows;
    bool always;
    bool bar;
  } cases[] = {{"fits", 1, false, false}, {"fits, always shown", 1, true, true}, {"scrolls", 10, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextScrollPane pane;
    Build(pane, 200, 60);
    AddLines(pane, c.rows);
    pane.alwaysShowScrollbar = c.always;
    device->calls.clear();
    device->draws.clear();
    pane.Draw();
    // The inner rectangle starts at y 55 and is 50 high. 375 + 50 + 55 = 480, so the scissor's y
    // is counted from the bottom edge.
    const auto scissor = std::find(device->calls.begin(), device->calls.end(), "EnableScissor 105 375 190 50");
    ASSERT_NE(scissor, device->calls.end());
    const auto end = std::find(scissor, device->calls.end(), "DisableScissor");
    ASSERT_NE(end, device->calls.end());
    // Text draws between the two, bar pictures only after them.
    const auto drawsAfter = std::count_if(end, device->calls.end(), [](const std::string& line) {
      return line.rfind("DrawIndexed", 0) == 0 || line.rfind("DrawTriangles", 0) == 0;
    });
    EXPECT_EQ(drawsAfter > 0, c.bar) << drawsAfter;
  }
}

// The slice rectangle names the stretchable centre of a 30 x 30 picture; what remains on each side
// is border. {10, 10, 10, 10} leaves 10 pixels all round, so columns start at 100, 110 and 160 -
// 10 = 150. {10, 0, 20, 30} leaves only a left border and gives two pieces. When borders need 20
// pixels and get 10 x 6, each takes half, 5 wide and 3 high, and the empty centre is not drawn.
TEST_F(Pane, NineSlicesKeepCornersAndStretchTheRest) {
  struct Case {
    const char* name;
    TRect slices;
    TRect destination;
    std::vector<TPoint> corners;
  };
  const TRect destination(100, 200, 60, 40);
  const Case cases[] = {
      {"all nine",
       {10, 10, 10, 10},
       destination,
       {{100, 200}, {110, 200}, {150, 200}, {100, 210}, {110, 210}, {150, 210}, {100, 230}, {110, 230}, {150, 230}}},
      {"centre only", {0, 0, 30, 30}, destination, {{100, 200}}},
      {"left column and centre", {10, 0, 20, 30}, destination, {{100, 200}, {110, 200}}},
      // Borders of 10 + 10 into 10 x 6: they share the room, none spills out.
      {"borders wider than the destination",
       {10, 10, 10, 10},
       {100, 200, 10, 6},
       {{100, 200}, {105, 200}, {100, 203}, {105, 203}}},
      // No stretchable part: the whole picture is the bottom-right corner,
      // squeezed into a short thumb.
      {"no slices", {0, 0, 0, 0}, {100, 200, 10, 3}, {{100, 200}}},
  };
  TPictureIO picture(Picture("slices.png", 30, 30), false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->draws.clear();
    DrawNineSlice(picture, c.slices, c.destination);
    std::vector<TPoint> have;
    for (const auto& draw : device->draws)
      for (const TPoint& p : QuadCorners(draw)) have.push_back(p);
    std::vector<TPoint> want = c.corners;
    // Both lists are sorted by row and then column, so the test fixes where the pieces lie but not
    // the order in which they are drawn.
    auto less = [](const TPoint& a, const TPoint& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; };
    std::sort(have.begin(), have.end(), less);
    std::sort(want.begin(), want.end(), less);
    EXPECT_EQ(have, want);
  }
  // A picture that was never loaded must yield no draws at all.
  TPictureIO missing;
  device->draws.clear();
  DrawNineSlice(missing, TRect(1, 1, 1, 1), destination);
  EXPECT_TRUE(device->draws.empty());
}

}  // namespace

}  // namespace text_scroll_pane_test
