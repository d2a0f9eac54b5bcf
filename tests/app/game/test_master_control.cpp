// The master control's frame: the order of Tick's layers, the post-shader
// splits of GameShaderExclude, the action text, the overlay, videos, the
// signals, interfaces, draw functions and the screen shake.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "app/shell/player_state.h"
#include "app/support/game_control_fixture.h"
#include "audio/movie/graphics_movie_output.h"
#include "audio/movie/support/movie_fixtures.h"
#include "support/temp_tree.h"
#include "render/script_render_state.h"
#include "scene/interfaces/text_scroll_pane.h"

#include <SDL.h>

namespace apptest {
namespace master_control_test {
namespace {

// The marks of one frame with the device's frame calls among them.
std::vector<std::string> FrameOutline(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    if (c[0] == '@' || c == "BeginFrame" || c == "Present" || c == "BindBackBuffer") out.push_back(c);
  }
  return out;
}

TEST_F(GameControlTest, TickDrawsTheLayersInOrderAndPresentsOnce) {
  control->AddDrawFunc("mark('lua -1')", -1);
  control->AddDrawFunc("mark('lua 0')", 0);
  control->AddDrawFunc("mark('lua 1')", 1);
  TKesObjRef ui = Make(table::Interfaces, Game(), GameInterfaces, u"Bar");
  control->LoadInterfacesCreateInterfaces();
  Game().SetInt(GameDrawActionText, 0, kSetSilent);
  Game().SetInt(GameOverlayVisibility, 50, kSetSilent);
  Reset();
  control->Tick(true);
  const std::vector<std::string> expected = {
      "BeginFrame",  "@lua -1", "@scene",  "@lua 0",        "@interface Bar", "@texts",       "@dialog",
      "@lua 1",      "@cursor", "@debug overlay", "BindBackBuffer", "@debug tools", "Present"};
  EXPECT_EQ(FrameOutline(Calls()), expected);
  // The overlay is one fill between the cursor and the debug overlay.
  const int cursor = Find("@cursor"), overlay = Find("@debug overlay");
  bool filled = false;
  for (int i = cursor; i < overlay; ++i) filled = filled || Calls()[static_cast<size_t>(i)].rfind("DrawIndexedTriangles", 0) == 0;
  EXPECT_TRUE(filled);
}

TEST_F(GameControlTest, NoOverlayWithoutVisibility) {
  Game().SetInt(GameOverlayVisibility, 0, kSetSilent);
  Reset();
  control->Tick(true);
  const int cursor = Find("@cursor"), overlay = Find("@debug overlay");
  for (int i = cursor; i < overlay; ++i)
    EXPECT_NE(Calls()[static_cast<size_t>(i)].rfind("Draw", 0), 0u) << Calls()[static_cast<size_t>(i)];
}

// With a script render pass of its own blend (One, One), composing through
// the post shaders shows as that blend; the plain end of a frame does not.
TEST_F(GameControlTest, ShaderExcludeSplitsTheFrameBeforeTheLayersLeftOutside) {
  const std::string composed = "SetBlendFunc 2 2 0 0";
  struct Case {
    int32_t exclude;
    const char* firstOutside;  // the first mark drawn after the post shaders ran
  };
  const Case cases[] = {{1, "@interface Bar"}, {2, "@texts"}, {3, "@cursor"}};
  TKesObjRef ui = Make(table::Interfaces, Game(), GameInterfaces, u"Bar");
  control->LoadInterfacesCreateInterfaces();
  TRenderPass pass;
  pass.comp_src = 2;
  pass.comp_dst = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exclude);
    renderPassLists = {{pass}};
    Game().SetInt(GameShaderExclude, c.exclude, kSetSilent);
    Reset();
    control->Tick(true);
    const int split = Find(composed);
    ASSERT_GE(split, 0);
    EXPECT_EQ(CountCalls(composed), 1);  // the end of the frame does not compose again
    EXPECT_LT(split, Find(c.firstOutside));
    // The layers before it went through them.
    EXPECT_LT(Find("@scene"), split);
    EXPECT_EQ(CountCalls("BeginFrame"), 1);
    EXPECT_EQ(CountCalls("Present"), 1);
  }
  // 0: the whole frame is composed once, at its end, after the debug tools'
  // overlay.
  renderPassLists = {{pass}};
  Game().SetInt(GameShaderExclude, 0, kSetSilent);
  Reset();
  control->Tick(true);
  EXPECT_EQ(CountCalls(composed), 1);
  EXPECT_GT(Find(composed), Find("@debug overlay"));
}

