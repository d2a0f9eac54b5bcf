#include "app/shell/quit_watchdog.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "foundation/platform/thread_activity.h"
#include "lua/host/script_guard.h"
#include "tavro/compiler/interpreter.h"

namespace {

// A frame that has run this long holds the frame's thread; a healthy one
// returns well before.
constexpr int64_t kHeldFrameNs = 250'000'000;
constexpr auto kTick = std::chrono::milliseconds(50);

// The steady clock, as the Lua guard's call records hold it (a signal
// handler may read it).
int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// When the quit that waits for the frame loop was asked; 0 when none does.
std::atomic<int64_t> quitAskedNs{0};
std::atomic<int64_t> frameStartNs{0};
// An exit request is counted once, and not after the quit was taken.
std::atomic<bool> exitSeen{false};
// When the frame loop took the quit and the shutdown began; 0 before.
std::atomic<int64_t> shutdownSinceNs{0};
// When the watchdog stops waiting for the frame's thread: set at the first
// interrupt of the scripts for a quit; 0 until then.
std::atomic<int64_t> backstopAtNs{0};
// Since when the quit's clock stands still (TQuitClockPause); 0 while it runs.
std::atomic<int64_t> pausedSinceNs{0};

struct sigaction previousTerm {};
struct sigaction previousInt {};
struct sigaction ownAction {};
std::atomic<bool> handlersInstalled{false};
// Set by the process's Main: the stop ignores the quit signals from then on
// instead of putting the earlier handlers back.
bool ignoreAfterStop = false;

std::thread watchdog;
std::mutex stopMutex;
std::condition_variable stopWake;
bool stopping = false;

// The watched X11 window; under windowMutex, which the main thread takes to
// change it while the watchdog may be inside Xlib.
std::mutex windowMutex;
Display* display = nullptr;
Window xWindow = 0;
Atom protocolsAtom = 0;
Atom deleteAtom = 0;

void NoteQuitAsked() {
  int64_t none = 0;
  quitAskedNs.compare_exchange_strong(none, NowNs());
}

void PassOn(const struct sigaction& previous, int signal, siginfo_t* info, void* context) {
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    previous.sa_handler(signal);
  }
}

// Only async-signal-safe work: two atomics, then SDL's own handler.
void OnQuitSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // The quit was taken and the shutdown runs: a further signal changes
  // nothing, neither the shutdown's own grace nor the exit status.
  if (shutdownSinceNs.load() != 0) {
    errno = savedErrno;
    return;
  }
  NoteQuitAsked();
  RequestPlayerExit(0);
  PassOn(signal == SIGTERM ? previousTerm : previousInt, signal, info, context);
  // SDL's handler sets itself again as it runs; the next signal is ours too.
  if (handlersInstalled.load()) sigaction(signal, &ownAction, nullptr);
  errno = savedErrno;
}

Bool IsCloseOfTheWindow(Display*, XEvent* event, XPointer) {
  return event->type == ClientMessage && event->xclient.window == xWindow &&
         event->xclient.message_type == protocolsAtom && event->xclient.format == 32 &&
         Atom(event->xclient.data.l[0]) == deleteAtom;
}

void TakeCloseOfAHeldWindow(int64_t now) {
  // A quit asked already ends the player its own way.
  if (IsPlayerExitRequested()) return;
  std::lock_guard<std::mutex> lock(windowMutex);
  if (display == nullptr) return;
  const int64_t frame = frameStartNs.load();
  if (frame != 0 && now - frame < kHeldFrameNs) return;
  XEvent event;
  if (!XCheckIfEvent(display, &event, IsCloseOfTheWindow, nullptr)) return;
  NoteQuitAsked();
  RequestPlayerExit(0);
  // The close goes back to the window through the server, for the frame
  // loop when its thread comes back. The thread may also be inside SDL's
  // event pump, between its look at the queue, which saw the close, and the
  // read that was to take it: that read waits until an event comes, and
  // without this one none might.
  XSendEvent(display, xWindow, False, NoEventMask, &event);
  XFlush(display);
}

// The backstop: the frame's thread did not end the player although its
// scripts were interrupted. Waiting longer could lock the person out for
// good, so the process ends here with the status the shutdown would have
// given, and the steps it had left are skipped.
[[noreturn]] void EndWithoutTheFramesThread() {
  std::string held = DescribeWatchedThread();
  if (held.empty()) held = "a place the player does not name";
  EndProcessWithLine("The player did not end within " + std::to_string(kQuitBackstopNs / 1'000'000'000) +
                         " s of interrupting its scripts for the quit; the frame's thread is held in " + held +
                         ". The player ends without waiting for it.",
                     IsPlayerExitRequested() ? PlayerExitStatus() : 0);
}

// A script's os.execute ignores SIGINT while it waits for its child, as the
// C library's system() does: the person's SIGINT would be lost, and the
// player held for as long as the child runs. Our handler goes back in;
// os.execute puts it back itself when its child ends.
void KeepTheQuitSignals() {
  for (const int signal : {SIGTERM, SIGINT}) {
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) {
      sigaction(signal, &ownAction, nullptr);
    }
  }
}

