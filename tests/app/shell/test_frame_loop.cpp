#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/shell/frame_loop.h"
#include "app/shell/game_controller.h"
#include "app/shell/player_clock.h"
#include "app/shell/player_state.h"
#include "foundation/link/editor_link.h"
#include "foundation/platform/process_globals.h"

namespace frame_loop_test {

namespace {

struct TKey {
  int32_t kind;
  std::string text;
  int32_t value, extra;
  bool repeat;
  bool operator==(const TKey&) const = default;
};

class TRecordingClient : public TFrameClient {
 public:
  std::vector<int32_t> codes;  // button and hold codes; 1 is counted apart
  int positions = 0;
  TPoint lastPosition{0, 0};
  std::vector<TKey> keys;
  int toggles = 0, updates = 0, ticks = 0, shutdowns = 0, pauses = 0, resumes = 0;
  bool pausedDuringUpdate = false;
  bool hasWalker = true;
  std::vector<TPoint> walks;
  std::vector<TPoint> resizes;

  void KeyEventHandler(int32_t kind, const TString& text, int32_t value, int32_t extra, bool repeat) override {
    keys.push_back({kind, Utf8FromWide(text), value, extra, repeat});
  }
  void ControllerAxisEvent(int32_t, int32_t, int32_t) override {}
  void ControllerButtonDown(const SDL_ControllerButtonEvent&) override {}
  void ControllerButtonUp(const SDL_ControllerButtonEvent&) override {}
  void ToggleFullscreen() override { ++toggles; }
  void Resize(int32_t width, int32_t height, bool) override { resizes.push_back({width, height}); }
  void MouseMoveHandler(int32_t code, const TPoint& position) override {
    if (code == kMousePosition) {
      ++positions;
      lastPosition = position;
    } else {
      codes.push_back(code);
    }
  }
  bool GetStickWalker(TPoint& position, int32_t& speed, float& size) override {
    position = {100, 100};
    speed = 30;
    size = 2.0f;
    return hasWalker;
  }
  void StickWalkTo(const TPoint& target) override { walks.push_back(target); }
  void Update() override {
    Trace().push_back("update");
    ++updates;
    pausedDuringUpdate = EngineSettings.pauseEngineUpdate;
  }
  void Tick(bool) override {
    Trace().push_back("tick");
    ++ticks;
  }
  void UpdateSound() override { Trace().push_back("sound"); }
  // Profiler samples and the calls between them, in order.
  static std::vector<std::string>& Trace() {
    static std::vector<std::string> trace;
    return trace;
  }
  void PauseAllSounds() override { ++pauses; }
  void ResumeAllSounds() override { ++resumes; }
  void Shutdown() override { ++shutdowns; }
};

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SetPlayerTickSource([this] { return now; });
    PlayerState = TPlayerState();
    PlayerState.GameResolution = {640, 480};
    PlayerState.GameViewport = TRect(0, 0, 640, 480);
    PlayerState.HoldTime = 500;
    EngineSettings = TEngineSettings();
    SDL_SetModState(KMOD_NONE);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    TGameController::RemoveAllControllers();
    if (PlayerState.Window) SDL_DestroyWindow(PlayerState.Window);
    PlayerState.Window = nullptr;
    SetPlayerTickSource(nullptr);
    SDL_Quit();
  }

  void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
  void Button(bool down, uint8_t button, uint8_t clicks) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.clicks = clicks;
    event.button.which = 0;
    Push(event);
  }
  void Window(uint8_t kind) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    Push(event);
  }
  // One frame `ms` after the last; returns the codes it delivered.
  std::vector<int32_t> Frame(uint32_t ms = 16) {
    now += ms;
    client.codes.clear();
    RunFrame(client);
    return client.codes;
  }

  uint32_t now = 1000;
  TRecordingClient client;
};

using Codes = std::vector<int32_t>;

