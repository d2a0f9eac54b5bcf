// The window commands without a window: the refused screenshot
// paths and flags, the web addresses handed to the desktop's opener (a
// stand-in xdg-open that records its arguments) and replaceGame's answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/system_time.h"
#include "lua/commands/window_commands.h"
#include "player_commands_fixture.h"
#include "support/temp_tree.h"

namespace commandtest {
namespace {

using WindowCommands = PlayerCommands;

TEST_F(WindowCommands, RefusedArguments) {
  struct Case {
    const char* command;
    const char* code;
    const char* line;
  };
  const Case cases[] = {
      {"createScreenshot", "createScreenshot('shot.jpg')",
       "Screenshot can only be saved to a file with .png file extension."},
      {"createScreenshot", "createScreenshot('shot')", "Screenshot can only be saved to a file with .png file extension."},
      {"createScreenshot", "createScreenshot('')", "'' is not a valid path."},
      {"createScreenshot", "createScreenshot('shot.png', {flags=1, clear=false})",
       "When the flag 'clear' is specified the 'saveTo' Parameter is not allowed."},
      {"setWindowBrightness", "setWindowBrightness(201)", "Window brightness is out of range."},
      {"setWindowBrightness", "setWindowBrightness(-1)", "Window brightness is out of range."},
      {"setWindowSize", "setWindowSize({x=0, y=480})", "Window size 0x480 is out of range."},
      {"setWindowSize", "setWindowSize({x=640, y=16385})", "Window size 640x16385 is out of range."},
  };
  for (const Case& c : cases) {
    std::string result;
    const auto lines = Logged(c.code, &result);
    EXPECT_EQ(result, Failed(c.command)) << c.code;
    ASSERT_EQ(lines.size(), 1u) << c.code;
    EXPECT_EQ(lines[0], c.line) << c.code;
  }
}

// Only an empty name and one that is not a PNG file's are refused: an
// absolute name and one that climbs out of the per-user folder are read
// (without a graphics manager the capture then fails, and only that is
// logged).
TEST_F(WindowCommands, AScreenshotNameThatIsAPngFilesIsTaken) {
  services.userFolder = u"\\nowhere\\";
  for (const char* code :
       {"return createScreenshot('/tmp/shot.png')", "return createScreenshot('../shot.png')",
        "return createScreenshot('a/../../Shot.PNG')", "return createScreenshot('a\\\\..\\\\b.png')"}) {
    std::string result;
    const auto lines = Logged(code, &result);
    EXPECT_EQ(result, "false") << code;
    EXPECT_EQ(lines, std::vector<std::string>{"Creating screenshot failed."}) << code;
  }
}

TEST_F(WindowCommands, OnlyWebAddressesAreOpenable) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a?b=c", true}, {"mygame://start", true}, {"mailto:someone@example.com", true},
      {"x+y.z-w:rest", true},             {"file:///etc/passwd", false}, {"FILE:x", false},
      {"/usr/bin/xterm", false},           {"", false},                   {"https:", false},
      {":nothing", false},                 {"-x:y", false},               {"1http://a", false},
      {"ht tp://a", false},                {"https://a\nb", false},       {"C:\\Windows\\notepad.exe", true},
  };
  for (const auto& [url, openable] : cases)
    EXPECT_EQ(IsOpenableUrl(TString::ConstructFromUtf8(url)), openable) << url;
}

class DefaultBrowser : public PlayerCommands {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    tree_.MakeDir("bin");
    // One write a line: openers started one after another may run at once.
    tree_.WriteFile("bin/xdg-open", "#!/bin/sh\nline=$(printf '%s|' \"$#\" \"$@\")\nprintf '%s\\n' \"$line\" >> \"" +
                                        tree_.At("opened") + "\"\n");
    chmod(tree_.At("bin/xdg-open").c_str(), 0755);
    setenv("PATH", (tree_.At("bin") + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }
  // The recorded argument lines, after waiting for `count` of them, sorted:
  // the openers run on their own and may finish in either order.
  std::string Opened(size_t count) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
      text = TempTree::Exists(tree_.At("opened")) ? TempTree::ReadFile(tree_.At("opened")) : "";
      if (size_t(std::count(text.begin(), text.end(), '\n')) >= count) break;
      TStopWatch::MilliSleep(10);
    }
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines) sorted += line + "\n";
    return sorted;
  }

  TempTree tree_;
  std::string oldPath_;
};

bool OverlayTakesIt(const TString&) { return true; }
bool Ready() { return true; }

TEST_F(DefaultBrowser, WebAddressesGoToTheOpenerAsOneArgument) {
  EXPECT_EQ(Eval("return startDefaultBrowser('https://example.com/a b')"), "true");
  EXPECT_EQ(Eval("return startDefaultBrowser('mygame://start')"), "true");
  EXPECT_EQ(Opened(2), "1|https://example.com/a b|\n1|mygame://start|\n");
  for (const char* url : {"file:///etc/passwd", "/usr/bin/xterm", ""}) {
    std::string result;
    const auto lines = Logged(std::string("return startDefaultBrowser('") + url + "')", &result);
    EXPECT_EQ(result, "false") << url;
    ASSERT_EQ(lines.size(), 1u) << url;
    EXPECT_EQ(lines[0], std::string("'") + url + "' is no web address; it is not opened.");
  }
  // An overlay that takes the page: the opener is not started.
  TStoreClientHooks hooks;
  hooks.steamReady = &Ready;
  hooks.steamOpenOverlayWebPage = &OverlayTakesIt;
  SetStoreClientHooks(hooks);
  EXPECT_EQ(Eval("return startDefaultBrowser('https://example.com/overlay')"), "true");
  TStopWatch::MilliSleep(100);
  EXPECT_EQ(Opened(2), "1|https://example.com/a b|\n1|mygame://start|\n");
}

TEST_F(DefaultBrowser, AnOpenerThatCannotStartIsFalse) {
  setenv("PATH", "/nonexistent", 1);
  std::string result;
  const auto lines = Logged("return startDefaultBrowser('https://example.com')", &result);
  EXPECT_EQ(result, "false");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("couldn't start xdg-open", 0), 0u) << lines[0];
}

TEST_F(WindowCommands, ReplaceGameFailsWhenTheGameControlRefuses) {
  services.replaceResult = false;
  EXPECT_EQ(Eval("return replaceGame('kespath:other/../load.kes')"), Failed("replaceGame"));
  EXPECT_EQ(services.Last(), "replace other\\..\\load.kes");
  services.replaceResult = true;
  EXPECT_EQ(Eval("return select('#', replaceGame('kespath:load.kes'))"), "0");
  EXPECT_EQ(services.Last(), "replace load.kes");
}

}  // namespace
}  // namespace commandtest
