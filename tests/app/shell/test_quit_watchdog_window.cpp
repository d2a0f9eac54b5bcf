// The window's close while the frame's thread is held: the quit's watchdog
// takes it from the window's queue and asks the player to end, and the close
// goes back to the window, so that a frame's thread inside SDL's event pump
// (between its look at the queue, which saw the close, and the read that was
// to take it) finds an event there and does not wait for one that never
// comes; the frame loop then takes it as the quit it is.
#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/shell/quit_watchdog.h"
#include "foundation/platform/process_globals.h"

// Last: Xlib's macros (None, Bool, Status) would meet the engine's names.
#include <X11/Xlib.h>

namespace {

bool IsDeleteOf(Display* display, const XEvent& event, ::Window window) {
  return event.type == ClientMessage && event.xclient.window == window &&
         event.xclient.message_type == XInternAtom(display, "WM_PROTOCOLS", False) &&
         Atom(event.xclient.data.l[0]) == XInternAtom(display, "WM_DELETE_WINDOW", False);
}

TEST(QuitWatchdogWindow, ACloseTakenWhileTheFramesThreadIsHeldGoesBackToTheWindow) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("close", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_EQ(SDL_GetWindowWMInfo(window, &info), SDL_TRUE) << SDL_GetError();
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  Display* own = info.info.x11.display;
  const ::Window xWindow = info.info.x11.window;
  ClearPlayerExitRequest();
  // No frame has begun: the frame's thread counts as held.
  StartQuitWatchdog();
  WatchWindowForQuit(window);
  // The close, as a window manager sends it, on a connection of its own.
  Display* manager = XOpenDisplay(nullptr);
  ASSERT_NE(manager, nullptr);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = xWindow;
  close.xclient.message_type = XInternAtom(manager, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = long(XInternAtom(manager, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(manager, xWindow, False, NoEventMask, &close);
  XFlush(manager);
  bool asked = false;
  for (int i = 0; i < 100 && !asked; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    asked = IsPlayerExitRequested();
  }
  // What the frame's pump reads next is the close again; the watchdog,
  // which has its quit, leaves it there.
  bool again = false;
  for (int i = 0; i < 100 && asked && !again; ++i) {
    XEvent event;
    if (XCheckTypedWindowEvent(own, xWindow, ClientMessage, &event)) {
      again = IsDeleteOf(own, event, xWindow);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Before the quit's grace runs out and the scripts' interrupt follows.
  StopQuitWatchdog();
  ClearPlayerExitRequest();
  ClearScriptInterrupt();
  XCloseDisplay(manager);
  SDL_DestroyWindow(window);
  SDL_Quit();
  EXPECT_TRUE(asked) << "the watchdog did not take the close";
  EXPECT_TRUE(again) << "the close did not go back to the window";
}

}  // namespace