TEST_F(FrameLoopTest, TwoQuickClicksGivePressClickAndDoubleClick) {
  Frame(1000);  // the double-click timer runs from start-up
  Button(true, SDL_BUTTON_LEFT, 1);
  EXPECT_EQ(Frame(), Codes{kMouseLeftDown});
  Button(false, SDL_BUTTON_LEFT, 1);
  EXPECT_EQ(Frame(), Codes{kMouseLeftUp});
  Button(true, SDL_BUTTON_LEFT, 2);
  EXPECT_EQ(Frame(), Codes{});
  Button(false, SDL_BUTTON_LEFT, 2);
  EXPECT_EQ(Frame(), Codes{kMouseDoubleClick});
  // A click well after the last release is a single click again.
  Button(true, SDL_BUTTON_LEFT, 1);
  Frame(1000);
  Button(false, SDL_BUTTON_LEFT, 1);
  EXPECT_EQ(Frame(), Codes{kMouseLeftUp});
  // The position is reported once per frame.
  EXPECT_EQ(client.positions, 7);
}

// A tap (press and release queued before one frame, as a touchpad sends
// it) delivers the press before its release; a release of another button
// still replaces an earlier code of the frame.
TEST_F(FrameLoopTest, APressAndItsReleaseInOneFrameAreBothDelivered) {
  Frame(1000);
  struct Event {
    bool down;
    uint8_t button;
    uint8_t clicks;
  };
  const struct {
    const char* name;
    std::vector<Event> events;
    Codes codes;
  } cases[] = {
      {"left tap", {{true, SDL_BUTTON_LEFT, 1}, {false, SDL_BUTTON_LEFT, 1}}, {kMouseLeftDown, kMouseLeftUp}},
      {"right tap", {{true, SDL_BUTTON_RIGHT, 1}, {false, SDL_BUTTON_RIGHT, 1}}, {kMouseRightDown, kMouseRightUp}},
      {"middle tap", {{true, SDL_BUTTON_MIDDLE, 1}, {false, SDL_BUTTON_MIDDLE, 1}}, {kMouseMiddleDown, kMouseMiddleUp}},
      {"right press, middle release", {{true, SDL_BUTTON_RIGHT, 1}, {false, SDL_BUTTON_MIDDLE, 1}}, {kMouseMiddleUp}},
  };
  for (const auto& c : cases) {
    for (const Event& e : c.events) Button(e.down, e.button, e.clicks);
    EXPECT_EQ(Frame(1000), c.codes) << c.name;
    EXPECT_EQ(Frame(1000), Codes{}) << c.name << ": nothing is left for the next frame";
  }
  // A tap right after a click: the press, then the double click.
  Button(true, SDL_BUTTON_LEFT, 1);
  Button(false, SDL_BUTTON_LEFT, 1);
  EXPECT_EQ(Frame(), (Codes{kMouseLeftDown, kMouseLeftUp}));
  Button(true, SDL_BUTTON_LEFT, 1);
  Button(false, SDL_BUTTON_LEFT, 1);
  EXPECT_EQ(Frame(), (Codes{kMouseLeftDown, kMouseDoubleClick}));
}

TEST_F(FrameLoopTest, HoldGivesSixOnceThenFive) {
  Button(true, SDL_BUTTON_LEFT, 1);
  EXPECT_EQ(Frame(), Codes{kMouseLeftDown});
  EXPECT_EQ(Frame(499), Codes{});
  EXPECT_EQ(Frame(1), Codes{kMouseHoldReached});
  EXPECT_EQ(Frame(100), Codes{});
  Button(false, SDL_BUTTON_LEFT, 1);
  EXPECT_EQ(Frame(), Codes{kMouseLeftUpAfterHold});
}