TEST_F(GameControlTest, SignalDrawFrameDrawsWithoutBeginOrPresentAndClearsSkip) {
  control->SetSkipUpdate();
  Reset();
  TSignalRecord record;
  record.code = kSignalDrawFrame;
  TSignalAnswer answer;
  answer.code = 77;
  control->Receive(record, answer);
  EXPECT_EQ(answer.code, 0u);
  EXPECT_FALSE(control->IsSkipUpdate());
  EXPECT_EQ(CountCalls("BeginFrame"), 0);
  EXPECT_EQ(CountCalls("Present"), 0);
  EXPECT_EQ(CountCalls("BindBackBuffer"), 0);
  EXPECT_GE(Find("@scene"), 0);
  EXPECT_GE(Find("@debug tools"), 0);
}

TEST_F(GameControlTest, SignalsRunUpdateDrawInterfacesAndPaintTheLoadingScreen) {
  TKesObjRef ui = Make(table::Interfaces, Game(), GameInterfaces, u"Bar");
  control->LoadInterfacesCreateInterfaces();
  TSignalAnswer answer;
  TSignalRecord record;
  record.code = kSignalDrawInterfaces;
  Reset();
  control->Receive(record, answer);
  EXPECT_EQ(Marks(), std::vector<std::string>{"interface Bar"});

  record.code = kSignalRunUpdate;
  Reset();
  control->Receive(record, answer);
  EXPECT_GE(Find("@cursor state"), 0);

  // Loading progress with totals of 12 and of 0 (which shows nothing and
  // divides by nothing): without a repaint interval a frame is begun, painted
  // and presented each time.
  control->GetLoadingControl()->SetRepaintInterval(0);
  for (int32_t total : {12, 0, -3}) {
    record = TSignalRecord();
    record.code = kLoadingSignal;
    record.a = 5;
    record.b = total;
    Reset();
    control->Receive(record, answer);
    EXPECT_EQ(answer.code, 0u);
    EXPECT_EQ(CountCalls("BeginFrame"), 1);
    EXPECT_EQ(CountCalls("Present"), 1);
    EXPECT_GE(control->GetLoadingControl()->GetClip().width, 0);
  }
  record.code = 12345;
  answer.code = 9;
  control->Receive(record, answer);
  EXPECT_EQ(answer.code, 0u);
}

TEST_F(GameControlTest, LoadingProgressWithinTheRepaintIntervalIsKeptButNotPresented) {
  // An interval no test outlasts: only the first step and the first full
  // one are presented; full progress again (13 of 12 is held to 12), also
  // after a lesser step that was not presented, is on the screen already.
  control->GetLoadingControl()->SetRepaintInterval(3600 * 1000);
  struct Step {
    int32_t done, total;
    int presents;
  };
  const Step steps[] = {{0, 12, 1}, {3, 12, 0}, {6, 12, 0}, {0, 0, 0}, {12, 12, 1}, {13, 12, 0}, {11, 12, 0}, {12, 12, 0}};
  TSignalAnswer answer;
  for (const Step& step : steps) {
    TSignalRecord record;
    record.code = kLoadingSignal;
    record.a = step.done;
    record.b = step.total;
    Reset();
    control->Receive(record, answer);
    SCOPED_TRACE(testing::Message() << step.done << " of " << step.total);
    EXPECT_EQ(CountCalls("BeginFrame"), step.presents);
    EXPECT_EQ(CountCalls("Present"), step.presents);
  }
}

TEST_F(GameControlTest, ATransitionEndsTheFrameInPlaceOfEndFrame) {
  control->transition = true;
  Reset();
  control->Tick(true);
  EXPECT_EQ(CountCalls("BindBackBuffer"), 0);
  EXPECT_GE(Find("@transition"), 0);
  EXPECT_EQ(CountCalls("Present"), 1);
}

