// Scrolling of the shown scene: toward a point, after the scroll character,
// at the screen edges, the follow state, centring and the jump to a point.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/support/scene_control_fixture.h"
#include "scene/entities/entity_components.h"

namespace scene_scrolling_test {

using namespace schema::id;

namespace {

// Gives the tests one shown scene with a picture of 2000 x 1000 on a screen of 640 x 480, so the
// scroll can run over 1360 x 520. One hero is both the current and the scroll character. Tests put
// inputs into the game object, the services and the scroll state, then call the scrolling frame by
// frame.
class SceneScrolling : public ::testing::Test {
 protected:
  void SetUp() override {
    world = std::make_unique<apptest::TSceneControlWorld>();
    hall = world->Scene(u"Hall");
    // Edge scrolling has two switches: this property of the scene, and the runtime scrollOnEdges
    // set below. A scroll toward a point turns the runtime one off, and its end copies this
    // property back.
    hall.SetBool(SceneScrollOnEdges, true, kSetSilent);
    hero = world->Character(u"Hero", hall);
    game().SetLink(GameCurrentCharacter, hero, false);
    game().SetLink(GameScrollCharacter, hero, false);
    // Distances in pixels: following starts when the character is within 50 of a screen border,
    // edge scrolling when the cursor is within 20.
    game().SetInt(GameHorizontalScrollDistance, 50, kSetSilent);
    game().SetInt(GameVerticalScrollDistance, 50, kSetSilent);
    game().SetInt(GameCursorHorizontalScrollDistance, 20, kSetSilent);
    game().SetInt(GameCursorVerticalScrollDistance, 20, kSetSilent);
    game().SetBool(GameSmoothScrolling, true, kSetSilent);
    world->control->SetSceneObject(hall);
    // Scroll() goes through the shown scene, so it can be called only after SetSceneObject. The
    // sizes are written by hand because the expected numbers below depend on them.
    RSceneScroll& s = Scroll();
    s.pictureWidth = 2000;
    s.pictureHeight = 1000;
    s.screenWidth = 640;
    s.screenHeight = 480;
    // The area is picture less screen: 2000 - 640 = 1360 and 1000 - 480 = 520. A test that narrows
    // it checks the limit of the area apart from that of the picture.
    s.area = TRect(0, 0, 1360, 520);
    s.scrollOnEdges = 1;
    // A step is milliseconds times this speed, so a frame of 50 ms moves 50 pixels.
    Scrolling().SetEdgeScrollSpeed(1.0f);
    SetView(TPoint(320, 400), TRect(300, 320, 40, 80));
  }
  void TearDown() override {
    // The world goes first, while its entities still have their surroundings; then the current
    // parent, which lives outside the fixture, is cleared so that it does not reach into the next
    // test.
    world.reset();
    GetEntityWorld().SetCurrentParent(kNoEntity);
  }
  TKesObjRef game() { return world->game; }
  TSceneScrolling& Scrolling() { return *world->scrolling; }
  RSceneScroll& Scroll() { return *world->control->GetScene()->GetSceneScroll(); }
  // Replaces the whole list, so the hero has exactly one view whatever a test did before. Both
  // position and frame are in picture coordinates, not relative to the scroll.
  void SetView(const TPoint& position, const TRect& frame) {
    world->services.views = {TCharacterView{hero, TKesObjRef(), position, frame}};
  }
  void At(float x, float y) {
    Scroll().scrollX = x;
    Scroll().scrollY = y;
  }
  // Smooth scrolling and the cursor-at-edge flag as the edge scrolling
  // leaves them, without moving (the mouse in the middle, edges off).
  void Settle(bool smooth) {
    game().SetBool(GameSmoothScrolling, smooth, kSetSilent);
    const uint8_t edges = Scroll().scrollOnEdges;
    Scroll().scrollOnEdges = 0;
    // Zero milliseconds make a step of zero, so only the flags change. The edge switch is saved
    // and put back around the call, since later checks read it.
    Scrolling().UpdateEdgeScrolling(0);
    Scroll().scrollOnEdges = edges;
  }
  // Asks for the scroll without touching the edge switch. A test that needs edge scrolling paused
  // clears the switch itself or calls OnScrollToPointChanged.
  void ScrollTo(const TPoint& target) {
    game().SetPoint(GameScrollToPoint, target, kSetSilent);
    game().SetBool(GameScrollTo, true, kSetSilent);
  }