void Watch() {
  std::unique_lock<std::mutex> lock(stopMutex);
  while (!stopWake.wait_for(lock, kTick, [] { return stopping; })) {
    const int64_t now = NowNs();
    KeepTheQuitSignals();
    if (IsPlayerExitRequested() && !exitSeen.exchange(true)) NoteQuitAsked();
    TakeCloseOfAHeldWindow(now);
    CheckSlowLuaCall(LuaGuardClockNs());
    CheckSlowTavroRun(now);
    if (pausedSinceNs.load() != 0) continue;
    // A quit the frame loop has not taken, or the shutdown that follows one.
    const int64_t asked = quitAskedNs.load();
    const int64_t waiting = asked != 0 ? asked : shutdownSinceNs.load();
    if (waiting != 0 && now - waiting >= kQuitGraceNs) {
      if (!ScriptInterruptRequested()) {
        RequestScriptInterrupt();
        ArmLuaScriptGuard();
      } else {
        RenewLuaScriptGuard();
      }
      int64_t none = 0;
      backstopAtNs.compare_exchange_strong(none, now + kQuitBackstopNs);
    }
    const int64_t backstop = backstopAtNs.load();
    if (backstop != 0 && now >= backstop) EndWithoutTheFramesThread();
  }
}

}  // namespace

void EndProcessWithLine(const std::string& line, int status) {
  // Shared with the writer, which may outlive a wait that gave up on it.
  auto written = std::make_shared<std::atomic<bool>>(false);
  std::thread([line, written] {
    KES_LOG(kLogError, "%s", line);
    written->store(true);
  }).detach();
  for (int i = 0; i < 100 && !written->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  _exit(status);
}

void PrepareDisplayForQuitWatchdog() { XInitThreads(); }

void StartQuitWatchdog() {
  if (watchdog.joinable()) return;
  quitAskedNs.store(0);
  frameStartNs.store(0);
  exitSeen.store(false);
  shutdownSinceNs.store(0);
  backstopAtNs.store(0);
  pausedSinceNs.store(0);
  // The frame's thread is the one that starts the watchdog.
  WatchThisThreadsActivity();
  ownAction = {};
  ownAction.sa_sigaction = OnQuitSignal;
  ownAction.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&ownAction.sa_mask);
  sigaction(SIGTERM, &ownAction, &previousTerm);
  sigaction(SIGINT, &ownAction, &previousInt);
  handlersInstalled.store(true);
  stopping = false;
  watchdog = std::thread(Watch);
}

void StopQuitWatchdog() {
  WatchWindowForQuit(nullptr);
  if (watchdog.joinable()) {
    {
      std::lock_guard<std::mutex> lock(stopMutex);
      stopping = true;
    }
    stopWake.notify_all();
    watchdog.join();
  }
  if (handlersInstalled.exchange(false)) {
    if (ignoreAfterStop) {
      // SDL's handlers would be put back, and SDL's end at exit puts the
      // default back over them: a signal then would end the process by
      // the signal, after a shutdown that went well.
      struct sigaction ignored {};
      ignored.sa_handler = SIG_IGN;
      sigemptyset(&ignored.sa_mask);
      sigaction(SIGTERM, &ignored, nullptr);
      sigaction(SIGINT, &ignored, nullptr);
    } else {
      sigaction(SIGTERM, &previousTerm, nullptr);
      sigaction(SIGINT, &previousInt, nullptr);
    }
  }
}

void IgnoreQuitSignalsAfterTheWatchdog() { ignoreAfterStop = true; }

void WatchWindowForQuit(SDL_Window* window) {
  std::lock_guard<std::mutex> lock(windowMutex);
  display = nullptr;
  xWindow = 0;
  if (window == nullptr || !watchdog.joinable()) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  display = info.info.x11.display;
  xWindow = info.info.x11.window;
  protocolsAtom = XInternAtom(display, "WM_PROTOCOLS", False);
  deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
}

void NoteFrameStart() { frameStartNs.store(NowNs()); }

// Under the watchdog's lock, so that no tick of it runs between the look at
// the clock and its change.
TQuitClockPause::TQuitClockPause() {
  std::lock_guard<std::mutex> lock(stopMutex);
  pausedSinceNs.store(NowNs());
}

TQuitClockPause::~TQuitClockPause() {
  std::lock_guard<std::mutex> lock(stopMutex);
  const int64_t since = pausedSinceNs.exchange(0);
  const int64_t now = NowNs();
  // What was counting before the pause goes on from where it stood; a quit
  // asked during it counts from now.
  for (std::atomic<int64_t>* start : {&quitAskedNs, &shutdownSinceNs}) {
    const int64_t at = start->load();
    if (at != 0) start->store(at < since ? at + (now - since) : now);
  }
  if (const int64_t backstop = backstopAtNs.load(); backstop != 0) backstopAtNs.store(backstop + (now - since));
}

void NoteQuitTaken() {
  // Under the watchdog's lock, so that no tick of it sets the interrupt
  // again behind this: the shutdown's own scripts (destructors among them,
  // where a failure cannot be caught) run as in any other quit, for as
  // long as the grace; one that is still running then is interrupted.
  std::lock_guard<std::mutex> lock(stopMutex);
  exitSeen.store(true);
  quitAskedNs.store(0);
  shutdownSinceNs.store(NowNs());
  ClearScriptInterrupt();
}
