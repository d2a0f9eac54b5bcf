#pragma once
// A display that goes away under the player (its X server ended, the
// session was closed) ends the player. Xlib's own answer calls exit() from
// inside the frame, whose exit handlers then wait on the dead connection for
// good. The player's handler logs one line naming the display and ends the
// process with status 1, never returning into Xlib and running no exit
// handler. A request the server refuses (the window destroyed by another
// program) ends it the same way.

// Before SDL's video starts: SDL's own handler, which puts a changed screen
// mode back, then passes the error on to this one.
void EndThePlayerAtARefusedRequest();

// Once SDL's video has opened the display. Main thread.
void EndThePlayerWhenTheDisplayGoes();
