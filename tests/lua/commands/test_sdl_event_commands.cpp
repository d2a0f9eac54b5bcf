// The commands that put events into SDL's queue, read back with
// SDL_PeepEvents: createEvent's events, its refused pushes, and the motion
// setCursorPos pushes.
#include <SDL.h>
#include <gtest/gtest.h>

#include "player_commands_fixture.h"

// SDL's start-up reaches D-Bus, which keeps an allocation for the life of
// the process; it is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace commandtest {
namespace {

using EventCommands = PlayerCommands;
using WindowCommands = PlayerCommands;

class CreateEvent : public EventCommands {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    SDL_SetEventFilter(nullptr, nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  // The one queued event, described; "none" or "more" otherwise.
  static std::string Queued() {
    SDL_Event events[2];
    const int n = SDL_PeepEvents(events, 2, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (n != 1) return n == 0 ? "none" : "more";
    const SDL_Event& e = events[0];
    char text[128];
    switch (e.type) {
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        std::snprintf(text, sizeof text, "%s button %d clicks %d", e.type == SDL_MOUSEBUTTONDOWN ? "down" : "up",
                      e.button.button, e.button.clicks);
        break;
      case SDL_MOUSEWHEEL:
        std::snprintf(text, sizeof text, "wheel %d,%d", e.wheel.x, e.wheel.y);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        std::snprintf(text, sizeof text, "key%s sym %d mod %d", e.type == SDL_KEYDOWN ? "down" : "up",
                      e.key.keysym.sym, e.key.keysym.mod);
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        std::snprintf(text, sizeof text, "controller %s button %d which %d",
                      e.type == SDL_CONTROLLERBUTTONDOWN ? "down" : "up", e.cbutton.button, e.cbutton.which);
        break;
      case SDL_CONTROLLERAXISMOTION:
        std::snprintf(text, sizeof text, "axis %d which %d value %d", e.caxis.axis, e.caxis.which, e.caxis.value);
        break;
      default:
        std::snprintf(text, sizeof text, "type 0x%x", e.type);
    }
    return text;
  }
};

TEST_F(CreateEvent, EachNameQueuesItsEvent) {
  struct Case {
    const char* args;
    const char* event;
  };
  const Case cases[] = {
      {"'eEvtMouseLeftButtonDown'", "down button 1 clicks 1"},
      {"'eEvtMouseLeftButtonUp'", "up button 1 clicks 1"},
      {"'eEvtMouseMiddleButtonDown'", "down button 2 clicks 1"},
      {"'eEvtMouseMiddleButtonUp'", "up button 2 clicks 1"},
      {"'eEvtMouseRightButtonDown'", "down button 3 clicks 1"},
      {"'eEvtMouseRightButtonUp'", "up button 3 clicks 1"},
      {"'eEvtMouseWheelDown'", "wheel 0,-1"},
      {"'eEvtMouseWheelUp'", "wheel 0,1"},
      {"'eEvtKeyDown', {x=0, y=0}, 27, 1", "keydown sym 27 mod 1"},
      // Only the low 16 bits of the acceleration are modifiers.
      {"'eEvtKeyUp', {x=0, y=0}, 97, 0x10041", "keyup sym 97 mod 65"},
      {"'eEvtControllerKeyDown', {x=0, y=0}, 0x101, 3", "controller down button 1 which 3"},
      {"'eEvtControllerKeyUp', {x=0, y=0}, 2, 0", "controller up button 2 which 0"},
      // The value is the low 16 bits of x.
      {"'eEvtControllerAxis', {x=0x18000, y=5}, 4, 1", "axis 4 which 1 value -32768"},
      {"'eEvtControllerAxis', {x=-200, y=0}, 1, 1", "axis 1 which 1 value -200"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(std::string("return createEvent(") + c.args + ")"), "true") << c.args;
    EXPECT_EQ(Queued(), c.event) << c.args;
  }
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(CreateEvent, ControllerMotionGoesToTheStickEmulation) {
  EXPECT_EQ(Eval("return createEvent('eEvtControllerAxisMouseMove', {x=300, y=-40}, 19, 9)"), "true");
  EXPECT_EQ(Eval("return createEvent('eEvtControllerAxisCharacterMove', {x=-50, y=60}, 25)"), "true");
  // Threshold and acceleration start at 0 for each call.
  EXPECT_EQ(Eval("return createEvent('eEvtControllerAxisMouseMove', {x=1, y=2})"), "true");
  const std::vector<std::string> expected = {"mouse move 300,-40 19 9", "character move -50,60 25",
                                             "mouse move 1,2 0 0"};
  EXPECT_EQ(services.calls, expected);
  EXPECT_EQ(Queued(), "none");
}

int DropAll(void*, SDL_Event*) { return 0; }

TEST_F(CreateEvent, AFilteredOrRefusedPushIsFalse) {
  SDL_SetEventFilter(&DropAll, nullptr);
  std::string result;
  auto lines = Logged("return createEvent('eEvtMouseWheelUp')", &result);
  EXPECT_EQ(result, "false");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Event can't be pushed: the event was filtered out");
  SDL_SetEventFilter(nullptr, nullptr);

  // A full queue refuses the push.
  SDL_Event filler;
  SDL_zero(filler);
  filler.type = SDL_USEREVENT;
  int pushed = 0;
  while (SDL_PushEvent(&filler) == 1 && pushed < 200000) ++pushed;
  ASSERT_LT(pushed, 200000);
  lines = Logged("return createEvent('eEvtMouseLeftButtonDown')", &result);
  EXPECT_EQ(result, "false");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Event can't be pushed: ", 0), 0u) << lines[0];
}

TEST_F(WindowCommands, CursorPositionInGameCoordinates) {
  services.mousePosition = TPoint(12, 34);
  EXPECT_EQ(Eval("local p = getCursorPos() return p.x .. ',' .. p.y"), "12,34");

  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // The game at 320 x 240 shown twice as large below a 40-pixel letterbox.
  services.resolution = TPoint(320, 240);
  services.displayRect = TRect(0, 40, 640, 480);
  EXPECT_EQ(Eval("return select('#', setCursorPos({x=100, y=50}))"), "0");
  SDL_Event event;
  ASSERT_EQ(SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
  EXPECT_EQ(event.type, uint32_t(SDL_MOUSEMOTION));
  EXPECT_EQ(event.motion.x, 200);
  EXPECT_EQ(event.motion.y, 140);
  // Without a resolution or a viewport there is nowhere to go.
  for (const TPoint& resolution : {TPoint(0, 240), TPoint(320, 0)}) {
    services.resolution = resolution;
    Eval("setCursorPos({x=1, y=1})");
  }
  services.resolution = TPoint(320, 240);
  services.displayRect = TRect(0, 0, 0, 0);
  Eval("setCursorPos({x=1, y=1})");
  EXPECT_EQ(SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// A script may pass any int; scaled to a larger window or moved by the
// letterbox, the window position can leave an int's range. Such a position
// is refused like other bad arguments; the last one that fits still moves.
TEST_F(WindowCommands, ACursorPositionBeyondTheWindowsRangeIsRefused) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // The game at 640 x 480 shown at 800 x 600, 40 pixels from the top.
  services.resolution = TPoint(640, 480);
  services.displayRect = TRect(0, 40, 800, 600);
  struct TCase {
    const char* pos;
    bool moves;
    int32_t x, y;
  };
  const TCase cases[] = {
      {"{x=-2147483648, y=0}", false, 0, 0},  // x 1.25 below an int
      {"{x=0, y=2147483647}", false, 0, 0},   // y 1.25 above an int
      {"{x=0, y=1717986887}", false, 0, 0},   // y fits scaled, not after the letterbox
      {"{x=-1717986918, y=1717986885}", true, -2147483647, 2147483646},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.pos);
    std::string result;
    const std::vector<std::string> lines =
        Logged(std::string("return select('#', setCursorPos(") + c.pos + "))", &result);
    SDL_Event event;
    const int queued = SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (c.moves) {
      EXPECT_EQ(result, "0");
      EXPECT_TRUE(lines.empty());
      ASSERT_EQ(queued, 1);
      EXPECT_EQ(event.motion.x, c.x);
      EXPECT_EQ(event.motion.y, c.y);
    } else {
      EXPECT_EQ(result, Failed("setCursorPos"));
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("Cursor position"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("is out of range."), std::string::npos) << lines[0];
      EXPECT_EQ(queued, 0);
    }
  }
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace commandtest
