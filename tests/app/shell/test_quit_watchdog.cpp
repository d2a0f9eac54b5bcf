// The quit's watchdog in this process: its SIGTERM and SIGINT handlers pass
// each signal on to the handler they replaced and stay in place when that
// handler sets itself again (as SDL's does), note the quit, and go when the
// watchdog stops; a quit that waits past its grace sets the scripts'
// interrupt, and the quit taken clears it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "app/shell/quit_watchdog.h"
#include "foundation/platform/process_globals.h"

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

TEST_F(QuitWatchdog, AQuitNotTakenWithinItsGraceInterruptsTheScriptsAndTheQuitTakenClearsIt) {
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
  // Nothing waits any more: the interrupt stays off.
  std::this_thread::sleep_for(std::chrono::nanoseconds(kQuitGraceNs + kQuitGraceNs / 2));
  EXPECT_FALSE(ScriptInterruptRequested());
}

}  // namespace
