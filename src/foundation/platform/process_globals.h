#pragma once
// Process-wide objects a library relies on from its first call. Each library
// has one set-up function that builds its objects in a fixed order, after
// those of the libraries below it. The objects themselves are function-local
// statics (the log's mutexes are never destroyed, since threads may still log
// while the process exits), so a library used before its set-up ran builds an
// object on that first use, a second set-up changes nothing, and exit destroys
// them in the reverse order of construction.
#include <atomic>
#include <cstddef>
#include <cstdint>

class TStandardPaths;

// Seed of the particle generator and the mix that turns it into the
// generator's first state: a 64-bit integer hash repeated until the result
// is not 0 (a xorshift state of 0 would stay 0 for ever).
constexpr uint64_t kParticleRandomSeed = 0x0139408DCBBF7A44ull;
uint64_t MixRandomSeed(uint64_t seed);

// The one standard-paths object of the process.
TStandardPaths& GetStandardPaths();

// Builds the foundation's objects: the log's two mutexes (before anything can
// log), the standard paths, the game and savegame containers of the container
// registry (closed) and the editor link (unconnected). Also runs during the
// static initialisation of any program that links this unit.
void SetUpFoundationGlobals();
bool FoundationGlobalsSetUp();

// Set at start-up when scripts run under the debugger link (through the object
// model's SetScriptDebugging; off until then). While set, TrueType fonts do
// not look for a system fallback font for missing glyphs.
extern bool ScriptDebugging;

// The script system object's four engine settings. Scripts write them; the
// frame loop, the per-frame update, the mouse handlers and the movie player
// read them. Main thread only.
struct TEngineSettings {
  bool moviePauseAllowed = true;
  bool pauseOnFocusLost = true;
  bool pauseMainLoops = false;
  bool pauseEngineUpdate = false;
};
extern TEngineSettings EngineSettings;

// The one way out of the player. Whatever asks for the end from inside a
// frame or a wait (the editor going away, its exit message, a script's
// os.exit) records it here and returns; the frame loop then ends the player
// through its normal shutdown and the process returns the status. Exit
// handlers run from inside a frame would destroy the game while it runs.
// The first request's status holds. Any thread.
void RequestPlayerExit(int status);
bool IsPlayerExitRequested();
int PlayerExitStatus();
// A new start of the player in the same process (tests) begins without one.
void ClearPlayerExitRequest();

// A script that never returns holds the frame loop, so a quit request could
// never be taken. When one has waited past its grace, the shell sets the
// interrupt; the script engines test it where a run can loop (Lua's count
// hook, Tavro's backward jumps and calls) and fail the running script, so the
// frame loop regains control and ends the player through its one way out.
// The second request asks the running Tavro script to log that it has held
// the frame's thread too long (with its trace, which only that thread can
// build) and go on. Both live in one word, so the interpreter's check points
// test them with one load. Any thread, a signal handler included. A new
// start clears the interrupt.
constexpr uint32_t kScriptInterruptRequest = 1;
constexpr uint32_t kSlowScriptReportRequest = 2;
inline std::atomic<uint32_t> ScriptRequests{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
inline void RequestScriptInterrupt() noexcept {
  ScriptRequests.fetch_or(kScriptInterruptRequest, std::memory_order_relaxed);
}
inline bool ScriptInterruptRequested() noexcept {
  return (ScriptRequests.load(std::memory_order_relaxed) & kScriptInterruptRequest) != 0;
}
// Whether a script failed by the interrupt asked now has said so. A quit's
// interrupt stays set until the frame loop takes it, and the frame that ends
// still starts scripts (its draw callbacks, behaviours, handlers) that it
// fails at once: the one it stopped first, in either engine, logs the line;
// the others fail quietly.
inline std::atomic<bool> ScriptInterruptLogged{false};
inline void ClearScriptInterrupt() noexcept {
  ScriptRequests.fetch_and(~kScriptInterruptRequest, std::memory_order_relaxed);
  ScriptInterruptLogged.store(false, std::memory_order_relaxed);
}
// True for the first caller after the interrupt was asked for.
inline bool TakeScriptInterruptLine() noexcept {
  return !ScriptInterruptLogged.exchange(true, std::memory_order_relaxed);
}
inline bool ScriptRequestsPending() noexcept { return ScriptRequests.load(std::memory_order_relaxed) != 0; }
inline void RequestSlowScriptReport() noexcept {
  ScriptRequests.fetch_or(kSlowScriptReportRequest, std::memory_order_relaxed);
}
// True when the report was asked; the request is gone after.
inline bool TakeSlowScriptReport() noexcept {
  const uint32_t before = ScriptRequests.fetch_and(~kSlowScriptReportRequest, std::memory_order_relaxed);
  return (before & kSlowScriptReportRequest) != 0;
}

// The ceiling of the memory that game scripts may hold (Lua's state, Tavro's
// arrays, maps and strings), in bytes; an allocation past it fails as that
// language's out-of-memory error and the game goes on. A setting.
constexpr size_t kDefaultScriptMemoryCeiling = size_t(1) << 30;
inline std::atomic<size_t> ScriptMemoryCeiling{kDefaultScriptMemoryCeiling};
