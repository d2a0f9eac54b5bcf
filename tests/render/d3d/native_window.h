#pragma once
// The window the Direct3D back ends are made for: they ask SDL for its
// native handle, so it must be one of a real window system.
struct SDL_Window;

// Initialises SDL video and makes a hidden 320 x 200 window with a native
// handle. A virtual X server resets when its last client has gone, and a
// test program that starts meanwhile cannot reach it: SDL then falls back
// to its offscreen driver, whose windows have none. So video is started
// again until the server answers, for some seconds at most. After that the
// last try is left as it is (a window without a handle, or null), for the
// caller to report with SDL's driver and error.
SDL_Window* OpenNativeWindow(const char* title);