TEST_F(GameControlTest, WhileAVideoPlaysNothingIsDrawnAndTheFrameAfterOnlyEndsIt) {
  // The movie is not open: the video has ended. The first frame clears the
  // video state and draws nothing; the next draws.
  control->SetVideoPlaying(true, 1);
  Reset();
  control->Tick(true);
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(control->IsVideoPlaying());
  EXPECT_EQ(sound->calls, std::vector<std::string>{"resume all"});  // kind 1 paused the sounds
  control->Tick(true);
  EXPECT_EQ(CountCalls("Present"), 1);
  // CheckVideoFinished says the same.
  control->SetVideoPlaying(true, 3);
  sound->calls.clear();
  EXPECT_FALSE(control->CheckVideoFinished());
  EXPECT_FALSE(control->IsVideoPlaying());
  EXPECT_TRUE(sound->calls.empty());  // kind 3 stopped them: nothing to resume
}

TEST_F(GameControlTest, AVideoPausesOrStopsTheSoundsAndHidesTheFramesUntilItEnds) {
  movietest::TRecordingMovieOutput output;
  SetMovieOutput(&output);
  TempTree tree;
  TKesObjRef ui = Make(table::Interfaces, Game(), GameInterfaces, u"Bar");
  control->LoadInterfacesCreateInterfaces();
  const struct {
    int32_t kind;
    const char* before;
    std::vector<std::string> after;
  } cases[] = {{1, "pause all", {"resume all"}}, {3, "stop all", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    sound->calls.clear();
    Reset();
    // A file that cannot be read opens and ends at the movie's next refresh.
    EXPECT_TRUE(control->PlayVideo(W(tree.At("missing.webm")), true, c.kind));
    EXPECT_TRUE(control->IsVideoPlaying());
    EXPECT_EQ(sound->calls, std::vector<std::string>{c.before});
    // The still picture behind the video: the scene and the interfaces.
    EXPECT_EQ(Marks(), (std::vector<std::string>{"scene", "interface Bar"}));
    Reset();
    sound->calls.clear();
    // Each frame refreshes the movie in place of the game's drawing; its
    // reader finds no file, and the frame that sees the end only ends the
    // video state, without anyone else refreshing the movie.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int32_t frames = 0;
    while (control->IsVideoPlaying() && std::chrono::steady_clock::now() < until) {
      control->Tick(true);
      ++frames;
    }
    EXPECT_FALSE(control->IsVideoPlaying()) << "the video state did not end within 5 s";
    EXPECT_GE(frames, 1);
    EXPECT_EQ(control->GetMovie().State, nullptr);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(sound->calls, c.after);
    control->Tick(true);
    EXPECT_EQ(CountCalls("Present"), 1);
  }
  SetMovieOutput(nullptr);
}

TEST_F(GameControlTest, PlayVideoDisabledOrWithoutPathChangesNothing) {
  control->SetVideosEnabled(false);
  Reset();
  EXPECT_FALSE(control->PlayVideo(TString(u"videos/intro.ogv"), true, 1));
  EXPECT_FALSE(control->IsVideoPlaying());
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(sound->calls.empty());
  control->SetVideosEnabled(true);
  EXPECT_FALSE(control->PlayVideo(TString(), true, 1));
  EXPECT_FALSE(control->IsVideoPlaying());
  EXPECT_TRUE(Calls().empty());
}

TEST_F(GameControlTest, MovieEventsReachTheScriptFunctionWithPositionsOrCodes) {
  RunLuaScript("function movieEvent(name, a, b) mark(name .. ' ' .. tostring(a) .. ' ' .. tostring(b)) end",
               "setup");
  PlayerState.WindowSize = {1280, 720};
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.x = 30;
  e.button.y = 40;
  Reset();
  control->HandleMovieEvent(e);
  e.type = SDL_MOUSEBUTTONUP;
  control->HandleMovieEvent(e);
  // A finger's fractions of the window become window pixels.
  e = SDL_Event{};
  e.type = SDL_FINGERDOWN;
  e.tfinger.x = 0.5f;
  e.tfinger.y = 0.25f;
  control->HandleMovieEvent(e);
  e.type = SDL_FINGERUP;
  e.tfinger.x = 1.0f;
  e.tfinger.y = 0.0f;
  control->HandleMovieEvent(e);
  e = SDL_Event{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.button = 3;
  e.cbutton.which = 5;
  control->HandleMovieEvent(e);
  e.type = SDL_CONTROLLERBUTTONUP;
  control->HandleMovieEvent(e);
  const std::vector<std::string> expected = {"mouseDown 30 40",       "mouseUp 30 40",
                                             "touchDown 640 180",     "touchUp 1280 0",
                                             "controllerDown 1000004 5", "controllerUp 1000004 5"};
  EXPECT_EQ(Marks(), expected);
  // Without the function nothing is called, and nothing fails.
  RunLuaScript("movieEvent = nil", "reset");
  Reset();
  control->HandleMovieEvent(e);
  EXPECT_TRUE(Marks().empty());
  // Not while no video plays: RouteVideoEvent leaves the event alone.
  EXPECT_FALSE(control->RouteVideoEvent(e));
}

TEST_F(GameControlTest, LoadingSettingsAreKeptAndTheScreenTakesTheResolution) {
  TLoadingSettings settings;
  settings.cover = true;
  settings.music = TString(u"music/loading.ogg");
  settings.statusPosition = {12, 34};
  settings.screenSize = {1, 1};
  control->SetLoadingSettings(settings);
  EXPECT_TRUE(control->GetLoadingSettings().cover);
  EXPECT_EQ(control->GetLoadingSettings().statusPosition.y, 34);
  EXPECT_EQ(control->GetLoadingSettings().screenSize.x, 0);  // the resolution comes at the start
  control->SetResolution({640, 480});
  control->StartLoadingScreen();
  EXPECT_EQ(control->GetLoadingSettings().screenSize.x, 640);
  EXPECT_EQ(control->GetLoadingSettings().screenSize.y, 480);
  EXPECT_TRUE(control->GetLoadingControl()->GetCoverFlag());
  ASSERT_FALSE(sound->calls.empty());  // the loading music plays through the sound interface
  EXPECT_NE(sound->calls.front().find("loading.ogg"), std::string::npos) << sound->calls.front();
}

TEST(ActionText, PlacementKeepsTheTextInsideTheResolution) {
  struct Case {
    int32_t mode;
    TPoint anchor;
    TRect rect;
    TPoint size;
    TPoint expected;
  };
  const TPoint resolution{640, 480};
  const Case cases[] = {
      {1, {100, 100}, {}, {80, 20}, {100, 100}},      // fits
      {1, {600, 100}, {}, {80, 20}, {560, 100}},      // ends at the right edge
      {1, {100, 470}, {}, {80, 20}, {100, 460}},      // moved up
      {1, {630, 475}, {}, {80, 20}, {560, 460}},      // both
      {1, {560, 460}, {}, {80, 20}, {560, 460}},      // exactly at the corner
      {1, {10, 10}, {}, {700, 20}, {-60, 10}},        // wider than the screen: its right edge at the width
      {2, {600, 470}, {100, 400, 200, 30}, {81, 20}, {160, 400}},  // centred on the rect: 100 + 100 - 40
      {2, {0, 0}, {-50, 5, 9, 0}, {4, 0}, {-48, 5}},  // arithmetic shifts
  };
  for (const Case& c : cases) {
    const TPoint p = PlaceActionText(c.mode, c.anchor, c.rect, c.size, resolution);
    EXPECT_EQ(p.x, c.expected.x) << c.mode << " " << c.anchor.x << "," << c.anchor.y;
    EXPECT_EQ(p.y, c.expected.y) << c.mode << " " << c.anchor.x << "," << c.anchor.y;
  }
}

TEST_F(GameControlTest, TheActionTextIsDrawnAboveTheCursorAtItsPlace) {
  control->SetResolution({640, 480});
  Game().SetInt(GameDrawActionText, 1, kSetSilent);
  control->cursorShown = true;
  control->anchor = {620, 100};
  control->textSize = {50, 12};
  Reset();
  control->Tick(true);
  const std::vector<std::string> marks = Marks();
  const std::vector<std::string> expected = {"scene", "texts", "dialog", "cursor now", "action text 590,100",
                                             "cursor drawn before", "debug overlay", "debug tools"};
  EXPECT_EQ(marks, expected);
  // A shadowed, bordered font reaches past its letters' advances: at the
  // bottom right corner the text moves in by the shadow and the border too.
  TKesObjRef font = Make(table::Fonts, Game(), -1, u"Label");
  font.SetBool(FontShadow, true, kSetSilent);
  font.SetPoint(FontShadowOffset, TPoint(2, 3), kSetSilent);
  font.SetBool(FontBorder, true, kSetSilent);
  font.SetFloat(FontBorderSize, 1.5f, kSetSilent);
  Game().SetLink(GameActionTextFont, font, false);
  control->anchor = {620, 470};
  Reset();
  control->Tick(true);
  EXPECT_GE(Find("@action text 586,463"), 0) << "640 - (50 + 2 + 2), 480 - (12 + 3 + 2)";
  Game().ClearLink(GameActionTextFont, false);

  // Without a shown cursor, or with a text or a dialog drawn, there is no
  // action text and the cursor is drawn at its own place.
  const struct {
    bool cursor, texts, dialog;
  } none[] = {{false, false, false}, {true, true, false}, {true, false, true}};
  for (const auto& n : none) {
    control->cursorShown = n.cursor;
    control->textsDrawn = n.texts;
    control->dialogDrawn = n.dialog;
    Reset();
    control->Tick(true);
    EXPECT_LT(Find("@cursor now"), 0);
    EXPECT_GE(Find("@cursor"), 0);
  }
}

TEST_F(GameControlTest, InterfacesFollowShowAlwaysHidingAndMenus) {
  TKesObjRef always = Make(table::Interfaces, Game(), GameInterfaces, u"Always");
  TKesObjRef normal = Make(table::Interfaces, Game(), GameInterfaces, u"Normal");
  always.SetBool(InterfaceShowAlways, true, kSetSilent);
  TKesObjRef menu = Make(table::Scenes, Game(), GameSceneLinks, u"Menu");
  menu.SetBool(SceneIsMenu, true, kSetSilent);
  TKesObjRef room = Make(table::Scenes, Game(), GameSceneLinks, u"Room");
  control->LoadInterfacesCreateInterfaces();
  struct Case {
    TKesObjRef scene;
    bool autoHide, hide, video;
    std::vector<std::string> drawn;
  };
  const std::vector<std::string> both = {"interface Always", "interface Normal"};
  const std::vector<std::string> onlyAlways = {"interface Always"};
  const Case cases[] = {
      {room, true, false, false, both},     {menu, true, false, false, {}},
      {menu, false, false, false, both},    {menu, true, false, true, onlyAlways},  // a video lifts the menu rule
      {room, false, true, false, onlyAlways}, {room, false, false, true, onlyAlways},
      {TKesObjRef(), true, false, false, both},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    if (c.scene.IsNull())
      Game().ClearLink(GameCurrentScene, false);
    else
      Game().SetLink(GameCurrentScene, c.scene, false);
    Game().SetBool(GameAutoHideInterfacesInMenu, c.autoHide, kSetSilent);
    Game().SetBool(GameHideInterfaces, c.hide, kSetSilent);
    control->SetVideoPlaying(c.video, 1);
    Reset();
    control->DrawInterfaces();
    EXPECT_EQ(Marks(), c.drawn);
  }
  control->SetVideoPlaying(false, 1);
}

TEST_F(GameControlTest, DrawFunctionsKeepOneEntryPerLayerAndIgnoreOtherLayers) {
  control->AddDrawFunc("mark('a')", 0);
  control->AddDrawFunc("mark('a')", 0);
  control->AddDrawFunc("mark('a')", 1);
  control->AddDrawFunc("mark('b')", 2);
  control->AddDrawFunc("mark('b')", -2);
  EXPECT_EQ(control->GetDrawFuncs(0).size(), 1u);
  EXPECT_EQ(control->GetDrawFuncs(1).size(), 1u);
  EXPECT_TRUE(control->GetDrawFuncs(-1).empty());
  EXPECT_TRUE(control->GetDrawFuncs(2).empty());
  // A draw function that removes itself while its layer runs.
  control->AddDrawFunc("removeMe()", -1);
  RunLuaScript("function removeMe() mark('removing') end", "setup");
  Reset();
  control->Tick(true);
  std::vector<std::string> marks = Marks();
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "a"), 2);
  control->RemoveDrawFunc("mark('a')");
  EXPECT_TRUE(control->GetDrawFuncs(0).empty());
  EXPECT_TRUE(control->GetDrawFuncs(1).empty());
  Reset();
  control->Tick(true);
  marks = Marks();
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "a"), 0);
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "removing"), 1);
}

