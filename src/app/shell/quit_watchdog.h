#pragma once
// The quit's watchdog: a quit that the frame loop has not taken within a
// second, because a script holds the frame's thread, sets the scripts'
// interrupt, so that the script fails, the frame returns and the player ends
// through its one way out. A quit is SIGTERM or SIGINT (noted here, then
// passed on to SDL's handlers, which make them SDL's quit event), the
// window's close, or any other exit request (the editor's, a script's
// os.exit). The watchdog's thread also has a Lua call or a Tavro run that
// has held the frame's thread for more than 5 s reported.
//
// The interrupt cannot reach every place a thread can be held (C code, a
// Lua finalizer, a library's parse or drawing, a child process, a wait), so
// a quit has a backstop: once the scripts were interrupted for it, a frame's
// thread that has not ended the player within kQuitBackstopNs is not waited
// for. The watchdog logs one line naming what holds the thread (its
// activity record, thread_activity.h) and ends the process with status 0,
// the one way out besides the frame loop's. The shutdown's own steps get the
// same bound: a quit taken starts the grace again, after which the scripts
// are interrupted once more, and the backstop holds from the first
// interrupt. What the backstop cuts off is not done: the rest of the
// shutdown's scripts and the settings write. A savegame being written stays
// whole, as its rename is its commit.
//
// The window's close reaches only the frame's thread, through SDL's event
// pump. While that thread is held, the watchdog takes the close from Xlib's
// queue itself (the display is opened for threads first), asks the player
// to end, and sends the close back to the window for the frame loop.
#include <cstdint>
#include <string>

struct SDL_Window;

// Before SDL opens the display: Xlib's locking, which the watchdog's look at
// the display needs. Main thread.
void PrepareDisplayForQuitWatchdog();

// After SDL's start, whose signal handlers the watchdog's pass the signals
// on to. Main thread.
void StartQuitWatchdog();
// Joins the thread and puts the previous signal handlers back. Also when
// the watchdog was never started. Main thread.
void StopQuitWatchdog();
// For the process that ends after the shutdown: from StopQuitWatchdog on,
// SIGTERM and SIGINT are ignored until the process ends, instead of going
// back to the handlers before the watchdog's. Main thread.
void IgnoreQuitSignalsAfterTheWatchdog();

// The window whose close the watchdog takes while the frame's thread is held
// (an X11 window only; null stops it). Main thread.
void WatchWindowForQuit(SDL_Window* window);

// The frame loop begins a frame: the frame's thread is not held.
void NoteFrameStart();
// The frame loop ends the player: the quit waiting until now is taken, and
// the scripts' interrupt is cleared for the shutdown, which has its own
// grace before they are interrupted again. A later quit signal changes
// nothing.
void NoteQuitTaken();

// A wait that the shutdown is asked for (the Lua profiler's, after its
// report, so that the editor takes the message) is no hold: while it runs
// the quit's clock stands still, neither the grace nor the backstop runs on,
// and a quit asked meanwhile counts from the wait's end. The wait bounds
// itself. Frame's thread; the pauses do not nest.
class TQuitClockPause {
 public:
  TQuitClockPause();
  ~TQuitClockPause();
  TQuitClockPause(const TQuitClockPause&) = delete;
  TQuitClockPause& operator=(const TQuitClockPause&) = delete;
};

// Ends the process at once with `status`, `line` in the log first (an
// error). No exit handler runs. The line is written by a thread of its own
// and waited for a little: the thread that ends may be held where the log's
// lock is held too (a write into a pipe nobody reads), and the end must not
// wait on it. The log flushes each line as it is written. Any thread.
[[noreturn]] void EndProcessWithLine(const std::string& line, int status);

// The time a quit may wait for the frame loop before the scripts are
// interrupted.
constexpr int64_t kQuitGraceNs = 1'000'000'000;
// The time from the scripts' first interrupt for a quit until the watchdog
// ends the process itself.
constexpr int64_t kQuitBackstopNs = 3'000'000'000;