TEST_F(FrameLoopTest, CtrlWithLeftIsTheRightButton) {
  SDL_SetModState(KMOD_LCTRL);
  Button(true, SDL_BUTTON_LEFT, 1);
  EXPECT_EQ(Frame(), Codes{kMouseRightDown});
  EXPECT_FALSE(PlayerState.LeftHeld);
  EXPECT_EQ(Frame(1000), Codes{});  // no hold
  Button(false, SDL_BUTTON_LEFT, 1);
  EXPECT_EQ(Frame(), Codes{kMouseRightUp});
  SDL_SetModState(KMOD_NONE);
  Button(true, SDL_BUTTON_RIGHT, 1);
  Button(false, SDL_BUTTON_MIDDLE, 1);
  EXPECT_EQ(Frame(), Codes{kMouseMiddleUp});  // the last code of the frame wins
  // Touch input gives no button codes.
  SDL_Event touch{};
  touch.type = SDL_MOUSEBUTTONDOWN;
  touch.button.button = SDL_BUTTON_LEFT;
  touch.button.clicks = 1;
  touch.button.which = SDL_TOUCH_MOUSEID;
  Push(touch);
  EXPECT_EQ(Frame(), Codes{});
}

TEST_F(FrameLoopTest, WheelNeedsFocusAndAVerticalTurn) {
  auto wheel = [&](int32_t y) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = y;
    Push(event);
  };
  wheel(1);
  EXPECT_EQ(Frame(), Codes{kMouseWheelUp});
  wheel(-2);
  EXPECT_EQ(Frame(), Codes{kMouseWheelDown});
  wheel(0);
  EXPECT_EQ(Frame(), Codes{});
  Window(SDL_WINDOWEVENT_FOCUS_LOST);
  Frame();
  wheel(1);
  EXPECT_EQ(Frame(), Codes{});
}

TEST_F(FrameLoopTest, KeysTextAndAltReturn) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_RETURN;
  key.key.keysym.mod = KMOD_LALT;
  Push(key);
  key.type = SDL_KEYUP;
  key.key.keysym.sym = SDLK_a;
  key.key.keysym.mod = KMOD_NONE;
  key.key.repeat = 1;
  Push(key);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "\xc3\xa4");
  Push(text);
  Frame();
  EXPECT_EQ(client.toggles, 1);
  const std::vector<TKey> expected{{kKeyDown, "", SDLK_RETURN, KMOD_LALT, false},
                                   {kKeyUp, "", SDLK_a, KMOD_NONE, false},
                                   {kKeyTextInput, "\xc3\xa4", 0, 0, false}};
  EXPECT_EQ(client.keys, expected);
}

TEST_F(FrameLoopTest, QuitEndsTheLoopAfterDrawingTheFrame) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  Frame();
  EXPECT_FALSE(PlayerState.Running);
  EXPECT_EQ(client.ticks, 1);
  EXPECT_EQ(client.shutdowns, 1);
  RunFrame(client);  // nothing once stopped
  EXPECT_EQ(client.ticks, 1);
  EXPECT_EQ(client.shutdowns, 1);
}

TEST_F(FrameLoopTest, FocusPausesTheEngine) {
  struct Case {
    bool pauseOnFocusLost;
    bool gamePaused;  // the game had paused itself before the loss
    bool pausedWhileAway;
    bool pausedAfter;
    int pauses;
  };
  const Case cases[] = {
      {true, false, true, false, 1},
      {true, true, true, true, 1},
      {false, false, false, false, 0},
      {false, true, true, false, 0},  // a focus gain still clears the flags
  };
  for (const Case& c : cases) {
    client = TRecordingClient();
    PlayerState.HasFocus = true;
    PlayerState.SavedPauseEngineUpdate = false;
    EngineSettings = TEngineSettings();
    EngineSettings.pauseOnFocusLost = c.pauseOnFocusLost;
    EngineSettings.pauseEngineUpdate = c.gamePaused;
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    Frame();
    EXPECT_EQ(EngineSettings.pauseEngineUpdate, c.pausedWhileAway) << c.pauseOnFocusLost << c.gamePaused;
    EXPECT_EQ(EngineSettings.pauseMainLoops, c.pauseOnFocusLost) << c.pauseOnFocusLost << c.gamePaused;
    EXPECT_EQ(client.pausedDuringUpdate, c.pausedWhileAway) << c.pauseOnFocusLost << c.gamePaused;
    EXPECT_EQ(client.pauses, c.pauses);
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    Frame();
    EXPECT_EQ(EngineSettings.pauseEngineUpdate, c.pausedAfter) << c.pauseOnFocusLost << c.gamePaused;
    EXPECT_EQ(client.resumes, 1);
    EXPECT_TRUE(PlayerState.HasFocus);
  }
}

