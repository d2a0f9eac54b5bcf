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

}  // namespace

void EndThePlayerWhenTheDisplayGoes() { XSetIOErrorHandler(EndAsTheDisplayIsGone); }
