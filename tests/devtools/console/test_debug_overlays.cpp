/*
 * Checks the debug overlays through the text a recording canvas keeps for each call, so
 * coordinates, colours, alphas and often the order of calls are pinned. One fixture puts
 * characters in a room and draws their way system under a settable scroll and blink clock. The
 * other registers an entity in the shared world, where the interaction overlay finds its areas.
 * The last test uses the common entry point and its global switches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/console/debug_overlays.h"
#include "devtools/console/recording_canvas.h"
#include "runtime/characters/character_test_fixture.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_world.h"

namespace debug_overlays_test {

namespace {

using namespace chartest;

// Global because the clock hook takes a plain function pointer, which cannot capture a fixture
// member.
int64_t blinkNow = 0;
int64_t FakeBlinkClock() { return blinkNow; }

std::string Pt(const TPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

class WaySystemOverlay : public CharacterTest {
 public:
  void SetUp() override {
    CharacterTest::SetUp();
    blinkNow = 0;
    SetOverlayBlinkClock(&FakeBlinkClock);
  }
  void TearDown() override {
    SetOverlayBlinkClock(nullptr);
    CharacterTest::TearDown();
  }
  void Draw(const TPoint& mouse) {
    // Calls pile up on the canvas, so a second draw would otherwise be checked together with the
    // first.
    canvas.calls.clear();
    DrawWaySystemOverlay(canvas, &scroll, characters, mouse);
  }
  RSceneScroll scroll;
  std::vector<TGCharacter*> characters;
  TRecordingCanvas canvas;
};

TEST_F(WaySystemOverlay, TrianglesBordersMarkersAndPathInSceneCoordinates) {
  BuildRoom(true);
  THCharacter& h = Place({60, 150});
  // Around the hole in the middle: a path through the way points.
  character.SetPoint(CharacterDestination, TPoint(340, 150), kSetNotify);
  const std::vector<TPoint> path = h.GetWaySystem().GetPath();
  ASSERT_FALSE(path.empty());
  characters = {&h};
  scroll.scrollX = 10;
  scroll.scrollY = 20;
  Draw({37, 23});
  ASSERT_FALSE(canvas.calls.empty());
  EXPECT_EQ(canvas.calls.front(), "projection -10,-20");

  // One triangle under the mouse is green; every triangle has three edges.
  const size_t triangles = h.GetWaySystem().GetTriangles().size();
  ASSERT_GT(triangles, 0u);
  EXPECT_EQ(canvas.With("triangle").size(), triangles);
  size_t green = 0;
  for (const std::string& call : canvas.With("triangle")) {
    // Colours are printed with blue first: #0000FF is red and #FF0000 is blue.
    EXPECT_TRUE(call.find("#00FF00 0.1") != std::string::npos || call.find("#0000FF 0.1") != std::string::npos) << call;
    green += call.find("#00FF00 0.1") != std::string::npos;
  }
  EXPECT_EQ(green, 1u);
  // A path of n points gives n + 1 lines, since the character's position and its destination are
  // joined on at the ends. The lines left over must be the triangle edges.
  EXPECT_EQ(canvas.With("line").size() - (path.size() + 1), 3 * triangles);

  // The room's outline and the hole, closed, in green.
  const std::vector<std::string> borders = canvas.With("polygon");
  ASSERT_EQ(borders.size(), 2u);
  EXPECT_EQ(borders[0].substr(borders[0].size() - 9), "#00FF00 1");

  // The character: cyan at its position, yellow at its destination, its y,
  // and the path in blue from the position to the destination.
  const std::vector<std::string> markers = canvas.With("rect");
  ASSERT_EQ(markers.size(), 2u);
  // Markers are centred on their point: 60,150 less 5 each way gives 55,145. The label sits 10
  // right and 10 down of the character.
  EXPECT_EQ(markers[0], "rect 55,145 10x10 #FFFF00 1");
  EXPECT_EQ(markers[1], "rect 335,145 10x10 #00FFFF 1");
  EXPECT_EQ(canvas.With("text"), std::vector<std::string>{"text 70,160 '150'"});
  std::vector<std::string> blue;
  for (const std::string& call : canvas.With("line"))
    if (call.find("#FF0000 1") != std::string::npos) blue.push_back(call);
  ASSERT_EQ(blue.size(), path.size() + 1);
  EXPECT_EQ(blue.front(), "line 60,150 " + Pt(path.front()) + " #FF0000 1");
  EXPECT_EQ(blue.back(), "line " + Pt(path.back()) + " 340,150 #FF0000 1");
}

TEST_F(WaySystemOverlay, TheWalkTargetCrossBlinks) {
  BuildRoom(false);
  THCharacter& h = Place({60, 150});
  characters = {&h};
  // The cross's lines are black and white; the way system's are not.
  auto crossLines = [this] {
    std::vector<std::string> lines;
    for (const std::string& call : canvas.With("line"))
      if (call.find("#000000") != std::string::npos || call.find("#FFFFFF") != std::string::npos)
        lines.push_back(call);
    return lines;
  };
  Draw({0, 0});
  EXPECT_TRUE(crossLines().empty()) << "no walk yet: no cross";

  // Outside the room: the destination is unreachable and marked.
  character.SetPoint(CharacterDestination, TPoint(500, 150), kSetNotify);
  const TPoint t = TGCharacter::GetLastUnreachableDestination();
  ASSERT_NE(t.x, -1);
  // The black lines lie one pixel lower and come first, so the white cross is drawn over them.
  const std::vector<std::string> cross = {
      "line " + Pt({t.x + 6, t.y + 7}) + " " + Pt({t.x - 6, t.y - 5}) + " #000000 1",
      "line " + Pt({t.x - 6, t.y + 7}) + " " + Pt({t.x + 6, t.y - 5}) + " #000000 1",
      "line " + Pt({t.x + 6, t.y + 6}) + " " + Pt({t.x - 6, t.y - 6}) + " #FFFFFF 1",
      "line " + Pt({t.x - 6, t.y + 6}) + " " + Pt({t.x + 6, t.y - 6}) + " #FFFFFF 1",
  };
  // The 0 case must stay first, because its draw starts the stopwatch at 1000. The cross shows for
  // 300 ms and hides for 300: 299 shows, 300 and 599 hide, 600 shows, and 1250 is 50 into its
  // period and shows.
  for (int64_t ms : {0, 299, 300, 599, 600, 1250}) {
    blinkNow = 1000 + ms;  // the stopwatch starts at the first cross
    Draw({0, 0});
    EXPECT_EQ(crossLines(), (ms % 600 < 300 ? cross : std::vector<std::string>{})) << ms;
  }
}

TEST_F(WaySystemOverlay, ASceneWithoutCharactersOnlySetsTheProjection) {
  Draw({0, 0});
  EXPECT_EQ(canvas.calls, std::vector<std::string>{"projection 0,0"});
}

class InteractionAreaOverlay : public ::testing::Test {
 public:
  void SetUp() override {
    TEntityWorld& world = GetEntityWorld();
    entity = world.CreateEntity();
    polygons.Add({{10, 10}, {30, 10}, {10, 30}});
    // The last two numbers are a size, so the rectangle runs from 10 to 50 on both axes.
    world.Emplace<EInteractionArea>(entity, EInteractionArea{&polygons, TRect(10, 10, 40, 40)});
    world.Emplace<EActive>(entity);
    world.Emplace<EParent>(entity, EParent{42, 1, 0});
    RTransform transform;
    transform.matrix.m[6] = 100;  // moved 100 pixels right
    world.Emplace<RTransform>(entity, transform);
  }
  void TearDown() override {
    // The polygons are the test's, not the world's to free.
    GetEntityWorld().Get<EInteractionArea>(entity).polygons = nullptr;
    // The world is shared, so an entity left behind would also be drawn in later tests.
    GetEntityWorld().DestroyEntity(entity);
  }
  TEntity entity = kNoEntity;
  TPolygonList polygons;
  TRecordingCanvas canvas;
};

TEST_F(InteractionAreaOverlay, TheRectangleTurnsYellowUnderTheMouseAndTheParentShowsInsideAPolygon) {
  struct Case {
    TPoint mouse;  // mapped by the area's matrix before it is tested
    const char* rectangle;
    bool parentShown;
  };
  // The matrix adds 100 to x. So -90,0 becomes 10,0, above the rectangle; -55,45 becomes 45,45,
  // beyond the triangle's long side where x + y is 40; and -85,15 becomes 15,15, inside both.
  const Case cases[] = {
      {{-90, 0}, "#0000FF 1", false},   // outside the rectangle
      {{-55, 45}, "#00FFFF 1", false},  // inside the rectangle, outside the triangle
      {{-85, 15}, "#00FFFF 1", true},   // inside both
  };
  for (const Case& c : cases) {
    canvas.calls.clear();
    DrawInteractionAreaOverlay(canvas, c.mouse);
    std::vector<std::string> want = {"polygon 110,10 130,10 110,30 #0000FF 1",
                                     std::string("rect 110,10 40x40 ") + c.rectangle};
    if (c.parentShown) want.push_back("text 10,10 '42'");
    EXPECT_EQ(canvas.calls, want) << Pt(c.mouse);
  }
}

TEST(DebugOverlays, NothingWithoutSwitchesOrWithoutAShownScene) {
  TFakeDevToolsServices services;
  TRecordingCanvas canvas;
  ShowInteractionAreaOverlay = false;
  ShowWaySystemOverlay = false;
  DrawDebugOverlays(services, canvas);
  ShowInteractionAreaOverlay = true;
  ShowWaySystemOverlay = true;
  // The canvas is not cleared between the two draws, so the one check at the end covers both:
  // switches off, then switches on with services that show no scene. The switches are global and
  // are turned off again for later tests.
  DrawDebugOverlays(services, canvas);
  ShowInteractionAreaOverlay = false;
  ShowWaySystemOverlay = false;
  EXPECT_TRUE(canvas.calls.empty());
}

}  // namespace

}  // namespace debug_overlays_test
