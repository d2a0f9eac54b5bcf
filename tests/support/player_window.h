#pragma once
// A player process's window on the X server, found by the _NET_WM_PID SDL
// gives it and closed as a window manager closes it. Include it after the
// engine's headers: Xlib defines macros (None, Bool, Status) that they use as
// names. The test program links X11.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <chrono>
#include <thread>

namespace player_window {

// The top-level window of the process, by the _NET_WM_PID SDL gives it.
inline Window WindowOf(Display* display, pid_t pid) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return 0;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
      if (items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid) found = children[i];
      XFree(data);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Other tests' windows on the shared X server (and the player's own, as it
// shuts down) may be destroyed between the query of the tree and a request
// on one of them; Xlib's default handler would end this test process on that
// BadWindow. A request on a vanished window simply finds nothing.
inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The process's window on the X server (DISPLAY's, or the one named).
class TPlayerWindow {
 public:
  explicit TPlayerWindow(pid_t pid, const char* displayName = nullptr)
      : pid_(pid), display_(XOpenDisplay(displayName)), previousHandler_(XSetErrorHandler(IgnoreXError)) {}
  ~TPlayerWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
    XSetErrorHandler(previousHandler_);
  }
  TPlayerWindow(const TPlayerWindow&) = delete;
  TPlayerWindow& operator=(const TPlayerWindow&) = delete;

  // One look for the window; true once it has been found.
  bool Find() {
    if (display_ != nullptr && window_ == 0) window_ = WindowOf(display_, pid_);
    return window_ != 0;
  }
  // Until the window is there, at most `seconds`.
  bool WaitForIt(int seconds) {
    for (int i = 0; i < seconds * 20 && !Find(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Find();
  }
  // What a window manager sends when the user closes the window.
  void Close() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &event);
    XFlush(display_);
  }
  bool Gone() { return WindowOf(display_, pid_) == 0; }
  Display* GetDisplay() const { return display_; }
  Window GetWindow() const { return window_; }

 private:
  pid_t pid_;
  Display* display_;
  XErrorHandler previousHandler_;
  Window window_ = 0;
};

}  // namespace player_window