TEST_F(FrameLoopTest, HiddenWindowSkipsUpdateAndDrawing) {
  Window(SDL_WINDOWEVENT_HIDDEN);
  // The hidden frame waits for the next event: this one, a little later.
  SDL_AddTimer(
      30,
      [](Uint32, void*) -> Uint32 {
        SDL_Event wake{};
        wake.type = SDL_USEREVENT;
        SDL_PushEvent(&wake);
        return 0;
      },
      nullptr);
  Frame();
  EXPECT_EQ(client.updates, 0);
  EXPECT_EQ(client.ticks, 0);
  Window(SDL_WINDOWEVENT_SHOWN);
  Frame();
  EXPECT_EQ(client.updates, 1);
  EXPECT_EQ(client.ticks, 1);
}

TEST_F(FrameLoopTest, MousePositionRule) {
  struct Case {
    TRect viewport;
    TPoint window;
    TPoint game;
  };
  PlayerState.MousePosition = {7, 7};
  const Case cases[] = {
      {TRect(0, 0, 640, 480), {320, 240}, {320, 240}},
      {TRect(80, 0, 480, 360), {80, 0}, {0, 0}},       // letterbox: the picture starts at x 80
      {TRect(80, 0, 480, 360), {320, 180}, {320, 240}},
      {TRect(80, 0, 480, 360), {10, 500}, {0, 478}},   // clamped to the last picture pixel
      {TRect(80, 0, 480, 360), {900, -5}, {638, 0}},
      {TRect(0, 0, 0, 0), {100, 100}, {638, 0}},        // empty viewport: unchanged
  };
  for (const Case& c : cases) {
    PlayerState.GameViewport = c.viewport;
    UpdateMousePosition(c.window.x, c.window.y);
    EXPECT_EQ(PlayerState.MousePosition.x, c.game.x) << c.window.x << "," << c.window.y;
    EXPECT_EQ(PlayerState.MousePosition.y, c.game.y) << c.window.x << "," << c.window.y;
  }
}

// Every row and column of the picture: a window of the game's own size maps
// each pixel to itself; a larger or smaller one gives the game pixel under
// the window pixel's left or top edge, so g * window <= at * game <
// (g + 1) * window, and a window larger than the game reaches every game
// pixel in order.
TEST_F(FrameLoopTest, EveryRowAndColumnMapsToTheGamePixelUnderIt) {
  const TRect viewports[] = {TRect(0, 0, 640, 480), TRect(0, 0, 800, 600), TRect(0, 0, 1280, 960),
                             TRect(80, 0, 480, 360)};
  for (const TRect& view : viewports) {
    SCOPED_TRACE(std::to_string(view.width) + "x" + std::to_string(view.height));
    PlayerState.GameViewport = view;
    const int32_t longest = std::max(view.width, view.height);
    int32_t lastX = -1, lastY = -1;
    for (int32_t at = 0; at < longest; ++at) {
      // The diagonal, then along the last row or column: every row and
      // every column is passed once.
      const int32_t x = std::min(at, view.width - 1), y = std::min(at, view.height - 1);
      UpdateMousePosition(view.x + x, view.y + y);
      const TPoint game = PlayerState.MousePosition;
      if (view.width == 640) {
        ASSERT_EQ(game.x, x);
        ASSERT_EQ(game.y, y);
        continue;
      }
      ASSERT_LE(int64_t(game.x) * view.width, int64_t(x) * 640) << x;
      ASSERT_LT(int64_t(x) * 640, int64_t(game.x + 1) * view.width) << x;
      ASSERT_LE(int64_t(game.y) * view.height, int64_t(y) * 480) << y;
      ASSERT_LT(int64_t(y) * 480, int64_t(game.y + 1) * view.height) << y;
      if (view.width > 640 && at < view.width) {
        ASSERT_TRUE(game.x == lastX || game.x == lastX + 1) << x;
        lastX = game.x;
      }
      if (view.height > 480 && at < view.height) {
        ASSERT_TRUE(game.y == lastY || game.y == lastY + 1) << y;
        lastY = game.y;
      }
    }
    if (view.width > 640) {
      EXPECT_EQ(lastX, 639);
      EXPECT_EQ(lastY, 479);
    }
  }
}