TEST_F(GameControlTest, FreeStandingTextPanesAreDrawnAfterTheInterfaces) {
  Game().SetInt(GameDrawActionText, 0, kSetSilent);
  TextScrollPane pane;
  pane.rect = TRect(10, 20, 100, 50);
  pane.Show();
  // A pane with a button is drawn with its button's entity, not here.
  TextScrollPane buttoned;
  buttoned.button = Make(table::Buttons, Game(), -1, u"Journal");
  buttoned.rect = TRect(0, 0, 30, 30);
  ShownTextScrollPanes().push_back(&buttoned);
  Reset();
  control->Tick(true);
  const int interfaces = Find("@texts");
  int scissors = 0, before = 0;
  for (int i = 0; i < static_cast<int>(Calls().size()); ++i) {
    if (Calls()[static_cast<size_t>(i)].rfind("EnableScissor", 0) != 0) continue;
    ++scissors;
    before += i < interfaces;
  }
  EXPECT_EQ(scissors, 1);
  EXPECT_EQ(before, 1);
  std::vector<TextScrollPane*>& shown = ShownTextScrollPanes();
  shown.erase(std::remove(shown.begin(), shown.end(), &buttoned), shown.end());
  buttoned.button = TKesObjRef();
}

TEST(Shake, AStrengthOfZeroOrLessGivesNoOffset) {
  for (int32_t strength : {0, -1, -1000}) EXPECT_EQ(ShakeOffset(strength), 0) << strength;
  std::srand(5);
  for (int i = 0; i < 2000; ++i) {
    const int32_t v = ShakeOffset(3);
    EXPECT_GE(v, -3);
    EXPECT_LE(v, 2);
  }
  // No overflow at the largest strength.
  for (int i = 0; i < 100; ++i) {
    const int64_t v = ShakeOffset(INT32_MAX);
    EXPECT_GE(v, -static_cast<int64_t>(INT32_MAX));
    EXPECT_LT(v, static_cast<int64_t>(INT32_MAX));
  }
}