  std::unique_ptr<apptest::TSceneControlWorld> world;
  TKesObjRef hall, hero;
};

// Checks a single frame of the scroll toward a point. Horizontally the smooth flag decides between
// a gentle start and a whole step; vertically the step is whole either way. A whole step is not
// shortened to the distance left: from 100 toward 106 it lands on 150.
TEST_F(SceneScrolling, TowardAPoint) {
  struct Row {
    const char* what;
    bool smooth;
    int32_t ms;
    float speed;
    float x, y;
    TPoint target;
    float wantX, wantY;
    // moved is the result of UpdateScrolling, done means that GameScrollTo was cleared. The frame
    // that snaps onto the target gives false and true; a frame without a step gives false for
    // both, as the request stays open.
    bool moved, done;
  };
  // Step = ms * speed; 50 here, so a tenth of a step is 5.
  const Row rows[] = {
      {"snaps within a tenth of a step", true, 50, 1, 100, 0, {104, 0}, 104, 0, false, true},
      {"smooth, slow start", true, 50, 1, 100, 0, {106, 0}, 100.015f, 0, true, false},
      {"not smooth: a whole step", false, 50, 1, 100, 0, {106, 0}, 150, 0, true, false},
      {"leftward, not smooth", false, 50, 1, 500, 0, {400, 0}, 450, 0, true, false},
      {"leftward snap", true, 50, 1, 403, 0, {400, 0}, 400, 0, false, true},
      {"down in whole steps, smooth", true, 50, 1, 0, 0, {0, 300}, 0, 50, true, false},
      {"down in whole steps, not smooth", false, 50, 1, 0, 0, {0, 300}, 0, 50, true, false},
      {"down snaps below a tenth", true, 50, 1, 0, 0, {0, 3}, 0, 3, false, true},
      {"up in whole steps", true, 50, 1, 0, 300, {0, 100}, 0, 250, true, false},
      {"horizontal and vertical in one frame", false, 50, 1, 100, 0, {300, 300}, 150, 50, true, false},
      {"a frame of 0 ms stays pending", true, 0, 1, 100, 20, {300, 300}, 100, 20, false, false},
      {"speed 0 stays pending", true, 50, 0, 100, 20, {300, 300}, 100, 20, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Settle(row.smooth);
    Scrolling().SetEdgeScrollSpeed(row.speed);
    At(row.x, row.y);
    // Starts with edge scrolling paused, as during a real scroll, so that the 1 expected at the
    // end shows it was switched back on.
    Scroll().scrollOnEdges = 0;
    ScrollTo(row.target);
    EXPECT_EQ(Scrolling().UpdateScrolling(row.ms), row.moved);
    // With 0 ms or speed 0 the step is zero; a division by it would show here as infinity or
    // not-a-number.
    EXPECT_TRUE(std::isfinite(Scroll().scrollX) && std::isfinite(Scroll().scrollY));
    EXPECT_NEAR(Scroll().scrollX, row.wantX, 1e-4f);
    EXPECT_NEAR(Scroll().scrollY, row.wantY, 1e-4f);
    EXPECT_EQ(game().GetBool(GameScrollTo), !row.done);
    EXPECT_EQ(Scroll().scrollOnEdges, row.done ? 1 : 0) << "edge scrolling returns when the scroll ends";
    // The published position is cut to whole pixels: a scroll of 100.015 is reported as 100.
    EXPECT_EQ(game().GetPoint(GameScrollPosition),
              TPoint(static_cast<int32_t>(row.wantX), static_cast<int32_t>(row.wantY)));
    // Rest again for the next row.
    game().SetBool(GameScrollTo, false, kSetSilent);
    // A new object drops what the old one kept between frames, such as a smooth start already
    // under way, so the order of the rows does not matter.
    world->scrolling = std::make_unique<TSceneScrolling>(world->services, *world->control);
  }
}

// Each row sets up one reason for the scroll to wait and checks that the request survives: the
// position stays at 100 and GameScrollTo stays true, so the scroll can go on once the reason is
// gone.
TEST_F(SceneScrolling, NothingMovesWhenItMustNot) {
  // Gives the scene change in the last row a fade to run, so that the update falls within the
  // transition.
  game().SetInt(GameFadeEffect, 3, kSetSilent);
  game().SetInt(GameFadeDelay, 600, kSetSilent);
  struct Row {
    const char* what;
    std::function<void()> arrange;
  };
  TKesObjRef menu = world->Scene(u"Menu", true);
  TKesObjRef garden = world->Scene(u"Garden");
  const std::vector<Row> rows = {
      {"a menu scene", [&] { world->control->SetSceneObject(menu); }},
      {"a video", [&] { world->services.videoPlaying = true; }},
      {"no scroll character", [&] { game().ClearLink(GameScrollCharacter, false); }},
      {"a scroll character without a runtime object", [&] { world->services.views.clear(); }},
      {"a transition", [&] { world->control->ChangeScene(garden, 1, 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    world->control->SetSceneObject(hall);
    RSceneScroll& s = Scroll();
    s.pictureWidth = 2000;
    s.screenWidth = 640;
    s.area = TRect(0, 0, 1360, 520);
    row.arrange();
    // Fetched anew, because the arrangement may have put another scene in place and s would then
    // belong to the former one. That scene needs the sizes too, or it might stay still merely for
    // lack of room to scroll.
    RSceneScroll* scroll = world->control->GetScene()->GetSceneScroll();
    scroll->pictureWidth = 2000;
    scroll->screenWidth = 640;
    scroll->scrollX = 100;
    ScrollTo(TPoint(400, 0));
    EXPECT_FALSE(Scrolling().UpdateScrolling(50));
    EXPECT_EQ(scroll->scrollX, 100.0f);
    EXPECT_TRUE(game().GetBool(GameScrollTo));
    // Undoes whatever the row arranged, so that the next one is held back by its own reason alone.
    world->control->StopTransition();
    world->services.videoPlaying = false;
    game().SetLink(GameScrollCharacter, hero, false);
    SetView(TPoint(320, 400), TRect(300, 320, 40, 80));
  }
  // Following waits while the cursor rests at an edge.
  world->control->SetSceneObject(hall);
  game().SetBool(GameScrollTo, false, kSetSilent);
  game().SetBool(GameScrollCenterCharacter, true, kSetSilent);
  // The frame ends at the right border of the screen, well within 50 pixels of it, so following
  // would move the scene if the cursor did not hold it back.
  SetView(TPoint(620, 400), TRect(600, 320, 40, 80));
  Scroll().pictureWidth = 2000;
  Scroll().pictureHeight = 1000;
  Scroll().screenWidth = 640;
  Scroll().screenHeight = 480;
  Scroll().area = TRect(0, 0, 1360, 520);
  Scrolling().UpdateScrolling(50);
  EXPECT_EQ(Scroll().scrollX, 0.0f) << "the cursor starts at an edge";
  // The mouse is in the middle, so this clears the cursor-at-edge flag, which is set in a new
  // object until the first edge update. The same call to UpdateScrolling then moves the scene.
  Settle(true);
  Scrolling().UpdateScrolling(50);
  EXPECT_GT(Scroll().scrollX, 0.0f);
}

// Following brings the character to the middle of the screen once it comes near a border. It keeps
// its target between frames, so the rows give several frames in a row.
TEST_F(SceneScrolling, FollowingTheCharacter) {
  game().SetBool(GameScrollCenterCharacter, true, kSetSilent);
  struct Row {
    const char* what;
    bool smooth;
    int32_t ms;
    TRect frame;
    // The expected scrollX after each successive frame, starting from 0.
    std::vector<float> xs;
  };
  // Smooth following toward 300 covers a tenth of the rest each time: 30, then 27 to reach 57,
  // then 24.3 to reach 81.3. Whole steps go 50, 100, 150. In the row with 2000 ms the character at
  // 1970 asks for 1970 - 320 = 1650, which is held to 1360.
  const Row rows[] = {
      {"far from the border: still", true, 50, TRect(300, 200, 40, 80), {0, 0}},
      // Target x = 600 + 20 - 320 = 300; a tenth of what is left each frame.
      {"near the right border, smooth", true, 50, TRect(600, 200, 40, 80), {30, 57, 81.3f}},
      {"near the right border, whole steps", false, 50, TRect(600, 200, 40, 80), {50, 100, 150}},
      {"no step: still", false, 0, TRect(600, 200, 40, 80), {0, 0}},
      // Beyond the picture: the target is held to picture - screen = 1360,
      // then the scroll to the area's right edge.
      {"held to the picture", false, 2000, TRect(1950, 200, 40, 80), {1360, 1360}},
      // Frames at the ends of the range, as a size that is not a number or a
      // huge one gives: the sums do not overflow, the target is held.
      {"a frame far up and to the left", false, 50, TRect(-2147483632, -2147483632, 40, 80), {0, 0}},
      {"a frame far to the right", false, 2000, TRect(2147483600, 200, 40, 80), {1360, 1360}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    world->scrolling = std::make_unique<TSceneScrolling>(world->services, *world->control);
    Scrolling().SetEdgeScrollSpeed(1.0f);
    // Must come after the new object is made: that one starts with the cursor taken to be at an
    // edge, and following would wait.
    Settle(row.smooth);
    At(0, 0);
    // The position is the middle of the frame's lower edge, so the frame 600, 200, 40, 80 stands
    // at 620, 280. The extreme rows are chosen so that these two sums still fit into int32.
    SetView(TPoint(row.frame.x + 20, row.frame.y + 80), row.frame);
    for (float x : row.xs) {
      // Following gives false even when it moves the scene; true is for a scroll toward a point.
      EXPECT_FALSE(Scrolling().UpdateScrolling(row.ms));
      EXPECT_NEAR(Scroll().scrollX, x, 0.01f);
      EXPECT_EQ(Scroll().scrollY, 0.0f);
    }
  }
  // A character far down: the target is clamped to the area's height.
  world->scrolling = std::make_unique<TSceneScrolling>(world->services, *world->control);
  Scrolling().SetEdgeScrollSpeed(1.0f);
  Settle(false);
  At(0, 0);
  // The height of 100 is below the 520 that picture and screen allow, so the area has to be what
  // stops the scroll.
  Scroll().area = TRect(0, 0, 1360, 100);
  SetView(TPoint(320, 990), TRect(300, 900, 40, 90));
  // Two steps of 50 reach the limit; the other three show that the scroll stays there.
  for (int i = 0; i < 5; ++i) Scrolling().UpdateScrolling(50);
  EXPECT_EQ(Scroll().scrollY, 100.0f);
  EXPECT_EQ(game().GetPoint(GameScrollPosition), TPoint(0, 100));
}

// Runs mouse positions through the edge scrolling and checks the scroll after each frame. Without
// smoothing a frame moves a whole step or nothing. With it, motion to the right or down runs on
// after the cursor leaves the edge, while motion to the left or up ends at once.
TEST_F(SceneScrolling, AtTheEdges) {
  struct Step {
    TPoint mouse;
    float x, y;
  };
  struct Row {
    const char* what;
    bool smooth;
    float startX, startY;
    std::vector<Step> steps;
  };
  // The smooth row to the right in numbers: a tenth of the step gives 5. The next frame keeps 90 %
  // of that and adds 5, so it moves 9.5 to 14.5. With the cursor away it moves 8.55 to 23.05, then
  // 7.695 to 30.745.
  const Row rows[] = {
      {"right, not smooth: one step a frame, stops at once", false, 100, 0,
       {{{635, 240}, 150, 0}, {{620, 240}, 200, 0}, {{320, 240}, 200, 0}}},
      {"left, not smooth", false, 100, 0, {{{5, 240}, 50, 0}, {{20, 240}, 0, 0}, {{20, 240}, 0, 0}}},
      {"right, smooth: speeds up, then coasts 10 % slower a frame", true, 0, 0,
       {{{635, 240}, 5, 0}, {{635, 240}, 14.5f, 0}, {{320, 240}, 23.05f, 0}, {{320, 240}, 30.745f, 0}}},
      {"left, smooth: stops at once", true, 100, 0, {{{5, 240}, 95, 0}, {{320, 240}, 95, 0}}},
      {"bottom, smooth: coasts", true, 0, 0, {{{320, 475}, 0, 5}, {{320, 240}, 0, 9.5f}}},
      {"top, smooth: stops at once", true, 0, 100, {{{320, 5}, 0, 95}, {{320, 240}, 0, 95}}},
      {"held to the area", false, 1350, 0, {{{635, 240}, 1360, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Without a new object, the coasting of one row would run on into the next.
    world->scrolling = std::make_unique<TSceneScrolling>(world->services, *world->control);
    Scrolling().SetEdgeScrollSpeed(1.0f);
    game().SetBool(GameSmoothScrolling, row.smooth, kSetSilent);
    At(row.startX, row.startY);
    for (const Step& step : row.steps) {
      world->services.mouse = step.mouse;
      Scrolling().UpdateEdgeScrolling(50);
      EXPECT_NEAR(Scroll().scrollX, step.x, 0.001f) << step.mouse.x << "," << step.mouse.y;
      EXPECT_NEAR(Scroll().scrollY, step.y, 0.001f) << step.mouse.x << "," << step.mouse.y;
    }
  }
  // The edge zone: dh < mx < W - dh and dv < my < H - dv is inside.
  struct Zone {
    TPoint mouse;
    bool atEdge;
  };
  // With a distance of 20 the border itself belongs to the edge: 20 and 620 count, 21 and 619 do
  // not. Vertically 460 counts and 459 does not.
  for (const Zone& zone : {Zone{{320, 240}, false}, Zone{{20, 240}, true}, Zone{{21, 240}, false},
                           Zone{{619, 240}, false}, Zone{{620, 240}, true}, Zone{{320, 20}, true},
                           Zone{{320, 460}, true}, Zone{{320, 459}, false}}) {
    world->services.mouse = zone.mouse;
    // Far from the limits of the area, so an unwanted step would show instead of being clamped
    // away.
    At(500, 200);
    Scrolling().UpdateEdgeScrolling(0);
    EXPECT_EQ(Scrolling().IsCursorAtEdge(), zone.atEdge) << zone.mouse.x << "," << zone.mouse.y;
    EXPECT_EQ(Scroll().scrollX, 500.0f) << "no step at 0 ms";
  }
  // A requested quit leaves everything as it is.
  world->services.quitRequested = true;
  // This mouse position would both move the scene and set the flag; neither happens, so the quit
  // is looked at before the flag is worked out.
  world->services.mouse = TPoint(635, 240);
  Scrolling().UpdateEdgeScrolling(50);
  EXPECT_EQ(Scroll().scrollX, 500.0f);
  EXPECT_FALSE(Scrolling().IsCursorAtEdge()) << "unchanged since the last zone";
  // Speed 0 moves nothing either.
  world->services.quitRequested = false;
  Scrolling().SetEdgeScrollSpeed(0);
  Scrolling().UpdateEdgeScrolling(50);
  EXPECT_EQ(Scroll().scrollX, 500.0f);
}

// Plays the two updates together, as over a run of frames, with the mouse resting at the right
// edge throughout. The edge scrolling must not add to the scroll toward the point, and must take
// over again when that ends.
TEST_F(SceneScrolling, ScrollToPointPausesEdgeScrolling) {
  game().SetBool(GameSmoothScrolling, false, kSetSilent);
  At(100, 0);
  world->services.mouse = TPoint(635, 240);
  // Turns the runtime edge switch off. It is called by hand because ScrollTo sets the values
  // silently.
  Scrolling().OnScrollToPointChanged();
  ScrollTo(TPoint(300, 0));
  Scrolling().UpdateEdgeScrolling(50);
  EXPECT_EQ(Scroll().scrollX, 100.0f) << "edge scrolling is off";
  int frames = 0;
  // Four steps of 50 lead from 100 to 300. The limit of 20 frames only keeps a scroll that never
  // ends from hanging the test.
  while (game().GetBool(GameScrollTo) && frames < 20) {
    Scrolling().UpdateScrolling(50);
    Scrolling().UpdateEdgeScrolling(50);
    ++frames;
  }
  EXPECT_EQ(Scroll().scrollOnEdges, 1) << "back from SceneScrollOnEdges";
  EXPECT_LT(frames, 20);
  // Read rather than taken to be 300: in the pass that ends the scroll, the edge update runs with
  // its switch back on and can already have added 50.
  const float reached = Scroll().scrollX;
  Scrolling().UpdateEdgeScrolling(50);
  EXPECT_EQ(Scroll().scrollX, reached + 50) << "edge scrolling moves again";
  // A scene without edge scrolling stays without it.
  hall.SetBool(SceneScrollOnEdges, false, kSetSilent);
  Scrolling().OnScrollToPointChanged();
  ScrollTo(TPoint(0, 0));
  for (int i = 0; i < 40 && game().GetBool(GameScrollTo); ++i) Scrolling().UpdateScrolling(50);
  EXPECT_FALSE(game().GetBool(GameScrollTo));
  EXPECT_EQ(Scroll().scrollOnEdges, 0);
}

// SetFollowState turns the character's nearness to a border into directions: 1 left, 2 right, 3
// up, 4 down. A direction without a reason is left alone, not reset, which the start value -7
// makes visible.
TEST_F(SceneScrolling, FollowStateDirections) {
  game().SetBool(GameScrollCenterCharacter, true, kSetSilent);
  struct Row {
    float x, y;
    TRect frame;
    int32_t horizontal, vertical;
    TPoint target;
  };
  // The frame is compared relative to the scroll. At scroll 100 a frame starting at 120 gives 120
  // - 50 - 100 = -30, below 0, so 1. With the frame at y 400, its last row 479 plus 50 is over
  // 480, so 4.
  const Row rows[] = {
      // Right edge 639 + 50 - 0 > 640: 2; top 200 - 50 - 0 >= 0 and bottom inside: vertical unchanged.
      {0, 0, TRect(600, 200, 40, 80), 2, -7, {0, 0}},
      {100, 0, TRect(120, 200, 40, 80), 1, -7, {100, 0}},
      {0, 100, TRect(300, 120, 40, 80), -7, 3, {0, 100}},
      {0, 0, TRect(300, 400, 40, 80), -7, 4, {0, 0}},
      // At the picture's far corner nothing is left to scroll right or down.
      {1360, 520, TRect(1990, 990, 40, 80), -7, -7, {1360, 520}},
      // The target is held to the picture less the screen.
      {1500, 600, TRect(1480, 620, 40, 80), 1, 3, {1360, 520}},
      // An empty frame counts as a point at the position.
      {0, 0, TRect(0, 0, 0, 0), -7, -7, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.frame.x) + "," + std::to_string(row.frame.y));
    game().SetInt(GameScrollDirectionHorizontal, -7, kSetSilent);
    game().SetInt(GameScrollDirectionVertical, -7, kSetSilent);
    At(row.x, row.y);
    SetView(TPoint(320, 300), row.frame);
    Scrolling().SetFollowState(hero);
    EXPECT_EQ(game().GetInt(GameScrollDirectionHorizontal), row.horizontal);
    EXPECT_EQ(game().GetInt(GameScrollDirectionVertical), row.vertical);
    // The target recorded here is where the scene stands now, held to 1360, 520. It is not the
    // place it is heading for: the first row has direction 2 and still the target 0, 0.
    EXPECT_EQ(Scrolling().GetFollowTarget(), row.target);
  }
  // Only for the scroll character, standing on the shown scene, with
  // following on, outside menus.
  TKesObjRef other = world->Character(u"Other", hall);
  TKesObjRef garden = world->Scene(u"Garden");
  // The frame at 600 would give direction 2, as in the first row above, so a -7 that stays shows
  // that the one broken condition stopped the call.
  auto unchanged = [&](const char* what) {
    game().SetInt(GameScrollDirectionHorizontal, -7, kSetSilent);
    At(0, 0);
    SetView(TPoint(620, 300), TRect(600, 200, 40, 80));
    Scrolling().SetFollowState(hero);
    EXPECT_EQ(game().GetInt(GameScrollDirectionHorizontal), -7) << what;
  };
  game().SetLink(GameScrollCharacter, other, false);
  unchanged("another character scrolls");
  game().SetLink(GameScrollCharacter, hero, false);
  hero.SetLink(CharacterScene, garden, false);
  unchanged("on another scene");
  // Each condition is mended before the next is broken, so that a single one is at fault each
  // time.
  hero.SetLink(CharacterScene, hall, false);
  game().SetBool(GameScrollCenterCharacter, false, kSetSilent);
  unchanged("following off");
}

// Centring jumps there in one call: position less half the screen, so 800 - 320 = 480 and 600 -
// 240 = 360. Both directions are cleared, as nothing is left to follow.
TEST_F(SceneScrolling, CenterOnCharacter) {
  struct Row {
    TPoint position;
    TRect frame;
    float x, y;
  };
  // With a frame from 400 and 100 high the middle is 450, and 450 - 240 = 210. A frame of height 0
  // has no middle to use, so the position counts again.
  const Row rows[] = {
      {{800, 600}, TRect(0, 0, 0, 0), 480, 360},
      // With a frame the frame's middle counts vertically.
      {{800, 600}, TRect(780, 400, 40, 100), 480, 210},
      {{800, 600}, TRect(780, 400, 40, 0), 480, 360},
      // Held to the scrollable area.
      {{100, 100}, TRect(0, 0, 0, 0), 0, 0},
      {{1990, 990}, TRect(0, 0, 0, 0), 1360, 520},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.position.x) + "," + std::to_string(row.position.y));
    game().SetInt(GameScrollDirectionHorizontal, 2, kSetSilent);
    game().SetInt(GameScrollDirectionVertical, 4, kSetSilent);
    // Neither a result nor a limit of any row, so a scroll left untouched cannot pass for a
    // centred one.
    At(7, 7);
    SetView(row.position, row.frame);
    Scrolling().CenterOnCharacter();
    EXPECT_EQ(Scroll().scrollX, row.x);
    EXPECT_EQ(Scroll().scrollY, row.y);
    EXPECT_EQ(game().GetInt(GameScrollDirectionHorizontal), 0);
    EXPECT_EQ(game().GetInt(GameScrollDirectionVertical), 0);
    EXPECT_EQ(game().GetPoint(GameScrollPosition), TPoint(static_cast<int32_t>(row.x), static_cast<int32_t>(row.y)));
  }
  // No position, or on another scene: the scroll stays, the directions reset.
  for (bool elsewhere : {false, true}) {
    At(7, 7);
    game().SetInt(GameScrollDirectionHorizontal, 2, kSetSilent);
    // The position -1, -1 stands for none. In the second pass the position is good and the scene
    // is the wrong one, so the two reasons are checked apart.
    SetView(elsewhere ? TPoint(800, 600) : TPoint(-1, -1), TRect(0, 0, 0, 0));
    TKesObjRef garden = world->Scene(u"Garden");
    hero.SetLink(CharacterScene, elsewhere ? garden : hall, false);
    Scrolling().CenterOnCharacter();
    EXPECT_EQ(Scroll().scrollX, 7.0f);
    EXPECT_EQ(game().GetInt(GameScrollDirectionHorizontal), 0);
    hero.SetLink(CharacterScene, hall, false);
  }
}

// ScrollToPoint jumps to the requested point in a single call, held to the area, and closes the
// request just as the gradual scroll does at its end.
TEST_F(SceneScrolling, ScrollToPointClamps) {
  struct Row {
    TPoint point;
    TRect area;
    float x, y;
  };
  // An area is a corner and a size: 40, 20, 100, 100 allows x from 40 to 140 and y from 20 to 120.
  // So 10, 10 is raised to the corner and 400, 400 is lowered to 140, 120.
  const Row rows[] = {
      {{100, 50}, TRect(0, 0, 1360, 520), 100, 50},
      {{-30, -5}, TRect(0, 0, 1360, 520), 0, 0},
      {{5000, 5000}, TRect(0, 0, 1360, 520), 1360, 520},
      {{10, 10}, TRect(40, 20, 100, 100), 40, 20},
      {{400, 400}, TRect(40, 20, 100, 100), 140, 120},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.point.x) + "," + std::to_string(row.point.y));
    Scroll().area = row.area;
    Scroll().scrollOnEdges = 0;
    // Following must be off here, or the centring after the jump would replace the clamped point.
    game().SetBool(GameScrollCenterCharacter, false, kSetSilent);
    ScrollTo(row.point);
    Scrolling().ScrollToPoint();
    EXPECT_EQ(Scroll().scrollX, row.x);
    EXPECT_EQ(Scroll().scrollY, row.y);
    EXPECT_EQ(game().GetPoint(GameScrollPosition), TPoint(static_cast<int32_t>(row.x), static_cast<int32_t>(row.y)));
    EXPECT_FALSE(game().GetBool(GameScrollTo));
    EXPECT_EQ(Scroll().scrollOnEdges, 1) << "the scroll toward the point ended here";
  }
  // With following on, the character is centred afterwards.
  Scroll().area = TRect(0, 0, 1360, 520);
  // The jump to 10, 10 is overruled by the centring, which gives 480, 360 for a character at 800,
  // 600.
  game().SetBool(GameScrollCenterCharacter, true, kSetSilent);
  SetView(TPoint(800, 600), TRect(0, 0, 0, 0));
  ScrollTo(TPoint(10, 10));
  Scrolling().ScrollToPoint();
  EXPECT_EQ(Scroll().scrollX, 480.0f);
  EXPECT_EQ(Scroll().scrollY, 360.0f);
}

}  // namespace

}  // namespace scene_scrolling_test