TEST_F(FrameLoopTest, MotionOutsideThePictureWarpsTheCursorBack) {
  PlayerState.Window = SDL_CreateWindow("warp", 0, 0, 640, 400, SDL_WINDOW_SHOWN);
  ASSERT_NE(PlayerState.Window, nullptr) << SDL_GetError();
  PlayerState.GameViewport = TRect(80, 20, 480, 360);
  SDL_PumpEvents();
  UpdateMousePosition(5, 390);
  int windowX = 0, windowY = 0, x = 0, y = 0;
  SDL_GetWindowPosition(PlayerState.Window, &windowX, &windowY);
  SDL_GetGlobalMouseState(&x, &y);
  EXPECT_EQ(x - windowX, 80);
  EXPECT_EQ(y - windowY, 20 + 359);
}

TEST_F(FrameLoopTest, SticksMoveTheCursorAndTheCharacter) {
  PlayerState.MousePosition = {630, 10};
  PlayerState.StickCursorVelocity = {20, -20};
  Frame();
  EXPECT_EQ(client.lastPosition.x, 640);  // both ends inclusive
  EXPECT_EQ(client.lastPosition.y, 0);

  PlayerState.StickCursorVelocity = {0, 0};
  PlayerState.StickWalkVector = {300, 400};  // length 500: becomes (60, 80)
  Frame();
  ASSERT_EQ(client.walks.size(), 1u);
  EXPECT_EQ(PlayerState.StickWalkVector.x, 60);
  EXPECT_EQ(PlayerState.StickWalkVector.y, 80);
  const TPoint expected = StickWalkTarget({100, 100}, 30, 2.0f, {60, 80});
  EXPECT_EQ(client.walks[0].x, expected.x);
  EXPECT_EQ(client.walks[0].y, expected.y);
  // Released: one more walk with the zero vector, then nothing.
  PlayerState.StickWalkVector = {0, 0};
  PlayerState.StickWalkReleased = true;
  Frame();
  Frame();
  ASSERT_EQ(client.walks.size(), 2u);
  EXPECT_FALSE(PlayerState.StickWalkReleased);
  // Without a current character the stick moves nobody.
  client.hasWalker = false;
  PlayerState.StickWalkVector = {300, 400};
  Frame();
  EXPECT_EQ(client.walks.size(), 2u);
}

TEST(StickWalk, TargetFormula) {
  // 2 * (30 * 60) = 3600 in single precision, * 0.02 / 30 / 100 = 0.024.
  EXPECT_EQ(StickWalkTarget({100, 100}, 30, 2.0f, {60, 80}).x, 100);
  // Large speeds: 1.5 * (3000 * 100) * 0.02 / 3000 = 3.
  const TPoint moved = StickWalkTarget({10, 10}, 3000, 1.5f, {100, -100});
  EXPECT_EQ(moved.x, 13);
  EXPECT_EQ(moved.y, 7);
}

