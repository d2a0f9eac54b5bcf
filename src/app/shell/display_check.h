#pragma once
// Whether the game can have a window at all. SDL falls back to a video
// driver without windows (off-screen) when no display can be opened, and
// waits without end on an X display that takes the connection but never
// answers; either way the game would run where nobody sees it.
#include <cstdint>
#include <string>
#include <vector>

// The check's connection to an X server that answered it, held open while
// SDL makes its own: a server that resets when its last client leaves (a
// bare X server or Xvfb) would otherwise reset between the two, and a
// connection that meets the reset is closed.
class TKeptXConnection {
 public:
  TKeptXConnection() = default;
  ~TKeptXConnection() { Close(); }
  TKeptXConnection(const TKeptXConnection&) = delete;
  TKeptXConnection& operator=(const TKeptXConnection&) = delete;
  // Takes `fd` over, closing the one held before.
  void Hold(int fd);
  void Close();
  bool Holds() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Empty when a window can be hoped for: a display is set and an X display's
// server, where one takes the connection, answers it within `answerMs`.
// Else the line that says what is wrong, naming the display. SDL_VIDEODRIVER
// set by hand (an off-screen run) needs no display. With `kept`, the
// connection to a server that answered stays open there.
std::string DisplayProblemBeforeVideo(int32_t answerMs = 5000, TKeptXConnection* kept = nullptr);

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
