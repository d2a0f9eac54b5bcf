#pragma once
// Whether the game can have a window at all. SDL falls back to a video
// driver without windows (off-screen) when no display can be opened, and
// waits without end on an X display that takes the connection but never
// answers; either way the game would run where nobody sees it.
#include <cstdint>
#include <string>
#include <vector>

// Empty when a window can be hoped for: a display is set and an X display's
// server, where one takes the connection, answers it within `answerMs`.
// Else the line that says what is wrong, naming the display. SDL_VIDEODRIVER
// set by hand (an off-screen run) needs no display.
std::string DisplayProblemBeforeVideo(int32_t answerMs = 5000);

// After SDL's video started with `driver`: empty when it is one with
// windows or SDL_VIDEODRIVER chose it; else the line that names the
// displays that could not be opened.
std::string DisplayProblemAfterVideo(const char* driver);

// Where an X display's server listens, in the order Xlib tries: a local
// display (no host, or "unix") at its abstract socket (`path` starting with
// '@') and then its socket file; a remote one at TCP port 6000 + number.
struct TXServerAddress {
  std::string path;  // local
  std::string host;  // TCP
  int32_t port = 0;
};
// False when the name is not of the form [host]:number[.screen].
bool XServerAddresses(const std::string& display, std::vector<TXServerAddress>& addresses);
