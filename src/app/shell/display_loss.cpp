#include "app/shell/display_loss.h"

#include <X11/Xlib.h>

#include <string>

#include "app/shell/quit_watchdog.h"

namespace {

// Xlib calls it on the thread that found the connection gone (the frame's,
// or the quit watchdog's look at the window); a return would end in
// Xlib's exit().
int EndAsTheDisplayIsGone(Display* display) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  EndProcessWithLine(std::string("The connection to the X display ") + (name != nullptr && *name != 0 ? name : "?") +
                         " was lost (its server ended or the session was closed); the player ends.",
                     1);
}

// A request the server refused: Xlib's own answer is the same exit(). The
// player's own requests are well formed, so what reaches here is a window
// that another program destroyed (`xdotool windowclose`) or a server that
// took a resource away; SDL catches the errors it expects with a handler of
// its own around the requests that may fail.
int EndAtARefusedRequest(Display* display, XErrorEvent* error) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  char text[160] = "?";
  if (display != nullptr) XGetErrorText(display, error->error_code, text, sizeof text);
  EndProcessWithLine(std::string("The X display ") + (name != nullptr && *name != 0 ? name : "?") +
                         " refused a request of the player (" + text + ", request " +
                         std::to_string(error->request_code) + "." + std::to_string(error->minor_code) +
                         "; its window may have been destroyed by another program); the player ends.",
                     1);
}

}  // namespace

void EndThePlayerAtARefusedRequest() { XSetErrorHandler(EndAtARefusedRequest); }

void EndThePlayerWhenTheDisplayGoes() { XSetIOErrorHandler(EndAsTheDisplayIsGone); }