TEST_F(GameControlTest, ShakeIntervalsAndOffsets) {
  control->StartShake(0, 0);
  EXPECT_TRUE(control->IsShaking());
  EXPECT_EQ(control->GetShakeInterval(), 1);
  EXPECT_EQ(control->GetShakeOffset().x, 0);
  EXPECT_EQ(control->GetShakeOffset().y, 0);
  control->UpdateShakeOnly(50);  // strength 0: no division, no offset
  EXPECT_EQ(control->GetShakeOffset().x, 0);
  EXPECT_EQ(control->GetShakeOffset().y, 0);

  control->StartShake(1000000, -5);
  EXPECT_EQ(control->GetShakeInterval(), 1);
  control->StartShake(1000000, 100);
  EXPECT_EQ(control->GetShakeInterval(), 100);
  const TPoint first = control->GetShakeOffset();
  control->UpdateShakeOnly(60);
  control->UpdateShakeOnly(40);  // 100: not beyond the interval
  EXPECT_EQ(control->GetShakeOffset().x, first.x);
  EXPECT_EQ(control->GetShakeOffset().y, first.y);
  control->UpdateShakeOnly(1);  // 101: a new offset, and the timer restarts
  const TPoint second = control->GetShakeOffset();
  EXPECT_TRUE(second.x != first.x || second.y != first.y);
  control->UpdateShakeOnly(100);
  EXPECT_EQ(control->GetShakeOffset().x, second.x);
  control->StopShake();
  control->UpdateShakeOnly(10);
  EXPECT_EQ(control->GetShakeOffset().x, 0);
  EXPECT_EQ(control->GetShakeOffset().y, 0);
}

}  // namespace
}  // namespace master_control_test
}  // namespace apptest