TEST_F(FrameLoopTest, ControllerHotPlugReachesTheKeyHandler) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "Hot Pad";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  Frame();
  ASSERT_FALSE(client.keys.empty());
  EXPECT_EQ(client.keys.back().kind, kKeyControllerAdded);
  const int32_t id = client.keys.back().extra;
  EXPECT_GE(id, 0);
  EXPECT_EQ(TGameController::ControllerCount(), 1);

  SDL_Event remapped{};
  remapped.type = SDL_CONTROLLERDEVICEREMAPPED;
  remapped.cdevice.which = id;
  Push(remapped);
  Frame();
  EXPECT_EQ(client.keys.back(), (TKey{kKeyControllerRemapped, "", 0, id, false}));

  SDL_JoystickDetachVirtual(index);
  Frame();
  EXPECT_EQ(client.keys.back(), (TKey{kKeyControllerRemoved, "", 0, id, false}));
  EXPECT_EQ(TGameController::ControllerCount(), 0);
}

TEST_F(FrameLoopTest, UpdateAndDrawingAreProfiledApart) {
  TRecordingClient::Trace().clear();
  TProfilerObserver observer;
  observer.begin = [](int32_t category, std::string_view name, int32_t lane) {
    TRecordingClient::Trace().push_back("begin " + std::to_string(category) + " '" + std::string(name) + "' " +
                                        std::to_string(lane));
  };
  observer.end = [](int32_t category, int32_t lane) {
    TRecordingClient::Trace().push_back("end " + std::to_string(category) + " " + std::to_string(lane));
  };
  observer.report = [] { TRecordingClient::Trace().push_back("report"); };
  SetProfilerObserver(observer);
  SetFrameProfilingOn(true);
  Frame();
  SetFrameProfilingOn(false);
  SetProfilerObserver({});
  // The frame's profile goes out after the sound update.
  const std::vector<std::string> expected{"begin 4 '' -1", "update", "end 4 -1", "begin 3 '' -1",
                                          "tick",          "end 3 -1", "sound",  "report"};
  EXPECT_EQ(TRecordingClient::Trace(), expected);
}

TEST_F(FrameLoopTest, AResizeHandsTheDrawableSizeOn) {
  PlayerState.Window = SDL_CreateWindow("resize", 0, 0, 640, 400, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  ASSERT_NE(PlayerState.Window, nullptr) << SDL_GetError();
  SDL_SetWindowSize(PlayerState.Window, 500, 300);
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(PlayerState.Window, &width, &height);
  ASSERT_EQ(width, 500);
  ASSERT_EQ(height, 300);
  for (uint8_t kind : {uint8_t(SDL_WINDOWEVENT_RESIZED), uint8_t(SDL_WINDOWEVENT_MOVED)}) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    event.window.windowID = SDL_GetWindowID(PlayerState.Window);
    event.window.data1 = 1;  // the handler asks the window, not the event
    event.window.data2 = 1;
    Push(event);
  }
  Frame();
  ASSERT_EQ(client.resizes.size(), 1u);
  EXPECT_EQ(client.resizes[0].x, 500);
  EXPECT_EQ(client.resizes[0].y, 300);
}

// A tool window that sees every event first, takes the keys and, like a
// double click's second release, may clear an event for everyone else.
class TToolWindowClient : public TRecordingClient {
 public:
  std::vector<uint32_t> seen;
  std::vector<std::string> drops;
  bool ToolWindowTakesEvent(SDL_Event& event) override {
    seen.push_back(event.type);
    if (event.type == SDL_DROPFILE) drops.push_back(event.drop.file);
    if (event.type == SDL_MOUSEBUTTONUP) event.type = 0;
    return event.type == SDL_KEYDOWN;
  }
};

