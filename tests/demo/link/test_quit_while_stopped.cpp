// The debugger holds the game stopped for an editor that started it and
// then never answers: SIGTERM and the window's close still end the player
// within two seconds, with exit code 0, and the script that goes on looping
// after the stop is interrupted with one line; so does the editor's exit
// that ends the stop and leaves the script looping. The test is the editor
// on the link's fixed port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "foundation/link/editor_link.h"
#include "support/temp_tree.h"
#include "tiny_game.h"
// Last: Xlib's macros.
#include "player_process.h"

namespace {

using namespace tiny_game;
using namespace player_process;

constexpr uint32_t kInit = MakeMessageId("INIT");
constexpr uint32_t kStrt = MakeMessageId("STRT");
constexpr uint32_t kLbrk = MakeMessageId("LBRK");
constexpr uint32_t kExit = MakeMessageId("EXIT");

// Reads from the player until `id` came; false after the time.
bool ReceiveFromPlayer(TEditorLinkServer& editor, uint32_t id, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    std::string payload;
    for (int32_t got = editor.Receive(payload); got != -1; got = editor.Receive(payload)) {
      if (uint32_t(got) == id) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The handler reports an error to the debugger, which stops the game, then
// loops once the stop has ended.
const char16_t kStoppingGame[] =
    // Tests share one X server: another's window takes the focus.
    u"system.pauseOnFocusLost = false\n"
    u"function onMainLoop()\n"
    u"  xpcall(error, debugfunc, 'stop here')\n"
    u"  while true do end\n"
    u"end\n"
    u"registerEventHandler('mainLoop', 'onMainLoop')\n";

TEST(QuitWhileStopped, TheDebuggersStopWithoutAnAnswerEndsWithinTwoSecondsOfTheQuit) {
  enum class TQuit { kSigterm, kWindowClose, kEditorsExit };
  for (const TQuit quit : {TQuit::kSigterm, TQuit::kWindowClose, TQuit::kEditorsExit}) {
    SCOPED_TRACE(quit == TQuit::kSigterm       ? "SIGTERM"
                 : quit == TQuit::kWindowClose ? "the window's close"
                                               : "the editor's exit after the stop");
    TempTree tree;
    const std::string folder = tree.At("beach");
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    WriteGame(folder, kStoppingGame);
    if (HasFatalFailure()) return;
    ASSERT_EQ(RunKestool(folder, {"pack", "beach.kes", "beach.png", "game.xml"}).status, 0);
    auto editor = std::make_unique<TEditorLinkServer>();
    ASSERT_TRUE(editor->Listen("127.0.0.1", kEditorLinkPort));
    const TPlayer player =
        StartPlayer(folder, folder + "/beach.kes", {"-deb", "127.0.0.1:" + std::to_string(kEditorLinkPort)});
    ASSERT_NE(player.pid, 0);
    const bool started = ReceiveFromPlayer(*editor, kInit, 120);
    if (started) editor->SendId(kStrt);
    const bool stopped = started && ReceiveFromPlayer(*editor, kLbrk, 120);
    if (!stopped) WaitFor(player.pid, std::chrono::milliseconds(0));
    ASSERT_TRUE(stopped) << ReadWholeFile(player.log);
    TPlayerWindow window(player.pid);
    ASSERT_TRUE(window.WaitForIt(10));
    // The editor stays connected and silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (quit == TQuit::kSigterm) {
      kill(player.pid, SIGTERM);
    } else if (quit == TQuit::kWindowClose) {
      window.Close();
    } else {
      // Read while stopped; the script then loops on under the debugger's hook.
      editor->SendId(kExit);
    }
    const std::chrono::milliseconds took = TimeUntilGone(window, std::chrono::seconds(10));
    const int status = WaitFor(player.pid, std::chrono::seconds(30));
    const std::string log = ReadWholeFile(player.log), err = ReadWholeFile(folder + "/player.err");
    EXPECT_EQ(status, 0) << log << err;
    EXPECT_LE(took.count(), 2000) << log;
    EXPECT_EQ(CountOf(log, "The Lua hook function 'onMainLoop' was interrupted at "), 1) << log;
    EXPECT_FALSE(Has(log, "Abnormal program termination")) << log;
    EXPECT_FALSE(HasSanitizerReport(err)) << err;
  }
}

}  // namespace
