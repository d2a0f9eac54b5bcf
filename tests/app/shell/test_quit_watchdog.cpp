// The quit's watchdog in this process: its SIGTERM and SIGINT handlers pass
// each signal on to the handler they replaced and stay in place when that
// handler sets itself again (as SDL's does), note the quit, and go when the
// watchdog stops; a quit that waits past its grace sets the scripts'
// interrupt, the quit taken clears it for the shutdown's own grace, and a
// frame's thread that is still held after the backstop's time is not waited
// for: the process ends with status 0 and a line naming what held it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "app/shell/quit_watchdog.h"
#include "foundation/log_console.h"
#include "foundation/platform/process_globals.h"
#include "foundation/platform/thread_activity.h"

namespace {

int passedOn = 0;

// As SDL's own: it counts and sets itself again.
void SelfSettingHandler(int signal) {
  ++passedOn;
  ::signal(signal, SelfSettingHandler);
}

bool CurrentIsPlain(int signal, void (*handler)(int)) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return !(now.sa_flags & SA_SIGINFO) && now.sa_handler == handler;
}

class QuitWatchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearPlayerExitRequest();
    ClearScriptInterrupt();
    passedOn = 0;
    signal(SIGTERM, SelfSettingHandler);
    signal(SIGINT, SelfSettingHandler);
  }
  void TearDown() override {
    StopQuitWatchdog();
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    ClearPlayerExitRequest();
    ClearScriptInterrupt();
  }
};

TEST_F(QuitWatchdog, ItsHandlersPassEverySignalOnAndStayInPlace) {
  StartQuitWatchdog();
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    passedOn = 0;
    raise(signal);
    raise(signal);
    EXPECT_EQ(passedOn, 2);
    EXPECT_FALSE(CurrentIsPlain(signal, SelfSettingHandler));
  }
  // The quit is the player's one way out, with status 0.
  EXPECT_TRUE(IsPlayerExitRequested());
  EXPECT_EQ(PlayerExitStatus(), 0);
  StopQuitWatchdog();
  EXPECT_TRUE(CurrentIsPlain(SIGTERM, SelfSettingHandler));
  EXPECT_TRUE(CurrentIsPlain(SIGINT, SelfSettingHandler));
}

TEST_F(QuitWatchdog, AQuitNotTakenWithinItsGraceInterruptsTheScriptsAndTheShutdownGetsAGraceOfItsOwn) {
  StartQuitWatchdog();
  // A frame is running when the signal comes, and does not return.
  NoteFrameStart();
  raise(SIGTERM);
  std::this_thread::sleep_for(std::chrono::nanoseconds(kQuitGraceNs / 2));
  EXPECT_FALSE(ScriptInterruptRequested()) << "within the grace";
  bool interrupted = false;
  for (int i = 0; i < 100 && !interrupted; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    interrupted = ScriptInterruptRequested();
  }
  EXPECT_TRUE(interrupted);
  NoteQuitTaken();
  EXPECT_FALSE(ScriptInterruptRequested());
  // The shutdown's scripts run as in any quit for a grace of their own.
  std::this_thread::sleep_for(std::chrono::nanoseconds(kQuitGraceNs / 2));
  EXPECT_FALSE(ScriptInterruptRequested()) << "within the shutdown's grace";
  // A shutdown still running then has its scripts interrupted again.
  bool again = false;
  for (int i = 0; i < 100 && !again; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    again = ScriptInterruptRequested();
  }
  EXPECT_TRUE(again);
}

// In a child process: the shutdown waits in a pause of the quit's clock for
// longer than the grace and the backstop together. Neither comes during it;
// afterwards the shutdown's grace goes on from where it stood, so its
// interrupt comes, but not at once. The exit code says which went wrong (the
// backstop's end would be 0).
[[noreturn]] void WaitInAPauseDuringTheShutdown() {
  StartQuitWatchdog();
  NoteFrameStart();
  raise(SIGTERM);
  NoteQuitTaken();
  {
    const TQuitClockPause waiting;
    std::this_thread::sleep_for(std::chrono::nanoseconds(kQuitGraceNs + kQuitBackstopNs + 500'000'000));
    if (ScriptInterruptRequested()) std::_Exit(3);
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(kQuitGraceNs / 4));
  if (ScriptInterruptRequested()) std::_Exit(4);
  const auto from = std::chrono::steady_clock::now();
  while (!ScriptInterruptRequested()) {
    if (std::chrono::steady_clock::now() - from > std::chrono::seconds(10)) std::_Exit(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::_Exit(7);
}

TEST_F(QuitWatchdog, TheQuitsClockStandsStillWhileTheShutdownWaitsInAPause) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WaitInAPauseDuringTheShutdown(), ::testing::ExitedWithCode(7), "");
}

// In a child process, whose end is the test's subject: a frame that never
// returns, marked as the scripts and pictures mark theirs.
[[noreturn]] void HoldTheFramesThreadAfterAQuit() {
  SetLogConsole(stderr, kLogWarning);
  StartQuitWatchdog();
  NoteFrameStart();
  const TThreadActivity outer("a test's frame");
  const TThreadActivity inner("a wait for", "nothing at all");
  const auto from = std::chrono::steady_clock::now();
  raise(SIGTERM);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Past the grace and the backstop by far: the watchdog has failed.
    if (std::chrono::steady_clock::now() - from > std::chrono::seconds(20)) std::_Exit(3);
  }
}

TEST_F(QuitWatchdog, AFramesThreadHeldPastTheBackstopIsNotWaitedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto from = std::chrono::steady_clock::now();
  EXPECT_EXIT(HoldTheFramesThreadAfterAQuit(), ::testing::ExitedWithCode(0),
              "The player did not end within 3 s of interrupting its scripts for the quit; the frame's thread is "
              "held in a wait for 'nothing at all', within a test's frame. The player ends without waiting for it.");
  // Not before the grace and the backstop have passed (the child's start
  // counts too, so only the lower bound is firm).
  EXPECT_GE(std::chrono::steady_clock::now() - from, std::chrono::nanoseconds(kQuitGraceNs + kQuitBackstopNs));
}

}  // namespace