TEST_F(FrameLoopTest, TheToolWindowSeesEveryEventFirstAndMayWithholdIt) {
  TToolWindowClient tool;
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_TAB;
  Push(key);
  key.type = SDL_KEYUP;
  Push(key);
  Button(false, SDL_BUTTON_LEFT, 1);
  // SDL's copy of a dropped path is freed once, after the whole dispatch.
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.file = SDL_strdup("/tmp/dropped.txt");
  Push(drop);
  now += 16;
  RunFrame(tool);
  EXPECT_EQ(tool.seen, (std::vector<uint32_t>{SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEBUTTONUP, SDL_DROPFILE}));
  EXPECT_EQ(tool.drops, (std::vector<std::string>{"/tmp/dropped.txt"}));
  // The press went to the tool window alone; the cleared release to nobody.
  ASSERT_EQ(tool.keys.size(), 1u);
  EXPECT_EQ(tool.keys[0].kind, kKeyUp);
  EXPECT_TRUE(tool.codes.empty());
}

// A tool window and a video that take every event they are offered.
class TTakeAllClient : public TRecordingClient {
 public:
  int offered = 0;
  bool ToolWindowTakesEvent(SDL_Event&) override { return ++offered, true; }
  bool RouteVideoEvent(const SDL_Event&) override { return ++offered, true; }
};

// Asks for the player's exit from inside the frame: from the editor link's
// poll or from the game's update, as a script's os.exit does.
class TExitingClient : public TRecordingClient {
 public:
  bool inPoll = false;
  void PollEditorLink() override {
    if (inPoll) RequestPlayerExit(0);
  }
  void Update() override {
    TRecordingClient::Update();
    if (!inPoll) RequestPlayerExit(3);
  }
};

TEST_F(FrameLoopTest, TheQuitAndTheWindowCloseReachTheLoopWhateverTakesTheOtherEvents) {
  const struct {
    const char* name;
    uint32_t type;
    uint8_t windowEvent;
  } cases[] = {{"quit", SDL_QUIT, 0}, {"close", SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerState.Running = true;
    TTakeAllClient taking;
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_a;
    Push(key);
    SDL_Event quit{};
    quit.type = c.type;
    quit.window.event = c.windowEvent;
    Push(quit);
    now += 16;
    RunFrame(taking);
    EXPECT_FALSE(PlayerState.Running);
    EXPECT_EQ(taking.shutdowns, 1);
    // The key was theirs; the quit was not offered to them.
    EXPECT_EQ(taking.offered, 1);
    EXPECT_TRUE(taking.keys.empty());
    SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
  }
}

TEST_F(FrameLoopTest, AnExitAskedForInsideAFrameEndsTheLoopThroughTheShutdown) {
  PlayerState.Running = true;
  ClearPlayerExitRequest();
  TExitingClient inUpdate;
  now += 16;
  RunFrame(inUpdate);
  // The frame in which it was asked is finished, then the player ends.
  EXPECT_FALSE(PlayerState.Running);
  EXPECT_EQ(inUpdate.updates, 1);
  EXPECT_EQ(inUpdate.ticks, 1);
  EXPECT_EQ(inUpdate.shutdowns, 1);
  EXPECT_EQ(PlayerExitStatus(), 3);
  RunFrame(inUpdate);
  EXPECT_EQ(inUpdate.shutdowns, 1);

  // Asked for by the editor link's poll, before the frame's game work.
  SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
  ClearPlayerExitRequest();
  PlayerState.Running = true;
  TExitingClient inPoll;
  inPoll.inPoll = true;
  now += 16;
  RunFrame(inPoll);
  EXPECT_FALSE(PlayerState.Running);
  EXPECT_EQ(inPoll.updates, 0);
  EXPECT_EQ(inPoll.ticks, 0);
  EXPECT_EQ(inPoll.shutdowns, 1);
  EXPECT_EQ(PlayerExitStatus(), 0);
  ClearPlayerExitRequest();
}

}  // namespace

}  // namespace frame_loop_test
