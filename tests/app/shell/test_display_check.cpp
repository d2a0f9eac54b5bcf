// The display check before and after SDL's video starts: where an X
// display's server is looked for, a server that takes the connection but
// never answers, one that answers, and the fall-back drivers without
// windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/shell/display_check.h"
#include "app/support/fake_x_server.h"

namespace display_check_test {

namespace {

// Sets an environment variable for the test's scope, or unsets it (null).
class TEnv {
 public:
  TEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~TEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

}  // namespace

TEST(DisplayCheck, XDisplayNamesGiveTheServersAddresses) {
  const struct {
    const char* display;
    bool valid;
    std::string first, second, host;
    int32_t port;
  } cases[] = {
      {":0", true, "@/tmp/.X11-unix/X0", "/tmp/.X11-unix/X0", "", 0},
      {":12.1", true, "@/tmp/.X11-unix/X12", "/tmp/.X11-unix/X12", "", 0},
      {"unix:3", true, "@/tmp/.X11-unix/X3", "/tmp/.X11-unix/X3", "", 0},
      {"localhost:10.0", true, "", "", "localhost", 6010},
      {"[::1]:2", true, "", "", "::1", 6002},
      {"nocolon", false, "", "", "", 0},
      {":", false, "", "", "", 0},
      {":x1", false, "", "", "", 0},
      {"host:99999", false, "", "", "", 0},
  };
  for (const auto& c : cases) {
    std::vector<TXServerAddress> addresses;
    ASSERT_EQ(XServerAddresses(c.display, addresses), c.valid) << c.display;
    if (!c.valid) continue;
    if (c.host.empty()) {
      ASSERT_EQ(addresses.size(), 2u) << c.display;
      EXPECT_EQ(addresses[0].path, c.first) << c.display;
      EXPECT_EQ(addresses[1].path, c.second) << c.display;
    } else {
      ASSERT_EQ(addresses.size(), 1u) << c.display;
      EXPECT_EQ(addresses[0].host, c.host) << c.display;
      EXPECT_EQ(addresses[0].port, c.port) << c.display;
    }
  }
}

TEST(DisplayCheck, AnXServerThatTakesTheConnectionButNeverAnswersIsNamed) {
  TEnv driver("SDL_VIDEODRIVER", nullptr);
  TEnv wayland("WAYLAND_DISPLAY", nullptr);
  {
    fakex::TFakeXServer silent(false);
    ASSERT_TRUE(silent.Listening());
    TEnv display("DISPLAY", silent.Display().c_str());
    EXPECT_EQ(DisplayProblemBeforeVideo(300), "The X display " + silent.Display() +
                                                  " (DISPLAY) takes the connection but does not answer within 0.3 s, "
                                                  "so the game has no window to play in");
    // Chosen by hand, the driver needs no display.
    TEnv offscreen("SDL_VIDEODRIVER", "offscreen");
    EXPECT_EQ(DisplayProblemBeforeVideo(300), "");
  }
  {
    fakex::TFakeXServer answering(true);
    ASSERT_TRUE(answering.Listening());
    TEnv display("DISPLAY", answering.Display().c_str());
    EXPECT_EQ(DisplayProblemBeforeVideo(3000), "");
  }
  {
    // Kept, the connection stays open until it is let go; a server that
    // resets when its last client leaves does not reset before SDL connects.
    fakex::TFakeXServer answering(true);
    ASSERT_TRUE(answering.Listening());
    TEnv display("DISPLAY", answering.Display().c_str());
    TKeptXConnection kept;
    EXPECT_EQ(DisplayProblemBeforeVideo(3000, &kept), "");
    EXPECT_TRUE(kept.Holds());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(answering.PeerClosed());
    kept.Close();
    for (int i = 0; i < 500 && !answering.PeerClosed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(answering.PeerClosed());
  }
  {
    // Without, it is closed at once.
    fakex::TFakeXServer answering(true);
    TEnv display("DISPLAY", answering.Display().c_str());
    EXPECT_EQ(DisplayProblemBeforeVideo(3000), "");
    for (int i = 0; i < 500 && !answering.PeerClosed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(answering.PeerClosed());
  }
  {
    // A server that does not answer is not kept.
    fakex::TFakeXServer silent(false);
    TEnv display("DISPLAY", silent.Display().c_str());
    TKeptXConnection kept;
    EXPECT_NE(DisplayProblemBeforeVideo(300, &kept), "");
    EXPECT_FALSE(kept.Holds());
  }
  // Nothing listens there: left to SDL, whose fall-back is refused after it.
  TEnv display("DISPLAY", ":7699");
  EXPECT_EQ(DisplayProblemBeforeVideo(300), "");
  TEnv none("DISPLAY", nullptr);
  EXPECT_EQ(DisplayProblemBeforeVideo(300),
            "No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the game has no window to play in");
}

TEST(DisplayCheck, TheFallBackDriversWithoutWindowsAreRefusedUnlessChosen) {
  TEnv driver("SDL_VIDEODRIVER", nullptr);
  const struct {
    const char* x;
    const char* wayland;
    const char* driver;
    std::string line;
  } cases[] = {
      {":77", nullptr, "offscreen", "The X display :77 (DISPLAY) cannot be opened"},
      {nullptr, "wayland-9", "dummy", "The Wayland display wayland-9 (WAYLAND_DISPLAY) cannot be opened"},
      {":77", "wayland-9", "offscreen",
       "Neither the X display :77 (DISPLAY) nor the Wayland display wayland-9 (WAYLAND_DISPLAY) can be opened"},
      {":0", nullptr, "x11", ""},
      {nullptr, "wayland-0", "wayland", ""},
  };
  for (const auto& c : cases) {
    TEnv x("DISPLAY", c.x);
    TEnv wayland("WAYLAND_DISPLAY", c.wayland);
    const std::string want = c.line.empty() ? "" : c.line + ", so the game has no window to play in";
    EXPECT_EQ(DisplayProblemAfterVideo(c.driver), want) << c.driver;
  }
  TEnv chosen("SDL_VIDEODRIVER", "offscreen");
  TEnv x("DISPLAY", ":77");
  EXPECT_EQ(DisplayProblemAfterVideo("offscreen"), "");
}

}  // namespace display_check_test
